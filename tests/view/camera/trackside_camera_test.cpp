// Track-side camera sets: the camera shown along the lap, sets whose trigger
// points do not rise, the camera file in both forms and the files refused,
// and the intro set's timer and fades.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "car/RE_Car.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "game/RE_ScreenFader.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "race/RE_TrackSector.h"
#include "view/RE_TrackSideCameraManager.h"
#include "z8_fatal.h"

namespace {

// A straight lap of n 10 m sectors: (x, 0) lies x metres round the lap. The
// lap length comes with reading a sector file, so the sectors go through one.
std::string StraightLapFile(int n) {
  // Used only to write the lap out. The track the tests run on is a second manager that reads
  // these bytes back.
  reTrackSectorManager m;
  for (int k = 0; k < n; ++k) {
    reTrackSector* s = new reTrackSector();
    const float x0 = 10.0f * float(k), x1 = x0 + 10.0f;
    // The corners run round the sector: left start, left end, right end, right start. The track is
    // 10 m wide with y = 0 as its middle.
    s->m_vertices[0] = mlVector2D(x0, 5.0f);
    s->m_vertices[1] = mlVector2D(x1, 5.0f);
    s->m_vertices[2] = mlVector2D(x1, -5.0f);
    s->m_vertices[3] = mlVector2D(x0, -5.0f);
    for (int i = 0; i < 4; ++i) s->m_heights[i] = 0.0f;
    s->CalculateNormals();
    s->m_sectorDistance = 10.0f;
    // The distance from the lap's start to this sector's beginning, so sector 24 starts at 240 m.
    // With 100 sectors the lap is 1000 m long.
    s->m_totalPriorSectorDistance = x0;
    m.AddTrackSector(s);
  }
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    m.Serialise(s);
  }
  // These are binary bytes held in a string and may contain zeros, so users must go by size() and
  // not by a terminator.
  return out.Bytes();
}

class TrackSideCamerasTest : public testing::Test {
 protected:
  void SetUp() override {
    // Started only if it is not already running, and shut down in TearDown only in that case, so a
    // factory started elsewhere is left running.
    m_startedFactory = !qlSceneNodeFactory::IsStarted();
    if (m_startedFactory) qlSceneNodeFactory::Startup();
    // LoadCameras changes this global setting, so it is put back after each test.
    m_savedSources = bqGetFileSources();
    const std::string lap = StraightLapFile(100);  // 1000 m
    m_track.reset(new reTrackSectorManager);
    bqBinaryMemoryInputStream in(lap.data(), int(lap.size()));
    bqSerialiser s(in);
    m_track->Serialise(s);
  }
  void TearDown() override {
    bqSetFileSources(m_savedSources);
    if (m_startedFactory) qlSceneNodeFactory::Shutdown();
  }
  // Cameras at the given trigger points; camera i is named "cam<i>".
  void Build(reTrackSideCameraManager& set, std::initializer_list<float> triggers) {
    int i = 0;
    // Cameras are added in the order given, without sorting. That lets a test build a set whose
    // trigger points fall.
    for (float t : triggers) {
      reCameraMode* m = new reCameraMode;
      m->SetTriggerPoint(t);
      m->SetName(("cam" + std::to_string(i++)).c_str());
      set.AddMode(m);
    }
    set.SetSubjectCar(&m_car);
    set.SetActive(true);
  }
  // The position of the active camera among the set's children, counted from 0 in the order they
  // were added, or -1 if no child is the active one.
  static int Shown(reTrackSideCameraManager& set) {
    int i = 0;
    for (qlSceneNode* c = set.GetFirstChild(); c; c = c->GetNextSibling(), ++i)
      if (c == set.GetActiveMode()) return i;
    return -1;
  }
  // Kept for the whole test, because a trigger point read from a camera file is worked out from
  // its coordinates on this lap.
  std::unique_ptr<reTrackSectorManager> m_track;
  reCar m_car;
  bool m_startedFactory = false;
  bqFileSources m_savedSources = 0;
};

