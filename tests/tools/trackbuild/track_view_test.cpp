// The Ravensmere track as a driver sees it: the generated scene drawn by
// the console renderer from a camera entering Turn 1, with its textures
// read from the track's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "tests/z8_run.h"

namespace {

struct ViewCounts {
  long road = 0, green = 0, kerbRed = 0, white = 0, gravel = 0;
};

// Pixels of a region by what they show: grey asphalt, green grass, the
// kerbs' red, painted white, the gravel's beige.
ViewCounts Count(const std::vector<uint32_t>& px, int w, int x0, int y0, int x1, int y1) {
  ViewCounts c;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = px[size_t(y * w + x)];
      const int r = int(p & 0xFF), g = int(p >> 8 & 0xFF), b = int(p >> 16 & 0xFF);
      if (std::abs(r - g) < 12 && std::abs(g - b) < 14 && r > 40 && r < 140) ++c.road;
      else if (g > r + 25 && g > b + 25) ++c.green;
      else if (r > 140 && g < 80 && b < 80) ++c.kerbRed;
      else if (r > 170 && g > 170 && b > 170) ++c.white;
      else if (r > g + 8 && g > b + 15 && r > 120) ++c.gravel;
    }
  return c;
}

TEST(TrackView, TurnOneShowsRoadKerbsGrassAndGravel) {
  char pattern[] = "/tmp/z8_track_view_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  std::string out;
  ASSERT_EQ(0, z8RunTool("track-build '" + std::string(Z8_SOURCE_DIR) + "/data/src/circuits/rsm' '" + dir +
                             "/out' --view 960 4 20",
                         &out))
      << out;
  // The textures as the renderer finds them by name: at the root of its disc.
  ASSERT_EQ(0, z8RunCommand("mkdir -p '" + dir + "/disc/Z8_DEMO' && cp '" + dir + "'/out/TracksP/RSM/*.dtf '" + dir +
                                "/disc/Z8_DEMO/' 2>&1",
                            &out))
      << out;
  ASSERT_EQ(0, z8RunTool("render '" + dir + "/out/TracksP/RSM/view.qbin' --frames 1 --out '" + dir + "/png' --disc '" +
                             dir + "/disc' --heap-mb 128",
                         &out))
      << out;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((dir + "/png/frame000.png").c_str(), &px, &w, &h));
  ASSERT_EQ(640, w);
  ASSERT_EQ(448, h);
  // The road ahead of the camera, grey with its centre line.
  const ViewCounts road = Count(px, w, 220, 360, 420, 448);
  EXPECT_GT(road.road, 200 * 88 * 8 / 10) << "asphalt under the camera";
  // Turn 1 bends left: red and white kerbs on the inside, the gravel trap
  // and its grandstand outside on the right, grass beyond the kerbs.
  const ViewCounts left = Count(px, w, 0, 260, 220, 360);
  EXPECT_GT(left.kerbRed, 800) << "red kerb";
  EXPECT_GT(left.white, 800) << "white kerb and lines";
  EXPECT_GT(left.green, 3000) << "grass";
  const ViewCounts right = Count(px, w, 420, 260, 640, 360);
  EXPECT_GT(right.gravel, 5000) << "gravel trap";
  z8RunCommand("rm -rf '" + dir + "'", &out);
}

}  // namespace
