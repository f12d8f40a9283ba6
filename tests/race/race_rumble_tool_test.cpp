// z8tool race with the player on a pad or a wheel: the rumble pack's motor
// changes and the wheel's force operations as the host records them.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/z8_disc_test.h"
#include "tests/z8_run.h"

namespace {

class RaceRumbleTool : public z8DiscTest {
 protected:
  std::string Script(const char* name, const char* text) {
    const std::string path = m_dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    if (f) {
      std::fputs(text, f);
      std::fclose(f);
    }
    return path;
  }
  int Run(const std::string& args, std::string* out) {
    return z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 1 --laps 1 " + args, out);
  }
  // The lines that begin with the word, in order.
  static std::vector<std::string> Lines(const std::string& out, const std::string& word) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, word.size() + 1, word + " ") == 0) lines.push_back(line);
    return lines;
  }
};

TEST_F(RaceRumbleTool, APadRumblesAsTheCarGoesAndTheSameEveryRun) {
  const std::string pad = Script("pad.txt", "plug dualshock\naxis lx 128\nframe 20\npress Cross\naxis lx 40\n");
  std::string first, second;
  ASSERT_EQ(Run("--frames 150 --player '" + pad + "'", &first), 0) << first.substr(0, 2000);
  ASSERT_EQ(Run("--frames 150 --player '" + pad + "'", &second), 0);
  const std::vector<std::string> rumble = Lines(first, "rumble");
  EXPECT_EQ(rumble, Lines(second, "rumble"));
  ASSERT_GE(rumble.size(), 5u) << first.substr(0, 2000);
  EXPECT_TRUE(Lines(first, "force").empty());
  long lastFrame = -1;
  int lastSmall = 0, lastLarge = 0;
  for (const std::string& line : rumble) {
    long frame = -1;
    int port = 0, small = -1, large = -1;
    ASSERT_EQ(4, std::sscanf(line.c_str(), "rumble %ld %d %d %d", &frame, &port, &small, &large)) << line;
    EXPECT_GT(frame, 20) << "still before the start: " << line;
    EXPECT_GE(frame, lastFrame) << line;
    EXPECT_EQ(1, port) << line;
    EXPECT_TRUE(small == 0 || small == 1) << line;
    EXPECT_TRUE(small != lastSmall || large != lastLarge) << "a change: " << line;
    lastFrame = frame, lastSmall = small, lastLarge = large;
  }
}

TEST_F(RaceRumbleTool, AWheelTakesTheSpringThenTheSteeringForceEveryFrame) {
  const std::string wheel = Script("wheel.txt", "plug wheel-a\naxis wheel 128\nframe 4\naxis wheel 40\n");
  std::string out;
  ASSERT_EQ(Run("--frames 8 --player 'wheel:" + wheel + "'", &out), 0) << out.substr(0, 2000);
  const std::vector<std::string> force = Lines(out, "force");
  ASSERT_GE(force.size(), 6u) << out.substr(0, 2000);
  // The device's centring off, the pack's spring set and started, the
  // steering force set: all in the first frame.
  EXPECT_EQ("force 0 centring-off 0", force[0]);
  EXPECT_EQ(0u, force[1].find("force 0 set "));
  EXPECT_EQ(0u, force[2].find("force 0 start "));
  EXPECT_EQ(0u, force[3].find("force 0 set "));
  EXPECT_NE(force[1], force[3]) << "two effects";
  // From then on the steering effect is changed and started every frame.
  int changes = 0;
  for (const std::string& line : force) changes += line.find(" change ") != std::string::npos;
  EXPECT_EQ(7, changes);
  EXPECT_TRUE(Lines(out, "rumble").empty());
  EXPECT_NE(0, Run("--frames 8 --player 'wheel:" + m_dir + "/none.txt'", &out));
}

}  // namespace
