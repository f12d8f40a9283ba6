// The profiler's frame bookkeeping: double-buffered timers, counters and
// the periodic reset.
#include <gtest/gtest.h>

#include "collision/PL_CollisionProfiler.h"

// Every test runs between its own Startup and Shutdown. The profiler's functions are static, so
// the tick counts and totals checked below would otherwise depend on which test ran before.
class CollisionProfilerTest : public testing::Test {
 protected:
  void SetUp() override { plCollisionProfiler::Startup(8); }
  void TearDown() override { plCollisionProfiler::Shutdown(); }
};

TEST_F(CollisionProfilerTest, RecordsFoldFramesIntoMinMaxAverage) {
  plCollisionProfilerRecordTimer t(zorString("x"));
  // A record with no frames holds a very high minimum, so that the first folded frame lowers it.
  EXPECT_FLOAT_EQ(t.m_minimum, 3.4028235e37f);
  t.NewFrame();  // a frame without a value
  EXPECT_EQ(t.m_minimum, 0.0f);
  t.m_current = 4.0f;
  t.NewFrame();
  EXPECT_FLOAT_EQ(t.m_maximum, 4.0f);
  // The two frames are 0 and 4, so the average is (0 + 4) / 2 = 2. A frame without a value still
  // counts as a frame.
  EXPECT_FLOAT_EQ(t.m_average, 2.0f);
  EXPECT_EQ(t.m_frames, 2);
  EXPECT_EQ(t.m_current, 0.0f);

  plCollisionProfilerRecordCounter c(zorString("y"));
  c.m_current = 3;
  c.NewFrame();
  c.m_current = 1;
  c.NewFrame();
  // The total adds both frames, 3 + 1 = 4, while the maximum keeps the larger one.
  EXPECT_EQ(c.m_total, 4);
  EXPECT_EQ(c.m_maximum, 3);
  EXPECT_EQ(c.m_frames, 2);
}

TEST_F(CollisionProfilerTest, LastFrameStaysReadableWhileTheNextRuns) {
  // Two timers may share one name, so a timer is identified by its index and not by its name.
  EXPECT_EQ(plCollisionProfiler::GetTimer(plCollisionProfilerTimer_SceneTest)->m_name,
            plCollisionProfiler::GetTimer(plCollisionProfilerTimer_PairSceneTest)->m_name);
  for (float v : {2.0f, 6.0f}) {
    plCollisionProfiler::StartOfTick();
    plCollisionProfiler::AddToTimer(plCollisionProfilerTimer_Tick, v);
    plCollisionProfiler::EndOfTick();
    const plCollisionProfilerRecordTimer* last = plCollisionProfiler::GetLastTimer(plCollisionProfilerTimer_Tick);
    EXPECT_EQ(last->m_current, v);
    EXPECT_EQ(last->m_name, zorString("Tick"));
  }
  plCollisionProfiler::StartOfTick();
  const plCollisionProfilerRecordTimer* running = plCollisionProfiler::GetTimer(plCollisionProfilerTimer_Tick);
  // The third StartOfTick has folded both finished ticks into this record: total 2 + 6 = 8,
  // maximum 6, and a current value cleared for the new tick.
  EXPECT_EQ(running->m_current, 0.0f);
  EXPECT_FLOAT_EQ(running->m_maximum, 6.0f);
  EXPECT_FLOAT_EQ(running->m_total, 8.0f);
  plCollisionProfiler::EndOfTick();
}

TEST_F(CollisionProfilerTest, EveryRecordResetsAfter241Ticks) {
  plCollisionProfilerRecordCounter* c = plCollisionProfiler::GetCounter(plCollisionProfilerCounter_EventsDropped);
  for (int i = 0; i < 240; ++i) {
    plCollisionProfiler::StartOfTick();
    plCollisionProfiler::AddToCounter(plCollisionProfilerCounter_EventsDropped, 1);
    plCollisionProfiler::EndOfTick();
  }
  // After 240 whole ticks the reset falls in this start, so the checks stand before EndOfTick. The
  // pointer c was taken before the first tick and must still be the live record.
  plCollisionProfiler::StartOfTick();
  EXPECT_EQ(c->m_total, 0);  // folded, then reset by the 241st tick
  EXPECT_EQ(c->m_frames, 0);
  EXPECT_EQ(plCollisionProfiler::GetTickCount(), 0);
  plCollisionProfiler::EndOfTick();
}
