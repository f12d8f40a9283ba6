// z8tool car-test, geomdb-build/-dump, clonedb-build/-dump, texture-path,
// texlist-apply and the stores build-data puts on the disc.
#include <gtest/gtest.h>
#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "tests/z8_run.h"

namespace {

// Drives the car commands of z8tool from the outside: a test runs a command, then judges it by its
// exit code, the text caught in output and the bytes of the files it wrote. Tests work inside a
// temporary directory of their own, and later commands read what earlier ones left there, so the
// order of the runs within a test matters. In and Data give shell-quoted paths for command lines,
// while Read and Write take bare names in that directory. This function is the callback with which
// TearDown deletes the tree; a nonzero result from remove ends the walk early.
int RemoveToolEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

class CarStoresToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the six X's in place, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/z8carstores_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir = pattern;
  }
  // FTW_DEPTH visits a directory after its contents, so remove finds it already empty. FTW_PHYS
  // keeps the walk from following symbolic links out of the tree. The 16 limits the directories
  // held open at once, not the depth.
  void TearDown() override { nftw(dir.c_str(), RemoveToolEntry, 16, FTW_DEPTH | FTW_PHYS); }
  // The single quotes are for the shell, so a name must not hold a single quote itself. Code that
  // opens the file directly needs the unquoted form, as in Read.
  std::string In(const std::string& name) const { return "'" + dir + "/" + name + "'"; }
  static std::string Data(const char* name) { return "'" + std::string(Z8_TEST_DIR) + "/data/" + name + "'"; }
  // A file that is missing gives an empty string, just as an empty file does. Two missing files
  // would therefore compare equal, which is why the builds before a comparison are asserted.
  std::string Read(const std::string& name) const {
    std::string out;
    if (FILE* f = std::fopen((dir + "/" + name).c_str(), "rb")) {
      char b[4096];
      size_t n;
      while ((n = std::fread(b, 1, sizeof b, f)) > 0) out.append(b, n);
      std::fclose(f);
    }
    return out;
  }
  // A failed ASSERT leaves this helper but not the test that called it, which then goes on without
  // the file.
  void Write(const std::string& name, const std::string& bytes) const {
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // The text with the first occurrence of from replaced.
  static std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // When from is not found, the failure is recorded and the text comes back unchanged. Literals
    // passed in must match the writer's spacing exactly.
    const size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }
  std::string dir;
  std::string output;
};

// One database serves the whole test: car-test writes TestCar.txt, geomdb-build packs it into
// db.gmb, and the lookups, the clone lookup and the round trip all read that file.
TEST_F(CarStoresToolTest, TheTestCarGoesIntoADatabaseAndIsFoundByLookup) {
  ASSERT_EQ(0, z8RunTool("car-test TestCar " + In("out"), &output)) << output;
  EXPECT_NE(std::string::npos, output.find("null         contrail"));
  // The first and last of the seven levels stand for the rest: 00 to 06 matches the LODCount of 7
  // in the geometry text.
  EXPECT_FALSE(Read("out/TestCar00.qtxt").empty());
  EXPECT_FALSE(Read("out/TestCar06.qtxt").empty());
  ASSERT_EQ(0, z8RunTool("geomdb-build " + In("db.gmb") + " " + In("out/TestCar.txt"), &output)) << output;
  // The entry is named TestCar but asked for as testcar, so this lookup also shows that letter
  // case does not matter.
  ASSERT_EQ(0, z8RunTool("geomdb-dump " + In("db.gmb") + " --lookup testcar teams/x --level 2", &output)) << output;
  EXPECT_NE(std::string::npos, output.find("level 2: body")) << output;
  EXPECT_NE(std::string::npos, output.find("driver 743 524")) << output;
  // The same car is asked for again below with a clone map. Failing here first shows that the
  // later hit comes from the map and not from the database.
  EXPECT_EQ(1, z8RunTool("geomdb-dump " + In("db.gmb") + " --lookup redcar teams/red", &output));
  EXPECT_NE(std::string::npos, output.find("no entry"));
  // Through a clone map, the clone finds its source's record.
  ASSERT_EQ(0, z8RunTool("clonedb-build " + In("clones.cmb") + " " + Data("clones.txt"), &output)) << output;
  // The C++ escape leaves one backslash in teams\red, and the single quotes stop the shell from
  // eating it.
  ASSERT_EQ(0, z8RunTool("geomdb-dump " + In("db.gmb") + " --clonedb " + In("clones.cmb") +
                             " --lookup REDCAR 'teams\\red'",
                         &output))
      << output;
  EXPECT_NE(std::string::npos, output.find("clone of TestCar"));

  // Text to binary to text: the same bytes.
  ASSERT_EQ(0, z8RunTool("geomdb-build " + In("again.txt") + " " + In("db.gmb"), &output)) << output;
  EXPECT_EQ(Read("out/TestCar.txt"), Read("again.txt"));
  // The second build starts from the text just written, so any value the text form lost would show
  // as a changed byte. Floats survive because they are printed with nine significant digits, such
  // as 1.60000002, enough to get the same float back.
  ASSERT_EQ(0, z8RunTool("geomdb-build " + In("again.gmb") + " " + In("again.txt"), &output)) << output;
  EXPECT_EQ(Read("db.gmb"), Read("again.gmb"));
}

