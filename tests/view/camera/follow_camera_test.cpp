// Car-following cameras: the chase camera's plain placement, spring, ground
// hold and speed lag; the on-board camera looking backward upright; the
// look-back pair's cuts; the track-car camera's file field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "car/RE_Car.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "view/RE_CameraModeFollow.h"

namespace {

// The car at (10, 20, 0) facing +y, nose up by a little; ground normals and
// speed as the test sets them.
mlMatrix3x4 g_placement;
// Both globals are read afresh at every call of the two functions below, so a test moves or speeds
// up the car by assigning to them between updates.
reCameraCarState g_state;

// Signatures must match the static hooks they are put into. The car argument is ignored, so
// m_car's own position has no effect on what these hooks report.
void TestPlacement(const reCar*, mlMatrix3x4& out) { out = g_placement; }
void TestState(const reCar*, reCameraCarState& out) { out = g_state; }

// The hooks and teleport counters are statics shared by the whole process. Each test therefore
// starts from the same pitched, standing car on flat ground, and what was there before is put back
// afterwards.
class FollowCameraTest : public testing::Test {
 protected:
  void SetUp() override {
    m_savedPlacement = reCameraMode::s_carBodyPlacement;
    m_savedState = reCameraModeOffsetable::s_carState;
    // Copied because the look-back test writes to one of these counters and the cut it makes
    // resets it.
    std::memcpy(m_savedCounters, reCameraMode::s_framesSinceLastTeleportArray, sizeof(m_savedCounters));
    reCameraMode::s_carBodyPlacement = &TestPlacement;
    reCameraModeOffsetable::s_carState = &TestState;
    // A pitch of 0.1 rad: forward is (0, 0.995, 0.0998), left is -x and up is (0, -0.0998, 0.995).
    // The three stay perpendicular unit vectors, which the quaternion made from them below relies
    // on.
    const float c = std::cos(0.1f), s = std::sin(0.1f);
    g_placement = mlMatrix3x4(mlVector3D(0, c, s), mlVector3D(-1, 0, 0), mlVector3D(0, -s, c), mlVector3D(10, 20, 0));
    // Taken from the same matrix so that the two agree. A test that assigns only g_placement
    // leaves this orientation at the old pitch.
    g_state.bodyOrientation = mlQuaternionFromRotationMatrix(g_placement.GetMatrix3x3());
    g_state.forwardSpeed = 0.0f;
    for (int i = 0; i < 4; ++i) {
      g_state.groundNormals[i] = mlVector3D(0, 0, 1);
      g_state.ripple[i] = false;
    }
  }
  void TearDown() override {
    reCameraMode::s_carBodyPlacement = m_savedPlacement;
    reCameraModeOffsetable::s_carState = m_savedState;
    std::memcpy(reCameraMode::s_framesSinceLastTeleportArray, m_savedCounters, sizeof(m_savedCounters));
  }
  void (*m_savedPlacement)(const reCar*, mlMatrix3x4&) = nullptr;
  void (*m_savedState)(const reCar*, reCameraCarState&) = nullptr;
  int m_savedCounters[reCameraMode::c_maxViews];
  reCar m_car;
};

// A camera looks along its local +x, so turning (1, 0, 0) by its orientation gives the view
// direction in the world.
mlVector3D ViewAxis(const reCameraMode& m) { return m.GetCameraOrientation().TransformVector(mlVector3D(1, 0, 0)); }

TEST_F(FollowCameraTest, PlainChaseSitsOnTheHeadingRotatedOffset) {
  // The three flags at the end switch the spring, the speed lag and the ground hold, and the
  // number before them scales the speed lag. With all of them off, the camera is placed straight
  // from the offsets. Had the pitch been applied too, it would stand near (10, 13.83, 1.39)
  // instead of (10, 14, 2), far outside the tolerance.
  reCameraModeRubberBand band("chase", mlVector3D(-6, 0, 2), mlVector3D(2, 0, 0.5f), 70.0f, 36.0f, 6.8f, 0.0f, false,
                              false, false);
  band.SetSubjectCar(&m_car);
  band.SetActive(true);
  band.doUpdate(1.0f / 60.0f);
  // Heading only: 6 behind along -y, 2 up, whatever the car's pitch.
  EXPECT_NEAR(0.0f, (band.GetCameraPosition() - mlVector3D(10, 14, 2)).Magnitude(), 1e-4f);
  EXPECT_NEAR(0.0f, (band.GetTargetPoint() - mlVector3D(10, 22, 0.5f)).Magnitude(), 1e-4f);
  mlVector3D to = band.GetTargetPoint() - band.GetCameraPosition();
  to.Normalise();
  EXPECT_NEAR(1.0f, ViewAxis(band) * to, 1e-4f);
  EXPECT_FLOAT_EQ(70.0f, band.GetFieldOfView());
}

TEST_F(FollowCameraTest, SpringLagsASharpTurnThenCatchesUp) {
  reCameraModeRubberBand band("chase", mlVector3D(-6, 0, 2), mlVector3D(2, 0, 0.5f), 70.0f, 36.0f, 6.8f, 0.0f, true,
                              false, false);
  // Lets the first update land on the settled place, so that the lag measured later comes from the
  // turn alone and not from the start.
  band.SetImmediateUpdateWhenActivated(true);
  band.SetSubjectCar(&m_car);
  band.SetActive(true);
  band.doUpdate(1.0f / 60.0f);
  EXPECT_NEAR(0.0f, (band.GetCameraPosition() - mlVector3D(10, 14, 2)).Magnitude(), 1e-3f);
  // The car turns to face +x at once.
  g_placement = mlMatrix3x4(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1), mlVector3D(10, 20, 0));
  band.doUpdate(1.0f / 60.0f);
  // Six behind a car at (10, 20, 0) that now faces +x, and 2 up. The old place (10, 14, 2) is
  // about 8.49 away, so more than 7 left after one update means the spring covered under 1.5 of
  // it.
  const mlVector3D settled(4, 20, 2);
  EXPECT_GT((band.GetCameraPosition() - settled).Magnitude(), 7.0f);
  // Ten seconds of updates, ample for the spring to come to rest.
  for (int i = 0; i < 600; ++i) band.doUpdate(1.0f / 60.0f);
  EXPECT_NEAR(0.0f, (band.GetCameraPosition() - settled).Magnitude(), 1e-2f);
}

