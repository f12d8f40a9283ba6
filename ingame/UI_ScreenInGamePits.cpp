/*
 * Runs the menus of a car standing in the pits, turning button input into screen commands and into
 * calls on uiPitLinks, which leads to the race, its clock and the player's car. The pit stop
 * screen copies tyres, wing and fuel from the car's workshop into row values on moving in, lets
 * input change those values, and writes them back on moving out. The pit menu and the watch screen
 * test for a pause before they look at other input, and show a pause form while it lasts. Both
 * push their own state before opening another screen.
 */
#include "ingame/UI_ScreenInGamePits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "car/RE_Car.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "foundation/ZOR_Debug.h"
#include "ingame/UI_PitLinks.h"
#include "race/MG_PitStops.h"
#include "sound/RE_UISoundManager.h"
#include "ui/NV_StringTable.h"
#include "ui/UI_Layouts.h"
#include "ui/ZD_System.h"

const char* const uiScreenInGamePitStop::Type = "UIScreenInGamePitStop";
const char* const uiScreenMiscMenu::Type = "UIScreenMiscMenu";
const char* const uiScreenWatch::Type = "UIScreenWatch";

namespace {

// LoadResources makes this option 0 of the tyre row, ahead of the four compounds.
// ExecTransition_MoveOut compares the shown key with the compound keys alone, so this one matches
// none and leaves the tyres as they are.
const char* const c_noTyreChangeKey = "KEY_PITSTOP_TYRESLIST_0";
// The order is shared with c_tyreCompounds and with the switch in
// uiScreenInGamePitStop::ExecTransition_MoveIn, so the three change together. Index 1 here is
// soft: option 2 on the row, compound 0 in the car.
const char* const c_tyreKeys[] = {"KEY_TYRE_SELECT_HARD", "KEY_TYRE_SELECT_SOFT", "KEY_TYRE_SELECT_WET",
                                  "KEY_TYRE_SELECT_INTER"};
// Compounds: 0 soft, 1 hard, 2 wet, 3 intermediate; by the keys above.
const reTyreType c_tyreCompounds[] = {1, 0, 2, 3};

const char* const c_empty = "";

reUISoundManager* Sounds() { return reUISoundManager::s_instance; }

}  // namespace

// --- the one-player pit stop

uiScreenInGamePitStop::uiScreenInGamePitStop() : m_maxFuelLap(0), m_minFuelLap(0) {}
uiScreenInGamePitStop::~uiScreenInGamePitStop() {}

int32_t uiScreenInGamePitStop::PitLap(float progress) { return int32_t(progress - 0.5f) + 1; }

void uiScreenInGamePitStop::LoadResources() {
  if (GetName() == "PitStop") {
    SetUp("KEY_PITSTOP_HEADING", "KEY_INSTRUCTION2", true, true);
    AddMenuItem(Row_Done, "KEY_PITS_SETUP_DONE", 1, ItemType_Action);
    AddMenuItem(Row_Tyres, "KEY_WORKSHOP_TT", 5, ItemType_List);
    // The eleven steps, 0 to 10, are wing levels in tenths. The conversions in both transitions
    // and the cap of 10 in ProcessInput rest on this count.
    AddMenuItem(Row_Wing, "KEY_WORKSHOP_W", 11, ItemType_Slider);
    // The range of this row comes from m_minFuelLap and m_maxFuelLap, not from an option count.
    AddMenuItem(Row_Fuel, "KEY_PITSTOP_FUELFILLTOLAP", 1, ItemType_Number);
    AddMenuItemOption(Row_Tyres, 0, c_noTyreChangeKey);
    for (int i = 0; i < 4; ++i) AddMenuItemOption(Row_Tyres, i + 1, c_tyreKeys[i]);
    AddMenuItemOptionDesc(Row_Wing, "KEY_WORKSHOP_LO", "KEY_WORKSHOP_HI");
    SetMenuItemCount(4);
  }
  uiScreenOptionsMenu2Row::LoadResources();
}

void uiScreenInGamePitStop::UnloadResources() { uiScreenOptionsMenu2Row::UnloadResources(); }

// Sets the lower and upper edge of both arrow quads from the label's height and leaves their x
// alone. A row outside the tables is ignored, as it would index past m_labelPositions.
void uiScreenInGamePitStop::MoveArrowsTo(int row) {
  if (row < 0 || row >= c_maxItems) return;
  const float low = m_labelPositions[row].y - c_ArrowPixelDownOffset;
  for (qlScreenVertex* q : {m_leftArrow, m_rightArrow}) {
    q[0].y = low;
    q[1].y = low + c_ArrowHeight;
  }
}

