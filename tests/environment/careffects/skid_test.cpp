// Tyre marks: the rings of points and segments, lending sets, the per-wheel
// start/extend/end rules and the drawn strips.
#include <gtest/gtest.h>

#include <cmath>

#include "careffects_fixture.h"
#include "environment/RE_Skid.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/RE_RenderingInfo.h"
#include "z8_fatal.h"

namespace {

const mlVector3D c_east(1, 0, 0);
// Half width of a 0.4 m mark as its byte keeps it: int(255 * 0.5 * 0.4 / 5) / 256 * 5.
const float c_halfWidth = 10.0f / 256.0f * 5.0f;

int Alpha(const qlPrimitiveVertex& v) { return int(v.colour >> 24); }

TEST(SkidSet, OnePointMarkIsNotDrawnTwoPointsAreOneQuad) {
  qlTexture road("skidrd0", "skidrd0");
  reSkidSet set(&road, 0.8f, 20, 8);
  set.StartSkid(0.4f, 1.0f);
  set.AddPoint(mlVector3D(0, 0, 0), c_east, 1.0f);
  set.StartSkid(0.4f, 1.0f);
  set.AddPoint(mlVector3D(0, 5, 0), c_east, 1.0f);
  set.AddPoint(mlVector3D(2, 5, 0), c_east, 1.0f);
  StripRecorder r;
  set.Render(&r);
  ASSERT_EQ(r.strips.size(), 1u);
  const std::vector<qlPrimitiveVertex>& q = r.strips[0];
  ASSERT_EQ(q.size(), 4u);
  // Plus side first (v 0), across the heading; u is a repeat per 4 m.
  EXPECT_NEAR(q[0].y, 5.0f + c_halfWidth, 1e-5f);
  EXPECT_NEAR(q[1].y, 5.0f - c_halfWidth, 1e-5f);
  EXPECT_EQ(q[0].v, 0.0f);
  EXPECT_EQ(q[1].v, 1.0f);
  EXPECT_NEAR(q[2].x, 2.0f, 1e-6f);
  EXPECT_NEAR(q[2].u, 0.5f, 1e-6f);
  // Start strength byte int(255 * 1 / 5) = 51: 51/256*5 * 0.8 opacity.
  EXPECT_EQ(Alpha(q[0]), int(255.0f * (51.0f / 256.0f * 5.0f) * 0.8f));
  EXPECT_LE(Alpha(q[2]), Alpha(q[0]));
  EXPECT_GT(Alpha(q[2]), 190);
  EXPECT_EQ(q[0].colour & 0xFFFFFFu, 0xFFFFFFu);  // full daylight: white
  EXPECT_TRUE(set.IsVisible());
}

// A camera 1.5 m up looking along +x: a mark on the road ahead is drawn, one
// behind it is not, whichever way the camera turns.
TEST(SkidSet, MarksAreCulledByTheViewNotByTheCameraNodeAxes) {
  qlScene* scene = new qlScene;
  qlCamera* camera = new qlCamera;
  camera->SetParent(scene, c_qlSceneNodeInsertTail);
  camera->SetClipRange(0.5f, 1000.0f);
  camera->SetFieldOfView(70.0f);
  qlViewport viewport;
  viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
  qlSceneDisplay display;
  display.SetCamera(camera);
  display.SetViewport(&viewport);
  qlTexture road("skidrd0", "skidrd0");
  struct Case {
    float heading;  // the camera's turn about z
    mlVector3D along;
    int drawn;
  };
  const Case cases[] = {{0.0f, mlVector3D(1, 0, 0), 1},  {0.0f, mlVector3D(-1, 0, 0), 0},
                        {1.5707963f, mlVector3D(0, 1, 0), 1}, {1.5707963f, mlVector3D(1, 0, 0), 0}};
  for (const Case& c : cases) {
    camera->SetPosition(mlVector3D(0.0f, 0.0f, 1.5f));
    camera->SetOrientation(mlQuaternion(std::cos(c.heading * 0.5f), 0.0f, 0.0f, std::sin(c.heading * 0.5f)));
    reRenderingInfo info(&display, nullptr, 0, 0, 0, false);
    reSkidSet set(&road, 0.8f, 20, 8);
    set.StartSkid(0.4f, 1.0f);
    set.AddPoint(c.along * 10.0f, c.along, 1.0f);
    set.AddPoint(c.along * 14.0f, c.along, 1.0f);
    StripRecorder r;
    set.Render(&r);
    EXPECT_EQ(set.GetSegmentsDrawn(), c.drawn) << c.heading << " " << c.along.x << "," << c.along.y;
    EXPECT_EQ(r.strips.size(), size_t(c.drawn));
  }
  delete scene;
}

TEST(SkidSet, FullRingsGiveUpTheOldestStorage) {
  qlTexture road("skidrd0", "skidrd0");
  reSkidSet set(&road, 0.8f, 20, 8);
  set.StartSkid(0.4f, 1.0f);
  for (int i = 0; i < 21; ++i) set.AddPoint(mlVector3D(float(i), 0, 0), c_east, 1.0f);
  // The only mark is the open one: it loses its first point.
  EXPECT_EQ(set.GetPointCount(), 20);
  EXPECT_EQ(set.GetSegment(0).pointCount, 20);
  EXPECT_FLOAT_EQ(set.GetPt(0).position.x, 1.0f);
  EXPECT_FLOAT_EQ(set.GetLastPoint().x, 20.0f);
  // A new mark in a full point ring takes the old mark's storage whole.
  set.StartSkid(0.4f, 1.0f);
  set.AddPoint(mlVector3D(0, 9, 0), c_east, 1.0f);
  EXPECT_EQ(set.GetSegmentCount(), 1);
  EXPECT_EQ(set.GetPointCount(), 1);
  EXPECT_FLOAT_EQ(set.GetPt(0).position.y, 9.0f);
  // Nine marks in eight segment slots: the oldest goes.
  for (int i = 0; i < 8; ++i) set.StartSkid(0.4f, 1.0f);
  EXPECT_EQ(set.GetSegmentCount(), 8);
  EXPECT_EQ(set.GetPointCount(), 0);
}

TEST(SkidSet, LongMarkFadesInAndOutAndGreysAtNight) {
  qlTexture road("skidrd0", "skidrd0");
  TestEnvironment night;
  night.daylight = 0.0f;
  reEnvironmentLink::Install(&night);
  reSkidSet set(&road, 1.0f, 20, 8);
  set.StartSkid(0.4f, 5.0f);
  // Round a circle of 5 m, 30 degrees a point: every pair is drawn curved.
  for (int i = 0; i < 6; ++i) {
    const float a = 0.5236f * i;
    set.AddPoint(mlVector3D(5 * std::sin(a), 5 - 5 * std::cos(a), 0), mlVector3D(std::cos(a), std::sin(a), 0), 5.0f);
  }
  StripRecorder r;
  set.Render(&r);
  reEnvironmentLink::Uninstall(&night);
  ASSERT_EQ(r.strips.size(), 1u);
  const std::vector<qlPrimitiveVertex>& s = r.strips[0];
  // Five curved pairs of four pieces, and the closing pair.
  ASSERT_EQ(s.size(), 2u * (5 * 4 + 1));
  EXPECT_EQ(Alpha(s[0]), 0);               // the start fades in
  EXPECT_GT(Alpha(s[s.size() / 2]), 200);  // full strength along the middle
  EXPECT_EQ(Alpha(s.back()), int(255.0f * 0.1f));
  EXPECT_EQ(s[0].colour & 0xFFu, 127u);  // half grey by night
}

class SkidSchedulerTest : public testing::Test {
 protected:
  qlTexture road{"skidrd0", "skidrd0"};
  qlTexture grass{"skidgrs0", "skidgrs0"};
};

TEST_F(SkidSchedulerTest, LendsFreeSetsThenNoneWhenAllAreLocked) {
  reSkidScheduler s(30);
  s.CreateSkidSets(&road, 0.8f, 5, 20, 8);
  s.CreateSkidSets(&grass, 0.8f, 5, 25, 10);
  reSkidSet* lent[5];
  for (reSkidSet*& p : lent) {
    p = s.LockSkidSet(&road);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetTexture(), &road);
  }
  EXPECT_EQ(s.LockSkidSet(&road), nullptr);
  EXPECT_NE(s.LockSkidSet(&grass), nullptr);
  s.UnlockSkidSet(*lent[2]);
  EXPECT_EQ(s.LockSkidSet(&road), lent[2]);
  s.Reset();
  for (int i = 0; i < s.GetSetCount(); ++i) EXPECT_FALSE(s.IsLocked(i));
}

