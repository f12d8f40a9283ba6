#include "environment/RE_CarEffects.h"

#include "environment/GX_EffectsSetup.h"
#include "environment/RE_AeroEffects.h"
#include "environment/RE_BrakeDisc.h"
#include "environment/RE_CarEffectsTextures.h"
#include "environment/RE_CarProjectedShadow.h"
#include "environment/RE_Skid.h"
#include "environment/RE_WetWheelTrail.h"
#include "car/RE_Car.h"
#include "car/RE_CarWheel.h"
#include "environment/RE_CarRenderHooks.h"
#include "environment/RE_ParticleKinds.h"
#include "racerender/GX_CarModel.h"
#include "racerender/GX_CarWheel.h"
#include "racerender/RE_TextureArchive.h"

namespace {
// The game car's mark maker: its thresholds and strength are the car
// model's.
class reGameSkidder : public reSkidder {
 public:
  reGameSkidder(const reCarPhysics* car, bool human) : reSkidder(car, human) {}
  void GetThresholdValues(bool player, float* startRoad, float* endRoad, float* startOther, float* endOther) override {
    gxSkidder::GetThresholdValues(player, startRoad, endRoad, startOther, endOther);
  }
  float GetSkidStrength(float slip) override { return gxSkidder::GetSkidStrength(slip); }
};

reBrakeDisc* ReCarEffectsCreateDisc(qlMeshSurface* surface) { return reBrakeDisc::CreateBrakeDisc(surface); }
void ReCarEffectsDestroyDisc(reBrakeDisc* disc) { delete disc; }
void ReCarEffectsUpdateDisc(reBrakeDisc* disc, const reCar* car, int wheel) {
  reCarEffectsCar snapshot;
  if (car && reCarRenderHooks::GetCar(car->GetPhysics(), &snapshot) && wheel >= 0 && wheel < 4)
    disc->UpdateDisc(&snapshot.wheels[wheel]);
}
}  // namespace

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
  reCarWheelBrakeDiscHooks::s_create = &ReCarEffectsCreateDisc;
  reCarWheelBrakeDiscHooks::s_update = &ReCarEffectsUpdateDisc;
  reCarWheelBrakeDiscHooks::s_destroy = &ReCarEffectsDestroyDisc;
}

reCarEffects::~reCarEffects() {
  if (reCarWheelBrakeDiscHooks::s_create == &ReCarEffectsCreateDisc) {
    reCarWheelBrakeDiscHooks::s_create = nullptr;
    reCarWheelBrakeDiscHooks::s_update = nullptr;
    reCarWheelBrakeDiscHooks::s_destroy = nullptr;
  }
  Uninstall(this);
  delete m_wetTrails;
  delete m_skids;
}

reSkidder* reCarEffects::CreateSkidder(const reCarPhysics* car, bool human) { return new reSkidder(car, human); }
reSkidder* reCarEffects::CreateGameSkidder(const reCarPhysics* car, bool human) {
  return new reGameSkidder(car, human);
}
void reCarEffects::UpdateSkidder(reSkidder* skidder) {
  if (skidder) skidder->Update();
}
void reCarEffects::UpdateWheelSources(void* sources, const gxCarWheelEmissions& emissions) {
  gxWheelParticleSources* s = static_cast<gxWheelParticleSources*>(sources);
  if (!s) return;
  auto apply = [](gxWheelParticleSource& source, const gxCarWheelEmitter& e) {
    source.SetActive(e.on);
    if (!e.on) return;
    source.SetPosition(e.position);
    source.SetVelocity(e.velocity);
    source.SetReleaseInterval(e.interval);
    source.SetColour(e.colour);
  };
  using E = gxCarWheelEmissions;
  apply(s->smoke, emissions.emitter[E::SmallSmoke]);
  apply(s->dust, emissions.emitter[E::SmallDust]);
  apply(s->bigCloud, emissions.emitter[E::BigCloud]);
  apply(s->spray, emissions.emitter[E::SprayTail]);
  // One surface a frame: the chunks of whichever kind is on.
  s->chunk.SetActive(false);
  for (int kind : {E::DirtChunks, E::GrassChunks, E::SandChunks})
    if (emissions.emitter[kind].on) apply(s->chunk, emissions.emitter[kind]);
  s->Update();
}

void reCarEffects::UpdateHeatHaze(void* emitter, const mlVector3D& position, bool on, float interval) {
  reParticleEmitter_Shimmer* e = static_cast<reParticleEmitter_Shimmer*>(emitter);
  if (!e) return;
  e->SetPosition(position);
  e->SetActive(on);
  if (on) e->SetReleaseInterval(interval);
  e->Update();
}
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
