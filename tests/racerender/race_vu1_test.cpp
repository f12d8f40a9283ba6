// The race's VU1 programs run over a five-vertex batch of direct normals, each
// vertex checked against the same formula worked on the main processor in
// double precision. The programs raise to powers through the float's bits,
// exact on powers of two, so most geometry below keeps to those; the rest
// allows the approximation's error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/ps2/QL_VU1_Programs.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_VU1_Programs.h"

namespace {

struct V3 {
  double x, y, z;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Mul(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Unit(V3 a) {
  const double m = std::sqrt(Dot(a, a));
  return m > 0 ? Mul(a, 1 / m) : a;
}
V3 Mirror(V3 e, V3 n) { return Sub(e, Mul(n, 2 * Dot(n, e))); }

void SetQuad(uint32_t qw, double x, double y, double z, double w) {
  vu1SetFloat(qw, 0, float(x));
  vu1SetFloat(qw, 1, float(y));
  vu1SetFloat(qw, 2, float(z));
  vu1SetFloat(qw, 3, float(w));
}
int32_t Word(uint32_t qw, int f) { return int32_t(vu1GetWord(qw, f)); }

constexpr uint32_t c_b = 180, c_v = c_b + 1, c_ctx = 53;
constexpr uint32_t c_vu1Verts = 5;

// A unit normal at angle a from +z in the xz plane: z = cos a.
V3 Tilted(double z) { return {std::sqrt(std::max(0.0, 1 - z * z)), 0, z}; }

class RaceVu1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    vu1Reset();
    std::memset(vu1DataMemory(), 0, VU1_DATA_QWORDS * 16);
    m_next = 0;
    m_manager = Place("qlShaderAssembly_ShaderManager", 18);
  }
  uint32_t Place(const char* name, uint32_t qwords) {
    std::vector<uint32_t> image(qwords * 4);
    vu1WriteProgramImage(image.data(), qwords, name);
    const uint32_t at = m_next;
    vu1LoadMicro(at, image.data(), qwords * 2);
    m_next += qwords * 2;
    return at;
  }
  // The vertices (texture, normal, position); the program run over them
  // with its context at c_ctx.
  void Vertices(const std::vector<V3>& normals, const std::vector<V3>& positions) {
    for (uint32_t k = 0; k < c_vu1Verts; ++k) {
      SetQuad(c_v + 3 * k, 0.125, 0.75, 1, 0);
      SetQuad(c_v + 3 * k + 1, normals[k].x, normals[k].y, normals[k].z, 99);
      SetQuad(c_v + 3 * k + 2, positions[k].x, positions[k].y, positions[k].z, 1);
    }
  }
  void Run(const char* name, uint32_t qwords) {
    const uint32_t program = Place(name, qwords);
    vu1SetWord(4, 0, 1);
    vu1SetWord(5, 0, program);
    vu1SetWord(5, 1, c_ctx);
    vu1Start(m_manager, 0, 0);
    vu1SetWord(c_b, 0, c_vu1Verts | 0x8000);
    vu1Continue(c_b, 0);
  }
  static uint32_t Normal(uint32_t k) { return c_v + 3 * k + 1; }
  static uint32_t Tex(uint32_t k) { return c_v + 3 * k; }
  static void ExpectColour(uint32_t k, double r, double g, double b, double a, double slack = 1) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(r, Word(Normal(k), 0), slack);
    EXPECT_NEAR(g, Word(Normal(k), 1), slack);
    EXPECT_NEAR(b, Word(Normal(k), 2), slack);
    EXPECT_NEAR(a, Word(Normal(k), 3), 1);
  }
  uint32_t m_next = 0;
  uint32_t m_manager = 0;
};

const std::vector<V3> c_zeroes(c_vu1Verts, V3{0, 0, 0});

TEST_F(RaceVu1Test, DiffuseLightingIsColourTimesClampedCosinePlusAmbient) {
  const V3 light = Unit({1, 2, 2});
  const std::vector<V3> n = {light, Unit({0, 1, 0}), Unit({-1, -2, -2}), Unit({1, 0, 0}), Unit({3, 0, 4})};
  SetQuad(c_ctx, light.x, light.y, light.z, 0.25);
  SetQuad(c_ctx + 1, 100, 60, 20, 128);
  Vertices(n, c_zeroes);
  Run("reShaderAssembly_DiffuseLighting", 35);
  for (uint32_t k = 0; k < c_vu1Verts; ++k) {
    const double i = std::max(0.0, Dot(n[k], light)) + 0.25;
    ExpectColour(k, 100 * i, 60 * i, 20 * i, 128);
  }
}

