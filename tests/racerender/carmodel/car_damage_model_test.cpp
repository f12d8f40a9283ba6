// The game car model under car damage: a knocked wing reaches its offset
// and render behaviours, a lost wing flies under a motion interpolator with
// the carbon fibre handed to the effects, a lost wheel leaves at its spin,
// and a repair hangs every part back where the model had it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "car/PH_CarDamageConstruct.h"
#include "car/PH_CollisionManager.h"
#include "car/PH_Debris.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "racerender/GX_CarRenderBehaviours.h"
#include "racerender/RE_CarEffectsLink.h"
#include "racerender/RE_MotionInterpolator.h"
#include "tests/racerender/carmodel/car_model_fixture.h"

namespace {

class SparksLink : public reCarEffectsLink {
 public:
  reSkidder* CreateSkidder(const reCarPhysics*, bool) override { return nullptr; }
  void DestroySkidder(reSkidder*) override {}
  reContrail* CreateContrails(reLODSwitcher*, const reCarModelGeometryInfo*, const reCarPhysics*) override {
    return nullptr;
  }
  void DestroyContrails(reContrail*) override {}
  reWetWheelTrail* CreateWetWheelTrail(const reCarPhysics*, bool) override { return nullptr; }
  reCarProjectedShadow* CreateShadow(const reCarPhysics*) override { return nullptr; }
  void DestroyShadow(reCarProjectedShadow*) override {}
  reBrakeDisc* CreateBrakeDisc(qlMeshSurface*) override { return nullptr; }
  void UpdateBrakeDisc(reBrakeDisc*, const reCarEffectsWheel*) override {}
  void DestroyBrakeDisc(reBrakeDisc*) override {}
  void EmitCarbonFibre(const reCarDamageSparks& s) override { sparks.push_back(s); }
  std::vector<reCarDamageSparks> sparks;
};

class CarDamageModelTest : public CarModelTest {
 protected:
  void SetUp() override {
    CarModelTest::SetUp();
    restore(phCarDamageHooks::s_isAICar);
    phCarDamageHooks::s_isAICar = [](const reCar*) { return false; };
    reCarEffectsLink::Install(&link);
    collision.Startup();
    debris.Startup(2, 4, nullptr);
    // The record measures the front wing in the car, about its node.
    database->FindEntry(c_name)->m_frontWingBox = qlBoundingBox{mlVector3D(2.0f, -0.8f, 0.0f), mlVector3D(2.4f, 0.8f, 0.2f)};
    model = StartCar(reEntrant::Type_Player);
    model->AttachWheelsAndDriver();  // as the race executor hangs them on
    scene.reset(new qlSceneNode());
    model->SetParent(scene.get(), c_qlSceneNodeInsertTail);
    car = model->GetCar();
    reCarStaticData* d = car->GetStaticData();
    d->collisionBoxMin = mlVector3D(-2.2f, -0.9f, 0.0f);
    d->collisionBoxMax = mlVector3D(2.4f, 0.9f, 1.0f);
    d->wheels[0].centre = c_centres[0];
    d->wheels[2].centre = c_centres[2];
    d->frontWheels.radius = d->rearWheels.radius = 0.33f;
    car->GetPhysics()->m_staticData = d;
    car->GetPhysics()->GetParticle()->Initialise();
    coordinator.reset(new phCarDamageCoordinator(phCarDamageCoordinator::DamageMode_Hard));
    coordinator->SetDamageSetting(2);
    coordinator->Register(car, model);
  }
  void TearDown() override {
    coordinator.reset();
    scene.reset();  // the car model goes with its parent
    models.back().release();
    debris.Shutdown();
    collision.Shutdown();
    reCarEffectsLink::Uninstall(&link);
    CarModelTest::TearDown();
  }
  phCarDamageConstruct& Record() { return *coordinator->GetCarDamageConstruct(car); }
  void Hit(float headOn, const mlVector3D& at) {
    reCarCollisionInfo info;
    info.m_impulse = 40000.0f;
    info.m_headOnFactor = headOn;
    info.m_localPosition = at;
    info.m_worldCollision = true;
    Record().ApplyCollisionInfo(0.02f, &info);
  }

