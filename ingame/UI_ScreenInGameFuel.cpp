#include "ingame/UI_ScreenInGameFuel.h"

#include <algorithm>
#include <cstdio>

#include "ingame/UI_RaceLinks.h"
#include "sound/RE_UISoundManager.h"

const char* const uiScreenFuelAndTyreMenu::Type = "UIScreenFuelAndTyreMenu";

namespace {

const char* const c_strategyKeys[] = {"KEY_FUELANDTYRE_SELECT_PSS_1", "KEY_FUELANDTYRE_SELECT_PSS_2",
                                      "KEY_FUELANDTYRE_SELECT_PSS_3", "KEY_FUELANDTYRE_SELECT_PSS_4"};
// The full screen's tyre list, and the tyre type of each option.
const char* const c_tyreKeys[] = {"KEY_TYRE_SELECT_HARD", "KEY_TYRE_SELECT_SOFT", "KEY_TYRE_SELECT_INTER",
                                  "KEY_TYRE_SELECT_WET"};
const int32_t c_tyreTypeOfOption[] = {1, 0, 3, 2};

int32_t OptionOfTyreType(int32_t type) {
  for (int i = 0; i < 4; ++i)
    if (c_tyreTypeOfOption[i] == type) return i;
  return 0;
}

void Sound(void (reUISoundManager::*play)()) {
  if (reUISoundManager::s_instance) (reUISoundManager::s_instance->*play)();
}

}  // namespace

int32_t PitCalMaxLaps(int32_t, int32_t, int32_t player) {
  uiRaceLinks& links = uiRaceLinks::Get();
  return std::min(links.GetLapsWithFullFuel(player), links.GetSessionLapCount());
}

int32_t PitCalMinLaps(int32_t laps, int32_t stops) { return stops != 0 ? 1 : laps; }

int32_t PitCalSugFirstStop(int32_t laps, int32_t stops, int32_t player) {
  return std::min(laps / (stops + 1), uiRaceLinks::Get().GetLapsWithFullFuel(player));
}

int32_t uiScreenFuelAndTyreMenu::DefaultFuelLaps(int32_t laps, int32_t strategy) {
  const int32_t n = strategy == Strategy_NoStop ? laps : laps / (strategy + 2);
  return std::max(n, 1);
}

uiScreenFuelAndTyreMenu::uiScreenFuelAndTyreMenu() : m_laps(0), m_maxFuelLaps(0), m_minFuelLaps(0) {}

uiScreenFuelAndTyreMenu::~uiScreenFuelAndTyreMenu() {}

bool uiScreenFuelAndTyreMenu::IsFull() const { return GetName() == "FuelAndTyreSelect"; }

void uiScreenFuelAndTyreMenu::LoadResources() {
  if (IsFull()) {
    SetUp("KEY_FUELANDTYRE_SELECT_HEADING", "KEY_INSTRUCTION2", true, true);
    AddMenuItem(Row_Strategy, "KEY_FUELANDTYRE_SELECT_PSS", 4, ItemType_List);
    for (int i = 0; i < 4; ++i) AddMenuItemOption(Row_Strategy, i, c_strategyKeys[i]);
    AddMenuItem(Row_Fuel, "KEY_FUELANDTYRE_SELECT_FS", 0, ItemType_Number);
    AddMenuItem(Row_Tyre, "KEY_TYRE_SELECT_HEADING", 4, ItemType_List);
    for (int i = 0; i < 4; ++i) AddMenuItemOption(Row_Tyre, i, c_tyreKeys[i]);
    SetMenuItemCount(3);
  } else if (GetName() == "TyreCompondSelect") {
    SetUp("KEY_TYRECOMPOUND_HEADING", "KEY_INSTRUCTION2", true, true);
    AddMenuItem(0, "KEY_TYRECOMPOUND", 2, ItemType_List);
    AddMenuItemOption(0, 0, "KEY_TYRE_SELECT_HARD");
    AddMenuItemOption(0, 1, "KEY_TYRE_SELECT_SOFT");
    SetMenuItemCount(1);
  }
  uiScreenOptionsMenu::LoadResources();
}

