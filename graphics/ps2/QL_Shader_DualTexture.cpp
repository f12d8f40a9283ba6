/*
 * Uploads a single global colour as a shader stage's whole context: the constructor registers the
 * colour's source, and LoadContext copies its current value, unscaled, to the stage's context
 * address.
 */
#include "graphics/ps2/QL_Shader_DualTexture.h"

#include "graphics/ps2/QL_MicrocodeClient.h"

qlColor g_dualTextureColorMultiplier(1.0f, 1.0f, 1.0f, 1.0f);
qlShaderContextSource<qlColor> g_materialStateSource_dualTextureColorMultiplier(&g_dualTextureColorMultiplier,
                                                                                "qlColor");

void qlPS2Internal_WriteColorQuadword(float* out, const qlColor& c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

qlShader_DualTexture::qlShader_DualTexture() {
  SetClassName("qlShader_DualTexture");
  SetContextSize(1);
  AddContextSource(&g_materialStateSource_dualTextureColorMultiplier);
}

qlShader_DualTexture::~qlShader_DualTexture() {}

void qlShader_DualTexture::LoadContext() {
  // 16 bytes is the one quadword declared by SetContextSize(1); the two have to change together.
  float* q = reinterpret_cast<float*>(qlPS2Internal_SetupContextTransferPacket(16, GetContextAddress()));
  qlPS2Internal_WriteColorQuadword(q, g_dualTextureColorMultiplier);
}
