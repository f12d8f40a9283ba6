// The menus over a race: the pause menu's entries per session, its
// questions and what yes does, the pause button and pause camera; the
// post-race menu's variants, its quit question, race again, and leaving
// play through the lap-record test.
#include <memory>
#include <string>
#include <vector>

#include "ingame/UI_RaceLinks.h"
#include "ingame/UI_ScreenInGameFuel.h"
#include "ingame/UI_ScreenInGamePauseAndOptions.h"
#include "ingame/UI_ScreenInGamePostRace.h"
#include "ingame/UI_ScreenInGameSession.h"
#include "tests/ui/game_ui_fixture.h"
#include "graphics/assets/QL_Texture.h"
#include "ingame/UI_GameScreens.h"
#include "ui/RE_UISystem.h"
#include "ui/UI_System.h"

namespace {

// The race phase as the menus see it, scripted, with every command logged.
class RaceDouble : public uiRaceLinks {
 public:
  int32_t GetCurrentSessionID() override { return session; }
  // Session 14 is the one that can be absent, through hasParadeSession; the double reports any
  // other id as present.
  bool HasSession(int32_t id) override { return id != 14 || hasParadeSession; }
  void FadeToSession(int32_t id, bool) override { Log("fade " + std::to_string(id)); }
  bool IsSessionReplaying() override { return replaying; }
  bool CanPlayback() override { return canPlayback; }
  void ReplayCurrentSession() override { Log("replay current"); }
  void ReplayLastSession() override { Log("replay last"); }
  void StopReplayPlayback() override { Log("stop playback"); }
  void RestartRace() override { Log("restart"); }
  void RetirePlayerToPits(int32_t p) override { Log("retire " + std::to_string(p)); }
  // Any player number other than 1 gets lap2, so a menu that asks for the wrong player reads a lap
  // the case did not mean for it.
  float GetPlayerBestLap(int32_t p) override { return p == 1 ? lap1 : lap2; }
  // The index goes straight into a four-element array with no range check, so callers must stay
  // within 0 to 3.
  float GetSessionForecastMax(int32_t i) override { return forecast[i]; }
  zorString GetTrackName() override { return "ABC"; }
  // The two names differ in text and in length, so a logged record shows whose name was used.
  zorString GetRecordName(int32_t p) override { return p == 1 ? "AB" : "C"; }
  void EnterLapRecord(int32_t p, const zorString& name) override {
    Log("record " + std::to_string(p) + " " + name.c_str());
  }
  void SetPauseCamera(bool on) override { Log(on ? "camera on" : "camera off"); }
  void StopRaceSounds() override { Log("sounds off"); }
  // The call is logged before it takes effect, so a refused request still shows in the log. Player
  // -1 resumes for everyone; any other player clears the pause only if pausedBy names them. With
  // pausedBy 1, UnPause(2) logs "unpause 2" and IsPaused stays true.
  void UnPause(int32_t player, int32_t) override {
    Log("unpause " + std::to_string(player));
    if (player == -1 || player == pausedBy) pausedBy = 0;
  }
  bool IsPaused() override { return pausedBy != 0; }
  void TriggerAutoSaveAndQuit() override { Log("autosave"); }
  int32_t GetNumPlayers() override { return 2; }
  uint32_t GetButtonsDown(int32_t p) override { return p == 1 ? buttons1 : buttons2; }
  int32_t GetMetaGameType() override { return type; }
  bool IsRaceSeries() override { return series; }
  zorString GetPostRaceScreenName() override { return "PostRace"; }
  int32_t GetPlayerEntrantCount() override { return players; }
  bool IsLastMetaRace() override { return lastRace; }
  int32_t GetRecordsPerTrack() override { return slots; }
  // Only the last slot returns the scripted record; the others return 1.0f, quicker than any
  // completed lap in these tests. A comparison against the wrong slot would therefore reject laps
  // that should qualify, such as 89.5 against a record of 90.
  float GetRecordTime(int32_t slot) override { return slot == slots - 1 ? record : 1.0f; }
  bool IsParadeLapEnabled() override { return paradeLap; }
  void EnableQuitAfterFadeOut() override { Log("quit armed"); }
  void GoToScreen(const zorString& name) override { Log("go " + std::string(name.c_str())); }
  void ResetTwoPlayerMenus() override {}
  void SetReturnStraightToRace() override { Log("straight to race"); }
  void SetReturnToChallengeSelect() override { Log("challenge select"); }

  int32_t GetSessionLapCount() override { return laps; }
  // Only session 20 has a lap limit, so a menu that asks with another id gets 0 and not the race
  // length.
  int32_t GetSessionLapLimit(int32_t id) override { return id == 20 ? laps : 0; }
  void SetSessionState(int32_t s) override { Log("state " + std::to_string(s)); }
  void GoToSession(int32_t id, bool) override { Log("go to " + std::to_string(id)); }
  bool GetFuelOption() override { return fuelOn; }
  bool GetTyreWearOption() override { return wearOn; }
  int32_t GetTyreType(int32_t) override { return tyre; }
  // Both players share this one field, so the last write wins. The two-player test relies on that
  // to see whose tyres were set last.
  void SetTyreType(int32_t, int32_t t) override { tyre = t; }
  // A fullTank2 of 0 means player 2's car holds as many laps as player 1's; a positive value gives
  // player 2 a tank of their own.
  int32_t GetLapsWithFullFuel(int32_t p) override { return p == 2 && fullTank2 ? fullTank2 : fullTank; }
  // Two units of fuel per lap make every logged fuel load twice the laps chosen: 29 laps log as
  // "fuel 58".
  float GetFuelForOneLap(int32_t) override { return 2.0f; }
  // The cast drops any fraction, which keeps the logged text short; the loads expected in these
  // tests are whole numbers.
  void SetFuelLoad(int32_t, float f) override { Log("fuel " + std::to_string(int(f))); }
  void FillTank(int32_t) override { Log("full tank"); }
  // Player 1's plan, and player 2's; a plan holds six stops.
  bool AddPitStop(int32_t p, int32_t lap) override {
    std::vector<int>& to = p == 2 ? plan2 : plan;
    // A full plan refuses the stop and stays as it was. If stops from an earlier pass were left
    // behind, they would use up the six places and the plan would differ from the expected text.
    if (to.size() >= 6) return false;
    to.push_back(lap);
    return true;
  }
  void RemovePitStop(int32_t p, int32_t lap) override {
    std::vector<int>& from = p == 2 ? plan2 : plan;
    // Only the first stop on that lap goes; a duplicate would stay. A lap that is not in the plan
    // changes nothing.
    for (size_t i = 0; i < from.size(); ++i)
      if (from[i] == lap) {
        // Erasing shifts the later stops down, so the loop must not carry on with its old index;
        // the return right after it ends the search.
        from.erase(from.begin() + long(i));
        return;
      }
  }
  void SetSetupChanged(int32_t) override { Log("setup changed"); }
  void StopCarSounds() override { Log("car sounds off"); }

  void Log(const std::string& s) { log.push_back(s); }
  // Joins the commands in call order with ", " between them, and gives "" for an empty log. One
  // comparison with the result thus checks which calls were made, their order and their number.
  std::string Joined() const {
    std::string s;
    for (const std::string& l : log) s += (s.empty() ? "" : ", ") + l;
    return s;
  }

