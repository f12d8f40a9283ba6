#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include "foundation/ZOR_Clock.h"
#include "foundation/ZOR_Profiler.h"
#include "platform/cd/cd_clock.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/cpu/pf_perfcounters.h"

namespace {

// The cycle counter moves only when a test advances it.
class ClockTest : public testing::Test {
 protected:
  void SetUp() override {
    pfCyclesSetVirtual(true);
    pfCyclesSetVirtualCount(1000);
    PS2ResetTimer();
  }
  void TearDown() override { pfCyclesSetVirtual(false); }
};

TEST_F(ClockTest, TickCountSurvivesACounterWrap) {
  pfCyclesSetVirtualCount(0xFFFFFF00u);
  PS2ResetTimer();
  EXPECT_EQ(0u, PS2ReadTimer());
  pfCyclesAdvance(0x200);
  EXPECT_EQ(0x100u, zorProcessor::GetClock());
  EXPECT_EQ(512u, PS2ReadTimer());
  // Wraps between reads add up as long as reads are less than 2^32 ticks apart.
  for (int i = 0; i < 3; ++i) {
    pfCyclesAdvance(0xF0000000u);
    PS2ReadTimer();
  }
  EXPECT_EQ(512u + 3ull * 0xF0000000u, PS2ReadTimer());
}

TEST_F(ClockTest, Conversions) {
  pfCyclesAdvance(294912000u);  // one second
  EXPECT_EQ(999999u, PS2ReadTimerMicros());
  EXPECT_FLOAT_EQ(1.0f, PS2ReadTimerSeconds());
  EXPECT_EQ(3.3908420e-9f, zorProcessor::GetClockPeriod());

  struct Case {
    uint64_t value;
    float expected;
  } cases[] = {{0, 0.0f}, {1, 0.0f}, {3, 2.0f}, {0x100000000ull, 4294967296.0f},
               {0x1200000010ull, 77309411344.0f}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, FastInt64ToFloat(c.value)) << c.value;
  EXPECT_EQ(3.3908420e-9f * 4294967296.0f, TicksToSeconds(0x100000000ull));
}

TEST_F(ClockTest, TimeMarks) {
  zorTimeMark mark;
  pfCyclesAdvance(590);
  EXPECT_EQ(2u, mark.MicrosPast());
  EXPECT_FLOAT_EQ(0.000002f, mark.SecondsPast());
  pfCyclesAdvance(294);  // 884 ticks: still 2 (divided by 295, not 294.912)
  EXPECT_EQ(2u, mark.MicrosPast());
  mark.Set();
  EXPECT_EQ(0u, mark.MicrosPast());
  // A mark across a 32-bit wrap of the tick count's low half.
  pfCyclesAdvance(0xFFFFFFFFull);
  EXPECT_EQ(0xFFFFFFFFu / 295u, mark.MicrosPast());
}

TEST(ConsoleClock, DateFieldsComeFromBcd) {
  ASSERT_TRUE(cdClockSetFixed(2002, 11, 29, 23, 5, 59));
  sceCdCLOCK raw = {};
  EXPECT_EQ(1, sceCdReadClock(&raw));
  EXPECT_EQ(0x02, raw.year);
  EXPECT_EQ(0x11, raw.month);
  EXPECT_EQ(0x29, raw.day);
  EXPECT_EQ(0x23, raw.hour);
  EXPECT_EQ(0x05, raw.minute);
  EXPECT_EQ(0x59, raw.second);
  const zorCurrentDateAndTime now;
  EXPECT_EQ(2002, now.m_year);
  EXPECT_EQ(11, now.m_month);
  EXPECT_EQ(29, now.m_day);
  EXPECT_EQ(23, now.m_hour);
  EXPECT_EQ(5, now.m_minute);
  EXPECT_EQ(59, now.m_second);
  EXPECT_FALSE(cdClockSetFixed(1999, 1, 1, 0, 0, 0));
  EXPECT_FALSE(cdClockSetFixed(2002, 13, 1, 0, 0, 0));
  EXPECT_EQ(0, sceCdReadClock(nullptr));

  cdClockClearFixed();  // local time: a plausible date
  const zorCurrentDateAndTime local;
  EXPECT_GE(local.m_year, 2020);
  EXPECT_LE(local.m_month, 12);
  EXPECT_GE(local.m_day, 1);
}

TEST(PerformanceCounters, ModesAndEventCodes) {
  struct Case {
    int counter;
    zorProcessorCounterMode mode, recorded;
    int32_t event;
  } cases[] = {
      {0, zorProcessorCounterMode_ProcessorCycles, zorProcessorCounterMode_ProcessorCycles, 1},
      {0, zorProcessorCounterMode_InstructionCacheMisses, zorProcessorCounterMode_InstructionCacheMisses, 6},
      {0, zorProcessorCounterMode_DataCacheMisses, zorProcessorCounterMode_Off, 16},
      {0, zorProcessorCounterMode_Off, zorProcessorCounterMode_Off, 16},
      {1, zorProcessorCounterMode_ProcessorCycles, zorProcessorCounterMode_ProcessorCycles, 1},
      {1, zorProcessorCounterMode_DataCacheMisses, zorProcessorCounterMode_DataCacheMisses, 6},
      {1, zorProcessorCounterMode_InstructionCacheMisses, zorProcessorCounterMode_Off, 16},
  };
  for (const Case& c : cases) {
    zorProcessor::SetCounterMode(c.counter, c.mode);
    EXPECT_EQ(c.recorded, zorProcessor::GetCounterMode(c.counter)) << c.counter << " " << c.mode;
    EXPECT_EQ(c.event, c.counter == 0 ? g_counterModeEvent0 : g_counterModeEvent1);
  }
  zorProcessor::SetCounterMode(0, zorProcessorCounterMode_InstructionCacheMisses);
  zorProcessor::SetCounterMode(1, zorProcessorCounterMode_DataCacheMisses);
  EXPECT_EQ(0x80000000u | (1u << 4) | (1u << 14) | (6u << 5) | (6u << 15), pfPerfReadControl());
  EXPECT_EQ(0u, zorProcessor::GetCounter0());
  EXPECT_EQ(0u, zorProcessor::GetCounter1());
}

TEST(GameClock, InstanceExistsWhileTheObjectLives) {
  EXPECT_EQ(nullptr, zorTime::s_instance);
  {
    zorTime time;
    EXPECT_EQ(&time, zorTime::s_instance);
  }
  EXPECT_EQ(nullptr, zorTime::s_instance);
}

// ---------------------------------------------------------------------------

class ProfilerTest : public ClockTest {
 protected:
  // Runs one period: task i runs ticks[i] cycles, in index order.
  static void Period(zorProfiler* p, std::initializer_list<uint32_t> ticks) {
    int task = 0;
    for (uint32_t t : ticks) {
      p->SwitchToTask(task++);
      pfCyclesAdvance(t);
    }
    p->SwitchToTask(-1);
    pfCyclesAdvance(12345);  // time between switches counts for nobody
    p->StartSamplingPeriod();
  }
};

TEST_F(ProfilerTest, RecordsAreInlineForUpToFourTasks) {
  zorProfiler four(4);
  zorProfiler five(5);
  EXPECT_TRUE(four.UsesInlineRecords());
  EXPECT_FALSE(five.UsesInlineRecords());
  EXPECT_EQ(5, five.GetTaskCount());
  EXPECT_EQ(-1, five.GetCurrentTask());
  EXPECT_EQ(3.4028235e38f, five.GetTaskProfile(4, zorProfiler::MINIMUM));
  EXPECT_NEAR(0.04877f, five.GetRecentWeighting(), 1e-5f);
  five.SetRecentProfileWeighting(1.0f);
  EXPECT_FLOAT_EQ(1.0f - std::exp(-1.0f), five.GetRecentWeighting());
}

TEST_F(ProfilerTest, PeriodsGiveLastMinimumMaximumAverageAndRecent) {
  zorProfiler p(2);
  p.SetRecentProfileWeighting(2.0f);
  const float w = 1.0f - std::exp(-0.5f);
  const uint32_t ms = 294912;  // ticks in a millisecond
  Period(&p, {10 * ms, 0});
  Period(&p, {30 * ms, 0});
  Period(&p, {20 * ms, 4 * ms});
  EXPECT_NEAR(0.020f, p.GetTaskProfile(0, zorProfiler::LAST), 1e-6f);
  EXPECT_NEAR(0.010f, p.GetTaskProfile(0, zorProfiler::MINIMUM), 1e-6f);
  EXPECT_NEAR(0.030f, p.GetTaskProfile(0, zorProfiler::MAXIMUM), 1e-6f);
  EXPECT_NEAR(0.020f, p.GetTaskProfile(0, zorProfiler::AVERAGE), 1e-6f);
  float recent = 0.0f;
  for (float last : {0.010f, 0.030f, 0.020f}) recent += w * (last - recent);
  EXPECT_NEAR(recent, p.GetTaskProfile(0, zorProfiler::RECENT), 1e-6f);
  EXPECT_EQ(3, p.GetTaskRecord(0).count);
  // Task 1 ran in no period but the last: its minimum is 0.
  EXPECT_EQ(0.0f, p.GetTaskProfile(1, zorProfiler::MINIMUM));
  EXPECT_NEAR(0.004f, p.GetTaskProfile(1, zorProfiler::MAXIMUM), 1e-6f);
  EXPECT_EQ(0.0f, p.GetTaskProfile(0, 7));
  p.Reset();
  EXPECT_EQ(0.0f, p.GetTaskProfile(0, zorProfiler::AVERAGE));
  EXPECT_EQ(0, p.GetTaskRecord(0).count);
}

TEST_F(ProfilerTest, OverBudgetCallbackAndPeriodEndingTheCurrentTask) {
  static int s_calls;
  static int s_task;
  s_calls = 0;  // a repeated run starts afresh
  s_task = -1;
  zorProfiler p(3);
  p.SetOverBudgetCallback(2, [](zorProfiler*, int task) { ++s_calls, s_task = task; }, 0.005f);
  Period(&p, {0, 0, 294912 * 4});
  EXPECT_EQ(0, s_calls);
  Period(&p, {0, 0, 294912 * 6});
  EXPECT_EQ(1, s_calls);
  EXPECT_EQ(2, s_task);
  // A period started while a task runs stops it first.
  p.SwitchToTask(1);
  pfCyclesAdvance(294912);
  p.StartSamplingPeriod();
  EXPECT_EQ(-1, p.GetCurrentTask());
  EXPECT_NEAR(0.001f, p.GetTaskProfile(1, zorProfiler::LAST), 1e-6f);
}

TEST(ProfilerDeathTest, UnknownTaskIsAFatalError) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        zorProfiler p(2);
        p.GetTaskProfile(2, zorProfiler::LAST);
      },
      testing::ExitedWithCode(1), "zorProfiler -- task 2 is not one of its 2 tasks");
}

}  // namespace
