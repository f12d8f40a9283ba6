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

TEST(LoadingPictureTool, TheClosingCardFadesThePlanUnderTheTitleAndTheThanks) {
  char pattern[] = "/tmp/z8loadpic_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern, png = dir + "/card.png";
  const std::string circuit = std::string(Z8_SOURCE_DIR) + "/data/src/circuits/rsm";
  std::string out;
  ASSERT_EQ(0, z8RunTool("loading-picture --splash '" + png + "' '" + circuit + "'", &out)) << out;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead(png.c_str(), &px, &w, &h));
  ASSERT_EQ(768, w);
  ASSERT_EQ(512, h);
  const auto at = [&](int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; };
  const auto red = [](uint32_t p) { return int(p & 0xFF); };
  const auto green = [](uint32_t p) { return int(p >> 8 & 0xFF); };
  const auto blue = [](uint32_t p) { return int(p >> 16 & 0xFF); };
  int gold = 0, light = 0, plan = 0;
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint32_t p = at(x, y), sky = at(700, y);
      if (red(p) > 200 && green(p) > 150 && blue(p) < 90) ++gold;
      if (y > 240 && y < 300 && red(p) > 230 && green(p) > 225 && blue(p) > 210) ++light;
      if (y > 310 && std::abs(red(p) - red(sky)) + std::abs(green(p) - green(sky)) > 12) ++plan;
    }
  EXPECT_GT(gold, 3000) << "the title";
  EXPECT_GT(light, 1500) << "the thanks";
  EXPECT_GT(plan, 400) << "the plan";
  // Faded: next to nothing as bright as the loading picture's road (over a
  // thousand pixels there) or its kerbs.
  const Counts full = Count(px, w, 70, 448);
  EXPECT_LT(full.road, 50);
  EXPECT_EQ(0, full.red);
  // A night sky, dark everywhere away from the words.
  EXPECT_LT(red(at(700, 5)) + green(at(700, 5)) + blue(at(700, 5)), 60);
  z8RunCommand("rm -rf '" + dir + "'", &out);
}

}  // namespace