void uiScreenInGamePitStop::ExecTransition_MoveIn() {
  // Both flags go down here and come up again in ExecTransition_Inactive, so the crew holds the
  // car for the whole life of the screen, its move-out included.
  g_pitMenuExited_Player1 = g_pitMenuExited_Player2 = false;
  uiPitLinks& links = uiPitLinks::Get();
  if (reCarPhysicsWorkshop* w = links.GetPlayerWorkshop()) {
    // Turns the compound into its option number, the reverse of the lookup made on moving out. An
    // unknown compound falls back to option 0, no change.
    switch (w->m_tyreType) {
      case 0: m_values[Row_Tyres] = 2; break;
      case 1: m_values[Row_Tyres] = 1; break;
      case 2: m_values[Row_Tyres] = 3; break;
      case 3: m_values[Row_Tyres] = 4; break;
      default: m_values[Row_Tyres] = 0; break;
    }
    // Adding 0.5 before the cast rounds to the nearest step: a level of 0.37 gives int(4.2) = 4.
    m_values[Row_Wing] = int32_t(0.5f + 10.0f * w->wingAngleFront.level);
    m_values[Row_Fuel] = 0;
    if (links.IsFuelOn()) {
      const int32_t lap = PitLap(links.GetPlayerRaceProgress());
      const mgPitStops* plan = links.GetPlayerPitStops();
      // A result below 1, such as the -1 used when there is no plan, counts as no stop ahead; the
      // last lap of the session is then proposed.
      const int32_t next = plan ? plan->GetNextPittingLap(lap) : -1;
      const float oneLap = links.GetFuelForOneLap();
      // A car burning nothing reaches any lap; the tank's laps decide.
      const int32_t full = links.GetLapsWithFullFuel();
      // Counts a part lap as a whole one: fuel for 3.5 laps gives int(4.5) = 4.
      const int32_t reach = oneLap > 0.0f ? int32_t(1.0f + w->m_fuel.value / oneLap) : full;
      const int32_t laps = links.GetSessionLapCount();
      // Proposes the next planned stop, but no lap sooner than the present fuel reaches and none
      // beyond a full tank. On lap 10 of 50, with a reach of 4 and a full tank of 20 laps, a stop
      // planned for 25 gives 25 in a range of 14 to 30; with no stop planned, 50 is cut to 30.
      int32_t value = next < 1 ? laps : std::max(next, lap + reach);
      if (value - lap > full) value = lap + full;
      m_maxFuelLap = std::min(lap + full, laps);
      m_minFuelLap = std::min(laps, lap + reach);
      if (value > m_maxFuelLap) value = m_maxFuelLap;
      if (value < m_minFuelLap) value = m_minFuelLap;
      m_values[Row_Fuel] = value;
    } else {
      m_itemDisabled[Row_Fuel] = true;
    }
  } else if (!links.IsFuelOn()) {
    m_itemDisabled[Row_Fuel] = true;
  }
  uiScreenOptionsMenu2Row::ExecTransition_MoveIn();
  // Set after the base has moved in, so the focus ends on the tyres whatever the base chose.
  m_selectedItem = Row_Tyres;
  MoveArrowsTo(Row_Tyres);
  CenterOption(Row_Tyres);
  CenterOption(Row_Done);
}

