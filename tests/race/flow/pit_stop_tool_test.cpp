// z8tool race with the player's own stop: the car on its AI driver is
// called in, the pit menu is left at once with fuel and a fresh set, and the
// gauge played to half pressure shortens the stop by what it reports; left
// alone the gauge times out and the stop keeps its 4 s. A recorded stop
// plays back with its recorded pit time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "z8_disc_test.h"

namespace {

class PlayerPitTool : public z8DiscTest {
 protected:
  std::string Run(const std::string& args) {
    std::string out;
    // One car, the stop on the first lap, cut off once the car is out.
    const int status = z8RunTool("race --data-root '" + m_disc +
                                     "' --track RSM --cars 1 --laps 2 --frames 1900 --fuel on --player 'script:" +
                                     std::string(Z8_SOURCE_DIR) + "/data/src/race/launch.pad' " + args,
                                 &out);
    EXPECT_EQ(status, 0) << out.substr(0, 2000);
    return out;
  }
  // The words after "KIND F C" of the lines "KIND F C WHAT ...", in order.
  static std::vector<std::string> Steps(const std::string& out, const std::string& kind) {
    std::vector<std::string> steps;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
      std::istringstream words(l);
      std::string tag, frame, car, rest;
      if (!(words >> tag >> frame >> car) || tag != kind || frame.find_first_not_of("0123456789") != std::string::npos)
        continue;
      std::getline(words, rest);
      steps.push_back(rest.empty() ? rest : rest.substr(1));
    }
    return steps;
  }
  static double Field(const std::vector<std::string>& steps, const std::string& key) {
    for (const std::string& s : steps) {
      const size_t at = s.find(key + "=");
      if (at != std::string::npos) return std::atof(s.c_str() + at + key.size() + 1);
    }
    ADD_FAILURE() << "no " << key;
    return 0.0;
  }
};

TEST_F(PlayerPitTool, TheGaugeAtHalfPressureShortensThePlayersStopByItsDifference) {
  const std::string playedOut = Run("--player-pit 1:20 --gauge 0.5");
  const std::vector<std::string> played = Steps(playedOut, "pit");
  const std::string out = Run("--player-pit 1:20");
  const std::vector<std::string> alone = Steps(out, "pit");
  const std::vector<std::string> gauge = Steps(out, "gauge");

  for (const std::vector<std::string>* stop : {&played, &alone}) {
    // Called in, serviced in order, released.
    std::vector<std::string> order;
    for (const std::string& s : *stop)
      if (s.compare(0, 4, "call") == 0 || s == "in 1" || s.compare(0, 4, "plan") == 0 ||
          s.compare(0, 4, "done") == 0 || s == "out")
        order.push_back(s.substr(0, 4));
    EXPECT_EQ(order, (std::vector<std::string>{"call", "in 1", "plan", "done", "out"}));
    // 20 units at 12 a second and the fresh set on every wheel.
    EXPECT_NEAR(Field(*stop, "fuel"), 20.0 / 12.0, 0.02);
    bool fresh = false;
    for (const std::string& s : *stop) fresh = fresh || s.find("tyres=1111") != std::string::npos;
    EXPECT_TRUE(fresh);
  }

  // Left alone the gauge waits for its press and times out with no change.
  ASSERT_FALSE(gauge.empty());
  EXPECT_NE(std::find(gauge.begin(), gauge.end(), "over"), gauge.end());
  EXPECT_EQ(std::find(gauge.begin(), gauge.end(), "charging"), gauge.end());
  EXPECT_NEAR(Field(gauge, "diff"), 0.0, 1e-6);

  // Played: the press lands at or just under half pressure, near the best
  // -4 s, and the stop is that much shorter than the untouched one.
  const std::vector<std::string> playedGauge = Steps(playedOut, "gauge");
  const double diff = Field(playedGauge, "diff");
  EXPECT_LT(diff, -3.5);
  EXPECT_GE(diff, -4.0);
  EXPECT_NEAR(Field(alone, "stop") - Field(played, "stop"), -diff, 0.011);
  EXPECT_NEAR(Field(alone, "t") - Field(played, "t"), -diff, 0.05);

  // The gauge is only played in the player's stop.
  std::string refused;
  EXPECT_NE(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 1 --laps 1 --player 'script:" +
                          std::string(Z8_SOURCE_DIR) + "/data/src/race/launch.pad' --gauge 0.5",
                      &refused),
            0);
  EXPECT_NE(refused.find("--player-pit"), std::string::npos) << refused;
}

TEST_F(PlayerPitTool, ARecordedStopReplaysWithItsPitTimeAndLines) {
  char pattern[] = "/tmp/z8pitreplay_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern, file = folder + "/stop.rpl";
  const std::string recorded = Run("--player-pit 1:20 --gauge 0.5 --state-hashes --record '" + file + "'");
  // Played back the gauge is left alone: the stop's time is the recording's.
  const std::string played = Run("--player-pit 1:20 --state-hashes --replay '" + file + "'");
  std::remove(file.c_str());
  rmdir(folder.c_str());
  // Tyres with under 4 s of fuel take 4.8 s, after the 4 s the gauge moved.
  const std::vector<std::string> a = Steps(recorded, "pit");
  EXPECT_NEAR(Field(Steps(recorded, "gauge"), "diff"), Field(a, "stop") - 8.8, 0.011);
  EXPECT_LT(Field(Steps(recorded, "gauge"), "diff"), -3.5);
  EXPECT_NEAR(Field(Steps(played, "gauge"), "diff"), 0.0, 1e-6);
  // Every step on the same frame, and the car ends where it did.
  const auto lines = [](const std::string& out, const std::string& prefix) {
    std::vector<std::string> l;
    std::istringstream in(out);
    for (std::string s; std::getline(in, s);)
      if (s.compare(0, prefix.size(), prefix) == 0) l.push_back(s);
    return l;
  };
  const std::vector<std::string> pa = lines(recorded, "pit "), pb = lines(played, "pit ");
  ASSERT_GE(pa.size(), 6u);
  EXPECT_EQ(pa, pb);
  const std::vector<std::string> ha = lines(recorded, "hash "), hb = lines(played, "hash ");
  ASSERT_EQ(ha.size(), 1900u);
  ASSERT_EQ(hb.size(), ha.size());
  EXPECT_EQ(ha.back(), hb.back());
}

}  // namespace
