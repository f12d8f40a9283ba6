// The game modes the manager builds: their races files, post-race screens
// and fields; meta-races making their race objects through the race link;
// the fuel figures.
#include <gtest/gtest.h>

#include <set>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "metagame/MG_AttractMetaGame.h"
#include "metagame/MG_ChampionshipMetaGame.h"
#include "metagame/MG_SingleRaceMetaGames.h"
#include "metagame_fixture.h"
#include "race/RE_CheckpointObserver.h"
#include "recording_race_link.h"
#include "z8_fatal.h"

namespace {

// Fixture for the modes built with no creation hook in place. Tests that need races write the
// files first, then call StartManager, then StartupMetaGame, and work on Current() from there.
class ModesTest : public MetaGameTest {
 protected:
  void SetUp() override {
    MetaGameTest::SetUp();
    mgMetaGameHooks::s_createMetaGame = nullptr;  // the game's own modes
  }
  // A one-race file on RSM of the given race type letter for every mode.
  void PutRaceFiles() {
    // No races_challenge file is among these, so the challenge modes, types 5 to 14, have no races
    // unless a test writes their file itself. The attract file is included although type 3 reports
    // an empty races file name.
    const char* files[] = {"races_q", "races_gp", "races_mgp", "races_tt", "races_cs", "races_attract"};
    for (const char* f : files) Put(std::string("Metagame/") + f + ".scn", "Race\n\tTrack RSM\n\tRaceType Quick\n");
  }
  // Builds a human entrant in the driver's own team. The driver comes from mgWorld::s_instance, so
  // the tests call this after StartManager.
  mgEntrant Player(int32_t driverID) {
    mgDriver* d = mgWorld::s_instance->GetDriver(driverID);
    return mgEntrant(d, d->GetTeam(), zorString("P1"), 1, nullptr);
  }
  // Ids are listed in entrant order, so comparing them with an expected list checks the order of
  // the field as well as its members.
  std::vector<int32_t> DriverIDs(mgMetaGame& g) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < g.GetEntrantCount(); ++i) ids.push_back(g.GetEntrant(i)->GetDriver()->GetID());
    return ids;
  }
};

TEST_F(ModesTest, TheManagerBuildsEachModeWithItsFileSeriesAndPostRaceScreen) {
  mgMetaGameManager& m = StartManager();
  const struct {
    int32_t type;
    const char* file;
    bool series;
    const char* postRace;
  } cases[] = {
      {0, "metagame/races_tt.scn", false, "%PostRaceTimeTrial"},
      {1, "metagame/races_q.scn", false, "%PostRace"},
      {2, "metagame/races_cs.scn", true, "%PostRaceChampionship"},
      {3, "", false, "%PostRace"},
      {4, "metagame/races_gp.scn", false, "%PostRace"},
      {5, "metagame/races_challenge_twoContinents.scn", true, "%PostRaceZ8World"},
      {6, "metagame/races_challenge_pacificRim.scn", true, "%PostRaceZ8World"},
      {7, "metagame/races_challenge_germany.scn", true, "%PostRaceZ8World"},
      {8, "metagame/races_challenge_americas.scn", true, "%PostRaceZ8World"},
      {9, "metagame/races_challenge_streetCircuit.scn", true, "%PostRaceZ8World"},
      {10, "metagame/races_challenge_westEurope.scn", true, "%PostRaceZ8World"},
      {11, "metagame/races_challenge_summer.scn", true, "%PostRaceZ8World"},
      {12, "metagame/races_challenge_mediterranean.scn", true, "%PostRaceZ8World"},
      {13, "metagame/races_challenge_greySkies.scn", true, "%PostRaceZ8World"},
      {14, "metagame/races_challenge_centralEurope.scn", true, "%PostRaceZ8World"},
      {15, "metagame/races_mgp.scn", false, "%PostRace"},
  };
  for (const auto& c : cases) {
    mgMetaGame* g = m.GetMetaGame(c.type);
    ASSERT_NE(nullptr, g) << c.type;
    EXPECT_EQ(c.type, g->GetType());
    EXPECT_EQ(c.file, g->GetRaceFileName()) << c.type;
    EXPECT_EQ(c.series, g->IsRaceSeries()) << c.type;
    // File name and series flag are answered before Startup, the post-race screen after it. Keep
    // that order: the test does not promise a screen name for a mode that has not started.
    g->Startup();
    EXPECT_EQ(c.postRace, g->GetPostRaceScreenName()) << c.type;
    // Type 0, the time trial, is the one row of the table expected to archive the player's lap
    // times.
    EXPECT_EQ(c.type == 0, g->ArchivePlayerLapTimes()) << c.type;
  }
  // The cast is unchecked and relies on type 0 being built as an mgTimetrialMetaGame.
  EXPECT_EQ(3, static_cast<mgTimetrialMetaGame*>(m.GetMetaGame(0))->GetGhostControllersPerPlayer());
}

