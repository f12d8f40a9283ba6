/*
 * Gathers the effects of a car (skid marks, wet trails, contrails, shadows, brake discs, wheel
 * particles, heat haze and coronas) behind one object and connects them to the race's car models.
 * The constructor builds the shared skid scheduler and wet trail manager, then fills static
 * function pointers through which the effects ask for car placement, ground height, light and
 * shadow drawing. The destructor takes back the pointers that still lead here before it frees the
 * two managers. Most remaining methods create, feed or destroy one effect for a caller who holds
 * the pointer, some of them as an untyped handle.
 */
#include "environment/RE_CarEffects.h"

#include "environment/GX_EffectsSetup.h"
#include "environment/RE_AeroEffects.h"
#include "environment/RE_BrakeDisc.h"
#include "environment/RE_CarEffectsTextures.h"
#include "environment/RE_CarProjectedShadow.h"
#include "environment/RE_Corona.h"
#include "environment/RE_Skid.h"
#include "environment/RE_WetWheelTrail.h"
#include "car/RE_Car.h"
#include "car/RE_CarWheel.h"
#include "environment/RE_CarRenderHooks.h"
#include "environment/RE_ParticleKinds.h"
#include "racerender/GX_CarModel.h"
#include "racerender/GX_CarWheel.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "environment/GX_WorldEnvironment.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "racerender/RE_CarLODManager.h"
#include "racerender/RE_CarShadowManager.h"
#include "racerender/RE_CarModel.h"
#include "racerender/RE_MotionInterpolator.h"
#include "racerender/RE_CarVisualImportance.h"
#include "racerender/RE_TextureArchive.h"

