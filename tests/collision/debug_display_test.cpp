/*
 * Checks what the collision debug display builds: how triangles are divided among surfaces, which
 * colours, texture and bounding volumes they get, and what scene tree comes out of the registered
 * databases. A test builds a tree, flattens it with Surfaces, reads the vertex sets back and then
 * deletes the root. The tests change global state (the optimise flag, the texture archive, the
 * device instance), so the fixture or the test itself has to put it back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "collision/PL_CollisionSceneRender.h"
#include "collision_fixture.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneNodeFactory.h"

namespace {

// Vertex sets come from the console device (never started: nothing is drawn).
class DebugDisplayTest : public CollisionSceneTest {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    CollisionSceneTest::SetUp();
    qlSceneNodeFactory::Startup();
    device = new qlRenderDevice_PlayStation2;
    g_plDebugMeshOptimise = false;  // plain meshes, so the vertices can be read back
  }
  // Undoes SetUp in reverse order. It also runs after a failed ASSERT, so a test may leave the
  // optimise flag changed or an archive in the global; deleting a null archive does nothing.
  void TearDown() override {
    g_plDebugMeshOptimise = true;
    delete qlTextureArchive::s_instance;
    qlTextureArchive::s_instance = nullptr;
    delete device;
    qlSceneNodeFactory::Shutdown();
    CollisionSceneTest::TearDown();
  }
  // Walks the tree from the root, root included, and keeps the nodes that cast to a mesh surface,
  // in traversal order. The pointers still belong to the tree, so they must not be used after the
  // root is deleted.
  static std::vector<qlMeshSurface*> Surfaces(qlSceneNode* root) {
    std::vector<qlMeshSurface*> out;
    for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n))
      if (qlMeshSurface* m = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n)) out.push_back(m);
    return out;
  }
  static int Triangles(qlMeshSurface* m) {
    int s[6] = {0, 0, 0, 0, 0, 0};
    m->GenerateStats(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5]);
    return s[0];
  }
  qlRenderDevice_PlayStation2* device = nullptr;
};

TEST_F(DebugDisplayTest, MeshesSplitIntoSurfacesOfAtMost500Triangles) {
  // Three unshared vertices per triangle. Each x holds the vertex's own index, so a vertex read
  // back tells which input it came from.
  std::vector<plVertex> v(3 * 1200);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i].position = mlVector3D(float(i), 0, 0);
    v[i].colour = qlColor(0.5f, 0.25f, 1.0f, 1.0f);
    v[i].texCoord = mlVector2D(float(i % 3), 1.0f);
  }
  qlSceneNode* root = BuildMesh(1200, v.data());
  const std::vector<qlMeshSurface*> s = Surfaces(root);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(root->GetChildCount(), 3);
  // 1200 triangles fill two surfaces of 500 and leave 1200 - 1000 = 200 for the last.
  const int want[3] = {500, 500, 200};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Triangles(s[size_t(i)]), want[i]);
    EXPECT_EQ(s[size_t(i)]->GetVertexSet()->GetVertexCount(), 3 * want[i]);
  }
  // Third surface, vertices 0 and 1: input vertices 3000 and 3001; each
  // triangle's first vertex turns transparent black.
  qlVertexIteratorGroup it(*s[2]->GetVertexSet(), qlVertexSet::Read);
  EXPECT_EQ(it.position[0].x, 3000.0f);
  EXPECT_EQ(it.position[1].x, 3001.0f);
  EXPECT_EQ(it.color[0].r, 0.0f);
  EXPECT_EQ(it.color[0].a, 0.0f);
  EXPECT_EQ(it.color[1].r, 0.5f);
  EXPECT_EQ(it.color[1].a, 1.0f);
  // Input vertex 3001 was given 3001 % 3 = 1 as its texture x.
  EXPECT_EQ(it.textureCoords[1].stage[0].x, 1.0f);
  s[2]->GetVertexSet()->Unlock();
  delete root;
}

TEST_F(DebugDisplayTest, MeshesAreCompiledForDrawing) {
  // Compiling writes a register packet at the display-list cursor.
  const uint32_t listBytes = 16384;
  uint32_t* list = static_cast<uint32_t*>(zorInternal_OperatorNew(listBytes));
  qlPS2Internal_OpenDisplayList(list, listBytes);
  // SetUp turned this off for the other tests; TearDown sets it to true again.
  g_plDebugMeshOptimise = true;
  std::vector<plVertex> v(3 * 600);
  for (size_t i = 0; i < v.size(); ++i) v[i].position = mlVector3D(float(i % 3), float(i / 3), 0);
  qlSceneNode* root = BuildMesh(600, v.data());
  const std::vector<qlMeshSurface*> s = Surfaces(root);
  // 600 triangles make one surface of 500 and one of 100.
  ASSERT_EQ(s.size(), 2u);
  for (qlMeshSurface* m : s) {
    ASSERT_EQ(m->GetElementCount(), 1);
    EXPECT_NE(m->GetElement(0).GetGeometrySet(), nullptr);
    EXPECT_EQ(m->GetElement(0).GetFaceSet(), nullptr);  // dropped once compiled
    EXPECT_TRUE(m->GetBoundingVolume().IsSphere());
  }
  EXPECT_TRUE(root->GetBoundingVolumeTree().IsSphere());
  delete root;
  // The display list is detached before its buffer is freed, so the cursor is not left pointing
  // into released memory.
  qlPS2Internal_OpenDisplayList(nullptr, 0);
  zorInternal_OperatorDelete(list);
}

TEST_F(DebugDisplayTest, TexturedOnlyWhenFrontBackIsLoaded) {
  std::vector<plVertex> v(3);
  // The cases are no archive, an archive whose texture is not loaded, and one whose texture is.
  // Finding the name is not enough: the middle case must still give an untextured surface.
  struct Case {
    bool archive, loaded, textured;
  } const cases[] = {{false, false, false}, {true, false, false}, {true, true, true}};
  for (const Case& c : cases) {
    // Drops the archive of the previous case; the one from the last case is left for TearDown.
    delete qlTextureArchive::s_instance;
    qlTextureArchive::s_instance = nullptr;
    qlTexture* t = nullptr;
    if (c.archive) {
      qlTextureArchive::s_instance = new qlTextureArchiveSimple;
      t = new qlTexture("FrontBack", "frontback.dtf");
      qlTextureArchive::s_instance->AddTexture(t);
      if (c.loaded) t->Load();
      ASSERT_EQ(qlTextureArchive::s_instance->GetTexture("FrontBack"), t);
      ASSERT_EQ(t->IsLoaded(), c.loaded);
    }
    qlSceneNode* root = BuildMesh(1, v.data());
    const std::vector<qlMeshSurface*> s = Surfaces(root);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]->GetElement(0).GetSurfaceProperties()->GetTexture(0), c.textured ? t : nullptr);
    delete root;
  }
}

TEST_F(DebugDisplayTest, OneChildPerDatabaseUnderTheDepthSwitcher) {
  plCollisionMaterial* grass = SurfaceMaterial("grass", 2);
  FlatGround(0, 0, 10, 10, 1, grass);
  // Without the edge and face databases only the ground is left, hence the single child expected
  // below. Each is deregistered before it is deleted, so the scene does not keep a pointer to a
  // dead database.
  for (plCollisionSceneDatabase* d : {static_cast<plCollisionSceneDatabase*>(Edges()),
                                      static_cast<plCollisionSceneDatabase*>(plCollisionScene::GetFaceData())}) {
    plCollisionScene::DeregisterDatabase(d);
    delete d;
  }
  qlSceneNode* display = plCollisionScene::CreateDisplay();
  ASSERT_NE(dynamic_cast<plCollisionSceneRenderStateSwitcher*>(display), nullptr);
  ASSERT_EQ(display->GetChildCount(), 1);
  const std::vector<qlMeshSurface*> s = Surfaces(display);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(Triangles(s[0]), 2);  // the square area is a parallelogram: two triangles
  // Its material's debug colour, alpha 1 (the first vertex is the darkened one).
  qlVertexIteratorGroup it(*s[0]->GetVertexSet(), qlVertexSet::Read);
  const float* debug = grass->GetDebugColour();
  EXPECT_EQ(it.color[1].r, debug[0]);
  EXPECT_EQ(it.color[1].g, debug[1]);
  EXPECT_EQ(it.color[1].b, debug[2]);
  EXPECT_EQ(it.color[1].a, 1.0f);
  // The second triangle: corner 1, corner 2 and corner 1 + corner 2 - corner 0.
  EXPECT_NEAR(it.position[5].z, 1.0f, 1e-4f);
  // On a square from 0 to 10, x + y reaches 20 only at the corner (10, 10). The sum holds
  // whichever way round corners 1 and 2 are stored.
  EXPECT_NEAR(it.position[5].x + it.position[5].y, 20.0f, 1e-4f);
  s[0]->GetVertexSet()->Unlock();
  delete display;

  // Ground normals stand 0.5 above the area's centre.
  qlSceneNode* normals = plCollisionScene::CreateDisplayGroundNormals();
  const std::vector<qlMeshSurface*> n = Surfaces(normals);
  ASSERT_EQ(n.size(), 1u);
  qlVertexIteratorGroup in(*n[0]->GetVertexSet(), qlVertexSet::Read);
  // Vertex 2 is the tip of the normal: the centre of the square is (5, 5) and its height 1 + 0.5 =
  // 1.5.
  EXPECT_NEAR(in.position[2].x, 5.0f, 1e-4f);
  EXPECT_NEAR(in.position[2].y, 5.0f, 1e-4f);
  EXPECT_NEAR(in.position[2].z, 1.5f, 1e-4f);
  n[0]->GetVertexSet()->Unlock();
  delete normals;
}

// Stands in for a device by keeping the options in an array. The mask keeps the index within the
// 16 entries, so options 16 apart would share one.
class OptionDevice : public qlRenderDeviceBase {
 public:
  void SetRenderOption(qlRenderOption o, bool on) override { options[int(o) & 15] = on; }
  bool GetRenderOption(qlRenderOption o) override { return options[int(o) & 15]; }
  bool options[16] = {};
};

TEST(DebugDisplaySwitcher, DepthOptionsForcedOnAndRestored) {
  OptionDevice device;
  // The global is about to point at a local object and must get its old value back before the test
  // returns. The checks below are EXPECTs, which carry on after a failure, so the restore is still
  // reached.
  qlRenderDeviceBase* saved = qlRenderDeviceBase::s_instance;
  qlRenderDeviceBase::s_instance = &device;
  // All four start states are tried: a switcher that merely turned both options off afterwards
  // would pass the first and fail the other three.
  const bool starts[4][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& start : starts) {
    device.options[6] = start[0];
    device.options[7] = start[1];
    plCollisionSceneRenderStateSwitcher switcher;
    switcher.PreRenderTree();
    EXPECT_TRUE(device.options[6]);
    EXPECT_TRUE(device.options[7]);
    switcher.PostRenderTree();
    EXPECT_EQ(device.options[6], start[0]);
    EXPECT_EQ(device.options[7], start[1]);
  }
  qlRenderDeviceBase::s_instance = saved;
}

}  // namespace