TEST_F(ModesTest, EachModeLoadsItsRacesFileOnce) {
  PutRaceFiles();
  mgMetaGameManager& m = StartManager();
  for (int32_t t : {0, 1, 2, 3, 4, 15}) {
    mgMetaGame* g = m.GetMetaGame(t);
    ASSERT_EQ(1, g->GetMetaRaceCount()) << t;
    EXPECT_EQ("RSM", g->GetMetaRace(0)->GetKey()) << t;
    EXPECT_EQ(mgRace::Type_QuickRace, g->GetMetaRace(0)->GetType()) << t;
    // The changed key is a marker: a second read of the file would either bring back "RSM" or add
    // a race, and the two checks after LoadRaces catch both.
    g->GetMetaRace(0)->SetKey(zorString("kept"));
    g->LoadRaces();  // it has races: nothing is read again
    EXPECT_EQ(1, g->GetMetaRaceCount());
    EXPECT_EQ("kept", g->GetMetaRace(0)->GetKey()) << t;
  }
  // No file for the challenges: they stay without races.
  EXPECT_EQ(0, m.GetMetaGame(7)->GetMetaRaceCount());
}

TEST_F(ModesTest, QuickRaceFieldStartsAtTheDefaultDriverAndSkipsThePlayersOne) {
  PutRaceFiles();
  mgMetaGameManager& m = StartManager();
  for (int32_t t : {1, 4, 15}) {
    m.StartupMetaGame(t);
    mgMetaGame& g = Current();
    // The limit counts the player too: with 22 places and one human, FinaliseCurrentMetaRace has
    // 21 left for computer drivers.
    g.SetEntrantLimit(22);
    // Leaves the rotation somewhere other than the start. Without the reset by the mode, the
    // computer drivers would begin at 9 instead of 1.
    mgWorld::s_instance->SetNextValidDriver(9);  // the mode moves it back
    ASSERT_TRUE(g.AddEntrant(Player(0)));        // the default driver, Verrane
    g.FinaliseCurrentMetaRace();
    const std::vector<int32_t> ids = DriverIDs(g);
    ASSERT_EQ(22u, ids.size()) << t;
    EXPECT_EQ(0, ids[0]);
    // Driver 0 is taken by the player, so the rotation passes over it and entrant i gets driver i,
    // from 1 up to 21.
    for (int32_t i = 1; i < 22; ++i) EXPECT_EQ(i, ids[static_cast<size_t>(i)]) << "type " << t << " entrant " << i;
    EXPECT_EQ(reEntrant::Type_AI, g.GetEntrant(1)->GetType());
    EXPECT_EQ(g.GetEntrant(1)->GetDriver()->GetTeam(), g.GetEntrant(1)->GetTeam());
    m.ShutdownMetaGame();
  }
}

