// The game-mode base: entrants and their limits, the player-entrant cache,
// standings, restrictions, the meta-race slots and the custom placements.
#include <gtest/gtest.h>

#include <cstring>

#include "car/RE_Car.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "metagame/UT_Configuration.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_Track.h"
#include "metagame_fixture.h"
#include "race/CO_CarRaceStatus.h"
#include "z8_fatal.h"

namespace {

// Starts mode 1 for each test, so Current() is valid from the first line. It has two races, MON
// and RSM, and goes by the name Quick in the fatal messages expected below.
class MetaGameBaseTest : public MetaGameTest {
 protected:
  void SetUp() override {
    // The base SetUp has to run first: it installs the mode factory and writes the world files
    // that StartManager depends on.
    MetaGameTest::SetUp();
    StartManager();
    m_manager->StartupMetaGame(1);
  }
};

}  // namespace

TEST_F(MetaGameBaseTest, EntrantLimitWithTheConfigurationCaps) {
  mgMetaGame& g = Current();
  EXPECT_EQ(22, g.GetEntrantLimit());
  // The lower of the mode's own limit and the configured cap wins: 22 against 12 gives 12, then 8
  // against 12 gives 8.
  Config().m_entrantLimit = 12;
  EXPECT_EQ(12, g.GetEntrantLimit());
  g.SetEntrantLimit(8);
  EXPECT_EQ(8, g.GetEntrantLimit());
  Config().m_entrantLimit = -1;
  // The cap of 4 is lower than the mode's 8, so a result of 8 proves that the wet cap is ignored
  // in a dry race.
  Config().m_wetWeatherEntrantLimit = 4;  // every race is dry
  EXPECT_EQ(8, g.GetEntrantLimit());

  g.SetEntrantLimit(3);
  for (int32_t d = 0; d < 3; ++d) EXPECT_TRUE(g.AddEntrant(AI(d)));
  EXPECT_FALSE(g.AddEntrant(AI(3)));
  EXPECT_EQ(3, g.GetEntrantCount());
}

TEST_F(MetaGameBaseTest, TwentyThirdEntrantIsRefusedWhateverTheLimit) {
  mgMetaGame& g = Current();
  // 30 is above the 22 places a mode has, so the refusal below must come from the fixed number of
  // places and not from this limit.
  g.SetEntrantLimit(30);
  for (int32_t d = 0; d < 22; ++d) ASSERT_TRUE(g.AddEntrant(AI(d))) << d;
  // A ghost may share a driver with another entrant, so using driver 0 again cannot be the reason
  // for the refusal; only the full field can.
  mgEntrant ghost(m_world->GetDriver(0), nullptr, reEntrant::Type_Ghost, nullptr);
  EXPECT_FALSE(g.AddEntrant(ghost));
  EXPECT_EQ(22, g.GetEntrantCount());
  EXPECT_EQ(22, g.GetEntrantCount(reEntrant::Type_AI));
}

