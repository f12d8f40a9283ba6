// z8tool race's pictures of the field as the teams' cars: each car near the
// camera shows its team's livery round the place it is drawn at, lit; the
// level-of-detail manager keeps the field within its budget; --camera N views
// the subject from entry N of its car's camera table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "z8_disc_test.h"

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Each team's base colour from the livery source.
std::map<int, Rgb> ReadBaseColours() {
  std::map<int, Rgb> bases;
  std::string text;
  z8RunCommand("cat '" + std::string(Z8_SOURCE_DIR) + "/data/src/cars/liveries.def'", &text);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    int team = -1;
    Rgb c;
    if (std::sscanf(line.c_str(), "team %d base %d %d %d", &team, &c.r, &c.g, &c.b) == 4) bases[team] = c;
  }
  return bases;
}

// A car as the "cars F" line places it on the picture.
struct Placed {
  int team = -1;
  float x = -1, y = -1, distance = 0;
  int level = -1;
};

std::vector<Placed> ParseCars(const std::string& out, long frame) {
  std::vector<Placed> cars;
  const std::string key = "cars " + std::to_string(frame) + " ";
  const size_t at = out.find(key);
  if (at == std::string::npos) return cars;
  std::istringstream in(out.substr(at + key.size(), out.find('\n', at) - at - key.size()));
  for (std::string word; in >> word;) {
    Placed p;
    if (std::sscanf(word.c_str(), "%d:%f,%f,%f,%d", &p.team, &p.x, &p.y, &p.distance, &p.level) == 5) cars.push_back(p);
  }
  return cars;
}

// The share of the pixels in a square round (x, y) that are the base colour
// lit: the same hue (channels in the base's proportions) at half its
// brightness or more. The mean brightness of those against the base's.
struct Livery {
  double share = 0, brightness = 0;
};

Livery LiveryAround(const std::vector<uint32_t>& px, int w, int h, float x, float y, int half, const Rgb& base) {
  const double bl = std::sqrt(double(base.r * base.r + base.g * base.g + base.b * base.b));
  int total = 0, matched = 0;
  double sum = 0;
  for (int v = int(y) - half; v <= int(y) + half; ++v)
    for (int u = int(x) - half; u <= int(x) + half; ++u) {
      if (u < 0 || v < 0 || u >= w || v >= h) continue;
      ++total;
      const uint32_t p = px[size_t(v * w + u)];
      const int r = int(p & 0xFF), g = int(p >> 8 & 0xFF), b = int(p >> 16 & 0xFF);
      const double l = std::sqrt(double(r * r + g * g + b * b));
      if (l < 1) continue;
      const double cosine = (r * base.r + g * base.g + b * base.b) / (l * bl);
      if (cosine > 0.985 && l > 0.5 * bl) {
        ++matched;
        sum += l / bl;
      }
    }
  Livery out;
  out.share = total ? double(matched) / total : 0;
  out.brightness = matched ? sum / matched : 0;
  return out;
}

bool Chromatic(const Rgb& c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) >= 60; }

class RaceCarsTool : public z8DiscTest {
 protected:
  int Run(const std::string& args, std::string* out) { return z8RunTool("race --data-root '" + m_disc + "' " + args, out); }
};

