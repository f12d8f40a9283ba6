// The meta-game state record through text and binary, and the records a
// replay or development file may hold that would overrun the slots.
#include <gtest/gtest.h>

#include <cstdlib>

#include "metagame_fixture.h"
#include "z8_fatal.h"

namespace {

// Saves the meta-game state, disturbs it, loads it back and compares. Fill starts a championship
// with known values, Scramble switches to another mode and alters what the record should restore,
// and Check expects exactly what Fill set, so a change to one of them usually needs a change to
// the others. ReplaceAfter damages a single value in a text record for the fatal cases. The last
// test uses hooks to imitate a running race and looks at the race index that is written.
class StateTest : public MetaGameTest {
 protected:
  void SetUp() override {
    MetaGameTest::SetUp();
    StartManager();
  }

  // A championship with three entrants, points, a tally and option changes.
  void Fill() {
    m_manager->StartupMetaGame(2);
    mgMetaGame& g = Current();
    ASSERT_TRUE(g.AddEntrant(Player(0, 1)));
    ASSERT_TRUE(g.AddEntrant(AI(2)));
    mgEntrant ghost(m_world->GetDriver(0), nullptr, reEntrant::Type_Ghost, nullptr);
    ASSERT_TRUE(g.AddEntrant(ghost));
    // The second entrant gets more points than the first, so the standings order differs from the
    // entry order and Check can tell them apart.
    g.GetEntrant(1)->SetPoints(10);
    g.GetEntrant(0)->SetPoints(6);
    g.AddPlacingToTally(g.GetEntrant(1), 0);
    g.AddPlacingToTally(g.GetEntrant(0), 1);
    g.SetCurrentMetaRace(1);
    g.GetMetaRace(0)->SetEnabled(false);
    g.SetLink(true);
    g.SetPlayerCount(1);
    g.SetEntrantLimit(18);
    mgOptions::SetMusicVolume(3);
    mgOptions::SetDamage(1);
    m_world->GetTeam(3)->SetLastSeasonResult(9);
  }

  void Check() {
    // Tested first, and fatally, because the checks below go through Current() and would otherwise
    // examine another mode.
    ASSERT_EQ(2, m_manager->GetCurrentType());
    mgMetaGame& g = Current();
    ASSERT_EQ(3, g.GetEntrantCount());
    EXPECT_EQ(m_world->GetDriver(2), g.GetEntrant(1)->GetDriver());
    EXPECT_EQ(10, g.GetEntrant(1)->GetPoints());
    EXPECT_EQ(reEntrant::Type_Ghost, g.GetEntrant(2)->GetType());
    EXPECT_EQ(g.GetEntrant(0), g.GetPlayerEntrant(1));
    // Loading must also register the entrants again, so that a lookup by id finds these very
    // objects.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(g.GetEntrant(i), reEntrant::GetEntrantByID(i));
    EXPECT_EQ(1, g.GetPlacingTally(g.GetEntrant(1), 0));
    EXPECT_EQ(1, g.GetPlacingTally(g.GetEntrant(0), 1));
    EXPECT_EQ(1, g.GetCurrentMetaRaceIndex());
    EXPECT_FALSE(g.GetMetaRace(0)->IsEnabled());
    // Compared by pointer: the record has to lead back to the world's own track, not to a copy of
    // it.
    EXPECT_EQ(m_world->GetTrack(zorString("RSM")), g.GetMetaRace(1)->GetTrack());
    EXPECT_TRUE(g.GetLink());
    EXPECT_EQ(1, g.GetPlayerCount());
    EXPECT_EQ(18, g.GetEntrantLimit());
    EXPECT_EQ(1, g.GetEntrantCount(reEntrant::Type_Ghost));
    EXPECT_EQ(3, mgOptions::GetMusicVolume());
    EXPECT_EQ(1, mgOptions::GetDamage());
    EXPECT_EQ(9, m_world->GetTeam(3)->GetLastSeasonResult());
    ASSERT_EQ(3, g.EndEntrantStandings() - g.BeginEntrantStandings());
    EXPECT_EQ(g.GetEntrant(1), *g.BeginEntrantStandings());
  }

