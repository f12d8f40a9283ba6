// z8tool race with the race's sessions: the quick race's grid from the real
// grid with the player last, the start lights a second apart on the track's
// lights and the green at six seconds, each session's results as it stops;
// a weekend session left for the race simulates the qualifying passed over
// and holds every car on the new grid until the race's own green.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "z8_disc_test.h"

namespace {

class SessionTool : public z8DiscTest {
 protected:
  std::string Run(const std::string& args, const char* script = "plug dualshock\nframe 1\n") {
    const std::string pad = m_dir + "/idle.pad";
    FILE* f = std::fopen(pad.c_str(), "w");
    if (!f) return "";
    std::fputs(script, f);
    std::fclose(f);
    std::string out;
    const int status =
        z8RunTool("race --data-root '" + m_disc + "' --track RSM --player '" + pad + "' --log timing " + args, &out);
    EXPECT_EQ(status, 0) << out.substr(0, 2000);
    return out;
  }
  // The lines of one kind ("F kind ..." or "kind ..."), in order.
  static std::vector<std::string> Lines(const std::string& out, const std::string& kind) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
      const size_t at = l.find(kind + " ");
      if (at == 0 || (at != std::string::npos && l[at - 1] == ' ' && l.find_first_not_of("0123456789") == at - 1))
        lines.push_back(l);
    }
    return lines;
  }
  // The frame of a "kind F ..." line.
  static long FrameOf(const std::string& l) { return std::stol(l.substr(l.find(' ') + 1)); }
};

TEST_F(SessionTool, AQuickRaceGridsOnTheRealGridThenCountsDownToTheGreen) {
  const std::string out = Run("--cars 6 --laps 2 --race quick --frames 400");
  const std::vector<std::string> session = Lines(out, "session");
  ASSERT_GE(session.size(), 3u) << out.substr(0, 3000);
  EXPECT_EQ(session[0], "session 0 20 start");
  EXPECT_EQ(session[1], "session 0 10 simulated");  // the grid the race starts from
  EXPECT_EQ(session.back(), "session 399 20 stop");
  // Six places, the computer cars in the real grid's order, the player last.
  const std::vector<std::string> grid = Lines(out, "grid");
  ASSERT_EQ(grid.size(), 6u) << out.substr(0, 3000);
  EXPECT_EQ(grid.back(), "grid 6 0");
  // The harness enters the computer cars in the real grid's order (cars 1-5).
  for (size_t p = 0; p + 1 < grid.size(); ++p) EXPECT_EQ(grid[p], "grid " + std::to_string(p + 1) + " " + std::to_string(p + 1));
  // At 50 frames a second: pre-start, a light a second, out with the green at 6 s.
  EXPECT_EQ(Lines(out, "state"), (std::vector<std::string>{"state 0 1", "state 301 2"}));
  std::vector<std::string> called, shown;
  // The script's calls ("lights F N") and the lights object's ("lights F lit=N ...").
  for (const std::string& l : Lines(out, "lights")) (l.find("lit=") != std::string::npos ? shown : called).push_back(l);
  EXPECT_EQ(called, (std::vector<std::string>{"lights 51 1", "lights 101 2", "lights 151 3", "lights 201 4",
                                              "lights 251 5", "lights 301 0"}));
  // The same calls reach the track's lights (no gantry without pictures).
  EXPECT_EQ(shown, (std::vector<std::string>{"lights 1 lit=0 display=hidden", "lights 51 lit=1 display=hidden",
                                             "lights 101 lit=2 display=hidden", "lights 151 lit=3 display=hidden",
                                             "lights 201 lit=4 display=hidden", "lights 251 lit=5 display=hidden",
                                             "lights 301 lit=0 display=hidden"}));
  // Stopped before the finish, the race's results are simulated: six places.
  EXPECT_EQ(Lines(out, "result").size(), 6u);
  EXPECT_NE(out.find("session 399 20 simulated"), std::string::npos);
  // The cars stood until the green: no lap counted before it.
  for (const std::string& l : Lines(out, "lap")) EXPECT_GT(std::stol(l), 301) << l;
  // The crowd sits through the count and rises with the green (the start
  // script's call, not the harness's own at the start).
  std::vector<int> crowd;
  for (const std::string& l : Lines(out, "effects")) {
    int t, level;
    if (std::sscanf(l.c_str(), "effects t=%d particles=%*d skids=%*d trails=%*d flashes=%*d crowd=%d", &t, &level) == 2)
      crowd.push_back(level);
  }
  EXPECT_EQ(crowd, (std::vector<int>{1, 1, 1, 1, 1, 1, 3, 3})) << out.substr(0, 3000);
}

