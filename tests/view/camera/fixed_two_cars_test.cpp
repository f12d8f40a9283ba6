// A television camera framing its subject together with the nearest other
// car: AI drivers on a ring give the proximity data; a nearest car 100 m or
// more away, or the option off, leaves the subject framed alone.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/driver/driver_fixture.h"
#include "view/RE_CameraModeFixed.h"

namespace {

constexpr float c_ftcRadToDeg = 57.29578f;

class FixedTwoCarsTest : public AiDriverTest {};

TEST_F(FixedTwoCarsTest, NearestCarCloserThan100mIsFramedWithTheSubject) {
  reAiDriver* subjectDriver = AddCar(0.0f);
  AddCar(2.5f);
  reCar* subject = m_raceCars[0];
  reCar* other = m_raceCars[1];
  struct Case {
    float angle;  // of the other car round the ring, radius 100
    int options;
    bool both;
  } cases[] = {
      {0.6f, reCameraModeFixed::Option_MultipleCars, true},    // 59 m
      {0.95f, reCameraModeFixed::Option_MultipleCars, true},   // 91 m
      {1.1f, reCameraModeFixed::Option_MultipleCars, false},   // 105 m
      {2.0f, reCameraModeFixed::Option_MultipleCars, false},   // 168 m
      {0.6f, 0, false},                                        // the option off
  };
  for (const Case& c : cases) {
    other->TeleportCar(mlVector3D(100.0f * std::cos(c.angle), 100.0f * std::sin(c.angle), 0.5f),
                       mlQuaternion(mlAxis_Z, c.angle + 1.5707964f));
    reAiDriverManager::GetInstance()->PreCarUpdates();
    const reAiProximityDataForDriver* data =
        reAiDriverManager::GetInstance()->GetProximitySystem()->GetProximityDataForDriver(subjectDriver);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->m_recordCount, 1);
    const float apart = std::sqrt(data->GetNearestProximityData().m_distanceSquared);
    const int options = reCameraModeFixed::Option_AdaptiveFOV | reCameraModeFixed::Option_AdaptiveFocus | c.options;
    reCameraModeFixed camera(mlVector3D(0, 0, 0.8f), 2.0f, 90.0f, 30.0f, 2.0f, options, mlVector3D(0, 0, 0),
                             mlQuaternionIdentity);
    camera.qlSceneNode::SetPosition(mlVector3D(100.0f, -80.0f, 6.0f));
    camera.SetSubjectCar(subject);
    camera.SetActive(true);
    EXPECT_EQ(camera.IsFramingTwoCars(), c.both) << c.angle << ": " << apart << " m apart";
    for (int i = 0; i < 400; ++i) camera.doUpdate(0.02f);
    // Aimed at the subject's target point alone, or at the middle of the
    // two cars with room for both.
    const mlVector3D p1 = subject->GetPosition() + mlVector3D(0, 0, 0.8f), p2 = other->GetPosition();
    const mlVector3D aim = c.both ? (p1 + p2) * 0.5f : p1;
    const float radius = c.both ? 2.0f * (p2 - p1).Magnitude() : 2.0f;
    mlVector3D to = aim - camera.GetCameraPosition();
    const float distance = to.Magnitude();
    to.Normalise();
    const mlVector3D axis = camera.GetCameraOrientation().TransformVector(mlVector3D(1, 0, 0));
    EXPECT_GT(axis * to, std::cos(1.0f / c_ftcRadToDeg)) << c.angle << ": within a degree of the aim";
    float fov = 2.0f * std::atan(radius / (2.0f + distance)) * c_ftcRadToDeg;
    fov = std::fmin(90.0f, std::fmax(2.0f, fov));
    EXPECT_NEAR(camera.GetFieldOfView(), fov, 0.05f) << c.angle;
    camera.SetActive(false);
    EXPECT_FALSE(camera.IsFramingTwoCars()) << "forgotten when it goes off air";
  }
}

}  // namespace
