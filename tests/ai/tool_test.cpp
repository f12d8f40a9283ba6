// z8tool ai-build, ai-dump and ai-tuning on our oval and tuning files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "ai/RE_CarPositioner.h"
#include "ai_fixture.h"
#include "z8_run.h"

namespace {

const std::string c_oval = std::string(Z8_SOURCE_DIR) + "/data/src/circuits/oval";

// A file that can't be opened gives an empty string, not an error, so a caller that compares bytes
// has to rule that out itself. Binary mode keeps the comparisons exact.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Wipes what an earlier run left and makes the folder anew, so tests must not share a name: the
// second would delete the first one's files.
std::string Dir(const char* name) {
  const std::string d = std::string(Z8_BINARY_DIR) + "/ai_tool_" + name;
  std::string ignored;
  z8RunCommand("rm -rf '" + d + "' && mkdir -p '" + d + "'", &ignored);
  return d;
}

// A disc laid out by build-data from the game folder of data/, our oval and
// the given tuning files (from data/ when empty).
std::string Disc(const char* name, const std::string& globals, const std::string& traits) {
  const std::string d = Dir(name);
  const std::string src = d + "/src_data";
  const std::string data = std::string(Z8_SOURCE_DIR) + "/data";
  std::string out;
  z8RunCommand("mkdir -p '" + src + "/src/circuits' '" + src + "/Teams/Physics' && cp -r '" + data + "/Z8_DEMO' '" +
                   src + "/' && cp '" + c_oval + "' '" + src + "/src/circuits/'",
               &out);
  WriteFile(src + "/Teams/Physics/GLOBALS.AI", globals.empty() ? ReadFile(data + "/Teams/Physics/GLOBALS.AI") : globals);
  WriteFile(src + "/Teams/Physics/TRAITS.AI", traits.empty() ? ReadFile(data + "/Teams/Physics/TRAITS.AI") : traits);
  // EXPECT and not ASSERT, because gtest's fatal macros return without a value and can't be used
  // in a function that returns a string.
  EXPECT_EQ(z8RunTool("build-data '" + src + "' '" + d + "/disc'", &out), 0) << out;
  return d + "/disc";
}

TEST(AiTool, OvalDataPassesItsChecksAndReadsBack) {
  const std::string d = Dir("oval");
  std::string out;
  ASSERT_EQ(z8RunTool("ai-build '" + c_oval + "' '" + d + "/Z8_DEMO'", &out), 0) << out;
  const std::string bytes = ReadFile(d + "/Z8_DEMO/tracks/OVAL.AIB");
  ASSERT_FALSE(bytes.empty());
  std::string again;
  ASSERT_EQ(z8RunTool("ai-build '" + c_oval + "' '" + d + "/again'", &out), 0) << out;
  EXPECT_TRUE(ReadFile(d + "/again/tracks/OVAL.AIB") == bytes);  // deterministic

  reAiTrackData data;
  ASSERT_TRUE(aiRead(false, bytes, [&](bqSerialiser& s) { data.Serialise(s); }));
  reHermiteCurveGraph* g = data.GetRaceline();
  EXPECT_GT(g->GetNumberOfNodes(), 100);
  EXPECT_EQ(g->GetNode(0)->GetKey(), 0);
  EXPECT_TRUE(g->GetNode(0)->IsAdjacentTo(g->GetNode(1)));
  // The pit entry and exit are positions on edges: the entry runs from a node with key 0 (racing)
  // to one with key 1 (pit), and the exit the other way.
  EXPECT_EQ(data.GetPitEntry().m_from->GetKey(), 0);
  EXPECT_EQ(data.GetPitEntry().m_to->GetKey(), 1);
  EXPECT_EQ(data.GetPitExit().m_from->GetKey(), 1);
  EXPECT_EQ(data.GetPitExit().m_to->GetKey(), 0);
  // At the branch the racing successor comes first.
  const reHermiteCurveGraphNode* branch = data.GetPitEntry().m_from;
  // Successor order is the branch number, so with the racing node first, branch 0 stays on the
  // race line and branch 1 leads to the pits.
  ASSERT_EQ(branch->GetAdjacencyList().size(), 2u);
  EXPECT_EQ(branch->GetAdjacencyList()[0]->GetKey(), 0);
  // Every racing node stays inside the road (12 m) less the margin.
  for (const reAiRoadWidthDataPoint* w : data.GetRoadWidths()->GetPoints()) {
    // The two widths share 12 m, so 1.5 m kept on each side lets either range from 1.5 to 10.5;
    // 1e-3 allows for rounding.
    EXPECT_GE(w->m_leftWidth, 1.5f - 1e-3f);
    EXPECT_GE(w->m_rightWidth, 1.5f - 1e-3f);
    EXPECT_NEAR(w->m_leftWidth + w->m_rightWidth, 12.0f, 1e-3f);
    // No point ends the list, so code that follows m_next from point to point doesn't meet null.
    EXPECT_NE(w->m_next, nullptr);
  }
  // Starting values that real speeds replace. If no point had key 0 they would stay, and both
  // checks after the loop would fail.
  float slowest = 1e9f, fastest = 0.0f;
  for (const reAiTelemetryPoint* t : data.GetTelemetry()->GetPoints()) {
    if (t->m_segmentKey == 1) {
      EXPECT_LE(t->m_speed, 22.0f);
    }
    if (t->m_segmentKey == 0) slowest = std::fmin(slowest, t->m_speed), fastest = std::fmax(fastest, t->m_speed);
  }
  EXPECT_LT(slowest, 40.0f);  // the 80 m bends
  EXPECT_GT(fastest, 50.0f);  // the straights

  reCarPositioner grid, pit;
  ASSERT_TRUE(aiRead(true, ReadFile(d + "/Z8_DEMO/Tracks/OVAL/GridPosn.tcp"), [&](bqSerialiser& s) { grid.Serialise(s); }));
  ASSERT_TRUE(aiRead(true, ReadFile(d + "/Z8_DEMO/Tracks/OVAL/PitPosn.tcp"), [&](bqSerialiser& s) { pit.Serialise(s); }));
  EXPECT_EQ(grid.GetCount(), 22);
  EXPECT_EQ(pit.GetCount(), 36);
  // Pole is nearest the start line (x 0 on the main straight, heading +x).
  EXPECT_LT(grid.GetPosition(0).x, 0.0f);
  // Cars head towards +x, so a larger x is further forward: pole stands behind the line at 0 but
  // ahead of place 1, and the differing y staggers the two across the road.
  EXPECT_GT(grid.GetPosition(0).x, grid.GetPosition(1).x);
  EXPECT_NE(grid.GetPosition(0).y, grid.GetPosition(1).y);
  // Team t's two bay places lie one behind the other.
  EXPECT_GT(pit.GetPosition(4).x, pit.GetPosition(5).x);
  // Places 2t and 2t + 1 belong to team t, so 4 is team 2 and 6 is team 3, whose bay lies further
  // along +x.
  EXPECT_GT(pit.GetPosition(6).x, pit.GetPosition(4).x);
}

TEST(AiTool, RefusesDataThatWouldNotDrive) {
  struct Case {
    // Added at the end of the oval's own text. For example, a margin of 7 on both sides needs 14 m
    // of a road 12 m wide, so nothing is left to drive on.
    const char* extra;
    const char* says;
  } cases[] = {
      {"ai margin 7\n", "the margin leaves no road"},
      {"ai pitlead 40\nai pitinset 0\n", "lies outside the road and the pit lane"},
      // The race's own sectors divide the race line: a length of the AI's own is gone.
      {"ai sectorlength 300\n", "unknown ai parameter \"sectorlength\""},
      {"ai wobble 3\n", "unknown ai parameter \"wobble\""},
      {"ai bayspacing 40\n", "too short for the teams' bays"},
      {"garages 4 12 10 4 Steel\n", "the pit lane has 4 garages for 12 teams"},
  };
  const std::string d = Dir("refuse");
  const std::string oval = ReadFile(c_oval);
  for (const Case& c : cases) {
    WriteFile(d + "/circuit", oval + c.extra);
    std::string out;
    // Refused data gives exit code 1; a command line without the output folder gives 2, as checked
    // further down.
    EXPECT_EQ(z8RunTool("ai-build '" + d + "/circuit' '" + d + "/out'", &out), 1) << c.extra;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  std::string noPit;
  // Drops the lines that begin with "pit". A line such as "ai pitlead 40" would stay, since the
  // comparison covers the first three characters.
  std::istringstream lines(oval);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 3, "pit") != 0) noPit += line + "\n";
  WriteFile(d + "/circuit", noPit);
  std::string out;
  EXPECT_EQ(z8RunTool("ai-build '" + d + "/circuit' '" + d + "/out'", &out), 1);
  EXPECT_NE(out.find("no pit lane"), std::string::npos) << out;
  EXPECT_EQ(z8RunTool("ai-build '" + c_oval + "'", &out), 2);
  EXPECT_EQ(z8RunTool("ai-build --keys", &out), 0);
  EXPECT_NE(out.find("ai margin       1.5    metres the racing line keeps"), std::string::npos) << out;
}

