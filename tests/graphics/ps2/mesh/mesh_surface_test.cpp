// Mesh elements and surfaces: optimisation (merging, welding, compiling),
// drawing through behaviours, the immediate path, transforms of shared sets,
// statistics, the "Mesh" data in scene files, and the code-built primitives.
#include <gtest/gtest.h>

#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QLX_MeshPrimitives.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "mesh_test_util.h"
#include "tests/z8_fatal.h"

namespace {

// TEST_F uses the name both as the suite name and as the class it derives from, so an alias is
// enough to run the MeshTest fixture under this suite's name.
typedef MeshTest MeshSurfaceTest;

// Each call returns an equal material, which is what lets elements built with it count as having
// the same appearance when they are merged.
qlMaterial Red() { return qlMaterial(qlColor(1, 0, 0, 1), 0xFF000000u); }

// Answers false for one element index and true for the others. What false leads to depends on the
// drawing path: Render ends its loop at that element, while RenderImmediateSlow passes over it and
// carries on.
struct Veto : qlMeshElementBehaviour {
  explicit Veto(int e) : element(e) {}
  bool Render(qlMeshSurface*, qlMeshElement*, int index) override { return index != element; }
  int element;
};

// Elements 0 and 2 share a material and render state, so they become one, with the index lists
// joined in element order: 0 1 2 then 1 3 2. The merged element takes the earlier slot, the
// default-material one stays at 1 and the blended one moves from 3 to 2.
TEST_F(MeshSurfaceTest, ElementsAreCreatedDeletedAndMergedByAppearance) {
  qlMeshSurface mesh;
  mesh.SetVertexSet(Set({mlVector3D(0, 0, 0), mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(1, 1, 0)}));
  EXPECT_EQ(0, mesh.CreateElement(List({0, 1, 2}), Red(), nullptr));
  EXPECT_EQ(1, mesh.CreateElement(List({3, 2, 1}), qlMaterialDefault, nullptr));
  EXPECT_EQ(2, mesh.CreateElement(List({1, 3, 2}), Red(), nullptr));
  // A fourth element like the first but blended differently stays apart.
  EXPECT_EQ(3, mesh.CreateElement(List({2, 1, 0}), Red(), nullptr));
  // The group is a local copy, so the new blend mode reaches the element only through
  // SetRenderStateGroup. The material stays equal to that of element 0, leaving the blend mode as
  // the one difference that keeps them apart.
  qlRenderStatePackedGroup blended = mesh.GetElement(3).GetSurfaceProperties()->GetRenderStateGroup();
  blended.SetPixelBlendMode(qlPixelBlendMode_Additive);
  mesh.GetElement(3).GetSurfaceProperties()->SetRenderStateGroup(blended);
  mesh.OptimiseElements();
  ASSERT_EQ(3, mesh.GetElementCount());
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 1, 3, 2}), Indices(*mesh.GetElement(0).GetFaceSet()));
  EXPECT_EQ((std::vector<uint16_t>{3, 2, 1}), Indices(*mesh.GetElement(1).GetFaceSet()));
  mesh.DeleteElement(0);
  EXPECT_EQ(2, mesh.GetElementCount());
}

// The two gaps bracket the weld tolerance. At 0.0005 vertex 3 joins vertex 2, so the second
// triangle 1 3 0 is rewritten as 1 2 0 and three vertices remain. At 0.002 the vertices and
// indices come back unchanged.
TEST_F(MeshSurfaceTest, WeldingJoinsVerticesWithinTheTolerance) {
  struct Case {
    float gap;
    int vertices;
    std::vector<uint16_t> indices;
  } cases[] = {{0.0005f, 3, {0, 1, 2, 1, 2, 0}}, {0.002f, 4, {0, 1, 2, 1, 3, 0}}};
  for (const Case& c : cases) {
    qlMeshSurface mesh;
    qlVertexSet* set = Set({mlVector3D(0, 0, 0), mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 1 + c.gap, 0)});
    mesh.SetVertexSet(set);
    mesh.CreateElement(List({0, 1, 2, 1, 3, 0}), qlMaterialDefault, nullptr);
    mesh.ReduceVertexSet(nullptr);
    EXPECT_EQ(c.vertices, mesh.GetVertexSet()->GetVertexCount()) << c.gap;
    EXPECT_EQ(c.indices, Indices(*mesh.GetElement(0).GetFaceSet())) << c.gap;
    EXPECT_EQ(2, mesh.GetVertexSet()->m_referenceCount);  // the device's and the surface's
  }
}

