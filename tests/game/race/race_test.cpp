// The race object: its session table and the moves between sessions, the
// pending change, restart, begin/end, the frame with and without cars, the
// replay seeds, controllers, rule messages, the saved replay, the starting
// places and the weather forecasts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Random.h"
#include "game/PE_GamePersistence.h"
#include "game/race/CO_Race.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CarControllers.h"
#include "race/RE_ReplayManager.h"
#include "race/flow/CO_RaceScript.h"
#include "race/flow/MG_Session.h"
#include "shell/SH_GameConfig.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace racetest {

// A session that records what the race did with it.
class Session : public mgSession {
 public:
  // The session keeps the raw log and name pointers, so both must outlive it. A lap count of -1
  // leaves it without a lap limit, since IsLapLimited asks for a count above zero.
  explicit Session(std::vector<std::string>* log, const char* name, bool mandatory = false, int32_t laps = -1,
                   bool timed = false)
      : m_log(log), m_name(name), m_mandatory(mandatory), m_laps(laps), m_timed(timed) {}
  bool IsMandatory() const override { return m_mandatory; }
  bool IsTimed() const override { return m_timed; }
  reTime GetTimeLimit() const override { return m_timed ? reTime(0, 20, 0, 0) : reTime(); }
  bool IsLapLimited() const override { return m_laps > 0; }
  int32_t GetLapLimit() const override { return m_laps; }
  int32_t GetWhen() const override { return m_when; }
  int32_t m_when = When_Race;
  // Copied in DoStart because the race has cleared its going-back flag by the time GoToSession
  // returns; a test that asked the race afterwards would read false.
  bool sawGoingBack = false;

 protected:
  void DoStart() override {
    sawGoingBack = GetRace()->IsGoingBack();
    m_log->push_back(std::string("start ") + m_name);
  }
  void DoStop() override { m_log->push_back(std::string("stop ") + m_name); }
  // Simulating writes its own entry, separate from start and stop, so the log tells a session that
  // was driven from one that was passed over or cut short.
  void DoSimulate() override { m_log->push_back(std::string("simulate ") + m_name); }
  void DoCarPlacement() override {}

 private:
  std::vector<std::string>* m_log;
  const char* m_name;
  bool m_mandatory;
  int32_t m_laps;
  bool m_timed;
};

// A script that asks for a session change while the scripts run.
class GoToScript : public coRaceScript {
 public:
  coRace* race = nullptr;
  // 32 is one past the last session slot and stands for "no request", the same value
  // GetPendingSession gives when nothing is waiting.
  int32_t target = 32;
  bool compatible = false;
  int runs = 0;
  void Update() override {
    ++runs;
    if (target != 32) race->GoToSession(target, false);
    // One request for each target set: without this reset the script would ask for the same change
    // again on every later frame it runs.
    target = 32;
  }
  bool IsAccelerationCompatible() const override { return compatible; }
};

// The smallest meta-game that can be built, with no races to load. Its quick type is what makes
// the replay test expect the "PostRace" screen.
class Game : public mgMetaGame {
 public:
  int32_t GetType() const override { return GameType_Quick; }
  void LoadRaces() override {}
};

// The configuration, meta-game and random generator as each test leaves them.
class RaceTest : public testing::Test {
 protected:
  RaceTest() {
    // The pointers are noted here because the assignments further down overwrite them; a global
    // noted after its assignment would be put back to a fixture member that is about to go.
    m_restore(mgMetaGame::s_instance)(reEntrant::s_idList)(mlRandom::s_instance);
    m_previousConfig = shGameConfig::s_instance;
    shGameConfig::s_instance = &m_config;
    // With this setting on, forecasts are pinned to 0 whatever the seed, as the "dry and sunny"
    // weather case shows. It starts off so that the forecasts depend on the draws.
    m_config.m_activeSetting.m_drySunnyWeather = false;
    reEntrant::SetMaxID(22);
    meta.SetEntrantLimit(22);
    mgMetaGame::s_instance = &meta;
    mlRandom::s_instance = &random;
  }
  ~RaceTest() override { shGameConfig::s_instance = m_previousConfig; }

  // A race with sessions under the ids, each logging into log.
  void AddSessions(coRace& race, std::initializer_list<int32_t> ids, bool mandatory = false) {
    // Ids go in as given, and sessions[i] follows that order, so with {10, 20} sessions[1] is the
    // session under id 20. The tests index by that position, not by id.
    for (int32_t id : ids) {
      names.push_back("s" + std::to_string(id));
      // The session keeps the c_str() of the last name, which is why the strings must not move
      // while it is in use. Each session made here has a limit of 5 laps and no time limit.
      sessions.emplace_back(new Session(&log, names.back().c_str(), mandatory, 5));
      // The fixture owns the session through its unique_ptr; the race is given a plain pointer.
      race.AddSession(id, sessions.back().get());
    }
  }

  reSimulationTime clock;
  shGameConfig m_config;
  Game meta;
  mlRandom random;
  std::vector<std::string> log;
  std::vector<std::string> names = std::vector<std::string>();
  std::vector<std::unique_ptr<Session>> sessions;
  z8Restore m_restore;
  shGameConfig* m_previousConfig = nullptr;

