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
#include "tests/race/cars/car_pictures.h"
#include "z8_disc_test.h"

namespace {

class RaceCarsTool : public z8DiscTest {
 protected:
  int Run(const std::string& args, std::string* out) { return z8RunTool("race --data-root '" + m_disc + "' " + args, out); }
};

// The full grid from behind the leader: every car in view near the camera is
// its own team's car, painted and lit, within the strip-vertex budget.
TEST_F(RaceCarsTool, TheFieldShowsEachTeamsLiveryLit) {
  const std::string dir = m_dir + "/field";
  std::string out;
  ASSERT_EQ(Run("--track OVAL --cars 22 --laps 1 --frames 3 --camera leader --video png --out '" + dir + "'", &out), 0)
      << out.substr(0, 2000);
  const std::map<int, Rgb> bases = ReadBaseColours();
  ASSERT_EQ(bases.size(), 12u);
  const std::vector<Placed> cars = ParseCars(out, 2);
  ASSERT_EQ(cars.size(), 22u) << out.substr(0, 2000);
  // Each car its own model: a model shared by a team's two cars stands at
  // one place for both.
  for (size_t i = 0; i < cars.size(); ++i)
    for (size_t j = i + 1; j < cars.size(); ++j)
      EXPECT_FALSE(cars[i].x == cars[j].x && cars[i].y == cars[j].y && cars[i].distance == cars[j].distance) << i << " " << j;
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

// The tyres are black rubber: the highlight texture function adds the vertex
// alpha to every texel, so an opacity left there greys the whole tyre. From
// behind the subject, the rear tyres stand either side of and below the
// car's middle; the tread turned away from the light is near black, the
// tread turned to it a dull grey.
TEST_F(RaceCarsTool, TheRearTyresAreDarkRubber) {
  const std::string dir = m_dir + "/tyres";
  std::string out;
  ASSERT_EQ(Run("--track OVAL --cars 1 --laps 1 --frames 3 --camera 0 --video png --pictures 2 --out '" + dir + "'", &out),
            0)
      << out.substr(0, 2000);
  const std::vector<Placed> cars = ParseCars(out, 2);
  ASSERT_EQ(cars.size(), 1u);
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((dir + "/frame0002.png").c_str(), &px, &w, &h));
  const float d = cars[0].distance;
  ASSERT_GT(d, 4.0f);
  const int half = std::max(2, int(30.0f / d));
  for (int side : {-1, 1}) {
    SCOPED_TRACE(side);
    const int cx = int(cars[0].x + side * 562.0f / d), cy = int(cars[0].y + 400.0f / d);
    ASSERT_TRUE(cx - half >= 0 && cx + half < w && cy - half >= 0 && cy + half < h);
    double sum = 0;
    int n = 0;
    for (int y = cy - half; y <= cy + half; ++y)
      for (int x = cx - half; x <= cx + half; ++x) {
        const uint32_t p = px[size_t(y * w + x)];
        const int l = (int(p & 0xFF) + int(p >> 8 & 0xFF) + int(p >> 16 & 0xFF)) / 3;
        sum += l;
        ++n;
      }
    EXPECT_LT(sum / n, 40.0) << "mean grey of the tyre at " << cx << "," << cy;
    // The upper tread turned to the light shines as rubber does, dull: the
    // hub's bright specular left over for the tyre made a white band there.
    int brightest = 0;
    for (int y = int(cars[0].y + 100.0f / d); y <= cy; ++y) {
      const uint32_t p = px[size_t(y * w + cx)];
      brightest = std::max(brightest, int(std::max({p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF})));
    }
    EXPECT_LT(brightest, 200) << "the upper tread at x " << cx;
  }
}

// The full-screen effects' surfaces lie over the start of the car textures'
// region; the field's shared textures fit it, so the regions made after it
// (the shadows', the track's) do not lie in it and the track's textures stay
// whole: the road and the grass below the horizon are not black.
TEST_F(RaceCarsTool, TheEffectsLeaveTheTrackTexturesWhole) {
  for (const char* mode : {"blur", "dof"}) {
    SCOPED_TRACE(mode);
    const std::string dir = m_dir + "/fx" + mode;
    std::string out;
    ASSERT_EQ(Run(std::string("--track RSM --cars 22 --laps 1 --frames 3 --effects ") + mode +
                      " --camera leader --video png --pictures 2 --out '" + dir + "'",
                  &out),
              0)
        << out.substr(0, 2000);
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(gsPngRead((dir + "/frame0002.png").c_str(), &px, &w, &h));
    int black = 0, all = 0;
    for (int y = 160; y < h; ++y)
      for (int x = 0; x < w; ++x, ++all) {
        const uint32_t p = px[size_t(y * w + x)];
        if (std::max({p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF}) < 24) ++black;
      }
    EXPECT_LT(double(black) / all, 0.05) << black << " of " << all << " pixels below the horizon are black";
  }
}

}  // namespace
