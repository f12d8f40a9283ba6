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

void AddFactoryMethod_uiScreenFuelAndTyreMenu(zdFactory<zdScreen>& factory);
