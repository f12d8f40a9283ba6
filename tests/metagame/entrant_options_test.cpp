// Entrants (teams, car models, pit bays, their record) and the options
// (lap limits, rules, the in-race copies, their records, weather names).
#include <gtest/gtest.h>

#include "metagame_fixture.h"
#include "z8_fatal.h"

namespace {

// Checks entrants and option records of meta-game 4 through the manager that the fixture starts.
// Write and Read run a caller's Serialise over text streams, so a record can be compared as text
// or have a digit changed to reach a version or range check. The option tests go through the
// static mgOptions accessors, whose answer depends on the current race, the configuration and
// whether the in-race copies are active, so the order of those switches matters.
class EntrantTest : public MetaGameTest {
 protected:
  void SetUp() override {
    MetaGameTest::SetUp();
    StartManager();
    m_manager->StartupMetaGame(4);
  }

  template <class F>
  std::string Write(F f) {
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      f(s);
    }
    return out.Text();
  }
  template <class F>
  void Read(const std::string& text, F f) {
    bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
    bqSerialiser s(in);
    f(s);
  }
};

// Changes the first match, and returns the text as it is when there is none. Callers swapping a
// version digit rely on the version being the first place that digit appears in the record.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST_F(EntrantTest, TeamAndCarModelFallBackToTheDriver) {
  mgEntrant e = AI(3);
  EXPECT_EQ(m_world->GetTeam(1), e.GetTeam());
  EXPECT_EQ(m_world->GetDriver(3)->GetCarModel(), e.GetCarModelData());
  ASSERT_NE(nullptr, e.GetCarModelData());
  e.SetTeam(m_world->GetTeam(5));
  e.SetCarModelData(m_world->GetCarModelData(0));
  EXPECT_EQ(m_world->GetTeam(5), e.GetTeam());
  EXPECT_EQ(m_world->GetCarModelData(0), e.GetCarModelData());

  // Same driver and both players, so they are equal in spite of different ports and names; an AI
  // entrant with driver 0 is not.
  mgEntrant a = Player(0, 1), b = Player(0, 2);
  b.SetPlayerName(zorString("Other"));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == AI(0));
  mgEntrant d;
  EXPECT_STREQ("Anonymous", d.GetPlayerName().c_str());
  EXPECT_EQ(reEntrant::Type_Unset, d.GetType());
  EXPECT_EQ(-1, d.GetStartingPlace());
}

TEST_F(EntrantTest, CopiesLeaveThePitPlanAndAssignmentTheId) {
  mgEntrant a = AI(2);
  a.GetPitStops().AddPitStop(12);
  a.SetPoints(8);
  a.SetID(3);
  mgEntrant copy(a);
  EXPECT_EQ(3, copy.GetID());
  EXPECT_EQ(8, copy.GetPoints());
  EXPECT_EQ(0, copy.GetPitStops().GetCount());
  mgEntrant assigned;
  assigned = a;
  // Assignment leaves the target's own id, still -1, while the copy constructor carried 3 over.
  // The lookup by id still finds the original.
  EXPECT_EQ(-1, assigned.GetID());
  EXPECT_EQ(0, assigned.GetPitStops().GetCount());
  EXPECT_EQ(a.GetDriver(), assigned.GetDriver());
  EXPECT_EQ(&a, reEntrant::GetEntrantByID(3));
  // The lookup is static, so the id is given up before a goes out of scope.
  a.ReleaseID();
}

TEST_F(EntrantTest, WrongConstructorForAPlayerIsFatal) {
  EXPECT_FATAL(mgEntrant(m_world->GetDriver(0), nullptr, reEntrant::Type_Player, nullptr),
               "mgEntrant::mgEntrant\\(\\) -- wrong constructor for player entrant");
}

