#pragma once
// uiGame: the executor of the intro and front-end phases. The shell makes one
// per UI phase, calls Startup, Execute and Shutdown, and deletes it. It makes
// the UI's views, display lists, fader and overlays, has the game's UI system
// build the phase and load it, picks the first screen, runs a UI step (input,
// sound frame, demo timers, UI update) at twice the game's frame rate, draws
// the frame and ends the phase when the UI says it has finished. Status 1:
// the phase finished; 2: the demo leaves the game loop. Main thread only.
#include <cstdint>

#include "foundation/ZOR_String.h"
#include "shell/views/SH_MultiViewExecutor.h"
#include "ui/RE_UISystem.h"

class qlRenderDeviceBase;
class reDisplayListManager;
class uiAutoLoadOverlay;
class uiAutoSaveOverlay;
class uiLoadSuccessOverlay;
class uiPopUpOverlay;
class uiSaveSuccessOverlay;
class uiScreenFader;
class uiSystem;

class uiGame : public shMultiViewExecutor {
 public:
  // The archive of each phase, opened for the loading when the data archive
  // is not in use.
  static const char* const dataFiles[reUISystem::c_phaseCount];
  // The 3D background's model for the challenge selection.
  static const int32_t c_challengeBackgroundModel = 7;

  uiGame();
  ~uiGame() override;

  static uiGame* s_instance;
  // What the next front-end executor starts with.
  static void SetNextUIScreen(const zorString& name) { m_nextScreen = name; }
  static void SetNextUIPhase(reUISystem::UIPhase phase) { m_nextPhase = phase; }
  static const zorString& GetNextUIScreen() { return m_nextScreen; }
  static reUISystem::UIPhase GetNextUIPhase() { return m_nextPhase; }

  void Startup() override;
  void Shutdown() override;
  void ExecuteSimulations() override;
  void SyncFrame() override;
  void RenderFrame() override;
  virtual void Idle() {}

  // The persistence facade's step; the pop-up's message goes once its time
  // is up.
  void UpdateMemoryCards();
  // What RenderFrame draws between the device's frame brackets; for a host
  // that brackets the frame itself.
  void DrawFrame();
  // The first screen of a phase: "Options" when asked for, else the
  // challenge selection over ("MainMenu", "Title") when coming back to it,
  // else the screen named.
  static void GoToFirstScreen(uiSystem& ui, const zorString& next);
  // Display fields a UI step waits: half a game frame's, truncated.
  static int32_t StepFields(float fieldsPerGameFrame) { return int32_t(fieldsPerGameFrame * 0.5f); }
  // Step rate and time from the region's frame rate.
  void TakeStepTiming();
  // Shows a message in the pop-up for that many seconds.
  void ShowNotice(const zorString& message, float seconds);

  float GetStepRate() const { return m_stepRate; }
  float GetStepTime() const { return m_stepTime; }
  int32_t GetLastField() const { return m_lastField; }
  float GetNoticeTime() const { return m_noticeTime; }
  uiPopUpOverlay* GetPopUpOverlay() const { return m_popUpOverlay; }
  reDisplayListManager* GetDisplayLists() const { return m_displayLists; }

 private:
  uiGame(const uiGame&) = delete;
  uiGame& operator=(const uiGame&) = delete;

  static reUISystem::UIPhase m_nextPhase;
  static zorString m_nextScreen;

  qlRenderDeviceBase* m_renderDevice;
  reDisplayListManager* m_displayLists;
  int32_t m_lastField;
  float m_stepRate;
  float m_stepTime;
  uiScreenFader* m_screenFader;
  uiPopUpOverlay* m_popUpOverlay;
  uiAutoSaveOverlay* m_autoSaveOverlay;
  uiAutoLoadOverlay* m_autoLoadOverlay;
  uiSaveSuccessOverlay* m_saveSuccessOverlay;
  uiLoadSuccessOverlay* m_loadSuccessOverlay;
  float m_noticeTime;
};
