#pragma once
// The race's answer to the sound facade's hooks: the reverb, the
// environmental sound manager and the car sound manager behind the facade's
// start-up, shut-down, reverb switch, rescale, mute, restore and stop; the
// crowd's excitement and the lightning's thunder from the world environment
// routed to the manager; and the sounds of wings and wheels coming off a
// car. Install sets the hooks, Uninstall puts the defaults back.
#include "sound/SO_SoundHooks.h"

class soRaceSoundHooks : public soSoundHooks {
 public:
  void Startup(Manager m) override;
  void Shutdown(Manager m) override;
  void Rescale(Manager m) override;
  void Mute(Manager m) override;
  void Restore(Manager m) override;
  void Stop(Manager m) override;
  void SetDigitalFxEnabled(bool on) override;
  reCar* GetSubjectCar(int view) const override { return view == 0 ? m_subjectCar : nullptr; }

  void Install();
  void Uninstall();
  // The race's subject car, until the game views give it.
  void SetSubjectCar(reCar* car) { m_subjectCar = car; }

 private:
  reCar* m_subjectCar = nullptr;
};
