// The lighting programs on the test car's finest level, compiled by the
// console geometry sets (the real strip compiler) and run through DMA, VIF1
// and the host VU1: the library's light stages over the transposed normals
// of a model built without direct normals, the race's over the direct normals
// race models are built with. A stage after the lighting copies out what
// each vertex carries; every one is checked against the formula worked here
// from the vertex's own position and normal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_GeometrySet_Playstation2.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_Shader_Light.h"
#include "graphics/ps2/QL_VU1_Preview.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "platform/vu1/vu1.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_VU1_Programs.h"
#include "tools/cars/CR_TestCar.h"
#include "z8_restore.h"

namespace {

// What a vertex carried out of the lighting stage.
struct LitVertex {
  float tex[4];
  int32_t colour[4];
  float p[3];
};
std::vector<LitVertex> s_lit;

uint32_t CaptureLitVertices(uint32_t) {
  const vu1Registers& r = vu1Regs();
  const uint32_t v0 = uint32_t(r.vi[c_qlVU1_VertexAddress]);
  const uint32_t n = uint32_t(r.vi[c_qlVU1_VertexCount]) & 0x7FFF;
  for (uint32_t k = 0; k < n; ++k) {
    LitVertex v;
    for (int f = 0; f < 4; ++f) {
      v.tex[f] = vu1GetFloat(v0 + 3 * k, f);
      v.colour[f] = int32_t(vu1GetWord(v0 + 3 * k + 1, f));
    }
    for (int f = 0; f < 3; ++f) v.p[f] = vu1GetFloat(v0 + 3 * k + 2, f);
    s_lit.push_back(v);
  }
  return 0;
}
vu1ProgramRegistration s_capture("testShaderAssembly_CaptureLitVertices", CaptureLitVertices);

class CaptureShader : public qlShader {
 public:
  CaptureShader() { SetClassName("testShader_CaptureLitVertices"); }
};

using Key = std::tuple<float, float, float>;

class TestCarLightingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zorMemoryManager_Startup();
  }
  void SetUp() override {
    restore(g_normaliseTextureU)(g_normaliseTextureV)(g_ps2Use32BitVertexColour)(g_materialState)(g_lightState)(
        g_qlInternal_compilingVertexSetAttributes)(g_qlLightQuadricContext)(g_worldToCamera)(
        reShader_SpecularLighting::s_power)(reShader_SpecularLighting::s_colour);
    g_normaliseTextureU = g_normaliseTextureV = false;
    g_ps2Use32BitVertexColour = false;
    g_lightState.cameraDirection = mlVector4D(0.48f, 0.6f, -0.64f, 0.0f);
    g_lightState.lightColour = qlColor(1.0f, 0.75f, 0.5f, 1.0f);
    g_lightState.renderValue5 = 0.25f;
    g_lightState.renderValue6 = 0.5f;
    g_materialState = qlColor(1.0f, 1.0f, 0.5f, 1.0f);
    qlSceneNodeFactory::Startup();
  }
  void TearDown() override {
    qlSceneNodeFactory::Shutdown();
    restore.Now();
  }

  // Builds level 0, compiles (with direct normals or not) every element of every
  // mesh as the device does and runs it through the chain; fills s_lit and
  // the normal of every position.
  void Run(std::vector<const char*> chain, bool directNormals, void (*before)() = nullptr) {
    s_lit.clear();
    m_normal.clear();
    m_vertices = 0;
    qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;  // the console's vertex sets
    qlSceneNode* level = crTestCar::BuildLevel("TestCar", 0);
    {
      qlVU1Preview preview(64);
      reRegisterRaceShaders();
      if (!reGetShader("TestCaptureLitVertices"))
        qlPS2Internal_RegisterShaderProgram(qlMicrocodeProgram{"testShaderAssembly_CaptureLitVertices", 4},
                                            "TestCaptureLitVertices", new CaptureShader);
      chain.insert(chain.end() - 1, "TestCaptureLitVertices");
      mlMatrix4x4 model = mlMatrix4x4Identity;
      model[3] = mlVector4D(0.0f, 0.0f, 8.0f, 1.0f);
      preview.SetChain(chain, false, model);
      if (before) before();
      std::vector<qlPS2GeometrySet*> sets;
      for (qlSceneNode* n = level->GetFirstChild(); n; n = n->GetNextSibling()) {
        qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n);
        if (!mesh) continue;
        auto* vs = dynamic_cast<qlVertexSet_Playstation2*>(mesh->GetVertexSet());
        ASSERT_NE(nullptr, vs);
        for (int i = 0; i < vs->GetVertexCount(); ++i) {
          const mlVector4D& p = vs->GetPositions()[i];
          const mlVector4D& nv = vs->GetNormals()[i];
          const mlVector3D normal(nv.x, nv.y, nv.z);
          const auto at = m_normal.emplace(Key(p.x, p.y, p.z), normal);
          ASSERT_TRUE(at.first->second == normal) << "two normals at one corner of " << mesh->GetName();
        }
        for (int e = 0; e < mesh->GetElementCount(); ++e) {
          // Flag 0x20 compiles the normals direct, as for a vertex set loaded
          // while the game has direct normals on.
          qlGeometrySetInfo info;
          info.flags = directNormals ? 0x20u : 0u;
          sets.push_back(new qlPS2GeometrySet(*vs, *mesh->GetElement(e).GetFaceSet(), info));
          m_vertices += mesh->GetElement(e).GetFaceSet()->GetIndexCount();
          preview.Draw(*sets.back()->GetClient());
        }
      }
      preview.Finish();
      for (qlPS2GeometrySet* s : sets) delete s;
    }
    delete level;
    delete device;
  }

  // Every vertex sent, with its own normal and position; `check` gets them.
  template <typename F>
  void ForEachVertex(F check) {
    ASSERT_GT(m_vertices, 300) << "the finest level is many boxes";
    EXPECT_EQ(size_t(m_vertices), s_lit.size()) << "every vertex of every triangle passed the stage";
    const bool failedBefore = HasFailure();
    for (size_t k = 0; k < s_lit.size(); ++k) {
      const LitVertex& v = s_lit[k];
      const auto at = m_normal.find(Key(v.p[0], v.p[1], v.p[2]));
      ASSERT_NE(at, m_normal.end()) << "vertex " << k << " is not one of the model's";
      SCOPED_TRACE(testing::Message() << "vertex " << k << " at " << v.p[0] << ", " << v.p[1] << ", " << v.p[2]);
      check(v, at->second, mlVector3D(v.p[0], v.p[1], v.p[2]));
      if (!failedBefore && HasFailure()) return;  // one vertex says enough
    }
  }

  static double Dot(const mlVector3D& a, const mlVector3D& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
  // Powers as the programs take them, through the float's bit pattern:
  // bits(x^p) ~ (1 - p) bits(1.0) + p bits(x).
  static float FastPow(float x, float p) {
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    const float b = (1.0f - p) * 1065353216.0f + p * float(bits);
    const uint32_t out = uint32_t(int32_t(b));
    float f;
    std::memcpy(&f, &out, 4);
    return f;
  }
  // v (v.v)^-1/2, zero left as it is.
  static mlVector3D Unit(const mlVector3D& v) {
    const float d = float(Dot(v, v));
    return d > 0.0f ? v * FastPow(d, -0.5f) : v;
  }
  static mlVector3D Light() {
    const mlVector4D& c = g_lightState.cameraDirection;
    return mlVector3D(c.x, c.y, c.z);
  }
  // The Blinn highlight: (n.h)^p with h halfway between light and eye.
  static double Highlight(const mlVector3D& n, const mlVector3D& p, const mlVector3D& eye, const mlVector3D& l,
                          float power, double scale) {
    const mlVector3D h = Unit(l + Unit(eye - p));
    const float nh = float(Dot(n, h));
    return nh > 0.0f ? scale * FastPow(nh, power) : 0.0;
  }

  std::map<Key, mlVector3D> m_normal;
  int m_vertices = 0;
  z8Restore restore;
};

