// The race scripts (start lights, finish detection, the players' cars under
// AI control, the attract race's end) and the challenge tests, over a small
// meta-game whose entrants drive recorded cars.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai/AI_StateSpace.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/CO_RaceHooks.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_ReplayManager.h"
#include "race/flow/CO_CarEventListener.h"
#include "race/flow/CO_GhostCars.h"
#include "race/flow/CO_RaceScript.h"
#include "flow_fixture.h"
#include "z8_restore.h"

namespace {

using flowtest::EventLog;
using flowtest::RecordingGame;
using flowtest::RecordingRace;
using T = reEntrant::Type;
constexpr T H = reEntrant::Type_Player;
constexpr T A = reEntrant::Type_AI;
constexpr T L = reEntrant::Type_LinkSlave;

class ScriptGame : public mgMetaGame {
 public:
  int32_t GetType() const override { return 1; }
  void LoadRaces() override {}
};

// Entrant i drives car i; players take ports 1, 2, ... in order.
class ScriptWorld {
 public:
  static constexpr int c_n = 4;
  explicit ScriptWorld(std::initializer_list<T> types) {
    m_restore(mgMetaGame::s_instance)(reEntrant::s_idList)(aiRaceHooks::s_isCarInGarage);
    m_restore(coGhostCarManager::s_instance)(mgGameModeOptions::s_instance)(mgUniversalOptions::s_instance);
    mgGameModeOptions::s_instance = &m_options;
    mgUniversalOptions::s_instance = &m_universal;
    coRaceControlHooks::Reset();
    coListenerSounds::Reset();
    s_current = this;
    coRaceControlHooks::s_setHudMode = [](reCar* car, int32_t mode) {
      s_current->race.asked.push_back(s_current->race.Name(car) + " hud " + std::to_string(mode));
    };
    coListenerSounds::s_startSound = [](bool high) { s_current->game.asked.push_back(high ? "beep high" : "beep low"); };
    coListenerSounds::s_radio = [](int32_t e, int32_t) { s_current->game.asked.push_back("radio " + std::to_string(e)); };
    reEntrant::SetMaxID(22);
    m_game.SetEntrantLimit(22);
    mgMetaGame::s_instance = &m_game;
    int port = 1;
    for (T t : types) {
      mgEntrant e;
      e.SetType(t);
      if (t == H) e.SetInputPortID(port++);
      m_game.AddEntrant(e);
    }
    for (int k = 0; k < m_game.GetEntrantCount(); ++k) {
      mgEntrant* e = m_game.GetEntrant(k);
      e->SetCar(&cars[k]);
      // Enough gearbox for the release from neutral.
      data[k].engine.nGears = 6;
      cars[k].GetPhysics()->m_staticData = &data[k];
      cars[k].GetPhysics()->m_workshop = &workshop;
      coAttachCarRaceStatus(&cars[k], &status[k]);
      race.cars.push_back(&cars[k]);
      standings.Add(e);
      events.AddCar(&cars[k]);
    }
    log.cars = &race.cars;
    events.AddListener(CarEvent_RaceComplete, &log);
    race.standings = &standings;
    race.events = &events;
    race.lapLimit = 2;
    coRaceHooks::Install(&race);
    coGameHooks::Install(&game);
  }
  ~ScriptWorld() {
    for (reCar& c : cars) {
      c.GetPhysics()->m_staticData = nullptr;
      c.GetPhysics()->m_workshop = nullptr;
    }
    coRaceHooks::Install(nullptr);
    coGameHooks::Install(nullptr);
    coRaceControlHooks::Reset();
    coListenerSounds::Reset();
    s_current = nullptr;
  }
  ScriptWorld(const ScriptWorld&) = delete;
  ScriptWorld& operator=(const ScriptWorld&) = delete;
  mgEntrant* Entrant(int i) { return m_game.GetEntrant(i); }
  // The recorded calls matching a prefix, in order.
  static std::vector<std::string> Matching(const std::vector<std::string>& asked, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& a : asked)
      if (a.compare(0, prefix.size(), prefix) == 0) out.push_back(a);
    return out;
  }

  inline static ScriptWorld* s_current = nullptr;
  z8Restore m_restore;
  mgGameModeOptions m_options;
  mgUniversalOptions m_universal;
  ScriptGame m_game;
  RecordingRace race;
  RecordingGame game;
  coCarEventManager events;
  mgRaceStandings standings;
  EventLog log;
  reCar cars[c_n];
  coCarRaceStatus status[c_n];
  reCarStaticData data[c_n];
  reCarPhysicsWorkshop workshop;
};

