// Hermite curves, the race-line graph's steps and searches, and its file block.
#include <gtest/gtest.h>

#include "ai_fixture.h"

namespace {

// The caller owns the curve. The middle tangent leans in y, so the first segment sags below the x
// axis and a wrong tangent weight shows in the result.
reHermiteCurve* ThreePoints() {
  reHermiteCurve* c = new reHermiteCurve("test");
  c->GetPoints().push_back(new reHermiteCurvePoint(mlVector3D(0, 0, 0), mlVector3D(10, 0, 0)));
  c->GetPoints().push_back(new reHermiteCurvePoint(mlVector3D(10, 0, 0), mlVector3D(10, 5, 0)));
  c->GetPoints().push_back(new reHermiteCurvePoint(mlVector3D(20, 10, 2), mlVector3D(0, 10, 0)));
  return c;
}

void ExpectNear(const mlVector3D& a, const mlVector3D& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(HermiteCurve, SplineTimeWrapsAndTakesMagnitude) {
  std::unique_ptr<reHermiteCurve> c(ThreePoints());
  // Each segment spans one unit of spline time, so three points give a length of 2. Time equal to
  // the length wraps to 0, which is why 2.0 gives the first point and not the third. A negative
  // time loses its sign instead of wrapping: -0.5 reads as 0.5, not 1.5.
  EXPECT_EQ(c->GetSplineTimeLength(), 2.0f);
  EXPECT_EQ(c->CalculatePoint(2.0f), mlVector3D(0, 0, 0));
  EXPECT_EQ(c->CalculatePoint(1.0f), mlVector3D(10, 0, 0));
  EXPECT_EQ(c->CalculatePoint(-0.5f), c->CalculatePoint(0.5f));
  // The cubic itself: at 0.5, (P0 + P1) / 2 + (T0 - T1) / 8.
  ExpectNear(c->CalculatePoint(0.5f), mlVector3D(5.0f, -0.625f, 0.0f));
  ExpectNear(c->CalculatePoint(3.5f), c->CalculatePoint(1.5f));
}

TEST(HermiteCurve, VelocityIsTheUndividedDifferenceThenTheLastTangent) {
  std::unique_ptr<reHermiteCurve> c(ThreePoints());
  // The velocity is the change in position over 0.01 of spline time. The slope here is about 10
  // per unit, so the result is about 0.1 long.
  const mlVector3D v = c->CalculateVelocity(0.5f);
  ExpectNear(v, c->CalculatePoint(0.51f) - c->CalculatePoint(0.5f));
  EXPECT_LT(v.Magnitude(), 1.0f);  // not divided by 0.01
  // 1.995 + 0.01 passes the length of 2, where wrapping would subtract a place near the end from
  // one near the start. The last point's tangent comes back instead, at full size.
  EXPECT_EQ(c->CalculateVelocity(1.995f), mlVector3D(0, 10, 0));
}

TEST(HermiteCurve, FewerThanTwoPointsGiveThePointOrZero) {
  reHermiteCurve c("short");
  EXPECT_EQ(c.CalculatePoint(0.3f), mlVector3D());
  EXPECT_EQ(c.CalculateVelocity(0.3f), mlVector3D());
  c.GetPoints().push_back(new reHermiteCurvePoint(mlVector3D(1, 2, 3), mlVector3D(4, 5, 6)));
  EXPECT_EQ(c.CalculatePoint(0.7f), mlVector3D(1, 2, 3));
  EXPECT_EQ(c.CalculateVelocity(0.7f), mlVector3D(4, 5, 6));
}

std::vector<std::pair<mlVector3D, mlVector3D>> g_lines;
std::vector<qlColor> g_colors;
void Record(const mlVector3D& a, const mlVector3D& b, const qlColor& c) {
  g_lines.push_back({a, b});
  g_colors.push_back(c);
}

TEST(HermiteCurve, RenderDrawsRaisedSegmentsThenTangents) {
  std::unique_ptr<reHermiteCurve> c(ThreePoints());
  g_lines.clear();
  g_colors.clear();
  g_reAiLineHook = Record;
  reHermiteCurve::s_segments = 0;  // taken as 10
  c->Render();
  g_reAiLineHook = nullptr;
  EXPECT_EQ(reHermiteCurve::s_segments, 10);
  // Steps of 0.1 summed in single precision pass 2.0 just before reaching
  // it: 19 curve lines, then one tangent per point.
  ASSERT_EQ(g_lines.size(), 19u + 3u);
  // Curve lines are lifted 0.1 in z; tangent lines start at the point's true height and end at the
  // point plus its whole tangent. Entries 0 to 18 are the curve, so 19 is the first tangent.
  EXPECT_EQ(g_lines[0].first, mlVector3D(0, 0, 0.1f));
  EXPECT_EQ(g_colors[0].g, 1.0f);
  EXPECT_EQ(g_lines[19].first, mlVector3D(0, 0, 0));
  EXPECT_EQ(g_lines[19].second, mlVector3D(10, 0, 0));
  EXPECT_EQ(g_colors[19].r, 1.0f);
  reHermiteCurve::s_segments = 30;
}

TEST(HermiteCurveGraph, AdjacencyIgnoresSelfAndDuplicates) {
  reHermiteCurveGraphNode a(mlVector3D(), mlVector3D(), 0), b(mlVector3D(), mlVector3D(), 1);
  EXPECT_FALSE(a.MakeAdjacentTo(&a));
  EXPECT_TRUE(a.MakeAdjacentTo(&b));
  // A repeat still reports true, because the result tells whether the link exists and not whether
  // it was added; both lists stay at one entry.
  EXPECT_TRUE(a.MakeAdjacentTo(&b));
  EXPECT_EQ(a.GetAdjacencyList().size(), 1u);
  EXPECT_EQ(b.GetReverseAdjacencyList().size(), 1u);
  EXPECT_TRUE(a.IsAdjacentTo(&b));
  EXPECT_TRUE(b.IsReverseAdjacentTo(&a));
  EXPECT_FALSE(b.IsAdjacentTo(&a));
  // The key is looked up among the successors, not on the node itself: a has key 0, but its one
  // successor has key 1, so key 0 gives null.
  EXPECT_EQ(a.GetAdjacentNodeWithKey(1), &b);
  EXPECT_EQ(a.GetAdjacentNodeWithKey(0), nullptr);
}

// A straight chain 0 -> 1 -> 2 with a branch 2 -> {3 (key 0), 4 (key 1)}; 3 and 4 are dead ends.
struct Chain {
  // Node i stands at x = 10i and its tangent equals the spacing, so between consecutive nodes x
  // grows evenly with t: halfway along 1 -> 2 is x = 15.
  reHermiteCurveGraph g{"chain"};
  Chain() {
    for (int i = 0; i < 5; ++i)
      g.AddNode(new reHermiteCurveGraphNode(mlVector3D(float(i) * 10, 0, 0), mlVector3D(10, 0, 0), i == 4 ? 1 : 0));
    g.GetNode(0)->MakeAdjacentTo(g.GetNode(1));
    g.GetNode(1)->MakeAdjacentTo(g.GetNode(2));
    // The order of these two calls fixes the branch numbers: node 3 becomes successor 0 of node 2,
    // and node 4 successor 1.
    g.GetNode(2)->MakeAdjacentTo(g.GetNode(3));
    g.GetNode(2)->MakeAdjacentTo(g.GetNode(4));
  }
  reHermiteCurveGraphNode* N(int i) { return g.GetNode(i); }
};

TEST(HermiteCurveGraphIndex, SteppingRules) {
  enum Step { Plain, Branch, Key };
  struct Case {
    const char* what;
    Step step;
    // For Branch a position in the successor list, for Key the key to look for; Plain ignores it.
    int arg;
    int from, to;
    float t0, dt;
    bool ok;
    int fromAfter, toAfter;
    // A step over a node carries the rest along: 0.8 + 0.5 = 1.3 becomes 0.3 on the next edge. A
    // refused step keeps its edge but leaves t in one of two states: 0.95 at a dead end, or at a
    // branch point for a plain step, and the raw 1.3 when the requested branch or key isn't there.
    // So t can be above 1 after a failure.
    float tAfter;
  };
  const Case cases[] = {
      {"inside an edge", Plain, 0, 0, 1, 0.2f, 0.5f, true, 0, 1, 0.7f},
      {"over a plain node", Plain, 0, 0, 1, 0.8f, 0.5f, true, 1, 2, 0.3f},
      {"into a branch point", Plain, 0, 1, 2, 0.8f, 0.5f, false, 1, 2, 0.95f},
      {"into a dead end", Plain, 0, 2, 3, 0.8f, 0.5f, false, 2, 3, 0.95f},
      {"branch 1", Branch, 1, 1, 2, 0.8f, 0.5f, true, 2, 4, 0.3f},
      {"branch past the list", Branch, 2, 1, 2, 0.8f, 0.5f, false, 1, 2, 1.3f},
      {"branch at a dead end", Branch, 0, 2, 4, 0.8f, 0.5f, false, 2, 4, 0.95f},
      {"key 1", Key, 1, 1, 2, 0.8f, 0.5f, true, 2, 4, 0.3f},
      {"a key no successor has", Key, 2, 1, 2, 0.8f, 0.5f, false, 1, 2, 1.3f},
      {"key at a dead end", Key, 0, 2, 3, 0.8f, 0.5f, false, 2, 3, 0.95f},
  };
  for (const Case& c : cases) {
    Chain ch;
    reHermiteCurveGraphIndex i(c.t0, ch.N(c.from), ch.N(c.to));
    const bool ok = c.step == Plain    ? i.IncrementWithoutBranching(c.dt, &ch.g)
                    : c.step == Branch ? i.IncrementAlongBranch(c.dt, &ch.g, c.arg)
                                       : i.IncrementAlongBranchWithKey(c.dt, &ch.g, c.arg);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(i.m_from, ch.N(c.fromAfter)) << c.what;
    EXPECT_EQ(i.m_to, ch.N(c.toAfter)) << c.what;
    EXPECT_NEAR(i.m_t, c.tAfter, 1e-6f) << c.what;
  }
  // An index without nodes must refuse before it touches the graph, which is null here, and must
  // leave t alone.
  reHermiteCurveGraphIndex empty;
  EXPECT_FALSE(empty.IncrementWithoutBranching(0.1f, nullptr));
  EXPECT_FALSE(empty.IncrementAlongBranch(0.1f, nullptr, 0));
  EXPECT_FALSE(empty.IncrementAlongBranchWithKey(0.1f, nullptr, 0));
  EXPECT_EQ(empty.m_t, 0.0f);
}

TEST(HermiteCurveGraph, NearestSamplesAndTies) {
  Chain ch;
  // Resolution 3 reaches t = 1, so a point on node 1 matches the edge met
  // first: 0 -> 1 at its end. Resolution 10 ends at 0.9: 1 -> 2 at its start.
  const reHermiteCurveGraphIndex three = ch.g.CalculateSplineTime(mlVector3D(10, 0, 0), 3);
  // Both edges touch node 1 at distance zero, so this shows that a later sample replaces the best
  // one only when it is strictly nearer.
  EXPECT_EQ(three.m_from, ch.N(0));
  EXPECT_EQ(three.m_t, 1.0f);
  const reHermiteCurveGraphIndex ten = ch.g.CalculateSplineTime(mlVector3D(10, 0, 0), 10);
  EXPECT_EQ(ten.m_from, ch.N(1));
  EXPECT_EQ(ten.m_t, 0.0f);
  // Beside the middle of 1 -> 2.
  const reHermiteCurveGraphIndex mid = ch.g.CalculateSplineTime(mlVector3D(15, 3, 0), 10);
  EXPECT_EQ(mid.m_from, ch.N(1));
  EXPECT_EQ(mid.m_to, ch.N(2));
  EXPECT_NEAR(mid.m_t, 0.5f, 1e-6f);
  // Single-precision samples: the tenth step passes 1.0 just before it.
  float t = 0.0f;
  int samples = 0;
  for (; t <= 1.0f; t += 0.1f) ++samples;
  EXPECT_EQ(samples, 10);
  // No edges, no position.
  reHermiteCurveGraph lone("lone");
  lone.AddNode(new reHermiteCurveGraphNode(mlVector3D(), mlVector3D(), 0));
  EXPECT_TRUE(lone.CalculateSplineTime(mlVector3D(1, 1, 1), 3).IsEmpty());
}

TEST(HermiteCurveGraph, StateKeysFilterBothEnds) {
  Chain ch;
  const mlVector3D nearPit(30, 0, 0);  // node 3 and node 4 sit on top of each other
  // An edge counts only when the state holds the keys of both its end nodes. With key 0 alone 2 ->
  // 4 drops out, so 2 -> 3 wins at x = 35 although 2 -> 4 runs on past that point.
  aiKeyState racing({0});
  aiKeyState pit({1});
  const reHermiteCurveGraphIndex r = ch.g.CalculateSplineTime(nearPit + mlVector3D(5, 0, 0), 10, &racing);
  EXPECT_EQ(r.m_to, ch.N(3));
  // 2 -> 4 needs key 0 at its start, so a pit-only state finds nothing.
  EXPECT_TRUE(ch.g.CalculateSplineTime(nearPit, 10, &pit).IsEmpty());
  aiKeyState both({0, 1});
  const reHermiteCurveGraphIndex b = ch.g.CalculateSplineTime(mlVector3D(25, 0, 0), 10, &both);
  EXPECT_EQ(b.m_from, ch.N(2));
  EXPECT_EQ(b.m_to, ch.N(3));  // the tie goes to the successor met first
}

TEST(HermiteCurveGraph, FileRoundTripKeepsOrderAndWritesIndicesAsFloats) {
  for (bool text : {false, true}) {
    reHermiteCurveGraph g("a");
    aiMakeRing(&g, 8, 50.0f, 3);
    const std::string bytes = aiWrite(text, [&](bqSerialiser& s) { g.Serialise(s); });
    reHermiteCurveGraph back("b");
    ASSERT_TRUE(aiRead(text, bytes, [&](bqSerialiser& s) { back.Serialise(s); }));
    ASSERT_EQ(back.GetNumberOfNodes(), g.GetNumberOfNodes());
    for (int i = 0; i < g.GetNumberOfNodes(); ++i) {
      EXPECT_EQ(back.GetNode(i)->m_point, g.GetNode(i)->m_point);
      EXPECT_EQ(back.GetNode(i)->m_tangent, g.GetNode(i)->m_tangent);
      EXPECT_EQ(back.GetNode(i)->GetKey(), g.GetNode(i)->GetKey());
      ASSERT_EQ(back.GetNode(i)->GetAdjacencyList().size(), g.GetNode(i)->GetAdjacencyList().size());
      // Links are compared by index number, since the two graphs hold different node objects. The
      // order within a list must survive too, because it fixes the branch numbers.
      for (size_t k = 0; k < g.GetNode(i)->GetAdjacencyList().size(); ++k)
        EXPECT_EQ(back.GetIndexNumber(back.GetNode(i)->GetAdjacencyList()[k]),
                  g.GetIndexNumber(g.GetNode(i)->GetAdjacencyList()[k]));
    }
    EXPECT_EQ(aiWrite(text, [&](bqSerialiser& s) { back.Serialise(s); }), bytes);
    if (text) {
      EXPECT_NE(bytes.find("NodeIndex       2\n"), std::string::npos);  // the float 2 as text
      EXPECT_NE(bytes.find("~AdjacencyList010"), std::string::npos);
    }
  }
}

std::string RingText() {
  reHermiteCurveGraph g("a");
  aiMakeRing(&g, 4, 10.0f, 0);
  return aiWrite(true, [&](bqSerialiser& s) { g.Serialise(s); });
}

// The result of the read is dropped: damaged text is expected to end the process inside aiRead,
// not to make it return false.
void ReadText(std::string text) {
  reHermiteCurveGraph g("b");
  aiRead(true, text, [&](bqSerialiser& s) { g.Serialise(s); });
}

// Changes the first match alone, which here lies in node 0's list. Without a match the text stays
// whole, and the EXPECT_FATAL around the read fails.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(HermiteCurveGraphDeathTest, DamagedAdjacencyIsFatal) {
  const std::string text = RingText();
  // The ring has nodes 0 to 3, so 4 is the first index past the end. The nan is stopped earlier,
  // as the number is parsed, while -0.5e10 is finite and gets as far as the index check.
  EXPECT_FATAL(ReadText(Replace(text, "NodeIndex       1", "NodeIndex       4")), "AdjacencyList000 names index 4");
  EXPECT_FATAL(ReadText(Replace(text, "NodeIndex       1", "NodeIndex       nan")), "NodeIndex: \"nan\" is not a finite float");
  EXPECT_FATAL(ReadText(Replace(text, "NodeIndex       1", "NodeIndex       -0.5e10")), "names index");
  // One more block than nodes.
  const size_t end = text.rfind("}\n}");
  // The extra block goes in before the last two closing braces, so it is still within the graph's
  // text.
  std::string more = text;
  more.insert(end, "\t~AdjacencyList004\n\t{\n\t}\n");
  EXPECT_FATAL(ReadText(more), "AdjacencyList004 names node 4, outside a list of 4");
}

TEST(HermiteCurveGraph, CutFilesEndTheReadNotTheProgram) {
  reHermiteCurveGraph g("a");
  aiMakeRing(&g, 6, 10.0f, 0);
  const std::string bytes = aiWrite(false, [&](bqSerialiser& s) { g.Serialise(s); });
  // The cuts fall near the start, in the middle and just before the end. Unlike a bad index,
  // running out of bytes makes aiRead return false.
  for (size_t cut : {size_t(10), bytes.size() / 2, bytes.size() - 3}) {
    reHermiteCurveGraph back("b");
    EXPECT_FALSE(aiRead(false, bytes.substr(0, cut), [&](bqSerialiser& s) { back.Serialise(s); })) << cut;
  }
}

TEST(HermiteCurveShortLinearZ, QuickLookupMatchesTheHermiteSegment) {
  const reHermiteCurvePoint a(mlVector3D(1, 2, 3), mlVector3D(4, -1, 9));
  // Both tangents have z = 9, which would bend z in a true Hermite segment; that tells a linear z
  // from a cubic one.
  const reHermiteCurvePoint b(mlVector3D(6, 8, 5), mlVector3D(-2, 3, 9));
  reHermiteCurveShortLinearZ z;
  EXPECT_EQ(z.m_x[0], 0.0f);
  z.SetStartAndEnd(a.m_point, a.m_tangent, b.m_point, b.m_tangent);
  for (float t : {0.0f, 0.25f, 0.6f, 1.0f}) {
    const mlVector4D basis(t * t * t, t * t, t, 1.0f), derivative(3 * t * t, 2 * t, 1.0f, 0.0f);
    mlVector3D p;
    mlVector4D tangent(0, 0, 0, 7.0f);
    z.QuickLookup(basis, derivative, t, &p, &tangent);
    const mlVector3D h = reHermiteCurveCalculator::CalculatePoint(&a, &b, t);
    const mlVector3D ht = reHermiteCurveCalculator::CalculateTangent(&a, &b, t);
    EXPECT_NEAR(p.x, h.x, 1e-4f);
    EXPECT_NEAR(p.y, h.y, 1e-4f);
    EXPECT_NEAR(p.z, 3.0f + t * 2.0f, 1e-6f);  // linear, tangents' z unused
    EXPECT_NEAR(tangent.x, ht.x, 1e-4f);
    EXPECT_NEAR(tangent.y, ht.y, 1e-4f);
    EXPECT_EQ(tangent.z, 0.0f);
    EXPECT_EQ(tangent.w, 7.0f);
  }
}

}  // namespace