TEST_F(FollowCameraTest, GroundHoldKeepsTheHeightBetweenTheLimits) {
  // The target offset is zero and the ground normals point straight up, so the height over the
  // target is the neutral height held between 0.5 and 1.5: 3.0 comes down to 1.5, 0.2 goes up to
  // 0.5, and 0.6 is left as it is.
  struct Case {
    float up;    // neutral offset height
    float held;  // height above the target point
  } cases[] = {{3.0f, 1.5f}, {0.6f, 0.6f}, {0.2f, 0.5f}};
  for (const Case& c : cases) {
    reCameraModeRubberBand band("chase", mlVector3D(-6, 0, c.up), mlVector3D(0, 0, 0), 70.0f, 36.0f, 6.8f, 0.0f, false,
                                false, true);
    band.SetSubjectCar(&m_car);
    band.SetActive(true);
    band.doUpdate(1.0f / 60.0f);
    const mlVector3D r = band.GetCameraPosition() - band.GetTargetPoint();
    EXPECT_NEAR(c.held, r.z, 1e-4f) << c.up;
    EXPECT_NEAR(-6.0f, r.y, 1e-4f) << c.up;  // the sideways offset stays
  }
  // Every wheel on Ripple: world up.
  for (int i = 0; i < 4; ++i) {
    // A unit normal leaning about 37 degrees towards +x. If the Ripple flags were not heeded, the
    // ground up would lean with it rather than be (0, 0, 1).
    g_state.groundNormals[i] = mlVector3D(0.6f, 0, 0.8f);
    g_state.ripple[i] = true;
  }
  reCameraModeRubberBand band("chase", mlVector3D(-6, 0, 1), mlVector3D(0, 0, 0), 70.0f, 36.0f, 6.8f, 0.0f, false,
                              false, true);
  band.SetSubjectCar(&m_car);
  band.SetActive(true);
  EXPECT_EQ(mlVector3D(0, 0, 1), band.GetGroundUp());
}

TEST_F(FollowCameraTest, SpeedLagStartsClampedAndDecays) {
  g_state.forwardSpeed = 100.0f;  // 100 x 1/60 x 3 = 5: held to 2
  reCameraModeRubberBand band("chase", mlVector3D(-6, 0, 2), mlVector3D(2, 0, 0.5f), 70.0f, 36.0f, 6.8f, 3.0f, false,
                              true, false);
  band.SetSubjectCar(&m_car);
  band.SetActive(true);
  // Read before any update, because the lag is set on activation.
  EXPECT_FLOAT_EQ(2.0f, band.GetLagPosition().x);
  // The speed stays at 100 throughout, so the lag must die away at a steady speed and not only
  // when the car slows.
  for (int i = 0; i < 600; ++i) band.doUpdate(1.0f / 60.0f);
  EXPECT_LT(std::fabs(band.GetLagPosition().x), 0.05f);
}

