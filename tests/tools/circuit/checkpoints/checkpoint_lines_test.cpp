// A circuit's checkpoint lines: where RSM's and OVAL's lie and how they link,
// both files of checkpoints-build read back alike, and the files the race
// refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "race/RE_CheckpointManager.h"
#include "tools/circuit/CI_CircuitCheckpoints.h"
#include "tools/circuit/CI_CircuitSectors.h"
#include "z8_run.h"

namespace {

std::string CpSource(const char* name) { return std::string(Z8_SOURCE_DIR) + "/data/src/circuits/" + name; }

bool CpReadFile(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char b[65536];
  for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) out->append(b, n);
  std::fclose(f);
  return true;
}

bool CpWriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool Crosses(const ciCheckpointLine& l, const mlVector3D& a, const mlVector3D& b) {
  float t, u;
  return LineLineIntersection2D(l.start, l.end, a, b, &t, &u);
}

// Whether the line crosses the polyline of the samples' points at a plan
// offset (the line itself when closed).
int CrossingsOf(const ciCheckpointLine& l, const std::vector<ciSample>& s, float offset, bool closed) {
  int n = 0;
  for (size_t i = 0; i + 1 < s.size() + (closed ? 1 : 0); ++i)
    if (Crosses(l, s[i].At(offset), s[(i + 1) % s.size()].At(offset))) ++n;
  return n;
}

// Whether the centre line crosses the line between d - 1 and d + 1 m from
// its first point, and not between d + 1 and d + 3.
bool CrossedNear(const ciCheckpointLine& l, const ciCircuit& c, const std::vector<ciSample>& s, float d) {
  auto at = [&](float x) { return ciAlongAt(s, c.Length(), true, x).position; };
  return Crosses(l, at(d - 1.0f), at(d + 1.0f)) && !Crosses(l, at(d + 1.0f), at(d + 3.0f));
}

// Whether the lane crosses the line around the lane point nearest its middle.
bool LaneCrosses(const ciCheckpointLine& l, const std::vector<ciSample>& lane) {
  const mlVector3D mid = (l.start + l.end) * 0.5f;
  size_t k = 1;
  for (size_t i = 1; i + 1 < lane.size(); ++i)
    if (std::hypot(lane[i].position.x - mid.x, lane[i].position.y - mid.y) <
        std::hypot(lane[k].position.x - mid.x, lane[k].position.y - mid.y))
      k = i;
  return Crosses(l, lane[k - 1].position, lane[k + 1].position);
}

