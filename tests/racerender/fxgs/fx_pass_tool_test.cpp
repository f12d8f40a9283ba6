// z8tool fx-pass writes the back buffer as the picture stands in it: a
// pass that draws nothing gives back the stretched input, cell for cell; its
// pixels per surface add up to what the GS covered.
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gs/gs_png.h"
#include "tests/z8_run.h"

namespace {

TEST(FxPassTool, APassThatDrawsNothingGivesBackThePicture) {
  const std::string dir = std::string(Z8_BINARY_DIR) + "/fx_pass_tool";
  std::string out;
  z8RunCommand("rm -rf '" + dir + "' && mkdir -p '" + dir + "'", &out);
  // 256 x 256 in 8 x 8 cells of unrelated colours: a cell displaced by a
  // block or more reads as another cell's colour.
  constexpr int c_size = 256, c_cell = 8, c_cells = c_size / c_cell;
  auto cellColour = [](int cx, int cy) {
    uint32_t h = uint32_t(cx) * 73856093u ^ uint32_t(cy) * 19349663u;
    h = (h ^ (h >> 13)) * 0x5BD1E995u;
    return (h ^ (h >> 15)) & 0x00FFFFFFu;
  };
  std::vector<uint32_t> in(size_t(c_size * c_size));
  for (int y = 0; y < c_size; ++y)
    for (int x = 0; x < c_size; ++x) in[size_t(x + c_size * y)] = cellColour(x / c_cell, y / c_cell) | 0xFF000000u;
  const std::string inPath = dir + "/in.png", outPath = dir + "/out.png";
  ASSERT_TRUE(gsPngWrite(inPath.c_str(), in.data(), c_size, c_size));
  ASSERT_EQ(0, z8RunTool("fx-pass '" + inPath + "' '" + outPath + "' --effect blur --level 0", &out)) << out;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead(outPath.c_str(), &px, &w, &h));
  ASSERT_EQ(512, w);
  ASSERT_EQ(896, h);
  int wrong = 0;
  for (int cy = 0; cy < c_cells; ++cy)
    for (int cx = 0; cx < c_cells; ++cx) {
      // The cell's centre in the 512 x 896 frame; 5 bits a channel and the dither.
      const int x = (cx * c_cell + c_cell / 2) * w / c_size, y = (cy * c_cell + c_cell / 2) * h / c_size;
      const uint32_t got = px[size_t(x + w * y)], want = cellColour(cx, cy);
      bool near = true;
      for (int k = 0; k < 24; k += 8) near = near && std::abs(int(got >> k & 0xFF) - int(want >> k & 0xFF)) <= 12;
      wrong += !near;
      if (!near && wrong <= 5) ADD_FAILURE() << "cell " << cx << "," << cy << std::hex << " got " << got << " want " << want;
    }
  EXPECT_EQ(0, wrong);
}

TEST(FxPassTool, PixelsPerSurfaceAddUpToTheGsCount) {
  const std::string dir = std::string(Z8_BINARY_DIR) + "/fx_pass_tool_surfaces";
  std::string out;
  z8RunCommand("rm -rf '" + dir + "' && mkdir -p '" + dir + "'", &out);
  std::vector<uint32_t> in(size_t(64 * 64), 0xFF204080u);
  for (int y = 0; y < 64; ++y) in[size_t(32 + 64 * y)] = 0xFFFFFFFFu;
  const std::string inPath = dir + "/in.png";
  ASSERT_TRUE(gsPngWrite(inPath.c_str(), in.data(), 64, 64));
  struct Case {
    const char* args;
    std::vector<std::string> scratch;  // the effect's own surfaces, each drawn into
  } cases[] = {
      {"--effect blur --level 2", {"HorizontalBlurBuffer0", "HorizontalBlurBuffer1"}},
      {"--effect dof", {"FullWidthHorizontalStripBuffer", "FullWidthHorizontalStripDepthBuffer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(0, z8RunTool("fx-pass '" + inPath + "' '" + dir + "/out.png' " + c.args, &out)) << out;
    std::map<std::string, long long> pixels;
    double covered = -1.0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      char name[64];
      long long n = 0;
      double mpixel = 0.0;
      if (std::sscanf(line.c_str(), "pixels %63s %lld", name, &n) == 2) pixels[name] += n;
      const size_t at = line.find(" Mpixel covered");
      if (at != std::string::npos && std::sscanf(line.c_str() + line.rfind(' ', at - 1), "%lf", &mpixel) == 1)
        covered = mpixel;
    }
    ASSERT_GT(covered, 0.0) << out;
    long long sum = 0;
    for (const auto& e : pixels) sum += e.second;
    EXPECT_NEAR(covered * 1e6, double(sum), 0.002 * covered * 1e6) << out;
    // The back buffer holds at least the picture drawn over it.
    EXPECT_GE(pixels["BackBuffer"], 512LL * 896) << out;
    for (const std::string& s : c.scratch) EXPECT_GT(pixels[s], 0) << s << "\n" << out;
  }
}

}  // namespace
