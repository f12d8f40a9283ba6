// z8tool col-build, col-dump and col-query on the oval of data/src/circuits.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "collision_fixture.h"

namespace {

// Both paths are built from macros set by the build, so the tests do not depend on the folder they
// are started in.
const std::string c_tool = std::string(Z8_BINARY_DIR) + "/tools/z8tool";
const std::string c_colOval = std::string(Z8_SOURCE_DIR) + "/data/src/circuits/oval";

struct ToolRun {
  int status;
  std::string out;
};

// Runs the tool through the shell, which splits args at spaces. Standard error is joined to
// standard output so that error messages can be matched in out. The status is -1 when the pipe
// cannot be opened or the tool did not exit normally, for example when a signal ended it.
ToolRun Tool(const std::string& args) {
  ToolRun r{-1, ""};
  FILE* p = popen((c_tool + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  // The output is read to its end before closing, since a tool still writing to a closed pipe
  // would be stopped.
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CollisionTool : public CollisionSceneTest {
 protected:
  void SetUp() override {
    struct stat st;
    // FAIL returns at once, so the scene is not set up, and googletest then skips the test body.
    if (stat(c_tool.c_str(), &st) != 0) FAIL() << "z8tool is not built";
    CollisionSceneTest::SetUp();
  }
  // Each test uses file names of its own, so no test overwrites the scene another one is reading.
  static std::string Out(const char* name) { return std::string(Z8_BINARY_DIR) + "/collision_tool_" + name; }
};

TEST_F(CollisionTool, OvalBuildsReadsBackAndWritesTheSameBytes) {
  // The binary form is built first and its file stays on disk for the col-dump below.
  for (bool text : {false, true}) {
    const std::string path = Out(text ? "oval_text.Col" : "oval.Col");
    const ToolRun build = Tool("col-build " + c_colOval + " " + path + (text ? " --text" : ""));
    ASSERT_EQ(build.status, 0) << build.out;
    const std::string bytes = ReadFile(path);
    ASSERT_TRUE(ReadScene(bytes, !text));
    // The tool wrote the file in another process. Reading and writing it here must give the same
    // bytes, so both agree on the format and nothing is lost in reading.
    EXPECT_EQ(WriteScene(!text), bytes);
    ASSERT_NE(HeightMap(), nullptr);
    // Only lower bounds are checked, so that small edits to the circuit do not break the test.
    EXPECT_GT(HeightMap()->GetAreaCount(), 1000);
    EXPECT_GT(Edges()->GetEdgeCount(), 100);
    EXPECT_GT(Faces()->GetFaceCount(), 100);
  }
  const ToolRun dump = Tool("col-dump " + Out("oval.Col"));
  ASSERT_EQ(dump.status, 0) << dump.out;
  EXPECT_NE(dump.out.find("version 112"), std::string::npos);
  EXPECT_NE(dump.out.find("\"Road\" texture type 0x00000008"), std::string::npos);
  EXPECT_NE(dump.out.find("\"Pit\" texture type 0x00000002"), std::string::npos);
  EXPECT_NE(dump.out.find("CollSceneEdges\n    edges "), std::string::npos);
  EXPECT_NE(dump.out.find("snap-up 0.5"), std::string::npos);
  // Shift 2 and mask 3 describe the same sub-grid size: 1 << 2 = 4 and 4 - 1 = 3.
  EXPECT_NE(dump.out.find("(shift 2, mask 3)"), std::string::npos);
}

TEST_F(CollisionTool, QueriesAnswerThroughTheGame) {
  ASSERT_EQ(Tool("col-build " + c_colOval + " " + Out("query.Col")).status, 0);
  struct Case {
    const char* args;
    const char* expect;
  };
  // In each height answer ground and height add up to 1000, as in 2 + 998 and -0.5 + 1000.5, so
  // height is the distance down from 1000. In the first sphere case the centre is 0.3 above the
  // road and the radius 0.5, which gives a depth of 0.5 - 0.3 = 0.2.
  const Case cases[] = {
      {"height 0 -80", "area: ground 0 height 1000 surface 0x8 material \"Road\""},         // racing line
      {"height 0 80", "area: ground 2 height 998 surface 0x8 material \"Road\""},           // the far straight
      {"height 0 -86.5", "surface 0x4 material \"Ripple\""},                                 // kerb
      {"height 0 -69", "surface 0x2 material \"Pit\""},                                      // pit lane
      {"height 0 0", "default: ground -0.5 height 1000.5 surface 0x0 material \"CollSceneHeightMap\""},
      {"ray 0 -80 1 0 -120 1", "hit fraction"},                                              // into the wall
      {"ray 0 -80 1 0 -81 1", "no hit"},
      {"sphere 0 -80 0.3 0.5", "contact depth 0.2 point (0 -80 0) normal (0 0 1) material \"Road\""},
      {"sphere 0 -95.7 0.2 0.5", "material \"Concrete\""},                                   // barrier foot
      {"sphere 0 -80 5 0.5", "no contact"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Tool("col-query " + Out("query.Col") + " " + c.args);
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.args << "\n" << r.out;
  }
  // Status 2 stands for a command line that cannot be used, here a missing coordinate and then a
  // letter in place of a number. Bad file contents give 1, as in RefusesBadCircuits.
  EXPECT_EQ(Tool("col-query " + Out("query.Col") + " height 1").status, 2);
  EXPECT_EQ(Tool("col-query " + Out("query.Col") + " ray 1 2 x 4 5 6").status, 2);
}

TEST_F(CollisionTool, RefusesBadCircuits) {
  const std::string path = Out("bad_circuit");
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"name X\nroad 10 Road\npoint 0 0 0\n", "line 0: the centre line needs at least 4 points"},
      {"name X\nroad 10 Tarmac\n", "line 2: unknown surface kind"},
      {"name X\nbarrier up 3 1 Steel\n", "line 2: barrier side is left or right"},
      {"name X\npoint 1 2\n", "line 2: a point needs X Y Z"},
      {"name X\nwobble 3\n", "line 2: unknown statement"},
      {"name X\npoint 1e30 0 0\n", "line 2: a point needs X Y Z"},
      {"name X\nroad 10 Road\npoint 0 0 0\npoint 90000 0 0\npoint 90000 9000 0\npoint 0 9000 0\n",
       "line 0: the centre line is longer than 100 km"},
  };
  for (const Case& c : cases) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(path) << c.text;
    const ToolRun r = Tool("col-build " + path + " " + Out("bad.Col"));
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  EXPECT_EQ(Tool("col-dump " + Out("missing.Col")).status, 1);
}

}  // namespace

TEST_F(CollisionTool, SimDropsABoxToRestOnTheRoadTheSameWayEveryRun) {
  ASSERT_EQ(Tool("col-build " + c_colOval + " " + Out("sim.Col")).status, 0);
  const std::string args = "col-sim " + Out("sim.Col") + " --drop box 0 -80 3 --mass 700 --frames 200";
  const ToolRun first = Tool(args);
  ASSERT_EQ(first.status, 0) << first.out;
  // The box's half height is 0.3 and the main straight lies at height 0.
  EXPECT_NE(first.out.find("rest body 0 box at rest at 0.000000 -80.000000 0.300000"), std::string::npos)
      << first.out.substr(first.out.rfind("rest"));
  EXPECT_NE(first.out.find("gap 0.000000 Road"), std::string::npos);
  EXPECT_NE(first.out.find("event frame"), std::string::npos);
  // The whole output is compared, so every printed event and position must repeat to the last
  // digit.
  EXPECT_EQ(Tool(args).out, first.out);
  EXPECT_EQ(Tool("col-sim " + Out("sim.Col") + " --drop plank 0 0 1").status, 2);
  EXPECT_EQ(Tool("col-sim " + Out("sim.Col") + " --frames 0 --drop box 0 0 1").status, 2);
}
