// The menus over a race: the pause menu's entries per session, its
// questions and what yes does, the pause button and pause camera; the
// post-race menu's variants, its quit question, race again, and leaving
// play through the lap-record test.
#include <memory>
#include <string>
#include <vector>

#include "ingame/UI_RaceLinks.h"
#include "ingame/UI_ScreenInGamePauseAndOptions.h"
#include "ingame/UI_ScreenInGamePostRace.h"
#include "ingame/UI_ScreenInGameSession.h"
#include "tests/ui/game_ui_fixture.h"
#include "ingame/UI_GameScreens.h"
#include "ui/RE_UISystem.h"
#include "ui/UI_System.h"

namespace {

// The race phase as the menus see it, scripted, with every command logged.
class RaceDouble : public uiRaceLinks {
 public:
  int32_t GetCurrentSessionID() override { return session; }
  bool HasSession(int32_t id) override { return id != 14 || hasParadeSession; }
  void FadeToSession(int32_t id, bool) override { Log("fade " + std::to_string(id)); }
  bool IsSessionReplaying() override { return replaying; }
  bool CanPlayback() override { return canPlayback; }
  void ReplayCurrentSession() override { Log("replay current"); }
  void ReplayLastSession() override { Log("replay last"); }
  void StopReplayPlayback() override { Log("stop playback"); }
  void RestartRace() override { Log("restart"); }
  void RetirePlayerToPits(int32_t p) override { Log("retire " + std::to_string(p)); }
  float GetPlayerBestLap(int32_t p) override { return p == 1 ? lap1 : lap2; }
  float GetSessionForecastMax(int32_t i) override { return forecast[i]; }
  zorString GetTrackName() override { return "ABC"; }
  zorString GetRecordName(int32_t p) override { return p == 1 ? "AB" : "C"; }
  void EnterLapRecord(int32_t p, const zorString& name) override {
    Log("record " + std::to_string(p) + " " + name.c_str());
  }
  void SetPauseCamera(bool on) override { Log(on ? "camera on" : "camera off"); }
  void StopRaceSounds() override { Log("sounds off"); }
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
  float GetRecordTime(int32_t slot) override { return slot == slots - 1 ? record : 1.0f; }
  bool IsParadeLapEnabled() override { return paradeLap; }
  void EnableQuitAfterFadeOut() override { Log("quit armed"); }
  void GoToScreen(const zorString& name) override { Log("go " + std::string(name.c_str())); }
  void ResetTwoPlayerMenus() override {}
  void SetReturnStraightToRace() override { Log("straight to race"); }
  void SetReturnToChallengeSelect() override { Log("challenge select"); }

  void Log(const std::string& s) { log.push_back(s); }
  std::string Joined() const {
    std::string s;
    for (const std::string& l : log) s += (s.empty() ? "" : ", ") + l;
    return s;
  }

