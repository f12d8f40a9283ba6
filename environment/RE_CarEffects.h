#pragma once
// The car effects as the car models reach them: the skid scheduler with the
// race's four groups of mark sets, the wet trail manager, and the link that
// hands each car its mark maker, contrails, wet trail, shadow and brake
// discs and the rear-light coronas. Installs itself as the car effects link while it lives.
#include "racerender/RE_CarEffectsLink.h"

class reLODSwitcher;
class reSceneNodeMotionInterpolator;
class reSkidScheduler;
class reWetWheelTrailManager;

// A car's effects draw in its model's motion: between the two calls the
// device's dual-field transform is the car's (nothing without a car model
// or its interpolator).
class reCarEffectsMotion {
 public:
  explicit reCarEffectsMotion(const reCarPhysics* car);
  explicit reCarEffectsMotion(reLODSwitcher* model);
  ~reCarEffectsMotion();
  reCarEffectsMotion(const reCarEffectsMotion&) = delete;
  reCarEffectsMotion& operator=(const reCarEffectsMotion&) = delete;
  reSceneNodeMotionInterpolator* GetInterpolator() const { return m_interpolator; }

 private:
  reSceneNodeMotionInterpolator* m_interpolator;
};

class reCarEffects : public reCarEffectsLink {
 public:
  // The race's skid sets: capacity 30, four textures of five sets each.
  static constexpr int c_skidCapacity = 30;

  reCarEffects();
  ~reCarEffects() override;

  reSkidder* CreateSkidder(const reCarPhysics* car, bool human) override;
  void DestroySkidder(reSkidder* skidder) override;
  reContrail* CreateContrails(reLODSwitcher* model, const reCarModelGeometryInfo* info,
                              const reCarPhysics* car) override;
  void DestroyContrails(reContrail* contrail) override;
  qlSceneNode* GetContrailNode(reContrail* contrail) override;
  reWetWheelTrail* CreateWetWheelTrail(const reCarPhysics* car, bool forced) override;
  reCarProjectedShadow* CreateShadow(const reCarPhysics* car) override;
  void DestroyShadow(reCarProjectedShadow* shadow) override;
  reBrakeDisc* CreateBrakeDisc(qlMeshSurface* wheelSurface) override;
  void UpdateBrakeDisc(reBrakeDisc* disc, const reCarEffectsWheel* wheel) override;
  void DestroyBrakeDisc(reBrakeDisc* disc) override;
  // A gxWheelParticleSources on the effects set-up's managers (the caller
  // feeds its car velocity), and a gxCreateHeatHazeEmitter emitter.
  void* CreateWheelSources(const reCarPhysics* car, int wheel) override;
  void DestroyWheelSources(void* sources) override;
  void* CreateHeatHazeEmitter(const reCarPhysics* car) override;
  void DestroyHeatHazeEmitter(void* emitter) override;
  reCarCoronaSet* CreateCarCoronaSet() override;
  qlSceneNode* GetCarCoronaSetNode(reCarCoronaSet* set) override;
  void ScanGeometryInfo(reCarCoronaSet* set, reCarModelGeometryInfo* info) override;
  void SetCarMotionInterpolator(reCarCoronaSet* set, reSceneNodeMotionInterpolator* interpolator) override;
  void StartupCoronas(reCarCoronaSet* set, const reCarPhysics* car) override;
  void ShutdownCoronas(reCarCoronaSet* set) override;
  void DestroyCarCoronaSet(reCarCoronaSet* set) override;
  reSkidder* CreateGameSkidder(const reCarPhysics* car, bool human) override;
  void UpdateSkidder(reSkidder* skidder) override;
  void UpdateHeatHaze(void* emitter, const mlVector3D& position, bool on, float interval) override;
  void EmitCarbonFibre(const reCarDamageSparks& sparks) override;
  void UpdateWheelSources(void* sources, const gxCarWheelEmissions& emissions) override;

  reSkidScheduler* GetSkidScheduler() const { return m_skids; }
  reWetWheelTrailManager* GetWetWheelTrails() const { return m_wetTrails; }

 private:
  reSkidScheduler* m_skids;
  reWetWheelTrailManager* m_wetTrails;
};
