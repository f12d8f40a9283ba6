/*
 * Passes the sound facade's per-manager calls on to the reverb, environment and car sound code,
 * and gives the world environment two plain functions for crowd level and thunder. The environment
 * and car managers are reached through their static instance pointers, so a call made while a
 * pointer is null is dropped. Install publishes this object's address to the sound system, so the
 * object has to stay alive until Uninstall.
 */
#include "sound/race/SO_RaceSoundHooks.h"

#include "environment/GX_EnvironmentHooks.h"
#include "sound/SO_SoundSystem.h"
#include "sound/race/RE_DigitalFx.h"
#include "sound/race/SO_CarSoundManager.h"
#include "sound/race/SO_EnvironmentalSoundManager.h"

namespace {
// Install sets this pointer without starting a manager, so the environment may call when none
// exists; the level is then lost, not kept for a later Startup.
void RshCrowdLevel(int level, float time) {
  if (soEnvironmentalSoundManager::s_instance) soEnvironmentalSoundManager::s_instance->SetCrowdLevel(level, time);
}
void RshThunder() {
  if (soEnvironmentalSoundManager::s_instance) soEnvironmentalSoundManager::s_instance->PlayThunder();
}
soEnvironmentalSoundManager* RshManager() { return soEnvironmentalSoundManager::s_instance; }
soCarSoundManager* RshCars() { return soCarSoundManager::s_instance; }
}  // namespace

void soRaceSoundHooks::Startup(Manager m) {
  if (m == Manager_DigitalFx) reDigitalFx::Startup();
  if (m == Manager_Environment) soEnvironmentalSoundManager::Startup();
  if (m == Manager_Car) soCarSoundManager::Startup();
}

void soRaceSoundHooks::Shutdown(Manager m) {
  if (m == Manager_DigitalFx) reDigitalFx::Shutdown();
  if (m == Manager_Environment) soEnvironmentalSoundManager::Shutdown();
  if (m == Manager_Car) soCarSoundManager::Shutdown();
}

// The reverb has no branch here or in Mute, Restore and Stop, so Manager_DigitalFx falls through
// and does nothing.
void soRaceSoundHooks::Rescale(Manager m) {
  if (m == Manager_Environment && RshManager()) RshManager()->RescaleAll();
  if (m == Manager_Car && RshCars()) {
    RshCars()->RescaleEngineLoudness();
    RshCars()->RescaleSkidLoudness();
  }
}

void soRaceSoundHooks::Mute(Manager m) {
  if (m == Manager_Environment && RshManager()) RshManager()->MuteAll();
  if (m == Manager_Car && RshCars()) RshCars()->MuteAll();
}

void soRaceSoundHooks::Restore(Manager m) {
  if (m == Manager_Environment && RshManager()) RshManager()->RestoreAll();
  if (m == Manager_Car && RshCars()) RshCars()->RestoreAll();
}

void soRaceSoundHooks::Stop(Manager m) {
  if (m == Manager_Environment && RshManager()) RshManager()->StopAll();
  if (m == Manager_Car && RshCars()) RshCars()->StopAll();
}

void soRaceSoundHooks::SetDigitalFxEnabled(bool on) { reDigitalFx::s_enabled = on; }

void soRaceSoundHooks::Install() {
  soSoundSystem::SetHooks(this);
  gxEnvironmentHooks::s_setCrowdSoundLevel = &RshCrowdLevel;
  gxEnvironmentHooks::s_playThunder = &RshThunder;
}

// Clears a slot only while it still holds what Install put there, so hooks set since by other code
// stay in place.
void soRaceSoundHooks::Uninstall() {
  if (&soSoundSystem::GetHooks() == this) soSoundSystem::SetHooks(nullptr);
  if (gxEnvironmentHooks::s_setCrowdSoundLevel == &RshCrowdLevel) gxEnvironmentHooks::s_setCrowdSoundLevel = nullptr;
  if (gxEnvironmentHooks::s_playThunder == &RshThunder) gxEnvironmentHooks::s_playThunder = nullptr;
}