// Up and down move the focus and scroll the visible rows, left and right change the value of the
// focused row, and select on the done row leaves. Nothing is written to the car here; that waits
// for ExecTransition_MoveOut. Other input goes to uiScreen, past the two classes between.
const char* uiScreenInGamePitStop::ProcessInput(zdInput input, zdPlayer player) {
  const int s = m_selectedItem;
  const int R = c_MenuItemsOnScreen;
  if (input == zdInput_Up) {
    if (s > 0) {
      m_selectedItem = NextAbleMenuItem(1);
      MoveArrowsTo(m_selectedItem);
      CenterOption(m_selectedItem);
      CenterOption(m_selectedItem + 1);
      int& L = m_lastOnScreenItem;
      // L is the last visible row and R the number of visible rows, so the window runs from L - R
      // + 1 to L. If R were 3 and L 3, moving up to row 0 would give 3 - 0 >= 3, and the window
      // would slide up by one.
      if (L - m_selectedItem >= R && L >= R) {
        --L;
        SetOnScreenItems();
      }
    }
  } else if (input == zdInput_Down) {
    if (s >= 0 && s < m_itemCount - 1) {
      m_selectedItem = NextAbleMenuItem(2);
      MoveArrowsTo(m_selectedItem);
      CenterOption(m_selectedItem);
      CenterOption(m_selectedItem - 1);
      int& L = m_lastOnScreenItem;
      // The mirror case: the focus has gone below the last visible row by less than a whole
      // window, so one step down follows it.
      if (L < m_selectedItem && m_selectedItem - R < L) {
        ++L;
        SetOnScreenItems();
      }
    }
  } else if ((input == zdInput_Left || input == zdInput_Right) && s >= 0 && s < c_maxItems) {
    int32_t& v = m_values[s];
    const ItemType type = m_itemTypes[s];
    if (input == zdInput_Right) {
      if (type == ItemType_Number) {
        // The lap number wraps round at both ends, whereas lists and sliders stop there. In a
        // range of 14 to 30, right on 30 gives 14 and left on 14 gives 30.
        if (++v > m_maxFuelLap) v = m_minFuelLap;
      } else if (type == ItemType_List || type == ItemType_Slider) {
        if (v < m_optionCounts[s] - 1) ++v;
        if (type == ItemType_Slider) SetMenuItemSliderValue(s, v > 10 ? 10 : v);
      }
    } else {
      if (type == ItemType_Number) {
        if (--v < m_minFuelLap) v = m_maxFuelLap;
      } else if (type == ItemType_List || type == ItemType_Slider) {
        if (v >= 1) {
          --v;
          // A damaged car cannot leave without new tyres.
          if (type == ItemType_List && v == 0 && uiPitLinks::Get().IsPlayerWheelDamaged()) v = 1;
        }
        if (type == ItemType_Slider) SetMenuItemSliderValue(s, v);
      }
    }
    CenterOption(s);
  } else if (input == zdInput_Select && s == Row_Done) {
    return "@exit";
  }
  return uiScreen::ProcessInput(input, player);
}

void uiScreenInGamePitStop::ExecTransition_MoveOut() {
  uiPitLinks& links = uiPitLinks::Get();
  if (reCarPhysicsWorkshop* w = links.GetPlayerWorkshop()) {
    // Cleared first, so the mark stands only if one of the compound keys matches below.
    w->m_newTyres = false;
    // The choice is read back as the key of the shown option, which ties it to c_tyreKeys rather
    // than to a bare option number.
    const zorString& chosen = m_optionKeys[Row_Tyres][GetShownOption(Row_Tyres)];
    for (int i = 0; i < 4; ++i) {
      if (chosen != c_tyreKeys[i]) continue;
      w->SetTyreType(c_tyreCompounds[i]);
      w->m_newTyres = true;
    }
    const float level = float(m_values[Row_Wing]) / 10.0f;
    // The handling number indexes the presets, so it is checked for 0 to 2 first. Without a valid
    // preset the wings are still set on the car itself.
    reCarPhysicsWorkshopHandlingSettings* preset =
        w->HasPresets() && w->m_handling >= 0 && w->m_handling <= 2 ? w->GetPreset(w->m_handling) : nullptr;
    w->wingAngleFront.SetLevel(level);
    // Read after SetLevel, so the preset stores the value belonging to the new level and not the
    // old one. The one slider serves front and rear alike.
    if (preset) preset->wingAngleFront = w->wingAngleFront.value;
    w->wingAngleRear.SetLevel(level);
    if (preset) preset->wingAngleRear = w->wingAngleRear.value;
    if (!m_itemDisabled[Row_Fuel]) {
      const int32_t lap = PitLap(links.GetPlayerRaceProgress());
      const int32_t chosenLap = m_values[Row_Fuel];
      // At least one lap is fuelled for, even if the car has reached or passed the chosen lap by
      // now.
      const int32_t laps = std::max(1, chosenLap - lap);
      // The larger of the two amounts is kept, so a stop cannot drain the tank. Going from lap 10
      // to 25 at 2 units a lap asks for 30; a tank that holds 34 stays at 34.
      const float fuel = std::max(float(laps) * links.GetFuelForOneLap(), w->m_fuel.value);
      w->SetFuelRemaining(fuel);
      const int32_t limit = links.GetLapLimit();
      mgPitStops* plan = links.GetPlayerPitStops();
      // The chosen lap becomes the next stop unless it is at or beyond the lap limit, where no
      // further stop is planned. A negative limit does not restrict the plan.
      if (plan && !(limit >= 0 && limit <= chosenLap)) {
        if (mgPitStops::Stop* next = plan->GetNext()) {
          next->lap = chosenLap;
        } else {
          // A full plan of stops already made gives up its oldest: never a
          // seventh.
          if (plan->GetCount() >= mgPitStops::c_maxStops) plan->RemovePitStop(0);
          plan->AddPitStop(chosenLap);
        }
        plan->CleanUp();
      }
    } else {
      // With the fuel row disabled there is no lap to work from, so the level is simply set to 1.
      w->m_fuel.SetLevel(1.0f);
    }
  }
  links.SetPlayerSetupChanged();
  uiScreenOptionsMenu2Row::ExecTransition_MoveOut();
}