TEST_F(MetaGameBaseTest, DuplicateDriversGhostsAndUnsetEntrants) {
  mgMetaGame& g = Current();
  ASSERT_TRUE(g.AddEntrant(Player(0, 1)));
  EXPECT_FALSE(g.AddEntrant(AI(0)));  // the driver already races
  // The copy keeps the player's driver and port. With its type changed it passes the duplicate
  // check, and it does not count as a second player below.
  mgEntrant ghost(*g.GetPlayerEntrant(1));
  ghost.SetType(reEntrant::Type_Ghost);
  EXPECT_TRUE(g.AddEntrant(ghost));
  mgEntrant nobody1(nullptr, nullptr, reEntrant::Type_AI, nullptr);
  EXPECT_TRUE(g.AddEntrant(nobody1));
  EXPECT_TRUE(g.AddEntrant(nobody1));  // no driver: no clash
  mgEntrant unset;
  EXPECT_TRUE(g.AddEntrant(unset));
  EXPECT_EQ(5, g.GetEntrantCount());
  EXPECT_EQ(1, g.GetPlayerEntrantCount());
  EXPECT_EQ(2, g.GetEntrantCount(reEntrant::Type_AI));
  EXPECT_EQ(1, g.GetEntrantCount(reEntrant::Type_Ghost));
  EXPECT_EQ(0, g.GetEntrantCount(reEntrant::Type_Unset));  // unset entrants have no count
  // IDs follow the order of adding and match the entrant's index, whatever the type.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(i, g.GetEntrant(i)->GetID());
  // The player and the ghost both have driver 0; the lookup returns the earlier one.
  EXPECT_EQ(g.GetEntrant(0), g.GetEntrant(m_world->GetDriver(0)));
  EXPECT_EQ(nullptr, g.GetEntrant(m_world->GetDriver(7)));
  // Two entrants without a driver are in the list, yet asking for a null driver must not match
  // them.
  EXPECT_EQ(nullptr, g.GetEntrant(static_cast<const mgDriver*>(nullptr)));
}

TEST_F(MetaGameBaseTest, PlayerEntrantCache) {
  mgMetaGame& g = Current();
  // The AI goes first so that the player of port 1 sits at index 1; a lookup that mixed up ports
  // and indices could not pass by luck for both ports.
  ASSERT_TRUE(g.AddEntrant(AI(4)));
  ASSERT_TRUE(g.AddEntrant(Player(0, 1)));
  EXPECT_EQ(g.GetEntrant(1), g.GetPlayerEntrant(1));
  // This miss must not be remembered: the player of port 2 joins on the next line and has to be
  // found.
  EXPECT_EQ(nullptr, g.GetPlayerEntrant(2));
  ASSERT_TRUE(g.AddEntrant(Player(2, 2)));
  EXPECT_EQ(g.GetEntrant(2), g.GetPlayerEntrant(2));
  EXPECT_EQ(g.GetEntrant(2), g.GetPlayerEntrant(2));  // from the cache
  // An AI entrant at the cached slot is not a player of the port.
  *g.GetEntrant(2) = AI(6);
  EXPECT_EQ(nullptr, g.GetPlayerEntrant(2));
  // Ports outside the valid range, negative ones included, must give null and never reach the
  // cache as an index.
  for (int32_t port : {-1, 8, 100, -100}) EXPECT_EQ(nullptr, g.GetPlayerEntrant(port)) << port;
}

TEST_F(MetaGameBaseTest, StandingsByPointsThenPlacings) {
  mgMetaGame& g = Current();
  for (int32_t d : {0, 2, 4, 6}) ASSERT_TRUE(g.AddEntrant(AI(d)));
  mgEntrant* e[4];
  for (int32_t i = 0; i < 4; ++i) e[i] = g.GetEntrant(i);
  e[0]->SetPoints(6);
  e[1]->SetPoints(10);
  e[2]->SetPoints(6);
  e[3]->SetPoints(6);
  // e2 and e3 win once each; e3 has a second place more; e0 never wins.
  g.AddPlacingToTally(e[2], 0);
  g.AddPlacingToTally(e[3], 0);
  g.AddPlacingToTally(e[3], 1);
  g.AddPlacingToTally(e[0], 1);
  g.AddPlacingToTally(e[0], 1);
  EXPECT_EQ(2, g.GetPlacingTally(e[0], 1));
  g.UpdateStandings();
  const std::vector<mgEntrant*> order(g.BeginEntrantStandings(), g.EndEntrantStandings());
  // e1 leads with 10 points and the other three tie on 6. Wins come next: e2 and e3 have one each,
  // e0 none, so e0 is last despite two second places. Between e2 and e3 the second place of e3
  // decides.
  EXPECT_EQ((std::vector<mgEntrant*>{e[1], e[3], e[2], e[0]}), order);

  // Teams by their drivers' points (drivers 0 and 2 are teams 0 and 1).
  std::vector<mgTeam*> teams(g.BeginTeamStandings(), g.EndTeamStandings());
  // The standings list the whole world's teams, including the eight that have no entrant here.
  ASSERT_EQ(12u, teams.size());
  EXPECT_EQ(m_world->GetTeam(1), teams[0]);  // 10 points

  // A later entrant joins the standings.
  ASSERT_TRUE(g.AddEntrant(AI(8)));
  g.GetEntrant(4)->SetPoints(20);
  g.UpdateStandings();
  // The standings are a pointer range, so the difference is their length; it grows from 4 to 5
  // with the new entrant.
  ASSERT_EQ(5, g.EndEntrantStandings() - g.BeginEntrantStandings());
}

