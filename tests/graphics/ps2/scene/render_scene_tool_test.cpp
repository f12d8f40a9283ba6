// z8tool render SCENE: scene files drawn through a scene display on the
// started device; the pictures as the tool writes them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "tests/z8_golden.h"
#include "tests/z8_run.h"

namespace {

class RenderSceneTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder a test: CTest runs the cases of this file side by side.
    dir = std::string(Z8_BINARY_DIR) + "/render_scene_tool_test";
    mkdir(dir.c_str(), 0777);
    dir += std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string out;
    z8RunCommand("rm -rf '" + dir + "' && mkdir -p '" + dir + "/disc/Z8_DEMO/textures'", &out);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  int Render(const std::string& arguments, std::string* out, const char* size = "256x224") {
    return z8RunTool("render --disc '" + dir + "/disc' --out '" + dir + "/frames' --frames 2 --size " +
                         std::string(size) + " " + arguments,
                     out);
  }
  void Picture(std::vector<uint32_t>* px, int* w, int* h) {
    ASSERT_TRUE(gsPngRead((dir + "/frames/frame001.png").c_str(), px, w, h));
  }
  std::string dir;
};

const std::string c_cameraOnly = std::string(Z8_TEST_DIR) + "/data/camera_only.qtxt";

TEST_F(RenderSceneTool, ACameraAloneShowsTheFogOfTheFarthestDepth) {
  std::string out;
  ASSERT_EQ(0, Render("'" + c_cameraOnly + "' --fog linear 100 1000 0x8090A0 --fog-list 0 pass", &out)) << out;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  Picture(&px, &w, &h);
  ASSERT_EQ(256 * 224, int(px.size()));
  int fogged = 0;
  for (const uint32_t p : px) fogged += (p & 0xFFFFFFu) == 0xA09080u;
  EXPECT_EQ(int(px.size()), fogged) << "the cleared depth is the farthest: the fog colour everywhere";
  z8ExpectGolden("render_camera_fog", px, w, h);

  // Without the fog pass the same scene shows the clear colour.
  ASSERT_EQ(0, Render("'" + c_cameraOnly + "' --fog linear 100 1000 0x8090A0 --fog-list 0 none", &out)) << out;
  Picture(&px, &w, &h);
  EXPECT_NE(0xA09080u, px[0] & 0xFFFFFFu);
}

TEST_F(RenderSceneTool, LitTexturedCubeFromItsObjFile) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("dtf-build '" + std::string(Z8_SOURCE_DIR) + "/data/src/textures/badge.png' '" + dir +
                             "/disc/Z8_DEMO/textures/badge.dtf' --format 02325350",
                         &out))
      << out;
  ASSERT_EQ(0, z8RunTool("mesh-build '" + std::string(Z8_SOURCE_DIR) + "/data/src/models/cube.obj' '" + dir +
                             "/cube.qtxt' --texture textures/badge",
                         &out))
      << out;
  // The cube under the hand-written camera, turned and 7 units ahead.
  std::string mesh = Read(dir + "/cube.qtxt");
  const std::string at = "position        ( 0 0 0 )", turn = "rotation        ( 0 0 0 1 )";
  ASSERT_NE(std::string::npos, mesh.find(at));
  mesh.replace(mesh.find(at), at.size(), "position        ( 7 0 0 )");
  mesh.replace(mesh.find(turn), turn.size(), "rotation        ( 0.2 0.3 0.4 0.843 )");
  std::string scene = Read(c_cameraOnly);
  scene.insert(scene.rfind('}'), mesh);
  Write(dir + "/scene.qtxt", scene);

  ASSERT_EQ(0, Render("'" + dir + "/scene.qtxt'", &out, "640x448")) << out;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  Picture(&px, &w, &h);
  ASSERT_EQ(640 * 448, int(px.size()));
  EXPECT_NE(px[0], px[size_t(320 + 640 * 200)]) << "the cube in the middle";
  EXPECT_EQ(px[0], px[size_t(120 + 640 * 224)]) << "the clear colour beside it";
  z8ExpectGolden("render_cube_lit_textured", px, w, h);
}