namespace {
// The game car's mark maker: its thresholds and strength are the car
// model's.
class reGameSkidder : public reSkidder {
 public:
  // Only the two overrides below differ from a plain reSkidder; everything else about laying marks
  // is the base class's.
  reGameSkidder(const reCarPhysics* car, bool human) : reSkidder(car, human) {}
  void GetThresholdValues(bool player, float* startRoad, float* endRoad, float* startOther, float* endOther) override {
    gxSkidder::GetThresholdValues(player, startRoad, endRoad, startOther, endOther);
  }
  float GetSkidStrength(float slip) override { return gxSkidder::GetSkidStrength(slip); }
};

reBrakeDisc* ReCarEffectsCreateDisc(qlMeshSurface* surface) { return reBrakeDisc::CreateBrakeDisc(surface); }
void ReCarEffectsDestroyDisc(reBrakeDisc* disc) { delete disc; }
// Takes a fresh snapshot of the car for each call. If the car is null or not found, or the wheel
// is outside 0 to 3, the disc keeps its last colour. The disc itself must not be null.
void ReCarEffectsUpdateDisc(reBrakeDisc* disc, const reCar* car, int wheel) {
  reCarEffectsCar snapshot;
  if (car && reCarRenderHooks::GetCar(car->GetPhysics(), &snapshot) && wheel >= 0 && wheel < 4)
    disc->UpdateDisc(&snapshot.wheels[wheel]);
}

// The race's car models answer what the effects read of a car: the table
// of sizes on screen, and each car's placement and wheels.
bool ReCarEffectsImportant(const reCarPhysics* car, int rank) {
  reCarVisualImportance* table = reCarVisualImportance::s_instance;
  // Without a table or a car there is nothing to rank, so the answer is yes and the effect is not
  // held back.
  return !table || !car || table->IsAsImportantAs(*car, rank);
}

// Finds the car model whose car has this physics object and copies its state into the snapshot.
// Returns false with the snapshot untouched when no model matches, so callers must test the result
// before reading it.
bool ReCarEffectsGetCar(const reCarPhysics* physics, reCarEffectsCar* out) {
  const reCarLODManager* lod = reCarLODManager::s_instance;
  const reCarModel* model = nullptr;
  // The test on model ends the search at the first match.
  for (int i = 0; lod && !model && i < lod->GetCarCount(); ++i)
    if (lod->GetCarModel(i)->GetCar() && lod->GetCarModel(i)->GetCar()->GetPhysics() == physics) model = lod->GetCarModel(i);
  if (!model) return false;
  out->matrix = model->GetLocalToParentTransform().GetMatrix();
  // The second row of the placement matrix serves as the car's sideways axis.
  out->side = out->matrix.row[1];
  out->speed = physics->GetParticle()->GetSpeed();
  const reCarStaticData* data = physics->m_staticData;
  // Wheel 0 speaks for the front pair and wheel 2 for the rear. Without static data the widths
  // fall back to 0.3 and 0.4.
  out->frontTyreWidth = data ? data->wheels[0].width : 0.3f;
  out->rearTyreWidth = data ? data->wheels[2].width : 0.4f;
  out->illumination = model->GetLightLevel();
  // Losing either wing is enough.
  out->damaged = physics->m_frontWingDamage.m_lost || physics->m_rearWingDamage.m_lost;
  for (int i = 0; i < 4; ++i) {
    const reCarWheelState* w = physics->GetWheel(i);
    reCarEffectsWheel& e = out->wheels[i];
    // The wheel's static contact point: the mark lies on the ground below
    // the wheel, not at its hub.
    e.mounting = data ? data->wheels[i].contactPoint : mlVector3D(0, 0, 0);
    // Unlike the mounting, which is fixed static data, the values from here on are the wheel's
    // current state, so a snapshot is good only for the moment it was taken.
    e.verticalOffset = w->GetSuspensionPosition();
    e.contactPoint = w->m_contactPoint;
    e.axle = w->m_lateral;
    e.surface = static_cast<uint32_t>(w->m_surfaceType);
    e.slip = w->SkiddingRate();
    e.onGround = w->m_inContact;
  }
  return true;
}

// A projected shadow reaches the track through the car-shadow manager; the
// shadow hands one projection, which serves both fields, and its own
// motion context is the default.
void ReCarEffectsCacheShadowLists() {
  // Pairs with ReCarEffectsRestoreShadowLists, with the projected shadows drawn between the two.
  // All three do nothing while there is no shadow manager.
  if (reCarShadowManager* m = reCarShadowManager::s_instance) m->CacheDisplayListSettings();
}
void ReCarEffectsProjectShadow(const mlVector3D& carPosition, const mlMatrix4x4& projection, float darkness) {
  if (reCarShadowManager* m = reCarShadowManager::s_instance)
    m->RenderProjectedShadow(carPosition, projection, projection, 0, darkness);
}
void ReCarEffectsRestoreShadowLists() {
  if (reCarShadowManager* m = reCarShadowManager::s_instance) m->RestoreDisplayListSettings();
}

// Marks off the road follow the ground the cars drive on.
float ReCarEffectsHeightAboveGround(const mlVector3D& point) {
  plHeightMapResult ground = {};
  // A failed lookup gives 0, which the caller cannot tell from a real height of 0.
  return plCollisionScene::GetHeightMapData(ground, point, -1) ? ground.m_height : 0.0f;
}

// The light the world environment gives the scene (pointing from the sun).
bool ReCarEffectsLightDirection(mlVector3D* direction) {
  // Each link from environment to scene to lighting may be absent; then the result is false and
  // the direction is left as it was.
  const reWorldEnvironment* env = reWorldEnvironment::s_instance;
  qlScene* scene = env ? env->GetScene() : nullptr;
  qlSceneEnvironment* lit = scene ? scene->GetEnvironment() : nullptr;
  if (!lit) return false;
  // GetLightState also fills a colour and two floats; they are dropped, as only the direction is
  // wanted.
  qlColor colour;
  float f1 = 0.0f, f2 = 0.0f;
  lit->GetLighting().GetLightState(*direction, colour, f1, f2);
  return true;
}

// A wheel's particles are laid back along its car's path.
bool ReCarEffectsWheelCarVelocity(const gxCarWheel* wheel, mlVector3D* velocity) {
  const gxCarModel* model = wheel ? wheel->GetGameCarModel() : nullptr;
  const reCar* car = model ? model->GetCar() : nullptr;
  // On false the velocity is not written, so the caller must not use it.
  if (!car || !car->GetPhysics() || !car->GetPhysics()->GetParticle()) return false;
  *velocity = car->GetPhysics()->GetParticle()->GetVelocity();
  return true;
}

// Null when the physics is null or no car model has it; reCarEffectsMotion then does nothing.
reSceneNodeMotionInterpolator* ReCarEffectsInterpolator(const reCarPhysics* physics) {
  const reCarLODManager* lod = reCarLODManager::s_instance;
  for (int i = 0; lod && physics && i < lod->GetCarCount(); ++i) {
    const reCarModel* model = lod->GetCarModel(i);
    if (model && model->GetCar() && model->GetCar()->GetPhysics() == physics) return model->GetMotionInterpolator();
  }
  return nullptr;
}
}  // namespace

