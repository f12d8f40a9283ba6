// AI track data: both file forms, the derived pit entry and exit, telemetry
// keys and distances, joins, and damaged files.
#include <gtest/gtest.h>

#include <cstring>

#include "ai_fixture.h"

namespace {

// Builds a small closed track in memory, writes it through the serialiser as text or binary, reads
// it back and checks what survives and what is worked out on the way. Fill makes the data and
// Write turns it into a string, which the damage tests edit before it is read. Telemetry distances
// need track sectors, so a test that wants them keeps a RingSectors alive for its whole length,
// and one test goes without to see zeros. Nodes and telemetry points share their indices: 0 to 11
// are the ring, and the pit branch follows when there is one.
const int c_ring = 12;
// The pit nodes follow the ring's, at 12, 13 and 14. The branch leaves the ring at node 1 and
// rejoins it at node 1 + 3 + 1 = 5.
const int c_pit = 3;

// The ring with its pit branch, a road width and a telemetry point at every
// node; telemetry joined along both lines.
void Fill(reAiTrackData* d, bool pit = true) {
  reHermiteCurveGraph* g = d->GetRaceline();
  aiMakeRing(g, c_ring, 50.0f, pit ? c_pit : 0);
  for (int i = 0; i < c_ring; ++i) {
    const reHermiteCurveGraphNode* n = g->GetNode(i);
    // The direction goes in at three times the tangent, so a constructor that kept the length it
    // was given would show. The left width tells the points apart: point 2 has 4 + 2 = 6.
    d->GetRoadWidths()->AddRoadWidthPoint(new reAiRoadWidthDataPoint(
        n->m_point, mlVector2D(n->m_tangent.x * 3.0f, n->m_tangent.y * 3.0f), 4.0f + float(i), 5.0f));
  }
  auto& w = d->GetRoadWidths()->GetPoints();
  for (int i = 0; i + 1 < c_ring; ++i) w[size_t(i)]->m_next = w[size_t(i + 1)];  // the last has none
  for (int i = 0; i < g->GetNumberOfNodes(); ++i) {
    const reHermiteCurveGraphNode* n = g->GetNode(i);
    // Even points get SpeedDifference and odd ones ConstantLength. The unknown quad type test
    // relies on this, as it damages point 0 and expects point 2 to keep its type.
    reAiTelemetryPoint* t = new reAiTelemetryPoint(n->m_point, mlVector2D(n->m_tangent.x, n->m_tangent.y),
                                                   30.0f + float(i), 8.0f,
                                                   i % 2 ? reAiTelemetryPoint::QuadType_ConstantLength
                                                         : reAiTelemetryPoint::QuadType_SpeedDifference);
    // The centre is lifted off the point, so that the two cannot be mixed up unnoticed when they
    // are read back.
    t->m_triggerSphere = reAiSphere(n->m_point + mlVector3D(0, 0, 1), 2.5f);
    d->GetTelemetry()->AddTelemetryPoint(t);
  }
  auto& tp = d->GetTelemetry()->GetPoints();
  // The ring is joined before the branch, which makes the racing successor the first joined point
  // of point 1 and the pit point its second. Swapping the steps would break the check on that
  // order.
  for (int i = 0; i < c_ring; ++i) tp[size_t(i)]->JoinWith(tp[size_t((i + 1) % c_ring)]);
  if (!pit) return;
  tp[1]->JoinWith(tp[c_ring]);
  for (int k = 0; k + 1 < c_pit; ++k) tp[size_t(c_ring + k)]->JoinWith(tp[size_t(c_ring + k + 1)]);
  tp[c_ring + c_pit - 1]->JoinWith(tp[1 + c_pit + 1]);
}

std::string Write(reAiTrackData* d, bool text) {
  return aiWrite(text, [&](bqSerialiser& s) { d->Serialise(s); });
}

// Sectors: the ring in 48 from node 0, the track's while they live.
struct RingSectors {
  std::unique_ptr<reTrackSectorManager> sectors;
  // Four sectors go to each step between ring nodes, 48 over 12, with no starting offset, so node
  // 3 lies where sector 12 begins.
  RingSectors() : sectors(new reTrackSectorManager()) { aiMakeRingSectors(sectors.get(), 50.0f, 48, 20.0f, 0.0f); }
};

TEST(AiTrackData, BothFormsRoundTripByteForByteWithTheSameDerivedFields) {
  RingSectors sectors;
  for (bool text : {false, true}) {
    reAiTrackData d;
    Fill(&d);
    // A file written from loaded data reads back to the same bytes.
    reAiTrackData loaded;
    // Reading has to succeed before the comparisons mean anything, hence an assertion that ends
    // the test.
    ASSERT_TRUE(aiRead(text, Write(&d, text), [&](bqSerialiser& s) { loaded.Serialise(s); }));
    const std::string bytes = Write(&loaded, text);
    reAiTrackData back;
    ASSERT_TRUE(aiRead(text, bytes, [&](bqSerialiser& s) { back.Serialise(s); }));
    EXPECT_TRUE(Write(&back, text) == bytes) << text;

    const reHermiteCurveGraph* g = back.GetRaceline();
    EXPECT_EQ(g->GetName(), "RacelineGraph");
    // ProcessData is not called on d here, so the derived fields compared below are the ones d
    // holds once Write has run on it.
    EXPECT_EQ(g->GetIndexNumber(back.GetPitEntry().m_from), d.GetRaceline()->GetIndexNumber(d.GetPitEntry().m_from));
    EXPECT_EQ(g->GetIndexNumber(back.GetPitEntry().m_to), c_ring);
    // Key 0 marks the racing line and key 1 the pit branch. The entry therefore starts on key 0,
    // and the exit runs from key 1 back to key 0.
    EXPECT_EQ(back.GetPitEntry().m_from->GetKey(), 0);
    EXPECT_EQ(back.GetPitExit().m_from->GetKey(), 1);
    EXPECT_EQ(back.GetPitExit().m_to->GetKey(), 0);
    EXPECT_EQ(back.GetPitExit().m_t, d.GetPitExit().m_t);

    const auto& a = d.GetTelemetry()->GetPoints();
    const auto& b = back.GetTelemetry()->GetPoints();
    // The loop indexes both lists with one counter, so unequal sizes must stop the test here.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(b[i]->m_point, a[i]->m_point);
      EXPECT_EQ(b[i]->m_speed, a[i]->m_speed);
      EXPECT_EQ(b[i]->m_quadType, a[i]->m_quadType);
      EXPECT_EQ(b[i]->m_triggerSphere.m_centre, a[i]->m_triggerSphere.m_centre);
      EXPECT_EQ(b[i]->m_triggerSphere.m_radius, 2.5f);
      EXPECT_EQ(b[i]->m_segmentKey, a[i]->m_segmentKey);
      EXPECT_EQ(b[i]->m_segmentKey, int(i) < c_ring ? 0 : 1) << i;
      EXPECT_EQ(b[i]->m_distance, a[i]->m_distance);
      EXPECT_EQ(b[i]->GetJoinedPoints().size(), a[i]->GetJoinedPoints().size());
    }
    // A quarter of the ring is a quarter of the way round.
    EXPECT_NEAR(b[3]->m_distance, sectors.sectors->GetSector(12)->m_totalPriorSectorDistance, 0.01f);
    EXPECT_EQ(b[1]->GetJoinedPoints()[1], b[c_ring]);  // racing successor first
  }
}

