#pragma once
// The player's choices: per-player settings, universal settings and per game
// type the race settings. The manager keeps the master copy; a race works on
// an in-race copy written back when it ends. Everything reads and writes
// through the facade mgOptions, which addresses whichever copy is active.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"

class bqSerialiser;

typedef int32_t mgWeatherType;

namespace mgWeather {
// "dry" 0, "wet" 1, "random" and "dynamic" 2, anything else 3 (any case).
mgWeatherType FromString(const zorString& text);
}  // namespace mgWeather

class mgOptionsPlayer {
 public:
  mgOptionsPlayer();
  bool Serialise(bqSerialiser& s);
  zorString GetRecordName() const { return m_defaultRecordName; }

  int32_t m_speedometer;
  int32_t m_hud;
  int32_t m_controllerSetup;
  int32_t m_vibration;
  int32_t m_analogueSensitivity;
  int32_t m_brakingSuggestion;
  zorString m_defaultRecordName;
};

class mgUniversalOptions {
 public:
  static const int32_t c_playerCount = 4;

  mgUniversalOptions();
  bool Serialise(bqSerialiser& s);

  std::vector<mgOptionsPlayer> m_players;
  float m_startWarp;
  int32_t m_musicVolume;
  int32_t m_inGameVoiceoverVolume;
  int32_t m_soundEffectsVolume;
  int32_t m_soundType;
  int32_t m_wideScreen;  // 0 wide, 1 normal
  float m_screenOffsetX;
  float m_screenOffsetY;
  int32_t m_initialCamera;
  int32_t m_nextMusicTrack;

  static mgUniversalOptions* s_instance;

 private:
  void ApplyDisplay(bool reading);
};

class mgGameModeOptions {
 public:
  mgGameModeOptions();
  bool Serialise(bqSerialiser& s);

  // The effective limit: 0 the current race's full race length (50 without
  // a race), -2 half of it (25), anything else as stored.
  int32_t GetRaceLapLimit() const;
  bool IsRaceLapLimitReal() const { return m_raceLapLimit == 0; }
  bool IsRaceLapLimitHalf() const { return m_raceLapLimit == -2; }
  // The configuration's m_raceRules wins when it is not -1.
  int32_t GetRules() const;
  void SetWeatherType(mgWeatherType w) { m_weatherType = w; }

  // The active entry, or the master entry of game type 0 while none is.
  static mgGameModeOptions& GetInstance();

  int32_t m_raceLapLimit;
  mgWeatherType m_weatherType;
  int32_t m_aiDifficulty;
  int32_t m_damage;
  int32_t m_fuel;
  int32_t m_tyreWear;
  int32_t m_rules;
  int32_t m_ghostCar;
  bool m_aiCarsEnabled;
  bool m_catchupEnabled;
  int32_t m_playerStartPlace;

  static mgGameModeOptions* s_instance;
};

class mgOptionsManager {
 public:
  static const int32_t c_gameTypeCount = 16;

  mgOptionsManager();
  ~mgOptionsManager();

  // Copies the master values of the current game type into the in-race
  // copies and makes those active.
  void ActivateInGameOptions();
  // Writes the in-race copies back and makes the master ones active.
  void ActivateMasterOptions();

  mgGameModeOptions& GetMasterGameModeOptions(int32_t gameType);
  mgUniversalOptions& GetMasterUniversalOptions() { return m_masterUniversal; }
  bool IsInRace() const { return m_inRace; }
  mgUniversalOptions& GetInRaceUniversalOptions() { return m_inRaceUniversal; }
  mgGameModeOptions& GetInRaceGameModeOptions() { return m_inRaceGameMode; }

  static mgOptionsManager* s_instance;

 private:
  mgOptionsManager(const mgOptionsManager&) = delete;
  mgOptionsManager& operator=(const mgOptionsManager&) = delete;
  static int32_t CurrentGameType();

  mgUniversalOptions m_masterUniversal;
  std::vector<mgGameModeOptions> m_masterGameModes;
  mgUniversalOptions m_inRaceUniversal;
  mgGameModeOptions m_inRaceGameMode;
  bool m_inRace;
};

class mgOptions {
 public:
  enum AIDifficulty : int32_t { AIDifficulty_Easy = 0, AIDifficulty_Medium = 1, AIDifficulty_Hard = 2, AIDifficulty_Ace = 3 };

  mgOptions();
  ~mgOptions();

  static mgOptionsPlayer& GetPlayerOptions(int32_t player);
  static float GetStartWarp() { return U().m_startWarp; }
  static void SetStartWarp(float v) { U().m_startWarp = v; }
  static int32_t GetMusicVolume() { return U().m_musicVolume; }
  static void SetMusicVolume(int32_t v) { U().m_musicVolume = v; }
  static int32_t GetInGameVoiceover() { return U().m_inGameVoiceoverVolume; }
  static int32_t GetSoundEffectsVolume() { return U().m_soundEffectsVolume; }
  static void SetSoundEffectsVolume(int32_t v) { U().m_soundEffectsVolume = v; }
  static int32_t GetSoundType() { return U().m_soundType; }
  static void SetSoundType(int32_t v) { U().m_soundType = v; }
  static int32_t GetWideScreen() { return U().m_wideScreen; }
  static void SetWideScreen(int32_t v) { U().m_wideScreen = v; }
  static float GetScreenOffsetX() { return U().m_screenOffsetX; }
  static void SetScreenOffsetX(float v) { U().m_screenOffsetX = v; }
  static float GetScreenOffsetY() { return U().m_screenOffsetY; }
  static void SetScreenOffsetY(float v) { U().m_screenOffsetY = v; }
  static int32_t GetInitialCamera() { return U().m_initialCamera; }
  static void SetInitialCamera(int32_t v) { U().m_initialCamera = v; }
  static int32_t GetNextMusicTrack() { return U().m_nextMusicTrack; }
  static void SetNextMusicTrack(int32_t v) { U().m_nextMusicTrack = v; }

  static int32_t GetAIDifficulty() { return G().m_aiDifficulty; }
  static void SetAIDifficulty(int32_t v) { G().m_aiDifficulty = v; }
  static int32_t GetDamage() { return G().m_damage; }
  static void SetDamage(int32_t v) { G().m_damage = v; }
  static int32_t GetFuel() { return G().m_fuel; }
  static void SetFuel(int32_t v) { G().m_fuel = v; }
  static int32_t GetTyreWear() { return G().m_tyreWear; }
  static void SetTyreWear(int32_t v) { G().m_tyreWear = v; }
  static int32_t GetGhostCar() { return G().m_ghostCar; }
  static bool GetCatchupEnabled() { return G().m_catchupEnabled; }
  static int32_t GetRules() { return G().GetRules(); }
  // Every race is run dry, whatever is stored.
  static mgWeatherType GetWeatherType() { return 0; }
  static void SetWeatherType(mgWeatherType w) { G().SetWeatherType(w); }
  static int32_t GetRaceLapLimit() { return G().GetRaceLapLimit(); }
  static void SetRaceLapLimit(int32_t laps) { G().m_raceLapLimit = laps; }
  static bool IsRaceLapLimitReal() { return G().IsRaceLapLimitReal(); }
  static bool IsRaceLapLimitHalf() { return G().IsRaceLapLimitHalf(); }

  static mgOptions* s_instance;

 private:
  static mgUniversalOptions& U();
  static mgGameModeOptions& G() { return mgGameModeOptions::GetInstance(); }
};
