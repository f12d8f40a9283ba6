// z8tool loading-picture: the circuit's plan over the dusk sky, with its
// name, in the 768 x 512 the loading screen's six tiles cut.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "z8_run.h"

namespace {

struct Counts {
  int road = 0, red = 0, white = 0, black = 0;
};

Counts Count(const std::vector<uint32_t>& px, int w, int y0, int y1) {
  Counts n;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
      const int r = int(p & 0xFF), g = int(p >> 8 & 0xFF), b = int(p >> 16 & 0xFF);
      if (r > 60 && r < 95 && std::abs(r - g) <= 4 && b - r >= 4 && b - r <= 12) ++n.road;
      if (r > 150 && g < 90 && b < 90) ++n.red;
      if (r > 240 && g > 235 && b > 215) ++n.white;
      if (r < 10 && g < 10 && b < 10) ++n.black;
    }
  return n;
}

TEST(LoadingPictureTool, TheCircuitsPlanAndNameOverADuskSky) {
  char pattern[] = "/tmp/z8loadpic_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern, png = dir + "/rsm.png";
  const std::string circuit = std::string(Z8_SOURCE_DIR) + "/data/src/circuits/rsm";
  std::string out;
  ASSERT_EQ(0, z8RunTool("loading-picture '" + circuit + "' '" + png + "' --name 'Test Ring'", &out)) << out;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead(png.c_str(), &px, &w, &h));
  ASSERT_EQ(768, w);
  ASSERT_EQ(512, h);
  // The sky darkest and bluest overhead, warmer at the foot.
  const uint32_t top = px[5], foot = px[size_t(h - 2) * size_t(w) + 5];
  EXPECT_GT(int(top >> 16 & 0xFF), int(top & 0xFF)) << "blue overhead";
  EXPECT_GT(int(foot & 0xFF), int(foot >> 16 & 0xFF)) << "red at the horizon";
  // The name in light letters across the top band, the plan below it.
  const Counts title = Count(px, w, 10, 70);
  EXPECT_GT(title.white, 400);
  EXPECT_LT(title.road, 100);
  // Below it the plan: road, red kerb stripes, the chequered start line.
  const Counts plan = Count(px, w, 70, h);
  EXPECT_GT(plan.road, 1000);
  EXPECT_GT(plan.red, 60);
  EXPECT_GT(plan.black, 10);
  // Without a circuit there is no picture.
  EXPECT_NE(0, z8RunTool("loading-picture '" + dir + "/none' '" + dir + "/none.png'", &out));
  z8RunCommand("rm -rf '" + dir + "'", &out);
}

}  // namespace