  void Scramble() {
    // Another mode current and other values, all of which the record restores.
    m_manager->ShutdownMetaGame();
    m_manager->StartupMetaGame(1);
    ASSERT_TRUE(Current().AddEntrant(AI(5)));
    // These values differ from those in Fill (music 3, damage 1, team result 9), so one that is
    // not restored makes Check fail.
    m_manager->GetOptionsManager()->GetMasterUniversalOptions().m_musicVolume = 9;
    m_manager->GetOptionsManager()->GetMasterGameModeOptions(2).m_damage = 0;
    m_world->GetTeam(3)->SetLastSeasonResult(4);
  }
};

// Replaces the token after the first match of label at or beyond start: "RaceCount 2" with the
// value 18 becomes "RaceCount 18". The label also matches inside longer words, so a short one
// needs a start offset.
std::string ReplaceAfter(std::string text, const std::string& label, const std::string& value, size_t start = 0) {
  const size_t at = text.find(label, start);
  EXPECT_NE(std::string::npos, at) << label;
  size_t from = at + label.size();
  while (from < text.size() && (text[from] == ' ' || text[from] == '\t')) ++from;
  size_t to = from;
  while (to < text.size() && text[to] != '\n' && text[to] != ' ') ++to;
  return text.replace(from, to - from, value);
}

}  // namespace

TEST_F(StateTest, RoundTripInTextAndBinary) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    Fill();
    const std::string record = WriteState(binary);
    Scramble();
    // Read before loading, because the load takes this id away: the restored championship uses ids
    // 0 to 2 itself.
    const int32_t quickID = Current().GetEntrant(0)->GetID();
    ReadState(record, binary);
    EXPECT_EQ(0, quickID);
    // The quick race's entrant gave its id up.
    EXPECT_EQ(-1, m_manager->GetMetaGame(1)->GetEntrant(0)->GetID());
    Check();
    // Saving again must give the same record, which also covers fields that Check does not look
    // at.
    EXPECT_EQ(record, WriteState(binary));
    // Leaves no mode running, so that Fill can start the championship again in the next pass.
    m_manager->ShutdownMetaGame();
  }
}

TEST_F(StateTest, OverrunningCountsAndTypesAreFatal) {
  Fill();
  const std::string record = WriteState(false);
  // 18 and 23 are one above the limits of 17 races and 22 entrants; a negative count is refused as
  // well.
  EXPECT_FATAL(ReadState(ReplaceAfter(record, "RaceCount", "18"), false),
               "mgMetaGame::Serialise -- Championship record holds 18 races \\(at most 17\\)");
  EXPECT_FATAL(ReadState(ReplaceAfter(record, "RaceCount", "-3"), false), "holds -3 races");
  EXPECT_FATAL(ReadState(ReplaceAfter(record, "EntrantCount", "23"), false),
               "mgMetaGame::Serialise -- Championship record holds 23 entrants \\(at most 22\\)");
  EXPECT_FATAL(ReadState(ReplaceAfter(record, "GameType", "16"), false), "game type 16 has no meta game");
  // Starts at the second entrant's block, since a search for "Type" from the beginning would
  // already match inside "GameType".
  const size_t second = record.find("reEntrant", record.find("reEntrant") + 1);
  ASSERT_NE(std::string::npos, second);
  EXPECT_FATAL(ReadState(ReplaceAfter(record, "Type", "9", second), false),
               "reEntrant::Serialise -- entrant type 9 out of range");
}

TEST_F(StateTest, SeriesSavedDuringItsRaceResumesAtTheNext) {
  Fill();
  // Static so that the hook's lambda, which captures nothing, can read it while the loop changes
  // it.
  static bool s_started;
  mgMetaGameHooks::s_racePhaseExists = [] { return true; };
  mgRaceHooks::s_hasRaceSession = [] { return true; };
  mgRaceHooks::s_getRaceSessionStartCount = [] { return s_started ? 1 : 0; };
  struct Case {
    bool started;
    int32_t current, stored;
  };
  // Two races: after the last one the series wraps to the first.
  const Case cases[] = {{true, 0, 1}, {true, 1, 0}, {false, 1, 1}};
  // With two races, a started race 0 is stored as 1, and a race 1 that has not started stays 1.
  for (const Case& c : cases) {
    s_started = c.started;
    Current().SetCurrentMetaRace(c.current);
    const std::string record = WriteState(false);
    const size_t at = record.find("CurrentRace");
    ASSERT_NE(std::string::npos, at);
    // The 11 skips the letters of "CurrentRace"; atoi then passes over the blanks and stops after
    // the digits.
    EXPECT_EQ(c.stored, std::atoi(record.c_str() + at + 11)) << c.current << (c.started ? " started" : "");
  }
  // A mode that is no series stores its current race as it is.
  m_manager->ShutdownMetaGame();
  m_manager->StartupMetaGame(1);
  // Set again because the last case left it false; the race counts as started, so only the kind of
  // mode differs.
  s_started = true;
  Current().SetCurrentMetaRace(0);
  const std::string record = WriteState(false);
  EXPECT_EQ(0, std::atoi(record.c_str() + record.find("CurrentRace") + 11));
}
