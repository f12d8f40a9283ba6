// The lighting programs on a five-vertex strip compiled by the real strip
// compiler and run through DMA, VIF1 and the host VU1: the library's diffuse
// light over the transposed normals the compiler writes (the last group of
// four partial), the race's over direct normals. Each vertex's colour slot
// is checked against the formula worked on the main processor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/ML_Matrix.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_Shader_Light.h"
#include "graphics/ps2/QL_VU1_Preview.h"
#include "platform/vu1/vu1.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_VU1_Programs.h"
#include "z8_restore.h"

namespace {

constexpr int c_n = 5;
constexpr uint32_t c_colourSlot = 182;  // vertex 0's slot 1 in the batch at 180

class CompiledLightingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    restore(g_normaliseTextureU)(g_normaliseTextureV)(g_ps2Use32BitVertexColour)(g_materialState)(g_lightState)(
        g_qlInternal_compilingVertexSetAttributes)(g_qlLightQuadricContext)(g_worldToCamera);
    g_normaliseTextureU = g_normaliseTextureV = false;
    g_ps2Use32BitVertexColour = false;
    // A strip fanning round the y axis: normals from -x through -z to +x
    // and one facing away from the light.
    const float angles[c_n] = {-1.4f, -0.7f, 0.0f, 0.7f, 2.6f};
    strip.push_back(uint16_t(c_n));
    for (int k = 0; k < c_n; ++k) {
      const float a = angles[k];
      positions.emplace_back(2.0f * std::sin(a), k % 2 ? 1.0f : -1.0f, -2.0f * std::cos(a), 1.0f);
      normals.emplace_back(std::sin(a), 0.0f, -std::cos(a), 0.0f);
      colours.emplace_back(1.0f, 1.0f, 1.0f, 1.0f);
      tex.emplace_back(0.25f * float(k), 0.0f);
      strip.push_back(uint16_t(k));
    }
    g_lightState.cameraDirection = mlVector4D(0.6f, 0.0f, -0.8f, 0.0f);
    g_lightState.lightColour = qlColor(1.0f, 0.75f, 0.5f, 1.0f);
    g_lightState.renderValue5 = 0.25f;
    g_lightState.renderValue6 = 0.5f;
    g_materialState = qlColor(1.0f, 1.0f, 0.5f, 1.0f);
  }
  void TearDown() override { restore.Now(); }

  // Compiles the strip (normals, no colours) and runs it through the chain.
  void Run(std::vector<const char*> chain, uint32_t attributes, void (*before)() = nullptr) {
    g_qlInternal_compilingVertexSetAttributes = attributes;
    qlVU1Preview preview(64);
    reRegisterRaceShaders();
    mlMatrix4x4 model = mlMatrix4x4Identity;
    model[3] = mlVector4D(0.0f, 0.0f, 8.0f, 1.0f);
    preview.SetChain(chain, false, model);
    if (before) before();
    qlMicrocodeClientPermanent client(4, true, true, false, false, strip.data(), int(strip.size()), c_n, 1,
                                      positions.data(), colours.data(), normals.data(), tex.data(), nullptr);
    preview.Draw(client);
    preview.Finish();
  }
  // The modulated colour the context carries: material x light x 2nd factor x 128.
  static float Modulated(int channel) {
    const qlColor& d = g_materialState;
    const qlColor& l = g_lightState.lightColour;
    const float m[3] = {d.r * l.r, d.g * l.g, d.b * l.b};
    return m[channel] * g_lightState.renderValue6 * 128.0f;
  }
  double Cosine(int k) const {
    const mlVector4D& c = g_lightState.cameraDirection;
    return normals[size_t(k)].x * c.x + normals[size_t(k)].y * c.y + normals[size_t(k)].z * c.z;
  }

  std::vector<mlVector4D> positions, normals;
  std::vector<qlColor> colours;
  std::vector<mlVector2D> tex;
  std::vector<uint16_t> strip;
  z8Restore restore;
};

