// Television cameras: the PID controller's wrap, the adaptive and lazy
// fields of view, rails run by time and by lap progress, and the fixed and
// rail cameras' file fields in both forms with their version checks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "car/RE_Car.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "race/RE_TrackSector.h"
#include "view/RE_CameraModeFixed.h"
#include "view/RE_TrackSideCameraManager.h"
#include "z8_fatal.h"

namespace {

// Checks that a wrapping controller measures its error the short way round the circle, and that
// one without wrapping uses the plain difference.
TEST(ControllerPID, WrappedTargetTakesTheShorterWay) {
  reControllerPID pid(0.05f, 0.0f, 0.9f, true, 6.28318530718f);
  pid.Reset(-3.0f, 0.0f, -3.0f, 0.0f);
  EXPECT_FLOAT_EQ(-3.0f, pid.Step(-3.0f));  // reset onto its target: stays
  // The plain difference from -3 to 3 is 6. Taking off a full turn leaves 6 - 6.2832 = -0.2832, so
  // the value has to go down from -3 instead of climbing through 0.
  const float v = pid.Step(3.0f);
  EXPECT_NEAR(-0.2832f, pid.GetError(), 1e-3f);
  EXPECT_LT(v, -3.0f);  // turned the short way, past -pi
  // Values land in the range from -pi up to but not including pi: -4 gains a turn and becomes
  // 2.2832, 3.2 loses one and becomes -3.0832, and pi itself comes out as -pi.
  struct Case {
    float in, out;
  } cases[] = {{-4.0f, 2.2832f}, {3.2f, -3.0832f}, {1.0f, 1.0f}, {3.14159274f, -3.14159274f}};
  for (const Case& c : cases) EXPECT_NEAR(c.out, reControllerPID::WrapValue(c.in, 6.28318530718f), 1e-4f) << c.in;
  // Without a Reset the controller starts from 0, so a target of 4 gives an error of exactly 4.
  reControllerPID straight(0.5f, 0.0f, 0.0f, false, 0.0f);
  straight.Step(4.0f);
  EXPECT_FLOAT_EQ(4.0f, straight.GetError());
}

// Supplies a car at the origin and a running scene node factory. The factory is shut down
// afterwards only if this fixture started it, so one that was already running survives the test.
class FixedCameraTest : public testing::Test {
 protected:
  void SetUp() override {
    m_startedFactory = !qlSceneNodeFactory::IsStarted();
    if (m_startedFactory) qlSceneNodeFactory::Startup();
    m_car.m_position = mlVector3D(0.0f, 0.0f, 0.0f);
  }
  void TearDown() override {
    if (m_startedFactory) qlSceneNodeFactory::Shutdown();
  }
  reCar m_car;  // no physics: placed at its position, facing +x
  bool m_startedFactory = false;
};

// Radius 2: q = 2 / (2 + distance); 2.29 degrees at 98 m, 180 at 0.
TEST_F(FixedCameraTest, AdaptiveFieldOfViewFollowsTheDistance) {
  // The leading numbers are the target offset, the minimum, maximum and initial fields of view,
  // and the radius. At 98 m q is 2 / 100 = 0.02, and twice its arcsine is about 2.29 degrees; at 0
  // m q is 1 and the same sum gives 180.
  reCameraModeFixed cam(mlVector3D(0, 0, 0), 1.0f, 180.0f, 30.0f, 2.0f,
                        reCameraModeFixed::Option_AdaptiveFOV | reCameraModeFixed::Option_AdaptiveFocus,
                        mlVector3D(0, 0, 0), mlQuaternionIdentity);
  // The qualified call goes straight to the scene node's own SetPosition, whatever the camera
  // classes do under that name.
  cam.qlSceneNode::SetPosition(mlVector3D(98.0f, 0.0f, 0.0f));
  cam.SetSubjectCar(&m_car);
  // No doUpdate follows before the checks, so activation by itself must bring the zoom, the focus
  // and the aim to their settled values.
  cam.SetActive(true);
  EXPECT_NEAR(2.2915f, cam.GetFieldOfView(), 1e-3f);
  // The focus distances are inversely proportional to the field of view: 1500 / 2.2915 is about
  // 655 and 3000 / 2.2915 about 1309, so a tighter zoom pushes the blur further away.
  EXPECT_NEAR(1500.0f / 2.2915f, cam.GetLensProperties().m_farDepthOfFieldBegin, 0.5f);
  EXPECT_NEAR(3000.0f / 2.2915f, cam.GetLensProperties().m_farDepthOfFieldEnd, 1.0f);
  // Aimed back along -x at the car.
  const mlVector3D view = cam.GetCameraOrientation().TransformVector(mlVector3D(1, 0, 0));
  EXPECT_NEAR(-1.0f, view.x, 1e-3f);
  cam.qlSceneNode::SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
  cam.doUpdate(0.02f);
  EXPECT_FLOAT_EQ(180.0f, cam.GetFieldOfView());
  // Same distance and radius, but the minimum is now 5. The calculated 2.29 degrees falls below it
  // and is raised to 5. This camera is never activated, so a single update is enough to set the
  // zoom.
  reCameraModeFixed clamped(mlVector3D(0, 0, 0), 5.0f, 40.0f, 30.0f, 2.0f, reCameraModeFixed::Option_AdaptiveFOV,
                            mlVector3D(0, 0, 0), mlQuaternionIdentity);
  clamped.qlSceneNode::SetPosition(mlVector3D(98.0f, 0.0f, 0.0f));
  clamped.SetSubjectCar(&m_car);
  clamped.doUpdate(0.02f);
  EXPECT_FLOAT_EQ(5.0f, clamped.GetFieldOfView());
}

TEST_F(FixedCameraTest, LazyFieldOfViewEasesOverTheZoomDistance) {
  // With t = distance / 40 the zoom follows 3t^2 - 2t^3. At 10 m t is 0.25, the curve gives 0.1875
  // - 0.03125 = 0.15625, and the field of view is 50 - 6.25 = 43.75. A straight line would give 40
  // there, while at 20 m both give 30, so the 10 m case is the one that proves the curve.
  reCameraModeFixed cam(mlVector3D(0, 0, 0), 10.0f, 50.0f, 30.0f, 2.0f, reCameraModeFixed::Option_LazyFOV,
                        mlVector3D(0, 0, 0), mlQuaternionIdentity);
  cam.SetZoomDistance(40.0f);
  cam.SetSubjectCar(&m_car);
  struct Case {
    float distance, fov;
  } cases[] = {{0.0f, 50.0f}, {20.0f, 30.0f}, {10.0f, 50.0f - 40.0f * 0.15625f}, {40.0f, 10.0f}, {300.0f, 10.0f}};
  // The distances jump back and forth and each gets one short update, so the result must depend on
  // the current distance alone and not on the previous frame. Beyond 40 m it stays at the minimum.
  for (const Case& c : cases) {
    cam.qlSceneNode::SetPosition(mlVector3D(0.0f, c.distance, 0.0f));
    cam.doUpdate(0.02f);
    EXPECT_NEAR(c.fov, cam.GetFieldOfView(), 1e-3f) << c.distance;
  }
}

// Without a car there is nothing to aim at or measure a distance to, so both activation and update
// must leave the position and the initial field of view of 10 alone.
TEST_F(FixedCameraTest, NoSubjectCarLeavesThePlacement) {
  reCameraModeFixed cam;
  cam.qlSceneNode::SetPosition(mlVector3D(5, 6, 7));
  cam.SetActive(true);
  cam.doUpdate(0.1f);
  EXPECT_EQ(mlVector3D(5, 6, 7), cam.GetCameraPosition());
  EXPECT_FLOAT_EQ(10.0f, cam.GetFieldOfView());
}

// Period 2 s at 0.5 s frames: f = 0.25, 0.5, 0.75, 1, then it rests.
TEST_F(FixedCameraTest, TimedRailRunsOnceFromBeginToEnd) {
  // The three values of 10 belong to the underlying fixed camera. What shows is the rail's own
  // pair, 20 to 60: the first frame is 0.5 / 2 = 0.25 of the way, at x = 25 with a field of view
  // of 30.
  reCameraModeLinearMovement rail(mlVector3D(0, 0, 0), 10.0f, 10.0f, 10.0f, 2.0f, 0, mlVector3D(0, 0, 0),
                                  mlQuaternionIdentity, mlVector3D(0, 0, 0), mlVector3D(100, 0, 0),
                                  mlQuaternionIdentity, mlQuaternionIdentity, 20.0f, 60.0f, 2.0f, false);
  rail.SetSubjectCar(&m_car);
  rail.SetActive(true);
  for (float f : {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}) {
    rail.doUpdate(0.5f);
    EXPECT_NEAR(100.0f * f, rail.GetCameraPosition().x, 1e-3f);
    EXPECT_NEAR(20.0f + 40.0f * f, rail.GetFieldOfView(), 1e-3f);
  }
  // Going back to the beginning resets the placement and the zoom but does not start the run
  // again. A restarted run would stand at x = 25 after this update.
  rail.PutAtBeginning();
  rail.doUpdate(0.5f);  // stopped: stays at the beginning
  EXPECT_EQ(mlVector3D(0, 0, 0), rail.GetCameraPosition());
  EXPECT_FLOAT_EQ(20.0f, rail.GetFieldOfView());
}

// A rail over the stretch 900 -> 100 of a 1000 m lap keeps moving forward as
// the car crosses the line; the first 30 updates are not smoothed.
TEST_F(FixedCameraTest, DistanceRailFollowsTheCarAcrossTheLine) {
  // The lap length comes from a sector file: one 1000 m sector.
  std::unique_ptr<reTrackSectorManager> track;
  {
    std::string bytes;
    {
      // This manager exists just to produce the bytes. The inner scope ends its life before the
      // one that reads them is created, so the two never exist together.
      reTrackSectorManager m;
      reTrackSector* s = new reTrackSector();
      s->m_vertices[0] = mlVector2D(0, 5);
      s->m_vertices[1] = mlVector2D(1000, 5);
      s->m_vertices[2] = mlVector2D(1000, -5);
      s->m_vertices[3] = mlVector2D(0, -5);
      s->CalculateNormals();
      s->m_sectorDistance = 1000.0f;
      m.AddTrackSector(s);
      bqBinaryGrowingOutputStream out;
      {
        bqSerialiser w(out);
        m.Serialise(w);
      }
      bytes = out.Bytes();
    }
    track.reset(new reTrackSectorManager);
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser r(in);
    track->Serialise(r);
  }
  // The wrap at the line depends on this length, so the test stops here if it did not come through
  // the file.
  ASSERT_FLOAT_EQ(1000.0f, track->GetTrackLength());
  reTrackSideCameraManager set("Replay");
  reCameraMode* before = new reCameraMode;
  // With two modes in the set, this one is also the next after the rail once the lap wraps. The
  // rail's stretch therefore runs from its own 900 to this 100, which is 100 + 1000 - 900 = 200 m.
  before->SetTriggerPoint(100.0f);
  reCameraModeLinearMovement* rail = new reCameraModeLinearMovement(
      mlVector3D(0, 0, 0), 10.0f, 10.0f, 10.0f, 2.0f, 0, mlVector3D(0, 0, 0), mlQuaternionIdentity,
      mlVector3D(0, 0, 0), mlVector3D(200, 0, 0), mlQuaternionIdentity, mlQuaternionIdentity, 10.0f, 10.0f, 1.0f, true);
  rail->SetTriggerPoint(900.0f);
  set.AddMode(before);
  set.AddMode(rail);
  m_car.m_trackDistance = 950.0f;
  m_car.m_previousTrackDistance = 950.0f;
  rail->SetSubjectCar(&m_car);
  rail->SetActive(true);  // 10 settling updates of the fixed camera only
  float last = -1.0f;
  for (float d : {960.0f, 990.0f, 10.0f, 50.0f, 99.0f}) {
    m_car.m_trackDistance = d;
    rail->doUpdate(0.02f);
    // A distance below 900 means that the car has crossed the line, so a lap is added: 10 becomes
    // 1010 and the progress is 110 m. Rail and stretch are both 200 m long, so x equals the
    // progress in metres.
    const float progress = (d < 900.0f ? d + 1000.0f : d) - 900.0f;
    EXPECT_NEAR(progress / 200.0f * 200.0f, rail->GetCameraPosition().x, 1e-2f) << d;  // warm-up: exact
    EXPECT_GT(rail->GetCameraPosition().x, last);
    last = rail->GetCameraPosition().x;
  }
  // After the warm-up the rail moves at the mean rate of the last 20 steps.
  m_car.m_trackDistance = 99.0f;
  // Thirty updates with the car standing still use up the warm-up and fill the last 20 steps with
  // zeros. The single step that follows is then averaged with 19 zeros and moves the rail by 0.005
  // / 20 = 0.00025.
  for (int i = 0; i < 30; ++i) rail->doUpdate(0.02f);
  const float held = rail->GetLastSmoothedProgress();
  m_car.m_trackDistance = 100.0f;  // +1 m = +0.005 of the stretch
  rail->doUpdate(0.02f);
  EXPECT_NEAR(held + 0.005f / 20.0f, rail->GetLastSmoothedProgress(), 1e-5f);
}

TEST_F(FixedCameraTest, FileFieldsRoundTripInBothForms) {
  reTrackSideCameraManager set("Replay");
  // The two cameras get different options, zooms and placements, so a value that ended up in the
  // wrong camera or field would be noticed.
  reCameraModeFixed* fixed = new reCameraModeFixed(
      mlVector3D(0.5f, 0.0f, 1.0f), 4.0f, 45.0f, 20.0f, 3.0f,
      reCameraModeFixed::Option_AdaptiveFOV | reCameraModeFixed::Option_Wobble | reCameraModeFixed::Option_CarRelative |
          reCameraModeFixed::Option_LazyFOV | reCameraModeFixed::Option_HorizontalMotionBlur,
      mlVector3D(-3, 1, 0.5f), GetAccurateQuaternion(mlAxis_Z, 0.3f));
  fixed->SetZoomDistance(55.0f);
  reCameraModeLinearMovement* rail = new reCameraModeLinearMovement(
      mlVector3D(0, 0, 0.8f), 8.0f, 30.0f, 12.0f, 2.0f, reCameraModeFixed::Option_AdaptiveFocus, mlVector3D(0, 0, 0),
      mlQuaternionIdentity, mlVector3D(10, 20, 5), mlVector3D(60, 20, 5), GetAccurateQuaternion(mlAxis_Z, 1.0f),
      GetAccurateQuaternion(mlAxis_Z, 2.0f), 15.0f, 35.0f, 3.5f, true);
  set.AddMode(fixed);
  set.AddMode(rail);
  bqTextStringOutputStream textOut;
  {
    bqSerialiser s(textOut);
    set.Serialise(s);
  }
  const std::string text(textOut.Text().c_str(), textOut.Text().size());
  bqBinaryGrowingOutputStream binOut;
  {
    bqSerialiser s(binOut);
    set.Serialise(s);
  }
  const std::string bytes = binOut.Bytes();
  // Each camera's block is marked with a tilde and its class name. Reading has to turn that name
  // back into an object, which is why the fixture keeps the factory running.
  EXPECT_NE(std::string::npos, text.find("~CameraModeFixed")) << text;
  EXPECT_NE(std::string::npos, text.find("~CameraModeLinearMovement")) << text;
  for (bool asText : {true, false}) {
    SCOPED_TRACE(asText ? "text" : "binary");
    reTrackSideCameraManager back("Replay");
    bool ok;
    if (asText) {
      bqTextMemoryInputStream in(text.data(), int(text.size()));
      bqSerialiser s(in);
      ok = back.SerialiseCameras(s);
    } else {
      bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
      bqSerialiser s(in);
      ok = back.SerialiseCameras(s);
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(2, back.GetCameraModeCount());
    const reCameraModeFixed* f = dynamic_cast<const reCameraModeFixed*>(back.GetChild(0));
    const reCameraModeLinearMovement* l = dynamic_cast<const reCameraModeLinearMovement*>(back.GetChild(1));
    // dynamic_cast would also accept a class derived from the fixed camera, so the exact type is
    // checked too.
    ASSERT_TRUE(f && typeid(*f) == typeid(reCameraModeFixed));
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(fixed->GetOptions(), f->GetOptions());
    EXPECT_FLOAT_EQ(55.0f, f->GetZoomDistance());
    EXPECT_FLOAT_EQ(20.0f, f->GetFieldOfView());  // the initial FOV
    EXPECT_EQ(mlVector3D(0.5f, 0.0f, 1.0f), f->GetTargetOffset());
    // This is the same object as f. The non-const pointer serves only the two debugging getters
    // below, and nothing is changed through it.
    reCameraModeFixed* fm = const_cast<reCameraModeFixed*>(f);
    EXPECT_EQ(mlVector3D(-3, 1, 0.5f), fm->GetCurrentPositionDebuggingOnly());
    EXPECT_EQ(GetAccurateQuaternion(mlAxis_Z, 0.3f), fm->GetCurrentOrientationDebuggingOnly());
    EXPECT_EQ(reCameraModeFixed::Option_AdaptiveFocus, l->GetOptions());
    EXPECT_EQ(mlVector3D(60, 20, 5), l->GetEndPosition());
    EXPECT_EQ(GetAccurateQuaternion(mlAxis_Z, 2.0f), l->GetEndOrientation());
    EXPECT_FLOAT_EQ(15.0f, l->GetBeginFOV());
    EXPECT_FLOAT_EQ(35.0f, l->GetEndFOV());
    EXPECT_FLOAT_EQ(3.5f, l->GetTimePeriod());
    EXPECT_TRUE(l->IsDistanceBasedSwitching());
  }
  // The version checks.
  struct Bad {
    const char* from;
    const char* to;
    const char* message;
  } bad[] = {{"FixedVersion:   4", "FixedVersion:   0", "Error serialising fixed camera. Incorrect version. Found v0, required v4"},
             {"LinearMovementVersion: 1", "LinearMovementVersion: 2",
              "Error serialising linear movement camera. Incorrect version. Found v2, required v1"}};
  for (const Bad& b : bad) {
    std::string edited = text;
    const size_t at = edited.find(b.from);
    // Without this stop, a search that found nothing would pass npos to replace, which throws
    // std::out_of_range and hides the real cause.
    ASSERT_NE(std::string::npos, at) << b.from << "\n" << text;
    edited.replace(at, std::strlen(b.from), b.to);
    EXPECT_FATAL(
        {
          reTrackSideCameraManager back("Replay");
          bqTextMemoryInputStream in(edited.data(), int(edited.size()));
          bqSerialiser s(in);
          back.SerialiseCameras(s);
        },
        b.message);
  }
}

TEST_F(FixedCameraTest, IntroSetShowsARailForItsOwnTime) {
  reTrackIntroCameraManager intro("Intro");
  reCameraModeLinearMovement* rail = new reCameraModeLinearMovement;
  rail->SetTimePeriod(3.0f);
  intro.AddMode(new reCameraModeFixed);
  intro.AddMode(rail);
  // With the fade off, the next camera is expected to be active as soon as NextCameraMode returns,
  // with no update in between.
  intro.EnableFade(false);
  intro.FirstCameraMode();
  // A fixed camera has no running time of its own and gets 5 seconds here, while the rail is shown
  // for the 3 second period set on it.
  EXPECT_FLOAT_EQ(5.0f, intro.GetCameraTimeLeft());
  intro.NextCameraMode();
  EXPECT_EQ(rail, intro.GetActiveMode());
  EXPECT_FLOAT_EQ(3.0f, intro.GetCameraTimeLeft());
}

// Unlike the base mode, whose lens goes back to its defaults in a clone, the fixed camera has to
// hand on its zoom limits, options, zoom distance and target offset as well as the trigger point.
TEST_F(FixedCameraTest, CloneKeepsTheLensRules) {
  reCameraModeFixed cam(mlVector3D(1, 2, 3), 4.0f, 44.0f, 22.0f, 2.0f, reCameraModeFixed::Option_LazyFOV,
                        mlVector3D(0, 0, 0), mlQuaternionIdentity);
  cam.SetZoomDistance(70.0f);
  cam.SetTriggerPoint(321.0f);
  // The caller owns the clone, so the unique_ptr deletes it even when the assertion below ends the
  // test early.
  std::unique_ptr<qlSceneNode> n(cam.Clone());
  const reCameraModeFixed* c = dynamic_cast<const reCameraModeFixed*>(n.get());
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(mlVector3D(1, 2, 3), c->GetTargetOffset());
  EXPECT_FLOAT_EQ(4.0f, c->GetMinFOV());
  EXPECT_FLOAT_EQ(44.0f, c->GetMaxFOV());
  EXPECT_FLOAT_EQ(22.0f, c->GetInitialFOV());
  EXPECT_EQ(reCameraModeFixed::Option_LazyFOV, c->GetOptions());
  EXPECT_FLOAT_EQ(70.0f, c->GetZoomDistance());
  EXPECT_FLOAT_EQ(321.0f, c->GetTriggerPoint());
}

}  // namespace