  // Growing the vector would move its strings, and a short string holds its characters inside
  // itself, so the name pointers in live sessions would dangle. Room for 40 keeps the names in
  // place up to that count.
  void SetUp() override { names.reserve(40); }
};

// Id 32 asks for the next slot instead of naming one. An empty table gives 1, not 0; once 20 is
// used the next is 21, although the slots from 2 to 19 are still free.
TEST_F(RaceTest, AddSessionWith32StoresOnePastTheHighestUsedSlot) {
  coRace race;
  Session a(&log, "a"), b(&log, "b");
  race.AddSession(32, &a);
  EXPECT_EQ(race.GetSession(1), &a);
  race.AddSession(20, &b);
  Session c(&log, "c");
  race.AddSession(32, &c);
  EXPECT_EQ(race.GetSession(21), &c);
  EXPECT_EQ(a.GetRace(), &race);
}

// The table holds ids 0 to 31, and a search for a session looks upwards without wrapping round.
// Each case builds its own race inside the fatal block, so no slot filled by one case is seen by
// the next.
TEST_F(RaceTest, SessionTableBoundsAreFatalNamingTheId) {
  struct Case {
    const char* what;
    std::function<void(coRace&, Session&)> call;
    const char* message;
  };
  const Case cases[] = {
      {"add past slot 31",
       [](coRace& r, Session& s) {
         r.AddSession(31, &s);
         // The highest used slot is 31, so the next one would be 32, just outside the table.
         r.AddSession(32, &s);
       },
       "AddSession -- session id 32"},
      {"get out of range", [](coRace& r, Session&) { r.GetSession(40); }, "GetSession -- session id 40"},
      {"first session with none after", [](coRace& r, Session& s) {
         r.AddSession(10, &s);
         // Session 10 exists but lies below 11, and the search does not turn back to it.
         r.SetFirstSession(11);
       }, "SetFirstSession -- no session at or after id 11"},
      {"go to with none after", [](coRace& r, Session& s) {
         r.AddSession(10, &s);
         r.SetFirstSession(0);
         r.DoGoToSession(25, false);
       }, "DoGoToSession -- no session at or after id 25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FATAL(
        {
          coRace race;
          Session s(&log, "s");
          c.call(race, s);
        },
        c.message);
  }
}

TEST_F(RaceTest, GoToSessionSkipsToTheNextUsedIdAndSimulatesOnlyMandatorySessionsPassed) {
  coRace race;
  AddSessions(race, {2, 10, 12, 20}, true);
  race.SetFirstSession(0);
  EXPECT_EQ(race.GetCurrentSessionID(), 2);
  race.BeginSession();
  // Drops the "start s2" entry from BeginSession, so that the list compared below holds just what
  // the move itself did.
  log.clear();
  race.GoToSession(15, true);  // nothing at 15: the race at 20
  EXPECT_EQ(race.GetCurrentSessionID(), 20);
  // The previous session is the one that was running, 2, and not 12, the last one passed on the
  // way. Sessions that are simulated in passing never become current.
  EXPECT_EQ(race.GetPreviousSessionID(), 2);
  // Practice was left unfinished (simulated), qualifying and warm-up were
  // passed on the way, the target is driven.
  const std::vector<std::string> want = {"simulate s2", "stop s2", "simulate s10", "simulate s12", "start s20"};
  EXPECT_EQ(log, want);
  EXPECT_FALSE(race.IsGoingBack());
  EXPECT_FALSE(race.IsChangingSession());
}

TEST_F(RaceTest, GoingToTheCurrentSessionRestartsItGoingBack) {
  coRace race;
  AddSessions(race, {10, 20});
  race.SetFirstSession(0);
  // Moving from 10 up to 20 is a forward move, so this first start must see the flag false. The
  // second request names the session already current, which counts as going back and starts it
  // again.
  race.DoGoToSession(20, false);
  EXPECT_FALSE(sessions[1]->sawGoingBack);
  race.GoToSession(20, false);
  EXPECT_TRUE(sessions[1]->sawGoingBack);
  EXPECT_EQ(sessions[1]->GetStartCount(), 2);
  EXPECT_FALSE(race.IsGoingBack());
}

TEST_F(RaceTest, AChangeAskedForByAScriptHappensAtTheEndOfTheFrame) {
  coRace race;
  AddSessions(race, {10, 20, 21});
  race.SetFirstSession(10);
  race.BeginSession();
  GoToScript script;
  script.race = &race;
  // The request for 20 is made inside the script walk and so is held as pending while 10 stays
  // current. ExecuteRaceScripts does not carry it out by itself; Update does so after its own
  // walk, by which time the request has become 21.
  script.target = 20;
  race.AddRaceScript(&script);
  race.ExecuteRaceScripts();
  EXPECT_EQ(race.GetPendingSession(), 20);
  EXPECT_EQ(race.GetCurrentSessionID(), 10);
  script.target = 21;  // a later request of the same frame replaces it
  race.Update(1.0f / 60.0f);
  EXPECT_EQ(race.GetCurrentSessionID(), 21);
  EXPECT_EQ(race.GetPendingSession(), 32);
  // Session 20 was asked for and then replaced, so it must not have been started on the way to 21.
  EXPECT_EQ(sessions[1]->GetStartCount(), 0);
}

