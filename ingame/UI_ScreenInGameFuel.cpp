/*
 * Lets players choose tyres, fuel and a pit-stop strategy, and turns the choice into tyre type,
 * fuel load and planned stops through uiRaceLinks. Entering a screen reads the race length, the
 * options and the current tyres and fills in suggested values, which ProcessInput then edits. The
 * cars are set up on the way out: in ExecTransition_Inactive for one player, in
 * ExecTransition_MoveOut for two. Each screen remembers the stops it added and removes them before
 * planning again. In both, a change of strategy overwrites the fuel laps.
 */
#include "ingame/UI_ScreenInGameFuel.h"

#include <algorithm>
#include <cstdio>

#include "ingame/UI_RaceLinks.h"
#include "sound/RE_UISoundManager.h"

const char* const uiScreenFuelAndTyreMenu::Type = "UIScreenFuelAndTyreMenu";

namespace {

// Indexed by strategy number: entry 0 plans one stop, 1 two and 2 three. Both screens rely on this
// order.
const char* const c_strategyKeys[] = {"KEY_FUELANDTYRE_SELECT_PSS_1", "KEY_FUELANDTYRE_SELECT_PSS_2",
                                      "KEY_FUELANDTYRE_SELECT_PSS_3", "KEY_FUELANDTYRE_SELECT_PSS_4"};
// The full screen's tyre list, and the tyre type of each option.
const char* const c_tyreKeys[] = {"KEY_TYRE_SELECT_HARD", "KEY_TYRE_SELECT_SOFT", "KEY_TYRE_SELECT_INTER",
                                  "KEY_TYRE_SELECT_WET"};
// Runs parallel to c_tyreKeys, so reorder the two together: option 2, intermediate, is tyre type
// 3.
const int32_t c_tyreTypeOfOption[] = {1, 0, 3, 2};

// Reverse lookup, so type 2 (wet) gives option 3. An unknown type falls back to option 0, hard.
int32_t OptionOfTyreType(int32_t type) {
  for (int i = 0; i < 4; ++i)
    if (c_tyreTypeOfOption[i] == type) return i;
  return 0;
}

// Takes the sound as a member-function pointer so that the null check sits in one place; without a
// sound manager the screens are silent.
void Sound(void (reUISoundManager::*play)()) {
  if (reUISoundManager::s_instance) (reUISoundManager::s_instance->*play)();
}

}  // namespace

// The fuel range ends at the tank or the race length, whichever is smaller: a tank good for 30
// laps in a 50-lap race gives 30.
int32_t PitCalMaxLaps(int32_t, int32_t, int32_t player) {
  uiRaceLinks& links = uiRaceLinks::Get();
  return std::min(links.GetLapsWithFullFuel(player), links.GetSessionLapCount());
}

// With a stop to refuel at, one lap of fuel is enough to start on; without one the fuel must cover
// every lap.
int32_t PitCalMinLaps(int32_t laps, int32_t stops) { return stops != 0 ? 1 : laps; }

// Splits the race into equal stints, one more than the stops, and caps the first by the tank. 50
// laps with 2 stops give 16, or 12 if a full tank lasts only 12 laps. A very short race can give
// 0, which SetFuelFromStrategy raises to 1.
int32_t PitCalSugFirstStop(int32_t laps, int32_t stops, int32_t player) {
  return std::min(laps / (stops + 1), uiRaceLinks::Get().GetLapsWithFullFuel(player));
}

// A strategy number is one less than its stops, so strategy + 2 is the number of stints: 50 laps
// give 25, 16 and 12 for strategies 0, 1 and 2. The floor of 1 covers very short races and
// sessions without a lap limit, whose count is 0.
int32_t uiScreenFuelAndTyreMenu::DefaultFuelLaps(int32_t laps, int32_t strategy) {
  const int32_t n = strategy == Strategy_NoStop ? laps : laps / (strategy + 2);
  return std::max(n, 1);
}

