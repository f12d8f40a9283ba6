// Sessions, their kinds, the weekend and the quick race over a recorded
// race: the order of a start, counts and flags, the values of every kind,
// where cars start, what the views follow, the time warps, the weekend's
// ids and its move to the next meta race, qualifying's head start, the end
// of a race, the parade lap and the interludes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_Debug.h"
#include "input/RE_InputSystem.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/CO_StateManager.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_ReplayRandom.h"
#include "race/flow/CO_RaceRules.h"
#include "race/flow/CO_RaceText.h"
#include "game/race/CO_AttractRace.h"
#include "game/race/CO_ChallengeRace.h"
#include "game/race/CO_RaceWeekend.h"
#include "race/flow/MG_SessionKinds.h"
#include "shell/SH_BootStrapDemo.h"
#include "shell/SH_GameConfig.h"
#include "race/flow/flow_fixture.h"
#include "tests/input/input_test_support.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace sessiontest {

using T = reEntrant::Type;
constexpr T H = reEntrant::Type_Player;
constexpr T A = reEntrant::Type_AI;

class SessionGame : public mgMetaGame {
 public:
  int32_t type = GameType_GrandPrix;
  int32_t GetType() const override { return type; }
  void LoadRaces() override {}
};

class TestRace : public flowtest::RecordingRace {};

class TestWeekend : public flowtest::RecordingRaceT<coRaceWeekend> {
 protected:
  void RaceShutdown() override { asked.push_back("race shutdown"); }
};

class TestQuick : public flowtest::RecordingRaceT<coQuickRace> {
 public:
  void Shutdown() override { asked.push_back("shutdown"); }
};

// The meta-game's entrants drive cars with statuses in standings (entrant
// order), with the race's rules, car events and session states; the race
// is a recorded one of the given class.
template <class Race>
class World {
 public:
  static constexpr int c_n = 4;
  explicit World(std::initializer_list<T> types) {
    m_restore(mgMetaGame::s_instance)(reEntrant::s_idList)(mgGameModeOptions::s_instance)(mgUniversalOptions::s_instance);
    m_restore(mgRace::s_instance);
    m_restore(shBootStrapDemo::GetInstance()->m_gamePlayTimeout);
    mgGameModeOptions::s_instance = &options;
    mgUniversalOptions::s_instance = &universal;
    shGameConfig::s_instance = &config;
    config.m_activeSetting.m_enableGamePlayTimeWarp = false;
    shBootStrapDemo::GetInstance()->m_gamePlayTimeout = 65535;
    coRaceControlHooks::Reset();
    reEntrant::SetMaxID(22);
    meta.SetEntrantLimit(22);
    mgMetaGame::s_instance = &meta;
    int port = 1;
    for (T t : types) {
      mgEntrant e;
      e.SetType(t);
      if (t == H) e.SetInputPortID(port++);
      meta.AddEntrant(e);
    }
    for (int k = 0; k < meta.GetEntrantCount(); ++k) {
      mgEntrant* e = meta.GetEntrant(k);
      e->SetCar(&cars[k]);
      e->SetStartingPlace(k);
      data[k].engine.nGears = 6;
      cars[k].GetPhysics()->m_staticData = &data[k];
      cars[k].GetPhysics()->m_workshop = &workshop;
      coAttachCarRaceStatus(&cars[k], &status[k]);
      race.cars.push_back(&cars[k]);
      standings.Add(e);
      events.AddCar(&cars[k]);
      rules.AddCar(&cars[k]);
    }
    race.standings = &standings;
    race.events = &events;
    race.rules = &rules;
    race.stateManager = &states;
    log.cars = &race.cars;
    coRaceHooks::Install(&race);
    coGameHooks::Install(&game);
  }
  ~World() {
    // The configuration made itself the instance as it was built: the one
    // before the world goes back.
    shGameConfig::s_instance = m_previousConfig;
    coRaceHooks::Install(nullptr);
    coGameHooks::Install(nullptr);
    coRaceControlHooks::Reset();
    for (reCar& c : cars) {
      c.GetPhysics()->m_staticData = nullptr;
      c.GetPhysics()->m_workshop = nullptr;
    }
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  // The session as the race's current one under the id.
  void Current(int32_t id, mgSession* s) {
    race.AddSession(id, s);
    s->SetRace(&race);
    race.session = id;
  }
  std::vector<std::string> Asked(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& a : race.asked)
      if (a.compare(0, prefix.size(), prefix) == 0) out.push_back(a);
    return out;
  }
  // Every subscription of the session-state manager, the car events'
  // listeners and the race's scripts, as one count.
  int Subscriptions() const {
    int n = int(race.scripts.size());
    for (int t = 0; t < 2; ++t)
      for (int s = 0; s < states.GetRowLength(coStateManager::TriggerType(t)); ++s)
        n += states.GetListenerCount(s, coStateManager::TriggerType(t));
    for (int e = 0; e < CarEvent_Count; e += 2) n += events.GetListenerCount(mgCarEventType(e));
    return n;
  }

  z8Restore m_restore;
  mgGameModeOptions options;
  mgUniversalOptions universal;
  shGameConfig* m_previousConfig = shGameConfig::s_instance;  // before config is built
  shGameConfig config;
  SessionGame meta;
  Race race;
  flowtest::RecordingGame game;
  coCarEventManager events;
  coRaceRules rules;
  coStateManager states;
  mgRaceStandings standings;
  flowtest::EventLog log;
  reCar cars[c_n];
  coCarRaceStatus status[c_n];
  reCarStaticData data[c_n];
  reCarPhysicsWorkshop workshop;
};

// A session whose simulation is counted.
class CountingSession : public mgSessionStartingOnGrid {
 public:
  int simulated = 0;
  std::vector<std::string>* order = nullptr;

