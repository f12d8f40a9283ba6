// Wet wheel trails (intensity, rings, visibility, the 23rd trail) and
// contrails (intensity, weather, fading, the emitter nulls).
#include <gtest/gtest.h>

#include <cmath>

#include "careffects_fixture.h"
#include "environment/RE_AeroEffects.h"
#include "environment/RE_WetWheelTrail.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "z8_fatal.h"

namespace {

TEST(CircularArray, KeepsOneFewerThanItsCapacity) {
  reCircularArray<int> ring(10);
  for (int i = 0; i < 25; ++i) ring.Add(i);
  EXPECT_EQ(ring.Size(), 9);
  EXPECT_EQ(ring[0], 16);
  EXPECT_EQ(ring[8], 24);
  ring.Clear();
  EXPECT_EQ(ring.Size(), 0);
  reCircularArray<int> unusable(1);
  unusable.Add(3);
  EXPECT_EQ(unusable.Size(), 0);
}

using WetTrailTest = CarEffectsTest;

TEST_F(WetTrailTest, IntensityNeedsSpeedAndRain) {
  struct Case {
    float speed, sky, intensity;
  };
  const Case cases[] = {{10.0f, 1.0f, 0.0f},  {110.0f, 1.0f, 0.5f}, {210.0f, 0.6f, 1.0f},
                        {300.0f, 0.55f, 0.5f}, {300.0f, 0.5f, 0.0f}, {60.0f, 0.52f, 0.05f}};
  for (const Case& c : cases) {
    reWetWheelTrail trail(Key(), false);
    car.speed = c.speed;
    environment.skyState = c.sky;
    trail.Update();
    EXPECT_NEAR(trail.GetIntensity(), c.intensity, 1e-5f) << c.speed << " " << c.sky;
  }
}

TEST_F(WetTrailTest, RingsFollowTheRearWheelsAndEmptyOffScreen) {
  environment.skyState = 1.0f;
  car.speed = 110.0f;
  reWetWheelTrail trail(Key(), false), forced(Key(), true);
  for (int i = 0; i < 12; ++i) {
    Move(mlVector3D(2.2f, 0, 0));
    trail.Update();
    forced.Update();
  }
  ASSERT_EQ(trail.GetRing(0).Size(), 9);
  EXPECT_NEAR(trail.GetRing(0)[8].x, -1.5f + 12 * 2.2f, 1e-4f);
  EXPECT_NEAR(trail.GetRing(1)[8].y, -0.9f, 1e-6f);
  EXPECT_NEAR(trail.GetRing(0)[8].z, 0.015f, 1e-6f);
  StripRecorder r;
  trail.RenderTyreMarks(&r);
  trail.RenderSpray(&r);
  ASSERT_EQ(r.strips.size(), 4u);
  // Tyre marks: the oldest point transparent and twice as wide, the newest most opaque.
  const std::vector<qlPrimitiveVertex>& marks = r.strips[0];
  ASSERT_EQ(marks.size(), 18u);
  EXPECT_EQ(marks[0].colour >> 24, 0u);
  EXPECT_NEAR(marks[0].y - marks[1].y, 2 * 2 * 0.2f, 1e-5f);
  EXPECT_EQ(marks[16].colour >> 24, uint32_t(255 * 0.5f * (8.0f / 9) * (8.0f / 9)));
  EXPECT_EQ(marks[0].colour & 0xFFu, 254u);  // grey 64 + 190 by day
  // Spray rises 0.3 m a metre of scale and leans sideways.
  const std::vector<qlPrimitiveVertex>& spray = r.strips[2];
  ASSERT_EQ(spray.size(), 18u);
  EXPECT_NEAR(spray[1].z - spray[0].z, 0.3f * 0.1f, 1e-5f);
  EXPECT_NEAR(spray[17].z - spray[16].z, 0.3f * 0.9f, 1e-5f);
  // Dropping out of the six largest cars on screen clears at once, unless forced.
  s_rank = 7;
  trail.Update();
  forced.Update();
  EXPECT_EQ(trail.GetRing(0).Size(), 0);
  EXPECT_EQ(forced.GetRing(0).Size(), 9);
  StripRecorder none;
  trail.RenderSpray(&none);
  EXPECT_TRUE(none.strips.empty());
}

TEST_F(WetTrailTest, ManagerShowsOnlyOnAWetTrackAndHoldsTwentyTwo) {
  reWetWheelTrailManager m;
  m.CreateWetWheelTrail(Key(), false);
  environment.wetness = 0.01f;
  m.Update();
  EXPECT_FALSE(m.IsShown());
  environment.wetness = 0.2f;
  m.Update();
  EXPECT_TRUE(m.IsShown());
  EXPECT_FATAL(
      {
        for (int i = 0; i < 22; ++i) m.CreateWetWheelTrail(Key(), false);
      },
      "overran allocation of wet wheel trails \\(22 allocated\\)");
}

class ContrailTest : public CarEffectsTest {
 protected:
  void SetUp() override {
    CarEffectsTest::SetUp();
    car.speed = 69.444443f + 4.0f;
  }
  mlVector3D tips[2] = {mlVector3D(-2.0f, 0.9f, 0.7f), mlVector3D(-2.0f, -0.9f, 0.7f)};
};

TEST_F(ContrailTest, TrailsAppearAbove250KmhAndStopInTheRain) {
  reContrail c(nullptr, tips, 2);
  c.Startup(Key());
  car.speed = 69.444443f;
  c.Update();
  EXPECT_FALSE(c.IsShown());
  EXPECT_EQ(c.GetHeadAlpha(), 0);
  car.speed = 69.444443f + 4.0f;
  c.Update();
  {
    // The first points start from the car, never from the world's origin.
    StripRecorder first;
    c.RenderTrails(&first);
    for (const std::vector<qlPrimitiveVertex>& strip : first.strips)
      for (const qlPrimitiveVertex& v : strip) EXPECT_LT(std::fabs(v.x + 2.0f), 0.2f) << v.x;
  }
  for (int i = 0; i < 6; ++i) {
    Move(mlVector3D(1.5f, 0, 0));
    c.Update();
  }
  EXPECT_TRUE(c.IsShown());
  EXPECT_EQ(c.GetHeadAlpha(), 63);
  EXPECT_NEAR(c.GetTrail(0).points[c.GetTrail(0).head].position.y, 0.9f, 1e-6f);
  StripRecorder r;
  c.RenderTrails(&r);
  ASSERT_GE(r.strips.size(), 2u);
  EXPECT_EQ(r.strips[0][0].colour >> 24, 0u);  // the head is drawn transparent
  // Rain stops new points; the old ones fade out within 64 frames.
  environment.skyState = 0.6f;
  int frames = 0;
  while (c.IsShown() && frames < 100) {
    c.Update();
    ++frames;
  }
  EXPECT_LE(frames, 64);
  EXPECT_TRUE(c.IsFaded());
}

TEST_F(ContrailTest, DamagedOrSmallCarsShowNone) {
  reContrail c(nullptr, tips, 2);
  c.Startup(Key());
  s_rank = 5;
  c.Update();
  c.Update();
  EXPECT_FALSE(c.IsShown());
  s_rank = 1;
  c.Update();
  EXPECT_TRUE(c.IsShown());
  const int alpha = c.GetHeadAlpha();
  // Damage lays no new points: the old ones fade.
  car.damaged = true;
  Move(mlVector3D(5, 0, 0));
  c.Update();
  EXPECT_EQ(c.GetHeadAlpha(), alpha - 4);
  EXPECT_NEAR(c.GetTrail(0).points[c.GetTrail(0).head].position.x, -2.0f, 1e-5f);
}

TEST(ContrailNulls, FirstTwoOfEitherSpellingCount) {
  reCarModelGeometryInfo info;
  const char* names[] = {"corona_l", "ConTail_L", "contrail_r", "CONTRAIL_X"};
  for (int i = 0; i < 4; ++i) {
    reCarNullDefinition n;
    n.m_name = names[i];
    n.m_transform.SetTranslation(mlVector3D(float(i), 0, 0));
    info.m_nulls.push_back(n);
  }
  const reContrailNullUtil u(&info);
  EXPECT_EQ(u.m_count, 2);
  EXPECT_EQ(u.m_overflow, 1);
  EXPECT_FLOAT_EQ(u.m_positions[0].x, 1.0f);
  EXPECT_FLOAT_EQ(u.m_positions[1].x, 2.0f);
}

}  // namespace

