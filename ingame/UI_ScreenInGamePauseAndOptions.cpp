/*
 * Runs the pause menu for a GP session, a time trial or a replay, chosen by the screen's name.
 * ProcessInput normally moves the selection and hands a select to Choose; once Choose has raised a
 * question, m_confirmMode limits the input to YES and NO. YES leads to Answer, which carries out
 * the decision and picks the next screen, while NO brings the menu back. Results travel as
 * strings: a screen name after %, "@exit", or an empty string when no change is asked for.
 * Restarting a replay waits in m_replayOnInactive until the screen is inactive.
 */
#include "ingame/UI_ScreenInGamePauseAndOptions.h"

#include "ingame/UI_RaceLinks.h"
#include "sound/RE_UISoundManager.h"
#include "ui/NV_StringTable.h"
#include "ui/ZD_System.h"

const char* const uiScreenPauseMenu::Type = "UIScreenPauseMenu";

namespace {

// The order matters: SetUpPauseGPItems addresses the first eight entries by position, and the last
// two of each table must be YES and NO, which other methods find by counting back from the end.
const char* const c_gpKeys[] = {"KEY_PAUSE_CONTINUE",    "KEY_PAUSE_PITS",       "KEY_PAUSE_RESTART",
                                "KEY_IG_AUDIO_OPTIONS",  "KEY_PAUSE_ENDPRACTICE", "KEY_PAUSE_ENDQUALIFY",
                                "KEY_PAUSE_ENDWARM-UP",  "KEY_PAUSE_QUITRACE",   "KEY_YES",
                                "KEY_NO"};
const char* const c_ttKeys[] = {"KEY_PAUSE_CONTINUE",   "KEY_PAUSE_PITS", "KEY_PAUSE_RESTART", "KEY_IG_AUDIO_OPTIONS",
                                "KEY_PAUSE_QUITTRIAL", "KEY_YES",        "KEY_NO"};
const char* const c_replayKeys[] = {"KEY_PAUSE_REPLAY_CONTINUEREPLAY", "KEY_PAUSE_REPLAY_RESTARTREPLAY",
                                    "KEY_PAUSE_REPLAY_QUITREPLAY", "KEY_YES", "KEY_NO"};

enum Variant { Variant_None, Variant_GP, Variant_TT, Variant_Replay };

// The comparison is exact, and another name gives Variant_None, for which LoadResources adds no
// items.
Variant VariantOf(const zorString& name) {
  if (name == "PauseGP") return Variant_GP;
  if (name == "PauseTT") return Variant_TT;
  if (name == "PauseReplay") return Variant_Replay;
  return Variant_None;
}

void PlaySelect() {
  if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlaySelectSound();
}

void PlayChange() {
  if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlayChangeValueSound();
}

}  // namespace

uiScreenPauseMenu::uiScreenPauseMenu()
    : m_confirmMode(Confirm_None), m_confirmTextPosition(0.0f, 0.0f), m_replayOnInactive(false) {}

uiScreenPauseMenu::~uiScreenPauseMenu() {}

void uiScreenPauseMenu::LoadResources() {
  const Variant v = VariantOf(GetName());
  const char* const* keys = v == Variant_GP ? c_gpKeys : v == Variant_TT ? c_ttKeys : c_replayKeys;
  // These counts must match the lengths of the tables, since a larger one would read past the end.
  // For Variant_None the pointer falls back to the replay table, but a count of 0 keeps it from
  // being used.
  const int count = v == Variant_GP ? 10 : v == Variant_TT ? 7 : v == Variant_Replay ? 5 : 0;
  if (count > 0) {
    SetUp("KEY_PAUSE_HEADING", "KEY_NULL", true, true);
    AddMenuItems(keys, count);
  }
  m_confirmText = uiLocalised("KEY_SURE");
  uiScreenMenu::LoadResources();
}

void uiScreenPauseMenu::UnloadResources() { uiScreenMenu::UnloadResources(); }