TEST_F(TestCarLightingTest, LibraryDiffuseOverTransposedNormals) {
  Run({"DefaultLighting", "DefaultTransformClip"}, false);
  const qlColor& l = g_lightState.lightColour;
  const qlColor& m = g_materialState;
  const double scale[3] = {128.0 * l.r * m.r, 128.0 * l.g * m.g, 128.0 * l.b * m.b};
  ForEachVertex([&](const LitVertex& v, const mlVector3D& n, const mlVector3D&) {
    // n . (L x 2nd factor) + ambient, unclamped.
    const double i = Dot(n, Light()) * g_lightState.renderValue6 + g_lightState.renderValue5;
    for (int f = 0; f < 3; ++f) EXPECT_NEAR(i * scale[f], v.colour[f], 1.0) << f;
  });
}

TEST_F(TestCarLightingTest, LibraryQuadricOverTransposedNormals) {
  // Red 0.25 + 0.5 x, green 0.5 z², blue 0.25 + 0.25 xy (world = camera = model axes).
  g_worldToCamera = mlMatrix4x4Identity;
  g_materialState = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  for (qlColor& c : g_qlLightQuadricContext.coefficient) c = qlColor(0.0f, 0.0f, 0.0f, 0.0f);
  g_qlLightQuadricContext.coefficient[0] = qlColor(0.25f, 0.0f, 0.25f, 1.0f);
  g_qlLightQuadricContext.coefficient[1] = qlColor(0.5f, 0.0f, 0.0f, 0.0f);
  g_qlLightQuadricContext.coefficient[6] = qlColor(0.0f, 0.5f, 0.0f, 0.0f);
  g_qlLightQuadricContext.coefficient[7] = qlColor(0.0f, 0.0f, 0.25f, 0.0f);
  Run({"DiffuseLightingQuadric", "DefaultTransformClip"}, false);
  ForEachVertex([&](const LitVertex& v, const mlVector3D& n, const mlVector3D&) {
    const double want[3] = {128 * (0.25 + 0.5 * n.x), 128 * 0.5 * n.z * n.z, 128 * (0.25 + 0.25 * n.x * n.y)};
    for (int f = 0; f < 3; ++f) EXPECT_NEAR(want[f], v.colour[f], 1.0) << f;
  });
}

