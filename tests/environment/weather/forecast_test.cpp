// The weather forecast's walk, targets, smoothing and cursor; the
// scheduler's levels; the lightning's table rows and flash length.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "environment/GX_EnvironmentHooks.h"
#include "environment/GX_WeatherScheduler.h"
#include "foundation/ML_Random.h"
#include "race/RE_ReplayRandom.h"
#include "z8_restore.h"

namespace {

using Target = gxWeatherForecast::Target;

// Checks a weather forecast from its random walk to what the scheduler and lightning make of it.
// Forecast spaces targets over a session, walks a value from one to the next within bounds and
// smooths the result; GetValue then interpolates between targets with a cursor, and the scheduler
// turns the value into rain and wetness. The random draws come from a generator object that the
// tests create and seed but never pass in, so it must be alive before the calls. Tests predict the
// draws by running a second generator from the same state.
TEST(WeatherForecast, TargetCountsAndTimes) {
  const struct {
    float duration;
    int count;
  } cases[] = {{250, 2}, {300, 2}, {600, 5}, {1000, 10}, {1800, 20}, {5400, 20}, {0, 2}, {-50, 2}, {NAN, 2}};
  reReplayRandom random;
  random.SetSeed(11);
  for (const auto& c : cases) {
    EXPECT_EQ(gxWeatherForecast::TargetCount(c.duration), c.count) << c.duration;
    // Written as a negation so that NaN is skipped along with 0 and -50; for these only the count
    // of 2 is checked.
    if (!(c.duration > 0.0f)) continue;
    gxWeatherForecast f;
    f.Forecast(0.2f, 0.0f, 1.0f, -0.5f, c.duration);
    ASSERT_EQ(int(f.GetTargets().size()), c.count) << c.duration;
    for (int k = 0; k < c.count; ++k)
      EXPECT_FLOAT_EQ(f.GetTargets()[size_t(k)].time, float(k) * c.duration / float(c.count));
  }
  gxWeatherForecast f;
  f.Forecast(0.2f, 0.0f, 1.0f, -0.5f, 600.0f);
  // The step is duration over count, 600 / 5 = 120, so the last target stands one step before the
  // end of the session, not on it.
  const float times[] = {0, 120, 240, 360, 480};
  for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(f.GetTargets()[size_t(k)].time, times[k]);
  EXPECT_FLOAT_EQ(f.GetTargets()[0].value, 0.2f);  // the start value is kept
}

// With exponent 0 the step u^0 - 1 is 0 whatever the draw: the bands alone act.
TEST(WeatherForecast, WalkBands) {
  reReplayRandom random;
  const struct {
    float previous, lower, upper;
    float expected;  // < 0: pushed into (0.5, 0.9]
  } cases[] = {{0.47f, 0, 1, 0.45f}, {0.45f, 0, 1, 0.45f}, {0.65f, 0, 1, 0.65f}, {0.3f, 0, 0.2f, 0.2f},
               {0.1f, 0.83f, 1, 0.83f}, {0.5f, 0, 1, -1}, {0.6f, 0, 1, -1}};
  for (const auto& c : cases) {
    // The same seed for every case gives each the same draws, so only the previous value and the
    // bounds make the difference.
    random.SetSeed(1234);
    mlRandomGeneratorRange copy;
    copy.m_state = 1234;
    const float v = gxWeatherForecast::GenerateNextWeatherValue(c.previous, c.lower, c.upper, 0.0f);
    if (c.expected >= 0.0f) {
      EXPECT_FLOAT_EQ(v, c.expected) << c.previous;
      // The comma operator advances the copy twice and keeps the second result, which the real
      // state must match after a step that was not pushed.
      EXPECT_EQ(random.m_state, (copy.Advance(), copy.Advance())) << "two draws only, " << c.previous;
    } else {
      copy.Advance();
      copy.Advance();
      // The first two draws go to the step's size and sign; the third sets the push. From 0.5 the
      // push covers at most 0.8 * 0.5 = 0.4, hence the limit of 0.9.
      const float u3 = copy.GetRandomFloat();
      EXPECT_FLOAT_EQ(v, c.previous + u3 * 0.8f * (1.0f - c.previous)) << c.previous;
      EXPECT_GT(v, 0.5f);
      EXPECT_LE(v, 0.9f);
    }
  }
}

TEST(WeatherForecast, WalkStepAndSign) {
  reReplayRandom random;
  int ups = 0, downs = 0;
  for (unsigned seed = 0; seed < 40; ++seed) {
    random.SetSeed(seed * 1637u);
    mlRandomGeneratorRange copy;
    copy.m_state = seed * 1637u;
    const float u1 = copy.GetRandomFloat();
    // The second draw decides the sign: its upper half, from 32768, means minus.
    const bool minus = copy.Advance() >= 32768u;
    // Exponent 2: u^2 - 1 in [-1, 0], so +1 moves down and -1 up.
    const float raw = 0.3f + (minus ? -1.0f : 1.0f) * (u1 * u1 - 1.0f);
    float expected = raw < 0.0f ? 0.0f : (raw > 0.4f ? 0.4f : raw);
    if (expected > 0.45f && expected < 0.5f) expected = 0.45f;
    EXPECT_NEAR(gxWeatherForecast::GenerateNextWeatherValue(0.3f, 0.0f, 0.4f, 2.0f), expected, 1e-6f) << seed;
    (minus ? ups : downs)++;
  }
  // Both signs must have turned up among the 40 seeds, or the comparison above would have tried
  // just one branch.
  EXPECT_GT(ups, 0);
  EXPECT_GT(downs, 0);
  // A draw of 0 with a negative exponent is an infinite step: the bound holds it.
  random.SetSeed(0);
  mlRandomGeneratorRange probe;
  unsigned zero = 0;
  // Looks through all 16-bit states for one whose next draw is 0, to be used as the seed below.
  for (unsigned s = 0; s < 65536; ++s) {
    probe.m_state = s;
    if (probe.Advance() == 0) zero = s;
  }
  random.SetSeed(zero);
  const float v = gxWeatherForecast::GenerateNextWeatherValue(0.2f, 0.0f, 0.3f, -0.5f);
  // The sign of the infinite step is not predicted here, so either bound will do, but NaN or
  // infinity would fail.
  EXPECT_TRUE(v == 0.0f || v == 0.3f) << v;
}

TEST(WeatherForecast, SmoothingKeepsTheStartAndAveragesForward) {
  reReplayRandom random;
  random.SetSeed(5);
  gxWeatherForecast f;
  // Raw walk 0, 1, 1, ...: both bounds 1 clamp every step after the start.
  f.Forecast(0.0f, 1.0f, 1.0f, 0.5f, 600.0f);
  // Each value is the mean of the smoothed value before it and its own raw 1: (0 + 1) / 2 = 0.5,
  // then (0.5 + 1) / 2 = 0.75. The start stays 0 though it lies outside the bounds.
  const float expected[] = {0.0f, 0.5f, 0.75f, 0.875f, 0.9375f};
  ASSERT_EQ(f.GetTargets().size(), 5u);
  for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(f.GetTargets()[size_t(k)].value, expected[k]);
  // The maximum is taken after smoothing; the raw walk would give 1.
  EXPECT_FLOAT_EQ(f.GetMaxValue(), 0.9375f);
}

TEST(WeatherForecast, CursorReadsForwardBackwardAndPastTheEnd) {
  gxWeatherForecast f;
  // Without targets both the value and the maximum are 0.
  EXPECT_EQ(f.GetValue(10.0f), 0.0f);
  EXPECT_EQ(f.GetMaxValue(), 0.0f);
  f.SetTargets({{0, 0.2f}});
  EXPECT_EQ(f.GetValue(99.0f), 0.2f);
  f.SetTargets({{0, 0.0f}, {100, 1.0f}, {200, 0.5f}, {300, 0.5f}});
  EXPECT_FLOAT_EQ(f.GetValue(50.0f), 0.5f);
  EXPECT_FLOAT_EQ(f.GetValue(150.0f), 0.75f);
  // The cursor is the index of the target that starts the segment, here the one at 100 s.
  EXPECT_EQ(f.GetCursor(), 1u);
  EXPECT_FLOAT_EQ(f.GetValue(1000.0f), 0.5f);  // after the last target
  EXPECT_FLOAT_EQ(f.GetValue(25.0f), 0.25f);   // backwards: the cursor restarts
  EXPECT_EQ(f.GetCursor(), 0u);
  EXPECT_FLOAT_EQ(f.GetValue(100.0f), 1.0f);
  // Negative exponents never give a maximum below 0.
  f.SetTargets({{0, -0.3f}, {10, -0.1f}});
  // The larger value is -0.1, so the 0 shows that the search for the maximum starts from 0.
  EXPECT_EQ(f.GetMaxValue(), 0.0f);
}

TEST(WeatherForecast, NoEarlyRainCapsOnlyTheFirstFiveMinutes) {
  gxWeatherForecast f;
  // The targets at 299 and 300 pin the limit: the first is still capped, the second is not. The
  // low one at 120 shows that the cap never raises a value.
  f.SetTargets({{0, 0.9f}, {120, 0.3f}, {299, 0.6f}, {300, 0.95f}, {400, 0.2f}});
  f.NoEarlyRain();
  // 0.49 lies just below 0.5, above which the scheduler starts to rain.
  const float expected[] = {0.49f, 0.3f, 0.49f, 0.95f, 0.2f};
  for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(f.GetTargets()[size_t(k)].value, expected[k]);
}

TEST(WeatherScheduler, LevelsFromTheWeatherValue) {
  gxWeatherScheduler s;
  EXPECT_EQ(gxWeatherScheduler::s_instance, &s);
  const struct {
    float w, rain, wet;
  } cases[] = {{0, 0, 0}, {0.5f, 0, 0}, {0.55f, 0.1f, 0}, {0.6f, 0.2f, 0}, {0.7f, 0.4f, 0.5f}, {0.8f, 0.6f, 1},
               {1, 1, 1}, {1.3f, 1, 1}};
  // Rain rises from 0 at 0.5 to 1 at 1.0, and wetness from 0 at 0.6 to 1 at 0.8. At 0.7 that gives
  // 0.2 / 0.5 = 0.4 and 0.1 / 0.2 = 0.5; 1.3 shows that both stop at 1.
  for (const auto& c : cases) {
    s.SetWeatherValue(c.w);
    EXPECT_NEAR(s.GetRainIntensity(), c.rain, 1e-6f) << c.w;
    EXPECT_NEAR(s.GetGroundWetness(), c.wet, 1e-6f) << c.w;
  }
  // Update reads the installed forecast at the clock's time (no clock: 0 s).
  z8Restore restore;
  restore(gxWeatherScheduler::s_currentForecast);
  // Static because the lambda below captures nothing and so could not name an ordinary local.
  static gxWeatherForecast s_forecast;
  s_forecast.SetTargets({{0, 0.7f}, {100, 0.1f}});
  gxWeatherScheduler::s_currentForecast = [] { return &s_forecast; };
  s.Update();
  EXPECT_FLOAT_EQ(s.GetWeatherValue(), 0.7f);
  gxWeatherScheduler::s_currentForecast = nullptr;
  s.Reset();
  EXPECT_EQ(s.GetWeatherValue(), 0.0f);
}

TEST(Lightning, RowsByStrength) {
  gxLightning l(1.0f);
  const struct {
    float strength;
    int row;
  } cases[] = {{0, 0}, {0.33f, 0}, {0.34f, 1}, {0.66f, 1}, {0.67f, 2}, {0.999f, 2}, {1.0f, 2}};
  // The rows split the strength into three equal bands: 3 * 0.66 = 1.98 is still row 1 and 3 *
  // 0.67 = 2.01 is row 2. A strength of 1 would come to 3 and has to stay on the last row.
  for (const auto& c : cases) {
    l.SetStrength(c.strength);
    EXPECT_EQ(l.Row(), c.row) << c.strength;
  }
  // The strength is the general generator's first draw.
  mlRandom general;
  general.m_state = 321;
  mlRandomGeneratorRange copy;
  copy.m_state = 321;
  EXPECT_EQ(gxLightning(1.0f).GetStrength(), copy.GetRandomFloat());
}

TEST(Lightning, FlashFollowsItsRowAndEndsOnColumn31) {
  z8Restore restore;
  restore(gxEnvironmentHooks::s_playThunder);
  static int s_thunder;
  // Set again here because a static keeps its count if the test is repeated in one process.
  s_thunder = 0;
  gxEnvironmentHooks::s_playThunder = [] { ++s_thunder; };
  for (float strength : {0.0f, 0.5f, 1.0f}) {
    gxLightning l(1.0f);
    l.SetStrength(strength);
    l.Update();
    EXPECT_EQ(l.GetBrightness(), 0.0f);
    l.Activate();
    EXPECT_TRUE(l.IsActive());
    const int row = l.Row();
    int updates = 0;
    float previous = 0.0f;
    // The limit on updates turns a flash that never ends into a failure instead of a hang.
    while (l.IsActive() && updates < 1000) {
      previous = l.GetElapsed();
      l.Update();
      ++updates;
      if (l.IsActive()) {
        // Elapsed time picks the column: 0.5 s gives int(15.5) = 15. The update that ends the
        // flash is left out here and checked after the loop.
        const int column = std::min(31, int(31.0f * l.GetElapsed()));
        EXPECT_EQ(l.GetBrightness(), gxLightning::s_boltIntensityLookup[row][column]) << updates;
      }
    }
    // 1/50 s a field: it ends at the first update past the second.
    EXPECT_LE(previous, 1.0f);
    EXPECT_GT(l.GetElapsed(), 1.0f);
    // One update of slack, because fifty steps of 1/50 may add up to just over or just under 1 in
    // floating point.
    EXPECT_NEAR(updates, 50, 1);
    // The update that ends the flash still shows the last column; only the one after it goes dark.
    EXPECT_EQ(l.GetBrightness(), gxLightning::s_boltIntensityLookup[row][31]);
    l.Update();
    EXPECT_EQ(l.GetBrightness(), 0.0f);
  }
  // One thunder for each of the three flashes; the updates before and after a flash add none.
  EXPECT_EQ(s_thunder, 3);
  // A flash of no length shows its last column once and ends.
  gxLightning none(0.0f);
  none.Activate();
  none.Update();
  EXPECT_FALSE(none.IsActive());
  // The strength was drawn at random and not set, so the row has to be asked for.
  EXPECT_EQ(none.GetBrightness(), gxLightning::s_boltIntensityLookup[none.Row()][31]);
}

}  // namespace