// Unlike the quick race types above, a championship (2) and a challenge (7) leave the driver
// rotation alone at startup. Five places from driver 3 use 3 to 7, so the next mode's three places
// get 8, 9 and 10, even though the first mode was shut down in between.
TEST_F(ModesTest, SeriesContinueTheRotationWhereTheLastFieldLeftIt) {
  PutRaceFiles();
  // PutRaceFiles writes no challenge file, and type 7 needs a race to finalise.
  Put("Metagame/races_challenge_germany.scn", "Race\n\tTrack mon\n\tRaceType Challenge\n");
  mgMetaGameManager& m = StartManager();
  m.StartupMetaGame(2);
  Current().SetEntrantLimit(5);
  mgWorld::s_instance->SetNextValidDriver(3);
  Current().FinaliseCurrentMetaRace();
  EXPECT_EQ((std::vector<int32_t>{3, 4, 5, 6, 7}), DriverIDs(Current()));
  m.ShutdownMetaGame();
  m.StartupMetaGame(7);
  Current().SetEntrantLimit(3);
  Current().FinaliseCurrentMetaRace();
  EXPECT_EQ((std::vector<int32_t>{8, 9, 10}), DriverIDs(Current()));
}

TEST_F(ModesTest, TooFewDriversForTheFieldIsFatalInEveryMode) {
  PutRaceFiles();
  mgMetaGameManager& m = StartManager();
  // Only the Alpha model is loaded: the rotation offers the twelve drivers
  // of even id over and over. The attract mode drops refused drivers, but
  // counts them, so a field the world cannot fill ends rather than spins.
  mgWorldHooks::s_isCarModelLoaded = [](const zorString& directory) { return directory == "TEAMS/T00"; };
  // No player is added, so computer drivers must fill the whole field. Twelve is the exact supply:
  // a limit of 12 succeeds and 13 is fatal.
  for (int32_t t : {1, 2, 3}) {
    m.StartupMetaGame(t);
    Current().SetEntrantLimit(12);
    Current().FinaliseCurrentMetaRace();
    EXPECT_EQ(12, Current().GetEntrantCount()) << t;
    Current().Startup();
    Current().SetEntrantLimit(13);
    EXPECT_FATAL(Current().FinaliseCurrentMetaRace(), "More entrants required than are available");
    m.ShutdownMetaGame();
  }
  // The hook is static and would otherwise go on hiding car models from the tests that run later.
  mgWorldHooks::s_isCarModelLoaded = nullptr;
}

// The file holds four races with the second one locked. The first start picks index 0; index 2 is
// then chosen by hand and must survive a shutdown and a new start, where a mode that began afresh
// would be back at 0.
TEST_F(ModesTest, AttractKeepsItsCurrentRaceAcrossStartsAndBeginsAtTheFirst) {
  Put("Metagame/races_attract.scn",
      "Race\n\tTrack RSM\n\tRaceType Attract\nRace\n\tTrack mon\n\tRaceType Attract\n\tLocked t\n"
      "Race\n\tTrack mon\n\tRaceType Attract\nRace\n\tTrack RSM\n\tRaceType Attract\n");
  mgMetaGameManager& m = StartManager();
  mgMetaGame* attract = m.GetMetaGame(3);
  ASSERT_EQ(4, attract->GetMetaRaceCount());
  m.StartupMetaGame(3);
  EXPECT_EQ(0, Current().GetMetaRace()->GetIndex());  // first available
  Current().SetCurrentMetaRace(2);
  m.ShutdownMetaGame();
  m.StartupMetaGame(3);
  EXPECT_EQ(2, Current().GetCurrentMetaRaceIndex());
  Current().FinaliseCurrentMetaRace();
  EXPECT_EQ(22, Current().GetEntrantCount());
  std::set<int32_t> distinct;
  // The set drops repeats, so a size of 22 means that no driver was entered twice.
  for (int32_t id : DriverIDs(Current())) distinct.insert(id);
  EXPECT_EQ(22u, distinct.size());
}