// Whether the lane, offset sideways, crosses the line around the lane point
// nearest the line.
bool LaneCrossesAt(const ciCheckpointLine& l, const std::vector<ciSample>& lane, float offset) {
  auto away = [&](const mlVector3D& p) {
    const float dx = l.end.x - l.start.x, dy = l.end.y - l.start.y;
    const float t = std::clamp(((p.x - l.start.x) * dx + (p.y - l.start.y) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(p.x - l.start.x - t * dx, p.y - l.start.y - t * dy);
  };
  size_t k = 1;
  for (size_t i = 1; i + 1 < lane.size(); ++i)
    if (away(lane[i].position) < away(lane[k].position)) k = i;
  return Crosses(l, lane[k - 1].At(offset), lane[k + 1].At(offset));
}

TEST(CheckpointLines, RsmStartSplitsAndPitLinesLieWhereTheRaceTimesThem) {
  ciCircuit c;
  std::string error;
  ASSERT_TRUE(c.Load(CpSource("rsm"), &error)) << error;
  const std::vector<ciCheckpointLine> lines = ciMakeCheckpoints(c, &error);
  ASSERT_EQ(lines.size(), 5u) << error;
  const std::vector<ciSample> centre = c.SampleCentreLine();
  const std::vector<ciSample> lane = c.SamplePitLane();
  const std::vector<ciSectorQuad> quads = ciMakeSectors(c);
  // Line 0 is the first sector's entry edge: barrier to barrier at the start.
  EXPECT_FLOAT_EQ(lines[0].start.x, quads[0].corner[0].x);
  EXPECT_FLOAT_EQ(lines[0].start.y, quads[0].corner[0].y);
  EXPECT_FLOAT_EQ(lines[0].end.x, quads[0].corner[3].x);
  EXPECT_FLOAT_EQ(lines[0].end.y, quads[0].corner[3].y);
  const float starts[3] = {c.m_start, c.m_splits[0], c.m_splits[1]};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[size_t(i)].observerWord, 1 | (i << 8)) << i;
    EXPECT_TRUE(CrossedNear(lines[size_t(i)], c, centre, starts[i])) << "line " << i << " on its distance";
    EXPECT_GE(std::hypot(lines[size_t(i)].end.x - lines[size_t(i)].start.x, lines[size_t(i)].end.y - lines[size_t(i)].start.y),
              26.7f)
        << "line " << i << " reaches both barriers (13.4 m out)";
    EXPECT_EQ(CrossingsOf(lines[size_t(i)], lane, 0.0f, false), 0) << "RSM's lane does not run beside line " << i;
  }
  EXPECT_EQ(lines[3].observerWord, 2);
  EXPECT_EQ(lines[4].observerWord, 2 | (1 << 11));
  for (int i = 3; i < 5; ++i) {
    EXPECT_TRUE(LaneCrosses(lines[size_t(i)], lane)) << "pit line " << i << " across the lane";
    // Across the lane and 3 m past its edge on the side away from the track:
    // a car run 2.5 m wide of the lane there still crosses it.
    EXPECT_NEAR(std::hypot(lines[size_t(i)].end.x - lines[size_t(i)].start.x, lines[size_t(i)].end.y - lines[size_t(i)].start.y),
                c.m_pit.width + 3.5f, 0.01f);
    const float wide = 0.5f * c.m_pit.width + 2.5f;
    EXPECT_NE(LaneCrossesAt(lines[size_t(i)], lane, wide), LaneCrossesAt(lines[size_t(i)], lane, -wide))
        << "pit line " << i << " reaches a car run wide of the lane";
    for (float side : {-1.0f, 0.0f, 1.0f})
      EXPECT_EQ(CrossingsOf(lines[size_t(i)], centre, side * 0.5f * c.m_road.width, true), 0)
          << "pit line " << i << " stays off the road";
  }
  // The lap closes 0 -> 1 -> 2 -> 0; the lane leaves after the start line
  // and rejoins before split 1.
  EXPECT_EQ(lines[0].next, (std::vector<int>{1, 3}));
  EXPECT_EQ(lines[1].next, (std::vector<int>{2}));
  EXPECT_EQ(lines[2].next, (std::vector<int>{0}));
  EXPECT_EQ(lines[3].next, (std::vector<int>{4}));
  EXPECT_EQ(lines[4].next, (std::vector<int>{1}));
}

TEST(CheckpointLines, OvalsStartLineReachesAcrossItsPitLane) {
  ciCircuit c;
  std::string error;
  ASSERT_TRUE(c.Load(CpSource("oval"), &error)) << error;
  const std::vector<ciCheckpointLine> lines = ciMakeCheckpoints(c, &error);
  ASSERT_EQ(lines.size(), 5u) << error;
  EXPECT_EQ(CrossingsOf(lines[0], c.SamplePitLane(), 0.0f, false), 1);
  EXPECT_EQ(lines[2].next, (std::vector<int>{0, 3}));
  EXPECT_EQ(lines[3].next, (std::vector<int>{0}));
  EXPECT_EQ(lines[0].next, (std::vector<int>{1, 4}));
  EXPECT_EQ(lines[4].next, (std::vector<int>{1}));
  // Without splits the lines divide the lap in thirds.
  c.m_splits.clear();
  const std::vector<ciCheckpointLine> thirds = ciMakeCheckpoints(c, &error);
  ASSERT_EQ(thirds.size(), 5u);
  EXPECT_NEAR(thirds[1].lapDistance, c.Length() / 3.0f, 0.01f);
  EXPECT_NEAR(thirds[2].lapDistance, 2.0f * c.Length() / 3.0f, 0.01f);
}

class CheckpointTool : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/z8checkpoints_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    std::string out;
    z8RunCommand("rm -rf '" + m_dir + "'", &out);
  }
  // The dump's line records (after its heading).
  static std::string Records(const std::string& dump) { return dump.substr(dump.find('\n') + 1); }
  std::string m_dir;
};

