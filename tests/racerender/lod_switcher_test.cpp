// Levels of detail: the switcher's level from a distance value, merged
// detail runs on mesh surfaces and what a detail behaviour draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/assets/QL_MeshDevice.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "racerender/RE_LODSwitcher.h"
#include "z8_restore.h"

namespace {

// Records which state blocks are made current; each block is an int.
class BlockMeshDevice : public qlMeshDevice {
 public:
  qlVertexSet* CreateVertexSet(int, uint32_t) override { return nullptr; }
  void DeleteVertexSet(qlVertexSet*) override {}
  qlGeometrySet* CreateGeometrySet(qlVertexSet&, qlFaceSet&, const qlGeometrySetInfo&) override { return nullptr; }
  qlGeometrySet* ReadGeometrySet(bqSerialiser&) override { return nullptr; }
  void* CreateStateBlock() override { return nullptr; }
  void DeleteStateBlock(void*) override {}
  void GetStateBlock(void*) override {}
  void SetStateBlock(void* b) override { set.push_back(*static_cast<int*>(b)); }
  void ApplyGeometrySetToStateBlock(void*, qlGeometrySet*) override {}
  bool OptimiseStateBlock(void*, void*) override { return false; }
  void SetMaterial(const qlMaterial&) override {}
  void SetTexture(int, const qlTexture*) override {}
  void RenderGeometrySet(qlGeometrySet&) override {}
  void RenderPrimitive(int, const qlPrimitiveVertex*, int) override {}
  bool GetRenderOption(int) override { return false; }
  void SetRenderOption(int, bool) override {}
  void* SaveDrawPosition() override { return nullptr; }
  void RestoreDrawPosition(void*) override {}
  std::vector<int> set;
};

class LODTest : public testing::Test {
 protected:
  void SetUp() override {
    restore(g_qlMeshDevice)(reMeshDetailElementBehaviour::s_lockedLOD);
    g_qlMeshDevice = &device;
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
  }
  qlMeshSurface* Mesh(const char* name, int count) {
    qlMeshSurface* m = new qlMeshSurface;
    m->SetName(name);
    for (int i = 0; i < count; ++i) m->AppendElement(qlMaterialDefault, nullptr);
    return m;
  }
  // Slot-0 state blocks numbered by element (merging copies elements without
  // their blocks, which the optimiser compiles afterwards).
  void NumberBlocks(qlMeshSurface* m) {
    for (int i = 0; i < m->GetElementCount(); ++i) {
      blocks.push_back(new int(i));
      m->GetElement(i).SetRenderStateBlock(blocks.back(), 0);
    }
  }
  void TearDown() override {
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
    for (int* b : blocks) delete b;
  }
  BlockMeshDevice device;
  z8Restore restore;
  std::vector<int*> blocks;
};

TEST_F(LODTest, LevelFromDistanceValue) {
  reLODSwitcher s;
  s.SetLODCount(7);
  const float start = 1.0f / 7.5f, finish = 1.0f / 75.0f;
  struct Case {
    float x;
    float level;
    float tolerance;
  } cases[] = {
      {finish * 0.5f, 6.0f, 0.0f},          // beyond the finish distance
      {finish * 1.0001f, 6.0f, 1e-3f},      // just nearer: continuous with it
      {start * 1.001f, 0.0f, 0.0f},         // nearer than the start distance
      {start * 0.9999f, 1.0f, 1e-3f},       // just farther: level 1 begins
      // Halfway in x the target fraction is (1 + 0.05) / 2 = 0.525, the first
      // one it exceeds level 2's 0.52.
      {finish + (start - finish) * 0.5f, 2.0f + (0.75f - 0.525f) / (0.75f - 0.52f), 1e-3f},
  };
  for (const Case& c : cases) EXPECT_NEAR(s.CalcLODLevel(c.x), c.level, c.tolerance) << c.x;

  reLODSwitcher single;
  EXPECT_EQ(single.CalcLODLevel(finish * 0.5f), 0.0f);
  EXPECT_EQ(single.CalcLODLevel(start * 2.0f), 0.0f);
}

TEST_F(LODTest, DistancesClampAndLevelsClampWithTheirValue) {
  reLODSwitcher s;
  s.SetLODCount(7);
  s.SetLODStartDistance(0.0f);
  EXPECT_FLOAT_EQ(s.GetLODStartDistance(), 0.01f);
  s.SetLODStartDistance(-4.0f);
  EXPECT_FLOAT_EQ(s.GetLODStartDistance(), 0.01f);
  s.SetLODFinishDistance(60.0f);
  EXPECT_FLOAT_EQ(s.GetLODFinishDistance(), 60.0f);
  s.SetLODLevelValue(2.5f);
  s.SetLODLevel(99);
  EXPECT_EQ(s.GetLODLevel(), 6);
  EXPECT_FLOAT_EQ(s.GetLODLevelValue(), 8.5f);
  s.SetLODLevel(-3);
  EXPECT_EQ(s.GetLODLevel(), 0);
  EXPECT_FLOAT_EQ(s.GetLODLevelValue(), 2.5f);
  const float mine[3] = {1.0f, 0.5f, 0.1f};
  s.SetLODPercents(mine, 3);
  EXPECT_FLOAT_EQ(s.GetLODPercent(1), 0.5f);
  EXPECT_FLOAT_EQ(s.GetLODPercent(3), 0.0f);
}

TEST_F(LODTest, MergedSurfacesDrawTheRunOfTheLevel) {
  // Three levels of one car: a body of 3, 2 and 1 elements, a wheel under it.
  qlSceneNode* levels[3];
  for (int l = 0; l < 3; ++l) {
    levels[l] = new qlSceneNode;
    qlMeshSurface* body = Mesh("Carbody", 3 - l);
    body->SetParent(levels[l], c_qlSceneNodeInsertTail);
    Mesh("FLWhl", 1)->SetParent(body, c_qlSceneNodeInsertTail);
  }
  reLODSwitcher controller;
  controller.SetLODCount(3);
  reMeshDetailManager::CreateController(levels[0], levels + 1, 2, nullptr);
  reMeshDetailManager::AttachController(levels[0], &controller);
  qlMeshSurface* body = qlMeshSurfaceUtil::DynamicCastToMeshSurface(levels[0]->GetFirstChild());
  ASSERT_EQ(body->GetElementCount(), 6);
  auto* b = dynamic_cast<reMeshDetailElementBehaviour*>(body->GetElementBehaviour());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetController(), &controller);
  int first = 0, last = 0;
  ASSERT_TRUE(b->GetDetailElementRange(1, &first, &last));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 4);
  EXPECT_TRUE(body->GetElement(3).GetAttributes() & 32);  // each run's first element marked

  NumberBlocks(body);
  controller.SetLODLevel(1);
  body->Render();
  EXPECT_EQ(device.set, (std::vector<int>{3, 4}));
  device.set.clear();
  reMeshDetailElementBehaviour::s_lockedLOD = 0;  // locked: the finest run whatever the distance
  body->Render();
  EXPECT_EQ(device.set, (std::vector<int>{0, 1, 2}));
  device.set.clear();
  reMeshDetailElementBehaviour::s_lockedLOD = 3;  // past the level count: nothing
  body->Render();
  EXPECT_TRUE(device.set.empty());
  reMeshDetailElementBehaviour::s_lockedLOD = -1;

  // A clone gets copies without a controller.
  qlSceneNode* clone = levels[0]->CloneTree();
  reMeshDetailManager::CloneElementBehaviour(levels[0], clone);
  auto* cb = dynamic_cast<reMeshDetailElementBehaviour*>(
      qlMeshSurfaceUtil::DynamicCastToMeshSurface(clone->GetFirstChild())->GetElementBehaviour());
  ASSERT_NE(cb, nullptr);
  EXPECT_NE(cb, b);
  EXPECT_EQ(cb->GetController(), nullptr);
  EXPECT_EQ(cb->GetLevelCount(), 3);
  delete clone;
  for (qlSceneNode* l : levels) delete l;
}

TEST_F(LODTest, SurfaceWithoutAMeshCounterpartGetsNoDetail) {
  qlSceneNode* main = new qlSceneNode;
  Mesh("Carbody", 2)->SetParent(main, c_qlSceneNodeInsertTail);
  Mesh("Bits", 1)->SetParent(main, c_qlSceneNodeInsertTail);
  qlSceneNode* coarse = new qlSceneNode;
  (new qlSceneNode)->SetParent(coarse, c_qlSceneNodeInsertTail);  // not a mesh
  // and no second child at all
  reMeshDetailManager::CreateController(main, &coarse, 1, nullptr);
  EXPECT_EQ(qlMeshSurfaceUtil::DynamicCastToMeshSurface(main->GetFirstChild())->GetElementBehaviour(), nullptr);
  EXPECT_EQ(qlMeshSurfaceUtil::DynamicCastToMeshSurface(main->GetFirstChild()->GetNextSibling())->GetElementBehaviour(),
            nullptr);
  EXPECT_EQ(qlMeshSurfaceUtil::DynamicCastToMeshSurface(main->GetFirstChild())->GetElementCount(), 2);
  delete main;
  delete coarse;
}

}  // namespace