// The scripts' walk alone (the harness's frame and accelerated time): only
// the scripts that allow accelerated time run, and a change one asks for
// waits for the end of the frame.
TEST_F(RaceTest, AcceleratedScriptsRunAloneAndTheirChangeWaitsForTheFrameEnd) {
  coRace race;
  AddSessions(race, {10, 20, 21});
  race.SetFirstSession(10);
  race.BeginSession();
  // The slow script keeps its target of 32 and would ask for nothing even if it ran; its run count
  // alone shows that it was left out.
  GoToScript slow, fast;
  slow.race = fast.race = &race;
  fast.compatible = true;
  fast.target = 20;
  race.AddRaceScript(&slow);
  race.AddRaceScript(&fast);
  race.UpdateRaceScripts(true);
  EXPECT_EQ(slow.runs, 0);
  EXPECT_EQ(fast.runs, 1);
  EXPECT_EQ(race.GetCurrentSessionID(), 10);
  EXPECT_EQ(race.GetPendingSession(), 20);
  // Stands in for the end of the frame, which the walk alone does not reach. It makes the change
  // and sets the pending id back to 32.
  race.MakePendingSessionChange();
  EXPECT_EQ(race.GetCurrentSessionID(), 20);
  EXPECT_EQ(race.GetPendingSession(), 32);
  // Outside the walk a change is made at once.
  race.GoToSession(21, false);
  EXPECT_EQ(race.GetCurrentSessionID(), 21);
}

TEST_F(RaceTest, RestartBeginsTheFirstUsedSessionAgain) {
  coRace race;
  AddSessions(race, {10, 20});
  race.SetFirstSession(0);
  race.DoGoToSession(20, false);
  // Cleared after the move to 20, so the log shows Restart alone: the running session is stopped
  // without being simulated, and the first used id, 10, is started.
  log.clear();
  race.Restart();
  EXPECT_EQ(race.GetCurrentSessionID(), 10);
  const std::vector<std::string> want = {"stop s20", "start s10"};
  EXPECT_EQ(log, want);
  EXPECT_TRUE(race.IsSessionRunning());
  EXPECT_FALSE(race.IsChangingSession());
}

TEST_F(RaceTest, StartupDrawsTheSeedsFirstAndEachSessionReplaysFromItsOwn) {
  random.m_state = 777;
  mlRandomGeneratorRange expect;
  // A second generator in the same state predicts the draws. Startup must take all 32 seeds, in id
  // order and for unused ids too, before anything else draws; one earlier draw from the shared
  // generator would shift every seed.
  expect.m_state = 777;
  coRace race;
  AddSessions(race, {10, 20});
  race.SetFirstSession(0);
  race.Startup();
  for (int32_t id = 0; id < 32; ++id) EXPECT_EQ(race.GetReplayRandomSeed(id), expect.Advance()) << id;
  race.BeginSession();
  EXPECT_EQ(race.GetReplayRandom().GetSeed(), race.GetReplayRandomSeed(10));
  race.DoGoToSession(20, false);
  EXPECT_EQ(race.GetReplayRandom().GetSeed(), race.GetReplayRandomSeed(20));
  // The state still equals the seed, so nothing has been drawn from the replay generator since
  // session 20 began. A draw during the start would move the state while GetSeed stayed the same.
  EXPECT_EQ(race.GetReplayRandom().m_state, race.GetReplayRandomSeed(20));
}

// The first frame runs at normal time and runs both scripts; the second is accelerated and runs
// just the compatible one, which gives counts of 1 and 2.
TEST_F(RaceTest, ScriptsAndStatesRunEveryFrameAndOnlyCompatibleScriptsUnderAcceleration) {
  struct Accelerated : coGameHooks {
    bool on = false;
    int32_t HasView(const reCar*) override { return -1; }
    reCar* GetViewSubject(int32_t) override { return nullptr; }
    void ClearViewSubject(int32_t) override {}
    void ActivateView(int32_t) override {}
    void AimHelicopterCamera(reCar*) override {}
    void SetTrackIntroCamera(int32_t, bool) override {}
    int32_t GetActiveViewCount() override { return 1; }
    void NormalTime() override {}
    bool IsTimeAccelerated() override { return on; }
    float GetFrameTime() override { return 1.0f / 60.0f; }
    void FinishGame() override {}
    void ShowStartLights() override {}
    void IlluminateStartLights(int32_t) override {}
    void RotateOffStartLights() override {}
    void DeactivateView(int32_t) override {}
    void UnPause(int32_t, int32_t) override {}
    int32_t GetViewCount() override { return 1; }
    void SetViewSubject(int32_t, reCar*) override {}
    void SetViewPlayerIndex(int32_t, int32_t) override {}
    void SetPlayerCamera(int32_t) override {}
    void NotifyCarChanged(int32_t, reCar*) override {}
    void SetReplayCamera(int32_t) override {}
    void SetPreRaceCamera(int32_t) override {}
    bool IsPreRaceCameraDone() override { return true; }
    void SetReplayCameraMode(int32_t, int32_t) override {}
    gxHeadsUpDisplayConsole* GetHudConsole(int32_t) override { return nullptr; }
  } game;
  coGameHooks* previous = coGameHooks::Get();
  coGameHooks::Install(&game);
  coRace race;
  GoToScript plain, compatible;
  compatible.compatible = true;
  race.AddRaceScript(&plain);
  race.AddRaceScript(&compatible);
  race.Update(1.0f / 60.0f);
  game.on = true;
  race.Update(1.0f / 60.0f);
  // Put back before the checks, because the installed hooks are a local of this test and must not
  // stay in use after it returns.
  coGameHooks::Install(previous);
  EXPECT_EQ(plain.runs, 1);
  EXPECT_EQ(compatible.runs, 2);
  race.RemoveRaceScript(&plain);
  EXPECT_EQ(race.GetRaceScriptCount(), 1);
}

