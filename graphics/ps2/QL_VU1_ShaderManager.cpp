// The resident programs: the shader manager, which chains the active stages
// over every batch, and the context load, which takes the model-to-screen
// matrix into the transform registers. Also the pieces of the calling
// convention the stages share (save stack, chain runner, random generator).
#include "graphics/ps2/QL_VU1_Programs.h"
#include "platform/console/pf_console.h"

namespace {

// MSCNT continues the manager here (64-bit units into its image).
constexpr uint32_t c_batchEntry = 2;
constexpr uint32_t c_maxActiveShaders = 4;

int32_t& VI(int r) { return vu1Regs().vi[r]; }

uint32_t ShaderManager(uint32_t entry) {
  if (entry != c_batchEntry) {
    const uint32_t n = vu1GetWord(c_qlVU1_ShaderList, 0);
    if (n > c_maxActiveShaders) pfFatal("VU1 shader manager: %u active shaders, at most %u", n, c_maxActiveShaders);
    VI(c_qlVU1_ShaderCount) = int32_t(n);
    VI(c_qlVU1_StackTop) = c_qlVU1_StackBase;
    return c_batchEntry;
  }
  const int32_t debug = int32_t(vu1GetWord(c_qlVU1_ShaderList, 1));
  if (debug < 0) return c_batchEntry;
  const uint32_t b = vu1Itop();
  const uint32_t header = vu1GetWord(b, 0);
  // Bit 0: the batch is processed under an empty tag, so nothing is drawn.
  if (debug & 1) vu1SetWord(b, 0, vu1GetWord(c_qlVU1_StripTag, 0));
  VI(c_qlVU1_BatchCount) = int32_t(header & 0x7FFF);
  qlVU1_RunChain(0);
  return c_batchEntry;
}

uint32_t ContextLoad(uint32_t) {
  qlVU1SetModelToScreen(qlVU1LoadMatrix(0));
  return 0;
}

vu1ProgramRegistration s_manager("qlShaderAssembly_ShaderManager", ShaderManager);
vu1ProgramRegistration s_contextLoad("qlShaderAssembly_TransformClip_PCT_LoadContext", ContextLoad);

}  // namespace

qlVU1Matrix qlVU1ModelToScreen() {
  qlVU1Matrix m;
  const vu1Registers& r = vu1Regs();
  for (int i = 0; i < 4; ++i) {
    const float* v = r.vf[c_qlVU1_ModelToScreen + i];
    m.row[i] = {v[0], v[1], v[2], v[3]};
  }
  return m;
}

void qlVU1SetModelToScreen(const qlVU1Matrix& m) {
  vu1Registers& r = vu1Regs();
  for (int i = 0; i < 4; ++i) {
    float* v = r.vf[c_qlVU1_ModelToScreen + i];
    v[0] = m.row[i].x;
    v[1] = m.row[i].y;
    v[2] = m.row[i].z;
    v[3] = m.row[i].w;
  }
}

void qlVU1PushWords(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t top = uint32_t(--VI(c_qlVU1_StackTop)) % VU1_DATA_QWORDS;
  vu1SetWord(top, 0, a);
  vu1SetWord(top, 1, b);
  vu1SetWord(top, 2, c);
  vu1SetWord(top, 3, d);
}

void qlVU1PopWords(uint32_t out[4]) {
  const uint32_t top = uint32_t(VI(c_qlVU1_StackTop)++) % VU1_DATA_QWORDS;
  for (int f = 0; f < 4; ++f) out[f] = vu1GetWord(top, f);
}

void qlVU1Push(const qlVU1Vec& v) {
  uint32_t w[4];
  std::memcpy(w, &v, 16);
  qlVU1PushWords(w[0], w[1], w[2], w[3]);
}

qlVU1Vec qlVU1Pop() {
  uint32_t w[4];
  qlVU1PopWords(w);
  qlVU1Vec v;
  std::memcpy(&v, w, 16);
  return v;
}

void qlVU1_RunStage(int index) {
  const uint32_t entry = c_qlVU1_ShaderList + 1 + uint32_t(index);
  VI(c_qlVU1_VertexAddress) = int32_t(vu1Itop() + 1);
  VI(c_qlVU1_VertexCount) = VI(c_qlVU1_BatchCount);
  VI(c_qlVU1_ContextAddress) = int32_t(vu1GetWord(entry, 1));
  vu1Call(vu1GetWord(entry, 0));
}

void qlVU1_RunChain(int from) {
  for (VI(c_qlVU1_ShaderIndex) = from; VI(c_qlVU1_ShaderIndex) < VI(c_qlVU1_ShaderCount); ++VI(c_qlVU1_ShaderIndex)) {
    if (VI(c_qlVU1_ShaderIndex) < 0) pfFatal("VU1 shader manager: stage index %d", VI(c_qlVU1_ShaderIndex));
    const int32_t index = VI(c_qlVU1_ShaderIndex);
    qlVU1_RunStage(index);
  }
}

// A 32-bit xorshift generator kept in VI11; zero (after a reset) restarts
// it from a fixed seed. Values take 23 bits as the mantissa of [1, 2).
float qlVU1Random() {
  uint32_t x = uint32_t(VI(c_qlVU1_Random));
  if (x == 0) x = 0x2F6B1C35u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  VI(c_qlVU1_Random) = int32_t(x);
  return qlVU1BitsToFloat(0x3F800000u | (x >> 9));
}