TEST_F(RaceVu1Test, SpecularLightingAddsTheBlinnHighlight) {
  // Light and eye straight above the vertices; the half vector is +z and
  // n.h the normal's z. The eye lies 2 above each vertex... except the
  // last, which is beside the eye and gets its highlight from a slanted h.
  const double p = 4, intensity = 0.5;
  const V3 light = {0, 0, 1}, eye = {0, 0, 2};
  const std::vector<V3> n = {Tilted(1), Tilted(0.5), Tilted(0.25), Tilted(-0.5), Unit({1, 0, 1})};
  const std::vector<V3> at = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {-2, 0, 2}};
  SetQuad(c_ctx, eye.x, eye.y, eye.z, 1);
  SetQuad(c_ctx + 1, light.x, light.y, light.z, 0.125);
  SetQuad(c_ctx + 2, 64, 32, 16, 100);
  SetQuad(c_ctx + 3, reFastPowerConstant(float(p)), p, 0, 128 * intensity);
  SetQuad(c_ctx + 4, reFastPowerConstant(-0.5f), -0.5, 0, 0);
  Vertices(n, at);
  Run("reShaderAssembly_SpecularLighting", 70);
  for (uint32_t k = 0; k < c_vu1Verts; ++k) {
    const double d = std::max(0.0, Dot(n[k], light)) + 0.125;
    const V3 h = Unit(Add(light, Unit(Sub(eye, at[k]))));
    const double nh = Dot(n[k], h);
    const double s = nh > 0 ? 128 * intensity * std::pow(nh, p) : 0;
    // Exact on the first four; the last vertex's powers are approximate.
    const double slack = k < 4 ? 1 : 1 + 0.35 * s;
    ExpectColour(k, 64 * d + s, 32 * d + s, 16 * d + s, 100, slack);
  }
  // The slanted vertex does get a highlight, larger than its diffuse alone.
  EXPECT_GT(Word(Normal(4), 2), int32_t(16 * (Dot(n[4], light) + 0.125)) + 10);
}

TEST_F(RaceVu1Test, ModifyAlphaScalesOffsetsAndClampsOnlyTheAlpha) {
  SetQuad(c_ctx, 120, 10, 0.5, 32);  // upper, lower, multiplier, offset
  Vertices(c_zeroes, c_zeroes);
  const int32_t alpha[c_vu1Verts] = {0, 40, 128, 255, 200};
  for (uint32_t k = 0; k < c_vu1Verts; ++k) {
    for (int f = 0; f < 3; ++f) vu1SetWord(Normal(k), f, 7 + f);
    vu1SetWord(Normal(k), 3, uint32_t(alpha[k]));
  }
  Run("reShaderAssembly_ModifyAlpha", 26);
  for (uint32_t k = 0; k < c_vu1Verts; ++k) {
    const double want = std::min(120.0, std::max(10.0, alpha[k] * 0.5 + 32));
    EXPECT_NEAR(want, Word(Normal(k), 3), 1) << k;
    EXPECT_EQ(8, Word(Normal(k), 1)) << k;
  }
}

TEST_F(RaceVu1Test, ConstantColourReplacesEveryNormal) {
  SetQuad(c_ctx, 12, 34, 56, 78);
  Vertices(std::vector<V3>(c_vu1Verts, V3{0.5, 0.5, 0.5}), c_zeroes);
  Run("reShaderAssembly_ConstantColor", 7);
  for (uint32_t k = 0; k < c_vu1Verts; ++k) ExpectColour(k, 12, 34, 56, 78, 0);
}