  // The defaults describe a race in session 20 with one entrant, paused by player 1, and three
  // record slots. pausedBy 0 means that nobody has paused. Tests override just the fields they
  // care about, before opening a screen.
  int session = 20, type = 4, players = 1, pausedBy = 1, slots = 3;
  bool hasParadeSession = true, replaying = false, canPlayback = true, series = false, lastRace = false,
       paradeLap = false;
  float lap1 = 0.0f, lap2 = 0.0f, record = 0.0f;
  // Forecast i feeds weather icon i + 1 in the session menu test, since entry 0 has no forecast
  // there.
  float forecast[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Tyre 1 is hard and 0 is soft, the reverse of the option order in the menus.
  int laps = 58, tyre = 1, fullTank = 40, fullTank2 = 0;
  bool fuelOn = true, wearOn = true;
  std::vector<int> plan, plan2;
  uint32_t buttons1 = 0, buttons2 = 0;
  std::vector<std::string> log;
};

// Every test gets a fresh RaceDouble installed as the race links. Tests script its fields, open a
// real screen with Open, drive it through ProcessInput and the ExecTransition calls, and compare
// both the returned string and the logged commands.
class RaceMenusTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    // Install gets the address of a fixture member, so it stays valid for the whole test,
    // including the destruction of the screens a test holds in local variables.
    uiRaceLinks::Install(&m_race);
    m_table.Add("KEY_SURE", "A");
  }
  void TearDown() override {
    // The link is taken out before the base tears down and before m_race is destroyed, so the
    // global does not keep pointing at a dead object.
    uiRaceLinks::Install(nullptr);
    GameUiTest::TearDown();
  }
  // Brings a screen up in the order these tests rely on: Initialise, LoadResources, then the
  // move-in, which sets the starting selection and the hidden entries. The session fields must be
  // scripted before this call. The holder owns the screen and the returned pointer is just for
  // use.
  template <class T>
  T* Open(std::unique_ptr<T>& holder, const char* name) {
    // The name goes into a member because Initialise is given its address; a local would be gone
    // once Open returns. Opening a second screen overwrites it.
    m_name = name;
    holder.reset(new T);
    holder->Initialise(nullptr, &m_name);
    holder->LoadResources();
    holder->ExecTransition_MoveIn();
    return holder.get();
  }
  // '1' per visible entry.
  static std::string Visible(const uiScreenMenu& m) {
    std::string s;
    for (int i = 0; i < m.GetMenuItemCount(); ++i) s += m.IsItemHidden(i) ? '0' : '1';
    return s;
  }
  // Returns a std::string so that EXPECT_EQ against a literal compares the text and not two
  // pointers.
  static std::string Key(const uiScreenMenu& m) { return m.GetItemKey(m.GetSelectedItem()).c_str(); }
  // Down until the entry with the key is selected.
  template <class T>
  static void Reach(T* m, const char* key) {
    // Ten presses bound the loop, so a key that cannot be reached fails the assertion below
    // instead of hanging. The presses are real input and may log camera commands on the pause
    // menu, which is why tests there clear the log afterwards. The ASSERT ends this helper only,
    // not the test that called it.
    for (int i = 0; i < 10 && Key(*m) != key; ++i) m->ProcessInput(zdInput_Down, zdPlayer_1);
    ASSERT_EQ(key, Key(*m));
  }
  zorString m_name;
  RaceDouble m_race;
};

// Each case walks the whole question: open, go to the session's item, select it, then answer no.
// That checks the mode and entries on the way in, and that the same entries and selection are back
// on the way out.
TEST_F(RaceMenusTest, PauseEntriesFollowTheSessionAndNoComesBackToTheSessionsItem) {
  const struct {
    int session;
    const char* visible;
    const char* item;  // the session's own item
    // The value GetConfirmMode must give while the question is open. 0 marks the session with no
    // item of its own and so no question.
    int mode;
  } cases[] = {
      {2, "1101100000", "KEY_PAUSE_ENDPRACTICE", 2},  {10, "1101010000", "KEY_PAUSE_ENDQUALIFY", 3},
      {12, "1101001000", "KEY_PAUSE_ENDWARM-UP", 4},  {20, "1011000100", "KEY_PAUSE_QUITRACE", 5},
      {13, "1000000000", "KEY_PAUSE_CONTINUE", 0},
  };
  // Each case builds a new menu, so nothing carries over from the case before except the fields of
  // m_race.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session);
    m_race.session = c.session;
    std::unique_ptr<uiScreenPauseMenu> holder;
    uiScreenPauseMenu* m = Open(holder, "PauseGP");
    ASSERT_EQ(10, m->GetMenuItemCount());
    EXPECT_EQ(c.visible, Visible(*m));
    EXPECT_EQ(0, m->GetSelectedItem()) << "every move-in starts on continue";
    // In session 13 continue is the single visible entry, so Down has nowhere to go and the
    // question steps are skipped.
    if (c.mode == 0) {
      m->ProcessInput(zdInput_Down, zdPlayer_1);
      EXPECT_EQ(0, m->GetSelectedItem()) << "nothing else to reach";
      continue;
    }
    Reach(m, c.item);
    // Moving down to the item can log camera commands; clearing here makes the later empty-log
    // checks cover just the question and its answer.
    m_race.log.clear();
    EXPECT_STREQ("", m->ProcessInput(zdInput_Select, zdPlayer_1));
    EXPECT_EQ(c.mode, m->GetConfirmMode());
    EXPECT_EQ("0000000011", Visible(*m)) << "only yes and no";
    EXPECT_EQ("KEY_NO", Key(*m)) << "the question opens on no";
    // Rows 0, 2 and 3 under the header line 336.
    EXPECT_EQ(336.0f - 48.0f, m->GetConfirmTextPosition().y);
    // Subtracting moves down the screen: the text lands at 288, yes (entry 8) at 221 and no (entry
    // 9) at 186, which puts the two answers 35 apart.
    EXPECT_EQ(336.0f - 115.0f, m->GetNormalPosition(8).y);
    EXPECT_EQ(336.0f - 150.0f, m->GetNormalPosition(9).y);
    // The pause button does nothing while asking.
    m_race.buttons1 = c_uiPauseButtonBit;
    EXPECT_STREQ("", m->ProcessInput(zdInput_None, zdPlayer_1));
    EXPECT_TRUE(m_race.log.empty()) << m_race.Joined();
    // The double reports the button as held until it is cleared. It has to go before the answer,
    // or the next call would see the pause button as well as the select.
    m_race.buttons1 = 0;
    // The question opened on no, so a plain select answers it. The menu must return to mode 0
    // without sending the race any command.
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ(0, m->GetConfirmMode());
    EXPECT_EQ(c.visible, Visible(*m));
    EXPECT_EQ(c.item, Key(*m));
    EXPECT_TRUE(m_race.log.empty()) << m_race.Joined();
  }
}