TEST_F(TestCarLightingTest, RaceDiffuseAndSpecularOverDirectNormals) {
  const qlColor& l = g_lightState.lightColour;
  const qlColor& m = g_materialState;
  // The modulated colour: material x light x 2nd factor x 128.
  const double c[3] = {128.0 * m.r * l.r * g_lightState.renderValue6, 128.0 * m.g * l.g * g_lightState.renderValue6,
                       128.0 * m.b * l.b * g_lightState.renderValue6};
  Run({"DiffuseLighting", "DefaultTransformClip"}, true);
  ForEachVertex([&](const LitVertex& v, const mlVector3D& n, const mlVector3D&) {
    const double i = std::max(0.0, Dot(n, Light())) + g_lightState.renderValue5;
    for (int f = 0; f < 3; ++f) EXPECT_NEAR(i * c[f], v.colour[f], 1.0) << f;
  });

  reShader_SpecularLighting::s_power = 6.0f;
  reShader_SpecularLighting::s_colour = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  const double scale = 128.0 * qlColorManager::ConvertRGBToIntensity(reShader_SpecularLighting::s_colour);
  ASSERT_GT(scale, 64.0);
  Run({"SpecularLighting", "DefaultTransformClip"}, true);
  const mlVector3D eye(0.0f, 0.0f, -8.0f);  // the camera in model space
  int highlit = 0;
  ForEachVertex([&](const LitVertex& v, const mlVector3D& n, const mlVector3D& p) {
    const double i = std::max(0.0, Dot(n, Light())) + g_lightState.renderValue5;
    const double h = Highlight(n, p, eye, Light(), 6.0, scale);
    highlit += h > 8.0;
    for (int f = 0; f < 3; ++f) EXPECT_NEAR(i * c[f] + h, v.colour[f], 1.5) << f;
  });
  EXPECT_GT(highlit, 10) << "corners facing the half vector";
}

