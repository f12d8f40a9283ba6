// Ground-plane geometry, track sectors along a polyline, and the per-sector
// race-line partitions.
#include <gtest/gtest.h>

#include "ai/RE_AiUtility.h"
#include "ai_fixture.h"

namespace {

TEST(AiGeometry, SphereAndQuadAreStrict) {
  const reAiSphere s(mlVector3D(1, 1, 1), 2.0f);
  EXPECT_FALSE(s.Contains(mlVector3D(3, 1, 1)));
  EXPECT_TRUE(s.Contains(mlVector3D(2.9f, 1, 1)));
  EXPECT_EQ(s.ProjectPoint(mlVector3D(1, 5, 1)), mlVector3D(1, 3, 1));
  EXPECT_EQ(s.ProjectPoint(mlVector3D(1, 1, 1)), mlVector3D(3, 1, 1));  // the X axis at the centre
  const reAiSphere none;
  EXPECT_EQ(none.m_radius, 0.0f);

  const reAiQuad q(mlVector3D(0, 0, 0), mlVector3D(1, 0, 0), 4.0f, 10.0f);
  struct Case {
    mlVector3D p;
    bool in;
  } cases[] = {{{5, 1.5f, 0}, true}, {{5, 2.5f, 0}, false}, {{-1, 0, 0}, false}, {{0, 0, 0}, false},
               {{10, 0, 0}, false},  {{5, 2, 0}, false},    {{5, -2, 0}, false}, {{9.9f, -1.9f, 40}, true}};
  for (const Case& c : cases) EXPECT_EQ(q.Contains(c.p), c.in) << c.p.x << " " << c.p.y;
  // Turned and moved: origin (10, 10) facing +y.
  const reAiQuad t(mlVector3D(10, 10, 0), mlVector3D(0, 1, 0), 2.0f, 5.0f);
  EXPECT_TRUE(t.Contains(mlVector3D(10.5f, 14, 0)));
  EXPECT_FALSE(t.Contains(mlVector3D(10, 9.9f, 0)));
  const reAiQuad d;
  EXPECT_EQ(d.m_direction, mlVectorX);
  EXPECT_EQ(d.m_width, 1.0f);
  EXPECT_EQ(d.m_length, 1.0f);
}

TEST(AiGeometry, LineCrossesRearOnlyThroughTheRearEdge) {
  const reAiQuad q(mlVector3D(0, 0, 0), mlVector3D(1, 0, 0), 4.0f, 10.0f);
  EXPECT_TRUE(q.LineCrossesRear(mlVector3D(-1, 0, 0), mlVector3D(1, 0, 0)));
  EXPECT_TRUE(q.LineCrossesRear(mlVector3D(1, 1, 0), mlVector3D(-1, 1.5f, 0)));  // either way
  EXPECT_FALSE(q.LineCrossesRear(mlVector3D(-1, 3, 0), mlVector3D(1, 3, 0)));    // beside the edge
  EXPECT_FALSE(q.LineCrossesRear(mlVector3D(1, 0, 0), mlVector3D(3, 0, 0)));     // inside only
  EXPECT_FALSE(q.LineCrossesRear(mlVector3D(0, -1, 0), mlVector3D(0, 1, 0)));    // along it
  EXPECT_FALSE(q.LineCrossesRear(mlVector3D(-1, 0, 0), mlVector3D(0, 0, 0)));    // ends on it
}

TEST(AiGeometry, ShortestLineBetweenLines) {
  const reAiLine a(mlVector3D(0, 0, 0), mlVector3D(1, 0, 0));
  const reAiLine b(mlVector3D(5, -1, 2), mlVector3D(5, 1, 2));
  const reAiLine s = a.ShortestLineToLine(b);
  EXPECT_NEAR(s.m_a.x, 5.0f, 1e-5f);
  EXPECT_NEAR(s.m_a.y, 0.0f, 1e-5f);
  EXPECT_NEAR(s.m_b.z, 2.0f, 1e-5f);
  EXPECT_NEAR(s.m_b.y, 0.0f, 1e-5f);
  EXPECT_EQ(s.Centroid(), (s.m_a + s.m_b) * 0.5f);
  const reAiLine parallel = a.ShortestLineToLine(reAiLine(mlVector3D(0, 3, 0), mlVector3D(2, 3, 0)));
  EXPECT_EQ(parallel.m_a, mlVector3D());
  EXPECT_EQ(parallel.m_b, mlVector3D());
}

TEST(AiGeometry, LoopingPointsInRange) {
  struct Case {
    float a, b, r, l;
    bool in;
  } cases[] = {
      {990, 10, 50, 1000, true},  {500, 10, 50, 1000, false}, {30, 990, 50, 1000, true},
      {900, 990, 50, 1000, false}, {520, 500, 50, 1000, true}, {550, 500, 50, 1000, false},
      {700, 500, 600, 1000, true},  // the range covers the whole loop
  };
  for (const Case& c : cases) EXPECT_EQ(reAiUtility::LoopingPointsInRange(c.a, c.b, c.r, c.l), c.in) << c.a << " " << c.b;
}

TEST(AiGeometry, ForwardVectorAndSpinLeft) {
  const mlVector3D f = reAiUtility::QuaternionToForwardVector(mlQuaternion(mlAxis_Z, 1.5707964f));
  EXPECT_NEAR(f.x, 0.0f, 1e-3f);
  EXPECT_NEAR(f.y, 1.0f, 1e-3f);
  EXPECT_NEAR(f.Magnitude(), 1.0f, 1e-6f);
  EXPECT_EQ(reAiUtility::QuaternionToForwardVector(mlQuaternion()), mlVectorX);
  // A quarter turn about Z, fixed before any code runs.
  EXPECT_EQ(g_reAiUtilitySpinLeft, mlQuaternion(0.70710677f, 0.0f, 0.0f, 0.70710677f));
  const mlVector3D left = g_reAiUtilitySpinLeft.TransformVector(mlVector3D(3, 0, 0));
  EXPECT_NEAR(left.x, 0.0f, 1e-5f);
  EXPECT_NEAR(left.y, 3.0f, 1e-5f);
}

// ---------------------------------------------------------------------------

// The ring of aiMakeRing (radius 50) in track sectors of equal angle, the
// first starting half a sector past node 0, which lies inside the last.
struct Ring {
  reHermiteCurveGraph graph{"ring"};
  std::unique_ptr<reTrackSectorManager> sectors;
  Ring(int nodes, int sectorCount, int pit = 3) {
    aiMakeRing(&graph, nodes, 50.0f, pit);
    sectors.reset(new reTrackSectorManager());
    aiMakeRingSectors(sectors.get(), 50.0f, sectorCount, 15.0f, 3.1415927f / float(sectorCount));
  }
};

TEST(AiSectors, ThePartitionsSectorOfAPointIsTheLastHoldingIt) {
  Ring r(12, 48);
  const mlVector3D in11(50.0f * std::cos(1.55f), 50.0f * std::sin(1.55f), 0.0f);  // 88.8 degrees
  EXPECT_EQ(reAiFindSectorIndex(*r.sectors, in11), 11);
  // On the edge sectors 11 and 12 share: the later one's.
  const reTrackSector* s12 = r.sectors->GetSector(12);
  const mlVector2D edge = (s12->m_vertices[0] + s12->m_vertices[3]) * 0.5f;
  ASSERT_TRUE(r.sectors->GetSector(11)->IsInSector(edge));
  EXPECT_EQ(reAiFindSectorIndex(*r.sectors, mlVector3D(edge.x, edge.y, 0.0f)), 12);
  EXPECT_EQ(reAiFindSectorIndex(*r.sectors, mlVector3D(500, 500, 0)), 0);  // in none
  EXPECT_EQ(reAiFindSectorIndex(*r.sectors, mlVector3D(50, 0, 0)), 47);    // node 0
}

TEST(AiDataPartitions, EdgesSpreadOverTheirSectorsAndTheLapsEndFillsEvery) {
  Ring r(12, 48);
  reAiDataPartitionManager m(&r.graph, r.sectors.get());
  EXPECT_EQ(reAiDataPartitionManager::GetInstance(), &m);
  ASSERT_EQ(m.GetPartitionCount(), 48);
  for (int s = 0; s < 48; ++s) EXPECT_EQ(r.sectors->GetSector(s)->m_partitionIndex, s);
  // Node 0 sits in the last sector and its edge leads into sector 3: it is
  // in every partition (sector 3 to the end, and 0 to 47).
  // Node 1 (30 degrees, sector 3) has two edges, to node 2 and to the pit
  // node 12 (both at 60 degrees, sector 7): once in each of 3 to 7, nowhere else.
  for (int s = 0; s < 48; ++s) {
    const reAiDataPartition& p = m.GetPartition(s);
    int zeros = 0, ones = 0;
    for (int i = 0; i < p.m_count; ++i) {
      zeros += p.m_nodes[i] == 0;
      ones += p.m_nodes[i] == 1;
    }
    EXPECT_EQ(zeros, 1) << s;
    EXPECT_EQ(ones, s >= 3 && s <= 7 ? 1 : 0) << s;
  }
}

TEST(AiDataPartitions, SearchEqualsTheWholeGraphSearchInsideItsSector) {
  Ring r(24, 48);
  reAiDataPartitionManager m(&r.graph, r.sectors.get());
  aiKeyState racing({0});
  for (int k = 0; k < 72; ++k) {
    const float a = 6.2831853f * float(k) / 72.0f + 0.013f;
    for (float radius : {46.0f, 50.5f, 53.0f}) {
      const mlVector3D p(radius * std::cos(a), radius * std::sin(a), 0.0f);
      const reTrackSector* sector = r.sectors->GetSector(reAiFindSectorIndex(*r.sectors, p));
      for (const reAiDriverStateBase* state : {static_cast<const reAiDriverStateBase*>(nullptr),
                                              static_cast<const reAiDriverStateBase*>(&racing)}) {
        const reHermiteCurveGraphIndex whole = r.graph.CalculateSplineTime(p, 50, state);
        const reHermiteCurveGraphIndex part = m.CalculateSplineTime(sector, p, 50, state);
        EXPECT_EQ(part.m_from, whole.m_from) << k << " " << radius;
        EXPECT_EQ(part.m_to, whole.m_to) << k << " " << radius;
        EXPECT_EQ(part.m_t, whole.m_t) << k << " " << radius;
      }
    }
  }
}

TEST(AiDataPartitionsDeathTest, NoSectorAndOverfullPartitionsAreFatal) {
  Ring r(12, 48);
  reAiDataPartitionManager m(&r.graph, r.sectors.get());
  EXPECT_FATAL(m.CalculateSplineTime(nullptr, mlVector3D(), 3, nullptr),
                  "CalculateSplineTime expected a valid track sector but did not receive one.");
  // 240 nodes in eight sectors.
  Ring crowded(240, 8, 0);
  EXPECT_FATAL(reAiDataPartitionManager(&crowded.graph, crowded.sectors.get()), "sector 0 holds more than 24 nodes \\(node ");
}

}  // namespace
