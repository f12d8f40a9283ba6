// z8tool metagame over a disc laid out by build-data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "z8_run.h"

namespace {

// The commands go through a shell, and single quotes keep it from splitting or expanding a path.
// The text itself must not contain a single quote.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string TempDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the range
  // copied from the string does not bring its terminating zero along.
  buffer.push_back(0);
  EXPECT_NE(nullptr, mkdtemp(buffer.data()));
  return buffer.data();
}

}  // namespace

TEST(MetaGameTool, DemoGrandPrixOnRsmAndItsStateRecord) {
  const std::string dir = TempDir("z8mgtool");
  std::string out;
  const std::string disc = z8DataDisc(dir, &out);
  ASSERT_FALSE(disc.empty()) << out;
  const std::string state = dir + "/state.txt";
  // Driver 3 plays on port 1 and the field is filled up with AI cars, giving 1 + 21 = 22. A lap
  // limit of 0 asks for the track's full distance.
  ASSERT_EQ(0, z8RunTool("metagame --data-root " + Quote(disc) + " --start 4 --player 3 1 --race RSM --lap-limit 0 --write " +
                             Quote(state),
                         &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("   4 GrandPrix                unlocked"));
  EXPECT_NE(std::string::npos, out.find("   1 Quick                    locked"));
  EXPECT_NE(std::string::npos, out.find("current 4 GrandPrix\n"));
  EXPECT_NE(std::string::npos, out.find("entrants 22 (player 1 ai 21 link 0 ghost 0)"));
  std::smatch m;
  // The groups hold the driver's team, the car model and the pit team; the first and third are
  // compared below.
  const std::regex entrant("\n  0 player port 1 driver 3 \"[^\"]+\" team (\\d+) \"[^\"]+\" car model (\\d+) \"[^\"]+\" "
                           "pit team (\\d+) ");
  ASSERT_TRUE(std::regex_search(out, m, entrant)) << out;
  EXPECT_EQ(m[1], m[3]);  // one player keeps the own team's bay
  const std::regex laps("current race \\d+ RSM full laps (\\d+)\n");
  ASSERT_TRUE(std::regex_search(out, m, laps)) << out;
  // Copied out as a string because the match refers to positions in out, which a later run
  // overwrites, and the value is needed again after that.
  const std::string full = m[1];
  // The demo's own grand prix limit is 2 laps. A full distance above that makes sure the next
  // check sees the effect of --lap-limit 0 and not the default.
  EXPECT_GT(std::stoi(full), 2);
  EXPECT_NE(std::string::npos, out.find("\nlap limit " + full + "\n")) << out;
  // The shipped default records reach the record manager.
  EXPECT_NE(std::string::npos, out.find("default record track 8 ")) << out;

  std::string back;
  ASSERT_EQ(0, z8RunTool("metagame --data-root " + Quote(disc) + " --read " + Quote(state), &back)) << back;
  // The run that reads the state prints exactly what the run that wrote it printed, so whatever
  // the report shows has to survive the round trip.
  EXPECT_EQ(out, back);

  // A lap limit of -2 means half the full distance in whole laps, so 60 laps would give 30 and 53
  // would give 26. The race name is in lower case here and must still be found.
  ASSERT_EQ(0, z8RunTool("metagame --data-root " + Quote(disc) + " --start 4 --player 3 --lap-limit -2 --race rsm --in-race",
                         &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("active copies in race\n"));
  EXPECT_NE(std::string::npos, out.find("\nlap limit " + std::to_string(std::stoi(full) / 2) + "\n")) << out;
  std::remove(state.c_str());
  rmdir(dir.c_str());
}

TEST(MetaGameTool, RefusesWhatItCannotDo) {
  const std::string dir = TempDir("z8mgtool");
  std::string out;
  const std::string disc = z8DataDisc(dir, &out);
  ASSERT_FALSE(disc.empty()) << out;
  // Exit code 2 is for arguments that make no sense, noticed without any disc being named; 16 is
  // one past the last game type. Exit code 1, below, is for a valid request that fails.
  EXPECT_EQ(2, z8RunTool("metagame --start 16", &out));
  EXPECT_EQ(2, z8RunTool("metagame --lap-limit many", &out));
  EXPECT_EQ(1, z8RunTool("metagame --data-root " + Quote(disc) + " --start 4 --race XYZ", &out));
  EXPECT_NE(std::string::npos, out.find("no race XYZ"));
  // The player and the AI ask for the same driver, and a driver can race only once, so the second
  // entrant is refused.
  EXPECT_EQ(1, z8RunTool("metagame --data-root " + Quote(disc) + " --start 1 --player 3 --ai 3", &out));
  EXPECT_NE(std::string::npos, out.find("entrant 3 refused"));
  EXPECT_EQ(1, z8RunTool("metagame --data-root " + Quote(dir + "/none"), &out));
  rmdir(dir.c_str());
}

// z8tool records and rewards over the same disc.
TEST(MetaGameTool, RecordsAndRewards) {
  const std::string dir = TempDir("z8rectool");
  std::string out;
  const std::string disc = z8DataDisc(dir, &out);
  ASSERT_FALSE(disc.empty()) << out;
  ASSERT_EQ(0, z8RunTool("records --root " + Quote(disc), &out)) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("track 8 RSM records 5\n"))) << out;
  // Group 1 is the place in the table, counted from 0, and group 2 the time in plain seconds,
  // which is easier to compare than the minutes form before it.
  const std::regex line("  (\\d) \\d:\\d\\d\\.\\d\\d\\d (\\d+\\.\\d+) \"[A-Z. ]+\" driver \\d+ team \\d+\n");
  double previous = 0.0;
  int rows = 0;
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it, ++rows) {
    EXPECT_EQ(rows, std::stoi((*it)[1]));
    const double t = std::stod((*it)[2]);
    EXPECT_GT(t, previous);  // fastest first
    previous = t;
  }
  EXPECT_EQ(5, rows);

  // 102 seconds is printed as 1:42.000 and lands in place 2, behind two faster records.
  ASSERT_EQ(0, z8RunTool("records --root " + Quote(disc) + " --offer rsm 102", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("offer RSM 102.000 player: entered\n")) << out;
  EXPECT_NE(std::string::npos, out.find("  2 1:42.000 102.000 ")) << out;
  // 60 seconds would beat the 102 that was just accepted for a player, so the refusal is due to
  // the lap being an AI's and not to its time.
  ASSERT_EQ(0, z8RunTool("records --root " + Quote(disc) + " --offer rsm 60 --ai", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("offer RSM 60.000 ai: refused\n")) << out;
  const std::string file = dir + "/records.txt";
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  // The record has neither time nor team, so the defaults show: 120 seconds and the first driver
  // of team 0. A count of 1 also proves that the given file is used in place of the disc's five
  // records.
  std::fputs("Track\n\tAbbreviation RSM\n\tRecord\n\t\tName ana\n", f);
  std::fclose(f);
  ASSERT_EQ(0, z8RunTool("records --root " + Quote(disc) + " --file " + Quote(file), &out)) << out;
  EXPECT_NE(std::string::npos, out.find("track 8 RSM records 1\n  0 2:00.000 120.000 \"ANA\" driver 0 team 0\n")) << out;

  ASSERT_EQ(0, z8RunTool("rewards --root " + Quote(disc), &out)) << out;
  EXPECT_NE(std::string::npos, out.find("rewards 7\n")) << out;
  // The spaces around the number keep type 1 from being matched inside a longer number.
  for (int t = 0; t < 7; ++t)
    EXPECT_TRUE(std::regex_search(out, std::regex(" type " + std::to_string(t) + " "))) << t << out;
  z8RunCommand("rm -rf " + Quote(dir), &out);
}

// Every races file and challenge scenario on the disc loads against the
// disc's world: each mode gets its races, and each challenge's tasks apply
// in a race without a fatal error.
TEST(MetaGameTool, EveryShippedScenarioLoadsAgainstTheShippedWorld) {
  const std::string dir = TempDir("z8mgscn");
  std::string out;
  const std::string disc = z8DataDisc(dir, &out);
  ASSERT_FALSE(disc.empty()) << out;
  const std::string root = "metagame --data-root " + Quote(disc);
  ASSERT_EQ(0, z8RunTool(root, &out)) << out;
  // A mode may hold more races than it offers: the championship has three but one enabled, so both
  // counts are checked.
  const struct {
    const char* mode;
    int races, enabled;
  } modes[] = {{"0 Timetrial", 1, 1},    {"1 Quick", 1, 1},    {"2 Championship", 3, 1},
               {"3 Attract", 2, 2},      {"4 GrandPrix", 1, 1}, {"15 MultiPlayerGrandPrix", 1, 1}};
  for (const auto& m : modes) {
    // Either lock state is accepted, because this check is about the races alone.
    const std::regex line(std::string(" ") + m.mode + " +(un)?locked +races " + std::to_string(m.races) + " enabled " +
                          std::to_string(m.enabled) + "\n");
    EXPECT_TRUE(std::regex_search(out, line)) << m.mode << "\n" << out;
  }
  // The order matters: entry i belongs to game type 5 + i, so greySkies, entry 8, is started as
  // type 13.
  const char* series[] = {"twoContinents", "pacificRim", "germany", "americas", "streetCircuit",
                          "westEurope", "summer", "mediterranean", "greySkies", "centralEurope"};
  for (int i = 0; i < 10; ++i) {
    const std::string key = series[i];
    const std::string first = "metagame/challenge_" + key + "_1.scn", second = "metagame/challenge_" + key + "_2.scn";
    // The player drives for team 10, which no task names.
    ASSERT_EQ(0, z8RunTool(root + " --start " + std::to_string(5 + i) + " --player 20 1 --race " + key +
                               "1 --scenario-in-race " + first + " --scenario-in-race " + second,
                           &out))
        << out;
    // In a series the first race is open from the start and the second one locked.
    EXPECT_NE(std::string::npos, out.find("meta race 0 " + key + "1 RSM type 2 open scenario " + first)) << out;
    EXPECT_NE(std::string::npos, out.find("meta race 1 " + key + "2 RSM type 2 locked scenario " + second)) << out;
    EXPECT_NE(std::string::npos, out.find("entrants 22 ")) << out;
    // Each task sets at least one goal script.
    for (const std::string& f : {first, second}) {
      // Cuts out the part of the output from this scenario's heading to the next heading or the
      // end, so a script set by one scenario cannot satisfy the check for the other.
      const size_t at = out.find("scenario in race " + f + "\n");
      ASSERT_NE(std::string::npos, at) << out;
      const size_t next = out.find("\nscenario in race ", at + 1);
      const std::string part = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
      EXPECT_NE(std::string::npos, part.find("in race script ")) << f << "\n" << part;
    }
  }
  // The street-circuit task puts the field on the track's rolling start: 22
  // cars two abreast, 5 m apart across, rows 16 m apart, all at 30 m/s.
  ASSERT_EQ(0, z8RunTool(root + " --start 9 --player 20 1 --race streetCircuit1 --scenario-in-race "
                                "metagame/challenge_streetCircuit_1.scn",
                         &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("in race rolling start 1\n")) << out;
  std::vector<std::array<double, 3>> at;
  const std::regex placed("  placed (\\d+) at (\\S+) (\\S+) (\\S+) speed 30.00\n");
  for (std::sregex_iterator it(out.begin(), out.end(), placed), end; it != end; ++it) {
    // The cars must be reported as 0, 1, 2 and so on, since the distances below treat neighbouring
    // entries as neighbouring cars.
    EXPECT_EQ(static_cast<int>(at.size()), std::stoi((*it)[1]));
    at.push_back({std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  }
  // This also protects the checks below, which read entries 0 and 1 without looking at the size.
  ASSERT_EQ(22u, at.size()) << out;
  const auto apart = [&](size_t a, size_t b) {
    return std::hypot(at[a][0] - at[b][0], at[a][1] - at[b][1], at[a][2] - at[b][2]);
  };
  // The two cars of a row are staggered by half the row spacing: 8 m along and 5 m across, about
  // 9.43 m apart in a straight line.
  EXPECT_NEAR(std::hypot(8.0, 5.0), apart(0, 1), 0.3);
  // Cars k and k + 2 are on the same side in successive rows. Writing the bound as k + 2 < size
  // avoids subtracting from an unsigned size.
  for (size_t k = 0; k + 2 < at.size(); ++k) EXPECT_NEAR(16.0, apart(k, k + 2), 0.5) << k;

  // The quick race's scenario database: its race, its field of twelve with
  // the player at the back and the named drivers on their grid places.
  ASSERT_EQ(0, z8RunTool(root + " --scenario metagame/quickrace_rsm.tdb", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("current 1 Quick\n")) << out;
  EXPECT_NE(std::string::npos, out.find("meta race 0 RSM RSM type 4 open\n")) << out;
  EXPECT_NE(std::string::npos, out.find("entrants 12 (player 1 ai 11 link 0 ghost 0) limit 12\n")) << out;
  EXPECT_NE(std::string::npos, out.find("  0 player port 1 driver 20 ")) << out;
  // Places count from 0, so 11 is the last of twelve, although the player is entrant 0 in the
  // list.
  EXPECT_TRUE(std::regex_search(out, std::regex("\n  0 player [^\n]* name \"PLAYER\" points 0 place 11\n"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\n  1 ai port 0 driver 0 [^\n]* place 0\n"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\n  6 ai port 0 driver 6 [^\n]* place 5\n"))) << out;
  // The last AI entrant has no place named for it, which shows as -1.
  EXPECT_TRUE(std::regex_search(out, std::regex("\n  11 ai port 0 driver \\d+ [^\n]* place -1\n"))) << out;
  EXPECT_NE(std::string::npos, out.find(" start warp 0.98 ")) << out;
  EXPECT_NE(std::string::npos, out.find("\nlap limit 3\n")) << out;

  // The weekend's file turns the grand prix into a full weekend.
  ASSERT_EQ(0, z8RunTool(root + " --start 4 --scenario metagame/races_gp_weekend.scn", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("meta race 0 RSM RSM type 1 open\n")) << out;
}
