/*
 * Feeds four shader stages with their constants. Values wait in global structs, each wrapped in a
 * context source that the stage's constructor registers, and LoadContext turns the current globals
 * into a transfer packet for the stage's context address. Context sizes are counted in quadwords
 * of 16 bytes, packet sizes in bytes. Code that changes a global also has to mark its source as
 * changed, as LoadMatrixArray and SetTweenAlpha do.
 */
#include "graphics/ps2/QL_Shader_Material.h"

#include <cmath>
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_ShaderManager.h"

qlShader_ParticlePhysics_ContextSource g_particlePhysicsContext = {};
qlShaderContextSource<qlShader_ParticlePhysics_ContextSource> g_particlePhysicsSource(
    &g_particlePhysicsContext, "qlShader_ParticlePhysics_ContextSource");
qlShader_MeshEnvelope_Context g_meshEnvelopeShaderContext;
int g_meshEnvelopeMatrixCount = 0;
qlShaderContextSource<qlShader_MeshEnvelope_Context> g_meshEnvelopeShaderSource(&g_meshEnvelopeShaderContext,
                                                                               "qlShader_MeshEnvelope_Context");
qlShader_MeshVertexTween_Context g_meshVertexTweenShaderContext = {};
qlShaderContextSource<qlShader_MeshVertexTween_Context> g_meshVertexTweenShaderSource(
    &g_meshVertexTweenShaderContext, "qlShader_MeshVertexTween_Context");
// Must stay above c_fastPowerScaleFactor: both are initialised in order of definition, and the
// second reads the first. The value is about 1.4427.
const float inverseLnTwo = float(1.0 / std::log(2.0));
// 8388608 is 2 to the power 23, one exponent step in a float's bits. Scaled by 1 / ln 2, a change
// of -1 in a natural exponent becomes a bit offset of about -12102203.
const float c_fastPowerScaleFactor = -8388608.0f * inverseLnTwo;

// ---------------------------------------------------------------- particles

qlShader_ParticlePhysics::qlShader_ParticlePhysics() {
  SetClassName("qlShader_ParticlePhysics");
  SetName("ParticlePhysics");
  SetContextSize(DivideRoundUp(int(sizeof(qlShader_ParticlePhysics_PS2Context)), 16));
  AddContextSource(&g_particlePhysicsSource);
}

qlShader_ParticlePhysics::~qlShader_ParticlePhysics() {}

void qlShader_ParticlePhysics::LoadContext() {
  qlShader_ParticlePhysics_PS2Context* c;
  // The call sets c; it has no value before this line.
  qlPS2Internal_SetupContextTransferPacketSafe(c, GetContextAddress());
  const float* p = g_particlePhysicsContext.p;
  float* q = c->q;
  for (int i = 0; i < 4; ++i) q[i] = 128.0f;
  for (int i = 0; i < 4; ++i) q[4 + i] = p[4 + i];
  // Constants with which the program forms powers from float bit patterns.
  q[8] = p[0];
  q[9] = 12582912.0f;
  // p[1] divides here and in q[13], so it must be non-zero before the context is loaded.
  q[10] = c_fastPowerScaleFactor / p[1];
  // 1065353216 is 0x3F800000, the bit pattern of 1.0f read as an integer.
  q[11] = 1065353216.0f;
  q[12] = p[1];
  q[13] = 1.0f / p[1];
  q[14] = p[8];
}

// ---------------------------------------------------------------- constant material

qlShader_ConstantMaterial::qlShader_ConstantMaterial() {
  SetClassName("qlShader_ConstantMaterial");
  SetContextSize(1);
  AddContextSource(&g_materialStateSource_materialDiffuse);
}

qlShader_ConstantMaterial::~qlShader_ConstantMaterial() {}

void qlShader_ConstantMaterial::LoadContext() {
  float* q = reinterpret_cast<float*>(qlPS2Internal_SetupContextTransferPacket(16, GetContextAddress()));
  // Components are scaled so that 1.0 becomes 128 and 0.5 becomes 64; nothing is clamped.
  q[0] = 128.0f * g_materialState.r;
  q[1] = 128.0f * g_materialState.g;
  q[2] = 128.0f * g_materialState.b;
  q[3] = 128.0f * g_materialState.a;
}

// ---------------------------------------------------------------- envelope

qlShader_MeshEnvelope::qlShader_MeshEnvelope() {
  SetClassName("qlShader_MeshEnvelope");
  SetContextSize(DivideRoundUp(int(sizeof(qlShader_MeshEnvelope_Context)), 16));
  AddContextSource(&g_meshEnvelopeShaderSource);
}

qlShader_MeshEnvelope::~qlShader_MeshEnvelope() {}

void qlShader_MeshEnvelope::LoadContext() {
  uint32_t* q = qlPS2Internal_SetupContextTransferPacket(int(sizeof(qlShader_MeshEnvelope_Context)),
                                                         GetContextAddress());
  // The packet has room for all 13 slots, but the copy stops at the current count: 3 matrices copy
  // 192 of the 832 bytes.
  std::memcpy(q, g_meshEnvelopeShaderContext.matrix, size_t(g_meshEnvelopeMatrixCount) * sizeof(mlMatrix4x4));
}

// The matrices are expanded to 4x4 and copied, so the caller's array need not outlive the call.
// Each of the first count pointers is dereferenced and must not be null; a count of 0 is accepted.
void qlShader_MeshEnvelope::LoadMatrixArray(const mlMatrix3x4* const* matrices, int count) {
  if (count < 0 || count > c_qlMeshEnvelopeMaxMatrices)
    zorFATAL("qlShader_MeshEnvelope::LoadMatrixArray() -- %d matrices, at most %d\n", count,
             c_qlMeshEnvelopeMaxMatrices);
  g_meshEnvelopeMatrixCount = count;
  g_meshEnvelopeShaderSource.MarkChanged();
  for (int i = 0; i < count; ++i) g_meshEnvelopeShaderContext.matrix[i] = mlMatrix4x4(*matrices[i]);
}

// ---------------------------------------------------------------- tween

qlShader_MeshVertexTween::qlShader_MeshVertexTween() {
  SetClassName("qlShader_MeshVertexTween");
  SetContextSize(DivideRoundUp(int(sizeof(qlShader_MeshVertexTween_Context)), 16));
  AddContextSource(&g_meshVertexTweenShaderSource);
}

qlShader_MeshVertexTween::~qlShader_MeshVertexTween() {}

void qlShader_MeshVertexTween::LoadContext() {
  float* q = reinterpret_cast<float*>(qlPS2Internal_SetupContextTransferPacket(16, GetContextAddress()));
  q[0] = g_meshVertexTweenShaderContext.alpha;
}

// The value is stored as given, without a range check, and reaches the packet when LoadContext
// next runs.
void qlShader_MeshVertexTween::SetTweenAlpha(float alpha) {
  g_meshVertexTweenShaderContext.alpha = alpha;
  g_meshVertexTweenShaderSource.MarkChanged();
}
