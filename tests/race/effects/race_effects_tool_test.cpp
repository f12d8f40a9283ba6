// z8tool race with the effects: the camera flashes show in the grandstand
// of the drawn frames, and the cars' wheelspin off the grid lays tyre marks
// (none while they stand).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "z8_disc_test.h"

namespace {

class RaceEffectsTool : public z8DiscTest {};

int RetLuma(uint32_t p) { return int(p & 0xFF) + int(p >> 8 & 0xFF) + int(p >> 16 & 0xFF); }

TEST_F(RaceEffectsTool, CameraFlashesLightTheGrandstand) {
  const char* modes[2] = {"on", "off"};
  for (const char* m : modes) {
    std::string out;
    ASSERT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 30 --particles " + m +
                            " --video png --out '" + m_dir + "/" + m + "'",
                        &out),
              0)
        << out.substr(0, 2000);
  }
  // Over the frames, what the effects add: brighter pixels, all of them in
  // the main grandstand that fills the upper left of the grid's view.
  int brighter = 0, darker = 0, outside = 0;
  for (int f = 0; f < 30; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame%04d.png", f);
    std::vector<uint32_t> on, off;
    int w = 0, h = 0, w2 = 0, h2 = 0;
    ASSERT_TRUE(gsPngRead((m_dir + "/on" + name).c_str(), &on, &w, &h));
    ASSERT_TRUE(gsPngRead((m_dir + "/off" + name).c_str(), &off, &w2, &h2));
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int d = RetLuma(on[size_t(x + w * y)]) - RetLuma(off[size_t(x + w * y)]);
        if (d == 0) continue;
        if (d > 0) ++brighter;
        if (d < 0) ++darker;
        if (x > w * 6 / 10 || y < h / 8 || y > h * 4 / 10) ++outside;
      }
  }
  EXPECT_GT(brighter, 300) << "no flash drawn";
  EXPECT_LT(darker, brighter / 20);
  EXPECT_EQ(0, outside) << "a flash away from the stand";
}

TEST_F(RaceEffectsTool, WheelspinOffTheGridLaysTyreMarks) {
  std::string out;
  ASSERT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 4 --laps 1 --frames 450", &out), 0)
      << out.substr(0, 2000);
  std::istringstream lines(out);
  std::string line;
  int seen = 0, standing = 0, laid = 0, smoke = 0;
  while (std::getline(lines, line)) {
    int t = 0, particles = 0, skids = 0, trails = 0, flashes = 0, crowd = 0;
    if (std::sscanf(line.c_str(), "effects t=%d particles=%d skids=%d trails=%d flashes=%d crowd=%d", &t, &particles,
                    &skids, &trails, &flashes, &crowd) != 6)
      continue;
    ++seen;
    EXPECT_EQ(0, trails) << line << ": a dry track";
    // The lights go out after six seconds; until then the cars stand.
    if (t <= 5) standing += skids;
    if (t >= 8) laid = std::max(laid, skids), smoke = std::max(smoke, particles);
  }
  EXPECT_EQ(9, seen) << out.substr(0, 3000);
  EXPECT_EQ(0, standing);
  EXPECT_GE(laid, 4) << "a mark for each car's spinning rear wheels";
  EXPECT_GT(smoke, 100);
}

}  // namespace
