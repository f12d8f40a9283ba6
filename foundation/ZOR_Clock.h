#pragma once
// Time measurement: the processor's 32-bit cycle counter (294,912,000 ticks per
// second) extended to a 64-bit tick count, conversions to microseconds and
// seconds, elapsed-time marks, the console's date and time, and the
// processor's two performance counters.
//
// The extended count is updated by whoever reads it; reads must come less than
// 2^32 ticks (about 14.56 s) apart or a wrap is lost. Main thread only, except
// zorProcessor::GetClock, which interrupt handlers may call.
#include <cstdint>

enum zorProcessorCounterMode : int32_t {
  zorProcessorCounterMode_Off = 0,
  zorProcessorCounterMode_ProcessorCycles = 1,
  zorProcessorCounterMode_InstructionCacheMisses = 2,  // counter 0 only
  zorProcessorCounterMode_DataCacheMisses = 3,         // counter 1 only
};

class zorProcessor {
 public:
  static uint32_t GetClock();
  static float GetClockPeriod();
  static uint32_t GetCounter0();
  static uint32_t GetCounter1();
  static void ResetCounters();
  static void SetCounterMode(int counter, zorProcessorCounterMode mode);
  static zorProcessorCounterMode GetCounterMode(int counter);
};

namespace zorPS2TimerInternal {
extern const float clockCycleDuration;  // seconds per tick, 3.3908420e-9
extern uint64_t wideTimer;
extern uint32_t oldTime;
}  // namespace zorPS2TimerInternal

extern int32_t g_counterModeEvent0;
extern int32_t g_counterModeEvent1;
extern zorProcessorCounterMode g_zorProcessorCounterModes[2];

void PS2TimerInit();
void PS2ResetTimer();
uint64_t PS2ReadTimer();
uint32_t PS2ReadTimerMicros();  // wraps about 71.6 minutes after a reset
float PS2ReadTimerSeconds();
float TicksToSeconds(uint64_t ticks);
float FastInt64ToFloat(uint64_t value);  // drops the lowest bit

// An elapsed-time mark: the low 32 bits of the tick count, so intervals of up
// to 2^32 ticks (about 14.56 s) only.
class zorTimeMark {
 public:
  zorTimeMark() { Set(); }
  void Set();
  uint32_t MicrosPast() const;
  float SecondsPast() const;
  uint32_t GetMark() const { return m_mark; }

 private:
  uint32_t m_mark;
};

// The console clock's date and time at construction; no time-zone change.
class zorCurrentDateAndTime {
 public:
  zorCurrentDateAndTime();
  int32_t m_year;  // e.g. 2002
  int32_t m_month;  // 1-12
  int32_t m_day;
  int32_t m_hour;
  int32_t m_minute;
  int32_t m_second;
};

// Exists while the game clock runs; the game shell owns the one instance.
class zorTime {
 public:
  zorTime();
  ~zorTime();
  static zorTime* s_instance;

 private:
  zorTime(const zorTime&) = delete;
  zorTime& operator=(const zorTime&) = delete;
};
