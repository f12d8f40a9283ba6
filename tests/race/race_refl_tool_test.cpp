// z8tool race on the built disc: the player car's reflection map shows the
// disc's sky, the sun where the scene's light puts it on the paraboloid, and
// the round mask, every pixel opaque; with --effects dof the game's scheme
// blurs the far scenery and leaves the near field as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "z8_disc_test.h"

namespace {

class RaceReflTool : public z8DiscTest {};

TEST_F(RaceReflTool, TheMapShowsSkySunAndMask) {
  std::string out;
  ASSERT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track OVAL --cars 2 --laps 1 --frames 3 --video png --out '" +
                          m_dir + "/r'",
                      &out),
            0)
      << out.substr(0, 2000);
  EXPECT_NE(std::string::npos, out.find("refl size=128 sky=yes sun=yes mask=yes")) << out.substr(0, 2000);
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((m_dir + "/r/refl0002.png").c_str(), &px, &w, &h));
  ASSERT_EQ(128, w);
  ASSERT_EQ(128, h);
  auto red = [&](int x, int y) { return int(px[size_t(x + w * y)] & 0xFF); };
  auto blue = [&](int x, int y) { return int(px[size_t(x + w * y)] >> 16 & 0xFF); };
  for (uint32_t p : px) ASSERT_EQ(255u, p >> 24);
  // The harness's light (0.3, 0.4, -0.866) puts the sun at (53.7, 49.3).
  EXPECT_GE(red(54, 49), 240);
  EXPECT_GE(blue(54, 49), 240);
  // Deep blue overhead, away from the sun; paler towards the rim.
  EXPECT_LT(red(74, 74), 90);
  EXPECT_GT(blue(74, 74), 150);
  EXPECT_GT(red(64, 5), red(74, 74) + 60);
  // The corners are the mask's dark ground tone.
  for (int c : {0, 127}) {
    EXPECT_NEAR(60, red(c, c), 6);
    EXPECT_NEAR(58, blue(c, c), 6);
  }
}

TEST_F(RaceReflTool, TheDepthOfFieldBlursOnlyTheFarScenery) {
  std::vector<uint32_t> px[2];
  int w = 0, h = 0;
  const char* modes[2] = {"none", "dof"};
  for (int i = 0; i < 2; ++i) {
    std::string out;
    const std::string dir = m_dir + "/" + modes[i];
    ASSERT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 3 --effects " +
                            modes[i] + " --camera leader --video png --out '" + dir + "'",
                        &out),
              0)
        << out.substr(0, 2000);
    EXPECT_NE(std::string::npos, out.find(i ? "fx 0 level=0.000 dof=run pixels=" : "fx 0 level=0.000 dof=skip pixels="))
        << out.substr(0, 3000);
    ASSERT_TRUE(gsPngRead((dir + "/frame0002.png").c_str(), &px[i], &w, &h));
  }
  ASSERT_EQ(512, w) << "the game's scheme";
  ASSERT_EQ(448, h);
  // Rows changed by more than a 16-bit step: only about the horizon. Above
  // it only the open sky counts (the stands rise into those rows), away from
  // the scenery the blur spreads over.
  const uint32_t sky = px[0][size_t(w - 1)];  // the top right corner
  auto open = [&](int x, int y) {
    for (int dy = -8; dy <= 8; ++dy)
      for (int dx = -8; dx <= 8; ++dx) {
        const int u = std::min(std::max(x + dx, 0), w - 1), v = std::min(std::max(y + dy, 0), h - 1);
        const uint32_t p = px[0][size_t(u + w * v)];
        for (int s = 0; s < 24; s += 8)
          if (std::abs(int(p >> s & 0xFF) - int(sky >> s & 0xFF)) > 10) return false;
      }
    return true;
  };
  int above = 0, horizon = 0, below = 0, openSky = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (y < 48 && !open(x, y)) continue;
      if (y < 48) ++openSky;
      const uint32_t a = px[0][size_t(x + w * y)], b = px[1][size_t(x + w * y)];
      int d = 0;
      for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)));
      if (d <= 12) continue;
      (y < 48 ? above : y < 140 ? horizon : below)++;
    }
  EXPECT_GT(openSky, w * 48 / 4) << "the sky shows above the horizon";
  EXPECT_GT(horizon, 300) << "the far scenery is blurred";
  EXPECT_EQ(0, below) << "the near field is sharp";
  EXPECT_EQ(0, above) << "the open sky has nothing to blur";
}

// In the game's 512 x 448 scheme the HUD's text draws in its fonts (no
// magenta stand-in texture) with its panels inside the 512 columns, and a
// wet race runs with its road reflection in that scheme.
TEST_F(RaceReflTool, TheGamesSchemeDrawsTheHudTextAndRunsWet) {
  const struct {
    const char* name;
    const char* options;
  } runs[] = {{"blur", "--effects blur"}, {"wet", "--effects none --weather wet --rain-sky 1 --reflection-history 2"}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    std::string out;
    const std::string dir = m_dir + "/" + r.name;
    ASSERT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 3 " + r.options +
                            " --video png --pictures 2 --out '" + dir + "'",
                        &out),
              0)
        << out.substr(0, 2000);
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(gsPngRead((dir + "/frame0002.png").c_str(), &px, &w, &h));
    ASSERT_EQ(512, w);
    int magenta = 0;
    for (uint32_t p : px)
      if ((p & 0xFF) > 200 && (p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) < 80) ++magenta;
    EXPECT_EQ(0, magenta);
    // The speedometer's "000" in white on its panel, right of the middle:
    // laid out 640 wide it would stand at the cut edge, from x 470 on.
    int white = 0;
    for (int y = 30; y < 70; ++y)
      for (int x = 300; x < 460; ++x) {
        const uint32_t p = px[size_t(x + w * y)];
        if (std::min({p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF}) > 220) ++white;
      }
    EXPECT_GT(white, 150);
  }
}

}  // namespace