TEST_F(TrackSideCamerasTest, CameraOwnsTheStretchFromItsTriggerPoint) {
  reTrackSideCameraManager set("Replay");
  Build(set, {100.0f, 500.0f, 900.0f});
  ASSERT_FLOAT_EQ(1000.0f, m_track->GetTrackLength());
  // Walked in order, as a car drives: a change only once a trigger is passed.
  struct Step {
    // Camera 0 has 100 to 500, camera 1 has 500 to 900, and camera 2 has the rest, across the
    // finish line, so 950 and 50 both show it. At exactly 500 and 900 the earlier camera is still
    // on, while 100, reached from the last camera, already shows camera 0.
    float distance;
    int shown;
  } steps[] = {{950, 2}, {50, 2}, {100, 0}, {499, 0}, {500, 0}, {501, 1}, {900, 1}, {901, 2}, {999, 2}, {20, 2}};
  // Each step starts from the camera the step before left on, so the order of the table matters.
  for (const Step& s : steps) {
    m_car.m_trackDistance = s.distance;
    set.doUpdate(0.02f);
    EXPECT_EQ(s.shown, Shown(set)) << "at " << s.distance;
  }
  // A teleport from 150 to 950 walks through the second to the third.
  m_car.m_trackDistance = 150.0f;
  // Puts camera 0 on first. The jump to 950 then has to pass two trigger points within a single
  // update.
  set.doUpdate(0.02f);
  ASSERT_EQ(0, Shown(set));
  m_car.m_trackDistance = 950.0f;
  set.doUpdate(0.02f);
  EXPECT_EQ(2, Shown(set));
  // Backwards across a trigger point goes back a camera.
  m_car.m_trackDistance = 880.0f;
  set.doUpdate(0.02f);
  EXPECT_EQ(1, Shown(set));
}

TEST_F(TrackSideCamerasTest, OneCameraOrNoCarNeverSwitches) {
  reTrackSideCameraManager one("Replay");
  Build(one, {300.0f});
  // Distances on both sides of the only trigger point, and at both ends of the lap.
  for (float d : {0.0f, 299.0f, 301.0f, 999.0f}) {
    m_car.m_trackDistance = d;
    one.doUpdate(0.02f);
    EXPECT_EQ(0, Shown(one));
  }
  reTrackSideCameraManager carless("Replay");
  Build(carless, {100.0f, 500.0f});
  // The car still stands at 999 from the loop above, which would call for the second camera.
  // Staying on the first shows that without a subject no distance is used.
  carless.SetSubjectCar(nullptr);
  carless.doUpdate(0.02f);
  EXPECT_EQ(0, Shown(carless));
}

// Triggers 900, 100, 500 would have the choice switch for ever.
TEST_F(TrackSideCamerasTest, FallingTriggerPointsStopWithAWarning) {
  reTrackSideCameraManager set("Replay");
  Build(set, {900.0f, 100.0f, 500.0f});
  m_car.m_trackDistance = 700.0f;
  // Both streams are captured, so the test does not depend on which one the warning goes to.
  // Capture has to start before the update and end after it.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  set.doUpdate(0.02f);
  const std::string err = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("ReplayCameraPlacements")) << err;
  // Which camera the search gives up on is left open; it only has to return with one of them
  // showing.
  EXPECT_NE(-1, Shown(set));
}