TEST_F(MetaGameBaseTest, RestrictionsLetters) {
  mgMetaGame& g = Current();
  struct Case {
    const char* text;
    int32_t aiBefore, aiAfter, laps, damage, fuel, tyreWear;
  };
  // A missing field does not have one common meaning: without LapLimit the 3 laps set beforehand
  // stay, but without Damage the damage goes from 1 to 0. "Damage true" gives 2, not 1. Normal and
  // easy leave a difficulty of 2 as it is.
  const Case cases[] = {
      {"GameModeRestrictions\n\tAiDifficulty Hard\n\tDamage true\n\tFuel true\n\tTyreWear true\n\tLapLimit 7\n", 0, 2,
       7, 2, 1, 1},
      {"GameModeRestrictions\n\tAiDifficulty Medium\n", 0, 1, 3, 0, 0, 0},
      {"GameModeRestrictions\n\tAiDifficulty Normal\n", 2, 2, 3, 0, 0, 0},
      {"GameModeRestrictions\n\tAiDifficulty easy\n", 2, 2, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    utConfigurationScenario config;
    bqTextMemoryInputStream in(c.text, static_cast<int>(std::strlen(c.text)));
    bqSerialiser s(in);
    config.Serialise(s);
    ASSERT_EQ(1u, config.GetObjects().size());
    g.SetRestrictions(config.GetObjects()[0]);
    // The starting values are set again for each case, so nothing carries over from the one
    // before. Damage starts at 1 because the expected results are 0 or 2; an untouched value would
    // fail.
    mgOptions::SetRaceLapLimit(3);
    mgOptions::SetDamage(1);
    mgOptions::SetAIDifficulty(c.aiBefore);
    g.ApplyRestrictions();
    EXPECT_EQ(c.aiAfter, mgOptions::GetAIDifficulty()) << c.text;
    EXPECT_EQ(c.laps, mgGameModeOptions::GetInstance().m_raceLapLimit) << c.text;
    EXPECT_EQ(c.damage, mgOptions::GetDamage()) << c.text;
    EXPECT_EQ(c.fuel, mgOptions::GetFuel()) << c.text;
    EXPECT_EQ(c.tyreWear, mgOptions::GetTyreWear()) << c.text;
  }
  utConfigurationScenario config;
  const char* weather = "GameModeRestrictions\n\tWeather Wet\n";
  bqTextMemoryInputStream in(weather, static_cast<int>(std::strlen(weather)));
  bqSerialiser s(in);
  config.Serialise(s);
  g.SetRestrictions(config.GetObjects()[0]);
  g.ApplyRestrictions();
  // The restriction does reach the stored option, 1 for Wet; it is the getter below that answers
  // differently.
  EXPECT_EQ(1, mgGameModeOptions::GetInstance().m_weatherType);
  EXPECT_EQ(0, mgOptions::GetWeatherType());  // raced dry all the same
  g.SetRestrictions(nullptr);
  EXPECT_EQ(nullptr, g.GetRestrictions());
}

TEST_F(MetaGameBaseTest, RestrictionsHandling) {
  mgMetaGame& g = Current();
  // ApplyRestrictions is not handed a workshop, so this manager has to exist while it runs for the
  // player's handling to be reached.
  reCarPhysicsWorkshopManager workshops(1, 0);
  reCarPhysicsWorkshop& w = *workshops.GetPlayerWorkshop(0);
  struct Case {
    const char* handling;
    int32_t before, after;
  };
  // The restriction works as a minimum: Expert lifts 0 or 1 to 2 and Intermediate lifts 0 to 1,
  // but Intermediate, Beginner or no Handling field leave a 2 alone.
  const Case cases[] = {{"Expert", 0, 2}, {"expert", 1, 2}, {"Intermediate", 0, 1}, {"Intermediate", 2, 2},
                        {"Beginner", 2, 2}, {nullptr, 2, 2}};
  for (const Case& c : cases) {
    const std::string text =
        std::string("GameModeRestrictions\n") + (c.handling ? std::string("\tHandling ") + c.handling + "\n" : "");
    utConfigurationScenario config;
    bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
    bqSerialiser s(in);
    config.Serialise(s);
    g.SetRestrictions(config.GetObjects()[0]);
    w.SetCarHandling(c.before);
    g.ApplyRestrictions();
    EXPECT_EQ(c.after, w.m_handling) << (c.handling ? c.handling : "none") << " from " << c.before;
  }
}

TEST_F(MetaGameBaseTest, CurrentRaceMovesToAnAvailableOne) {
  mgMetaGame& g = Current();
  ASSERT_EQ(2, g.GetMetaRaceCount());
  g.GetMetaRace(0)->SetEnabled(false);
  // Race 0 is disabled, so the choice falls on race 1. Finalising also publishes it as
  // mgRace::s_instance.
  g.FinaliseCurrentMetaRace();
  EXPECT_EQ(1, g.GetCurrentMetaRaceIndex());
  EXPECT_EQ(g.GetMetaRace(1), mgRace::s_instance);
  g.SetCurrentMetaRace(12);  // an empty slot
  EXPECT_EQ(g.GetMetaRace(1), g.GetMetaRace());
  // An index past the slots must be treated like an empty slot and replaced by an available race,
  // not used to read the array.
  g.SetCurrentMetaRace(40);  // beyond the slots
  g.FinaliseCurrentMetaRace();
  EXPECT_EQ(1, g.GetCurrentMetaRaceIndex());
  // Race 1 is itself enabled, so null shows that the search does not give back the race it starts
  // from.
  EXPECT_EQ(nullptr, g.GetNextAvailableMetaRace(1));
}

TEST_F(MetaGameBaseTest, NoAvailableRaceIsFatalNamingTheMode) {
  mgMetaGame& g = Current();
  g.GetMetaRace(0)->SetEnabled(false);
  g.GetMetaRace(1)->SetEnabled(false);
  EXPECT_FATAL(g.FinaliseCurrentMetaRace(), "FinaliseCurrentMetaRace -- Quick has no available race");
  // Asking for the race resolves an unusable current race in the same way, so it fails too, under
  // its own prefix.
  EXPECT_FATAL(g.GetMetaRace(), "GetMetaRace -- Quick has no available race");
}

TEST_F(MetaGameBaseTest, EighteenthRaceIsFatalNamingTheMode) {
  mgMetaGame& g = Current();
  mgRace r(mgRace::Type_QuickRace);
  // Two races are already there, so the loop fills slots 2 to 16 and checks the index given to
  // each. That makes 17 races, and the next one has no slot.
  for (int32_t i = g.GetMetaRaceCount(); i < 17; ++i) EXPECT_EQ(i, g.AddMetaRace(r).GetIndex());
  EXPECT_FATAL(g.AddMetaRace(r), "AddMetaRace -- Quick has no room for an 18th race");
}

TEST_F(MetaGameBaseTest, CustomPlacementsRecord) {
  mgMetaGame& g = Current();
  ASSERT_TRUE(g.AddEntrant(AI(0)));
  ASSERT_TRUE(g.AddEntrant(AI(2)));
  mgEntrant* e = g.GetEntrant(1);
  e->SetPlacementType(mgEntrant::PlacementType_Custom);
  e->SetPosition(mlVector3D(10.5f, -2.0f, 3.25f));
  e->SetOrientation(mlQuaternion(0.5f, 0.5f, 0.5f, 0.5f));
  e->SetSpeed(41.0f);
  bqTextStringOutputStream out;
  {
    // The serialiser lives in its own block so that it is finished before the text is read back.
    bqSerialiser s(out);
    g.SerialiseEntrantCustomPlacements(s);
  }
  // A fresh start drops the entrants. The same two drivers are then added again in the same order,
  // now without custom placements, for the record to be applied to.
  m_manager->StartupMetaGame(1);
  ASSERT_TRUE(g.AddEntrant(AI(0)));
  ASSERT_TRUE(g.AddEntrant(AI(2)));
  bqTextMemoryInputStream in(out.Text().data(), static_cast<int>(out.Text().size()));
  bqSerialiser s(in);
  g.SerialiseEntrantCustomPlacements(s);
  // Only entrant 1 was custom placed when the record was written, so loading must leave entrant 0
  // alone.
  EXPECT_FALSE(g.GetEntrant(0)->IsCustomPlaced());
  ASSERT_TRUE(g.GetEntrant(1)->IsCustomPlaced());
  EXPECT_FLOAT_EQ(10.5f, g.GetEntrant(1)->GetPosition().x);
  EXPECT_FLOAT_EQ(3.25f, g.GetEntrant(1)->GetPosition().z);
  EXPECT_FLOAT_EQ(0.5f, g.GetEntrant(1)->GetOrientation().w);
  EXPECT_FLOAT_EQ(41.0f, g.GetEntrant(1)->GetSpeed());
  // Loading places entrants that are already there; it must not add new ones.
  EXPECT_EQ(2, g.GetEntrantCount());

  std::string old = out.Text();
  const size_t v = old.find("Version");
  ASSERT_NE(std::string::npos, v);
  // Takes the first 1 after the word Version and turns it into a 2. The text keeps its length, so
  // the version is the sole difference from the record that loaded above.
  const size_t one = old.find('1', v);
  old[one] = '2';
  bqTextMemoryInputStream bad(old.data(), static_cast<int>(old.size()));
  bqSerialiser sb(bad);
  EXPECT_FATAL(g.SerialiseEntrantCustomPlacements(sb), "Attempted to load obsolete entrant data!");
}

TEST_F(MetaGameBaseTest, NormalisedPlacementsOnTheReferenceLap) {
  mgMetaGame& g = Current();
  ASSERT_TRUE(g.AddEntrant(AI(2)));
  // The hook lambda captures nothing, so it can only count in a static. The reset below keeps a
  // repeated run of the test from starting at an old count.
  static int s_rolling;
  s_rolling = 0;
  // The current race's reference lap: four samples, 10 m apart, 30 m/s at
  // the second.
  mgRace::SetInstance(g.GetMetaRace(1));
  // The track takes its lap from a serialiser, so this one is built here, written to text and
  // loaded from there.
  mgCarTransforms lap(4, reTime(1.0f));
  for (int i = 0; i < 4; ++i) {
    mgCarTransforms::Transform t;
    t.sector = 10.0f * float(i);
    // The second sample alone has 30 m/s, so the speed checked later shows which sample the car
    // was placed by.
    t.speed = i == 1 ? 30.0f : 20.0f;
    t.position = mlVector3D(10.0f * float(i), 0.0f, 0.0f);
    lap.GetTransforms().push_back(t);
  }
  bqTextStringOutputStream lapText;
  {
    bqSerialiser w(lapText);
    lap.Serialise(w);
  }
  const std::string lapString = lapText.Text();
  bqTextMemoryInputStream lapIn(lapString.data(), static_cast<int>(lapString.size()));
  bqSerialiser lapReader(lapIn);
  g.GetMetaRace(1)->GetTrack()->LoadCarTransforms(lapReader);
  mgMetaGameHooks::s_racePhaseExists = [] { return true; };
  mgMetaGameHooks::s_setRollingStart = [] { ++s_rolling; };
  reCar car;
  coCarRaceStatus status;
  coAttachCarRaceStatus(&car, &status);
  g.GetEntrant(0)->SetCar(&car);
  // In 2.25 the whole part is the laps done and the fraction the way round the lap. A quarter of
  // this four-sample lap is the second sample, at x 10 and 30 m/s.
  const char* text = "Entrant\n\tShortName D2\n\tNormalisedPosition 2.25\nEntrant\n\tShortName D9\n";
  utConfigurationScenario config;
  bqTextMemoryInputStream in(text, static_cast<int>(std::strlen(text)));
  bqSerialiser s(in);
  config.Serialise(s);
  // The result is false because one name was not found, but D2 is still placed: a failing entry
  // does not undo or stop the others.
  EXPECT_FALSE(g.LoadNormalisedEntrantPlacements(&config));  // D9 does not race
  ASSERT_TRUE(g.GetEntrant(0)->IsCustomPlaced());
  EXPECT_FLOAT_EQ(10.0f, g.GetEntrant(0)->GetPosition().x);  // a quarter of the lap round
  EXPECT_FLOAT_EQ(30.0f, g.GetEntrant(0)->GetSpeed());
  EXPECT_EQ(1, s_rolling);
  EXPECT_EQ(2, status.m_startingLap);  // two laps counted
  // A reset must start from the placed lap count, not from 0, or the two laps would be lost.
  status.ResetStatus();
  EXPECT_EQ(2, status.m_lapCount);
  // car and status are locals of this test, while the entrant lives on in the mode until TearDown,
  // so it must let go of the car here.
  g.GetEntrant(0)->SetCar(nullptr);
  // Outside a race phase there is no session to start rolling; a car-less
  // entrant is placed all the same.
  mgMetaGameHooks::s_racePhaseExists = nullptr;
  EXPECT_TRUE(g.GetEntrant(0)->SerialiseCustomPlacement(config.GetObjects()[0]));
  // The count is still 1 from the first placement: with no race phase the rolling start hook was
  // not called again.
  EXPECT_EQ(1, s_rolling);
  EXPECT_TRUE(g.GetEntrant(0)->IsCustomPlaced());

  // Without a reference lap there is nothing to place the car by.
  g.GetMetaRace(1)->GetTrack()->UnloadCarTransforms();
  g.GetEntrant(0)->SetPlacementType(mgEntrant::PlacementType_Grid);
  EXPECT_FATAL(g.GetEntrant(0)->SerialiseCustomPlacement(config.GetObjects()[0]), "track RSM has no reference lap");
}

TEST_F(MetaGameBaseTest, TeamStandingsFollowTheirDriversPoints) {
  mgMetaGame& g = Current();
  ASSERT_TRUE(g.AddEntrant(AI(0)));  // team 0
  // Driver 5 is the second driver of team 2, whose drivers are 4 and 5, so this also shows that a
  // second driver's points count for the team.
  ASSERT_TRUE(g.AddEntrant(AI(5)));  // team 2
  g.GetEntrant(0)->SetPoints(3);
  g.GetEntrant(1)->SetPoints(7);
  g.UpdateStandings();
  std::vector<mgTeam*> teams(g.BeginTeamStandings(), g.EndTeamStandings());
  ASSERT_EQ(12u, teams.size());
  EXPECT_EQ(m_world->GetTeam(2), teams[0]);
  EXPECT_EQ(m_world->GetTeam(0), teams[1]);
}
