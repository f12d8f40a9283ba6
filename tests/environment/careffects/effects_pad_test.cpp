// z8tool effects-pad: a dry pad lays tyre marks and the discs glow under
// braking, a wet one streaks and sprays with no contrails; runs repeat.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "z8_run.h"

namespace {

struct PadLine {
  int frame = -1, skids = 0, points = 0, contrail = 0;
  float wet = 0;
  std::string discs;
};

std::vector<PadLine> PadLines(const std::string& text) {
  std::vector<PadLine> lines;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    PadLine p;
    char discs[256] = {0};
    if (std::sscanf(l.c_str(), "%d skids=%d points=%d contrail=%d wet=%f discs=%255s", &p.frame, &p.skids, &p.points,
                    &p.contrail, &p.wet, discs) == 6) {
      p.discs = discs;
      lines.push_back(p);
    }
  }
  return lines;
}

TEST(EffectsPad, DryMarksAndContrailsWetSprayAndRepeatable) {
  std::string dry, again, wet;
  ASSERT_EQ(z8RunTool("effects-pad --cars 3 --frames 200", &dry), 0) << dry.substr(0, 500);
  ASSERT_EQ(z8RunTool("effects-pad --cars 3 --frames 200", &again), 0);
  EXPECT_EQ(dry, again);
  ASSERT_EQ(z8RunTool("effects-pad --cars 3 --frames 200 --wet", &wet), 0);
  const std::vector<PadLine> d = PadLines(dry), w = PadLines(wet);
  ASSERT_EQ(d.size(), 200u);
  ASSERT_EQ(w.size(), 200u);
  int contrails = 0;
  for (const PadLine& p : d) {
    EXPECT_EQ(p.wet, 0.0f);
    contrails += p.contrail == 63;
  }
  EXPECT_GT(d.back().skids, 0);
  EXPECT_GT(d.back().points, 4 * d.back().skids);  // marks that grew, not dots
  EXPECT_GT(contrails, 0) << "full contrails above 254 km/h";
  for (const PadLine& p : w) EXPECT_EQ(p.contrail, 0) << p.frame;
  EXPECT_GT(w.back().wet, 0.1f);
  // Cold discs at the start, the hottest orange after braking.
  EXPECT_EQ(d.front().discs.substr(0, 6), "171717");
  EXPECT_NE(dry.find("ff6b00"), std::string::npos);
  EXPECT_NE(z8RunTool("effects-pad --cars 23", &again), 0);
}

TEST(EffectsPad, PictureShowsGlowingDiscsMarksAndTheShadow) {
  const std::string out = std::string(Z8_BINARY_DIR) + "/careffects_pad";
  std::string text;
  z8RunCommand("rm -rf '" + out + "' && mkdir -p '" + out + "'", &text);
  ASSERT_EQ(z8RunTool("effects-pad --cars 2 --frames 241 --video png --first 240 --out '" + out + "/lit'", &text), 0)
      << text.substr(0, 500);
  ASSERT_EQ(z8RunTool("effects-pad --cars 2 --frames 241 --no-shadow --video png --first 240 --out '" + out + "/unlit'",
                      &text),
            0);
  std::vector<uint32_t> px, unlit;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((out + "/unlit/pad0240.png").c_str(), &unlit, &w, &h));
  ASSERT_TRUE(gsPngRead((out + "/lit/pad0240.png").c_str(), &px, &w, &h));
  ASSERT_EQ(w, 384);
  int orange = 0, marks = 0, shadowed = 0, shadowedFar = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = px[size_t(y * w + x)];
      const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
      orange += r > 220 && g > 80 && g < 130 && b < 30;
      // The car sits in the middle, 19.2 pixels a metre: beyond 3.5 m only marks are dark.
      const int dx = x - w / 2, dy = y - h / 2;
      const bool near = dx * dx + dy * dy <= 67 * 67;
      if (!near) marks += r < 60 && g < 60 && b < 60;
      // The shadow: road darkened by about 0.4 next to the car, nowhere else.
      const int before = unlit[size_t(y * w + x)] & 0xFF;
      if (r < before - 25) (near ? shadowed : shadowedFar) += 1;
    }
  // Four discs of about 5 pixels' radius, braking hot.
  EXPECT_GT(orange, 4 * 50);
  EXPECT_LT(orange, 4 * 120);
  // Tyre marks arcing away behind the car, and its shadow beside the body.
  EXPECT_GT(marks, 1500);
  EXPECT_GT(shadowed, 150);
  EXPECT_EQ(shadowedFar, 0);
}

}  // namespace