namespace {

TEST(LightTrails, FollowALightOnScreenAndShortenOffIt) {
  reLightTrailSet set;
  set.SetTrailCount(2, 4);
  EXPECT_TRUE(set.IsEmpty());
  for (int i = 0; i < 6; ++i) set.UpdateTrailOnScreen(0, mlVector3D(100.0f + 10 * i, 200, 2), 200, 640, 448);
  EXPECT_FALSE(set.IsEmpty());
  EXPECT_EQ(set.GetTrail(0).count, 4);
  EXPECT_EQ(set.GetTrail(1).count, 0);
  qlPrimitiveVertex v[8];
  ASSERT_EQ(set.BuildStrip(0, v, 8), 8);
  // Newest first at full width and brightness, thinning and fading behind.
  EXPECT_FLOAT_EQ(v[0].x, 150.0f - 2.5f);
  EXPECT_FLOAT_EQ(v[1].y, 200.0f + 2.5f);
  EXPECT_EQ(v[0].colour, 0xC8E3B549u);
  EXPECT_FLOAT_EQ(v[7].y - v[6].y, 2 * 2.5f * 0.25f);
  EXPECT_EQ(v[7].colour >> 24, 50u);
  // Off screen (or behind: depth below 1) it loses a point a frame.
  set.UpdateTrailOnScreen(0, mlVector3D(900, 200, 2), 200, 640, 448);
  set.UpdateTrailOnScreen(0, mlVector3D(150, 200, 0.5f), 200, 640, 448);
  EXPECT_EQ(set.GetTrail(0).count, 2);
  set.ClearTrails();  // a camera cut
  EXPECT_EQ(set.BuildStrip(0, v, 8), 0);
}

}  // namespace
