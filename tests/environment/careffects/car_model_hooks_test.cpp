// While the car effects live, the race's car models answer what the effects
// read of the cars, and the car-shadow manager draws their projected
// shadows, unless someone filled those hooks first.
#include <gtest/gtest.h>

#include <memory>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "environment/GX_EffectsSetup.h"
#include "environment/RE_CarEffects.h"
#include "environment/RE_CarRenderHooks.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "racerender/GX_CarModel.h"
#include "racerender/GX_CarWheel.h"
#include "racerender/RE_CarShadowManager.h"
#include "racerender/RE_CarVisualImportance.h"
#include "racerender/RE_Shaders.h"
#include "z8_restore.h"

namespace {

bool StandIn(const reCarPhysics*, reCarEffectsCar*) { return true; }

TEST(CarModelHooksTest, TheImportanceTableRanksCarsForTheEffects) {
  z8Restore restore;
  restore(reCarRenderHooks::s_isAsImportantAs)(reCarRenderHooks::s_getCar);
  reCarRenderHooks::s_isAsImportantAs = nullptr;
  reCarRenderHooks::s_getCar = nullptr;
  reCarPhysics near, far, absent;
  {
    reCarEffects effects;
    reCarVisualImportance table;
    table.SetImportance(near, 4.0f);
    table.SetImportance(far, 1.0f);
    EXPECT_TRUE(reCarRenderHooks::IsAsImportantAs(&near, 1));
    EXPECT_FALSE(reCarRenderHooks::IsAsImportantAs(&far, 1));
    EXPECT_TRUE(reCarRenderHooks::IsAsImportantAs(&far, 2));
    reCarEffectsCar snapshot;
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
  reCarRenderHooks::s_renderProjectedShadow = nullptr;
  {
    reCarEffects effects;
    gxCarShadowManager shadows;
    ASSERT_NE(reCarRenderHooks::s_renderProjectedShadow, nullptr);
    ASSERT_NE(reCarRenderHooks::s_cacheDisplayListSettings, nullptr);
    ASSERT_NE(reCarRenderHooks::s_restoreDisplayListSettings, nullptr);
    mlMatrix4x4 projection = mlMatrix4x4Identity;
    projection.row[2].w = 5.0f;
    reCarRenderHooks::s_cacheDisplayListSettings();
    reCarRenderHooks::s_renderProjectedShadow(mlVector3D(0, 0, 0), projection, 0.2f);
    reCarRenderHooks::s_restoreDisplayListSettings();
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
  reCar::s_allocateAllMembersAtConstruction = true;
  reCar car;
  reCar::s_allocateAllMembersAtConstruction = false;
  car.GetPhysics()->GetParticle()->SetVelocity(mlVector3D(30, -4, 1));
  {
    reCarEffects effects;
    ASSERT_NE(gxWheelParticleSource::s_getCarVelocity, nullptr);
    gxCarModel model;
    qlMeshSurface* node = new qlMeshSurface();
    std::unique_ptr<gxCarWheelPS2> wheel(new gxCarWheelPS2(node, &model, CarWheel_RL));
    mlVector3D v(7, 7, 7);
    EXPECT_FALSE(gxWheelParticleSource::s_getCarVelocity(wheel.get(), &v)) << "a model not started shows no car";
    EXPECT_EQ(v, mlVector3D(7, 7, 7));
    model.Startup(&car, true, nullptr, nullptr);
    EXPECT_TRUE(gxWheelParticleSource::s_getCarVelocity(wheel.get(), &v));
    EXPECT_EQ(v, mlVector3D(30, -4, 1));
    model.Shutdown();
    wheel.reset();
    delete node;
  }
  EXPECT_EQ(gxWheelParticleSource::s_getCarVelocity, nullptr);
}

}  // namespace
