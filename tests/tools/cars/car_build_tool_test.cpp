// The teams' cars on the built disc: each model read back through the race's
// model archive with the nodes the car model looks up, a team's textures laid
// out as one texture group inside the car texture budget, and every team's
// geometry record driving the handling the test pad checks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/z8_run.h"

namespace {

const char* const c_files[12] = {"AURAVEL", "BRAVECRT", "CELTRIX", "DUNMARRW", "ESPIRA", "FALCREST",
                                 "GRENVALE", "HELIXON", "KESTREL", "IRISDALE", "JUNIPERO", "LYRANDE"};

class CarBuildToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/z8carbuild_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir = pattern;
    disc = z8DataDisc(dir, &output);
    ASSERT_FALSE(disc.empty()) << output;
  }
  void TearDown() override { z8RunCommand("rm -rf '" + dir + "'", &output); }
  static std::string Team(int t) {
    char d[16];
    std::snprintf(d, sizeof d, "Teams/T%02d", t);
    return d;
  }
  bool Has(const std::string& text) const { return output.find(text) != std::string::npos; }
  std::string dir, disc, output;
};

TEST_F(CarBuildToolTest, EveryTeamsBodyWheelsAndHalfCarLoadThroughTheModelArchive) {
  for (int t = 0; t < 12; ++t) {
    const std::string base = "model-dump --data-root '" + disc + "' " + Team(t) + " ";
    ASSERT_EQ(0, z8RunTool(base + c_files[t] + " " + c_files[t], &output)) << output.substr(0, 600);
    EXPECT_TRUE(Has("files read 7")) << c_files[t];
    for (const char* node : {"Carbody", "FWing", "RWing", "FLSus", "FRSus", "RLSus", "RRSus", "Bits"})
      EXPECT_TRUE(Has(std::string("qlMeshSurface \"") + node + "\"")) << c_files[t] << " " << node;
    EXPECT_FALSE(Has("has no mesh counterpart")) << output.substr(0, 300);
    ASSERT_EQ(0, z8RunTool(base + "half" + c_files[t] + " half" + c_files[t] + " --options 28 --levels 1", &output))
        << output.substr(0, 300);
    EXPECT_TRUE(Has("files read 1"));
  }
  // The wheels are the same for every team but for their textures: one team's four.
  const char* const wheels[4][2] = {{"wheel_FL", "FL"}, {"wheel_FR", "FR"}, {"wheel_RL", "RL"}, {"wheel_RR", "RR"}};
  for (const auto& w : wheels) {
    ASSERT_EQ(0, z8RunTool("model-dump --data-root '" + disc + "' " + Team(7) + " '' " + w[0] + " --options 10080",
                           &output))
        << output.substr(0, 300);
    EXPECT_TRUE(Has("files read 7"));
    for (const char* part : {"Whl", "Tyre", "Hub"}) EXPECT_TRUE(Has(std::string("\"") + w[1] + part + "\"")) << w[0] << part;
  }
}

// A team's own textures and the group every car shares (wheels, driver,
// dirt) each fit the car region they are loaded into in turn.
TEST_F(CarBuildToolTest, ATeamsTexturesAndTheSharedOnesFitTheCarRegion) {
  const std::string tool = "'" + std::string(Z8_BINARY_DIR) + "/tools/z8tool'";
  const std::string archive = "'" + disc + "/Z8_DEMO/Z8Data.zip'";
  struct Group {
    std::vector<std::string> files;
    int budget;
  };
  const Group groups[] = {
      {{"Teams/texturep/T11BODY", "Teams/texturep/T11BODYBLUR"}, 131072},
      {{"Teams/texturep/TREAD", "Teams/texturep/TREADBLUR", "Teams/texturep/WALL", "Teams/texturep/WALLBLUR",
        "Teams/texturep/HUB", "Teams/texturep/DISC", "Teams/texturep/WETTREAD", "Teams/texturep/WETBLUR",
        "Teams/texturep/DIRTYWET", "Teams/texturep/SUIT", "Teams/texturep/GLOVE", "Teams/texturep/TACHO",
        "effects/PS2/DIRTY"},
       131968},
  };
  for (const Group& g : groups) {
    std::string files;
    for (const std::string& path : g.files) {
      const std::string name = path.substr(path.rfind('/') + 1) + ".dtf";
      ASSERT_EQ(0, z8RunCommand(tool + " zip-cat " + archive + " " + path + ".dtf > '" + dir + "/" + name + "'", &output))
          << path;
      files += " '" + dir + "/" + name + "'";
    }
    ASSERT_EQ(0, z8RunTool("tex-layout" + files, &output)) << output;
    const size_t at = output.find("group base ");
    ASSERT_NE(at, std::string::npos) << output;
    int base = 0, blocks = 0;
    ASSERT_EQ(2, std::sscanf(output.c_str() + at, "group base %d, %d blocks", &base, &blocks)) << output;
    EXPECT_GT(blocks, 0);
    EXPECT_LE(blocks * 256, g.budget) << g.files[0] << ": " << output;
  }
}

TEST_F(CarBuildToolTest, EveryTeamsRecordDrivesTheHandlingOnThePad) {
  const std::string pad = "car-pad --data-root '" + disc + "' --circuit '" + std::string(Z8_SOURCE_DIR) +
                          "/data/src/circuits/pad' --handling z8int --geometry ";
  for (const char* file : c_files) EXPECT_EQ(0, z8RunTool(pad + file, &output)) << file << "\n" << output;
  EXPECT_NE(0, z8RunTool(pad + "NOSUCHCAR", &output));
  EXPECT_TRUE(Has("NOSUCHCAR")) << output;
}

}  // namespace
