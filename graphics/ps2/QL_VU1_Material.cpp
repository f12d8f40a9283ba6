// Material and deformation stages: a constant colour, the vertex tween, the
// bone envelope and the particle motion.
#include "graphics/ps2/QL_VU1_Programs.h"

namespace {

struct MaterialStage {
  uint32_t v0, n, ctx;
};
MaterialStage MaterialArgs() {
  const vu1Registers& r = vu1Regs();
  return {uint32_t(r.vi[c_qlVU1_VertexAddress]), uint32_t(r.vi[c_qlVU1_VertexCount]) & 0x7FFF,
          uint32_t(r.vi[c_qlVU1_ContextAddress])};
}

uint32_t ConstantMaterial(uint32_t) {
  const MaterialStage s = MaterialArgs();
  const qlVU1Vec c = qlVU1Load(s.ctx);
  const uint32_t w[4] = {uint32_t(qlVU1FloatToInt(c.x)), uint32_t(qlVU1FloatToInt(c.y)),
                         uint32_t(qlVU1FloatToInt(c.z)), uint32_t(qlVU1FloatToInt(c.w))};
  for (uint32_t k = 0; k < s.n; ++k)
    for (int f = 0; f < 4; ++f) vu1SetWord(s.v0 + 3 * k + 1, f, w[f]);
  return 0;
}

// The differences lie 60 quadwords after the vertices, in the same slots.
constexpr uint32_t c_tweenOffset = 60;

uint32_t MeshVertexTween(uint32_t) {
  const MaterialStage s = MaterialArgs();
  const float a = vu1GetFloat(s.ctx, 0);
  for (uint32_t k = 0; k < s.n; ++k) {
    for (uint32_t slot = 1; slot <= 2; ++slot) {
      const uint32_t q = s.v0 + 3 * k + slot;
      const qlVU1Vec base = qlVU1Load(q), d = qlVU1Load(q + c_tweenOffset);
      qlVU1Store(q, {base.x + a * d.x, base.y + a * d.y, base.z + a * d.z, base.w + a * d.w});
    }
  }
  return 0;
}

// The palette after the vertices: bone count and the bones' context offsets,
// then two quadwords of weights per vertex. Normals are transposed in groups
// of four (x, y, z and w rows in the group's normal slots), as the compiler
// writes them and the diffuse light that follows reads them; the w row stays.
constexpr uint32_t c_paletteOffset = 9;  // b + 3n + 10 from vertex 0 at b + 1
constexpr uint32_t c_maxBones = 5;
constexpr uint32_t c_savedTransform = 48;

uint32_t MeshEnvelope(uint32_t) {
  const MaterialStage s = MaterialArgs();
  // The transform registers are the program's work space while it runs.
  const qlVU1Matrix saved = qlVU1ModelToScreen();
  for (uint32_t i = 0; i < 4; ++i) qlVU1Store(s.ctx + c_savedTransform + i, saved.row[i]);
  const uint32_t palette = s.v0 + 3 * s.n + c_paletteOffset;
  uint32_t bones = vu1GetWord(palette, 0);
  if (bones > c_maxBones) bones = c_maxBones;
  qlVU1Matrix m[c_maxBones];
  for (uint32_t i = 0; i < bones; ++i) {
    const uint32_t word = 1 + i;
    m[i] = qlVU1LoadMatrix(s.ctx + vu1GetWord(palette + word / 4, int(word % 4)));
  }
  for (uint32_t g = 0; g < s.n; g += 4) {
    const uint32_t rows = s.v0 + 3 * g + 1;
    float axis[3][4];
    for (uint32_t r = 0; r < 3; ++r) {
      const qlVU1Vec q = qlVU1Load(rows + 3 * r);
      axis[r][0] = q.x, axis[r][1] = q.y, axis[r][2] = q.z, axis[r][3] = q.w;
    }
    // Lanes past the vertex count are left as they are.
    for (uint32_t lane = 0; lane < 4 && g + lane < s.n; ++lane) {
      const uint32_t k = g + lane;
      const uint32_t weights = palette + 2 + 2 * k;
      const uint32_t v = s.v0 + 3 * k;
      const qlVU1Vec p = qlVU1Load(v + 2);
      const float nx = axis[0][lane], ny = axis[1][lane], nz = axis[2][lane];
      qlVU1Vec pos{0, 0, 0, 0}, out{0, 0, 0, 0};
      for (uint32_t i = 0; i < bones; ++i) {
        const float w = vu1GetFloat(weights + i / 4, int(i % 4));
        const qlVU1Vec tp = qlVU1TransformPoint(m[i], p.x, p.y, p.z);
        const qlVU1Vec tn = qlVU1Transform4(m[i], {nx, ny, nz, 0.0f});
        pos = {pos.x + w * tp.x, pos.y + w * tp.y, pos.z + w * tp.z, pos.w + w * tp.w};
        out = {out.x + w * tn.x, out.y + w * tn.y, out.z + w * tn.z, 0.0f};
      }
      qlVU1Store(v + 2, {pos.x, pos.y, pos.z, p.w});
      axis[0][lane] = out.x, axis[1][lane] = out.y, axis[2][lane] = out.z;
    }
    for (uint32_t r = 0; r < 3; ++r) qlVU1Store(rows + 3 * r, {axis[r][0], axis[r][1], axis[r][2], axis[r][3]});
  }
  qlVU1SetModelToScreen(qlVU1LoadMatrix(s.ctx + c_savedTransform));
  return 0;
}

// Context: c0 colour, c1 acceleration, c2 (time, 1.5 * 2^23, power scale
// / drag time, bits of 1.0), c3 (drag time 1/k, drag k, size scale).
uint32_t ParticlePhysics(uint32_t) {
  const MaterialStage s = MaterialArgs();
  const qlVU1Vec c0 = qlVU1Load(s.ctx), g = qlVU1Load(s.ctx + 1), c2 = qlVU1Load(s.ctx + 2),
                 c3 = qlVU1Load(s.ctx + 3);
  const float big = c2.y;
  for (uint32_t k = 0; k < s.n; ++k) {
    const uint32_t v = s.v0 + 3 * k;
    const qlVU1Vec t0 = qlVU1Load(v), vel = qlVU1Load(v + 1), p0 = qlVU1Load(v + 2);
    // Fractional part: the constant rounds x - 0.5 to the integer below x.
    const float x = t0.y + c2.x;
    const float whole = (x - 0.5f + big) - big;
    const float a = x - whole;
    // e^(-k a) from the float bit pattern that the power constants build.
    const float f = qlVU1BitsToFloat(uint32_t(qlVU1FloatToInt(c2.w + a * c2.z)));
    const float inv = c3.x;
    const float one = 1.0f - f;
    const qlVU1Vec pos = {p0.x + inv * ((vel.x - g.x * inv) * one + g.x * a),
                          p0.y + inv * ((vel.y - g.y * inv) * one + g.y * a),
                          p0.z + inv * ((vel.z - g.z * inv) * one + g.z * a), p0.w};
    const float life = t0.x * (1.0f - a);
    qlVU1Store(v + 2, pos);
    vu1SetFloat(v, 0, life * c3.z);
    // The colour goes where the next stage reads it, over the velocity.
    vu1SetWord(v + 1, 0, uint32_t(qlVU1FloatToInt(c0.x)));
    vu1SetWord(v + 1, 1, uint32_t(qlVU1FloatToInt(c0.y * life)));
    vu1SetWord(v + 1, 2, uint32_t(qlVU1FloatToInt(c0.z * (life * life))));
    vu1SetWord(v + 1, 3, uint32_t(qlVU1FloatToInt(c0.w)));
  }
  return 0;
}

vu1ProgramRegistration s_material("qlShaderAssembly_ConstantMaterial", ConstantMaterial);
vu1ProgramRegistration s_tween("qlShaderAssembly_MeshVertexTween", MeshVertexTween);
vu1ProgramRegistration s_envelope("qlShaderAssembly_MeshEnvelope", MeshEnvelope);
vu1ProgramRegistration s_particles("qlShaderAssembly_ParticlePhysics", ParticlePhysics);

}  // namespace
