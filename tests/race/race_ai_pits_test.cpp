// z8tool race's AI field after the flag: every car is called in, brakes for
// the pit lane before it leaves the racing line, stops in its team's bay and
// is put in its garage, and the run then ends. From the parade places the
// field drives to its grid places and waits there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "z8_disc_test.h"

namespace {

class RaceAiPits : public z8DiscTest {};

// Four cars, two teams sharing bays: one lap, then the way in. The pit
// lane's speed on RSM is 18-22 m/s; a car that does not brake for the
// branch reaches it at racing speed (about 290 km/h).
TEST_F(RaceAiPits, FinishedCarsBrakeForThePitLaneAndAllReachTheirGarages) {
  std::string out;
  ASSERT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 4 --laps 1", &out), 0)
      << out.substr(0, 2000);
  std::map<std::pair<long, int>, float> kmh;  // (frame, car) -> speed
  std::map<int, long> onPitLane;              // car -> frame of 5>6
  std::map<int, std::string> chain;           // car -> its pit states in order
  std::set<int> garage, finished;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    long frame;
    int car, from, to;
    float v;
    if (std::sscanf(line.c_str(), "%ld %d kmh=%f", &frame, &car, &v) == 3) kmh[{frame, car}] = v;
    if (std::sscanf(line.c_str(), "state %ld %d %d>%d", &frame, &car, &from, &to) == 4) {
      if (from == 12 || to == 12) continue;  // a recovery on the way in returns to where it was
      if (from == 5 && to == 6 && !onPitLane.count(car)) onPitLane[car] = frame;
      chain[car] += std::to_string(to) + " ";
    }
    if (std::sscanf(line.c_str(), "garage %d", &car) == 1) garage.insert(car);
    int laps;
    if (std::sscanf(line.c_str(), "ai-result %d laps=%d", &car, &laps) == 2 && laps == 1) finished.insert(car);
  }
  ASSERT_EQ(finished.size(), 4u) << "every car completes its lap";
  for (int car = 0; car < 4; ++car) {
    SCOPED_TRACE(car);
    EXPECT_EQ(chain[car], "5 6 7 8 9 ") << "called in, down the pit lane, into the bay, stopped";
    ASSERT_TRUE(onPitLane.count(car));
    // The per-frame line of the frame before the change: the speed at the branch.
    const auto at = kmh.find({onPitLane[car] - 1, car});
    ASSERT_NE(at, kmh.end());
    EXPECT_LT(at->second, 100.0f) << "km/h on reaching the pit lane";
    EXPECT_TRUE(garage.count(car)) << "in its garage, even the second of a team";
  }
}

// The parade formation lies 40 m behind the grid: each car rolls forward
// into its own grid place and waits; the run ends once all 21 wait. Cars
// stop a little past the place (the approach slows to 2 m/s only in its
// last few metres), never a car's length or more.
TEST_F(RaceAiPits, FromTheParadePlacesEveryCarWaitsOnItsGridPlace) {
  std::string out;
  ASSERT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 21 --laps 1 --start parade", &out), 0)
      << out.substr(0, 2000);
  std::map<int, float> grid;
  int changes = 0;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    int car, from, to;
    long frame;
    float d;
    if (std::sscanf(line.c_str(), "grid %d %f", &car, &d) == 2) {
      EXPECT_FALSE(grid.count(car)) << "one line a car";
      grid[car] = d;
    }
    if (std::sscanf(line.c_str(), "state %ld %d %d>%d", &frame, &car, &from, &to) == 4) {
      ++changes;
      EXPECT_EQ(frame, 0);
      EXPECT_EQ(to, 11) << "car " << car << " left the parade state";
    }
  }
  EXPECT_EQ(changes, 21);
  ASSERT_EQ(grid.size(), 21u);
  for (const auto& g : grid) EXPECT_LT(g.second, 3.5f) << "car " << g.first << " m from its grid place";
}

}  // namespace