uiScreenFuelAndTyreMenu::uiScreenFuelAndTyreMenu() : m_laps(0), m_maxFuelLaps(0), m_minFuelLaps(0) {}

uiScreenFuelAndTyreMenu::~uiScreenFuelAndTyreMenu() {}

// The class serves two screens and tells them apart by name: the full one with three rows, and one
// with just a choice between two tyres.
bool uiScreenFuelAndTyreMenu::IsFull() const { return GetName() == "FuelAndTyreSelect"; }

void uiScreenFuelAndTyreMenu::LoadResources() {
  if (IsFull()) {
    SetUp("KEY_FUELANDTYRE_SELECT_HEADING", "KEY_INSTRUCTION2", true, true);
    AddMenuItem(Row_Strategy, "KEY_FUELANDTYRE_SELECT_PSS", 4, ItemType_List);
    for (int i = 0; i < 4; ++i) AddMenuItemOption(Row_Strategy, i, c_strategyKeys[i]);
    // The fuel row is a number and so has no options; ProcessInput wraps it between m_minFuelLaps
    // and m_maxFuelLaps.
    AddMenuItem(Row_Fuel, "KEY_FUELANDTYRE_SELECT_FS", 0, ItemType_Number);
    AddMenuItem(Row_Tyre, "KEY_TYRE_SELECT_HEADING", 4, ItemType_List);
    for (int i = 0; i < 4; ++i) AddMenuItemOption(Row_Tyre, i, c_tyreKeys[i]);
    SetMenuItemCount(3);
  } else if (GetName() == "TyreCompondSelect") {
    SetUp("KEY_TYRECOMPOUND_HEADING", "KEY_INSTRUCTION2", true, true);
    // The single row is at index 0, hard first and soft second; ExecTransition_Inactive relies on
    // that order.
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
    // Cleared on each entry, since an earlier visit may have hidden or disabled rows.
    for (int i = 0; i < 3; ++i) m_itemHidden[i] = m_itemDisabled[i] = false;
    m_itemHidden[Row_Fuel] = !fuel;
    // Stops matter only when fuel is used or tyres wear. With neither, the row is hidden and the
    // selection starts on the tyre row instead.
    m_itemHidden[Row_Strategy] = !fuel && !wear;
    m_selectedItem = !fuel && !wear ? Row_Tyre : Row_Strategy;
  }
  uiScreenOptionsMenu::ExecTransition_MoveIn();
  if (full) {
    // These values are written after the base call, so they replace any it has given the rows. The
    // strategy must be set before the fuel laps, which are worked out from it.
    m_laps = links.GetSessionLapCount();
    m_values[Row_Tyre] = OptionOfTyreType(links.GetTyreType(1));
    m_optionCounts[Row_Strategy] = StrategiesOffered(m_laps);
    m_values[Row_Strategy] = DefaultStrategy(m_laps);
    // Below six laps the fuel row starts disabled, which ApplyFull takes as fuel for the whole
    // distance. Changing the strategy can enable it again.
    if (m_laps < 6) m_itemDisabled[Row_Fuel] = true;
    m_values[Row_Fuel] = DefaultFuelLaps(m_laps, m_values[Row_Strategy]);
    PlaceArrows(m_selectedItem);
    if (fuel) {
      // Strategy plus one is passed as the number of stops. It is never 0, so the lower end is
      // always one lap.
      m_minFuelLaps = PitCalMinLaps(m_laps, m_values[Row_Strategy] + 1);
      m_maxFuelLaps = PitCalMaxLaps(m_laps, m_values[Row_Strategy] + 1, 1);
    } else {
      m_minFuelLaps = m_maxFuelLaps = 0;
    }
    char text[24];
    // Kept as a separate text for Render to place behind the fuel value, so that 16 laps of 50
    // read as 16/50.
    std::snprintf(text, sizeof text, "/%d", int(m_laps));
    m_lapsText = text;
  } else if (m_itemCount > 0) {
    m_values[0] = 0;
  }
}

