// z8tool render on a disc holding only the console texture: the started
// device's frames with the overlay's console lines and a console line of
// the tool's own, the same files every run, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "tests/z8_golden.h"
#include "tests/z8_run.h"

namespace {

class RenderToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder a test: CTest runs the cases of this file side by side.
    dir = std::string(Z8_BINARY_DIR) + "/render_tool_test";
    mkdir(dir.c_str(), 0777);
    dir += std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string out;
    z8RunCommand("rm -rf '" + dir + "' && mkdir -p '" + dir + "/disc/Z8_DEMO'", &out);
  }
  // The console texture where the device looks for it.
  void MakeConsoleTexture() {
    std::string out;
    ASSERT_EQ(0, z8RunTool("font-build --console '" + std::string(Z8_SOURCE_DIR) + "/data/src/fonts/console.font' '" +
                               dir + "/disc/Z8_DEMO/CONSOLE.dtf'",
                           &out))
        << out;
  }
  int Render(const std::string& options, const std::string& outDir, std::string* out) {
    return z8RunTool("render --disc '" + dir + "/disc' --out '" + dir + "/" + outDir + "' " + options, out);
  }
  std::string File(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char b[65536];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) bytes.append(b, n);
    std::fclose(f);
    return bytes;
  }
  std::string dir;
};

TEST_F(RenderToolTest, FramesShowTheOverlayAndTheConsoleLineTheSameEveryRun) {
  MakeConsoleTexture();
  std::string out;
  const std::string options = "--frames 6 --console-text 'frame %f'";
  ASSERT_EQ(0, Render(options, "a", &out)) << out;
  ASSERT_EQ(0, Render(options, "b", &out)) << out;
  for (int i = 0; i < 6; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame%03d.png", i);
    const std::string a = File(dir + "/a" + name);
    ASSERT_FALSE(a.empty()) << name;
    EXPECT_TRUE(a == File(dir + "/b" + name)) << name << " differs between two runs";
  }
  EXPECT_TRUE(File(dir + "/a/frame006.png").empty()) << "one picture a frame";

  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((dir + "/a/frame005.png").c_str(), &px, &w, &h));
  ASSERT_EQ(640, w);
  ASSERT_EQ(448, h);
  // The overlay's two lines ("CPU ...", "cull: ...") and "frame 5" at
  // column 1, row 4 of the 9 x 14 grid.
  const int cw = 72, ch = 70;
  std::vector<uint32_t> crop;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) crop.push_back(px[size_t(x + w * y)]);
  z8ExpectGolden("render_overlay", crop, cw, ch);
}

TEST_F(RenderToolTest, SizeAndSignalChooseTheDisplayMode) {
  MakeConsoleTexture();
  std::string out;
  ASSERT_EQ(0, Render("--frames 1 --size 512x448 --pal", "pal", &out)) << out;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((dir + "/pal/frame000.png").c_str(), &px, &w, &h));
  EXPECT_EQ(512, w);
  EXPECT_EQ(448, h);
}

TEST_F(RenderToolTest, RefusesBadCommandLinesAndAMissingConsoleFont) {
  struct Case {
    const char* options;
    int status;
  } cases[] = {
      {"--frames 0", 2},
      {"--frames x", 2},
      {"--size 600x448", 2},
      {"--size 640", 2},
      {"--console-at 1", 2},
      {"--no-such-option", 2},
      {"stray", 2},
      // No CONSOLE.dtf on this disc: the console line cannot be drawn.
      {"--console-text hello", 1},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(c.status, Render(c.options, "refused", &out)) << c.options << "\n" << out;
  }
  std::string out;
  EXPECT_EQ(1, z8RunTool("render --disc '" + dir + "/no-such-disc' --out '" + dir + "/x'", &out)) << out;
}

}  // namespace
