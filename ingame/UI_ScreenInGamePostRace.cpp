#include "ingame/UI_ScreenInGamePostRace.h"

#include "ingame/UI_RaceLinks.h"
#include "sound/RE_UISoundManager.h"
#include "ui/NV_StringTable.h"

const char* const uiScreenPostRaceMenu::Type = "UIScreenPostRaceMenu";

namespace {

enum Variant { Variant_None, Variant_Race, Variant_Championship, Variant_TimeTrial, Variant_World };

Variant VariantOf(const zorString& name) {
  if (name == "PostRace") return Variant_Race;
  if (name == "PostRaceChampionship") return Variant_Championship;
  if (name == "PostRaceTimeTrial") return Variant_TimeTrial;
  if (name == "PostRaceZ8World") return Variant_World;
  return Variant_None;
}

bool IsSeries(Variant v) { return v == Variant_Championship || v == Variant_World; }

}  // namespace

uiScreenPostRaceMenu::uiScreenPostRaceMenu()
    : m_confirmMode(0),
      m_confirmTextPosition(0.0f, 0.0f),
      m_replayOnInactive(false),
      m_restartOnInactive(false),
      m_newLapRecord(false) {}

uiScreenPostRaceMenu::~uiScreenPostRaceMenu() {}

void uiScreenPostRaceMenu::LoadResources() {
  static const char* const c_race[] = {"KEY_POSTRACE_MENU_WATCHREPLAY", "KEY_POSTRACE_MENU_RACEAGAIN",
                                       "KEY_POSTRACE_MENU_QUIT", "KEY_YES", "KEY_NO"};
  static const char* const c_championship[] = {
      "KEY_POSTRACE_MENU_WATCHREPLAY", "KEY_POSTRACE_CHAMPIONSHIP_CONTINUECHAMPIONSHIP",
      "KEY_POSTRACE_CHAMPIONSHIP_QUITCHAMPIONSHIP", "KEY_POSTRACE_NEXT", "KEY_YES", "KEY_NO"};
  static const char* const c_timeTrial[] = {"KEY_POSTRACE_TIMETRIAL_TRYAGAIN", "KEY_POSTRACE_MENU_QUIT", "KEY_YES",
                                            "KEY_NO"};
  static const char* const c_world[] = {"KEY_POSTRACE_MENU_WATCHREPLAY", "KEY_CHALLENGE_CONTINUE",
                                        "KEY_CHALLENGE_QUIT",            "KEY_POSTRACE_NEXT",
                                        "KEY_YES",                       "KEY_NO"};
  const Variant v = VariantOf(GetName());
  const char* const* keys = nullptr;
  int count = 0;
  const char* title = "KEY_POSTRACE_MENU_HEADING";
  switch (v) {
    case Variant_Race: keys = c_race, count = 5; break;
    case Variant_Championship: keys = c_championship, count = 6; break;
    case Variant_TimeTrial: keys = c_timeTrial, count = 4, title = "KEY_POSTRACE_TIMETRIAL_HEADING"; break;
    case Variant_World: keys = c_world, count = 6; break;
    default: break;
  }
  if (keys) {
    SetUp(title, "KEY_NULL", true, true);
    for (int i = 0; i < count; ++i) AddMenuItem(i, keys[i]);
    SetMenuItemCount(count);
    SelectMenuItem(0);
  }
  m_confirmText = zorString(
      nuvesh::stringtable::StringTable_String("KEY_SURE", nuvesh::stringtable::GetDefaultStringTable()));
  uiScreenMenu::LoadResources();
}

void uiScreenPostRaceMenu::UnloadResources() { uiScreenMenu::UnloadResources(); }

void uiScreenPostRaceMenu::ApplyLastRaceHiding() {
  if (!IsSeries(VariantOf(GetName())) || m_itemCount < 4) return;
  const bool last = uiRaceLinks::Get().IsLastMetaRace();
  m_itemHidden[1] = m_itemHidden[2] = last;
  m_itemHidden[3] = !last;
  SetMenuYs();
}

void uiScreenPostRaceMenu::ExecTransition_MoveIn() {
  uiScreenMenu::ExecTransition_MoveIn();
  for (int i = 0; i < c_maxItems; ++i) m_itemHidden[i] = false;
  if (m_itemCount >= 2) m_itemHidden[m_itemCount - 1] = m_itemHidden[m_itemCount - 2] = true;
  ApplyLastRaceHiding();
  if (!uiRaceLinks::Get().CanPlayback()) {
    const int i = NextAbleMenuItem(2);
    if (i >= 0 && i < m_itemCount) {
      SelectMenuItem(i);
      PlaceArrows(i);
    }
  }
  m_confirmMode = 0;
  const float w = m_selectedFont ? m_selectedText.GetLength(m_confirmText.c_str(), nullptr) : 0.0f;
  m_confirmTextPosition.x = m_screenWidth / 2.0f - w / 2.0f;
  m_replayOnInactive = m_restartOnInactive = m_newLapRecord = false;
}

void uiScreenPostRaceMenu::DisplayConfirm() {
  if (m_itemCount < 2) return;
  for (int i = 0; i < c_maxItems; ++i) m_itemHidden[i] = true;
  const int yes = m_itemCount - 2, no = m_itemCount - 1;
  m_itemHidden[yes] = m_itemHidden[no] = false;
  m_confirmTextPosition.y = m_headerLineY - 35.0f - 10.0f - c_MenuSliderSelectedExtraHeight;
  m_normalPositions[yes].y = m_headerLineY - 105.0f - 10.0f;
  m_selectedPositions[yes].y = m_normalPositions[yes].y - c_MenuSliderSelectedExtraHeight;
  m_normalPositions[no].y = m_headerLineY - 140.0f - 10.0f;
  m_selectedPositions[no].y = m_normalPositions[no].y - c_MenuSliderSelectedExtraHeight;
  SelectMenuItem(no);
  PlaceArrows(no);
}