// Each row scripts the race, picks an item and answers yes, then checks three results together:
// the string returned, the commands sent, and the speed at which the menu leaves. With a parade
// lap, for instance, restart goes to the fuel screen and fades to session 14 at 3.4; without one
// it exits and fades to 20 at 4.
TEST_F(RaceMenusTest, PauseYesActsByQuestionAndVariant) {
  const struct {
    const char* screen;
    int session, type, players;
    bool series, parade;
    const char* item;
    const char* result;
    const char* log;
    // A negative value means that yes must leave the speed as it was, as in the row that ends
    // qualifying.
    float outSpeed;
  } cases[] = {
      {"PauseGP", 20, 4, 1, false, false, "KEY_PAUSE_RESTART", "@exit", "fade 20", 4.0f},
      {"PauseGP", 20, 4, 1, false, true, "KEY_PAUSE_RESTART", "%FuelAndTyreSelect", "fade 14", 3.4f},
      {"PauseGP", 20, 15, 2, false, true, "KEY_PAUSE_RESTART", "%FuelAndTyreSelect2P", "fade 14", 3.4f},
      {"PauseGP", 2, 4, 1, false, false, "KEY_PAUSE_ENDPRACTICE", "%SessionGP", "fade 9", 4.0f},
      {"PauseGP", 12, 4, 1, false, false, "KEY_PAUSE_ENDWARM-UP", "%SessionGP", "fade 13", 4.0f},
      // Ending qualifying changes no session: the others finish theirs.
      {"PauseGP", 10, 4, 1, false, false, "KEY_PAUSE_ENDQUALIFY", "%PostRaceRaceStandings", "retire 1", -1.0f},
      {"PauseGP", 20, 1, 1, false, false, "KEY_PAUSE_QUITRACE", "%PostRaceRaceStandings", "", 4.0f},
      {"PauseGP", 20, 2, 1, true, false, "KEY_PAUSE_QUITRACE", "%PostRaceRaceStandings", "", 4.0f},
      {"PauseGP", 20, 0, 1, false, false, "KEY_PAUSE_QUITRACE", "PostRace", "fade 21", 4.0f},
      {"PauseTT", 20, 3, 1, false, false, "KEY_PAUSE_RESTART", "@exit", "fade 20", 4.0f},
      {"PauseTT", 20, 3, 1, false, false, "KEY_PAUSE_QUITTRIAL", "%PostRaceTimeTrialStandings", "fade 21", 4.0f},
      {"PauseReplay", 32, 2, 1, false, false, "KEY_PAUSE_REPLAY_QUITREPLAY", "%PostRaceChampionship",
       "stop playback, fade 21", 4.0f},
      {"PauseReplay", 32, 1, 1, false, false, "KEY_PAUSE_REPLAY_QUITREPLAY", "PostRace", "stop playback, fade 21",
       4.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " " + c.item + " type " + std::to_string(c.type));
    m_race.session = c.session;
    m_race.type = c.type;
    m_race.players = c.players;
    m_race.series = c.series;
    m_race.paradeLap = c.parade;
    // Derived from the screen name, so the replay rows run with a replay in progress and the
    // others without one.
    m_race.replaying = std::string(c.screen) == "PauseReplay";
    std::unique_ptr<uiScreenPauseMenu> holder;
    uiScreenPauseMenu* m = Open(holder, c.screen);
    // Read before the answer, so the row with a negative outSpeed compares against the menu's own
    // value and not a fixed number.
    const float before = m->GetTransOutSpeed();
    Reach(m, c.item);
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    // The question opens on no with yes above it. The ASSERT that follows stops the test if the
    // select would otherwise answer no.
    m->ProcessInput(zdInput_Up, zdPlayer_1);
    ASSERT_EQ("KEY_YES", Key(*m));
    // Drops the camera commands logged on the way to the item, so c.log holds just what yes does.
    m_race.log.clear();
    EXPECT_STREQ(c.result, m->ProcessInput(zdInput_Select, zdPlayer_1));
    EXPECT_EQ(c.log, m_race.Joined());
    // Exact float comparison works because the speeds are plain constants; a speed reached by
    // arithmetic could miss 3.4f by a rounding step.
    EXPECT_EQ(c.outSpeed < 0.0f ? before : c.outSpeed, m->GetTransOutSpeed());
  }
}

// Restarting a replay takes two steps. Yes fades to session 32 and sets a flag;
// ExecTransition_Inactive then issues the replay command and uses the flag up. The second Inactive
// call shows that a repeated transition does not start the replay again.
TEST_F(RaceMenusTest, PauseReplayRestartWaitsForTheMenuToLeave) {
  m_race.replaying = true;
  std::unique_ptr<uiScreenPauseMenu> holder;
  uiScreenPauseMenu* m = Open(holder, "PauseReplay");
  EXPECT_EQ("11100", Visible(*m));
  Reach(m, "KEY_PAUSE_REPLAY_RESTARTREPLAY");
  m->ProcessInput(zdInput_Select, zdPlayer_1);
  m->ProcessInput(zdInput_Up, zdPlayer_1);
  m_race.log.clear();
  EXPECT_STREQ("@exit", m->ProcessInput(zdInput_Select, zdPlayer_1));
  EXPECT_EQ("fade 32", m_race.Joined()) << "in a replay the camera is left alone";
  EXPECT_TRUE(m->GetReplayOnInactive());
  m->ExecTransition_Inactive();
  m->ExecTransition_Inactive();
  EXPECT_EQ("fade 32, replay current", m_race.Joined()) << "once";
  // No on the trial's quit comes back to the quit item.
  std::unique_ptr<uiScreenPauseMenu> trial;
  uiScreenPauseMenu* t = Open(trial, "PauseTT");
  Reach(t, "KEY_PAUSE_QUITTRIAL");
  t->ProcessInput(zdInput_Select, zdPlayer_1);
  // The first select opened the question on no, and this one answers it.
  t->ProcessInput(zdInput_Select, zdPlayer_1);
  EXPECT_EQ("KEY_PAUSE_QUITTRIAL", Key(*t));
  // Seven entries: the five ordinary ones are back, and the two answers at the end are hidden
  // again.
  EXPECT_EQ("1111100", Visible(*t));
}

// Two behaviours share one menu. Leaving continue turns the pause camera on and coming back turns
// it off. A pause button press is passed on for the player who made it, and the menu exits only if
// the race is then no longer paused.
TEST_F(RaceMenusTest, PauseButtonResumesForThePlayerWhoPausedAndTheCameraFollowsTheSelection) {
  std::unique_ptr<uiScreenPauseMenu> holder;
  uiScreenPauseMenu* m = Open(holder, "PauseGP");
  m->ProcessInput(zdInput_Down, zdPlayer_1);
  m->ProcessInput(zdInput_Up, zdPlayer_1);
  EXPECT_EQ("camera on, camera off", m_race.Joined());
  m_race.log.clear();
  m_race.pausedBy = 1;
  m_race.buttons2 = c_uiPauseButtonBit;
  // The request for player 2 is sent and logged, but pausedBy stays 1, so the race remains paused
  // and the menu stays open.
  EXPECT_STREQ("", m->ProcessInput(zdInput_Left, zdPlayer_1)) << "player 2 did not pause";
  m_race.buttons2 = 0;
  // The extra low bit makes sure the menu tests for the pause bit within the mask; a comparison of
  // the whole value would miss this press.
  m_race.buttons1 = c_uiPauseButtonBit | 1u;
  EXPECT_STREQ("@exit", m->ProcessInput(zdInput_Cancel, zdPlayer_1));
  // Both requests appear, the refused one first, because the log was last cleared before player
  // 2's press.
  EXPECT_EQ("unpause 2, unpause 1", m_race.Joined());
  EXPECT_EQ(0.0f, m->GetTransOutSpeed());
  // Continue resumes every player.
  m_race.buttons1 = 0;
  // Player 2 is now the one who paused while player 1 selects continue. Passing -1 resumes whoever
  // paused, so the select works where player 1's own pause button would be refused.
  m_race.pausedBy = 2;
  m_race.log.clear();
  EXPECT_STREQ("@exit", m->ProcessInput(zdInput_Select, zdPlayer_1));
  EXPECT_EQ("unpause -1", m_race.Joined());
}