// Shows the entries that suit the current session, one digit per entry. Session 20 has 10110001,
// so continue, restart, audio and quit are visible, while pits and the three end entries are
// hidden.
void uiScreenPauseMenu::SetUpPauseGPItems() {
  // Flags up to index 9 are written below, so a shorter list is left alone.
  if (m_itemCount < 10) return;
  const int session = uiRaceLinks::Get().GetCurrentSessionID();
  // Per entry: continue, pits, restart, audio, end practice, end qualifying,
  // end warm-up, quit.
  static const struct {
    int session;
    const char* visible;
    int select;
  } c_rows[] = {
      {2, "11011000", 4},
      {10, "11010100", 5},
      {12, "11010010", 6},
      {20, "10110001", 7},
  };
  // A session without a row in the table offers nothing but continue.
  const char* visible = "10000000";
  int select = 0;
  for (const auto& r : c_rows)
    if (r.session == session) visible = r.visible, select = r.select;
  for (int i = 0; i < 8; ++i) m_itemHidden[i] = visible[i] != '1';
  m_itemHidden[8] = m_itemHidden[9] = true;
  // Selects the entry that ends the session, which is where the cursor should be after a NO.
  // ExecTransition_MoveIn overrides this with entry 0.
  SelectMenuItem(select);
}

void uiScreenPauseMenu::ExecTransition_MoveIn() {
  // Removes what an earlier question or session left hidden; the entries that must not show are
  // then hidden again below.
  for (int i = 0; i < c_maxItems; ++i) m_itemHidden[i] = false;
  if (VariantOf(GetName()) == Variant_GP) {
    SetUpPauseGPItems();
    SelectMenuItem(0);
  }
  if (m_itemCount >= 2) m_itemHidden[m_itemCount - 1] = m_itemHidden[m_itemCount - 2] = true;
  m_confirmMode = Confirm_None;
  const float w = m_selectedFont ? m_selectedText.GetLength(m_confirmText.c_str(), nullptr) : 0.0f;
  // Only the x set here lasts, because DisplayConfirm gives the text a new height before the
  // question is drawn.
  m_confirmTextPosition = mlVector2D(m_screenWidth / 2.0f - w / 2.0f, m_headerLineY - 100.0f);
  m_replayOnInactive = false;
  uiScreenMenu::ExecTransition_MoveIn();
}

// Turns the menu into a question by hiding all entries except YES and NO and moving those to 115
// and 150 below the header line. It does not set m_confirmMode; Choose does that just before
// calling it.
void uiScreenPauseMenu::DisplayConfirm() {
  if (m_itemCount < 2) return;
  for (int i = 0; i < c_maxItems; ++i) m_itemHidden[i] = true;
  const int yes = m_itemCount - 2, no = m_itemCount - 1;
  m_itemHidden[yes] = m_itemHidden[no] = false;
  m_normalPositions[yes].y = m_headerLineY - 105.0f - 10.0f;
  m_selectedPositions[yes].y = m_normalPositions[yes].y - c_MenuSliderSelectedExtraHeight;
  m_normalPositions[no].y = m_headerLineY - 140.0f - 10.0f;
  m_selectedPositions[no].y = m_normalPositions[no].y - c_MenuSliderSelectedExtraHeight;
  // NO is selected first, so a second select in a row cancels instead of confirming.
  SelectMenuItem(no);
  PlaceArrows(no);
  m_confirmTextPosition.y = m_headerLineY - 35.0f - 10.0f - c_MenuSliderSelectedExtraHeight;
}

void uiScreenPauseMenu::Render() {
  uiScreenMenu::Render();
  if (m_confirmMode != Confirm_None && m_selectedFont)
    m_selectedText.RenderImmediate(m_confirmText.c_str(), m_confirmTextPosition, 0.0f);
}

void uiScreenPauseMenu::ExecTransition_Inactive() {
  // The replay is started here and not in Answer, so that it begins only when the screen has
  // become inactive. Clearing the flag first means one restart leads to one replay.
  if (m_replayOnInactive) {
    m_replayOnInactive = false;
    uiRaceLinks::Get().ReplayCurrentSession();
  }
}

// The direction is 1 for up and 2 for down. If no index within the list comes back, selection and
// arrows stay put and no sound plays.
void uiScreenPauseMenu::MoveSelection(int direction) {
  const int i = NextAbleMenuItem(direction);
  if (i < 0 || i > m_itemCount - 1) return;
  SelectMenuItem(i);
  PlaceArrows(i);
  PlayChange();
}

void uiScreenPauseMenu::PauseCameraRule() {
  uiRaceLinks& links = uiRaceLinks::Get();
  // Entry 0 is continue in each of the three tables, so the pause camera is on for other entries
  // and off for continue. During a replay the setting is left untouched.
  if (!links.IsSessionReplaying()) links.SetPauseCamera(m_selectedItem != 0);
}

// Tries the players in order and unpauses on behalf of one whose pause button is down. If the game
// is still paused afterwards, the search goes on with the next player.
const char* uiScreenPauseMenu::PauseButtonRule() {
  uiRaceLinks& links = uiRaceLinks::Get();
  const int players = links.GetNumPlayers();
  for (int p = 1; p <= players; ++p) {
    if ((links.GetButtonsDown(p) & c_uiPauseButtonBit) == 0) continue;
    m_outSpeed = 0.0f;
    links.UnPause(p, 1);
    if (!links.IsPaused()) return "@exit";
  }
  return "";
}

