/*
 * Runs the physics commands of the tool end to end and checks their exit codes, printed text and
 * output files. Each test works in its own temporary folder and starts from the vehicle definition
 * in the source tree or a damaged copy of it. physics-build turns that definition into text files,
 * which are read back through the game's own record classes or handed on to physics-dump and
 * race-collision. The surface test first builds a collision file with col-build and passes it to
 * physics-cti. Later commands depend on files made by earlier ones, so those steps use ASSERT and
 * stop the test on failure.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ftw.h>

#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticPhysicsDatabase.h"
#include "car/RE_TrackPhysicsData.h"
#include "car_fixture.h"
#include "z8_run.h"

namespace {

// Callback for nftw. It passes on the result of remove, and a nonzero result ends the walk.
int Remove(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Returns an empty string when the file cannot be opened, so a file that was not produced shows up
// as a failed comparison or search in the caller.
std::string Read(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) out.append(b, n);
    std::fclose(f);
  }
  return out;
}

void Write(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // ASSERT leaves this helper but not the calling test, which carries on with the file unwritten.
  ASSERT_NE(nullptr, f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

class PhysicsToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/z8physics_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_dir = pattern;
    m_source = std::string(Z8_SOURCE_DIR) + "/data/src/physics/vehicle.def";
  }
  // FTW_DEPTH visits the contents before their folder, which remove needs because it cannot delete
  // a folder that still has entries. FTW_PHYS keeps the walk from following symbolic links out of
  // the test folder.
  void TearDown() override { nftw(m_dir.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS); }
  // Quotes a path for the command line. It does no escaping, so the path itself must not contain a
  // single quote.
  std::string Q(const std::string& s) { return "'" + s + "'"; }

  std::string m_dir;
  std::string m_source;
};

// Reads the text into the record and writes it out again through the same Serialise, whose
// direction follows from the stream behind the serialiser. The record stays filled for the
// caller's own checks. The inner blocks end each serialiser before its stream is used further,
// here before the output text is taken.
template <typename Record>
std::string ReadAndRewrite(const std::string& text, Record& record) {
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  {
    bqSerialiser s(in);
    record.Serialise(s);
    EXPECT_TRUE(s.Good());
  }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    record.Serialise(s);
  }
  return std::string(out.Text().c_str());
}

TEST_F(PhysicsToolTest, OurFilesLoadAtTheCodeVersionAndRewriteIdentically) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("physics-build " + Q(m_source) + " " + Q(m_dir), &out)) << out;
  for (const char* name : {"z8beg", "z8int", "z8exp", "z8AI"}) {
    const std::string text = Read(m_dir + "/" + name + ".txt");
    reCarStaticData r;
    // This call also fills r, so the field checks have to follow it. Matching text means that the
    // build writes exactly the layout the record class writes.
    EXPECT_EQ(text, ReadAndRewrite(text, r)) << name;
    EXPECT_EQ(58, r.physicsVersion);
    EXPECT_EQ(7, r.engine.nGears);
    EXPECT_FLOAT_EQ(600.0f, r.mass);
  }
  {
    const std::string text = Read(m_dir + "/workshopData.txt");
    reCarPhysicsWorkshopData d;
    EXPECT_EQ(text, ReadAndRewrite(text, d));
    EXPECT_EQ(58, d.version);
  }
  {
    const std::string text = Read(m_dir + "/trackPhysicsData.txt");
    reTrackPhysicsData d;
    EXPECT_EQ(text, ReadAndRewrite(text, d));
    EXPECT_EQ(58, d.version);
  }
  {
    const std::string text = Read(m_dir + "/z8Team.txt");
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    int32_t version = 0;
    reCarStaticPhysicsDatabase::DifferenceMap teams;
    {
      bqSerialiser s(in);
      reCarStaticPhysicsDatabase::SerialiseDifferences(s, &version, &teams);
    }
    EXPECT_EQ(58, version);
    // The size together with the lookups below proves that the map holds exactly these twelve
    // teams and no others.
    EXPECT_EQ(12u, teams.size());
    for (const char* t : {"T00", "T01", "T02", "T03", "T04", "T05", "T06", "T07", "T08", "T09", "T10", "T11"})
      EXPECT_EQ(1u, teams.count(t)) << t;
    bqTextStringOutputStream again;
    {
      bqSerialiser s(again);
      // Writing takes the same version and map that the read above has just filled, so the
      // comparison covers both.
      reCarStaticPhysicsDatabase::SerialiseDifferences(s, &version, &teams);
    }
    EXPECT_EQ(text, std::string(again.Text().c_str()));
  }
  // Position 0 is required: the file must open with the Pit block, and Rebound must be its first
  // key.
  EXPECT_EQ(0u, Read(m_dir + "/surfaces.txt").find("~Pit\n{\n\t\"Rebound\""));
}

TEST_F(PhysicsToolTest, MissingAndUnknownKeysAreNamed) {
  const std::string source = Read(m_source);
  struct Case {
    const char* what;
    std::string from, to, message;
  } cases[] = {
      {"missing", "\nmass 600\n", "\n", "[z8beg] has no \"mass\""},
      {"unknown", "\nmass 600\n", "\nmass 600\nmasss 1\n", "unknown key \"masss\" in [car]"},
      {"old layout key", "\nmass 600\n", "\nmass 600\nwindResistance 1\n", "unknown key \"windResistance\""},
      {"unknown section", "[team T00]", "[notateam T00]", "unknown section [notateam T00]"},
      {"surface row", "\nSteel 0.25 0.4\n", "\n", "[surfaces] has no row for Steel"},
      {"not a number", "\nmass 600\n", "\nmass nan\n", "\"mass\" is not a finite number"},
      {"infinite", "\nbrakeGForce 5\n", "\nbrakeGForce 1e39\n", "\"brakeGForce\" is not a finite number"},
      {"infinite in a vector", "\ncentreMassOffset -0.1 0 0.15\n", "\ncentreMassOffset -0.1 inf 0.15\n",
       "\"centreMassOffset\" is not a finite number"},
  };
  for (const Case& c : cases) {
    // Each case starts again from the intact source, so it contains a single error and the message
    // can be traced to it.
    std::string text = source;
    const size_t at = text.find(c.from);
    // If the definition changes and the line is no longer there, the case stops here instead of
    // testing an undamaged file.
    ASSERT_NE(std::string::npos, at) << c.what;
    text.replace(at, c.from.size(), c.to);
    Write(m_dir + "/bad.def", text);
    std::string out;
    EXPECT_EQ(1, z8RunTool("physics-build " + Q(m_dir + "/bad.def") + " " + Q(m_dir + "/out"), &out)) << c.what;
    EXPECT_NE(std::string::npos, out.find(c.message)) << c.what << ": " << out;
  }
}

TEST_F(PhysicsToolTest, OutputFolderIsMadeWithItsParents) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("physics-build " + Q(m_source) + " " + Q(m_dir + "/a/b/c"), &out)) << out;
  EXPECT_FALSE(Read(m_dir + "/a/b/c/z8exp.txt").empty());
  // A plain file takes the place of a parent folder, so nothing can be created below it and the
  // tool must report that with exit code 1.
  Write(m_dir + "/file", "x");
  EXPECT_EQ(1, z8RunTool("physics-build " + Q(m_source) + " " + Q(m_dir + "/file/sub"), &out)) << out;
  EXPECT_NE(std::string::npos, out.find("cannot make")) << out;
}

TEST_F(PhysicsToolTest, SurfaceKindsOfTheOval) {
  std::string out;
  const std::string oval = std::string(Z8_SOURCE_DIR) + "/data/src/circuits/oval";
  ASSERT_EQ(0, z8RunTool("col-build " + Q(oval) + " " + Q(m_dir + "/Oval.Col"), &out)) << out;
  ASSERT_EQ(0, z8RunTool("physics-cti " + Q(m_source) + " " + Q(m_dir + "/Oval.Col") + " " + Q(m_dir + "/Oval.cti"), &out))
      << out;
  const std::string cti = Read(m_dir + "/Oval.cti");
  EXPECT_NE(std::string::npos, cti.find("\n\"Pit\" \"Pit\" \"Road\"\n"));
  EXPECT_NE(std::string::npos, cti.find("\n\"Road\" \"Road\"\n"));
  // The end marker with its quotes and newline is 6 characters long. Finding its first occurrence
  // at size minus 6 shows that it closes the file and does not appear earlier.
  EXPECT_EQ(cti.size() - 6, cti.find("\"EOF\"\n"));
  EXPECT_EQ(std::string::npos, cti.find("CollScene"));

  std::string source = Read(m_source);
  // The 14 characters are the row "Pit Pit Road" and the newlines around it. One newline goes back
  // in so that the rows before and after do not run together.
  source.replace(source.find("\nPit Pit Road\n"), 14, "\n");
  Write(m_dir + "/bad.def", source);
  // The scene still uses the Pit material, so a definition without its row has to fail and name
  // that material.
  EXPECT_EQ(1, z8RunTool("physics-cti " + Q(m_dir + "/bad.def") + " " + Q(m_dir + "/Oval.Col") + " " +
                             Q(m_dir + "/x.cti"),
                         &out));
  EXPECT_NE(std::string::npos, out.find("no surface kinds for the scene material \"Pit\"")) << out;

  // race-collision reads the surface values from a built physics folder, so this build has to come
  // first.
  ASSERT_EQ(0, z8RunTool("physics-build " + Q(m_source) + " " + Q(m_dir + "/phys"), &out)) << out;
  ASSERT_EQ(0, z8RunTool("race-collision " + Q(m_dir + "/Oval.Col") + " --physics " + Q(m_dir + "/phys") +
                             " --ground 0 -80 5 --ground 900 900 5 --debris wheel 0 -80 3 --frames 700",
                         &out));
  EXPECT_NE(std::string::npos, out.find("Pit                surface bits 10 rebound 0.1 friction 0.9")) << out;
  EXPECT_NE(std::string::npos, out.find("Grass              surface bits 64 rebound 0.05 friction 0.5")) << out;
  EXPECT_NE(std::string::npos, out.find("type 0x04000000 rebound 0 friction 0")) << out;
  // The first probe starts 5 above the track and lands at height 0; the second is far outside the
  // scene and must report a miss.
  EXPECT_NE(std::string::npos, out.find("ground 0 -80 5: hit 0 -80 0")) << out;
  EXPECT_NE(std::string::npos, out.find("ground 900 900 5: miss 0 0 0")) << out;
  EXPECT_NE(std::string::npos, out.find("debris frame 25 state 2")) << out;
  EXPECT_NE(std::string::npos, out.find("state 3")) << out;
  EXPECT_NE(std::string::npos, out.find("debris rest ")) << out;
  const size_t rest = out.find("debris rest ");
  double x, y, z;
  // x, y and z have no initial values, so the test must stop unless three numbers were read.
  ASSERT_EQ(3, std::sscanf(out.c_str() + rest, "debris rest %lf %lf %lf", &x, &y, &z));
  EXPECT_NEAR(0.33, z, 0.02);  // a wheel on its edge, on the road
}

TEST_F(PhysicsToolTest, DumpShowsTheCarsCopyInInternalUnits) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("physics-build " + Q(m_source) + " " + Q(m_dir), &out)) << out;
  ASSERT_EQ(0, z8RunTool("physics-dump z8int --physics " + Q(m_dir) + " --car car Teams/T00", &out)) << out;
  // The wheels of the test car's record, as build-data measures it.
  EXPECT_NE(std::string::npos, out.find("on the geometry of the TestCar record")) << out;
  // These digits are the nearest floats to 1.6 and 0.8, printed with nine significant digits.
  EXPECT_NE(std::string::npos, out.find("frontWheels.centre 1.60000002 0.800000012")) << out;
  EXPECT_NE(std::string::npos, out.find("rearWheels.centre -1.29999995 0.800000012")) << out;
  // The name is the last component of the team folder given on the command line.
  EXPECT_NE(std::string::npos, out.find("carName \"T00\""));
  EXPECT_NE(std::string::npos, out.find("ultimateMaxSpeed 94.44"));  // 340 km/h
  EXPECT_NE(std::string::npos, out.find("frontWingTable n=7 "));
  EXPECT_NE(std::string::npos, out.find("rearWingTable n=9 "));
  EXPECT_NE(std::string::npos, out.find("wornGripCoefficients -1.38"));
  // The team's factor is applied to the base torque: 330 * 1.02 = 336.6. The dump without a car
  // further down shows the plain 330.
  EXPECT_NE(std::string::npos, out.find("engine.torqueCurve.maxTorque 336.6"));  // T00's 1.02

  ASSERT_EQ(0, z8RunTool("physics-dump z8beg --physics " + Q(m_dir), &out)) << out;
  // The newline in the search string pins the end of the number, so 330.5 or 3300 would not match.
  EXPECT_NE(std::string::npos, out.find("engine.torqueCurve.maxTorque 330\n"));
  EXPECT_NE(std::string::npos, out.find("steerRate 3.33333"));  // 1 / 0.3
  EXPECT_EQ(1, z8RunTool("physics-dump nothing --physics " + Q(m_dir), &out));
  // A missing argument gives exit code 2, which keeps wrong usage apart from the 1 returned above
  // for a record that does not exist.
  EXPECT_EQ(2, z8RunTool("physics-dump", &out));
}

}  // namespace