 protected:
  void DoSimulate() override { ++simulated; }
  void DoStart() override { order->push_back("DoStart"); }
  void DoViewUpdate() override { order->push_back("DoViewUpdate"); }
  void DoCarPlacement() override { order->push_back("DoCarPlacement"); }
  void DoSetInitialSessionState() override { order->push_back("DoSetInitialSessionState"); }
  void DoAddCarEventListeners() override { order->push_back("DoAddCarEventListeners"); }
  void DoResetTimeWarp() override { order->push_back("DoResetTimeWarp"); }
  void DoStop() override { order->push_back("DoStop"); }
};

TEST(Session, StartAndStopOrderCountsAndSimulationOnce) {
  World<TestRace> w({H, A});
  CountingSession s;
  std::vector<std::string> order;
  s.order = &order;
  w.Current(20, &s);
  w.race.state = 5;
  w.rules.SetWrongWay(coRaceRules::WrongWay_Off);
  s.Start();
  EXPECT_EQ(order, (std::vector<std::string>{"DoStart", "DoViewUpdate", "DoCarPlacement", "DoSetInitialSessionState",
                                             "DoAddCarEventListeners", "DoResetTimeWarp"}));
  EXPECT_EQ(s.GetStartCount(), 1);
  EXPECT_EQ(w.rules.GetWrongWay(), coRaceRules::WrongWay_On);
  EXPECT_EQ(w.states.GetListenerCount(SessionState_Green, coStateManager::OnEntry), 1);  // the AI released at the green
  EXPECT_EQ(w.events.GetListenerCount(CarEvent_PostRaceShowFinished), 1);
  s.Simulate();
  s.Simulate();
  EXPECT_EQ(s.simulated, 1);
  s.Stop();
  // Stopped before state 7: not simulated by the stop; the timer stops.
  s.Start();
  EXPECT_EQ(s.GetStartCount(), 2);
  EXPECT_FALSE(s.IsSimulated());
  order.clear();
  s.Stop();
  EXPECT_EQ(order, std::vector<std::string>{"DoStop"});
  EXPECT_EQ(w.Asked("stop timer").size(), 2u);
  EXPECT_FALSE(s.IsSimulated());
  EXPECT_EQ(w.states.GetListenerCount(SessionState_Green, coStateManager::OnEntry), 0);
  // Stopped at 7: its results exist, Simulate does nothing more.
  s.Start();
  w.race.state = SessionState_Finished;
  s.Stop();
  EXPECT_TRUE(s.IsSimulated());
  s.Simulate();
  EXPECT_EQ(s.simulated, 1);
  EXPECT_EQ(s.GetStartCount(), 3);
}

TEST(SessionKinds, ValuesOfEveryKind) {
  World<TestRace> w({H, A});
  w.options.m_raceLapLimit = 3;
  mgSessionRace race;
  mgSessionQuick quick;
  mgSessionQualifying qualifying;
  mgSessionUseRealGrid grid;
  mgSessionPractice practice;
  mgSessionWarmup warmup;
  mgSessionTimetrial timetrial;
  mgSessionParadeLap parade;
  mgSessionInterlude interlude;
  struct Case {
    const mgSession* s;
    const char* name;
    int day, when;
    bool timed;
    double limit;  // seconds
    bool lapLimited;
    int laps;
    bool rolling, mandatory;
    int start;
    bool recording, teleport, marker, byLaps;
  };
  const double demo = 65535.0;
  const Case cases[] = {
      {&race, "Race", 0, 3, true, demo, true, 3, false, true, 3, true, false, true, true},
      {&quick, "Race", 0, 3, true, demo, true, 3, false, true, 3, true, false, true, true},
      {&qualifying, "Qualifying", 6, 1, true, 900.0, true, 12, true, true, 1, true, true, false, false},
      {&grid, "Qualifying", 6, 1, true, 900.0, true, 12, true, true, 1, true, true, false, false},
      {&practice, "Practice", 5, 0, true, 3600.0, false, 3, true, false, 1, true, true, false, false},
      {&warmup, "Warmup", 0, 2, true, 3600.0, false, 3, true, false, 1, true, true, false, false},
      {&timetrial, "Timetrial", 0, 3, false, 0.0, true, 3, true, false, 4, false, true, false, false},
      {&parade, "Parade", 0, 3, false, 0.0, true, 3, false, false, 2, false, true, false, false},
      {&interlude, "Interlude", 7, 0, false, 0.0, true, 3, false, false, 1, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.s->GetName(), c.name);
    EXPECT_EQ(c.s->GetDay(), c.day);
    EXPECT_EQ(c.s->GetWhen(), c.when);
    EXPECT_EQ(c.s->IsTimed(), c.timed);
    EXPECT_NEAR(double(c.s->GetTimeLimit().TotalMilliseconds()) / 1000.0, c.limit, 0.001);
    EXPECT_EQ(c.s->IsLapLimited(), c.lapLimited);
    EXPECT_EQ(c.s->GetLapLimit(), c.laps);
    EXPECT_EQ(c.s->IsRollingStart(), c.rolling);
    EXPECT_EQ(c.s->IsMandatory(), c.mandatory);
    EXPECT_EQ(c.s->GetStartLocation(), c.start);
    EXPECT_EQ(c.s->IsRecording(), c.recording);
    EXPECT_EQ(c.s->HasTeleportPenalty(), c.teleport);
    EXPECT_EQ(c.s->HasLeadingCarMarker(), c.marker);
    EXPECT_EQ(c.s->GetEntrantPlaceComparator() == &c_entrantPlaceComparatorLapCount, c.byLaps);
    EXPECT_EQ(c.s->IsBestTimeSession(), !c.byLaps);  // the race rules' best-time session
    EXPECT_EQ(c.s->GetStartTime().TotalMilliseconds(), 14 * 60 * 1000);
  }
  // The configuration's race laps win; qualifying's hour from 11 laps; the
  // shortcut speed in metres a second.
  w.config.m_activeSetting.m_raceLaps = 7;
  EXPECT_EQ(race.GetLapLimit(), 7);
  w.options.m_raceLapLimit = 8;
  EXPECT_EQ(qualifying.GetTimeLimit().TotalMilliseconds(), 30 * 60 * 1000);
  w.options.m_raceLapLimit = 11;
  EXPECT_EQ(qualifying.GetTimeLimit().TotalMilliseconds(), 60 * 60 * 1000);
  w.options.m_raceLapLimit = -1;
  EXPECT_FALSE(race.mgSession::IsLapLimited());
  w.config.m_activeSetting.m_shortcutMinimumSpeed = 36.0f;
  EXPECT_FLOAT_EQ(race.GetShortcutMinimumSpeed(), 10.0f);
  // The demo's time-out times the race: 0 ends it at once.
  shBootStrapDemo::GetInstance()->m_gamePlayTimeout = 0;
  EXPECT_EQ(race.GetTimeLimit().TotalMilliseconds(), 0);
}