// Holds the car's motion interpolation open for a scope: the constructor calls PreRenderTree and
// the destructor PostRenderTree. Whatever should be drawn with the car's interpolated motion has
// to be drawn while this object is alive.
reCarEffectsMotion::reCarEffectsMotion(const reCarPhysics* car) : m_interpolator(ReCarEffectsInterpolator(car)) {
  if (m_interpolator) m_interpolator->PreRenderTree();
}

reCarEffectsMotion::reCarEffectsMotion(reLODSwitcher* model) : m_interpolator(nullptr) {
  // The cast yields null for a null model or for a switcher that is not a reCarModel; the object
  // is then empty and neither call is made.
  if (const reCarModel* m = dynamic_cast<reCarModel*>(model)) m_interpolator = m->GetMotionInterpolator();
  if (m_interpolator) m_interpolator->PreRenderTree();
}

reCarEffectsMotion::~reCarEffectsMotion() {
  // Tests the same pointer as the constructors, so each PreRenderTree made there gets one
  // PostRenderTree.
  if (m_interpolator) m_interpolator->PostRenderTree();
}

reCarEffects::reCarEffects() : m_skids(new reSkidScheduler(c_skidCapacity)), m_wetTrails(new reWetWheelTrailManager()) {
  struct Group {
    const char* texture;
    int points, segments;
    float opacity;
  };
  // One call to CreateSkidSets is made per row, from top to bottom, so moving rows changes the
  // order in which the scheduler receives its sets.
  static const Group groups[] = {{"effects/skidrd0", 20, 8, 0.8f},
                                 {"effects/skidgrs0", 25, 10, 0.8f},
                                 {"effects/skidsnd0", 25, 10, 0.35f},
                                 {"effects/drivegs0", 25, 10, 0.6f}};
  for (const Group& g : groups)
    m_skids->CreateSkidSets(reFetchTextureInClass(g.texture, reTextureArchive::TextureClass_SharedRace), g.opacity, 5,
                            g.points, g.segments);
  // Comes before the disc hooks are set, since a disc made through them builds its state block
  // from the texture fetched here.
  reBrakeDisc::Initialise();
  Install(this);
  // The disc hooks are overwritten whatever they held. The hooks further down are filled only when
  // empty, so a provider installed earlier keeps its place.
  reCarWheelBrakeDiscHooks::s_create = &ReCarEffectsCreateDisc;
  reCarWheelBrakeDiscHooks::s_update = &ReCarEffectsUpdateDisc;
  reCarWheelBrakeDiscHooks::s_destroy = &ReCarEffectsDestroyDisc;
  if (!reCarRenderHooks::s_isAsImportantAs) reCarRenderHooks::s_isAsImportantAs = &ReCarEffectsImportant;
  if (!reCarRenderHooks::s_getCar) reCarRenderHooks::s_getCar = &ReCarEffectsGetCar;
  // The three shadow hooks work as a set, and the drawing one stands for all of them. Testing each
  // alone could pair one provider's cache and restore with another's drawing.
  if (!reCarRenderHooks::s_renderProjectedShadow) {
    reCarRenderHooks::s_cacheDisplayListSettings = &ReCarEffectsCacheShadowLists;
    reCarRenderHooks::s_renderProjectedShadow = &ReCarEffectsProjectShadow;
    reCarRenderHooks::s_restoreDisplayListSettings = &ReCarEffectsRestoreShadowLists;
  }
  if (!gxWheelParticleSource::s_getCarVelocity) gxWheelParticleSource::s_getCarVelocity = &ReCarEffectsWheelCarVelocity;
  if (!reCarRenderHooks::s_heightAboveGround) reCarRenderHooks::s_heightAboveGround = &ReCarEffectsHeightAboveGround;
  if (!reCarRenderHooks::s_getLightDirection) reCarRenderHooks::s_getLightDirection = &ReCarEffectsLightDirection;
}