// The full grid from behind the leader: every car in view near the camera is
// its own team's car, painted and lit, within the strip-vertex budget.
TEST_F(RaceCarsTool, TheFieldShowsEachTeamsLiveryLit) {
  const std::string dir = m_dir + "/field";
  std::string out;
  ASSERT_EQ(Run("--track OVAL --cars 22 --laps 1 --frames 3 --video png --out '" + dir + "'", &out), 0)
      << out.substr(0, 2000);
  const std::map<int, Rgb> bases = ReadBaseColours();
  ASSERT_EQ(bases.size(), 12u);
  const std::vector<Placed> cars = ParseCars(out, 2);
  ASSERT_EQ(cars.size(), 22u) << out.substr(0, 2000);
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((dir + "/frame0002.png").c_str(), &px, &w, &h));
  int checked = 0;
  std::map<int, int> teamsSeen;
  for (size_t i = 0; i < cars.size(); ++i) {
    const Placed& c = cars[i];
    ASSERT_TRUE(bases.count(c.team)) << i;
    if (c.distance > 45 || c.x < 20 || c.y < 20 || c.x > w - 20 || c.y > h - 20 || !Chromatic(bases.at(c.team))) continue;
    // About a third of the car's width on the picture.
    const int half = std::max(3, int(240.0f / c.distance));
    const Livery l = LiveryAround(px, w, h, c.x, c.y, half, bases.at(c.team));
    EXPECT_GT(l.share, 0.15) << "car " << i << " team " << c.team << " at " << c.x << "," << c.y;
    EXPECT_GT(l.brightness, 0.6) << "car " << i << ": lit, not in the ambient light alone";
    // Another team's colour is not what it shows.
    for (const auto& other : bases)
      if (other.first != c.team && Chromatic(other.second) &&
          std::abs(other.second.r - bases.at(c.team).r) + std::abs(other.second.g - bases.at(c.team).g) +
                  std::abs(other.second.b - bases.at(c.team).b) > 120)
        EXPECT_LT(LiveryAround(px, w, h, c.x, c.y, half, other.second).share, l.share) << i << " " << other.first;
    ++checked;
    ++teamsSeen[c.team];
  }
  EXPECT_GE(checked, 4);
  EXPECT_GE(teamsSeen.size(), 3u);
  // Seven levels, the far cars lowest, the budget kept.
  int frames = 0;
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    long frame = -1;
    int n[7] = {}, contexts = 0, visible = 0, strip = 0, count = 0;
    if (std::sscanf(text.c_str(), "render %ld cars=%d lod=%d,%d,%d,%d,%d,%d,%d contexts=%d visible=%d strip=%d", &frame,
                    &count, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &contexts, &visible, &strip) != 12)
      continue;
    ++frames;
    EXPECT_EQ(visible, 22) << text;
    EXPECT_EQ(n[0] + n[1] + n[2] + n[3] + n[4] + n[5] + n[6], 22) << text;
    EXPECT_GT(n[6], 0) << text;
    EXPECT_GT(strip, 0);
    EXPECT_LE(strip, 60000) << text;
  }
  EXPECT_EQ(frames, 3);
}

// The cars are lit by the scene's light, not one fixed to the camera. The
// pole sitter stands on OVAL's grid heading +x; the harness's light falls
// from the car's right (-y), behind and above. Seen from behind (entry 0 of
// the car's camera table) the lit side is on the picture's right, seen from
// in front (entry 5) on its left. A light that turns with the camera lights
// the same side of the picture in both views.
TEST_F(RaceCarsTool, CarsAreLitFromTheWorldsLightWhateverTheCamera) {
  struct View {
    const char* name;
    const char* options;
    bool litOnTheRight;
  };
  const View views[] = {{"behind", "--camera 0", true}, {"front", "--camera 5", false}};
  const std::map<int, Rgb> bases = ReadBaseColours();
  for (const View& v : views) {
    const std::string dir = m_dir + "/lit_" + v.name;
    std::string out;
    ASSERT_EQ(Run(std::string("--track OVAL --cars 1 --laps 1 --frames 3 ") + v.options + " --video png --out '" + dir +
                      "'",
                  &out),
              0)
        << out.substr(0, 2000);
    const std::vector<Placed> cars = ParseCars(out, 2);
    ASSERT_EQ(cars.size(), 1u) << v.name;
    ASSERT_TRUE(bases.count(cars[0].team));
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(gsPngRead((dir + "/frame0002.png").c_str(), &px, &w, &h));
    // The livery's lit brightness either side of the car's middle.
    const int half = int(440.0f / cars[0].distance);
    ASSERT_GT(half, 20) << v.name << ": the car fills the middle of the picture";
    const float x = cars[0].x, y = cars[0].y;
    const Livery left = LiveryAround(px, w, h, x - half / 2 - 1, y, half / 2, bases.at(cars[0].team));
    const Livery right = LiveryAround(px, w, h, x + half / 2 + 1, y, half / 2, bases.at(cars[0].team));
    ASSERT_GT(left.share, 0.05) << v.name;
    ASSERT_GT(right.share, 0.05) << v.name;
    const double lit = v.litOnTheRight ? right.brightness : left.brightness;
    const double shaded = v.litOnTheRight ? left.brightness : right.brightness;
    EXPECT_GT(lit - shaded, 0.03) << v.name << ": left " << left.brightness << " right " << right.brightness;
  }
}

}  // namespace
