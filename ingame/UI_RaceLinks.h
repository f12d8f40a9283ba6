#pragma once
// What the screens laid over a race ask of the race phase above them: the
// game object (pause, closing fade, auto-save), the race (sessions, replay,
// restart, the player's cars), the meta-game, the lap-record table, the
// configuration, the sounds and the demo controller. The race phase installs
// its answers; without them there is no race: queries answer as commented
// and commands do nothing. Tests install doubles. Main thread only.
#include <cstdint>

#include "foundation/ZOR_String.h"

class uiRaceLinks {
 public:
  virtual ~uiRaceLinks() {}

  // ---- The race.
  virtual int32_t GetCurrentSessionID() { return -1; }
  virtual bool HasSession(int32_t) { return false; }
  virtual void FadeToSession(int32_t, bool) {}
  // The current session is playing back.
  virtual bool IsSessionReplaying() { return false; }
  virtual bool CanPlayback() { return false; }
  virtual void ReplayCurrentSession() {}
  virtual void ReplayLastSession() {}
  virtual void StopReplayPlayback() {}
  virtual void StopReplayRecording(bool) {}
  virtual void RestartRace() {}
  // Players are numbered 1 and 2: the player entrants in entrant order.
  virtual void PlaceCarInGarage(int32_t) {}
  // The player's car goes to computer control, drives to its pit bay
  // unless already in the pit lane, and is marked finished.
  virtual void RetirePlayerToPits(int32_t) {}
  // The overall best lap of the player's car in seconds, 0 for none.
  virtual float GetPlayerBestLap(int32_t) { return 0.0f; }
  // Laps of the current session, 0 when it is not lap-limited; of a session.
  virtual int32_t GetSessionLapCount() { return 0; }
  virtual int32_t GetSessionLapLimit(int32_t) { return 0; }
  virtual void SetSessionState(int32_t) {}
  virtual void GoToSession(int32_t, bool) {}
  // The race options: fuel use and tyre wear on.
  virtual bool GetFuelOption() { return false; }
  virtual bool GetTyreWearOption() { return false; }
  // The player's car: tyre type (0 soft, 1 hard, 2 wet, 3 intermediate),
  // fuel, the entrant's pit-stop plan (false when it is full) and the
  // set-up-changed flag the replay recorder reads.
  virtual int32_t GetTyreType(int32_t) { return 1; }
  virtual void SetTyreType(int32_t, int32_t) {}
  virtual int32_t GetLapsWithFullFuel(int32_t) { return 0; }
  virtual float GetFuelForOneLap(int32_t) { return 0.0f; }
  virtual void SetFuelLoad(int32_t, float) {}
  virtual void FillTank(int32_t) {}
  virtual bool AddPitStop(int32_t, int32_t) { return false; }
  virtual void RemovePitStop(int32_t, int32_t) {}
  virtual void SetSetupChanged(int32_t) {}
  virtual void StopCarSounds() {}
  // The largest value of a session's weather forecast: 0 practice,
  // 1 qualifying, 2 warm-up, 3 race.
  virtual float GetSessionForecastMax(int32_t) { return 0.0f; }
  // The current meta-race's track name as shown.
  virtual zorString GetTrackName() { return zorString(); }
  // The pause camera of every active view with a subject car.
  virtual void SetPauseCamera(bool) {}
  // Car, environmental and radio sounds, the music player and its theme.
  virtual void StopRaceSounds() {}
  // The screen fader: level now, target reached over the seconds.
  virtual void SetFader(float, float, float) {}

  // ---- The game object.
  virtual void UnPause(int32_t, int32_t) {}
  virtual bool IsPaused() { return false; }
  virtual void TriggerAutoSaveAndQuit() {}

  // ---- Input: players 1 .. count; newly pressed buttons of any port.
  virtual int32_t GetNumPlayers() { return 0; }
  virtual uint32_t GetButtonsDown(int32_t) { return 0; }

  // ---- The meta-game.
  virtual int32_t GetMetaGameType() { return 16; }
  virtual bool IsRaceSeries() { return false; }
  virtual zorString GetPostRaceScreenName() { return zorString(); }
  virtual int32_t GetPlayerEntrantCount() { return 0; }
  virtual bool IsLastMetaRace() { return false; }
  // The current track's record slots (0 for none) and the time of a slot,
  // 0 when the slot is empty.
  virtual int32_t GetRecordsPerTrack() { return 0; }
  virtual float GetRecordTime(int32_t) { return 0.0f; }

  // The player's stored record name (the options' player 1 or 2).
  virtual zorString GetRecordName(int32_t) { return zorString(); }
  // The player's entrant takes the name, the record table the player's best
  // lap when there is one, and the options keep the name.
  virtual void EnterLapRecord(int32_t, const zorString&) {}

  // ---- Configuration and the demo controller.
  virtual bool IsParadeLapEnabled() { return false; }
  virtual void EnableQuitAfterFadeOut() {}

  // ---- The UI system (the defaults reach its instance).
  virtual void GoToScreen(const zorString& name);
  virtual void ResetTwoPlayerMenus();
  virtual void OpenTwoPlayerCarSetUp(int32_t player);
  // The shell's next pass skips the front end and runs the next race.
  virtual void SetReturnStraightToRace();
  // The next front end opens on the challenge selection.
  virtual void SetReturnToChallengeSelect();

  // The installed links, or the defaults; null puts the defaults back.
  static uiRaceLinks& Get();
  static void Install(uiRaceLinks* links);
};

// A player's best lap made the current track's record table: for player 1,
// and player 2 too with two player entrants, a lap above zero faster than
// the last (slowest) slot, or any such lap when that slot is empty. A track
// with no slots takes no records.
bool uiNewLapRecord(uiRaceLinks& links);
// The same for one player (1 or 2), whatever the number of players.
bool uiPlayerMadeLapRecord(uiRaceLinks& links, int32_t player);

// Pad bit of the pause button.
constexpr uint32_t c_uiPauseButtonBit = 0x40;
