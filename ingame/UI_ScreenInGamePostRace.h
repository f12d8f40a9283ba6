#pragma once
// uiScreenPostRaceMenu: the last menu of a race event, in four variants told
// by the screen's own name: "PostRace", "PostRaceChampionship",
// "PostRaceTimeTrial" and "PostRaceZ8World". It replays, races again or
// tries again inside the race phase, or leaves play: through the lap-record
// name entry when a player's best lap made the track's table, else through
// the auto-save and quit. Quitting asks yes or no first.
#include "ingame/UI_ScreenMenu.h"

class uiScreenPostRaceMenu : public uiScreenMenu {
 public:
  static const char* const Type;  // "UIScreenPostRaceMenu"

  uiScreenPostRaceMenu();
  ~uiScreenPostRaceMenu() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_MoveOut() override {}
  void ExecTransition_Inactive() override;
  void LoadResources() override;
  void UnloadResources() override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;

  void DisplayConfirm();

  int32_t GetConfirmMode() const { return m_confirmMode; }
  const mlVector2D& GetConfirmTextPosition() const { return m_confirmTextPosition; }
  bool GetReplayOnInactive() const { return m_replayOnInactive; }
  bool GetRestartOnInactive() const { return m_restartOnInactive; }
  bool GetNewLapRecord() const { return m_newLapRecord; }

 private:
  // Hides continue and quit on the last meta-race, else the next item.
  void ApplyLastRaceHiding();
  void MoveSelection(int direction);
  void LeavePlay();
  // Null when the choice does not return one of its own strings.
  const char* Choose();

  int32_t m_confirmMode;
  zorString m_confirmText;
  mlVector2D m_confirmTextPosition;
  bool m_replayOnInactive;
  bool m_restartOnInactive;
  bool m_newLapRecord;
};

void AddFactoryMethod_uiScreenPostRaceMenu(zdFactory<zdScreen>& factory);