// The two flags act on different things. lastRace changes which entries show, for example "111000"
// to "100100" in the championship. canPlayback leaves the visible entries alone and moves the
// starting selection off watch replay, or from try again to quit in the time trial.
TEST_F(RaceMenusTest, PostRaceVariantsHideByLastRaceAndReplay) {
  const struct {
    const char* screen;
    bool lastRace, canPlayback;
    const char* visible;
    const char* selected;
  } cases[] = {
      {"PostRace", false, true, "11100", "KEY_POSTRACE_MENU_WATCHREPLAY"},
      {"PostRace", false, false, "11100", "KEY_POSTRACE_MENU_RACEAGAIN"},
      {"PostRaceChampionship", false, true, "111000", "KEY_POSTRACE_MENU_WATCHREPLAY"},
      {"PostRaceChampionship", true, true, "100100", "KEY_POSTRACE_MENU_WATCHREPLAY"},
      {"PostRaceChampionship", true, false, "100100", "KEY_POSTRACE_NEXT"},
      {"PostRaceZ8World", false, false, "111000", "KEY_CHALLENGE_CONTINUE"},
      {"PostRaceTimeTrial", false, true, "1100", "KEY_POSTRACE_TIMETRIAL_TRYAGAIN"},
      {"PostRaceTimeTrial", false, false, "1100", "KEY_POSTRACE_MENU_QUIT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + (c.lastRace ? " last" : "") + (c.canPlayback ? "" : " no replay"));
    m_race.lastRace = c.lastRace;
    m_race.canPlayback = c.canPlayback;
    std::unique_ptr<uiScreenPostRaceMenu> holder;
    uiScreenPostRaceMenu* m = Open(holder, c.screen);
    EXPECT_EQ(c.visible, Visible(*m));
    EXPECT_EQ(c.selected, Key(*m));
    // The arrow must sit level with the entry that starts selected, and that entry differs from
    // row to row.
    EXPECT_EQ(m->GetSelectedPosition(m->GetSelectedItem()).y, m->GetLeftArrow(0).y);
    // The time trial is left out because its two visible entries are try again and quit, so there
    // is no watch replay to go up to.
    if (!c.canPlayback && std::string(c.screen) != "PostRaceTimeTrial") {
      // Without a replay the menu starts on the next visible entry after watch replay, so one Up
      // reaches it. With "100100" that means going from entry 3 straight to entry 0, past the
      // hidden ones.
      m->ProcessInput(zdInput_Up, zdPlayer_1);
      ASSERT_EQ("KEY_POSTRACE_MENU_WATCHREPLAY", Key(*m));
      m->ProcessInput(zdInput_Select, zdPlayer_1);
      // The log is not cleared anywhere in this test, so opening the menus and moving in them must
      // be silent too.
      EXPECT_TRUE(m_race.log.empty()) << "no replay to watch: " << m_race.Joined();
      EXPECT_FALSE(m->GetReplayOnInactive());
    }
  }
}

// Selects quit in each variant and answers no with a second select. The menu must come back to the
// same entry with the same entries visible. Since the log is cleared before the menu opens, it
// also proves that asking alone sends no command.
TEST_F(RaceMenusTest, PostRaceQuitAsksAndNoArmsNothing) {
  const struct {
    const char* screen;
    bool lastRace;
    const char* quit;
    const char* visibleAfterNo;
  } cases[] = {
      {"PostRace", false, "KEY_POSTRACE_MENU_QUIT", "11100"},
      {"PostRaceTimeTrial", false, "KEY_POSTRACE_MENU_QUIT", "1100"},
      {"PostRaceChampionship", false, "KEY_POSTRACE_CHAMPIONSHIP_QUITCHAMPIONSHIP", "111000"},
      {"PostRaceZ8World", false, "KEY_CHALLENGE_QUIT", "111000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    m_race.log.clear();
    std::unique_ptr<uiScreenPostRaceMenu> holder;
    uiScreenPostRaceMenu* m = Open(holder, c.screen);
    Reach(m, c.quit);
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ(5, m->GetConfirmMode());
    EXPECT_EQ("KEY_NO", Key(*m));
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ(0, m->GetConfirmMode());
    EXPECT_EQ(c.quit, Key(*m));
    EXPECT_EQ(c.visibleAfterNo, Visible(*m));
    EXPECT_TRUE(m_race.log.empty()) << "the demo's end is armed on yes only: " << m_race.Joined();
  }
  // On the last race, no hides continue and quit again.
  m_race.lastRace = true;
  std::unique_ptr<uiScreenPostRaceMenu> holder;
  uiScreenPostRaceMenu* m = Open(holder, "PostRaceChampionship");
  Reach(m, "KEY_POSTRACE_NEXT");
  // After the last race this entry leaves at once, with no question. No lap has been set in this
  // test, so there is no record and the name entry screen is passed over.
  m->ProcessInput(zdInput_Select, zdPlayer_1);
  EXPECT_EQ("go Empty, autosave", m_race.Joined());
}

// Each row quits play with yes and looks at where the menu goes. A lap makes a record if it is
// above zero, there is at least one slot, and the last slot is either empty or slower: 89.5 beats
// 90, 90.5 does not. A record leads to NameEntry, and the autosave is then not triggered here.
TEST_F(RaceMenusTest, LeavingPlayGoesThroughNameEntryOnlyForANewRecord) {
  const struct {
    int slots, players;
    float record, lap1, lap2;
    bool made;
  } cases[] = {
      {3, 1, 90.0f, 89.5f, 0.0f, true},   {3, 1, 90.0f, 90.5f, 0.0f, false},
      {3, 1, 0.0f, 95.0f, 0.0f, true},    // an empty last slot takes any lap
      {3, 1, 0.0f, 0.0f, 0.0f, false},    // no lap completed
      {3, 1, 90.0f, 95.0f, 80.0f, false},  // player 2 counts only with two players
      {3, 2, 90.0f, 95.0f, 80.0f, true},  {0, 1, 0.0f, 80.0f, 0.0f, false},  // no slots: no records
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.slots) + " slots, record " + std::to_string(c.record) + ", laps " +
                 std::to_string(c.lap1) + " " + std::to_string(c.lap2));
    m_race.slots = c.slots;
    m_race.players = c.players;
    m_race.record = c.record;
    m_race.lap1 = c.lap1;
    m_race.lap2 = c.lap2;
    m_race.log.clear();
    std::unique_ptr<uiScreenPostRaceMenu> holder;
    uiScreenPostRaceMenu* m = Open(holder, "PostRace");
    Reach(m, "KEY_POSTRACE_MENU_QUIT");
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    m->ProcessInput(zdInput_Up, zdPlayer_1);
    // The three inputs select quit, move up from no to yes, and confirm. The lap-record test runs
    // on this last one.
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ(c.made ? "quit armed, go NameEntry" : "quit armed, go Empty, autosave", m_race.Joined());
    EXPECT_EQ(c.made, m->GetNewLapRecord());
    // Entering the menu again must reset the flag, or a record from an earlier race would send a
    // later quit to name entry.
    m->ExecTransition_MoveIn();
    EXPECT_FALSE(m->GetNewLapRecord()) << "move-in clears it";
  }
}