void uiScreenFuelAndTyreMenu::ExecTransition_MoveIn() {
  uiRaceLinks& links = uiRaceLinks::Get();
  const bool full = IsFull();
  const bool fuel = links.GetFuelOption(), wear = links.GetTyreWearOption();
  if (full) {
    for (int i = 0; i < 3; ++i) m_itemHidden[i] = m_itemDisabled[i] = false;
    m_itemHidden[Row_Fuel] = !fuel;
    m_itemHidden[Row_Strategy] = !fuel && !wear;
    m_selectedItem = !fuel && !wear ? Row_Tyre : Row_Strategy;
  }
  uiScreenOptionsMenu::ExecTransition_MoveIn();
  if (full) {
    m_laps = links.GetSessionLapCount();
    m_values[Row_Tyre] = OptionOfTyreType(links.GetTyreType(1));
    m_optionCounts[Row_Strategy] = StrategiesOffered(m_laps);
    m_values[Row_Strategy] = DefaultStrategy(m_laps);
    if (m_laps < 6) m_itemDisabled[Row_Fuel] = true;
    m_values[Row_Fuel] = DefaultFuelLaps(m_laps, m_values[Row_Strategy]);
    PlaceArrows(m_selectedItem);
    if (fuel) {
      m_minFuelLaps = PitCalMinLaps(m_laps, m_values[Row_Strategy] + 1);
      m_maxFuelLaps = PitCalMaxLaps(m_laps, m_values[Row_Strategy] + 1, 1);
    } else {
      m_minFuelLaps = m_maxFuelLaps = 0;
    }
    char text[24];
    std::snprintf(text, sizeof text, "/%d", int(m_laps));
    m_lapsText = text;
  } else if (m_itemCount > 0) {
    m_values[0] = 0;
  }
}

const char* uiScreenFuelAndTyreMenu::ProcessInput(zdInput input, zdPlayer) {
  uiRaceLinks& links = uiRaceLinks::Get();
  if (input == zdInput_Up || input == zdInput_Down) {
    const int i = NextAbleMenuItem(input == zdInput_Up ? 1 : 2);
    if (i >= 0 && i < m_itemCount) {
      m_selectedItem = i;
      const float y = m_labelPositions[i].y - c_ArrowPixelDownOffset;
      for (qlScreenVertex* q : {m_leftArrow, m_rightArrow}) {
        q[0].y = y;
        q[1].y = y + c_ArrowHeight;
      }
      Sound(&reUISoundManager::PlayChangeValueSound);
    }
    return nullptr;
  }
  const int row = m_selectedItem;
  if ((input == zdInput_Left || input == zdInput_Right) && row >= 0 && row < m_itemCount) {
    const int step = input == zdInput_Left ? -1 : 1;
    int32_t& v = m_values[row];
    if (m_itemTypes[row] == ItemType_Number) {
      v += step;
      if (v < m_minFuelLaps) v = m_maxFuelLaps;
      if (v > m_maxFuelLaps) v = m_minFuelLaps;
      Sound(&reUISoundManager::PlayToggleSound);
    } else if (m_itemTypes[row] == ItemType_List) {
      const int n = std::max(m_optionCounts[row], 1);
      v = ((v + step) % n + n) % n;
      Sound(&reUISoundManager::PlayToggleSound);
      if (m_itemKeys[row] == "KEY_FUELANDTYRE_SELECT_PSS") {
        m_values[Row_Fuel] = DefaultFuelLaps(m_laps, v);
        m_itemDisabled[Row_Fuel] = v == Strategy_NoStop;
      }
    }
    return nullptr;
  }
  if (input == zdInput_Select) {
    Sound(&reUISoundManager::PlaySelectSound);
    if (IsFull()) {
      links.SetFader(1.0f, 1.0f, 0.2f);
      m_outSpeed = 6.0f;
      links.StopCarSounds();
      return "@exit";
    }
    if (GetName() == "TyreCompondSelect") {
      links.GoToSession(10, true);
      return "%PitMenu";
    }
  }
  return nullptr;
}

