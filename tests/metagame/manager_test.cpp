// The manager and its game types: construction as the demo leaves it,
// starting, activating and shutting modes down, finding races, the default
// lap records.
#include <gtest/gtest.h>

#include "metagame_fixture.h"
#include "sound/SO_SoundSystem.h"
#include "z8_fatal.h"

TEST(GameTypeTable, NamesAnyCaseAndRaceTypes) {
  // Mixed case is deliberate: the lookup must ignore it. Two different names, weekend and
  // grandprix, both lead to 4, so a number does not tell which name was given.
  const struct {
    const char* name;
    int32_t type;
  } names[] = {{"weekend", 4}, {"RACEWEEKEND", 4}, {"grandprix", 4}, {"MULTIPLAYERGRANDPRIX", 15},
               {"challenge_greyskies", 13}, {"Attract", 3}, {"quick", 1}, {"Challenge", 0}, {"", 0}};
  for (const auto& n : names) EXPECT_EQ(n.type, mgUtilities::GameType(zorString(n.name))) << n.name;
  // Indexed by game type, so game type 1 gives race type 4 and game type 4 gives race type 1. The
  // table stops at 14 because RaceType(15) is fatal, as the next test shows; a sixteenth turn of
  // this loop would abort the run.
  const int32_t raceTypes[15] = {0, 4, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (int32_t t = 0; t < 15; ++t) EXPECT_EQ(raceTypes[t], mgUtilities::RaceType(t)) << t;
  // Each type's own name leads back to it.
  for (int32_t t = 0; t < 16; ++t) EXPECT_EQ(t, mgUtilities::GameType(mgMetaGameManager::GameTypeString(t))) << t;
  // 16 is one past the last game type and stands for "no mode"; the manager reports it as its
  // current type before a start and after a shutdown.
  EXPECT_STREQ("None", mgMetaGameManager::GameTypeString(16).c_str());
  EXPECT_STREQ("GrandPrix", mgMetaGameManager::GameTypeString(4).c_str());
}

// The expected text is matched as a pattern, hence the escaped parentheses.
TEST(GameTypeTableDeath, RaceTypeOfTwoPlayerGrandPrix) {
  EXPECT_FATAL(mgUtilities::RaceType(15), "static RaceType\\(\\) -- unknown game type arg");
}

TEST_F(MetaGameTest, ConstructionLeavesOnlyTheGrandPrixOnRsm) {
  mgMetaGameManager& m = StartManager();
  EXPECT_EQ(16, m.GetCurrentType());
  // Type 5 is the first of the challenges, so this already names a valid one before any challenge
  // has been started.
  EXPECT_EQ(5, m.GetLastChallengeType());
  EXPECT_EQ(nullptr, mgMetaGame::s_instance);
  for (int32_t t = 0; t < 16; ++t) {
    ASSERT_NE(nullptr, m.GetMetaGame(t));
    EXPECT_EQ(t, m.GetMetaGame(t)->GetType());
    EXPECT_EQ(t != 4, m.GetMetaGame(t)->IsLocked()) << t;
  }
  // PlainMetaGame adds one race per world track in id order, which makes race 0 MON and race 1
  // RSM.
  mgMetaGame& gp = *m.GetMetaGame(4);
  ASSERT_EQ(2, gp.GetMetaRaceCount());
  EXPECT_FALSE(gp.GetMetaRace(0)->IsEnabled());  // MON
  EXPECT_TRUE(gp.GetMetaRace(1)->IsEnabled());   // RSM
  EXPECT_TRUE(m.GetMetaGame(1)->GetMetaRace(0)->IsEnabled());  // other modes untouched
  // Laps, fuel and tyre wear are what the demo changes. Damage stays at 2, and the 5 laps of type
  // 5 below show that the change does not spill into another type's options.
  const mgGameModeOptions& o = m.GetOptionsManager()->GetMasterGameModeOptions(4);
  EXPECT_EQ(2, o.m_raceLapLimit);
  EXPECT_EQ(0, o.m_fuel);
  EXPECT_EQ(0, o.m_tyreWear);
  EXPECT_EQ(2, o.m_damage);  // the championship's values otherwise
  EXPECT_EQ(5, m.GetOptionsManager()->GetMasterGameModeOptions(5).m_raceLapLimit);
}

TEST_F(MetaGameTest, BetaDemoSwitchIsOverruledByTheDemo) {
  // The switch has to be set before StartManager, since the locks checked below are the ones
  // construction leaves behind.
  Config().m_enableBetaDemoConfig = true;
  mgMetaGameManager& m = StartManager();
  for (int32_t t = 0; t < 16; ++t) EXPECT_EQ(t != 4, m.GetMetaGame(t)->IsLocked()) << t;
}

TEST_F(MetaGameTest, WithoutModesTheSlotsStayEmpty) {
  // Replaces the factory that SetUp installed. This must come before StartManager, and TearDown's
  // hook reset removes it again.
  mgMetaGameHooks::s_createMetaGame = [](int32_t) -> mgMetaGame* { return nullptr; };
  mgMetaGameManager& m = StartManager();
  for (int32_t t = 0; t < 16; ++t) EXPECT_EQ(nullptr, m.GetMetaGame(t));
  EXPECT_FATAL(m.StartupMetaGame(4), "Unable to startup the requested meta game");
}

TEST_F(MetaGameTest, StartActivateAndShutdown) {
  mgMetaGameManager& m = StartManager();
  m.StartupMetaGame(7);
  // Type 7 is a challenge and is remembered; type 2, started below, is not one and must leave the
  // 7 in place.
  EXPECT_EQ(7, m.GetLastChallengeType());
  // Comparing addresses shows that the active options are the master set of the started type
  // itself, not a copy with equal values.
  EXPECT_EQ(&m.GetOptionsManager()->GetMasterGameModeOptions(7), &mgGameModeOptions::GetInstance());
  m.ShutdownMetaGame();
  m.StartupMetaGame(2);
  EXPECT_EQ(7, m.GetLastChallengeType());
  EXPECT_EQ(2, m.GetCurrentType());

  // This reference is used across the shutdown below: the manager keeps the mode object and only
  // stops treating it as current.
  mgMetaGame& cs = Current();
  ASSERT_TRUE(cs.AddEntrant(Player(0, 1)));
  ASSERT_TRUE(cs.AddEntrant(AI(2)));
  cs.GetEntrant(1)->SetPoints(10);
  // Race 1 and the 10 points differ from the state after a fresh start, so the checks after
  // ActivateWithExistingState can tell kept state from cleared state.
  cs.SetCurrentMetaRace(1);
  cs.UpdateStandings();
  EXPECT_EQ(cs.GetEntrant(1), reEntrant::GetEntrantByID(1));

  m.ShutdownMetaGame();
  EXPECT_EQ(16, m.GetCurrentType());
  EXPECT_EQ(nullptr, mgMetaGame::s_instance);
  // Shutdown takes the entrants out of the lookup by ID, although the mode still holds them;
  // activating the mode later has to register them again.
  EXPECT_EQ(nullptr, reEntrant::GetEntrantByID(0));
  EXPECT_EQ(nullptr, reEntrant::GetEntrantByID(1));
  m.ShutdownMetaGame();  // nothing current: nothing changes
  EXPECT_EQ(16, m.GetCurrentType());

  // Continuing keeps entrants, points, standings and the current race.
  m.ActivateWithExistingState(2);
  EXPECT_EQ(&cs, mgMetaGame::s_instance);
  EXPECT_EQ(2, cs.GetEntrantCount());
  EXPECT_EQ(10, cs.GetEntrant(1)->GetPoints());
  EXPECT_EQ(1, cs.GetCurrentMetaRaceIndex());
  // Entrant 1 was added second but leads with its 10 points, so the sorted order has survived, not
  // just the list of entrants.
  EXPECT_EQ(cs.GetEntrant(1), *cs.BeginEntrantStandings());
  EXPECT_EQ(cs.GetEntrant(0), reEntrant::GetEntrantByID(0));
  EXPECT_EQ(1, cs.GetEntrant(1)->GetID());

  // A fresh start clears them; the races stay.
  m.StartupMetaGame(2);
  EXPECT_EQ(0, cs.GetEntrantCount());
  EXPECT_EQ(-1, cs.GetCurrentMetaRaceIndex());
  EXPECT_EQ(cs.EndEntrantStandings(), cs.BeginEntrantStandings());
  EXPECT_EQ(2, cs.GetMetaRaceCount());
  // The player of port 1 from the first run must be gone from the port lookup too, not only from
  // the entrant list.
  EXPECT_EQ(nullptr, cs.GetPlayerEntrant(1));
}

TEST_F(MetaGameTest, StartingTypeNoneIsFatal) {
  mgMetaGameManager& m = StartManager();
  EXPECT_FATAL(m.StartupMetaGame(16), "mgMetaGameManager::Unable to startup the requested meta game");
  EXPECT_FATAL(m.ActivateWithExistingState(16), "mgMetaGameManager::Unable to startup the requested meta game");
}

TEST_F(MetaGameTest, FindRaceByKeyOrTrack) {
  mgMetaGameManager& m = StartManager();
  mgMetaGame& q = *m.GetMetaGame(1);
  // Race 0 is on MON. Once it has a key of its own it is found by that key alone, while race 1 has
  // none and still answers to its track's abbreviation.
  q.GetMetaRace(0)->SetKey(zorString("Opener"));
  EXPECT_EQ(q.GetMetaRace(0), m.FindRace(zorString("OPENER"), 1));
  EXPECT_EQ(nullptr, m.FindRace(zorString("mon"), 1));  // its own key hides the track's
  EXPECT_EQ(q.GetMetaRace(1), m.FindRace(zorString("rsm"), 1));
  EXPECT_EQ(nullptr, m.FindRace(zorString("nowhere"), 1));
  m.StartupMetaGame(4);
  // Passing 16 searches the current mode, which is why the grand prix is started first.
  EXPECT_EQ(m.GetMetaGame(4)->GetMetaRace(1), m.FindRace(zorString("RSM"), 16));
}

TEST_F(MetaGameTest, ConstructorInstallsTheMusicTrackHooks) {
  mgMetaGameManager& m = StartManager();
  // Checked in both directions: a value set through the sound hooks shows in mgOptions, and one
  // set in mgOptions shows through the hooks.
  soSoundSystem::GetHooks().SetNextMusicTrack(3);
  EXPECT_EQ(3, mgOptions::GetNextMusicTrack());
  mgOptions::SetNextMusicTrack(5);
  EXPECT_EQ(5, soSoundSystem::GetHooks().GetNextMusicTrack());
  (void)m;
  delete m_manager;
  // TearDown deletes m_manager as well, so the pointer must be cleared here to avoid a second
  // delete.
  m_manager = nullptr;
  EXPECT_EQ(0, soSoundSystem::GetHooks().GetNextMusicTrack());  // the defaults again
}

// ---------------------------------------------------------------------------
// Default lap records

TEST_F(MetaGameTest, DefaultRecordsReadWithTheirFields) {
  // RSM stands before MON here, yet the results come back by track id, MON being 0. The fields of
  // a record may also come in another order, as with Team before Time.
  Put("metagame/defaultRecords.txt",
      "# records\nTrack\n\tAbbreviation rsm\n\tRecord\n\t\tName \"ana brook\"\n\t\tTime 83.25\n\t\tTeam 3\n"
      "\tRecord\n\t\tName Zed\n\t\tTime 84.5\nTrack\n\tAbbreviation MON\n\tRecord\n\t\tTeam 11\n"
      "\t\tTime 70\n");
  StartManager();
  const std::vector<OfferedRecord> r = WorldRecords();
  ASSERT_EQ(3u, r.size());
  EXPECT_EQ(0, r[0].track);
  // A record names a team and gets that team's first driver: team 11 has drivers 22 and 23, so 22;
  // team 3 gives driver 6.
  EXPECT_EQ(22, r[0].driver);
  EXPECT_EQ("BOZO", r[0].name);  // the defaults of a record without a name
  EXPECT_NEAR(70.0f, r[0].seconds, 0.0011f);
  EXPECT_EQ(1, r[1].track);
  EXPECT_EQ(6, r[1].driver);
  EXPECT_EQ("ANA BROOK", r[1].name);
  EXPECT_NEAR(83.25f, r[1].seconds, 0.0011f);
  EXPECT_EQ(0, r[2].driver);  // no team field: team 0
  EXPECT_EQ("ZED", r[2].name);
}

TEST_F(MetaGameTest, DefaultRecordsRefuseUnknownTracksAndTeams) {
  Put("metagame/defaultRecords.txt", "Track\n\tAbbreviation XYZ\n\tRecord\n\t\tTeam 0\n");
  EXPECT_FATAL(StartManager(), "mgMetaGame::LoadDefaultSettings -- no track XYZ");
  // Team ids run from 0 to 11, so 12 is the first one without a driver.
  Put("metagame/defaultRecords.txt", "Track\n\tAbbreviation RSM\n\tRecord\n\t\tTeam 12\n");
  EXPECT_FATAL(StartManager(), "mgMetaGame::LoadDefaultSettings -- no driver for team 12");
}

TEST_F(MetaGameTest, MissingDefaultRecordsAddNothing) {
  // No records file has been put in place, and the start must still succeed.
  StartManager();
  EXPECT_TRUE(WorldRecords().empty());
}