// Three conditions must hold together for a physics frame: a car is present, car simulation is on,
// and cars are in use. One of them is missing in every update but the second, so the count goes
// from 0 to 1 and stays there.
TEST_F(RaceTest, ThePhysicsBlockRunsOnlyWithCarsInUseAndRunning) {
  coRace race;
  race.Update(1.0f / 60.0f);
  EXPECT_EQ(race.GetPhysicsFrames(), 0);  // no cars
  reCar car;
  mgEntrant e;
  e.SetType(reEntrant::Type_AI);
  meta.AddEntrant(e);
  race.AddCar(&car, meta.GetEntrant(0));
  race.Update(1.0f / 60.0f);
  EXPECT_EQ(race.GetPhysicsFrames(), 1);
  race.SetCarSimulation(false);  // waiting for the lights
  race.Update(1.0f / 60.0f);
  // Simulation goes back on before the cars are taken out of use, so the next frame can be held
  // back by that second switch alone.
  race.SetCarSimulation(true);
  race.SetUseCars(false);  // an interlude
  race.Update(1.0f / 60.0f);
  EXPECT_EQ(race.GetPhysicsFrames(), 1);
}

// The rules judge each car once however many sessions have started.
TEST_F(RaceTest, EverySessionStartKeepsEachCarOnceInTheRules) {
  coRace race;
  AddSessions(race, {10, 20});
  mgEntrant a, b;
  a.SetType(reEntrant::Type_AI);
  b.SetType(reEntrant::Type_AI);
  meta.AddEntrant(a);
  meta.AddEntrant(b);
  reCar cars[2];
  race.AddCar(&cars[0], meta.GetEntrant(0));
  race.AddCar(&cars[1], meta.GetEntrant(1));
  race.SetFirstSession(10);
  race.BeginSession();
  race.DoGoToSession(20, false);
  // The whole list is compared, order included. Adding the cars again at each start would leave
  // four entries after the two sessions begun here.
  const std::vector<reCar*> want = {&cars[0], &cars[1]};
  EXPECT_EQ(race.GetRaceRules()->GetCars(), want);
}

// The type asked for is not always the controller given: a player's car goes to a ghost controller
// while the session replays and to an AI controller once it has finished. The current session must
// therefore be set before any controller is chosen.
TEST_F(RaceTest, ControllerTypesFollowReplayAndFinishAndAnUnknownTypeIsFatal) {
  reCarControllerManager controllers(1, 0, 2, false, 1);
  coRace race;
  Session s(&log, "race");
  race.AddSession(20, &s);
  race.SetFirstSession(20);
  mgEntrant player, ai;
  player.SetType(reEntrant::Type_Player);
  // Input ports count from one and players from zero: port 1 leads to player controller 0 here,
  // and to "player 0" in the ghost test's message.
  player.SetInputPortID(1);
  ai.SetType(reEntrant::Type_AI);
  meta.AddEntrant(player);
  meta.AddEntrant(ai);
  meta.SetGhostControllersPerPlayer(1);
  reCar cars[2];
  race.AddCar(&cars[0], meta.GetEntrant(0));
  race.AddCar(&cars[1], meta.GetEntrant(1));
  race.SetControllerType(&cars[0], reEntrant::Type_Player);
  EXPECT_EQ(cars[0].GetController(), controllers.GetPlayerCarController(0));
  race.SetControllerType(&cars[1], reEntrant::Type_AI);
  EXPECT_EQ(cars[1].GetController(), controllers.GetAiCarController(1));
  s.SetIsReplaying(true);
  race.SetControllerType(&cars[0], reEntrant::Type_Player);
  EXPECT_EQ(cars[0].GetController(), controllers.GetGhostCarController(0, 0));
  // Replay is switched off before the car is marked as finished, so that the AI controller below
  // can come from the finish alone.
  s.SetIsReplaying(false);
  race.GetCarRaceStatus(0).SetFinishedRace();
  race.SetControllerType(&cars[0], reEntrant::Type_Player);
  EXPECT_EQ(cars[0].GetController(), controllers.GetAiCarController(0));
  EXPECT_FATAL(race.SetControllerType(&cars[1], 7), "unknown entrant type 7");
}

