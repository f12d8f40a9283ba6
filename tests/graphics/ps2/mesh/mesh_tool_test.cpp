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

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return bool(in);
}

class MeshToolTest : public MeshTest {
 protected:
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
  qlSceneNode* Load(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadFile(path, &bytes)) << path;
    bool binary = false;
    return qlSceneFileRead(bytes, &binary);
  }
};

TEST_F(MeshToolTest, ObjFilesBecomeOneMeshWithAnElementPerMaterial) {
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
    EXPECT_EQ(0x45u, mesh->GetVertexSet()->GetAttributes());
    ASSERT_EQ(2, mesh->GetElementCount());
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

TEST_F(MeshToolTest, BadFilesAndArgumentsAreRefused) {
  std::string output;
  EXPECT_EQ(1, z8RunTool("mesh-build '" + Data("bad_index.obj") + "' '" + Out("bad.qtxt") + "'", &output));
  EXPECT_NE(std::string::npos, output.find("line 3: bad position index 7")) << output;
  EXPECT_EQ(2, z8RunTool("mesh-build '" + Data("two_materials.obj") + "' '" + Out("two.obj") + "'", &output));
  EXPECT_EQ(2, z8RunTool("mesh-prim grid 1 0 2 0x45 '" + Out("g.qbin") + "'", &output));
  EXPECT_EQ(2, z8RunTool("mesh-prim cube 1 0x44 '" + Out("c.qbin") + "'", &output));
}

TEST_F(MeshToolTest, PrimitivesAndTheirStatistics) {
  std::string output;
  ASSERT_EQ(0, z8RunTool("mesh-prim grid 1 100 2 0x45 '" + Out("grid.qbin") + "'", &output)) << output;
  ASSERT_EQ(0, z8RunTool("scene-stats '" + Out("grid.qbin") + "'", &output));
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
  EXPECT_EQ(mlVector3D(0.5f, 0.5f, 0.5f), p[7]);
  cube->GetVertexSet()->Unlock();
  delete root;
}

}  // namespace
