#pragma once
// The race's VU1 programs as host routines under the library's calling
// convention (graphics/ps2/QL_VU1_Programs.h). They read direct normals:
// x, y, z in each vertex's own normal slot (w is neither written nor read),
// as the game compiles race models. Their formulas are in docs/vu1.md; the
// helpers here are shared with nothing else.
#include <cstdint>
#include <cstring>

#include "graphics/ps2/QL_VU1_Programs.h"

// The fast-car context (fixed addresses while the fast-cars list draws).
enum {
  c_reVU1_ModelToWorld = 70,  // three rows
  c_reVU1_CameraInModel = 73,
  c_reVU1_LightInModel = 74,  // towards the light
  c_reVU1_Material = 75,      // colour x 128
  c_reVU1_Reflection = 76,    // reflectivity, fresnel, 0.5, 1
  c_reVU1_Specular = 77,      // power pair, 0, 128 x intensity
  c_reVU1_Light = 78,         // light colour x diffuse, ambient
  c_reVU1_InvSqrt = 80,       // the -1/2 power pair
};

struct reVU1Vec3 {
  float x, y, z;
};

inline float reVU1Dot(const reVU1Vec3& a, const reVU1Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline reVU1Vec3 reVU1Scale(const reVU1Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline reVU1Vec3 reVU1Sub(const reVU1Vec3& a, const reVU1Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline reVU1Vec3 reVU1Add(const reVU1Vec3& a, const reVU1Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// x to the power p through the float's bit pattern: bits(x^p) ~ K + p bits(x)
// with K = (1 - p) bits(1.0). x must be positive.
inline float reVU1FastPower(float x, float k, float p) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  const float b = k + p * float(bits);
  const uint32_t out = uint32_t(qlVU1FloatToInt(b));
  float f;
  std::memcpy(&f, &out, 4);
  return f;
}
// v scaled by |v|^-1/2 squared, i.e. made of about unit length; zero stays zero.
inline reVU1Vec3 reVU1Normalise(const reVU1Vec3& v, float k, float p) {
  const float d = reVU1Dot(v, v);
  return d > 0.0f ? reVU1Scale(v, reVU1FastPower(d, k, p)) : v;
}
// The mirror direction of e about the unit normal n.
inline reVU1Vec3 reVU1Reflect(const reVU1Vec3& e, const reVU1Vec3& n) {
  return reVU1Sub(e, reVU1Scale(n, 2.0f * reVU1Dot(n, e)));
}

inline reVU1Vec3 reVU1Load3(uint32_t qw) { return {vu1GetFloat(qw, 0), vu1GetFloat(qw, 1), vu1GetFloat(qw, 2)}; }
inline void reVU1PutColour(uint32_t qw, float r, float g, float b, float a) {
  vu1SetWord(qw, 0, uint32_t(qlVU1FloatToInt(r)));
  vu1SetWord(qw, 1, uint32_t(qlVU1FloatToInt(g)));
  vu1SetWord(qw, 2, uint32_t(qlVU1FloatToInt(b)));
  vu1SetWord(qw, 3, uint32_t(qlVU1FloatToInt(a)));
}

struct reVU1Stage {
  uint32_t v0, n, ctx;
};
inline reVU1Stage reVU1Args() {
  const vu1Registers& r = vu1Regs();
  return {uint32_t(r.vi[c_qlVU1_VertexAddress]), uint32_t(r.vi[c_qlVU1_VertexCount]) & 0x7FFF,
          uint32_t(r.vi[c_qlVU1_ContextAddress])};
}
// Vertex k's slots: texture coordinates, normal or colour, position.
inline uint32_t reVU1Tex(const reVU1Stage& s, uint32_t k) { return s.v0 + 3 * k; }
inline uint32_t reVU1Normal(const reVU1Stage& s, uint32_t k) { return s.v0 + 3 * k + 1; }
inline uint32_t reVU1Position(const reVU1Stage& s, uint32_t k) { return s.v0 + 3 * k + 2; }