// Each refused text is the good one with one kind of change, so the message can be tied to that
// change. Exit code 1 means refused data.
TEST_F(CarStoresToolTest, GeometryBuildRefusesWhatTheGameCannotUse) {
  ASSERT_EQ(0, z8RunTool("car-test TestCar " + In("out"), &output)) << output;
  const std::string text = Read("out/TestCar.txt");
  // The second entry differs from the first in letter case alone, and still counts as the same
  // name.
  Write("twice.txt", Replaced(text, "EntryName         TestCar", "EntryName         TESTCAR"));
  EXPECT_EQ(1, z8RunTool("geomdb-build " + In("db.gmb") + " " + In("out/TestCar.txt") + " " + In("twice.txt"), &output));
  EXPECT_NE(std::string::npos, output.find("a second entry TESTCAR")) << output;
  const size_t strips = text.find("StripVertCount");
  ASSERT_NE(std::string::npos, strips);
  std::string zero = text;
  // Overwrites the number on the first StripVertCount line, from its first digit up to the line
  // end, with 0. The offset found in text holds for zero because it is still an exact copy, and
  // the arguments are worked out before replace changes it.
  zero.replace(zero.find_first_of("0123456789", strips), zero.find('\n', strips) - zero.find_first_of("0123456789", strips), "0");
  Write("zero.txt", zero);
  EXPECT_EQ(1, z8RunTool("geomdb-build " + In("db.gmb") + " " + In("zero.txt"), &output));
  EXPECT_NE(std::string::npos, output.find("no level-0")) << output;
  std::string centres = text;
  // These are the four wheel positions as the writer prints them, front pair at x 1.6 and rear
  // pair at -1.3. The signs make each line unique, so each pass blanks a different wheel.
  for (const char* c : {"( 1.60000002 0.800000012 0.330000013 )", "( 1.60000002 -0.800000012 0.330000013 )",
                        "( -1.29999995 0.800000012 0.330000013 )", "( -1.29999995 -0.800000012 0.330000013 )"})
    centres = Replaced(centres, std::string("Position          ") + c, "Position          ( 0 0 0 )");
  Write("centres.txt", centres);
  EXPECT_EQ(1, z8RunTool("geomdb-build " + In("db.gmb") + " " + In("centres.txt"), &output));
  EXPECT_NE(std::string::npos, output.find("no wheel centres")) << output;
  // Raises the count while the text goes on describing seven levels.
  Write("damaged.txt", Replaced(text, "LODCount          7", "LODCount          8"));
  EXPECT_EQ(1, z8RunTool("geomdb-build " + In("db.gmb") + " " + In("damaged.txt"), &output));
  EXPECT_NE(std::string::npos, output.find("level count 8")) << output;
  // An output with no input is a usage error, told apart from refused data by exit code 2.
  EXPECT_EQ(2, z8RunTool("geomdb-build " + In("db.gmb"), &output));
}

