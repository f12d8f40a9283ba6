// Meta-races: copies, keys and the "mgr" record.
#include <gtest/gtest.h>

#include <cmath>

#include "metagame/MG_Team.h"
#include "metagame_fixture.h"
#include "race/CO_RaceControlHooks.h"

namespace {

// The tests here need the world's tracks but no running mode, so the world alone is started.
class RaceRecordTest : public MetaGameTest {
 protected:
  void SetUp() override {
    MetaGameTest::SetUp();
    StartWorld();
  }
};

}  // namespace

TEST_F(RaceRecordTest, CopiesKeysAndTheRecord) {
  mgRace r(mgRace::Type_QuickRace);
  r.SetTrack(m_world->GetTrack(zorString("rsm")));
  r.SetIndex(4);
  r.SetFirstSessionID(10);
  r.SetFirstSessionElapsedTime(reTime(0, 1, 30, 250));
  r.SetEnabled(false);
  r.SetScenarioFilename(zorString("metagame/x.scn"));
  // With no key set, the track's abbreviation serves as the key; SetKey then takes precedence over
  // it. The track itself was found by "rsm", so the lookup ignores case.
  EXPECT_STREQ("RSM", r.GetKey().c_str());
  r.SetKey(zorString("Finale"));
  EXPECT_STREQ("Finale", r.GetKey().c_str());

  const mgRace copied(r);
  EXPECT_EQ(4, copied.GetIndex());
  mgRace assigned;
  assigned = r;
  // Copy construction keeps the index, here 4, but assignment does not carry it over: the target
  // stays at its default of -1.
  EXPECT_EQ(-1, assigned.GetIndex());
  EXPECT_STREQ("metagame/x.scn", assigned.GetScenarioFilename().c_str());
  EXPECT_EQ(nullptr, assigned.GetRaceObject());

  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    // Serialise both writes and reads, depending on the stream behind the serialiser, so one
    // function defines the record in both directions.
    r.Serialise(s);
  }
  mgRace back;
  {
    bqTextMemoryInputStream in(out.Text().data(), static_cast<int>(out.Text().size()));
    bqSerialiser s(in);
    EXPECT_TRUE(back.Serialise(s));
  }
  EXPECT_EQ(m_world->GetTrack(zorString("RSM")), back.GetTrack());
  EXPECT_FALSE(back.IsEnabled());
  EXPECT_EQ(mgRace::Type_QuickRace, back.GetType());
  EXPECT_EQ(10, back.GetFirstSessionID());
  EXPECT_EQ(reTime(0, 1, 30, 250), back.GetFirstSessionElapsedTime());
  EXPECT_STREQ("RSM", back.GetKey().c_str());  // the key is not stored

  // A track the world lacks leaves none.
  std::string other = out.Text();
  // Quotes included, five characters are replaced by five, so the rest of the record is untouched.
  other.replace(other.find("\"RSM\""), 5, "\"XYZ\"");
  bqTextMemoryInputStream in(other.data(), static_cast<int>(other.size()));
  bqSerialiser s(in);
  // back still holds RSM from the first read. The failed lookup must clear it, and with neither
  // track nor key of its own, GetKey is left empty.
  back.Serialise(s);
  EXPECT_EQ(nullptr, back.GetTrack());
  EXPECT_TRUE(back.GetKey().empty());
}

// The destructor unsets the current race when it is the one going away; otherwise s_instance would
// point at a dead object.
TEST_F(RaceRecordTest, DestroyedRaceIsNoLongerRaced) {
  {
    mgRace r(mgRace::Type_QuickRace);
    mgRace::SetInstance(&r);
  }
  EXPECT_EQ(nullptr, mgRace::s_instance);
}

// ---------------------------------------------------------------------------
// The pace factors of the computer-driven cars, in a quick race on RSM.

namespace {

// Kept at file level because the session hook is a plain function pointer, and a lambda with
// captures could not be stored in it.
int32_t s_timeWarpSession = -1;

class TimeWarpTest : public MetaGameTest {
 protected:
  void SetUp() override {
    MetaGameTest::SetUp();
    // The track's factors all differ, so reading the wrong column shows up in the result. The file
    // is written before StartManager.
    Put("Metagame/Env4.tdb",
        WorldDatabase({{"Track", {{"ID", "0"}, {"Name", "Rosmere"}, {"Abbreviation", "RSM"},
                                  {"TimeWarpEasyQR", "1.05"}, {"TimeWarpMediumQR", "1.2"}, {"TimeWarpMediumGP", "0.9"},
                                  {"TimeWarpGridStart", "1.1"}}}}));
    m_savedSession = coRaceControlHooks::s_getSessionID;
    coRaceControlHooks::s_getSessionID = [] { return s_timeWarpSession; };
    s_timeWarpSession = 20;
    StartManager().ShutdownMetaGame();
    m_manager->StartupMetaGame(1);
    Current().FinaliseCurrentMetaRace();
    ASSERT_NE(nullptr, mgRace::s_instance);
    ASSERT_NE(nullptr, mgRace::s_instance->GetTrack());
  }
  void TearDown() override {
    // The hook is static, so the saved function must return before other tests ask for the
    // session.
    coRaceControlHooks::s_getSessionID = m_savedSession;
    MetaGameTest::TearDown();
  }
  int32_t (*m_savedSession)() = nullptr;
};

}  // namespace

