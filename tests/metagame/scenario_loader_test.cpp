// The scenario loader and its aspects over small scenario files: which
// reader a name picks, what each object type does before a race and in one,
// and the faults a file can carry.
#include <gtest/gtest.h>

#include "metagame/MG_ScenarioLoader.h"
#include "metagame_fixture.h"
#include "recording_race_link.h"
#include "z8_fatal.h"

namespace {

class LoaderTest : public MetaGameTest {
 protected:
  void SetUp() override {
    MetaGameTest::SetUp();
    mgMetaGameHooks::s_createMetaGame = nullptr;  // the game's own modes
    StartManager();
    m_manager->StartupMetaGame(7);
    m_game = &Current();
  }
  mgScenarioLoader& Loader() { return *mgWorld::s_instance->GetScenarioLoader(); }
  void Load(const std::string& text, mgMetaGame* game) {
    Put("Metagame/test.scn", text);
    Loader().Load(zorString("metagame/test.scn"), game, true);
  }
  // A fresh challenge mode without races.
  mgMetaGame* Empty() {
    m_manager->ShutdownMetaGame();
    m_manager->StartupMetaGame(12);
    return &Current();
  }
  mgMetaGame* m_game = nullptr;
};

TEST_F(LoaderTest, NamesChooseTheReader) {
  EXPECT_FATAL(Loader().Load(zorString("metagame/races.txt"), m_game, true), "mgScenarioLoader::Load -- unknown type extension");
  // ".tdb" anywhere reads a database, even before ".scn".
  EXPECT_FATAL(Loader().Load(zorString("metagame/none.tdb.scn"), m_game, true),
               "mgScenarioLoader::Load -- failed to open metagame/none.tdb.scn");
  // A missing text file applies nothing and says nothing.
  mgMetaGame* g = Empty();
  Loader().Load(zorString("metagame/missing.scn"), g, true);
  EXPECT_EQ(0, g->GetMetaRaceCount());
}

TEST_F(LoaderTest, RaceTypesComeFromTheFirstLetter) {
  const struct {
    const char* raceType;
    mgRace::Type type;
  } cases[] = {{"Quick", mgRace::Type_QuickRace}, {"Attract", mgRace::Type_Attract},
               {"Challenge", mgRace::Type_Challenge}, {"Race", mgRace::Type_RaceWeekend},
               {"Grand", mgRace::Type_RaceWeekend}, {"Weekend", mgRace::Type_RaceWeekend},
               {"TimeTrial", mgRace::Type_TimeTrial}};
  std::string text;
  for (const auto& c : cases) text += std::string("Race\n\tTrack RSM\n\tRaceType ") + c.raceType + "\n";
  text += "Race\n\tTrack mon\n";  // the default, Weekend
  mgMetaGame* g = Empty();
  Load(text, g);
  ASSERT_EQ(8, g->GetMetaRaceCount());
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(cases[i].type, g->GetMetaRace(i)->GetType()) << cases[i].raceType;
  EXPECT_EQ(mgRace::Type_RaceWeekend, g->GetMetaRace(7)->GetType());
  EXPECT_EQ("MON", g->GetMetaRace(7)->GetKey());
  EXPECT_FATAL(Load("Race\n\tTrack RSM\n\tRaceType weekend\n", Empty()), "mgScenarioAspectRace::Apply -- unknown race type");
  EXPECT_FATAL(Load("Race\n\tTrack XYZ\n\tRaceType Quick\n", Empty()), "no track XYZ in the world \\(metagame/test.scn\\)");
}

TEST_F(LoaderTest, RaceFieldsAndLoadingTwiceOverwritesInPlace) {
  const std::string text =
      "Race\n\tTrack RSM\n\tRaceType Challenge\n\tKey first\n\tScenarioFilename metagame/c1.scn\n"
      "\tInitialSession 20\n\tLocked t\n"
      "Race\n\tTrack mon\n\tRaceType Quick\n"
      "Entrant\n\tID 4\n\tStartingPlace 3\n"
      "Entrant\n\tShortName D9\n\tType 0\n\tPlayerIndex 2\n";
  mgMetaGame* g = Empty();
  g->SetEntrantLimit(0);
  Load(text, g);
  ASSERT_EQ(2, g->GetMetaRaceCount());
  const mgRace* r = g->GetMetaRace(0);
  EXPECT_EQ("first", r->GetKey());
  EXPECT_EQ("metagame/c1.scn", r->GetScenarioFilename());
  EXPECT_EQ(20, r->GetFirstSessionID());
  EXPECT_FALSE(r->IsEnabled());
  EXPECT_TRUE(g->GetMetaRace(1)->IsEnabled());
  EXPECT_EQ(0, g->GetMetaRace(1)->GetFirstSessionID());
  ASSERT_EQ(2, g->GetEntrantCount());
  EXPECT_EQ(2, g->GetEntrantLimit());  // raised for each entrant
  EXPECT_EQ(4, g->GetEntrant(0)->GetDriver()->GetID());
  EXPECT_EQ(2, g->GetEntrant(0)->GetStartingPlace());
  EXPECT_EQ(reEntrant::Type_AI, g->GetEntrant(0)->GetType());
  EXPECT_EQ(9, g->GetEntrant(1)->GetDriver()->GetID());
  EXPECT_EQ(reEntrant::Type_Player, g->GetEntrant(1)->GetType());
  EXPECT_EQ(2, g->GetEntrant(1)->GetInputPortID());
  g->GetMetaRace(1)->SetKey(zorString("changed"));
  Load(text, g);
  EXPECT_EQ(2, g->GetMetaRaceCount());
  EXPECT_EQ(2, g->GetEntrantCount());
  EXPECT_EQ("MON", g->GetMetaRace(1)->GetKey());
  EXPECT_EQ(1, g->GetMetaRace(1)->GetIndex());
}

TEST_F(LoaderTest, EntrantsWithoutADriverOrWithATakenOneGetTheNextValidDriver) {
  mgMetaGame* g = Empty();
  mgWorld::s_instance->SetNextValidDriver(6);
  Load("Entrant\n\tStartingPlace -1\nEntrant\n\tID 3\nEntrant\n\tID 3\n", g);
  ASSERT_EQ(3, g->GetEntrantCount());
  EXPECT_EQ(6, g->GetEntrant(0)->GetDriver()->GetID());
  EXPECT_EQ(3, g->GetEntrant(1)->GetDriver()->GetID());
  EXPECT_EQ(7, g->GetEntrant(2)->GetDriver()->GetID());
  EXPECT_EQ(g->GetEntrant(2)->GetDriver()->GetTeam(), g->GetEntrant(2)->GetTeam());
  const int32_t untouched = mgEntrant().GetStartingPlace();
  EXPECT_EQ(untouched, g->GetEntrant(0)->GetStartingPlace());
}

TEST_F(LoaderTest, IndicesOutsideTheirRangesAreFatal) {
  EXPECT_FATAL(Load("Entrant\n\tType 5\n", Empty()), "Type 5 outside 0-4 in metagame/test.scn");
  EXPECT_FATAL(Load("Entrant\n\tType -1\n", Empty()), "Type -1 outside 0-4");
  EXPECT_FATAL(Load("Entrant\n\tPlayerIndex 8\n", Empty()), "PlayerIndex 8 outside 0-7 in metagame/test.scn");
}

TEST_F(LoaderTest, DriverSearchesEndAfterOnePassOverTheOrder) {
  // Only the Alpha model is loaded: the rotation offers the twelve drivers
  // of even id, and all of them already race.
  mgWorldHooks::s_isCarModelLoaded = [](const zorString& directory) { return directory == "TEAMS/T00"; };
  mgMetaGame* g = Empty();
  g->SetEntrantLimit(22);
  for (int32_t d = 0; d < 24; d += 2) {
    mgDriver* driver = mgWorld::s_instance->GetDriver(d);
    ASSERT_TRUE(g->AddEntrant(mgEntrant(driver, driver->GetTeam(), reEntrant::Type_AI, nullptr)));
  }
  // Twelve objects restate the field in place; the thirteenth is added.
  std::string field;
  for (int32_t d = 0; d < 24; d += 2) field += "Entrant\n\tID " + std::to_string(d) + "\n";
  EXPECT_FATAL(Load(field + "Entrant\n\tID 4\n", g), "no free driver for Entrant object 12 of metagame/test.scn");
  // Drivers without a team are passed over, but only for one pass.
  for (int32_t d = 0; d < 24; d += 2) mgWorld::s_instance->GetDriver(d)->SetTeam(nullptr);
  EXPECT_FATAL(Load("Entrant\n\tStartingPlace 2\nEntrant\n", g), "no driver with a team for Entrant object 0 of metagame/test.scn");
  mgWorldHooks::s_isCarModelLoaded = nullptr;
}

TEST_F(LoaderTest, GeneralAndCreateGameStartModesAndSetThem) {
  m_manager->ShutdownMetaGame();
  Load("General\n\tEntrantCount 6\n", nullptr);
  ASSERT_NE(nullptr, mgMetaGame::s_instance);
  EXPECT_EQ(0, Current().GetType());  // no GameType: the time trial
  EXPECT_EQ(6, Current().GetEntrantLimit());
  m_manager->ShutdownMetaGame();
  Load("General\n\tGameType Championship\n\tLocked t\n\tInitialSession 10\nRace\n\tTrack RSM\n", nullptr);
  EXPECT_EQ(2, Current().GetType());
  EXPECT_TRUE(Current().IsLocked());

  // With no game given and none running, CreateGame starts its own and
  // applies neither Locked nor its children.
  m_manager->ShutdownMetaGame();
  m_manager->GetMetaGame(11)->SetLocked(false);
  Load("CreateGame\n\tGameType Challenge_Summer\n\tLocked t\n\tEntrantCount 4\n\tGameModeRestrictions\n\t\tLapLimit 5\n",
       nullptr);
  EXPECT_EQ(11, Current().GetType());
  EXPECT_FALSE(Current().IsLocked());
  EXPECT_EQ(nullptr, Current().GetRestrictions());
  EXPECT_EQ(4, Current().GetEntrantLimit());
  // Given a game, it applies them to that game.
  mgMetaGame* g = Empty();
  Load("CreateGame\n\tGameType Challenge_Summer\n\tLocked t\n\tGameModeRestrictions\n\t\tLapLimit 5\n"
       "\tRewardCondition\n\t\tRequiredRacePlace 2\n",
       g);
  EXPECT_TRUE(g->IsLocked());
  ASSERT_NE(nullptr, g->GetRestrictions());
  int32_t laps = 0;
  g->GetRestrictions()->GetField(zorString("LapLimit"))->GetValue(laps);
  EXPECT_EQ(5, laps);
  EXPECT_EQ(1, g->GetRewardSetCount());
}

TEST_F(LoaderTest, InARaceOnlyEntrantAndChallengeObjectsAct) {
  mgMetaGame* g = Empty();
  g->SetLocked(false);
  Load("Race\n\tTrack RSM\nEntrant\n\tID 1\nEntrant\n\tID 2\n", g);
  ASSERT_EQ(1, g->GetMetaRaceCount());
  RecordingRaceLink link;
  link.inGame = true;
  Load("Race\n\tTrack mon\nEntrant\n\tLapNumber 3\nEntrant\nEntrant\n\tLapNumber 9\nGeneral\n\tLocked t\n", nullptr);
  EXPECT_EQ(1, g->GetMetaRaceCount());
  EXPECT_FALSE(g->IsLocked());
  // The third Entrant object has no entrant: passed over.
  EXPECT_EQ((std::vector<std::string>{"StartingLap D1 3"}), link.log);
  // A database is not read in a race at all (no fatal for a missing one).
  Loader().Load(zorString("metagame/none.tdb"), nullptr, true);
}

TEST_F(LoaderTest, AnOverLongTokenEndsTheFileButWhatWasReadIsApplied) {
  mgMetaGame* g = Empty();
  Load("Race\n\tTrack RSM\n\tKey " + std::string(130, 'k') + "\nRace\n\tTrack mon\n", g);
  ASSERT_EQ(1, g->GetMetaRaceCount());
  EXPECT_EQ(128u, g->GetMetaRace(0)->GetKey().size());
}

}  // namespace
