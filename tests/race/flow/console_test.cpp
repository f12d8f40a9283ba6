// The race console's timing messages: when the standings show in a race,
// the gaps (in time or in laps), who is told the gap to whom, and a lone
// car's splits against its own best.
#include <gtest/gtest.h>

#include "race/RE_CheckpointManager.h"
#include "race/flow/CO_CarEventListener.h"
#include "race/flow/CO_CarEventListenerForConsole.h"
#include "flow_fixture.h"

namespace flowtest {
namespace {

class ConsoleTest : public FlowTest {
 protected:
  void SetUp() override { coListenerSounds::s_checkpointSound = [] {}; }
  void TearDown() override { coListenerSounds::Reset(); }
  // Lines 0-2 with their ids.
  void MakeLines() {
    for (int i = 0; i < 3; ++i) {
      m_line[i] = new reCheckpoint();
      m_lines.AddCheckpoint(m_line[i], i);
    }
  }
  // Car c crosses line i on its lap `lap` at race time t.
  void Cross(int c, int lap, int i, float t) {
    coCarRaceStatus& s = r->m_status[c];
    s.m_lapCount = lap;
    s.m_checkpointStatus.m_current = m_line[i];
    s.SetCheckpointTime(i, reTime(t));
    r->m_cars[c].m_trackDistance = float(i) * 300.0f + 1.0f;
    m_listener.Execute(CarEvent_Checkpoint, &r->m_cars[c], nullptr);
  }
  std::vector<std::string> Take(int c) {
    std::vector<std::string> t = r->m_race.Texts(&r->m_cars[c]);
    r->m_race.consoles[&r->m_cars[c]] = gxHeadsUpDisplayConsole();
    return t;
  }
  reCheckpointManager m_lines;
  reCheckpoint* m_line[3] = {};
  coCarEventListenerForConsole m_listener;
};

TEST_F(ConsoleTest, StandingsInATenLapRace) {
  r->MakeCars({H, A, A, A});
  MakeLines();
  r->m_race.lapLimit = 10;
  float t = 0.0f;
  for (int lap = 1; lap <= 10; ++lap)
    for (int i = 0; i < 3; ++i) {
      t += 20.0f;  // more than 15 s since the previous line
      Cross(0, i == 0 ? lap + 1 : lap, i, t);
      const std::vector<std::string> texts = Take(0);
      const bool every = lap <= 3 || lap >= 7;
      const bool shown = every || i == 0;
      SCOPED_TRACE(testing::Message() << "lap " << lap << " line " << i);
      ASSERT_EQ(texts.size(), shown ? 4u : 0u);
      if (shown) {
        EXPECT_EQ(texts[0], "KEY_RACESTANDINGS");
        EXPECT_EQ(texts[1], "KEY_POS_1 CAR 1");
        EXPECT_EQ(texts[3], "KEY_POS_3 CAR 3");
      }
    }
}

TEST_F(ConsoleTest, NoStandingsUnderFourEntrantsOrWithinFifteenSeconds) {
  r->MakeCars({H, A, A});
  MakeLines();
  Cross(0, 2, 1, 20.0f);
  EXPECT_TRUE(Take(0).empty());
  Fresh();
  r->MakeCars({H, A, A, A});
  Cross(0, 2, 1, 10.0f);  // lines 0 and 2 never crossed: shown
  EXPECT_EQ(Take(0).size(), 4u);
  r->m_status[0].SetCheckpointTime(0, reTime(5.0f));
  Cross(0, 2, 1, 10.0f);  // 5 s after line 0: not again
  EXPECT_TRUE(Take(0).empty());
}

TEST_F(ConsoleTest, GapsToTheCarAheadAndTheLeaderToldOnlyTheSecondsGap) {
  r->MakeCars({H, H, H});
  MakeLines();
  r->m_race.lapLimit = 50;
  for (int c = 0; c < 3; ++c) r->m_standings.AssignPlace(&r->m_entrants[c], c);
  // Mid-race (no standings): the leader and the second pass line 1 at 100 s
  // and 101.5 s; the third, a lap down, at 130 s.
  for (int c = 0; c < 3; ++c) r->m_status[c].m_raceTime = reTime(90.0f);
  r->m_status[0].m_lapCount = 10;
  r->m_status[0].SetCheckpointTime(1, reTime(100.0f));
  r->m_status[0].SetCheckpointTime(0, reTime(80.0f));
  r->m_cars[0].m_trackDistance = 301.0f;
  r->m_status[1].SetCheckpointTime(0, reTime(81.0f));
  Cross(1, 10, 1, 101.5f);
  EXPECT_EQ(Take(1), std::vector<std::string>{"+1.500 "});   // no names with two players or more
  EXPECT_EQ(Take(0), std::vector<std::string>{"-1.500 "});   // the leader hears the gap back
  r->m_status[2].SetCheckpointTime(0, reTime(110.0f));
  r->m_cars[1].m_trackDistance = 301.0f;
  r->m_status[1].m_lapCount = 10;
  Cross(2, 9, 1, 130.0f);
  EXPECT_EQ(Take(2), std::vector<std::string>{"KEY_LAP"});
  EXPECT_TRUE(Take(1).empty()) << "only the leader is told a gap back";
  EXPECT_TRUE(Take(0).empty());
  r->m_status[1].m_lapCount = 11;
  Cross(2, 9, 1, 130.0f);
  EXPECT_EQ(Take(2), std::vector<std::string>{"KEY_NUM_LAPS"});
}

TEST_F(ConsoleTest, ALoneCarRacesItsOwnBest) {
  r->MakeCars({H});
  MakeLines();
  coCarRaceStatus& s = r->m_status[0];
  s.m_splitTimes[1] = reTime(30.0f);
  Cross(0, 1, 1, 30.0f);
  EXPECT_TRUE(Take(0).empty()) << "no best lap yet: nothing to compare";
  s.m_bestLap = s.m_lastLap = s.m_bestLapSplitTimes[0] = reTime(90.0f);
  Cross(0, 2, 0, 90.0f);
  EXPECT_TRUE(Take(0).empty()) << "the first lap is the best: no difference";
  s.m_bestLapSplitTimes[1] = reTime(30.0f);
  s.m_splitTimes[1] = reTime(30.25f);
  Cross(0, 2, 1, 120.25f);
  EXPECT_EQ(Take(0), std::vector<std::string>{"+0.250"});
  s.m_lastLap = reTime(89.5f);
  s.m_bestLap = reTime(90.0f);
  Cross(0, 3, 0, 180.0f);
  const std::vector<std::string> texts = Take(0);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "-0.500");
}

TEST_F(ConsoleTest, FinishNoticeOnEveryActiveView) {
  r->MakeCars({H, H});
  r->m_game.views[&r->m_cars[0]] = 0;
  r->m_game.views[&r->m_cars[1]] = 1;
  r->m_game.activeViews = 2;
  coRaceStateListenerForConsole l;
  l.Execute(6);
  EXPECT_TRUE(Take(0).empty());
  l.Execute(7);
  EXPECT_EQ(Take(0), std::vector<std::string>{"KEY_HUD_FINISH"});
  EXPECT_EQ(Take(1), std::vector<std::string>{"KEY_HUD_FINISH"});
}

}  // namespace
}  // namespace flowtest
