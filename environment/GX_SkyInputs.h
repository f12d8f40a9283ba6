#pragma once
// What the sky, the sun and the flare read of the world environment, the
// track and the views each frame, kept in one place until the world
// environment writes them itself. Main thread only.
#include <cstdint>

#include "foundation/ML_Vector.h"

// Seconds since midnight plus an offset; the two are added.
struct reTimeOfDay {
  float seconds = 25200.0f;
  float offset = 0.0f;
  float Total() const { return seconds + offset; }
};

struct gxSkyInputs {
  float skyState = 0.0f;          // 0 clear to 1 overcast
  float lightIntensity = 1.0f;    // the world environment's light intensity
  float farClipDistance = 1500.0f;  // the track's far clip
  bool trackReflectionExists = false;
  bool trackReflectionMirroredPass = false;  // the reflection is drawing its mirrored pass
  mlVector3D sceneLightDirection = mlVector3D(0.0f, 0.0f, -1.0f);  // towards the ground
  reTimeOfDay timeOfDay;          // the world environment's current time of day
  float spriteScale = 1.0f;       // the view's sprite scale

  static gxSkyInputs s_current;
};

class qlTexture;

// Records a device state block with the texture on stage 0 (none when
// null), stage 1 cleared when asked, and the (state, value) pairs set in
// order. Null without a device.
void* gxSkyRecordStateBlock(const qlTexture* stage0, bool clearStage1, const int (*states)[2], int count);
void gxSkyDeleteStateBlock(void*& block);
// Applies a block recorded with that texture and binds the texture again,
// so the device knows what stage 0 holds (a block only carries registers).
void gxSkyApplyBlock(void* block, const qlTexture* stage0);
void gxSkySetState(int state, int value);
void gxSkySetOption(int option, bool on);
// 0xAARRGGBB from channels 0..1, each clamped and truncated.
uint32_t gxSkyPack(float r, float g, float b, float a);
