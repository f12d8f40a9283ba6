// z8tool race's reflection pictures on the built disc: the player car's map
// shows the disc's sky, the sun where the scene's light puts it on the
// paraboloid, and the round mask, every pixel opaque.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "z8_run.h"

namespace {

class RaceReflTool : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/z8refl_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    std::string out;
    m_disc = z8DataDisc(m_dir, &out);
    ASSERT_FALSE(m_disc.empty()) << out;
  }
  void TearDown() override {
    std::string out;
    z8RunCommand("rm -rf '" + m_dir + "'", &out);
  }
  std::string m_dir, m_disc;
};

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

}  // namespace
