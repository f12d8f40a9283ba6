/*
 * Fills the contexts of three stages from the current transform globals. Fog is reduced to a plane
 * in model space, so one dot product with a position gives the fog term; the texture stage sends
 * three rows of its matrix, and the line-clip stage a freshly multiplied matrix.
 */
#include "graphics/ps2/QL_Shader_Fog.h"

#include <cmath>
#include <cstring>

#include "foundation/ML_Matrix.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_ShaderManager.h"

uint8_t g_fogTypeLinear = 1;
float g_alphaShaderFogNear = 10.0f;
float g_alphaShaderFogFar = 1000.0f;
const float c_logMinTransparencyOnLogTwo = float(std::log(1.0 / 128.0) / std::log(2.0));
// 8388608 is 2^23, one step of a float's exponent field, and the logarithm is -7, so this is
// -58720256.
const float c_fogShaderExponentialConstant = 8388608.0f * c_logMinTransparencyOnLogTwo;

qlShader_AlphaFog::qlShader_AlphaFog() {
  SetClassName("qlShader_AlphaFog");
  SetContextSize(2);
  AddContextSource(&g_transformStateSource_modelToCamera);
}

qlShader_AlphaFog::~qlShader_AlphaFog() {}

void qlShader_AlphaFog::LoadContext() {
  const mlMatrix4x4& m = g_modelToCamera;
  const mlMatrix3x4 modelToCamera(mlVector3D(m[0].x, m[0].y, m[0].z), mlVector3D(m[1].x, m[1].y, m[1].z),
                                  mlVector3D(m[2].x, m[2].y, m[2].z), mlVector3D(m[3].x, m[3].y, m[3].z, 1.0f));
  mlMatrix3x4 inverse;
  mlMatrixInvert(inverse, modelToCamera);
  // The camera's forward axis and position in model space.
  const mlVector3D& z = inverse[2];
  const mlVector3D& t = inverse[3];
  const float n = g_alphaShaderFogNear, f = g_alphaShaderFogFar;
  float k, c;
  if (g_fogTypeLinear) {
    // Gives (f - depth) / (f - n): with 10 and 1000, depth 10 yields 1 and depth 1000 yields 0.
    // The two distances must differ.
    k = 1.0f / (n - f);
    c = f / (f - n);
  } else {
    k = c_fogShaderExponentialConstant / f;
    // 1065353216 is the bit pattern of 1.0f. At depth f the sum is 1006632960, the bits of 1/128,
    // so the result read as float bits falls roughly as 2^(-7 * depth / f).
    c = 1065353216.0f;
  }
  uint32_t* w = qlPS2Internal_SetupContextTransferPacket(32, GetContextAddress());
  float* q = reinterpret_cast<float*>(w);
  q[0] = k * z.x;
  q[1] = k * z.y;
  q[2] = k * z.z;
  // Depth is (p - t) * z, so the part that doesn't depend on p is folded into the fourth
  // component.
  q[3] = c - k * (t * z);
  w[4] = g_fogTypeLinear ? 1u : 0u;
}

qlShader_TextureTransform::qlShader_TextureTransform() {
  SetClassName("qlShader_TextureTransform");
  SetContextSize(3);
  AddContextSource(&g_transformStateSource_texture);
}

qlShader_TextureTransform::~qlShader_TextureTransform() {}

void qlShader_TextureTransform::LoadContext() {
  if (!(g_shaderSourceChanges & g_transformStateSource_texture.GetChangeBit())) return;
  const mlMatrix3x4& m = g_textureTransform;
  float* q = reinterpret_cast<float*>(qlPS2Internal_SetupContextTransferPacket(48, GetContextAddress()));
  // Row 2 is skipped because the coordinate has no third component: (u, v) maps to u * row 0 + v *
  // row 1 + row 3.
  const int rows[3] = {0, 1, 3};
  for (int i = 0; i < 3; ++i) {
    q[4 * i] = m[rows[i]].x;
    q[4 * i + 1] = m[rows[i]].y;
    q[4 * i + 2] = m[rows[i]].z;
    q[4 * i + 3] = i == 2 ? 1.0f : 0.0f;
  }
}

qlShader_LineClip::qlShader_LineClip() {
  SetClassName("qlShader_LineClip");
  SetContextSize(4);
  AddContextSource(&g_transformStateSource_modelToCamera);
  AddContextSource(&g_transformStateSource_cameraToDevice);
}

qlShader_LineClip::~qlShader_LineClip() {}

void qlShader_LineClip::LoadContext() {
  mlMatrix4x4 modelToClip;
  mlMatrixMultiply(modelToClip, g_ps2TransformState[1], g_modelToCamera);
  std::memcpy(qlPS2Internal_SetupContextTransferPacket(64, GetContextAddress()), &modelToClip, 64);
}
