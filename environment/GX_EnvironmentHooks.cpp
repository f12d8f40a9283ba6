#include "environment/GX_EnvironmentHooks.h"

void (*gxEnvironmentHooks::s_createCoronaManager)() = nullptr;
qlSceneNode* (*gxEnvironmentHooks::s_getCoronaManagerNode)() = nullptr;
void (*gxEnvironmentHooks::s_initialiseLightTrails)() = nullptr;
void (*gxEnvironmentHooks::s_playThunder)() = nullptr;
void (*gxEnvironmentHooks::s_setCrowdSoundLevel)(int, float) = nullptr;

void gxEnvironmentHooks::Reset() {
  s_createCoronaManager = nullptr;
  s_getCoronaManagerNode = nullptr;
  s_initialiseLightTrails = nullptr;
  s_playThunder = nullptr;
  s_setCrowdSoundLevel = nullptr;
}
