// The animated assets of z8tool mesh-prim played as the game plays them:
// the scene read back, its embedded actor linked and updated. The arm's
// elbow bends with its stream, the flag's tween follows its channel, the
// face takes its shapes, and the arm bent by its stream looks the same
// deformed on the main processor and skinned on VU1 patches.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "anim_test_util.h"
#include "animation/YQ_AnimationChannelShape.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_MeshDevice.h"
#include "graphics/assets/QL_MeshEnvelope.h"
#include "graphics/assets/QL_MeshVertexTween.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QL_AnimationDeviceExtension.h"
#include "graphics/ps2/QL_GeometrySet_Playstation2.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_VU1_Preview.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "tests/z8_golden.h"
#include "tests/z8_run.h"

namespace {

constexpr int c_assetPicture = 128;
// As for the pictures of the figures posed in code: at most 64 pixels with
// a channel more than 8 apart.
constexpr int c_assetChannelTolerance = 8;
constexpr int c_assetPixelsAllowed = 64;

int PixelsApart(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int c = 0; c < 32; c += 8)
      if (std::abs(int(a[i] >> c & 0xFF) - int(b[i] >> c & 0xFF)) > c_assetChannelTolerance) {
        ++n;
        break;
      }
  return n;
}

// Draws the patches into the test's preview.
struct AssetPreviewExtension : qlAnimationDeviceExtension_PlayStation2 {
  explicit AssetPreviewExtension(qlRenderDeviceBase* d) : qlAnimationDeviceExtension_PlayStation2(d) {}
  void LoadMatrixArray(const mlMatrix3x4* const* m, int n) override {
    qlAnimationDeviceExtension_PlayStation2::LoadMatrixArray(m, n);
    if (preview)
      preview->SetChain({"ShaderMeshEnvelope", "ShaderConstantMaterial", "DefaultTransformClip"}, false, model);
  }
  void RenderEnvelopeGeometry(qlGeometrySet* g) override {
    if (preview) preview->Draw(*dynamic_cast<qlPS2GeometrySet*>(g)->GetClient());
  }
  qlVU1Preview* preview = nullptr;
  mlMatrix4x4 model = mlMatrix4x4Identity;
};

AssetPreviewExtension* s_assetExtension = nullptr;

class AnimatedAssetTest : public AnimTest {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    AnimTest::SetUp();
    yqAnimationManager::Startup();
    device = new qlRenderDevice_PlayStation2;
    savedHooks = g_qlAnimationDeviceHooks;
    g_qlAnimationDeviceHooks = {[]() -> qlAnimationDeviceExtension* {
                                  return s_assetExtension = new AssetPreviewExtension(qlRenderDeviceBase::s_instance);
                                },
                                [](qlAnimationDeviceExtension* e) {
                                  delete e;
                                  s_assetExtension = nullptr;
                                }};
  }
  void TearDown() override {
    // Actors first: one may play a set of another scene of the same name.
    for (qlSceneNode* s : scenes) yqDeleteAnimationActors(s);
    for (qlSceneNode* s : scenes) delete s;
    g_qlAnimationDeviceHooks = savedHooks;
    qlMeshEnvelope::s_hardwareAccelerationEnabled = true;
    g_materialState = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
    delete qlTextureArchive::s_instance;
    qlTextureArchive::s_instance = nullptr;
    delete device;
    AnimTest::TearDown();
  }
  // The asset from the tool, read back; actors are linked separately.
  qlSceneNode* Load(const char* kind) {
    // Named after the case too: the cases of this file run side by side.
    const std::string path = std::string(Z8_BINARY_DIR) + "/animated_asset_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + kind + ".qtxt";
    std::string output;
    EXPECT_EQ(0, z8RunTool(std::string("mesh-prim ") + kind + " '" + path + "'", &output)) << output;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    bool binary = false;
    qlSceneNode* scene = qlSceneFileRead(bytes.str(), &binary);
    EXPECT_NE(nullptr, scene);
    if (scene) scenes.push_back(scene);
    return scene;
  }
  static yqAnimationActor* ActorIn(qlSceneNode* scene) {
    for (qlSceneNode* n = scene; n; n = qlSceneUtil::GetNextInTreeTraversal(scene, n))
      if (yqAnimationActor* a = dynamic_cast<yqAnimationActor*>(n)) return a;
    return nullptr;
  }
  // Update with no mesh device: only the animation and the deformation run.
  static void Quietly(const std::function<void()>& f) {
    qlMeshDevice* saved = g_qlMeshDevice;
    g_qlMeshDevice = nullptr;
    f();
    g_qlMeshDevice = saved;
  }

  qlRenderDevice_PlayStation2* device = nullptr;
  qlAnimationDeviceHooks savedHooks = {};
  std::vector<qlSceneNode*> scenes;
};

