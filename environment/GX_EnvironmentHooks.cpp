#include "environment/GX_EnvironmentHooks.h"

qlSceneNode* (*gxEnvironmentHooks::s_createTrackShaderManager)(qlSceneNode*, const qlColor&, bool) = nullptr;
qlSceneNode* (*gxEnvironmentHooks::s_createTrackReflection)(bool) = nullptr;
bool (*gxEnvironmentHooks::s_isTrackReflectionRendering)() = nullptr;
void (*gxEnvironmentHooks::s_createCoronaManager)() = nullptr;
qlSceneNode* (*gxEnvironmentHooks::s_getCoronaManagerNode)() = nullptr;
void (*gxEnvironmentHooks::s_initialiseLightTrails)() = nullptr;
qlSceneNode* (*gxEnvironmentHooks::s_createRainNode)() = nullptr;
qlSceneNode* (*gxEnvironmentHooks::s_createRainController)() = nullptr;
void (*gxEnvironmentHooks::s_pauseRainController)(qlSceneNode*, bool) = nullptr;
void* (*gxEnvironmentHooks::s_createContrailsStateBlock)() = nullptr;
void (*gxEnvironmentHooks::s_deleteContrailsStateBlock)(void*) = nullptr;
void (*gxEnvironmentHooks::s_playThunder)() = nullptr;
void (*gxEnvironmentHooks::s_setCrowdSoundLevel)(int, float) = nullptr;

void gxEnvironmentHooks::Reset() {
  s_createTrackShaderManager = nullptr;
  s_createTrackReflection = nullptr;
  s_isTrackReflectionRendering = nullptr;
  s_createCoronaManager = nullptr;
  s_getCoronaManagerNode = nullptr;
  s_initialiseLightTrails = nullptr;
  s_createRainNode = nullptr;
  s_createRainController = nullptr;
  s_pauseRainController = nullptr;
  s_createContrailsStateBlock = nullptr;
  s_deleteContrailsStateBlock = nullptr;
  s_playThunder = nullptr;
  s_setCrowdSoundLevel = nullptr;
}
