// The skinned arm and the cloth flag of z8tool mesh-prim (the figures
// without their animation), written and read back as scene text and drawn
// twice: deformed on the main processor and compiled as
// plain geometry, and on VU1 through the envelope patches and the tween
// pairs. The two pictures of each agree but for a few edge pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/ML_Quaternion.h"
#include "graphics/assets/QLX_AnimatedPrimitives.h"
#include "graphics/assets/QL_MeshDevice.h"
#include "graphics/assets/QL_MeshEnvelope.h"
#include "graphics/assets/QL_MeshVertexTween.h"
#include "graphics/ps2/QL_AnimationDeviceExtension.h"
#include "graphics/ps2/QL_GeometrySet_Playstation2.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_Shader_Material.h"
#include "graphics/ps2/QL_VU1_Preview.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "mesh_test_util.h"
#include "tests/z8_golden.h"

namespace {

constexpr int c_pictureSize = 128;
// A pixel differs when a channel differs by more than 8; the two paths
// round differently only along edges.
constexpr int c_channelTolerance = 8;
constexpr int c_differingPixelsAllowed = 64;

int DifferingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int c = 0; c < 32; c += 8)
      if (std::abs(int(a[i] >> c & 0xFF) - int(b[i] >> c & 0xFF)) > c_channelTolerance) {
        ++n;
        break;
      }
  return n;
}

mlMatrix4x4 At(float x, float y, float z) {
  mlMatrix4x4 m = mlMatrix4x4Identity;
  m[3] = mlVector4D(x, y, z, 1.0f);
  return m;
}

// The console extension, drawing into the test's preview: each draw call
// sets the chain (after the bone matrices or tween fraction it uploads)
// and appends the compiled packet.
struct PreviewExtension : qlAnimationDeviceExtension_PlayStation2 {
  explicit PreviewExtension(qlRenderDeviceBase* d) : qlAnimationDeviceExtension_PlayStation2(d) {}
  void LoadMatrixArray(const mlMatrix3x4* const* m, int n) override {
    qlAnimationDeviceExtension_PlayStation2::LoadMatrixArray(m, n);
    preview->SetChain({"ShaderMeshEnvelope", colourStage, "DefaultTransformClip"}, false, model);
  }
  void RenderEnvelopeGeometry(qlGeometrySet* g) override { Draw(g); }
  void RenderVertexTweenGeometry(qlGeometrySet* g, float alpha) override {
    qlShader_MeshVertexTween::SetTweenAlpha(alpha);
    preview->SetChain({"ShaderMeshVertexTween", "ShaderConstantMaterial", "DefaultTransformClip"}, false, model);
    Draw(g);
  }
  void Draw(qlGeometrySet* g) {
    qlPS2GeometrySet* set = dynamic_cast<qlPS2GeometrySet*>(g);
    ASSERT_NE(nullptr, set);
    preview->Draw(*set->GetClient());
    ++draws;
  }
  qlVU1Preview* preview = nullptr;
  mlMatrix4x4 model = mlMatrix4x4Identity;
  const char* colourStage = "ShaderConstantMaterial";
  int draws = 0;
};

PreviewExtension* s_preview = nullptr;

class AnimatedMeshGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    zorMemoryManager_Startup();
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    device = new qlRenderDevice_PlayStation2;
    savedHooks = g_qlAnimationDeviceHooks;
    g_qlAnimationDeviceHooks = {[]() -> qlAnimationDeviceExtension* {
                                  return s_preview = new PreviewExtension(qlRenderDeviceBase::s_instance);
                                },
                                [](qlAnimationDeviceExtension* e) {
                                  delete e;
                                  s_preview = nullptr;
                                }};
    g_materialState = qlColor(0.9f, 0.6f, 0.2f, 1.0f);
    savedLight = g_lightState;
  }
  void TearDown() override {
    g_qlAnimationDeviceHooks = savedHooks;
    qlMeshEnvelope::s_hardwareAccelerationEnabled = true;
    qlMeshVertexTween::s_hardwareAccelerationEnabled = true;
    g_materialState = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
    g_lightState = savedLight;
    delete device;
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }
  // The figure through a scene file's text form.
  static std::string Asset(const char* kind) {
    qlSceneNode* node = !std::strcmp(kind, "arm")    ? qlxAnimatedPrimitives::CreateArm()
                        : !std::strcmp(kind, "flag") ? static_cast<qlSceneNode*>(qlxAnimatedPrimitives::CreateFlag())
                                                     : static_cast<qlSceneNode*>(qlxAnimatedPrimitives::CreateFace());
    bool ok = false;
    const std::string text = qlSceneFileWrite(*node, false, &ok);
    EXPECT_TRUE(ok);
    delete node;
    return text;
  }
  static qlSceneNode* Read(const std::string& bytes) {
    bool binary = false;
    return qlSceneFileRead(bytes, &binary);
  }
  // The mesh's current vertex set compiled as plain geometry and drawn flat.
  std::vector<uint32_t> DrawPlain(qlMeshSurface& mesh, const mlMatrix4x4& model,
                                  const char* colourStage = "ShaderConstantMaterial") {
    qlVU1Preview preview(c_pictureSize);
    qlGeometrySet* set =
        device->CreateGeometrySet(*mesh.GetVertexSet(), *mesh.GetElement(0).GetFaceSet(), qlGeometrySetInfo());
    preview.SetChain({colourStage, "DefaultTransformClip"}, false, model);
    preview.Draw(*dynamic_cast<qlPS2GeometrySet*>(set)->GetClient());
    std::vector<uint32_t> px = preview.Finish();
    device->DeleteGeometrySet(set);
    return px;
  }
  // Render() with no mesh device: the deformation alone, nothing drawn.
  static void Deform(qlSceneNode& node) {
    qlMeshDevice* saved = g_qlMeshDevice;
    g_qlMeshDevice = nullptr;
    node.Render();
    g_qlMeshDevice = saved;
  }
  // Render() on the hardware path into a fresh preview.
  static std::vector<uint32_t> DrawThroughExtension(qlSceneNode& node, const mlMatrix4x4& model) {
    qlVU1Preview preview(c_pictureSize);
    s_preview->preview = &preview;
    s_preview->model = model;
    Deform(node);
    s_preview->preview = nullptr;
    return preview.Finish();
  }

  qlRenderDevice_PlayStation2* device = nullptr;
  qlAnimationDeviceHooks savedHooks = {};
  qlPS2Internal_LightState savedLight = {};
};

