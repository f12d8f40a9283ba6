#pragma once
// coGame: the executor of the race phase. Startup builds what a race needs
// beyond one session and starts the race object; the frame simulates, paces
// and renders; the closing fade ends a session, the phase or starts the
// auto-save. The rest of the game reaches it through s_instance, and the
// race's callers through coGameHooks. Main thread only.
#include <cstdint>

#include "game/race/CO_GameLayers.h"
#include "game/race/CO_GameUiLinks.h"
#include "race/CO_RaceHooks.h"
#include "shell/SH_BootStrapDemo.h"
#include "shell/SH_GameConfig.h"
#include "shell/views/SH_MultiViewExecutor.h"

class coRace;

extern bool g_enableAudioDuringBeginSession;

class coGame : public shMultiViewExecutor, public coGameHooks, public shDemoGameLink {
 public:
  enum PauseReason : int32_t {
    PauseReason_None = 0,
    PauseReason_Player = 1,
    PauseReason_MissingController = 2,
    PauseReason_ScreenCapture = 3,
    PauseReason_LoadGhost = 4,
  };
  static constexpr int32_t c_maxNumberCars = 22;
  static constexpr int32_t c_fadeOutFrames = 6;
  // Action bits of the pause check.
  static constexpr uint32_t c_pauseBit = 0x200;
  static constexpr uint32_t c_replayPauseBit = 0x40;

  struct SplitScreenSetting {
    bool forceLod, noReflections, rainDropping;
    float lodScale;
  };
  struct SplitScreenRow {
    const char* track;
    SplitScreenSetting dry, wet;
  };
  static const SplitScreenRow c_splitScreenTable[17];
  // Case-insensitive; null when the track has no row.
  static const SplitScreenRow* FindSplitScreenRow(const char* track);
  static uint32_t ClockSeed(int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

  // The layers stay the caller's; the configuration defaults to the running
  // shell's active setting, else the keys' defaults.
  explicit coGame(coGameLayers* layers, const shGameConfigSetting* config = nullptr);
  ~coGame() override;

  static coGame* s_instance;

  void Startup() override;
  void Shutdown() override;
  int32_t GetFramesUntilExit() const override { return m_framesUntilExit; }
  void ExecuteSimulations() override;
  void SyncFrame() override;
  void RenderFrame() override;
  // Only views the layers made are the base's to switch.
  void ActivateView(int32_t view) override {
    if (view < shMultiViewExecutor::GetViewCount()) shMultiViewExecutor::ActivateView(view);
  }
  void DeactivateView(int32_t view) override {
    if (view < shMultiViewExecutor::GetViewCount()) shMultiViewExecutor::DeactivateView(view);
  }
  virtual void UpdateMetaGame();
  virtual void UpdateInGameMetaGame();
  virtual void Idle() {}

  coRace* GetRace() const { return m_race; }
  const shGameConfigSetting& GetConfig() const { return *m_config; }
  void Pause(int32_t player, PauseReason reason);
  void UnPause(int32_t player, int32_t reason) override;
  bool IsPaused() const { return m_pausedPlayer > 0; }
  int32_t GetPausedPlayer() const { return m_pausedPlayer; }
  PauseReason GetPauseReason() const { return m_pauseReason; }

  void FadeToSession(int32_t session, bool simulateSkipped);
  void FinishGame() override;
  void TriggerAutoSaveAndQuit();
  bool IsClosingFadeOn() const { return m_closingFade; }
  int32_t GetClosingFadeFrames() const { return m_closingFadeFrames; }
  // 0 to 255 while the fade is on, else -1.
  int32_t GetClosingFadeAlpha() const;
  int32_t GetNextSession() const { return m_nextSession; }
  int32_t GetAutoSaveState() const { return m_autoSaveState; }
  bool IsAutoSaveRequested() const { return m_autoSaveRequested; }
  bool IsWaitingForAutoSave();

  bool AccelerateTime(float factor);
  float GetTimeFactor() const { return m_timeFactor; }
  bool GetDropFrameRainStrategy() const;
  float GetSplitScreenLodScale() const { return m_splitScreenLodScale; }
  bool GetTwoPlayerPauseRequest() const { return m_twoPlayerPauseRequest; }
  bool IsInGameMenuOpen() const { return m_inGameMenuOpen; }
  bool IsLinkPausePending() const { return m_linkPausePending; }
  int32_t GetLastFieldCount() const { return m_lastFieldCount; }

  // coGameHooks: the executor's part.
  int32_t HasView(const reCar* car) override;
  reCar* GetViewSubject(int32_t view) override;
  void ClearViewSubject(int32_t view) override;
  void SetViewSubject(int32_t view, reCar* car) override;
  int32_t GetActiveViewCount() override { return m_layers->GetActiveViewCount(); }
  int32_t GetViewCount() override { return m_viewCount; }
  void NormalTime() override { DoNormalTime(); }
  bool IsTimeAccelerated() override { return m_timeAccelerated; }
  float GetFrameTime() override { return m_layers->GetFrameTime(); }
  // The cameras' and start lights' operations are the views': forwarded to
  // the layers' views (none: nothing to aim or light).
  void AimHelicopterCamera(reCar* car) override;
  void SetTrackIntroCamera(int32_t view, bool fade) override;
  void ShowStartLights() override;
  void IlluminateStartLights(int32_t n) override;
  void RotateOffStartLights() override;
  void SetViewPlayerIndex(int32_t view, int32_t player) override;
  void SetPlayerCamera(int32_t view) override;
  void NotifyCarChanged(int32_t view, reCar* car) override;
  void SetReplayCamera(int32_t view) override;
  void SetPreRaceCamera(int32_t view) override;
  bool IsPreRaceCameraDone() override;
  void SetReplayCameraMode(int32_t view, int32_t mode) override;
  gxHeadsUpDisplayConsole* GetHudConsole(int32_t view) override;

  // shDemoGameLink.
  bool IsRaceRunning() override { return true; }
  void WaitForDisc() override { m_layers->Run(coStep_WaitForDisc); }
  void ExitRunningExecutor() override { ExitExecution(); }

 private:
  bool DoNormalTime();
  void TriggerAutoSaveAndQuit2();
  void CantSaveGhostSoClearIt();
  void StartClosingFade(int32_t frames);
  // Steps 14 to 18 of the frame: link pause, who asks, missing controller, the UI.
  void UpdatePauseRequests(float frameTime);
  bool ChangingFromReplay() const;

  coGameLayers* m_layers;
  shGameConfigSetting m_defaultConfig;
  const shGameConfigSetting* m_config;
  coGameHooks* m_savedHooks;
  shDemoGameLink* m_savedLink;
  // The race menus' links, installed while the game lives.
  coGameUiLinks m_uiLinks;

  int32_t m_lastFieldCount;
  coRace* m_race;
  int32_t m_pausedPlayer;
  PauseReason m_pauseReason;
  bool m_inGameMenuOpen;
  bool m_linkPausePending;
  reCar* m_viewSubjects[2];
  int32_t m_viewCount;
  int32_t m_framesUntilExit;
  bool m_exitCountdown;
  bool m_timeAccelerated;
  float m_timeFactor;
  bool m_closingFade;
  int32_t m_closingFadeFrames;
  int32_t m_nextSession;
  bool m_simulateSkippedSessions;
  bool m_twoPlayerPauseRequest;
  bool m_autoSaveRequested;
  int32_t m_autoSaveState;
  float m_splitScreenLodScale;
  bool m_rainFrameDropping;
};
