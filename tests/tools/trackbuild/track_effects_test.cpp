// The shared track-side effect files: the team colours the car reflections
// read, as the game's database reader resolves them, and the car shadow
// mesh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "tests/z8_run.h"
#include "tools/trackbuild/TB_TrackEffects.h"

namespace {

// Runs tbTrackEffects on the world definition and checks the files it returns in memory. The
// colour tests write the returned .bdb and .bmd into a temporary directory, run the db-dump tool
// on the pair and search its text output. The refusal and Name tests first edit a copy of the
// world text, so the source data stays untouched. The shadow test skips the disk and parses the
// mesh bytes directly.
const std::string c_world = std::string(Z8_SOURCE_DIR) + "/data/src/world/world.def";

// A path that can't be opened gives an empty string, which the callers notice when their searches
// or counts come up short.
std::string TeReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own temporary directory, made in SetUp and removed with its contents in
// TearDown.
class TrackEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char pattern[] = "/tmp/z8_track_effects_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_dir = pattern;
  }
  void TearDown() override {
    std::string out;
    z8RunCommand("rm -rf '" + m_dir + "'", &out);
  }
  // The stream closes on return, so the bytes are on disk before a tool or tbTrackEffects reads
  // them. Writing the same name again replaces the old contents.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream f(m_dir + "/" + name, std::ios::binary);
    f << bytes;
  }
  tbSceneLibrary m_library;
  std::string m_dir;
};

TEST_F(TrackEffects, TeamColoursReadBackPerTeamAsTheReflectionsLookThemUp) {
  std::vector<tbFile> files;
  std::string error;
  ASSERT_TRUE(tbTrackEffects(c_world, &files, &error)) << error;
  // These point into files, which must not change while they are in use.
  const tbFile* db = nullptr;
  const tbFile* dictionary = nullptr;
  for (const tbFile& f : files) {
    if (f.gamePath == "effects/ReflectionOfCars.bdb") db = &f;
    if (f.gamePath == "effects/ReflectionOfCars.bmd") dictionary = &f;
  }
  ASSERT_NE(nullptr, db);
  ASSERT_NE(nullptr, dictionary);
  Write("ReflectionOfCars.bdb", db->bytes);
  Write("ReflectionOfCars.bmd", dictionary->bytes);
  std::string out;
  ASSERT_EQ(0, z8RunTool("db-dump '" + m_dir + "/ReflectionOfCars.bmd' '" + m_dir + "/ReflectionOfCars.bdb'", &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("database 12 objects")) << out;
  // Team 0: LongName "Auravel Racing" (it has no Name), Colour 200 30 40,
  // stored at 1/1.4.
  const size_t auravel = out.find("\"TeamName\" NotDefault = \"Auravel Racing\"");
  ASSERT_NE(std::string::npos, auravel) << out;
  // Searches backwards from the name because an object's colour is printed before its TeamName; a
  // forward search would find a later team's colour.
  const size_t colour = out.rfind("\"TeamColor\" NotDefault = ", auravel);
  ASSERT_NE(std::string::npos, colour);
  float r = 0, g = 0, b = 0, a = 0;
  // 25 is the length of the quoted key with its " NotDefault = ", so the scan starts at the first
  // number.
  ASSERT_EQ(4, std::sscanf(out.c_str() + colour + 25, "%f %f %f %f", &r, &g, &b, &a));
  // Red 200 is 0.7843 of 255 and is stored as about 0.5602; multiplying by 1.4 undoes the scaling.
  EXPECT_NEAR(200.0f / 255.0f, r * 1.4f, 1e-4f);
  EXPECT_NEAR(30.0f / 255.0f, g * 1.4f, 1e-4f);
  EXPECT_NEAR(40.0f / 255.0f, b * 1.4f, 1e-4f);
  EXPECT_NEAR(0.55f, a * 1.4f, 1e-4f);
  // Every team of the world by the name a race's car gives it: the teams
  // have no Name, so their LongName, quotes and all.
  const std::string world = TeReadText(c_world);
  std::istringstream lines(world);
  int teams = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::string key = "\tLongName \"";
    if (line.compare(0, key.size(), key) != 0) continue;
    // Takes the text up to the closing quote: for "Auravel Racing" the key is 11 characters and
    // the quote is at 25, leaving 14.
    const std::string name = line.substr(key.size(), line.find('"', key.size()) - key.size());
    if (out.find("\"TeamName\" NotDefault = \"" + name + "\"") != std::string::npos) ++teams;
  }
  EXPECT_EQ(12, teams);
}

