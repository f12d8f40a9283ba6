#pragma once
// Lighting stages: one directional light (qlShader_Light) and a lighting
// response quadric (qlShader_LightQuadric), a second-order polynomial of the
// normal per colour channel. Their contexts rotate the light into the
// model's frame so that VU1 lights with model-space normals.
#include "foundation/ML_Matrix.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_Shader.h"

// Coefficient k of each channel: 1, x, y, z, x², y², z², xy, xz, yz.
struct qlLightingResponseQuadric {
  qlColor coefficient[10];
  void Rotate(const mlMatrix3x3& m);
  void RotateColorComponent(const mlMatrix3x3& m, int channel);
};

extern qlLightingResponseQuadric g_lightingResponseQuadric;
extern qlLightingResponseQuadric g_qlLightQuadricContext;
extern qlShaderContextSource<qlLightingResponseQuadric> g_shaderLightQuadricSource;
extern qlShaderContextSource<qlLightingResponseQuadric> g_qlLightQuadricShaderSource;

// (red, green, blue, alpha) * 128.
void ConvertColorToPS2ShaderFormat(float* out, const qlColor& c);
void GetMatrix3x3(mlMatrix3x3& out, const mlMatrix4x4& m);

class qlShader_Light : public qlShader {
 public:
  qlShader_Light();
  ~qlShader_Light() override;
  void LoadContext() override;
};

class qlShader_LightQuadric : public qlShader {
 public:
  qlShader_LightQuadric();
  ~qlShader_LightQuadric() override;
  void LoadContext() override;
};