TEST_F(AnimatedMeshGolden, ArmBentOnTheMainProcessorAndOnVU1Patches) {
  const std::string bytes = Asset("arm");
  qlSceneNode* cpu = Read(bytes);
  qlSceneNode* vu1 = Read(bytes);
  ASSERT_NE(nullptr, cpu);
  ASSERT_NE(nullptr, vu1);
  qlMeshEnvelope* cpuSkin = dynamic_cast<qlMeshEnvelope*>(cpu->FindNode("armSkin"));
  qlMeshEnvelope* vu1Skin = dynamic_cast<qlMeshEnvelope*>(vu1->FindNode("armSkin"));
  ASSERT_NE(nullptr, cpuSkin);
  ASSERT_NE(nullptr, vu1Skin);
  ASSERT_NE(nullptr, s_preview);
  // Bound in the pose they were made in; the hardware one gets its patches.
  qlSceneOptimiser::Optimise(cpuSkin, 0, nullptr);
  qlSceneOptimiser::Optimise(vu1Skin, 0x2, nullptr);
  ASSERT_NE(nullptr, vu1Skin->GetPatches());
  EXPECT_EQ(3u, (*vu1Skin->GetPatches())[0].patches.size()) << "shoulder, both, elbow";
  EXPECT_EQ(nullptr, vu1Skin->GetVertexSet());
  for (qlSceneNode* root : {cpu, vu1})
    root->FindNode("elbow")->SetOrientation(mlQuaternion(mlAxis_Z, 1.0f));

  const mlMatrix4x4 model = At(-1.4f, -0.9f, 6.0f);
  qlMeshEnvelope::s_hardwareAccelerationEnabled = false;
  Deform(*cpuSkin);
  const std::vector<uint32_t> software = DrawPlain(*cpuSkin, model);
  qlMeshEnvelope::s_hardwareAccelerationEnabled = true;
  const std::vector<uint32_t> hardware = DrawThroughExtension(*vu1Skin, model);
  EXPECT_EQ(3, s_preview->draws);
  EXPECT_LE(DifferingPixels(software, hardware), c_differingPixelsAllowed);
  // Unbent, the arm looks otherwise.
  qlSceneNode* straight = Read(bytes);
  EXPECT_GT(DifferingPixels(hardware, DrawPlain(*dynamic_cast<qlMeshEnvelope*>(straight->FindNode("armSkin")), model)),
            c_differingPixelsAllowed);
  delete straight;
  z8ExpectGolden("mesh_arm_bent", hardware, c_pictureSize, c_pictureSize);
  delete cpu;
  delete vu1;
}

