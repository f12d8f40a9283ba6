#pragma once
// reCarModel: the drawn race car. A level-of-detail switcher over the body's
// levels that ties a simulated car to its model and owns the pieces that
// make it look alive: four wheels, the driver, the skid-mark maker, the
// contrails, a motion interpolator and the car-relative camera table. Each
// frame it copies the car's placement and light from the simulation, steps
// its pieces and reports its screen size to the visual-importance table.
// The concrete pieces come from the game car model. Main thread only.
#include "car/RE_CarWheel.h"
#include "foundation/ML_Vector.h"
#include "racerender/RE_LODSwitcher.h"
#include "racerender/RE_ModelArchive.h"

class qlSceneDisplay;
class qlTextureGroup;
class reCar;
class reCarModel;
class reCarModelGeometryInfo;
class reCarPhysics;
class reContrail;
class reDisplayListManager;
class reEntrant;
class reSceneNodeMotionInterpolator;
class reSkidder;

// What the car model needs of the views, the race executor and the race
// above it. One object, installed by whoever runs the race; without one
// every answer is the default in its comment.
class reCarModelHooks {
 public:
  virtual ~reCarModelHooks() {}
  // Views currently drawn (1).
  virtual int GetActiveViewCount() const { return 1; }
  // Whether some view's camera follows this car (false).
  virtual bool IsSubjectOfAnyView(const reCarModel* model) const { return false; }
  // Player entrants of the race (1).
  virtual int GetPlayerEntrantCount() const { return 1; }
  // The race status says the car stands in its pit garage (false).
  virtual bool IsParkedInGarage(const reCar* car) const { return false; }
  // The AI state says the car waits in its pit position (false).
  virtual bool IsStoppedInPitPosition(const reCar* car) const { return false; }
  // The race executor's display-list manager (null: not registered here).
  virtual reDisplayListManager* GetRaceDisplayListManager() const { return nullptr; }
  // The scene lighting a projected shadow takes (null).
  virtual void* GetSceneLighting() const { return nullptr; }
  // The scene display of the game's first view (null: none).
  virtual qlSceneDisplay* GetFirstViewSceneDisplay() const { return nullptr; }

  static reCarModelHooks* Get();
  static void Install(reCarModelHooks* hooks) { s_installed = hooks; }
  static void Uninstall(const reCarModelHooks* hooks) {
    if (s_installed == hooks) s_installed = nullptr;
  }

 private:
  static reCarModelHooks* s_installed;
};

// Ten camera places in the car's frame (x forward, y left, z up); i and
// i + 5 are the forward and look-back views of one race camera.
struct reCarModelCameraPosition {
  static constexpr int c_count = 10;
  reCarModelCameraPosition();
  mlVector3D position[c_count];
  mlVector3D lookAt[c_count];
  float fieldOfView[c_count];
  bool splitScreen;
};

// A value between two bounds: value = minimum + blend * (maximum - minimum).
struct reCarModelBlend {
  float minimum, maximum, value, blend;
  void Recompute() { value = minimum + blend * (maximum - minimum); }
};

class reCarModel : public reLODSwitcher, public reCarWheelModel {
 public:
  reCarModel();
  ~reCarModel() override;

  void Update() override;
  void Render() override;

