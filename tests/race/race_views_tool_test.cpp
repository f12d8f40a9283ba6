// z8tool race on the built disc with the game's views: the race loads under
// the raced circuit's picture with the bar filling by what was read, and the
// views show the camera group asked for, each its own, at its detail budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "z8_disc_test.h"

namespace {

class RaceViewsTool : public z8DiscTest {};

struct Bar {
  int x0 = -1, x1 = -1;
};

// The bar's lit run along its rows: strongly red-to-yellow pixels, which the
// dusk ground behind it never is.
Bar FindBar(const std::vector<uint32_t>& px, int w, int h) {
  Bar bar;
  if (size_t(w) * size_t(h) > px.size()) return bar;
  for (int y = std::max(0, h - 80); y < h - 60; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
      const int r = int(p & 0xFF), b = int(p >> 16 & 0xFF);
      if (r < 200 || b > 90) continue;
      if (bar.x0 < 0 || x < bar.x0) bar.x0 = x;
      bar.x1 = std::max(bar.x1, x);
    }
  return bar;
}

TEST_F(RaceViewsTool, TheRaceLoadsUnderTheCircuitsPictureWhileTheBarFills) {
  const std::string dir = m_dir + "/l";
  std::string out;
  ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 2 --video png "
                         "--loading-pictures --out '" + dir + "'",
                         &out))
      << out.substr(0, 2000);
  long expected = 0, actual = 0;
  const size_t e = out.find("expectedByteCount = "), a = out.find("Actual byte count = ");
  ASSERT_NE(e, std::string::npos) << out.substr(0, 2000);
  ASSERT_NE(a, std::string::npos) << out.substr(0, 2000);
  expected = std::atol(out.c_str() + e + 20);
  actual = std::atol(out.c_str() + a + 20);
  ASSERT_GT(expected, 0);
  ASSERT_GT(actual, 0);
  // The frames in order: the first with the bar, and the last.
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  Bar first, last;
  int n = 0;
  for (;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/load%04d.png", n);
    if (!gsPngRead((dir + name).c_str(), &px, &w, &h)) break;
    const Bar bar = FindBar(px, w, h);
    if (bar.x0 >= 0 && first.x0 < 0) first = bar;
    if (bar.x0 >= 0) last = bar;
  }
  ASSERT_GT(n, 12) << "the blank frames, the picture's and the bar's";
  ASSERT_GE(first.x0, 0) << "no bar drawn";
  // The last frame: the circuit's name in light letters near the top.
  char name[32];
  std::snprintf(name, sizeof name, "/load%04d.png", n - 1);
  ASSERT_TRUE(gsPngRead((dir + name).c_str(), &px, &w, &h));
  int light = 0;
  for (int y = 20; y < 70; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
      if ((p & 0xFF) > 200 && (p >> 8 & 0xFF) > 200 && (p >> 16 & 0xFF) > 180) ++light;
    }
  EXPECT_GT(light, 500) << "the circuit's name";
  // The bar starts at its left edge and ends where what was read over what
  // was expected puts it on its 450 pixels.
  EXPECT_NEAR(first.x0, 95, 3);
  EXPECT_NEAR(last.x0, 95, 3);
  EXPECT_LT(first.x1, last.x1) << "the bar fills";
  const double fraction = std::min(1.0, double(actual) / double(expected));
  EXPECT_NEAR(double(last.x1 - last.x0 + 1) / 450.0, fraction, 0.04);
  // The race's own pictures follow; a second run writes the same loading
  // frames.
  EXPECT_TRUE(gsPngRead((dir + "/frame0001.png").c_str(), &px, &w, &h));
  ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 2 --video png "
                         "--loading-pictures --out '" + dir + "2'",
                         &out))
      << out.substr(0, 2000);
  std::string listing;
  EXPECT_EQ(0, z8RunCommand("cd '" + dir + "' && for f in load*.png; do cmp \"$f\" '" + dir +
                                "2'/\"$f\" || exit 1; done",
                            &listing))
      << listing;
}

std::vector<std::string> ViewLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 5, "view ") == 0) lines.push_back(line);
  return lines;
}

// The mean difference of the picture's upper half from its lower half, per
// channel of each pixel.
double HalvesDifference(const std::vector<uint32_t>& px, int w, int h) {
  double sum = 0.0;
  const int half = h / 2;
  for (int y = 0; y < half; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t a = px[size_t(y) * size_t(w) + size_t(x)], b = px[size_t(y + half) * size_t(w) + size_t(x)];
      for (int c = 0; c < 24; c += 8) sum += std::abs(int(a >> c & 0xFF) - int(b >> c & 0xFF));
    }
  return sum / (3.0 * double(half) * double(w));
}