void uiScreenInGamePitStop::ExecTransition_Inactive() { g_pitMenuExited_Player1 = g_pitMenuExited_Player2 = true; }

// --- the pit menu and the in-game options

namespace {
// The pit configuration's items; those from the audio options on are
// addressed from the end of the list.
enum : int { PitItem_Continue = 0, PitItem_End = 1, PitItem_Setup = 2, PitItem_Watch = 3 };
// The watch entry is left out for some game types, which shifts what follows it by one. Counted
// from the end the places hold: the end-practice entry is 10 - 5 = 5 with the watch entry and 9 -
// 5 = 4 without it.
constexpr int c_fromEndAudio = 6, c_fromEndPractice = 5, c_fromEndQualify = 4, c_fromEndWarmUp = 3, c_fromEndYes = 2,
              c_fromEndNo = 1;
}  // namespace

uiScreenMiscMenu::uiScreenMiscMenu()
    : m_config(Config_None), m_confirmMode(Confirm_None), m_confirmTextPosition(0.0f, 0.0f), m_focusBeforePause(0) {}
uiScreenMiscMenu::~uiScreenMiscMenu() {}

int uiScreenMiscMenu::FindItem(const char* key) const {
  for (int i = 0; i < m_itemCount; ++i)
    if (m_itemKeys[i] == key) return i;
  return -1;
}

void uiScreenMiscMenu::LoadResources() {
  if (GetName() == "InGameOptions") {
    m_config = Config_Options;
    SetUp("KEY_IG_OPTIONS", "KEY_NULL", true, true);
    AddMenuItem(0, "KEY_IG_DRIVING");
    AddMenuItem(1, "KEY_IG_AUDIO");
    AddMenuItem(2, "KEY_IG_CONTROL");
    SetMenuItemCount(3);
    m_selectedItem = 0;
  } else if (GetName() == "PitMenu") {
    m_config = Config_Pits;
    SetUp("KEY_QUICKRACE_PITS_MENU_HEADING", "KEY_NULL", true, true);
    const int32_t type = uiPitLinks::Get().GetGameType();
    int n = 0;
    AddMenuItem(n++, "KEY_CONTINUE");
    AddMenuItem(n++, "KEY_QUICKRACE_PITS_MENU_END");
    AddMenuItem(n++, "KEY_QUICKRACE_PITS_MENU_SETUP");
    if (type != 0 && type != 15) AddMenuItem(n++, "KEY_QUICKRACE_PITS_MENU_WATCH");
    // The order must match the c_fromEnd constants, with yes and no last.
    for (const char* key : {"KEY_IG_AUDIO_OPTIONS", "KEY_PAUSE_ENDPRACTICE", "KEY_PAUSE_ENDQUALIFY",
                            "KEY_PAUSE_ENDWARM-UP", "KEY_YES", "KEY_NO"})
      AddMenuItem(n++, key);
    SetMenuItemCount(n);
    m_selectedItem = 0;
    // The continue entry belongs to the pause form, where ProcessPitInput shows it alone.
    SetItemHidden(PitItem_Continue, true);
  }
  m_confirmText = uiLocalised("KEY_SURE");
  uiScreenMenu::LoadResources();
}

void uiScreenMiscMenu::UnloadResources() { uiScreenMenu::UnloadResources(); }

void uiScreenMiscMenu::ShowAllItems() {
  for (int i = 0; i < c_maxItems; ++i) m_itemHidden[i] = false;
}

// Shows the one end-of-session entry that suits the current session and hides the audio, continue,
// yes and no entries. It does not bring back the leave, set-up or watch entries, so callers run
// ShowAllItems first. SetMenuYs then lays the rows out again, after DisplayConfirm has moved two
// of them.
void uiScreenMiscMenu::SetUpPitMenuItems() {
  const int c = m_itemCount;
  const int32_t id = uiPitLinks::Get().GetCurrentSessionID();
  m_itemHidden[c - c_fromEndPractice] = !(id == 1 || id == 2);
  m_itemHidden[c - c_fromEndQualify] = !(id == 9 || id == 10);
  m_itemHidden[c - c_fromEndWarmUp] = !(id == 11 || id == 12);
  m_itemHidden[c - c_fromEndAudio] = true;
  m_itemHidden[PitItem_Continue] = true;
  m_itemHidden[c - c_fromEndYes] = m_itemHidden[c - c_fromEndNo] = true;
  SetMenuYs();
}