// The total counts the vertices each element draws, 36 for the cube and 3 for the added triangle,
// not the entries of the shared vertex set. The keep attribute has to be set before Optimise,
// because the same call drops the source data.
TEST_F(MeshSurfaceTest, CompilingBuildsGeometryAndBlocksAndDropsSourceData) {
  qlMeshSurface* mesh = qlxMeshPrimitives::CreateCube(1.0f, 0x45);
  mesh->CreateElement(List({0, 1, 2}), Red(), nullptr);
  mesh->SetMeshAttribute(qlMeshSurfaceAttribute_KeepVertexSet, true);
  qlGeometryDescription total;
  qlSceneOptimiser::Optimise(mesh, 0x2 | 0x200 | 0x80 | 0x20000 | 0x100, &total);
  EXPECT_EQ(36 + 3, total.vertexCount);
  ASSERT_EQ(2, mesh->GetElementCount());
  for (int i = 0; i < 2; ++i) {
    const qlMeshElement& e = mesh->GetElement(i);
    ASSERT_NE(nullptr, e.GetGeometrySet());
    EXPECT_EQ(2, e.GetGeometrySet()->m_referenceCount);  // the device's and the element's
    EXPECT_NE(nullptr, e.GetActiveRenderStateBlock());
    EXPECT_EQ(nullptr, e.GetFaceSet());
    EXPECT_EQ(nullptr, e.GetSurfaceProperties());
  }
  EXPECT_NE(nullptr, mesh->GetVertexSet());  // kept by the mesh attribute
  // Compiled surfaces draw block, geometry, block, geometry.
  device.log.clear();
  mesh->Render();
  EXPECT_EQ((std::vector<std::string>{"block 1", "draw 36", "block 2", "draw 3"}), device.log);
  // Without the attribute the vertex set goes.
  mesh->SetMeshAttribute(qlMeshSurfaceAttribute_KeepVertexSet, false);
  // The flag 0x100 was also in the first call, where the attribute held it back. With the
  // attribute cleared, the flag alone is enough to release the vertex set.
  qlSceneOptimiser::Optimise(mesh, 0x100, nullptr);
  EXPECT_EQ(nullptr, mesh->GetVertexSet());
  delete mesh;
}

// Valid indices for eight vertices run from 0 to 7, so 8 is the first bad value and 60000 lies far
// outside. The cube's own faces are element 0, which is why the message names element 1.
TEST_F(MeshSurfaceTest, AFaceSetPastItsVertexSetIsRefusedBeforeWeldingOrCompiling) {
  // The welding case has a vertex to weld, so the remap runs over every index.
  const struct {
    uint32_t flags;
    uint16_t index;
  } cases[] = {{0x2, 8}, {0x40, 8}, {0x40, 60000}};
  for (const auto& c : cases) {
    qlMeshSurface* mesh = qlxMeshPrimitives::CreateCube(1.0f, 0x1);
    mesh->CreateElement(List({0, 1, c.index}), Red(), nullptr);
    ASSERT_EQ(8, mesh->GetVertexSet()->GetVertexCount());
    if (c.flags & 0x40) {
      std::vector<mlVector3D> corners;
      // The bits of v pick the corner: v = 5 gives (1, 0, 1). Seven distinct corners and a repeat
      // of the first keep the count at eight, so index 8 is still just out of range while one pair
      // can be welded.
      for (int v = 0; v < 7; ++v) corners.push_back(mlVector3D(float(v & 1), float(v >> 1 & 1), float(v >> 2)));
      corners.push_back(corners[0]);
      mesh->SetVertexSet(Set(corners));
    }
    EXPECT_FATAL(qlSceneOptimiser::Optimise(mesh, c.flags, nullptr),
                 "element 1 of mesh \"cube\" has an index at or above")
        << c.flags << " " << c.index;
    delete mesh;
  }
}

// Three elements with a veto on the middle one tell stopping from skipping. Render draws the 36
// cube vertices and never reaches element 2; the immediate path also draws the last triangle.
// Optimising with 0x2 alone leaves the face sets in place, and the immediate path needs them.
TEST_F(MeshSurfaceTest, BehavioursStopDrawingButOnlySkipImmediateElements) {
  qlMeshSurface* mesh = qlxMeshPrimitives::CreateCube(1.0f, 0x5);
  mesh->CreateElement(List({0, 1, 2}), Red(), nullptr);
  mesh->CreateElement(List({4, 5, 6}), Red(), nullptr);
  qlSceneOptimiser::Optimise(mesh, 0x2, nullptr);
  mesh->AttachElementBehaviour(new Veto(1));
  device.log.clear();
  mesh->Render();
  EXPECT_EQ((std::vector<std::string>{"material", "draw 36"}), device.log);
  device.log.clear();
  mesh->RenderImmediateSlow();
  EXPECT_EQ((std::vector<std::string>{"material", "prim 3 36", "material", "prim 3 3"}), device.log);
  EXPECT_FALSE(device.options[15]);  // restored
  delete mesh;
}