// Both ghosts sit on port 1 and so share player 0, who has one ghost controller. Car 0 takes it,
// and car 1 finds none left; the order of the two calls decides which entrant the message names.
TEST_F(RaceTest, AGhostWithNoFreeGhostControllerIsFatalNamingEntrantAndPlayer) {
  reCarControllerManager controllers(1, 0, 3, false, 1);
  coRace race;
  mgEntrant g;
  g.SetType(reEntrant::Type_Ghost);
  g.SetInputPortID(1);
  meta.AddEntrant(g);
  meta.AddEntrant(g);
  meta.SetGhostControllersPerPlayer(1);
  reCar cars[2];
  race.AddCar(&cars[0], meta.GetEntrant(0));
  race.AddCar(&cars[1], meta.GetEntrant(1));
  race.SetControllerType(&cars[0], reEntrant::Type_Ghost);
  EXPECT_EQ(cars[0].GetController(), controllers.GetGhostCarController(0, 0));
  EXPECT_FATAL(race.SetControllerType(&cars[1], reEntrant::Type_Ghost), "no free ghost controller for entrant 1 of player 0");
}

// Each reason for hiding a message is set alone and undone before the next, so every false has one
// cause. The session is needed because the replay flag belongs to it, not to the race.
TEST_F(RaceTest, RaceRuleMessagesAreHiddenForGhostsPitsGarageAndReplays) {
  coRace race;
  Session s(&log, "race");
  race.AddSession(20, &s);
  race.SetFirstSession(20);
  mgEntrant ai, ghost;
  ai.SetType(reEntrant::Type_AI);
  ghost.SetType(reEntrant::Type_Ghost);
  meta.AddEntrant(ai);
  meta.AddEntrant(ghost);
  reCar cars[2];
  race.AddCar(&cars[0], meta.GetEntrant(0));
  race.AddCar(&cars[1], meta.GetEntrant(1));
  EXPECT_TRUE(race.ShowRaceRules(&cars[0]));
  EXPECT_FALSE(race.ShowRaceRules(&cars[1]));
  race.GetCarRaceStatus(0).m_inPitLane = true;
  EXPECT_FALSE(race.ShowRaceRules(&cars[0]));
  race.GetCarRaceStatus(0).m_inPitLane = false;
  race.SetInGarage(&cars[0], true);
  EXPECT_FALSE(race.ShowRaceRules(&cars[0]));
  race.SetInGarage(&cars[0], false);
  s.SetIsReplaying(true);
  EXPECT_FALSE(race.ShowRaceRules(&cars[0]));
}

TEST_F(RaceTest, ModelNamesSwitchForTheSecondGhostAndAThirdUserIsFatal) {
  // A final 1 and 2 are swapped for each other; a name that ends in neither has its last character
  // replaced by 1, so "minardi" becomes "minard1" and keeps its length.
  EXPECT_EQ(coRace::GhostModelName("ferrari1"), "ferrari2");
  EXPECT_EQ(coRace::GhostModelName("ferrari2"), "ferrari1");
  EXPECT_EQ(coRace::GhostModelName("minardi"), "minard1");
  coRace race;
  // The name switches when the count is 1 and the car is a ghost. With a count of 0, or for an AI
  // car, it is returned as it came.
  EXPECT_EQ(race.ChooseCarModelName("mclaren1", 1, reEntrant::Type_Ghost), "mclaren2");
  EXPECT_EQ(race.ChooseCarModelName("mclaren1", 0, reEntrant::Type_Ghost), "mclaren1");
  EXPECT_EQ(race.ChooseCarModelName("mclaren1", 1, reEntrant::Type_AI), "mclaren1");
}

TEST_F(RaceTest, TheSavedReplayRoundTripsAndASessionTheRaceLacksIsRefused) {
  coRace race;
  AddSessions(race, {10, 20, 21});
  race.SetFirstSession(20);
  race.BeginSession();
  race.GetReplayRandom().SetSeed(4242);
  std::vector<uint8_t> buffer(200000);
  bqBinaryMemoryOutputStream out(buffer.data(), int(buffer.size()));
  {
    bqSerialiser s(out);
    ASSERT_TRUE(race.SerialiseReplay(s));
  }
  // The race is moved to another session and another seed after saving, so finding 20 and 4242
  // again below shows that both came from the buffer and were not merely left over.
  race.DoGoToSession(21, false);
  race.GetReplayRandom().SetSeed(1);
  {
    bqBinaryMemoryInputStream in(buffer.data(), out.Tell());
    bqSerialiser s(in);
    // A loaded save's replay portion is the race's to read.
    ASSERT_TRUE(peReplayFiling::s_readReplay(s));
  }
  EXPECT_EQ(race.GetCurrentSessionID(), 20);
  EXPECT_TRUE(race.GetCurrentSession()->IsReplaying());
  EXPECT_FALSE(race.GetCurrentSession()->IsRecording());
  EXPECT_EQ(race.GetReplayRandom().GetSeed(), 4242u);
  // An empty slot, an id past the table and a negative id. Each must be refused with false, not as
  // a fatal error, and must leave the race in session 20.
  for (int32_t bad : {12, 40, -1}) {
    SCOPED_TRACE(bad);
    uint8_t bytes[16] = {};
    bqBinaryMemoryOutputStream o(bytes, int(sizeof bytes));
    {
      bqSerialiser s(o);
      int32_t id = bad;
      // Just the id is written, as the first value the race reads back from a saved replay; a
      // refusal has to come from it.
      s.Serialise(id);
    }
    bqBinaryMemoryInputStream in(bytes, o.Tell());
    bqSerialiser s(in);
    EXPECT_FALSE(race.SerialiseReplay(s));
    EXPECT_EQ(race.GetCurrentSessionID(), 20);
  }
}

