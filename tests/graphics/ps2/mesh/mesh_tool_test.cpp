// z8tool mesh-build, mesh-prim and scene-stats, read back in this process.
#include <gtest/gtest.h>

#include <string>

#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "mesh_test_util.h"
#include "tests/z8_run.h"
#include <fstream>
#include <sstream>

namespace {

// The stream's state reflects the open alone, because the copy goes through its buffer. A missing
// file gives false and an empty string; an empty file that opens gives true.
bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return bool(in);
}

class MeshToolTest : public MeshTest {
 protected:
  // The recording device goes in first, and the factory and the name registry are both started
  // before the node types are registered. TearDown undoes these steps in reverse.
  void SetUp() override {
    MeshTest::SetUp();
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
  }
  void TearDown() override {
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
    MeshTest::TearDown();
  }
  static std::string Data(const char* name) { return std::string(Z8_TEST_DIR) + "/data/" + name; }
  static std::string Out(const char* name) { return std::string(Z8_BINARY_DIR) + "/mesh_tool_" + name; }
  // The caller owns the node returned and deletes it. A file that can't be read is reported with
  // EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value.
  qlSceneNode* Load(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadFile(path, &bytes)) << path;
    bool binary = false;
    return qlSceneFileRead(bytes, &binary);
  }
};

TEST_F(MeshToolTest, ObjFilesBecomeOneMeshWithAnElementPerMaterial) {
  // The same checks run on both output extensions, so the two forms have to agree on every value
  // below.
  for (const char* out : {"two.qtxt", "two.qbin"}) {
    std::string output;
    ASSERT_EQ(0, z8RunTool("mesh-build '" + Data("two_materials.obj") + "' '" + Out(out) + "' --texture flag", &output))
        << output;
    qlSceneNode* root = Load(Out(out));
    qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(root);
    ASSERT_NE(nullptr, mesh) << out;
    EXPECT_STREQ("two_materials", mesh->GetName());
    // Shared corners once each: four of the square, five of the pentagon.
    EXPECT_EQ(9, mesh->GetVertexSet()->GetVertexCount());
    // 0x45 is position (0x1), normal (0x4) and one stage of texture coordinates (0x40).
    EXPECT_EQ(0x45u, mesh->GetVertexSet()->GetAttributes());
    ASSERT_EQ(2, mesh->GetElementCount());
    // Faces are cut as fans from their first corner: the square gives 0 1 2 and 0 2 3, and the
    // pentagon, whose corners start at 4, gives three triangles round vertex 4.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 0, 2, 3}), Indices(*mesh->GetElement(0).GetFaceSet()));
    EXPECT_EQ((std::vector<uint16_t>{4, 5, 6, 4, 6, 7, 4, 7, 8}), Indices(*mesh->GetElement(1).GetFaceSet()));
    EXPECT_EQ(qlColor(1, 0, 0, 1), mesh->GetElement(0).GetSurfaceProperties()->GetMaterial().GetDiffuse());
    EXPECT_EQ(qlColor(0, 0, 1, 1), mesh->GetElement(1).GetSurfaceProperties()->GetMaterial().GetDiffuse());
    qlVertexIteratorGroup g(*mesh->GetVertexSet(), qlVertexSet::Read);
    EXPECT_EQ(mlVector3D(0, 0, 1), g.normal[0]);          // normalised
    EXPECT_EQ(1.0f, g.textureCoords[0].stage[0].y);       // v counted from the top
    mesh->GetVertexSet()->Unlock();
    delete root;
  }
  std::string text;
  ASSERT_TRUE(ReadFile(Out("two.qtxt"), &text));
  EXPECT_NE(std::string::npos, text.find("Texture\t\"flag\""));
  EXPECT_EQ(std::string::npos, text.find("GeometrySet"));  // compiled when loaded, never stored
}