// The immediate path lights vertices by the current scene's light: vertex 0
// (first index) faces -(1, 1, 1), vertex 7 (index 11) faces +(1, 1, 1).
TEST_F(MeshSurfaceTest, ImmediateDrawingIsLitByTheScenesLight) {
  qlMeshSurface* mesh = qlxMeshPrimitives::CreateCube(1.0f, 0x5);
  // Reads the latest primitive at the time of the call, so the same lambda serves both draws. The
  // mask removes the top byte and leaves the three colour channels.
  const auto rgb = [&](int i) { return device.primitives.back()[size_t(i)].colour & 0xFFFFFFu; };
  mesh->RenderImmediateSlow();  // no scene: white light along -z, half ambient
  EXPECT_GT(rgb(11) & 0xFF00, rgb(0) & 0xFF00);
  EXPECT_NE(0u, rgb(0) & 0xFF00) << "ambient";

  qlScene scene;
  // The light travels along +z, so the vertex facing -(1, 1, 1) is turned towards it and the one
  // facing +(1, 1, 1) is turned away, the reverse of the draw without a scene.
  scene.GetEnvironment()->GetLighting().SetLightState(mlVector3D(0, 0, 1), qlColor(1, 0, 0, 1), 0.0f, 0.5f);
  qlInternal_SetCurrentScene(&scene);
  mesh->RenderImmediateSlow();
  // The current scene is a global pointer to a local object. It is cleared straight after the draw
  // so that it can't outlive the scene or light a later test.
  qlInternal_SetCurrentScene(nullptr);
  EXPECT_NE(0u, rgb(0) & 0xFF0000) << "lit in red from behind";
  EXPECT_EQ(0u, rgb(0) & 0xFFFF);
  EXPECT_EQ(0u, rgb(11)) << "unlit, no ambient";
  delete mesh;
}

// A list piece of 1998 vertices is 666 whole triangles, so no triangle is cut. The second strip
// piece starts again at index 1996, two before the end of the first, which gives 2500 - 1996 = 504
// vertices.
TEST_F(MeshSurfaceTest, ImmediateDrawingSplitsLongListsAndStrips) {
  // 700 triangles of a list: 1998 vertices, then 102.
  std::vector<uint16_t> list;
  for (int i = 0; i < 700; ++i)
    for (int k = 0; k < 3; ++k) list.push_back(uint16_t(k));
  // A strip of 2500 indices: pieces of at most 1998 sharing two vertices, even at the joins.
  std::vector<uint16_t> strip = {2500};
  for (int i = 0; i < 2500; ++i) strip.push_back(uint16_t(i % 3));
  qlMeshSurface mesh;
  qlVertexSet* set = Set({mlVector3D(0, 0, 0), mlVector3D(1, 0, 0), mlVector3D(0, 1, 0)}, 0x5);
  mesh.SetVertexSet(set);
  mesh.CreateElement(List(list), qlMaterialDefault, nullptr);
  mesh.CreateElement(new qlFaceSet(qlFaceSet::TriangleStrips, strip.data(), int(strip.size())), qlMaterialDefault,
                     nullptr);
  mesh.GetElement(1).SetSurfaceProperties(nullptr);  // drawn with the defaults
  device.log.clear();
  mesh.RenderImmediateSlow();
  EXPECT_EQ((std::vector<std::string>{"material", "prim 3 1998", "prim 3 102", "material", "prim 4 1998", "prim 4 504"}),
            device.log);
  // Lit colours, not a counter.
  EXPECT_EQ(device.primitives[0][0].colour, device.primitives[0][3].colour);
  // Index 1996 refers to vertex 1996 % 3 = 1, where x is 1. Starting the second piece at 1997 or
  // 1998 would give vertex 2 or 0, both with x at 0, so a wrong overlap shows up here.
  EXPECT_EQ(device.primitives[3][0].x, device.primitives[2][1996].x);
}