  int session = 20, type = 4, players = 1, pausedBy = 1, slots = 3;
  bool hasParadeSession = true, replaying = false, canPlayback = true, series = false, lastRace = false,
       paradeLap = false;
  float lap1 = 0.0f, lap2 = 0.0f, record = 0.0f;
  float forecast[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  uint32_t buttons1 = 0, buttons2 = 0;
  std::vector<std::string> log;
};

class RaceMenusTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    uiRaceLinks::Install(&m_race);
    m_table.Add("KEY_SURE", "A");
  }
  void TearDown() override {
    uiRaceLinks::Install(nullptr);
    GameUiTest::TearDown();
  }
  template <class T>
  T* Open(std::unique_ptr<T>& holder, const char* name) {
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
  static std::string Key(const uiScreenMenu& m) { return m.GetItemKey(m.GetSelectedItem()).c_str(); }
  // Down until the entry with the key is selected.
  template <class T>
  static void Reach(T* m, const char* key) {
    for (int i = 0; i < 10 && Key(*m) != key; ++i) m->ProcessInput(zdInput_Down, zdPlayer_1);
    ASSERT_EQ(key, Key(*m));
  }
  zorString m_name;
  RaceDouble m_race;
};

TEST_F(RaceMenusTest, PauseEntriesFollowTheSessionAndNoComesBackToTheSessionsItem) {
  const struct {
    int session;
    const char* visible;
    const char* item;  // the session's own item
    int mode;
  } cases[] = {
      {2, "1101100000", "KEY_PAUSE_ENDPRACTICE", 2},  {10, "1101010000", "KEY_PAUSE_ENDQUALIFY", 3},
      {12, "1101001000", "KEY_PAUSE_ENDWARM-UP", 4},  {20, "1011000100", "KEY_PAUSE_QUITRACE", 5},
      {13, "1000000000", "KEY_PAUSE_CONTINUE", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session);
    m_race.session = c.session;
    std::unique_ptr<uiScreenPauseMenu> holder;
    uiScreenPauseMenu* m = Open(holder, "PauseGP");
    ASSERT_EQ(10, m->GetMenuItemCount());
    EXPECT_EQ(c.visible, Visible(*m));
    EXPECT_EQ(0, m->GetSelectedItem()) << "every move-in starts on continue";
    if (c.mode == 0) {
      m->ProcessInput(zdInput_Down, zdPlayer_1);
      EXPECT_EQ(0, m->GetSelectedItem()) << "nothing else to reach";
      continue;
    }
    Reach(m, c.item);
    m_race.log.clear();
    EXPECT_STREQ("", m->ProcessInput(zdInput_Select, zdPlayer_1));
    EXPECT_EQ(c.mode, m->GetConfirmMode());
    EXPECT_EQ("0000000011", Visible(*m)) << "only yes and no";
    EXPECT_EQ("KEY_NO", Key(*m)) << "the question opens on no";
    // Rows 0, 2 and 3 under the header line 336.
    EXPECT_EQ(336.0f - 48.0f, m->GetConfirmTextPosition().y);
    EXPECT_EQ(336.0f - 115.0f, m->GetNormalPosition(8).y);
    EXPECT_EQ(336.0f - 150.0f, m->GetNormalPosition(9).y);
    // The pause button does nothing while asking.
    m_race.buttons1 = c_uiPauseButtonBit;
    EXPECT_STREQ("", m->ProcessInput(zdInput_None, zdPlayer_1));
    EXPECT_TRUE(m_race.log.empty()) << m_race.Joined();
    m_race.buttons1 = 0;
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ(0, m->GetConfirmMode());
    EXPECT_EQ(c.visible, Visible(*m));
    EXPECT_EQ(c.item, Key(*m));
    EXPECT_TRUE(m_race.log.empty()) << m_race.Joined();
  }
}

TEST_F(RaceMenusTest, PauseYesActsByQuestionAndVariant) {
  const struct {
    const char* screen;
    int session, type, players;
    bool series, parade;
    const char* item;
    const char* result;
    const char* log;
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
    m_race.replaying = std::string(c.screen) == "PauseReplay";
    std::unique_ptr<uiScreenPauseMenu> holder;
    uiScreenPauseMenu* m = Open(holder, c.screen);
    const float before = m->GetTransOutSpeed();
    Reach(m, c.item);
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    m->ProcessInput(zdInput_Up, zdPlayer_1);
    ASSERT_EQ("KEY_YES", Key(*m));
    m_race.log.clear();
    EXPECT_STREQ(c.result, m->ProcessInput(zdInput_Select, zdPlayer_1));
    EXPECT_EQ(c.log, m_race.Joined());
    EXPECT_EQ(c.outSpeed < 0.0f ? before : c.outSpeed, m->GetTransOutSpeed());
  }
}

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
  t->ProcessInput(zdInput_Select, zdPlayer_1);
  EXPECT_EQ("KEY_PAUSE_QUITTRIAL", Key(*t));
  EXPECT_EQ("1111100", Visible(*t));
}

