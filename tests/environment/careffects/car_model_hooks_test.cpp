// While the car effects live, the race's car models answer what the effects
// read of the cars, and the car-shadow manager draws their projected
// shadows, unless someone filled those hooks first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "environment/GX_EffectsSetup.h"
#include "environment/GX_WorldEnvironment.h"
#include "environment/RE_CarEffects.h"
#include "environment/RE_CarRenderHooks.h"
#include "environment/RE_EffectsManager.h"
#include "environment/effects_device_double.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "racerender/GX_CarModel.h"
#include "racerender/GX_CarWheel.h"
#include "racerender/RE_CarShadowManager.h"
#include "racerender/RE_CarVisualImportance.h"
#include "racerender/RE_CarEffectsLink.h"
#include "racerender/RE_Shaders.h"
#include "z8_restore.h"

namespace {

// Takes the place of a hook that somebody else filled. The test only compares its address.
bool StandIn(const reCarPhysics*, reCarEffectsCar*) { return true; }

// Follows the hooks through three states: empty before the effects exist, filled while they live
// and empty again after them. The second block starts with a hook already taken, which the effects
// must neither replace on construction nor clear on destruction.
TEST(CarModelHooksTest, TheImportanceTableRanksCarsForTheEffects) {
  z8Restore restore;
  restore(reCarRenderHooks::s_isAsImportantAs)(reCarRenderHooks::s_getCar);
  // The effects fill only hooks they find empty, so both are cleared first. They are statics
  // shared with other tests, hence the restore above.
  reCarRenderHooks::s_isAsImportantAs = nullptr;
  reCarRenderHooks::s_getCar = nullptr;
  reCarPhysics near, far, absent;
  {
    reCarEffects effects;
    reCarVisualImportance table;
    // Higher importance means a better rank: near with 4 comes first and far with 1 second. So far
    // fails when asked for the top 1 and passes for the top 2.
    table.SetImportance(near, 4.0f);
    table.SetImportance(far, 1.0f);
    EXPECT_TRUE(reCarRenderHooks::IsAsImportantAs(&near, 1));
    EXPECT_FALSE(reCarRenderHooks::IsAsImportantAs(&far, 1));
    EXPECT_TRUE(reCarRenderHooks::IsAsImportantAs(&far, 2));
    reCarEffectsCar snapshot;
    // A car without a model makes the hook return false, so a caller has to check the result
    // before it uses the snapshot.
    EXPECT_FALSE(reCarRenderHooks::GetCar(&absent, &snapshot)) << "no car model shows it";
  }
  EXPECT_EQ(reCarRenderHooks::s_isAsImportantAs, nullptr);
  EXPECT_EQ(reCarRenderHooks::s_getCar, nullptr);
  reCarRenderHooks::s_getCar = &StandIn;
  {
    reCarEffects effects;
    EXPECT_EQ(reCarRenderHooks::s_getCar, &StandIn);
  }
  EXPECT_EQ(reCarRenderHooks::s_getCar, &StandIn);
}

// A projected shadow reaches the track through the car-shadow manager.
TEST(CarModelHooksTest, TheProjectedShadowDrawsThroughTheCarShadowManager) {
  z8Restore restore;
  restore(reCarRenderHooks::s_renderProjectedShadow)(reCarRenderHooks::s_cacheDisplayListSettings)(
      reCarRenderHooks::s_restoreDisplayListSettings)(reShader_ProjectiveTexture::s_color)(
      reShader_ProjectiveTexture::s_projectionMatrix);
  // The effects leave a filled hook alone, so it must be empty for the manager's own drawing to be
  // put there.
  reCarRenderHooks::s_renderProjectedShadow = nullptr;
  {
    reCarEffects effects;
    gxCarShadowManager shadows;
    ASSERT_NE(reCarRenderHooks::s_renderProjectedShadow, nullptr);
    ASSERT_NE(reCarRenderHooks::s_cacheDisplayListSettings, nullptr);
    ASSERT_NE(reCarRenderHooks::s_restoreDisplayListSettings, nullptr);
    mlMatrix4x4 projection = mlMatrix4x4Identity;
    // A single changed element marks the matrix, so the shader's copy can be told from an identity
    // left there by default.
    projection.row[2].w = 5.0f;
    // The draw sits between caching and restoring the display list settings, so the test runs all
    // three hooks in that order.
    reCarRenderHooks::s_cacheDisplayListSettings();
    reCarRenderHooks::s_renderProjectedShadow(mlVector3D(0, 0, 0), projection, 0.2f);
    reCarRenderHooks::s_restoreDisplayListSettings();
    // The one darkness value becomes a grey: 0.2 goes into red, green and blue, with alpha at 1.
    EXPECT_EQ(reShader_ProjectiveTexture::s_color, qlColor(0.2f, 0.2f, 0.2f, 1.0f));
    EXPECT_EQ(reShader_ProjectiveTexture::s_projectionMatrix.row[2].w, 5.0f);
  }
  EXPECT_EQ(reCarRenderHooks::s_renderProjectedShadow, nullptr);
  EXPECT_EQ(reCarRenderHooks::s_cacheDisplayListSettings, nullptr);
}

// A wheel's particles trail back along its own car's velocity.
TEST(CarModelHooksTest, AWheelSourceReadsItsCarsVelocity) {
  z8Restore restore;
  restore(gxWheelParticleSource::s_getCarVelocity)(reCar::s_allocateAllMembersAtConstruction);
  gxWheelParticleSource::s_getCarVelocity = nullptr;
  // The flag is up only while this car is constructed, as the test goes on to use its physics
  // particle. It is lowered at once so that later cars are not affected.
  reCar::s_allocateAllMembersAtConstruction = true;
  reCar car;
  reCar::s_allocateAllMembersAtConstruction = false;
  car.GetPhysics()->GetParticle()->SetVelocity(mlVector3D(30, -4, 1));
  {
    reCarEffects effects;
    ASSERT_NE(gxWheelParticleSource::s_getCarVelocity, nullptr);
    gxCarModel model;
    qlMeshSurface* node = new qlMeshSurface();
    // The wheel knows only its model, and the model gets its car in Startup. The velocity hook
    // therefore has nothing to answer with until the model has been started.
    std::unique_ptr<gxCarWheelPS2> wheel(new gxCarWheelPS2(node, &model, CarWheel_RL));
    // An unlikely value that shows a failed query leaves the caller's vector untouched.
    mlVector3D v(7, 7, 7);
    EXPECT_FALSE(gxWheelParticleSource::s_getCarVelocity(wheel.get(), &v)) << "a model not started shows no car";
    EXPECT_EQ(v, mlVector3D(7, 7, 7));
    model.Startup(&car, true, nullptr, nullptr);
    EXPECT_TRUE(gxWheelParticleSource::s_getCarVelocity(wheel.get(), &v));
    EXPECT_EQ(v, mlVector3D(30, -4, 1));
    // Teardown runs from the user to the used: the model lets go of the car, then the wheel goes,
    // and last the node it was built on, which the test deletes itself.
    model.Shutdown();
    wheel.reset();
    delete node;
  }
  EXPECT_EQ(gxWheelParticleSource::s_getCarVelocity, nullptr);
}

// A wheel built before the effects were set up (the race harness's order)
// gets its sources afterwards and gives them back before the effects go.
// What a wheel decided reaches its sources whole: the spray's speed-wide
// spread, the chunks' kick from the skid and the car's velocity that
// spaces one frame's particles back along its path.
TEST(CarModelHooksTest, TheLinkHandsAWheelsWholeEmissionsToSourcesMadeAfterTheWheel) {
  z8Restore restore;
  restore(qlRenderDeviceBase::s_instance)(reParticleManager::s_timeStep)(gxWheelParticleSource::s_getCarVelocity);
  EffectsDeviceDouble device;
  // The device double has to be in place before gxCreateEffects runs further down.
  qlRenderDeviceBase::s_instance = &device;
  // One frame lasts 0.0167 s, so an emitter with an interval of 0.01 s releases two particles in
  // the first update, at 0 and at 0.01 s.
  reParticleManager::s_timeStep = 1.0f / 60.0f;
  gxWheelParticleSource::ResetRandom();
  gxCarModel model;
  qlMeshSurface* node = new qlMeshSurface();
  std::unique_ptr<gxCarWheelPS2> wheel(new gxCarWheelPS2(node, &model, CarWheel_RL));
  EXPECT_FALSE(wheel->HasEffectsSources()) << "no effects yet";
  // The wheel above was built first on purpose: it has no sources until CreateEffectsSources is
  // called with the effects in existence.
  reEffectsManagerGroup* group = gxCreateEffects(true);
  {
    reCarEffects effects;
    // With the hook empty, the velocity that spaces the particles can only come from the emissions
    // passed to the link.
    gxWheelParticleSource::s_getCarVelocity = nullptr;
    wheel->CreateEffectsSources();
    EXPECT_TRUE(wheel->HasEffectsSources());
    wheel->DestroyEffectsSources();
    EXPECT_FALSE(wheel->HasEffectsSources());

    using E = gxCarWheelEmissions;
    gxCarWheelEmissions e;
    // At 60 m/s the car covers 0.6 m in the 0.01 s between two particles, which is the gap checked
    // below.
    e.carVelocity = mlVector3D(60.0f, 0.0f, 0.0f);
    gxCarWheelEmitter& spray = e.emitter[E::SprayTail];
    spray.on = true;
    spray.position = mlVector3D(100.0f, 0.0f, 0.35f);
    spray.velocity = mlVector3D(0.0f, 0.0f, 0.5f);
    spray.interval = 0.01f;
    spray.spread = 1.5f;  // 300 km/h
    gxCarWheelEmitter& dirt = e.emitter[E::DirtChunks];
    dirt.on = true;
    dirt.interval = 0.01f;
    dirt.spread = 0.8f;  // the wheel's skid
    reCarEffectsLink* link = reCarEffectsLink::Get();
    // From here the test drives the link directly, without a wheel. The sources it returns are an
    // opaque pointer that must go back to DestroyWheelSources.
    void* sources = link->CreateWheelSources(nullptr, CarWheel_RL);
    link->UpdateWheelSources(sources, e);
    const reParticleManager* sprayed = static_cast<const reParticleManager*>(group->GetManager("WheelSprayTail"));
    ASSERT_EQ(sprayed->GetLiveCount(), 2);
    // 0.6 m further back, give or take the 0.2 m jitter of each.
    EXPECT_NEAR(sprayed->GetParticle(0).x - sprayed->GetParticle(1).x, 0.6f, 0.401f);
    // Ten more frames last 0.167 s, enough for about 16 further particles from each emitter, so
    // that the extremes measured below mean something.
    for (int frame = 0; frame < 10; ++frame) link->UpdateWheelSources(sources, e);
    float widest = 0.0f, highest = 0.0f;
    for (int i = 0; i < sprayed->GetLiveCount(); ++i) widest = std::max(widest, std::fabs(sprayed->GetParticle(i).vy));
    const reParticleManager* chunks = static_cast<const reParticleManager*>(group->GetManager("WheelChunk"));
    ASSERT_GT(chunks->GetLiveCount(), 10);
    for (int i = 0; i < chunks->GetLiveCount(); ++i) {
      highest = std::max(highest, chunks->GetParticle(i).vz);
      EXPECT_GE(chunks->GetParticle(i).vz, 0.0f);
      // The kick is bounded by four times the skid, 4 * 0.8 = 3.2, and never points down. The
      // check for a highest value above 1.6 asks for at least one chunk in the upper half.
      EXPECT_LT(chunks->GetParticle(i).vz, 4.0f * 0.8f);
    }
    // 0.6 lies between the source's 0.4 and the wheel's 1.5, so only the wheel's spread can reach
    // it.
    EXPECT_GT(widest, 0.6f) << "the source's own spread of 0.4, not the wheel's";
    EXPECT_GT(highest, 1.6f) << "no kick from the skid";
    // The sources go while the link and the effects group still exist; only then is the group
    // destroyed, and the wheel after it.
    link->DestroyWheelSources(sources);
  }
  gxDestroyEffects();
  wheel.reset();
  delete node;
}

// Ground two metres up everywhere.
class HooksGround : public plCollisionSceneDatabase {
 public:
  bool HasHeightTest() override { return true; }
  bool GetHeightAboveGround(plHeightMapResult& r, const mlVector3D& p, int hint) override {
    // The result is the height over the ground and not the ground's own level: a point at z = 5
    // gives 3.
    r.m_height = p.z - 2.0f;
    r.m_normal = mlVector3D(0.0f, 0.0f, 1.0f);
    r.m_material = nullptr;
    r.m_surfaceType = 0x40;
    r.m_areaHint = hint;
    return true;
  }
};

// The smallest world that can hang in a scene: it answers zero for wetness and sky state, leaving
// the light as the only thing the test sets.
class HooksWorld : public reWorldEnvironment {
 public:
  HooksWorld() : reWorldEnvironment(false) {}
  float GroundWetness() const override { return 0.0f; }
  float GetSkyState() const override { return 0.0f; }
};

// Marks off the road sit on the collision scene's ground; the projected
// shadow's camera looks along the light the world gives its scene.
TEST(CarModelHooksTest, MarksAskTheGroundAndTheShadowTheScenesLight) {
  z8Restore restore;
  restore(reCarRenderHooks::s_heightAboveGround)(reCarRenderHooks::s_getLightDirection);
  reCarRenderHooks::s_heightAboveGround = nullptr;
  reCarRenderHooks::s_getLightDirection = nullptr;
  HooksGround ground;
  plCollisionScene::RegisterDatabase(&ground);
  qlScene scene;
  HooksWorld* world = new HooksWorld;
  // The light hook finds its direction through the scene the world hangs in, so the world is
  // attached before the light is asked for.
  world->SetParent(&scene, c_qlSceneNodeInsertTail);
  const mlVector3D light(0.3f, 0.4f, -0.866f);
  scene.GetEnvironment()->GetLighting().SetLightState(light, qlColor(1, 1, 1, 1), 0.5f, 1.0f);
  {
    reCarEffects effects;
    EXPECT_FLOAT_EQ(reCarRenderHooks::HeightAboveGround(mlVector3D(10.0f, -4.0f, 5.0f)), 3.0f);
    ASSERT_NE(reCarRenderHooks::s_getLightDirection, nullptr);
    mlVector3D d;
    ASSERT_TRUE(reCarRenderHooks::s_getLightDirection(&d));
    EXPECT_EQ(d, light);
  }
  EXPECT_EQ(reCarRenderHooks::s_heightAboveGround, nullptr);
  EXPECT_EQ(reCarRenderHooks::s_getLightDirection, nullptr);
  // The ground and the scene are locals, so the ground is deregistered and the world detached and
  // deleted before they go out of scope.
  plCollisionScene::DeregisterDatabase(&ground);
  world->SetParent(nullptr, c_qlSceneNodeInsertTail);
  delete world;
}

}  // namespace
