#include "environment/RE_CarEffects.h"

#include "environment/GX_EffectsSetup.h"
#include "environment/RE_AeroEffects.h"
#include "environment/RE_BrakeDisc.h"
#include "environment/RE_CarEffectsTextures.h"
#include "environment/RE_CarProjectedShadow.h"
#include "environment/RE_Corona.h"
#include "environment/RE_Skid.h"
#include "environment/RE_WetWheelTrail.h"
#include "racerender/RE_TextureArchive.h"

reCarEffects::reCarEffects() : m_skids(new reSkidScheduler(c_skidCapacity)), m_wetTrails(new reWetWheelTrailManager()) {
  struct Group {
    const char* texture;
    int points, segments;
    float opacity;
  };
  static const Group groups[] = {{"effects/skidrd0", 20, 8, 0.8f},
                                 {"effects/skidgrs0", 25, 10, 0.8f},
                                 {"effects/skidsnd0", 25, 10, 0.35f},
                                 {"effects/drivegs0", 25, 10, 0.6f}};
  for (const Group& g : groups)
    m_skids->CreateSkidSets(reFetchTextureInClass(g.texture, reTextureArchive::TextureClass_SharedRace), g.opacity, 5,
                            g.points, g.segments);
  reBrakeDisc::Initialise();
  Install(this);
}

reCarEffects::~reCarEffects() {
  Uninstall(this);
  delete m_wetTrails;
  delete m_skids;
}

reSkidder* reCarEffects::CreateSkidder(const reCarPhysics* car, bool human) { return new reSkidder(car, human); }
void reCarEffects::DestroySkidder(reSkidder* skidder) { delete skidder; }

reContrail* reCarEffects::CreateContrails(reLODSwitcher* model, const reCarModelGeometryInfo* info,
                                          const reCarPhysics* car) {
  const reContrailNullUtil nulls(info);
  if (nulls.m_count == 0) return nullptr;
  reContrail* c = new reContrail(model, nulls.m_positions, nulls.m_count);
  c->Startup(car);
  return c;
}
void reCarEffects::DestroyContrails(reContrail* contrail) { delete contrail; }

reWetWheelTrail* reCarEffects::CreateWetWheelTrail(const reCarPhysics* car, bool forced) {
  return m_wetTrails->CreateWetWheelTrail(car, forced);
}

reCarProjectedShadow* reCarEffects::CreateShadow(const reCarPhysics* car) { return new reCarProjectedShadow(car); }
void reCarEffects::DestroyShadow(reCarProjectedShadow* shadow) { delete shadow; }

reBrakeDisc* reCarEffects::CreateBrakeDisc(qlMeshSurface* wheelSurface) {
  return reBrakeDisc::CreateBrakeDisc(wheelSurface);
}
void reCarEffects::UpdateBrakeDisc(reBrakeDisc* disc, const reCarEffectsWheel* wheel) {
  if (disc) disc->UpdateDisc(wheel);
}
void reCarEffects::DestroyBrakeDisc(reBrakeDisc* disc) { delete disc; }

void* reCarEffects::CreateWheelSources(const reCarPhysics*, int) { return gxCreateWheelParticleSources(nullptr); }

void reCarEffects::DestroyWheelSources(void* sources) {
  gxDestroyWheelParticleSources(static_cast<gxWheelParticleSources*>(sources));
}

void* reCarEffects::CreateHeatHazeEmitter(const reCarPhysics*) { return gxCreateHeatHazeEmitter(); }

void reCarEffects::DestroyHeatHazeEmitter(void* emitter) {
  gxDestroyHeatHazeEmitter(static_cast<reParticleEmitter_Shimmer*>(emitter));
}

// The set's lights belong to the corona manager's controller; the node only
// points at them.
reCarCoronaSet* reCarEffects::CreateCarCoronaSet() { return new reCarCoronaSet(); }
qlSceneNode* reCarEffects::GetCarCoronaSetNode(reCarCoronaSet* set) { return set; }
void reCarEffects::ScanGeometryInfo(reCarCoronaSet* set, reCarModelGeometryInfo* info) {
  if (set) set->ScanGeometryInfo(info);
}
void reCarEffects::SetCarMotionInterpolator(reCarCoronaSet* set, reSceneNodeMotionInterpolator* interpolator) {
  if (set) set->SetCarMotionInterpolator(interpolator);
}
void reCarEffects::StartupCoronas(reCarCoronaSet* set, const reCarPhysics* car) {
  if (set) set->Startup(car);
}
void reCarEffects::ShutdownCoronas(reCarCoronaSet* set) {
  if (set) set->Shutdown();
}
void reCarEffects::DestroyCarCoronaSet(reCarCoronaSet* set) { delete set; }
