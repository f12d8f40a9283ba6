// The lap record tables, the reward catalogue and the reward conditions.
#include <cstring>
#include <memory>

#include "car/RE_Car.h"
#include "foundation/BQ_MemoryStream.h"
#include "race/CO_RaceControlHooks.h"
#include "metagame/MG_RecordManager.h"
#include "metagame/MG_Reward.h"
#include "metagame_fixture.h"
#include "race/CO_CarRaceStatus.h"
#include "race/MG_RaceStandings.h"
#include "z8_fatal.h"

namespace {

// Covers lap tables kept in time order, a reward catalogue parsed from text, and conditions judged
// against the running meta-game. The lap tests fill an mgRecordManager through UpdateRecord and
// read it back with MgRecTimes. The catalogue tests get a manager from MgReadRewards, which passes
// its ownership to the caller. The condition tests share MgConditionTest, which points the race
// control hook at its own standings; PlayerRaced must enter a player before a condition has
// anything to judge, and Read turns a short text into that condition.
mgEntrant MgRecPlayer(const char* name) { return mgEntrant(nullptr, nullptr, zorString(name), 1, nullptr); }

// Relies on the records filling the table from index 0 without gaps, so that each index below the
// count gives a record.
std::vector<float> MgRecTimes(const mgRecordManager& m, int32_t track) {
  std::vector<float> out;
  for (int32_t i = 0; i < m.GetRecordCount(track); ++i) out.push_back(m.GetRecord(track, i)->GetTime().ConvertToSeconds());
  return out;
}

// A lap enters before the first slower record, and a full table drops its last one: 81.5 lands at
// index 2 and pushes 84 out. An equal time does not displace a record, so 84 is refused by a full
// table, while 81 joins a table with room behind the older 81.
TEST(MgRecordManager, LapsEnterInTimeOrder) {
  struct Case {
    std::vector<float> table;
    float offer;
    bool entered;
    std::vector<float> after;
  } cases[] = {
      {{80, 81, 82, 83, 84}, 81.5f, true, {80, 81, 81.5f, 82, 83}},
      {{80, 81, 82, 83, 84}, 84.0f, false, {80, 81, 82, 83, 84}},  // no slower record
      {{80, 81, 82, 83, 84}, 79.0f, true, {79, 80, 81, 82, 83}},
      {{}, 90.0f, true, {90}},
      {{80, 81}, 81.0f, true, {80, 81, 81}},  // an equal time goes after
  };
  for (const Case& c : cases) {
    // Five records for each track, with track ids 0 to 17.
    mgRecordManager m(5, 18);
    for (float t : c.table) ASSERT_TRUE(m.UpdateRecord(8, MgRecPlayer("OLD"), reTime(t)));
    EXPECT_EQ(c.entered, m.UpdateRecord(8, MgRecPlayer("NEW"), reTime(c.offer))) << c.offer;
    const std::vector<float> times = MgRecTimes(m, 8);
    ASSERT_EQ(c.after.size(), times.size()) << c.offer;
    // The tolerance of just over a millisecond leaves room for rounding when seconds pass through
    // reTime.
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(c.after[i], times[i], 0.0011f) << c.offer << " " << i;
    if (c.entered && c.offer == 81.0f) EXPECT_EQ("NEW", m.GetRecord(8, 2)->GetEntrant().GetPlayerName());
  }
}

TEST(MgRecordManager, EmptyTablesAiEntrantsAndBadIds) {
  mgRecordManager m(5, 18);
  // Constructing a manager also makes it the current instance.
  EXPECT_EQ(&m, mgRecordManager::s_instance);
  EXPECT_EQ(0, m.GetRecordCount(3));
  EXPECT_EQ(nullptr, m.GetRecord(3, 0));
  const mgEntrant ai(nullptr, nullptr, reEntrant::Type_AI, nullptr);
  // Refused because of the entrant's type: the table is empty, so the time itself would have
  // entered.
  EXPECT_FALSE(m.UpdateRecord(3, ai, reTime(10.0f)));
  EXPECT_EQ(0, m.GetRecordCount(3));
  ASSERT_TRUE(m.UpdateRecord(3, MgRecPlayer("ANA"), reTime(70.0f)));
  EXPECT_EQ(1, m.GetRecordCount(3));
  EXPECT_NE(nullptr, m.GetRecord(3, 0));
  EXPECT_EQ(nullptr, m.GetRecord(3, 1));
  // Ids and indexes outside the tables are refused, never read or written.
  for (int32_t id : {-1, 18, 1000}) {
    EXPECT_FALSE(m.UpdateRecord(id, MgRecPlayer("X"), reTime(1.0f))) << id;
    EXPECT_EQ(0, m.GetRecordCount(id));
    EXPECT_EQ(nullptr, m.GetRecord(id, 0));
    // SetRecord returns nothing to test, so the lookups and the final count show whether a refused
    // write left a trace.
    m.SetRecord(id, 0, MgRecPlayer("X"), reTime(1.0f));
  }
  EXPECT_EQ(nullptr, m.GetRecord(3, -1));
  EXPECT_EQ(nullptr, m.GetRecord(3, 5));
  m.SetRecord(3, 5, MgRecPlayer("X"), reTime(1.0f));
  m.SetRecord(3, -1, MgRecPlayer("X"), reTime(1.0f));
  EXPECT_EQ(1, m.GetRecordCount(3));
  // Only slot 0 may be filled; the writes at 5 and -1 must not have spilled into a neighbouring
  // slot.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(i == 0, m.GetRecord(3, i) != nullptr);
}

// ---------------------------------------------------------------------------

std::unique_ptr<mgRewardManager> MgReadRewards(const char* text) {
  // The stream and serialiser end with this function, so the manager has to finish reading inside
  // its constructor.
  bqTextMemoryInputStream in(text, static_cast<int>(std::strlen(text)));
  bqSerialiser s(in);
  return std::unique_ptr<mgRewardManager>(new mgRewardManager(&s));
}

TEST(MgRewardManager, CatalogueAsRead) {
  std::unique_ptr<mgRewardManager> m = MgReadRewards(
      "Reward\n\tKey first\n\tType galleryitem\n\tGalleryItemName poster\nReward\n\tKey first\n\tType RACE\n"
      "\tRewardRaceKey rsm\nReward\n\tKey modes\n\tType GameType\n\tGameType weekend\n\tGameType2 Quick\n"
      "Reward\n\tKey odd\n\tType Trophy\n");
  ASSERT_EQ(4u, m->GetRewards().size());
  EXPECT_EQ(m.get(), mgRewardManager::s_instance);
  const mgReward* first = m->GetReward(zorString("first"));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(&m->GetRewards()[0], first);  // duplicates stay; the first is found
  EXPECT_EQ(mgReward::Type_GalleryItem, first->m_type);
  EXPECT_EQ("poster", first->m_galleryItemName);
  // Fields that an entry leaves out keep their default, here the marker for no game type.
  EXPECT_EQ(mgReward::c_noGameType, first->m_gameType);
  EXPECT_EQ(mgReward::Type_Race, m->GetRewards()[1].m_type);
  EXPECT_EQ("rsm", m->GetRewards()[1].m_raceKey);
  EXPECT_EQ(4, m->GetRewards()[2].m_gameType);
  EXPECT_EQ(1, m->GetRewards()[2].m_gameType2);
  // An unknown type name does not stop the load; the entry stays in the list with Type_None.
  EXPECT_EQ(mgReward::Type_None, m->GetRewards()[3].m_type);
  EXPECT_EQ(nullptr, m->GetReward(zorString("FIRST")));  // keys match exactly
  EXPECT_EQ(nullptr, m->GetReward(zorString("none")));
}

TEST(MgRewardManager, TypeNames) {
  // The position in the list is the expected type value. Case is ignored, and anything unknown
  // gives 7. "Gallery" checks that the beginning of a known name is not enough.
  const char* names[] = {"race", "GALLERYITEM", "GameType", "developedcars", "AceDifficulty", "nextLockedRace",
                         "Credits", "Gallery", ""};
  for (int32_t t = 0; t < 9; ++t)
    EXPECT_EQ(t < 7 ? t : 7, mgReward::ToType(zorString(names[t]))) << names[t];
}

TEST(MgRewardManager, RefusedFiles) {
  EXPECT_FATAL(MgReadRewards("Reward\n\tType Race\n"), "mgRewardManager -- All rewards must have a Key.");
  EXPECT_FATAL(MgReadRewards("Reward\n\tKey a\n\tType \"\"\n"), "mgRewardManager -- All rewards must have a Type.");
  // A 200-character key is longer than a token may be, which is reported as a bad data file.
  const std::string longToken = "Reward\n\tKey " + std::string(200, 'k') + "\n";
  EXPECT_FATAL(MgReadRewards(longToken.c_str()), "failed due to bad data file");
  // A file holding just a comment is valid and gives an empty catalogue.
  EXPECT_TRUE(MgReadRewards("# nothing\n")->GetRewards().empty());
}

// ---------------------------------------------------------------------------
// Conditions, tested for the first player of the current meta-game.

class MgConditionTest : public MetaGameTest {
 protected:
  void SetUp() override {
    MetaGameTest::SetUp();
    s_standings = &m_standings;
    // The old hook is saved before it is replaced, so that TearDown can put it back for later
    // tests.
    m_savedStandings = coRaceControlHooks::s_getStandings;
    coRaceControlHooks::s_getStandings = [] { return s_standings; };
    StartManager().ShutdownMetaGame();
    m_manager->StartupMetaGame(1);
  }
  void TearDown() override {
    // The entrant points at m_car, a member of this fixture, so the link is cut before the base
    // class takes the game down.
    if (Current().GetEntrantCount() > 0) Current().GetEntrant(0)->SetCar(nullptr);
    coRaceControlHooks::s_getStandings = m_savedStandings;
    s_standings = nullptr;
    MetaGameTest::TearDown();
  }
  // The player in a place with a best lap.
  void PlayerRaced(int place, float bestLap) {
    ASSERT_TRUE(Current().AddEntrant(Player(2, 1)));
    coAttachCarRaceStatus(&m_car, &m_status);
    Current().GetEntrant(0)->SetCar(&m_car);
    m_standings.Add(Current().GetEntrant(0));
    // Places count from 0 but RequiredRacePlace from 1, so place 0 meets a required place of 1 and
    // place 3 fails a required place of 3.
    m_standings.AssignPlace(Current().GetEntrant(0), place);
    m_status.m_bestLap = reTime(bestLap);
  }
  mgRewardCondition Read(const char* text) {
    utConfigurationScenario config;
    bqTextMemoryInputStream in(text, static_cast<int>(std::strlen(text)));
    bqSerialiser s(in);
    config.Serialise(s);
    mgRewardCondition c;
    // Only the first object of the text is used; at() throws if the text holds none.
    c.Initialise(config.GetObjects().at(0));
    return c;
  }

