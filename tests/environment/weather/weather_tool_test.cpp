// z8tool weather and z8tool race --weather on the built disc: a seed's
// weather repeats byte for byte, another seed's differs, a dry session
// never rains nor flashes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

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

}  // namespace