TEST_F(CarStoresToolTest, CloneBuildNormalisesAndRefusesLongNamesAndSecondMaps) {
  ASSERT_EQ(0, z8RunTool("clonedb-build " + In("clones.txt") + " " + Data("clones.txt"), &output)) << output;
  const std::string text = Read("clones.txt");
  EXPECT_NE(std::string::npos, text.find("ModelPathname     TEAMS\\RED"));
  // The comparison is with the already normalised text and not with the fixture, so it also shows
  // that normalising a second time changes nothing.
  ASSERT_EQ(0, z8RunTool("clonedb-build " + In("clones.cmb") + " " + In("clones.txt"), &output)) << output;
  ASSERT_EQ(0, z8RunTool("clonedb-build " + In("again.txt") + " " + In("clones.cmb"), &output)) << output;
  EXPECT_EQ(text, Read("again.txt"));
  // A plain clonedb-dump lookup that finds nothing still exits with 0, so the printed text has to
  // be checked. With --apply the same miss exits with 1, as the scene test shows.
  ASSERT_EQ(0, z8RunTool("clonedb-dump " + In("clones.cmb") + " --lookup redcar teams//red", &output));
  EXPECT_NE(std::string::npos, output.find("no clone map"));  // slashes are not merged
  ASSERT_EQ(0, z8RunTool("clonedb-dump " + In("clones.cmb") + " --lookup redcar teams/red", &output));
  EXPECT_NE(std::string::npos, output.find("source TestCar in teams\\x, archive TestCar, transform 0")) << output;

  // BODY_RED has 8 characters and _LONGER1 adds 8 more, which gives the 16 named in the message.
  Write("long.txt", Replaced(text, "CTex              BODY_RED", "CTex              BODY_RED_LONGER1"));
  EXPECT_EQ(1, z8RunTool("clonedb-build " + In("x.cmb") + " " + In("long.txt"), &output));
  EXPECT_NE(std::string::npos, output.find("texture name of 16 characters")) << output;
  std::string twice = Replaced(text, "CloneMapCount     1", "CloneMapCount     2");
  // Cuts out the whole clone map block, from its opening brace to its closing one; the 3 is the
  // length of tab, brace and newline. The copy goes in right behind the original to fit the raised
  // count, with its path spelt teams/Red. That normalises to TEAMS\RED, so the two collide
  // although their text differs.
  const size_t map = twice.find("\t{\n\t\tTransformIndex");
  const size_t end = twice.find("\t}\n", map) + 3;
  twice.insert(end, Replaced(twice.substr(map, end - map), "TEAMS\\RED", "teams/Red"));
  Write("twice.txt", twice);
  EXPECT_EQ(1, z8RunTool("clonedb-build " + In("x.cmb") + " " + In("twice.txt"), &output));
  EXPECT_NE(std::string::npos, output.find("a second clone map of RedCar in TEAMS\\RED")) << output;
}

TEST_F(CarStoresToolTest, CloneMapsApplyToScenesAndListsTagSurfaces) {
  ASSERT_EQ(0, z8RunTool("mesh-build " + Data("tri.obj") + " " + In("body.qtxt") + " --texture body", &output))
      << output;
  // The fixture's path is not normalised yet: only the built file finds it.
  EXPECT_EQ(1, z8RunTool("clonedb-dump " + Data("clones.txt") + " --lookup redcar teams/red --apply " +
                             In("body.qtxt") + " " + In("red.qtxt"),
                         &output));
  ASSERT_EQ(0, z8RunTool("clonedb-build " + In("clones.cmb") + " " + Data("clones.txt"), &output)) << output;
  ASSERT_EQ(0, z8RunTool("clonedb-dump " + In("clones.cmb") + " --lookup redcar teams/red --apply " +
                             In("body.qtxt") + " " + In("red.qtxt"),
                         &output))
      << output;
  // The clone is written to the second name, and the next check makes sure the scene it was made
  // from keeps its own texture.
  EXPECT_NE(std::string::npos, Read("red.qtxt").find("BODY_RED"));
  EXPECT_EQ(std::string::npos, Read("body.qtxt").find("BODY_RED"));

  // The mesh was built with the texture body in lower case and the list says BODY, so a match
  // shows that case is ignored. The gravel line matches nothing and does no harm.
  Write("list.txt", "gravel\nBODY\n");
  ASSERT_EQ(0, z8RunTool("texlist-apply " + In("body.qtxt") + " " + In("list.txt") + " --slot 11", &output)) << output;
  EXPECT_NE(std::string::npos, output.find("1 of 1 surfaces tagged")) << output;
  Write("other.txt", "gravel\n");
  // A list that matches no surface is no error: the command succeeds and reports a count of 0.
  ASSERT_EQ(0, z8RunTool("texlist-apply " + In("body.qtxt") + " " + In("other.txt") + " --attribute 0x100000 --all",
                         &output));
  EXPECT_NE(std::string::npos, output.find("0 of 1 surfaces tagged")) << output;
  // Slot 11 was accepted above; 16 is out of range and is refused as a usage error.
  EXPECT_EQ(2, z8RunTool("texlist-apply " + In("body.qtxt") + " " + In("list.txt") + " --slot 16", &output));

  // The three names go through one run in order, so the second can find what the first added.
  // Without its extension, and with case and slash direction ignored, cars\body.dtf and CARS/Body
  // are the same texture.
  ASSERT_EQ(0, z8RunTool("texture-path --dir teams 'cars\\body.dtf' CARS/Body tyre", &output)) << output;
  EXPECT_NE(std::string::npos, output.find("cars\\body.dtf: BODY teams\\cars\\BODY new")) << output;
  EXPECT_NE(std::string::npos, output.find("CARS/Body: BODY teams\\cars\\BODY found")) << output;
  EXPECT_NE(std::string::npos, output.find("tyre: TYRE teams\\TYRE new")) << output;
}

