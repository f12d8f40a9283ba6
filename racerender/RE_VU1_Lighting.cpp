// The race's lighting programs: diffuse and specular lighting over direct
// normals, and the three fast-car programs, which read the fast-car context.
#include "racerender/RE_VU1_Programs.h"

namespace {

float reVU1Max0(float x) { return x > 0.0f ? x : 0.0f; }

// Context: (light direction, ambient), modulated colour x 128.
uint32_t reVU1_DiffuseLighting(uint32_t) {
  const reVU1Stage s = reVU1Args();
  const qlVU1Vec l = qlVU1Load(s.ctx), c = qlVU1Load(s.ctx + 1);
  const reVU1Vec3 light = {l.x, l.y, l.z};
  for (uint32_t k = 0; k < s.n; ++k) {
    const uint32_t slot = reVU1Normal(s, k);
    const float i = reVU1Max0(reVU1Dot(reVU1Load3(slot), light)) + l.w;
    reVU1PutColour(slot, c.x * i, c.y * i, c.z * i, c.w);
  }
  return 0;
}

// Blinn highlight: n.h to the power p, h halfway between light and eye.
__attribute__((always_inline)) inline float reVU1Highlight(const reVU1Vec3& n, const reVU1Vec3& p, const reVU1Vec3& eye, const reVU1Vec3& light,
                     const qlVU1Vec& power, const qlVU1Vec& invSqrt) {
  const reVU1Vec3 v = reVU1Normalise(reVU1Sub(eye, p), invSqrt.x, invSqrt.y);
  const reVU1Vec3 h = reVU1Normalise(reVU1Add(light, v), invSqrt.x, invSqrt.y);
  const float nh = reVU1Dot(n, h);
  return nh > 0.0f ? power.w * reVU1FastPower(nh, power.x, power.y) : 0.0f;
}

// Context: camera in model space, (light, ambient), colour x 128, power
// pair with 128 x intensity, the -1/2 power pair.
uint32_t reVU1_SpecularLighting(uint32_t) {
  const reVU1Stage s = reVU1Args();
  const qlVU1Vec e = qlVU1Load(s.ctx), l = qlVU1Load(s.ctx + 1), c = qlVU1Load(s.ctx + 2);
  const qlVU1Vec power = qlVU1Load(s.ctx + 3), invSqrt = qlVU1Load(s.ctx + 4);
  const reVU1Vec3 eye = {e.x, e.y, e.z}, light = {l.x, l.y, l.z};
  for (uint32_t k = 0; k < s.n; ++k) {
    const uint32_t slot = reVU1Normal(s, k);
    const reVU1Vec3 n = reVU1Load3(slot);
    const float d = reVU1Max0(reVU1Dot(n, light)) + l.w;
    const float h = reVU1Highlight(n, reVU1Load3(reVU1Position(s, k)), eye, light, power, invSqrt);
    reVU1PutColour(slot, c.x * d + h, c.y * d + h, c.z * d + h, c.w);
  }
  return 0;
}

// The fast-car colour: material x (light colour x max(n.l, 0) + ambient).
// The specular elements draw with the highlight texture function, which adds
// the vertex alpha to the textured colour, so there the highlight goes in the
// alpha (the texel gives the pixel's alpha); the reflection adds it to the
// colour and writes its own alpha afterwards.
enum reVU1CarHighlight { reVU1CarHighlight_None, reVU1CarHighlight_InColour, reVU1CarHighlight_InAlpha };

void reVU1_CarColour(const reVU1Stage& s, reVU1CarHighlight mode) {
  const reVU1Vec3 eye = reVU1Load3(c_reVU1_CameraInModel), light = reVU1Load3(c_reVU1_LightInModel);
  const qlVU1Vec m = qlVU1Load(c_reVU1_Material), lc = qlVU1Load(c_reVU1_Light);
  const qlVU1Vec power = qlVU1Load(c_reVU1_Specular), invSqrt = qlVU1Load(c_reVU1_InvSqrt);
  for (uint32_t k = 0; k < s.n; ++k) {
    const uint32_t slot = reVU1Normal(s, k);
    const reVU1Vec3 n = reVU1Load3(slot);
    const float d = reVU1Max0(reVU1Dot(n, light));
    const float h = mode != reVU1CarHighlight_None
                        ? reVU1Highlight(n, reVU1Load3(reVU1Position(s, k)), eye, light, power, invSqrt)
                        : 0.0f;
    const float add = mode == reVU1CarHighlight_InColour ? h : 0.0f;
    const float a = mode == reVU1CarHighlight_InAlpha ? (h < 255.0f ? h : 255.0f) : m.w;
    reVU1PutColour(slot, m.x * (lc.x * d + lc.w) + add, m.y * (lc.y * d + lc.w) + add, m.z * (lc.z * d + lc.w) + add,
                   a);
  }
}

uint32_t reVU1_CarDiffuse(uint32_t) {
  reVU1_CarColour(reVU1Args(), reVU1CarHighlight_None);
  return 0;
}

uint32_t reVU1_CarSpecular(uint32_t) {
  reVU1_CarColour(reVU1Args(), reVU1CarHighlight_InAlpha);
  return 0;
}

// The specular colour, and the reflection map's coordinates in the texture
// slot: the eye ray mirrored in the normal, turned into the world, on a
// sphere map; the alpha carries the Fresnel-weighted reflectivity.
uint32_t reVU1_CarReflection(uint32_t) {
  const reVU1Stage s = reVU1Args();
  const reVU1Vec3 eye = reVU1Load3(c_reVU1_CameraInModel);
  const reVU1Vec3 w0 = reVU1Load3(c_reVU1_ModelToWorld), w1 = reVU1Load3(c_reVU1_ModelToWorld + 1),
                  w2 = reVU1Load3(c_reVU1_ModelToWorld + 2);
  const qlVU1Vec refl = qlVU1Load(c_reVU1_Reflection), invSqrt = qlVU1Load(c_reVU1_InvSqrt);
  // Read the normals before the colour overwrites them.
  for (uint32_t k = 0; k < s.n; ++k) {
    const reVU1Vec3 n = reVU1Load3(reVU1Normal(s, k));
    const reVU1Vec3 p = reVU1Load3(reVU1Position(s, k));
    const reVU1Vec3 e = reVU1Normalise(reVU1Sub(p, eye), invSqrt.x, invSqrt.y);
    const reVU1Vec3 r = reVU1Reflect(e, n);
    const reVU1Vec3 rw = {r.x * w0.x + r.y * w1.x + r.z * w2.x, r.x * w0.y + r.y * w1.y + r.z * w2.y,
                          r.x * w0.z + r.y * w1.z + r.z * w2.z};
    const reVU1Vec3 sphere = {rw.x, rw.y, rw.z + 1.0f};
    const float m = reVU1FastPower(reVU1Dot(sphere, sphere) + 1e-6f, invSqrt.x, invSqrt.y);
    const uint32_t tex = reVU1Tex(s, k);
    vu1SetFloat(tex, 0, refl.z + refl.z * rw.x * m);
    vu1SetFloat(tex, 1, refl.z + refl.z * rw.y * m);
    const float facing = reVU1Max0(-reVU1Dot(n, e));
    vu1SetFloat(tex, 3, refl.x * (refl.y + (1.0f - refl.y) * (1.0f - facing)) * refl.w);
  }
  reVU1_CarColour(s, reVU1CarHighlight_InColour);
  for (uint32_t k = 0; k < s.n; ++k)
    vu1SetWord(reVU1Normal(s, k), 3, uint32_t(qlVU1FloatToInt(128.0f * vu1GetFloat(reVU1Tex(s, k), 3))));
  return 0;
}

vu1ProgramRegistration s_reDiffuse("reShaderAssembly_DiffuseLighting", reVU1_DiffuseLighting);
vu1ProgramRegistration s_reSpecular("reShaderAssembly_SpecularLighting", reVU1_SpecularLighting);
vu1ProgramRegistration s_reCarDiffuse("reShaderAssembly_CarDiffuse", reVU1_CarDiffuse);
vu1ProgramRegistration s_reCarSpecular("reShaderAssembly_CarSpecular", reVU1_CarSpecular);
vu1ProgramRegistration s_reCarReflection("reShaderAssembly_CarReflection", reVU1_CarReflection);

}  // namespace