TEST_F(TrackSideCamerasTest, CameraFileRoundTripsInBothForms) {
  reTrackSideCameraManager set("Replay");
  Build(set, {100.0f, 500.0f});
  set.SetTrackName("RSM");
  // A third child of a different class, to check that the file keeps each child's class as well as
  // its values.
  reCameraModeContainer* nested = new reCameraModeContainer;
  nested->SetName("group");
  set.AddMode(nested);
  reCameraMode* first = dynamic_cast<reCameraMode*>(set.GetFirstChild());
  // Build gave this camera a trigger point of 100. These coordinates lie 240 m round the lap and 2
  // m to the side, so reading back 240 shows that the coordinates decide and not the stored
  // number.
  first->SetTriggerPointCoords(mlVector3D(240.0f, 2.0f, 0.0f));
  first->SetPosition(mlVector3D(240.0f, 25.0f, 8.0f));
  first->GetLensProperties().m_farDepthOfFieldEnd = 123.0f;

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
  EXPECT_NE(std::string::npos, text.find("ReplayCameraPlacements")) << text;
  EXPECT_NE(std::string::npos, text.find("NumberOfCameras")) << text;

  for (bool asText : {true, false}) {
    SCOPED_TRACE(asText ? "text" : "binary");
    // A new set of the same name for each form, since the name is part of the block's heading and
    // has to match.
    reTrackSideCameraManager back("Replay");
    bool ok = false;
    if (asText) {
      bqTextMemoryInputStream in(text.data(), int(text.size()));
      bqSerialiser s(in);
      ok = back.SerialiseCameras(s);
    } else {
      bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
      bqSerialiser s(in);
      ok = back.SerialiseCameras(s);
    }
    EXPECT_TRUE(ok);
    EXPECT_STREQ("RSM", back.GetTrackName().c_str());
    ASSERT_EQ(3, back.GetCameraModeCount());
    const reCameraMode* r = dynamic_cast<const reCameraMode*>(back.GetFirstChild());
    // Loading also makes the first camera the active one, with no call to activate it.
    EXPECT_EQ(r, back.GetActiveMode());
    EXPECT_STREQ("cam0", r->GetName());
    EXPECT_NEAR(240.0f, r->GetTriggerPoint(), 1e-3f);  // from the coordinates
    EXPECT_EQ(mlVector3D(240.0f, 25.0f, 8.0f), r->GetCameraPosition());
    EXPECT_FLOAT_EQ(123.0f, r->GetLensProperties().m_farDepthOfFieldEnd);
    const auto* group = back.GetChild(2);
    // Compares the exact class, because a cast would also accept a class derived from the
    // container.
    EXPECT_TRUE(typeid(*group) == typeid(reCameraModeContainer));
    EXPECT_STREQ("group", back.GetChild(2)->GetName());
  }

  // Another set's name, or a file cut short: false, and no half-read camera.
  {
    // The block is headed ReplayCameraPlacements, so a set named Intro refuses it before it adds a
    // camera.
    reTrackSideCameraManager other("Intro");
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    bqSerialiser s(in);
    EXPECT_FALSE(other.SerialiseCameras(s));
    EXPECT_EQ(0, other.GetCameraModeCount());
  }
  {
    // The cut falls inside the second camera's entry, just before its name. The first camera is
    // complete and stays; the broken one is not added, so one remains.
    const std::string cut = text.substr(0, text.find("cam1"));
    reTrackSideCameraManager back("Replay");
    bqTextMemoryInputStream in(cut.data(), int(cut.size()));
    bqSerialiser s(in);
    EXPECT_FALSE(back.SerialiseCameras(s));
    EXPECT_EQ(1, back.GetCameraModeCount());
  }
}

TEST_F(TrackSideCamerasTest, UnknownClassIsFatalAndOnlyBinOrTxtLoad) {
  std::string file;
  {
    reTrackSideCameraManager set("Replay");
    Build(set, {100.0f});
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      set.Serialise(s);
    }
    file.assign(out.Text().c_str(), out.Text().size());
    // The space and quote after the name keep the search from matching a longer class name that
    // begins the same way. Only the 11 characters of ~CameraMode are replaced, so the rest of the
    // entry stays well formed.
    const size_t at = file.find("~CameraMode \"");
    ASSERT_NE(std::string::npos, at) << file;
    file.replace(at, 11, "~CameraModeWobbly");
  }
  EXPECT_FATAL(
      {
        reTrackSideCameraManager set("Replay");
        bqTextMemoryInputStream in(file.data(), int(file.size()));
        bqSerialiser s(in);
        set.SerialiseCameras(s);
      },
      "Camera Class not registered");
  reTrackSideCameraManager set("Replay");
  // A value other than 0, so that the change made by LoadCameras can be seen. It is cleared even
  // though the .dat extension is refused.
  bqSetFileSources(7);
  EXPECT_FALSE(set.LoadCameras("Tracks/RSM/Cameras.dat"));
  EXPECT_EQ(0, bqGetFileSources());
  // Here the extension is accepted but there is no such file: that gives false and an empty set,
  // not a fatal error.
  EXPECT_FALSE(set.LoadCameras("Tracks/NoSuchTrack/Cameras.txt"));
  EXPECT_EQ(0, set.GetCameraModeCount());
  EXPECT_FATAL(set.SaveCameras("Tracks/RSM/Cameras.txt"), "Attempting to save cameras to Tracks/RSM/Cameras.txt in RETAIL!");
}