void uiScreenFuelAndTyreMenu::Render() {
  if (GetTransitionState() == zdTransition_MoveOut) return;
  if (IsFull() && !m_itemHidden[Row_Fuel] && m_selectedFont) {
    char value[16];
    std::snprintf(value, sizeof value, "%d", int(m_values[Row_Fuel]));
    const mlVector2D& p = m_valuePositions[Row_Fuel];
    if (m_itemDisabled[Row_Fuel])
      m_disabledText.RenderImmediate(m_lapsText.c_str(), mlVector2D(p.x + m_disabledText.GetLength(value, nullptr), p.y),
                                     0.0f);
    else if (m_selectedItem == Row_Fuel)
      m_selectedText.RenderImmediate(m_lapsText.c_str(),
                                     mlVector2D(p.x + m_selectedText.GetLength(value, nullptr), p.y - 4.0f), 0.0f);
    else
      m_normalText.RenderImmediate(m_lapsText.c_str(), mlVector2D(p.x + m_normalText.GetLength(value, nullptr), p.y),
                                   0.0f);
  }
  uiScreenOptionsMenu::Render();
}

void uiScreenFuelAndTyreMenu::AddStop(int32_t lap) {
  if (uiRaceLinks::Get().AddPitStop(1, lap)) m_addedStops.push_back(lap);
}

void uiScreenFuelAndTyreMenu::ApplyFull() {
  uiRaceLinks& links = uiRaceLinks::Get();
  // The stops of the last pass go first: passing through again replans.
  for (int32_t lap : m_addedStops) links.RemovePitStop(1, lap);
  m_addedStops.clear();
  const bool fuel = links.GetFuelOption(), wear = links.GetTyreWearOption();
  const int32_t fuelLaps = m_values[Row_Fuel];
  if (fuel) {
    if (m_itemDisabled[Row_Fuel]) {
      links.SetFuelLoad(1, links.GetFuelForOneLap(1) * float(m_laps));
    } else {
      if (links.GetCurrentSessionID() != 14 || fuelLaps < links.GetSessionLapLimit(20)) AddStop(fuelLaps);
      links.SetFuelLoad(1, links.GetFuelForOneLap(1) * float(fuelLaps));
    }
  } else {
    links.FillTank(1);
  }
  if (!m_itemDisabled[Row_Strategy]) {
    const float L = float(links.GetSessionLapCount());
    const bool firstByLaps = !fuel && wear;
    const zorString& key = m_optionKeys[Row_Strategy][GetShownOption(Row_Strategy)];
    if (key == c_strategyKeys[Strategy_OneStop]) {
      if (firstByLaps) AddStop(int32_t(L / 2.0f));
    } else if (key == c_strategyKeys[Strategy_TwoStops]) {
      if (firstByLaps) AddStop(int32_t(L / 3.0f));
      AddStop(int32_t(2.0f * L / 3.0f));
    } else if (key == c_strategyKeys[Strategy_ThreeStops]) {
      if (firstByLaps) AddStop(int32_t(L / 4.0f));
      AddStop(int32_t(2.0f * L / 4.0f));
      AddStop(int32_t(3.0f * L / 4.0f));
    }
  }
  links.SetTyreType(1, c_tyreTypeOfOption[GetShownOption(Row_Tyre)]);
}

void uiScreenFuelAndTyreMenu::ExecTransition_Inactive() {
  uiRaceLinks& links = uiRaceLinks::Get();
  links.SetSessionState(7);
  if (IsFull()) {
    ApplyFull();
  } else if (GetName() == "TyreCompondSelect" && m_itemCount > 0) {
    links.SetTyreType(1, GetShownOption(0) == 1 ? 0 : 1);
  }
  links.SetSetupChanged(1);
}

void AddFactoryMethod_uiScreenFuelAndTyreMenu(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenFuelAndTyreMenu>(factory);
}
