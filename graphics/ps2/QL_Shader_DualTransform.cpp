/*
 * Builds the context block shared by two shader stages: the second field's two matrices, then
 * eight GIF quadwords of register set-ups, read from globals when LoadContext runs. The combined
 * stage appends the dual-texture colour as a seventeenth quadword. SetTransformModelToScreen
 * publishes one matrix and SetDualTranformRegisters edits the register tables, while the clip
 * matrix is recomputed inside the upload itself.
 */
#include "graphics/ps2/QL_Shader_DualTransform.h"

#include <cstring>

#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_Shader_DualTexture.h"

mlMatrix4x4 g_secondFieldModelToScreen;
mlMatrix4x4 g_secondFieldModelToClip;
qlShaderContextSource<mlMatrix4x4> g_transformStateSource_secondFieldModelToScreen(&g_secondFieldModelToScreen,
                                                                                  "mlMatrix4x4");
qlShaderContextSource<mlMatrix4x4> g_transformStateSource_secondFieldModelToClip(&g_secondFieldModelToClip,
                                                                                "mlMatrix4x4");
uint8_t g_qlEnableDualTransformLoadContext = 1;

// SCANMSK 3 (odd lines not drawn) for the first field, 2 for the second.
uint32_t c_firstFieldRegisterSetup1[4] = {2, 0x10000000u, 0xE, 0};
uint32_t c_firstFieldRegisterSetup2[4] = {3, 0, 0x22, 0};
uint32_t c_firstFieldRegisterSetup3[4] = {3, 0, 0x22, 0};
uint32_t c_secondFieldRegisterSetup1[4] = {2, 0x10000000u, 0xE, 0};
uint32_t c_secondFieldRegisterSetup2[4] = {2, 0, 0x22, 0};
uint32_t c_secondFieldRegisterSetup3[4] = {2, 0, 0x22, 0};
// NLOOP 0 with EOP set: it carries no data and ends the GIF packet that the set-up tags, with EOP
// clear, leave open.
const uint32_t c_dummyGiftag[4] = {0x8000u, 0, 0, 0};

namespace {
// An A+D quadword holds the data in its low 64 bits and the register address in the high 64: value
// 3 for register 0x22 becomes {3, 0, 0x22, 0}.
void SetAD(uint32_t* q, uint64_t address, uint64_t value) {
  std::memcpy(q, &value, 8);
  std::memcpy(q + 2, &address, 8);
}

void WriteMatrix(uint32_t* out, const mlMatrix4x4& m) { std::memcpy(out, &m, 64); }

// The second field's model-to-clip, stored without marking its source.
void UpdateSecondFieldModelToClip() { mlMatrixMultiply(g_secondFieldModelToClip, g_ps2TransformState[4], g_model2ToCamera2); }

uint32_t* WriteDualTransform(int bytes, int address) {
  UpdateSecondFieldModelToClip();
  uint32_t* q = qlPS2Internal_SetupContextTransferPacket(bytes, address);
  WriteMatrix(q, g_secondFieldModelToScreen);
  WriteMatrix(q + 16, g_secondFieldModelToClip);
  // The matrices take 32 words and the set-ups 32 more, so a caller's own data starts at word 64;
  // bytes must be at least 256.
  qlPS2Internal_WriteFieldRegisterSetups(q + 32);
  return q;
}
}  // namespace

void SetDualTranformRegisters(int entry, uint64_t address, uint64_t firstFieldValue, uint64_t secondFieldValue) {
  SetAD(entry ? c_firstFieldRegisterSetup3 : c_firstFieldRegisterSetup2, address, firstFieldValue);
  SetAD(entry ? c_secondFieldRegisterSetup3 : c_secondFieldRegisterSetup2, address, secondFieldValue);
  // The tables have no source of their own, so a source that both stages register is marked to get
  // the new values uploaded.
  g_transformStateSource_secondFieldModelToScreen.MarkChanged();
}

void qlPS2Internal_WriteFieldRegisterSetups(uint32_t* out) {
  // Each field's tag and two writes end with the empty tag, so quadwords 0-3 and 4-7 each form a
  // complete GIF packet.
  const uint32_t* setups[8] = {c_firstFieldRegisterSetup1,  c_firstFieldRegisterSetup2,  c_firstFieldRegisterSetup3,
                               c_dummyGiftag,               c_secondFieldRegisterSetup1, c_secondFieldRegisterSetup2,
                               c_secondFieldRegisterSetup3, c_dummyGiftag};
  for (int i = 0; i < 8; ++i) std::memcpy(out + 4 * i, setups[i], 16);
}

qlShader_DualTransform::qlShader_DualTransform() {
  SetClassName("qlShader_DualTransform");
  SetContextSize(16);
  AddContextSource(&g_transformStateSource_secondFieldModelToScreen);
  AddContextSource(&g_transformStateSource_secondFieldModelToClip);
}

qlShader_DualTransform::~qlShader_DualTransform() {}

void qlShader_DualTransform::LoadContext() {
  if (!g_qlEnableDualTransformLoadContext) return;
  WriteDualTransform(16 * 16, GetContextAddress());
}

void qlShader_DualTransform::SetTransformModelToScreen(const mlMatrix4x4& m) {
  g_transformStateSource_secondFieldModelToScreen.Publish(m);
}

qlShader_DualTextureDualTransform::qlShader_DualTextureDualTransform() {
  SetClassName("qlShader_DualTextureDualTransform");
  SetContextSize(17);
  AddContextSource(&g_transformStateSource_secondFieldModelToScreen);
  AddContextSource(&g_transformStateSource_secondFieldModelToClip);
  AddContextSource(&g_materialStateSource_dualTextureColorMultiplier);
}

qlShader_DualTextureDualTransform::~qlShader_DualTextureDualTransform() {}

void qlShader_DualTextureDualTransform::LoadContext() {
  if (!g_qlEnableDualTransformLoadContext) return;
  // Asks for the seventeenth quadword up front, so the colour at word 64 lands in the same packet.
  uint32_t* q = WriteDualTransform(17 * 16, GetContextAddress());
  qlPS2Internal_WriteColorQuadword(reinterpret_cast<float*>(q + 64), g_dualTextureColorMultiplier);
}