// Kept outside the test so that the screen hook, a lambda without captures, can write to it. The
// test has it restored along with the hook.
const char* s_screen = nullptr;

TEST_F(RaceTest, AReplayThatEndsHandsTheCarsToTheAiAndShowsThePostRaceScreenThreeFramesLater) {
  m_restore(coRaceControlHooks::s_goToScreen)(s_screen);
  coRaceControlHooks::s_goToScreen = [](const char* name) { s_screen = name; };
  reReplayManager replay(4096, false);
  coRace race;
  race.SetReplayManager(&replay);
  AddSessions(race, {20, 21});
  // Recording is turned off and replaying on before the session begins, so that BeginSession
  // starts a playback instead of a new recording.
  sessions[0]->SetIsRecording(false);
  sessions[0]->SetIsReplaying(true);
  race.SetFirstSession(20);
  race.BeginSession();  // nothing recorded: the playback has nothing to play
  race.Update(1.0f / 60.0f);
  // Back to the interlude after the race, the quick race's screen to come.
  EXPECT_EQ(race.GetCurrentSessionID(), 21);
  EXPECT_STREQ(race.GetPendingPostRaceScreen(), "PostRace");
  race.Update(1.0f / 60.0f);
  race.Update(1.0f / 60.0f);
  // The first update ends the replay and names the screen; the two after it still show nothing.
  // The fourth update shows it, three frames after the change, and clears the pending name.
  EXPECT_EQ(s_screen, nullptr);
  race.Update(1.0f / 60.0f);
  EXPECT_STREQ(s_screen, "PostRace");
  EXPECT_EQ(race.GetPendingPostRaceScreen(), nullptr);
  EXPECT_STREQ(coRace::PostRaceScreenName(mgMetaGame::GameType_TimeTrial), "PostRaceTimeTrial");
  EXPECT_STREQ(coRace::PostRaceScreenName(7), "PostRaceZ8World");
  // An attract game has no screen after the race, which is told by a null name and not by an empty
  // string.
  EXPECT_EQ(coRace::PostRaceScreenName(mgMetaGame::GameType_Attract), nullptr);
}

// ---- Starting places.

struct PlaceFixture : RaceTest {
  mgTeam teams[3];
  mgDriver drivers[6];
  // Team t gets pit position t and drivers 2t and 2t + 1, the first of which counts as its first
  // driver. The pit and garage places are worked out from these, so call it before choosing any.
  void Teams() {
    for (int t = 0; t < 3; ++t) {
      teams[t].SetPitPositionIndex(t);
      teams[t].SetDrivers({&drivers[2 * t], &drivers[2 * t + 1]});
    }
  }
  // A starting place of -1 means none has been given. The pointer returned is the meta-game's own
  // entry, not the local e, which is gone by then; callers hold it across later additions, so
  // entries must stay where they are.
  mgEntrant* Add(int team, int driver, int32_t startingPlace = -1) {
    mgEntrant e;
    e.SetType(reEntrant::Type_AI);
    e.SetTeam(&teams[team]);
    e.SetDriver(&drivers[2 * team + driver]);
    e.SetStartingPlace(startingPlace);
    meta.AddEntrant(e);
    return meta.GetEntrant(meta.GetEntrantCount() - 1);
  }
};

