#pragma once
// What race control asks of the race object and of the game above it. Race
// control owns these two interfaces and reaches them only through the
// installed instances; the race and the game implement them (the race
// harness installs a small stand-in over the real managers, tests install
// recording doubles). Neither is installed: every query answers as its
// comment says, every command does nothing.
#include <cstdint>

#include "game/RE_Time.h"

class coCarEventManager;
class coChallengeScript;
class coRaceRules;
class coRaceScript;
class coStateManager;
class mgSession;
class gxHeadsUpDisplayConsole;
class mgRaceStandings;
class reCar;

class coRaceHooks {
 public:
  virtual ~coRaceHooks() {}

  // The installed race, null for none. Install does not take ownership.
  static coRaceHooks* Get() { return s_instance; }
  static void Install(coRaceHooks* hooks) { s_instance = hooks; }

  // ---- The race object.
  virtual void SetControllerType(reCar* car, int32_t entrantType) = 0;
  // Whether rule messages are shown to the car's driver.
  virtual bool ShowRaceRules(const reCar* car) = 0;
  virtual void SetSessionState(int32_t state) = 0;
  virtual int32_t GetSessionState() = 0;
  virtual void PlaceCarInGarage(reCar* car, bool immediately) = 0;
  virtual void ExecuteRaceScripts() = 0;
  // The largest value of the current session's weather forecast.
  virtual float GetWeatherForecastMax() = 0;
  virtual int32_t GetNumCars() = 0;
  virtual reCar* GetCar(int32_t i) = 0;
  virtual mgRaceStandings* GetStandings() = 0;
  virtual coCarEventManager* GetCarEventManager() = 0;
  virtual coRaceRules* GetRaceRules() = 0;
  // Console 0 of the car's heads-up display, null when it has none.
  virtual gxHeadsUpDisplayConsole* GetConsole(const reCar* car) = 0;
  // The scripts the race runs each update, in the order added.
  virtual void AddRaceScript(coRaceScript* script) = 0;
  virtual void RemoveRaceScript(coRaceScript* script) = 0;
  virtual void ClearRaceScripts() = 0;
  // Seconds left of a timed session, 0 when it has run out.
  virtual float GetRemainingSessionTime() = 0;
  virtual void StopReplayRecording(bool keep) = 0;
  // The race steps car physics, collisions and AI drivers only while set.
  virtual void SetCarSimulation(bool on) = 0;
  // The session timer: time since the session began.
  virtual reTime GetSessionTimer() = 0;
  virtual void StopSessionTimer() = 0;

  // ---- Sessions (ids 0-31; an id without a session is skipped).
  virtual void AddSession(int32_t id, mgSession* session) = 0;
  virtual mgSession* GetSession(int32_t id) = 0;
  virtual mgSession* GetCurrentSession() = 0;
  virtual int32_t GetCurrentSessionID() = 0;
  // Whether the race is changing to a session not after the current one.
  virtual bool IsGoingBack() = 0;
  virtual void GoToSession(int32_t id, bool simulateSkipped) = 0;
  virtual void FadeToSession(int32_t id, bool simulateSkipped) = 0;
  virtual void FadeToNextSession() = 0;
  virtual coStateManager* GetSessionStateManager() = 0;
  virtual void InitialiseStateManagers() = 0;
  virtual void PlaceAllCarsInPits() = 0;
  virtual void PlaceAllCarsOnGrid() = 0;
  virtual void PlaceAllCarsInGarage() = 0;
  virtual void PlaceAllCarsOnCustom() = 0;
  virtual void PlaceAllCarsOnParadeLap() = 0;
  // Whether the race shows and steps its cars.
  virtual void SetUseCars(bool use) = 0;
  virtual void StopReplayPlayback() = 0;
  // Whether the race's replay manager plays a replay.
  virtual bool IsReplayPlaying() = 0;
  virtual void SetStartSequence(bool on) = 0;
  // The race's own day and day-time values (7 and 0 as constructed).
  virtual int32_t GetDay() = 0;
  virtual int32_t GetDayTime() = 0;
  virtual void Shutdown() = 0;
  // The race's own update, its challenge-outcome states (null for none) and
  // the scenario's challenge scripts; races without a challenge keep these.
  virtual void Update(float) {}
  virtual coStateManager* GetChallengeStateManager() { return nullptr; }
  virtual void AddChallengeScript(coChallengeScript*) {}

 private:
  static coRaceHooks* s_instance;
};

class coGameHooks {
 public:
  virtual ~coGameHooks() {}

  static coGameHooks* Get() { return s_instance; }
  static void Install(coGameHooks* hooks) { s_instance = hooks; }

  // The first view following the car, -1 for none.
  virtual int32_t HasView(const reCar* car) = 0;
  // The car a view follows (its view state's subject), null for none.
  virtual reCar* GetViewSubject(int32_t view) = 0;
  virtual void ClearViewSubject(int32_t view) = 0;
  virtual void ActivateView(int32_t view) = 0;
  // The first view's helicopter camera follows the car.
  virtual void AimHelicopterCamera(reCar* car) = 0;
  // The view cuts to its track-intro camera and is handed to player index 1.
  virtual void SetTrackIntroCamera(int32_t view, bool fade) = 0;
  virtual int32_t GetActiveViewCount() = 0;
  // Back to normal time after an acceleration.
  virtual void NormalTime() = 0;
  virtual bool IsTimeAccelerated() = 0;
  // Seconds of one displayed frame (1/50 or 1/60).
  virtual float GetFrameTime() = 0;
  virtual void FinishGame() = 0;
  // The start lights: the HUD's lights shown, n lights lit on every
  // start-light set of the game (0: all out), the HUD's lights rotated off.
  virtual void ShowStartLights() = 0;
  virtual void IlluminateStartLights(int32_t n) = 0;
  virtual void RotateOffStartLights() = 0;
  virtual void DeactivateView(int32_t view) = 0;
  virtual void UnPause(int32_t player, int32_t reason) = 0;
  // Every view, active or not, and what one shows.
  virtual int32_t GetViewCount() = 0;
  virtual void SetViewSubject(int32_t view, reCar* car) = 0;
  virtual void SetViewPlayerIndex(int32_t view, int32_t player) = 0;
  // The player camera, unless the view's slew camera is active.
  virtual void SetPlayerCamera(int32_t view) = 0;
  virtual void NotifyCarChanged(int32_t view, reCar* car) = 0;
  virtual void SetReplayCamera(int32_t view) = 0;
  virtual void SetPreRaceCamera(int32_t view) = 0;
  // View 0's pre-race camera group has finished or is no longer active.
  virtual bool IsPreRaceCameraDone() = 0;
  virtual void SetReplayCameraMode(int32_t view, int32_t mode) = 0;
  // Console 0 of the view's heads-up display, null when it has none.
  virtual gxHeadsUpDisplayConsole* GetHudConsole(int32_t view) = 0;

 private:
  static coGameHooks* s_instance;
};