// A command that only reads data needs no I/O processor image: the discs of
// these cases go without one.
void RemoveProcessorImage(const std::string& disc) {
  std::string out;
  ASSERT_EQ(0, z8RunCommand("rm -r '" + disc + "/Z8_DEMO/IOP'", &out)) << out;
}

// A driver put on a slow line must get back to the racing line soon, and so
// to the pit branch: a car called in while on a closed slow line never pits.
TEST(AiTool, SlowLinesJoinTheRacingLineAndSoReachThePits) {
  const std::string d = Dir("slowlines");
  std::string out;
  ASSERT_EQ(z8RunTool("ai-build '" + c_oval + "' '" + d + "/Z8_DEMO'", &out), 0) << out;
  reAiTrackData data;
  ASSERT_TRUE(aiRead(false, ReadFile(d + "/Z8_DEMO/tracks/OVAL.AIB"), [&](bqSerialiser& s) { data.Serialise(s); }));
  const reHermiteCurveGraph* g = data.GetRaceline();
  int slow = 0;
  for (int i = 0; i < g->GetNumberOfNodes(); ++i) {
    const reHermiteCurveGraphNode* start = g->GetNode(i);
    if (start->GetKey() != 2) continue;
    ++slow;
    // Along the slow line's own successors the racing line is a few nodes on.
    const reHermiteCurveGraphNode* n = start;
    int steps = 0;
    // Key 2 marks the slow lines. The limit of 8 steps ends the walk on a line that loops back on
    // itself, and the check below then fails because the key is still 2.
    while (n->GetKey() == 2 && steps < 8) {
      n = n->GetAdjacencyList().back();
      ++steps;
    }
    EXPECT_EQ(n->GetKey(), 0) << "slow node " << i;
    // And from anywhere the pit lane is reachable.
    std::vector<const reHermiteCurveGraphNode*> open{start};
    std::vector<bool> seen(size_t(g->GetNumberOfNodes()), false);
    bool pit = false;
    while (!open.empty() && !pit) {
      const reHermiteCurveGraphNode* at = open.back();
      open.pop_back();
      for (const reHermiteCurveGraphNode* next : at->GetAdjacencyList()) {
        const int k = g->GetIndexNumber(next);
        if (next->GetKey() == 1) pit = true;
        if (!seen[size_t(k)]) seen[size_t(k)] = true, open.push_back(next);
      }
    }
    EXPECT_TRUE(pit) << "slow node " << i;
    if (HasFailure()) break;
  }
  // Without this a graph with no slow nodes would pass, as the loop would have nothing to check.
  EXPECT_GT(slow, 100);
}