TEST(SessionKinds, StartingModesAndTheirConfigurationFlags) {
  struct Case {
    bool saveData, capture;
    const char* expected;
  };
  const Case cases[] = {{false, false, "place garage"}, {true, false, "place grid"}, {false, true, "place grid"}};
  for (const Case& c : cases) {
    World<TestRace> w({A, A});
    w.config.m_activeSetting.m_saveSimulationData = c.saveData;
    w.config.m_activeSetting.m_fmvAutomaticCapture = c.capture;
    mgSessionPractice practice;
    w.Current(2, &practice);
    practice.Start();
    EXPECT_EQ(w.Asked("place"), std::vector<std::string>{c.expected}) << c.saveData << c.capture;
  }
  World<TestRace> w({A, A});
  mgSessionRace race;
  mgSessionTimetrial trial;
  mgSessionParadeLap parade;
  for (mgSession* s : std::initializer_list<mgSession*>{&race, &trial, &parade}) {
    w.Current(20, s);
    s->Start();
    s->Stop();
  }
  EXPECT_EQ(w.Asked("place"), (std::vector<std::string>{"place grid", "place grid", "place parade"}));
}

TEST(Session, ViewsFollowThePlayersOrWithoutHumansTheLastStarter) {
  {
    World<TestRace> w({A, A, A});
    w.meta.GetEntrant(0)->SetStartingPlace(2);
    w.meta.GetEntrant(2)->SetStartingPlace(0);
    mgSessionPractice s;
    w.Current(2, &s);
    s.Start();
    EXPECT_EQ(w.game.GetViewSubject(0), &w.cars[0]);
    EXPECT_NE(std::find(w.game.asked.begin(), w.game.asked.end(), "deactivate 0"), w.game.asked.end());
    EXPECT_EQ(w.game.asked.back(), "player index 0 1");
  }
  {
    World<TestRace> w({A, H, A});
    mgSessionPractice s;
    w.Current(2, &s);
    s.Start();
    EXPECT_EQ(w.game.GetViewSubject(0), &w.cars[1]);
    EXPECT_NE(std::find(w.game.asked.begin(), w.game.asked.end(), "activate 0"), w.game.asked.end());
    EXPECT_NE(std::find(w.game.asked.begin(), w.game.asked.end(), "deactivate 1"), w.game.asked.end());
    EXPECT_NE(std::find(w.game.asked.begin(), w.game.asked.end(), "car changed 0"), w.game.asked.end());
    EXPECT_NE(std::find(w.game.asked.begin(), w.game.asked.end(), "player index 0 1"), w.game.asked.end());
  }
}

TEST(Session, TimeWarpsOfTheStartAndOfTheSession) {
  World<TestRace> w({A, H, A});
  mgRace meta(mgRace::Type_QuickRace);
  mgRace::SetInstance(&meta);
  // Without a track the start warps spread from 1.0 (pole) to 0.92 (last).
  coSessionStateListener_TimeWarp warp;
  w.meta.GetEntrant(1)->SetStartingPlace(2);
  w.meta.GetEntrant(2)->SetStartingPlace(1);
  w.meta.GetEntrant(0)->SetStartingPlace(0);
  warp.Execute(SessionState_Green);
  EXPECT_FLOAT_EQ(w.cars[0].GetPhysics()->m_raceStartWarp, 1.0f);
  EXPECT_FLOAT_EQ(w.cars[2].GetPhysics()->m_raceStartWarp, 0.96f);
  EXPECT_FLOAT_EQ(w.cars[1].GetPhysics()->m_raceStartWarp, 1.0f);  // the player never starts slower than real time
  EXPECT_FLOAT_EQ(w.cars[1].GetPhysics()->m_timeWarpTarget, 1.0f);
  const float team = meta.GetRaceTimeWarp() * meta.GetTeamTimeWarp(2);
  EXPECT_FLOAT_EQ(w.cars[2].GetPhysics()->m_timeWarpTarget, team);
  EXPECT_LT(team, 1.0f);
  // The session's reset: AI race x team, everyone else 1.0.
  mgSessionPractice s;
  w.Current(2, &s);
  s.Start();
  EXPECT_FLOAT_EQ(w.cars[1].GetPhysics()->m_raceStartWarp, 1.0f);
  EXPECT_FLOAT_EQ(w.cars[2].GetPhysics()->m_raceStartWarp, meta.GetRaceTimeWarp() * meta.GetTeamTimeWarp(2));
  mgRace::UnsetInstance();
  // Two players: the start's listener changes nothing.
  World<TestRace> two({H, H, A});
  mgRace::SetInstance(&meta);
  for (reCar& c : two.cars) c.GetPhysics()->SetRaceStartTimeWarp(0.5f);
  warp.Execute(SessionState_Green);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(two.cars[i].GetPhysics()->m_raceStartWarp, 0.5f);
  mgRace::UnsetInstance();
}

TEST(Session, StartedStoppedStartedAgainHoldsEachSubscriptionOnce) {
  World<TestRace> w({H, A});
  mgSessionRace race;
  mgSessionQualifying qualifying;
  mgSessionPractice practice;
  mgSessionTimetrial trial;
  mgSessionParadeLap parade;
  mgSessionInterlude interlude;
  for (mgSession* s : std::initializer_list<mgSession*>{&race, &qualifying, &practice, &trial, &parade, &interlude}) {
    SCOPED_TRACE(s->GetName());
    w.events.Initialise();
    w.Current(s == &race ? 20 : 2, s);
    s->Start();
    const int first = w.Subscriptions();
    EXPECT_GT(first, 0);
    s->Stop();
    w.events.Initialise();  // the race empties the car events' lists at every start
    EXPECT_EQ(w.Subscriptions(), 0);
    s->Start();
    EXPECT_EQ(w.Subscriptions(), first);
    s->Stop();
  }
}