TEST_F(RaceMenusTest, PauseButtonResumesForThePlayerWhoPausedAndTheCameraFollowsTheSelection) {
  std::unique_ptr<uiScreenPauseMenu> holder;
  uiScreenPauseMenu* m = Open(holder, "PauseGP");
  m->ProcessInput(zdInput_Down, zdPlayer_1);
  m->ProcessInput(zdInput_Up, zdPlayer_1);
  EXPECT_EQ("camera on, camera off", m_race.Joined());
  m_race.log.clear();
  m_race.pausedBy = 1;
  m_race.buttons2 = c_uiPauseButtonBit;
  EXPECT_STREQ("", m->ProcessInput(zdInput_Left, zdPlayer_1)) << "player 2 did not pause";
  m_race.buttons2 = 0;
  m_race.buttons1 = c_uiPauseButtonBit | 1u;
  EXPECT_STREQ("@exit", m->ProcessInput(zdInput_Cancel, zdPlayer_1));
  EXPECT_EQ("unpause 2, unpause 1", m_race.Joined());
  EXPECT_EQ(0.0f, m->GetTransOutSpeed());
  // Continue resumes every player.
  m_race.buttons1 = 0;
  m_race.pausedBy = 2;
  m_race.log.clear();
  EXPECT_STREQ("@exit", m->ProcessInput(zdInput_Select, zdPlayer_1));
  EXPECT_EQ("unpause -1", m_race.Joined());
}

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
    EXPECT_EQ(m->GetSelectedPosition(m->GetSelectedItem()).y, m->GetLeftArrow(0).y);
    if (!c.canPlayback && std::string(c.screen) != "PostRaceTimeTrial") {
      m->ProcessInput(zdInput_Up, zdPlayer_1);
      ASSERT_EQ("KEY_POSTRACE_MENU_WATCHREPLAY", Key(*m));
      m->ProcessInput(zdInput_Select, zdPlayer_1);
      EXPECT_TRUE(m_race.log.empty()) << "no replay to watch: " << m_race.Joined();
      EXPECT_FALSE(m->GetReplayOnInactive());
    }
  }
}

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
  m->ProcessInput(zdInput_Select, zdPlayer_1);
  EXPECT_EQ("go Empty, autosave", m_race.Joined());
}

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
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ(c.made ? "quit armed, go NameEntry" : "quit armed, go Empty, autosave", m_race.Joined());
    EXPECT_EQ(c.made, m->GetNewLapRecord());
    m->ExecTransition_MoveIn();
    EXPECT_FALSE(m->GetNewLapRecord()) << "move-in clears it";
  }
}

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
    m_race.log.clear();
    std::unique_ptr<uiScreenPostRaceMenu> holder;
    uiScreenPostRaceMenu* m = Open(holder, c.screen);
    Reach(m, c.item);
    const char* r = m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ(c.result, std::string(r ? r : "")) << "no string of its own: the base's answer";
    m->ExecTransition_Inactive();
    EXPECT_EQ(c.log, m_race.Joined());
  }
}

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
    for (int i = 0; i < 6; ++i) EXPECT_EQ(i != 4, m->IsItemDisabled(i)) << i;
    EXPECT_EQ(c.selected, Key(*m));
    EXPECT_EQ(0.0f, m->GetTransOutSpeed());
    if (c.session < 20) {
      m->ProcessInput(zdInput_Up, zdPlayer_1);
      m->ProcessInput(zdInput_Down, zdPlayer_1);
      EXPECT_EQ(c.selected, Key(*m)) << "nothing else can be reached";
    }
    const char* r = m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ(c.result, std::string(r ? r : ""));
    EXPECT_EQ(c.log, m_race.Joined());
    EXPECT_EQ(*c.result == '\0', m->IsConfirmShown());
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
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    m->ProcessInput(zdInput_Up, zdPlayer_1);
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ("go Empty, autosave", m_race.Joined());
  }
}

TEST_F(RaceMenusTest, SessionWeatherIconsFollowTheForecastsAndCancelShowsTheCircuit) {
  const struct {
    float max, top;
  } rows[] = {{0.0f, 75.0f},  {0.2499f, 75.0f}, {0.25f, 100.0f}, {0.43f, 0.0f},
              {0.5f, 25.0f},  {0.8299f, 25.0f}, {0.83f, 50.0f},  {1.0f, 50.0f}};
  for (const auto& r : rows) {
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
  const float tops[] = {75.0f, 0.0f, 25.0f, 50.0f};
  float x = -1.0f;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& icon = m->GetWeatherIcon(i + 1);
    EXPECT_FLOAT_EQ(tops[i] / 128.0f, icon.corners[0].v) << "no texture: the 32 x 128 atlas";
    EXPECT_FLOAT_EQ((tops[i] + 25.0f) / 128.0f, icon.corners[1].v);
    EXPECT_FLOAT_EQ(1.0f, icon.corners[1].u);
    EXPECT_FLOAT_EQ(m->GetNormalPosition(i + 1).y + 15.0f + 6.25f, icon.corners[0].y);
    EXPECT_FLOAT_EQ(icon.corners[0].y - 25.0f, icon.corners[1].y);
    EXPECT_FLOAT_EQ(icon.corners[0].x + 32.0f, icon.corners[1].x);
    if (i) EXPECT_EQ(x, icon.corners[0].x) << "one column right of the widest entry";
    x = icon.corners[0].x;
  }
  EXPECT_GT(x, 320.0f + 10.0f);
  // Cancel asks for the circuit view; it opens on the next call and comes back.
  const char* r = m->ProcessInput(zdInput_Cancel, zdPlayer_1);
  EXPECT_NE("%SessionShow", std::string(r ? r : ""));
  EXPECT_STREQ("%SessionShow", m->ProcessInput(zdInput_None, zdPlayer_1));
  r = m->ProcessInput(zdInput_None, zdPlayer_1);
  EXPECT_EQ("", std::string(r ? r : "")) << "once";
  uiScreenSessionShow show;
  EXPECT_STREQ("@pop", show.ProcessInput(zdInput_Cancel, zdPlayer_1));
}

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
  for (const auto& c : cases)
    EXPECT_EQ(c.to, N::Move(c.from, c.input)) << c.from << " way " << int(c.input);
}

