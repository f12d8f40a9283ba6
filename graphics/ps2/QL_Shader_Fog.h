#pragma once
// qlShader_AlphaFog (alpha by depth along the camera's axis, linear or
// exponential), qlShader_TextureTransform (the texture matrix) and
// qlShader_LineClip (model-to-clip for line clipping).
#include <cstdint>

#include "graphics/ps2/QL_Shader.h"

extern uint8_t g_fogTypeLinear;
extern float g_alphaShaderFogNear;
extern float g_alphaShaderFogFar;
extern const float c_logMinTransparencyOnLogTwo;
extern const float c_fogShaderExponentialConstant;

class qlShader_AlphaFog : public qlShader {
 public:
  qlShader_AlphaFog();
  ~qlShader_AlphaFog() override;
  void LoadContext() override;
};

class qlShader_TextureTransform : public qlShader {
 public:
  qlShader_TextureTransform();
  ~qlShader_TextureTransform() override;
  void LoadContext() override;
};

class qlShader_LineClip : public qlShader {
 public:
  qlShader_LineClip();
  ~qlShader_LineClip() override;
  void LoadContext() override;
};
