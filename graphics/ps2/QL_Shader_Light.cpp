/*
 * Prepares lighting constants at upload time. The directional stage turns the light's camera-space
 * direction into model space and sends it with the light and material colours; the quadric stage
 * rotates a copy of ten polynomial coefficients from world to model space, channel by channel, and
 * folds the material colour in. Both read the device's shared state, and the directional stage
 * also writes its model-space direction back there.
 */
#include "graphics/ps2/QL_Shader_Light.h"

#include <cmath>

#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_Shader_DualTexture.h"

qlLightingResponseQuadric g_lightingResponseQuadric;
qlLightingResponseQuadric g_qlLightQuadricContext;
qlShaderContextSource<qlLightingResponseQuadric> g_shaderLightQuadricSource(&g_lightingResponseQuadric,
                                                                            "qlLightingResponseQuadric");
qlShaderContextSource<qlLightingResponseQuadric> g_qlLightQuadricShaderSource(&g_qlLightQuadricContext,
                                                                              "qlLightingResponseQuadric");

namespace {
// Relies on qlColor holding four adjacent floats with a first, so channel 0 is alpha; the mask
// keeps the index within 0-3.
float& Channel(qlColor& c, int channel) { return (&c.a)[channel & 3]; }

mlMatrix3x3 Transpose(const mlMatrix3x3& m) {
  mlMatrix3x3 t;
  mlMatrixTranspose(t, m);
  return t;
}

// Row-vector product a * b.
mlMatrix3x3 Product(const mlMatrix3x3& a, const mlMatrix3x3& b) {
  mlMatrix3x3 out;
  // mlMatrixMultiply takes the factor that applies last as its first operand, hence the swap.
  mlMatrixMultiply(out, b, a);
  return out;
}

mlVector3D Normalised(const mlVector3D& v) {
  const float m = v.Magnitude();
  return m > 0.0f ? v * (1.0f / m) : v;
}
}  // namespace

void ConvertColorToPS2ShaderFormat(float* out, const qlColor& c) {
  out[0] = c.r * 128.0f;
  out[1] = c.g * 128.0f;
  out[2] = c.b * 128.0f;
  out[3] = c.a * 128.0f;
}

void GetMatrix3x3(mlMatrix3x3& out, const mlMatrix4x4& m) {
  for (int i = 0; i < 3; ++i) out[i] = mlVector3D(m[i].x, m[i].y, m[i].z);
}

void qlLightingResponseQuadric::Rotate(const mlMatrix3x3& m) {
  for (int c = 0; c < 4; ++c) RotateColorComponent(m, c);
}

// Treats the polynomial as k[0] + 2 * (l * n) + n * q * n with q symmetric, so each cross term is
// halved between two entries and doubled again on the way out. m must be a pure rotation, applied
// to row vectors. Turning x onto y, for example, moves 3x² from k[4] to k[5]; the constant k[0]
// doesn't change.
void qlLightingResponseQuadric::RotateColorComponent(const mlMatrix3x3& m, int channel) {
  float k[10];
  for (int i = 0; i < 10; ++i) k[i] = Channel(coefficient[i], channel);
  const mlMatrix3x3 q(mlVector3D(k[4], k[7] / 2, k[8] / 2), mlVector3D(k[7] / 2, k[5], k[9] / 2),
                      mlVector3D(k[8] / 2, k[9] / 2, k[6]));
  const mlVector3D l(k[1] / 2, k[2] / 2, k[3] / 2);
  const mlMatrix3x3 rotated = Product(Product(Transpose(m), q), m);
  const mlVector3D lr = m.Transform(l);
  k[1] = 2 * lr.x;
  k[2] = 2 * lr.y;
  k[3] = 2 * lr.z;
  k[4] = rotated[0].x;
  k[5] = rotated[1].y;
  k[6] = rotated[2].z;
  k[7] = 2 * rotated[0].y;
  k[8] = 2 * rotated[0].z;
  k[9] = 2 * rotated[1].z;
  for (int i = 0; i < 10; ++i) Channel(coefficient[i], channel) = k[i];
}

// ---------------------------------------------------------------- directional light