TEST(RaceScriptStart, LightsOneASecondOutAtSixAndCarsReleasedOnTheNextUpdate) {
  ScriptWorld w({A, H, A});
  coRaceScriptStartRace start;
  start.Initialise();
  start.Update();  // phase 0: held, the helicopter on the pole-sitter
  for (const reCar* c : w.race.cars) EXPECT_TRUE(c->GetPhysics()->m_holdInNeutral);
  EXPECT_EQ(ScriptWorld::Matching(w.game.asked, "helicopter").size(), 1u);
  // At 60 Hz with start warp 1: light n comes on at the update where the
  // timer first passes n seconds.
  int outAt = -1;
  std::vector<int> lightOn(6, -1);
  for (int u = 1; u <= 400 && outAt < 0; ++u) {
    const size_t before = w.game.asked.size();
    start.Update();
    for (size_t k = before; k < w.game.asked.size(); ++k) {
      const std::string& a = w.game.asked[k];
      if (a == "beep low") lightOn[size_t(int(start.m_timer))] = u;
      if (a == "beep high") outAt = u;
    }
  }
  // The timer starts at -0.001: light 1 at 61 updates (1.0167 s).
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(lightOn[size_t(n)], 60 * n + 1) << n;
  EXPECT_EQ(lightOn[0], -1);  // no beep for the dark start
  EXPECT_EQ(outAt, 361);
  EXPECT_GE(start.m_timer, 6.0f);
  EXPECT_EQ(w.race.state, 2);
  EXPECT_TRUE(w.race.carSimulation);
  EXPECT_EQ(ScriptWorld::Matching(w.game.asked, "lights rotate off").size(), 1u);
  EXPECT_EQ(w.game.asked.back(), "lights rotate off");
  // Still held on the update the lights go out; released on the next.
  for (const reCar* c : w.race.cars) EXPECT_TRUE(c->GetPhysics()->m_holdInNeutral);
  start.Update();
  for (const reCar* c : w.race.cars) {
    EXPECT_FALSE(c->GetPhysics()->m_holdInNeutral);
    EXPECT_TRUE(c->GetPhysics()->m_launchControlActive);
  }
  EXPECT_EQ(ScriptWorld::Matching(w.game.asked, "radio").size(), 1u);
  EXPECT_EQ(w.game.asked.back(), "lights 0");
  const size_t calls = w.game.asked.size();
  start.Update();  // phase 4: nothing more
  EXPECT_EQ(w.game.asked.size(), calls);
  EXPECT_FALSE(start.IsAccelerationCompatible());
  // Initialise starts the sequence again.
  start.Initialise();
  EXPECT_EQ(start.m_phase, 0);
}

TEST(RaceScriptStart, StartWarpSpeedsTheSequence) {
  ScriptWorld w({A, H});
  w.m_universal.m_startWarp = 2.0f;
  coRaceScriptStartRace start;
  start.Initialise();
  int u = 0;
  while (w.race.state != 2 && u < 400) {
    start.Update();
    ++u;
  }
  EXPECT_EQ(u, 1 + 181);  // phase 0, then 6 s at twice the rate
}

TEST(RaceScriptFinish, StatesAndEventsAsEntrantsFinish) {
  ScriptWorld w({H, A, A});
  coRaceScriptFinishRace finish;
  EXPECT_TRUE(finish.IsAccelerationCompatible());
  finish.Update();
  EXPECT_TRUE(w.race.asked.empty());
  // The human done first: state 6, recording stops, AI still racing.
  w.status[0].SetFinishedRace();
  finish.Update();
  EXPECT_EQ(w.race.asked, (std::vector<std::string>{"state 6", "stop recording"}));
  EXPECT_EQ(w.log.events.size(), 0u);  // the human had finished
  finish.Update();                      // state 6 is not entered twice
  EXPECT_EQ(w.race.asked.size(), 2u);
  // Every AI done: 6 then 7; then nothing more.
  w.status[1].SetFinishedRace();
  w.status[2].SetFinishedRace();
  finish.Update();
  EXPECT_EQ(ScriptWorld::Matching(w.race.asked, "state"), (std::vector<std::string>{"state 6", "state 6", "state 7"}));
  finish.Update();
  EXPECT_EQ(w.race.asked.size(), 4u);
  // After the post-race show (state 8) the session stays over.
  w.race.state = 8;
  finish.Update();
  EXPECT_EQ(w.race.asked.size(), 4u);
  ScriptWorld v({H, A});
  v.status[0].SetFinishedRace();
  v.race.state = 8;
  finish.Update();
  EXPECT_TRUE(v.race.asked.empty());
}