TEST_F(TimeWarpTest, TeamWarpsBySessionAndTeamRating) {
  // One AI entrant per team: entrant i drives team i's first car.
  for (int32_t t = 0; t < 12; ++t) ASSERT_TRUE(Current().AddEntrant(AI(2 * t)));
  // Qualifying and practice follow 0.965 + 0.035 x rating, so a rating of 0 gives 0.965 and 1
  // gives 1.0. In session 20 the span narrows to 0.995 up to 1.0, and an entrant past the end
  // counts as rating 0.
  const struct {
    int32_t session, entrant;
    float warp;
  } cases[] = {
      {14, 3, 1.0f},   {14, 7, 1.0f},    // the parade lap
      {10, 3, 1.0f},   {10, 7, 0.965f},  // qualifying: best and worst rated
      {2, 6, 0.993f},                    // practice: 0.965 + 0.035 x 0.8
      {20, 0, 0.996f}, {20, 11, 1.0f}, {20, 7, 0.995f},
      {20, 12, 0.995f},  // no such entrant: no rating
  };
  for (const auto& c : cases) {
    s_timeWarpSession = c.session;
    EXPECT_NEAR(c.warp, mgRace::s_instance->GetTeamTimeWarp(c.entrant), 1e-6f)
        << "session " << c.session << " entrant " << c.entrant;
  }
  EXPECT_FLOAT_EQ(0.0f, GetTeamRating(12));
  EXPECT_FLOAT_EQ(0.0f, GetTeamRating(-1));
}

TEST_F(TimeWarpTest, RaceWarpFollowsTheTrackTheModeAndTheConfiguration) {
  const mgRace& race = *mgRace::s_instance;
  EXPECT_FLOAT_EQ(1.2f, race.GetRaceTimeWarp());  // quick race, medium
  mgOptions::SetAIDifficulty(mgOptions::AIDifficulty_Easy);
  EXPECT_FLOAT_EQ(1.05f, race.GetRaceTimeWarp());
  mgOptions::SetAIDifficulty(mgOptions::AIDifficulty_Medium);
  // Switched off, the answer is 1.0 and the track's factor is not used.
  Config().m_enableGamePlayTimeWarp = false;
  EXPECT_FLOAT_EQ(1.0f, race.GetRaceTimeWarp());
  Config().m_enableGamePlayTimeWarp = true;
  // The championship takes the grand-prix column.
  m_manager->ShutdownMetaGame();
  m_manager->StartupMetaGame(2);
  Current().FinaliseCurrentMetaRace();
  // The current race is fetched again, since the mode that set the earlier one has been shut down.
  ASSERT_NE(nullptr, mgRace::s_instance);
  EXPECT_FLOAT_EQ(0.9f, mgRace::s_instance->GetRaceTimeWarp());
}

TEST_F(TimeWarpTest, RaceStartWarpsSpreadOverTheGrid) {
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(Current().AddEntrant(AI(2 * i)));
    // The grid runs against the entrant order: entrant 0 starts last and entrant 3 on pole.
    Current().GetEntrant(i)->SetStartingPlace(3 - i);
  }
  const mgRace& race = *mgRace::s_instance;
  // Pole gets 1 + 0.1 x 1.2; the last car 0.92 x the field's warp.
  Config().m_enableGamePlayTimeWarp = false;
  // Four cars make three gaps, so each place is worth 0.2 / 3. The field's warp is 1 while the
  // option is off; with it on, the last car rises to 0.92 x 1.2 = 1.104 and pole stays at 1.12.
  const float expected[4] = {0.92f, 0.92f + 0.2f / 3.0f, 1.12f - 0.2f / 3.0f, 1.12f};
  for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], race.GetRaceStartTimeWarp(i), 1e-5f) << i;
  Config().m_enableGamePlayTimeWarp = true;
  EXPECT_NEAR(0.92f * 1.2f, race.GetRaceStartTimeWarp(0), 1e-5f);
  EXPECT_NEAR(1.12f, race.GetRaceStartTimeWarp(3), 1e-5f);
}

TEST_F(TimeWarpTest, LoneCarStartsAtTheTop) {
  ASSERT_TRUE(Current().AddEntrant(AI(0)));
  const float warp = mgRace::s_instance->GetRaceStartTimeWarp(0);
  // One car leaves no gaps to spread over, where a plain division by the gap count would be zero
  // by zero. The car gets the pole value instead.
  EXPECT_FALSE(std::isnan(warp));
  EXPECT_NEAR(1.12f, warp, 1e-5f);
}