TEST(SessionRace, StartsAtPreStartWithItsScriptsAndRulesAndEndsEveryUnfinishedCar) {
  World<TestRace> w({H, A, A});
  w.events.AddListener(CarEvent_RaceComplete, &w.log);
  w.config.m_activeSetting.m_raceRules = 2;
  CountingSession q;
  std::vector<std::string> order;
  q.order = &order;
  w.race.AddSession(10, &q);
  mgSessionRace race;
  w.Current(20, &race);
  race.Start();
  EXPECT_EQ(q.simulated, 1);  // the grid exists before the cars are placed
  EXPECT_EQ(w.race.state, SessionState_PreStart);
  ASSERT_EQ(w.race.scripts.size(), 2u);
  EXPECT_EQ(w.race.scripts[0], &race.m_startRace);
  EXPECT_EQ(w.race.scripts[1], &race.m_finishRace);
  EXPECT_EQ(w.rules.GetShortCut(), coRaceRules::ShortCut_On);
  EXPECT_EQ(w.rules.GetBlueFlag(), coRaceRules::BlueFlag_On);
  EXPECT_EQ(w.states.GetListenerCount(SessionState_Finished, coStateManager::OnEntry), 2);
  // The disqualification listener sits twice in its list.
  EXPECT_EQ(w.events.GetListenerCount(CarEvent_Disqualification), 2);
  w.status[1].SetFinishedRace();
  race.Stop();
  EXPECT_EQ(w.log.Count(CarEvent_RaceComplete, 0), 1);
  EXPECT_EQ(w.log.Count(CarEvent_RaceComplete, 1), 0);
  EXPECT_EQ(w.log.Count(CarEvent_RaceComplete, 2), 1);
  EXPECT_TRUE(w.race.scripts.empty());
  // The quick race turns the rules off whatever the configuration says.
  World<TestRace> qw({H, A});
  qw.config.m_activeSetting.m_raceRules = 2;
  mgSessionQuick quick;
  qw.Current(20, &quick);
  quick.Start();
  EXPECT_EQ(qw.rules.GetShortCut(), coRaceRules::ShortCut_Off);
  EXPECT_EQ(qw.rules.GetDisqualification(), coRaceRules::Disqualification_Off);
  EXPECT_EQ(qw.rules.GetStopGo(), coRaceRules::StopGo_Off);
  EXPECT_EQ(qw.rules.GetBlueFlag(), coRaceRules::BlueFlag_Off);
}

TEST(SessionRace, GoingBackNeverSimulates) {
  World<TestRace> w({A, A});
  mgSessionRace race;
  w.Current(20, &race);
  w.race.goingBack = true;
  race.Simulate();
  EXPECT_TRUE(race.IsSimulated());
  for (const coCarRaceStatus& s : w.status) EXPECT_FALSE(s.m_finishedRace);
}

TEST(SessionQualifying, AShortenedQualifyingGivesTheAIThreeToSevenLapsAndResetsThem) {
  World<TestRace> w({A, H, A, A});
  w.options.m_raceLapLimit = 3;  // 15 minutes
  reReplayRandom probe;  // the same draws, made first: the last made is the race's
  probe.SetSeed(1234);
  reReplayRandom random;
  random.SetSeed(1234);
  mgSessionQualifying q;
  w.Current(10, &q);
  q.Start();
  for (int i : {0, 2, 3}) {
    const int expected = int(probe.Advance()) * 5 / 65536 + 3;  // drawn in entrant order
    EXPECT_EQ(w.status[i].m_startingLap, expected) << i;
    EXPECT_EQ(w.status[i].m_lapCount, expected) << i;
    EXPECT_GE(expected, 3);
    EXPECT_LE(expected, 7);
  }
  EXPECT_EQ(w.status[1].m_startingLap, 0);  // the player drives its own
  // Ending: the standings' order becomes the grid, the head start goes.
  w.standings.SortNow(&c_entrantPlaceComparatorBestTime);
  q.Stop();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w.status[i].m_startingLap, 0) << i;
    EXPECT_EQ(w.meta.GetEntrant(i)->GetStartingPlace(), w.standings.GetPlace(w.meta.GetEntrant(i))) << i;
  }
  // An hour's qualifying draws nothing.
  World<TestRace> full({A, A});
  full.options.m_raceLapLimit = 12;
  reReplayRandom unchanged;
  unchanged.SetSeed(99);
  reReplayRandom other;
  other.SetSeed(99);
  mgSessionQualifying q2;
  full.Current(10, &q2);
  q2.Start();
  EXPECT_EQ(full.status[0].m_startingLap, 0);
  EXPECT_EQ(other.Advance(), unchanged.Advance());
}

TEST(SessionParadeLap, EndsWhenEveryCarWaitsOnItsGridPlaceThenTheWorshipPresentsTheField) {
  World<TestRace> w({H, A});
  mgSessionParadeLap parade;
  parade.m_carWorship.m_firstRun = true;
  w.Current(14, &parade);
  parade.Start();
  EXPECT_EQ(w.Asked("car0 controller"), std::vector<std::string>{"car0 controller 1"});
  EXPECT_EQ(w.states.GetListenerCount(SessionState_Finished, coStateManager::EveryUpdate), 1);
  // Without drivers waiting on the grid the lap goes on.
  parade.m_lapEnd.Update();
  EXPECT_EQ(w.race.state, SessionState_Green);
  // The worship at state 7: pre-race cameras, the grid, the start sequence
  // off; the next session once the pre-race cameras are done.
  w.race.SetSessionState(SessionState_Finished);
  w.states.Update();
  EXPECT_EQ(w.Asked("place grid").size(), 1u);
  EXPECT_EQ(w.Asked("start sequence off").size(), 1u);
  EXPECT_TRUE(w.Asked("fade to next").empty());
  w.game.preRaceDone = true;
  w.states.Update();
  EXPECT_EQ(w.Asked("fade to next").size(), 1u);
  EXPECT_EQ(w.Asked("place grid").size(), 1u);  // first run only
  parade.Stop();
  EXPECT_EQ(w.states.GetListenerCount(SessionState_Finished, coStateManager::EveryUpdate), 0);
}

