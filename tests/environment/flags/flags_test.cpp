// Crowd flags: the flag file's count and textures, the flick book's shader
// stages, placing flags on the
// crowd points, the quadtree over them, thinning in the rain (only out of
// view) and the 300 m limit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

#include "environment/GX_Crowd.h"
#include "environment/GX_CrowdFlags.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_Viewport.h"
#include "platform/hostfs/pf_hostfs.h"
#include "racerender/RE_EnvironmentLink.h"
#include "shell/SH_GameConfig.h"
#include "z8_restore.h"

namespace {

class SkyLink : public reEnvironmentLink {
 public:
  float GetSkyState() const override { return sky; }
  float GroundWetness() const override { return 0.0f; }
  bool IsDry() const override { return true; }
  float GetRainIntensity() const override { return 0.0f; }
  mlVector3D GetWindDirection() const override { return mlVector3D(1.0f, 0.0f, 0.0f); }
  float GetDaylightFactor() const override { return 1.0f; }
  float GetCarReflectivityFactor() const override { return 1.0f; }
  qlSceneNode* GetSkyNode() const override { return nullptr; }
  void Initialise(qlSceneNode*) override {}
  float sky = 0.0f;
};

class RecordingList : public qlDisplayList {
 public:
  void Clear() override { added.clear(); }
  void Add(qlSceneNode& node, const mlMatrix3x4&, uint32_t) override { added.push_back(&node); }
  void Render() override {}
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return int(added.size()); }
  std::vector<qlSceneNode*> added;
};

// A flick book of plain frames with a unit sphere.
gxFlickAnimationPrototype* Book(int frames) {
  gxFlickAnimationPrototype* p = new gxFlickAnimationPrototype;
  for (int i = 0; i < frames; ++i) p->AddFrame(new qlSceneNode);
  p->SetBoundingVolumeTree(qlBoundingVolume(mlVector3D(), 1.0f));
  return p;
}

std::vector<gxCrowdFlag*> Flags(qlSceneNode* group) {
  std::vector<gxCrowdFlag*> out;
  for (qlSceneNode* n = group; n; n = qlSceneUtil::GetNextInTreeTraversal(group, n))
    if (gxCrowdFlag* f = dynamic_cast<gxCrowdFlag*>(n)) out.push_back(f);
  return out;
}

class FlagTest : public testing::Test {
 protected:
  void SetUp() override {
    restore(qlSceneTraversalInfo::s_current_traversal_info);
    reEnvironmentLink::Install(&sky);
    lists[0] = &list;
  }
  void TearDown() override { reEnvironmentLink::Uninstall(&sky); }
  // Flags over the given points, the camera space the world (looking along +z).
  gxCrowdFlagManager* Place(const std::vector<mlVector3D>& at, int count) {
    points.SetPoints(at);
    manager.reset(new gxCrowdFlagManager(zorString("/nonexistent")));
    manager->SetFlagCount(count);
    manager->SetPrototype(Book(24));
    manager->PlaceFlags(&points);
    return manager.get();
  }
  // Camera space from the world: x is depth, y across, z up.
  void Cull(bool xForward = false) {
    qlCamera camera;
    qlViewport viewport;
    qlSceneTraversalInfo info(lists, 1, viewport, 0u, 0u, camera);
    info.PushMatrix();
    info.CurrentMatrix() = xForward ? mlMatrix3x4(mlVector3D(0, 0, 1), mlVector3D(1, 0, 0), mlVector3D(0, 1, 0),
                                                  mlVector3D(0, 0, 0, 1))
                                    : mlMatrix3x4(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1),
                                                  mlVector3D(0, 0, 0, 1));
    info.m_frustum.m_near = 1.0f;
    info.m_frustum.m_far = 1000.0f;
    info.m_frustum.m_horizontalC = info.m_frustum.m_horizontalS = 0.70710677f;
    info.m_frustum.m_verticalC = info.m_frustum.m_verticalS = 0.70710677f;
    info.m_frustum.m_pixelSize = 0.0f;
    qlSceneTraversalInfo::SetTraversalInfo(info);
    list.Clear();
    manager->Cull();
    EXPECT_EQ(info.m_frustum.m_far, 1000.0f);  // put back for the rest of the scene
    qlSceneTraversalInfo::s_current_traversal_info = nullptr;
  }
  SkyLink sky;
  RecordingList list;
  qlDisplayList* lists[1] = {nullptr};
  reCrowdPoints points{zorString("/nonexistent")};
  std::unique_ptr<gxCrowdFlagManager> manager;
  z8Restore restore;
};