// Adds the saving of the static that tells how long a moving camera lasts. The base SetUp runs
// first and the base TearDown last.
class IntroCamerasTest : public TrackSideCamerasTest {
 protected:
  void SetUp() override {
    TrackSideCamerasTest::SetUp();
    m_savedPeriod = reTrackIntroCameraManager::s_movingCameraTimePeriod;
  }
  void TearDown() override {
    reTrackIntroCameraManager::s_movingCameraTimePeriod = m_savedPeriod;
    TrackSideCamerasTest::TearDown();
  }
  float (*m_savedPeriod)(reCameraMode*) = nullptr;
};

TEST_F(IntroCamerasTest, EachCameraHasItsTimeAndTheChangeFadesThroughBlack) {
  reScreenFader fader;
  // Camera 1 moves for 3 s; the others are still.
  reTrackIntroCameraManager intro("Intro");
  // All trigger points are equal because this set changes camera by time and not by the car's
  // distance.
  Build(intro, {0.0f, 0.0f, 0.0f});
  // The hook is a plain function pointer, so the lambda cannot capture and reads this static
  // instead. It is assigned in a separate statement so that it is set anew if the test runs more
  // than once.
  static reCameraMode* s_moving;
  s_moving = dynamic_cast<reCameraMode*>(intro.GetChild(1));
  // A negative result marks a still camera, which gets the usual 5 s.
  reTrackIntroCameraManager::s_movingCameraTimePeriod = [](reCameraMode* m) { return m == s_moving ? 3.0f : -1.0f; };
  intro.NextCameraMode();  // away from the first, so FirstCameraMode must come back
  intro.FirstCameraMode();
  EXPECT_EQ(0, Shown(intro));
  EXPECT_FLOAT_EQ(5.0f, intro.GetCameraTimeLeft());
  int frames = 0;
  while (Shown(intro) == 0) {
    // The set is updated before the fader, so a fade begun in a frame already moves on in that
    // frame. After frame 36 exactly 0.5 s is left and no fade has begun; after frame 37 it is
    // 0.375 s. Frames 37 to 40 then give the fader its 4 x 0.125 = 0.5 s to reach black as the
    // camera changes.
    intro.doUpdate(0.125f);
    fader.Update(0.125f);
    ++frames;
    if (frames == 36) EXPECT_FALSE(intro.IsFadeStarted());
    if (frames == 37) {
      EXPECT_TRUE(intro.IsFadeStarted());  // below 0.5 s left
    }
    // Stops the loop if the camera never changes.
    ASSERT_LT(frames, 100);
  }
  EXPECT_EQ(40, frames);
  EXPECT_FLOAT_EQ(1.0f, fader.GetFadeLevel());  // black at the change
  EXPECT_FLOAT_EQ(3.0f, intro.GetCameraTimeLeft());
  for (int i = 0; i < 4; ++i) {
    intro.doUpdate(0.125f);
    fader.Update(0.125f);
  }
  EXPECT_NEAR(0.0f, fader.GetFadeLevel(), 1e-4f);  // clear within 0.5 s
  EXPECT_EQ(1, Shown(intro));

  // Without fading the cameras cut and the screen stays clear.
  reTrackIntroCameraManager plain("Intro");
  Build(plain, {0.0f, 0.0f});
  plain.EnableFade(false);
  plain.FirstCameraMode();
  // Forty updates are the first camera's whole 5 s, so the cut falls on the last one. The fade
  // level is checked at each step, the cut included.
  for (int i = 0; i < 40; ++i) {
    plain.doUpdate(0.125f);
    fader.Update(0.125f);
    EXPECT_NEAR(0.0f, fader.GetFadeLevel(), 1e-4f);
  }
  EXPECT_EQ(1, Shown(plain));
}

}  // namespace