reCarEffects::~reCarEffects() {
  // Each hook is cleared only if it still holds this file's function, which leaves another
  // provider's hook in place. A new hook set in the constructor needs its counterpart here.
  if (reCarRenderHooks::s_isAsImportantAs == &ReCarEffectsImportant) reCarRenderHooks::s_isAsImportantAs = nullptr;
  if (reCarRenderHooks::s_getCar == &ReCarEffectsGetCar) reCarRenderHooks::s_getCar = nullptr;
  if (reCarRenderHooks::s_renderProjectedShadow == &ReCarEffectsProjectShadow) {
    reCarRenderHooks::s_cacheDisplayListSettings = nullptr;
    reCarRenderHooks::s_renderProjectedShadow = nullptr;
    reCarRenderHooks::s_restoreDisplayListSettings = nullptr;
  }
  if (gxWheelParticleSource::s_getCarVelocity == &ReCarEffectsWheelCarVelocity)
    gxWheelParticleSource::s_getCarVelocity = nullptr;
  if (reCarRenderHooks::s_heightAboveGround == &ReCarEffectsHeightAboveGround)
    reCarRenderHooks::s_heightAboveGround = nullptr;
  if (reCarRenderHooks::s_getLightDirection == &ReCarEffectsLightDirection)
    reCarRenderHooks::s_getLightDirection = nullptr;
  // The create hook stands for all three, as the constructor sets them together.
  if (reCarWheelBrakeDiscHooks::s_create == &ReCarEffectsCreateDisc) {
    reCarWheelBrakeDiscHooks::s_create = nullptr;
    reCarWheelBrakeDiscHooks::s_update = nullptr;
    reCarWheelBrakeDiscHooks::s_destroy = nullptr;
  }
  // Withdrawn while both managers still exist: CreateWetWheelTrail, for one, goes straight to
  // m_wetTrails without a test.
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
// Copies one wheel's emissions for the frame into its particle sources, then steps them all with a
// single Update. The handle must come from CreateWheelSources, because the cast is unchecked; null
// is ignored.
void reCarEffects::UpdateWheelSources(void* sources, const gxCarWheelEmissions& emissions) {
  gxWheelParticleSources* s = static_cast<gxWheelParticleSources*>(sources);
  if (!s) return;
  auto apply = [&emissions](gxWheelParticleSource& source, const gxCarWheelEmitter& e) {
    source.SetActive(e.on);
    // A source that is off is only deactivated and keeps its earlier position, interval and colour
    // until it is next on.
    if (!e.on) return;
    source.SetPosition(e.position);
    source.SetVelocity(e.velocity);
    source.SetReleaseInterval(e.interval);
    source.SetColour(e.colour);
    source.SetCarVelocity(emissions.carVelocity);
  };
  using E = gxCarWheelEmissions;
  apply(s->smoke, emissions.emitter[E::SmallSmoke]);
  apply(s->dust, emissions.emitter[E::SmallDust]);
  apply(s->bigCloud, emissions.emitter[E::BigCloud]);
  apply(s->spray, emissions.emitter[E::SprayTail]);
  // The spread field has two uses: a velocity spread for the spray here, and the vertical kick for
  // the chunks below.
  if (emissions.emitter[E::SprayTail].on) s->spray.SetVelocitySpread(emissions.emitter[E::SprayTail].spread);
  // One surface a frame: the chunks of whichever kind is on, kicked up by
  // the wheel's skid.
  s->chunk.SetActive(false);
  // The kinds share one source. It was switched off just above, so it stays off if none is on; if
  // several were on, the last in this list would win, sand over grass over dirt.
  for (int kind : {E::DirtChunks, E::GrassChunks, E::SandChunks})
    if (emissions.emitter[kind].on) {
      apply(s->chunk, emissions.emitter[kind]);
      s->chunk.SetVerticalKick(emissions.emitter[kind].spread);
    }
  // Has to stay last, so that the sources step with this frame's settings.
  s->Update();
}

void reCarEffects::UpdateHeatHaze(void* emitter, const mlVector3D& position, bool on, float interval) {
  reParticleEmitter_Shimmer* e = static_cast<reParticleEmitter_Shimmer*>(emitter);
  if (!e) return;
  e->SetPosition(position);
  e->SetActive(on);
  // The interval matters only while releasing, but Update below runs either way, so the emitter is
  // still stepped after it is switched off.
  if (on) e->SetReleaseInterval(interval);
  e->Update();
}

void reCarEffects::EmitCarbonFibre(const reCarDamageSparks& sparks) {
  gxGlobalDebrisManager* debris = gxGlobalDebrisManager::s_instance;
  // Without a debris manager or its emitter the sparks are dropped, not kept for later.
  if (!debris || !debris->GetEmitter()) return;
  gxDebrisEmitter::EmitterData r;
  // Copied field by field between two separate structs, so a field added to reCarDamageSparks
  // reaches the emitter only if it is copied here too.
  r.position = sparks.position;
  r.displacement = sparks.displacement;
  r.remainingTime = sparks.remainingTime;
  r.particlesPerStep = sparks.particlesPerStep;
  r.ageSpread = sparks.ageSpread;
  r.baseVelocity = sparks.baseVelocity;
  r.speedSpread = sparks.speedSpread;
  r.colour = sparks.colour;
  r.groundNormal = sparks.groundNormal;
  r.groundDistance = sparks.groundDistance;
  debris->GetEmitter()->Emit(r);
}

// Serves both kinds of skidder. A reGameSkidder is deleted through its base pointer here, which
// requires reSkidder's destructor to be virtual.
void reCarEffects::DestroySkidder(reSkidder* skidder) { delete skidder; }

// Reads the emitters from the model's nulls first and returns null if there are none, so callers
// must expect a car without contrails. Otherwise the caller owns the result and gives it back to
// DestroyContrails.
reContrail* reCarEffects::CreateContrails(reLODSwitcher* model, const reCarModelGeometryInfo* info,
                                          const reCarPhysics* car) {
  const reContrailNullUtil nulls(info);
  if (nulls.m_count == 0) return nullptr;
  reContrail* c = new reContrail(model, nulls.m_positions, nulls.m_count);
  // The constructor receives only the model and the emitters; the car's physics is handed over
  // here.
  c->Startup(car);
  return c;
}
void reCarEffects::DestroyContrails(reContrail* contrail) { delete contrail; }

// The conversion to the scene node base needs the full class definition; code that has only a
// forward declaration of reContrail cannot do it itself.
qlSceneNode* reCarEffects::GetContrailNode(reContrail* contrail) { return contrail; }

reWetWheelTrail* reCarEffects::CreateWetWheelTrail(const reCarPhysics* car, bool forced) {
  // Comes from the one manager this object owns, unlike contrails and shadows, which are created
  // singly and deleted through their own destroy methods.
  return m_wetTrails->CreateWetWheelTrail(car, forced);
}

reCarProjectedShadow* reCarEffects::CreateShadow(const reCarPhysics* car) { return new reCarProjectedShadow(car); }
void reCarEffects::DestroyShadow(reCarProjectedShadow* shadow) { delete shadow; }

reBrakeDisc* reCarEffects::CreateBrakeDisc(qlMeshSurface* wheelSurface) {
  return reBrakeDisc::CreateBrakeDisc(wheelSurface);
}
void reCarEffects::UpdateBrakeDisc(reBrakeDisc* disc, const reCarEffectsWheel* wheel) {
  // UpdateDisc handles a null wheel itself, so either argument may be null.
  if (disc) disc->UpdateDisc(wheel);
}
void reCarEffects::DestroyBrakeDisc(reBrakeDisc* disc) { delete disc; }

// The sources are not tied to a car or wheel here; position, velocity and the car's own velocity
// arrive with each UpdateWheelSources.
void* reCarEffects::CreateWheelSources(const reCarPhysics*, int) { return gxCreateWheelParticleSources(nullptr); }

void reCarEffects::DestroyWheelSources(void* sources) {
  // The cast back from the handle is unchecked: pass only what CreateWheelSources returned.
  gxDestroyWheelParticleSources(static_cast<gxWheelParticleSources*>(sources));
}

// As with the wheel sources, no car is attached: UpdateHeatHaze supplies the position on every
// call.
void* reCarEffects::CreateHeatHazeEmitter(const reCarPhysics*) { return gxCreateHeatHazeEmitter(); }

void reCarEffects::DestroyHeatHazeEmitter(void* emitter) {
  gxDestroyHeatHazeEmitter(static_cast<reParticleEmitter_Shimmer*>(emitter));
}

// The set's lights belong to the corona manager's controller; the node only
// points at them.
reCarCoronaSet* reCarEffects::CreateCarCoronaSet() { return new reCarCoronaSet(); }
qlSceneNode* reCarEffects::GetCarCoronaSetNode(reCarCoronaSet* set) { return set; }
void reCarEffects::ScanGeometryInfo(reCarCoronaSet* set, reCarModelGeometryInfo* info) {
  // A null set is ignored here and in the next three calls, so a car without coronas can go
  // through the same sequence.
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
