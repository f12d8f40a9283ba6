#pragma once
// uiScreenFuelAndTyreMenu: before a race, the pit-stop strategy, the fuel
// for the first stint and the tyres ("FuelAndTyreSelect"), or the hard or
// soft compound before qualifying ("TyreCompondSelect"). The choices reach
// player 1's car and pit-stop plan once the screen has moved out; the stops
// a pass planned are taken out again by the next pass, so going through
// the screen again never piles stops up.
#include <vector>

#include "ingame/UI_ScreenOptionsMenu.h"

// Fuel laps: the most the player's car holds (never more than the race's
// laps), the fewest (1 with stops, else all), the suggested first stint.
int32_t PitCalMaxLaps(int32_t laps, int32_t stops, int32_t player);
int32_t PitCalMinLaps(int32_t laps, int32_t stops);
int32_t PitCalSugFirstStop(int32_t laps, int32_t stops, int32_t player);

class uiScreenFuelAndTyreMenu : public uiScreenOptionsMenu {
 public:
  static const char* const Type;  // "UIScreenFuelAndTyreMenu"
  enum Strategy : int32_t { Strategy_OneStop, Strategy_TwoStops, Strategy_ThreeStops, Strategy_NoStop };
  enum Row : int32_t { Row_Strategy, Row_Fuel, Row_Tyre };

  uiScreenFuelAndTyreMenu();
  ~uiScreenFuelAndTyreMenu() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_Inactive() override;
  void LoadResources() override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;

  // Strategies offered and the default one for a race of L laps, and the
  // default fuel laps of a strategy.
  static int32_t StrategiesOffered(int32_t laps) { return laps < 8 ? 4 : 3; }
  static int32_t DefaultStrategy(int32_t laps) { return laps < 6 ? Strategy_NoStop : Strategy_OneStop; }
  static int32_t DefaultFuelLaps(int32_t laps, int32_t strategy);

  int32_t GetLaps() const { return m_laps; }
  int32_t GetMaxFuelLaps() const { return m_maxFuelLaps; }
  int32_t GetMinFuelLaps() const { return m_minFuelLaps; }
  const zorString& GetLapsText() const { return m_lapsText; }
  bool IsRowHidden(int i) const { return m_itemHidden[i]; }
  bool IsRowDisabled(int i) const { return m_itemDisabled[i]; }
  int32_t GetOptionCount(int i) const { return m_optionCounts[i]; }

 private:
  bool IsFull() const;
  void AddStop(int32_t lap);
  void ApplyFull();

  int32_t m_laps;
  int32_t m_maxFuelLaps;
  int32_t m_minFuelLaps;
  zorString m_lapsText;
  // The stops the last pass added to the plan.
  std::vector<int32_t> m_addedStops;
};

// uiScreenFuelAndTyreMenu2P: both players of a two-player race choose at
// once, player 1 in the upper half of the screen and player 2 in the lower,
// each from their own car and strategy; "@exit" once both have confirmed,
// and the choices reach the cars as the screen moves out.
class uiScreenFuelAndTyreMenu2P : public uiScreenOptionsMenu {
 public:
  static const char* const Type;  // "UIScreenFuelAndTyreMenu2P"
  enum Row : int32_t { Row_Strategy, Row_Fuel, Row_Tyre, c_rows };

  uiScreenFuelAndTyreMenu2P();
  ~uiScreenFuelAndTyreMenu2P() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_MoveOut() override;
  void LoadResources() override;
  void UnloadResources() override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;
  void SetupCar(int player, bool fuel);

  // Players 1 and 2.
  bool IsConfirmed(int p) const { return m_confirmed[p - 1] != 0; }
  int32_t GetRow(int p) const { return m_selectedRow[p - 1]; }
  int32_t GetStrategy(int p) const { return int32_t(m_values2P[p - 1][Row_Strategy]); }
  int32_t GetFuelLaps(int p) const { return int32_t(m_values2P[p - 1][Row_Fuel]); }
  int32_t GetTyreIndex(int p) const { return int32_t(m_values2P[p - 1][Row_Tyre]); }
  int32_t GetMaxFuelLaps(int p) const { return m_max[p - 1]; }
  int32_t GetMinFuelLaps(int p) const { return m_min[p - 1]; }
  bool IsRowShown(int p, int row) const { return m_shown[p - 1][row]; }
  const mlVector2D& GetHeadingPosition(int p, int row) const { return m_headingPositions[p - 1][row]; }

 private:
  void SetFuelFromStrategy(int p);
  bool Skipped(int p, int row) const;

  int32_t m_confirmed[2];
  int32_t m_laps[2];
  zorString m_headings[c_rows];
  zorString m_tyreNames[4];
  zorString m_strategyNames[4];
  mlVector2D m_headingPositions[2][c_rows];
  bool m_shown[2][c_rows];
  int32_t m_selectedRow[2];
  float m_values2P[2][c_rows];
  int32_t m_max[2];
  int32_t m_min[2];
  qlxFont* m_font;
  qlxText2D m_normal2P;
  reText2D m_selected2P;
  qlxText2D m_disabled2P;
  qlxText2DStyle m_normalStyle2P, m_selectedStyle2P, m_disabledStyle2P;
  bool m_fuelAtLoad;
  int32_t m_strategiesOffered;
  // The stops the last pass added to each player's plan.
  std::vector<int32_t> m_addedStops[2];
};

void AddFactoryMethod_uiScreenFuelAndTyreMenu(zdFactory<zdScreen>& factory);
void AddFactoryMethod_uiScreenFuelAndTyreMenu2P(zdFactory<zdScreen>& factory);
