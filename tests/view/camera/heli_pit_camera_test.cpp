// Helicopter and pit cameras: the speed limit and closing ease, the angle
// wraps and the subject-car ease; the pit camera's placements in turn, the
// swoop's parameter, driving out and the pad's push-in.
#include <gtest/gtest.h>

#include <cmath>

#include "car/RE_Car.h"
#include "view/RE_CameraModeContainer.h"
#include "view/RE_CameraModeHelicopter.h"

namespace {

// Holds the modulated radius, height and rate at chosen values.
class SteadyHelicopter : public reCameraModeHelicopter {
 public:
  void ModifyRotation() override {}
  void ModifyHeight() override { m_placementOffset.z = height; }
  void ModifyHelicopterSpeed() override { m_placementOffset.x = radius; }
  float radius = 0.0f;
  float height = 0.0f;
};

// Desired place at angle 0: car + (0, radius, height).
TEST(Helicopter, SpeedLimitAndClosingEase) {
  reCar car;
  car.m_position = mlVector3D(0.0f, 0.0f, 0.0f);
  struct Case {
    float away;  // how far the desired place is, along +y
    float move;
  } cases[] = {{10.0f, 70.0f / 60.0f * 0.25f}, {1.0f, 0.025f}, {6000.0f, 6000.0f}};
  for (const Case& c : cases) {
    SteadyHelicopter heli;
    heli.SetRotationRate(0.0f);
    heli.radius = c.away;
    heli.SetSubjectCar(&car);
    const mlVector3D p = heli.CalculateHelicopterPosition(1.0f / 60.0f);
    EXPECT_NEAR(c.move, p.y, c.move * 1e-3f) << c.away;
    EXPECT_NEAR(0.0f, p.x, 1e-3f);
  }
}

TEST(Helicopter, AnglesWrapAndANewCarEasesInOverTwoSeconds) {
  reCameraModeHelicopter heli;
  heli.SetTargetAngle(359.0f);
  heli.SetTimeAngle(359.5f);
  heli.SetRotationRate(30.0f);
  heli.TargetAngleUpdate(0.1f);
  EXPECT_NEAR(2.0f, heli.GetTargetAngle(), 1e-3f);
  EXPECT_NEAR(359.7f, heli.GetTimeAngle(), 1e-3f);
  heli.SetTimeAngle(359.9f);
  heli.TargetAngleUpdate(0.1f);
  EXPECT_NEAR(0.1f, heli.GetTimeAngle(), 1e-3f);
  EXPECT_NEAR(5.0f, heli.GetTargetAngle(), 1e-3f);
  heli.SetRotationRate(-80.0f);
  heli.TargetAngleUpdate(0.1f);
  EXPECT_NEAR(357.0f, heli.GetTargetAngle(), 1e-3f);

  // No car: nothing moves.
  heli.qlSceneNode::SetPosition(mlVector3D(1, 2, 3));
  heli.SetActive(true);
  heli.doUpdate(0.1f);
  EXPECT_EQ(mlVector3D(1, 2, 3), heli.GetCameraPosition());

  reCar car;
  car.m_position = mlVector3D(0, 0, 0);
  heli.SetSubjectCar(&car);
  EXPECT_FLOAT_EQ(2.0f, heli.GetSubjectSwitchTimeLeft());
  heli.doUpdate(0.5f);
  EXPECT_FLOAT_EQ(1.5f, heli.GetSubjectSwitchTimeLeft());
  heli.SetSubjectCar(&car);  // the same car restarts the ease
  EXPECT_FLOAT_EQ(2.0f, heli.GetSubjectSwitchTimeLeft());
  // Once the ease is over the camera looks at the car.
  for (int i = 0; i < 240; ++i) heli.doUpdate(1.0f / 60.0f);
  mlVector3D to = car.m_position + mlVector3D(0, 0, 0.5f) - heli.GetCameraPosition();
  to.Normalise();
  const mlVector3D view = heli.GetCameraOrientation().TransformVector(mlVector3D(1, 0, 0));
  EXPECT_GT(view * to, 0.999f);
}

TEST(PitCamera, PlacementsTurnOneTwoThreeZero) {
  reCar car;
  car.m_position = mlVector3D(0, 0, 0);
  reCameraModeInPit pit;
  pit.SetPitPosition(mlVector3D(20, 0, 0));
  pit.SetActive(true);  // no car: nothing laid out
  EXPECT_EQ(0, pit.GetPitCameraIndex());
  pit.doUpdate(0.1f);
  EXPECT_EQ(mlVector3D(0, 0, 0), pit.GetCameraPosition());
  pit.SetSubjectCar(&car);
  pit.SetCameraPhase(reCameraModeInPit::CameraPhase_Pitting);
  const int expected[] = {1, 2, 3, 0, 1};
  for (int want : expected) {
    pit.SetActive(false);
    pit.SetActive(true);
    EXPECT_EQ(want, pit.GetPitCameraIndex());
    pit.doUpdate(0.1f);
    EXPECT_EQ(pit.GetPitCameraPoint(want), pit.GetCameraPosition());
  }
  EXPECT_EQ(mlVector3D(12, 0, 0), pit.GetPitCameraPoint(0) - mlVector3D(0, -3.5f, 6.0f));  // (-8, -3.5, 6) from the box
}

TEST(PitCamera, SwoopStartsAtThePreviousCameraAndEndsBesideTheCar) {
  reCar car;
  car.m_position = mlVector3D(0, 0, 0);
  reCameraModeManager view;
  reCameraModeInPit* pit = new reCameraModeInPit;
  view.AddMode(pit);
  view.SetPreviousCameraPosition(mlVector3D(-30, -30, 10));
  pit->SetPitPosition(mlVector3D(0, 50, 0));  // the box is along +y
  pit->SetSubjectCar(&car);
  pit->SetActive(true);
  pit->doUpdate(0.02f);
  EXPECT_EQ(mlVector3D(-30, -30, 10), pit->GetCameraPosition());
  float last = 0.02f;
  EXPECT_FLOAT_EQ(last, pit->GetApproachParameter());
  for (int i = 0; i < 60; ++i) pit->doUpdate(0.02f);
  EXPECT_FLOAT_EQ(1.0f, pit->GetApproachParameter());
  // Facing the box: 1 ahead is +y, 7 to the side is -x, 6 up.
  EXPECT_NEAR(0.0f, (pit->GetCameraPosition() - mlVector3D(-7, 1, 6)).Magnitude(), 1e-3f);
  // Driving out with a zero look offset: only the fraction moves, the camera stands.
  pit->SetCameraPhase(reCameraModeInPit::CameraPhase_Pitting);
  pit->SetCameraPhase(reCameraModeInPit::CameraPhase_DrivingIn);  // clears the look offset
  pit->SetCameraPhase(reCameraModeInPit::CameraPhase_DrivingOut);
  EXPECT_EQ(mlVector3D(0, 0, 0), pit->GetLookOffset());
  const mlVector3D stand = pit->GetCameraPosition();
  car.m_position = mlVector3D(0, 40, 0);
  for (int i = 0; i < 10; ++i) pit->doUpdate(0.02f);
  EXPECT_EQ(mlVector3D(0, 0, 0), pit->GetLookOffset());
  EXPECT_NEAR(0.05f, pit->GetDrivingOutFraction(), 1e-5f);
  EXPECT_EQ(stand, pit->GetCameraPosition());
}

TEST(PitCamera, WithoutTheRacingPadThePushInDecays) {
  reCameraModeInPit pit;
  pit.SetPushIn(0.12f);
  EXPECT_FALSE(pit.InputUpdate());  // no input system: not configuration 1
  EXPECT_NEAR(0.07f, pit.GetPushIn(), 1e-6f);
  pit.InputUpdate();
  pit.InputUpdate();
  EXPECT_FLOAT_EQ(0.0f, pit.GetPushIn());
}

}  // namespace