TEST(AiTool, DumpShowsThePitBranchPartitionsAndNearestAndWritesWhatItRead) {
  const std::string d = Disc("dump", "", "");
  RemoveProcessorImage(d);
  std::string out;
  ASSERT_EQ(z8RunTool("ai-dump --data-root '" + d + "' OVAL --circuit '" + c_oval +
                          "' --nearest 0 -69 0 --resolution 50 --keys 1 --write '" + d + "/a.AIB'",
                      &out),
            0)
      << out;
  EXPECT_NE(out.find("pit entry t "), std::string::npos) << out;
  EXPECT_NE(out.find("pit exit t "), std::string::npos);
  EXPECT_NE(out.find("sector 0 start 0.000 fill "), std::string::npos);
  EXPECT_NE(out.find("type ConstantLength key 1"), std::string::npos);
  EXPECT_NE(out.find("grid Tracks/OVAL/GridPosn.tcp: 22 places (file)"), std::string::npos);
  EXPECT_NE(out.find("pit Tracks/OVAL/PitPosn.tcp: 36 places (file)"), std::string::npos);
  // The search for "(same)" begins at this line of the output, so one printed earlier can't
  // satisfy the check; the leading newline pins the match to the start of a line.
  const size_t nearest = out.find("\nnearest t ");
  ASSERT_NE(nearest, std::string::npos);
  EXPECT_NE(out.find(" (same)", nearest), std::string::npos) << out.substr(nearest);

  // What it wrote reads back to the same bytes.
  const std::string first = ReadFile(d + "/a.AIB");
  // The result is ignored because the folder may exist already. Writing the file there makes a
  // track called COPY, which has race-line data but no car-place files.
  mkdir((d + "/Z8_DEMO/tracks").c_str(), 0777);
  WriteFile(d + "/Z8_DEMO/tracks/COPY.AIB", first);
  ASSERT_EQ(z8RunTool("ai-dump --data-root '" + d + "' COPY --write '" + d + "/b.AIB'", &out), 0) << out;
  EXPECT_TRUE(ReadFile(d + "/b.AIB") == first);
  // A track folder without car-place files gives the default places.
  EXPECT_NE(out.find("grid Tracks/COPY/GridPosn.tcp: 22 places (defaults) \"HARD-CODED"), std::string::npos) << out;
  // The extension chooses the form: .AIB is written as binary, .AI as text, whose first 19
  // characters are the block name and its newline.
  ASSERT_EQ(z8RunTool("ai-dump --data-root '" + d + "' COPY --write '" + d + "/b.AI'", &out), 0) << out;
  EXPECT_EQ(ReadFile(d + "/b.AI").compare(0, 19, "~HermiteCurveGraph\n"), 0);

  EXPECT_NE(z8RunTool("ai-dump --data-root '" + d + "' MISSING", &out), 0);
  EXPECT_NE(out.find("Failed to load raceline data for MISSING"), std::string::npos) << out;
}