void uiScreenMiscMenu::ExecTransition_MoveIn() {
  if (m_config == Config_Pits) {
    // Ending practice or warm-up raises this speed; a fresh visit starts without it.
    m_outSpeed = 0.0f;
    ShowAllItems();
    SetUpPitMenuItems();
    m_confirmMode = Confirm_None;
    const float width = m_selectedFont ? m_selectedText.GetLength(m_confirmText.c_str(), nullptr) : 0.0f;
    // Centres the question: a text 100 wide on a 640 screen starts at 270. The height is
    // provisional, since DisplayConfirm sets its own.
    m_confirmTextPosition = mlVector2D(m_screenWidth / 2.0f - width / 2.0f, m_headerLineY - 100.0f);
  }
  uiScreenMenu::ExecTransition_MoveIn();
}

void uiScreenMiscMenu::ExecTransition_MoveOut() { uiScreenMenu::ExecTransition_MoveOut(); }

void uiScreenMiscMenu::ExecTransition_Inactive() {
  if (m_config != Config_Pits) return;
  ShowAllItems();
  SetUpPitMenuItems();
}

bool uiScreenMiscMenu::LeavingClosed() {
  uiPitLinks& links = uiPitLinks::Get();
  // A time of exactly 30 already counts as closed, and an untimed session is never closed.
  return links.IsTimed() && !(links.GetRemainingSessionTime() > 30.0f);
}

void uiScreenMiscMenu::Render() {
  // Tested on each draw because the clock runs on while the menu is open. If the focus is on the
  // leave entry when it closes, a simulated down press moves it off; the entry is disabled
  // beforehand so the search for an able item can pass it by.
  if (m_config == Config_Pits && m_itemCount > PitItem_End) {
    if (LeavingClosed()) {
      m_itemDisabled[PitItem_End] = true;
      if (m_selectedItem == PitItem_End) ProcessInput(zdInput_Down, zdPlayer(0));
    } else {
      m_itemDisabled[PitItem_End] = false;
    }
  }
  uiScreenMenu::Render();
  if (m_confirmMode != Confirm_None && m_selectedFont)
    m_selectedText.RenderImmediate(m_confirmText.c_str(), m_confirmTextPosition, 0.0f);
}

// Turns the menu into a yes or no question by hiding the other entries and placing these two at
// fixed distances below the header line. The focus starts on no, so a second press of select backs
// out.
void uiScreenMiscMenu::DisplayConfirm() {
  for (int i = 0; i < c_maxItems; ++i) m_itemHidden[i] = true;
  const int c = m_itemCount;
  const int yes = c - c_fromEndYes, no = c - c_fromEndNo;
  m_itemHidden[yes] = m_itemHidden[no] = false;
  const float T = m_headerLineY, E = c_MenuSliderSelectedExtraHeight;
  m_normalPositions[yes].y = T - 115.0f;
  m_selectedPositions[yes].y = T - 115.0f - E;
  m_normalPositions[no].y = T - 150.0f;
  m_selectedPositions[no].y = T - 150.0f - E;
  m_confirmTextPosition.y = T - 45.0f - E;
  SelectMenuItem(c - 1);
}

// Saves this screen's state, with the wait flag added to its flags, before handing back the
// command that opens the next screen. A later "@pop", such as the watch screen's on cancel, can
// then return here.
const char* uiScreenMiscMenu::PushAndGo(const char* command) {
  zdState state = GetState();
  state.SetFlags(state.GetFlags() | zdState::c_flagWait);
  if (m_system) m_system->PushState(state);
  return command;
}

const char* uiScreenMiscMenu::ProcessInput(zdInput input, zdPlayer player) {
  if (m_config == Config_Pits) return ProcessPitInput(input, player);
  if (m_config == Config_Options) return ProcessOptionsInput(input, player);
  return uiScreenMenu::ProcessInput(input, player);
}

