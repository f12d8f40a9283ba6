// z8tool render --ui over a small disc of the UI's own files: the sample
// menu moving in, scripted inputs and their commands, the pop-up's message.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "tests/z8_golden.h"
#include "tests/z8_run.h"

namespace {

class UiRenderTool : public ::testing::Test {
 protected:
  // One disc for every case, built once under a lock: the layouts, the
  // strings and the fonts.
  static void SetUpTestSuite() {
    s_root = std::string(Z8_BINARY_DIR) + "/ui_render_disc";
    std::string out;
    z8RunCommand("mkdir -p '" + s_root + "'", &out);
    const int lock = open((s_root + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(lock, 0);
    flock(lock, LOCK_EX);
    // Built again when the files it is built from or the tool that builds it change.
    const std::string done = s_root + "/built-" + z8DataStamp("UI Strings src/fonts");
    if (access(done.c_str(), F_OK) != 0) {
      const std::string data = std::string(Z8_SOURCE_DIR) + "/data";
      const std::string src = s_root + "/src_data";
      z8RunCommand("rm -rf '" + src + "' '" + s_root + "/disc' '" + s_root + "'/built* && mkdir -p '" + src + "/src' && cp -r '" + data +
                       "/UI' '" + data + "/Strings' '" + src + "/' && cp -r '" + data + "/src/fonts' '" + src +
                       "/src/'",
                   &out);
      const int status = z8RunTool("build-data '" + src + "' '" + s_root + "/disc'", &out);
      if (status == 0) z8RunCommand("touch '" + done + "'", &out);
      EXPECT_EQ(0, status) << out;
    }
    flock(lock, LOCK_UN);
    close(lock);
  }
  int Render(const std::string& options, const std::string& outDir, std::string* out) {
    const std::string dir = s_root + "/" + outDir;
    z8RunCommand("rm -rf '" + dir + "'", out);
    return z8RunTool("render --disc '" + s_root + "/disc' --out '" + dir + "' " + options, out);
  }
  static std::string s_root;
};

std::string UiRenderTool::s_root;

TEST_F(UiRenderTool, SampleMenuMovesInAndAnswersInputs) {
  std::string out;
  ASSERT_EQ(0, Render("--ui UI/SAMPLE.bdb --screen SampleMenu --frames 8 --input 1:down,3:up,3:select,6:cancel "
                      "--message 'Memory card removed'",
                      "menu", &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("frame 1: down -> MenuOptions (focus MenuOptions)")) << out;
  EXPECT_NE(std::string::npos, out.find("frame 3: up -> MenuStart (focus MenuStart)")) << out;
  EXPECT_NE(std::string::npos, out.find("frame 3: select -> $SampleText (focus MenuStart)")) << out;
  EXPECT_NE(std::string::npos, out.find("frame 6: cancel -> @pop (focus MenuStart)")) << out;
  std::vector<uint32_t> first, last;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((s_root + "/menu/frame000.png").c_str(), &first, &w, &h));
  ASSERT_TRUE(gsPngRead((s_root + "/menu/frame007.png").c_str(), &last, &w, &h));
  EXPECT_NE(first, last);  // the line draws itself in
  z8ExpectGolden("render_sample_menu", last, w, h);
}

// With the GS's drawing off the frames go through the same registers and
// transfers (the GS's record is the same) and the tool says the same; only
// the pixels are left out.
TEST_F(UiRenderTool, DrawingOffRunsTheSameFramesWithoutPixels) {
  const std::string options = "--ui UI/SAMPLE.bdb --screen SampleMenu --frames 4 --input 1:down,3:up ";
  std::string drawn, undrawn;
  ASSERT_EQ(0, Render(options + "--gs-record '" + s_root + "/drawn.gsd'", "drawn", &drawn)) << drawn;
  ASSERT_EQ(0, Render(options + "--gs-draw off --gs-record '" + s_root + "/undrawn.gsd'", "undrawn", &undrawn))
      << undrawn;
  const auto lines = [](std::string s, const std::string& dir) {
    for (size_t at; (at = s.find(dir)) != std::string::npos;) s.replace(at, dir.size(), "OUT");
    return s;
  };
  EXPECT_EQ(lines(drawn, "drawn"), lines(undrawn, "undrawn"));
  std::string cmp;
  EXPECT_EQ(0, z8RunCommand("cmp '" + s_root + "/drawn.gsd' '" + s_root + "/undrawn.gsd'", &cmp)) << cmp;
  std::vector<uint32_t> a, b;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((s_root + "/drawn/frame003.png").c_str(), &a, &w, &h));
  ASSERT_TRUE(gsPngRead((s_root + "/undrawn/frame003.png").c_str(), &b, &w, &h));
  int differentColours = 0;
  for (uint32_t p : b) differentColours += p != b[0];
  EXPECT_EQ(0, differentColours) << "nothing drawn";
  int drawnColours = 0;
  for (uint32_t p : a) drawnColours += p != a[0];
  EXPECT_GT(drawnColours, 1000) << "the menu drawn";
  EXPECT_EQ(2, Render(options + "--gs-draw sometimes", "bad", &undrawn)) << undrawn;
}

TEST_F(UiRenderTool, RefusesWhatItCannotShow) {
  std::string out;
  EXPECT_EQ(1, Render("--ui UI/SAMPLE.bdb --screen Nowhere --frames 1", "bad", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("has no screen \"Nowhere\"")) << out;
  EXPECT_EQ(1, Render("--ui UI/NONE.bdb --screen SampleMenu --frames 1", "bad", &out)) << out;
  EXPECT_EQ(2, Render("--ui UI/SAMPLE.bdb --screen SampleMenu --input 1:jump", "bad", &out)) << out;
}

}  // namespace
