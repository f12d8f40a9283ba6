#include "platform/cpu/pf_cycles.h"

#include <atomic>
#include <ctime>

namespace {
// Ticks = offset + real ticks since the first reading (real mode), or the
// virtual count (virtual mode). Kept 64 bits wide; the counter is the low half.
std::atomic<bool> s_virtual{false};
std::atomic<uint64_t> s_virtualCount{0};
std::atomic<uint64_t> s_realOffset{0};

uint64_t MonotonicNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t RealTicks() {
  static const uint64_t s_startNanos = MonotonicNanos();
  const uint64_t ns = MonotonicNanos() - s_startNanos;
  // 294,912,000 / 10^9 = 4608 / 15625; 128-bit product never overflows.
  return uint64_t((unsigned __int128)ns * 4608u / 15625u);
}
}  // namespace

uint32_t pfReadCycleCounter() {
  if (s_virtual.load(std::memory_order_acquire)) return uint32_t(s_virtualCount.load());
  return uint32_t(s_realOffset.load() + RealTicks());
}

void pfCyclesSetVirtual(bool on) {
  if (on == s_virtual.load()) return;
  if (on) {
    s_virtualCount.store(s_realOffset.load() + RealTicks());
  } else {
    s_realOffset.store(s_virtualCount.load() - RealTicks());
  }
  s_virtual.store(on, std::memory_order_release);
}

bool pfCyclesIsVirtual() { return s_virtual.load(); }

void pfCyclesAdvance(uint64_t ticks) {
  if (s_virtual.load()) s_virtualCount.fetch_add(ticks);
}

void pfCyclesSetVirtualCount(uint32_t value) {
  if (s_virtual.load()) s_virtualCount.store(value);
}