// Directions are normalised once, when made: read again they stay as they
// were written, so text written, built into binary and written as text again
// is the same text.
TEST(AiTrackData, TextToBinaryToTextIsTheSameText) {
  RingSectors sectors;
  reAiTrackData d;
  Fill(&d);
  // Normalising this one again moves its last bits every time.
  const mlVector2D drifting(0.833379328f, 0.552701592f);
  d.GetRoadWidths()->AddRoadWidthPoint(new reAiRoadWidthDataPoint(mlVector3D(1, 2, 0), drifting, 4.0f, 5.0f));
  d.GetTelemetry()->AddTelemetryPoint(new reAiTelemetryPoint(mlVector3D(1, 2, 0), drifting, 30.0f, 8.0f,
                                                             reAiTelemetryPoint::QuadType_ConstantLength));
  const reAiTelemetryPoint* made = d.GetTelemetry()->GetPoints().back();
  // Exact equality is meant: the length is already so close to 1 that the constructor must leave
  // the components alone. A tolerance would hide a change in the last bits.
  EXPECT_EQ(drifting.x, made->m_direction.x);
  EXPECT_EQ(drifting.y, made->m_direction.y);
  const std::string text = Write(&d, true);
  reAiTrackData fromText, fromBinary;
  ASSERT_TRUE(aiRead(true, text, [&](bqSerialiser& s) { fromText.Serialise(s); }));
  // The binary is made from the data read out of the text, not from d, so that every conversion on
  // the way adds its own chance of changing a bit.
  ASSERT_TRUE(aiRead(false, Write(&fromText, false), [&](bqSerialiser& s) { fromBinary.Serialise(s); }));
  EXPECT_TRUE(Write(&fromBinary, true) == text);
  // A direction of another length is still made unit.
  const reAiTelemetryPoint scaled(mlVector3D(), mlVector2D(3.0f, 4.0f), 0.0f, 0.0f,
                                  reAiTelemetryPoint::QuadType_ConstantLength);
  // (3, 4) has length 5, which gives 3 / 5 = 0.6 and 4 / 5 = 0.8.
  EXPECT_FLOAT_EQ(0.6f, scaled.m_direction.x);
  EXPECT_FLOAT_EQ(0.8f, scaled.m_direction.y);
}