// Up and down use the menu's own movement. Select and cancel are dealt with here, and the rest
// goes straight to uiScreen, past uiScreenMenu.
const char* uiScreenMiscMenu::ProcessOptionsInput(zdInput input, zdPlayer player) {
  if (input == zdInput_Up || input == zdInput_Down) return uiScreenMenu::ProcessInput(input, player);
  if (input == zdInput_Select && m_selectedItem >= 0 && m_selectedItem < m_itemCount) {
    const zorString& key = m_itemKeys[m_selectedItem];
    if (Sounds()) Sounds()->PlaySelectSound();
    if (key == "KEY_IG_DRIVING") return PushAndGo("%InGameOptionsDriving");
    if (key == "KEY_IG_AUDIO") return PushAndGo("%InGameOptionsAudioVideo");
    if (key == "KEY_IG_CONTROL") return PushAndGo("%InGameOptionsControl");
  }
  if (input == zdInput_Cancel) {
    if (Sounds()) Sounds()->PlayBackSound();
    return "@pop";
  }
  return uiScreen::ProcessInput(input, player);
}

const char* uiScreenMiscMenu::ProcessPitInput(zdInput input, zdPlayer player) {
  uiPitLinks& links = uiPitLinks::Get();
  // The paused case comes first, so the button that paused the race also resumes it instead of
  // pausing twice. Other input is swallowed while the pause form is up.
  if (links.IsPaused()) {
    if (input != zdInput_Select && !links.IsPauseButtonDown()) return c_empty;
    links.UnPause(-1, 1);
    SetUp("KEY_QUICKRACE_PITS_MENU_HEADING", "KEY_NULL", true, true);
    SetButtonPositions();
    ShowAllItems();
    SetUpPitMenuItems();
    SelectMenuItem(m_focusBeforePause);
    return c_empty;
  }
  if (links.IsPauseButtonDown()) {
    links.Pause(1, 1);
    SetUp("KEY_PAUSE_HEADING", "KEY_NULL", true, true);
    // The prompt flags are set after SetUp and before SetButtonPositions, so the prompts are
    // placed for a form that can be confirmed but not backed out of.
    m_confirm = true;
    m_back = false;
    SetButtonPositions();
    for (int i = 0; i < c_maxItems; ++i) m_itemHidden[i] = i != PitItem_Continue;
    // Saved before the focus moves; afterwards it would hold the continue entry, which is hidden
    // again on resuming.
    m_focusBeforePause = m_selectedItem;
    SelectMenuItem(PitItem_Continue);
    return c_empty;
  }
  if (input == zdInput_Up || input == zdInput_Down) {
    const int i = NextAbleMenuItem(input == zdInput_Up ? 1 : 2);
    if (i >= 0 && i < m_itemCount) {
      SelectMenuItem(i);
      if (Sounds()) Sounds()->PlayChangeValueSound();
    }
  } else if (input == zdInput_Select && m_selectedItem >= 0 && m_selectedItem < m_itemCount) {
    if (Sounds()) Sounds()->PlaySelectSound();
    const zorString& key = m_itemKeys[m_selectedItem];
    if (m_confirmMode == Confirm_None) {
      if (key == "KEY_QUICKRACE_PITS_MENU_SETUP") return PushAndGo("%CarSetup");
      if (key == "KEY_QUICKRACE_PITS_MENU_WATCH") return PushAndGo("%WatchScreen");
      if (key == "KEY_QUICKRACE_PITS_MENU_END") {
        // Checked again, since the clock can pass the limit between the last Render and this
        // press.
        if (LeavingClosed()) return c_empty;
        if (reCarPhysicsWorkshop* w = links.GetPlayerWorkshop()) {
          // The refill and the repeated tyre setting are done before the car is sent off, and each
          // applies only where fuel use or tyre wear is in force.
          if (w->m_fuelConsumption == 1) w->SetFuelRemaining(w->m_fuelTankCapacity);
          if (w->m_tyreWear) w->SetTyreType(w->m_tyreType);
        }
        links.DriveAwayFromPitBay();
        return "@exit";
      }
      // An entry without a question of its own gives Confirm_None and changes nothing.
      const int32_t mode = key == "KEY_PAUSE_ENDPRACTICE"  ? Confirm_EndPractice
                           : key == "KEY_PAUSE_ENDQUALIFY" ? Confirm_EndQualify
                           : key == "KEY_PAUSE_ENDWARM-UP" ? Confirm_EndWarmUp
                                                           : Confirm_None;
      if (mode != Confirm_None) {
        m_confirmMode = mode;
        DisplayConfirm();
      }
    } else if (key == "KEY_YES") {
      m_cancel = false;
      SetButtonPositions();
      switch (m_confirmMode) {
        case Confirm_EndPractice:
          // Practice leads on to session 9, one of the two for which SetUpPitMenuItems offers the
          // end-qualifying entry.
          links.FadeToSession(9, true);
          m_outSpeed = 4.0f;
          return "%SessionGP";
        case Confirm_EndQualify:
          links.UnPause(-1, 1);
          links.FinishPlayerSession(int32_t(player));
          return "%PostRaceRaceStandings";
        case Confirm_EndWarmUp:
          links.FadeToSession(13, true);
          m_outSpeed = 4.0f;
          return "%SessionGP";
        default:
          break;
      }
    } else if (key == "KEY_NO") {
      m_confirmMode = Confirm_None;
      ShowAllItems();
      SetUpPitMenuItems();
      // One end entry at most is visible per session, so the session number alone tells which
      // entry raised the question, and the focus goes back to it.
      const int32_t id = links.GetCurrentSessionID();
      const int c = m_itemCount;
      if (id == 1 || id == 2) SelectMenuItem(c - c_fromEndPractice);
      else if (id == 9 || id == 10) SelectMenuItem(c - c_fromEndQualify);
      else if (id == 11 || id == 12) SelectMenuItem(c - c_fromEndWarmUp);
      m_cancel = false;
      SetButtonPositions();
    }
  }
  return uiScreen::ProcessInput(input, player);
}

