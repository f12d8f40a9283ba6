// A circuit's track sectors: the shipped circuits' chains hold together and
// hold every car place; the checks refuse broken chains; the tool's file is
// what the race reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ai/RE_CarPositioner.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "race/RE_TrackSector.h"
#include "tools/circuit/CI_CircuitSectors.h"
#include "z8_run.h"

namespace {

// Checks the sector quads made from a circuit, first in memory and then through files. The
// in-memory tests turn shipped circuits into quads, run the chain check on them, and run it again
// on copies broken on purpose. The fixture's test runs the command-line tool into a scratch
// directory, reads the binary file back through the race's own sector manager, and looks up in it
// the grid and pit places that a separate tool run wrote.
std::string Source(const char* name) { return std::string(Z8_SOURCE_DIR) + "/data/src/circuits/" + name; }

// A file that cannot be opened gives an empty string, not an error, so a missing file shows only
// in the checks the caller makes on the content.
std::string ReadAll(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char b[65536];
  for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
  std::fclose(f);
  return out;
}

reCarPositioner Places(const std::string& text) {
  reCarPositioner p;
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  p.Serialise(s);
  return p;
}

TEST(CircuitSectors, EveryShippedCircuitIsConvexGapFreeAndAddsUpToItsLap) {
  for (const char* name : {"rsm", "oval", "pad"}) {
    ciCircuit c;
    std::string error;
    ASSERT_TRUE(c.Load(Source(name), &error)) << error;
    const std::vector<ciSectorQuad> q = ciMakeSectors(c);
    EXPECT_EQ(ciCheckSectors(q, c.Length()), "") << name;
    // Half a quad of slack leaves only the nearest whole number: a lap of 123.4 sector lengths may
    // have 123 quads, but not 124.
    EXPECT_NEAR(float(q.size()), c.Length() / c_ciSectorLength, 0.5f) << name << ": one quad about every 10 m";
    double total = 0.0;
    for (const ciSectorQuad& s : q) {
      total += s.length;
      EXPECT_NEAR(s.length, c_ciSectorLength, 0.5f);
    }
    EXPECT_NEAR(total, c.Length(), 1e-2) << name;
  }
}

TEST(CircuitSectors, ChecksRefuseABrokenChain) {
  ciCircuit c;
  std::string error;
  ASSERT_TRUE(c.Load(Source("oval"), &error)) << error;
  const std::vector<ciSectorQuad> good = ciMakeSectors(c);
  // Each case does one kind of damage and names the complaint expected. The dent puts corner 1
  // midway between corners 0 and 2, so the three lie on one line; the gap moves the start of
  // sector 5 and is reported against sector 4, whose end no longer meets it.
  struct Case {
    const char* what;
    void (*breakIt)(std::vector<ciSectorQuad>&);
    const char* message;
  } cases[] = {
      {"dent", [](std::vector<ciSectorQuad>& q) { q[3].corner[1] = (q[3].corner[0] + q[3].corner[2]) * 0.5f; },
       "sector 3 is not convex"},
      {"gap", [](std::vector<ciSectorQuad>& q) { q[5].corner[0].x += 0.5f; }, "sector 4 does not end where sector 5"},
      {"short", [](std::vector<ciSectorQuad>& q) { q.back().length -= 1.0f; }, "add up to"},
      {"prior", [](std::vector<ciSectorQuad>& q) { q[7].prior += 2.0f; }, "sector 7 starts at"},
  };
  for (const Case& k : cases) {
    // Every case starts from a fresh copy of the good chain, so one case's damage cannot set off
    // the next one's message.
    std::vector<ciSectorQuad> q = good;
    k.breakIt(q);
    EXPECT_NE(ciCheckSectors(q, c.Length()).find(k.message), std::string::npos)
        << k.what << ": " << ciCheckSectors(q, c.Length());
  }
  EXPECT_EQ(ciCheckSectors({}, 10.0f), "no sectors");
}

class SectorsToolTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/z8sectors_XXXXXX";
    // mkdtemp writes the final name into its argument, which is why the pattern is a writable
    // array and is copied to m_dir only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    std::string out;
    z8RunCommand("rm -rf '" + m_dir + "'", &out);
  }
  std::string m_dir;
};

TEST_F(SectorsToolTest, RsmFileHoldsEveryGridAndPitPlaceAndBothFormsAgree) {
  std::string out;
  ASSERT_EQ(z8RunTool("sectors-build '" + Source("rsm") + "' '" + m_dir + "/sectors.bin'", &out), 0) << out;
  ASSERT_EQ(z8RunTool("sectors-build '" + Source("rsm") + "' '" + m_dir + "/sectors.txt' --text", &out), 0) << out;
  ASSERT_EQ(z8RunTool("ai-build '" + Source("rsm") + "' '" + m_dir + "'", &out), 0) << out;
  const std::string bin = ReadAll(m_dir + "/sectors.bin");
  reTrackSectorManager m;
  {
    bqBinaryMemoryInputStream in(bin.data(), int(bin.size()));
    bqSerialiser s(in);
    m.Serialise(s);
  }
  ASSERT_GT(m.SectorCount(), 400);
  // The binary form has a fixed size per sector: 450 sectors would take 12 + 537 * 450 = 241662
  // bytes. A field added to or dropped from the sector's serialised form shows up here.
  EXPECT_EQ(bin.size(), 12u + 537u * unsigned(m.SectorCount()));
  ciCircuit c;
  std::string error;
  ASSERT_TRUE(c.Load(Source("rsm"), &error));
  EXPECT_NEAR(m.GetTrackLength(), c.Length(), 0.05f);
  for (const reTrackSector* s : m.Sectors()) {
    EXPECT_EQ(s->GetShadowIntensity(mlVector2D(0.5f, 0.5f)), 1.0f) << "fully lit";
    // The corner opposite each vertex must lie on the side its normal points to, so the normals
    // face into the quad.
    for (int i = 0; i < 4; ++i) ASSERT_GE((s->m_vertices[(i + 2) % 4] - s->m_vertices[i]) * s->m_normals[i], 0.0f);
  }
  for (const char* file : {"GridPosn.tcp", "PitPosn.tcp"}) {
    const reCarPositioner places = Places(ReadAll(m_dir + "/Tracks/RSM/" + file));
    ASSERT_GT(places.GetCount(), 0) << file;
    for (int i = 0; i < places.GetCount(); ++i)
      EXPECT_NE(m.FindSector(mlVector2D(places.GetPosition(i).x, places.GetPosition(i).y)), reTrackSectorManager::c_end)
          << file << " place " << i;
  }
  // The grid lies just behind the line: the last sectors of the lap.
  const mlVector3D pole = Places(ReadAll(m_dir + "/Tracks/RSM/GridPosn.tcp")).GetPosition(0);
  EXPECT_GT(m.GetDistanceAroundTrack(pole), m.GetTrackLength() - 30.0f);
  // The dump reads the text file, while m came from the binary one. Finding the same sector count,
  // and the pole place in the same last sector, ties the two forms together.
  ASSERT_EQ(z8RunTool("sectors-dump '" + m_dir + "/sectors.txt' --at " + std::to_string(pole.x) + " " +
                          std::to_string(pole.y) + " 0",
                      &out),
            0);
  EXPECT_NE(out.find("text, version 2, " + std::to_string(m.SectorCount()) + " sectors"), std::string::npos) << out;
  EXPECT_NE(out.find("sector " + std::to_string(m.SectorCount() - 1) + ","), std::string::npos) << out;
  EXPECT_NE(z8RunTool("sectors-build nowhere '" + m_dir + "/x.bin'", &out), 0);
}

}  // namespace