TEST(AiTrackData, RoadWidthsNormaliseAndTheWritersNoneReadsAsNone) {
  reAiTrackData d;
  Fill(&d);
  const std::string text = Write(&d, true);
  // The last road width point has no successor, and the text form writes that as index -1.
  EXPECT_NE(text.find("AdjacentPointIndex -1"), std::string::npos);
  reAiTrackData back;
  ASSERT_TRUE(aiRead(true, text, [&](bqSerialiser& s) { back.Serialise(s); }));
  const auto& w = back.GetRoadWidths()->GetPoints();
  ASSERT_EQ(w.size(), size_t(c_ring));
  EXPECT_NEAR(w[2]->m_direction.Magnitude(), 1.0f, 1e-6f);
  EXPECT_EQ(w[2]->m_leftWidth, 6.0f);
  EXPECT_EQ(w[2]->m_next, w[3]);
  // Fill links the points through m_next alone, so the backward links checked here have to be made
  // by the serialiser.
  EXPECT_EQ(w[3]->m_previous, w[2]);
  EXPECT_EQ(w[c_ring - 1]->m_next, nullptr);
  EXPECT_EQ(w[0]->m_previous, nullptr);
}

TEST(AiTrackData, TelemetryJoinsSkipSelfAndDuplicates) {
  reAiTrackData d;
  Fill(&d, false);
  std::string text = Write(&d, true);
  // The text must match the writer's layout to the tab. Without a pit branch point 4 has a single
  // successor, 5, and the new entries go in straight after it.
  const std::string from = "~AdjacencyListForPoint004\n\t\t{\n\t\t\tAdjacentPointIndex 5\n";
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  // Index 4 is the point itself, and 5.75 is cut down to 5, which is there already. Were it
  // rounded to 6, the list would end up with two entries.
  text.insert(at + from.size(), "\t\t\tAdjacentPointIndex 4\n\t\t\tAdjacentPointIndex 5.75\n");
  reAiTrackData back;
  ASSERT_TRUE(aiRead(true, text, [&](bqSerialiser& s) { back.Serialise(s); }));
  const auto& t = back.GetTelemetry()->GetPoints();
  ASSERT_EQ(t[4]->GetJoinedPoints().size(), 1u);
  EXPECT_EQ(t[4]->GetJoinedPoints()[0], t[5]);
  // Joining again is refused with false and the existing join stays.
  EXPECT_FALSE(t[4]->JoinWith(t[5]));
  EXPECT_TRUE(t[4]->IsJoinedTo(t[5]));
}

TEST(AiTrackData, WithoutPitNodesTheSearchesStopWhereTheWalksEnd) {
  reAiTrackData d;
  Fill(&d, false);
  // Nothing is written or read in this test, so the derived fields have to be asked for directly.
  d.ProcessData();
  // Both walks run their 1000 steps round and round the racing line.
  for (const reHermiteCurveGraphIndex* i : {&d.GetPitEntry(), &d.GetPitExit()}) {
    ASSERT_NE(i->m_from, nullptr);
    EXPECT_EQ(i->m_from->GetKey(), 0);
    EXPECT_EQ(i->m_to->GetKey(), 0);
    EXPECT_TRUE(i->m_from->IsAdjacentTo(i->m_to));
    EXPECT_LT(i->m_t, 1.0f);
  }
  // With no change of key to stop at, both searches still give a place on the line, but not the
  // same one.
  EXPECT_FALSE(d.GetPitEntry().m_from == d.GetPitExit().m_from && d.GetPitEntry().m_t == d.GetPitExit().m_t);
  for (const reAiTelemetryPoint* p : d.GetTelemetry()->GetPoints()) EXPECT_EQ(p->m_distance, 0.0f);  // no sectors
}

