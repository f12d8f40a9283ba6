// z8tool effects-pad: a dry pad smokes, lays tyre marks and the discs glow
// under braking, a wet one streaks and sprays with no contrails; crowd points
// bring camera flashes; runs repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "z8_run.h"

namespace {

struct PadLine {
  int frame = -1, skids = 0, points = 0, contrail = 0, flashes = -1;
  float wet = 0;
  std::string discs;
  std::map<std::string, int> particles;  // live particles by manager
};

// "particles=A:1,B:2 flashes=N" after the discs.
void ParseParticles(const std::string& line, PadLine* p) {
  const size_t at = line.find(" particles=");
  const size_t flashes = line.find(" flashes=");
  if (at == std::string::npos || flashes == std::string::npos) return;
  std::istringstream list(line.substr(at + 11, flashes - at - 11));
  std::string item;
  while (std::getline(list, item, ',')) {
    const size_t colon = item.find(':');
    if (colon != std::string::npos) p->particles[item.substr(0, colon)] = std::atoi(item.c_str() + colon + 1);
  }
  p->flashes = std::atoi(line.c_str() + flashes + 9);
}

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
      ParseParticles(l, &p);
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
  // Tyre smoke from the sliding wheels in the dry, spray (and no smoke) in the
  // rain; every manager of the set-up is listed.
  int smoke = 0, spray = 0;
  for (const PadLine& p : d) {
    ASSERT_EQ(p.particles.size(), 7u) << p.frame;
    smoke += p.particles.at("WheelSmallSmoke") + p.particles.at("WheelBigCloud");
    EXPECT_EQ(p.particles.at("WheelSprayTail"), 0) << p.frame;
    EXPECT_EQ(p.flashes, 0) << "no crowd without its points";
  }
  for (const PadLine& p : w) {
    spray = std::max(spray, p.particles.at("WheelSprayTail"));
    EXPECT_EQ(p.particles.at("WheelSmallSmoke") + p.particles.at("WheelBigCloud"), 0) << p.frame;
  }
  EXPECT_GT(smoke, 200 * 20);
  EXPECT_GT(spray, 50);
  // Cold discs at the start, the hottest orange after braking.
  EXPECT_EQ(d.front().discs.substr(0, 6), "171717");
  EXPECT_NE(dry.find("ff6b00"), std::string::npos);
  EXPECT_NE(z8RunTool("effects-pad --cars 23", &again), 0);
}

// Crowd points from a file: the crowd on its feet flashes cameras at them;
// a file whose count runs past its end is refused.
TEST(EffectsPad, CrowdPointsFlashCamerasAndABadFileIsRefused) {
  const std::string dir = std::string(Z8_BINARY_DIR) + "/careffects_crowd";
  std::string text;
  z8RunCommand("rm -rf '" + dir + "' && mkdir -p '" + dir + "'", &text);
  const auto write = [&](const char* name, int32_t count, int points) {
    std::ofstream f(dir + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(&count), 4);
    for (int i = 0; i < points * 3; ++i) {
      const int16_t v = int16_t(i * 40);
      f.write(reinterpret_cast<const char*>(&v), 2);
    }
  };
  write("good.cpd", 12, 12);
  write("short.cpd", 13, 12);
  ASSERT_EQ(z8RunTool("effects-pad --cars 1 --frames 100 --crowd-points '" + dir + "/good.cpd'", &text), 0)
      << text.substr(0, 500);
  const std::vector<PadLine> lines = PadLines(text);
  ASSERT_EQ(lines.size(), 100u);
  int lit = 0;
  for (const PadLine& p : lines) lit = std::max(lit, p.flashes);
  EXPECT_GT(lit, 0);
  EXPECT_LE(lit, 64) << "the flasher holds 64";
  EXPECT_NE(z8RunTool("effects-pad --cars 1 --frames 10 --crowd-points '" + dir + "/short.cpd'", &text), 0);
  EXPECT_NE(text.find("cannot read the crowd points"), std::string::npos) << text.substr(0, 300);
}

TEST(EffectsPad, PictureShowsGlowingDiscsMarksAndTheShadow) {
  const std::string out = std::string(Z8_BINARY_DIR) + "/careffects_pad";
  std::string text;
  z8RunCommand("rm -rf '" + out + "' && mkdir -p '" + out + "'", &text);
  // Marks and shadow are counted without the smoke that drifts over them.
  ASSERT_EQ(z8RunTool("effects-pad --cars 2 --frames 241 --no-particles --video png --first 240 --out '" + out + "/lit'",
                      &text),
            0)
      << text.substr(0, 500);
  ASSERT_EQ(z8RunTool("effects-pad --cars 2 --frames 241 --no-particles --no-shadow --video png --first 240 --out '" +
                          out + "/unlit'",
                      &text),
            0);
  ASSERT_EQ(z8RunTool("effects-pad --cars 2 --frames 241 --video png --first 240 --out '" + out + "/smoke'", &text), 0);
  std::vector<uint32_t> px, unlit, smoke;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((out + "/smoke/pad0240.png").c_str(), &smoke, &w, &h));
  ASSERT_TRUE(gsPngRead((out + "/unlit/pad0240.png").c_str(), &unlit, &w, &h));
  ASSERT_TRUE(gsPngRead((out + "/lit/pad0240.png").c_str(), &px, &w, &h));
  ASSERT_EQ(w, 384);
  int orange = 0, marks = 0, shadowed = 0, shadowedFar = 0, hazy = 0, smoky = 0;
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
      // Tyre smoke: pale grey puffs over the grey pad (about 90).
      const uint32_t k = smoke[size_t(y * w + x)];
      const int sr = k & 0xFF, sg = (k >> 8) & 0xFF, sb = (k >> 16) & 0xFF;
      smoky += sr > 150 && sg > 150 && sb > 150;
      hazy += r > 150 && g > 150 && b > 150;
    }
  // Four discs of about 5 pixels' radius, braking hot.
  EXPECT_GT(orange, 4 * 50);
  EXPECT_LT(orange, 4 * 120);
  // Tyre marks arcing away behind the car, and its shadow beside the body.
  EXPECT_GT(marks, 1500);
  EXPECT_GT(shadowed, 150);
  EXPECT_EQ(shadowedFar, 0);
  // The sliding wheels' smoke shows; without particles nothing is that pale.
  EXPECT_GT(smoky, 2000);
  EXPECT_EQ(hazy, 0);
}

}  // namespace
