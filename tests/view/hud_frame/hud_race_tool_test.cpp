// z8tool race with the heads-up display: what it drew each second, its mode
// until and after the subject car's finish, and a forced yellow flag's
// message on the console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "z8_disc_test.h"

namespace {

class HudRaceTool : public z8DiscTest {};

TEST_F(HudRaceTool, TheHudDrawsTheRaceAndTurnsToTheResultAtTheFinish) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 3 --laps 1 --hud-text "
                         "--flag yellow:40-60 --log timing",
                         &out))
      << out.substr(0, 2000);
  std::vector<std::string> hud;
  long finish = -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 4, "hud ") == 0) hud.push_back(line);
    const size_t at = line.find(" finish 0 ");
    if (finish < 0 && at != std::string::npos && at > 0) finish = std::atol(line.c_str());
  }
  ASSERT_GT(hud.size(), 10u) << out.substr(0, 2000);
  EXPECT_EQ(0u, hud[0].find("hud 0 mode=0x1 \"01\" \"/03\" \"LAP\" \"0:00.000\" \"LAP\" \"01\" \"/\" \"01\" "))
      << hud[0];
  // The yellow flag's rule on the console while it is out, wrapped on two lines.
  EXPECT_NE(std::string::npos, hud[1].find("\"overtaking\" \"Yellow flag: no\"")) << hud[1];
  EXPECT_EQ(std::string::npos, hud[2].find("overtaking")) << hud[2];
  ASSERT_GT(finish, 0) << "the subject car finishes";
  // Racing until the finish; the result right after it (race control may
  // move the car on once the show has told it to).
  bool firstAfter = true;
  for (const std::string& line : hud) {
    const long f = std::atol(line.c_str() + 4);
    if (f <= finish) {
      EXPECT_NE(std::string::npos, line.find(" mode=0x1 ")) << line;
    } else if (firstAfter) {
      firstAfter = false;
      EXPECT_NE(std::string::npos, line.find(" mode=0x8")) << line;
    }
  }
  EXPECT_FALSE(firstAfter) << "lines after the finish";
  EXPECT_EQ(2, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 3 --laps 1 --flag red", &out));
  EXPECT_EQ(2, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 3 --laps 1 --flag dq:9-3", &out));
}

// The attract race's HUD draws the logo alone: no text at all, no console.
TEST_F(HudRaceTool, TheAttractRaceDrawsNoTextAndOtherRaceTypesAreRefused) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 3 --laps 1 --frames 110 --hud-text "
                         "--race-type attract",
                         &out))
      << out.substr(0, 2000);
  std::vector<std::string> hud;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 4, "hud ") == 0) hud.push_back(line);
  ASSERT_EQ(3u, hud.size()) << out.substr(0, 2000);
  for (const std::string& line : hud) EXPECT_EQ(std::string::npos, line.find('"')) << line;
  EXPECT_EQ(2, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 3 --laps 1 --race-type sprint", &out));
}

// The map of the circuit: one mesh of the road's and the pit lane's ribbons,
// two points a section; a circuit that cannot be read is refused.
TEST_F(HudRaceTool, MinimapBuildWritesTheRibbonOfACircuit) {
  std::string out;
  const std::string file = m_dir + "/minimap.qbin";
  ASSERT_EQ(0, z8RunTool("minimap-build '" + std::string(Z8_SOURCE_DIR) + "/data/src/circuits/rsm' '" + file + "'",
                         &out))
      << out;
  ASSERT_EQ(0, z8RunTool("scene-stats '" + file + "'", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("mesh \"minimap\": vertices ")) << out;
  EXPECT_NE(std::string::npos, out.find("1 meshes")) << out;
  EXPECT_EQ(1, z8RunTool("minimap-build '" + m_dir + "/none' '" + file + "'", &out));
}

}  // namespace