TEST(RaceScriptFinish, LastHumanAndLastAIOnOneUpdateAndExpiredGarageCars) {
  {
    ScriptWorld w({H, A});
    coRaceScriptFinishRace finish;
    w.status[0].SetFinishedRace();
    w.status[1].SetFinishedRace();
    finish.Update();
    EXPECT_EQ(w.race.asked, (std::vector<std::string>{"state 6", "stop recording", "state 6", "state 7"}));
  }
  {
    // A timed session run out: the car in the pit lane and the car in its
    // garage are done, and each unfinished car gets event 4 once.
    ScriptWorld w({H, A, A});
    aiRaceHooks::s_isCarInGarage = [](const reCar* car) { return car == &ScriptWorld::s_current->cars[2]; };
    coRaceScriptFinishRace finish;
    w.race.timed = true;
    w.race.remaining = 1.0f;
    w.status[0].m_inPitLane = true;
    w.status[1].SetFinishedRace();
    finish.Update();
    EXPECT_TRUE(w.race.asked.empty());  // time left: the pit lane is not done
    w.race.remaining = 0.0f;
    finish.Update();
    EXPECT_EQ(ScriptWorld::Matching(w.race.asked, "state"), (std::vector<std::string>{"state 6", "state 6", "state 7"}));
    EXPECT_EQ(w.log.Count(CarEvent_RaceComplete, 0), 2);  // as a player, then as an unfinished entrant
    EXPECT_EQ(w.log.Count(CarEvent_RaceComplete, 1), 0);
    EXPECT_EQ(w.log.Count(CarEvent_RaceComplete, 2), 1);
  }
  {
    // Without humans only the whole field ends the session; a link player counts as human.
    ScriptWorld w({A, L});
    coRaceScriptFinishRace finish;
    w.status[0].SetFinishedRace();
    finish.Update();
    EXPECT_TRUE(w.race.asked.empty());
    w.status[1].SetFinishedRace();
    finish.Update();
    EXPECT_EQ(w.race.asked.front(), "state 6");
    EXPECT_EQ(w.race.asked.back(), "state 7");
  }
}

TEST(RaceScriptAIControl, UntilTheStartLineAndForAPeriod) {
  ScriptWorld w({H, A, H});
  coRaceScript_PlayerCarsAIControlledUntilStartLine line;
  line.Initialise();
  EXPECT_EQ(w.race.asked, (std::vector<std::string>{"car0 controller 1", "car0 hud 32", "car2 controller 1", "car2 hud 32"}));
  w.race.asked.clear();
  line.Update();
  EXPECT_TRUE(w.race.asked.empty());
  w.status[2].m_checkpointStatus.m_lapCountingStarted = true;
  line.Update();
  line.Update();  // once per crossing
  EXPECT_EQ(w.race.asked, (std::vector<std::string>{"car2 controller 0", "car2 hud 1"}));
  // Replaying with ghosts: nothing.
  w.race.asked.clear();
  w.race.replaying = true;
  {
    reReplayManager raceReplay(131072, false);
    coGhostCarManager ghosts(&raceReplay, false);
    line.Initialise();
    w.status[0].m_checkpointStatus.m_lapCountingStarted = true;
    line.Update();
    EXPECT_TRUE(w.race.asked.empty());
  }

  w.race.replaying = false;
  reSimulationTime* clockBefore = reSimulationTime::s_instance;
  reSimulationTime clock;
  clock.SetTickDuration(0.5f);
  reSimulationTime::s_instance = &clock;
  coRaceScript_PlayerCarsAIControlPeriod period;
  period.m_period = reTime(2.0f);
  period.Initialise();
  EXPECT_EQ(w.race.asked, (std::vector<std::string>{"car0 controller 1", "car2 controller 1"}));
  w.race.asked.clear();
  std::vector<int> handedBack;
  for (int k = 1; k <= 10; ++k) {
    clock.Tick(0.5f);
    period.Update();
    if (!w.race.asked.empty()) handedBack.push_back(k);
    w.race.asked.clear();
  }
  reSimulationTime::s_instance = clockBefore;
  // The clock's first tick after its start keeps 0 s: 2.5 s (past the
  // period) on the sixth, and only once.
  EXPECT_EQ(handedBack, std::vector<int>{6});
}