TEST(HandlingFileNames, LevelsNameTheirFilesAndAnyOtherTheAIs) {
  const struct {
    reCarHandling level;
    const char* name;
  } cases[] = {{0, "z8beg"}, {1, "z8int"}, {2, "z8exp"}, {3, "z8AI"}, {7, "z8AI"}, {-1, "z8AI"}};
  // Levels 0 to 2 have names of their own. Values past the table, such as 7, and negative ones
  // fall to the AI name instead of failing.
  for (const auto& c : cases) EXPECT_EQ(c.name, GetFileNameForCarHandling(c.level)) << c.level;
}

TEST_F(ModesTest, TimeTrialAddsAGhostCopyOfThePlayerOnce) {
  PutRaceFiles();
  mgMetaGameManager& m = StartManager();
  m.StartupMetaGame(0);
  mgTimetrialMetaGame& tt = static_cast<mgTimetrialMetaGame&>(Current());
  EXPECT_EQ(tt.GetGhostDatabase(), mgTimetrialGhostDatabase::s_instance);
  // Room for the player alone: FinaliseCurrentMetaRace has to raise the limit to 2 itself to fit
  // the ghost in.
  tt.SetEntrantLimit(1);
  ASSERT_TRUE(tt.AddEntrant(Player(5)));
  // An arbitrary place that finalising must overwrite: the player ends at 0, while the ghost copy
  // gets -1 and so holds no place on the grid.
  tt.GetEntrant(0)->SetStartingPlace(7);
  tt.FinaliseCurrentMetaRace();
  ASSERT_EQ(2, tt.GetEntrantCount());
  EXPECT_EQ(2, tt.GetEntrantLimit());
  EXPECT_EQ(reEntrant::Type_Player, tt.GetEntrant(0)->GetType());
  EXPECT_EQ(0, tt.GetEntrant(0)->GetStartingPlace());
  EXPECT_EQ(reEntrant::Type_Ghost, tt.GetEntrant(1)->GetType());
  EXPECT_EQ(-1, tt.GetEntrant(1)->GetStartingPlace());
  EXPECT_EQ(5, tt.GetEntrant(1)->GetDriver()->GetID());
  // Populating after finalising must find the ghost already there; a second copy would make three
  // entrants.
  tt.PopulateGame();
  EXPECT_EQ(2, tt.GetEntrantCount());
  // No persistence facade with a loaded game: no stored ghost is offered,
  // whatever the record holds.
  mgTimetrialGhostData* record = tt.GetGhostDatabase()->GetGhostData(tt.GetMetaRace()->GetTrack()->GetID());
  EXPECT_EQ(3, record->m_weatherType);
  // Makes the record's weather match the session's. Otherwise the empty record's 3 could be the
  // reason for the refusal, and the check would say nothing about the missing loaded game.
  record->m_weatherType = tt.GetWeatherType();
  EXPECT_FALSE(tt.IsLoadableGhost());
  EXPECT_FALSE(tt.IsGhostLoaded());
}

TEST(GhostDatabase, RecordsStartEmptyAndTakeGhostEntrants) {
  mgTimetrialGhostDatabase db(18);
  ASSERT_EQ(18, db.GetRecordCount());
  // With 18 records the last valid index is 17; the lookups below use 18 and -1 as the nearest
  // values outside the range.
  mgTimetrialGhostData* r = db.GetGhostData(17);
  EXPECT_EQ(3, r->m_weatherType);
  EXPECT_FALSE(r->m_newGhost);
  mgEntrant player(nullptr, nullptr, zorString("P1"), 1, nullptr);
  // The record stores the entrant as a ghost, whatever type it came with; a null driver and team
  // are accepted.
  r->SetEntrant(player);
  EXPECT_EQ(reEntrant::Type_Ghost, r->GetEntrant().GetType());
  mgTimetrialGhostDatabase* saved = mgTimetrialGhostDatabase::s_instance;
  // GetCurrentGhostData is static and reads s_instance, so the local database is installed for the
  // lookups. The old pointer must go back before db leaves scope, or s_instance would dangle.
  mgTimetrialGhostDatabase::s_instance = &db;
  EXPECT_EQ(r, mgTimetrialGhostDatabase::GetCurrentGhostData(17));
  EXPECT_EQ(nullptr, mgTimetrialGhostDatabase::GetCurrentGhostData(18));
  EXPECT_EQ(nullptr, mgTimetrialGhostDatabase::GetCurrentGhostData(-1));
  mgTimetrialGhostDatabase::s_instance = saved;
}

