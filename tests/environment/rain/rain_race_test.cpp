// z8tool race in full rain: streaks handed to the rain node and drops on
// the lens of a chase camera driving into the rain.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
  z8RunCommand("rm -rf '" + out + "' && mkdir -p '" + out + "'", &output);
  std::string text;
  ASSERT_EQ(0, z8RunTool("race --data-root '" + disc + "' --track RSM --cars 2 --laps 1 --frames 52 --pace 40 "
                         "--camera chase --weather wet --video png --out '" + out + "' --rain-sky 0.9",
                         &text))
      << text.substr(0, 2000);
  EXPECT_NE(std::string::npos, text.find("rain views=1 per-view=200"));
  EXPECT_EQ(200, RainCount(text, "streaks="));
  EXPECT_GT(RainCount(text, "drops="), 100);
  EXPECT_EQ(2, z8RunTool("race --track RSM --cars 2 --laps 1 --rain-sky 1.5", &text));
  z8RunCommand("rm -rf '" + out + "'", &output);
}

}  // namespace
