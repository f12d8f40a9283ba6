// z8tool race under the race object: the 32 replay seeds are the general
// generator's first draws from --seed, the forecasts of the race's
// sessions come from them, every car is placed on its grid place and
// starts the session on the tyres its set-up gives, and a run repeats.
#include <gtest/gtest.h>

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

}  // namespace