// ---- Meta-races and their race objects.

TEST(MetaRaceObjects, EachTypeMakesItsRaceOnceAndStartsItAtTheFirstSession) {
  // Declared outside the inner block so that it outlives each race, whose destructor still calls
  // DeleteRace through the link.
  RecordingRaceLink link;
  for (int32_t type = 0; type < 5; ++type) {
    link.log.clear();
    {
      mgRace race(static_cast<mgRace::Type>(type));
      race.SetFirstSessionID(10);
      // One minute, two seconds and 500 ms make 60000 + 2000 + 500 = 62500, the figure in the
      // expected log.
      race.SetFirstSessionElapsedTime(reTime(0, 1, 2, 500));
      coRace* made = race.GetRace();
      ASSERT_NE(nullptr, made);
      EXPECT_EQ(made, race.GetRace());
      EXPECT_EQ(made, race.GetRaceObject());
      race.DeleteRace();
      EXPECT_EQ(nullptr, race.GetRaceObject());
      EXPECT_NE(nullptr, race.GetRace());
    }  // the destructor deletes the second one
    // Three GetRace calls leave two CreateRace entries: the repeated call reuses the object, and
    // the one after DeleteRace makes a new one that is given the first session again.
    EXPECT_EQ((std::vector<std::string>{"CreateRace " + std::to_string(type), "SetFirstSession 10 62500", "DeleteRace",
                                        "CreateRace " + std::to_string(type), "SetFirstSession 10 62500", "DeleteRace"}),
              link.log)
        << type;
  }
}

TEST(MetaRaceObjects, AnEmptySlotHasNoRaceKind) {
  RecordingRaceLink link;
  // Type_None has the value 5, one past the last kind that can be raced, and the fatal message
  // prints that raw number.
  mgRace race(mgRace::Type_None);
  EXPECT_FATAL(race.GetRace(), "mgRaceWeekend::GetRace -- unknown race type 5");
  mgRace bad(static_cast<mgRace::Type>(-1));
  EXPECT_FATAL(bad.GetRace(), "mgRaceWeekend::GetRace -- unknown race type -1");
}

TEST(MetaRaceObjects, CopiesNeverShareTheRaceObject) {
  RecordingRaceLink link;
  mgRace race(mgRace::Type_QuickRace);
  coRace* made = race.GetRace();
  mgRace copy(race);
  // A race deletes its race object when destroyed, so a copied pointer would be deleted twice.
  // Copies start without one and the original keeps its own.
  EXPECT_EQ(nullptr, copy.GetRaceObject());
  mgRace assigned;
  assigned = race;
  EXPECT_EQ(nullptr, assigned.GetRaceObject());
  EXPECT_EQ(made, race.GetRaceObject());
}

// ---- Fuel.

class FuelTest : public MetaGameTest {
 protected:
  void SetUp() override {
    MetaGameTest::SetUp();
    m_saved = mgRace::s_instance;
    m_track.SetAbbreviation("FUL");
    m_race.SetTrack(&m_track);
    mgRace::SetInstance(&m_race);
    m_static.fuelEfficiency = 2000.0f;
    m_setup.m_staticData = &m_static;
    m_setup.m_fuelEfficiencyScale = 1.0f;
  }
  // The saved instance is put back while m_race still exists, so later tests do not see this
  // fixture's race as the current one.
  void TearDown() override {
    m_setup.m_staticData = nullptr;
    mgRace::SetInstance(m_saved);
    MetaGameTest::TearDown();
  }
  mgRace* m_saved = nullptr;
  mgTrack m_track;
  mgRace m_race{mgRace::Type_QuickRace};
  reCarStaticData m_static;
  reCarPhysicsWorkshop m_setup;
};

