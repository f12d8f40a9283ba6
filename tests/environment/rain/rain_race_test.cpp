// z8tool race in full rain as the player sees it: streaks handed to the
// rain node and drops on the lens of a chase camera driving into the rain,
// and the red glow of the car's rear light in the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"

#include "z8_run.h"

namespace {

int RainCount(const std::string& text, const char* key) {
  const size_t line = text.find("\nweatherfx t=1 ");
  if (line == std::string::npos) return -1;
  const size_t at = text.find(key, line);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::string(key).size());
}

TEST(RainRace, FullRainShowsStreaksAndLensDrops) {
  std::string output;
  const std::string disc = z8DataDisc(std::string(Z8_BINARY_DIR) + "/environment_rain_race", &output);
  ASSERT_FALSE(disc.empty()) << output;
  const std::string out = std::string(Z8_BINARY_DIR) + "/environment_rain_race/frames";
  z8RunCommand("rm -rf '" + out + "' && mkdir -p '" + out + "/on' '" + out + "/off'", &output);
  // The same race twice, the rear lights on and off: only the last picture.
  const std::string command = "race --data-root '" + disc + "' --track RSM --cars 2 --laps 1 --frames 52 --pace 40 "
                              "--camera chase --weather wet --video png --pictures 51 --rain-sky 0.9 --hud off --out '";
  std::string text, unlit;
  ASSERT_EQ(0, z8RunTool(command + out + "/off' --coronas off", &unlit)) << unlit.substr(0, 2000);
  ASSERT_EQ(0, z8RunTool(command + out + "/on'", &text)) << text.substr(0, 2000);
  EXPECT_NE(std::string::npos, text.find("rain views=1 per-view=200"));
  EXPECT_EQ(200, RainCount(text, "streaks="));
  EXPECT_GT(RainCount(text, "drops="), 100);
  EXPECT_GE(RainCount(text, "coronas="), 1) << "the glow behind the car ahead of the camera";
  EXPECT_EQ(0, RainCount(unlit, "coronas="));
  EXPECT_NE(std::string::npos, text.find("envanim start animations=2 helicopter=1 flags=200 frames=24"));
  // The last picture against the same without the lights: a compact patch
  // turned strongly red, the glow on the rear light, in the lower half where
  // the car is (whatever the car's own paint).
  std::vector<uint32_t> px, plain;
  int w = 0, h = 0, w2 = 0, h2 = 0;
  ASSERT_TRUE(gsPngRead((out + "/on/frame0051.png").c_str(), &px, &w, &h));
  ASSERT_TRUE(gsPngRead((out + "/off/frame0051.png").c_str(), &plain, &w2, &h2));
  ASSERT_EQ(w, w2);
  ASSERT_EQ(h, h2);
  int red = 0, x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)], q = plain[size_t(y) * size_t(w) + size_t(x)];
      const int r = int(p & 0xFF), g = int(p >> 8 & 0xFF), b = int(p >> 16 & 0xFF);
      if (r <= 180 || 2 * r <= 5 * g || 2 * r <= 5 * b || r - int(q & 0xFF) < 40) continue;
      ++red;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  EXPECT_GT(red, 60) << "no red glow";
  EXPECT_GT(y0, h / 2);
  EXPECT_LT(x1 - x0, 100) << "one glow, not red spread over the picture";
  EXPECT_LT(y1 - y0, 60);
  EXPECT_EQ(2, z8RunTool("race --track RSM --cars 2 --laps 1 --rain-sky 1.5", &text));
  z8RunCommand("rm -rf '" + out + "'", &output);
}

}  // namespace
