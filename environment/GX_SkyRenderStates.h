#pragma once
// The device calls the sky, the sun and the flare share: state blocks
// recorded and applied with their textures, numbered states and options,
// packed colours. Main thread only.
#include <cstdint>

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