TEST_F(SessionTool, AWeekendLeftForTheRaceSimulatesTheQualifyingPassedOver) {
  const std::string out = Run("--cars 4 --laps 1 --race weekend --session 2 --goto 20 20 --frames 60");
  const std::vector<std::string> session = Lines(out, "session");
  EXPECT_EQ(session, (std::vector<std::string>{"session 0 2 start", "session 20 2 stop", "session 20 10 simulated",
                                               "session 20 20 start", "session 59 20 simulated", "session 59 20 stop"}))
      << out.substr(0, 3000);
  // Practice is on at once (state 2) with its name; the race waits at pre-start.
  EXPECT_EQ(Lines(out, "state"), (std::vector<std::string>{"state 0 2", "state 20 1"}));
  const std::vector<std::string> console = Lines(out, "console");
  ASSERT_GE(console.size(), 2u);
  EXPECT_EQ(console[0], "0 console 0 \"Free practice\"");
  EXPECT_EQ(console[1], "21 console 0 \"Race\"");  // shown the frame after the change
  // Practice's four places, then the race's four.
  EXPECT_EQ(Lines(out, "result").size(), 8u);
}

TEST_F(SessionTool, PointsGoOnlyToARaceSessionThatRan) {
  // Practice alone: the race session never started, so nobody scores.
  std::string out = Run("--cars 3 --laps 1 --race weekend --session 2 --frames 60");
  EXPECT_EQ(Lines(out, "session"), (std::vector<std::string>{"session 0 2 start", "session 59 2 stop"}));
  EXPECT_TRUE(Lines(out, "points").empty()) << out.substr(0, 3000);
  // Left for the race, its stop simulates the result and awards it once:
  // the run's own award then finds it done.
  out = Run("--cars 3 --laps 1 --race weekend --session 2 --goto 20 20 --frames 60");
  const std::vector<std::string> points = Lines(out, "points");
  ASSERT_EQ(points.size(), 3u) << out.substr(0, 3000);
  for (const std::string& l : points) {
    EXPECT_NE(l.find(" +0 "), std::string::npos) << l;
    if (l.find("place=0 ") != std::string::npos) EXPECT_NE(l.find("total=10 "), std::string::npos) << l;  // a win, once
  }
}

TEST_F(SessionTool, AfterASessionChangeEveryCarWaitsOnTheGridUntilTheRaceGreen) {
  // Practice releases the computer cars at once; the player holds the throttle.
  const std::string out =
      Run("--cars 3 --laps 2 --race weekend --session 2 --goto 20 20 --frames 360 --log cars",
          "plug dualshock\nframe 1\npress Cross\n");
  long green = -1;
  for (const std::string& l : Lines(out, "state"))
    if (l == "state " + std::to_string(FrameOf(l)) + " 2" && FrameOf(l) > 20) green = FrameOf(l);
  ASSERT_EQ(green, 322) << out.substr(0, 3000);  // six seconds after the race session's start
  // "F C kmh=V gear=G dist=D ...": from the placement to the green no car
  // leaves its grid place; soon after it every car is under way.
  std::map<int, double> placed;
  std::set<int> moving;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    long frame;
    int car;
    double kmh, dist;
    int gear;
    if (std::sscanf(l.c_str(), "%ld %d kmh=%lf gear=%d dist=%lf", &frame, &car, &kmh, &gear, &dist) != 5) continue;
    if (frame == 21) placed[car] = dist;
    if (frame > 21 && frame <= green) {
      EXPECT_LT(kmh, 0.5) << l;
      EXPECT_NEAR(dist, placed[car], 0.01) << l;
    }
    if (frame == green + 35 && kmh > 5.0) moving.insert(car);
  }
  EXPECT_EQ(placed.size(), 3u);
  EXPECT_EQ(moving, (std::set<int>{0, 1, 2}));
}

}  // namespace
