#pragma once
// uiScreenPauseMenu: the menu over a paused race, in three variants told by
// the screen's own name: "PauseGP" (races with sessions: its entries follow
// the session), "PauseTT" (time trial) and "PauseReplay". Whatever ends or
// restarts something first asks yes or no; the pause button resumes for the
// player who paused. Choices are told by their label keys.
#include "ingame/UI_ScreenMenu.h"

class uiScreenPauseMenu : public uiScreenMenu {
 public:
  static const char* const Type;  // "UIScreenPauseMenu"
  enum ConfirmMode : int32_t {
    Confirm_None = 0,
    Confirm_Restart = 1,
    Confirm_EndPractice = 2,
    Confirm_EndQualifying = 3,
    Confirm_EndWarmUp = 4,
    Confirm_Quit = 5,
  };

  uiScreenPauseMenu();
  ~uiScreenPauseMenu() override;

  const char* GetType() const override { return Type; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_Inactive() override;
  void LoadResources() override;
  void UnloadResources() override;
  void Render() override;
  const char* ProcessInput(zdInput input, zdPlayer player) override;

  void SetUpPauseGPItems();
  void DisplayConfirm();

  int32_t GetConfirmMode() const { return m_confirmMode; }
  const zorString& GetConfirmText() const { return m_confirmText; }
  const mlVector2D& GetConfirmTextPosition() const { return m_confirmTextPosition; }
  bool GetReplayOnInactive() const { return m_replayOnInactive; }

 private:
  const char* Choose(zdPlayer player, bool* handled);
  const char* Answer();
  const char* PauseButtonRule();
  void PauseCameraRule();
  void MoveSelection(int direction);
  const char* Result(const zorString& name);

  int32_t m_confirmMode;
  zorString m_confirmText;
  mlVector2D m_confirmTextPosition;
  bool m_replayOnInactive;
  zorString m_result;
};

void AddFactoryMethod_uiScreenPauseMenu(zdFactory<zdScreen>& factory);