  SparksLink link;
  phCollisionManager collision;
  phDebrisManager debris;
  std::unique_ptr<qlSceneNode> scene;
  gxCarModel* model = nullptr;
  reCar* car = nullptr;
  std::unique_ptr<phCarDamageCoordinator> coordinator;
};

TEST_F(CarDamageModelTest, AKnockedWingIsOffsetABrokenOneFliesAndRepairHangsItBack) {
  qlSceneNode* wing = model->GetFrontWing();
  qlSceneNode* home = wing->GetParent();
  ASSERT_STREQ("Carbody", home->GetName());
  EXPECT_EQ(wing, Record().GetPartNode(0));
  gxCarWingOffset* offset = dynamic_cast<gxCarWingOffset*>(wing->GetCullBehaviour());
  gxCarWingRenderBehaviour* look = dynamic_cast<gxCarWingRenderBehaviour*>(wing->GetRenderBehaviour());
  ASSERT_TRUE(offset && look);

  Hit(0.6f, mlVector3D(2.3f, -0.2f, 0.2f));  // the right of the nose
  EXPECT_FLOAT_EQ(-0.3f, offset->GetOffset().y);
  EXPECT_TRUE(look->IsIntact());
  ASSERT_EQ(1u, link.sparks.size());
  EXPECT_EQ(1 + 4, link.sparks[0].particlesPerStep);

  Hit(0.6f, mlVector3D(2.3f, -0.2f, 0.2f));
  EXPECT_FALSE(look->IsIntact());
  reSceneNodeMotionInterpolator* carrier = dynamic_cast<reSceneNodeMotionInterpolator*>(Record().GetInterpolator(0));
  ASSERT_NE(nullptr, carrier) << "the renderer's interpolator carries the part";
  EXPECT_TRUE(carrier->IsEnabled());
  EXPECT_EQ(carrier, wing->GetParent());
  EXPECT_EQ(scene.get(), carrier->GetParent());
  EXPECT_EQ(phDebrisState_Launched, Record().GetDebris(0)->GetState());
  // The piece starts where the wing hung and spins about the wing's middle:
  // its box is the record's, taken about the node.
  const plPhysicsKinematicParticle* piece = Record().GetDebris(0)->GetParticle();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(mlVector3D(2.2f, 0.0f, 0.1f)[k], piece->GetPosition()[k], 1e-5f) << k;
    EXPECT_NEAR(0.0f, piece->GetCenterOfMassOffset()[k], 1e-5f) << k;
  }
  EXPECT_EQ(2u, link.sparks.size());
  EXPECT_EQ(1 + 4 + 4, link.sparks[1].particlesPerStep);

  coordinator->RepairCar(car);
  EXPECT_EQ(home, wing->GetParent());
  EXPECT_TRUE(look->IsIntact());
  EXPECT_EQ(0.0f, offset->GetOffset().y);
  EXPECT_EQ(nullptr, Record().GetInterpolator(0));
  EXPECT_TRUE(wing->HasAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree));
}

TEST_F(CarDamageModelTest, ALostWheelLeavesAtTheVisualWheelsSpinAndComesBackOnRepair) {
  reCarWheel* wheel = model->GetCarWheel(CarWheel_FL);
  qlSceneNode* node = wheel->GetWheelNode();
  EXPECT_EQ(model->GetMotionParent(), node->GetParent());
  reCarWheelState* state = car->GetPhysics()->GetWheel(CarWheel_FL);
  state->m_angularVelocity = 100.0f;  // 2 rad a frame at 50 frames a second
  wheel->Update();
  ASSERT_NEAR(2.0f, wheel->GetSpinPerFrame(), 1e-5f);

  Hit(1.0f, mlVector3D(1.6f, 0.5f, 0.3f));
  EXPECT_FALSE(wheel->IsAttached());
  const phDebris* piece = Record().GetDebris(2);
  ASSERT_EQ(phDebrisState_Launched, piece->GetState());
  // Forward at the spin of the last frame times the radius (metres a
  // frame, as the game has it), out to the left and up.
  const mlVector3D v = piece->GetParticle()->GetVelocity();
  EXPECT_NEAR(2.0f * 0.33f, v.x, 1e-3f);
  EXPECT_NEAR(3.0f, v.y, 1e-3f);
  EXPECT_NEAR(4.0f, v.z, 1e-3f);
  EXPECT_NEAR(1.5f * 2.0f, piece->GetParticle()->GetAngularVelocity().y, 0.05f);

  coordinator->RepairCar(car);
  EXPECT_TRUE(wheel->IsAttached());
  EXPECT_EQ(model->GetMotionParent(), node->GetParent());
  EXPECT_EQ(c_centres[0], node->GetPosition());
  EXPECT_FALSE(state->m_damaged);
}

}  // namespace
