// The meta-game's race link: the race kind of each race type, started where
// the meta-race says, and the challenge scripts and session set-up it gives
// the running race.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/race/CO_AttractRace.h"
#include "game/race/CO_ChallengeRace.h"
#include "game/race/CO_RaceLink.h"
#include "game/race/CO_RaceWeekend.h"
#include "game/race/CO_TimetrialRace.h"
#include "metagame/MG_Race.h"
#include "race/MG_RaceStandings.h"
#include "shell/SH_GameConfig.h"
#include "z8_restore.h"

namespace {

// Notes the globals before the fixture's members make themselves the
// instances (the configuration does so as it is built), and puts them back
// once those members are gone.
struct RaceLinkGlobals {
  RaceLinkGlobals() { m_restore(shGameConfig::s_instance)(mgRace::s_instance)(reSimulationTime::s_instance); }
  z8Restore m_restore;
};

class RaceLinkTest : public testing::Test, protected RaceLinkGlobals {
 protected:
  RaceLinkTest() {
    shGameConfig::s_instance = &m_config;
    m_clock.SetTickDuration(0.02f);
    reSimulationTime::s_instance = &m_clock;
  }
  template <class T>
  static bool Holds(const std::vector<T*>& list, const T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  }
  shGameConfig m_config;
  reSimulationTime m_clock;
  coRaceLink m_link;
};

TEST_F(RaceLinkTest, InstallsItselfForItsLife) {
  EXPECT_EQ(&m_link, mgRaceLink::s_instance);
  {
    coRaceLink inner;
    EXPECT_EQ(&inner, mgRaceLink::s_instance);
  }
  EXPECT_EQ(&m_link, mgRaceLink::s_instance);
  EXPECT_FALSE(m_link.InGame());  // no game object
}

TEST_F(RaceLinkTest, EachRaceTypeMakesItsKindStartedAtTheMetaRacesSession) {
  const struct {
    mgRace::Type type;
    int32_t firstSession;
    int32_t expectedSession;  // the first registered at or after it
  } cases[] = {{mgRace::Type_TimeTrial, 0, 20},  {mgRace::Type_RaceWeekend, 3, 9}, {mgRace::Type_Challenge, 20, 20},
               {mgRace::Type_Attract, 0, 10},    {mgRace::Type_QuickRace, 11, 20}};
  for (const auto& c : cases) {
    mgRace meta(c.type);
    meta.SetFirstSessionID(c.firstSession);
    meta.SetFirstSessionElapsedTime(reTime(0, 2, 5, 0));
    coRace* race = meta.GetRace();
    ASSERT_NE(nullptr, race) << c.type;
    EXPECT_EQ(race, coRace::GetInstance());
    EXPECT_EQ(c.type == mgRace::Type_TimeTrial, dynamic_cast<coTimetrialRace*>(race) != nullptr) << c.type;
    EXPECT_EQ(c.type == mgRace::Type_RaceWeekend, dynamic_cast<coRaceWeekend*>(race) != nullptr) << c.type;
    EXPECT_EQ(c.type == mgRace::Type_Challenge, dynamic_cast<coChallengeRace*>(race) != nullptr) << c.type;
    EXPECT_EQ(c.type == mgRace::Type_Attract, dynamic_cast<coAttractRace*>(race) != nullptr) << c.type;
    EXPECT_EQ(c.type == mgRace::Type_QuickRace, dynamic_cast<coQuickRace*>(race) != nullptr) << c.type;
    EXPECT_NE(nullptr, race->GetSession(20)) << c.type;
    EXPECT_EQ(c.expectedSession, race->GetCurrentSessionID()) << c.type;
    EXPECT_EQ(125000, race->GetSessionTimer().TotalMilliseconds()) << c.type;
    meta.DeleteRace();
    EXPECT_EQ(nullptr, coRace::GetInstance());
  }
  EXPECT_EQ(nullptr, m_link.CreateRace(5));
}

TEST_F(RaceLinkTest, ChallengeScriptsGoToAChallengeRaceOnlyAndKeepTheirSettings) {
  mgRace meta(mgRace::Type_Challenge);
  meta.SetFirstSessionID(20);
  coChallengeRace* race = static_cast<coChallengeRace*>(meta.GetRace());
  m_link.SetRacePlaceAtMost(4);
  m_link.SetRacePlaceBetterThan(2);
  m_link.SetFinishPlaceAtMost(0);
  m_link.SetTimeLimitMaximum(reTime(0, 1, 30, 0));
  m_link.SetAIControlPeriod(reTime(0, 0, 4, 0));
  for (mgRaceLink::Script s : {mgRaceLink::Script_StayOnTrack, mgRaceLink::Script_RacePlace, mgRaceLink::Script_FinishPlace,
                               mgRaceLink::Script_TimeLimit, mgRaceLink::Script_AIControlPeriod,
                               static_cast<mgRaceLink::Script>(mgRaceLink::Script_BeatTeamDriver0 + 3)})
    m_link.AddScript(s);
  const std::vector<coChallengeScript*> expected{&m_link.m_stayOnTrack, &m_link.m_racePlace, &m_link.m_finishPlace,
                                                 &m_link.m_timeLimit, &m_link.m_beatTeamDriver[3]};
  EXPECT_EQ(expected, race->m_challengeScripts);
  EXPECT_EQ(1, race->GetRaceScriptCount());  // the AI period is a race script
  EXPECT_FALSE(m_link.m_racePlace.m_waitForPlayers);
  EXPECT_TRUE(m_link.m_finishPlace.m_waitForPlayers);
  EXPECT_EQ(4, m_link.m_racePlace.m_worstPlace);
  EXPECT_EQ(2, m_link.m_racePlace.m_placeToBeat);
  EXPECT_EQ(0, m_link.m_finishPlace.m_worstPlace);
  EXPECT_EQ(reTime(0, 1, 30, 0), m_link.m_timeLimit.m_maximum);
  EXPECT_EQ(reTime(0, 0, 4, 0), m_link.m_aiPeriod.m_period);

  // The session: a challenge session takes the lap limit, and every
  // session the time limit, the rolling start and the ranking.
  mgSessionChallenge& s = race->m_challenge;
  m_link.SetChallengeLapLimited(true);
  m_link.SetChallengeLapLimit(6);
  m_link.SetSessionTimeLimit(reTime(0, 3, 0, 0));
  m_link.SetRollingStart();
  m_link.SetRanking(mgRaceLink::Ranking_BestTime);
  EXPECT_TRUE(s.IsLapLimited());
  EXPECT_EQ(6, s.GetLapLimit());
  EXPECT_EQ(6, m_link.GetSessionLapLimit());  // what the fuel figures read
  EXPECT_TRUE(s.IsTimed());
  EXPECT_EQ(reTime(0, 3, 0, 0), s.GetTimeLimit());
  EXPECT_TRUE(s.IsRollingStart());
  EXPECT_EQ(&c_entrantPlaceComparatorBestTime, s.GetEntrantPlaceComparator());
  meta.DeleteRace();
  race = nullptr;
  EXPECT_EQ(-1, m_link.GetSessionLapLimit());  // no race runs

  mgRace quick(mgRace::Type_QuickRace);
  quick.SetFirstSessionID(20);
  coRace* other = quick.GetRace();
  m_link.AddScript(mgRaceLink::Script_StayOnTrack);  // not a challenge: ignored
  m_link.AddScript(mgRaceLink::Script_AIControlUntilStartLine);
  EXPECT_EQ(1, other->GetRaceScriptCount());
}

}  // namespace