// Six black walls facing the camera side by side, each filling a sixth of
// the view at its own distance, fogged white: the fog of each wall is its
// brightness, and it follows the fog's formula at the wall's distance.
TEST_F(RenderSceneTool, FogOfWallsAtKnownDistances) {
  const float distances[6] = {10, 50, 150, 250, 500, 900};
  std::ostringstream obj;
  obj << "mtllib walls.mtl\nvn -1 0 0\nusemtl wall\n";
  const float t = 0.57735f * 1.2f;  // a little beyond the 60-degree view
  for (int k = 0; k < 6; ++k) {
    const float d = distances[k], a = (-1.0f + k / 3.0f) * t * d, b = (-1.0f + (k + 1) / 3.0f) * t * d, h = t * d;
    obj << "v " << d << " " << a << " " << -h << "\nv " << d << " " << b << " " << -h << "\nv " << d << " " << b << " "
        << h << "\nv " << d << " " << a << " " << h << "\n";
    obj << "f " << 4 * k + 1 << "//1 " << 4 * k + 2 << "//1 " << 4 * k + 3 << "//1 " << 4 * k + 4 << "//1\n";
  }
  Write(dir + "/walls.obj", obj.str());
  Write(dir + "/walls.mtl", "newmtl wall\nKd 0 0 0\n");
  std::string out;
  ASSERT_EQ(0, z8RunTool("mesh-build '" + dir + "/walls.obj' '" + dir + "/walls.qtxt'", &out)) << out;
  std::string scene = Read(c_cameraOnly);
  scene.insert(scene.rfind('}'), Read(dir + "/walls.qtxt"));
  Write(dir + "/scene.qtxt", scene);

  const struct Case {
    const char* fog;
    float nearest, farthest;
    const char* golden;
  } cases[] = {{"100 1000", 100, 1000, "render_walls_fog"}, {"1 101", 1, 101, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fog);
    ASSERT_EQ(0, Render("'" + dir + "/scene.qtxt' --fog linear " + std::string(c.fog) + " 0xFFFFFF", &out)) << out;
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    Picture(&px, &w, &h);
    ASSERT_EQ(256 * 224, int(px.size()));
    for (int k = 0; k < 6; ++k) {
      // The nearest wall on the right; a 16-bit frame keeps 5 bits a channel.
      const uint32_t p = px[size_t((5 - k) * w / 6 + w / 12 + w * (h / 2))];
      const float fog = float((p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF)) / (3.0f * 255.0f);
      const float expected = std::min(1.0f, std::max(0.0f, (distances[k] - c.nearest) / (c.farthest - c.nearest)));
      EXPECT_NEAR(expected, fog, 0.045f) << "wall at " << distances[k];
    }
    if (c.golden) z8ExpectGolden(c.golden, px, w, h);
  }
}

TEST_F(RenderSceneTool, BadFogOptionsAndScenesAreRefused) {
  std::string out;
  for (const char* bad : {"--fog fog 100 1000 0x808080", "--fog linear 1000 100 0x808080",
                          "--fog linear 100 1000 red", "--fog-list 16 pass", "--fog-list 0 thick"}) {
    EXPECT_EQ(2, Render("'" + c_cameraOnly + "' " + bad, &out)) << bad << "\n" << out;
  }
  Write(dir + "/empty.qtxt", "");
  EXPECT_EQ(1, Render("'" + dir + "/empty.qtxt'", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("holds no scene")) << out;
  EXPECT_EQ(1, Render("'" + dir + "/missing.qtxt'", &out)) << out;
  EXPECT_EQ(2, Render("'" + dir + "/scene.txt'", &out)) << "not a scene file's name: a stray argument";
}

// The fog keeps its visibility (1000 at first) and near ratio (0.1) for a
// change within 1%: values it would keep are refused and named, not drawn
// as something else.
TEST_F(RenderSceneTool, FogValuesTheEnvironmentWouldKeepAreRefused) {
  const struct {
    const char* fog;
    const char* says;  // "" when drawn
  } cases[] = {
      {"linear 100 1005", "--fog FAR 1005 would stay 1000"},
      {"exp 0 995", "--fog FAR 995 would stay 1000"},
      {"linear 100.5 1000", "--fog NEAR 100.5 would stay 100"},
      {"exp 100.5 1000", ""},  // the exponential kinds ignore NEAR
      {"linear 10 1020", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    const int status = Render("'" + c_cameraOnly + "' --fog " + c.fog + " 0x808080", &out);
    if (*c.says) {
      EXPECT_EQ(2, status) << c.fog << "\n" << out;
      EXPECT_NE(std::string::npos, out.find(c.says)) << c.fog << "\n" << out;
    } else {
      EXPECT_EQ(0, status) << c.fog << "\n" << out;
    }
  }
}

}  // namespace