// Exit code 1 stands for an input file with bad contents, and 2 for arguments the tool won't take.
TEST_F(MeshToolTest, BadFilesAndArgumentsAreRefused) {
  std::string output;
  EXPECT_EQ(1, z8RunTool("mesh-build '" + Data("bad_index.obj") + "' '" + Out("bad.qtxt") + "'", &output));
  EXPECT_NE(std::string::npos, output.find("line 3: bad position index 7")) << output;
  // The input is good here; the .obj extension on the output is what gets refused.
  EXPECT_EQ(2, z8RunTool("mesh-build '" + Data("two_materials.obj") + "' '" + Out("two.obj") + "'", &output));
  // The zero is the number of cells in one direction, where the statistics test passes 100.
  EXPECT_EQ(2, z8RunTool("mesh-prim grid 1 0 2 0x45 '" + Out("g.qbin") + "'", &output));
  // 0x44 asks for normals and texture coordinates but lacks the position bit, 0x1.
  EXPECT_EQ(2, z8RunTool("mesh-prim cube 1 0x44 '" + Out("c.qbin") + "'", &output));
}

// Area of triangle abc along n (negative when it winds the other way).
float AreaAlong(const mlVector3D& a, const mlVector3D& b, const mlVector3D& c, const mlVector3D& n) {
  // Half the cross product measured along n, which must have unit length for the result to be an
  // area. Corners (0,0,0), (1,0,0), (0,1,0) with n (0,0,1) give 0.5; swapping two corners gives
  // -0.5.
  return 0.5f * (mlVectorCross(b - a, c - a) * n);
}

// p strictly inside abc, whichever way it winds.
bool Inside(const mlVector3D& a, const mlVector3D& b, const mlVector3D& c, const mlVector3D& n, const mlVector3D& p) {
  // The point makes a smaller triangle with each edge. Inside, all three areas share a sign; a
  // point on an edge makes one of them zero and counts as outside.
  const float s[] = {AreaAlong(a, b, p, n), AreaAlong(b, c, p, n), AreaAlong(c, a, p, n)};
  return (s[0] > 0 && s[1] > 0 && s[2] > 0) || (s[0] < 0 && s[1] < 0 && s[2] < 0);
}

TEST_F(MeshToolTest, NonConvexFacesAreCutIntoTrianglesInsideThem) {
  std::string output;
  ASSERT_EQ(0, z8RunTool("mesh-build '" + Data("door_wall.obj") + "' '" + Out("door.qtxt") + "'", &output)) << output;
  qlSceneNode* root = Load(Out("door.qtxt"));
  qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(root);
  ASSERT_NE(nullptr, mesh);
  const std::vector<uint16_t> indices = Indices(*mesh->GetElement(0).GetFaceSet());
  ASSERT_EQ(size_t(3 * 6), indices.size());  // eight corners, six triangles
  qlVertexIterator<mlVector3D> p;
  mesh->GetVertexSet()->LockPosition(qlVertexSet::Read, 0, 7, p);
  // The wall's plane, facing the way its corners wind; the doorway's middle
  // and a point near its top.
  const mlVector3D n(0, -0.8f, 0.6f);
  // Both points satisfy -0.8y + 0.6z = 0, so they lie in the wall's plane, 1 and 1.9 units up its
  // slope.
  const mlVector3D door[] = {mlVector3D(2, 0.6f, 0.8f), mlVector3D(2, 1.14f, 1.52f)};
  float area = 0;
  for (size_t t = 0; t < indices.size(); t += 3) {
    const mlVector3D &a = p[indices[t]], &b = p[indices[t + 1]], &c = p[indices[t + 2]];
    // A positive area means the triangle kept the winding of the face it was cut from.
    EXPECT_GT(AreaAlong(a, b, c, n), 0.0f) << "triangle " << t / 3 << " turned over";
    area += AreaAlong(a, b, c, n);
    for (const mlVector3D& d : door) EXPECT_FALSE(Inside(a, b, c, n, d)) << "triangle " << t / 3 << " covers the door";
  }
  // The wall is 12 and the doorway 2, so 10 is left. A gap would lower the sum and an overlap
  // would raise it, which the checks on single triangles can't notice.
  EXPECT_NEAR(4 * 3 - 1 * 2, area, 1e-4f);
  mesh->GetVertexSet()->Unlock();
  delete root;

  // A corner written twice in a row (a triangle written as a quad) is one corner.
  const std::string in = Out("doubled.obj");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it.
  std::ofstream(in) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 3\n";
  ASSERT_EQ(0, z8RunTool("mesh-build '" + in + "' '" + Out("doubled.qtxt") + "'", &output)) << output;
  root = Load(Out("doubled.qtxt"));
  mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(root);
  ASSERT_NE(nullptr, mesh);
  // Cutting 1 2 3 3 as a true quad would add a second, flat triangle 0 2 2; one triangle shows
  // that the repeat was dropped first.
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2}), Indices(*mesh->GetElement(0).GetFaceSet()));
  delete root;
}

