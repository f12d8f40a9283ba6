// z8tool model-dump on the built disc: the test car read as one car of
// seven merged levels, each mesh drawing its own run of elements per level,
// direct normals, read once and cloned; state blocks only when asked; what it cannot find is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/z8_run.h"

namespace {

TEST(ModelDumpTool, TheTestCarsMergedLevelsAndRefusals) {
  char pattern[] = "/tmp/z8modeldump_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::string out;
  const std::string disc = z8DataDisc(dir, &out);
  ASSERT_FALSE(disc.empty()) << out;
  const std::string base = "model-dump --data-root '" + disc + "' ";
  ASSERT_EQ(z8RunTool(base + "cars/TestCar TestCar TestCar", &out), 0) << out.substr(0, 2000);
  EXPECT_NE(out.find("files read 7"), std::string::npos) << out.substr(0, 300);
  // The body's seven levels are consecutive runs from the most detailed down.
  const size_t body = out.find("qlMeshSurface \"Carbody\"");
  ASSERT_NE(body, std::string::npos) << out.substr(0, 600);
  const size_t levels = out.find(" levels 0:0-", body);
  ASSERT_NE(levels, std::string::npos);
  const std::string line = out.substr(levels, out.find('\n', levels) - levels);
  int first[7], last[7];
  ASSERT_EQ(std::sscanf(line.c_str(), " levels 0:%d-%d 1:%d-%d 2:%d-%d 3:%d-%d 4:%d-%d 5:%d-%d 6:%d-%d", &first[0],
                        &last[0], &first[1], &last[1], &first[2], &last[2], &first[3], &last[3], &first[4], &last[4],
                        &first[5], &last[5], &first[6], &last[6]),
            14)
      << line;
  EXPECT_EQ(first[0], 0);
  for (int l = 1; l < 7; ++l) {
    EXPECT_EQ(first[l], last[l - 1] + 1) << l;
    EXPECT_LE(last[l] - first[l], last[l - 1] - first[l - 1]) << "fewer boxes further away, level " << l;
  }
  EXPECT_NE(out.find("qlMeshSurface \"FLWhl\""), std::string::npos);
  // Direct normals (0x20000) with positions, normals and texture positions;
  // lit by the car's diffuse stage before the transform.
  EXPECT_NE(out.find("attributes=20045 stages=reShader_CarDiffuse(55),qlShader_TransformClip(03)"), std::string::npos)
      << out.substr(0, 600);
  EXPECT_NE(out.find("second load: a separate clone, files read 7"), std::string::npos) << "read once";
  EXPECT_EQ(out.find("stateblocks=1"), std::string::npos) << "the archive compiles no state blocks";
  ASSERT_EQ(z8RunTool(base + "cars/TestCar TestCar TestCar --state-blocks", &out), 0);
  EXPECT_NE(out.find("stateblocks=1"), std::string::npos);
  // One level alone, not merged: the file the archive name names.
  ASSERT_EQ(z8RunTool(base + "cars/TestCar TestCar00 TestCar00 --options 20 --levels 1", &out), 0) << out.substr(0, 600);
  EXPECT_NE(out.find("files read 1"), std::string::npos) << out.substr(0, 300);
  EXPECT_EQ(out.find(" levels 0:"), std::string::npos);
  EXPECT_NE(z8RunTool(base + "cars/TestCar TestCar Nope --options 20 --levels 1", &out), 0);
  EXPECT_NE(out.find("no model Nope"), std::string::npos) << out;
  EXPECT_NE(z8RunTool(base + "cars/TestCar TestCar", &out), 0);
  EXPECT_NE(out.find("usage"), std::string::npos) << out;
  z8RunCommand("rm -rf '" + dir + "'", &out);
}

}  // namespace
