#pragma once
// uiSystem: the game's one UI object (s_instance), made by the shell at
// start-up and kept for the whole run. Over the engine's UI glue it registers
// the game's screen and item classes, builds each UI phase from its list of
// layout databases, draws the replay prompt, the front end's darkening and
// the missing-controller notice over the UI, runs the two-player pit-stop and
// car set-up menus, and keeps the front-end choices the screens share.
#include <cstdint>

#include "foundation/ZOR_String.h"
#include "ui/RE_UISystem.h"

class uiPopUpOverlay;

// What the two-player pit-stop and car set-up screens offer the UI system:
// each player's mode (0 in the menu, 1 left it). The screens implement it.
class uiTwoPlayerMenu {
 public:
  virtual ~uiTwoPlayerMenu() {}
  virtual void SetMode(int32_t player, int32_t mode, bool apply) = 0;
  virtual int32_t GetMode(int32_t player) = 0;
};

class uiSystem : public reUISystem {
 public:
  static const char* const c_pitStop2PScreen;   // "PitStop2P"
  static const char* const c_carSetup2PScreen;  // "CarSetup2P"

  uiSystem();
  ~uiSystem() override;
  static uiSystem* s_instance;
  // The screen classes of the libraries above this one (the front end's and
  // the race's screens) register through this, after the framework's own;
  // a program that builds those screens installs it (uiInstallGameScreens).
  static void (*s_addGameScreens)(zdFactory<zdScreen>& factory);
  // The front end's own items (the front end sits above the UI framework).
  static void (*s_addFrontEndItems)(zdFactory<zdItem>& factory);

  void Startup(const zorString* phaseListNames) override;
  void InitZandor() override;
  void Shutdown() override;
  void LoadResources() override;
  void UnloadResources() override;
  void SetUIPhase(UIPhase phase) override;
  void GoToScreen(const zorString& name) override { GoToScreen(name, 0); }
  void InitScreenFactory() override;
  void InitItemFactory() override;
  virtual UIPhase GetUIPhase() const { return m_currentPhase; }
  // Player 0: every player's pads go to the front-end set first.
  virtual void GoToScreen(const zorString& name, int player);

  // True when the phase's UI has finished.
  bool Update(float seconds);
  void Render();

  bool IsActive() const;
  zorString GetActiveScreenName() const;
  void SetActiveScreenNull();
  void PushFakeState(const zorString& screen, const zorString& item);
  void RefreshAllTextFromLabels();
  // Deletes the phase systems without shutting their screens down.
  void ClearUISystems();
  // The intro's and front end's dictionaries, by exact name.
  void RemoveUIDictionaries();

  void SetPreGameStartScreen(const zorString& name) { m_preGameStartScreen = name; }
  const zorString& GetPreGameStartScreen() const { return m_preGameStartScreen; }

  // Two-player menus; players 0 and 1.
  void ResetMPMenuStateToInactive();
  int32_t GetMPPitMenuMode(int32_t player);
  void SetMPPitMenuMode(int32_t player, int32_t mode);
  int32_t GetMPCarSetUpMode(int32_t player);
  void SetMPCarSetUpMode(int32_t player, int32_t mode);

  // The missing-controller notice: the format's one integer conversion
  // takes n; any other "%" is shown as it stands.
  static zorString FormatControllerMissing(const zorString& format, int n);

  uiPopUpOverlay* GetPopUpOverlay() const { return m_popUp; }
  const zorString& GetPhaseListName(int phase) const { return m_phaseListNames[phase]; }
  const zorString& GetReplayPrompt() const { return m_replayPrompt; }
  const zorString& GetReplayPromptStart() const { return m_replayPromptStart; }
  float GetReplayPromptX() const { return m_replayPromptX; }
  float GetReplayPromptY() const { return m_replayPromptY; }

  // Front-end choices and state the screens share.
  int32_t m_demoUISetting;
  int32_t m_multiplayerMenuDefault;
  int32_t m_team[2];
  int32_t m_driver[2];
  int32_t m_track;
  int32_t m_worldGlobeGameType;
  bool m_screenStateA;
  zorString m_screenStateName;
  bool m_screenStateB;
  zorString m_preGameStartScreen;
  int32_t m_mainMenuChoices[3];  // the first is the number of players
  bool m_mainMenuFlags[2];
  bool m_raceAgain;
  bool m_screenStateC;
  zorString m_screenStateNames[4];
  bool m_screenStateFlags[4];
  bool m_goToOptions;
  bool m_backToChallengeSelection;

 private:
  uiTwoPlayerMenu* ActiveTwoPlayerMenu(const char* screen) const;
  void RenderReplayPrompt();
  void RenderDarkening();
  void RenderMissingController();

  zorString m_phaseListNames[c_phaseCount];
  uiPopUpOverlay* m_popUp;
  zorString m_replayPrompt;
  zorString m_replayPromptStart;
  float m_replayPromptX;
  float m_replayPromptY;
};