TEST(RaceScriptAttract, EndsTheGamePastTheTimeLimit) {
  ScriptWorld w({A});
  coRaceScript_FinishAttractRace attract;
  w.race.timeLimit = reTime(30.0f);
  w.race.sessionTimer = reTime(30.0f);
  attract.Update();
  EXPECT_TRUE(w.game.asked.empty());
  w.race.sessionTimer = reTime(30.02f);
  attract.Update();
  EXPECT_EQ(w.game.asked, std::vector<std::string>{"finish game"});
}

TEST(ChallengeScripts, ResultsByPlaceStateTimeLapsAndTrack) {
  ScriptWorld w({A, H, A, A});  // standings in entrant order: player 1 is 2nd (place 1)
  struct PlaceCase {
    int worst, beat, state;
    bool wait;
    int expected;
  };
  const PlaceCase places[] = {
      {2, -1, 6, true, 3}, {0, -1, 6, true, 0}, {1, -1, 6, true, 3}, {-1, 1, 6, true, 0},
      {-1, 2, 6, true, 3}, {-1, -1, 6, true, 3}, {2, -1, 5, true, 2}, {0, -1, 5, false, 0},
  };
  for (const PlaceCase& c : places) {
    coChallengeScript_EntrantPlaceLogic s;
    s.m_worstPlace = c.worst;
    s.m_placeToBeat = c.beat;
    s.m_waitForPlayers = c.wait;
    w.race.state = c.state;
    EXPECT_EQ(s.Execute(), c.expected) << c.worst << " " << c.beat << " " << c.state;
  }
  coChallengeScript_BeatDriver beat;
  beat.m_rival = w.Entrant(2);
  w.race.state = 5;
  EXPECT_EQ(beat.Execute(), 2);
  w.race.state = 6;
  EXPECT_EQ(beat.Execute(), 3);
  beat.m_rival = w.Entrant(0);
  EXPECT_EQ(beat.Execute(), 0);

  coChallengeScriptBeatTime time;
  w.race.remaining = 0.5f;
  EXPECT_EQ(time.Execute(), 3);
  w.race.remaining = 0.0f;
  EXPECT_EQ(time.Execute(), 0);

  coChallengeScriptCompleteLaps laps;  // lap limit 3
  w.m_options.m_raceLapLimit = 3;
  w.status[1].m_lapCount = 3;
  EXPECT_EQ(laps.Execute(), 2);
  w.status[1].m_lapCount = 4;
  EXPECT_EQ(laps.Execute(), 3);

  coChallengeScriptStayOnTrack track;
  track.Initialise();
  reCarPhysics* p = w.cars[1].GetPhysics();
  for (int k = 0; k < 4; ++k) p->GetWheel(k)->m_surfaceType = 4;
  EXPECT_EQ(track.Execute(), 3);
  p->GetWheel(3)->m_surfaceType = 0x10;  // one wheel off
  for (int k = 1; k <= 30; ++k) EXPECT_EQ(track.Execute(), 3) << k;
  EXPECT_EQ(track.Execute(), 0);  // the 31st
  p->GetWheel(3)->m_surfaceType = 8;
  EXPECT_EQ(track.Execute(), 3);
  EXPECT_EQ(track.m_offTrack, 0);
}

TEST(ChallengeScripts, TimeLimitWindows) {
  ScriptWorld w({H});
  reSimulationTime* clockBefore = reSimulationTime::s_instance;
  reSimulationTime clock;
  clock.SetTickDuration(1.0f);
  reSimulationTime::s_instance = &clock;
  struct Case {
    float minimum, maximum, elapsed;
    int expected;
  };
  const Case cases[] = {{0, 0, 5, 2}, {3, 0, 2, 2}, {3, 0, 4, 3}, {0, 10, 4, 3}, {0, 10, 11, 0}, {3, 10, 11, 0}};
  for (const Case& c : cases) {
    coChallengeScript_TimeLimit s;
    s.m_minimum = reTime(c.minimum);
    s.m_maximum = reTime(c.maximum);
    s.Initialise();
    for (int k = 0; k < int(c.elapsed); ++k) clock.Tick(1.0f);
    EXPECT_EQ(s.Execute(), c.expected) << c.minimum << " " << c.maximum << " " << c.elapsed;
  }
  reSimulationTime::s_instance = clockBefore;
}

}  // namespace