// --- the watch screen

uiScreenWatch::uiScreenWatch()
    : m_toStandings(false),
      m_changeCarPosition(0.0f, 0.0f),
      m_glyphPosition(0.0f, 0.0f),
      m_hintText(nullptr),
      m_glyphText(nullptr) {}
uiScreenWatch::~uiScreenWatch() {}

void uiScreenWatch::LoadResources() {
  m_changeCarText = uiLocalised("KEY_POSTRACE_MENU_CHANGECAR");
  SetUp("KEY_PAUSE_HEADING", "KEY_NULL", true, true);
  // This entry appears in the pause form only, because Render skips the menu while the race runs.
  AddMenuItem(0, "KEY_PAUSE_CONTINUE");
  SetMenuItemCount(1);
  m_selectedItem = 0;
  uiScreenMenu::LoadResources();
}

// Lays out one centred line of hint, hint glyph, back text and back glyph. On a 640 screen with a
// total of 300 and a hint 120 wide, the hint starts at 170, its glyph at 300 and the back text at
// 340.
void uiScreenWatch::SetUpChangeButtons() {
  m_hintStyle.SetColor(c_colorInstruct);
  m_glyphStyle.SetColor(c_colorButton);
  m_hintText.SetFont(GetPromptFont());
  m_glyphText.SetFont(GetPromptFont());
  m_hintText.SetStyle(m_hintStyle);
  m_glyphText.SetStyle(m_glyphStyle);
  auto width = [this](const zorString& s) { return m_hintText.GetFont() ? m_hintText.GetLength(s.c_str(), nullptr) : 0.0f; };
  const zorString blanks = "    ";
  // The runs of blanks stand in for the two glyphs when the line is measured.
  const float total = width(m_changeCarText + blanks + m_backString + blanks);
  m_changeCarPosition.x = m_screenWidth / 2.0f - total / 2.0f;
  m_glyphPosition.x = m_changeCarPosition.x + width(m_changeCarText) + 10.0f;
  const float backX = m_glyphPosition.x + 40.0f;
  const float y = uiLayouts::GetYPoint(10) - 25.0f;
  m_changeCarPosition.y = m_glyphPosition.y = y;
  // The back prompt goes on the same line, after the change-car hint.
  SetPromptPosition(Prompt_BackText, mlVector2D(backX, y));
  SetPromptPosition(Prompt_BackGlyph, mlVector2D(backX + width(m_backString) + 10.0f, y));
}

void uiScreenWatch::ExecTransition_MoveIn() {
  uiPitLinks& links = uiPitLinks::Get();
  SetButtonPositions();
  // Comes after SetButtonPositions so that its own placing of the back prompt is the one that
  // lasts.
  SetUpChangeButtons();
  // Still set when the standings hand back to this screen; the camera and the watched car were
  // left alone then, so the HUD alone is restored.
  if (m_toStandings) {
    links.ShowHud(true, true);
  } else {
    links.SetReplayCamera();
    const int32_t count = links.GetEntrantCount();
    reCar* watched = nullptr;
    // Takes the best placed car that is out of its pit bay. With the whole field parked it falls
    // back to the leader, or to second place if the player leads; 1 % count turns that into place
    // 0 when there is a single entrant.
    for (int32_t p = 0; p < count && !watched; ++p)
      if (!links.IsParkedInPitBay(p)) watched = links.GetCarInPlace(p);
    if (!watched && count > 0) {
      reCar* player = links.GetPlayerCar();
      const bool playerLeads = player && links.GetCarInPlace(0) == player;
      watched = links.GetCarInPlace(playerLeads ? 1 % count : 0);
    }
    links.SetViewSubject(watched);
    links.SetHudMode(16);
  }
  uiScreenMenu::ExecTransition_MoveIn();
  SelectMenuItem(0);
}

