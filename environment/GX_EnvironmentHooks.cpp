#include "environment/GX_EnvironmentHooks.h"

qlSceneNode* (*gxEnvironmentHooks::s_createRainNode)() = nullptr;
qlSceneNode* (*gxEnvironmentHooks::s_createRainController)() = nullptr;
void (*gxEnvironmentHooks::s_pauseRainController)(qlSceneNode*, bool) = nullptr;
void (*gxEnvironmentHooks::s_playThunder)() = nullptr;
void (*gxEnvironmentHooks::s_setCrowdSoundLevel)(int, float) = nullptr;

void gxEnvironmentHooks::Reset() {
  s_createRainNode = nullptr;
  s_createRainController = nullptr;
  s_pauseRainController = nullptr;
  s_playThunder = nullptr;
  s_setCrowdSoundLevel = nullptr;
}