// A block left open ends in the reader's fatal error, naming the file read.
TEST_F(CarStoresToolTest, AStructureErrorNamesTheFile) {
  std::string clones;
  {
    // Read looks in the temporary directory, so the fixture is opened directly. Just the part
    // before the first closed block is used, and the buffer has to reach that far.
    FILE* f = std::fopen((std::string(Z8_TEST_DIR) + "/data/clones.txt").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    char b[4096];
    clones.assign(b, std::fread(b, 1, sizeof b, f));
    std::fclose(f);
  }
  // Both texts stop inside an open block, one for each command, so the reader looks for the
  // closing brace and meets the end of the file.
  const struct {
    const char* command;
    std::string text;
  } cases[] = {
      {"clonedb-dump", clones.substr(0, clones.find("\t}\n"))},  // the first transform not closed
      {"geomdb-dump", "\n{\n\tVersion           1\n\tGeometryInfoCount 1\n\tEntryName         TestCar\n\t\n\t{\n"
                      "\t\t~reCarPhysicsGeometryInfo\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Write("open.txt", c.text);
    EXPECT_EQ(1, z8RunTool(std::string(c.command) + " " + In("open.txt"), &output));
    EXPECT_NE(std::string::npos, output.find("EndBlock: '}' expected in " + dir + "/open.txt")) << output;
  }
}

TEST_F(CarStoresToolTest, TheBuiltDiscsStoresReadBack) {
  // Builds the disc under the test's directory, so TearDown removes it too. An empty path means
  // the build failed, with the reason in output.
  const std::string disc = z8DataDisc(dir, &output);
  ASSERT_FALSE(disc.empty()) << output;
  const std::string archive = "'" + disc + "/Z8_DEMO/Z8Data.zip'";
  // The shell redirects the stored file's bytes into a file of their own, where the dump command
  // can open it by name.
  ASSERT_EQ(0, z8RunCommand("'" + std::string(Z8_BINARY_DIR) + "/tools/z8tool' zip-cat " + archive +
                                " geomDB.gmb > " + In("geomDB.gmb"),
                            &output));
  ASSERT_EQ(0, z8RunTool("geomdb-dump " + In("geomDB.gmb") + " --lookup testcar 'teams\\x'", &output)) << output;
  EXPECT_NE(std::string::npos, output.find("levels       7")) << output;
  ASSERT_EQ(0, z8RunCommand("'" + std::string(Z8_BINARY_DIR) + "/tools/z8tool' zip-cat " + archive +
                                " CloneDB.cmb > " + In("CloneDB.cmb"),
                            &output));
  // The disc carries a clone database even when it has no maps in it: a version and a count of 0.
  ASSERT_EQ(0, z8RunTool("clonedb-dump " + In("CloneDB.cmb"), &output)) << output;
  EXPECT_NE(std::string::npos, output.find("Version           2")) << output;
  EXPECT_NE(std::string::npos, output.find("CloneMapCount     0")) << output;
}

}  // namespace
