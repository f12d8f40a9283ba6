#pragma once
// The demo-disc controller: the five launch values the disc's menu program
// handed over (stored by main, in this order, before anything else starts),
// the demo's limits on play (one mode on one track, no auto-save), the time a
// visitor plays and the time nobody touches the pad, the end of the demo run
// (a time-out, Start and Select together, an attract race's end, the quit
// choice) and the closing card the loading screen shows once it has ended.
// Main thread only, called from the frame loops.
#include <cstdint>

#include "foundation/ZOR_String.h"
#include "graphics/ps2/QL_RenderDevice.h"

class qlTexture;

// The memory-card choice has been made: the card screens ask for none.
extern bool g_choiceMadeNoMoreMCChoiceHACK;

// The game modes as the controller sees them; the meta-game, built above the
// shell, supplies them.
class shDemoGameModes {
 public:
  virtual ~shDemoGameModes() {}
  virtual int32_t GetGameModeCount() = 0;
  // A type without a game mode is skipped.
  virtual void SetLocked(int32_t gameType, bool locked) = 0;
  virtual int32_t GetRaceCount(int32_t gameType) = 0;
  // Empty for a race without a track.
  virtual zorString GetRaceTrackAbbreviation(int32_t gameType, int32_t race) = 0;
  virtual void SetRaceEnabled(int32_t gameType, int32_t race, bool enabled) = 0;
  virtual void SetRaceOptions(int32_t gameType, int32_t raceLapLimit, int32_t fuel, int32_t tyreWear) = 0;
};

// What the controller asks of the game, which lies above the shell: the race
// executor installs it while it runs (and the front-end executor while it
// does). Without one nothing runs: no race to finish, no loop to leave.
class shDemoGameLink {
 public:
  virtual ~shDemoGameLink() {}
  // Starts the running race's closing fade (once).
  virtual void FinishGame() = 0;
  // A race executor runs (else the front end does).
  virtual bool IsRaceRunning() = 0;
  // Returns once the disc may be read again: music and radio streaming
  // stopped, file access back.
  virtual void WaitForDisc() = 0;
  // The running executor leaves the game loop (status 2).
  virtual void ExitRunningExecutor() = 0;

  static shDemoGameLink* s_instance;
};

class shBootStrapDemo {
 public:
  enum PlayMode : uint16_t { PlayMode_Playable = 0, PlayMode_Attract = 1 };
  enum DemoEndReason : int32_t {
    DemoEndReason_None = 0,
    DemoEndReason_AttractFinished = 1,
    DemoEndReason_FrontEndInactivity = 2,
    DemoEndReason_QuitAfterFade = 4,
    DemoEndReason_TimeOut = 5,
  };
  // Action bits held together: "MENU_START" and "DEBUG_SELECT_UI".
  static const uint32_t c_startSelectMask = 0x40 | 0x4000;
  static const int c_splashTiles = 6;

  // Created on first use; destroyed at program exit.
  static shBootStrapDemo* GetInstance();

  // 0 English, 1 French, 2 German, 3 Spanish, 4 Italian, 5 Dutch,
  // 6 Portuguese, 7 Japanese.
  uint16_t m_language;
  // 0 "4:3", 1 "16:9", 2 "Full".
  uint16_t m_aspect;
  // 0 "Playable", 1 "Attract".
  uint16_t m_playMode;
  uint16_t m_inactivityTimeout;  // seconds
  uint16_t m_gamePlayTimeout;    // seconds

  virtual ~shBootStrapDemo();

  bool GetControllerRequired() const { return m_controllerRequired; }
  void SetRequiredController(bool required) { m_controllerRequired = required; }
  bool GetOptionsItemsState() const { return m_optionsItemsShown; }
  void SetOptionsItems(bool shown) { m_optionsItemsShown = shown; }
  // The UI system's remembered main-menu item and track-selection entry.
  void SetDefaultUISettings(int32_t* mainMenuItem, int32_t* trackEntry) const;
  bool QuitAfterFadeOut() const { return m_quitAfterFadeOut; }
  void EnableQuitAfterFadeOut() { m_quitAfterFadeOut = true; }
  bool IsDemoEnded() const { return m_demoEnded; }
  DemoEndReason GetEndReason() const { return m_endReason; }
  float GetInactivityTimer() const { return m_inactivityTimer; }
  float GetGamePlayTimer() const { return m_gamePlayTimer; }

  // The first call only: the meta-game auto-save off, the memory-card
  // choice made.
  void DisableAutoSave();
  bool IsAutoSaveDisabled() const { return m_autoSaveDisabled; }

  // Per frame, on player 1's first port.
  void CheckButtonPressedInAttract();
  void CheckStartSelectPressed();
  void UpdateGamePlayTimer(float frameTime);
  void UpdateInactivityTimer(float frameTime);
  // 0 unless playable; negative once the time is up.
  float GetRemainingGamePlayTime() const;
  // Waits for the disc, records the reason, leaves the running executor's
  // loop and ends the demo run.
  void KillGame(DemoEndReason reason);
  // The race executor's closing fade has ended its phase: an attract race,
  // the quit choice or an ended demo run leaves for the disc's menu program.
  void RaceFadeEnded();

  // The closing card: six 256 x 256 tiles, three across and two down.
  // Initialising fetches them (fatal when one cannot be loaded).
  void InitialiseSplashScreen();
  void RenderSplashScreen();
  void RemoveSplashScreenTextures();
  const qlTexture* GetSplashTexture(int tile) const {
    return tile >= 0 && tile < c_splashTiles ? m_splashTextures[tile] : nullptr;
  }
  const qlScreenVertex* GetSplashRect(int tile) const {
    return tile >= 0 && tile < c_splashTiles ? m_splashRects[tile] : nullptr;
  }

  // Builds the names of the launch values; writes nothing.
  void TraceOutDemoConfig() const;
  static const char* LanguageName(uint16_t language);
  static const char* AspectName(uint16_t aspect);
  static const char* PlayModeName(uint16_t playMode);

  // Back to the values of the first use (tests).
  void ResetForTesting();

  // The demo plays one mode on one track: every mode locked but the grand
  // prix, whose races are only those on RSM, over 2 laps without fuel or
  // tyre wear.
  void DisableAllGamesModesExceptQuickRace(shDemoGameModes& modes);

  // Set while the demo is being ended: the movie items then create and
  // delete no streams (the system's shut-down deletes them).
  void SetEnding(bool on) { m_demoEnded = on; }

  static const int32_t c_demoGameType = 4;

 private:
  // In a race, the demo ends and the race fades out; in the front end it ends now.
  void EndInRaceOrFrontEnd(DemoEndReason frontEndReason);
  uint32_t HeldButtons() const;

  float m_inactivityTimer;
  float m_gamePlayTimer;
  DemoEndReason m_endReason;
  bool m_autoSaveDisabled;
  bool m_quitAfterFadeOut;
  bool m_optionsItemsShown;
  bool m_demoEnded;
  bool m_controllerRequired;
  qlTexture* m_splashTextures[c_splashTiles];
  qlScreenVertex m_splashRects[c_splashTiles][2];

  shBootStrapDemo();
  shBootStrapDemo(const shBootStrapDemo&) = delete;
  shBootStrapDemo& operator=(const shBootStrapDemo&) = delete;
};
