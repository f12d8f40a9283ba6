/*
 * Holds the two sound hooks, null at start and after Reset.
 */
#include "environment/GX_EnvironmentHooks.h"

void (*gxEnvironmentHooks::s_playThunder)() = nullptr;
void (*gxEnvironmentHooks::s_setCrowdSoundLevel)(int, float) = nullptr;

void gxEnvironmentHooks::Reset() {
  s_playThunder = nullptr;
  s_setCrowdSoundLevel = nullptr;
}
