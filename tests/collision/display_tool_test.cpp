// z8tool col-display and scene-optimise on the oval of data/src/circuits.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "tests/z8_run.h"

namespace {

bool ReadBytes(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

const std::string c_oval = std::string(Z8_SOURCE_DIR) + "/data/src/circuits/oval";

class DisplayTool : public testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    dir = std::string(Z8_BINARY_DIR) + "/display_tool_" + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string out;
    ASSERT_EQ(z8RunCommand("rm -rf '" + dir + "' && mkdir -p '" + dir + "'", &out), 0);
    ASSERT_EQ(z8RunTool("col-build '" + c_oval + "' '" + dir + "/oval.Col'", &out), 0) << out;
  }
  std::string dir;
};

// Reads a written scene the way the renderer does.
int CountChildren(const std::string& path, int* surfaces) {
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  qlSceneManager::SetDefaultOptimisations(0);
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  std::string bytes;
  int children = -1;
  if (ReadBytes(path, &bytes)) {
    bool binary = false;
    if (qlSceneNode* root = qlSceneFileRead(bytes, &binary)) {
      // The meshes below the camera that frames them.
      children = dynamic_cast<qlCamera*>(root->GetFirstChild()) ? root->GetChildCount() - 1 : -2;
      *surfaces = 0;
      for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n))
        if (n->HasAttributes(qlSceneNodeAttribute_MeshSurface)) ++*surfaces;
      delete root;
    }
  }
  delete device;
  qlNameRegistry::Shutdown();
  qlSceneNodeFactory::Shutdown();
  return children;
}

TEST_F(DisplayTool, DebugMeshesOfTheOvalAsASceneFile) {
  struct Case {
    const char* options;
    const char* file;
    int children;
  } const cases[] = {{"", "oval.qbin", 3}, {" --normals", "normals.qtxt", 5}};
  for (const Case& c : cases) {
    std::string out;
    const std::string path = dir + "/" + c.file;
    ASSERT_EQ(z8RunTool("col-display '" + dir + "/oval.Col' '" + path + "'" + c.options, &out), 0) << out;
    EXPECT_NE(out.find(std::to_string(c.children) + " debug meshes"), std::string::npos) << out;
    int surfaces = 0;
    EXPECT_EQ(CountChildren(path, &surfaces), c.children) << c.file;
    EXPECT_GT(surfaces, c.children) << c.file;  // the oval needs more than 500 triangles a database
    std::string bytes;
    ASSERT_TRUE(ReadBytes(path, &bytes));
    EXPECT_EQ(bytes.find("GeometrySet"), std::string::npos) << c.file;
  }
}

TEST_F(DisplayTool, SceneOptimiseWritesPlainMeshesBack) {
  std::string out;
  ASSERT_EQ(z8RunTool("col-display '" + dir + "/oval.Col' '" + dir + "/in.qtxt'", &out), 0) << out;
  ASSERT_EQ(z8RunTool("scene-optimise '" + dir + "/in.qtxt' '" + dir + "/out.qtxt' --flags 0x200004", &out), 0)
      << out;
  EXPECT_NE(out.find("geometry description"), std::string::npos) << out;
  std::string bytes;
  ASSERT_TRUE(ReadBytes(dir + "/out.qtxt", &bytes));
  EXPECT_EQ(bytes.find("CollisionDisplay"), std::string::npos);  // names stripped
  int surfaces = 0;
  EXPECT_EQ(CountChildren(dir + "/out.qtxt", &surfaces), 3);

  // Compiling bits are left out: the file keeps its plain geometry.
  ASSERT_EQ(z8RunTool("scene-optimise '" + dir + "/in.qtxt' '" + dir + "/compiled.qtxt' --flags 0x203", &out), 0)
      << out;
  EXPECT_NE(out.find("running 0x201"), std::string::npos) << out;
  bytes.clear();
  ASSERT_TRUE(ReadBytes(dir + "/compiled.qtxt", &bytes));
  EXPECT_EQ(bytes.find("GeometrySet"), std::string::npos);
  EXPECT_NE(bytes.find("MeshFaceSet"), std::string::npos);

  const std::string in = "'" + dir + "/in.qtxt' ", o = "'" + dir + "/o.qtxt' ", gone = "'" + dir + "/gone' ";
  struct Refusal {
    std::string arguments;
    int status;
  } const refusals[] = {
      {"scene-optimise " + in + o + "--flags twelve", 2},
      {"scene-optimise " + in, 2},
      {"scene-optimise " + gone + o, 1},
      {"scene-optimise " + in + "'" + dir + "/o.txt'", 2},
      {"col-display " + gone + o, 1},
      {"col-display '" + dir + "/oval.Col' " + o + "--colour", 2},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(z8RunTool(r.arguments, &out), r.status) << r.arguments << "\n" << out;
}

}  // namespace