TEST(CrowdFlagFile, CountClampedAndNamesRoundTrip) {
  EXPECT_EQ(gxCrowdFlagManager::ClampFlagCount(400), 360);
  EXPECT_EQ(gxCrowdFlagManager::ClampFlagCount(-5), 0);
  EXPECT_EQ(gxCrowdFlagManager::ClampFlagCount(200), 200);

  // What the data holds: a count over the limit, one variant left unset.
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    int count = 9999;
    zorString names[6] = {"flag_a", "flag_b", "", "flag_d", "flag_e", "flag_f"};
    gxSerialiseCrowdFlags(s, &count, names);
  }
  const std::string oldRoot = pfDataRoot();
  const bool oldMedia = g_zorUseFinalMedia;
  const std::string root = std::string(Z8_BINARY_DIR) + "/environment_flags";
  mkdir(root.c_str(), 0777);
  std::ofstream(root + "/CrowdFlags.txt") << out.Text();
  pfSetDataRoot(root.c_str());
  g_zorUseFinalMedia = false;
  bqDirectory::ResetForTesting();
  {
    gxCrowdFlagManager m{zorString("")};
    EXPECT_EQ(m.GetFlagCount(), 360);
    EXPECT_STREQ(m.GetTextureName(1).c_str(), "flag_b");
    EXPECT_TRUE(m.GetTextureName(2).empty());
    EXPECT_STREQ(m.GetTextureName(5).c_str(), "flag_f");
  }
  pfSetDataRoot(oldRoot.c_str());
  g_zorUseFinalMedia = oldMedia;
  bqDirectory::ResetForTesting();

  // No file: every flag, the built-in designs.
  gxCrowdFlagManager none{zorString("/nonexistent")};
  EXPECT_EQ(none.GetFlagCount(), 360);
  EXPECT_STREQ(none.GetTextureName(0).c_str(), gxCrowdFlagManager::c_builtInTextures[0]);
  EXPECT_EQ(none.GetPrototype(), nullptr);  // no flick book on this disc
}

// Shader block n is the n-th chain of stages asked for (counted from 1).
class StageDevice : public qlRenderDeviceBase {
 public:
  void SetShader(int slot, qlShader* s) override { stages[slot & 3] = s; }
  uint32_t GetShaderBlock() override {
    chains.push_back(std::vector<qlShader*>(stages, stages + 4));
    return uint32_t(chains.size());
  }
  qlShader* stages[4] = {};
  std::vector<std::vector<qlShader*>> chains;
};

class PlainGeometry : public qlGeometrySet {
 public:
  void GetDescription(qlGeometryDescription&) override {}
};

TEST(CrowdFlagShader, EveryFrameTakesTheConstantMaterialChain) {
  z8Restore restore;
  restore(qlRenderDeviceBase::s_instance);
  restore(shGameConfig::s_instance);
  restore(qlGeometrySet::s_activeShaderBlock);
  StageDevice device;
  qlRenderDeviceBase::s_instance = &device;
  qlShader* material = new qlShader;
  qlShader* clip = new qlShader;
  qlShader* dual = new qlShader;
  qlxMicrocodeShaderManager::RegisterShaderInstance(qlShaderName_ConstantMaterial, material, 40);
  qlxMicrocodeShaderManager::RegisterShaderInstance(qlShaderName_DefaultTransformClip, clip, 41);
  qlxMicrocodeShaderManager::RegisterShaderInstance(qlShaderName_DualTransform, dual, 42);

  // Two frames, the second with its mesh one level down.
  gxFlickAnimationPrototype* book = new gxFlickAnimationPrototype;
  std::vector<qlGeometrySet*> sets;
  for (int f = 0; f < 2; ++f) {
    qlSceneNode* frame = new qlSceneNode;
    qlSceneNode* holder = frame;
    if (f == 1) {
      holder = new qlSceneNode;
      holder->SetParent(frame, c_qlSceneNodeInsertTail);
    }
    qlMeshSurface* mesh = new qlMeshSurface;
    for (int e = 0; e < 2; ++e) {
      sets.push_back(new PlainGeometry);
      mesh->AppendElement(qlMaterialDefault, nullptr).SetGeometrySet(sets.back());
    }
    mesh->SetParent(holder, c_qlSceneNodeInsertTail);
    book->AddFrame(frame);
  }
  gxCrowdFlagManager manager{zorString("/nonexistent")};
  manager.SetPrototype(book);
  qlGeometrySet::s_activeShaderBlock = 0;

  const std::vector<std::vector<qlShader*>> chains[] = {
      {{material, clip, nullptr, nullptr}},
      {{material, clip, nullptr, nullptr}, {material, dual, clip, nullptr}}};
  for (int sixty = 0; sixty < 2; ++sixty) {
    shGameConfig config;
    config.m_activeSetting.m_enable60HzRendering = sixty == 1;
    manager.ApplyFlagShader();
    EXPECT_EQ(device.chains, chains[sixty]);
    for (qlGeometrySet* set : sets) EXPECT_EQ(set->GetShaderBlock(0), uint32_t(sixty + 1));
  }
  qlxMicrocodeShaderManager::Shutdown();
}

