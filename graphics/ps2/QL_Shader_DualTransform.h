#pragma once
// The two-field transform: geometry drawn for both fields of an interlaced
// frame in one pass, camera 1 on the even lines and camera 2 on the odd
// ones, which the GS scan mask separates. The contexts carry the second
// field's matrices and the scan-mask register set-ups.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "graphics/ps2/QL_Shader.h"

extern mlMatrix4x4 g_secondFieldModelToScreen;
extern mlMatrix4x4 g_secondFieldModelToClip;
extern qlShaderContextSource<mlMatrix4x4> g_transformStateSource_secondFieldModelToScreen;
extern qlShaderContextSource<mlMatrix4x4> g_transformStateSource_secondFieldModelToClip;
// Clear: the two dual-transform shaders upload nothing (their caller does).
extern uint8_t g_qlEnableDualTransformLoadContext;

// One quadword each: a GIF tag (NLOOP 2, A+D) and two A+D writes per field.
extern uint32_t c_firstFieldRegisterSetup1[4];
extern uint32_t c_firstFieldRegisterSetup2[4];
extern uint32_t c_firstFieldRegisterSetup3[4];
extern uint32_t c_secondFieldRegisterSetup1[4];
extern uint32_t c_secondFieldRegisterSetup2[4];
extern uint32_t c_secondFieldRegisterSetup3[4];
extern const uint32_t c_dummyGiftag[4];

// Entry 0 sets the second A+D of both fields, any other entry the third.
void SetDualTranformRegisters(int entry, uint64_t address, uint64_t firstFieldValue, uint64_t secondFieldValue);
// The eight set-up quadwords (first 1-3, tag, second 1-3, tag) at `out`.
void qlPS2Internal_WriteFieldRegisterSetups(uint32_t* out);

class qlShader_DualTransform : public qlShader {
 public:
  qlShader_DualTransform();
  ~qlShader_DualTransform() override;
  void LoadContext() override;
  static void SetTransformModelToScreen(const mlMatrix4x4& m);
};

class qlShader_DualTextureDualTransform : public qlShader {
 public:
  qlShader_DualTextureDualTransform();
  ~qlShader_DualTextureDualTransform() override;
  void LoadContext() override;
};