TEST_F(FollowCameraTest, OnBoardCameraLooksBackwardUpright) {
  g_placement = mlMatrix3x4(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1), mlVector3D(0, 0, 0));
  g_state.bodyOrientation = mlQuaternionIdentity;
  reCameraModeFix fix;
  // The camera and its target are at the same height, so the first view is level and runs exactly
  // along -x.
  fix.SetCameraNeturalOffset(mlVector3D(0, 0, 1));
  fix.SetCameraTargetOffset(mlVector3D(-5, 0, 1));
  fix.SetSubjectCar(&m_car);
  fix.doUpdate(0.02f);
  EXPECT_EQ(mlVector3D(0, 0, 1), fix.GetCameraPosition());
  EXPECT_NEAR(-1.0f, ViewAxis(fix).x, 1e-4f);
  // Turning round by pitching over the top would also give a view along -x, but with the camera's
  // up pointing down. This check tells the two apart.
  EXPECT_NEAR(1.0f, fix.GetCameraOrientation().TransformVector(mlVector3D(0, 0, 1)).z, 1e-4f);
  // From (0, 0, 1) the view is (5, 0, -1) normalised, about (0.981, 0, -0.196). The camera's up
  // then has a z of 0.981 too, hence the limits of 0.97.
  fix.SetCameraTargetOffset(mlVector3D(5, 0, 0));  // forward, pitched down a little
  fix.doUpdate(0.02f);
  EXPECT_GT(ViewAxis(fix).x, 0.97f);
  EXPECT_LT(ViewAxis(fix).z, 0.0f);
  EXPECT_GT(fix.GetCameraOrientation().TransformVector(mlVector3D(0, 0, 1)).z, 0.97f);
}

TEST_F(FollowCameraTest, LookBackCutsBothWaysAndCanBeForcedForOneUpdate) {
  reCameraModeFix* forward = new reCameraModeFix;
  reCameraModeFix* backward = new reCameraModeFix;
  reCameraModeWithLookBack pair("driver", forward, backward);
  // Camera and target offsets for looking ahead, then the same pair for looking back. The
  // different fields of view set next show which of the two cameras is in use.
  pair.SetCameraOffsets(mlVector3D(1, 0, 1), mlVector3D(5, 0, 1), mlVector3D(-1, 0, 1), mlVector3D(-5, 0, 1));
  pair.SetFOV(60.0f, 50.0f);
  pair.SetViewID(4);
  pair.SetSubjectCar(&m_car);
  pair.SetActive(true);
  // Both cameras go active with the pair, whichever way it looks.
  EXPECT_TRUE(forward->IsActive());
  EXPECT_TRUE(backward->IsActive());
  pair.SetLookingForward(true);
  pair.doUpdate(0.02f);
  EXPECT_FLOAT_EQ(60.0f, pair.GetFieldOfView());
  const mlVector3D ahead = pair.GetCameraPosition();
  // Any value but 0 will do: it makes the reset visible. The slot is the view ID given above, and
  // the reset comes from SetLookingForward itself, before the next update.
  reCameraMode::s_framesSinceLastTeleportArray[4] = 9;
  pair.SetLookingForward(false);
  EXPECT_EQ(0, reCameraMode::s_framesSinceLastTeleportArray[4]);
  pair.doUpdate(0.02f);
  EXPECT_FLOAT_EQ(50.0f, pair.GetFieldOfView());
  EXPECT_NE(ahead, pair.GetCameraPosition());
  pair.SetLookingForward(true);
  // The pair is set to look forward first, so the forced look back has something to override. It
  // lasts for one update, and the next shows the forward camera again with no further call.
  pair.ForceLookbackThisFrame(true);
  pair.doUpdate(0.02f);
  EXPECT_FLOAT_EQ(50.0f, pair.GetFieldOfView());
  pair.doUpdate(0.02f);
  EXPECT_FLOAT_EQ(60.0f, pair.GetFieldOfView());
  EXPECT_EQ(ahead, pair.GetCameraPosition());
}

TEST_F(FollowCameraTest, TrackCarTurnsAfterTheCarAndStoresItsTargetOffset) {
  reCameraModeTrackCar cam;
  cam.qlSceneNode::SetPosition(mlVector3D(10, 40, 5));
  cam.SetTargetOffset(mlVector3D(0, 0, 0.5f));
  cam.SetSubjectCar(&m_car);
  cam.doUpdate(0.02f);
  EXPECT_EQ(mlVector3D(10, 40, 5), cam.GetCameraPosition());
  // The target offset is in car space, so the pitch counts here: the aim is near (10, 19.95,
  // 0.498), not straight above the car's origin.
  mlVector3D to = g_placement.TransformPoint(mlVector3D(0, 0, 0.5f)) - cam.GetCameraPosition();
  to.Normalise();
  EXPECT_NEAR(1.0f, ViewAxis(cam) * to, 1e-4f);
  bqTextStringOutputStream out;
  {
    // The inner scope ends the serialiser before the text is read.
    bqSerialiser s(out);
    cam.Serialise(s);
  }
  const std::string text(out.Text().c_str(), out.Text().size());
  EXPECT_NE(std::string::npos, text.find("~CameraModeTrackCar")) << text;
  // A new camera, so the offset and position compared below can only have come from the text.
  reCameraModeTrackCar back;
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  back.Serialise(s);
  EXPECT_EQ(mlVector3D(0, 0, 0.5f), back.GetTargetOffset());
  EXPECT_EQ(mlVector3D(10, 40, 5), back.GetCameraPosition());
}

}  // namespace
