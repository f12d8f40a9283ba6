// z8tool race with the race session's rules: a player reversing from the
// green is warned on the console, disqualified after ten seconds of it and
// finished; a quick race never disqualifies.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "z8_disc_test.h"

namespace {

class RaceRulesTool : public z8DiscTest {
 protected:
  std::string Run(const std::string& race) {
    const std::string pad = m_dir + "/reverse.pad";
    FILE* f = std::fopen(pad.c_str(), "w");
    if (!f) return "";
    // Held in neutral on the brake, the car engages reverse and backs away.
    std::fputs("plug dualshock\naxis lx 128\nframe 1\npress Square\n", f);
    std::fclose(f);
    std::string out;
    const int status = z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 4 --laps 1 --frames 2500 --player '" +
                                     pad + "' --race " + race + " --config-section \"Race Rules\" --log timing",
                                 &out);
    EXPECT_EQ(status, 0) << out.substr(0, 2000);
    return out;
  }
  static std::vector<std::string> Lines(const std::string& out, const std::string& word) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
      if (l.find(" " + word + " ") != std::string::npos) lines.push_back(l);
    return lines;
  }
  static long Frame(const std::string& line) { return std::stol(line); }
};

TEST_F(RaceRulesTool, ReversingFromTheGreenIsWarnedThenDisqualified) {
  const std::string out = Run("weekend");
  const std::vector<std::string> rules = Lines(out, "rule");
  ASSERT_GE(rules.size(), 3u) << out.substr(0, 3000);
  // One line a spell; the car rocks against the car behind before it backs
  // clear, so the last spell is the one of ten seconds.
  long lastSpell = -1, dsq = -1, finish = -1;
  for (const std::string& l : rules) {
    if (l.find("rule 0 wrongway") != std::string::npos && dsq < 0) lastSpell = Frame(l);
    if (l.find("rule 0 dsq 0") != std::string::npos) dsq = Frame(l);
    if (l.find("rule 0 finish 4 ") != std::string::npos) finish = Frame(l);
  }
  ASSERT_GE(lastSpell, 0) << out.substr(0, 3000);
  ASSERT_GE(dsq, 0) << out.substr(0, 3000);
  // 10 s at 50 frames a second, and the update that reads more than 10 s.
  EXPECT_EQ(dsq - lastSpell, 501);
  EXPECT_EQ(finish, dsq) << "the disqualified car's race ends at once, placed last";
  // The player done: state 6 next update; after the HUD's post-race show,
  // state 8 and the race's standings screen on the same frame.
  // "state F S" and "screen F NAME".
  long six = -1, eight = -1, standings = -1;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    long f;
    int s;
    char name[64];
    if (std::sscanf(l.c_str(), "state %ld %d", &f, &s) == 2 && l.find('>') == std::string::npos) {
      if (s == 6 && six < 0) six = f;
      if (s == 8) eight = f;
    } else if (std::sscanf(l.c_str(), "screen %ld %63s", &f, name) == 2 && std::string(name) == "PostRaceRaceStandings") {
      standings = f;
    }
  }
  EXPECT_EQ(six, finish + 1);
  EXPECT_GT(eight, six);
  EXPECT_EQ(standings, eight);
  // The session's name at its start, then the warning with the first spell.
  std::vector<std::string> console = Lines(out, "console");
  ASSERT_GE(console.size(), 2u);
  EXPECT_NE(console.front().find("console 0 \"Race\""), std::string::npos) << console.front();
  EXPECT_NE(console[1].find("console 0 \"Wrong way!\""), std::string::npos) << console[1];
  EXPECT_EQ(Frame(console[1]), Frame(rules.front()));
}

TEST_F(RaceRulesTool, AQuickRaceWarnsButNeverDisqualifies) {
  const std::string out = Run("quick");
  EXPECT_FALSE(Lines(out, "rule").empty());
  EXPECT_EQ(out.find(" dsq "), std::string::npos);
  EXPECT_FALSE(Lines(out, "console").empty());
}

}  // namespace
