// The crowd's excitement and boredom, the flash rate, the flashes drawn and
// the crowd points file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "environment/GX_Crowd.h"
#include "environment/GX_EnvironmentHooks.h"
#include "environment/effects_device_double.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/ML_Random.h"
#include "z8_restore.h"

namespace {

std::vector<std::pair<int, float>> g_soundCalls;
void RecordSound(int level, float t) { g_soundCalls.push_back({level, t}); }

class CrowdTest : public testing::Test {
 protected:
  void SetUp() override {
    restore(gxEnvironmentHooks::s_setCrowdSoundLevel)(qlRenderDeviceBase::s_instance);
    gxEnvironmentHooks::s_setCrowdSoundLevel = &RecordSound;
    qlRenderDeviceBase::s_instance = &device;
    g_soundCalls.clear();
  }
  // Whole seconds of updates.
  static void Run(coCrowdExcitementManager& m, int seconds) {
    for (int i = 0; i < seconds; ++i) m.Update(1.0f);
  }
  EffectsDeviceDouble device;
  mlRandom random;
  z8Restore restore;
};

TEST_F(CrowdTest, BoredomReturnsTheCrowdToCalm) {
  coCrowdExcitementManager m;
  gxCameraExcitementManager camera;
  m.SetCrowdLevel(3, 2.0f);
  Run(m, 60);
  EXPECT_EQ(m.GetCrowdLevel(), 3);  // 60 s is not yet more than the time-out
  Run(m, 2);
  EXPECT_EQ(m.GetCrowdLevel(), 1);
  ASSERT_EQ(g_soundCalls.size(), 2u);
  EXPECT_EQ(g_soundCalls[1], std::make_pair(1, 20.0f));
  EXPECT_FLOAT_EQ(camera.GetTargetRate(), 0.3f);

  // A slide with a short time-out falls back to level 2 instead.
  m.SetCrowdLevel(4, 1.0f);
  m.SetCrowdBoredomTimeout(6.0f);
  Run(m, 7);
  EXPECT_EQ(m.GetCrowdLevel(), 4);
  Run(m, 1);
  EXPECT_EQ(m.GetCrowdLevel(), 2);
  EXPECT_EQ(g_soundCalls.back(), std::make_pair(2, 15.0f));
  EXPECT_FLOAT_EQ(m.GetCrowdBoredomTimeout(), 60.0f);
}

TEST_F(CrowdTest, TheStartLocksTheLevelForAMinute) {
  coCrowdExcitementManager m;
  m.SetCrowdLevel(3, 0.5f);
  m.DisableCrowdLevelChangesForTimePeriod(60.0f);
  m.SetCrowdLevel(4, 1.0f);
  EXPECT_EQ(m.GetCrowdLevel(), 3);
  Run(m, 59);
  m.SetCrowdLevel(2, 1.0f);
  EXPECT_EQ(m.GetCrowdLevel(), 3);
  EXPECT_FALSE(m.AreChangesEnabled());
  EXPECT_FLOAT_EQ(m.GetUnchangedTime(), 0.0f);  // no boredom while locked
  Run(m, 1);
  EXPECT_TRUE(m.AreChangesEnabled());
  m.SetCrowdLevel(4, 1.0f);
  EXPECT_EQ(m.GetCrowdLevel(), 4);
  EXPECT_EQ(g_soundCalls.size(), 2u);

  m.EnableCrowdLevelChanges(false);
  m.SetCrowdLevel(1, 1.0f);
  EXPECT_EQ(m.GetCrowdLevel(), 4);
  m.InitialiseRace();
  m.SetCrowdLevel(1, 1.0f);
  EXPECT_EQ(m.GetCrowdLevel(), 1);
}

TEST_F(CrowdTest, FlashRateFollowsTheLevel) {
  gxCameraExcitementManager c;
  const struct {
    int level;
    float rate;
  } table[] = {{0, 0.0f}, {1, 0.3f}, {2, 0.8f}, {3, 2.5f}, {4, 5.0f}, {7, 0.0f}};
  for (const auto& row : table) {
    c.SetCrowdExcitement(row.level, 0.0f);
    EXPECT_FLOAT_EQ(c.GetApproachFactor(), 1000.0f);
    c.Update(1.0f / 60.0f);
    // No transition time: there at once, and it stays there.
    EXPECT_FLOAT_EQ(c.GetRate(), row.rate) << row.level;
    c.Update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(c.GetRate(), row.rate) << row.level;
  }
  // Over 2 s: a sixtieth of the way per update of 1/30 s.
  c.SetCrowdExcitement(3, 2.0f);
  c.SetCrowdExcitement(1, 2.0f);
  c.Update(1.0f / 30.0f);
  EXPECT_NEAR(c.GetRate(), (1.0f / 60.0f) * 0.3f, 1e-6f);
}

TEST_F(CrowdTest, FlashesPopAtCrowdPointsUntilAllAreAlive) {
  reCrowdPoints points("Tracks/RSM");
  points.SetPoints({mlVector3D(10, 0, 2), mlVector3D(-10, 5, 3), mlVector3D(0, 20, 4)});
  reCameraFlasher flasher(64, nullptr);
  gxCameraExcitementManager c;
  c.SetCrowdExcitement(4, 0.0f);
  c.Update(1.0f / 60.0f);
  EXPECT_EQ(flasher.GetLiveCount(), 5);
  int kinds[3] = {0, 0, 0};
  for (const CameraFlash& f : flasher.GetFlashes()) {
    if (f.life <= 0.0f) continue;
    EXPECT_GE(f.size, 21.0f);
    EXPECT_LE(f.size, 35.0f);
    const bool atPoint = f.position == points.GetPoint(0) || f.position == points.GetPoint(1) ||
                         f.position == points.GetPoint(2);
    EXPECT_TRUE(atPoint);
  }
  for (int i = 0; i < 20; ++i) c.Update(1.0f / 60.0f);
  EXPECT_EQ(flasher.GetLiveCount(), 64);  // the rest were dropped
  for (const CameraFlash& f : flasher.GetFlashes()) ++kinds[f.kind];
  // About 60 / 30 / 10 per cent of the kinds.
  EXPECT_GT(kinds[0], 25);
  EXPECT_GT(kinds[1], 8);
  EXPECT_GT(kinds[2], 0);

  // With fewer than two points none are made.
  reCameraFlasher none(8, nullptr);
  points.SetPoints({mlVector3D(1, 1, 1)});
  c.Update(1.0f / 60.0f);
  EXPECT_EQ(none.GetLiveCount(), 0);
}

// A flash's sprites frame by frame, at 60 frames a second.
std::vector<float> FlashSizes(EffectsDeviceDouble& device, reCameraFlasher& f, int frames) {
  std::vector<float> sizes;
  for (int i = 0; i < frames; ++i) {
    device.log.clear();
    f.Render();
    const std::vector<std::string> s = device.Lines("sprite ");
    float x, y, z, size = -1.0f;
    unsigned colour;
    if (!s.empty()) std::sscanf(s[0].c_str(), "sprite %g %g %g %x %g", &x, &y, &z, &colour, &size);
    sizes.push_back(size);
    f.UpdateFlashes();
  }
  return sizes;
}

TEST_F(CrowdTest, FlashKindsBurnAsTheyShould) {
  reCameraFlasher f(1, nullptr);
  // Fresh draws until each kind comes up.
  for (int kind = 0; kind < 3; ++kind) {
    do {
      for (CameraFlash& g : const_cast<std::vector<CameraFlash>&>(f.GetFlashes())) g.life = 0.0f;
      f.AddFlash(mlVector3D(1, 2, 3));
    } while (f.GetFlashes()[0].kind != kind);
    const float size = f.GetFlashes()[0].size;
    const std::vector<float> sizes = FlashSizes(device, f, 16);
    if (kind == 0) {
      // Drawing and updating each take 1/6 of its life: three frames.
      EXPECT_NEAR(sizes[0], size, 1e-3f);
      EXPECT_NEAR(sizes[1], size * 2.0f / 3.0f, 1e-3f);
      EXPECT_NEAR(sizes[2], size / 3.0f, 1e-3f);
      EXPECT_EQ(sizes[3], -1.0f);
    } else if (kind == 1) {
      // Grows white for the first 0.35 of its life, then shrinks: 10 frames.
      EXPECT_FLOAT_EQ(sizes[0], 0.0f);
      EXPECT_GT(sizes[2], sizes[1]);
      EXPECT_LT(sizes[6], sizes[5]);
      EXPECT_GT(sizes[9], 0.0f);
      EXPECT_EQ(sizes[10], -1.0f);
    } else {
      // Two pops with a dark gap between: 14 frames.
      EXPECT_NEAR(sizes[0], 0.8f * size, 1e-3f);
      int gap = 0;
      for (int i = 1; i < 13; ++i) gap += sizes[i] == -1.0f ? 1 : 0;
      EXPECT_GE(gap, 5);
      EXPECT_GT(sizes[12], 0.0f);
      EXPECT_EQ(sizes[14], -1.0f);
    }
  }
  // The renderer's states come back as they were.
  EXPECT_EQ(device.states[23], 0);
}

std::string PointsFile(int count, const std::vector<int16_t>& values) {
  std::string s(reinterpret_cast<const char*>(&count), 4);
  s.append(reinterpret_cast<const char*>(values.data()), values.size() * 2);
  return s;
}

TEST_F(CrowdTest, CrowdPointsReadAndWrite) {
  reCrowdPoints points("dir");
  const std::string file = PointsFile(2, {80, -16, 512, 0, 8, -256});
  bqBinaryMemoryInputStream in(file.data(), int(file.size()));
  points.StreamData(in);
  ASSERT_TRUE(in.Good());
  ASSERT_EQ(points.GetPointCount(), 2);
  EXPECT_EQ(points.GetPoint(0), mlVector3D(10.0f, -2.0f, 2.0f));
  EXPECT_EQ(points.GetPoint(1), mlVector3D(0.0f, 1.0f, -1.0f));
  bqBinaryGrowingOutputStream out;
  points.StreamData(out);
  EXPECT_EQ(out.Bytes(), file);

  // Refused before allocating: counts the bytes cannot hold, and short bodies.
  const std::string bad[] = {PointsFile(-1, {}), PointsFile(3, {1, 2, 3, 4, 5, 6}), PointsFile(0x7FFFFFFF, {1}),
                             std::string("\x01\x00", 2)};
  for (const std::string& b : bad) {
    bqBinaryMemoryInputStream s(b.data(), int(b.size()));
    points.StreamData(s);
    EXPECT_FALSE(s.Good());
    EXPECT_EQ(points.GetPointCount(), 0);
  }
  EXPECT_FALSE(points.Load("CrowdPoints.cpd"));  // no such file
}

}  // namespace
