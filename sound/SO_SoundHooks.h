#pragma once
// What the sound facade asks of code built above it: the reverb, the car
// and environmental sound managers, the options' music track and the
// race's subject car. Their owners install one object through
// soSoundSystem::SetHooks; the defaults below stand for "none there yet":
// no managers, music track 0 with nothing kept, no subject car.
class reCar;

class soSoundHooks {
 public:
  enum Manager : int {
    Manager_DigitalFx = 0,
    Manager_Environment = 1,
    Manager_Car = 2,
  };

  virtual ~soSoundHooks() {}

  // Managers: each call does nothing for a manager that does not exist.
  // Rescale on the car sounds re-applies both the engine and skid loudness.
  virtual void Startup(Manager) {}
  virtual void Shutdown(Manager) {}
  virtual void Rescale(Manager) {}
  virtual void Mute(Manager) {}
  virtual void Restore(Manager) {}
  virtual void Stop(Manager) {}
  // The reverb's on switch, set at every race phase's start.
  virtual void SetDigitalFxEnabled(bool) {}

  // The options' next music track (a tune part of the race album).
  virtual int GetNextMusicTrack() const { return 0; }
  virtual void SetNextMusicTrack(int) {}

  // The subject car of a game view; null when the view or its car is missing.
  virtual reCar* GetSubjectCar(int /*view*/) const { return nullptr; }
};