// Two columns and one row make a single strip of 6 indices, which is 6 - 2 = 4 triangles; the list
// adds one triangle, one group and 3 indices. The strip's length entry is not counted among the
// indices sent.
TEST_F(MeshSurfaceTest, StatisticsSumTheFaceSets) {
  qlMeshSurface* mesh = qlxMeshPrimitives::CreateGrid(1.0f, 2, 1, 0x1);
  mesh->CreateElement(List({0, 1, 2}), Red(), nullptr);
  int n[6] = {};
  mesh->GenerateStats(&n[0], &n[1], &n[2], &n[3], &n[4], &n[5]);
  EXPECT_EQ(4 + 1, n[0]);   // triangles
  EXPECT_EQ(1 + 1, n[1]);   // face groups
  EXPECT_EQ(6 + 3, n[2]);   // indices sent
  EXPECT_EQ(2, n[3]);       // elements
  EXPECT_EQ(6 + 3, n[4]);   // ideal strip vertices
  EXPECT_EQ(1, n[5]);       // the generator's version
  delete mesh;
}

// Adds the node factory and name registry to the mesh fixture for tests that clone surfaces or
// read scene files. Both are started before the node types are registered, and they are shut down
// in reverse order before the base fixture is torn down.
class MeshFileTest : public MeshSurfaceTest {
 protected:
  void SetUp() override {
    MeshSurfaceTest::SetUp();
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
  }
  void TearDown() override {
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
    MeshSurfaceTest::TearDown();
  }
};

// A clone shares its source's vertex set, so a transform has to give the surface its own copy
// before writing. Vertex 0 starts at x = -1: the clone still reads -1, and the moved surface reads
// -1 + 5 = 4.
TEST_F(MeshFileTest, TransformingASharedSetLeavesTheOtherSurfaceAlone) {
  qlMeshSurface* a = qlxMeshPrimitives::CreateCube(1.0f, 0x1);
  qlMeshSurface* b = qlMeshSurfaceUtil::DynamicCastToMeshSurface(a->Clone());
  ASSERT_NE(nullptr, b);
  ASSERT_EQ(a->GetVertexSet(), b->GetVertexSet());
  mlTransform t;
  t.SetTranslation(mlVector3D(5, 0, 0));
  a->TransformCoordinates(t);
  EXPECT_NE(a->GetVertexSet(), b->GetVertexSet());
  qlVertexIterator<mlVector3D> p;
  b->GetVertexSet()->LockPosition(qlVertexSet::Read, 0, 7, p);
  EXPECT_EQ(-1.0f, p[0].x);
  // Each lock is paired with an Unlock before the iterator is used on the other set.
  b->GetVertexSet()->Unlock();
  a->GetVertexSet()->LockPosition(qlVertexSet::Read, 0, 7, p);
  EXPECT_EQ(4.0f, p[0].x);
  a->GetVertexSet()->Unlock();
  delete b;
  delete a;
}

TEST_F(MeshFileTest, MeshesRoundTripThroughSceneFilesInBothForms) {
  qlMeshSurface* mesh = qlxMeshPrimitives::CreateGrid(2.0f, 3, 2, 0x45);
  mesh->CreateElement(List({0, 1, 2}), Red(), nullptr);
  mesh->GetElement(1).SetAttribute(0x10000, true);
  mesh->SetMeshAttribute(0x20000, true);
  for (bool binary : {false, true}) {
    bool ok = false;
    const std::string bytes = qlSceneFileWrite(*mesh, binary, &ok);
    ASSERT_TRUE(ok);
    // Starts as the opposite of the expected answer, so the later check passes only if the reader
    // really sets it.
    bool wasBinary = !binary;
    qlSceneNode* node = qlSceneFileRead(bytes, &wasBinary);
    qlMeshSurface* read = qlMeshSurfaceUtil::DynamicCastToMeshSurface(node);
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(binary, wasBinary);
    EXPECT_STREQ("grid", read->GetName());
    EXPECT_EQ(0x20000u, read->GetMeshAttributes());
    ASSERT_EQ(2, read->GetElementCount());
    EXPECT_EQ(Indices(*mesh->GetElement(0).GetFaceSet()), Indices(*read->GetElement(0).GetFaceSet()));
    // Only 0x10000 was set by the test; the low bit is one a new element already carries.
    EXPECT_EQ(0x10001u, read->GetElement(1).GetAttributes());
    EXPECT_EQ(*mesh->GetElement(1).GetSurfaceProperties(), *read->GetElement(1).GetSurfaceProperties());
    // Three columns and two rows have 4 * 3 = 12 corners.
    EXPECT_EQ(12, read->GetVertexSet()->GetVertexCount());
    EXPECT_EQ(2, read->GetVertexSet()->m_referenceCount);
    // Writing the mesh again and comparing bytes also covers written fields that the checks above
    // do not name.
    EXPECT_EQ(bytes, qlSceneFileWrite(*read, binary));
    delete node;
  }
  delete mesh;
}

