// z8tool race --race timetrial: the player's first lap becomes the ghost and
// is shown at once; the ghost then retraces the kept lap exactly, and a
// faster lap replaces it. A time trial is the player alone.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "z8_disc_test.h"

namespace {

class RaceGhostTool : public z8DiscTest {
 protected:
  int Run(const std::string& args, std::string* out) {
    return z8RunTool("race --data-root '" + m_disc + "' --track OVAL --laps 2 --player '" + std::string(Z8_SOURCE_DIR) +
                         "/data/src/race/weave.pad' --race timetrial " + args,
                     out);
  }
  static std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }
};

TEST_F(RaceGhostTool, TheBestLapIsShownAndRetracedExactly) {
  std::string out;
  ASSERT_EQ(Run("--cars 1 --log timing", &out), 0) << out.substr(0, 3000);
  const std::vector<std::string> laps = Lines(out, ""), ghost = Lines(out, "ghost ");
  // The frames the player's laps ended on, from the timing lines.
  std::vector<long> lapEnds;
  for (const std::string& l : laps) {
    long f = 0;
    int car = 0, lap = 0;
    float time = 0.0f, best = 0.0f;
    if (std::sscanf(l.c_str(), "%ld lap %d %d time=%f race=%*f best=%f", &f, &car, &lap, &time, &best) == 5)
      lapEnds.push_back(f);
  }
  ASSERT_EQ(lapEnds.size(), 2u) << out.substr(0, 3000);
  const std::string a = std::to_string(lapEnds[0]), b = std::to_string(lapEnds[1]);
  ASSERT_GE(ghost.size(), 5u) << out.substr(0, 3000);
  // The first lap is kept and shown as the second begins; the second,
  // faster, replaces it.
  EXPECT_EQ(ghost[1], "ghost " + a + " new");
  EXPECT_EQ(ghost[2], "ghost " + a + " shown");
  EXPECT_EQ(ghost[3], "ghost " + b + " new");
  const std::vector<std::string> trace = Lines(out, "ghost-trace " + b + " ");
  ASSERT_EQ(trace.size(), 1u) << out.substr(0, 3000);
  size_t frames = 0, equal = 0;
  ASSERT_EQ(std::sscanf(trace[0].c_str(), "ghost-trace %*ld frames=%zu equal=%zu", &frames, &equal), 2);
  EXPECT_GT(frames, size_t(lapEnds[1] - lapEnds[0]) - 5) << "the ghost drove the whole lap";
  EXPECT_EQ(equal, frames) << "every frame where the player was, bit for bit";
}

TEST_F(RaceGhostTool, ATimeTrialIsThePlayerAlone) {
  for (const char* args : {"--cars 2 --frames 5", "--cars 1 --frames 5 --record /dev/null"}) {
    std::string out;
    EXPECT_EQ(Run(args, &out), 1) << args;
    EXPECT_NE(out.find("--race timetrial is the player alone"), std::string::npos) << args << "\n" << out.substr(0, 2000);
  }
}

}  // namespace
