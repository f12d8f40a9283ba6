// The car-physics manager over the race's own cars, and what the manager
// answers for the set-up and the collision manager.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "car/RE_Car.h"
#include "car_physics_fixture.h"
#include "collision/PL_CollisionEntity.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"

namespace {

class CarManagerTest : public CarPhysicsTest {
 protected:
  void SetUp() override {
    CarPhysicsTest::SetUp();
    m_manager->Startup(4, true);
  }
  void TearDown() override {
    m_manager->Shutdown();
    CarPhysicsTest::TearDown();
  }
  // Hands out a race car standing at x on the line y = 0, heading +x, that
  // far round the track.
  reCar* Car(float x, float speed) {
    reCar* car = m_manager->CreateCar();
    m_workshops.emplace_back(new reCarPhysicsWorkshop());
    reCarPhysicsWorkshop* w = m_workshops.back().get();
    w->CreatePlayerHandlingSettings();
    w->SetToDefaultCarHandling(1);
    PrepareWorkshop(w);
    const zorString ai = "z8AI";
    car->Initialise("z8int", "car", "Teams/T00", reCar::DriveMode_Normal, reCar::PhysicsMode_Player, &ai, true, w);
    car->TeleportCar(mlVector3D(x, 0.0f, 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
    reCarPhysics* p = car->GetPhysics();
    p->GetParticle()->SetVelocity(mlVector3D(speed, 0.0f, 0.0f));
    p->m_localVelocity = mlVector3D(speed, 0.0f, 0.0f);
    car->m_trackDistance = x;
    return car;
  }
};

TEST_F(CarManagerTest, CarsAreHandedOutInOrderIntoTheRing) {
  reCar* a = Car(0.0f, 0.0f);
  reCar* b = Car(10.0f, 0.0f);
  reCar* c = Car(20.0f, 0.0f);
  EXPECT_EQ(a, m_manager->GetCar(0));
  EXPECT_EQ(c, m_manager->GetCar(2));
  EXPECT_NE(nullptr, m_manager->GetCar(3)->GetPhysics()) << "every car's physics made at start-up";
  EXPECT_EQ(3, m_manager->GetNumberCars());
  EXPECT_EQ(3, m_manager->GetSlipStreamCount());
  const reCarPhysicsSlipStreamList* n0 = m_manager->GetSlipStreamNode(0);
  EXPECT_EQ(m_manager->GetSlipStreamNode(2), n0->m_previous);
  EXPECT_EQ(m_manager->GetSlipStreamNode(1), n0->m_next);
  EXPECT_EQ(2, m_manager->GetCarNumber(c->GetPhysics()));
  reCarPhysics stray;
  EXPECT_EQ(0, m_manager->GetCarNumber(&stray));
  // A ghost collides with the world only, whatever it did before.
  a->SetCarWorldCollisions(false);
  m_manager->ConvertToGhostCar(a);
  EXPECT_FALSE(a->GetPhysics()->GetCollisionEntity()->IsVisibleToEntities());
  EXPECT_TRUE(a->GetPhysics()->GetCollisionEntity()->IsVisible());
  EXPECT_EQ(2, m_manager->GetSlipStreamCount());
  EXPECT_EQ(c, m_manager->GetSlipStreamNode(0)->m_car);
  m_manager->ConvertToGhostCar(b);
  EXPECT_EQ(nullptr, m_manager->GetSlipStreamNode(0)->m_next);
  a->m_lapDistance = 2.5f;
  m_manager->DeleteAllCars();
  EXPECT_EQ(0.0f, a->m_lapDistance) << "each car handed out is reset";
  EXPECT_EQ(0, m_manager->GetNumberCars());
}

TEST_F(CarManagerTest, TooManyCarsAndCarsOutsideTheArrayAreFatal) {
  for (int i = 0; i < 4; ++i) m_manager->CreateCar();
  EXPECT_FATAL(m_manager->CreateCar(), "Max number of reCar objects exceeded.  Max = 4");
  EXPECT_FATAL(m_manager->GetCar(4), "reCarPhysicsManager::GetCar\\(4\\) -- no such car");
  EXPECT_FATAL(m_manager->GetCar(-1), "no such car");
}

// The car's step marks its heading and its post-collision update takes its
// position from its body: both are seen through marks left beforehand.
TEST_F(CarManagerTest, StepsItsCarsOnlyWhileEnabled) {
  reCar* a = Car(0.0f, 0.0f);
  reCarPhysics& p = *a->GetPhysics();
  const mlVector3D mark(99.0f, 99.0f, 99.0f);
  for (const bool enabled : {true, false}) {
    m_manager->SetEnabled(enabled);
    p.m_lastForward = mark;
    a->m_position = mark;
    m_manager->Update(0.02f);
    EXPECT_EQ(enabled ? p.GetParticle()->GetTransform().row[0] : mark, p.m_lastForward) << enabled;
    m_manager->PostCollisionUpdate();
    EXPECT_EQ(enabled ? p.GetParticle()->GetPosition() : mark, a->GetPosition()) << enabled;
  }
}

TEST_F(CarManagerTest, WetnessFromTheWeatherReachesTheSetUp) {
  struct Case {
    float weather, wetness;
  } cases[] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.65f, 0.5f}, {0.8f, 1.0f}, {1.0f, 1.0f}};
  for (const Case& c : cases) {
    m_manager->SetWetTrack(c.weather);
    EXPECT_NEAR(c.wetness, m_manager->GetWetness(), 1e-5f) << c.weather;
    EXPECT_NEAR(c.wetness, reCarPhysics::TrackWetness(), 1e-5f);
  }
}

TEST_F(CarManagerTest, SetUpReachesTheCarThroughTheManager) {
  reCarPhysics* a = Car(0.0f, 0.0f)->GetPhysics();
  reCarPhysicsWorkshop& w = *m_workshops.back();
  // Pit lane: full grip.
  a->m_inPitLane = true;
  EXPECT_EQ(w.gripMultiplier.value, w.GetGripMultiplier(0.5f));
  // A fuel change sets the mass at once.
  w.SetFuelRemaining(0.0f);
  EXPECT_FLOAT_EQ(110.0f + a->m_staticData->mass - 0.75f * w.m_fuel.maximum, a->GetParticle()->GetMass());
  // The car material takes the car's number.
  EXPECT_NE(nullptr, plCollisionManager::GetMaterial(a->m_staticData->physicsKey + "PlayerRaceCar0"));
}

TEST_F(CarManagerTest, TowBehindAFastCarFadesOnceClear) {
  reCar* lead = Car(30.0f, 60.0f);
  reCar* tail = Car(0.0f, 60.0f);
  m_manager->UpdateSlipStreamInfomation();
  const float full = tail->GetPhysics()->m_slipStreamAmount;
  EXPECT_GT(full, 0.0f);
  EXPECT_EQ(0.0f, lead->GetPhysics()->m_slipStreamAmount);  // the leader looks at the tail only through the wrap
  EXPECT_FLOAT_EQ(1.0f - 0.55f * full, tail->GetPhysics()->m_slipStreamDragFactor);
  // The lead pulls away out of range: the tow fades by 1/90 a frame.
  lead->m_position = lead->m_position + mlVector3D(500.0f, 0.0f, 0.0f);
  m_manager->UpdateSlipStreamInfomation();
  EXPECT_NEAR(full - 1.0f / 90.0f, tail->GetPhysics()->m_slipStreamAmount, 1e-6f);
}

// Two cars of the race's array, so each has a material of its own.
TEST_F(CarManagerTest, SavedStateRunsOnBitForBit) {
  // A drive with throttle, gear changes and steering, then a save.
  auto Drive = [this](reCarPhysics* car, int from, int to) {
    for (int f = from; f < to; ++f) {
      car->SetAccelPosition(f % 200 < 150 ? 1.0f : 0.0f);
      car->SetBrakePosition(f % 200 < 150 ? 0.0f : 0.6f);
      car->m_steerInput = (f / 50) % 2 ? 0.3f : -0.2f;
      Step(car);
    }
  };
  reCarPhysics* car = Car(0.0f, 0.0f)->GetPhysics();
  Drive(car, 0, 120);
  const std::string saved = SaveState(car);
  Drive(car, 120, 420);
  const std::string reference = SaveState(car);
  const mlVector3D end = car->GetParticle()->GetPosition();
  // Out of the copy's way: it drives the same road.
  car->TeleportCar(mlVector3D(0.0f, 400.0f, 1.0f), mlQuaternion(mlAxis_Z, 0.0f));

  reCarPhysics* copy = Car(0.0f, 0.0f)->GetPhysics();
  LoadState(copy, saved);
  copy->GetCollisionEntity()->Teleport();
  Drive(copy, 120, 420);
  EXPECT_TRUE(reference == SaveState(copy));
  EXPECT_EQ(end, copy->GetParticle()->GetPosition());
}

TEST(SlipStream, EaseAndDistanceFactor) {
  EXPECT_EQ(0.0f, EaseInOut(0.0f));
  EXPECT_FLOAT_EQ(0.5f, EaseInOut(0.5f));
  EXPECT_FLOAT_EQ(1.0f, EaseInOut(1.0f));
  EXPECT_NEAR(0.8660254f, SlipStreamWakeDivergenceAngleCosine, 1e-4f);
}

TEST_F(CarManagerTest, DistanceFactorIsLargestCloseBehindInLine) {
  reCar* a = Car(0.0f, 50.0f);
  reCar* b = Car(1e-3f, 50.0f);
  const reCar* A = a;
  const reCar* B = b;
  b->m_position = a->m_position;
  EXPECT_EQ(0.0f, CalculateSlipStreamDistanceFactor(A, B));
  struct Case {
    mlVector3D offset;
    float factor;
  } cases[] = {
      {mlVector3D(1e-3f, 0.0f, 0.0f), 0.95f},  // right behind
      {mlVector3D(27.0f, 0.0f, 0.0f), 0.5f},
      {mlVector3D(57.0f, 0.0f, 0.0f), 0.0f},
      {mlVector3D(-10.0f, 0.0f, 0.0f), 0.0f},   // the other car is behind
      {mlVector3D(10.0f, 10.0f, 0.0f), 0.0f},   // outside the cone
  };
  for (const Case& c : cases) {
    b->m_position = a->m_position + c.offset;
    EXPECT_NEAR(c.factor, CalculateSlipStreamDistanceFactor(A, B), 1e-3f) << c.offset.x << " " << c.offset.y;
  }
}

// The race's collision manager stops after each race; the car lives on.
TEST_F(CarPhysicsTest, CarOutlivesItsCollisionManagerAndIsRemadeInTheNext) {
  reCarPhysics* car = MakeCar("z8int");
  m_collision->Shutdown();
  m_collision->Startup();
  FlatGround(-500.0f, -500.0f, 1500.0f, 500.0f, 0.0f, SurfaceMaterial("Road", 8));
  car->ReInitialise(car->m_staticData, "PlayerRaceCar");
  EXPECT_EQ(1, plCollisionManager::GetEntityCount());
  EXPECT_EQ(car->GetParticle(), car->GetCollisionEntity()->GetParticle());
  m_collision->Shutdown();
  m_cars.clear();  // destroying it must not touch the stopped manager's pools
  m_collision->Startup();
}

TEST_F(CarPhysicsTest, InitialiseRefusesZeroDivisorsAndTooLightCars) {
  struct Case {
    void (*spoil)(reCarStaticData&);
    const char* message;
  } cases[] = {
      {[](reCarStaticData& d) { d.rearWheels.radius = 0.0f; }, "rearWheels.radius of teams/physics/z8int is 0"},
      {[](reCarStaticData& d) { d.engine.maxRPM = 0.0f; }, "engine.maxRPM of teams/physics/z8int is 0"},
      {[](reCarStaticData& d) { d.engine.aGearRatios[3] = 0.0f; }, "engine.aGearRatios3 of teams/physics/z8int is 0"},
      {[](reCarStaticData& d) { d.engine.finalDriveEfficiency = 0.0f; }, "engine.finalDriveEfficiency"},
      {[](reCarStaticData& d) { d.frontWheels.weightShare = 0.0f; }, "frontWheels.weightShare"},
      {[](reCarStaticData& d) { d.mass = 0.75f * d.fuelTankCapacity; }, "is not above 0.75 x fuelTankCapacity"},
  };
  for (const Case& c : cases) {
    reCarStaticData data;
    ASSERT_TRUE(data.Load("z8int", "car", "Teams/T00", true, true));
    c.spoil(data);
    reCarPhysicsWorkshop w;
    PrepareWorkshop(&w);
    EXPECT_FATAL(
        {
          reCarPhysics car;
          car.Initialise(&data, true, "PlayerRaceCar", &w);
        },
        c.message);
  }
}

}  // namespace

namespace {

TEST_F(CarManagerTest, CollisionStepSeesWarpedVelocitiesAboutTheBoxMiddle) {
  reCar* a = Car(0.0f, 10.0f);
  reCarPhysics& p = *a->GetPhysics();
  p.m_physicsEnabled = false;  // the car's own step leaves it alone
  p.m_currentTimeWarp = 2.0f;
  p.GetParticle()->SetVelocity(mlVector3D(10.0f, 1.0f, 0.0f));
  m_manager->Update(0.02f);
  EXPECT_EQ(mlVector3D(20.0f, 2.0f, 0.0f), p.GetParticle()->GetVelocity());
  const reCarStaticData& d = *p.m_staticData;
  EXPECT_FLOAT_EQ(0.5f * (d.collisionBoxMin.z + d.collisionBoxMax.z), p.GetParticle()->GetCenterOfMassOffset().z);
  m_manager->PostCollisionUpdate();
  EXPECT_EQ(mlVector3D(10.0f, 1.0f, 0.0f), p.GetParticle()->GetVelocity());
  EXPECT_EQ(d.centreOfMass, p.GetParticle()->GetCenterOfMassOffset());
}

}  // namespace
