// The loading bar's redraw rule and the memory profile's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/BQ_File.h"
#include "game/RE_LoadingBar.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "game/RE_MemoryProfile.h"

namespace {

// Drives a loading bar with byte counts and a memory profile with hand-set figures, then checks
// what each one shows. The bar under test records its progress at every Render call, so a test can
// count redraws and read their values without a screen. Its fixture puts the global clear flag
// back and unhooks the byte counter, since a bar changes both when it starts. The profile tests go
// through a fake source: a test sets the figures, begins the profile, changes the figures, ends
// it, and compares the printed line with the differences worked out by hand.
class CountingBar : public reLoadingBar {
 public:
  void Render() override { m_redraws.push_back(m_progress); }
  std::vector<float> m_redraws;
};


class LoadingBar : public testing::Test {
 protected:
  void SetUp() override { m_savedDisableClear = g_hackDisableClear; }
  void TearDown() override {
    g_hackDisableClear = m_savedDisableClear;
    bqByteCountSetCallback(nullptr, 5000);
  }
  bool m_savedDisableClear = false;
  // What the loading screen does on activation.
  static void Activate(reLoadingBar& bar, int32_t total) {
    bar.Startup();
    bar.m_totalBytes = total;
    // The step is one percent of the total, cut to a whole number: 10,000,000 bytes give 100,000,
    // 1000 give 10 and 0 gives 0. It is set after Startup, so a test that wants another step must
    // change it after this call.
    bar.m_redrawStep = int32_t(float(total) * 0.01f);
  }
};

TEST_F(LoadingBar, EveryCallbackRedrawsTwiceWhenTheStepIsSmall) {
  CountingBar bar;
  EXPECT_EQ(reLoadingBar::s_instance, &bar);
  Activate(bar, 10000000);
  EXPECT_TRUE(bar.m_active);
  EXPECT_EQ(bar.m_redrawStep, 100000);
  EXPECT_TRUE(g_hackDisableClear) << "the device stops clearing while the bar is up";
  // Reads smaller than the callback step: callbacks every 131,072 bytes.
  for (int i = 0; i < 3 * 131072 / 4096; ++i) bqByteCount(4096);
  // The 96 reads of 4096 bytes reach the 131,072-byte callback step three times. Each time more
  // than 100,000 bytes have passed since the last redraw, and one redraw renders twice, hence six
  // entries.
  ASSERT_EQ(bar.m_redraws.size(), 6u);
  // 131,072 of 10,000,000 bytes is 1.31072 percent.
  EXPECT_NEAR(bar.m_redraws[0], 1.31072f, 1e-4f);
  EXPECT_EQ(bar.m_redraws[0], bar.m_redraws[1]);
  EXPECT_NEAR(bar.m_redraws[2], 2.62144f, 1e-4f);
  EXPECT_NEAR(bar.m_redraws[4], 3.93216f, 1e-4f);
  EXPECT_EQ(bar.m_lastByteCount, 3 * 131072);
}

TEST_F(LoadingBar, OnlyEveryEighthCallbackRedrawsWhenTheStepIsLarge) {
  CountingBar bar;
  Activate(bar, 100000000);
  // The callback takes the running total, not the size of one read. The step here is 1,000,000:
  // seven callbacks make 917,504, which is not enough, and the eighth makes 1,048,576. Redraws
  // therefore fall at callbacks 8 and 16, two renders each.
  for (int i = 1; i <= 16; ++i) reLoadingBar::FileLoadingScreenCallBack(i * 131072);
  ASSERT_EQ(bar.m_redraws.size(), 4u);
  EXPECT_NEAR(bar.m_redraws[0], 1.048576f, 1e-4f);
  EXPECT_EQ(bar.m_lastByteCount, 16 * 131072);
}

TEST_F(LoadingBar, ProgressStopsAtAHundred) {
  CountingBar bar;
  Activate(bar, 1000);
  // 5000 of 1000 bytes would be 500 percent, so this value reaches the clamp.
  bar.UpdateLoadingBar(5000);
  ASSERT_EQ(bar.m_redraws.size(), 2u);
  EXPECT_EQ(bar.m_redraws[0], 100.0f);

  CountingBar empty;  // a total of 0: full at the first redraw
  Activate(empty, 0);
  // A total of 0 leaves the step at 0. With a step of 1, a count of 2 is far enough from 0 to
  // redraw, while 3 is just 1 beyond the redraw at 2 and is not.
  empty.m_redrawStep = 1;
  empty.UpdateLoadingBar(2);
  ASSERT_EQ(empty.m_redraws.size(), 2u);
  EXPECT_EQ(empty.m_redraws[0], 100.0f);
  empty.UpdateLoadingBar(3);  // not more than the step beyond the last redraw
  EXPECT_EQ(empty.m_redraws.size(), 2u);
}

TEST_F(LoadingBar, ShutdownRemovesTheCallback) {
  CountingBar bar;
  Activate(bar, 1000);
  bar.Shutdown();
  EXPECT_FALSE(bar.m_active);
  EXPECT_FALSE(g_hackDisableClear);
  bqByteCountReset();
  // A megabyte is far beyond this bar's step of 10 bytes, so a bar that was still hooked would
  // have recorded a redraw.
  bqByteCount(1 << 20);
  EXPECT_TRUE(bar.m_redraws.empty());

  CountingBar never;  // Shutdown without Startup only unhooks and re-enables clearing
  g_hackDisableClear = true;
  never.Shutdown();
  EXPECT_FALSE(g_hackDisableClear);
}

TEST_F(LoadingBar, DestructorShutsAnActiveBarDown) {
  {
    // The inner scope ends the bar's life without a Shutdown call, which leaves the unhooking to
    // the destructor.
    CountingBar bar;
    Activate(bar, 1000);
  }
  EXPECT_EQ(reLoadingBar::s_instance, nullptr);
  EXPECT_FALSE(g_hackDisableClear);
}

// ---------------------------------------------------------------------------

class FakeSource : public reMemoryProfileSource {
 public:
  int32_t GetCurrentID() override { return 1; }
  bool GetPoolFigures(uint32_t poolBit, int32_t* totalFree, int32_t* largestFree) override {
    // Pool bits 16, 8 and 4 select entries 0, 1 and 2. For another bit, or a pool marked absent,
    // the result is false and the outputs keep their old values, so the caller must look at the
    // result first.
    const int i = poolBit == 16 ? 0 : poolBit == 8 ? 1 : poolBit == 4 ? 2 : -1;
    if (i < 0 || !m_present[i]) return false;
    *totalFree = m_free[i];
    *largestFree = m_largest[i];
    return true;
  }
  bool GetTextureMemory(int32_t* bytes) override {
    if (!m_hasArchive) return false;
    *bytes = m_texture;
    return true;
  }
  uint32_t GetCurrentMicros() override { return m_micros; }