// The player argument is not looked at: input from either player edits the set-up of player 1's
// car.
const char* uiScreenFuelAndTyreMenu::ProcessInput(zdInput input, zdPlayer) {
  uiRaceLinks& links = uiRaceLinks::Get();
  if (input == zdInput_Up || input == zdInput_Down) {
    const int i = NextAbleMenuItem(input == zdInput_Up ? 1 : 2);
    // An index outside the rows leaves the selection and the arrows as they were.
    if (i >= 0 && i < m_itemCount) {
      m_selectedItem = i;
      const float y = m_labelPositions[i].y - c_ArrowPixelDownOffset;
      for (qlScreenVertex* q : {m_leftArrow, m_rightArrow}) {
        // Element 0 is the lower edge and element 1 the upper, as y runs upward: a label at y =
        // 200 puts the arrows from 195 to 217.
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
      // Passing one end wraps to the other: in a range of 1 to 30, left from 1 gives 30 and right
      // from 30 gives 1.
      if (v < m_minFuelLaps) v = m_maxFuelLaps;
      if (v > m_maxFuelLaps) v = m_minFuelLaps;
      Sound(&reUISoundManager::PlayToggleSound);
    } else if (m_itemTypes[row] == ItemType_List) {
      const int n = std::max(m_optionCounts[row], 1);
      // A remainder keeps the sign of its left side, so n is added and the remainder taken again:
      // left from 0 among 4 options gives -1, then 3. The floor of 1 on n prevents a division by
      // zero.
      v = ((v + step) % n + n) % n;
      Sound(&reUISoundManager::PlayToggleSound);
      // Recognised by key because row numbers mean something else on the tyre-only screen. No-stop
      // locks the fuel row, and ApplyFull reads that lock.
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
      // Present level and target are both 1, so the fader is held there. The choices reach the car
      // later, in ExecTransition_Inactive.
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
    // Each branch measures the number with the same text object that draws the suffix, because the
    // styles differ in width. The selected style is also placed 4 pixels lower.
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

// Only a stop the plan accepted is remembered, so ApplyFull later removes just what this screen
// added.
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
    // A disabled fuel row means no refuelling stop, so the car gets fuel for the full distance.
    // Otherwise the fuel laps also fix the first stop: fuel for 16 laps asks for a stop at lap 16.
    if (m_itemDisabled[Row_Fuel]) {
      links.SetFuelLoad(1, links.GetFuelForOneLap(1) * float(m_laps));
    } else {
      // In session 14 the stop is left out when the chosen laps reach the lap limit of session 20.
      if (links.GetCurrentSessionID() != 14 || fuelLaps < links.GetSessionLapLimit(20)) AddStop(fuelLaps);
      links.SetFuelLoad(1, links.GetFuelForOneLap(1) * float(fuelLaps));
    }
  } else {
    links.FillTank(1);
  }
  if (!m_itemDisabled[Row_Strategy]) {
    const float L = float(links.GetSessionLapCount());
    // With fuel in use the first stop already came from the fuel laps above. Only with tyre wear
    // alone is it taken from the race length.
    const bool firstByLaps = !fuel && wear;
    const zorString& key = m_optionKeys[Row_Strategy][GetShownOption(Row_Strategy)];
    if (key == c_strategyKeys[Strategy_OneStop]) {
      if (firstByLaps) AddStop(int32_t(L / 2.0f));
    } else if (key == c_strategyKeys[Strategy_TwoStops]) {
      if (firstByLaps) AddStop(int32_t(L / 3.0f));
      // The casts round down: 50 laps put this stop at 33, after a first one at 16 when tyre wear
      // alone decides. Three stops fall at 12, 25 and 37 in the same way.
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
    // Option 1 is soft, tyre type 0; option 0 is hard, tyre type 1.
    links.SetTyreType(1, GetShownOption(0) == 1 ? 0 : 1);
  }
  links.SetSetupChanged(1);
}

void AddFactoryMethod_uiScreenFuelAndTyreMenu(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenFuelAndTyreMenu>(factory);
}

// ---- Two players.

#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "ui/NV_StringTable.h"

const char* const uiScreenFuelAndTyreMenu2P::Type = "UIScreenFuelAndTyreMenu2P";

namespace {

// The two-player list's tyre order: hard, soft, wet, intermediate.
const int32_t c_tyreTypeOfIndex2P[] = {1, 0, 2, 3};

// Wet, type 2, is at index 2 here but at option 3 on the one-player screen, so the two lookups
// cannot be swapped. An unknown type shows as hard.
int32_t IndexOfTyreType2P(int32_t type) {
  for (int i = 0; i < 4; ++i)
    if (c_tyreTypeOfIndex2P[i] == type) return i;
  return 0;
}

}  // namespace

// m_strategiesOffered must not be 0, as ProcessInput takes a remainder by it;
// ExecTransition_MoveIn sets the count for the race.
uiScreenFuelAndTyreMenu2P::uiScreenFuelAndTyreMenu2P()
    : m_font(nullptr), m_normal2P(nullptr), m_selected2P(nullptr), m_disabled2P(nullptr), m_fuelAtLoad(false),
      m_strategiesOffered(3) {
  for (int p = 0; p < 2; ++p) {
    m_confirmed[p] = 0;
    m_laps[p] = 0;
    m_selectedRow[p] = 0;
    m_max[p] = m_min[p] = 0;
    for (int r = 0; r < c_rows; ++r) {
      m_headingPositions[p][r] = mlVector2D(0.0f, 0.0f);
      m_shown[p][r] = true;
      m_values2P[p][r] = 0.0f;
    }
  }
}

uiScreenFuelAndTyreMenu2P::~uiScreenFuelAndTyreMenu2P() {}

void uiScreenFuelAndTyreMenu2P::LoadResources() {
  for (int p = 0; p < 2; ++p) {
    m_selectedRow[p] = 0;
    for (int r = 0; r < c_rows; ++r) m_values2P[p][r] = 0.0f;
  }
  // One font serves all three text objects, which differ in colour and scale. It is loaded apart
  // from the base's title font, although the name is the same, and is given back separately.
  if (!m_font) m_font = qlxFontManager::LoadFont(c_MenuItemSelectedFont);
  m_normal2P.SetFont(m_font);
  m_selected2P.SetFont(m_font);
  m_disabled2P.SetFont(m_font);
  m_normalStyle2P.SetColor(c_ColorNormal);
  m_normalStyle2P.SetSizeScale(0.75f);
  m_selectedStyle2P.SetColor(c_ColorSelected);
  m_selectedStyle2P.SetSizeScale(1.0f);
  m_disabledStyle2P.SetColor(c_ColorDisabled);
  m_disabledStyle2P.SetSizeScale(0.75f);
  m_normal2P.SetStyle(m_normalStyle2P);
  m_selected2P.SetStyle(m_selectedStyle2P);
  m_disabled2P.SetStyle(m_disabledStyle2P);
  m_headings[Row_Tyre] = uiLocalised("KEY_TYRE_SELECT_HEADING");
  m_headings[Row_Fuel] = uiLocalised("KEY_FUELANDTYRE_SELECT_FS");
  m_headings[Row_Strategy] = uiLocalised("KEY_FUELANDTYRE_SELECT_PSS");
  // Must keep the order of c_tyreTypeOfIndex2P, as the tyre value indexes both.
  const char* const tyres[] = {"KEY_TYRE_SELECT_HARD", "KEY_TYRE_SELECT_SOFT", "KEY_TYRE_SELECT_WET",
                               "KEY_TYRE_SELECT_INTER"};
  for (int i = 0; i < 4; ++i) {
    m_tyreNames[i] = uiLocalised(tyres[i]);
    m_strategyNames[i] = uiLocalised(c_strategyKeys[i]);
  }
  // The base call sets the screen width and height that the layout below needs.
  uiScreenInGame::LoadResources();
  const float W = m_screenWidth, H = m_screenHeight;
  const float ys[c_rows] = {60.0f, 100.0f, 140.0f};
  for (int p = 0; p < 2; ++p)
    for (int r = 0; r < c_rows; ++r) {
      const float w = m_font ? m_normal2P.GetLength(m_headings[r].c_str(), nullptr) : 0.0f;
      // Headings end 10 pixels left of the centre, facing values that start 10 pixels right of it.
      // Player 2's rows lie half a screen lower: at a height of 448 the first rows are at y = 388
      // and 164.
      m_headingPositions[p][r] = mlVector2D(W / 2.0f - 10.0f - w, H - ys[r] - float(p) * H / 2.0f);
      m_shown[p][r] = true;
    }
  // ExecTransition_MoveOut hands this stored value to SetupCar.
  m_fuelAtLoad = uiRaceLinks::Get().GetFuelOption();
}

void uiScreenFuelAndTyreMenu2P::UnloadResources() {
  uiScreenInGame::UnloadResources();
  if (m_font) qlxFontManager::UnloadFont(c_MenuItemSelectedFont);
  m_font = nullptr;
  m_normal2P.SetFont(nullptr);
  m_selected2P.SetFont(nullptr);
  m_disabled2P.SetFont(nullptr);
}

// The player number p is 1 or 2 while the arrays count from 0. Strategy s means s + 1 stops: 50
// laps with s = 1 suggest 16, or fewer if this player's tank holds less. No-stop takes the whole
// distance.
void uiScreenFuelAndTyreMenu2P::SetFuelFromStrategy(int p) {
  const int32_t s = int32_t(m_values2P[p - 1][Row_Strategy]);
  const int32_t L = m_laps[p - 1];
  // Each player's suggestion from their own car.
  int32_t laps = s == uiScreenFuelAndTyreMenu::Strategy_NoStop ? L : PitCalSugFirstStop(L, s + 1, p);
  m_values2P[p - 1][Row_Fuel] = float(std::max(laps, 1));
}

void uiScreenFuelAndTyreMenu2P::ExecTransition_MoveIn() {
  uiRaceLinks& links = uiRaceLinks::Get();
  const int32_t L = links.GetSessionLapCount();
  m_strategiesOffered = uiScreenFuelAndTyreMenu::StrategiesOffered(L);
  for (int p = 1; p <= 2; ++p) {
    // The lap count and the strategy go in before SetFuelFromStrategy, which reads both.
    m_laps[p - 1] = L;
    m_values2P[p - 1][Row_Tyre] = float(IndexOfTyreType2P(links.GetTyreType(p)));
    m_values2P[p - 1][Row_Strategy] = float(uiScreenFuelAndTyreMenu::DefaultStrategy(L));
    SetFuelFromStrategy(p);
  }
  uiScreenInGame::ExecTransition_MoveIn();
  // Both players must confirm again on each visit; a flag left set would block that player's input
  // and keep their half from being drawn.
  m_confirmed[0] = m_confirmed[1] = 0;
  const bool fuel = links.GetFuelOption(), wear = links.GetTyreWearOption();
  const float H = m_screenHeight;
  for (int p = 1; p <= 2; ++p) {
    bool* shown = m_shown[p - 1];
    shown[Row_Tyre] = true;
    shown[Row_Fuel] = fuel;
    shown[Row_Strategy] = fuel || wear;
    m_selectedRow[p - 1] = !fuel && !wear ? Row_Tyre : Row_Strategy;
    // Each player's range from their own strategy and car.
    const int32_t s = int32_t(m_values2P[p - 1][Row_Strategy]);
    m_min[p - 1] = PitCalMinLaps(L, s + 1);
    m_max[p - 1] = PitCalMaxLaps(L, s + 1, p);
    int n = 0;
    for (int r = 0; r < c_rows; ++r)
      if (shown[r]) {
        ++n;
        // Shown rows close up over hidden ones: the first, second and third shown rows lie 60, 100
        // and 140 pixels below the top of the player's half.
        m_headingPositions[p - 1][r].y = H - 40.0f * float(n) - float(p - 1) * H / 2.0f - 20.0f;
      }
  }
}

// SetupCar drops the stops of an earlier pass first, so going through the screen again does not
// pile them up.
void uiScreenFuelAndTyreMenu2P::ExecTransition_MoveOut() {
  SetupCar(1, m_fuelAtLoad);
  SetupCar(2, m_fuelAtLoad);
  uiScreenInGame::ExecTransition_MoveOut();
}

// Under no-stop the fuel already covers the full distance, so the row stays visible but cannot be
// reached.
bool uiScreenFuelAndTyreMenu2P::Skipped(int p, int row) const {
  return !m_shown[p - 1][row] ||
         (row == Row_Fuel && int32_t(m_values2P[p - 1][Row_Strategy]) == uiScreenFuelAndTyreMenu::Strategy_NoStop);
}

const char* uiScreenFuelAndTyreMenu2P::ProcessInput(zdInput input, zdPlayer player) {
  const int p = player == zdPlayer_1 ? 1 : player == zdPlayer_2 ? 2 : 0;
  // Once confirmed, a player's input is ignored until the next move-in, so a choice cannot change
  // while the other player is still deciding.
  if (!p || m_confirmed[p - 1]) return nullptr;
  float* v = m_values2P[p - 1];
  int32_t& row = m_selectedRow[p - 1];
  if (input == zdInput_Select) {
    m_confirmed[p - 1] = 1;
    if (m_confirmed[0] && m_confirmed[1]) {
      uiRaceLinks::Get().SetSessionState(7);
      return "@exit";
    }
    return nullptr;
  }
  if (input == zdInput_Up || input == zdInput_Down) {
    // Hidden rows, and the fuel row without stops, are passed over.
    for (int step = 0; step < c_rows; ++step) {
      row = input == zdInput_Up ? (row + c_rows - 1) % c_rows : (row + 1) % c_rows;
      Sound(&reUISoundManager::PlayChangeValueSound);
      if (!Skipped(p, row)) break;
    }
    return nullptr;
  }
  if (input == zdInput_Left || input == zdInput_Right) {
    const int d = input == zdInput_Left ? -1 : 1;
    if (row == Row_Strategy) {
      const int n = m_strategiesOffered;
      // The values are floats holding whole numbers, hence the casts. Left from strategy 0 lands
      // on the last one offered, and the fuel laps are then suggested anew.
      v[Row_Strategy] = float(((int(v[Row_Strategy]) + d) % n + n) % n);
      SetFuelFromStrategy(p);
    } else if (row == Row_Tyre) {
      v[Row_Tyre] = float(((int(v[Row_Tyre]) + d) % 4 + 4) % 4);
    } else {
      int laps = int(v[Row_Fuel]) + d;
      // The same wrap as on the one-player screen, but within this player's own range, since the
      // two cars' tanks may differ.
      if (laps < m_min[p - 1]) laps = m_max[p - 1];
      if (laps > m_max[p - 1]) laps = m_min[p - 1];
      v[Row_Fuel] = float(laps);
    }
    Sound(&reUISoundManager::PlayChangeValueSound);
  }
  return nullptr;
}

// The base Render is not called, so the title ticker and the three bands do not appear here.
void uiScreenFuelAndTyreMenu2P::Render() {
  if (!qlImmediate::GetDevice()) return;
  const float W = m_screenWidth, H = m_screenHeight;
  for (int p = 1; p <= 2; ++p) {
    // A confirmed player's half is no longer drawn, while the other player's stays up.
    if (m_confirmed[p - 1]) continue;
    qlImmediate::SetTexture(nullptr);
    qlImmediate::SetBlendMode(qlImmediate::BlendMode_Transparent);
    qlScreenVertex a, b;
    a.x = 0.0f, b.x = W;
    a.y = p == 1 ? H : H / 2.0f;
    b.y = p == 1 ? H / 2.0f : 0.0f;
    a.u = a.v = b.u = b.v = 0.0f;
    a.colour = b.colour = c_BackgroundColor;
    qlImmediate::RenderRect(a, b);
    qlImmediate::SetBlendMode(qlImmediate::BlendMode_Opaque);
    if (!m_font) continue;
    const float* v = m_values2P[p - 1];
    const bool noStop = int32_t(v[Row_Strategy]) == uiScreenFuelAndTyreMenu::Strategy_NoStop;
    for (int r = 0; r < c_rows; ++r) {
      if (!m_shown[p - 1][r]) continue;
      const mlVector2D& h = m_headingPositions[p - 1][r];
      (r == Row_Fuel && noStop ? m_disabled2P : m_normal2P).RenderImmediate(m_headings[r].c_str(), h, 0.0f);
      char fuelText[32];
      std::snprintf(fuelText, sizeof fuelText, "%d/%d", int(v[Row_Fuel]), int(m_laps[p - 1]));
      // The mask keeps the index within the four names.
      const char* text = r == Row_Strategy ? m_strategyNames[int(v[Row_Strategy]) & 3].c_str()
                         : r == Row_Fuel   ? fuelText
                                           : m_tyreNames[int(v[Row_Tyre]) & 3].c_str();
      const mlVector2D at(W / 2.0f + 10.0f, h.y);
      if (r == m_selectedRow[p - 1])
        m_selected2P.RenderImmediate(text, mlVector2D(at.x, at.y - 2.0f), 0.0f);
      else if (r == Row_Fuel && noStop)
        m_disabled2P.RenderImmediate(text, at, 0.0f);
      else
        m_normal2P.RenderImmediate(text, at, 0.0f);
    }
  }
}

void uiScreenFuelAndTyreMenu2P::SetupCar(int p, bool fuel) {
  uiRaceLinks& links = uiRaceLinks::Get();
  std::vector<int32_t>& added = m_addedStops[p - 1];
  for (int32_t lap : added) links.RemovePitStop(p, lap);
  added.clear();
  // Records accepted stops only, so the next call for this player removes exactly what this one
  // added.
  auto stop = [&](int32_t lap) {
    if (links.AddPitStop(p, lap)) added.push_back(lap);
  };
  const float* v = m_values2P[p - 1];
  const int32_t s = int32_t(v[Row_Strategy]), fuelLaps = int32_t(v[Row_Fuel]);
  const float L = float(m_laps[p - 1]);
  if (fuel) {
    // The car carries fuel for just the chosen laps and the first stop falls where they end; later
    // stops stay at fixed fractions of the race. For 50 laps, three stops and fuel for 12 laps the
    // stops are 12, 25 and 37.
    links.SetFuelLoad(p, links.GetFuelForOneLap(p) * float(fuelLaps));
    if (s != uiScreenFuelAndTyreMenu::Strategy_NoStop) stop(fuelLaps);
    if (s == 1) stop(int32_t(2.0f * L / 3.0f));
    if (s == 2) {
      stop(int32_t(2.0f * L / 4.0f));
      stop(int32_t(3.0f * L / 4.0f));
    }
  } else {
    // With fuel use off a stop serves only the tyres, so none is planned unless they wear. 50 laps
    // give 25 for one stop, 16 and 33 for two, and 12, 25 and 37 for three.
    links.FillTank(p);
    if (links.GetTyreWearOption()) {
      if (s == 0) stop(int32_t(L / 2.0f));
      if (s == 1) {
        stop(int32_t(L / 3.0f));
        stop(int32_t(2.0f * L / 3.0f));
      }
      if (s == 2) {
        stop(int32_t(L / 4.0f));
        stop(int32_t(2.0f * L / 4.0f));
        stop(int32_t(3.0f * L / 4.0f));
      }
    }
  }
  // The list index is not the tyre type: index 0, hard, is type 1, so it goes through the table.
  links.SetTyreType(p, c_tyreTypeOfIndex2P[int(v[Row_Tyre]) & 3]);
  links.SetSetupChanged(p);
}

void AddFactoryMethod_uiScreenFuelAndTyreMenu2P(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenFuelAndTyreMenu2P>(factory);
}
