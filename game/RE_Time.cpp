/*
 * Converts race times between float seconds, split fields, text and stored data, and measures them
 * against one simulation clock. Sums and differences carry field by field, while scaling goes
 * through a total in milliseconds and is split again. The clock derives its time from a tick
 * count, and timers keep only readings of it: elapsed time is the difference of two readings. A
 * clock must therefore exist before a timer is started, stopped or set.
 */
#include "game/RE_Time.h"

#include <cstdint>
#include <cstring>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

reSimulationTime* reSimulationTime::s_instance = nullptr;

namespace {

int NaturalWidth(int value) {
  int width = 1;
  while ((value /= 10) != 0) ++width;
  return width;
}

char* AppendField(char* p, int value, int width) {
  PrintIntegerFast(p, value, width);
  return p + width;
}

}  // namespace

// ---------------------------------------------------------------------------
// reTime

reTime::reTime(float t) {
  // Saturates where whole seconds no longer fit 32 bits (the largest float
  // below 2^31); NaN is no time at all.
  constexpr float c_limit = 2147483520.0f;
  // NaN has to go first: the comparisons below are false for it, and converting it to an integer
  // is undefined.
  if (t != t) t = 0.0f;
  if (t > c_limit) t = c_limit;
  if (t < -c_limit) t = -c_limit;
  // 3725.5 s splits into 1 h, 2 min, 5 s and 500 ms; -3725.5 s gives the same fields, each
  // negative.
  hours = int32_t(t / 3600.0f);
  minutes = int32_t((t - 3600.0f * float(hours)) / 60.0f);
  seconds = int32_t(t - 3600.0f * float(hours) - 60.0f * float(minutes));
  milliseconds = int32_t(1000.0f * (t - float(int32_t(t))));
}

float reTime::ConvertToSeconds() const {
  return float(milliseconds) / 1000.0f + float(seconds) + 60.0f * float(minutes) +
         3600.0f * float(hours);
}