TEST_F(CheckpointTool, BothFormsReadBackAsTheCircuitsLines) {
  std::string out, db, text;
  ASSERT_EQ(z8RunTool("checkpoints-build '" + CpSource("rsm") + "' '" + m_dir + "'", &out), 0) << out;
  ASSERT_EQ(z8RunTool("checkpoints-build '" + CpSource("rsm") + "' '" + m_dir + "' --text", &out), 0) << out;
  ASSERT_EQ(z8RunTool("checkpoints-dump '" + m_dir + "/checkpnt.tdb'", &db), 0) << db;
  ASSERT_EQ(z8RunTool("checkpoints-dump '" + m_dir + "/RSM_checkpoints.qtxt'", &text), 0) << text;
  EXPECT_NE(db.find("database form, 5 lines"), std::string::npos) << db;
  EXPECT_NE(text.find("text form, 5 lines"), std::string::npos) << text;
  EXPECT_EQ(Records(db), Records(text));
  EXPECT_NE(db.find("checkpoint 4 start 834.100,18.121,0.667 end 832.862,7.695,0.667 sector -1 observers 2050 race -1 "
                    "pit 1 links 1\n"),
            std::string::npos)
      << db;
  ASSERT_EQ(z8RunTool("sectors-build '" + CpSource("rsm") + "' '" + m_dir + "/sectors.bin'", &out), 0) << out;
  ASSERT_EQ(z8RunTool("checkpoints-dump '" + m_dir + "/checkpnt.tdb' --sectors '" + m_dir + "/sectors.bin'", &db), 0);
  EXPECT_NE(db.find("checkpoint 0 start 399.953,13.400,5.000 end 399.953,-13.400,5.000 sector 0 "), std::string::npos)
      << "database lines find their sectors: " << db;
}

TEST_F(CheckpointTool, DamagedDatabasesAndTextAreRefusedByName) {
  std::string out;
  ASSERT_EQ(z8RunTool("checkpoints-build '" + CpSource("rsm") + "' '" + m_dir + "'", &out), 0) << out;
  std::string good;
  ASSERT_TRUE(CpReadFile(m_dir + "/checkpnt.tdb", &good));
  // Object 0's values in field order: end, links 0-3, link count, observers,
  // start, version.
  auto withValue = [&](int field, const std::string& value) {
    std::string s = good;
    size_t at = s.find("ObjectId:       0\n");
    for (int i = 0; i <= field; ++i) at = s.find("\n", at) + 1;
    const size_t end = s.find('\n', at);
    s.replace(at, end - at, "\t\t" + value);
    return s;
  };
  struct Case {
    int field;
    const char* value;
    const char* message;
  } cases[] = {
      {8, "NotDefault 3", "Wrong Checkpoint Version number, got 3, was expecting 4"},
      {5, "NotDefault 1000000", "checkpnt.tdb: 1000000 links for 5 lines"},
      {5, "NotDefault -1", "checkpnt.tdb: -1 links for 5 lines"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(CpWriteFile(m_dir + "/checkpnt.tdb", withValue(c.field, c.value)));
    EXPECT_NE(z8RunTool("checkpoints-dump '" + m_dir + "/checkpnt.tdb'", &out), 0) << c.value;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.value << ": " << out;
  }
  // A link to a line that is not there is skipped.
  ASSERT_TRUE(CpWriteFile(m_dir + "/checkpnt.tdb", withValue(1, "NotDefault 99")));
  ASSERT_EQ(z8RunTool("checkpoints-dump '" + m_dir + "/checkpnt.tdb'", &out), 0) << out;
  EXPECT_NE(out.find("pit -1 links 3\n"), std::string::npos) << out;
  // The text form's object count, beyond what its bytes hold.
  ASSERT_EQ(z8RunTool("checkpoints-build '" + CpSource("rsm") + "' '" + m_dir + "' --text", &out), 0) << out;
  std::string text;
  ASSERT_TRUE(CpReadFile(m_dir + "/RSM_checkpoints.qtxt", &text));
  text.replace(text.find("NumObjects:     5"), 17, "NumObjects:     2000000000");
  ASSERT_TRUE(CpWriteFile(m_dir + "/RSM_checkpoints.qtxt", text));
  EXPECT_NE(z8RunTool("checkpoints-dump '" + m_dir + "/RSM_checkpoints.qtxt'", &out), 0);
  EXPECT_NE(out.find("RSM_checkpoints.qtxt: \"NumObjects\" 2000000000 is more than"), std::string::npos) << out;
  EXPECT_NE(z8RunTool("checkpoints-dump '" + m_dir + "/none.tdb'", &out), 0);
  EXPECT_NE(z8RunTool("checkpoints-build nosuchcircuit '" + m_dir + "'", &out), 0);
}

}  // namespace