qlShader_Light::qlShader_Light() {
  SetClassName("qlShader_Light");
  SetName("Light");
  SetContextSize(3);
  AddContextSource(&g_materialStateSource_lightState);
  AddContextSource(&g_transformStateSource_modelToCamera);
  AddContextSource(&g_materialStateSource_materialDiffuse);
}

qlShader_Light::~qlShader_Light() {}

void qlShader_Light::LoadContext() {
  const uint32_t moved =
      g_transformStateSource_modelToCamera.GetChangeBit() | g_materialStateSource_lightState.GetChangeBit();
  // With neither the matrix nor the light changed, only the material quadword is rewritten; the
  // first two keep what an earlier load put there.
  if (!(g_shaderSourceChanges & moved)) {
    float* q = reinterpret_cast<float*>(qlPS2Internal_SetupContextTransferPacket(16, GetContextAddress() + 2));
    qlPS2Internal_WriteColorQuadword(q, g_materialState);
    return;
  }
  mlMatrix3x3 r;
  GetMatrix3x3(r, g_modelToCamera);
  g_materialStateSource_lightState.MarkChanged();
  const mlVector4D& c = g_lightState.cameraDirection;
  const mlVector3D model = Normalised(r.TransformByTranspose(mlVector3D(c.x, c.y, c.z)));
  g_lightState.modelDirection = mlVector4D(model.x, model.y, model.z, 0.0f);
  float* q = reinterpret_cast<float*>(qlPS2Internal_SetupContextTransferPacket(48, GetContextAddress()));
  // Only the uploaded copy is scaled; the direction stored in g_lightState stays unscaled.
  const float scale = g_lightState.renderValue6;
  q[0] = model.x * scale;
  q[1] = model.y * scale;
  q[2] = model.z * scale;
  q[3] = g_lightState.renderValue5;
  ConvertColorToPS2ShaderFormat(q + 4, g_lightState.lightColour);
  qlPS2Internal_WriteColorQuadword(q + 8, g_materialState);
}

// ---------------------------------------------------------------- quadric

qlShader_LightQuadric::qlShader_LightQuadric() {
  SetClassName("qlShader_LightQuadric");
  SetName("LightQuadric");
  SetContextSize(10);
  AddContextSource(&g_shaderLightQuadricSource);
  AddContextSource(&g_transformStateSource_modelToCamera);
  AddContextSource(&g_qlLightQuadricShaderSource);
  AddContextSource(&g_materialStateSource_materialDiffuse);
}

qlShader_LightQuadric::~qlShader_LightQuadric() {}

void qlShader_LightQuadric::LoadContext() {
  mlMatrix3x3 modelToCamera, worldToCamera;
  GetMatrix3x3(modelToCamera, g_modelToCamera);
  GetMatrix3x3(worldToCamera, g_worldToCamera);
  mlMatrix3x3 m;
  // World to camera applies first, then the transpose stands in for camera to model; normalising
  // the rows afterwards takes out a uniform scale, which would otherwise distort the coefficients.
  mlMatrixMultiply(m, Transpose(modelToCamera), worldToCamera);
  for (int i = 0; i < 3; ++i) m[i] = Normalised(m[i]);
  // A copy, because rotating the global in place would add up from one load to the next.
  qlLightingResponseQuadric quadric = g_qlLightQuadricContext;
  quadric.Rotate(m);
  float* q = reinterpret_cast<float*>(qlPS2Internal_SetupContextTransferPacket(160, GetContextAddress()));
  for (int k = 0; k < 10; ++k) ConvertColorToPS2ShaderFormat(q + 4 * k, quadric.coefficient[k]);
  const qlColor& d = g_materialState;
  if (d.r != 1.0f || d.g != 1.0f || d.b != 1.0f || d.a != 1.0f) {
    for (int k = 0; k < 10; ++k) {
      q[4 * k] *= d.r;
      q[4 * k + 1] *= d.g;
      q[4 * k + 2] *= d.b;
    }
  }
  // Alpha doesn't vary with the normal: the constant term carries the material's alpha, 0.5 giving
  // 64, and the other terms are zeroed, so the quadric's own alpha is discarded.
  q[3] = 128.0f * d.a;
  for (int k = 1; k < 10; ++k) q[4 * k + 3] = 0.0f;
}
