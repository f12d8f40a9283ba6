// z8tool race timed by the track's checkpoints: paced cars' laps and splits
// to the millisecond, finishes and standings; faster cars from the back
// overtaking; a track whose checkpoints cannot be read is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "z8_disc_test.h"

namespace {

// Holds one "lap" line of the timing log, filled by sscanf in the order the tool prints the
// values. Here time is that lap alone and race is the total so far, both in seconds.
struct RtLap {
  long frame;
  int car, lap;
  double time, race, best;
  int legal;
};

class RaceTimingTool : public z8DiscTest {
 protected:
  // Returns the tool's exit status, with 0 for success, and leaves what it printed in out. An
  // empty disc means the fixture's own one; another path is passed when a test needs altered data.
  int Race(const std::string& args, std::string* out, const std::string& disc = "") {
    return z8RunTool("race --data-root '" + (disc.empty() ? m_disc : disc) + "' " + args, out);
  }
  // Keeps the lines that begin with a number followed by exactly the given word, in printed order.
  // The rows of the standings also begin with a number, followed by "car", so asking for that kind
  // would return them too.
  static std::vector<std::string> LinesOf(const std::string& out, const char* kind) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
      long f;
      char word[32];
      if (std::sscanf(l.c_str(), "%ld %31s", &f, word) == 2 && std::string(word) == kind) lines.push_back(l);
    }
    return lines;
  }
  // RSM's lap length as the race measures it (its sectors').
  double TrackLength() {
    std::string out;
    const std::string file = m_dir + "/sectors.bin";
    // The length is taken from the same source data through the tool's own sector build and dump,
    // so the expected lap time does not rest on a number typed in here. EXPECT is used because
    // ASSERT cannot return from a method that yields a value.
    EXPECT_EQ(z8RunTool("sectors-build '" + std::string(Z8_SOURCE_DIR) + "/data/src/circuits/rsm' '" + file + "'", &out), 0) << out;
    EXPECT_EQ(z8RunTool("sectors-dump '" + file + "'", &out), 0) << out;
    const size_t at = out.find("track length ");
    // The 13 skips the text "track length " itself. If it is missing the result is 0, which the
    // lap time check in the caller then rejects.
    return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + 13);
  }
};

TEST_F(RaceTimingTool, PacedLapsAndSplitsToTheMillisecondThenFinishesAndStandings) {
  std::string out;
  ASSERT_EQ(Race("--track RSM --cars 4 --pace 50:0 --laps 2 --log timing", &out), 0) << out.substr(0, 3000);
  const double lapTime = TrackLength() / 50.0;
  // At 50 m/s this asks for a track of more than 4000 m, and it also catches a length that could
  // not be read.
  ASSERT_GT(lapTime, 80.0);
  std::map<int, std::vector<RtLap>> laps;
  for (const std::string& l : LinesOf(out, "lap")) {
    RtLap r;
    // All seven values must be read, so a change in the log's wording fails here with the line
    // shown instead of leaving fields unset.
    ASSERT_EQ(std::sscanf(l.c_str(), "%ld lap %d %d time=%lf race=%lf best=%lf legal=%d", &r.frame, &r.car, &r.lap,
                          &r.time, &r.race, &r.best, &r.legal),
              7)
        << l;
    laps[r.car].push_back(r);
  }
  ASSERT_EQ(laps.size(), 4u);
  for (const auto& entry : laps) {
    ASSERT_EQ(entry.second.size(), 2u) << "car " << entry.first;
    for (int k = 0; k < 2; ++k) {
      const RtLap& r = entry.second[size_t(k)];
      EXPECT_EQ(r.lap, k + 1);
      EXPECT_NEAR(r.time, lapTime, 0.0011) << "car " << r.car << " lap " << r.lap;
      // A lap may lose just under a millisecond to truncation, so the total over two laps is given
      // about twice the room of a single lap.
      EXPECT_NEAR(r.race, lapTime * (k + 1), 0.002) << "car " << r.car;
      EXPECT_EQ(r.legal, 1);
    }
  }
  // The splits: RSM's split lines lie 1102 m and 2605 m past the start line.
  const std::vector<std::string> splits = LinesOf(out, "split");
  ASSERT_EQ(splits.size(), 16u) << "two splits a lap, two laps, four cars";
  // The expected splits are 1102 / 50 = 22.04 s and 2605 / 50 = 52.10 s. They are measured from
  // the start of the lap, so the second lap must give the same two values as the first.
  for (const std::string& l : splits) {
    long f;
    int car, split;
    double t;
    ASSERT_EQ(std::sscanf(l.c_str(), "%ld split %d %d time=%lf", &f, &car, &split, &t), 4) << l;
    // Times are kept in whole milliseconds, truncated.
    EXPECT_NEAR(t, (split == 1 ? 1102.0 : 2605.0) / 50.0, 0.0011) << l;
  }
  const std::vector<std::string> finishes = LinesOf(out, "finish");
  ASSERT_EQ(finishes.size(), 4u);
  // With equal pace nobody overtakes, so the cars must finish in the order of their numbers, and
  // the finish lines must be printed in that order too.
  for (int c = 0; c < 4; ++c)
    EXPECT_NE(finishes[size_t(c)].find("finish " + std::to_string(c) + " place=" + std::to_string(c + 1)),
              std::string::npos)
        << finishes[size_t(c)];
  // The line break ties the match to the first row under the heading, so car 0 must really be the
  // leader.
  EXPECT_NE(out.find("standings\n 1 car 0 entrant 0 laps 2 race="), std::string::npos) << out;
  EXPECT_NE(out.find(" 4 car 3 entrant 3 laps 2 race="), std::string::npos) << out;
  EXPECT_TRUE(LinesOf(out, "event").empty()) << "--log timing prints no events";
  EXPECT_EQ(out.find(" kmh="), std::string::npos) << "nor car lines";
}