void uiScreenWatch::ExecTransition_MoveOut() {
  uiPitLinks& links = uiPitLinks::Get();
  // ProcessInput has set this before the screen moves out. A trip to the standings hides the HUD
  // and keeps the view, while a real exit gives camera, subject and HUD mode back to the player.
  if (m_toStandings) {
    links.ShowHud(false, false);
  } else {
    links.SetPlayerCamera();
    links.SetViewSubject(links.GetPlayerCar());
    links.SetPlayerCamera();
    links.SetHudMode(2);
  }
  uiScreenMenu::ExecTransition_MoveOut();
}

void uiScreenWatch::Update(float seconds) { uiScreenMenu::Update(seconds); }

void uiScreenWatch::Render() {
  if (uiPitLinks::Get().IsPaused()) {
    uiScreenMenu::Render();
    return;
  }
  // The base draws the back prompt where the change-car line put it.
  uiScreen::Render();
  if (!m_hintText.GetFont()) return;
  m_hintText.RenderImmediate(m_changeCarText.c_str(), m_changeCarPosition, 0.0f);
  m_glyphText.RenderImmediate("u", m_glyphPosition, 0.0f);
}

// Moves the view by one place in race order and wraps round at the ends. With no car in view it
// does nothing, but a missing race, place or next car is reported as fatal.
void uiScreenWatch::StepCar(int direction) {
  uiPitLinks& links = uiPitLinks::Get();
  if (!links.HasRace()) zorFATAL("uiScreenWatch::ProcessInput() -- Expected a coRace to exist!\n");
  reCar* car = links.GetViewSubject();
  if (!car) return;
  const int32_t place = links.GetPlaceOfCar(car);
  if (place < 0) zorFATAL("uiScreenWatch::ProcessInput() -- Expected an entrant!\n");
  const int32_t count = links.GetEntrantCount();
  // Adding count keeps the left side from going negative, where % would give a negative place:
  // with 8 cars, place 0 and -1 give 7 % 8 = 7, and place 7 and +1 give 8 % 8 = 0.
  const int32_t next = count > 0 ? (place + direction + count) % count : -1;
  reCar* nextCar = next >= 0 ? links.GetCarInPlace(next) : nullptr;
  if (!nextCar) zorFATAL("uiScreenWatch::ProcessInput() -- Expected next entrant!\n");
  links.SetReplayCameraMode(0);
  links.SetViewSubject(nextCar);
}

const char* uiScreenWatch::ProcessInput(zdInput input, zdPlayer player) {
  uiPitLinks& links = uiPitLinks::Get();
  if (links.IsPaused()) {
    if (input == zdInput_Select || links.IsPauseButtonDown()) {
      links.UnPause(-1, 1);
      m_confirm = false;
      m_back = true;
      // Puts the back prompt on the change-car line again, since pausing ran SetButtonPositions.
      SetUpChangeButtons();
    }
    uiScreenMenu::ProcessInput(input, player);
    return c_empty;
  }
  if (links.IsPauseButtonDown()) {
    links.Pause(1, 1);
    m_confirm = true;
    m_back = false;
    SetButtonPositions();
    return c_empty;
  }
  switch (input) {
    case zdInput_Up:
      StepCar(-1);
      break;
    case zdInput_Down:
      StepCar(1);
      break;
    case zdInput_Select: {
      zdState state = GetState();
      state.SetFlags(state.GetFlags() | zdState::c_flagWait);
      if (m_system) m_system->PushState(state);
      // Tells the move-out that follows to leave camera and subject as they are.
      m_toStandings = true;
      return "%PostRaceRaceStandings";
    }
    case zdInput_Cancel:
      if (Sounds()) Sounds()->PlayBackSound();
      m_toStandings = false;
      return "@pop";
    default:
      break;
  }
  return uiScreen::ProcessInput(input, player);
}

void AddFactoryMethod_uiScreenInGamePits(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenInGamePitStop>(factory);
  zdAddFactoryMethod<uiScreenMiscMenu>(factory);
  zdAddFactoryMethod<uiScreenWatch>(factory);
}