// The fuel screen comes up only if the parade lap is on and the type allows it: types 4 and 15 go
// there, while type 1 goes straight to session 20. One entrant is scripted throughout, so type 15
// alone is enough to pick the two-player screen.
TEST_F(RaceMenusTest, PostRaceRaceAgainReplayAndTryAgain) {
  const struct {
    const char* screen;
    int type;
    bool parade;
    const char* item;
    const char* result;
    const char* log;
  } cases[] = {
      {"PostRace", 4, true, "KEY_POSTRACE_MENU_RACEAGAIN", "%FuelAndTyreSelect", "sounds off, fade 14"},
      {"PostRace", 15, true, "KEY_POSTRACE_MENU_RACEAGAIN", "%FuelAndTyreSelect2P", "sounds off, fade 14"},
      {"PostRace", 1, true, "KEY_POSTRACE_MENU_RACEAGAIN", "@exit", "sounds off, fade 20"},
      {"PostRace", 4, false, "KEY_POSTRACE_MENU_RACEAGAIN", "@exit", "sounds off, fade 20"},
      {"PostRace", 4, false, "KEY_POSTRACE_MENU_WATCHREPLAY", "@exit", "fade 32, replay current"},
      {"PostRaceTimeTrial", 3, false, "KEY_POSTRACE_TIMETRIAL_TRYAGAIN", "@exit", "fade 32, restart"},
      {"PostRaceZ8World", 5, false, "KEY_CHALLENGE_CONTINUE", "", "straight to race, go Empty, autosave"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " " + c.item + " type " + std::to_string(c.type));
    m_race.type = c.type;
    m_race.paradeLap = c.parade;
    // The log is cleared before the menu opens and not again, so opening it and moving to the item
    // must add nothing to the expected commands.
    m_race.log.clear();
    std::unique_ptr<uiScreenPostRaceMenu> holder;
    uiScreenPostRaceMenu* m = Open(holder, c.screen);
    Reach(m, c.item);
    const char* r = m->ProcessInput(zdInput_Select, zdPlayer_1);
    // ProcessInput may return null here, and a std::string must not be built from a null pointer,
    // so null is read as an empty string.
    EXPECT_EQ(c.result, std::string(r ? r : "")) << "no string of its own: the base's answer";
    // Watch replay and try again issue their command in two parts, the fade on select and the rest
    // here. The call is made for every row, so the others must add nothing when the menu goes
    // inactive.
    m->ExecTransition_Inactive();
    EXPECT_EQ(c.log, m_race.Joined());
  }
}

// Before session 20 the menu opens on race and selecting it leaves at once; from 20 on it opens on
// quit and asks first. Rows with an empty result are the ones that go on through the question,
// first with no and then with yes.
TEST_F(RaceMenusTest, SessionMenuLeadsIntoTheRaceAndAsksQuitOnlyFromTheRaceOn) {
  const struct {
    int session, type;
    bool parade;
    const char* selected;
    const char* result;  // of select; "" when the question opens
    const char* log;
  } cases[] = {
      {0, 4, false, "KEY_RACEWEEKEND_MENU_RACE", "@exit", "fade 20"},
      {9, 4, false, "KEY_RACEWEEKEND_MENU_RACE", "@exit", "fade 20"},
      {13, 4, true, "KEY_RACEWEEKEND_MENU_RACE", "%FuelAndTyreSelect", "fade 14"},
      {13, 15, true, "KEY_RACEWEEKEND_MENU_RACE", "%FuelAndTyreSelect2P", "fade 14"},
      {20, 4, true, "KEY_RACEWEEKEND_MENU_QUIT", "", ""},
      {21, 4, false, "KEY_RACEWEEKEND_MENU_QUIT", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session);
    m_race.session = c.session;
    m_race.type = c.type;
    m_race.paradeLap = c.parade;
    m_race.log.clear();
    std::unique_ptr<uiScreenSessionMenu> holder;
    uiScreenSessionMenu* m = Open(holder, "SessionGP");
    EXPECT_EQ("ABC", std::string(m->GetTitle().c_str())) << "the track's name as it stands";
    EXPECT_EQ("11111100", Visible(*m));
    // Index 4 is the one enabled entry in every row, whether the menu opens on race or on quit.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(i != 4, m->IsItemDisabled(i)) << i;
    EXPECT_EQ(c.selected, Key(*m));
    EXPECT_EQ(0.0f, m->GetTransOutSpeed());
    if (c.session < 20) {
      // Up and then Down would end on another entry if a disabled one could be selected or the
      // wrap-around stopped on one.
      m->ProcessInput(zdInput_Up, zdPlayer_1);
      m->ProcessInput(zdInput_Down, zdPlayer_1);
      EXPECT_EQ(c.selected, Key(*m)) << "nothing else can be reached";
    }
    const char* r = m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ(c.result, std::string(r ? r : ""));
    EXPECT_EQ(c.log, m_race.Joined());
    // An empty expected result doubles as the mark for rows where the question must be open.
    EXPECT_EQ(*c.result == '\0', m->IsConfirmShown());
    // The menu leaves at 3.4 only on the way to a fuel screen; for a plain exit or an open
    // question the speed stays at 0.
    EXPECT_EQ(std::string(c.result) == "%FuelAndTyreSelect" || std::string(c.result) == "%FuelAndTyreSelect2P"
                  ? 3.4f
                  : 0.0f,
              m->GetTransOutSpeed());
    if (!m->IsConfirmShown()) continue;
    EXPECT_EQ("00000011", Visible(*m));
    EXPECT_EQ("KEY_NO", Key(*m));
    EXPECT_FALSE(m->IsHelpShown()) << "the view-circuit help leaves the legend";
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_FALSE(m->IsConfirmShown());
    EXPECT_EQ("11111100", Visible(*m));
    EXPECT_EQ("KEY_RACEWEEKEND_MENU_QUIT", Key(*m));
    EXPECT_TRUE(m->IsHelpShown());
    // Quit is asked a second time, now answered with yes. The log was empty until here, so the
    // comparison below covers everything from the opening on.
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    m->ProcessInput(zdInput_Up, zdPlayer_1);
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ("go Empty, autosave", m_race.Joined());
  }
}

