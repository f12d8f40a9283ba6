#pragma once
// The screens of a car standing in the pits.
// - uiScreenInGamePitStop ("PitStop"): the race's one-player pit stop: the
//   done row, the tyres to fit, one wing level and the lap to fill the tank
//   to. Leaving writes the choices into the car's workshop and pit plan;
//   becoming inactive lets the crew release the car.
// - uiScreenMiscMenu: named "PitMenu", the pit menu outside the race (leave
//   the pits, set-up, watch the others, end the practice, qualifying or
//   warm-up after a question), which the pause button turns into a
//   one-entry pause form and back, and whose leave item is closed in the
//   last 30 s of a timed session; named "InGameOptions", three entries to
//   the in-game option screens (no pause form, no clock rule).
// - uiScreenWatch ("WatchScreen"): the replay cameras on the other cars
//   while the player waits; up and down step through race order.
// The race and the game are reached through uiPitLinks.
#include <cstdint>

#include "ingame/UI_ScreenMenu.h"
#include "ingame/UI_ScreenOptionsMenu.h"

// 0 while that player's pit menu is open, 1 once it has closed; the crew
// releases the player's car only at 1. Kept beside the replay manager,
// which raises them when a recorded stop is played.
#include "race/RE_ReplayManager.h"

class uiScreenInGamePitStop : public uiScreenOptionsMenu2Row {
 public:
  static const char* const Type;  // "UIScreenInGamePitStop"
  enum Row : int { Row_Done = 0, Row_Tyres = 1, Row_Wing = 2, Row_Fuel = 3 };

  uiScreenInGamePitStop();
  ~uiScreenInGamePitStop() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_MoveOut() override;
  void ExecTransition_Inactive() override;
  void LoadResources() override;
  void UnloadResources() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;

  int GetMaxFuelLap() const { return m_maxFuelLap; }
  int GetMinFuelLap() const { return m_minFuelLap; }
  bool IsFuelRowDisabled() const { return m_itemDisabled[Row_Fuel]; }
  void SetValue(int row, int value) { m_values[row] = value; }

  // The lap a car at this progress (in laps) is on, alike a little before
  // or after the line.
  static int32_t PitLap(float progress);

 private:
  void MoveArrowsTo(int row);

  int32_t m_maxFuelLap;
  int32_t m_minFuelLap;
};

class uiScreenMiscMenu : public uiScreenMenu {
 public:
  static const char* const Type;  // "UIScreenMiscMenu"
  enum Config : int { Config_None, Config_Pits, Config_Options };
  enum ConfirmMode : int32_t { Confirm_None = 0, Confirm_EndPractice = 2, Confirm_EndQualify = 3, Confirm_EndWarmUp = 4 };

  uiScreenMiscMenu();
  ~uiScreenMiscMenu() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_MoveOut() override;
  void ExecTransition_Inactive() override;
  void LoadResources() override;
  void UnloadResources() override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;

  void SetUpPitMenuItems();
  void DisplayConfirm();

  Config GetConfig() const { return m_config; }
  int32_t GetConfirmMode() const { return m_confirmMode; }
  int32_t GetFocusBeforePause() const { return m_focusBeforePause; }
  const zorString& GetConfirmText() const { return m_confirmText; }
  const mlVector2D& GetConfirmTextPosition() const { return m_confirmTextPosition; }
  // The index of the first item with this key, -1 for none.
  int FindItem(const char* key) const;

 private:
  const char* ProcessPitInput(zdInput input, zdPlayer player);
  const char* ProcessOptionsInput(zdInput input, zdPlayer player);
  bool LeavingClosed();
  void ShowAllItems();
  const char* PushAndGo(const char* command);

  Config m_config;
  int32_t m_confirmMode;
  zorString m_confirmText;
  mlVector2D m_confirmTextPosition;
  int32_t m_focusBeforePause;
};

class uiScreenWatch : public uiScreenMenu {
 public:
  static const char* const Type;  // "UIScreenWatch"

  uiScreenWatch();
  ~uiScreenWatch() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_MoveOut() override;
  void LoadResources() override;
  void Update(float seconds) override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;

  void SetUpChangeButtons();

  bool IsToStandings() const { return m_toStandings; }
  const zorString& GetChangeCarText() const { return m_changeCarText; }
  const mlVector2D& GetChangeCarPosition() const { return m_changeCarPosition; }
  const mlVector2D& GetGlyphPosition() const { return m_glyphPosition; }

 private:
  void StepCar(int direction);

  bool m_toStandings;
  zorString m_changeCarText;
  mlVector2D m_changeCarPosition;
  mlVector2D m_glyphPosition;
  qlxText2D m_hintText;
  qlxText2D m_glyphText;
  qlxText2DStyle m_hintStyle;
  qlxText2DStyle m_glyphStyle;
};

void AddFactoryMethod_uiScreenInGamePits(zdFactory<zdScreen>& factory);
