// z8tool race on the built disc, wet: the road mirrors the car in its team's
// colour. The chase camera looks down at the leading car from behind, so
// the car's mirror image lies in the road below the car's place on screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "z8_disc_test.h"

namespace {

class RaceWetMirrorTool : public z8DiscTest {};

int RwmChannel(uint32_t p, int c) { return int(p >> (8 * c) & 0xFF); }

// The first team's red (200, 30, 40) drawn over grey asphalt.
bool RwmTeamRed(uint32_t p) {
  const int r = RwmChannel(p, 0), g = RwmChannel(p, 1), b = RwmChannel(p, 2);
  return r >= g + 30 && r >= b + 25;
}

TEST_F(RaceWetMirrorTool, TheRoadMirrorsTheCarInItsTeamsColourBelowIt) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc +
                             "' --track RSM --cars 2 --laps 1 --frames 6 --pace 40 --seed 7 --weather wet"
                             " --early-rain on --rain-sky 0.9 --camera 0 --hud off --video png --pictures 4 --out '" +
                             m_dir + "/wet'",
                         &out))
      << out.substr(0, 2000);
  ASSERT_NE(std::string::npos, out.find("car 0 entrant 0 ai port -1 driver 0 team 0 model AURAVEL"))
      << "the red team's car leads: " << out.substr(0, 2000);
  // Car 0's place on screen in the pictured frame.
  float cx = -1.0f, cy = -1.0f;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 9, "cars 4 0:") == 0) ASSERT_EQ(2, std::sscanf(line.c_str() + 9, "%f,%f", &cx, &cy)) << line;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((m_dir + "/wet/frame0004.png").c_str(), &px, &w, &h));
  ASSERT_TRUE(cx > w / 4 && cx < 3 * w / 4 && cy > h / 4 && cy < 3 * h / 4) << cx << ", " << cy;

  // Rows mostly of the team's red across a band a car wide under the car:
  // the mirrored tail and sides, blurred, well below the car. The
  // car's own red body is narrower than the band and broken by its white
  // stripes and wheels; the rear light's glow is a narrow streak; without
  // the team's colour the mirror is only the dark underside.
  const int x0 = int(cx) - w / 8, x1 = int(cx) + w / 8;
  int mirrored = 0, above = 0;
  for (int y = 0; y < h; ++y) {
    int red = 0;
    for (int x = x0; x < x1; ++x) red += RwmTeamRed(px[size_t(x + w * y)]) ? 1 : 0;
    if (10 * red < 7 * (x1 - x0)) continue;
    if (float(y) > cy) ++mirrored;
    else ++above;
  }
  EXPECT_GE(mirrored, h / 10) << "rows of the car's mirror image below it";
  EXPECT_EQ(0, above) << "rows as red above the car's place";
}

}  // namespace
