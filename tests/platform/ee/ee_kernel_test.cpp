#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "platform/console/pf_console.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/ee/ee_kernel.h"
#include "platform/gs/gs_priv.h"

namespace {

std::vector<int> g_calls;
std::atomic<uint32_t> g_vblankCount{0};
std::atomic<uint32_t> g_oddSeen{0};

int HandlerA(int cause) {
  g_calls.push_back(100 + cause);
  return 0;
}
int HandlerB(int cause) {
  g_calls.push_back(200 + cause);
  return 0;
}
int StopHandler(int cause) {
  g_calls.push_back(300 + cause);
  return 1;
}
int VBlankCounter(int) {
  // Reads the field bit as the renderer's handler does.
  if (gsPriv().CSR & GS_CSR_FIELD) g_oddSeen.fetch_add(1);
  g_vblankCount.fetch_add(1);
  return 0;
}

class EeKernelTest : public testing::Test {
 protected:
  void SetUp() override {
    eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
    eeFieldClockSetPal(false);
    eeSetHostClock(nullptr);
    eeSetWaitLimits(1u << 20, 10.0);
    eeKernelReset();
    g_calls.clear();
    g_vblankCount = 0;
    g_oddSeen = 0;
  }
  void TearDown() override {
    eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
    eeSetHostClock(nullptr);
    eeKernelReset();
  }
};

TEST_F(EeKernelTest, HandlersRunInOrderOnlyWhileEnabledAndPendingIsDelivered) {
  const int a = AddIntcHandler(INTC_VIF1, HandlerA, -1);
  const int b = AddIntcHandler(INTC_VIF1, HandlerB, 0);  // first
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  eeRaiseInterrupt(INTC_VIF1);
  EXPECT_TRUE(g_calls.empty());  // not enabled yet: pending
  EXPECT_EQ(EnableIntc(INTC_VIF1), 1);
  EXPECT_EQ(g_calls, (std::vector<int>{205, 105}));
  EXPECT_EQ(EnableIntc(INTC_VIF1), 0);
  g_calls.clear();
  EXPECT_EQ(RemoveIntcHandler(INTC_VIF1, b), b);
  EXPECT_EQ(RemoveIntcHandler(INTC_VIF1, b), -1);
  eeRaiseInterrupt(INTC_VIF1);
  EXPECT_EQ(g_calls, (std::vector<int>{105}));
  EXPECT_EQ(DisableIntc(INTC_VIF1), 1);
  EXPECT_EQ(DisableIntc(INTC_VIF1), 0);
  EXPECT_EQ(AddIntcHandler(99, HandlerA, -1), -1);
  EXPECT_EQ(EnableIntc(-1), -1);
}

TEST_F(EeKernelTest, NonZeroReturnStopsLaterHandlers) {
  AddIntcHandler(INTC_VBLANK_S, StopHandler, -1);
  AddIntcHandler(INTC_VBLANK_S, HandlerA, -1);
  EnableIntc(INTC_VBLANK_S);
  eeFieldClockAdvance(1);
  EXPECT_EQ(g_calls, (std::vector<int>{302}));
}

TEST_F(EeKernelTest, VirtualClockCountsExactFieldsAndAlternatesTheFieldBit) {
  AddIntcHandler(INTC_VBLANK_S, VBlankCounter, -1);
  EnableIntc(INTC_VBLANK_S);
  std::vector<bool> parity;
  for (int i = 0; i < 6; ++i) {
    eeWaitHook("test field");
    parity.push_back(eeFieldIsOdd());
  }
  EXPECT_EQ(eeFieldCount(), 6u);
  EXPECT_EQ(g_vblankCount.load(), 6u);
  EXPECT_EQ(g_oddSeen.load(), 3u);
  EXPECT_EQ(parity, (std::vector<bool>{true, false, true, false, true, false}));
  eeFieldClockAdvance(1000);
  EXPECT_EQ(eeFieldCount(), 1006u);
}

std::vector<uint32_t> g_observed;
void Observer(uint32_t count, bool odd) {
  g_observed.push_back(count * 10 + (odd ? 1 : 0));
  g_calls.push_back(-1);
}

TEST_F(EeKernelTest, ObserversSeeEachFieldBeforeTheHandlers) {
  g_observed.clear();
  eeAddFieldObserver(Observer);
  eeAddFieldObserver(Observer);  // once only
  AddIntcHandler(INTC_VBLANK_S, HandlerA, -1);
  EnableIntc(INTC_VBLANK_S);
  eeFieldClockAdvance(2);
  EXPECT_EQ(g_observed, (std::vector<uint32_t>{11, 20}));
  EXPECT_EQ(g_calls, (std::vector<int>{-1, 102, -1, 102}));
  eeRemoveFieldObserver(Observer);
  eeFieldClockAdvance(1);
  EXPECT_EQ(g_observed.size(), 2u);
}

uint64_t g_cycles = 0;
void CycleSink(uint64_t c) { g_cycles += c; }

TEST_F(EeKernelTest, VirtualClockAdvancesProcessorTimeByWholeFields) {
  g_cycles = 0;
  eeSetVirtualTimeSink(CycleSink);
  eeFieldClockAdvance(60000);  // 1001 seconds of NTSC fields
  EXPECT_EQ(g_cycles, 294912000ull * 1001);
  g_cycles = 0;
  eeFieldClockSetPal(true);
  eeFieldClockAdvance(50);
  EXPECT_EQ(g_cycles, 294912000ull);
  eeSetVirtualTimeSink(nullptr);
}

TEST_F(EeKernelTest, StartupMakesTheCycleCounterFollowVirtualFields) {
  eeFieldClockStartup();
  ASSERT_TRUE(pfCyclesIsVirtual());
  const uint32_t before = pfReadCycleCounter();
  eeFieldClockSetPal(true);
  eeFieldClockAdvance(2);
  EXPECT_EQ(uint32_t(pfReadCycleCounter() - before), 2u * 5898240u);
  pfCyclesSetVirtual(false);
}

std::atomic<uint64_t> g_fakeNow{0};
uint64_t FakeClock() { return g_fakeNow.load(); }

TEST_F(EeKernelTest, RealClockRaisesFieldsAtTheBroadcastRate) {
  g_fakeNow = 1000;
  eeSetHostClock(FakeClock);
  eeFieldClockSetMode(EE_CLOCK_REAL);
  eeKernelReset();
  // NTSC: 59.94 fields a second, so 10 seconds give 599 whole fields.
  uint32_t total = 0;
  for (int i = 0; i < 10; ++i) {
    g_fakeNow += 1000000000ull;
    const uint32_t n = eeFieldClockPoll();
    EXPECT_TRUE(n == 59 || n == 60) << n;
    total += n;
  }
  EXPECT_EQ(total, 599u);
  EXPECT_EQ(eeFieldCount(), 599u);
  eeFieldClockSetPal(true);
  g_fakeNow += 1000000000ull;
  EXPECT_EQ(eeFieldClockPoll(), 50u);
  // A long stall raises at most a second of fields.
  g_fakeNow += 100000000000ull;
  EXPECT_EQ(eeFieldClockPoll(), 60u);
}

// The handler notes each field's count and parity as it runs on the timer
// thread, so the check depends on the order of fields, not on when the test
// thread looks.
const int kFieldNotes = 8;
std::atomic<uint32_t> g_fieldNotes{0};
std::atomic<uint32_t> g_fieldNote[kFieldNotes];
int FieldNoter(int) {
  const uint32_t i = g_fieldNotes.load();
  if (i < kFieldNotes) {
    g_fieldNote[i] = eeFieldCount() * 2 + ((gsPriv().CSR & GS_CSR_FIELD) ? 1 : 0);
    g_fieldNotes = i + 1;
  }
  return 0;
}

TEST_F(EeKernelTest, RealClockThreadDeliversAlternatingFields) {
  g_fieldNotes = 0;
  eeFieldClockSetMode(EE_CLOCK_REAL);
  AddIntcHandler(INTC_VBLANK_S, FieldNoter, -1);
  EnableIntc(INTC_VBLANK_S);
  while (g_fieldNotes.load() < 4) eeWaitHook("real fields");
  eeKernelReset();
  for (int i = 1; i < 4; ++i) {
    const uint32_t before = g_fieldNote[i - 1], now = g_fieldNote[i];
    EXPECT_EQ(now / 2, before / 2 + 1) << i;        // one handler call per field, in order
    EXPECT_NE(now & 1, before & 1) << i;            // parities alternate
    EXPECT_EQ(now & 1, (now / 2) & 1) << i;         // the first field is odd
  }
}

TEST(EeKernelDeathTest, VirtualWaitThatNeverEndsIsFatalAndNamed) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
        eeSetWaitLimits(100, 10.0);
        for (;;) eeWaitHook("display list");
      },
      testing::ExitedWithCode(1), "wait \"display list\" did not end after 100 fields");
}

