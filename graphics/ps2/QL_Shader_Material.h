#pragma once
// Small stages: particles moved on VU1 (qlShader_ParticlePhysics), a constant
// material colour (qlShader_ConstantMaterial), skinning with a palette of
// bone matrices (qlShader_MeshEnvelope) and morphing between two shapes
// (qlShader_MeshVertexTween).
#include "foundation/ML_Matrix.h"
#include "graphics/ps2/QL_Shader.h"

// p0 time, p1 drag time constant, p4-p7 acceleration, p8 size scale.
struct qlShader_ParticlePhysics_ContextSource {
  float p[12];
};
struct qlShader_ParticlePhysics_PS2Context {
  float q[16];
};
struct qlShader_MeshEnvelope_Context {
  mlMatrix4x4 matrix[13];
};
struct qlShader_MeshVertexTween_Context {
  float alpha;
  float unused[3];
};

extern qlShader_ParticlePhysics_ContextSource g_particlePhysicsContext;
extern qlShaderContextSource<qlShader_ParticlePhysics_ContextSource> g_particlePhysicsSource;
extern qlShader_MeshEnvelope_Context g_meshEnvelopeShaderContext;
extern int g_meshEnvelopeMatrixCount;
extern qlShaderContextSource<qlShader_MeshEnvelope_Context> g_meshEnvelopeShaderSource;
extern qlShader_MeshVertexTween_Context g_meshVertexTweenShaderContext;
extern qlShaderContextSource<qlShader_MeshVertexTween_Context> g_meshVertexTweenShaderSource;
extern const float inverseLnTwo;
extern const float c_fastPowerScaleFactor;

inline int DivideRoundUp(int n, int d) { return (n + d - 1) / d; }

class qlShader_ParticlePhysics : public qlShader {
 public:
  qlShader_ParticlePhysics();
  ~qlShader_ParticlePhysics() override;
  void LoadContext() override;
};

class qlShader_ConstantMaterial : public qlShader {
 public:
  qlShader_ConstantMaterial();
  ~qlShader_ConstantMaterial() override;
  void LoadContext() override;
};

constexpr int c_qlMeshEnvelopeMaxMatrices = 12;

class qlShader_MeshEnvelope : public qlShader {
 public:
  qlShader_MeshEnvelope();
  ~qlShader_MeshEnvelope() override;
  void LoadContext() override;
  // More than 12 matrices is a fatal error (the 13th slot is the program's).
  static void LoadMatrixArray(const mlMatrix3x4* const* matrices, int count);
};

class qlShader_MeshVertexTween : public qlShader {
 public:
  qlShader_MeshVertexTween();
  ~qlShader_MeshVertexTween() override;
  void LoadContext() override;
  static void SetTweenAlpha(float alpha);
};