TEST_F(MeshToolTest, FacesThatCrossThemselvesAreRefusedByNumber) {
  // Each case starts with a sound triangle, so the message has to name face 2 and not merely the
  // first face it meets.
  const struct {
    const char* name;
    const char* faces;
  } cases[] = {
      {"bow_tie", "f 1 2 3\nf 1 2 3 4\n"},     // edges 2-3 and 4-1 cross
      {"folded", "f 1 2 3\nf 1 2 5 4 3\n"},    // from 2 the face runs back along edge 1-2
      {"touching", "f 1 2 3\nf 1 2 6 5 3\n"},  // corner 5 lies on edge 1-2
  };
  for (const auto& c : cases) {
    const std::string in = Out((std::string(c.name) + ".obj").c_str());
    std::ofstream(in) << "v 0 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 1 0 0\nv 2 1 0\n" << c.faces;
    std::string output;
    EXPECT_EQ(1, z8RunTool("mesh-build '" + in + "' '" + Out("crossing.qtxt") + "'", &output)) << c.name;
    EXPECT_NE(std::string::npos, output.find("line 8: face 2 crosses itself")) << c.name << ": " << output;
  }
}

TEST_F(MeshToolTest, PrimitivesAndTheirStatistics) {
  std::string output;
  ASSERT_EQ(0, z8RunTool("mesh-prim grid 1 100 2 0x45 '" + Out("grid.qbin") + "'", &output)) << output;
  ASSERT_EQ(0, z8RunTool("scene-stats '" + Out("grid.qbin") + "'", &output));
  // A grid of 100 by 2 cells has 101 * 3 = 303 vertices and 100 * 2 * 2 = 400 triangles. Four
  // strips of 100 triangles take 102 indices each, 408 in all, while one unbroken strip would need
  // 400 + 2 = 402.
  EXPECT_EQ(
      "mesh \"grid\": vertices 303, elements 1, triangles 400, face groups 4, indices 408, ideal strip vertices 402, "
      "stripper version 1\n1 meshes\n",
      output);
  ASSERT_EQ(0, z8RunTool("mesh-prim cube 0.5 0x45 '" + Out("cube.qtxt") + "'", &output)) << output;
  qlSceneNode* root = Load(Out("cube.qtxt"));
  qlMeshSurface* cube = qlMeshSurfaceUtil::DynamicCastToMeshSurface(root);
  ASSERT_NE(nullptr, cube);
  qlVertexIterator<mlVector3D> p;
  cube->GetVertexSet()->LockPosition(qlVertexSet::Read, 0, 7, p);
  // The size argument, 0.5, comes back as all three coordinates of corner 7.
  EXPECT_EQ(mlVector3D(0.5f, 0.5f, 0.5f), p[7]);
  cube->GetVertexSet()->Unlock();
  delete root;
}

}  // namespace
