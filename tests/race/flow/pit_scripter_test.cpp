// Pit-stop scripts: the stop lengths a service gives, the fuel team's ten
// events, equal scripts from equal draws, the frame rounding of starts.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/ML_Random.h"
#include "race/flow/GX_PitScripter.h"
#include "z8_fatal.h"

namespace {

// The state table is shared and rewritten while scripts are built.
class PitScripterTest : public testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(m_saved, st_actorStateTable, sizeof m_saved);
    m_scripter.SetRandom(&m_random);
  }
  void TearDown() override { std::memcpy(st_actorStateTable, m_saved, sizeof m_saved); }
  static gxPitScripterOptions Options(float fuel, int t0, int t1, int t2, int t3, bool front, bool rear) {
    gxPitScripterOptions o;
    o.m_fuelTime = fuel;
    o.m_tyreOption[0] = t0;
    o.m_tyreOption[1] = t1;
    o.m_tyreOption[2] = t2;
    o.m_tyreOption[3] = t3;
    o.m_wingOption[0] = front;
    o.m_wingOption[1] = rear;
    return o;
  }
  // The end of an actor's last event.
  float End(int actor) const {
    const int n = m_scripter.GetEventCount(actor);
    const gxPitScripter::Event& e = m_scripter.GetEvent(actor, n - 1);
    return e.m_start + e.m_duration;
  }

  gxPitActorStateEntry m_saved[PitActorState_Count];
  mlRandomGeneratorRange m_random;
  gxPitScripter m_scripter;
};