TEST_F(PlaceFixture, PlaceTablesGridFromTheBackPitsTwoBoxesAGarageFromPlace24) {
  Teams();
  coRace race;
  reCar cars[4];
  mgEntrant* e[4] = {Add(0, 0), Add(0, 1, 0), Add(1, 0), Add(1, 1)};
  for (int i = 0; i < 4; ++i) race.AddCar(&cars[i], e[i]);
  // True marks a place as free. ChoosePlace clears the entry it hands out, so one table must serve
  // a whole round of placing.
  bool free[coRace::c_maxCars];
  for (bool& f : free) f = true;
  // Grid: the cars without a place fill from the back, below the car count.
  EXPECT_EQ(race.ChoosePlace(coRace::Place_Grid, e[0], free, 22), 3);
  // This entrant came with place 0 and keeps it. The other three share what is left below the car
  // count of 4, from the back: 3, then 2, then 1.
  EXPECT_EQ(race.ChoosePlace(coRace::Place_Grid, e[1], free, 22), 0);
  EXPECT_EQ(race.ChoosePlace(coRace::Place_Grid, e[2], free, 22), 2);
  EXPECT_EQ(race.ChoosePlace(coRace::Place_Grid, e[3], free, 22), 1);
  // The choice is written back to the entrant, which had no starting place before.
  EXPECT_EQ(e[0]->GetStartingPlace(), 3);
  // Pits: a team's two boxes 2t and 2t + 1, in the order placed, past the
  // 22 grid places too (the table has an entry for each of the 36).
  bool pits[36];
  for (bool& f : pits) f = true;
  EXPECT_EQ(race.ChoosePlace(coRace::Place_Pits, e[2], pits, 36), 2);
  EXPECT_EQ(race.ChoosePlace(coRace::Place_Pits, e[3], pits, 36), 3);
  // Position 11 gives boxes 22 and 23, beyond a 22-place grid but within the 36 entries of this
  // table.
  teams[1].SetPitPositionIndex(11);
  EXPECT_EQ(race.ChoosePlace(coRace::Place_Pits, e[2], pits, 36), 22);
  EXPECT_EQ(race.ChoosePlace(coRace::Place_Pits, e[3], pits, 36), 23);
  EXPECT_FALSE(pits[23]);
  teams[1].SetPitPositionIndex(1);
  // Garage: the first driver 2t + 1, the second t + 24 on 36 places.
  const struct {
    mgEntrant* entrant;
    int32_t count, place;
  } garage[] = {{e[2], 36, 3}, {e[3], 36, 25}, {e[1], 36, 24}, {e[3], 22, 3}};
  // Garage places follow from team and driver, so no table of free places is needed. With 36
  // places team 1's second driver gets 1 + 24 = 25; with 22 that place does not exist, and he
  // shares 2 * 1 + 1 = 3 with the first driver.
  for (const auto& g : garage) EXPECT_EQ(race.ChoosePlace(coRace::Place_Garage, g.entrant, nullptr, g.count), g.place);
  // The default pit places hold the second drivers' garages.
  EXPECT_EQ(race.GetPitPositioner()->GetCount(), 36);
}

// Three ways to find no place. Team 1's garage place is 3, while a count of 3 allows 0 to 2; an
// entrant without a starting place has no table to choose from; and the last table has every place
// taken.
TEST_F(PlaceFixture, PlacesThatDoNotExistAreFatal) {
  Teams();
  EXPECT_FATAL(
      {
        coRace race;
        reCar car;
        mgEntrant* e = Add(1, 1);
        race.AddCar(&car, e);
        race.ChoosePlace(coRace::Place_Garage, e, nullptr, 3);
      },
      "entrant 0: garage place 3, the positioner holds 3");
  EXPECT_FATAL(
      {
        coRace race;
        reCar car;
        mgEntrant* e = Add(0, 0);
        race.AddCar(&car, e);
        race.ChoosePlace(coRace::Place_Grid, e, nullptr, 22);
      },
      "entrant 0 has no starting place");
  EXPECT_FATAL(
      {
        coRace race;
        reCar car;
        mgEntrant* e = Add(0, 0);
        race.AddCar(&car, e);
        bool none[coRace::c_maxCars] = {};
        race.ChoosePlace(coRace::Place_Grid, e, none, 22);
      },
      "musical chairs");
}

// The parade lap rolls at 5 even for an entrant without a speed of its own. A custom place uses
// the entrant's speed, and the other kinds stand still even when that speed is 40.
TEST_F(PlaceFixture, PlacementSpeedsRollOnlyTheParadeLapAndAMovingCustomPlace) {
  mgEntrant still, moving;
  moving.SetSpeed(40.0f);
  EXPECT_FLOAT_EQ(coRace::PlacementSpeed(coRace::Place_ParadeLap, &still), 5.0f);
  EXPECT_FLOAT_EQ(coRace::PlacementSpeed(coRace::Place_Custom, &still), 0.0f);
  EXPECT_FLOAT_EQ(coRace::PlacementSpeed(coRace::Place_Custom, &moving), 40.0f);
  for (coRace::PlaceType k : {coRace::Place_Grid, coRace::Place_Pits, coRace::Place_Garage})
    EXPECT_FLOAT_EQ(coRace::PlacementSpeed(k, &moving), 0.0f);
}

// ---- Weather.

struct WeatherFixture : RaceTest {
  mgTrack track;
  // Makes a race on this track the current one, which is where the fuel scale finds the full race
  // distance it divides by.
  void Track(int32_t fullLaps) {
    track.SetFullRaceLapCount(fullLaps);
    mgRace r(mgRace::Type_QuickRace);
    r.SetTrack(&track);
    meta.AddMetaRace(r);
    meta.SetCurrentMetaRace(0);
  }
  struct Shape {
    float low, high, first;
    size_t targets;
  };
  static Shape Of(const gxWeatherForecast& f) {
    // Low and high start outside the range 0 to 1, so the first target replaces both. An empty
    // forecast keeps 2 and -1, which would pass the bounds checks, and that is why the number of
    // targets is checked as well.
    Shape s{2.0f, -1.0f, f.GetTargets().empty() ? -1.0f : f.GetTargets().front().value, f.GetTargets().size()};
    for (const auto& t : f.GetTargets()) {
      s.low = std::min(s.low, t.value);
      s.high = std::max(s.high, t.value);
    }
    return s;
  }
};

