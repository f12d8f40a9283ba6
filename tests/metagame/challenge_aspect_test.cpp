// The Challenge object: its weather before the race, and in the race each
// goal turned into the race's scripts and session set-up, in step order.
#include <gtest/gtest.h>

#include "metagame/MG_ScenarioAspectChallenge.h"
#include "metagame_fixture.h"
#include "recording_race_link.h"
#include "z8_fatal.h"

namespace {

// Loads small scenario files holding one Challenge object and compares the calls recorded by the
// race link with an expected list, so both the calls and their order are checked. SetUp starts
// meta-game 8 with six AI entrants and marks the link as in game; Apply then writes the file,
// clears the log, loads through the world's scenario loader and hands back the log. Turning inGame
// off moves the same load to the stage before the race, where the weather option is checked
// instead. The last test needs no fixture and checks SecondsToTime alone.
class ChallengeAspectTest : public MetaGameTest {
 protected:
  void SetUp() override {
    MetaGameTest::SetUp();
    mgMetaGameHooks::s_createMetaGame = nullptr;
    StartManager();
    m_manager->StartupMetaGame(8);
    // Entrants: drivers 0-5, teams 0, 0, 1, 1, 2, 2.
    Current().SetEntrantLimit(22);
    // The order of adding matters, because the StartingLap rows expect the entrants in this order.
    // Driver 0 appears in the logs as VERRANE, the others as D1 to D5.
    for (int32_t d = 0; d < 6; ++d) {
      mgDriver* driver = mgWorld::s_instance->GetDriver(d);
      ASSERT_TRUE(Current().AddEntrant(mgEntrant(driver, driver->GetTeam(), reEntrant::Type_AI, nullptr)));
    }
    m_link.inGame = true;
  }
  std::vector<std::string> Apply(const std::string& fields) {
    Put("Metagame/challenge.scn", "Challenge\n" + fields);
    // Cleared just before the load, so the result holds this load's calls and nothing from an
    // earlier row.
    m_link.log.clear();
    mgWorld::s_instance->GetScenarioLoader()->Load(zorString("metagame/challenge.scn"), nullptr, true);
    return m_link.log;
  }
  RecordingRaceLink m_link;
};

typedef std::vector<std::string> Log;
const std::string c_lapsOff = "LapLimited 0";  // step 2 always states the flag

TEST_F(ChallengeAspectTest, EachGoalBecomesItsScriptsAndSessionSetUp) {
  // Places count from 1 in the file and from 0 in the scripts, so FinishPlace 1 becomes
  // FinishAtMost 0. Times reach the link in milliseconds: 3 minutes give 3 * 60 * 1000 = 180000.
  // AIControlPeriod drops its fraction first, so 4.9 becomes 4000. Two goals that share a script
  // add it once, as Add 6 and Add 12 show.
  const struct {
    const char* fields;
    Log log;
  } cases[] = {
      {"", {c_lapsOff}},
      {"\tStayOnTrack t\n", {"Add 0", c_lapsOff}},
      {"\tLapLimited t\n\tLapLimit 4\n", {"LapLimited 1", "Add 2", "LapLimit 4"}},
      {"\tTimeLimited t\n", {c_lapsOff, "Add 1"}},
      {"\tTimeLimitMinutes 3\n", {c_lapsOff, "Timed 180000"}},
      {"\tCustomCarPlacements metagame/none.cfg\n", {c_lapsOff, "Rolling"}},
      {"\tAIControlUntilStartLine t\n", {c_lapsOff, "Add 3"}},
      {"\tAIControlPeriod 4.9\n", {c_lapsOff, "AIPeriod 4000", "Add 4"}},
      {"\tFinishPlace 1\n", {c_lapsOff, "FinishAtMost 0", "Add 5"}},
      {"\tWorstPlace 5\n\tAttainPlace 3\n", {c_lapsOff, "PlaceAtMost 4", "Add 6", "PlaceBetterThan 2"}},
      {"\tAttainPlace 3\n", {c_lapsOff, "PlaceBetterThan 2", "Add 6"}},
      {"\tBeatDriver 3\n", {c_lapsOff, "Target 7 D3", "Add 7"}},
      {"\tBeatDriver 17\n", {c_lapsOff}},  // nobody drives 17: no script
      {"\tBeatTeam1 1\n\tBeatTeam2 2\n",
       {c_lapsOff, "Target 8 D2", "Add 8", "Target 9 D3", "Add 9", "Target 10 D4", "Add 10", "Target 11 D5", "Add 11"}},
      {"\tTimeLimitMinimumSeconds 60\n", {c_lapsOff, "Minimum 60000", "Add 12"}},
      {"\tTimeLimitMaximumSeconds 90\n", {c_lapsOff, "Maximum 90000", "Timed 90000", "Add 12"}},
      {"\tTimeLimitMinimumSeconds 60\n\tTimeLimitMaximumSeconds 3725\n",
       {c_lapsOff, "Minimum 60000", "Add 12", "Maximum 3725000", "Timed 3725000"}},
      {"\tDriverRankingMethod qualify\n", {c_lapsOff, "Ranking 1"}},
      {"\tDriverRankingMethod RACE\n", {c_lapsOff, "Ranking 0"}},
      {"\tDefaultLapNumber 2\n",
       {c_lapsOff, "StartingLap VERRANE 2", "StartingLap D1 2", "StartingLap D2 2", "StartingLap D3 2",
        "StartingLap D4 2", "StartingLap D5 2"}},
      // Scripts are added in step order, whatever the file's order.
      {"\tDefaultLapNumber 1\n\tFinishPlace 2\n\tStayOnTrack t\n",
       {"Add 0", c_lapsOff, "FinishAtMost 1", "Add 5", "StartingLap VERRANE 1", "StartingLap D1 1", "StartingLap D2 1",
        "StartingLap D3 1", "StartingLap D4 1", "StartingLap D5 1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.log, Apply(c.fields)) << c.fields;
}

// BeatTeam1 is served first, whatever team it names: team 2 fills targets 8 and 9 with D4 and D5,
// then team 1 fills 10 and 11 with D2 and D3. Driver 9, third in team 1, finds no target left.
TEST_F(ChallengeAspectTest, TeamGoalsBeyondFourDriversArePassedOver) {
  // A third driver in team 1.
  mgDriver* extra = mgWorld::s_instance->GetDriver(9);
  ASSERT_TRUE(Current().AddEntrant(mgEntrant(extra, mgWorld::s_instance->GetTeam(1), reEntrant::Type_AI, nullptr)));
  const Log log = Apply("\tBeatTeam1 2\n\tBeatTeam2 1\n");
  EXPECT_EQ((Log{c_lapsOff, "Target 8 D4", "Add 8", "Target 9 D5", "Add 9", "Target 10 D2", "Add 10", "Target 11 D3",
                 "Add 11"}),
            log);
}

TEST_F(ChallengeAspectTest, AMissingPlacementFileOrAnUnknownRankingIsFatal) {
  // A normalised-placements file that cannot be opened is fatal; a custom
  // one is passed over (the rolling start is set either way, in the table).
  EXPECT_FATAL(Apply("\tNormalisedCarPlacements metagame/missing.scn\n"),
               "couldn't open normalisedCarPlacementsFilename = metagame/missing.scn");
  EXPECT_FATAL(Apply("\tDriverRankingMethod fastest\n"),
               "mgScenarioAspectChallenge::ApplyInGame -- unknown driver ranking method");
}

TEST_F(ChallengeAspectTest, BeforeTheRaceOnlyAKnownWeatherIsTaken) {
  // In a race StayOnTrack would add script 0; the empty log below shows that goals are left alone
  // at this stage.
  m_link.inGame = false;
  const struct {
    const char* weather;
    int32_t expected;
  } cases[] = {{"wet", 1}, {"dry", 0}, {"dynamic", 2}, {"stormy", 2}, {"", 2}};
  mgOptions::SetWeatherType(2);
  for (const auto& c : cases) {
    EXPECT_TRUE(Apply(std::string("\tWeather ") + c.weather + "\n\tStayOnTrack t\n").empty()) << c.weather;
    EXPECT_EQ(c.expected, mgGameModeOptions::GetInstance().m_weatherType) << c.weather;
    // Put back to 2 so the next row starts from a value that neither wet nor dry gives.
    if (c.expected != 2) mgOptions::SetWeatherType(2);
  }
}

// 3725 = 1 * 3600 + 2 * 60 + 5 gives 1:02:05, and 3599 is the last value before the hour carries.
TEST(SecondsToTime, SplitsHoursMinutesAndSeconds) {
  const struct {
    int32_t seconds;
    int32_t h, m, s;
  } cases[] = {{0, 0, 0, 0}, {90, 0, 1, 30}, {3599, 0, 59, 59}, {3725, 1, 2, 5}};
  for (const auto& c : cases) {
    const reTime t = SecondsToTime(c.seconds);
    EXPECT_EQ(c.h, t.hours) << c.seconds;
    EXPECT_EQ(c.m, t.minutes) << c.seconds;
    EXPECT_EQ(c.s, t.seconds) << c.seconds;
    EXPECT_EQ(0, t.milliseconds);
  }
}

}  // namespace