TEST_F(FuelTest, OneLapIsTheTracksLengthOverTheEfficiencyWithAMargin) {
  m_track.SetLength(4.2f);
  // The efficiency is read back from the workshop instead of assumed to be 2000. The length is set
  // in kilometres and used in metres: at exactly 2000 a lap would need 1.07 x 4200 / 2000 = 2.247.
  const float efficiency = m_setup.GetFuelEfficiency();
  ASSERT_GT(efficiency, 0.0f);
  EXPECT_FLOAT_EQ(1.07f * 4200.0f / efficiency, GetFuelForOneLap(&m_setup));
  EXPECT_EQ(0.0f, GetFuelForOneLap(nullptr));
  // Without a current race there is no track length to go by, so even a valid workshop gives 0.
  mgRace::UnsetInstance();
  EXPECT_EQ(0.0f, GetFuelForOneLap(&m_setup));
}

TEST_F(FuelTest, AFullTankLastsWholeLapsOnly) {
  m_track.SetLength(4.2f);
  const float oneLap = GetFuelForOneLap(&m_setup);
  const bool saved = reCar::s_allocateAllMembersAtConstruction;
  // The flag is static and is needed just while the car is constructed, so that it gets its
  // physics; it is restored right after.
  reCar::s_allocateAllMembersAtConstruction = true;
  {
    reCar car;
    reCar::s_allocateAllMembersAtConstruction = saved;
    ASSERT_NE(nullptr, car.GetPhysics());
    car.GetPhysics()->m_workshop = &m_setup;
    const struct {
      float tanks;
      int laps;
    } cases[] = {{2.5f, 2}, {1.0f, 1}, {0.99f, 0}, {12.0f, 12}};
    for (const auto& c : cases) {
      // Sizing the tank in laps of fuel makes the expected count the whole part: 2.5 gives 2 and
      // 0.99 gives 0.
      m_setup.m_fuel.maximum = c.tanks * oneLap;
      EXPECT_EQ(c.laps, GetLapsWithFullFuel(&car)) << c.tanks;
    }
    // Not in a race: the whole tank.
    EXPECT_FLOAT_EQ(m_setup.m_fuel.maximum, GetFuelForRaceRemainder(&car));

    // In a 50-lap session: the laps still to run, capped at the tank; a
    // timed session asks for the whole tank.
    RecordingRaceLink link;
    reCarRaceStatus status;
    car.m_raceStatus = &status;
    m_setup.m_fuel.maximum = 12.0f * oneLap;
    // Laps to run are limit - lap + 1, so the current lap counts: 50 - 45 + 1 = 6. Lap 52 would
    // give -1 and is held at 0; lap 1 would give 50 and is capped at the 12-lap tank. A limit of
    // -1 marks the timed session.
    const struct {
      int32_t lapLimit, lap;
      float laps;
    } remainder[] = {{50, 50, 1.0f}, {50, 52, 0.0f}, {50, 51, 0.0f}, {50, 45, 6.0f}, {50, 1, 12.0f}, {-1, 3, 12.0f}};
    for (const auto& r : remainder) {
      link.lapLimit = r.lapLimit;
      status.m_lapCount = r.lap;
      EXPECT_FLOAT_EQ(r.laps * oneLap, GetFuelForRaceRemainder(&car)) << r.lapLimit << " " << r.lap;
    }
    // status is declared after car and so destroyed before it; both borrowed pointers are cleared
    // while the car is still alive.
    car.m_raceStatus = nullptr;
    car.GetPhysics()->m_workshop = nullptr;
  }
  reCar::s_allocateAllMembersAtConstruction = saved;
}

}  // namespace
