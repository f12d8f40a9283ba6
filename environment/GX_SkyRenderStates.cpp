/*
 * Wraps the device singleton for state blocks, numbered states and options, and packs colours;
 * without a device the wrappers do nothing and recording gives null.
 */
#include "environment/GX_SkyRenderStates.h"

#include "graphics/ps2/QL_RenderDevice.h"

void* gxSkyRecordStateBlock(const qlTexture* stage0, bool clearStage1, const int (*states)[2], int count) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return nullptr;
  // The states are set on the live device and stay set after recording.
  device->SetTexture(0, stage0);
  if (clearStage1) device->SetTexture(1, nullptr);
  for (int i = 0; i < count; ++i) device->SetRenderState(static_cast<qlRenderState>(states[i][0]), states[i][1]);
  void* block = device->CreateStateBlock();
  if (block) device->GetStateBlock(block);
  return block;
}

void gxSkyDeleteStateBlock(void*& block) {
  // Without a device the handle is only dropped. Nulling the caller's pointer lets a second call
  // pass harmlessly.
  if (block && qlRenderDeviceBase::s_instance) qlRenderDeviceBase::s_instance->DeleteStateBlock(block);
  block = nullptr;
}

void gxSkyApplyBlock(void* block, const qlTexture* stage0) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  if (block) device->SetStateBlock(block);
  // A null block still gets its texture bound.
  device->SetTexture(0, stage0);
}

void gxSkySetState(int state, int value) {
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    device->SetRenderState(static_cast<qlRenderState>(state), value);
}

void gxSkySetOption(int option, bool on) {
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    device->SetRenderOption(static_cast<qlRenderOption>(option), on);
}

namespace {
uint32_t gxSkyByte(float v) {
  // Written as a negated test so that NaN also gives 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // Truncates: 0.5 gives 127, so gxSkyPack(1, 0.5, 0, 1) is 0xFFFF7F00.
  return uint32_t(v * 255.0f);
}
}  // namespace

uint32_t gxSkyPack(float r, float g, float b, float a) {
  return (gxSkyByte(a) << 24) | (gxSkyByte(r) << 16) | (gxSkyByte(g) << 8) | gxSkyByte(b);
}