const char* uiScreenPauseMenu::Result(const zorString& name) {
  // The caller receives a bare pointer, so the text is kept in a member; a temporary string would
  // be gone before it is read. The next call replaces it.
  m_result = name;
  return m_result.c_str();
}

// Decides by key and not by position, since entry 4 ends practice in a GP session but quits in a
// time trial. When handled comes back false, ProcessInput ignores the result and goes on to
// PauseButtonRule.
const char* uiScreenPauseMenu::Choose(zdPlayer player, bool* handled) {
  *handled = true;
  uiRaceLinks& links = uiRaceLinks::Get();
  const Variant v = VariantOf(GetName());
  if (m_selectedItem < 0 || m_selectedItem >= m_itemCount) return "";
  const zorString& key = m_itemKeys[m_selectedItem];
  if ((v != Variant_Replay && key == "KEY_PAUSE_CONTINUE") ||
      (v == Variant_Replay && key == "KEY_PAUSE_REPLAY_CONTINUEREPLAY")) {
    m_outSpeed = 0.0f;
    links.UnPause(-1, 1);
    return "@exit";
  }
  if (v != Variant_Replay && key == "KEY_PAUSE_PITS") {
    // Player 2's car is chosen only when player 2 made the choice in a GP session; otherwise it is
    // player 1's.
    const int p = v == Variant_GP && player == zdPlayer_2 ? 2 : 1;
    links.PlaceCarInGarage(p);
    links.StopReplayRecording(false);
    links.UnPause(-1, 1);
    if (v == Variant_GP && links.GetPlayerEntrantCount() >= 2) {
      links.OpenTwoPlayerCarSetUp(p);
      *handled = false;
      return "";
    }
    return "%PitMenu";
  }
  if ((v != Variant_Replay && key == "KEY_PAUSE_RESTART") ||
      (v == Variant_Replay && key == "KEY_PAUSE_REPLAY_RESTARTREPLAY")) {
    // Nothing is restarted yet. The mode records what was asked, and Answer acts on it after YES.
    m_confirmMode = Confirm_Restart;
    DisplayConfirm();
    return "";
  }
  if (v != Variant_Replay && key == "KEY_IG_AUDIO_OPTIONS") {
    zdState state = GetState();
    state.SetFlags(1);
    if (m_system) m_system->PushState(state);
    return "%InGameOptionsAudioVideo";
  }
  static const struct {
    Variant variant;
    const char* key;
    ConfirmMode mode;
  } c_questions[] = {
      {Variant_GP, "KEY_PAUSE_ENDPRACTICE", Confirm_EndPractice},
      {Variant_GP, "KEY_PAUSE_ENDQUALIFY", Confirm_EndQualifying},
      {Variant_GP, "KEY_PAUSE_ENDWARM-UP", Confirm_EndWarmUp},
      {Variant_GP, "KEY_PAUSE_QUITRACE", Confirm_Quit},
      {Variant_TT, "KEY_PAUSE_QUITTRIAL", Confirm_Quit},
      {Variant_Replay, "KEY_PAUSE_REPLAY_QUITREPLAY", Confirm_Quit},
  };
  // Variant and key must both match. Three entries share Confirm_Quit, which is why Answer looks
  // at the variant before the mode.
  for (const auto& q : c_questions)
    if (q.variant == v && key == q.key) {
      m_confirmMode = q.mode;
      DisplayConfirm();
      return "";
    }
  *handled = false;
  return "";
}

