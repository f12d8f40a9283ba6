#pragma once
// The race menus' view of the running race phase: the game object, its race,
// the meta-game, the configuration and the demo controller, read at each
// call. coGame installs it while it lives.
#include "ingame/UI_RaceLinks.h"

class coGameUiLinks : public uiRaceLinks {
 public:
  int32_t GetCurrentSessionID() override;
  bool HasSession(int32_t id) override;
  void FadeToSession(int32_t id, bool simulateSkipped) override;
  bool IsSessionReplaying() override;
  bool CanPlayback() override;
  void StopReplayPlayback() override;
  void StopReplayRecording(bool keep) override;
  void RestartRace() override;
  float GetSessionForecastMax(int32_t session) override;
  zorString GetTrackName() override;
  void UnPause(int32_t player, int32_t reason) override;
  bool IsPaused() override;
  void TriggerAutoSaveAndQuit() override;
  int32_t GetNumPlayers() override;
  uint32_t GetButtonsDown(int32_t player) override;
  int32_t GetMetaGameType() override;
  bool IsRaceSeries() override;
  zorString GetPostRaceScreenName() override;
  int32_t GetPlayerEntrantCount() override;
  bool IsLastMetaRace() override;
  bool IsParadeLapEnabled() override;
  void EnableQuitAfterFadeOut() override;
  int32_t GetSessionLapCount() override;
  int32_t GetSessionLapLimit(int32_t session) override;
  void SetSessionState(int32_t state) override;
  void GoToSession(int32_t id, bool simulateSkipped) override;
  bool GetFuelOption() override;
  bool GetTyreWearOption() override;
  // The plan of the player's entrant: the player-th player entrant.
  bool AddPitStop(int32_t player, int32_t lap) override;
  void RemovePitStop(int32_t player, int32_t lap) override;
};