TEST_F(RaceVu1Test, CylindricalReflectionMapsTheMirroredEyeRay) {
  const V3 eye = {0, 0, 4};
  const std::vector<V3> n = {{0, 0, 1}, Unit({1, 0, 1}), Unit({0, 1, 1}), Unit({-1, 1, 2}), {1, 0, 0}};
  const std::vector<V3> at = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 1}, {0.5, 0.5, 0}, {2, 0, 3}};
  SetQuad(c_ctx, eye.x, eye.y, eye.z, 1);
  SetQuad(c_ctx + 1, 90, 80, 70, 60);
  SetQuad(c_ctx + 2, reFastPowerConstant(-0.52f), -0.52, -0.5, 0);
  Vertices(n, at);
  Run("reShaderAssembly_CylindricalReflection", 58);
  for (uint32_t k = 0; k < c_vu1Verts; ++k) {
    SCOPED_TRACE(k);
    const V3 r = Mirror(Sub(at[k], eye), n[k]);
    const double rho = std::pow(r.x * r.x + r.y * r.y, -0.52);
    // Off-centre by at most 0.5 |r.x| rho: allow the power's error on that.
    EXPECT_NEAR(0.5 - 0.5 * r.x * rho, vu1GetFloat(Tex(k), 0), 0.01 + 0.1 * std::fabs(r.x * rho));
    EXPECT_NEAR(0.5 - 0.5 * r.z * rho, vu1GetFloat(Tex(k), 1), 0.01 + 0.1 * std::fabs(r.z * rho));
    ExpectColour(k, 90, 80, 70, 60, 0);
  }
}

TEST_F(RaceVu1Test, SphericalReflectionMapsTheWorldMirrorDirection) {
  // The sphere map of the world mirror direction w: 0.5 + 0.5 w.xy / |w + z|.
  // Model to world turns x to y, y to -x (rows are the images of the axes).
  const V3 eye = {0, 0, 4};
  const std::vector<V3> n = {{0, 0, 1}, Unit({1, 0, 2}), Unit({0, 1, 2}), Unit({1, 1, 3}), {0, 0, 1}};
  const std::vector<V3> at = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 8}};
  SetQuad(c_ctx, eye.x, eye.y, eye.z, 1);
  SetQuad(c_ctx + 1, 50, 40, 30, 20);
  SetQuad(c_ctx + 2, reFastPowerConstant(-0.5f), -0.5, 0.5, 0.5);
  SetQuad(c_ctx + 3, 0, 1, 0, 0);
  SetQuad(c_ctx + 4, -1, 0, 0, 0);
  SetQuad(c_ctx + 5, 0, 0, 1, 0);
  Vertices(n, at);
  Run("reShaderAssembly_SphericalReflection", 67);
  for (uint32_t k = 0; k < c_vu1Verts; ++k) {
    SCOPED_TRACE(k);
    const V3 r = Mirror(Unit(Sub(at[k], eye)), n[k]);
    const V3 w = {-r.y, r.x, r.z};
    const double m = 1 / std::sqrt(Dot(Add(w, {0, 0, 1}), Add(w, {0, 0, 1})) + 1e-6);
    EXPECT_NEAR(0.5 + 0.5 * w.x * m, vu1GetFloat(Tex(k), 0), 0.04);
    EXPECT_NEAR(0.5 + 0.5 * w.y * m, vu1GetFloat(Tex(k), 1), 0.04);
    ExpectColour(k, 50, 40, 30, 20, 0);
  }
  // Straight down onto an upward normal: the ray returns up, the map's centre.
  EXPECT_NEAR(0.5f, vu1GetFloat(Tex(0), 0), 1e-6);
  // Beneath the vertex the eye sees its back: the ray continues down, still in the map.
  EXPECT_GE(vu1GetFloat(Tex(4), 0), 0.0f);
}

TEST_F(RaceVu1Test, DualProjectiveTextureDividesEachProjectorByItsW) {
  // Projector one: (x, y, -, z); projector two: (2x + 1, y, -, 1).
  const double p1[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}};
  const double p2[4][4] = {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    SetQuad(c_ctx + 16 + i, p1[i][0], p1[i][1], p1[i][2], p1[i][3]);
    SetQuad(c_ctx + 20 + i, p2[i][0], p2[i][1], p2[i][2], p2[i][3]);
  }
  SetQuad(c_ctx + 24, 1, 2, 3, 4);
  const std::vector<V3> at = {{1, 2, 4}, {-1, 0.5, 2}, {3, 3, 1}, {0, 0, 8}, {2, -2, 0.5}};
  Vertices(c_zeroes, at);
  Run("reShaderAssembly_DualProjectiveTexture", 107);
  for (uint32_t k = 0; k < c_vu1Verts; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(float(at[k].x / at[k].z), vu1GetFloat(Tex(k), 0));
    EXPECT_FLOAT_EQ(float(at[k].y / at[k].z), vu1GetFloat(Tex(k), 1));
    EXPECT_FLOAT_EQ(float(2 * at[k].x + 1), vu1GetFloat(Tex(k), 2));
    EXPECT_FLOAT_EQ(float(at[k].y), vu1GetFloat(Tex(k), 3));
    ExpectColour(k, 1, 2, 3, 4, 0);
  }
}

