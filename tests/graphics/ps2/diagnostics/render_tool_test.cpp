// z8tool render on a disc holding only the console texture: the started
// device's frames with the overlay's console lines and a console line of
// the tool's own, the same files every run, the fatal-error screen on the
// device, and the refusals.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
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

TEST_F(RenderToolTest, FatalErrorScreenShowsTheMessageOnTheDeviceThenEndsWithStatus1) {
  MakeConsoleTexture();
  std::string out;
  // The screen's fields written by the GS's picture output.
  EXPECT_EQ(1, Render("--frames 6 --fatal-at 3 'Something broke\\nat line two' --fatal-screen-fields 6 --video png "
                      "--video-dir '" + dir + "/fields'",
                      "before", &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("Something broke\nat line two")) << out;
  EXPECT_FALSE(File(dir + "/before/frame000.png").empty()) << "frames before the error are written";
  std::string last;
  DIR* d = opendir((dir + "/fields").c_str());
  ASSERT_NE(nullptr, d);
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) > last && e->d_name[0] == 'f') last = e->d_name;
  closedir(d);
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((dir + "/fields/" + last).c_str(), &px, &w, &h)) << last;
  ASSERT_EQ(640, w);
  // Cleared to black, the message from column 1, row 2 of the grid.
  EXPECT_EQ(0u, px[size_t(600 + w * 400)] & 0xFFFFFFu);
  const int x0 = 9, y0 = 28, cw = 144, ch = 28;
  std::vector<uint32_t> crop;
  for (int y = y0; y < y0 + ch; ++y)
    for (int x = x0; x < x0 + cw; ++x) crop.push_back(px[size_t(x + w * y)]);
  z8ExpectGolden("fatal_screen", crop, cw, ch);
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
      {"--fatal-at x message", 2},
      {"--fatal-at 1", 2},
      {"--no-such-option", 2},
      // The scene file is the one positional argument; a second is stray.
      {"one.qbin two.qbin", 2},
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

// Help lists every content kind's options, each with what it draws, as
// z8tool's own help lists the commands, then the host options.
TEST_F(RenderToolTest, HelpListsTheOptionsOfEveryContentKind) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("render --help", &out)) << out;
  EXPECT_EQ(0u, out.find("usage: z8tool render [--frames N]")) << out;
  const size_t kinds = out.find("\ncontent options");
  const size_t host = out.find("\nhost options:\n");
  ASSERT_NE(std::string::npos, kinds) << out;
  ASSERT_NE(std::string::npos, host) << out;
  for (const char* option : {"[SCENE [--fog linear|exp|exp2 NEAR FAR COLOUR]", "[--text FILE [--font NAME]",
                             "[--ui DATABASE --screen NAME", "[--console-text TEXT", "[--fatal-at FRAME MESSAGE]"}) {
    const size_t at = out.find(std::string("\n  ") + option);
    EXPECT_TRUE(at > kinds && at < host) << option << "\n" << out;
    const size_t end = out.find('\n', at + 1);
    EXPECT_GT(end - at, std::strlen(option) + 20) << "no description: " << out.substr(at, end - at);
  }
  EXPECT_NE(std::string::npos, out.find("  --data-root DIR", host)) << out;
  EXPECT_EQ(std::string::npos, out.find("language aspect")) << "the game's usage line is not the tool's";
}

}  // namespace