TEST_F(CompiledLightingTest, LibraryDiffuseReadsTheTransposedGroupsIncludingThePartialOne) {
  Run({"DefaultLighting", "DefaultTransformClip"}, 0);
  const float mr = 128.0f * g_lightState.lightColour.r * g_materialState.r;
  for (int k = 0; k < c_n; ++k) {
    SCOPED_TRACE(k);
    // The library's light: n . (L x 2nd factor) + ambient, unclamped.
    const double i = Cosine(k) * g_lightState.renderValue6 + g_lightState.renderValue5;
    EXPECT_NEAR(i * mr, double(int32_t(vu1GetWord(c_colourSlot + 3 * uint32_t(k), 0))), 1.0);
  }
}

TEST_F(CompiledLightingTest, LibraryQuadricReadsTheTransposedGroupsIncludingThePartialOne) {
  // Red 0.25 + 0.5 x, green 0.5 z², blue 0.25 + 0.25 xz (world = camera = model axes).
  g_worldToCamera = mlMatrix4x4Identity;
  g_materialState = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  for (qlColor& c : g_qlLightQuadricContext.coefficient) c = qlColor(0.0f, 0.0f, 0.0f, 0.0f);
  g_qlLightQuadricContext.coefficient[0] = qlColor(0.25f, 0.0f, 0.25f, 1.0f);
  g_qlLightQuadricContext.coefficient[1] = qlColor(0.5f, 0.0f, 0.0f, 0.0f);
  g_qlLightQuadricContext.coefficient[6] = qlColor(0.0f, 0.5f, 0.0f, 0.0f);
  g_qlLightQuadricContext.coefficient[8] = qlColor(0.0f, 0.0f, 0.25f, 0.0f);
  Run({"DiffuseLightingQuadric", "DefaultTransformClip"}, 0);
  for (int k = 0; k < c_n; ++k) {
    SCOPED_TRACE(k);
    const mlVector4D& n = normals[size_t(k)];
    const double want[3] = {128 * (0.25 + 0.5 * n.x), 128 * 0.5 * n.z * n.z, 128 * (0.25 + 0.25 * n.x * n.z)};
    for (int f = 0; f < 3; ++f)
      EXPECT_NEAR(want[f], double(int32_t(vu1GetWord(c_colourSlot + 3 * uint32_t(k), f))), 1.0) << f;
  }
}

TEST_F(CompiledLightingTest, RaceDiffuseReadsEachVertexsDirectNormal) {
  Run({"DiffuseLighting", "DefaultTransformClip"}, qlVertexAttribute_DirectNormals);
  for (int k = 0; k < c_n; ++k) {
    SCOPED_TRACE(k);
    const double i = std::max(0.0, Cosine(k)) + g_lightState.renderValue5;
    for (int f = 0; f < 3; ++f)
      EXPECT_NEAR(i * Modulated(f), double(int32_t(vu1GetWord(c_colourSlot + 3 * uint32_t(k), f))), 1.0) << f;
  }
}

TEST_F(CompiledLightingTest, RaceCarDiffuseReadsTheFastCarContext) {
  // The fast-car context as the list leaves it: light towards camera +x-ish,
  // a material, light colour with its ambient.
  Run({"CarDiffuse", "DefaultTransformClip"}, qlVertexAttribute_DirectNormals, [] {
    auto set = [](uint32_t qw, float x, float y, float z, float w) {
      vu1SetFloat(qw, 0, x);
      vu1SetFloat(qw, 1, y);
      vu1SetFloat(qw, 2, z);
      vu1SetFloat(qw, 3, w);
    };
    set(c_reVU1_LightInModel, 0.6f, 0.0f, -0.8f, 0.0f);
    set(c_reVU1_Material, 100.0f, 80.0f, 60.0f, 128.0f);
    set(c_reVU1_Light, 1.0f, 0.5f, 0.25f, 0.2f);
  });
  const float material[3] = {100, 80, 60}, light[3] = {1.0f, 0.5f, 0.25f};
  for (int k = 0; k < c_n; ++k) {
    SCOPED_TRACE(k);
    for (int f = 0; f < 3; ++f) {
      const double want = material[f] * (light[f] * std::max(0.0, Cosine(k)) + 0.2);
      EXPECT_NEAR(want, double(int32_t(vu1GetWord(c_colourSlot + 3 * uint32_t(k), f))), 1.0) << f;
    }
  }
}

}  // namespace