TEST_F(SkidSchedulerTest, FullSetsAreReusedInvisibleFirst) {
  reSkidScheduler s(30);
  s.CreateSkidSets(&road, 0.8f, 3, 20, 2);
  for (int i = 0; i < 3; ++i) {
    s.GetSet(i)->StartSkid(0.4f, 1.0f);
    s.GetSet(i)->StartSkid(0.4f, 1.0f);
  }
  s.GetSet(0)->SetVisible(true);
  s.GetSet(2)->SetVisible(true);
  EXPECT_EQ(s.LockSkidSet(&road), s.GetSet(1));
  // Then the visible ones in turn from the cursor.
  EXPECT_EQ(s.LockSkidSet(&road), s.GetSet(2));
  EXPECT_EQ(s.LockSkidSet(&road), s.GetSet(0));
  EXPECT_EQ(s.LockSkidSet(&road), nullptr);
}

TEST_F(SkidSchedulerTest, MoreSetsThanTheCapacityIsFatal) {
  EXPECT_FATAL(
      {
        reSkidScheduler s(30);
        for (int i = 0; i < 7; ++i) s.CreateSkidSets(&road, 0.8f, 5, 20, 8);
      },
      "capacity of 30");
}

class SkidderTest : public CarEffectsTest {
 protected:
  void SetUp() override {
    CarEffectsTest::SetUp();
    scheduler.CreateSkidSets(&road, 0.8f, 5, 20, 8);
    scheduler.CreateSkidSets(&grass, 0.8f, 5, 25, 10);
    scheduler.CreateSkidSets(&drive, 0.6f, 5, 25, 10);
    skidder.SetTextures(&road, &grass, &drive, &loose);
  }
  void Step(const mlVector3D& d) {
    Move(d);
    skidder.Update();
  }
  qlTexture road{"skidrd0", "skidrd0"}, grass{"skidgrs0", "skidgrs0"}, drive{"drivegs0", "drivegs0"},
      loose{"skidsnd0", "skidsnd0"};
  reSkidScheduler scheduler{30};
  reSkidder skidder{Key(), false};
};