  mgRaceStandings m_standings;
  mgRaceStandings* (*m_savedStandings)() = nullptr;
  reCar m_car;
  coCarRaceStatus m_status;
  // Static because the hook is a plain function pointer: its lambda can capture nothing and so
  // cannot reach the fixture object.
  static mgRaceStandings* s_standings;
};
mgRaceStandings* MgConditionTest::s_standings = nullptr;

TEST_F(MgConditionTest, WithoutAPlayerEveryConditionHolds) {
  // With no entrant there is nobody to judge, so even a 10-second goal lap counts as met.
  EXPECT_TRUE(Read("RewardCondition\n\tRequiredRacePlace 1\n\tGoalLapTime 10\n\tType UnlockAllRaces\n").Satisfied());
}

TEST_F(MgConditionTest, RacePlaceAndGoalLapTime) {
  // All the requirements in a condition must hold: the case with a required place of 3 beats the
  // goal lap with 80.0 and still fails on place. A goal equal to the best lap is enough, and a
  // best lap of zero never is.
  const struct {
    const char* text;
    int place;
    float best;
    bool satisfied;
  } cases[] = {
      {"RewardCondition\n\tRequiredRacePlace 1\n", 0, 0.0f, true},
      {"RewardCondition\n\tRequiredRacePlace 1\n", 1, 0.0f, false},
      {"RewardCondition\n\tGoalLapTime 80.5\n", 5, 80.5f, true},
      {"RewardCondition\n\tGoalLapTime 80.5\n", 5, 80.6f, false},
      {"RewardCondition\n\tGoalLapTime 80.5\n", 5, 0.0f, false},  // no lap completed
      {"RewardCondition\n\tRequiredRacePlace 3\n\tGoalLapTime 80.5\n", 3, 80.0f, false},
      {"RewardCondition\n\tRequiredDriverPoints 0\n", 9, 0.0f, true},
      {"RewardCondition\n\tRequiredDriverPoints 1\n", 9, 0.0f, false},
  };
  for (const auto& c : cases) {
    // TearDown comes first because the framework has already run SetUp; its own closing TearDown
    // then pairs with the last SetUp made here.
    TearDown();
    SetUp();
    PlayerRaced(c.place, c.best);
    EXPECT_EQ(c.satisfied, Read(c.text).Satisfied()) << c.text << " place " << c.place << " best " << c.best;
  }
}

TEST_F(MgConditionTest, UnlockAllRacesWantsEveryRaceLinked) {
  PlayerRaced(0, 0.0f);
  const mgRewardCondition c = Read("RewardCondition\n\tRequiredRacePlace 1\n\tType unlockallraces\n");
  EXPECT_TRUE(c.m_allRacesRequired);
  // A second race must exist, since the next step disables the race at index 1.
  ASSERT_GT(Current().GetMetaRaceCount(), 1);
  EXPECT_TRUE(c.Satisfied());
  Current().GetMetaRace(1)->SetEnabled(false);
  // The same condition object changes its answer, so Satisfied looks at the races on each call and
  // keeps no earlier result.
  EXPECT_FALSE(c.Satisfied());
}

TEST_F(MgConditionTest, SetsActivateAndGoStale) {
  mgReward reward(zorString("k"));
  mgRewardSet set;
  set.m_states.push_back(mgRewardState(&reward));
  set.m_states[0].m_fresh = true;
  set.ActivateRewards();  // changes nothing in this build
  EXPECT_FALSE(set.m_states[0].m_activated);
  EXPECT_TRUE(set.m_states[0].m_fresh);
  set.MakeAllRewardsStale();
  EXPECT_FALSE(set.m_states[0].m_fresh);
  // Going stale clears the fresh flag alone; the state still points at the caller's reward, which
  // has to outlive the set.
  EXPECT_EQ(&reward, set.m_states[0].m_reward);
}

}  // namespace