TEST_F(RaceMenusTest, NameEntryTakesTenCharactersAndEndsWithTheLastPlayer) {
  const float delay = g_uiFrameDelayBetweenProcessedInput;
  m_race.lap1 = 80.0f;
  m_race.record = 90.0f;
  {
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
    for (int i = 0; i < 5; ++i) m->ProcessInput(zdInput_Select, zdPlayer_1);
    m->ProcessInput(zdInput_Up, zdPlayer_1);  // to END
    m->ProcessInput(zdInput_Left, zdPlayer_1);  // to SPACE
    for (int i = 0; i < 4; ++i) m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ("ABKKKKK   ", std::string(m->GetEnteredName(1).c_str())) << "ten, spaces counting";
    m->ProcessInput(zdInput_Left, zdPlayer_1);  // to BACK
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ("ABKKKKK ", std::string(m->GetEnteredName(1).c_str()));
    m->ProcessInput(zdInput_Left, zdPlayer_1);  // to END
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_EQ("record 1 ABKKKKK , go Empty, autosave", m_race.Joined());
    EXPECT_FALSE(m->Qualifies(1));
    m_race.log.clear();
    m->ProcessInput(zdInput_Select, zdPlayer_1);
    EXPECT_TRUE(m_race.log.empty()) << "confirmed once";
    m->ExecTransition_Inactive();
    EXPECT_EQ(12.0f, g_uiFrameDelayBetweenProcessedInput);
  }
  // Two qualifying players: the first to confirm does not end the screen.
  m_race.players = 2;
  m_race.lap2 = 85.0f;
  m_race.log.clear();
  std::unique_ptr<uiScreenNameEntry> holder;
  uiScreenNameEntry* m = Open(holder, "NameEntry");
  ASSERT_TRUE(m->Qualifies(1) && m->Qualifies(2));
  m->ProcessInput(zdInput_Select, zdPlayer_2);
  EXPECT_EQ("record 2 C", m_race.Joined());
  m->ProcessInput(zdInput_Select, zdPlayer_1);
  EXPECT_EQ("record 2 C, record 1 AB, go Empty, autosave", m_race.Joined());
  // A lap equal to the slowest record does not qualify.
  m_race.lap1 = m_race.lap2 = 90.0f;
  m->ExecTransition_MoveIn();
  EXPECT_FALSE(m->Qualifies(1) || m->Qualifies(2));
  g_uiFrameDelayBetweenProcessedInput = delay;
}

TEST_F(RaceMenusTest, TheRaceScreensRegisterByTheirTypeNames) {
  void (*const before)(zdFactory<zdScreen>&) = uiSystem::s_addGameScreens;
  uiInstallGameScreens();
  {
    uiSystem ui;
    ui.Startup(nullptr);
    zdFactory<zdScreen>& f = *ui.GetScreenFactory();
    const char* const names[] = {"UIScreenPauseMenu", "UIScreenPostRaceMenu", "UIScreenNameEntry",
                                 "UIScreenSessionMenu", "UIScreenSessionShow"};
    for (const char* name : names) {
      std::unique_ptr<zdScreen> s(f.Create(name));
      ASSERT_NE(nullptr, s) << name;
      EXPECT_STREQ(name, s->GetType());
    }
  }
  uiSystem::s_addGameScreens = before;
}

}  // namespace
