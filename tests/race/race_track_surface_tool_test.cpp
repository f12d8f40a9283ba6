// z8tool race on the built disc's RSM, dry and with the rain from the start:
// the prepared track draws with its own textures (a grey asphalt of many
// tones, not one flat colour), the road's highlight is a glint rather than a
// white wash, the sky stays above the horizon and never shows through the
// road, and the wet road is darker than the dry one; one picture of the wet
// road is the picture a run writing every frame makes; a frame of each
// weather against its golden.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "z8_disc_test.h"
#include "z8_golden.h"

namespace {

class RaceTrackSurfaceTool : public z8DiscTest {
 protected:
  // The picture of the frame the race tool writes sixth.
  bool Frame(const std::string& weather, int seed, const std::string& extra, std::vector<uint32_t>* px) {
    std::string out;
    const std::string dir = m_dir + "/" + weather;
    const int rc = z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 6 --laps 1 --frames 8 --pace 40" +
                                 " --seed " + std::to_string(seed) + " --weather " + weather + extra +
                                 " --video png --out '" + dir + "'",
                             &out);
    EXPECT_EQ(0, rc) << out.substr(0, 2000);
    if (rc != 0) return false;
    return gsPngRead((dir + "/frame0006.png").c_str(), px, &m_w, &m_h);
  }
  int m_w = 0, m_h = 0;
};

int RtsChannel(uint32_t p, int c) { return int(p >> (8 * c) & 0xFF); }
int RtsSpread(uint32_t p) {
  const int r = RtsChannel(p, 0), g = RtsChannel(p, 1), b = RtsChannel(p, 2);
  return std::max({r, g, b}) - std::min({r, g, b});
}
// The sky's pale blue; the cars' deep blue has next to no green.
bool RtsSkyBlue(uint32_t p) { return RtsChannel(p, 2) > RtsChannel(p, 0) + 60 && RtsChannel(p, 1) > 100; }

// What the lowest rows of a picture hold: the asphalt-like (grey) pixels and
// their tones, and the sky-blue ones.
struct RtsBand {
  int total = 0, sky = 0;
  std::vector<int> greys;
  std::set<int> tones;
  int Median() const { return greys.empty() ? -1 : greys[greys.size() / 2]; }
};

RtsBand RtsLowBand(const std::vector<uint32_t>& px, int w, int h) {
  RtsBand b;
  for (int y = h - h / 8; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = px[size_t(x + w * y)];
      ++b.total;
      if (RtsSkyBlue(p)) ++b.sky;
      if (RtsSpread(p) > 16) continue;
      const int v = RtsChannel(p, 1);
      b.greys.push_back(v);
      b.tones.insert(v);
    }
  std::sort(b.greys.begin(), b.greys.end());
  return b;
}

TEST_F(RaceTrackSurfaceTool, TheRoadKeepsItsTexturesTheSkyStaysAboveAndRainDarkensTheRoad) {
  std::vector<uint32_t> dry, wet;
  ASSERT_TRUE(Frame("dry", 12, "", &dry));
  const int w = m_w, h = m_h;
  ASSERT_GT(w, 0);
  ASSERT_TRUE(Frame("wet", 7, " --early-rain on", &wet));
  ASSERT_EQ(w, m_w);
  ASSERT_EQ(h, m_h);

  // The open sky over the top rows, on the dry day.
  int blue = 0;
  for (int y = 0; y < h / 10; ++y)
    for (int x = 0; x < w; ++x) blue += RtsSkyBlue(dry[size_t(x + w * y)]) ? 1 : 0;
  EXPECT_GT(blue, w * (h / 10) * 9 / 10);

  for (const std::vector<uint32_t>* px : {&dry, &wet}) {
    const RtsBand b = RtsLowBand(*px, w, h);
    SCOPED_TRACE(px == &dry ? "dry" : "wet");
    // The road fills much of the lowest rows, in grey.
    EXPECT_GT(int(b.greys.size()), b.total / 4);
    // The asphalt's grain: many tones of grey, not one flat fill.
    EXPECT_GE(b.tones.size(), 12u);
    // Neither washed out (the painted lines are white, the asphalt is not)
    // nor showing the sky.
    EXPECT_LT(b.Median(), 225);
    EXPECT_LT(b.sky, b.total / 100 + 1);
  }
  const RtsBand d = RtsLowBand(dry, w, h), r = RtsLowBand(wet, w, h);
  EXPECT_GT(d.Median(), r.Median() + 40) << "the wet road is darker";
}

// The wet road's reflection is made from the frames before: a run that
// writes one picture draws them all the same, and its picture is the one a
// run writing every frame makes.
TEST_F(RaceTrackSurfaceTool, OnePictureOfTheWetRoadIsTheOneEveryFramesRunDraws) {
  const std::string args = "race --data-root '" + m_disc +
                           "' --track RSM --cars 2 --laps 1 --frames 4 --pace 40 --seed 7 --weather wet --early-rain on"
                           " --video png --out '" + m_dir;
  std::string out;
  ASSERT_EQ(0, z8RunTool(args + "/every'", &out)) << out.substr(0, 2000);
  ASSERT_EQ(0, z8RunTool(args + "/one' --pictures 3", &out)) << out.substr(0, 2000);
  std::vector<uint32_t> every, one;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((m_dir + "/every/frame0003.png").c_str(), &every, &w, &h));
  ASSERT_TRUE(gsPngRead((m_dir + "/one/frame0003.png").c_str(), &one, &w, &h));
  EXPECT_FALSE(gsPngRead((m_dir + "/one/frame0002.png").c_str(), &one, &w, &h)) << "a picture not asked for";
  ASSERT_TRUE(gsPngRead((m_dir + "/one/frame0003.png").c_str(), &one, &w, &h));
  ASSERT_EQ(every.size(), one.size());
  size_t differ = 0;
  for (size_t i = 0; i < every.size(); ++i) differ += every[i] != one[i];
  EXPECT_EQ(0u, differ) << "of " << every.size() << " pixels";
}

// The chase view down the grid past the start line, the main grandstand,
// the footbridge and the pit building: a dry day under the sun, and full
// rain with the sky and the cars mirrored in the road.
TEST_F(RaceTrackSurfaceTool, EachWeathersGridFrameIsItsGolden) {
  struct {
    const char* name;
    const char* args;
  } cases[] = {{"rsm_grid_dry", "--seed 12 --weather dry"},
               {"rsm_grid_wet", "--seed 7 --weather wet --early-rain on --rain-sky 0.9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = m_dir + "/" + c.name;
    std::string out;
    ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 4 " + c.args +
                               " --camera 0 --hud off --video png --pictures 3 --out '" + dir + "'",
                           &out))
        << out.substr(0, 2000);
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(gsPngRead((dir + "/frame0003.png").c_str(), &px, &w, &h));
    z8ExpectGolden(c.name, px, w, h);
  }
}

}  // namespace