// The fast-car context as the list leaves it: the model turned a quarter
// about z in the world, the camera in model space, the light, a material,
// reflection and specular terms, the light colour with its ambient.
void SetFastCarContext() {
  auto set = [](uint32_t qw, float x, float y, float z, float w) {
    vu1SetFloat(qw, 0, x);
    vu1SetFloat(qw, 1, y);
    vu1SetFloat(qw, 2, z);
    vu1SetFloat(qw, 3, w);
  };
  set(c_reVU1_ModelToWorld, 0.0f, 1.0f, 0.0f, 0.0f);
  set(c_reVU1_ModelToWorld + 1, -1.0f, 0.0f, 0.0f, 0.0f);
  set(c_reVU1_ModelToWorld + 2, 0.0f, 0.0f, 1.0f, 0.0f);
  set(c_reVU1_CameraInModel, 6.0f, -3.0f, 4.0f, 1.0f);
  set(c_reVU1_LightInModel, 0.48f, 0.6f, -0.64f, 0.0f);
  set(c_reVU1_Material, 100.0f, 80.0f, 60.0f, 128.0f);
  set(c_reVU1_Reflection, 0.75f, 0.25f, 0.5f, 1.0f);
  set(c_reVU1_Specular, reFastPowerConstant(8.0f), 8.0f, 0.0f, 64.0f);
  set(c_reVU1_Light, 1.0f, 0.5f, 0.25f, 0.2f);
  set(c_reVU1_InvSqrt, 1598029824.0f, -0.5f, 0.0f, 0.0f);
}

TEST_F(TestCarLightingTest, CarProgramsOverDirectNormalsAndTheFastCarContext) {
  const mlVector3D eye(6.0f, -3.0f, 4.0f), light(0.48f, 0.6f, -0.64f);
  const double material[3] = {100, 80, 60}, lc[3] = {1.0, 0.5, 0.25};
  const auto colour = [&](const mlVector3D& n, const mlVector3D& p, bool highlight, int f) {
    const double h = highlight ? Highlight(n, p, eye, light, 8.0, 64.0) : 0.0;
    return material[f] * (lc[f] * std::max(0.0, Dot(n, light)) + 0.2) + h;
  };
  struct Case {
    const char* stage;
    bool highlight;
  };
  for (const Case& k : {Case{"CarDiffuse", false}, Case{"CarSpecular", true}}) {
    SCOPED_TRACE(k.stage);
    Run({k.stage, "DefaultTransformClip"}, true, SetFastCarContext);
    int highlit = 0;
    ForEachVertex([&](const LitVertex& v, const mlVector3D& n, const mlVector3D& p) {
      highlit += k.highlight && Highlight(n, p, eye, light, 8.0, 64.0) > 8.0;
      for (int f = 0; f < 3; ++f) EXPECT_NEAR(colour(n, p, false, f), v.colour[f], 1.5) << f;
      // The highlight, not the opacity, in the alpha the highlight texture function adds.
      if (k.highlight)
        EXPECT_NEAR(std::min(255.0, Highlight(n, p, eye, light, 8.0, 64.0)), v.colour[3], 1.5);
      else
        EXPECT_EQ(128, v.colour[3]);
    });
    if (k.highlight) {
      EXPECT_GT(highlit, 10) << "corners facing the half vector";
    }
  }

  // The reflection: the specular colour, the sphere-map coordinates of the
  // eye ray mirrored in the normal and turned into the world, and the
  // Fresnel-weighted reflectivity in the texture w and the alpha.
  Run({"CarReflection", "DefaultTransformClip"}, true, SetFastCarContext);
  ForEachVertex([&](const LitVertex& v, const mlVector3D& n, const mlVector3D& p) {
    for (int f = 0; f < 3; ++f) EXPECT_NEAR(colour(n, p, true, f), v.colour[f], 1.5) << f;
    const mlVector3D e = Unit(p - eye);
    const mlVector3D r = e - n * float(2.0 * Dot(n, e));
    const mlVector3D w(-r.y, r.x, r.z);  // a quarter turn about z
    const double m = FastPow(float(double(w.x) * w.x + double(w.y) * w.y + (w.z + 1.0) * (w.z + 1.0)) + 1e-6f, -0.5f);
    EXPECT_NEAR(0.5 + 0.5 * w.x * m, v.tex[0], 0.002);
    EXPECT_NEAR(0.5 + 0.5 * w.y * m, v.tex[1], 0.002);
    const double reflect = 0.75 * (0.25 + 0.75 * (1.0 - std::max(0.0, -Dot(n, e))));
    EXPECT_NEAR(reflect, v.tex[3], 0.002);
    EXPECT_NEAR(128.0 * reflect, v.colour[3], 1.0);
  });
}

}  // namespace