// The worship waits on the pre-race cameras unless player 1, in the racing
// configuration, presses a button of the skip mask (Cross: accelerate); in
// the menus' configuration the same press does not skip.
class SessionParadeSkip : public InputHostTest {
 protected:
  void TearDown() override {
    if (m_input) {
      m_input->Shutdown();
      delete m_input;
    }
    InputHostTest::TearDown();
  }
  // Frames of the worship at state 7 until the next session is asked for; -1: never.
  int FramesToSkip(const char* button, reInputSystem::PeripheralConfig config) {
    PadScript(0, (std::string("plug dualshock\nframe 5\npress ") + button + "\nframe 7\nrelease " + button + "\n").c_str());
    InputWriteHostFile(m_root + "/ctrlps2.txt", InputReadHostFile(std::string(Z8_SOURCE_DIR) + "/data/ctrlps2.txt"));
    m_input = new reInputSystem();
    m_input->Startup();
    m_input->SetPeripheralConfig(config, 1);
    World<TestRace> w({H, A});
    mgSessionParadeLap parade;
    parade.m_carWorship.m_firstRun = true;
    w.Current(14, &parade);
    parade.Start();
    w.race.SetSessionState(SessionState_Finished);
    int skipped = -1;
    for (int f = 0; f < 12 && skipped < 0; ++f) {
      m_input->Update();
      NextFrame();
      w.states.Update();
      if (!w.Asked("fade to next").empty()) skipped = f;
    }
    parade.Stop();
    m_input->Shutdown();
    delete m_input;
    m_input = nullptr;
    return skipped;
  }
  reInputSystem* m_input = nullptr;
};

TEST_F(SessionParadeSkip, ASkipMaskButtonEndsTheWorshipOnlyInTheRacingConfiguration) {
  EXPECT_EQ(FramesToSkip("Cross", 1), 5);  // the frame of the press, not before
  EXPECT_EQ(FramesToSkip("Cross", 0), -1);
}

TEST(SessionInterlude, DayAndWhenFollowTheRaceAndTheNextSessionAndTheCarsHideAfterTheRace) {
  World<TestWeekend> w({H, A});
  w.config.m_activeSetting.m_enableParadeLap = false;
  w.race.Register();
  w.race.session = 9;
  EXPECT_EQ(w.race.m_interlude.GetWhen(), mgSession::When_Qualifying);  // interlude 9 shows qualifying's forecast
  w.race.session = 13;
  EXPECT_EQ(w.race.m_interlude.GetWhen(), mgSession::When_Race);
  w.race.session = 21;
  EXPECT_EQ(w.race.m_interlude.GetWhen(), 0);  // nothing after: the race's own
  EXPECT_EQ(w.race.m_interlude.GetDay(), 7);
  w.race.m_interlude.Start();
  EXPECT_EQ(w.Asked("use cars"), std::vector<std::string>{"use cars off"});
  EXPECT_NE(std::find(w.game.asked.begin(), w.game.asked.end(), "unpause -1 1"), w.game.asked.end());
  EXPECT_NE(std::find(w.game.asked.begin(), w.game.asked.end(), "intro 0"), w.game.asked.end());
  EXPECT_EQ(w.game.GetViewSubject(0), nullptr);
  EXPECT_EQ(w.race.scripts.size(), 1u);
  w.race.m_interlude.Stop();
  EXPECT_EQ(w.Asked("use cars"), (std::vector<std::string>{"use cars off", "use cars on"}));
  EXPECT_TRUE(w.race.scripts.empty());
  w.race.session = 9;
  w.race.asked.clear();
  w.race.m_interlude.Start();
  EXPECT_TRUE(w.Asked("use cars off").empty());
}

TEST(RaceWeekend, SessionIdsWithAndWithoutTheParadeLap) {
  for (bool parade : {false, true}) {
    World<TestWeekend> w({H, A});
    w.config.m_activeSetting.m_enableParadeLap = parade;
    w.race.Register();
    std::vector<int> ids;
    for (const auto& s : w.race.sessions) ids.push_back(s.first);
    if (parade)
      EXPECT_EQ(ids, (std::vector<int>{1, 2, 9, 10, 11, 12, 13, 14, 20, 21}));
    else
      EXPECT_EQ(ids, (std::vector<int>{1, 2, 9, 10, 11, 12, 13, 20, 21}));
    for (int id : {1, 9, 11, 13, 21}) EXPECT_EQ(w.race.GetSession(id), &w.race.m_interlude) << id;
    EXPECT_EQ(w.race.GetSession(20), &w.race.m_race);
    EXPECT_TRUE(w.race.m_paradeLap.m_carWorship.m_firstRun);
    EXPECT_EQ(w.states.GetListenerCount(SessionState_PreStart, coStateManager::OnEntry), 1);
    EXPECT_EQ(w.states.GetListenerCount(SessionState_Green, coStateManager::OnEntry), 1);
  }
  World<TestQuick> q({H, A});
  q.race.Register();
  std::vector<int> ids;
  for (const auto& s : q.race.sessions) ids.push_back(s.first);
  EXPECT_EQ(ids, (std::vector<int>{10, 20, 21}));
}

