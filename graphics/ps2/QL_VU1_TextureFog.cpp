// Texture-coordinate transform, alpha fog and line clipping.
#include <algorithm>

#include "graphics/ps2/QL_VU1_Programs.h"

namespace {

struct FogStage {
  uint32_t v0, n, ctx;
};
FogStage FogArgs() {
  const vu1Registers& r = vu1Regs();
  return {uint32_t(r.vi[c_qlVU1_VertexAddress]), uint32_t(r.vi[c_qlVU1_VertexCount]) & 0x7FFF,
          uint32_t(r.vi[c_qlVU1_ContextAddress])};
}

// Context: U, V and W rows; (S, T) = S U + T V + W.
uint32_t TextureTransform(uint32_t) {
  const FogStage s = FogArgs();
  const qlVU1Vec u = qlVU1Load(s.ctx), v = qlVU1Load(s.ctx + 1), w = qlVU1Load(s.ctx + 2);
  for (uint32_t k = 0; k < s.n; ++k) {
    const uint32_t q = s.v0 + 3 * k;
    const float S = vu1GetFloat(q, 0), T = vu1GetFloat(q, 1);
    vu1SetFloat(q, 0, S * u.x + T * v.x + w.x);
    vu1SetFloat(q, 1, S * u.y + T * v.y + w.y);
  }
  return 0;
}

// Context: the fog plane, and the mode (above 0 linear) in the second x.
uint32_t AlphaFog(uint32_t) {
  const FogStage s = FogArgs();
  const qlVU1Vec plane = qlVU1Load(s.ctx);
  const bool linear = int32_t(vu1GetWord(s.ctx + 1, 0)) > 0;
  for (uint32_t k = 0; k < s.n; ++k) {
    const uint32_t v = s.v0 + 3 * k;
    const qlVU1Vec p = qlVU1Load(v + 2);
    float fog = p.x * plane.x + p.y * plane.y + p.z * plane.z + plane.w;
    // Exponential: the plane builds the bits of a power of two.
    if (!linear) fog = qlVU1BitsToFloat(uint32_t(qlVU1FloatToInt(fog)));
    const float alpha = fog * float(int32_t(vu1GetWord(v + 1, 3)));
    vu1SetWord(v + 1, 3, uint32_t(qlVU1FloatToInt(std::min(std::max(alpha, 0.0f), 128.0f))));
  }
  return 0;
}

// Lines: colour and position per vertex. A segment is drawn only when both
// its ends are inside the clip volume; lines are not cut.
uint32_t LineClip(uint32_t) {
  const FogStage s = FogArgs();
  const uint32_t b = vu1Itop();
  const qlVU1Matrix m = qlVU1ModelToScreen();
  const qlVU1Matrix clip = qlVU1LoadMatrix(s.ctx);
  bool prevInside = false;
  for (uint32_t k = 0; k < s.n; ++k) {
    const uint32_t v = b + 1 + 2 * k;
    const qlVU1Vec p = qlVU1Load(v + 1);
    const qlVU1Vec c = qlVU1TransformPoint(m, p.x, p.y, p.z);
    const qlVU1Vec kc = qlVU1TransformPoint(clip, p.x, p.y, p.z);
    const float w = kc.w < 0 ? -kc.w : kc.w;
    const bool inside = !(kc.x > w || -kc.x > w || kc.y > w || -kc.y > w || kc.z > w || -kc.z > w);
    const bool draw = inside && (k == 0 || prevInside);
    const float q = 1.0f / c.w;
    vu1SetWord(v + 1, 0, qlVU1Fixed4(c.x * q));
    vu1SetWord(v + 1, 1, qlVU1Fixed4(c.y * q));
    vu1SetWord(v + 1, 2, qlVU1Fixed4(c.z * q));
    vu1SetWord(v + 1, 3, draw ? 0x7FFFu : 0x8000u);
    prevInside = inside;
  }
  qlVU1CopyTagWords(b, c_qlVU1_StripTag);
  vu1Xgkick(b);
  return 0;
}

vu1ProgramRegistration s_texture("qlShaderAssembly_TextureTransform", TextureTransform);
vu1ProgramRegistration s_fog("qlShaderAssembly_AlphaFog", AlphaFog);
vu1ProgramRegistration s_line("qlShaderAssembly_LineClip", LineClip);

}  // namespace
