// z8tool race --simulate qualifying: the grid comes from the simulated
// session, the player (who did not drive it) starts last, the cars are
// placed where the grid lines say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "z8_disc_test.h"

namespace {

class SimulateTool : public z8DiscTest {};

TEST_F(SimulateTool, QualifyingPlacesTheGridByGeneratedBestLapsWithThePlayerLast) {
  const std::string pad = m_dir + "/idle.pad";
  FILE* f = std::fopen(pad.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("plug dualshock\nframe 1\n", f);
  std::fclose(f);
  std::string out;
  ASSERT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 5 --laps 1 --frames 2 --player '" + pad +
                          "' --simulate qualifying",
                      &out),
            0)
      << out.substr(0, 2000);
  std::vector<int> carOfPlace;
  std::vector<double> best;
  std::vector<int> placeOfCar(5, -1);
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    int p = 0, c = 0, e = 0, place = -1;
    double b = 0.0;
    char kind[16] = {};
    if (std::sscanf(l.c_str(), "grid %d %d %lf", &p, &c, &b) == 3) {
      EXPECT_EQ(p, int(carOfPlace.size()) + 1) << l;
      carOfPlace.push_back(c);
      best.push_back(b);
    } else if (std::sscanf(l.c_str(), "car %d entrant %d %15s", &c, &e, kind) == 3) {
      const size_t at = l.find(" place ");
      ASSERT_NE(at, std::string::npos) << l;
      place = std::stoi(l.substr(at + 7));
      if (c >= 0 && c < 5) placeOfCar[size_t(c)] = place;
      if (std::string(kind) == "player") EXPECT_EQ(c, 0) << l;
    }
  }
  ASSERT_EQ(carOfPlace.size(), 5u) << out.substr(0, 2000);
  // The player's car is last without a time; the others in order of best lap,
  // each a plausible lap of the circuit.
  EXPECT_EQ(carOfPlace.back(), 0);
  EXPECT_EQ(best.back(), 0.0);
  for (size_t i = 0; i + 1 < 4; ++i) EXPECT_LE(best[i], best[i + 1]) << i;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_GT(best[i], 40.0) << i;
    EXPECT_LT(best[i], 200.0) << i;
  }
  for (size_t place = 0; place < 5; ++place) EXPECT_EQ(placeOfCar[size_t(carOfPlace[place])], int(place)) << place;
}

// --accelerate: from the frame the standings screen would ask (after the
// start lights' six seconds), the cars
// stand and the simulator completes their laps: each computer car's laps in
// order, every car's finish a few frames later, the player (who stopped
// driving) retired, and the run over.
TEST_F(SimulateTool, AcceleratedTimeEndsTheRaceWithEveryCarsFinishWithinAFewFrames) {
  const std::string pad = m_dir + "/idle.pad";
  FILE* f = std::fopen(pad.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("plug dualshock\nframe 1\n", f);
  std::fclose(f);
  std::string out;
  ASSERT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 4 --laps 2 --player '" + pad +
                          "' --race quick --accelerate 400 --log timing",
                      &out),
            0)
      << out.substr(0, 2000);
  std::vector<std::vector<int>> laps(4);
  std::vector<long> done(4, -1);
  bool retired = false;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    long frame = 0;
    int c = 0, lap = 0;
    double t = 0.0;
    char what[16] = {};
    if (std::sscanf(l.c_str(), "%ld sim %d %d %lf", &frame, &c, &lap, &t) == 4) {
      ASSERT_TRUE(c >= 1 && c < 4) << l;  // the player is not simulated
      EXPECT_GE(frame, 400) << l;
      EXPECT_GT(t, 0.0) << l;
      EXPECT_EQ(done[size_t(c)], -1) << "lap after the finish: " << l;
      laps[size_t(c)].push_back(lap);
    } else if (std::sscanf(l.c_str(), "%ld rule %d %15s", &frame, &c, what) == 3 && c >= 0 && c < 4 &&
               (std::string(what) == "finish" || std::string(what) == "retired")) {
      EXPECT_EQ(done[size_t(c)], -1) << l;
      done[size_t(c)] = frame;
      retired |= c == 0 && std::string(what) == "retired";
    }
  }
  // Each computer car's laps from the one it was on, in order, to the limit.
  for (int c = 1; c < 4; ++c) {
    ASSERT_FALSE(laps[size_t(c)].empty()) << c;
    EXPECT_EQ(laps[size_t(c)].back(), 2) << c;
    for (size_t k = 1; k < laps[size_t(c)].size(); ++k) EXPECT_EQ(laps[size_t(c)][k], laps[size_t(c)][k - 1] + 1) << c;
  }
  for (int c = 0; c < 4; ++c) {
    EXPECT_GE(done[size_t(c)], 400) << c;
    EXPECT_LE(done[size_t(c)], 420) << c;
  }
  EXPECT_TRUE(retired);
  // The session is over: "state F 7".
  bool over = false;
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    long f;
    int s;
    char end;
    over |= std::sscanf(l.c_str(), "state %ld %d%c", &f, &s, &end) == 2 && s == 7;
  }
  EXPECT_TRUE(over);
}

TEST_F(SimulateTool, OnlyQualifyingIsSimulated) {
  std::string out;
  EXPECT_NE(z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --frames 1 --simulate race", &out), 0);
}

}  // namespace