TEST(RaceWeekend, ShutdownMovesToTheNextMetaRaceOnlyOnceTheRaceWasStarted) {
  World<TestWeekend> w({H, A});
  w.race.Register();
  for (int i = 0; i < 3; ++i) w.meta.AddMetaRace(mgRace(mgRace::Type_RaceWeekend));
  w.meta.SetCurrentMetaRace(int32_t(2));
  w.race.Shutdown();
  EXPECT_EQ(w.race.asked.front(), "race shutdown");
  EXPECT_EQ(w.meta.GetCurrentMetaRaceIndex(), 2);  // practice only: the same Grand Prix
  w.race.session = 20;
  w.race.m_race.Start();
  w.race.Shutdown();
  EXPECT_EQ(w.meta.GetCurrentMetaRaceIndex(), 0);  // wrapped after the last
  w.race.Shutdown();
  EXPECT_EQ(w.meta.GetCurrentMetaRaceIndex(), 1);

  // No meta race: a fatal error naming the mode instead of a division by zero.
  World<TestWeekend> empty({H});
  empty.race.Register();
  EXPECT_FATAL(empty.race.Shutdown(), "coRaceWeekend::Shutdown -- game type [0-9]+ has no meta race");
}

}  // namespace sessiontest

namespace sessiontest {

TEST(StateListeners, PostRaceScreenByGameTypeAndSession) {
  struct Case {
    int type, session;
    bool replay;
    const char* screen;
    bool exit;
  };
  const Case cases[] = {
      {0, 20, false, "PostRaceTimeTrialStandings", false}, {0, 5, true, "PostRaceTimeTrialStandings", false},
      {1, 10, true, "PostRaceRaceStandings", false},       {1, 20, false, "PostRaceRaceStandings", false},
      {1, 20, true, "", true},                             {1, 21, false, "PostRace", false},
      {4, 21, true, "", true},                             {15, 2, false, "PostRaceRaceStandings", false},
      {2, 10, false, "PostRaceRaceStandings", false},      {2, 20, true, "", true},
      {2, 17, true, "PostRaceChampionship", false},        {7, 21, true, "PostRaceZ8World", false},
      {7, 20, false, "PostRaceRaceStandings", false},      {3, 20, false, "", false},
      {16, 20, false, "", false},
  };
  for (const Case& c : cases) {
    bool exit = true;
    EXPECT_STREQ(coRaceStateListenerForUI::ScreenFor(c.type, c.session, c.replay, &exit), c.screen)
        << c.type << " " << c.session << " " << c.replay;
    EXPECT_EQ(exit, c.exit) << c.type << " " << c.session;
  }
  // The replay exit: playback stops and the race goes to the interlude.
  World<TestRace> w({H, A});
  w.meta.type = mgMetaGame::GameType_Quick;
  w.race.replayPlaying = true;
  w.race.session = 20;
  coRaceStateListenerForUI ui;
  ui.Execute(SessionState_Finished);  // only state 8
  EXPECT_TRUE(w.race.asked.empty());
  ui.Execute(SessionState_PostRaceShowOver);
  EXPECT_EQ(w.race.asked, (std::vector<std::string>{"stop playback", "go to 21 simulate"}));
}

std::vector<std::pair<std::string, int>> Shown(const gxHeadsUpDisplayConsole& c) {
  std::vector<std::pair<std::string, int>> out;
  for (const gxHeadsUpDisplayConsole::Message& m : c.GetMessages()) out.emplace_back(m.lines[0].text, int(m.lines[0].colour));
  return out;
}

TEST(StateListeners, CountdownTurnsRedAtTenSecondsAndTheSessionNameShowsOnce) {
  World<TestRace> w({H, A});
  w.game.hudConsoles.resize(1);
  mgSessionPractice practice;
  w.Current(2, &practice);
  w.race.state = SessionState_Green;
  coSessionStateListener_DefaultCountdown countdown;
  w.race.remaining = 10.01f;
  countdown.Execute(SessionState_Green);
  w.race.remaining = 10.0f;
  countdown.Execute(SessionState_Green);
  const auto shown = Shown(w.game.hudConsoles[0]);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], std::make_pair(std::string("0:10"), int(gxHeadsUpDisplayConsole::Color_Cyan)));
  EXPECT_EQ(shown[1], std::make_pair(std::string("0:10"), int(gxHeadsUpDisplayConsole::Color_Red)));
  // Nothing outside the green or for an untimed session.
  w.race.state = SessionState_PreStart;
  countdown.Execute(SessionState_Green);
  mgSessionParadeLap parade;
  w.Current(14, &parade);
  w.race.state = SessionState_Green;
  countdown.Execute(SessionState_Green);
  EXPECT_EQ(w.game.hudConsoles[0].GetMessages().size(), 2u);

  World<TestRace> r({H, A});
  r.game.hudConsoles.resize(1);
  mgSessionPractice named;
  r.Current(2, &named);
  coSessionStateListenerReportSessionType report;
  report.Execute(SessionState_PreStart);  // not pending before the session's start
  EXPECT_TRUE(r.game.hudConsoles[0].GetMessages().empty());
  report.Initialise();
  report.Execute(SessionState_PreStart);
  report.Execute(SessionState_Green);
  char expected[64];
  coRaceText::Lookup("Practice", expected, sizeof expected);
  const auto names = Shown(r.game.hudConsoles[0]);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].first, expected);
  EXPECT_NE(names[0].first, "");
}

TEST(StateListeners, ChallengeOutcomeIsReportedAndDirectorsCutMovesTwoCarsOnEveryThirtySeconds) {
  World<TestRace> w({A, A, A});
  w.game.hudConsoles.resize(1);
  coStateListenerReportChallengeOutcome report;
  report.Execute(ChallengeState_Failed);
  report.Execute(ChallengeState_Passed);
  char failed[64], passed[64];
  coRaceText::Lookup("KEY_Z8WORLD_FAILED", failed, sizeof failed);
  coRaceText::Lookup("KEY_Z8WORLD_PASSED", passed, sizeof passed);
  const auto shown = Shown(w.game.hudConsoles[0]);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].first, failed);
  EXPECT_EQ(shown[1].first, passed);
  EXPECT_NE(std::string(failed), std::string(passed));

  reSimulationTime* before = reSimulationTime::s_instance;
  reSimulationTime clock;
  clock.SetTickDuration(1.0f);
  reSimulationTime::s_instance = &clock;
  w.game.views[&w.cars[0]] = 0;
  coSessionStateListener_DirectorsCut cut;
  cut.Initialise();
  cut.Execute(SessionState_Green);
  EXPECT_EQ(w.game.asked, std::vector<std::string>{"replay mode 0 0"});
  std::vector<int> switches;
  for (int k = 1; k <= 70; ++k) {
    clock.Tick(1.0f);
    const reCar* was = w.game.GetViewSubject(0);
    cut.Execute(SessionState_Green);
    if (w.game.GetViewSubject(0) != was) switches.push_back(k);
  }
  reSimulationTime::s_instance = before;
  // The clock's first tick keeps 0 s: past 30 s on the 32nd, then every 31.
  EXPECT_EQ(switches, (std::vector<int>{32, 63}));
  EXPECT_EQ(w.game.GetViewSubject(0), &w.cars[(0 + 2 + 2) % 3]);
}

}  // namespace sessiontest