TEST_F(EntrantTest, SecondPlayerInTheSameTeamTakesAnAdjacentBay) {
  mgMetaGame& g = Current();
  ASSERT_TRUE(g.AddEntrant(Player(0, 1)));  // team 0, bay 4
  // Drivers 0 and 1 both belong to team 0 in bay 4, so bays 3 and 5 are both adjacent and the
  // choice needs a tie-break.
  ASSERT_TRUE(g.AddEntrant(Player(1, 2)));
  // Team 1 (bay 5) comes before team 2 (bay 3) in world order.
  EXPECT_EQ(m_world->GetTeam(1), g.GetPlayerEntrant(2)->GetTeamForPitting());
  // The first player keeps the team's own bay. Moving the second to another team ends the sharing,
  // so that player then pits with team 6.
  EXPECT_EQ(m_world->GetTeam(0), g.GetPlayerEntrant(1)->GetTeamForPitting());
  g.GetPlayerEntrant(2)->SetTeam(m_world->GetTeam(6));
  EXPECT_EQ(m_world->GetTeam(6), g.GetPlayerEntrant(2)->GetTeamForPitting());
}

TEST_F(EntrantTest, AdjacentBayBelowOrAbove) {
  mgMetaGame& g = Current();
  // Team 11 sits in bay 14, the last: only bay 13 (team 10) is next to it.
  ASSERT_TRUE(g.AddEntrant(Player(22, 1)));
  ASSERT_TRUE(g.AddEntrant(Player(23, 2)));
  EXPECT_EQ(m_world->GetTeam(10), g.GetPlayerEntrant(2)->GetTeamForPitting());
  // Team 2 sits in bay 3: team 0's bay 4 is the only neighbour.
  m_manager->StartupMetaGame(4);
  ASSERT_TRUE(g.AddEntrant(Player(4, 1)));
  ASSERT_TRUE(g.AddEntrant(Player(5, 2)));
  EXPECT_EQ(m_world->GetTeam(0), g.GetPlayerEntrant(2)->GetTeamForPitting());
}

TEST_F(EntrantTest, RecordRoundTripAndShortForm) {
  mgEntrant e = Player(5, 2);
  // Driver 5 belongs to team 2, so reading back team 4 shows that the set team is stored and not
  // the driver's.
  e.SetTeam(m_world->GetTeam(4));
  e.SetPlayerName(zorString("Kim Rae"));
  e.SetStartingPlace(7);
  e.SetPoints(16);
  e.SetPlacementType(mgEntrant::PlacementType_Custom);
  e.SetPosition(mlVector3D(1.0f, 2.0f, 3.0f));
  e.SetSpeed(12.5f);
  e.GetDevelopmentStatus().SetPointsSpent(0, 3.0f);
  const std::string text = Write([&](bqSerialiser& s) { e.Serialise(s); });
  mgEntrant back;
  Read(text, [&](bqSerialiser& s) { EXPECT_TRUE(back.Serialise(s)); });
  EXPECT_EQ(reEntrant::Type_Player, back.GetType());
  EXPECT_EQ(2, back.GetInputPortID());
  EXPECT_EQ(m_world->GetDriver(5), back.GetDriver());
  EXPECT_EQ(m_world->GetTeam(4), back.GetTeam());
  EXPECT_STREQ("Kim Rae", back.GetPlayerName().c_str());
  EXPECT_EQ(7, back.GetStartingPlace());
  EXPECT_EQ(16, back.GetPoints());
  EXPECT_TRUE(back.IsCustomPlaced());
  EXPECT_FLOAT_EQ(12.5f, back.GetSpeed());
  EXPECT_FLOAT_EQ(3.0f, back.GetDevelopmentStatus().GetPointsSpent(0));
  // Comparing whole texts also covers what has no check of its own above, such as the position.
  EXPECT_EQ(text, Write([&](bqSerialiser& s) { back.Serialise(s); }));

  // An unset entrant stores its version and base only; reading it leaves the rest.
  mgEntrant unset;
  const std::string shortForm = Write([&](bqSerialiser& s) { unset.Serialise(s); });
  EXPECT_EQ(std::string::npos, shortForm.find("Points"));
  // Filled beforehand so the short form's effect shows: the type becomes Unset, while driver 8 and
  // the 4 points stay.
  mgEntrant kept = AI(8);
  kept.SetPoints(4);
  Read(shortForm, [&](bqSerialiser& s) { kept.Serialise(s); });
  EXPECT_EQ(reEntrant::Type_Unset, kept.GetType());
  EXPECT_EQ(m_world->GetDriver(8), kept.GetDriver());
  EXPECT_EQ(4, kept.GetPoints());
}