TEST_F(RaceTimingTool, FasterCarsFromTheBackOvertakeUntilTheFastestLeads) {
  std::string out;
  ASSERT_EQ(Race("--track RSM --cars 4 --pace 40:1 --laps 1 --log events,timing", &out), 0) << out.substr(0, 3000);
  int passesByTheFastest = 0;
  std::string last;
  for (const std::string& l : LinesOf(out, "event")) {
    long f;
    int e, mover, passed;
    // Event 6 names the car that gained a place and then the car it passed. Event lines with fewer
    // numbers do not yield all four values and are skipped.
    if (std::sscanf(l.c_str(), "%ld event %d %d %d", &f, &e, &mover, &passed) == 4 && e == 6) {
      if (mover == 3) ++passesByTheFastest;
      last = l;
    }
  }
  // At least three and not exactly three, since a place may change hands more than once between
  // two cars.
  EXPECT_GE(passesByTheFastest, 3) << "the car from the back passes all three";
  EXPECT_NE(out.find("state 2"), std::string::npos) << "the session goes green";
  EXPECT_NE(out.find("standings\n 1 car 3 "), std::string::npos) << out.substr(out.find("standings"));
  EXPECT_NE(out.find(" 2 car 2 "), std::string::npos);
  EXPECT_NE(out.find(" 4 car 0 "), std::string::npos);
  // The first finish line printed belongs to the winner, which must be the car that started from
  // the back.
  EXPECT_NE(LinesOf(out, "finish").front().find("finish 3 place=1"), std::string::npos);
  // The race session's points as the finishing order gives them, and the
  // standings' normalised positions past the one lap run.
  for (const char* line : {"points 3 place=0 +10 total=10 ", "points 2 place=1 +6 total=6 ",
                           "points 1 place=2 +4 total=4 ", "points 0 place=3 +3 total=3 "})
    EXPECT_NE(out.find(line), std::string::npos) << line << out.substr(out.find("standings"));
  const size_t pos = out.find(" 1 car 3 ");
  ASSERT_NE(pos, std::string::npos);
  double position = 0.0;
  // The search starts at car 3's row so that the value found is its own and not one printed
  // earlier. The 5 below skips " pos=".
  const size_t at = out.find(" pos=", pos);
  ASSERT_NE(at, std::string::npos);
  position = std::atof(out.c_str() + at + 5);
  // The whole part counts laps done: the winner has completed its one lap and is still short of a
  // second when the run ends.
  EXPECT_GE(position, 1.0);
  EXPECT_LT(position, 2.0);
}

TEST_F(RaceTimingTool, ATrackWithoutReadableCheckpointsIsRefused) {
  // A disc whose configuration asks for the text form, which is not shipped.
  std::string out;
  const std::string disc = m_dir + "/textdisc";
  // The section is added to a copy of the disc, so the one the fixture provides stays as it was.
  // It takes effect through --config-section in the run below.
  ASSERT_EQ(z8RunCommand("cp -r '" + m_disc + "' '" + disc + "' && printf '\\n[Text Checkpoints]\\nm_loadTrumelCheckpoints 0\\n' >> '" +
                             disc + "/Z8_DEMO/z8.ini'",
                         &out),
            0)
      << out;
  EXPECT_NE(Race("--track RSM --cars 2 --laps 1 --frames 5 --config-section 'Text Checkpoints'", &out, disc), 0);
  EXPECT_NE(out.find("race: no checkpoints in Tracks/RSM"), std::string::npos) << out;
  // This run uses the ordinary disc, so it is the list given to --log that gets refused, with the
  // usage text as the answer.
  EXPECT_NE(Race("--track RSM --cars 2 --laps 1 --frames 5 --log cars,laps", &out), 0);
  EXPECT_NE(out.find("usage"), std::string::npos) << out;
}

}  // namespace