void uiScreenPostRaceMenu::Render() {
  uiScreenMenu::Render();
  if (m_confirmMode != 0 && m_selectedFont)
    m_selectedText.RenderImmediate(m_confirmText.c_str(), m_confirmTextPosition, 0.0f);
}

void uiScreenPostRaceMenu::ExecTransition_Inactive() {
  uiRaceLinks& links = uiRaceLinks::Get();
  if (m_replayOnInactive) {
    if (links.GetCurrentSessionID() == 20)
      links.ReplayCurrentSession();
    else
      links.ReplayLastSession();
    m_replayOnInactive = false;
  }
  if (m_restartOnInactive) {
    links.RestartRace();
    m_restartOnInactive = false;
  }
}

void uiScreenPostRaceMenu::MoveSelection(int direction) {
  const int i = NextAbleMenuItem(direction);
  if (i < 0 || i > m_itemCount - 1) return;
  SelectMenuItem(i);
  PlaceArrows(i);
  if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlayChangeValueSound();
}

void uiScreenPostRaceMenu::LeavePlay() {
  uiRaceLinks& links = uiRaceLinks::Get();
  if (m_newLapRecord) {
    links.GoToScreen("NameEntry");
  } else {
    links.GoToScreen("Empty");
    links.TriggerAutoSaveAndQuit();
  }
}

const char* uiScreenPostRaceMenu::Choose() {
  uiRaceLinks& links = uiRaceLinks::Get();
  const Variant v = VariantOf(GetName());
  const zorString& key = m_itemKeys[m_selectedItem];
  if (v != Variant_TimeTrial && key == "KEY_POSTRACE_MENU_WATCHREPLAY") {
    if (!links.CanPlayback()) return nullptr;
    m_outSpeed = 4.0f;
    links.SetFader(0.5f, 1.0f, 1.0f / 30.0f);
    m_replayOnInactive = true;
    links.FadeToSession(32, true);
    return "@exit";
  }
  if (v == Variant_Race && key == "KEY_POSTRACE_MENU_RACEAGAIN") {
    const int type = links.GetMetaGameType();
    links.StopRaceSounds();
    if (links.IsParadeLapEnabled() && (type == 4 || type == 15)) {
      links.FadeToSession(14, true);
      m_outSpeed = 3.4f;
      return type == 15 ? "%FuelAndTyreSelect2P" : "%FuelAndTyreSelect";
    }
    links.FadeToSession(20, true);
    m_outSpeed = 4.0f;
    return "@exit";
  }
  if (v == Variant_TimeTrial && key == "KEY_POSTRACE_TIMETRIAL_TRYAGAIN") {
    m_restartOnInactive = true;
    links.FadeToSession(32, true);
    m_outSpeed = 4.0f;
    return "@exit";
  }
  if ((v == Variant_Race && key == "KEY_POSTRACE_MENU_QUIT") ||
      (v == Variant_Championship && key == "KEY_POSTRACE_CHAMPIONSHIP_QUITCHAMPIONSHIP") ||
      (v == Variant_TimeTrial && key == "KEY_POSTRACE_MENU_QUIT") || (v == Variant_World && key == "KEY_CHALLENGE_QUIT")) {
    m_confirmMode = 5;
    DisplayConfirm();
    return nullptr;
  }
  if ((v == Variant_Championship && key == "KEY_POSTRACE_CHAMPIONSHIP_CONTINUECHAMPIONSHIP") ||
      (v == Variant_World && key == "KEY_CHALLENGE_CONTINUE")) {
    links.SetReturnStraightToRace();
    LeavePlay();
    return nullptr;
  }
  if (IsSeries(v) && key == "KEY_POSTRACE_NEXT") {
    if (v == Variant_World) links.SetReturnToChallengeSelect();
    LeavePlay();
  }
  return nullptr;
}

const char* uiScreenPostRaceMenu::ProcessInput(zdInput input, zdPlayer player) {
  if (input == zdInput_Up || input == zdInput_Down) {
    MoveSelection(input == zdInput_Up ? 1 : 2);
  } else if (input == zdInput_Select && m_selectedItem >= 0 && m_selectedItem < m_itemCount) {
    if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlaySelectSound();
    if (m_confirmMode == 0) {
      if (uiNewLapRecord(uiRaceLinks::Get())) m_newLapRecord = true;
      if (const char* r = Choose()) return r;
    } else {
      const zorString& key = m_itemKeys[m_selectedItem];
      if (key == "KEY_YES") {
        // Armed only once the player has said yes: after no, a later quit
        // elsewhere must still go back to the front end.
        if (VariantOf(GetName()) == Variant_Race) uiRaceLinks::Get().EnableQuitAfterFadeOut();
        LeavePlay();
      } else if (key == "KEY_NO") {
        m_confirmMode = 0;
        for (int i = 0; i < c_maxItems; ++i) m_itemHidden[i] = false;
        m_itemHidden[m_itemCount - 1] = m_itemHidden[m_itemCount - 2] = true;
        if (IsSeries(VariantOf(GetName()))) {
          SelectMenuItem(m_itemCount - 4);
          ApplyLastRaceHiding();
        } else {
          SelectMenuItem(m_itemCount - 3);
        }
        PlaceArrows(m_selectedItem);
      }
    }
  }
  return uiScreen::ProcessInput(input, player);
}

void AddFactoryMethod_uiScreenPostRaceMenu(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenPostRaceMenu>(factory);
}
