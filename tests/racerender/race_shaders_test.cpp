// The race's shader objects: registration beside the library's, and the
// contexts they write — whole when the camera or light moved, the colour
// alone otherwise.
#include <array>
#include <string>
#include <utility>

#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "racerender/RE_Shaders.h"
#include "tests/graphics/ps2/shader_test_util.h"

namespace {

class RaceShaderTest : public ShaderTest {
 protected:
  void SetUp() override {
    ShaderTest::SetUp();
    restore(reShader_SphericalReflection::s_reflectivity)(reShader_SphericalReflection::s_radiusScale);
    InitMicrocodeManager();
    reRegisterRaceShaders();
    // The model turned a quarter about z (x to y) and moved; the light comes
    // from camera +x, grey, the material reddish.
    g_modelToCamera.SetIdentity();
    g_modelToCamera[0] = mlVector4D(0, 1, 0, 0);
    g_modelToCamera[1] = mlVector4D(-1, 0, 0, 0);
    g_modelToCamera[3] = mlVector4D(0, 0, 10, 1);
    g_lightState.cameraDirection = mlVector4D(2, 0, 0, 0);
    g_lightState.lightColour = qlColor(0.5f, 0.5f, 0.5f, 1);
    g_lightState.renderValue5 = 0.25f;
    g_lightState.renderValue6 = 2.0f;
    g_materialState = qlColor(1, 0.5f, 0.25f, 0.75f);
    // The change bits the shader manager gives the sources it loads.
    for (size_t i = 0; i < m_sources.size(); ++i) {
      m_bits[i] = m_sources[i]->GetChangeBit();
      m_sources[i]->SetChangeBit(1u << i);
    }
    Words();
  }
  void TearDown() override {
    for (size_t i = 0; i < m_sources.size(); ++i) m_sources[i]->SetChangeBit(m_bits[i]);
    // The registry and programs go with the manager, so no later test finds
    // a shader whose program another manager never had.
    KillMicrocodeManager();
    ShaderTest::TearDown();
  }
  const std::array<qlShaderContextSourceBase*, 4> m_sources = {
      &g_materialStateSource_lightState, &g_transformStateSource_modelToCamera, &g_materialStateSource_materialDiffuse,
      &g_materialStateSource_specularColour};
  std::array<uint32_t, 4> m_bits{};
  static uint32_t Bit(const qlShaderContextSourceBase& s) { return s.GetChangeBit(); }
};

TEST_F(RaceShaderTest, RegisteredOnceUnderTheirStandardNames) {
  const size_t count = qlxMicrocodeShaderManager::GetShaderArray().size();
  reRegisterRaceShaders();
  EXPECT_EQ(count, qlxMicrocodeShaderManager::GetShaderArray().size());
  const std::pair<const char*, const char*> names[] = {
      {"DiffuseLighting", "reShader_DiffuseLighting"}, {"SpecularLighting", "reShader_SpecularLighting"},
      {"ShaderModifyAlpha", "reShader_ModifyAlpha"}, {"ShaderConstantColor", "reShader_ConstantColor"},
      {"CylindricalReflection", "reShader_CylindricalReflection"},
      {"SphericalReflection", "reShader_SphericalReflection"}, {"CarReflection", "reShader_CarReflection"},
      {"CarSpecular", "reShader_CarSpecular"}, {"CarDiffuse", "reShader_CarDiffuse"},
      {"DualProjectiveTexture", "reShader_DualProjectiveTexture"},
      {"CarDualTransform", "reShader_CarDualTransform"}, {"CarDualTexture", "reShader_CarDualTexture"}};
  for (const auto& n : names) {
    qlShader* s = reGetShader(n.first);
    ASSERT_NE(nullptr, s) << n.first;
    EXPECT_EQ(0u, std::string(s->GetName()).find(n.second)) << s->GetName();
  }
  // The library's are found the same way; the projective texture keeps state only.
  EXPECT_NE(nullptr, reGetShader("DefaultLighting"));
  EXPECT_EQ(nullptr, reGetShader("ProjectiveTexture"));
  EXPECT_EQ(nullptr, reGetShader(nullptr));
}

TEST_F(RaceShaderTest, DiffuseContextWholeWhenTheLightMovesColourOtherwise) {
  qlShader* s = reGetShader("DiffuseLighting");
  ASSERT_NE(nullptr, s);
  s->SetContextAddress(40);
  g_shaderSourceChanges = Bit(g_materialStateSource_lightState);
  s->LoadContext();
  std::vector<uint32_t> q = Context(40, 2);
  ASSERT_EQ(8u, q.size());
  // Camera +x is model -y under the quarter turn; unit length.
  EXPECT_FLOAT_EQ(0, F(q[0]));
  EXPECT_FLOAT_EQ(-1, F(q[1]));
  EXPECT_FLOAT_EQ(0, F(q[2]));
  EXPECT_FLOAT_EQ(0.25f, F(q[3]));
  // Material x light x 2 x 128, alpha 128 x the material's.
  EXPECT_FLOAT_EQ(128, F(q[4]));
  EXPECT_FLOAT_EQ(64, F(q[5]));
  EXPECT_FLOAT_EQ(32, F(q[6]));
  EXPECT_FLOAT_EQ(96, F(q[7]));
  EXPECT_FLOAT_EQ(-1, g_lightState.modelDirection.y);

  g_shaderSourceChanges = Bit(g_materialStateSource_materialDiffuse);
  g_materialState = qlColor(0.5f, 0.5f, 0.5f, 1);
  s->LoadContext();
  q = Context(41, 1);
  ASSERT_EQ(4u, q.size());
  EXPECT_FLOAT_EQ(64, F(q[0]));
  EXPECT_FLOAT_EQ(128, F(q[3]));
}

TEST_F(RaceShaderTest, SpecularContextCarriesTheCameraAndThePowerPairs) {
  qlShader* s = reGetShader("SpecularLighting");
  ASSERT_NE(nullptr, s);
  s->SetContextAddress(60);
  g_shaderSourceChanges = Bit(g_transformStateSource_modelToCamera);
  s->LoadContext();
  std::vector<uint32_t> q = Context(60, 5);
  ASSERT_EQ(20u, q.size());
  // The camera (camera-space origin) in model space: the inverse of the move.
  EXPECT_FLOAT_EQ(0, F(q[0]));
  EXPECT_FLOAT_EQ(0, F(q[1]));
  EXPECT_FLOAT_EQ(-10, F(q[2]));
  EXPECT_FLOAT_EQ(reFastPowerConstant(reShader_SpecularLighting::s_power), F(q[12]));
  EXPECT_FLOAT_EQ(reShader_SpecularLighting::s_power, F(q[13]));
  EXPECT_FLOAT_EQ(reFastPowerConstant(-0.5f), F(q[16]));
  EXPECT_FLOAT_EQ(-0.5f, F(q[17]));
  g_shaderSourceChanges = 0;
  s->LoadContext();
  EXPECT_EQ(4u, Context(62, 1).size());
}

TEST_F(RaceShaderTest, SphericalReflectionScalesTheColourAndSendsTheRadius) {
  EXPECT_EQ(1.0f, reShader_SphericalReflection::s_reflectivity);
  EXPECT_EQ(0.4f, reShader_SphericalReflection::s_radiusScale);
  qlShader* s = reGetShader("SphericalReflection");
  ASSERT_NE(nullptr, s);
  s->SetContextAddress(100);
  reShader_SphericalReflection::s_reflectivity = 0.5f;
  reShader_SphericalReflection::s_radiusScale = 0.3f;
  g_shaderSourceChanges = Bit(g_transformStateSource_modelToCamera);
  s->LoadContext();
  std::vector<uint32_t> q = Context(100, 7);
  ASSERT_EQ(28u, q.size());
  EXPECT_FLOAT_EQ(64, F(q[4]));  // red 1 x 0.5 x 128
  EXPECT_FLOAT_EQ(48, F(q[7]));
  EXPECT_FLOAT_EQ(0.3f, F(q[10]));
  EXPECT_FLOAT_EQ(0.5f, F(q[11]));
  // Model to world (no rendering info: the device camera is the world): the turn.
  EXPECT_FLOAT_EQ(1, F(q[13]));
  EXPECT_FLOAT_EQ(-1, F(q[16]));
  g_shaderSourceChanges = 0;
  s->LoadContext();
  q = Context(101, 1);
  ASSERT_EQ(4u, q.size());
  EXPECT_FLOAT_EQ(32, F(q[1]));
}

}  // namespace
