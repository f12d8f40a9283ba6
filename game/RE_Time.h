#pragma once
// Race timing: reTime (a shown or stored time of hours, minutes, seconds and
// milliseconds), reSimulationTime (the race's one simulation clock) and
// reTimer (a stopwatch on that clock).
#include <cstdint>

class bqSerialiser;

class reTime {
 public:
  enum Format : int32_t {
    Format_MinSec = 0,         // m:ss
    Format_MinSecMilli = 1,    // m:ss.mmm
    Format_HourMinSec = 2,     // h:mm:ss
    Format_HourMinSecMilli = 3,  // h:mm:ss.mmm
    Format_Compact = 4,        // [h:][mm:]s.mmm, leading zero fields left out
  };

  reTime() : hours(0), minutes(0), seconds(0), milliseconds(0) {}
  reTime(int32_t h, int32_t m, int32_t s, int32_t ms)
      : hours(h), minutes(m), seconds(s), milliseconds(ms) {}
  // Splits float seconds, truncating each field toward zero; beyond
  // +-2147483520 s (and for NaN: 0) it saturates.
  explicit reTime(float t);

  float ConvertToSeconds() const;
  int64_t TotalMilliseconds() const;

  bool operator==(const reTime& o) const;
  bool operator!=(const reTime& o) const { return !(*this == o); }
  bool operator<(const reTime& o) const;
  bool operator>(const reTime& o) const;

  reTime operator+(const reTime& o) const;
  reTime operator-(const reTime& o) const;
  reTime& operator+=(const reTime& o) { return *this = *this + o; }
  reTime& operator-=(const reTime& o) { return *this = *this - o; }
  // The ratio of the two times' total milliseconds.
  float operator/(const reTime& o) const;

  // Reads or writes the four fields; a time read is normalised.
  void Serialise(bqSerialiser& serialiser);
  // What reading does to the fields (hours kept mod 99).
  void NormaliseAfterRead();

  // Writes prefix + [sign] + the time into buffer (at least 32 bytes plus the
  // prefix for times below 1000 hours) and returns buffer.
  char* ToString(char* buffer, Format format, const char* prefix, bool showSign) const;

  int32_t hours;
  int32_t minutes;
  int32_t seconds;
  int32_t milliseconds;
};

reTime operator*(const reTime& t, const float& factor);
reTime operator/(const reTime& t, const float& factor);

char* TimeToString(const reTime& t, char* buffer, reTime::Format format, const char* prefix);

// The value's last count decimal digits, zero-padded, then a NUL at out[count].
void PrintIntegerFast(char* out, int value, int count);

class reSimulationTime {
 public:
  reSimulationTime();
  ~reSimulationTime();

  void Reset();
  void SetTickDuration(float seconds);
  void SetTickTimeScale(float scale);
  void Tick(float frameSeconds);
  // Clock seconds at the given fraction (0 start, 1 end) of the current tick.
  float Get(float fraction) const;

  int32_t GetTickCount() const { return m_tickCount; }
  float GetTime() const { return m_time; }
  float GetTickDuration() const { return m_tickDuration; }
  float GetTimeScale() const { return m_timeScale; }

  static reSimulationTime* s_instance;

 private:
  int32_t m_tickCount;
  float m_time;
  float m_tickDuration;
  float m_timeScale;
  int32_t m_ticksSinceChange;
  float m_baseTime;
};

class reTimer {
 public:
  enum State : int32_t { State_Stopped = 0, State_Running = 1, State_Paused = 2 };

  reTimer() : m_state(State_Stopped), m_startTime(0.0f), m_stopTime(0.0f) {}

  void Start(float fraction);
  void Stop(float fraction);
  void Pause(float fraction);
  void Resume(float fraction);
  reTime GetTime(float fraction) const;
  void SetTime(const reTime& t, float fraction);

  State GetState() const { return m_state; }

 private:
  State m_state;
  float m_startTime;
  float m_stopTime;
};
