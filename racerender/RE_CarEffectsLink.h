#pragma once
// What a car model and its wheels create upwards in the effects, which live
// above race rendering: the skid-mark maker, the wing-tip contrails, the wet
// wheel trail, the projected shadow, each wheel's brake disc, particle
// sources, heat haze and the rear-light coronas. The effects set-up installs an implementation while
// the race lives; with none installed every call makes nothing and the car
// shows no effects. The car model owns what it is given and hands it back
// through the matching Destroy call. Main thread only.
struct gxCarWheelEmissions;
struct reCarDamageSparks;
class mlVector3D;
class qlMeshSurface;
class reBrakeDisc;
class reCarModelGeometryInfo;
class reCarPhysics;
class reCarCoronaSet;
class reCarProjectedShadow;
class reContrail;
class reLODSwitcher;
class reSceneNodeMotionInterpolator;
class qlSceneNode;
class reSkidder;
class reWetWheelTrail;
struct reCarEffectsWheel;

class reCarEffectsLink {
 public:
  virtual ~reCarEffectsLink() {}

  // Made for every car; human is true for a human player's car.
  virtual reSkidder* CreateSkidder(const reCarPhysics* car, bool human) = 0;
  virtual void DestroySkidder(reSkidder* skidder) = 0;
  // From the model's contrail nulls; null when it has none.
  virtual reContrail* CreateContrails(reLODSwitcher* model, const reCarModelGeometryInfo* info,
                                      const reCarPhysics* car) = 0;
  virtual void DestroyContrails(reContrail* contrail) = 0;
  // The contrail's scene node (null: it has none).
  virtual qlSceneNode* GetContrailNode(reContrail* contrail) { return nullptr; }
  // Kept by the trail manager, which deletes it.
  virtual reWetWheelTrail* CreateWetWheelTrail(const reCarPhysics* car, bool forced) = 0;
  virtual reCarProjectedShadow* CreateShadow(const reCarPhysics* car) = 0;
  virtual void DestroyShadow(reCarProjectedShadow* shadow) = 0;
  // Null when the wheel surface has no disc element.
  virtual reBrakeDisc* CreateBrakeDisc(qlMeshSurface* wheelSurface) = 0;
  virtual void UpdateBrakeDisc(reBrakeDisc* disc, const reCarEffectsWheel* wheel) = 0;
  virtual void DestroyBrakeDisc(reBrakeDisc* disc) = 0;
  // A wheel's particle sources (smoke, stones, spray) and the car's heat
  // haze, from the particle managers of the effects set-up; without them,
  // none (null).
  virtual void* CreateWheelSources(const reCarPhysics* car, int wheel) { return nullptr; }
  virtual void DestroyWheelSources(void* sources) {}
  virtual void* CreateHeatHazeEmitter(const reCarPhysics* car) { return nullptr; }
  virtual void DestroyHeatHazeEmitter(void* emitter) {}
  // The car's corona node for the model's tree, made when the model makes
  // its coronas (null: none); its lights placed when the model's
  // description loads, its motion interpolator, the car started and stopped.
  virtual reCarCoronaSet* CreateCarCoronaSet() { return nullptr; }
  virtual qlSceneNode* GetCarCoronaSetNode(reCarCoronaSet* set) { return nullptr; }
  virtual void ScanGeometryInfo(reCarCoronaSet* set, reCarModelGeometryInfo* info) {}
  virtual void SetCarMotionInterpolator(reCarCoronaSet* set, reSceneNodeMotionInterpolator* interpolator) {}
  virtual void StartupCoronas(reCarCoronaSet* set, const reCarPhysics* car) {}
  virtual void ShutdownCoronas(reCarCoronaSet* set) {}
  virtual void DestroyCarCoronaSet(reCarCoronaSet* set) {}
  // The game car's mark maker, with its own thresholds; the plain one
  // without an override. Stepped once a frame by its car model.
  virtual reSkidder* CreateGameSkidder(const reCarPhysics* car, bool human) { return CreateSkidder(car, human); }
  virtual void UpdateSkidder(reSkidder* skidder) {}
  // A wheel's sources this frame: on or off, where, how fast, how often.
  virtual void UpdateWheelSources(void* sources, const gxCarWheelEmissions& emissions) {}
  // The heat haze at a world position, on or off, seconds between particles.
  virtual void UpdateHeatHaze(void* emitter, const mlVector3D& position, bool on, float interval) {}
  // Carbon fibre off a damaged car, into the debris emitter.
  virtual void EmitCarbonFibre(const reCarDamageSparks& sparks) {}

  static reCarEffectsLink* Get() { return s_installed; }
  static void Install(reCarEffectsLink* link) { s_installed = link; }
  static void Uninstall(const reCarEffectsLink* link) {
    if (s_installed == link) s_installed = nullptr;
  }

 private:
  static reCarEffectsLink* s_installed;
};
