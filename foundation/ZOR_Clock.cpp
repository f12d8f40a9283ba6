#include "foundation/ZOR_Clock.h"

#include "platform/cd/cd_clock.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/cpu/pf_perfcounters.h"

namespace zorPS2TimerInternal {
const float clockCycleDuration = 3.3908420e-9f;
uint64_t wideTimer = 0;
uint32_t oldTime = 0;
}  // namespace zorPS2TimerInternal

int32_t g_counterModeEvent0 = 6;
int32_t g_counterModeEvent1 = 6;
zorProcessorCounterMode g_zorProcessorCounterModes[2] = {zorProcessorCounterMode_Off,
                                                         zorProcessorCounterMode_Off};

namespace {
const int32_t c_noEvent = 16;
}

uint32_t zorProcessor::GetClock() { return pfReadCycleCounter(); }
float zorProcessor::GetClockPeriod() { return zorPS2TimerInternal::clockCycleDuration; }
uint32_t zorProcessor::GetCounter0() { return pfPerfReadCounter(0); }
uint32_t zorProcessor::GetCounter1() { return pfPerfReadCounter(1); }

void zorProcessor::ResetCounters() {
  pfPerfWriteControl(0);
  pfPerfWriteCounter(0, 0);
  pfPerfWriteCounter(1, 0);
  pfPerfWriteControl(c_pfPerfControlEnable | c_pfPerfControlUser0 | c_pfPerfControlUser1 |
                     (uint32_t(g_counterModeEvent0 & 0x1F) << c_pfPerfEvent0Shift) |
                     (uint32_t(g_counterModeEvent1 & 0x1F) << c_pfPerfEvent1Shift));
}

void zorProcessor::SetCounterMode(int counter, zorProcessorCounterMode mode) {
  if (counter != 0 && counter != 1) return;
  g_zorProcessorCounterModes[counter] = mode;
  int32_t event;
  if (counter == 0) {
    event = mode == zorProcessorCounterMode_ProcessorCycles          ? 1
            : mode == zorProcessorCounterMode_InstructionCacheMisses ? 6
                                                                     : c_noEvent;
    g_counterModeEvent0 = event;
  } else {
    event = mode == zorProcessorCounterMode_ProcessorCycles    ? 1
            : mode == zorProcessorCounterMode_DataCacheMisses ? 6
                                                               : c_noEvent;
    g_counterModeEvent1 = event;
  }
  // A mode this counter cannot count is recorded as off.
  if (mode != zorProcessorCounterMode_Off && event == c_noEvent)
    g_zorProcessorCounterModes[counter] = zorProcessorCounterMode_Off;
  ResetCounters();
}

zorProcessorCounterMode zorProcessor::GetCounterMode(int counter) {
  return counter == 0 || counter == 1 ? g_zorProcessorCounterModes[counter] : zorProcessorCounterMode_Off;
}

void PS2ResetTimer() {
  zorPS2TimerInternal::oldTime = zorProcessor::GetClock();
  zorPS2TimerInternal::wideTimer = 0;
}

void PS2TimerInit() { PS2ResetTimer(); }

uint64_t PS2ReadTimer() {
  const uint32_t now = zorProcessor::GetClock();
  zorPS2TimerInternal::wideTimer += uint32_t(now - zorPS2TimerInternal::oldTime);
  zorPS2TimerInternal::oldTime = now;
  return zorPS2TimerInternal::wideTimer;
}

uint32_t PS2ReadTimerMicros() {
  // 14,563,555 / 2^32 is 1 / 294.912: no 64-bit division.
  return uint32_t((PS2ReadTimer() * 14563555ull) >> 32);
}

float FastInt64ToFloat(uint64_t value) {
  const float low = float(uint32_t(value) >> 1);
  const float high = float(int32_t(uint32_t(value >> 32)));
  return 2.0f * low + high * 4294967296.0f;
}

float TicksToSeconds(uint64_t ticks) { return zorPS2TimerInternal::clockCycleDuration * FastInt64ToFloat(ticks); }

float PS2ReadTimerSeconds() { return TicksToSeconds(PS2ReadTimer()); }

void zorTimeMark::Set() { m_mark = uint32_t(PS2ReadTimer()); }

uint32_t zorTimeMark::MicrosPast() const { return (uint32_t(PS2ReadTimer()) - m_mark) / 295u; }

float zorTimeMark::SecondsPast() const { return float(MicrosPast()) / 1000000.0f; }

namespace {
int32_t FromBcd(uint8_t v) { return int32_t(v >> 4) * 10 + int32_t(v & 0x0F); }
}  // namespace

zorCurrentDateAndTime::zorCurrentDateAndTime() {
  sceCdCLOCK clock = {};
  sceCdReadClock(&clock);
  m_second = FromBcd(clock.second);
  m_minute = FromBcd(clock.minute);
  m_hour = FromBcd(clock.hour);
  m_day = FromBcd(clock.day);
  m_month = FromBcd(clock.month);
  m_year = 2000 + FromBcd(clock.year);
}

zorTime* zorTime::s_instance = nullptr;
zorTime::zorTime() { s_instance = this; }
zorTime::~zorTime() { s_instance = nullptr; }