int64_t reTime::TotalMilliseconds() const {
  // Hours are widened first so the whole sum runs in 64 bits; 600 hours, 2160000000 ms, would
  // already overflow 32.
  return ((int64_t(hours) * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
}

bool reTime::operator==(const reTime& o) const {
  return hours == o.hours && minutes == o.minutes && seconds == o.seconds &&
         milliseconds == o.milliseconds;
}

bool reTime::operator<(const reTime& o) const {
  if (hours != o.hours) return hours < o.hours;
  if (minutes != o.minutes) return minutes < o.minutes;
  if (seconds != o.seconds) return seconds < o.seconds;
  return milliseconds < o.milliseconds;
}

bool reTime::operator>(const reTime& o) const { return o < *this; }

reTime reTime::operator+(const reTime& o) const {
  reTime r(hours + o.hours, minutes + o.minutes, seconds + o.seconds,
           milliseconds + o.milliseconds);
  // Carries run from the smallest field up, as each can fill the next: 59:59.600 plus 0.500 s
  // becomes 1:00:00.100.
  while (r.milliseconds >= 1000) {
    r.milliseconds -= 1000;
    ++r.seconds;
  }
  while (r.seconds >= 60) {
    r.seconds -= 60;
    ++r.minutes;
  }
  while (r.minutes >= 60) {
    r.minutes -= 60;
    ++r.hours;
  }
  return r;
}

reTime reTime::operator-(const reTime& o) const {
  reTime r(hours - o.hours, minutes - o.minutes, seconds - o.seconds,
           milliseconds - o.milliseconds);
  // A single borrow per field is enough when both operands are normalised. A negative result keeps
  // its sign in the hours alone: zero minus 1.5 s is -1 h, 59 min, 58 s, 500 ms.
  if (r.milliseconds < 0) {
    r.milliseconds += 1000;
    --r.seconds;
  }
  if (r.seconds < 0) {
    r.seconds += 60;
    --r.minutes;
  }
  if (r.minutes < 0) {
    r.minutes += 60;
    --r.hours;
  }
  return r;
}

float reTime::operator/(const reTime& o) const {
  return float(TotalMilliseconds()) / float(o.TotalMilliseconds());
}

static reTime FromMilliseconds(int64_t n) {
  // Hours hold 32 bits: a longer time saturates.
  constexpr int64_t c_limit = int64_t(INT32_MAX) * 3600000 + 3599999;
  if (n > c_limit) n = c_limit;
  if (n < -c_limit) n = -c_limit;
  return reTime(int32_t(n / 3600000), int32_t((n / 60000) % 60), int32_t((n / 1000) % 60),
                int32_t(n % 1000));
}

// A scaled time beyond what 64 bits hold (or NaN) saturates before it is
// made whole.
static reTime FromScaled(float ms) {
  if (ms != ms) return reTime();
  const double c_limit = 9.0e18;
  const double d = double(ms);
  return FromMilliseconds(d > c_limit ? int64_t(c_limit) : d < -c_limit ? -int64_t(c_limit) : int64_t(ms));
}

reTime operator*(const reTime& t, const float& factor) {
  return FromScaled(float(t.TotalMilliseconds()) * factor);
}

// A zero factor needs no test: the infinite quotient saturates at the longest time, and zero over
// zero, a NaN, becomes a zero time.
reTime operator/(const reTime& t, const float& factor) {
  return FromScaled(float(t.TotalMilliseconds()) / factor);
}

void reTime::Serialise(bqSerialiser& serialiser) {
  int h = hours, m = minutes, s = seconds, ms = milliseconds;
  serialiser.Serialise(h);
  serialiser.Serialise(m);
  serialiser.Serialise(s);
  serialiser.Serialise(ms);
  hours = h;
  minutes = m;
  seconds = s;
  milliseconds = ms;
  if (serialiser.IsInput()) NormaliseAfterRead();
}

void reTime::NormaliseAfterRead() {
  // In 64 bits: the fields come from a file, and a carry into a field already
  // near its limit must not overflow.
  int64_t ms = milliseconds, s = seconds, m = minutes, h = hours;
  // Division carries any excess in one step: 59 min 59 s 1500 ms becomes 1 h 0 min 0 s 500 ms.
  s += ms / 1000;
  ms %= 1000;
  m += s / 60;
  s %= 60;
  h += m / 60;
  m %= 60;
  // 99, not 100: stored times are read back this way.
  h %= 99;
  milliseconds = int32_t(ms);
  seconds = int32_t(s);
  minutes = int32_t(m);
  hours = int32_t(h);
}

char* reTime::ToString(char* buffer, Format format, const char* prefix, bool showSign) const {
  std::strcpy(buffer, prefix ? prefix : "");
  reTime w = *this;
  const bool negative = hours < 0;
  // Subtracting from zero undoes the borrowed form, so -1 h 59 min 58 s 500 ms prints as 1.500
  // with the sign kept apart.
  if (negative) w = reTime() - *this;

  if ((format == Format_MinSec || format == Format_MinSecMilli) && hours > 0) {
    std::strcpy(buffer, "59:59.999");
    return buffer;
  }

  bool showHours = false, showMinutes = true, showMilliseconds = false;
  int hoursWidth = 0, minutesWidth = 0, secondsWidth = 2;
  switch (format) {
    case Format_MinSec:
    case Format_MinSecMilli:
      minutesWidth = NaturalWidth(w.minutes);
      showMilliseconds = format == Format_MinSecMilli;
      break;
    case Format_HourMinSec:
    case Format_HourMinSecMilli:
      showHours = true;
      hoursWidth = NaturalWidth(w.hours);
      minutesWidth = 2;
      showMilliseconds = format == Format_HourMinSecMilli;
      break;
    case Format_Compact:
      showHours = w.hours != 0;
      hoursWidth = NaturalWidth(w.hours);
      // The first field shown drops its padding and later ones keep it: 5.250, 1:05.250,
      // 1:02:05.250.
      if (showHours) {
        minutesWidth = 2;
      } else if (w.minutes != 0) {
        minutesWidth = NaturalWidth(w.minutes);
      } else {
        showMinutes = false;
      }
      secondsWidth = showMinutes ? 2 : NaturalWidth(w.seconds);
      showMilliseconds = true;
      break;
    default:
      zorFATAL("reTime::ToString: invalid format argument\n");
  }

  char* p = buffer + std::strlen(buffer);
  if (showSign) *p++ = negative ? '-' : '+';
  if (showHours) {
    p = AppendField(p, w.hours, hoursWidth);
    *p++ = ':';
  }
  if (showMinutes) {
    p = AppendField(p, w.minutes, minutesWidth);
    *p++ = ':';
  }
  p = AppendField(p, w.seconds, secondsWidth);
  if (showMilliseconds) {
    *p++ = '.';
    p = AppendField(p, w.milliseconds, 3);
  }
  *p = '\0';
  return buffer;
}

char* TimeToString(const reTime& t, char* buffer, reTime::Format format, const char* prefix) {
  return t.ToString(buffer, format, prefix, false);
}

void PrintIntegerFast(char* out, int value, int count) {
  // Filled from the right, so surplus high digits fall away: 125 in two places gives 25. The value
  // must not be negative, since its remainders would not map to digits.
  for (int i = count - 1; i >= 0; --i) {
    out[i] = char('0' + value % 10);
    value /= 10;
  }
  out[count < 0 ? 0 : count] = '\0';
}

// ---------------------------------------------------------------------------
// reSimulationTime

reSimulationTime::reSimulationTime() {
  s_instance = this;
  Reset();
}

reSimulationTime::~reSimulationTime() {
  // An older clock destroyed after a newer one was made must not unregister it.
  if (s_instance == this) s_instance = nullptr;
}

void reSimulationTime::Reset() {
  m_tickCount = 0;
  m_time = 0.0f;
  m_tickDuration = 0.0f;
  m_timeScale = 1.0f;
  m_ticksSinceChange = 0;
  m_baseTime = 0.0f;
}

void reSimulationTime::SetTickDuration(float seconds) {
  // The time reached becomes the base and the count restarts, so ticks already run are not
  // re-measured at the new length.
  m_baseTime = m_time;
  m_tickDuration = seconds;
  m_ticksSinceChange = 0;
}

void reSimulationTime::SetTickTimeScale(float scale) { m_timeScale = scale; }

void reSimulationTime::Tick(float frameSeconds) {
  // A duration of zero means none is set: the tick adopts its frame's length, and later frame
  // lengths are ignored while a duration stands.
  if (m_tickDuration == 0.0f) m_tickDuration = frameSeconds;
  // Recomputed from the base each tick, so no rounding accumulates.
  m_time = m_baseTime + float(m_ticksSinceChange) * m_tickDuration * m_timeScale;
  // Counted after the time is computed, so m_time is the start of the tick: with 0.02 s ticks at
  // scale 1 the first three give 0, 0.02 and 0.04.
  ++m_tickCount;
  ++m_ticksSinceChange;
}

float reSimulationTime::Get(float fraction) const {
  return m_time + fraction * m_tickDuration * m_timeScale;
}

// ---------------------------------------------------------------------------
// reTimer

static float ClockNow(float fraction) {
  if (!reSimulationTime::s_instance) zorFATAL("reTimer -- no simulation clock\n");
  return reSimulationTime::s_instance->Get(fraction);
}

void reTimer::Start(float fraction) {
  m_startTime = ClockNow(fraction);
  m_state = State_Running;
}

void reTimer::Stop(float fraction) {
  m_stopTime = ClockNow(fraction);
  m_state = State_Stopped;
}

void reTimer::Pause(float fraction) {
  if (m_state != State_Running) return;
  m_stopTime = ClockNow(fraction);
  m_state = State_Paused;
}

void reTimer::Resume(float fraction) {
  if (m_state != State_Paused) return;
  // Moving the start by the length of the pause hides it: started at 10, paused at 15 and resumed
  // at 20, the start becomes 15 and the timer reads 7 at 22.
  m_startTime += ClockNow(fraction) - m_stopTime;
  m_state = State_Running;
}

reTime reTimer::GetTime(float fraction) const {
  const float now = m_state == State_Running ? ClockNow(fraction) : m_stopTime;
  return reTime(now - m_startTime);
}

void reTimer::SetTime(const reTime& t, float fraction) {
  // Back-dates the start so that the timer reads t now and runs on: 1:30 set at clock 100 gives a
  // start of 10.
  m_startTime = ClockNow(fraction) - (float(t.milliseconds) / 1000.0f + float(t.seconds) +
                                      60.0f * float(t.minutes) + 3600.0f * float(t.hours));
  m_state = State_Running;
}
