// z8tool race under the race object: the 32 replay seeds are the general
// generator's first draws from --seed, the forecasts of the race's
// sessions come from them, every car is placed on its grid place and
// starts the session on the tyres its set-up gives, and a run repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ML_Random.h"
#include "z8_disc_test.h"

namespace {

class RaceObjectTool : public z8DiscTest {
 protected:
  std::string Run(const std::string& args) {
    std::string out;
    const int status = z8RunTool("race --data-root '" + m_disc + "' --track RSM " + args, &out);
    EXPECT_EQ(status, 0) << out.substr(0, 2000);
    return out;
  }
  static std::vector<std::string> Lines(const std::string& out, const std::string& kind) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
      if (l.compare(0, kind.size() + 1, kind + " ") == 0) lines.push_back(l);
    return lines;
  }
};

TEST_F(RaceObjectTool, AQuickRacePrintsItsSeedsForecastsPlacesAndTyresAndRepeats) {
  const std::string args = "--cars 4 --laps 2 --race quick --frames 3";
  const std::string out = Run(args + " --seed 3");
  mlRandomGeneratorRange general;
  general.m_state = 3;
  std::string seeds = "seeds";
  for (int id = 0; id < 32; ++id) seeds += " " + std::to_string(general.Advance());
  EXPECT_EQ(Lines(out, "seeds"), std::vector<std::string>{seeds});
  // Qualifying's grid and the race: one forecast each, in session order.
  const std::vector<std::string> forecasts = Lines(out, "forecast");
  ASSERT_EQ(forecasts.size(), 2u) << out.substr(0, 3000);
  EXPECT_EQ(forecasts[0].substr(0, 18), "forecast 10 start=");
  EXPECT_EQ(forecasts[1].substr(0, 18), "forecast 20 start=");
  // Every car on the grid (kind 0) at a place of its own.
  const std::vector<std::string> places = Lines(out, "place");
  ASSERT_EQ(places.size(), 4u);
  std::vector<bool> taken(4, false);
  for (size_t c = 0; c < places.size(); ++c) {
    std::istringstream in(places[c]);
    std::string tag;
    long frame = -1, car = -1, kind = -1, place = -1;
    in >> tag >> frame >> car >> kind >> place;
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(car, long(c));
    EXPECT_EQ(kind, 0);
    ASSERT_TRUE(place >= 0 && place < 4) << places[c];
    EXPECT_FALSE(taken[size_t(place)]) << places[c];
    taken[size_t(place)] = true;
  }
  // A dry race: every car starts on soft slicks.
  EXPECT_EQ(Lines(out, "tyres"),
            (std::vector<std::string>{"tyres 0 0 0", "tyres 0 1 0", "tyres 0 2 0", "tyres 0 3 0"}));
  EXPECT_EQ(Run(args + " --seed 3"), out);
  const std::vector<std::string> other = Lines(Run(args + " --seed 4"), "seeds");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_NE(other[0], seeds);
}

// On autopilot the player's car is driven by its AI driver from the green:
// the player takes the flag, so the race runs through the finish states to
// the standings; without a player there is no car to drive.
TEST_F(RaceObjectTool, OnAutopilotThePlayerFinishesAndTheRaceReachesTheStandings) {
  const std::string out = Run("--cars 2 --laps 1 --race quick --seed 3 --autopilot --player 'script:" +
                              std::string(Z8_SOURCE_DIR) + "/data/src/race/launch.pad'");
  std::vector<long> states;
  for (const std::string& l : Lines(out, "state")) {
    std::istringstream in(l);
    std::string tag;
    long frame = -1, state = -1;
    std::string rest;
    if (in >> tag >> frame >> state && !(in >> rest)) states.push_back(state);
  }
  // The finish states in order, the standings last.
  const auto at = [&](long s) { return std::find(states.begin(), states.end(), s) - states.begin(); };
  ASSERT_LT(size_t(at(8)), states.size()) << out.substr(0, 3000);
  EXPECT_LT(at(6), at(7));
  EXPECT_LT(at(7), at(8));
  EXPECT_EQ(states.back(), 8);
  ASSERT_EQ(Lines(out, "screen").size(), 1u);
  EXPECT_NE(Lines(out, "screen")[0].find("PostRaceRaceStandings"), std::string::npos);
  // The player's car (car 0) ran the lap and has a time in the results.
  bool timed = false;
  for (const std::string& l : Lines(out, "result")) {
    std::istringstream in(l);
    std::string tag;
    long place = -1, car = -1;
    double best = 0.0;
    if (in >> tag >> place >> car >> best && car == 0) timed = best > 60.0;
  }
  EXPECT_TRUE(timed) << out.substr(0, 3000);
  EXPECT_EQ(Lines(out, "ai-result")[0].substr(0, 20), "ai-result 0 laps=1 b");

  std::string refused;
  EXPECT_NE(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --autopilot", &refused), 0);
  EXPECT_NE(refused.find("--autopilot"), std::string::npos) << refused;
}

}  // namespace
