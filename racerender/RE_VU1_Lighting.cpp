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
float reVU1Highlight(const reVU1Vec3& n, const reVU1Vec3& p, const reVU1Vec3& eye, const reVU1Vec3& light,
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

// Four vertices at a time, one per lane, with the scalar loop's operations
// in its order (selects for its conditions), so each lane's words are the
// scalar ones.
struct reVU1Lanes {
  __m128 x, y, z;
};
inline __m128 reVU1Select(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline __m128 reVU1DotLanes(const reVU1Lanes& a, const reVU1Lanes& b) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}
inline reVU1Lanes reVU1Splat(const reVU1Vec3& v) { return {_mm_set1_ps(v.x), _mm_set1_ps(v.y), _mm_set1_ps(v.z)}; }
// reVU1FastPower of a positive x (the bits below 2^31 convert as signed).
inline __m128 reVU1FastPowerLanes(__m128 x, __m128 k, __m128 p) {
  const __m128 b = _mm_add_ps(k, _mm_mul_ps(p, _mm_cvtepi32_ps(_mm_castps_si128(x))));
  return _mm_castsi128_ps(qlVU1FloatToIntPacked(b));
}
inline reVU1Lanes reVU1NormaliseLanes(const reVU1Lanes& v, __m128 k, __m128 p) {
  const __m128 d = reVU1DotLanes(v, v);
  const __m128 positive = _mm_cmpgt_ps(d, _mm_setzero_ps());
  const __m128 f = reVU1FastPowerLanes(d, k, p);
  return {reVU1Select(positive, _mm_mul_ps(v.x, f), v.x), reVU1Select(positive, _mm_mul_ps(v.y, f), v.y),
          reVU1Select(positive, _mm_mul_ps(v.z, f), v.z)};
}
// The x, y and z words of quadwords a, b, c, d as three lanes vectors.
inline reVU1Lanes reVU1LoadLanes(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const __m128 qa = qlVU1LoadPacked(a), qb = qlVU1LoadPacked(b), qc = qlVU1LoadPacked(c), qd = qlVU1LoadPacked(d);
  const __m128 ab0 = _mm_unpacklo_ps(qa, qb), cd0 = _mm_unpacklo_ps(qc, qd);  // ax bx ay by, cx dx cy dy
  const __m128 ab1 = _mm_unpackhi_ps(qa, qb), cd1 = _mm_unpackhi_ps(qc, qd);  // az bz .., cz dz ..
  return {_mm_movelh_ps(ab0, cd0), _mm_movehl_ps(cd0, ab0), _mm_movelh_ps(ab1, cd1)};
}

// Vertices k to k + count - 1 (count 1 to 4) of reVU1_CarColour; lanes past
// the count repeat the last vertex and are not stored.
void reVU1_CarColourFour(const reVU1Stage& s, uint32_t k, uint32_t count, reVU1CarHighlight mode,
                         const reVU1Vec3& eyeV, const reVU1Vec3& lightV, const qlVU1Vec& m, const qlVU1Vec& lc,
                         const qlVU1Vec& power, const qlVU1Vec& invSqrt) {
  const __m128 zero = _mm_setzero_ps();
  const uint32_t v1 = k + (count > 1 ? 1 : 0), v2 = k + (count > 2 ? 2 : count - 1), v3 = k + count - 1;
  const reVU1Lanes n =
      reVU1LoadLanes(reVU1Normal(s, k), reVU1Normal(s, v1), reVU1Normal(s, v2), reVU1Normal(s, v3));
  const reVU1Lanes light = reVU1Splat(lightV);
  const __m128 nl = reVU1DotLanes(n, light);
  const __m128 d = reVU1Select(_mm_cmpgt_ps(nl, zero), nl, zero);
  __m128 h = zero;
  if (mode != reVU1CarHighlight_None) {
    const reVU1Lanes p =
        reVU1LoadLanes(reVU1Position(s, k), reVU1Position(s, v1), reVU1Position(s, v2), reVU1Position(s, v3));
    const reVU1Lanes eye = reVU1Splat(eyeV);
    const __m128 ik = _mm_set1_ps(invSqrt.x), ip = _mm_set1_ps(invSqrt.y);
    const reVU1Lanes v = reVU1NormaliseLanes({_mm_sub_ps(eye.x, p.x), _mm_sub_ps(eye.y, p.y), _mm_sub_ps(eye.z, p.z)},
                                             ik, ip);
    const reVU1Lanes hv = reVU1NormaliseLanes(
        {_mm_add_ps(light.x, v.x), _mm_add_ps(light.y, v.y), _mm_add_ps(light.z, v.z)}, ik, ip);
    const __m128 nh = reVU1DotLanes(n, hv);
    const __m128 lit = _mm_mul_ps(_mm_set1_ps(power.w),
                                  reVU1FastPowerLanes(nh, _mm_set1_ps(power.x), _mm_set1_ps(power.y)));
    h = reVU1Select(_mm_cmpgt_ps(nh, zero), lit, zero);
  }
  const __m128 add = mode == reVU1CarHighlight_InColour ? h : zero;
  const __m128 cap = _mm_set1_ps(255.0f);
  const __m128 a =
      mode == reVU1CarHighlight_InAlpha ? reVU1Select(_mm_cmplt_ps(h, cap), h, cap) : _mm_set1_ps(m.w);
  const __m128 lw = _mm_set1_ps(lc.w);
  const __m128 r = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(m.x), _mm_add_ps(_mm_mul_ps(_mm_set1_ps(lc.x), d), lw)), add);
  const __m128 g = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(m.y), _mm_add_ps(_mm_mul_ps(_mm_set1_ps(lc.y), d), lw)), add);
  const __m128 b = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(m.z), _mm_add_ps(_mm_mul_ps(_mm_set1_ps(lc.z), d), lw)), add);
  // Back to one vertex a lane: r g b a of each.
  const __m128i ri = qlVU1FloatToIntPacked(r), gi = qlVU1FloatToIntPacked(g), bi = qlVU1FloatToIntPacked(b),
                ai = qlVU1FloatToIntPacked(a);
  const __m128i rg0 = _mm_unpacklo_epi32(ri, gi), ba0 = _mm_unpacklo_epi32(bi, ai);
  const __m128i rg1 = _mm_unpackhi_epi32(ri, gi), ba1 = _mm_unpackhi_epi32(bi, ai);
  const __m128i out[4] = {_mm_unpacklo_epi64(rg0, ba0), _mm_unpackhi_epi64(rg0, ba0), _mm_unpacklo_epi64(rg1, ba1),
                          _mm_unpackhi_epi64(rg1, ba1)};
  for (uint32_t j = 0; j < count; ++j)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(vu1Quad(reVU1Normal(s, k + j))), out[j]);
}

void reVU1_CarColour(const reVU1Stage& s, reVU1CarHighlight mode) {
  const reVU1Vec3 eye = reVU1Load3(c_reVU1_CameraInModel), light = reVU1Load3(c_reVU1_LightInModel);
  const qlVU1Vec m = qlVU1Load(c_reVU1_Material), lc = qlVU1Load(c_reVU1_Light);
  const qlVU1Vec power = qlVU1Load(c_reVU1_Specular), invSqrt = qlVU1Load(c_reVU1_InvSqrt);
  for (uint32_t k = 0; k < s.n; k += 4)
    reVU1_CarColourFour(s, k, s.n - k < 4 ? s.n - k : 4, mode, eye, light, m, lc, power, invSqrt);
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
