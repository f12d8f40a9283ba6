// z8tool col-display and scene-optimise on the oval of data/src/circuits.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "platform/gs/gs_png.h"
#include "tests/z8_golden.h"
#include "tests/z8_run.h"

namespace {

// Returns false, with *out untouched, when the file cannot be opened. An empty file counts as read
// and gives an empty string.
bool ReadBytes(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

const std::string c_oval = std::string(Z8_SOURCE_DIR) + "/data/src/circuits/oval";

// Gives each test a directory named after it, emptied first so that files of an earlier run cannot
// satisfy a check, and builds oval.Col there. If either command fails, the ASSERT in SetUp keeps
// the test body from running. Nothing is removed afterwards, so the output can be looked at.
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
  // Reading needs the factory, the name registry and the node types in place first. They are shut
  // down in reverse order at the end, after the scene and the device are gone.
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  qlSceneManager::SetDefaultOptimisations(0);
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  std::string bytes;
  // Stays -1 if the file cannot be opened or parsed, and becomes -2 if the root's first child is
  // not a camera. Otherwise the camera is subtracted from the child count. *surfaces is written
  // only when a scene was read, so callers set it beforehand.
  int children = -1;
  if (ReadBytes(path, &bytes)) {
    bool binary = false;
    if (qlSceneNode* root = qlSceneFileRead(bytes, &binary)) {
      // The meshes below the camera that frames them.
      children = dynamic_cast<qlCamera*>(root->GetFirstChild()) ? root->GetChildCount() - 1 : -2;
      *surfaces = 0;
      // Counts surfaces at any depth, not just the root's children, because one debug mesh can
      // hold several.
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
  // The plain display has three meshes and --normals adds two more. The count is checked twice, in
  // the tool's message and in the file it wrote.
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

// Each 2 x 2 block of a picture as one pixel, channel by channel.
std::vector<uint32_t> Half(const std::vector<uint32_t>& px, int w, int h) {
  // With an odd width or height the last column or row is dropped by the integer division.
  std::vector<uint32_t> out(size_t(w / 2) * size_t(h / 2));
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      uint32_t p = 0;
      for (int c = 0; c < 32; c += 8) {
        uint32_t sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) sum += (px[size_t((2 * y + dy) * w + 2 * x + dx)] >> c) & 0xFF;
        // Adding 2 rounds to the nearest value: a sum of 1 gives 0 and a sum of 2 gives 1. The
        // largest sum, 4 * 255 = 1020, gives 255, so a channel never spills into the next.
        p |= ((sum + 2) / 4) << c;
      }
      out[size_t(y * (w / 2) + x)] = p;
    }
  return out;
}

// The renderer draws the file through its camera: the oval's ground areas,
// faces and edges seen from above (drawn at 256 x 256, the smallest square
// display mode, kept at 128 x 128).
TEST_F(DisplayTool, OvalDebugMeshesRendered) {
  std::string out;
  ASSERT_EQ(z8RunTool("col-display '" + dir + "/oval.Col' '" + dir + "/oval.qbin'", &out), 0) << out;
  ASSERT_EQ(z8RunCommand("mkdir -p '" + dir + "/disc/Z8_DEMO'", &out), 0);
  ASSERT_EQ(z8RunTool("render --disc '" + dir + "/disc' --out '" + dir + "/frames' --frames 2 --size 256x256 '" + dir +
                          "/oval.qbin'",
                      &out),
            0)
      << out;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((dir + "/frames/frame001.png").c_str(), &px, &w, &h));
  // An ASSERT, so a picture with another number of pixels stops the test before it is compared as
  // 128 x 128.
  ASSERT_EQ(256 * 256, int(px.size()));
  const std::vector<uint32_t> half = Half(px, w, h);
  // More than the clear colour: the oval's outline.
  int drawn = 0;
  // The top left pixel is taken as the clear colour. Asking for more than 200 of the 16384 pixels
  // to differ catches an empty picture apart from the golden comparison.
  for (const uint32_t p : half) drawn += p != half[0];
  EXPECT_GT(drawn, 200);
  z8ExpectGolden("col_display_oval", half, 128, 128);
}

TEST_F(DisplayTool, SceneOptimiseWritesPlainMeshesBack) {
  std::string out;
  ASSERT_EQ(z8RunTool("col-display '" + dir + "/oval.Col' '" + dir + "/in.qtxt'", &out), 0) << out;
  ASSERT_EQ(z8RunTool("scene-optimise '" + dir + "/in.qtxt' '" + dir + "/out.qtxt' --flags 0x200004", &out), 0)
      << out;
  EXPECT_NE(out.find("geometry description"), std::string::npos) << out;
  std::string bytes;
  ASSERT_TRUE(ReadBytes(dir + "/out.qtxt", &bytes));
  EXPECT_EQ(bytes.compare(0, 11, "~SceneNode\n"), 0) << bytes.substr(0, 40);  // the root's name stripped
  int surfaces = 0;
  EXPECT_EQ(CountChildren(dir + "/out.qtxt", &surfaces), 3);

  // Compiling bits are left out: the file keeps its plain geometry.
  ASSERT_EQ(z8RunTool("scene-optimise '" + dir + "/in.qtxt' '" + dir + "/compiled.qtxt' --flags 0x203", &out), 0)
      << out;
  // Of the requested 0x203 only bit 0x2 is removed, which leaves 0x201.
  EXPECT_NE(out.find("running 0x201"), std::string::npos) << out;
  bytes.clear();
  ASSERT_TRUE(ReadBytes(dir + "/compiled.qtxt", &bytes));
  EXPECT_EQ(bytes.find("GeometrySet"), std::string::npos);
  EXPECT_NE(bytes.find("MeshFaceSet"), std::string::npos);

  const std::string in = "'" + dir + "/in.qtxt' ", o = "'" + dir + "/o.qtxt' ", gone = "'" + dir + "/gone' ";
  // Status 2 stands for a bad command line: flags that are no number, a missing output, the
  // extension .txt or an unknown option. Status 1 stands for an input file that does not exist.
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
  // EXPECT rather than ASSERT, so one wrong status does not hide the remaining cases.
  for (const Refusal& r : refusals) EXPECT_EQ(z8RunTool(r.arguments, &out), r.status) << r.arguments << "\n" << out;
}

}  // namespace