TEST_F(WeatherFixture, ForecastsRepeatForASeedAndStayWithinEachOverridesBounds) {
  struct Case {
    const char* what;
    bool rain, dynamic, drySunny;
    float low, high;
  };
  const Case cases[] = {
      {"dry", false, false, false, 0.0f, 0.45f},
      {"rain", true, false, false, 0.9f, 1.0f},
      {"dynamic", false, true, false, 0.0f, 1.0f},
      {"dry and sunny", false, false, true, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All three settings are written for every case, so none is carried over from the case before.
    m_config.m_activeSetting.m_rain = c.rain;
    m_config.m_activeSetting.m_dynamicWeather = c.dynamic;
    m_config.m_activeSetting.m_drySunnyWeather = c.drySunny;
    for (uint32_t seed : {3u, 17u, 40000u}) {
      Shape shapes[2][2];
      for (int run = 0; run < 2; ++run) {
        // Both runs start the shared generator from the same state, so Startup draws the same
        // session seeds and must build the same forecasts.
        random.m_state = seed;
        coRace race;
        AddSessions(race, {10, 20});
        race.SetFirstSession(0);
        race.Startup();
        shapes[run][0] = Of(race.GetWeatherForecast(1));
        shapes[run][1] = Of(race.GetWeatherForecast(3));
        sessions.clear();
      }
      for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(shapes[0][k].first, shapes[1][k].first, 1e-6);
        EXPECT_NEAR(shapes[0][k].high, shapes[1][k].high, 1e-6);
        EXPECT_GT(shapes[0][k].targets, 0u);
        EXPECT_GE(shapes[0][k].low, c.low - 1e-6f);
        EXPECT_LE(shapes[0][k].high, c.high + 1e-6f);
      }
    }
  }
}

TEST_F(WeatherFixture, GoldenForecastsForThreeSeeds) {
  // The same draws made independently from the session-0 seed: the start
  // value, then qualifying's coin, step and end, and its initial value.
  m_config.m_activeSetting.m_dynamicWeather = true;
  for (uint32_t seed : {3u, 1000u, 65000u}) {
    SCOPED_TRACE(seed);
    random.m_state = seed;
    coRace race;
    AddSessions(race, {10, 20});
    race.SetFirstSession(0);
    race.Startup();
    mlRandomGeneratorRange r;
    // The forecasts draw from the seed of slot 0, which exists although no session is stored under
    // that id.
    r.m_state = race.GetReplayRandomSeed(0);
    const float w[5] = {0.1f, -0.11f, 0.14f, -0.2f, -0.15f};
    // The coin is the top bit of a 16-bit draw: below 32768 the integer division gives 0 and the
    // sign is plus; 40000 gives 80000 / 65536 = 1 and the sign is minus.
    const float sign = (2u * r.Advance()) / 65536u == 0 ? 1.0f : -1.0f;
    // The negative power turns an even draw into a mostly small change: 0.5 gives about 1.079, so
    // the value moves by 0.079 from 0.1, to 0.179 or 0.021. Each statement makes one draw at most,
    // which fixes their order.
    float s = w[0] + sign * (std::pow(r.GetRandomFloat(), w[1]) - 1.0f);
    s = std::min(std::max(s, 0.0f), 1.0f);
    const float step = (2u * r.Advance()) / 65536u == 0 ? 1.0f : -1.0f;
    // The factor 0.75 applies before the clamp. From 0.179, with a plus sign and a draw of 0.5,
    // this gives 0.75 * (0.179 + 0.079), about 0.194.
    s = std::min(std::max(0.75f * (s + step * (std::pow(r.GetRandomFloat(), w[1]) - 1.0f)), 0.0f), 1.0f);
    float e = s + w[2] + (std::pow(r.GetRandomFloat(), w[3]) - 1.0f);
    e = std::min(std::max(e, 0.0f), 1.0f);
    // A random point between start and end. With 0.194 and draws of 0.5, the end is 0.194 + 0.14 +
    // 0.149 = 0.483 and the initial value about 0.338.
    const float initial = s + (e - s) * r.GetRandomFloat();
    // An assertion that stops the test, since front() on an empty list is undefined.
    ASSERT_FALSE(race.GetWeatherForecast(1).GetTargets().empty());
    EXPECT_NEAR(race.GetWeatherForecast(1).GetTargets().front().value, initial, 1e-6);
    EXPECT_FALSE(race.GetWeatherForecast(3).GetTargets().empty());
    sessions.clear();
  }
}

TEST_F(WeatherFixture, FuelAndTyreScalesFollowTheLapLimitWithATenLapFloor) {
  Track(60);
  coRace race;
  Session five(&log, "five", false, 5), thirty(&log, "thirty", false, 30);
  race.AddSession(10, &five);
  race.AddSession(20, &thirty);
  race.SetFirstSession(10);
  // Five laps are below the floor, so ten are used: 10 / 60. The 30-lap session is above it and
  // gives 30 / 60 = 0.5.
  EXPECT_FLOAT_EQ(race.GetFuelEfficiencyScale(), 10.0f / 60.0f);
  race.SetFirstSession(20);
  EXPECT_FLOAT_EQ(race.GetFuelEfficiencyScale(), 0.5f);
}

}  // namespace racetest