// The picture's mean channel value.
double Brightness(const std::vector<uint32_t>& px) {
  double sum = 0.0;
  for (uint32_t p : px) sum += double(p & 0xFF) + double(p >> 8 & 0xFF) + double(p >> 16 & 0xFF);
  return px.empty() ? 0.0 : sum / (3.0 * double(px.size()));
}

TEST_F(RaceViewsTool, EachViewShowsItsCameraGroupAtItsDetailBudget) {
  const std::string race = "race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 3 --hud off --video png ";
  std::string out;
  ASSERT_EQ(0, z8RunTool(race + "--camera racing:1 --views 2 --phase-times --out '" + m_dir + "/two'", &out))
      << out.substr(0, 2000);
  std::vector<std::string> lines = ViewLines(out);
  ASSERT_EQ(2u, lines.size()) << out.substr(0, 3000);
  EXPECT_EQ("view 0 group=Racing mode=Near fov=65.00 lod=60000", lines[0]);
  EXPECT_EQ("view 1 group=Racing mode=Near fov=65.00 lod=60000", lines[1]);
  // The phase times cover every frame, each phase named once.
  EXPECT_NE(std::string::npos, out.find(" frames=3\n")) << out.substr(out.size() > 1500 ? out.size() - 1500 : 0);
  for (const char* phase : {"input", "simulation", "collision", "views", "render-views", "end-frame"})
    EXPECT_NE(std::string::npos, out.find(std::string("phase ") + phase + " ms=")) << phase;
  // Both views follow the car from its near camera: the picture's upper and
  // lower halves show the same scene, each squeezed into its half.
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((m_dir + "/two/frame0002.png").c_str(), &px, &w, &h));
  ASSERT_EQ(size_t(w) * size_t(h), px.size());
  EXPECT_LT(HalvesDifference(px, w, h), 12.0) << "the two views differ";
  ASSERT_EQ(0, z8RunTool(race + "--camera racing:1 --out '" + m_dir + "/one'", &out)) << out.substr(0, 2000);
  ASSERT_TRUE(gsPngRead((m_dir + "/one/frame0002.png").c_str(), &px, &w, &h));
  ASSERT_EQ(size_t(w) * size_t(h), px.size());
  EXPECT_GT(HalvesDifference(px, w, h), 30.0) << "one view: the sky above, the road below";
  ASSERT_EQ(0, z8RunTool(race + "--camera replay --out '" + m_dir + "/replay'", &out)) << out.substr(0, 2000);
  lines = ViewLines(out);
  ASSERT_EQ(1u, lines.size()) << out.substr(0, 3000);
  EXPECT_NE(std::string::npos, lines[0].find("view 0 group=Replay mode=Replay ")) << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find(" lod=70000")) << lines[0];
  ASSERT_EQ(0, z8RunTool(race + "--camera pit --out '" + m_dir + "/pit'", &out)) << out.substr(0, 2000);
  lines = ViewLines(out);
  ASSERT_EQ(1u, lines.size()) << out.substr(0, 3000);
  EXPECT_NE(std::string::npos, lines[0].find("view 0 group=Pits mode=Pit ")) << lines[0];
  // The intro's cameras fade to black before their cut at frame 200.
  const std::string intro = "race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 205 --hud off "
                            "--video png --pictures 150,201 --camera intro --out '" + m_dir + "/intro'";
  ASSERT_EQ(0, z8RunTool(intro, &out)) << out.substr(0, 2000);
  lines = ViewLines(out);
  ASSERT_EQ(5u, lines.size()) << out.substr(0, 3000);
  EXPECT_NE(std::string::npos, lines[0].find("view 0 group=TrackIntro ")) << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find(" lod=60000")) << lines[0];
  ASSERT_TRUE(gsPngRead((m_dir + "/intro/frame0150.png").c_str(), &px, &w, &h));
  EXPECT_GT(Brightness(px), 40.0) << "a shot";
  ASSERT_TRUE(gsPngRead((m_dir + "/intro/frame0201.png").c_str(), &px, &w, &h));
  EXPECT_LT(Brightness(px), 2.0) << "faded out at the cut";
  // Without a game view's camera group, no views.
  ASSERT_EQ(0, z8RunTool(race + "--camera chase --out '" + m_dir + "/chase'", &out)) << out.substr(0, 2000);
  EXPECT_TRUE(ViewLines(out).empty());
  EXPECT_EQ(2, z8RunTool(race + "--camera racing:5 --out '" + m_dir + "/bad'", &out));
  EXPECT_EQ(2, z8RunTool(race + "--views 3 --out '" + m_dir + "/bad'", &out));
}

}  // namespace