TEST(AiTrackData, SmallGraphsLeaveEmptyIndicesAndKeyZero) {
  reAiTrackData d;
  // One node has no edge, so there is nowhere a pit entry or exit could lie.
  d.GetRaceline()->AddNode(new reHermiteCurveGraphNode(mlVector3D(), mlVector3D(), 1));
  d.GetTelemetry()->AddTelemetryPoint(
      new reAiTelemetryPoint(mlVector3D(1, 1, 0), mlVector2D(1, 0), 10, 5, reAiTelemetryPoint::QuadType_ConstantLength));
  // 7 is a key that no node here has. It must be overwritten with 0, not merely left at a default.
  d.GetTelemetry()->GetPoints()[0]->m_segmentKey = 7;
  d.ProcessData();
  EXPECT_TRUE(d.GetPitEntry().IsEmpty());
  EXPECT_TRUE(d.GetPitExit().IsEmpty());
  EXPECT_EQ(d.GetTelemetry()->GetPoints()[0]->m_segmentKey, 0);
}

TEST(AiTrackData, EnclosingTelemetryPoints) {
  reAiTrackData d;
  Fill(&d, false);
  reHermiteCurveGraph* g = d.GetRaceline();
  reAiTelemetryPoint* behind = nullptr;
  reAiTelemetryPoint* ahead = nullptr;
  // From halfway along 2 -> 3 the first rear edge crossed is point 3's.
  d.GetTelemetry()->FindTelmetryPointsEnclosing(nullptr, reHermiteCurveGraphIndex(0.5f, g->GetNode(2), g->GetNode(3)), g,
                                                &behind, &ahead);
  const auto& t = d.GetTelemetry()->GetPoints();
  EXPECT_EQ(ahead, t[3]);
  EXPECT_EQ(behind, t[2]);
  reAiTrackData empty;
  aiMakeRing(empty.GetRaceline(), 6, 20.0f, 0);
  // Both pointers start out set, so the nulls below can only come from the call. The second track
  // has a racing line but no telemetry points.
  behind = ahead = t[0];
  empty.GetTelemetry()->FindTelmetryPointsEnclosing(
      nullptr, reHermiteCurveGraphIndex(0.0f, empty.GetRaceline()->GetNode(0), empty.GetRaceline()->GetNode(1)),
      empty.GetRaceline(), &behind, &ahead);
  EXPECT_EQ(ahead, nullptr);
  EXPECT_EQ(behind, nullptr);
}

TEST(AiTrackData, UnknownQuadTypeReadsAsConstantLength) {
  reAiTrackData d;
  Fill(&d, false);
  std::string text = Write(&d, true);
  const size_t at = text.find("\"SpeedDifference\"");
  ASSERT_NE(at, std::string::npos);
  // 17 is the length of the name with both its quotes. The first match belongs to point 0, so the
  // other points keep their types.
  text.replace(at, 17, "\"Wobbly\"");
  reAiTrackData back;
  ASSERT_TRUE(aiRead(true, text, [&](bqSerialiser& s) { back.Serialise(s); }));
  EXPECT_EQ(back.GetTelemetry()->GetPoints()[0]->m_quadType, reAiTelemetryPoint::QuadType_ConstantLength);
  EXPECT_EQ(back.GetTelemetry()->GetPoints()[2]->m_quadType, reAiTelemetryPoint::QuadType_SpeedDifference);
}

void ReadTrackText(const std::string& text) {
  reAiTrackData d;
  // The result is dropped because the callers expect the read to end in a fatal error, not to
  // return.
  aiRead(true, text, [&](bqSerialiser& s) { d.Serialise(s); });
}

TEST(AiTrackDataDeathTest, DamagedIndicesAreFatal) {
  reAiTrackData d;
  Fill(&d, false);
  const std::string text = Write(&d, true);
  // Valid indices are 0 to 11, so 12 is the first one too high, and -2 is refused although -1
  // stands for no successor. The third search text runs on into the header of the next list, which
  // ties the edit to the telemetry list of point 2.
  struct Case {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"AdjacentPointIndex 2\n", "AdjacentPointIndex 12\n", "AdjacencyForPoint001 names index 12"},
      {"AdjacentPointIndex 2\n", "AdjacentPointIndex inf\n", "AdjacentPointIndex: \"inf\" is not a finite float"},
      {"AdjacentPointIndex 3\n\t\t}\n\t\t~AdjacencyListForPoint003", "AdjacentPointIndex -2\n\t\t}\n\t\t~AdjacencyListForPoint003",
       "AdjacencyListForPoint002 names index -2"},
  };
  for (const Case& c : cases) {
    std::string bad = text;
    const size_t at = bad.find(c.from, bad.find(c.from[0] == 'A' && c.to[21] == '-' ? "~TelemetryData" : "~RoadWidthData"));
    // If the writer's layout changes, the case stops here with its message instead of replacing
    // text at a position that was not found.
    ASSERT_NE(at, std::string::npos) << c.message;
    bad.replace(at, std::strlen(c.from), c.to);
    EXPECT_FATAL(ReadTrackText(bad), c.message);
  }
}

}  // namespace