TEST_F(PitScripterTest, StopLengthsByService) {
  struct Case {
    const char* what;
    gxPitScripterOptions options;
    float total;
  };
  const Case cases[] = {
      {"four tyres", Options(0, 1, 1, 1, 1, false, false), 4.8f},
      {"one tyre", Options(0, 0, 0, 1, 0, false, false), 4.8f},
      {"fuel 2 s, four tyres", Options(2.0f, 1, 1, 1, 1, false, false), 3.8f + 1.0f},
      {"fuel 6 s, four tyres", Options(6.0f, 1, 1, 1, 1, false, false), 3.8f + 3.0f},
      {"fuel 10.5 s, four tyres", Options(10.5f, 1, 1, 1, 1, false, false), 3.8f + 7.5f},
      {"fuel only 3 s", Options(3.0f, 0, 0, 0, 0, false, false), 3.9f},
      {"fuel only 0.25 s", Options(0.25f, 0, 0, 0, 0, false, false), 1.15f},
      // Step 2 becomes the wing's 6 s instead of the tyres' 2 s.
      {"front wing and tyres", Options(0, 1, 1, 1, 1, true, false), 4.8f + 4.0f},
      {"rear wing alone", Options(0, 0, 0, 0, 0, false, true), 4.8f + 4.0f},
      // A repair's 8 s wins over a change's 2 s.
      {"one repair, three changes", Options(0, 1, 2, 1, 1, false, false), 4.8f + 6.0f},
      {"repair and wing", Options(0, 2, 0, 0, 0, true, true), 4.8f + 6.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_scripter.CreateScript(c.options);
    EXPECT_NEAR(m_scripter.GetTotalTime(), c.total, 1e-4f);
    // Every crew's track ends within the stop but the lollipop man's, which
    // holds the pop down through the jack's last two steps once more.
    for (int a = PitActor_JackTeam; a < PitActor_Count; ++a)
      if (m_scripter.GetEventCount(a) > 0) EXPECT_LE(End(a), c.total + 1e-3f) << "actor " << a;
    float extra = 0.0f;
    if (m_scripter.GetEventCount(PitActor_JackTeam) == 7)
      for (int i = 4; i < 7; ++i) extra += m_scripter.GetEvent(PitActor_JackTeam, i).m_duration;
    EXPECT_NEAR(End(PitActor_Lollipop), c.total + extra, 1e-3f);
    // The modifier is added on top, whatever the service.
    gxPitScripterOptions longer = c.options;
    longer.m_timeModifier = 4.0f;
    m_scripter.CreateScript(longer);
    EXPECT_NEAR(m_scripter.GetTotalTime(), c.total + 4.0f, 1e-4f);
  }
}

TEST_F(PitScripterTest, FuelledJackUpUsesTenFuelEventsInOrder) {
  m_scripter.CreateScript(Options(8.0f, 1, 1, 1, 1, false, false));
  ASSERT_EQ(m_scripter.GetEventCount(PitActor_FuelTeam), 10);
  static const int order[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  float start = 0.0f;
  for (int i = 0; i < 10; ++i) {
    const gxPitScripter::Event& e = m_scripter.GetEvent(PitActor_FuelTeam, i);
    EXPECT_EQ(e.m_state, order[i]);
    EXPECT_EQ(e.m_actor, PitActor_FuelTeam);
    EXPECT_NEAR(e.m_start, start, 1e-5f);
    start += e.m_duration;
  }
  // The hose delivers the whole fuel time: filling states 3-7 together.
  float filling = 0.0f;
  for (int i = 2; i <= 6; ++i) filling += m_scripter.GetEvent(PitActor_FuelTeam, i).m_duration;
  EXPECT_GE(filling, 8.0f - 1e-4f);
  for (int a = 0; a < PitActor_Count; ++a) EXPECT_LE(m_scripter.GetEventCount(a), gxPitScripter::c_maxEvents);
  // The jack stands up for the whole of step 2, and the tyre guns work then.
  const gxPitScripter::Event& up = m_scripter.GetEvent(PitActor_JackTeam, 3);
  EXPECT_EQ(up.m_state, JTeam_JacksUp);
  EXPECT_EQ(m_scripter.GetEvent(PitActor_TyreTeam0, 4).m_state, TTeam_C_ChangingTyre);
}

TEST_F(PitScripterTest, EqualDrawsGiveEqualScriptsAndDrawsAreAlwaysTaken) {
  const gxPitScripterOptions o = Options(5.0f, 1, 2, 1, 0, true, false);
  m_random.m_state = 777;
  m_scripter.CreateScript(o);
  gxPitScripter first = m_scripter;
  const uint32_t after = m_random.m_state;
  EXPECT_NE(after, 777u);
  // A second script from another state in between still matches once the
  // draws are put back (table entries 3-7 are rebuilt each time).
  m_scripter.CreateScript(Options(1.0f, 0, 0, 0, 0, false, false));
  m_random.m_state = 777;
  m_scripter.CreateScript(o);
  EXPECT_EQ(m_random.m_state, after);
  EXPECT_EQ(std::memcmp(&first, &m_scripter, sizeof first), 0);
  // Zero slack everywhere: the master steps still draw.
  gxPitScripter::gxPitScripter_Step steps[3] = {{1, 1, 0}, {2, 2, 0}, {0, 0, 0}};
  const uint32_t before = m_random.m_state;
  EXPECT_FLOAT_EQ(m_scripter.DistributeTime(steps, 3, true, 0.0f), 3.0f);
  EXPECT_NE(m_random.m_state, before);
  EXPECT_FLOAT_EQ(steps[0].m_value, 1.0f);
  EXPECT_FLOAT_EQ(steps[1].m_value, 2.0f);
}

TEST_F(PitScripterTest, DistributeTimeKeepsTheTotalAndTheLimits) {
  for (uint32_t seed : {1u, 99u, 4096u, 65000u}) {
    m_random.m_state = seed;
    gxPitScripter::gxPitScripter_Step steps[4] = {{0.5f, 1.5f, 0}, {0, 2, 0}, {1, 1, 0}, {0.2f, 5, 0}};
    // Without extra the time given is the total; with it, time on top of the minima.
    const float total = m_scripter.DistributeTime(steps, 4, false, 4.0f);
    EXPECT_FLOAT_EQ(total, 4.0f);
    float sum = 0.0f;
    for (const auto& s : steps) {
      EXPECT_GE(s.m_value, s.m_minimum - 1e-5f);
      EXPECT_LE(s.m_value, s.m_maximum + 1e-5f);
      sum += s.m_value;
    }
    EXPECT_NEAR(sum, 4.0f, 1e-4f);
    EXPECT_FLOAT_EQ(m_scripter.DistributeTime(steps, 4, true, 1.0f), 1.0f + 1.7f);
  }
}

TEST_F(PitScripterTest, StartsRoundToWholeFrames) {
  gxPitScripterOptions o = Options(3.3f, 0, 0, 0, 0, false, false);
  o.m_frameTime = 0.02f;
  m_scripter.CreateScript(o);
  for (int a = 0; a < PitActor_Count; ++a) {
    const int n = m_scripter.GetEventCount(a);
    for (int i = 0; i < n; ++i) {
      const gxPitScripter::Event& e = m_scripter.GetEvent(a, i);
      const float frames = e.m_start / 0.02f;
      EXPECT_NEAR(frames, float(int(frames + 0.5f)), 1e-3f) << a << " " << i;
      if (i + 1 < n) EXPECT_NEAR(e.m_start + e.m_duration, m_scripter.GetEvent(a, i + 1).m_start, 1e-5f);
    }
  }
  // No frame time: starts stay the running sums (no division by zero).
  o.m_frameTime = 0.0f;
  m_scripter.CreateScript(o);
  const gxPitScripter::Event& hose = m_scripter.GetEvent(PitActor_FuelTeam, 2);
  EXPECT_NEAR(hose.m_start, m_scripter.GetEvent(PitActor_FuelTeam, 0).m_duration +
                                m_scripter.GetEvent(PitActor_FuelTeam, 1).m_duration,
              1e-6f);
}

TEST_F(PitScripterTest, AnEleventhEventIsFatal) {
  for (int i = 0; i < gxPitScripter::c_maxEvents; ++i) m_scripter.AddEvent(PitActor_FuelTeam, FTeam_BackAway, 0.1f);
  EXPECT_FATAL(m_scripter.AddEvent(PitActor_FuelTeam, FTeam_Finished, 0.1f), "actor 2 .*state 10");
}

}  // namespace
