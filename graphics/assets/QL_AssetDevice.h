#pragma once
// What the assets ask of the current render device. The device lives in a
// library above this one, so it fills these when it is linked; each hook may
// stay null (then the asset does without the device).
#include <cstdint>

class qlGeometrySet;
class qlTexture;

struct qlAssetDeviceHooks {
  // Hands a set back to the device, which drops its creation reference.
  void (*deleteGeometrySet)(qlGeometrySet* set);
  const qlTexture* (*getTexture)(int stage);
  void (*setTexture)(int stage, const qlTexture* texture);
  void (*setRenderState)(int state, int value);
};

extern qlAssetDeviceHooks g_qlAssetDeviceHooks;