TEST(AiTool, TuningFilesAsShippedAndWithAWrongLabel) {
  std::string out;
  const std::string d = Disc("tuning", "", "");
  RemoveProcessorImage(d);
  // The tool writes its own tuning values, which must match the files in data/ byte for byte;
  // changing one side alone fails here.
  ASSERT_EQ(z8RunTool("ai-tuning --write-globals '" + d + "/g.AI'", &out), 0) << out;
  const std::string shipped = ReadFile(std::string(Z8_SOURCE_DIR) + "/data/Teams/Physics/GLOBALS.AI");
  EXPECT_TRUE(ReadFile(d + "/g.AI") == shipped);  // the shipped file is the tool's
  ASSERT_EQ(z8RunTool("ai-tuning --write-traits '" + d + "/t.AI'", &out), 0) << out;
  EXPECT_TRUE(ReadFile(d + "/t.AI") == ReadFile(std::string(Z8_SOURCE_DIR) + "/data/Teams/Physics/TRAITS.AI"));

  ASSERT_EQ(z8RunTool("ai-tuning --data-root '" + d + "'", &out), 0) << out;
  EXPECT_NE(out.find("\n0 unexpected labels"), std::string::npos) << out;
  EXPECT_NE(out.find("g_reAiDriverAngleDifferenceTolerance 0.5235"), std::string::npos) << out;  // 30 degrees
  EXPECT_NE(out.find("driver 21:"), std::string::npos);

  std::string bad = shipped;
  // The misspelt label is also 25 characters long, so nothing else in the file moves and the value
  // after it is untouched.
  bad.replace(bad.find("g_reAiDriverSlipTolerance"), 25, "g_reAiDriverSlipTolerence");
  const std::string badDisc = Disc("tuning_bad", bad, "");
  // A wrong label is reported but doesn't fail the run: the exit code stays 0. A count of exactly
  // 1 shows that the reader stays in step for the labels after it.
  ASSERT_EQ(z8RunTool("ai-tuning --data-root '" + badDisc + "'", &out), 0) << out;
  EXPECT_NE(out.find("\"g_reAiDriverSlipTolerence\" where g_reAiDriverSlipTolerance is taken"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\n1 unexpected labels"), std::string::npos);
}

}  // namespace
