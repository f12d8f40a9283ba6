// The race's colour, reflection and projection programs, and the two car
// programs that run the library's dual passes over the fast-car context.
#include "racerender/RE_VU1_Programs.h"

namespace {

// Context: (upper, lower, multiplier, 128 x offset). The vertex alpha
// becomes alpha x multiplier + offset, held to [lower, upper].
uint32_t reVU1_ModifyAlpha(uint32_t) {
  const reVU1Stage s = reVU1Args();
  const qlVU1Vec c = qlVU1Load(s.ctx);
  for (uint32_t k = 0; k < s.n; ++k) {
    const uint32_t slot = reVU1Normal(s, k);
    float a = float(int32_t(vu1GetWord(slot, 3))) * c.z + c.w;
    if (a > c.x) a = c.x;
    if (a < c.y) a = c.y;
    vu1SetWord(slot, 3, uint32_t(qlVU1FloatToInt(a)));
  }
  return 0;
}

// Context: the colour x 128, given to every vertex.
uint32_t reVU1_ConstantColor(uint32_t) {
  const reVU1Stage s = reVU1Args();
  const qlVU1Vec c = qlVU1Load(s.ctx);
  for (uint32_t k = 0; k < s.n; ++k) reVU1PutColour(reVU1Normal(s, k), c.x, c.y, c.z, c.w);
  return 0;
}

// Context: camera in model space, colour x 128, (K, -0.52, -0.5, 0). The
// eye ray mirrored in the normal picks (s, t) = 0.5 - 0.5 (r.x, r.z) |r.xy|^-1.04.
uint32_t reVU1_CylindricalReflection(uint32_t) {
  const reVU1Stage s = reVU1Args();
  const reVU1Vec3 eye = reVU1Load3(s.ctx);
  const qlVU1Vec c = qlVU1Load(s.ctx + 1), k2 = qlVU1Load(s.ctx + 2);
  for (uint32_t k = 0; k < s.n; ++k) {
    const uint32_t slot = reVU1Normal(s, k);
    const reVU1Vec3 r = reVU1Reflect(reVU1Sub(reVU1Load3(reVU1Position(s, k)), eye), reVU1Load3(slot));
    const float rho = reVU1FastPower(r.x * r.x + r.y * r.y + 1e-6f, k2.x, k2.y);
    vu1SetFloat(reVU1Tex(s, k), 0, 0.5f + k2.z * r.x * rho);
    vu1SetFloat(reVU1Tex(s, k), 1, 0.5f + k2.z * r.z * rho);
    reVU1PutColour(slot, c.x, c.y, c.z, c.w);
  }
  return 0;
}

// Context: camera in model space, colour x 128, (K, -0.5, radius, 0.5),
// model-to-world. The mirrored eye ray in the world on a sphere map.
uint32_t reVU1_SphericalReflection(uint32_t) {
  const reVU1Stage s = reVU1Args();
  const reVU1Vec3 eye = reVU1Load3(s.ctx);
  const qlVU1Vec c = qlVU1Load(s.ctx + 1), k2 = qlVU1Load(s.ctx + 2);
  const reVU1Vec3 w0 = reVU1Load3(s.ctx + 3), w1 = reVU1Load3(s.ctx + 4), w2 = reVU1Load3(s.ctx + 5);
  for (uint32_t k = 0; k < s.n; ++k) {
    const uint32_t slot = reVU1Normal(s, k);
    const reVU1Vec3 n = reVU1Load3(slot);
    const reVU1Vec3 e = reVU1Normalise(reVU1Sub(reVU1Load3(reVU1Position(s, k)), eye), k2.x, k2.y);
    const reVU1Vec3 r = reVU1Reflect(e, n);
    const reVU1Vec3 rw = {r.x * w0.x + r.y * w1.x + r.z * w2.x, r.x * w0.y + r.y * w1.y + r.z * w2.y,
                          r.x * w0.z + r.y * w1.z + r.z * w2.z};
    const reVU1Vec3 sphere = {rw.x, rw.y, rw.z + 1.0f};
    const float m = reVU1FastPower(reVU1Dot(sphere, sphere) + 1e-6f, k2.x, k2.y);
    vu1SetFloat(reVU1Tex(s, k), 0, k2.w + k2.z * rw.x * m);
    vu1SetFloat(reVU1Tex(s, k), 1, k2.w + k2.z * rw.y * m);
    reVU1PutColour(slot, c.x, c.y, c.z, c.w);
  }
  return 0;
}

// Context: the second field's matrices and set-ups (0-15), then the two
// projector matrices (16-19, 20-23) and the colour x 128 (24). Each vertex
// gets the first projector's (s, t) = (x / w, y / w) in its texture slot and
// the colour; the second projector's lands in the slot's z and w.
uint32_t reVU1_DualProjectiveTexture(uint32_t) {
  const reVU1Stage s = reVU1Args();
  const qlVU1Matrix p1 = qlVU1LoadMatrix(s.ctx + 16), p2 = qlVU1LoadMatrix(s.ctx + 20);
  const qlVU1Vec c = qlVU1Load(s.ctx + 24);
  for (uint32_t k = 0; k < s.n; ++k) {
    const reVU1Vec3 p = reVU1Load3(reVU1Position(s, k));
    const qlVU1Vec a = qlVU1TransformPoint(p1, p.x, p.y, p.z), b = qlVU1TransformPoint(p2, p.x, p.y, p.z);
    const float qa = a.w != 0.0f ? 1.0f / a.w : 0.0f, qb = b.w != 0.0f ? 1.0f / b.w : 0.0f;
    const uint32_t tex = reVU1Tex(s, k);
    vu1SetFloat(tex, 0, a.x * qa);
    vu1SetFloat(tex, 1, a.y * qa);
    vu1SetFloat(tex, 2, b.x * qb);
    vu1SetFloat(tex, 3, b.y * qb);
    reVU1PutColour(reVU1Normal(s, k), c.x, c.y, c.z, c.w);
  }
  return 0;
}

// The car's two-field transform and dual texture: the library's stages over
// the context the fast-car list writes in their layout.
uint32_t reVU1_CarDualTransform(uint32_t entry) { return qlVU1_DualTransformStage(entry); }
uint32_t reVU1_CarDualTexture(uint32_t entry) { return qlVU1_DualTextureStage(entry); }

vu1ProgramRegistration s_reModifyAlpha("reShaderAssembly_ModifyAlpha", reVU1_ModifyAlpha);
vu1ProgramRegistration s_reConstantColor("reShaderAssembly_ConstantColor", reVU1_ConstantColor);
vu1ProgramRegistration s_reCylindrical("reShaderAssembly_CylindricalReflection", reVU1_CylindricalReflection);
vu1ProgramRegistration s_reSpherical("reShaderAssembly_SphericalReflection", reVU1_SphericalReflection);
vu1ProgramRegistration s_reDualProjective("reShaderAssembly_DualProjectiveTexture", reVU1_DualProjectiveTexture);
vu1ProgramRegistration s_reCarDualTransform("reShaderAssembly_CarDualTransform", reVU1_CarDualTransform);
vu1ProgramRegistration s_reCarDualTexture("reShaderAssembly_CarDualTexture", reVU1_CarDualTexture);

}  // namespace