  virtual void Startup(reCar* car, bool shown, const reEntrant* entrant, const reCarModelGeometryInfo* info);
  virtual void Shutdown();
  virtual void Reset();
  virtual bool LoadDescription(const reModelDescription& description, const zorString& extra);
  virtual bool Load(const zorString& name, const zorString& directory, const zorString& extra, int levels);
  virtual void AttachWheelsAndDriver() {}
  virtual bool GetIsGhost() const;
  virtual bool GetRenderAsGhost() const { return false; }
  virtual float GetGhostOpacity() const { return 1.0f; }
  virtual void AddExtraTextures(qlTextureGroup* group);
  virtual void CompileExtraStateBlocks();
  virtual void CompileShadowStateBlocks() {}
  virtual void ReleaseShadowStateBlocks() {}
  virtual void SetReflectiveShaderContexts();
  virtual void SetDiffuseShaderContexts();
  virtual void AttachContrails() {}
  virtual bool LoadModelParts(const reModelDescription& description) = 0;
  virtual void CreateShadow(const reCarModelGeometryInfo* info, bool player) = 0;
  virtual qlSceneNode* CreateDriver(const reModelDescription& description) = 0;
  virtual void CreateWheels(const reModelDescription& description, reCarWheel** fl, reCarWheel** fr,
                            reCarWheel** rl, reCarWheel** rr) = 0;
  virtual void CreateContrails(const reModelDescription& description);
  virtual reSkidder* CreateSkidder(reCarPhysics& physics, bool player);
  virtual void CreateCarCoronas(const reModelDescription& description) {}

  // reCarWheelModel.
  reCar* GetWheelCar() const override { return m_car; }
  bool GetWheelUpdateFlag() const override { return m_detailedWheels; }
  qlSceneNode* GetDamageModelNode() override { return this; }
  qlSceneNode* GetDamageMotionParent() override { return GetMotionParent(); }
  reCarWheel* GetDamageWheel(int wheel) const override { return wheel >= 0 && wheel < 4 ? m_wheels[wheel] : nullptr; }
  qlSceneNode* CreatePartInterpolator() override;
  void RestartPartInterpolator(qlSceneNode* interpolator) override;
  void EmitCarbonFibre(const reCarDamageSparks& sparks) override;

  qlSceneNode* GetMotionParent();
  float DistanceSquaredToClosestNonGhostCar() const;
  static reModelDescription ModelDescription(const zorString& name, const zorString& directory, int levels);

  reCar* GetCar() const { return m_car; }
  const reEntrant* GetEntrant() const { return m_entrant; }
  qlSceneNode* GetDriver() const { return m_driver; }
  qlSceneNode* GetBody() const { return m_body; }
  reCarWheel* GetCarWheel(int i) const { return m_wheels[i]; }
  const reCarModelCameraPosition& GetCameraPositions() const { return m_cameraPositions; }
  reSkidder* GetSkidder() const { return m_skidder; }
  float GetLightLevel() const { return m_lightLevel; }
  const reCarModelBlend& GetDiffuse() const { return m_diffuse; }
  const reCarModelBlend& GetAmbient() const { return m_ambient; }
  const reCarModelBlend& GetReflectivity() const { return m_reflectivity; }
  const reCarModelBlend& GetSpecularIntensity() const { return m_specularIntensity; }
  float GetFresnel() const { return m_fresnel; }
  float GetSpecularPower() const { return m_specularPower; }
  reSceneNodeMotionInterpolator* GetMotionInterpolator() const { return m_motionInterpolator; }
  reContrail* GetContrail() const { return m_contrail; }
  bool IsShown() const { return m_shown; }
  void SetShown(bool shown) { m_shown = shown; }
  bool GetAnimateDriver() const { return m_animateDriver; }
  bool GetDetailedWheels() const { return m_detailedWheels; }
  // The model-to-camera matrix of the last level choice.
  void SetTransformMatrix(const mlMatrix3x4& m) { m_transform = m; }

 protected:
  // Node bits 0x1 and 0x2 and the shown flag together.
  void SetVisible(bool shown);

  reCar* m_car;
  const reEntrant* m_entrant;
  qlSceneNode* m_driver;
  qlSceneNode* m_body;
  reCarWheel* m_wheels[4];
  reCarModelCameraPosition m_cameraPositions;
  reSkidder* m_skidder;
  float m_lightLevel;
  reCarModelBlend m_diffuse;
  reCarModelBlend m_ambient;
  reCarModelBlend m_reflectivity;
  reCarModelBlend m_specularIntensity;
  float m_fresnel;
  float m_specularPower;
  reSceneNodeMotionInterpolator* m_motionInterpolator;
  reContrail* m_contrail;
  bool m_shown;
  bool m_animateDriver;
  bool m_detailedWheels;
};
