/*
 * Gives the hook pointers their storage and starts them at null, so effects that run before
 * anything is installed take the default answers.
 */
#include "environment/RE_CarRenderHooks.h"

bool (*reCarRenderHooks::s_getCar)(const reCarPhysics*, reCarEffectsCar*) = nullptr;
bool (*reCarRenderHooks::s_isAsImportantAs)(const reCarPhysics*, int) = nullptr;
float (*reCarRenderHooks::s_heightAboveGround)(const mlVector3D&) = nullptr;
void (*reCarRenderHooks::s_cacheDisplayListSettings)() = nullptr;
void (*reCarRenderHooks::s_renderProjectedShadow)(const mlVector3D&, const mlMatrix4x4&, float) = nullptr;
void (*reCarRenderHooks::s_restoreDisplayListSettings)() = nullptr;
bool (*reCarRenderHooks::s_getLightDirection)(mlVector3D*) = nullptr;
void (*reCarRenderHooks::s_renderShadowTexture)(const reCarPhysics*, const mlMatrix3x4&, int) = nullptr;

// A hook added to the struct needs its line here too, or a function set by one test would still be
// called in the next.
void reCarRenderHooks::Reset() {
  s_getCar = nullptr;
  s_isAsImportantAs = nullptr;
  s_heightAboveGround = nullptr;
  s_cacheDisplayListSettings = nullptr;
  s_renderProjectedShadow = nullptr;
  s_restoreDisplayListSettings = nullptr;
  s_getLightDirection = nullptr;
  s_renderShadowTexture = nullptr;
}
