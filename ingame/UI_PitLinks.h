#pragma once
// What the pit screens ask of the race and the game: player 1's car in its
// bay (set-up workshop, pit-stop plan, progress, wheels), the session's
// laps and clock, pausing, the views and cameras, and the cars in race
// order. The screens sit below the race object, so the game installs an
// implementation; until it does, the defaults below hold (no race, no car,
// nothing paused, every command ignored).
#include <cstdint>

class mgPitStops;
class reCar;
class reCarPhysicsWorkshop;

class uiPitLinks {
 public:
  virtual ~uiPitLinks() {}

  // The installed links; the defaults when none is. Install does not take
  // ownership.
  static uiPitLinks& Get();
  static void Install(uiPitLinks* links);

  // ---- Player 1's car.
  virtual reCar* GetPlayerCar() { return nullptr; }
  virtual reCarPhysicsWorkshop* GetPlayerWorkshop() { return nullptr; }
  virtual mgPitStops* GetPlayerPitStops() { return nullptr; }
  // The car's distance in laps.
  virtual float GetPlayerRaceProgress() { return 0.0f; }
  // Whether any of its four wheels carries collision damage.
  virtual bool IsPlayerWheelDamaged() { return false; }
  virtual float GetFuelForOneLap() { return 0.0f; }
  virtual int32_t GetLapsWithFullFuel() { return 0; }
  // The replay recorder stores the new set-up.
  virtual void SetPlayerSetupChanged() {}
  // The AI drives the car out of its bay (controller type 1); false when
  // the car has no AI driver.
  virtual bool DriveAwayFromPitBay() { return false; }
  // The answering player's car is finished and driven into its bay (unless
  // it is in the pit lane already), on its AI driver.
  virtual void FinishPlayerSession(int32_t /*player*/) {}

  // ---- The race and the game.
  virtual bool HasRace() { return false; }
  // The game options' fuel setting.
  virtual bool IsFuelOn() { return false; }
  virtual int32_t GetGameType() { return 0; }
  virtual int32_t GetCurrentSessionID() { return 0; }
  virtual int32_t GetSessionLapCount() { return 0; }
  virtual int32_t GetLapLimit() { return -1; }  // -1: not lap-limited
  virtual bool IsTimed() { return false; }
  virtual float GetRemainingSessionTime() { return 0.0f; }
  virtual void FadeToSession(int32_t /*id*/, bool /*simulateSkipped*/) {}
  virtual bool IsPaused() { return false; }
  virtual void Pause(int32_t /*player*/, int32_t /*reason*/) {}
  virtual void UnPause(int32_t /*player*/, int32_t /*reason*/) {}
  // Button mask 0x40 on any port of player 1.
  virtual bool IsPauseButtonDown() { return false; }

  // ---- View 0 and the first HUD.
  virtual void SetReplayCamera() {}
  virtual void SetPlayerCamera() {}
  virtual void SetReplayCameraMode(int32_t /*mode*/) {}
  virtual reCar* GetViewSubject() { return nullptr; }
  virtual void SetViewSubject(reCar* /*car*/) {}
  virtual void SetHudMode(int32_t /*mode*/) {}
  virtual void ShowHud(bool /*visible*/, bool /*reset*/) {}

  // ---- The cars in race order (standings places 0 up).
  virtual int32_t GetEntrantCount() { return 0; }
  virtual reCar* GetCarInPlace(int32_t /*place*/) { return nullptr; }
  // The standings place of the car's entrant, -1 when it has none.
  virtual int32_t GetPlaceOfCar(const reCar* /*car*/) { return -1; }
  virtual bool IsParkedInPitBay(int32_t /*place*/) { return false; }
};