namespace sessiontest {

// A challenge race whose own part is recorded: its challenge states live
// beside the session states.
class TestChallenge : public flowtest::RecordingRaceT<coChallengeRace> {
 public:
  coStateManager challengeStates;
  coStateManager* GetChallengeStateManager() override { return &challengeStates; }
  void InitialiseStateManagers() override { coChallengeRace::InitialiseStateManagers(); }
  void Shutdown() override { asked.push_back("shutdown"); }

 protected:
  void RaceUpdate(float) override { asked.push_back("race update"); }
  void RaceInitialiseStateManagers() override {
    asked.push_back("initialise states");
    if (stateManager) stateManager->Initialise(SessionState_None);
    challengeStates.Initialise(ChallengeState_None);
  }
};

class ScriptedChallenge : public coChallengeScript {
 public:
  explicit ScriptedChallenge(int32_t r = Result_Passed) : result(r) {}
  void Initialise() override { ++initialised; }
  int32_t Execute() override {
    ++executed;
    return result;
  }
  int32_t result;
  int initialised = 0, executed = 0;
};

bool Has(const std::vector<coRaceScript*>& scripts, const coRaceScript* s) {
  return std::find(scripts.begin(), scripts.end(), s) != scripts.end();
}

TEST(ChallengeRace, StartsRollingOrStandingOnTheGridWithItsScriptsInitialised) {
  for (bool rolling : {false, true}) {
    SCOPED_TRACE(rolling ? "rolling" : "standing");
    World<TestChallenge> w({H, A});
    w.race.Register();
    EXPECT_EQ(w.race.GetSession(20), &w.race.m_challenge);
    EXPECT_EQ(w.race.GetSession(21), &w.race.m_interlude);
    ScriptedChallenge a, b;
    w.race.AddChallengeScript(&a);
    w.race.AddChallengeScript(&b);
    mgSessionChallenge& c = w.race.m_challenge;
    EXPECT_EQ(c.GetEntrantPlaceComparator(), &c_entrantPlaceComparatorLapCount);
    EXPECT_EQ(c.GetLapLimit(), -1);
    EXPECT_FALSE(c.IsLapLimited());
    EXPECT_EQ(c.GetDay(), 0);
    c.SetIsRollingStart(rolling);
    c.SetTimed(true);
    c.SetTimeLimit(reTime(0, 3, 0, 0));
    c.m_lapLimited = true;
    c.m_lapLimit = 4;
    EXPECT_TRUE(c.IsTimed());
    EXPECT_EQ(c.GetTimeLimit(), reTime(0, 3, 0, 0));
    EXPECT_EQ(c.GetLapLimit(), 4);
    w.race.session = 20;
    c.Start();
    EXPECT_EQ(w.Asked("place"), std::vector<std::string>{"place grid"});
    EXPECT_EQ(w.race.state, rolling ? SessionState_Green : SessionState_PreStart);
    EXPECT_EQ(w.race.challengeStates.GetState(), ChallengeState_InProgress);
    EXPECT_EQ(a.initialised, 1);
    EXPECT_EQ(b.initialised, 1);
    EXPECT_EQ(Has(w.race.scripts, &c.m_startRace), !rolling);  // no start lights when rolling
    EXPECT_TRUE(Has(w.race.scripts, &c.m_finishRace));
    c.Stop();
    EXPECT_TRUE(w.race.scripts.empty());
    c.Start();  // every start initialises the scripts again
    EXPECT_EQ(a.initialised, 2);
  }
}

TEST(ChallengeRace, TheFirstFailingScriptDecidesAndAnUndecidedOneWaits) {
  using R = coChallengeScript::Result;
  struct Case {
    const char* name;
    std::vector<int32_t> results;
    int32_t state;
    std::vector<int> executed;
  };
  const Case cases[] = {
      {"no scripts pass", {}, ChallengeState_Passed, {}},
      {"all satisfied", {R::Result_Passed, 1, R::Result_Passed}, ChallengeState_Passed, {1, 1, 1}},
      {"later scripts skipped", {R::Result_Passed, R::Result_Failed, R::Result_Passed}, ChallengeState_Failed, {1, 1, 0}},
      {"a failure beats a wait", {R::Result_Undecided, R::Result_Failed}, ChallengeState_Failed, {1, 1}},
      {"waiting place logic", {R::Result_Passed, R::Result_Undecided, R::Result_Passed}, ChallengeState_InProgress, {1, 1, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    World<TestChallenge> w({H, A});
    w.game.hudConsoles.resize(1);
    w.race.Register();
    std::vector<ScriptedChallenge> scripts;
    for (int32_t r : k.results) scripts.emplace_back(r);
    for (ScriptedChallenge& s : scripts) w.race.AddChallengeScript(&s);
    w.race.Update(0.02f);  // before the session starts: nothing judged
    for (const ScriptedChallenge& s : scripts) EXPECT_EQ(s.executed, 0);
    w.race.session = 20;
    w.race.m_challenge.Start();
    w.race.asked.clear();
    w.race.Update(0.02f);
    EXPECT_EQ(w.race.asked.front(), "race update");
    EXPECT_EQ(w.race.challengeStates.GetState(), k.state);
    std::vector<int> executed;
    for (const ScriptedChallenge& s : scripts) executed.push_back(s.executed);
    EXPECT_EQ(executed, k.executed);
    const size_t shown = Shown(w.game.hudConsoles[0]).size();
    EXPECT_EQ(shown, k.state == ChallengeState_InProgress ? 0u : 1u);
    // A decided challenge is not judged again; a waiting one is until it decides.
    for (ScriptedChallenge& s : scripts)
      if (s.result == R::Result_Undecided) s.result = R::Result_Passed;
    w.race.Update(0.02f);
    for (size_t i = 0; i < scripts.size(); ++i)
      EXPECT_EQ(scripts[i].executed, k.executed[i] + (k.state == ChallengeState_InProgress ? 1 : 0));
    if (k.state == ChallengeState_InProgress) {
      EXPECT_EQ(w.race.challengeStates.GetState(), ChallengeState_Passed);
    }
    EXPECT_EQ(Shown(w.game.hudConsoles[0]).size(), 1u);
  }
}

class TestAttract : public flowtest::RecordingRaceT<coAttractRace> {
 protected:
  void RaceShutdown() override { asked.push_back("race shutdown"); }
};

TEST(AttractRace, FollowsTheMiddleStarterAndMovesTwoCarsOnEveryThirtySeconds) {
  World<TestAttract> w({A, A, A, A});
  w.race.Register();
  EXPECT_EQ(w.race.GetSession(10), &w.race.m_qualifying);
  mgSessionAttract& a = w.race.m_attract;
  EXPECT_STREQ(a.GetName(), "SessionAttract");
  EXPECT_EQ(a.GetDay(), 0);
  EXPECT_EQ(a.GetWhen(), mgSession::When_Race);
  EXPECT_TRUE(a.IsTimed());
  EXPECT_EQ(a.GetTimeLimit(), reTime(0, 2, 0, 0));
  EXPECT_EQ(a.GetStartLocation(), mgSession::Start_Grid);
  CountingSession qualifying;  // stands in for the simulated grid
  w.race.AddSession(10, &qualifying);
  // Entrant 3 starts from place 2 = 4 / 2.
  const int32_t places[] = {1, 3, 0, 2};
  for (int i = 0; i < 4; ++i) w.meta.GetEntrant(i)->SetStartingPlace(places[i]);
  reSimulationTime* before = reSimulationTime::s_instance;
  reSimulationTime clock;
  clock.SetTickDuration(1.0f);
  reSimulationTime::s_instance = &clock;
  const int base = w.Subscriptions();
  EXPECT_EQ(base, 0);
  w.race.session = 20;
  a.Start();
  EXPECT_EQ(qualifying.simulated, 1);
  EXPECT_EQ(w.Asked("place"), std::vector<std::string>{"place grid"});
  EXPECT_EQ(w.race.state, SessionState_Green);  // no start lights
  EXPECT_TRUE(Has(w.race.scripts, &a.m_finishAttract));
  EXPECT_TRUE(Has(w.race.scripts, &a.m_ownFinish));
  EXPECT_EQ(w.game.GetViewSubject(0), &w.cars[3]);
  const std::vector<std::string>& g = w.game.asked;
  const auto camera = std::find(g.begin(), g.end(), "replay camera 0");
  ASSERT_NE(camera, g.end());
  EXPECT_EQ(g.back(), "player index 0 1");
  std::vector<int> switches;
  std::vector<const reCar*> subjects;
  for (int k = 1; k <= 70; ++k) {
    clock.Tick(1.0f);
    const reCar* was = w.game.GetViewSubject(0);
    w.states.Update();
    if (w.game.GetViewSubject(0) != was) {
      switches.push_back(k);
      subjects.push_back(w.game.GetViewSubject(0));
    }
  }
  EXPECT_EQ(switches, (std::vector<int>{32, 63}));
  EXPECT_EQ(subjects, (std::vector<const reCar*>{&w.cars[1], &w.cars[3]}));  // (3 + 2) % 4, then + 2

  // The game ends once the session timer passes two minutes.
  w.race.timeLimit = a.GetTimeLimit();
  for (const reTime& t : {reTime(0, 1, 59, 990), reTime(0, 2, 0, 0), reTime(0, 2, 0, 10)}) {
    w.race.sessionTimer = t;
    a.m_finishAttract.Update();
  }
  EXPECT_EQ(std::count(g.begin(), g.end(), "finish game"), 1);
  a.Stop();
  w.events.Initialise();  // the race empties the car events' lists at every start
  EXPECT_TRUE(w.race.scripts.empty());
  EXPECT_EQ(w.Subscriptions(), base);

  // No entrant starts from place n / 2: the entrant of that index.
  World<TestAttract> gaps({A, A, A});
  gaps.race.Register();
  for (int i = 0; i < 3; ++i) gaps.meta.GetEntrant(i)->SetStartingPlace(5 + i);
  gaps.race.session = 20;
  gaps.race.m_attract.Start();
  EXPECT_EQ(gaps.game.GetViewSubject(0), &gaps.cars[1]);
  reSimulationTime::s_instance = before;
}

TEST(AttractRace, ShutdownCyclesThroughTheMetaRaces) {
  World<TestAttract> w({A, A});
  w.race.Register();
  for (int i = 0; i < 3; ++i) w.meta.AddMetaRace(mgRace(mgRace::Type_RaceWeekend));
  w.meta.SetCurrentMetaRace(int32_t(1));
  std::vector<int32_t> seen;
  for (int i = 0; i < 4; ++i) {
    w.race.Shutdown();
    seen.push_back(w.meta.GetCurrentMetaRaceIndex());
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 0, 1, 2}));
  EXPECT_EQ(w.race.asked.front(), "race shutdown");

  World<TestAttract> empty({A});
  empty.race.Register();
  EXPECT_FATAL(empty.race.Shutdown(), "coAttractRace::Shutdown -- game type [0-9]+ has no meta race");
}

}  // namespace sessiontest
