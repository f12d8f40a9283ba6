#include <gtest/gtest.h>

#include <cstring>

#include "platform/cpu/pf_cycles.h"
#include "platform/cpu/pf_perfcounters.h"
#include "platform/cpu/pf_scratchpad.h"

namespace {

TEST(CycleCounter, VirtualModeMovesOnlyWhenAdvanced) {
  const uint32_t real = pfReadCycleCounter();
  pfCyclesSetVirtual(true);
  EXPECT_TRUE(pfCyclesIsVirtual());
  const uint32_t start = pfReadCycleCounter();
  EXPECT_LT(start - real, 0x80000000u);  // kept where it was, not reset
  EXPECT_EQ(start, pfReadCycleCounter());
  pfCyclesAdvance(c_pfCyclesPerSecond);
  EXPECT_EQ(start + c_pfCyclesPerSecond, pfReadCycleCounter());
  pfCyclesSetVirtualCount(0xFFFFFFF0u);
  pfCyclesAdvance(0x20);
  EXPECT_EQ(0x10u, pfReadCycleCounter());  // 32 bits wide: it wraps
  pfCyclesAdvance(0x100000000ull);
  EXPECT_EQ(0x10u, pfReadCycleCounter());

  pfCyclesSetVirtual(false);
  EXPECT_FALSE(pfCyclesIsVirtual());
  // Real time resumes from the virtual value and never runs backwards.
  const uint32_t a = pfReadCycleCounter();
  const uint32_t b = pfReadCycleCounter();
  EXPECT_LT(a - 0x10u, 0x80000000u);
  EXPECT_LT(b - a, 0x80000000u);
  pfCyclesAdvance(1000000);  // ignored in real mode
  pfCyclesSetVirtualCount(5);
  EXPECT_LT(pfReadCycleCounter() - b, 0x80000000u);
}

TEST(Scratchpad, SixteenKilobytesAligned) {
  uint8_t* base = pfScratchpadBase();
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(base) % 64);
  std::memset(base, 0x3C, c_pfScratchpadBytes);
  EXPECT_EQ(0x3C, base[c_pfScratchpadBytes - 1]);
  EXPECT_EQ(base, g_pfScratchpad);
}

TEST(PerformanceCounters, ControlIsRecordedAndCountsReadZero) {
  pfPerfWriteControl(0x8000C0D0u);
  EXPECT_EQ(0x8000C0D0u, pfPerfReadControl());
  pfPerfWriteCounter(0, 1234);
  EXPECT_EQ(0u, pfPerfReadCounter(0));
  EXPECT_EQ(0u, pfPerfReadCounter(1));
  EXPECT_EQ(0u, pfPerfReadCounter(7));
}

}  // namespace