TEST_F(TrackEffects, ATeamsNameStandsBeforeItsLongName) {
  std::string world = TeReadText(c_world);
  const std::string from = "\tLongName \"Auravel Racing\"\n";
  const size_t at = world.find(from);
  ASSERT_NE(std::string::npos, at);
  // The new line goes in directly after the LongName line, which stays, so the team has both.
  world.insert(at + from.size(), "\tName \"Auravel F1 Team\"\n");
  Write("world.def", world);
  std::vector<tbFile> files;
  std::string error;
  ASSERT_TRUE(tbTrackEffects(m_dir + "/world.def", &files, &error)) << error;
  for (const tbFile& f : files) {
    if (f.gamePath == "effects/ReflectionOfCars.bdb") Write("ReflectionOfCars.bdb", f.bytes);
    if (f.gamePath == "effects/ReflectionOfCars.bmd") Write("ReflectionOfCars.bmd", f.bytes);
  }
  std::string out;
  ASSERT_EQ(0, z8RunTool("db-dump '" + m_dir + "/ReflectionOfCars.bmd' '" + m_dir + "/ReflectionOfCars.bdb'", &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("\"TeamName\" NotDefault = \"Auravel F1 Team\"")) << out;
  EXPECT_EQ(std::string::npos, out.find("\"TeamName\" NotDefault = \"Auravel Racing\"")) << out;
  // A team without a Name still falls back to its LongName.
  EXPECT_NE(std::string::npos, out.find("\"TeamName\" NotDefault = \"Bravecourt Grand Prix\"")) << out;
}

TEST_F(TrackEffects, ATeamWithoutItsColourOrNameIsRefusedByLine) {
  const std::string world = TeReadText(c_world);
  // Each from must match the world text exactly; including the newline lets an empty to remove the
  // whole line. The cases are a missing colour, a missing name, a component over 255 and only two
  // components.
  const struct {
    std::string from, to, message;
  } cases[] = {{"\tColour 30 60 170\n", "", ": a team needs a LongName (or Name) and a Colour"},
               {"\tLongName \"Bravecourt Grand Prix\"\n", "", ": a team needs a LongName (or Name) and a Colour"},
               {"\tColour 30 60 170\n", "\tColour 30 60 300\n", ": Colour takes R G B, each 0 to 255"},
               {"\tColour 30 60 170\n", "\tColour 30 60\n", ": Colour takes R G B, each 0 to 255"}};
  for (const auto& c : cases) {
    // Starts again from the intact text, so each case carries just one fault.
    std::string broken = world;
    const size_t at = broken.find(c.from);
    ASSERT_NE(std::string::npos, at);
    broken.replace(at, c.from.size(), c.to);
    Write("world.def", broken);
    std::vector<tbFile> files;
    std::string error;
    EXPECT_FALSE(tbTrackEffects(m_dir + "/world.def", &files, &error)) << c.message;
    // Checks the file name and the message but pins no line number, so moving teams in the world
    // file doesn't break the test.
    EXPECT_NE(std::string::npos, error.find("world.def:")) << error;
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
  }
}

TEST_F(TrackEffects, CarShadowIsOneMeshOfTwoElements) {
  std::vector<tbFile> files;
  std::string error;
  ASSERT_TRUE(tbTrackEffects(c_world, &files, &error)) << error;
  const tbFile* shadow = nullptr;
  for (const tbFile& f : files)
    if (f.gamePath == "effects/carshadow.qbin") shadow = &f;
  ASSERT_NE(nullptr, shadow);
  bool binary = false;
  qlSceneNode* root = qlSceneFileRead(shadow->bytes, &binary);
  ASSERT_NE(nullptr, root);
  qlMeshSurface* mesh = nullptr;
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n))
    if (std::string(n->GetName()) == "Car_Shadow") mesh = dynamic_cast<qlMeshSurface*>(n);
  ASSERT_NE(nullptr, mesh);
  EXPECT_EQ(2, mesh->GetElementCount());
  // The test owns the tree that was read; mesh only points into it and is not deleted separately.
  delete root;
}

}  // namespace