TEST(EeKernelDeathTest, RealWaitThatNeverEndsIsFatalAndNamed) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        g_fakeNow = 0;
        eeSetHostClock(FakeClock);
        eeFieldClockSetMode(EE_CLOCK_REAL);
        eeSetWaitLimits(100, 2.0);
        for (;;) {
          g_fakeNow += 100000000ull;
          eeWaitHook("SyncFrame");
        }
      },
      testing::ExitedWithCode(1), "wait \"SyncFrame\" did not end within 2.0 seconds");
}

// A host sleep takes several times what it asks for; yields are cheap.
void SlowSleepPause(uint64_t ns) { g_fakeNow += ns == 0 ? 1000 : 250000; }

// A host sleep is slow: in real mode 100,000 turns of one wait must still
// pass well inside 3 seconds, and long before the wait's own fatal limit.
TEST(EeKernelDeathTest, RealWaitTurnsStayQuickThoughHostSleepsAreSlow) {
  EXPECT_EXIT(
      {
        g_fakeNow = 0;
        eeSetHostClock(FakeClock);
        eeSetHostPause(SlowSleepPause);
        eeFieldClockSetMode(EE_CLOCK_REAL);
        eeSetWaitLimits(1u << 20, 10.0);
        const uint64_t start = g_fakeNow.load();
        for (int i = 0; i < 100000; ++i) eeWaitHook("display list");
        std::exit(g_fakeNow.load() - start < 3000000000ull ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

int FatalHandler(int) { pfFatal("handler gave up"); }

// The timer thread may be waiting for the interrupt lock that the dying
// handler holds: the exit must not wait for it.
TEST(EeKernelDeathTest, FatalErrorInsideAHandlerEndsTheProcessWithTheClockRunning) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        eeFieldClockSetMode(EE_CLOCK_REAL);
        AddIntcHandler(INTC_VBLANK_S, VBlankCounter, -1);
        EnableIntc(INTC_VBLANK_S);
        while (g_vblankCount.load() < 2) eeWaitHook("first fields");
        AddIntcHandler(INTC_VIF1, FatalHandler, -1);
        EnableIntc(INTC_VIF1);
        eeRaiseInterrupt(INTC_VIF1);
      },
      testing::ExitedWithCode(1), "handler gave up");
}

TEST_F(EeKernelTest, AServiceCallOrAnotherWaitEndsTheRun) {
  eeSetWaitLimits(3, 10.0);
  for (int i = 0; i < 10; ++i) {
    eeWaitHook("a");
    eeWaitHook("a");
    FlushCache(0);
  }
  for (int i = 0; i < 10; ++i) {
    eeWaitHook("a");
    eeWaitHook("b");
  }
  for (int i = 0; i < 10; ++i) {
    eeWaitHook("a");
    eeWaitDone();
  }
  EXPECT_EQ(eeFieldCount(), 50u);
}

}  // namespace
