/*
 * Runs a real coGame on top of recording layers and checks which calls it makes, in what order,
 * and what state it is left in. A test sets the answers of the RecordingLayers, builds the
 * executor through the fixture's Make, drives it by Startup, ExecuteSimulations or a direct
 * request, and then reads the string log and the executor's getters. Where session changes matter,
 * a real coRace holds sessions that log to a second list. The executor, the demo controller and
 * the meta-game are reached through globals, so the fixture installs its own objects before a test
 * and puts the former ones back afterwards. Later tests go in from outside, through the demo
 * controller, the race's hooks and the menu links.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ML_Random.h"
#include "game/RE_Time.h"
#include "game/race/CO_Game.h"
#include "game/race/CO_Race.h"
#include "ingame/UI_RaceLinks.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "race/MG_PitStops.h"
#include "race/flow/MG_Session.h"
#include "race/flow/flow_fixture.h"
#include "shell/SH_BootStrapDemo.h"
#include "shell/SH_GameConfig.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

// Building a std::string from a null pointer is undefined, so null gets a printable text. Two null
// names then compare equal, and a failed check shows "(none)".
std::string Str(const char* s) { return s ? s : "(none)"; }

// The systems below the executor, recording every call in order. Answers are
// fields the tests set.
class RecordingLayers : public coGameLayers {
 public:
  // Tests compare these entries as text, whole or by prefix, so changing the wording of a Say call
  // below also means changing the expectations that quote it.
  std::vector<std::string> log;
  coRace* race = nullptr;
  int32_t players = 1, metaType = 1, raceType = 1, autoSave = 3, status = 0, missing = 0;
  const char* track = "RSM";
  bool wet = false, replayWaiting = false, link = false, linkMessage = false, uiIdle = true;
  // With uiIdle true a frame lifts a player's pause at once or soon after, so tests that need the
  // pause to last set it to false before running frames.
  bool replaying = false, simulatorStarts = true;
  const char* screen = nullptr;
  std::map<int32_t, int32_t> configs;   // peripheral configuration by player
  std::map<int32_t, uint32_t> pressed;  // bits pressed this frame by player
  // Indexed by menu kind, then by player. Kind 0 is the pit stop and kind 1 the set-up, as the
  // cases of the two-player pause test use them.
  int32_t menuModes[2][2] = {{1, 1}, {1, 1}};
  int32_t field = 0, fieldStep = 1;
  float secondsPerWait = 0.0f, waited = 0.0f;
  int32_t entrants = 1, metaRaces = 1, playerCount = 1;
  bool hasTrack = true, hasRecord = true, worldHasTrack = false;
  const char* worldScenario = "";
  const char* raceScenario = "";

  void Say(const std::string& s) { log.push_back(s); }
  // Steps without a method of their own arrive here and are logged by name, which is how tests can
  // look for entries such as "BaseStartup" or "SceneUpdate".
  void Run(coGameStep step) override { Say(coGameStepName(step)); }
  int32_t GetPlayerEntrantCount() override { return players; }
  int32_t GetMetaGameType() override { return metaType; }
  int32_t GetRaceRecordType() override { return raceType; }
  const char* GetTrackAbbreviation() override { return track; }
  bool IsWetWeather() override { return wet; }
  bool IsLoadedReplayWaiting() override { return replayWaiting; }
  // Logged although it only reads, because the startup test checks that the race is fetched after
  // the car physics and before the car models are registered.
  coRace* GetRace() override {
    Say("GetRace");
    return race;
  }
  void DeleteRace() override { Say("DeleteRace"); }
  void SeedRandom(uint32_t seed) override { Say("SeedRandom " + std::to_string(seed)); }
  // A fixed date keeps the clock-derived seed repeatable. The time trial case of the startup test
  // passes the same five numbers to ClockSeed, so the two must change together.
  void GetDateAndTime(int32_t* mo, int32_t* d, int32_t* h, int32_t* mi, int32_t* s) override {
    *mo = 12, *d = 19, *h = 20, *mi = 30, *s = 15;
  }
  gxView* CreateView(int32_t i) override {
    Say("CreateView " + std::to_string(i));
    return nullptr;
  }
  // The three flags are written as digits, then the scale in percent: front and rear true, rain
  // false and 0.75 give "SplitScreen 110 75". Adding 0.5 before the cut to int keeps a float just
  // under a whole percent from losing one.
  void ApplySplitScreen(bool f, bool r, bool rain, float scale) override {
    Say("SplitScreen " + std::to_string(f) + std::to_string(r) + std::to_string(rain) + " " +
        std::to_string(int(scale * 100 + 0.5f)));
  }
  void SetCarLodMode(uint32_t mode) override { Say("CarLodMode " + std::to_string(mode)); }
  int32_t GetActiveViewCount() override { return players < 2 ? 1 : 2; }
  coGameHooks* GetViews() override { return views; }
  coGameHooks* views = nullptr;
  // Keeps the pointer and not a copy, so the name must outlive the checks. The stored name is also
  // what GetActiveScreenName answers next, so one screen change influences the executor's later
  // choices.
  void GoToScreen(const char* name) override {
    Say(std::string("Screen ") + name);
    screen = name;
  }
  const char* GetActiveScreenName() override { return screen; }
  void SetControllingPlayer(int32_t p) override { Say("ControllingPlayer " + std::to_string(p)); }
  bool UpdateUi(float) override { return uiIdle; }
  int32_t GetMenuMode(int32_t k, int32_t p) override { return menuModes[k][p]; }
  void SetMenuMode(int32_t k, int32_t p, int32_t m) override {
    menuModes[k][p] = m;
    Say("MenuMode " + std::to_string(k) + " " + std::to_string(p) + " " + std::to_string(m));
  }
  // A player without an entry reads as configuration 1. The count check matters, since operator[]
  // alone would insert an entry and answer 0.
  int32_t GetPeripheralConfig(int32_t p) override { return configs.count(p) ? configs[p] : 1; }
  // Here the insertion by operator[] does no harm: a player without an entry gets 0, which has no
  // bits set and so counts as not pressed.
  bool WasPressed(int32_t p, uint32_t bits) override { return (pressed[p] & bits) != 0; }
  int32_t GetMissingControllerPlayer() override { return missing; }
  bool HasPlayerEntrant(int32_t p) override { return p <= players; }
  // Player 2 has vibration off, so the two players give different answers when rumble is restored
  // after a pause.
  bool IsVibrationOn(int32_t p) override { return p != 2; }
  void EnableRumble(int32_t p, bool on) override { Say("Rumble " + std::to_string(p) + (on ? " on" : " off")); }
  bool HasLink() override { return link; }
  void SendLinkPause() override { Say("SendLinkPause"); }
  // Reading the message clears it, so one message from the peer can cause one pause and not
  // another on the next frame.
  bool TakeLinkPauseMessage() override {
    const bool m = linkMessage;
    linkMessage = false;
    return m;
  }
  // Seconds are logged as whole milliseconds, rounded to the nearest: 0.16 s becomes "Tick 160".
  void TickClock(float s) override { Say("Tick " + std::to_string(int(s * 1000 + 0.5f))); }
  void SetTickDuration(float s) override { Say("TickDuration " + std::to_string(int(s * 1000 + 0.5f))); }
  bool StartSessionSimulator() override { return simulatorStarts; }
  bool IsSessionReplaying() override { return replaying; }
  bool IsReplayPlaying() override { return false; }
  void SetMasterVolume(float v) override { Say("MasterVolume " + std::to_string(int(v))); }
  // Only the top byte of the colour, its alpha, is logged; the other three bytes are dropped.
  void RenderClosingFade(uint32_t colour) override { Say("Fade " + std::to_string(colour >> 24)); }
  int32_t GetAutoSaveState() override { return autoSave; }
  int32_t GetPersistenceStatus() override { return status; }
  // Time moves only when the counter is read: a read adds fieldStep and returns the new value, so
  // with 100 stored the first read gives 101. A loop that polls for the next field therefore ends
  // without a real clock, and secondsPerWait sets how long it seems to take.
  int32_t GetFieldCounter() override {
    waited += secondsPerWait;
    return field += fieldStep;
  }
  void MarkTime() override { waited = 0.0f; }
  float SecondsSinceMark() override { return waited; }
  int32_t GetFieldsPerFrame() override { return 1; }
  // The tick checks rest on this 20 ms frame: normal time logs 20, and a factor of 8 logs 160.
  float GetFrameTime() override { return 0.02f; }
  const char* GetWorldScenarioName() override { return worldScenario; }
  const char* GetRaceScenarioName() override { return raceScenario; }
  void LoadScenario(const char* n) override { Say(std::string("Scenario ") + n); }
  bool LoadGameFile(const char* n) override {
    Say(std::string("GameFile ") + n);
    return false;
  }
  int32_t GetMetaRaceCount() override { return metaRaces; }
  bool CurrentRaceHasTrack() override { return hasTrack; }
  int32_t GetEntrantCount() override { return entrants; }
  // A null name is logged as "(default)", which lets a test tell the default driver from a named
  // one.
  void AddDefaultEntrant(const char* n) override { Say(std::string("AddEntrant ") + (n ? n : "(default)")); }
  int32_t GetPlayerCount() override { return playerCount; }
  void SetPlayerCount(int32_t c) override { Say("PlayerCount " + std::to_string(c)); }
  void SwapPlayerCarModel(const char* m) override { Say(std::string("SwapCarModel ") + m); }
  bool UseWorldTrack(const char* d) override {
    Say(std::string("WorldTrack ") + d);
    return worldHasTrack;
  }
  void SetTrackFile(const char* m, const char* d) override {
    Say(std::string("TrackFile ") + (m ? m : "(none)") + " " + d);
  }
  bool HasRaceRecord() override { return hasRecord; }
  const char* GetDataDirectory() override { return "tracks/RSM"; }
  void LoadCarTransforms(const char* p) override { Say(std::string("CarTransforms ") + p); }

  // The log's entries from the first that starts with `from`, up to `count`.
  std::vector<std::string> Slice(const std::string& from, size_t count) const {
    // Matches by prefix and takes the entries in a row from there, so unexpected calls in between
    // show up. The end is cut to the log's size, so a short log gives fewer entries and does not
    // run past the end.
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].compare(0, from.size(), from) == 0)
        return std::vector<std::string>(log.begin() + i, log.begin() + std::min(log.size(), i + count));
    return {};
  }
  // The whole entry must match: "Screen" does not find "Screen PauseGP". Checks by prefix need
  // Slice or a compare of their own.
  bool Has(const std::string& s) const {
    for (const std::string& e : log)
      if (e == s) return true;
    return false;
  }
};

// A session whose start, stop and simulate steps write to a list shared with the test, so the
// order across several sessions can be read from one place. It keeps plain pointers to the list
// and the name, and both must outlive it.
class LoggedSession : public mgSession {
 public:
  LoggedSession(std::vector<std::string>* log, const char* name) : m_log(log), m_name(name) {}
  bool IsMandatory() const override { return false; }
  bool IsTimed() const override { return false; }
  reTime GetTimeLimit() const override { return reTime(); }
  bool IsLapLimited() const override { return true; }
  int32_t GetLapLimit() const override { return 5; }
  int32_t GetWhen() const override { return When_Race; }

 protected:
  void DoStart() override { m_log->push_back(std::string("start ") + m_name); }
  void DoStop() override { m_log->push_back(std::string("stop ") + m_name); }
  void DoSimulate() override { m_log->push_back(std::string("simulate ") + m_name); }
  // Logs nothing, so car placement does not appear between the start and stop entries that the
  // tests compare.
  void DoCarPlacement() override {}

 private:
  std::vector<std::string>* m_log;
  const char* m_name;
};

// The least a meta-game needs to be created: a type and an empty race loader. Entrants are added
// by the tests themselves.
class QuickGame : public mgMetaGame {
 public:
  int32_t GetType() const override { return GameType_Quick; }
  void LoadRaces() override {}
};

// The configuration, meta-game, generator, demo controller and installed
// hooks as each test leaves them.
class GameTest : public testing::Test {
 protected:
  GameTest() {
    // Has to come before the assignments below, because it must take in the globals' values while
    // they are still the former ones.
    m_restore(mgMetaGame::s_instance)(mlRandom::s_instance)(shGameConfig::s_instance)(
        g_enableAudioDuringBeginSession);
    shGameConfig::s_instance = &config;
    config.m_activeSetting.m_randomSeed = 0;
    config.m_activeSetting.m_drySunnyWeather = false;
    meta.SetEntrantLimit(22);
    mgMetaGame::s_instance = &meta;
    mlRandom::s_instance = &random;
    // The demo controller is a single shared instance that outlives the test, so it is cleared
    // first and its three settings are noted for the destructor to put back.
    shBootStrapDemo::GetInstance()->ResetForTesting();
    shBootStrapDemo* demo = shBootStrapDemo::GetInstance();
    m_playMode = demo->m_playMode;
    m_gamePlayTimeout = demo->m_gamePlayTimeout;
    demo->m_playMode = shBootStrapDemo::PlayMode_Playable;
    m_inactivityTimeout = demo->m_inactivityTimeout;
    demo->m_gamePlayTimeout = demo->m_inactivityTimeout = 65535;  // the demo never times out here
  }
  // A destructor's body runs before the members are destroyed, so a game the test left alive still
  // exists while the demo controller is put back.
  ~GameTest() override {
    shBootStrapDemo* demo = shBootStrapDemo::GetInstance();
    demo->ResetForTesting();
    demo->m_playMode = m_playMode;
    demo->m_gamePlayTimeout = m_gamePlayTimeout;
    demo->m_inactivityTimeout = m_inactivityTimeout;
  }
  uint16_t m_playMode = 0, m_gamePlayTimeout = 0, m_inactivityTimeout = 0;

  // The new game is constructed before reset destroys the old one. Destroying a game leaves the
  // executor globals null, so a test that makes several games calls game.reset() before the next
  // Make; otherwise the old one's destructor would run after the new one had installed itself.
  coGame& Make() {
    game.reset(new coGame(&layers, &config.m_activeSetting));
    return *game;
  }
  // Frames until the fade has run out, with the renders' alphas.
  std::vector<int32_t> RunFade(coGame& g) {
    // The alpha is read before the frame that advances it, so the list starts with the fade's
    // first value. The limit of 20 turns a fade that does not end into a failed check and not an
    // endless loop.
    std::vector<int32_t> alphas;
    for (int i = 0; i < 20 && g.IsClosingFadeOn(); ++i) {
      alphas.push_back(g.GetClosingFadeAlpha());
      g.ExecuteSimulations();
    }
    return alphas;
  }

  reSimulationTime clock;
  shGameConfig config;
  QuickGame meta;
  mlRandom random;
  RecordingLayers layers;
  // Declared after the layers and the configuration it is given pointers to. Members are destroyed
  // in reverse order, so the game goes first.
  std::unique_ptr<coGame> game;
  // Declared last so that it is destroyed first, while the objects the globals point at still
  // exist.
  z8Restore m_restore;
};

TEST_F(GameTest, StartupAndShutdownCallTheLayersAndTheRealRaceInOrder) {
  std::vector<std::string> raceLog;
  LoggedSession s10(&raceLog, "s10"), s20(&raceLog, "s20");
  coRace race;
  race.AddSession(10, &s10);
  race.AddSession(20, &s20);
  race.SetFirstSession(0);
  layers.race = &race;
  config.m_activeSetting.m_exitAfterFrame = 50;
  coGame& g = Make();
  // One object answers for the executor, the race's hooks and the demo's link. Construction alone
  // installs all three, before Startup is called.
  EXPECT_EQ(coGame::s_instance, &g);
  EXPECT_EQ(coGameHooks::Get(), &g);
  EXPECT_EQ(shDemoGameLink::s_instance, &g);
  g.Startup();
  // The meta-game before the track, views before the clock, the race after
  // the car physics, the in-game scenario after the display lists.
  auto at = [&](const std::string& s) {
    // Gives the index of the first equal entry. A missing entry has to be reported here, because
    // the -1 returned would let a less-than check pass when it stands on the left.
    for (size_t i = 0; i < layers.log.size(); ++i)
      if (layers.log[i] == s) return int(i);
    ADD_FAILURE() << "no " << s;
    return -1;
  };
  EXPECT_LT(at("VideoMemoryPhase4"), at("BaseStartup"));
  EXPECT_LT(at("OpenWorldZip"), at("FinaliseMetaRace"));
  EXPECT_LT(at("FinaliseMetaRace"), at("TrackSectorStartup"));
  EXPECT_LT(at("CreateView 0"), at("CreateClock"));
  EXPECT_LT(at("CarPhysicsManager"), at("GetRace"));
  EXPECT_LT(at("GetRace"), at("RegisterCarModels"));
  EXPECT_LT(at("FinaliseDisplayLists"), at("PitManagerCars"));
  EXPECT_EQ(layers.log.back(), "AllocationPools20");
  EXPECT_FALSE(layers.Has("CreateView 1"));
  // The fixture sets the random seed to 0, and that must not be handed to the generator as a seed.
  EXPECT_FALSE(layers.Has("SeedRandom 0"));
  // A quick race goes straight to session 20 and begins it.
  EXPECT_EQ(race.GetCurrentSessionID(), 20);
  EXPECT_TRUE(race.IsSessionRunning());
  EXPECT_EQ(raceLog.back(), "start s20");
  EXPECT_EQ(g.GetRace(), &race);
  EXPECT_EQ(g.GetFramesUntilExit(), 50);

  // Both logs are emptied so that the searches below find only calls made by Shutdown, not entries
  // of the same name from Startup.
  layers.log.clear();
  raceLog.clear();
  g.Shutdown();
  // The first six calls are compared as an exact run, while the checks further down fix only the
  // order of pairs and leave room for other calls between them.
  const std::vector<std::string> head = {"TerminateGhost",     "EmptyDeviceFrame",       "UnparentCarManagers",
                                         "ReleaseTrackTextures", "ShutdownSignsAndAnimation", "RestoreAllocationPools"};
  EXPECT_EQ(std::vector<std::string>(layers.log.begin(), layers.log.begin() + 6), head);
  EXPECT_EQ(raceLog, std::vector<std::string>{"stop s20"});
  EXPECT_LT(at("UnloadTrackRecords"), at("DeleteRace"));
  EXPECT_LT(at("DeleteRace"), at("BaseShutdown"));
  EXPECT_EQ(g.GetRace(), nullptr);
  game.reset();
  EXPECT_EQ(coGame::s_instance, nullptr);
  EXPECT_EQ(coGameHooks::Get(), nullptr);
  EXPECT_EQ(shDemoGameLink::s_instance, nullptr);
}

// Startup's choices are run as a table, with a fresh executor for each row. The seed column covers
// three cases: 7 is passed on as it is, 0 is not checked, and -1 makes the seed come from the
// clock.
TEST_F(GameTest, StartupChoicesByPlayersTrackTypeAndSeed) {
  struct Case {
    const char* what;
    int32_t players, type, seed;
    const char* track;
    bool wet;
    // The two lists are matched differently: `want` entries must equal a log entry, while `absent`
    // entries are prefixes. "Screen " therefore rules out a change to any screen at all.
    std::vector<std::string> want, absent;
  };
  // The lower-case "rsm" must still find its split-screen scale. Wet RSM gives 75 percent and dry
  // MON 65, while an unknown track still gets its second view but no split-screen call.
  const Case cases[] = {
      {"no player: one view", 0, 4, 7, "RSM", false, {"CreateView 0", "Screen SessionGP", "SeedRandom 7"},
       {"CreateView 1", "HoldPlayerInNeutral"}},
      {"two players, wet RSM", 2, 4, 0, "rsm", true, {"CreateView 1", "SplitScreen 110 75"}, {}},
      {"two players, dry MON", 2, 15, 0, "MON", false, {"SplitScreen 110 65", "Screen SessionGP"}, {}},
      {"two players, unknown track", 2, 4, 0, "XYZ", false, {"CreateView 1"}, {"SplitScreen"}},
      {"championship holds the player", 1, 2, 0, "RSM", false, {"Screen SessionGP", "HoldPlayerInNeutral"}, {}},
      {"attract", 1, 3, 0, "RSM", false, {"Screen AttractMode"}, {}},
      {"time trial: no screen", 1, 0, -1, "RSM", false,
       {"SeedRandom " + std::to_string(coGame::ClockSeed(12, 19, 20, 30, 15))}, {"Screen "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    layers.log.clear();
    // The layers keep the last screen from the row before, and a left-over name would count as an
    // active screen in this one.
    layers.screen = nullptr;
    layers.players = c.players;
    layers.metaType = c.type;
    layers.track = c.track;
    layers.wet = c.wet;
    config.m_activeSetting.m_randomSeed = c.seed;
    coGame& g = Make();
    g.Startup();
    for (const std::string& w : c.want) EXPECT_TRUE(layers.Has(w)) << w;
    for (const std::string& a : c.absent)
      for (const std::string& e : layers.log) EXPECT_NE(e.compare(0, a.size(), a), 0) << e;
    g.Shutdown();
    game.reset();
  }
  // Month 1, day 1 at midnight comes to 32 whole days, 32 * 24 * 3600 = 2764800 seconds, so the
  // first day of the year does not give a seed of 0.
  EXPECT_EQ(coGame::ClockSeed(1, 1, 0, 0, 0), uint32_t(32 * 24 * 3600));
}

TEST_F(GameTest, PauseByReasonChoosesTheScreenAndWhoControls) {
  struct Case {
    const char* what;
    int32_t type;
    const char* active;
    int32_t player;
    coGame::PauseReason reason;
    // Differs from the reason asked for in one row: a missing controller with no screen up is
    // stored as a player's pause, because the pause screen then opens.
    coGame::PauseReason storedReason;
    const char* screen;  // null: no screen change
  };
  const Case cases[] = {
      {"player, grand prix", 4, nullptr, 1, coGame::PauseReason_Player, coGame::PauseReason_Player, "PauseGP"},
      {"player, time trial", 0, nullptr, 2, coGame::PauseReason_Player, coGame::PauseReason_Player, "PauseTT"},
      {"attract: no screen", 3, nullptr, 1, coGame::PauseReason_Player, coGame::PauseReason_Player, nullptr},
      {"menu open stays", 4, "InGameOptions", 1, coGame::PauseReason_Player, coGame::PauseReason_Player, nullptr},
      {"2P menus give way", 4, "PitStop2P", 1, coGame::PauseReason_Player, coGame::PauseReason_Player, "PauseGP"},
      {"capture: none", 4, nullptr, 1, coGame::PauseReason_ScreenCapture, coGame::PauseReason_ScreenCapture,
       nullptr},
      {"controller gone, no screen up", 4, nullptr, 1, coGame::PauseReason_MissingController,
       coGame::PauseReason_Player, "PauseGP"},
      {"controller gone over a screen", 4, "PauseGP", 1, coGame::PauseReason_MissingController,
       coGame::PauseReason_MissingController, nullptr},
      {"ghost load", 0, nullptr, 1, coGame::PauseReason_LoadGhost, coGame::PauseReason_LoadGhost, "MCLoadGhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    layers.log.clear();
    layers.metaType = c.type;
    layers.screen = c.active;
    coGame& g = Make();
    g.Pause(c.player, c.reason);
    EXPECT_TRUE(g.IsPaused());
    EXPECT_EQ(g.GetPausedPlayer(), c.player);
    EXPECT_EQ(g.GetPauseReason(), c.storedReason);
    EXPECT_EQ(layers.log.front(), "DisableAllRumble");
    // When no new screen is expected, the one that was active must still be there, which may be
    // none; Str makes null comparable.
    EXPECT_EQ(Str(layers.screen), Str(c.screen ? c.screen : c.active));
    const bool toldPlayer = layers.Has("ControllingPlayer " + std::to_string(c.player));
    // Control goes to the pausing player when the reason was a player's pause or was turned into
    // one. In attract play the player is told although no screen opens; a missing controller over
    // an open screen tells nobody.
    EXPECT_EQ(toldPlayer, c.reason == coGame::PauseReason_Player || c.storedReason == coGame::PauseReason_Player);
    // Only the pausing player (or -1) lifts it; rumble follows each player's option.
    g.UnPause(c.player + 1, 1);
    EXPECT_TRUE(g.IsPaused());
    layers.log.clear();
    g.UnPause(-1, 1);
    EXPECT_FALSE(g.IsPaused());
    EXPECT_EQ(g.GetPauseReason(), coGame::PauseReason_None);
    EXPECT_TRUE(layers.Has("Rumble 1 on"));
    game.reset();
  }
}

TEST_F(GameTest, TheFrameAsksForPausesAndLiftsThem) {
  coGame& g = Make();
  // A press of "PAUSE" pauses; the parade lap refuses it elsewhere.
  layers.metaType = 4;
  // The press comes from player 2, so the check below shows that the pause belongs to whoever
  // pressed and not to player 1 by default.
  layers.players = 2;
  layers.pressed[2] = coGame::c_pauseBit;
  layers.uiIdle = false;  // the pause screen's machine runs
  g.ExecuteSimulations();
  EXPECT_EQ(g.GetPausedPlayer(), 2);
  EXPECT_EQ(layers.screen, std::string("PauseGP"));
  // The menu is up (UI busy), then closes: the frame unpauses.
  layers.pressed.clear();
  g.ExecuteSimulations();
  EXPECT_TRUE(g.IsPaused());
  layers.uiIdle = true;
  layers.log.clear();
  g.ExecuteSimulations();
  EXPECT_FALSE(g.IsPaused());
  EXPECT_FALSE(g.IsInGameMenuOpen());

  // A missing controller pauses and the frame lifts it once it is back; not
  // in attract play.
  layers.screen = nullptr;
  layers.missing = 1;
  g.ExecuteSimulations();
  EXPECT_EQ(g.GetPauseReason(), coGame::PauseReason_Player);  // no screen up: a player pause
  // The controller is still missing, so once this pause is lifted the next frame pauses again,
  // this time with a screen already up.
  g.UnPause(-1, 1);
  layers.screen = "PauseGP";
  g.ExecuteSimulations();
  EXPECT_EQ(g.GetPauseReason(), coGame::PauseReason_MissingController);
  layers.missing = 0;
  // With the UI kept busy, a closed menu cannot be what ends the pause; only the controller's
  // return can.
  layers.uiIdle = false;
  g.ExecuteSimulations();
  EXPECT_FALSE(g.IsPaused());
  // The controller goes missing again, but in attract play no one holds it, so the race must run
  // on. The fixture's destructor restores the play mode.
  shBootStrapDemo::GetInstance()->m_playMode = shBootStrapDemo::PlayMode_Attract;
  layers.missing = 1;
  g.ExecuteSimulations();
  EXPECT_FALSE(g.IsPaused());
}

TEST_F(GameTest, APauseOnlyTheLinkPeerAskedForBelongsToPlayerOne) {
  coGame& g = Make();
  layers.metaType = 4;
  layers.link = true;
  // Taken by the first frame, so it cannot be what causes the pause in the second half of the
  // test.
  layers.linkMessage = true;
  layers.uiIdle = false;
  g.ExecuteSimulations();
  EXPECT_EQ(g.GetPausedPlayer(), 1);
  EXPECT_TRUE(g.IsPaused());  // the race stops under the screen
  EXPECT_FALSE(layers.Has("SendLinkPause"));
  // A local press is sent first and pauses on the next frame.
  g.UnPause(-1, 1);
  layers.pressed[1] = coGame::c_pauseBit;
  g.ExecuteSimulations();
  EXPECT_TRUE(layers.Has("SendLinkPause"));
  EXPECT_FALSE(g.IsPaused());
  EXPECT_TRUE(g.IsLinkPausePending());
  // With the press gone before the second frame, only the pending link pause can bring the race to
  // a stop.
  layers.pressed.clear();
  g.ExecuteSimulations();
  EXPECT_EQ(g.GetPausedPlayer(), 1);
  EXPECT_FALSE(g.IsLinkPausePending());
}

// The press raises the two-player request, and the next frame with an idle UI handles it and
// clears it. The modes are compared after both frames.
TEST_F(GameTest, TwoPlayerPauseRewritesOnlyOneMenuKind) {
  struct Case {
    int32_t before[2][2], after[2][2];
  };
  // Rows are menu kind, columns are players. In the second case only the pit stop has a 0, so its
  // {0, 5} becomes {0, 1}: the 0 stays and the other player's mode goes to 1. The set-up's {3, 3}
  // has no 0 and is left alone.
  const Case cases[] = {
      {{{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},  // both kinds have a 0: nothing
      {{{0, 5}, {3, 3}}, {{0, 1}, {3, 3}}},  // pit stop only
      {{{5, 5}, {3, 0}}, {{5, 5}, {1, 0}}},  // set-up only
  };
  for (const Case& c : cases) {
    coGame& g = Make();
    std::memcpy(layers.menuModes, c.before, sizeof(c.before));
    layers.players = 2;
    // Player 2's 0 has to be written out, since the layers answer 1 for a player without an entry.
    layers.configs = {{1, 1}, {2, 0}};
    layers.pressed[1] = coGame::c_pauseBit;
    layers.uiIdle = false;
    g.ExecuteSimulations();
    EXPECT_TRUE(g.GetTwoPlayerPauseRequest());
    layers.pressed.clear();
    layers.uiIdle = true;
    g.ExecuteSimulations();
    EXPECT_FALSE(g.GetTwoPlayerPauseRequest());
    // All four modes are compared at once; on failure they are printed as four digits, pit stop
    // first.
    EXPECT_EQ(std::memcmp(layers.menuModes, c.after, sizeof(c.after)), 0)
        << layers.menuModes[0][0] << layers.menuModes[0][1] << layers.menuModes[1][0] << layers.menuModes[1][1];
    game.reset();
  }
}

TEST_F(GameTest, ClosingFadeDrawsItsAlphasAndEndsInOneOfThreeWays) {
  std::vector<std::string> raceLog;
  LoggedSession s10(&raceLog, "s10"), s20(&raceLog, "s20"), s21(&raceLog, "s21");
  coRace race;
  race.AddSession(10, &s10);
  race.AddSession(20, &s20);
  race.AddSession(21, &s21);
  race.SetFirstSession(0);
  race.BeginSession();
  layers.race = &race;
  layers.metaType = 4;
  layers.uiIdle = false;
  coGame& g = Make();
  g.Startup();

  // Session change: 0, 85, 170 and then black; the seventh frame changes.
  g.FadeToSession(20, false);
  layers.log.clear();
  // Rendering draws the current alpha without moving the fade on, which is why the list gathered
  // below still starts at 0.
  g.RenderFrame();
  EXPECT_TRUE(layers.Has("Fade 0"));
  const std::vector<int32_t> alphas = RunFade(g);
  // The alpha climbs by a third of 255, which is 85, for three frames and then holds full black
  // for four: 3 + 4 = 7 frames.
  EXPECT_EQ(alphas, (std::vector<int32_t>{0, 85, 170, 255, 255, 255, 255}));
  EXPECT_EQ(race.GetCurrentSessionID(), 20);
  // The wanted session is cleared once used, so a later fade cannot change to it again.
  EXPECT_EQ(g.GetNextSession(), -1);
  EXPECT_FALSE(g.IsExecutionFinished());

  // A session past the table is dropped: no change, the phase goes on.
  g.FadeToSession(40, false);
  RunFade(g);
  EXPECT_EQ(race.GetCurrentSessionID(), 20);
  EXPECT_FALSE(g.IsExecutionFinished());

  // The auto-save: session 21, then the memory-card screen.
  g.TriggerAutoSaveAndQuit();
  RunFade(g);
  EXPECT_EQ(race.GetCurrentSessionID(), 21);
  EXPECT_TRUE(g_enableAudioDuringBeginSession);
  EXPECT_EQ(layers.screen, std::string("MCAutoSaving"));
  EXPECT_EQ(g.GetAutoSaveState(), 1);
  // The run must go on here, because the save still has to be waited for while its screen is up.
  EXPECT_FALSE(g.IsExecutionFinished());

  // The end of the phase: the demo's quit choice ends the run with 4.
  shBootStrapDemo::GetInstance()->EnableQuitAfterFadeOut();
  layers.autoSave = 0;
  g.FinishGame();
  RunFade(g);
  EXPECT_TRUE(g.IsExecutionFinished());
  EXPECT_TRUE(layers.Has("MasterVolume 1"));
  EXPECT_EQ(shBootStrapDemo::GetInstance()->GetEndReason(), shBootStrapDemo::DemoEndReason_QuitAfterFade);
  EXPECT_TRUE(layers.Has("WaitForDisc"));
  g.Shutdown();
}

TEST_F(GameTest, AutoSaveStartAndWaitFollowTheFacade) {
  // The start, by the facade's state: screen and the executor's state.
  struct Start {
    int32_t facade;
    const char* screen;
    // The frames left in a second, short fade; 0 means that no fade may be running.
    int32_t state, fadeFrames;
  };
  const Start starts[] = {
      {3, "MCAutoSaving", 1, 0}, {0, "MCChecking", 1, 0}, {2, "MCChecking", 1, 0},
      // The ghost cannot be saved, and a facade that never armed: a short fade out.
      {4, nullptr, 0, 3}, {1, nullptr, 0, 3},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.facade);
    layers.screen = nullptr;
    layers.metaType = 0;
    layers.log.clear();
    layers.autoSave = s.facade;
    coGame& g = Make();
    g.TriggerAutoSaveAndQuit();
    // Runs one frame more than the fade's length, enough to end the first fade and no further.
    // RunFade would not do: where the save cannot start, a short fade follows directly, and it
    // would run through that one too.
    for (int i = 0; i <= coGame::c_fadeOutFrames; ++i) g.ExecuteSimulations();
    EXPECT_FALSE(g.IsAutoSaveRequested());
    EXPECT_EQ(Str(layers.screen), Str(s.screen));
    EXPECT_EQ(g.GetAutoSaveState(), s.state);
    EXPECT_EQ(g.IsClosingFadeOn() ? g.GetClosingFadeFrames() : 0, s.fadeFrames);
    EXPECT_EQ(layers.Has("InvalidateNewGhost"), s.facade == 4 || s.facade == 1);
    // With nothing to save, the short fade ends the run itself, without a wait on the memory card.
    if (s.fadeFrames) {
      RunFade(g);
      EXPECT_TRUE(g.IsExecutionFinished());
    }
    game.reset();
  }

  // The wait: 1 -> 2 when busy -> 3 when idle, which finishes the game.
  layers.autoSave = 3;
  coGame& g = Make();
  g.TriggerAutoSaveAndQuit();
  RunFade(g);
  // The steps below depend on starting from state 1, so the test stops here if the save did not
  // begin.
  ASSERT_EQ(g.GetAutoSaveState(), 1);
  layers.status = 2;
  EXPECT_TRUE(g.IsWaitingForAutoSave());
  EXPECT_EQ(g.GetAutoSaveState(), 2);
  EXPECT_TRUE(g.IsWaitingForAutoSave());
  // Status 1 sends the state from 2 back to 1 and the wait goes on; it does not count as the save
  // being done.
  layers.status = 1;
  EXPECT_TRUE(g.IsWaitingForAutoSave());
  EXPECT_EQ(g.GetAutoSaveState(), 1);
  layers.autoSave = 1;  // neither checking nor ready: read as state 2
  layers.status = 0;
  EXPECT_FALSE(g.IsWaitingForAutoSave());
  EXPECT_EQ(g.GetAutoSaveState(), 3);
  // State 3 alone does not end the game: the next frame sees it and starts the closing fade.
  g.ExecuteSimulations();
  EXPECT_TRUE(g.IsClosingFadeOn());
}

TEST_F(GameTest, TimeAccelerationTicksTheSimulatorInsteadOfTheRace) {
  coGame& g = Make();
  // If the simulator refuses to start, the call fails and time stays normal, so nothing has to be
  // undone.
  layers.simulatorStarts = false;
  EXPECT_FALSE(g.AccelerateTime(8.0f));
  EXPECT_FALSE(g.IsTimeAccelerated());
  layers.simulatorStarts = true;
  layers.log.clear();
  EXPECT_TRUE(g.AccelerateTime(8.0f));
  // A 0.02 s frame times 8 is 0.16 s. The tick length is set once when acceleration starts, and
  // the same 160 ms then moves the clock in the frame.
  EXPECT_TRUE(layers.Has("TickDuration 160"));
  EXPECT_TRUE(layers.Has("MuteCarSounds"));
  layers.log.clear();
  g.ExecuteSimulations();
  EXPECT_TRUE(layers.Has("Tick 160"));
  EXPECT_TRUE(layers.Has("SessionSimulatorTick"));
  EXPECT_FALSE(layers.Has("SceneUpdate"));
  layers.log.clear();
  g.NormalTime();
  EXPECT_FALSE(g.IsTimeAccelerated());
  EXPECT_EQ(g.GetTimeFactor(), 1.0f);
  EXPECT_TRUE(layers.Has("TickDuration 20"));
  EXPECT_TRUE(layers.Has("SessionSimulatorShutdown"));
  layers.log.clear();
  g.ExecuteSimulations();
  EXPECT_TRUE(layers.Has("SceneUpdate"));
  EXPECT_FALSE(layers.Has("SessionSimulatorTick"));
}

TEST_F(GameTest, SyncFrameWaitsForTheNextFieldAndFailsWhenItTakesTooLong) {
  config.m_activeSetting.m_enable60HzRendering = false;
  coGame& g = Make();
  layers.field = 100;
  g.SyncFrame();  // far past the last count: no wait
  EXPECT_EQ(g.GetLastFieldCount(), 101);
  // Two reads happen: -4999 is far behind the last count of 101, so it is not waited on, and the
  // next read, -4998, is the count that is kept.
  layers.field = -5000;  // the counter went back: resynchronise
  g.SyncFrame();
  EXPECT_EQ(g.GetLastFieldCount(), -4998);
  layers.secondsPerWait = 0.03f;  // two reads: 0.06 s
  // Set one below the last count, so the first read returns that same count, no new field has
  // come, and a second read is needed.
  layers.field = g.GetLastFieldCount() - 1;
  EXPECT_FATAL(g.SyncFrame(), "SyncFrame -- strangely large amount of time spent syncing");
  config.m_activeSetting.m_enable60HzRendering = true;
  layers.field = 0;
  g.SyncFrame();  // the renderer paces
  // A read would have raised the counter, so a value of 0 shows that it was not touched at all.
  EXPECT_EQ(layers.field, 0);
}

// The rows run from a meta-game with nothing in it to a complete one, and check that missing parts
// are added and present ones left alone. A waiting replay brings its own meta-game, so neither the
// default one nor the world's scenario may be loaded.
TEST_F(GameTest, UpdateMetaGameFillsWhatIsMissing) {
  struct Case {
    const char* what;
    int32_t type, races, entrants, playerCount;
    bool track, replay, trackless;
    const char* worldScenario;
    std::vector<std::string> want, absent;
  };
  // A player count of 7 is out of step with the single player: the empty row expects it to be set
  // to 1, while the complete row already has 1 and expects no call. Both lists are matched as
  // whole entries here.
  const Case cases[] = {
      {"empty", -1, 0, 0, 7, false, false, false, "",
       {"StartMetaGame0", "AddMetaRace0", "GiveFirstValidTrack", "AddEntrant (default)", "PlayerCount 1"},
       {"LoadReplayMetaGame"}},
      {"trackless: no driver", -1, 0, 0, 1, false, false, true, "", {"StartMetaGame0"}, {"AddEntrant (default)"}},
      {"complete", 4, 1, 3, 1, true, false, false, "world.scn", {"Scenario world.scn", "ActivateInGameOptions"},
       {"StartMetaGame0", "AddMetaRace0", "GiveFirstValidTrack", "AddEntrant (default)", "PlayerCount 1"}},
      {"replay", -1, 0, 0, 7, false, true, false, "world.scn", {"LoadReplayMetaGame", "FinaliseMetaRace"},
       {"StartMetaGame0", "Scenario world.scn", "ActivateInGameOptions"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    layers.log.clear();
    layers.metaType = c.type;
    layers.metaRaces = c.races;
    layers.entrants = c.entrants;
    layers.playerCount = c.playerCount;
    layers.hasTrack = c.track;
    layers.replayWaiting = c.replay;
    layers.worldScenario = c.worldScenario;
    config.m_activeSetting.m_trackless = c.trackless;
    coGame& g = Make();
    g.UpdateMetaGame();
    for (const std::string& w : c.want) EXPECT_TRUE(layers.Has(w)) << w;
    for (const std::string& a : c.absent) EXPECT_FALSE(layers.Has(a)) << a;
    // The path is the layers' data directory, "tracks/RSM", with the file name added.
    EXPECT_TRUE(layers.Has("CarTransforms tracks/RSM/SimulationTransforms.sim"));
    EXPECT_EQ(layers.log.back(), "LoadRealGrid2002");
    game.reset();
  }

  // The development overrides: a car model, a track by directory or by file.
  layers.log.clear();
  layers.metaType = 4;
  config.m_activeSetting.m_carModel = "redcar";
  config.m_activeSetting.m_trackDirectory = "tracks/NEW";
  config.m_activeSetting.m_trackModel = "newtrack";
  config.m_activeSetting.m_fmvAutomaticCapture = true;
  layers.hasRecord = false;
  Make().UpdateMetaGame();
  // The layers answer false for the world's track, so the track file call must follow it with the
  // same directory. The run of five entries also shows that the car model is swapped before the
  // track is chosen.
  EXPECT_EQ(layers.Slice("FinaliseMetaRace", 5),
            (std::vector<std::string>{"FinaliseMetaRace", "SwapCarModel redcar", "WorldTrack tracks/NEW",
                                      "TrackFile newtrack tracks/NEW", "AiDifficulty3"}));
  config.m_activeSetting.m_carModel = nullptr;
  config.m_activeSetting.m_trackDirectory = nullptr;
  config.m_activeSetting.m_trackModel = nullptr;
}

}  // namespace

namespace {

TEST_F(GameTest, TheDemoReachesTheRunningRaceThroughTheExecutor) {
  struct Case {
    const char* what;
    uint16_t playMode, gamePlayTimeout;
    shBootStrapDemo::DemoEndReason reason;
    int32_t status;
  };
  const Case cases[] = {
      {"time-out: the fade, then 5", shBootStrapDemo::PlayMode_Playable, 1,
       shBootStrapDemo::DemoEndReason_TimeOut, shExecutor::Status_Exit},
      {"attract race over: 1", shBootStrapDemo::PlayMode_Attract, 65535,
       shBootStrapDemo::DemoEndReason_AttractFinished, shExecutor::Status_Exit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shBootStrapDemo* demo = shBootStrapDemo::GetInstance();
    // The demo controller is shared between rows, so the end reason of the first would otherwise
    // still be set in the second.
    demo->ResetForTesting();
    demo->m_playMode = c.playMode;
    demo->m_gamePlayTimeout = c.gamePlayTimeout;
    layers.log.clear();
    coGame& g = Make();
    // Only the attract row is told that its race is over. In the time-out row nothing but the
    // demo's own timer can start the fade.
    if (c.playMode == shBootStrapDemo::PlayMode_Attract) g.FinishGame();
    // One second of frames: the time-out asks for the fade every frame, and
    // the fade still ends on time.
    for (int i = 0; i < 60 && !g.IsExecutionFinished(); ++i) g.ExecuteSimulations();
    EXPECT_EQ(demo->GetEndReason(), c.reason);
    EXPECT_EQ(g.GetStatus(), c.status);
    EXPECT_TRUE(layers.Has("WaitForDisc"));
    game.reset();
  }
}

}  // namespace

namespace {

TEST_F(GameTest, TheRaceReachesViewSubjectsAndTheViewsThroughTheExecutor) {
  coGame& g = Make();
  coGameHooks* hooks = coGameHooks::Get();
  ASSERT_EQ(hooks, &g);
  layers.players = 2;
  g.Startup();
  // Made-up addresses that serve only as identities to compare; no car is behind them, so they
  // must not be dereferenced.
  reCar* a = reinterpret_cast<reCar*>(0x10);
  reCar* b = reinterpret_cast<reCar*>(0x20);
  hooks->SetViewSubject(1, a);
  EXPECT_EQ(hooks->HasView(a), 1);
  EXPECT_EQ(hooks->HasView(b), -1);
  // A view without a subject holds null, as the clearing below shows, yet asking for null must
  // give -1 and not the index of such a view.
  EXPECT_EQ(hooks->HasView(nullptr), -1);
  hooks->ClearViewSubject(1);
  EXPECT_EQ(hooks->GetViewSubject(1), nullptr);
  EXPECT_EQ(hooks->GetViewCount(), 2);
  // Without views the lights and cameras have nothing to act on.
  hooks->IlluminateStartLights(3);
  EXPECT_TRUE(hooks->IsPreRaceCameraDone());
  flowtest::RecordingGame views;
  layers.views = &views;
  hooks->IlluminateStartLights(3);
  hooks->SetTrackIntroCamera(0, true);
  EXPECT_EQ(views.asked.front(), "lights 3");
  // The two calls made with views present are passed on once each.
  EXPECT_EQ(views.asked.size(), 2u);
  g.Shutdown();
}

}  // namespace

namespace {

TEST_F(GameTest, TheRaceMenusReachTheRunningGameWhileItLives) {
  // Set to true, unlike the answer expected without a game, so the check shows that the link reads
  // the running configuration.
  config.m_activeSetting.m_enableParadeLap = true;
  {
    coGame& g = Make();
    uiRaceLinks& links = uiRaceLinks::Get();
    EXPECT_TRUE(links.IsParadeLapEnabled());
    EXPECT_EQ(int32_t(mgMetaGame::GameType_Quick), links.GetMetaGameType());
    EXPECT_EQ(-1, links.GetCurrentSessionID()) << "no race started";
    EXPECT_FALSE(links.CanPlayback());
    g.Pause(1, coGame::PauseReason_Player);
    EXPECT_TRUE(links.IsPaused());
    links.UnPause(2, 1);
    EXPECT_TRUE(g.IsPaused()) << "only the player who paused";
    links.UnPause(1, 1);
    EXPECT_FALSE(g.IsPaused());
    EXPECT_FALSE(shBootStrapDemo::GetInstance()->QuitAfterFadeOut());
    links.EnableQuitAfterFadeOut();
    EXPECT_TRUE(shBootStrapDemo::GetInstance()->QuitAfterFadeOut());
    links.TriggerAutoSaveAndQuit();
    // Either state is accepted, as the request may still be waiting or may already have started
    // the fade.
    EXPECT_TRUE(g.IsAutoSaveRequested() || g.IsClosingFadeOn());
    // The plan of the first player entrant, up to six stops.
    ASSERT_TRUE(meta.AddEntrant(mgEntrant(nullptr, nullptr, "Driver", 0, nullptr)));
    EXPECT_FALSE(links.AddPitStop(2, 10)) << "no second player";
    // Laps 10 to 15 fill the six places, so the seventh request, lap 16, is refused.
    for (int lap = 10; lap <= 16; ++lap) EXPECT_EQ(lap < 16, links.AddPitStop(1, lap)) << lap;
    links.RemovePitStop(1, 12);
    // No stop is planned on lap 40, so this must change nothing. Removing lap 12 leaves 10, 11,
    // 13, 14 and 15, which puts lap 13 at index 2.
    links.RemovePitStop(1, 40);
    const mgPitStops& plan = meta.GetEntrant(0)->GetPitStops();
    ASSERT_EQ(5, plan.GetCount());
    EXPECT_EQ(13, plan.GetStop(2).lap);
    game.reset();
  }
  // Gone with the game: the defaults answer again.
  EXPECT_FALSE(uiRaceLinks::Get().IsParadeLapEnabled());
  // The fixture's quick game is still installed and the parade lap setting is still true at this
  // point, so these answers come from the links' defaults and not from what is left of the game.
  EXPECT_EQ(int32_t(mgMetaGame::GameType_None), uiRaceLinks::Get().GetMetaGameType());
  config.m_activeSetting.m_enableParadeLap = false;
}

}  // namespace