TEST_F(EntrantTest, RecordVersionAndTypeRefusals) {
  mgEntrant e = AI(2);
  const std::string text = Write([&](bqSerialiser& s) { e.Serialise(s); });
  const std::string v6 = Replace(text, "7", "6");
  mgEntrant back;
  EXPECT_FATAL(Read(v6, [&](bqSerialiser& s) { back.Serialise(s); }), "Attempted to load obsolete entrant data!");
  const size_t type = text.find("Type");
  ASSERT_NE(std::string::npos, type);
  std::string bad = text;
  // Searching from the Type label finds the type's digit, 1 for an AI entrant, and not an earlier
  // 1 in the record.
  bad[bad.find('1', type)] = '7';
  EXPECT_FATAL(Read(bad, [&](bqSerialiser& s) { back.Serialise(s); }),
               "reEntrant::Serialise -- entrant type 7 out of range");
}

// ---------------------------------------------------------------------------
// Options

TEST_F(EntrantTest, EffectiveLapLimit) {
  mgMetaGame& g = Current();
  struct Case {
    int32_t stored;
    int32_t noRace, mon, rsm;
  };
  // A stored 0 means the race's full distance and -2 half of it, rounded down: 53 gives 26. With
  // no race set, 50 laps are taken as the distance. -1 and the positive limit pass through
  // unchanged.
  const Case cases[] = {{0, 50, 53, 60}, {-2, 25, 26, 30}, {-1, -1, -1, -1}, {7, 7, 7, 7}};
  for (const Case& c : cases) {
    mgOptions::SetRaceLapLimit(c.stored);
    // Needed from the second row on, where race 1 is still set from the row before.
    mgRace::UnsetInstance();
    EXPECT_EQ(c.noRace, mgOptions::GetRaceLapLimit()) << c.stored;
    mgRace::SetInstance(g.GetMetaRace(0));
    EXPECT_EQ(c.mon, mgOptions::GetRaceLapLimit()) << c.stored;
    mgRace::SetInstance(g.GetMetaRace(1));
    EXPECT_EQ(c.rsm, mgOptions::GetRaceLapLimit()) << c.stored;
    EXPECT_EQ(c.stored == 0, mgOptions::IsRaceLapLimitReal());
    EXPECT_EQ(c.stored == -2, mgOptions::IsRaceLapLimitHalf());
  }
}

TEST_F(EntrantTest, RulesFromTheConfigurationWin) {
  mgOptionsManager& om = *m_manager->GetOptionsManager();
  EXPECT_EQ(2, mgOptions::GetRules());  // the grand prix's own
  // A configured value replaces the type's own rules for types 0 to 15; -1 means no override, so
  // type 1 is back at its own 0.
  Config().m_raceRules = 1;
  for (int32_t t = 0; t < 16; ++t) EXPECT_EQ(1, om.GetMasterGameModeOptions(t).GetRules()) << t;
  Config().m_raceRules = -1;
  EXPECT_EQ(0, om.GetMasterGameModeOptions(1).GetRules());
  mgOptions::SetWeatherType(1);
  EXPECT_EQ(0, mgOptions::GetWeatherType());
}