TEST_F(MeshFileTest, OldElementsCarryAMaterialAndBadCountsAreRefused) {
  // A written mesh whose element is then put back to version 1: a material
  // block and nothing else.
  qlMeshSurface plain;
  plain.SetName("old");
  plain.AppendElement(qlMaterialDefault, nullptr).SetSurfaceProperties(nullptr);
  std::string file = qlSceneFileWrite(plain, false);
  // Must match the writer's text exactly, tabs and padding included. If that layout changes, the
  // assertion below fails and prints the file instead of letting the test run on unedited text.
  const std::string v4 = "Version\t4\n\t\t\tattributes      1";
  const size_t at = file.find(v4);
  ASSERT_NE(std::string::npos, at) << file;
  file.replace(at, v4.size(),
               "Version\t1\n\t\t\t~Material\n\t\t\t{\n\t\t\t\tdiffuse         ( 0.5 0.25 1 1 )\n"
               "\t\t\t\tspecular        ( 0 0 0 1 )\n\t\t\t\tambient         ( 1 1 1 1 )\n"
               "\t\t\t\tspecularPower   0\n\t\t\t}");
  bool binary = false;
  qlSceneNode* node = qlSceneFileRead(file, &binary);
  qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(node);
  ASSERT_NE(nullptr, mesh) << file;
  ASSERT_EQ(1, mesh->GetElementCount());
  ASSERT_NE(nullptr, mesh->GetElement(0).GetSurfaceProperties());
  // Green is 0.25 while the other diffuse channels are 0.5, 1 and 1, so a mixed-up channel order
  // would be noticed.
  EXPECT_EQ(0.25f, mesh->GetElement(0).GetSurfaceProperties()->GetMaterial().GetDiffuse().g);
  EXPECT_EQ(nullptr, mesh->GetElement(0).GetFaceSet());
  delete node;
  std::string huge = file;
  // The length 17 covers the name, four spaces and the digit. The text is otherwise the file that
  // has just been read successfully, so the count is the only reason for the refusal.
  huge.replace(huge.find("elementCount    1"), 17, "elementCount    90000000");
  EXPECT_FATAL(qlSceneFileRead(huge, &binary), "90000000 elements do not fit");
}

TEST_F(MeshSurfaceTest, PrimitivesHaveTheirCornersAndStrips) {
  qlMeshSurface* cube = qlxMeshPrimitives::CreateCube(1.0f, 0x45);
  EXPECT_STREQ("cube", cube->GetName());
  qlVertexIteratorGroup g(*cube->GetVertexSet(), qlVertexSet::Read);
  EXPECT_EQ(mlVector3D(-1, -1, -1), g.position[0]);
  EXPECT_EQ(mlVector3D(1, 1, 1), g.position[7]);
  // A corner normal points along the cube's diagonal at unit length, so each component is 1 /
  // sqrt(3).
  EXPECT_NEAR(0.57735f, g.normal[7].x, 1e-5);
  EXPECT_EQ(1.0f, g.textureCoords[3].stage[0].y);
  cube->GetVertexSet()->Unlock();
  EXPECT_EQ(36, cube->GetElement(0).GetFaceSet()->GetIndexCount());
  delete cube;
  // A row of n columns needs 2(n + 1) strip indices, and a strip holds at most 126, enough for 62
  // columns. For 130 columns that is 62 + 62 + 6, giving lengths 126, 126 and 2 * 7 = 14.
  struct Case {
    int columns;
    std::vector<int> strips;  // lengths in one row
  } cases[] = {{1, {4}}, {61, {124}}, {62, {126}}, {100, {126, 78}}, {130, {126, 126, 14}}};
  for (const Case& c : cases) {
    qlMeshSurface* grid = qlxMeshPrimitives::CreateGrid(1.0f, c.columns, 1, 0x1);
    const qlFaceSet& f = *grid->GetElement(0).GetFaceSet();
    std::vector<int> lengths;
    // Hops from one length entry to the next by skipping the entry and the indices it counts.
    for (int i = 0; i < f.GetIndexCount(); i += 1 + f.GetIndexArray()[i]) lengths.push_back(f.GetIndexArray()[i]);
    EXPECT_EQ(c.strips, lengths) << c.columns;
    // Splitting a row adds indices but no vertices, since neighbouring strips refer to the same
    // edge pair. For 100 columns the strips hold 204 indices over 202 vertices, the last being
    // 201.
    EXPECT_EQ(2 * (c.columns + 1), grid->GetVertexSet()->GetVertexCount());
    EXPECT_EQ(2 * c.columns + 1, f.GetLastVertex());
    delete grid;
  }
}

}  // namespace
