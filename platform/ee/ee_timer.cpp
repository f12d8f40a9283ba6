#include "platform/ee/ee_timer.h"

#include <chrono>

#include "platform/console/pf_console.h"
#include "platform/ee/ee_kernel.h"

namespace {
uint32_t s_t0Mode = 0;
uint32_t s_t0Count = 0;  // virtual: the count; real: the count when written
std::chrono::steady_clock::time_point s_t0Written;

uint32_t T0RealCount() {
  const double rate = eeFieldClockIsPal() ? 15625.0 : 15734.0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s_t0Written).count();
  return (s_t0Count + uint32_t(uint64_t(seconds * rate))) & 0xFFFFu;
}
}  // namespace

bool eeTimerOwns(uint32_t address) { return address == T0_COUNT || address == T0_MODE; }

uint32_t eeTimerReadRegister(uint32_t address) {
  if (address == T0_MODE) return s_t0Mode;
  if (s_t0Mode != T0_MODE_HBLANK_COUNT) return s_t0Count;
  if (eeFieldClockMode() == EE_CLOCK_REAL) return T0RealCount();
  s_t0Count = (s_t0Count + 8) & 0xFFFFu;
  return s_t0Count;
}

void eeTimerWriteRegister(uint32_t address, uint32_t value) {
  if (address == T0_MODE) {
    if (value != T0_MODE_HBLANK_COUNT) pfFatal("timer 0: mode %08x is not supported", value);
    s_t0Mode = value;
    s_t0Written = std::chrono::steady_clock::now();
    return;
  }
  s_t0Count = value & 0xFFFFu;
  s_t0Written = std::chrono::steady_clock::now();
}

void eeTimerReset() {
  s_t0Mode = 0;
  s_t0Count = 0;
}