TEST_F(EntrantTest, InRaceChangesSurviveTheRace) {
  mgOptionsManager& om = *m_manager->GetOptionsManager();
  mgOptions::SetMusicVolume(4);
  // From here the mgOptions accessors work on in-race copies, taken after volume 4 reached the
  // master. Returning to the master options copies the changes back, with game-mode values going
  // to the current type 4 and type 1 keeping its own.
  om.ActivateInGameOptions();
  EXPECT_TRUE(om.IsInRace());
  EXPECT_EQ(2, mgOptions::GetRaceLapLimit());
  mgOptions::SetMusicVolume(7);
  mgOptions::SetAIDifficulty(3);
  mgOptions::GetPlayerOptions(1).m_vibration = 1;
  EXPECT_EQ(4, om.GetMasterUniversalOptions().m_musicVolume);  // the master is untouched meanwhile
  EXPECT_EQ(1, om.GetMasterGameModeOptions(4).m_aiDifficulty);
  om.ActivateMasterOptions();
  EXPECT_FALSE(om.IsInRace());
  EXPECT_EQ(7, om.GetMasterUniversalOptions().m_musicVolume);
  EXPECT_EQ(1, om.GetMasterUniversalOptions().m_players[1].m_vibration);
  EXPECT_EQ(3, om.GetMasterGameModeOptions(4).m_aiDifficulty);
  EXPECT_EQ(1, om.GetMasterGameModeOptions(1).m_aiDifficulty);
  EXPECT_EQ(&om.GetMasterGameModeOptions(4), &mgGameModeOptions::GetInstance());
  EXPECT_STREQ("PLAYER 3", mgOptions::GetPlayerOptions(2).GetRecordName().c_str());
}

TEST_F(EntrantTest, OptionRecordsRoundTripAndRefuseOtherVersions) {
  mgUniversalOptions u;
  u.m_wideScreen = 0;
  u.m_screenOffsetX = 1.5f;
  u.m_players[3].m_defaultRecordName = zorString("ZED");
  const std::string text = Write([&](bqSerialiser& s) { u.Serialise(s); });
  mgUniversalOptions back;
  // Set opposite to the record, so a 0 afterwards must come from the read. The global starts false
  // and is expected to be true after it.
  back.m_wideScreen = 1;
  g_isWidescreen = false;
  Read(text, [&](bqSerialiser& s) { back.Serialise(s); });
  EXPECT_EQ(0, back.m_wideScreen);
  EXPECT_TRUE(g_isWidescreen);
  EXPECT_FLOAT_EQ(1.5f, back.m_screenOffsetX);
  EXPECT_STREQ("ZED", back.m_players[3].m_defaultRecordName.c_str());

  mgOptionsPlayer p;
  const std::string player = Write([&](bqSerialiser& s) { p.Serialise(s); });
  EXPECT_FATAL(Read(Replace(player, "5", "4"), [&](bqSerialiser& s) { p.Serialise(s); }),
               "mgOptionsPlayer::Serialise -- Expected version 5, got version 4");
  EXPECT_FATAL(Read(Replace(text, "1", "3"), [&](bqSerialiser& s) { back.Serialise(s); }),
               "mgUniversalOptions::Serialise -- Expected version 1, got version 3");
  mgGameModeOptions g;
  const std::string mode = Write([&](bqSerialiser& s) { g.Serialise(s); });
  EXPECT_FATAL(Read(Replace(mode, "1", "2"), [&](bqSerialiser& s) { g.Serialise(s); }),
               "mgGameModeOptions::Serialise -- Expected version 1, got version 2");
}

// Names match whatever their case, random and dynamic share type 2, and a name that is not
// recognised, the empty one included, gives 3.
TEST(WeatherNames, FromString) {
  const struct {
    const char* name;
    int32_t type;
  } cases[] = {{"dry", 0}, {"WET", 1}, {"Random", 2}, {"dYnAmIc", 2}, {"snow", 3}, {"", 3}};
  for (const auto& c : cases) EXPECT_EQ(c.type, mgWeather::FromString(zorString(c.name))) << c.name;
}