// Each forecast picks a 25-pixel strip of the weather texture. The rows probe both sides of the
// limits: 0.2499 gives the strip at 75 and 0.25 the one at 100, so a value on a limit belongs to
// the higher range. The same holds at 0.83. The strips do not follow the forecast in order.
TEST_F(RaceMenusTest, SessionWeatherIconsFollowTheForecastsAndCancelShowsTheCircuit) {
  const struct {
    float max, top;
  } rows[] = {{0.0f, 75.0f},  {0.2499f, 75.0f}, {0.25f, 100.0f}, {0.43f, 0.0f},
              {0.5f, 25.0f},  {0.8299f, 25.0f}, {0.83f, 50.0f},  {1.0f, 50.0f}};
  for (const auto& r : rows) {
    // Both outputs start at a value that no row expects, so one that WeatherRows fails to write is
    // noticed.
    float top = -1.0f, bottom = -1.0f;
    uiScreenSessionMenu::WeatherRows(r.max, &top, &bottom);
    EXPECT_EQ(r.top, top) << r.max;
    EXPECT_EQ(r.top + 25.0f, bottom) << r.max;
  }
  m_race.session = 2;
  m_race.forecast[0] = 0.1f;
  m_race.forecast[1] = 0.45f;
  m_race.forecast[2] = 0.6f;
  m_race.forecast[3] = 0.9f;
  std::unique_ptr<uiScreenSessionMenu> holder;
  uiScreenSessionMenu* m = Open(holder, "SessionGP");
  // The strips expected for the four forecasts above: 0.1 gives 75, 0.45 gives 0, 0.6 gives 25 and
  // 0.9 gives 50.
  const float tops[] = {75.0f, 0.0f, 25.0f, 50.0f};
  // Texture coordinates are the atlas' pixels over the texture's size.
  const qlTexture* t = m->GetWeatherTexture();
  // If the texture is absent or has no size, 32 by 128 is assumed. The first icon then runs from v
  // = 75/128 to 100/128, and u reaches 32/32 = 1.
  const float texW = t && t->GetWidth() > 0 ? float(t->GetWidth()) : 32.0f;
  const float texH = t && t->GetHeight() > 0 ? float(t->GetHeight()) : 128.0f;
  float x = -1.0f;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& icon = m->GetWeatherIcon(i + 1);
    EXPECT_FLOAT_EQ(tops[i] / texH, icon.corners[0].v);
    EXPECT_FLOAT_EQ((tops[i] + 25.0f) / texH, icon.corners[1].v);
    EXPECT_FLOAT_EQ(32.0f / texW, icon.corners[1].u);
    EXPECT_FLOAT_EQ(0.0f, icon.corners[0].u);
    // Corner 0 is the upper left and corner 1 the lower right. The icon's top is 21.25 above its
    // entry's position, and the icon is 25 high and 32 wide.
    EXPECT_FLOAT_EQ(m->GetNormalPosition(i + 1).y + 15.0f + 6.25f, icon.corners[0].y);
    EXPECT_FLOAT_EQ(icon.corners[0].y - 25.0f, icon.corners[1].y);
    EXPECT_FLOAT_EQ(icon.corners[0].x + 32.0f, icon.corners[1].x);
    // The first icon has nothing to compare with; each later one must have the same x as the one
    // before it.
    if (i) EXPECT_EQ(x, icon.corners[0].x) << "one column right of the widest entry";
    x = icon.corners[0].x;
  }
  EXPECT_GT(x, 320.0f + 10.0f);
  // Cancel asks for the circuit view; it opens on the next call and comes back.
  const char* r = m->ProcessInput(zdInput_Cancel, zdPlayer_1);
  // The call that receives the cancel must not yet name the circuit screen; the request is held
  // until the next call, even one with no input.
  EXPECT_NE("%SessionShow", std::string(r ? r : ""));
  EXPECT_STREQ("%SessionShow", m->ProcessInput(zdInput_None, zdPlayer_1));
  r = m->ProcessInput(zdInput_None, zdPlayer_1);
  EXPECT_EQ("", std::string(r ? r : "")) << "once";
  uiScreenSessionShow show;
  EXPECT_STREQ("@pop", show.ProcessInput(zdInput_Cancel, zdPlayer_1));
}

// The letters form three rows of 13: 0 to 12, 13 to 25 and 26 to 38. Below them are 40 (back), 41
// (space) and 42 (end). Left and right wrap within a row, and up and down change the index by 13.
// Columns 0 to 3 lead to back, 4 to 8 to space and 9 to 12 to end; going from the buttons to the
// letters lands on columns 1, 6 and 10.
TEST_F(RaceMenusTest, NameEntryCursorMovesWrapAndReachTheButtons) {
  using N = uiScreenNameEntry;
  const struct {
    int from;
    zdInput input;
    int to;
  } cases[] = {
      {0, zdInput_Left, 12},   {13, zdInput_Left, 25},  {5, zdInput_Left, 4},    {N::Cursor_Back, zdInput_Left, 42},
      {41, zdInput_Left, 40},  {12, zdInput_Right, 0},  {38, zdInput_Right, 26}, {N::Cursor_End, zdInput_Right, 40},
      {40, zdInput_Right, 41}, {3, zdInput_Up, 40},     {4, zdInput_Up, 41},     {8, zdInput_Up, 41},
      {9, zdInput_Up, 42},     {20, zdInput_Up, 7},     {40, zdInput_Up, 27},    {41, zdInput_Up, 32},
      {42, zdInput_Up, 36},    {5, zdInput_Down, 18},   {30, zdInput_Down, 41},  {26, zdInput_Down, 40},
      {38, zdInput_Down, 42},  {40, zdInput_Down, 1},   {41, zdInput_Down, 6},   {42, zdInput_Down, 10},
  };
  // Move is called on the class with a position and an input, so the whole table runs without
  // opening a screen.
  for (const auto& c : cases)
    EXPECT_EQ(c.to, N::Move(c.from, c.input)) << c.from << " way " << int(c.input);
}

TEST_F(RaceMenusTest, NameEntryTakesTenCharactersAndEndsWithTheLastPlayer) {
  // The screen changes this global: 4 while it is open, 12 once inactive. The second part of the
  // test leaves it at 4, so the original value is put back at the end for the tests that follow.
  const float delay = g_uiFrameDelayBetweenProcessedInput;
  m_race.lap1 = 80.0f;
  m_race.record = 90.0f;
  {
    // The first part has one entrant with a lap of 80 against a record of 90, so player 1 alone
    // may enter a name.
    std::unique_ptr<uiScreenNameEntry> holder;
    uiScreenNameEntry* m = Open(holder, "NameEntry");
    EXPECT_EQ(4.0f, g_uiFrameDelayBetweenProcessedInput);
    EXPECT_TRUE(m->Qualifies(1));
    EXPECT_FALSE(m->Qualifies(2)) << "one player entrant";
    EXPECT_EQ("AB", std::string(m->GetEnteredName(1).c_str())) << "the stored record name";
    EXPECT_EQ(uiScreenNameEntry::Cursor_End, m->GetCursor(1));
    m->ProcessInput(zdInput_Up, zdPlayer_2);
    EXPECT_EQ(uiScreenNameEntry::Cursor_End, m->GetCursor(2)) << "a pad that does not qualify does nothing";
    m->ProcessInput(zdInput_Down, zdPlayer_1);  // END to column 10 of the top row: "K"
    // Five K after the stored "AB" make seven characters.
    for (int i = 0; i < 5; ++i) m->ProcessInput(zdInput_Select, zdPlayer_1);
    m->ProcessInput(zdInput_Up, zdPlayer_1);  // to END
    m->ProcessInput(zdInput_Left, zdPlayer_1);  // to SPACE
    // Three of these four spaces fit; the last would be the eleventh character and is refused.
    for (int i = 0; i < 4; ++i) m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ("ABKKKKK   ", std::string(m->GetEnteredName(1).c_str())) << "ten, spaces counting";
    m->ProcessInput(zdInput_Left, zdPlayer_1);  // to BACK
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    // Two presses of back take off two of the three spaces and leave eight characters.
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ("ABKKKKK ", std::string(m->GetEnteredName(1).c_str()));
    m->ProcessInput(zdInput_Left, zdPlayer_1);  // to END
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    // The remaining space stays in the recorded name. As the only qualifying player has confirmed,
    // the screen leaves in the same call.
    EXPECT_EQ("record 1 ABKKKKK , go Empty, autosave", m_race.Joined());
    EXPECT_FALSE(m->Qualifies(1));
    m_race.log.clear();
    // Confirming cleared the player's right to enter a name, so another select must not store the
    // record a second time.
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_TRUE(m_race.log.empty()) << "confirmed once";
    m->ExecTransition_Inactive();
    EXPECT_EQ(12.0f, g_uiFrameDelayBetweenProcessedInput);
  }
  // Two qualifying players: the first to confirm does not end the screen.
  m_race.players = 2;
  // 85 also beats 90, so both players now qualify.
  m_race.lap2 = 85.0f;
  m_race.log.clear();
  std::unique_ptr<uiScreenNameEntry> holder;
  uiScreenNameEntry* m = Open(holder, "NameEntry");
  ASSERT_TRUE(m->Qualifies(1) && m->Qualifies(2));
  // The cursor opens on end, so a single select confirms the stored name. Player 2 goes first to
  // show that the order of confirming does not matter.
  m->ProcessInput(zdInput_Select, zdPlayer_2);
  EXPECT_EQ("record 2 C", m_race.Joined());
  m->ProcessInput(zdInput_Select, zdPlayer_1);
  EXPECT_EQ("record 2 C, record 1 AB, go Empty, autosave", m_race.Joined());
  // A lap equal to the slowest record does not qualify.
  m_race.lap1 = m_race.lap2 = 90.0f;
  // Qualifying is worked out again on each move-in, so the changed laps take effect without a new
  // screen.
  m->ExecTransition_MoveIn();
  EXPECT_FALSE(m->Qualifies(1) || m->Qualifies(2));
  g_uiFrameDelayBetweenProcessedInput = delay;
}

