#pragma once
// The demo-disc controller: the five launch values the disc's menu program
// handed over (stored by main, in this order, before anything else starts).
#include <cstdint>

#include "foundation/ZOR_String.h"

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

class shBootStrapDemo {
 public:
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

  // The demo plays one mode on one track: every mode locked but the grand
  // prix, whose races are only those on RSM, over 2 laps without fuel or
  // tyre wear.
  void DisableAllGamesModesExceptQuickRace(shDemoGameModes& modes);

  // Set while the demo is being ended: the movie items then create and
  // delete no streams (the system's shut-down deletes them).
  bool IsEnding() const { return m_ending; }
  void SetEnding(bool on) { m_ending = on; }

  static const int32_t c_demoGameType = 4;

 private:
  bool m_ending = false;
  shBootStrapDemo();
  shBootStrapDemo(const shBootStrapDemo&) = delete;
  shBootStrapDemo& operator=(const shBootStrapDemo&) = delete;
};