TEST_F(FlagTest, PlacedFlagsVaryAndTheQuadtreeHoldsThem) {
  std::vector<mlVector3D> at;
  for (int i = 0; i < 40; ++i) at.push_back(mlVector3D(float(i * 9 % 200), float(i * 37 % 150), 5.0f));
  gxCrowdFlagManager* m = Place(at, 200);
  const std::vector<gxCrowdFlag*> flags = Flags(m->GetFlagGroup());
  ASSERT_EQ(flags.size(), 200u);
  EXPECT_EQ(m->GetVisibleCount(), 200);
  // Each flag's place in the placing order shows in its speed; phase,
  // texture and heading follow from it.
  std::vector<int> seen(200, 0);
  for (gxCrowdFlag* f : flags) {
    const int i = int((f->GetSpeed() - 0.8f) / 0.4f * 200.0f + 0.5f);
    ASSERT_GE(i, 0);
    ASSERT_LT(i, 200);
    ++seen[size_t(i)];
    const float t = float(i) / 200.0f;
    EXPECT_NEAR(f->GetTime(), std::min(t * 23.0f, 22.0f), 1e-4f) << i;  // short of the last frame
    EXPECT_EQ(f->GetTextureVariant(), i % 6) << i;
    EXPECT_EQ(f->GetHeading(), &m->GetHeadingTransform(i % 8)) << i;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 200);
  // Every flag lies inside each volume above it, and no branch is empty.
  int deepest = 0;
  for (gxCrowdFlag* f : flags) {
    const mlVector3D p = f->GetPlacement();
    int depth = 0;
    for (qlSceneNode* n = f->GetParent(); n != m; n = n->GetParent(), ++depth)
      EXPECT_TRUE(n->GetBoundingVolumeTree().Contains(qlBoundingVolume(p, 1.0f))) << n->GetName();
    if (depth > deepest) deepest = depth;
  }
  EXPECT_GE(deepest, 2);
  EXPECT_LE(deepest, 6);
  for (qlSceneNode* n = m->GetFlagGroup(); n; n = qlSceneUtil::GetNextInTreeTraversal(m->GetFlagGroup(), n))
    if (!dynamic_cast<gxCrowdFlag*>(n)) {
      EXPECT_NE(n->GetFirstChild(), nullptr);
    }
  // The flick book runs down and wraps by the last frame's index.
  std::vector<float> before;
  for (gxCrowdFlag* f : flags) before.push_back(f->GetTime());
  m->Update();
  for (size_t k = 0; k < flags.size(); ++k) {
    const float want = before[k] - flags[k]->GetSpeed();
    EXPECT_FLOAT_EQ(flags[k]->GetTime(), want < 0.0f ? want + 23.0f : want);
  }
}

TEST_F(FlagTest, RainThinsOnlyFlagsOutOfView) {
  // A crowd in front of the camera and one behind it.
  gxCrowdFlagManager* m = Place({mlVector3D(0, 0, 50), mlVector3D(0, 0, -50)}, 360);
  const std::vector<gxCrowdFlag*> flags = Flags(m->GetFlagGroup());
  sky.sky = 0.3f;
  m->Update();
  EXPECT_EQ(m->GetTargetCount(), 360);
  Cull();
  int inView = 0;
  for (gxCrowdFlag* f : flags) inView += f->GetInViewCount() > 0;
  ASSERT_GT(inView, 100);
  ASSERT_LT(inView, 260);
  EXPECT_EQ(int(list.added.size()), inView);

  sky.sky = 0.525f;
  m->Update();
  EXPECT_EQ(m->GetTargetCount(), 180);
  EXPECT_EQ(m->GetVisibleCount(), inView > 180 ? inView : 180);
  for (gxCrowdFlag* f : flags)
    if (f->GetPlacement().z > 0.0f) {
      EXPECT_TRUE(f->HasAttributes(qlSceneNodeAttribute_VisibleTree));
    }

  // Clear again: flags come back, drawable only once out of view.
  sky.sky = 0.45f;
  Cull();
  m->Update();
  EXPECT_EQ(m->GetVisibleCount(), 360);
  // Full rain: none from 0.6 on; nothing culled any more.
  sky.sky = 0.8f;
  for (int i = 0; i < 2; ++i) m->Update();
  EXPECT_EQ(m->GetVisibleCount(), 0);
  Cull();
  EXPECT_TRUE(list.added.empty());
}

TEST_F(FlagTest, FlagsBeyondThreeHundredMetresAreNeverDrawn) {
  // Crowd points reach only 128 m up or down: depth is along x here.
  gxCrowdFlagManager* m = Place({mlVector3D(250, 0, 2), mlVector3D(350, 0, 2)}, 60);
  Cull(true);
  int near = 0;
  for (gxCrowdFlag* f : Flags(m->GetFlagGroup())) near += f->GetPlacement().x < 300.0f;
  ASSERT_GT(near, 0);
  ASSERT_LT(near, 60);
  EXPECT_EQ(int(list.added.size()), near);
  for (qlSceneNode* n : list.added) EXPECT_LT(static_cast<gxCrowdFlag*>(n)->GetPlacement().x, 300.0f);
}

}  // namespace
