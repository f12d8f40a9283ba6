// z8tool render car: one team's car from the disc in its livery with its
// driver in the cockpit, its front wheels, steering wheel and hands turned
// by --steer, its level forced by --level, faded as a
// ghost by --ghost; what it cannot draw is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "tests/race/cars/car_pictures.h"
#include "z8_disc_test.h"

namespace {

class RenderCarTool : public z8DiscTest {
 protected:
  // The last picture of a run and the car's place on it.
  bool Draw(const std::string& name, const std::string& options, std::vector<uint32_t>* px, Placed* car) {
    const std::string dir = m_dir + "/" + name;
    std::string out;
    if (z8RunTool("render car " + options + " --frames 3 --out '" + dir + "' --data-root '" + m_disc + "'", &out) != 0) {
      ADD_FAILURE() << out.substr(0, 2000);
      return false;
    }
    const std::vector<Placed> cars = ParseCars(out, 2);
    if (cars.size() != 1) {
      ADD_FAILURE() << out.substr(0, 2000);
      return false;
    }
    *car = cars[0];
    int w = 0, h = 0;
    return gsPngRead((dir + "/frame002.png").c_str(), px, &w, &h) && w == 640 && h == 448;
  }
};

// Each team's own colours, where the car is drawn, and not another team's.
TEST_F(RenderCarTool, EachTeamsCarInItsLivery) {
  const std::map<int, Rgb> bases = ReadBaseColours();
  for (int team : {1, 4, 10}) {
    std::vector<uint32_t> px;
    Placed car;
    ASSERT_TRUE(Draw("team" + std::to_string(team), "--team " + std::to_string(team), &px, &car));
    EXPECT_EQ(car.team, team);
    EXPECT_EQ(car.level, 0);
    const int half = int(600.0f / car.distance);
    const Livery own = LiveryAround(px, 640, 448, car.x, car.y, half, bases.at(team));
    EXPECT_GT(own.share, 0.08) << team;
    EXPECT_GT(own.brightness, 0.6) << team;
    for (int other : {1, 4, 10})
      if (other != team) EXPECT_LT(LiveryAround(px, 640, 448, car.x, car.y, half, bases.at(other)).share, own.share / 4) << team;
  }
}

// The carbon floor, seen low from the side beside the sidepod and ahead of
// the rear wheel, stays dark: marked as paint it took the paint's highlight
// and showed white where the car's shadow lies.
TEST_F(RenderCarTool, TheCarbonFloorIsDark) {
  std::vector<uint32_t> px;
  Placed car;
  ASSERT_TRUE(Draw("floor", "--team 3", &px, &car));
  const float d = car.distance;
  ASSERT_GT(d, 4.0f);
  const struct {
    float dx, dy;
  } spots[] = {{-600.0f, 455.0f}, {600.0f, 90.0f}};
  for (const auto& s : spots) {
    const int cx = int(car.x + s.dx / d), cy = int(car.y + s.dy / d);
    SCOPED_TRACE(std::to_string(cx) + "," + std::to_string(cy));
    ASSERT_TRUE(cx >= 2 && cx < 638 && cy >= 2 && cy < 446);
    int brightest = 0;
    for (int y = cy - 2; y <= cy + 2; ++y)
      for (int x = cx - 2; x <= cx + 2; ++x) {
        const uint32_t p = px[size_t(y * 640 + x)];
        brightest = std::max(brightest, int(std::max({p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF})));
      }
    EXPECT_LT(brightest, 80);
  }
}

// The near front wheel's rim shows its design in the hub texture's own
// silver, not tinted by the red that marks it for the hub offset, and the
// design is the team's: teams 0 and 9 share an offset, team 6 has another.
TEST_F(RenderCarTool, TheRimsShowTheTeamsDesignInItsOwnColours) {
  struct Rim {
    int red = 0, count = 0;
    std::vector<int> grey;
  };
  auto rim = [&](int team) {
    std::vector<uint32_t> px;
    Placed car;
    Rim r;
    if (!Draw("rim" + std::to_string(team), "--team " + std::to_string(team), &px, &car)) return r;
    const float d = car.distance;
    const int cx = int(car.x - 210.0f / d), cy = int(car.y + 462.0f / d), half = int(100.0f / d);
    for (int y = cy - half; y <= cy + half; ++y)
      for (int x = cx - half; x <= cx + half; ++x) {
        if (x < 0 || x >= 640 || y < 0 || y >= 448) continue;
        const uint32_t p = px[size_t(y * 640 + x)];
        const int red = int(p & 0xFF), green = int(p >> 8 & 0xFF), blue = int(p >> 16 & 0xFF);
        r.red += red > green + 40 && red > blue + 40;
        r.grey.push_back((red + green + blue) / 3);
        ++r.count;
      }
    return r;
  };
  const Rim a = rim(0), b = rim(9), c = rim(6);
  for (const Rim* r : {&a, &b, &c}) {
    ASSERT_GT(r->count, 300);
    EXPECT_LT(r->red, r->count / 20) << "red-tinted rim";
  }
  auto apart = [](const Rim& x, const Rim& y) {
    long sum = 0;
    for (size_t i = 0; i < x.grey.size() && i < y.grey.size(); ++i) sum += std::abs(x.grey[i] - y.grey[i]);
    return double(sum) / double(std::max<size_t>(1, x.grey.size()));
  };
  EXPECT_LT(apart(a, b), 8.0) << "one offset, one design";
  EXPECT_GT(apart(a, c), 20.0) << "another offset, another design";
}

// Steering turns the front wheels alone: the pictures differ only towards
// the nose (the picture's left); the rear wheels, well right of the car's
// middle, stay.
// A forced level draws the coarser body.
TEST_F(RenderCarTool, SteerTurnsTheFrontWheelsAndLevelIsForced) {
  std::vector<uint32_t> straight, steered, coarse;
  Placed a, b, c;
  ASSERT_TRUE(Draw("straight", "--team 3", &straight, &a));
  ASSERT_TRUE(Draw("steered", "--team 3 --steer 25", &steered, &b));
  ASSERT_TRUE(Draw("coarse", "--team 3 --level 6", &coarse, &c));
  int changed = 0, x0 = 640, x1 = -1;
  for (size_t i = 0; i < straight.size(); ++i)
    if (straight[i] != steered[i]) {
      ++changed;
      x0 = std::min(x0, int(i % 640));
      x1 = std::max(x1, int(i % 640));
    }
  EXPECT_GT(changed, 500);
  EXPECT_LT(x1, int(a.x) + 60) << "the rear wheels stay: changed " << x0 << ".." << x1 << ", middle " << a.x;
  EXPECT_EQ(c.level, 6);
  int differs = 0;
  for (size_t i = 0; i < straight.size(); ++i) differs += straight[i] != coarse[i];
  EXPECT_GT(differs, 500);
}

// The driver sits in the cockpit: a helmet in his team's colour just above
// the car's middle, and the steering wheel and hands there turn with
// --steer (an empty cockpit changes nothing there).
TEST_F(RenderCarTool, TheDriverWearsTheTeamsHelmetAndTurnsTheWheel) {
  const std::map<int, Rgb> bases = ReadBaseColours();
  const int teams[] = {1, 3};
  for (int team : teams) {
    std::vector<uint32_t> left, right;
    Placed a, b;
    ASSERT_TRUE(Draw("left" + std::to_string(team), "--team " + std::to_string(team) + " --steer -25", &left, &a));
    ASSERT_TRUE(Draw("right" + std::to_string(team), "--team " + std::to_string(team) + " --steer 25", &right, &b));
    // The helmet: a 17-pixel square above and left of the car's middle.
    const Livery own = LiveryAround(left, 640, 448, a.x - 20, a.y - 40, 8, bases.at(team));
    EXPECT_GT(own.share, 0.03) << team;
    for (int other : teams)
      if (other != team) {
        EXPECT_LT(LiveryAround(left, 640, 448, a.x - 20, a.y - 40, 8, bases.at(other)).share, own.share / 4) << team;
      }
    int cockpit = 0;
    for (int y = int(a.y) - 59; y < int(a.y) - 9; ++y)
      for (int x = int(a.x) - 70; x < int(a.x) + 10; ++x) cockpit += left[size_t(y * 640 + x)] != right[size_t(y * 640 + x)];
    EXPECT_GT(cockpit, 200) << team;
  }
}

// A ghost car fades by its distance to the nearest car that is not one:
// 0.55 at 17.5 m, whole from 30 m; the floor shows through the faded car.
TEST_F(RenderCarTool, AGhostFadesByItsDistanceToTheNearestCar) {
  struct Case {
    const char* distance;
    const char* opacity;
  } cases[] = {{"17.5", "opacity=0.550"}, {"40", "opacity=1.000"}};
  std::vector<uint32_t> pictures[2];
  for (int i = 0; i < 2; ++i) {
    const std::string dir = m_dir + "/ghost" + cases[i].distance;
    std::string out;
    ASSERT_EQ(z8RunTool("render car --team 1 --ghost " + std::string(cases[i].distance) + " --frames 3 --out '" + dir +
                            "' --data-root '" + m_disc + "'",
                        &out),
              0)
        << out.substr(0, 2000);
    EXPECT_NE(out.find("ghost 2 " + std::string(cases[i].opacity) + "\n"), std::string::npos) << out.substr(0, 2000);
    int w = 0, h = 0;
    ASSERT_TRUE(gsPngRead((dir + "/frame002.png").c_str(), &pictures[i], &w, &h));
  }
  // How far the car's pixels are from the floor behind them, faded against whole.
  const uint32_t floor = pictures[1][size_t(440 * 640 + 5)];
  long far[2] = {};
  for (int i = 0; i < 2; ++i)
    for (size_t k = 0; k < pictures[i].size(); ++k)
      if (pictures[1][k] != floor)
        for (int c = 0; c < 3; ++c) far[i] += std::abs(int(pictures[i][k] >> (8 * c) & 0xFF) - int(floor >> (8 * c) & 0xFF));
  EXPECT_GT(far[1], 0);
  EXPECT_LT(far[0], far[1] * 3 / 4) << "the ghost lets the floor through";
  EXPECT_GT(far[0], far[1] / 5) << "but is drawn";
}

TEST_F(RenderCarTool, RefusesATeamItDoesNotHave) {
  std::string out;
  EXPECT_NE(z8RunTool("render car --frames 1 --out '" + m_dir + "/none' --data-root '" + m_disc + "'", &out), 0);
  EXPECT_NE(out.find("car needs --team"), std::string::npos) << out;
  EXPECT_NE(z8RunTool("render car --team 12 --frames 1 --out '" + m_dir + "/t12' --data-root '" + m_disc + "'", &out), 0);
  EXPECT_NE(z8RunTool("render car --team 1 --level 7 --frames 1 --out '" + m_dir + "/l7' --data-root '" + m_disc + "'", &out), 0);
  EXPECT_NE(z8RunTool("render car --team 1 --ghost -1 --frames 1 --out '" + m_dir + "/g' --data-root '" + m_disc + "'", &out), 0);
}

}  // namespace