TEST_F(SkidderTest, SlidingCarLaysMarksThatGrowAtTurnsAndEndWhenItStops) {
  SetSlip(3.5f);
  skidder.Update();  // the first update only notes the wheels
  EXPECT_EQ(scheduler.CountSegments(), 0);
  Step(mlVector3D(0.5f, 0, 0));
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(skidder.IsSkidding(i));
    ASSERT_NE(skidder.GetWheelSet(i), nullptr);
    EXPECT_EQ(skidder.GetWheelSet(i)->GetTexture(), &road);
  }
  reSkidSet* front = skidder.GetWheelSet(0);
  EXPECT_EQ(front->GetPointCount(), 1);
  Step(mlVector3D(0.5f, 0, 0));  // dragged 0.5 m: the second point
  EXPECT_EQ(front->GetPointCount(), 2);
  for (int i = 0; i < 4; ++i) Step(mlVector3D(0.5f, 0, 0));
  EXPECT_EQ(front->GetPointCount(), 2);  // straight on, under 3.9 m: the last point moves
  EXPECT_NEAR(front->GetLastPoint().x, 1.5f + 3.0f, 1e-4f);
  // A 30-degree change of heading lays a point long before 30 frames.
  Step(mlVector3D(0.5f * std::cos(0.5236f), 0.5f * std::sin(0.5236f), 0));
  EXPECT_EQ(front->GetPointCount(), 3);
  // Standing still ends every mark and gives the sets back.
  car.speed = 0.0f;
  Step(mlVector3D(0, 0, 0));
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(skidder.IsSkidding(i));
    EXPECT_EQ(skidder.GetWheelSet(i), nullptr);
  }
  for (int i = 0; i < scheduler.GetSetCount(); ++i) EXPECT_FALSE(scheduler.IsLocked(i));
  EXPECT_EQ(scheduler.CountSegments(), 4);
}

TEST_F(SkidderTest, SlowRearWheelsTrackGrassAtFullStrengthButNotTheRoad) {
  SetSlip(0.5f);
  skidder.Update();
  Step(mlVector3D(0.5f, 0, 0));
  EXPECT_EQ(scheduler.CountSegments(), 0);  // the road takes no rolling tracks
  for (reCarEffectsWheel& w : car.wheels) w.surface = 0x40;
  Step(mlVector3D(0.5f, 0, 0));
  EXPECT_FALSE(skidder.IsSkidding(0));
  EXPECT_FALSE(skidder.IsSkidding(1));
  for (int i = 2; i < 4; ++i) {
    ASSERT_NE(skidder.GetWheelSet(i), nullptr);
    EXPECT_EQ(skidder.GetWheelSet(i)->GetTexture(), &drive);
    EXPECT_EQ(skidder.GetWheelSet(i)->GetSegment(0).startStrength, 51);  // strength 1.0
  }
}

TEST_F(SkidderTest, SmallCarOnScreenStartsNoMarks) {
  s_rank = 5;  // not among the four largest
  SetSlip(3.5f);
  skidder.Update();
  Step(mlVector3D(0.5f, 0, 0));
  Step(mlVector3D(0.5f, 0, 0));
  EXPECT_EQ(scheduler.CountSegments(), 0);
}

TEST_F(SkidderTest, FiveSetsOfATextureServeFourWheelsThenASixthWheelGetsNoMark) {
  reSkidder other(Key(), false);
  other.SetTextures(&road, &grass, &drive, &loose);
  SetSlip(3.5f);
  skidder.Update();
  other.Update();
  Step(mlVector3D(0.5f, 0, 0));
  other.Update();
  int lent = 0, without = 0;
  for (int i = 0; i < 4; ++i) {
    lent += skidder.GetWheelSet(i) != nullptr;
    lent += other.GetWheelSet(i) != nullptr;
    without += other.IsSkidding(i) && !other.GetWheelSet(i);
  }
  EXPECT_EQ(lent, 5);
  EXPECT_EQ(without, 3);  // skidding without a mark until the slip falls
}

}  // namespace
