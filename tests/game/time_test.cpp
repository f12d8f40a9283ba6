// Race times, the simulation clock and timers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "game/RE_Time.h"

namespace {

#include "tests/z8_fatal.h"

std::string Text(const reTime& t, reTime::Format f, bool sign = false, const char* prefix = "") {
  char buffer[64];
  return t.ToString(buffer, f, prefix, sign);
}

void ExpectTime(const reTime& t, int h, int m, int s, int ms) {
  EXPECT_EQ(t.hours, h);
  EXPECT_EQ(t.minutes, m);
  EXPECT_EQ(t.seconds, s);
  EXPECT_EQ(t.milliseconds, ms);
}

TEST(ReTime, FromFloatSecondsTruncates) {
  ExpectTime(reTime(83.5f), 0, 1, 23, 500);
  ExpectTime(reTime(3725.5f), 1, 2, 5, 500);
  ExpectTime(reTime(-1.5f), 0, 0, -1, -500);
  // 1.3 is just below 1.3 in single precision: the millisecond is lost.
  ExpectTime(reTime(1.3f), 0, 0, 1, 299);
  EXPECT_FLOAT_EQ(reTime(1, 2, 5, 500).ConvertToSeconds(), 3725.5f);
}

TEST(ReTime, PrintForms) {
  struct Case {
    float seconds;
    reTime::Format format;
    const char* text;
  };
  const Case cases[] = {
      {83.5f, reTime::Format_MinSec, "1:23"},
      {83.5f, reTime::Format_MinSecMilli, "1:23.500"},
      {83.5f, reTime::Format_HourMinSec, "0:01:23"},
      {83.5f, reTime::Format_HourMinSecMilli, "0:01:23.500"},
      {83.5f, reTime::Format_Compact, "1:23.500"},
      {5.25f, reTime::Format_Compact, "5.250"},
      {3725.5f, reTime::Format_HourMinSecMilli, "1:02:05.500"},
      {3725.5f, reTime::Format_Compact, "1:02:05.500"},
      {3725.5f, reTime::Format_MinSec, "59:59.999"},
      {3725.5f, reTime::Format_MinSecMilli, "59:59.999"},
      {0.0f, reTime::Format_Compact, "0.000"},
      {725.0f, reTime::Format_MinSec, "12:05"},
      {36000.0f, reTime::Format_HourMinSec, "10:00:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(reTime(c.seconds), c.format), c.text) << c.seconds << " form " << c.format;
}

TEST(ReTime, SignsAndPrefix) {
  EXPECT_EQ(Text(reTime(), reTime::Format_Compact, true), "+0.000");
  const reTime minusOne = reTime(1.0f) - reTime(2.0f);
  ExpectTime(minusOne, -1, 59, 59, 0);
  EXPECT_EQ(Text(minusOne, reTime::Format_MinSecMilli, true), "-0:01.000");
  EXPECT_EQ(Text(minusOne, reTime::Format_MinSecMilli, false), "0:01.000");
  EXPECT_EQ(Text(reTime(83.5f), reTime::Format_MinSecMilli, true, "LAP "), "LAP +1:23.500");
  // The "too long" form drops the prefix and the sign.
  EXPECT_EQ(Text(reTime(3725.5f), reTime::Format_MinSec, true, "LAP "), "59:59.999");
  char buffer[32];
  EXPECT_STREQ(TimeToString(minusOne, buffer, reTime::Format_Compact, ">"), ">1.000");
}

TEST(ReTime, InvalidFormatIsFatal) {
  char buffer[32];
  EXPECT_FATAL(reTime().ToString(buffer, reTime::Format(5), "", false),
              "reTime::ToString: invalid format argument");
}

TEST(ReTime, ArithmeticAndComparison) {
  ExpectTime(reTime(0, 59, 59, 999) + reTime(0, 0, 0, 1), 1, 0, 0, 0);
  ExpectTime(reTime(0, 0, 0, 2500) + reTime(0, 0, 0, 600), 0, 0, 3, 100);  // carries repeat
  ExpectTime(reTime(1, 0, 0, 0) - reTime(0, 0, 0, 1), 0, 59, 59, 999);
  ExpectTime(reTime(0, 0, 5, 0) - reTime(0, 0, 7, 250), -1, 59, 57, 750);
  reTime t(0, 1, 0, 0);
  t += reTime(0, 0, 30, 0);
  t -= reTime(0, 0, 45, 0);
  ExpectTime(t, 0, 0, 45, 0);

  EXPECT_TRUE(reTime(0, 1, 0, 0) > reTime(0, 0, 59, 999));
  EXPECT_TRUE(reTime(0, 0, 1, 1) < reTime(0, 0, 1, 2));
  EXPECT_TRUE(reTime(-1, 59, 59, 0) < reTime());
  EXPECT_TRUE(reTime(0, 1, 2, 3) == reTime(0, 1, 2, 3));
  EXPECT_TRUE(reTime(0, 1, 2, 3) != reTime(0, 1, 2, 4));
  EXPECT_FALSE(reTime(0, 1, 2, 3) < reTime(0, 1, 2, 3));
}

TEST(ReTime, ScalingAndRatio) {
  ExpectTime(reTime(0, 1, 0, 0) * 1.5f, 0, 1, 30, 0);
  ExpectTime(reTime(0, 1, 0, 0) / 4.0f, 0, 0, 15, 0);
  ExpectTime(reTime(0, 59, 0, 0) * 2.0f, 1, 58, 0, 0);
  ExpectTime(reTime(0, 0, 1, 0) * 0.0015f, 0, 0, 0, 1);  // truncated
  EXPECT_FLOAT_EQ(reTime(0, 0, 30, 0) / reTime(0, 1, 0, 0), 0.5f);
  EXPECT_EQ(reTime(1000, 0, 0, 0).TotalMilliseconds(), 3600000000ll);
}

// Times from data can be anything a float holds: beyond 32-bit seconds (and
// hours) they saturate, NaN is zero.
TEST(ReTime, OutOfRangeSaturates) {
  const reTime low(-1e38f);
  EXPECT_EQ(low, reTime(-2147483520.0f));
  EXPECT_EQ(-596523, low.hours);
  EXPECT_EQ(reTime(1e38f), reTime(2147483520.0f));
  EXPECT_EQ(596523, reTime(INFINITY).hours);
  ExpectTime(reTime(NAN), 0, 0, 0, 0);
  EXPECT_EQ(INT32_MAX, (reTime(1, 0, 0, 0) * 1e30f).hours);
  EXPECT_EQ(-INT32_MAX, (reTime(1, 0, 0, 0) * -1e30f).hours);
  EXPECT_EQ(INT32_MAX, (reTime(1, 0, 0, 0) / 0.0f).hours);
  ExpectTime(reTime(1, 0, 0, 0) * NAN, 0, 0, 0, 0);
}

TEST(ReTime, NormalisingKeepsHoursModulo99) {
  reTime t(0, 0, 0, 1500);
  t.NormaliseAfterRead();
  ExpectTime(t, 0, 0, 1, 500);
  reTime u(99, 0, 0, 0);
  u.NormaliseAfterRead();
  ExpectTime(u, 0, 0, 0, 0);
  reTime v(98, 59, 59, 1000);
  v.NormaliseAfterRead();
  ExpectTime(v, 0, 0, 0, 0);
  reTime w(0, 130, 75, 0);
  w.NormaliseAfterRead();
  ExpectTime(w, 2, 11, 15, 0);
  // A carry into a field at its limit (a damaged file) does not overflow.
  reTime x(INT32_MAX, 60, 0, 0);
  x.NormaliseAfterRead();
  ExpectTime(x, 2147483648ll % 99, 0, 0, 0);
  reTime y(0, 0, INT32_MAX, 1000);
  y.NormaliseAfterRead();
  ExpectTime(y, 48, 14, 8, 0);
  reTime z(INT32_MIN, -60, 0, 0);
  z.NormaliseAfterRead();
  ExpectTime(z, -(2147483649ll % 99), 0, 0, 0);
}

TEST(ReTime, SerialisesFourIntegersAndNormalisesOnRead) {
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    reTime t(99, 1, 2, 1500);
    t.Serialise(s);
  }
  const std::string& bytes = out.Bytes();
  ASSERT_EQ(bytes.size(), 4u + 16u);
  EXPECT_EQ(bytes.substr(0, 4), "BREM");
  EXPECT_EQ(uint8_t(bytes[4]), 99);
  EXPECT_EQ(uint8_t(bytes[16]), 1500 & 0xFF);
  EXPECT_EQ(uint8_t(bytes[17]), 1500 >> 8);

  bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
  bqSerialiser s(in);
  reTime r;
  r.Serialise(s);
  EXPECT_TRUE(in.Good());
  ExpectTime(r, 0, 1, 3, 500);
}

TEST(PrintIntegerFast, FixedDigits) {
  char out[8];
  PrintIntegerFast(out, 7, 3);
  EXPECT_STREQ(out, "007");
  PrintIntegerFast(out, 1234, 2);
  EXPECT_STREQ(out, "34");
  PrintIntegerFast(out, 0, 1);
  EXPECT_STREQ(out, "0");
}

// ---------------------------------------------------------------------------

TEST(SimulationClock, TicksAndFractions) {
  reSimulationTime clock;
  EXPECT_EQ(reSimulationTime::s_instance, &clock);
  clock.SetTickDuration(0.02f);
  const float expected[] = {0.0f, 0.02f, 0.04f};
  for (float e : expected) {
    clock.Tick(1.0f);  // the argument is unused once a duration is set
    EXPECT_FLOAT_EQ(clock.Get(0.0f), e);
  }
  EXPECT_EQ(clock.GetTickCount(), 3);
  EXPECT_FLOAT_EQ(clock.Get(1.0f), 0.06f);

  clock.Reset();
  EXPECT_FLOAT_EQ(clock.GetTickDuration(), 0.0f);
  clock.Tick(0.02f);  // a reset clock takes its first argument as the duration
  EXPECT_FLOAT_EQ(clock.GetTickDuration(), 0.02f);
  EXPECT_FLOAT_EQ(clock.Get(0.5f), 0.01f);
  clock.Tick(0.5f);
  EXPECT_FLOAT_EQ(clock.Get(0.0f), 0.02f);
}

TEST(SimulationClock, ScaleAndDurationChanges) {
  reSimulationTime clock;
  clock.SetTickDuration(0.1f);
  clock.Tick(0.0f);
  clock.Tick(0.0f);
  clock.Tick(0.0f);  // time 0.2
  // A scale without a new duration rescales every tick since the last change.
  clock.SetTickTimeScale(2.0f);
  clock.Tick(0.0f);
  EXPECT_FLOAT_EQ(clock.Get(0.0f), 0.6f);
  // A new duration starts from the current time.
  clock.SetTickDuration(0.05f);
  clock.Tick(0.0f);
  EXPECT_FLOAT_EQ(clock.Get(0.0f), 0.6f);
  clock.Tick(0.0f);
  EXPECT_FLOAT_EQ(clock.Get(0.0f), 0.7f);
  EXPECT_FLOAT_EQ(clock.Get(0.5f), 0.75f);

  // Recomputed from the base: no drift after many ticks.
  reSimulationTime other;
  other.SetTickDuration(0.02f);
  for (int i = 0; i < 50001; ++i) other.Tick(0.0f);
  EXPECT_FLOAT_EQ(other.Get(0.0f), 1000.0f);
}

TEST(SimulationClock, InstanceClearsOnDestruction) {
  { reSimulationTime clock; }
  EXPECT_EQ(reSimulationTime::s_instance, nullptr);
  reTimer timer;
  EXPECT_FATAL(timer.Start(0.0f), "no simulation clock");
}

class TimerTest : public testing::Test {
 protected:
  void SetUp() override { m_clock.SetTickDuration(0.5f); }
  void Advance(int ticks) {
    for (int i = 0; i < ticks; ++i) m_clock.Tick(0.0f);
  }
  reSimulationTime m_clock;
};

TEST_F(TimerTest, StopwatchStates) {
  reTimer timer;
  EXPECT_EQ(timer.GetState(), reTimer::State_Stopped);
  ExpectTime(timer.GetTime(0.0f), 0, 0, 0, 0);
  Advance(1);  // time 0
  timer.Start(0.0f);
  Advance(4);  // time 2.0
  ExpectTime(timer.GetTime(0.0f), 0, 0, 2, 0);
  ExpectTime(timer.GetTime(0.5f), 0, 0, 2, 250);

  timer.Pause(0.0f);
  EXPECT_EQ(timer.GetState(), reTimer::State_Paused);
  Advance(10);  // 5 clock seconds paused
  ExpectTime(timer.GetTime(0.0f), 0, 0, 2, 0);
  timer.Pause(0.0f);  // only while running: the pause is not moved
  timer.Resume(0.0f);
  Advance(2);
  ExpectTime(timer.GetTime(0.0f), 0, 0, 3, 0);  // 5 s less than the clock span

  timer.Stop(0.0f);
  Advance(4);
  ExpectTime(timer.GetTime(0.0f), 0, 0, 3, 0);
  timer.Resume(0.0f);  // only when paused
  EXPECT_EQ(timer.GetState(), reTimer::State_Stopped);
}

TEST_F(TimerTest, SetTimeRunsFromTheGivenTime) {
  reTimer timer;
  Advance(3);
  timer.SetTime(reTime(0, 1, 30, 0), 0.0f);
  EXPECT_EQ(timer.GetState(), reTimer::State_Running);
  Advance(2);
  ExpectTime(timer.GetTime(0.0f), 0, 1, 31, 0);
}

}  // namespace