// Carries out the confirmed question. m_confirmMode is read but not reset here, so the question
// text keeps being drawn until the next ExecTransition_MoveIn clears it.
const char* uiScreenPauseMenu::Answer() {
  uiRaceLinks& links = uiRaceLinks::Get();
  const Variant v = VariantOf(GetName());
  m_cancel = false;
  SetButtonPositions();
  if (v == Variant_GP) {
    switch (m_confirmMode) {
      case Confirm_Restart:
        links.ResetTwoPlayerMenus();
        // With a parade lap the restart goes through session 14 and the fuel and tyre choice, in
        // its two-player form for two or more entrants. Without one it goes straight to session 20
        // and needs no further screen.
        if (links.IsParadeLapEnabled() && links.HasSession(14)) {
          links.FadeToSession(14, true);
          m_outSpeed = 3.4f;
          return links.GetPlayerEntrantCount() >= 2 ? "%FuelAndTyreSelect2P" : "%FuelAndTyreSelect";
        }
        links.FadeToSession(20, true);
        m_outSpeed = 4.0f;
        return "@exit";
      case Confirm_EndPractice:
      case Confirm_EndWarmUp:
        links.ResetTwoPlayerMenus();
        links.FadeToSession(m_confirmMode == Confirm_EndPractice ? 9 : 13, true);
        m_outSpeed = 4.0f;
        return "%SessionGP";
      case Confirm_EndQualifying:
        links.ResetTwoPlayerMenus();
        // Ending qualifying retires player 1 to the pits, if there is a player entrant, and starts
        // no session fade, unlike ending practice or warm-up.
        if (links.GetPlayerEntrantCount() > 0) links.RetirePlayerToPits(1);
        return "%PostRaceRaceStandings";
      case Confirm_Quit: {
        links.ResetTwoPlayerMenus();
        m_outSpeed = 4.0f;
        const int type = links.GetMetaGameType();
        // A race series or meta game type 1 or 4 goes to the standings without a fade; otherwise
        // session 21 is faded to and the links name the next screen.
        if (links.IsRaceSeries() || type == 1 || type == 4) return "%PostRaceRaceStandings";
        links.FadeToSession(21, true);
        return Result(links.GetPostRaceScreenName());
      }
      default: return "";
    }
  }
  if (v == Variant_TT) {
    if (m_confirmMode == Confirm_Restart) {
      links.FadeToSession(20, true);
      m_outSpeed = 4.0f;
      return "@exit";
    }
    if (m_confirmMode == Confirm_Quit) {
      links.FadeToSession(21, true);
      m_outSpeed = 4.0f;
      return "%PostRaceTimeTrialStandings";
    }
    return "";
  }
  if (v == Variant_Replay) {
    if (m_confirmMode == Confirm_Restart) {
      // Only noted here; ExecTransition_Inactive starts the replay.
      m_replayOnInactive = true;
      m_outSpeed = 4.0f;
      links.SetFader(0.5f, 1.0f, 1.0f / 30.0f);
      links.FadeToSession(32, true);
      return "@exit";
    }
    if (m_confirmMode == Confirm_Quit) {
      links.StopReplayPlayback();
      links.FadeToSession(21, true);
      m_outSpeed = 4.0f;
      return links.GetMetaGameType() == 2 ? "%PostRaceChampionship" : Result(links.GetPostRaceScreenName());
    }
  }
  return "";
}

const char* uiScreenPauseMenu::ProcessInput(zdInput input, zdPlayer player) {
  // While a question is open this branch returns in every case, so neither the pause button nor
  // the camera rule has any effect until it is answered.
  if (m_confirmMode != Confirm_None) {
    if (input == zdInput_Up || input == zdInput_Down) {
      MoveSelection(input == zdInput_Up ? 1 : 2);
    } else if (input == zdInput_Select && m_selectedItem >= 0 && m_selectedItem < m_itemCount) {
      PlaySelect();
      const zorString& key = m_itemKeys[m_selectedItem];
      if (key == "KEY_YES") return Answer();
      if (key == "KEY_NO") {
        m_confirmMode = Confirm_None;
        for (int i = 0; i < c_maxItems; ++i) m_itemHidden[i] = false;
        m_itemHidden[m_itemCount - 1] = m_itemHidden[m_itemCount - 2] = true;
        // Counting back three gives the last entry before YES and NO: 4 for a time trial, 2 for a
        // replay. In a GP session the next line replaces both the selection and the visible
        // entries, so it has to come after the flags are reset.
        SelectMenuItem(m_itemCount - 3);
        if (VariantOf(GetName()) == Variant_GP) SetUpPauseGPItems();
        PlaceArrows(m_selectedItem);
      }
    }
    return "";
  }
  // The move comes before the camera rule, which therefore sees the newly selected entry.
  if (input == zdInput_Up || input == zdInput_Down) MoveSelection(input == zdInput_Up ? 1 : 2);
  if (input == zdInput_None || input == zdInput_Up || input == zdInput_Down) PauseCameraRule();
  if (input == zdInput_Select) {
    PlaySelect();
    bool handled = false;
    const char* r = Choose(player, &handled);
    if (handled) return r;
  }
  // Reached for any input that Choose did not settle, including none at all, so the pause button
  // is checked on those calls too.
  return PauseButtonRule();
}

void AddFactoryMethod_uiScreenPauseMenu(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenPauseMenu>(factory);
}