TEST_F(RaceMenusTest, TheRaceScreensRegisterByTheirTypeNames) {
  // uiInstallGameScreens may replace this static hook, which outlives the test, so the earlier
  // value is kept and put back at the end.
  void (*const before)(zdFactory<zdScreen>&) = uiSystem::s_addGameScreens;
  // The hook has to be in place before Startup, whose factory is expected to hold the game
  // screens.
  uiInstallGameScreens();
  {
    uiSystem ui;
    ui.Startup(nullptr);
    zdFactory<zdScreen>& f = *ui.GetScreenFactory();
    const char* const names[] = {"UIScreenPauseMenu",   "UIScreenPostRaceMenu", "UIScreenNameEntry",
                                 "UIScreenSessionMenu", "UIScreenSessionShow",  "UIScreenFuelAndTyreMenu",
                                 "UIScreenFuelAndTyreMenu2P"};
    for (const char* name : names) {
      // The factory hands over a new object, and the unique_ptr deletes it after each name.
      std::unique_ptr<zdScreen> s(f.Create(name));
      ASSERT_NE(nullptr, s) << name;
      // The name a screen is registered under must equal what the screen says of itself, or a
      // lookup by type would give a different class.
      EXPECT_STREQ(name, s->GetType());
    }
  }
  uiSystem::s_addGameScreens = before;
}

// Opens the screen on races of different lengths, accepts the defaults, and checks what reaches
// the car. One stop is the usual start, at half distance: 58 laps give 29, and 7 give 3. A 5-lap
// race opens on strategy 3, no stop, with fuel for all 5 laps and the fuel row disabled.
TEST_F(RaceMenusTest, FuelAndTyresOpenOnTheRacesDefaults) {
  const struct {
    int laps, fullTank;
    int offered, strategy, fuelLaps;
    bool fuelDisabled;
    int maxLaps;
    const char* plan;
    const char* log;
  } cases[] = {
      {5, 40, 4, 3, 5, true, 5, "", "state 7, fuel 10, setup changed"},
      {7, 40, 4, 0, 3, false, 7, "3", "state 7, fuel 6, setup changed"},
      {58, 40, 3, 0, 29, false, 40, "29", "state 7, fuel 58, setup changed"},
      {58, 20, 3, 0, 29, false, 20, "29", "state 7, fuel 58, setup changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.laps) + " laps, tank " + std::to_string(c.fullTank));
    m_race.laps = c.laps;
    m_race.fullTank = c.fullTank;
    m_race.tyre = 0;  // soft
    m_race.plan.clear();
    m_race.log.clear();
    std::unique_ptr<uiScreenFuelAndTyreMenu> holder;
    uiScreenFuelAndTyreMenu* m = Open(holder, "FuelAndTyreSelect");
    EXPECT_EQ(c.offered, m->GetOptionCount(0));
    EXPECT_EQ(c.strategy, m->GetValue(0));
    EXPECT_EQ(c.fuelLaps, m->GetValue(1));
    EXPECT_EQ(c.fuelDisabled, m->IsRowDisabled(1));
    // The menu lists hard as 0 and soft as 1 while the car uses 0 for soft, so the value is turned
    // round on reading and again on writing.
    EXPECT_EQ(1, m->GetValue(2)) << "the car's soft tyres";
    EXPECT_EQ(0, m->GetSelectedItem());
    EXPECT_EQ(1, m->GetMinFuelLaps());
    // The most laps offered is the smaller of race length and tank: 7 of 40 gives 7, and 58 with a
    // tank of 20 gives 20.
    EXPECT_EQ(c.maxLaps, m->GetMaxFuelLaps());
    EXPECT_EQ("/" + std::to_string(c.laps), std::string(m->GetLapsText().c_str()));
    EXPECT_STREQ("@exit", m->ProcessInput(zdInput_Select, zdPlayer_1));
    EXPECT_EQ(6.0f, m->GetTransOutSpeed());
    m_race.log.clear();
    // Selecting only leaves the screen; the plan, fuel and tyres are written here, when it goes
    // inactive.
    m->ExecTransition_Inactive();
    std::string plan;
    for (int lap : m_race.plan) plan += (plan.empty() ? "" : " ") + std::to_string(lap);
    EXPECT_EQ(c.plan, plan);
    EXPECT_EQ(c.log, m_race.Joined());
    EXPECT_EQ(0, m_race.tyre) << "soft kept";
  }
}

// Stops are spread by multiplying before dividing: 58 laps with three stops give 58/4 = 14, 116/4
// = 29 and 174/4 = 43, not multiples of 14. Changing the fuel laps moves the first stop alone, so
// 20 laps of fuel turn "19 38" into "20 38".
TEST_F(RaceMenusTest, FuelAndTyreStrategiesPlanTheirStopsAndPassesDoNotPileUp) {
  const struct {
    bool fuel, wear;
    int strategy, fuelLaps;  // fuel laps -1: the strategy's default
    const char* plan;
  } cases[] = {
      {false, true, 1, -1, "19 38"},   {false, true, 2, -1, "14 29 43"}, {false, true, 0, -1, "29"},
      {true, true, 1, 20, "20 38"},    {true, true, 2, -1, "14 29 43"},  {true, false, 1, -1, "19 38"},
      {false, false, 0, -1, ""},  // only the tyres: no stop, a full tank
  };
  // Reads the plan at the time of the call, so one lambda serves every pass.
  auto Plan = [this] {
    std::string s;
    for (int lap : m_race.plan) s += (s.empty() ? "" : " ") + std::to_string(lap);
    return s;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fuel ? "fuel" : "no fuel") + (c.wear ? ", wear" : "") + ", strategy " +
                 std::to_string(c.strategy));
    m_race.laps = 58;
    m_race.fuelOn = c.fuel;
    m_race.wearOn = c.wear;
    m_race.plan.clear();
    std::unique_ptr<uiScreenFuelAndTyreMenu> holder;
    uiScreenFuelAndTyreMenu* m = Open(holder, "FuelAndTyreSelect");
    // Five passes through the screen, as racing again would.
    for (int pass = 0; pass < 5; ++pass) {
      // Each move-in must put the strategy back to 0, because the Right presses below count from
      // there. The stops of the pass before must be gone from the plan by the end of this one.
      m->ExecTransition_MoveIn();
      if (!c.fuel && !c.wear) {
        EXPECT_TRUE(m->IsRowHidden(0) && m->IsRowHidden(1) && !m->IsRowHidden(2));
        EXPECT_EQ(2, m->GetSelectedItem());
      }
      for (int i = 0; i < c.strategy; ++i) m->ProcessInput(zdInput_Right, zdPlayer_1);
      EXPECT_EQ(c.strategy, m->GetValue(0));
      // With n the strategy's number the race is split into n + 2 stints: 58 laps give 29, 19 and
      // 14. Strategy 3 means no stop and fuel for the full distance.
      EXPECT_EQ(c.strategy == 3 ? 58 : 58 / (c.strategy + 2), m->GetValue(1)) << "the new strategy's default";
      if (c.fuelLaps > 0) {
        // Left counts down and wraps. From the default 19 it passes 1, jumps to 40, the most this
        // tank holds, and comes down to 20, so the loop ends for any value in the range.
        m->ProcessInput(zdInput_Down, zdPlayer_1);
        while (m->GetValue(1) != c.fuelLaps) m->ProcessInput(zdInput_Left, zdPlayer_1);
      }
      m_race.log.clear();
      m->ExecTransition_Inactive();
      EXPECT_EQ(c.plan, Plan()) << "pass " << pass;
    }
    // With the fuel option off the car must get a full tank and not a computed load. The log holds
    // the last pass only.
    EXPECT_EQ(!c.fuel, m_race.Joined().find("full tank") != std::string::npos);
  }
  // The fuel laps wrap between the fewest and the most the tank holds.
  m_race.fuelOn = m_race.wearOn = true;
  // The race is still 58 laps from the loop above, so the tank of 30 is now the upper limit.
  m_race.fullTank = 30;
  std::unique_ptr<uiScreenFuelAndTyreMenu> holder;
  uiScreenFuelAndTyreMenu* m = Open(holder, "FuelAndTyreSelect");
  m->ProcessInput(zdInput_Down, zdPlayer_1);
  ASSERT_EQ(1, m->GetSelectedItem());
  while (m->GetValue(1) != 1) m->ProcessInput(zdInput_Left, zdPlayer_1);
  m->ProcessInput(zdInput_Left, zdPlayer_1);
  EXPECT_EQ(30, m->GetValue(1));
  m->ProcessInput(zdInput_Right, zdPlayer_1);
  EXPECT_EQ(1, m->GetValue(1));
  // Free functions.
  EXPECT_EQ(30, PitCalMaxLaps(0, 0, 1));
  // With stops planned one lap of fuel is enough to start; without any, the whole distance is
  // needed.
  EXPECT_EQ(1, PitCalMinLaps(58, 2));
  EXPECT_EQ(58, PitCalMinLaps(58, 0));
  EXPECT_EQ(19, PitCalSugFirstStop(58, 2, 1));
  // 90 laps with one stop would suggest 45, which the tank of 30 cuts down.
  EXPECT_EQ(30, PitCalSugFirstStop(90, 1, 1)) << "never more than the tank";
}

