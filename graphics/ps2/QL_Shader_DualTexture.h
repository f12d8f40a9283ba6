#pragma once
// qlShader_DualTexture: the second texture pass's colour multiplier (one
// quadword, red, green, blue, alpha as stored).
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_Shader.h"

extern qlColor g_dualTextureColorMultiplier;
extern qlShaderContextSource<qlColor> g_materialStateSource_dualTextureColorMultiplier;

class qlShader_DualTexture : public qlShader {
 public:
  qlShader_DualTexture();
  ~qlShader_DualTexture() override;
  void LoadContext() override;
};

// The multiplier as one quadword at `out`.
void qlPS2Internal_WriteColorQuadword(float* out, const qlColor& c);