// The fast-car programs read the fixed fast-car context, not their own.
class RaceCarVu1Test : public RaceVu1Test {
 protected:
  void SetUp() override {
    RaceVu1Test::SetUp();
    SetQuad(c_reVU1_ModelToWorld, 1, 0, 0, 0);
    SetQuad(c_reVU1_ModelToWorld + 1, 0, 1, 0, 0);
    SetQuad(c_reVU1_ModelToWorld + 2, 0, 0, 1, 0);
    SetQuad(c_reVU1_CameraInModel, 0, 0, 2, 1);
    SetQuad(c_reVU1_LightInModel, 0, 0, 1, 0);
    SetQuad(c_reVU1_Material, 128, 64, 32, 120);
    SetQuad(c_reVU1_Reflection, 0.75, 0.25, 0.5, 1);
    SetQuad(c_reVU1_Specular, reFastPowerConstant(2), 2, 0, 64);
    SetQuad(c_reVU1_Light, 0.5, 0.75, 1, 0.25);
    SetQuad(c_reVU1_InvSqrt, reFastPowerConstant(-0.5f), -0.5, 0, 0);
  }
  // Light and eye straight above: n.l = n.h = the normal's z.
  const std::vector<V3> m_normals = {Tilted(1), Tilted(0.5), Tilted(0.25), Tilted(-1), Tilted(0)};
  double Diffuse(uint32_t k, double material, double light) const {
    return material * (light * std::max(0.0, m_normals[k].z) + 0.25);
  }
  double Highlight(uint32_t k) const { return m_normals[k].z > 0 ? 64 * m_normals[k].z * m_normals[k].z : 0; }
};

TEST_F(RaceCarVu1Test, CarDiffuseAndCarSpecular) {
  for (bool specular : {false, true}) {
    SCOPED_TRACE(specular);
    Vertices(m_normals, c_zeroes);
    Run(specular ? "reShaderAssembly_CarSpecular" : "reShaderAssembly_CarDiffuse", specular ? 87 : 43);
    // The specular highlight rides in the alpha, which the highlight texture
    // function adds to the textured colour; the material's opacity would
    // wash every texel out.
    for (uint32_t k = 0; k < c_vu1Verts; ++k) {
      SCOPED_TRACE(k);
      ExpectColour(k, Diffuse(k, 128, 0.5), Diffuse(k, 64, 0.75), Diffuse(k, 32, 1), specular ? Highlight(k) : 120);
    }
  }
}

TEST_F(RaceCarVu1Test, CarReflectionWeighsTheMapByFresnelAndKeepsTheHighlight) {
  Vertices(m_normals, c_zeroes);
  Run("reShaderAssembly_CarReflection", 83);
  const V3 eye = {0, 0, 2};
  for (uint32_t k = 0; k < c_vu1Verts; ++k) {
    SCOPED_TRACE(k);
    const V3 e = Unit(Sub(V3{0, 0, 0}, eye));
    const V3 r = Mirror(e, m_normals[k]);
    const double m = 1 / std::sqrt(Dot(Add(r, {0, 0, 1}), Add(r, {0, 0, 1})) + 1e-6);
    EXPECT_NEAR(0.5 + 0.5 * r.x * m, vu1GetFloat(Tex(k), 0), 0.04);
    EXPECT_NEAR(0.5 + 0.5 * r.y * m, vu1GetFloat(Tex(k), 1), 0.04);
    const double facing = std::max(0.0, -Dot(m_normals[k], e));
    const double weight = 0.75 * (0.25 + 0.75 * (1 - facing));
    EXPECT_NEAR(weight, vu1GetFloat(Tex(k), 3), 1e-5);
    const double h = Highlight(k);
    ExpectColour(k, Diffuse(k, 128, 0.5) + h, Diffuse(k, 64, 0.75) + h, Diffuse(k, 32, 1) + h, 128 * weight);
  }
  // Face on, the map is weighed by the Fresnel floor alone; edge on, in full.
  EXPECT_NEAR(0.75 * 0.25, vu1GetFloat(Tex(0), 3), 1e-5);
  EXPECT_NEAR(0.75, vu1GetFloat(Tex(4), 3), 1e-5);
}

}  // namespace