  // The middle pool is absent by default, so the sums in these tests come from entries 0 and 2.
  bool m_present[3] = {true, false, true};
  int32_t m_free[3] = {0, 0, 0};
  int32_t m_largest[3] = {0, 0, 0};
  bool m_hasArchive = true;
  int32_t m_texture = 0;
  uint32_t m_micros = 0;
};

class MemoryProfile : public testing::Test {
 protected:
  void SetUp() override { reMemoryProfile::SetSource(&m_source); }
  // The source is a member of the fixture, so its pointer is withdrawn before the fixture is
  // destroyed.
  void TearDown() override { reMemoryProfile::SetSource(nullptr); }
  std::string End(reMemoryProfile& p, float* allocated) {
    testing::internal::CaptureStdout();
    *allocated = p.EndProfile(true);
    return testing::internal::GetCapturedStdout();
  }
  FakeSource m_source;
};

TEST_F(MemoryProfile, LineFormat) {
  reMemoryProfile p;
  EXPECT_EQ(p.m_id, -1);
  m_source.m_free[0] = 20 * 1048576;
  m_source.m_largest[0] = 16 * 1048576;
  m_source.m_free[2] = 65536;
  m_source.m_largest[2] = 65536;
  m_source.m_texture = 1048576;
  // This start value is 256 below the wrap. Unsigned subtraction from the end value of 1,500,000 -
  // 256 gives exactly 1,500,000 microseconds, printed as 1.500 seconds.
  m_source.m_micros = 0xFFFFFF00u;  // the clock wraps during the profile
  p.BeginProfile("PreInGamePhase");
  EXPECT_EQ(p.m_id, 1);
  m_source.m_free[0] = 18 * 1048576;
  m_source.m_largest[0] = 8 * 1048576;
  m_source.m_texture = 3 * 1048576 + 524288;
  m_source.m_micros = 1500000u - 256u;
  float allocated = 0.0f;
  const std::string line = End(p, &allocated);
  // In megabytes: free is 18 + 0.0625, largest 8 + 0.0625, allocated 20.0625 - 18.0625 = 2,
  // texture 3.5 - 1 = 2.5. The name is padded on the left to twenty characters.
  EXPECT_EQ(line,
            "[LOADPROFI[      PreInGamePhase]   18.062    8.062    2.000    2.500    1.500\n");
  EXPECT_FLOAT_EQ(allocated, 2.0f);
  // Ending a profile clears it, which lets the same object be begun again under another name.
  EXPECT_EQ(p.m_id, -1);
  EXPECT_EQ(p.m_name, nullptr);
  EXPECT_EQ(p.m_normalFree, 0);
}

TEST_F(MemoryProfile, FreedMemoryLongNamesAndNoArchive) {
  reMemoryProfile p;
  m_source.m_hasArchive = false;
  m_source.m_free[0] = 1048576;
  p.BeginProfile("A_name_longer_than_twenty");
  m_source.m_free[0] = 3 * 1048576;
  float allocated = 0.0f;
  const std::string line = End(p, &allocated);
  // The name has 25 characters and is printed whole, so twenty is a least width and not a limit.
  // Free memory grew from 1 to 3 megabytes, which counts as -2 allocated, and without an archive
  // the texture column is 0.
  EXPECT_EQ(line, "[LOADPROFI[A_name_longer_than_twenty]    3.000    0.000   -2.000    0.000    0.000\n");
  EXPECT_FLOAT_EQ(allocated, -2.0f);
}

TEST_F(MemoryProfile, BegunAndEndedAtOnce) {
  reMemoryProfile p;
  m_source.m_free[0] = 5 * 1048576;
  p.BeginProfile("PreUIPhase");
  // Starts away from 0 so that the later check shows the value really came from EndProfile.
  float allocated = 1.0f;
  const std::string line = End(p, &allocated);
  EXPECT_EQ(line, "[LOADPROFI[          PreUIPhase]    5.000    0.000    0.000    0.000    0.000\n");
  EXPECT_EQ(allocated, 0.0f);
  p.BeginProfile("Quiet");
  EXPECT_EQ(p.EndProfile(false), 0.0f);
}

}  // namespace