TEST_F(AnimatedAssetTest, StreamsAndShapeChannelsDriveTheActorsMeshes) {
  qlSceneNode* arm = Load("arm");
  qlSceneNode* flag = Load("flag");
  qlSceneNode* face = Load("face");
  ASSERT_TRUE(arm && flag && face);
  yqAnimationManager::BuildEmbeddedActors();
  EXPECT_TRUE(Reports().empty()) << Reports()[0];
  yqAnimationActor* armActor = ActorIn(arm);
  yqAnimationActor* flagActor = ActorIn(flag);
  yqAnimationActor* faceActor = ActorIn(face);
  ASSERT_TRUE(armActor && flagActor && faceActor);
  for (yqAnimationActor* a : {armActor, flagActor, faceActor}) a->SetAlwaysApply(true);
  Quietly([] { yqAnimationManager::Update(0.5f); });

  // Half a second: the elbow at 30 degrees, the flag halfway, the face half-smiling.
  const qlSceneNode* elbow = FindIn(*armActor, "elbow");
  ASSERT_NE(nullptr, elbow);
  EXPECT_NEAR(0.2588190f, elbow->GetOrientation().z, 1e-5f);
  qlMeshVertexTween* tween = dynamic_cast<qlMeshVertexTween*>(FindIn(*flagActor, "flag"));
  ASSERT_NE(nullptr, tween);
  EXPECT_EQ(0, tween->GetKeyIndex());
  EXPECT_FLOAT_EQ(0.5f, tween->GetFraction());
  qlMeshVertexBlend* blend = dynamic_cast<qlMeshVertexBlend*>(FindIn(*faceActor, "face"));
  ASSERT_NE(nullptr, blend);
  EXPECT_EQ(1, blend->GetBlendCount()) << "between no shape and the smile";
  Quietly([blend] { blend->Render(); });
  qlVertexIterator<mlVector3D> p;
  blend->GetVertexSet()->LockPosition(qlVertexSet::Read, 0, 24, p);
  EXPECT_FLOAT_EQ(-1.0f + 0.5f * 0.4f, p[0].y);
  blend->GetVertexSet()->Unlock();
}

TEST_F(AnimatedAssetTest, ArmBentByItsStreamLooksAlikeOnBothPaths) {
  qlSceneNode* cpu = Load("arm");
  qlSceneNode* vu1 = Load("arm");
  ASSERT_TRUE(cpu && vu1);
  yqAnimationManager::BuildEmbeddedActors();
  yqAnimationActor* cpuActor = ActorIn(cpu);
  yqAnimationActor* vu1Actor = ActorIn(vu1);
  qlMeshEnvelope* cpuSkin = dynamic_cast<qlMeshEnvelope*>(FindIn(*cpuActor, "armSkin"));
  qlMeshEnvelope* vu1Skin = dynamic_cast<qlMeshEnvelope*>(FindIn(*vu1Actor, "armSkin"));
  ASSERT_TRUE(cpuSkin && vu1Skin);
  // Each copy binds to its own actor's bones in the pose it was made in.
  qlSceneOptimiser::Optimise(cpuSkin, 0, nullptr);
  qlSceneOptimiser::Optimise(vu1Skin, 0x2, nullptr);
  ASSERT_NE(nullptr, vu1Skin->GetPatches());
  for (yqAnimationActor* a : {cpuActor, vu1Actor}) a->SetAlwaysApply(true);
  Quietly([] { yqAnimationManager::Update(1.0f); });  // the whole bend

  const mlMatrix4x4 model(mlVector4D(1, 0, 0, 0), mlVector4D(0, 1, 0, 0), mlVector4D(0, 0, 1, 0),
                          mlVector4D(-1.4f, -0.9f, 6.0f, 1.0f));
  g_materialState = qlColor(0.3f, 0.7f, 0.9f, 1.0f);
  qlMeshEnvelope::s_hardwareAccelerationEnabled = false;
  Quietly([cpuSkin] { cpuSkin->Render(); });
  std::vector<uint32_t> software;
  {
    qlVU1Preview preview(c_assetPicture);
    qlGeometrySet* set = device->CreateGeometrySet(*cpuSkin->GetVertexSet(), *cpuSkin->GetElement(0).GetFaceSet(),
                                                   qlGeometrySetInfo());
    preview.SetChain({"ShaderConstantMaterial", "DefaultTransformClip"}, false, model);
    preview.Draw(*dynamic_cast<qlPS2GeometrySet*>(set)->GetClient());
    software = preview.Finish();
    device->DeleteGeometrySet(set);
  }
  qlMeshEnvelope::s_hardwareAccelerationEnabled = true;
  std::vector<uint32_t> hardware;
  {
    qlVU1Preview preview(c_assetPicture);
    s_assetExtension->preview = &preview;
    s_assetExtension->model = model;
    Quietly([vu1Skin] { vu1Skin->Render(); });
    s_assetExtension->preview = nullptr;
    hardware = preview.Finish();
  }
  EXPECT_LE(PixelsApart(software, hardware), c_assetPixelsAllowed);
  // The forearm is raised: lit pixels in the top half of the picture.
  int raised = 0;
  for (int i = 0; i < c_assetPicture * c_assetPicture / 2; ++i) raised += hardware[size_t(i)] != hardware[0];
  EXPECT_GT(raised, 100);
  z8ExpectGolden("anim_arm_bent_by_stream", hardware, c_assetPicture, c_assetPicture);
}

}  // namespace