TEST_F(AnimatedMeshGolden, LitArmTurnedOutOfPlaneOnVU1MatchesTheMainProcessor) {
  // The elbow turns about y, so the forearm's skinned normals face another
  // way and the diffuse light after the envelope shades the two halves
  // differently (either way round: the light comes from the side); every
  // vertex's normal must reach it in its own lane.
  g_lightState.cameraDirection = mlVector4D(0.8f, 0.0f, 0.6f, 0.0f);
  g_lightState.lightColour = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  g_lightState.renderValue5 = 0.5f;
  g_lightState.renderValue6 = 0.5f;
  const std::string bytes = Asset("arm");
  qlSceneNode* cpu = Read(bytes);
  qlSceneNode* vu1 = Read(bytes);
  qlSceneNode* straight = Read(bytes);
  ASSERT_NE(nullptr, cpu);
  ASSERT_NE(nullptr, vu1);
  ASSERT_NE(nullptr, straight);
  qlMeshEnvelope* cpuSkin = dynamic_cast<qlMeshEnvelope*>(cpu->FindNode("armSkin"));
  qlMeshEnvelope* vu1Skin = dynamic_cast<qlMeshEnvelope*>(vu1->FindNode("armSkin"));
  qlMeshEnvelope* straightSkin = dynamic_cast<qlMeshEnvelope*>(straight->FindNode("armSkin"));
  ASSERT_NE(nullptr, cpuSkin);
  ASSERT_NE(nullptr, vu1Skin);
  ASSERT_NE(nullptr, straightSkin);
  ASSERT_NE(nullptr, s_preview);
  qlSceneOptimiser::Optimise(cpuSkin, 0, nullptr);
  qlSceneOptimiser::Optimise(vu1Skin, 0x2, nullptr);
  qlSceneOptimiser::Optimise(straightSkin, 0x2, nullptr);
  ASSERT_NE(nullptr, vu1Skin->GetPatches());
  for (qlSceneNode* root : {cpu, vu1}) root->FindNode("elbow")->SetOrientation(mlQuaternion(mlAxis_Y, 0.9f));

  const mlMatrix4x4 model = At(-1.4f, -0.9f, 6.0f);
  s_preview->colourStage = "DefaultLighting";
  qlMeshEnvelope::s_hardwareAccelerationEnabled = false;
  Deform(*cpuSkin);
  const std::vector<uint32_t> software = DrawPlain(*cpuSkin, model, "DefaultLighting");
  qlMeshEnvelope::s_hardwareAccelerationEnabled = true;
  const std::vector<uint32_t> hardware = DrawThroughExtension(*vu1Skin, model);
  const std::vector<uint32_t> unbent = DrawThroughExtension(*straightSkin, model);
  EXPECT_LE(DifferingPixels(software, hardware), c_differingPixelsAllowed);
  EXPECT_GT(DifferingPixels(hardware, unbent), c_differingPixelsAllowed);
  // The light stage ran: lit, the arm is not the flat material colour.
  const std::vector<uint32_t> flat = DrawPlain(*cpuSkin, model);
  EXPECT_GT(DifferingPixels(software, flat), c_differingPixelsAllowed);
  z8ExpectGolden("mesh_arm_lit", hardware, c_pictureSize, c_pictureSize);
  delete cpu;
  delete vu1;
  delete straight;
}

TEST_F(AnimatedMeshGolden, FlagHalfwayOnVU1MatchesTheMainProcessorsTween) {
  const std::string bytes = Asset("flag");
  qlMeshVertexTween* cpu = dynamic_cast<qlMeshVertexTween*>(Read(bytes));
  qlMeshVertexTween* vu1 = dynamic_cast<qlMeshVertexTween*>(Read(bytes));
  ASSERT_NE(nullptr, cpu);
  ASSERT_NE(nullptr, vu1);
  ASSERT_EQ(2, cpu->GetKeyCount());
  qlSceneOptimiser::Optimise(vu1, 0x2, nullptr);
  ASSERT_NE(nullptr, vu1->GetTweenGeometry(0, 0));
  cpu->SetShapeValue(0.5f);
  vu1->SetShapeValue(0.5f);

  const mlMatrix4x4 model = At(0.0f, 0.0f, 6.0f);
  qlMeshVertexTween::s_hardwareAccelerationEnabled = false;
  Deform(*cpu);
  const std::vector<uint32_t> software = DrawPlain(*cpu, model);
  qlMeshVertexTween::s_hardwareAccelerationEnabled = true;
  const std::vector<uint32_t> hardware = DrawThroughExtension(*vu1, model);
  EXPECT_EQ(1, s_preview->draws);
  EXPECT_LE(DifferingPixels(software, hardware), c_differingPixelsAllowed);
  z8ExpectGolden("mesh_flag_half", hardware, c_pictureSize, c_pictureSize);
  delete cpu;
  delete vu1;
}

}  // namespace

namespace {

TEST_F(AnimatedMeshGolden, FaceReadsBackAsABlendItsShapesMove) {
  qlSceneNode* root = Read(Asset("face"));
  qlMeshVertexBlend* face = dynamic_cast<qlMeshVertexBlend*>(root);
  ASSERT_NE(nullptr, face);
  ASSERT_NE(nullptr, face->GetNeutralVertexSet()) << "built when read";
  ASSERT_EQ(25, face->GetVertexSet()->GetVertexCount());
  std::vector<qlVertexSet*> shapes = qlxAnimatedPrimitives::CreateFaceShapes();
  face->AddVertexBlend(shapes[0], 1.0f);
  face->AddVertexBlend(shapes[1], 0.5f);
  Deform(*face);
  qlVertexIterator<mlVector3D> p;
  face->GetVertexSet()->LockPosition(qlVertexSet::Read, 0, 24, p);
  EXPECT_FLOAT_EQ(-0.6f, p[0].y);   // a mouth corner lifted by 0.4
  EXPECT_FLOAT_EQ(-1.0f, p[2].y);   // the middle of the mouth stays
  EXPECT_FLOAT_EQ(1.15f, p[24].y);  // brows at half weight
  face->GetVertexSet()->Unlock();
  delete root;
  for (qlVertexSet* s : shapes) s->Release();
}

}  // namespace