// This variant of the screen has the tyre choice as its first row. Leaving it moves the race to
// session 10 and sets no fuel and no stops. The new session must be requested before the state is
// set.
TEST_F(RaceMenusTest, TyreCompoundChoiceMovesTheRaceToQualifying) {
  std::unique_ptr<uiScreenFuelAndTyreMenu> holder;
  uiScreenFuelAndTyreMenu* m = Open(holder, "TyreCompondSelect");
  EXPECT_EQ(0, m->GetValue(0)) << "hard";
  m->ProcessInput(zdInput_Right, zdPlayer_1);
  EXPECT_STREQ("%PitMenu", m->ProcessInput(zdInput_Select, zdPlayer_1));
  m->ExecTransition_Inactive();
  // One step right took the menu from hard to soft, and soft reaches the car as 0.
  EXPECT_EQ("go to 10, state 7, setup changed", m_race.Joined());
  EXPECT_EQ(0, m_race.tyre) << "soft";
}

// Both halves of the screen run at once, each driven by its own pad. The test takes player 2
// through different choices, confirms one player at a time, and then checks that plans and tyres
// went to the right car.
TEST_F(RaceMenusTest, TwoPlayersChooseFromTheirOwnCarsAndBothConfirm) {
  m_race.laps = 58;
  m_race.fullTank = 40;
  m_race.fullTank2 = 20;
  std::unique_ptr<uiScreenFuelAndTyreMenu2P> holder;
  uiScreenFuelAndTyreMenu2P* m = Open(holder, "FuelAndTyreSelect2P");
  // Each player's suggestion and range come from their own car.
  EXPECT_EQ(29, m->GetFuelLaps(1));
  // Half of 58 laps is 29, which player 2's tank cuts to 20.
  EXPECT_EQ(20, m->GetFuelLaps(2));
  EXPECT_EQ(40, m->GetMaxFuelLaps(1));
  EXPECT_EQ(20, m->GetMaxFuelLaps(2));
  EXPECT_EQ(1, m->GetMinFuelLaps(2));
  // Player 2's rows stack in the lower half: 448 - 40 n - 224 - 20.
  EXPECT_EQ(448.0f - 40.0f - 224.0f - 20.0f, m->GetHeadingPosition(2, 0).y);
  // Rows are 40 apart counted from 1, so player 1's third heading is at 448 - 120 - 20 = 308,
  // while player 2's first is at 164.
  EXPECT_EQ(448.0f - 120.0f - 20.0f, m->GetHeadingPosition(1, 2).y);
  // Player 2 takes two stops; the fuel resets to that strategy's suggestion.
  m->ProcessInput(zdInput_Right, zdPlayer_2);
  EXPECT_EQ(1, m->GetStrategy(2));
  // 58/3 gives 19, which fits the tank of 20, so no limit applies this time.
  EXPECT_EQ(19, m->GetFuelLaps(2));
  EXPECT_EQ(0, m->GetStrategy(1)) << "player 1's panel is their own";
  m->ProcessInput(zdInput_Down, zdPlayer_2);
  m->ProcessInput(zdInput_Down, zdPlayer_2);
  m->ProcessInput(zdInput_Right, zdPlayer_2);
  EXPECT_EQ(1, m->GetTyreIndex(2)) << "hard to soft";
  m->ProcessInput(zdInput_Down, zdPlayer_2);
  EXPECT_EQ(0, m->GetRow(2)) << "down wraps to the strategy";
  const char* r = m->ProcessInput(zdInput_Select, zdPlayer_1);
  // A null return means the screen stays up until the other player has confirmed as well.
  EXPECT_EQ(nullptr, r) << "one player confirmed";
  m->ProcessInput(zdInput_Right, zdPlayer_1);
  EXPECT_EQ(0, m->GetStrategy(1)) << "a confirmed player's pad does nothing";
  EXPECT_STREQ("@exit", m->ProcessInput(zdInput_Select, zdPlayer_2));
  EXPECT_EQ("state 7", m_race.Joined());
  // Twice through: each plan holds this pass's stops only.
  for (int pass = 0; pass < 2; ++pass) m->ExecTransition_MoveOut();
  EXPECT_EQ((std::vector<int>{29}), m_race.plan);
  EXPECT_EQ((std::vector<int>{19, 38}), m_race.plan2);
  // The double holds one tyre value for both cars. Player 1 kept hard, which is 1, so a 0 shows
  // that player 2's choice was written after it.
  EXPECT_EQ(0, m_race.tyre) << "player 2's soft tyres, set last";
  // A 5-lap race: no stop, and the fuel row is passed over.
  m_race.laps = 5;
  // Moving in again drops both confirmations and starts from the defaults for the new race length.
  m->ExecTransition_MoveIn();
  EXPECT_EQ(3, m->GetStrategy(1));
  EXPECT_EQ(5, m->GetFuelLaps(1));
  m->ProcessInput(zdInput_Down, zdPlayer_1);
  // Row 1 is the disabled fuel row, so Down goes from 0 straight to 2, and Up goes straight back.
  EXPECT_EQ(2, m->GetRow(1));
  m->ProcessInput(zdInput_Up, zdPlayer_1);
  EXPECT_EQ(0, m->GetRow(1));
}

}  // namespace
