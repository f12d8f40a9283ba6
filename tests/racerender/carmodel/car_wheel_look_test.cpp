// The game's wheel: the strut that follows it, worn tyres, the blurred look
// with its hysteresis, the slots it draws with and the dirty tread.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/racerender/carmodel/car_model_fixture.h"

namespace {

class CarWheelLookTest : public CarModelTest {
 protected:
  void SetUp() override {
    CarModelTest::SetUp();
    car = StartCar();
    car->AttachWheelsAndDriver();
    ASSERT_TRUE(car->GetDetailedWheels());
  }
  reCarWheelState& State(int i) { return *car->GetCar()->GetPhysics()->GetWheel(i); }
  // Spin per frame of a wheel, through its angular velocity.
  void Spin(int i, float perFrame) { State(i).m_angularVelocity = perFrame / region->m_frameTime; }
  gxCarModel* car = nullptr;
};

TEST_F(CarWheelLookTest, StrutsPointAtTheirWheelsAsTheSuspensionMoves) {
  car->GetCar()->m_visualZOffset = 0.01f;
  for (int i = 0; i < 4; ++i) State(i).m_suspensionPosition = 0.06f;
  car->Update();
  for (int i = 0; i < 4; ++i) {
    gxCarWheel* w = car->GetGameWheel(i);
    const float h = (i == CarWheel_FR || i == CarWheel_RR) ? -0.05f : 0.05f;
    const float length = std::sqrt(w->GetStrutSpan() * w->GetStrutSpan() + h * h);
    const mlVector3D along = w->GetStrut()->GetOrientation().TransformVector(mlVector3D(0, 1, 0));
    EXPECT_NEAR(along.x, 0.0f, 1e-3f) << i;
    EXPECT_NEAR(along.y, w->GetStrutSpan() / length, 2e-3f) << i;
    EXPECT_NEAR(along.z, h / length, 2e-3f) << i;
  }
}

TEST_F(CarWheelLookTest, BlurSwitchesOnAboveAThirdOfPiAndOffAtAQuarter) {
  struct Step {
    float spin;
    bool blurred;
  };
  const Step steps[] = {{0.9f, false}, {1.05f, true}, {0.9f, true}, {-0.9f, true}, {0.78f, false}, {1.0f, false}};
  for (const Step& s : steps) {
    Spin(CarWheel_FL, s.spin);
    car->Update();
    EXPECT_EQ(car->GetGameWheel(CarWheel_FL)->IsBlurred(), s.blurred) << s.spin;
  }
}

TEST_F(CarWheelLookTest, TheSlotFollowsBlurWetAndGhost) {
  gxCarWheel* w = car->GetGameWheel(CarWheel_RR);
  struct Case {
    float spin;
    int wet;
    int slot;
  };
  for (const Case& c : {Case{0.0f, 0, 0}, Case{1.2f, 0, 2}, Case{1.2f, 2, 3}, Case{0.0f, 3, 1}}) {
    Spin(CarWheel_RR, c.spin);
    w->SetWetState(c.wet);
    car->Update();
    EXPECT_EQ(w->GetBehaviour()->m_shaderBlockSlot, c.slot) << c.spin << " " << c.wet;
  }
}

TEST_F(CarWheelLookTest, WornTyresLoseTheirShine) {
  car->GetCar()->m_shadowIntensity = 0.5f;  // light level 0.25
  struct Case {
    float wear, power, intensity;
  };
  for (const Case& c : {Case{0.0f, 5.0f, 0.8f}, Case{0.1f, 3.5f, 0.6f}, Case{0.2f, 2.0f, 0.4f}, Case{0.7f, 2.0f, 0.4f}}) {
    State(CarWheel_RL).m_wear = c.wear;
    car->Update();
    const gxCarWheelBehaviour* b = car->GetGameWheel(CarWheel_RL)->GetBehaviour();
    EXPECT_NEAR(b->m_power, c.power, 1e-5f) << c.wear;
    EXPECT_NEAR(b->m_intensity, c.intensity * 0.25f, 1e-5f) << c.wear;
    EXPECT_NEAR(b->m_treadFraction, 1.0f - std::fmin(c.wear * 5.0f, 1.0f), 1e-5f);
  }
}

TEST_F(CarWheelLookTest, FarCarsLeaveTheirWheelsAlone) {
  car->SetLODLevel(3);
  Spin(CarWheel_FL, 2.0f);
  car->Update();
  EXPECT_FALSE(car->GetDetailedWheels());
  EXPECT_FALSE(car->GetGameWheel(CarWheel_FL)->IsBlurred());
  hooks.players = 2;  // in a two-player game every car's wheels work
  car->Update();
  EXPECT_TRUE(car->GetGameWheel(CarWheel_FL)->IsBlurred());
}

TEST_F(CarWheelLookTest, TheTreadGathersDirtOffTheRoadAndWearsItOffOnIt) {
  gxCarWheel* w = car->GetGameWheel(CarWheel_FR);
  reCarWheelState& s = State(CarWheel_FR);
  s.m_angularVelocity = 3000.0f;
  s.m_surfaceType = s.m_previousSurfaceType = 0x40;  // grass
  car->Update();
  EXPECT_FLOAT_EQ(w->GetDirt(), 3000.0f);
  EXPECT_TRUE(w->GetDirtyTread()->HasAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree));
  EXPECT_FLOAT_EQ(w->GetDirtyBehaviour()->m_colour.r, 0.36f);
  car->Update();
  EXPECT_FLOAT_EQ(w->GetDirt(), 5000.0f);
  EXPECT_FLOAT_EQ(w->GetDirtyBehaviour()->m_colour.a, 1.0f);
  s.m_surfaceType = s.m_previousSurfaceType = 0x8;  // back on the road
  car->Update();
  EXPECT_FLOAT_EQ(w->GetDirt(), 2000.0f);
  EXPECT_FLOAT_EQ(w->GetDirtyBehaviour()->m_colour.a, 0.4f);
  car->Update();
  EXPECT_EQ(w->GetDirt(), 0.0f);
  EXPECT_FALSE(w->GetDirtyTread()->HasAttributes(qlSceneNodeAttribute_Visible));
}

}  // namespace
