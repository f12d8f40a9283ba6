/*
 * Prepares the constants for three sprite stages from the projection scales, a global sprite size
 * and, for the smudged form, a jitter value and a colour. The plain and two-field stages share
 * WriteSprite, so their sprite constants cannot drift apart. Each constructor registers the
 * sources its constants depend on, and LoadContext reads the globals at the moment it runs. Packet
 * offsets are in 32-bit words, four to a quadword.
 */
#include "graphics/ps2/QL_Shader_Sprite.h"

#include <cstring>

#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_Shader_DualTransform.h"

qlSpriteContext g_spriteContext = {1.0f};
qlSpriteSmudgeContext g_spriteSmudgeContext = {1.0f, 1.5f, qlColor(1.0f, 1.0f, 1.0f, 1.0f)};
qlShaderContextSource<qlSpriteContext> g_spriteShaderSource(&g_spriteContext, "qlSpriteContext");
qlShaderContextSource<qlSpriteSmudgeContext> g_spriteSmudgeShaderSource(&g_spriteSmudgeContext,
                                                                        "qlSpriteSmudgeContext");
const float g_spriteSizeCorrection = 0.15625f;
const float g_spriteSmudgeSizeCorrection = 0.15625f;

namespace {
// The three quadwords of the sprite context.
void WriteSprite(float* q) {
  // The x and y scales are taken from the matrix diagonal. ax is also a divisor below, so it must
  // not be zero.
  const float ax = g_ps2TransformState[0][0].x;
  const float ay = g_ps2TransformState[0][1].y;
  const float c = g_spriteSizeCorrection, s = g_spriteContext.size;
  // With ax = 2 and size = 1 this gives 0.15625 * 2 = 0.3125. The y value is negated, so its sign
  // is opposite for a positive scale.
  q[0] = c * ax * s;
  q[1] = -(c * ay * s);
  q[2] = 128.0f;
  // Carries the ratio of the two scales: equal scales give -128, and ay twice ax gives -256.
  q[3] = -128.0f * ay / ax;
  q[4] = 0.0f;
  q[5] = 0.0f;
  q[6] = 1.0f;
  q[7] = 0.0f;
  q[8] = 1.0f;
  q[9] = 1.0f;
  q[10] = 1.0f;
  q[11] = 0.0f;
}
}  // namespace

qlShader_TransformSprite::qlShader_TransformSprite() {
  SetClassName("qlShader_TransformSprite");
  SetName("TransformSprite");
  SetContextSize(3);
  AddContextSource(&g_spriteShaderSource);
  AddContextSource(&g_transformStateSource_modelToCamera);
  AddContextSource(&g_transformStateSource_cameraToDevice);
}

qlShader_TransformSprite::~qlShader_TransformSprite() {}

void qlShader_TransformSprite::LoadContext() {
  WriteSprite(reinterpret_cast<float*>(qlPS2Internal_SetupContextTransferPacket(48, GetContextAddress())));
}

qlShader_DualTransformSprite::qlShader_DualTransformSprite() {
  SetClassName("qlShader_DualTransformSprite");
  SetName("DualTransformSprite");
  // 19 quadwords: two matrices of 4 each, 8 for the field register setups and 3 for the sprite
  // constants.
  SetContextSize(19);
  AddContextSource(&g_spriteShaderSource);
  AddContextSource(&g_transformStateSource_modelToCamera);
  AddContextSource(&g_transformStateSource_cameraToDevice);
  AddContextSource(&g_transformStateSource_secondFieldModelToScreen);
  AddContextSource(&g_transformStateSource_secondFieldModelToClip);
}

qlShader_DualTransformSprite::~qlShader_DualTransformSprite() {}

void qlShader_DualTransformSprite::LoadContext() {
  mlMatrix4x4 clip;
  mlMatrixMultiply(clip, g_ps2TransformState[4], g_model2ToCamera2);
  // The product is published first because the packet below copies g_secondFieldModelToClip, not
  // the local clip.
  g_transformStateSource_secondFieldModelToClip.Publish(clip);
  uint32_t* q = qlPS2Internal_SetupContextTransferPacket(19 * 16, GetContextAddress());
  std::memcpy(q, &g_secondFieldModelToScreen, 64);
  std::memcpy(q + 16, &g_secondFieldModelToClip, 64);
  // Word 32 is quadword 8, just after the two matrices; word 64 below is quadword 16, which leaves
  // exactly the last 3 for WriteSprite.
  qlPS2Internal_WriteFieldRegisterSetups(q + 32);
  WriteSprite(reinterpret_cast<float*>(q + 64));
}

qlShader_TransformSpriteSmudge::qlShader_TransformSpriteSmudge() {
  SetClassName("qlShader_TransformSpriteSmudge");
  SetContextSize(24);
  AddContextSource(&g_spriteSmudgeShaderSource);
  AddContextSource(&g_transformStateSource_modelToCamera);
  AddContextSource(&g_transformStateSource_cameraToDevice);
}

qlShader_TransformSpriteSmudge::~qlShader_TransformSpriteSmudge() {}

void qlShader_TransformSpriteSmudge::LoadContext() {
  const float ax = g_ps2TransformState[0][0].x;
  const float ay = g_ps2TransformState[0][1].y;
  const float c = g_spriteSmudgeSizeCorrection, s = g_spriteSmudgeContext.size;
  // Only the first 4 of the context's 24 quadwords are sent from here.
  uint32_t* w = qlPS2Internal_SetupContextTransferPacket(4 * 16, GetContextAddress());
  float* q = reinterpret_cast<float*>(w);
  q[0] = c * ax * s;
  q[1] = -(c * ay * s);
  q[2] = g_spriteSmudgeContext.jitter;
  q[4] = 1.0f / 1024.0f;
  q[5] = 1.0f / 1024.0f;
  q[6] = 1.0f;
  q[8] = g_ps2ScreenToDevice_OffsetX;
  q[9] = g_ps2ScreenToDevice_OffsetY;
  q[10] = 1.0f;
  const qlColor& k = g_spriteSmudgeContext.colour;
  // This quadword holds integers, unlike the floats before it. The cast truncates, so 0.5 gives 64
  // and 0.999 gives 127; memcpy then keeps the integer bits as they are.
  const int32_t colour[4] = {int32_t(128.0f * k.r), int32_t(128.0f * k.g), int32_t(128.0f * k.b),
                             int32_t(128.0f * k.a)};
  std::memcpy(w + 12, colour, 16);
}
