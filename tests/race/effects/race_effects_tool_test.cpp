// z8tool race with the effects: the camera flashes show in the grandstand
// of the drawn frames; the cars' wheelspin off the grid lays tyre marks
// (none while they stand) that show on the road, and smoke; in the rain a
// car at speed throws up spray behind it.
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

struct RetPicture {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
};

// Against the same race drawn without the effects: pixels brighter and darker
// by more than a little, and those outside the given box.
struct RetChange {
  int brighter = 0, darker = 0, brighterOutside = 0, darkerOutside = 0;
};

RetChange RetCompare(const RetPicture& on, const RetPicture& off, int x0, int y0, int x1, int y1) {
  RetChange c;
  for (int y = 0; y < on.h; ++y)
    for (int x = 0; x < on.w; ++x) {
      const int d = RetLuma(on.px[size_t(x + on.w * y)]) - RetLuma(off.px[size_t(x + on.w * y)]);
      const bool outside = x < x0 || x > x1 || y < y0 || y > y1;
      if (d > 0) {
        ++c.brighter;
        c.brighterOutside += outside ? 1 : 0;
      }
      if (d < -30) {
        ++c.darker;
        c.darkerOutside += outside ? 1 : 0;
      }
    }
  return c;
}

// The grid's camera: the main grandstand fills the upper left of the view,
// the two cars' grid boxes lie on the road in the lower middle.
TEST_F(RaceEffectsTool, FlashesShowInTheStandAndTheStartsMarksOnTheGrid) {
  const char* modes[2] = {"on", "off"};
  for (const char* m : modes) {
    std::string out;
    ASSERT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 400 --particles " + m +
                            " --camera leader --video png --pictures 0-29,399 --out '" + m_dir + "/" + m + "'",
                        &out),
              0)
        << out.substr(0, 2000);
  }
  const auto read = [&](const char* mode, int frame, RetPicture* p) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame%04d.png", frame);
    return gsPngRead((m_dir + "/" + mode + name).c_str(), &p->px, &p->w, &p->h);
  };
  // Before the start only flashes change the picture: brighter, in the stand.
  int flashed = 0;
  for (int f = 0; f < 30; ++f) {
    RetPicture on, off;
    ASSERT_TRUE(read("on", f, &on));
    ASSERT_TRUE(read("off", f, &off));
    ASSERT_EQ(on.w, off.w);
    ASSERT_EQ(on.h, off.h);
    const RetChange c = RetCompare(on, off, 0, on.h / 8, on.w * 6 / 10, on.h * 4 / 10);
    flashed += c.brighter;
    EXPECT_EQ(0, c.brighterOutside) << "frame " << f << ": a flash away from the stand";
    EXPECT_EQ(0, c.darker) << "frame " << f;
  }
  EXPECT_GT(flashed, 300) << "no flash drawn";
  // Two seconds after the start: smoke over the grid, and under it the dark
  // marks the spinning wheels left on the road round the grid boxes.
  RetPicture on, off;
  ASSERT_TRUE(read("on", 399, &on));
  ASSERT_TRUE(read("off", 399, &off));
  const RetChange c = RetCompare(on, off, on.w / 4, on.h / 2, on.w * 3 / 4, on.h - 1);
  EXPECT_GT(c.brighter, 2000) << "no smoke";
  EXPECT_GT(c.darker, 150) << "no tyre marks";
  EXPECT_EQ(0, c.darkerOutside) << "marks away from the grid";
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

// The player's car away in the rain, seen from behind: the spray its left
// rear throws up hangs over the road between the car and the camera; the
// same run without the effects has none there. Both draw only the frames
// the wet road's reflection needs before the picture.
TEST_F(RaceEffectsTool, SprayHangsBehindACarOnAWetRoad) {
  const char* modes[2] = {"on", "off"};
  for (const char* m : modes) {
    std::string out;
    ASSERT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 1 --laps 1 --frames 160 --weather wet "
                            "--rain-sky 0.9 --early-rain on --player '" + std::string(Z8_SOURCE_DIR) +
                            "/data/src/race/launch.pad' --camera chase --particles " + m +
                            " --reflection-history 8 --video png --pictures 159 --out '" + m_dir + "/wet" + m + "'",
                        &out),
              0)
        << out.substr(0, 2000);
  }
  RetPicture on, off;
  ASSERT_TRUE(gsPngRead((m_dir + "/weton/frame0159.png").c_str(), &on.px, &on.w, &on.h));
  ASSERT_TRUE(gsPngRead((m_dir + "/wetoff/frame0159.png").c_str(), &off.px, &off.w, &off.h));
  ASSERT_EQ(on.w, off.w);
  ASSERT_EQ(on.h, off.h);
  // Behind the car: the lower middle of the view, from its rear wing down.
  int misted = 0;
  for (int y = on.h * 5 / 8; y < on.h; ++y)
    for (int x = on.w * 5 / 16; x < on.w * 11 / 16; ++x)
      misted += RetLuma(on.px[size_t(x + on.w * y)]) - RetLuma(off.px[size_t(x + on.w * y)]) > 30 ? 1 : 0;
  EXPECT_GT(misted, 5000) << "no spray behind the car";
}

}  // namespace
