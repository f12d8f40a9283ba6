// z8tool weather and z8tool race --weather on the built disc: a seed's
// weather repeats byte for byte, another seed's differs, a dry session
// never rains nor flashes.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "z8_run.h"

namespace {

class WeatherTool : public testing::Test {
 protected:
  void SetUp() override {
    std::string output;
    m_disc = z8DataDisc(std::string(Z8_BINARY_DIR) + "/environment_weather_tool", &output);
    ASSERT_FALSE(m_disc.empty()) << output;
  }
  int Weather(const std::string& args, std::string* out) {
    return z8RunTool("weather --root '" + m_disc + "' " + args, out);
  }
  std::string m_disc;
};

TEST_F(WeatherTool, ASeedRepeatsAnotherDiffersAndDryNeverRains) {
  std::string a, b, c, dry;
  ASSERT_EQ(Weather("--seed 7 --duration 600 --type changing", &a), 0) << a;
  ASSERT_EQ(Weather("--seed 7 --duration 600 --type changing", &b), 0) << b;
  EXPECT_EQ(a, b);
  ASSERT_EQ(Weather("--seed 8 --duration 600 --type changing", &c), 0) << c;
  EXPECT_NE(a, c);
  EXPECT_NE(a.find("targets 5 "), std::string::npos) << a;
  EXPECT_NE(a.find("\nt=599 w="), std::string::npos) << a;

  ASSERT_EQ(Weather("--seed 9 --duration 1800 --type dry --region ntsc", &dry), 0) << dry;
  std::istringstream lines(dry);
  int seconds = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find("flash"), std::string::npos) << line;
    if (line.compare(0, 2, "t=") != 0) continue;
    ++seconds;
    EXPECT_NE(line.find(" rain=0.000 wet=0.000 "), std::string::npos) << line;
  }
  EXPECT_EQ(seconds, 1800);
}

TEST_F(WeatherTool, RefusalsAndTheRaceHarness) {
  std::string out;
  EXPECT_EQ(Weather("--seed 1 --duration 600 --type snow", &out), 2) << out;
  EXPECT_EQ(Weather("--seed 1 --type wet", &out), 2) << out;
  EXPECT_EQ(Weather("--seed 1 --duration 600 --type wet --track NONE", &out), 1) << out;
  ASSERT_EQ(z8RunTool("race --data-root '" + m_disc +
                          "' --track RSM --cars 2 --laps 1 --frames 60 --pace 40 --weather wet --seed 7",
                      &out),
            0)
      << out;
  EXPECT_NE(out.find("\n0 weather t=0 w="), std::string::npos) << out;
  EXPECT_NE(out.find("\n50 weather t=1 w="), std::string::npos) << out;
  EXPECT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 5 --weather hail", &out),
            1)
      << out;
}

// What the sky part of a race picture shows: the mean colour, how grey it
// is (mean saturation), how much it varies (clouds), and how many pixels
// stand far brighter than the mean (the sun's disc).
struct SkyLook {
  double r = 0, g = 0, b = 0, saturation = 0, spread = 0;
  int white = 0;
};
SkyLook LookAtSky(const std::string& path) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  SkyLook look;
  EXPECT_TRUE(gsPngRead(path.c_str(), &px, &w, &h)) << path;
  if (w != 640 || h != 448) {
    ADD_FAILURE() << path << " is " << w << " x " << h;
    return look;
  }
  // The upper 250 rows: above the horizon band from the harness's camera.
  std::vector<double> brightness;
  std::vector<int> lowest;
  for (int y = 0; y < 250; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = px[size_t(y * w + x)];
      const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
      const int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
      look.r += r;
      look.g += g;
      look.b += b;
      look.saturation += hi ? double(hi - lo) / hi : 0.0;
      lowest.push_back(lo);
      brightness.push_back((r + g + b) / 3.0);
    }
  const double n = double(brightness.size());
  look.r /= n;
  look.g /= n;
  look.b /= n;
  look.saturation /= n;
  const double mean = (look.r + look.g + look.b) / 3.0;
  for (double v : brightness) look.spread += (v - mean) * (v - mean);
  look.spread = std::sqrt(look.spread / n);
  for (int lo : lowest) look.white += lo > mean + 60.0;
  return look;
}

TEST_F(WeatherTool, RaceFramesShowTheSkyDomeCloudsAndSunAndGreyUnderCloud) {
  const std::string base = std::string(Z8_BINARY_DIR) + "/environment_weather_tool/frames";
  std::string made;
  z8RunCommand("rm -rf '" + base + "' && mkdir -p '" + base + "'", &made);
  // A dry session and a wet one (its start capped short of rain: heavy grey cloud).
  SkyLook looks[2];
  const char* kinds[2] = {"dry", "wet"};
  // Seed 12's dry forecast opens on a clear sky (w = 0.003): the sun's disc
  // shows at full strength only when the sky is clear.
  const char* seeds[2] = {"12", "7"};
  for (int i = 0; i < 2; ++i) {
    const std::string out = base + "/" + kinds[i];
    std::string text;
    ASSERT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 6 --pace 40 --seed " + seeds[i] + " " +
                            "--weather " + kinds[i] + " --hud off --video png --out '" + out + "'",
                        &text),
              0)
        << text.substr(0, 2000);
    EXPECT_NE(text.find("\n0 weather t=0 w="), std::string::npos) << text.substr(0, 2000);
    looks[i] = LookAtSky(out + "/frame0002.png");
  }
  const SkyLook &dry = looks[0], &wet = looks[1];
  // Dry: a blue dome with clouds over it (a flat background has no spread)
  // and the sun's disc: 150 each side at 2 km, some 40 pixels across under
  // the harness's wide lens, its soft edge fading into the blue.
  EXPECT_GT(dry.b - dry.r, 40.0);
  EXPECT_GT(dry.spread, 6.0) << "clouds on the dome";
  EXPECT_GT(dry.white, 150) << "the sun's disc";
  EXPECT_LT(dry.white, 1600) << "no more than its square";
  // Under cloud: greyer (far less saturated), the sun faded out.
  EXPECT_LT(wet.saturation, 0.6 * dry.saturation);
  EXPECT_LT(wet.b - wet.r, 0.5 * (dry.b - dry.r));
  EXPECT_EQ(wet.white, 0);
}

}  // namespace
