/*
 * Evaluates cubic Hermite curves, either as a plain sequence of points or as a graph whose nodes
 * branch and join. The calculator does the maths for one segment, and both curve kinds pass it two
 * neighbouring points and a t from 0 to 1. A graph index names an edge by its two nodes plus t;
 * nearest-point searches produce one and the Increment methods move it along. Indexes hold plain
 * node pointers, so they are valid only while the graph lives.
 */
#include "ai/RE_HermiteCurve.h"

#include <cmath>

#include "ai/RE_AiStateSpace.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

reAiLineHook g_reAiLineHook = nullptr;

void reAiDrawLine(const mlVector3D& from, const mlVector3D& to, const qlColor& color) {
  // Nothing is drawn until a hook is set, so the Render methods can be called without one.
  if (g_reAiLineHook) g_reAiLineHook(from, to, color);
}

// ---------------------------------------------------------------------------

mlVector3D reHermiteCurveCalculator::CalculatePoint(const reHermiteCurvePoint* first,
                                                    const reHermiteCurvePoint* second, float t) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  // At t = 0 the weights leave only the first point and at t = 1 only the second, so neighbouring
  // segments meet. At t = 0.5 both points weigh 0.5 and the tangents 0.125 and -0.125.
  return first->m_point * (2.0f * t3 - 3.0f * t2 + 1.0f) + second->m_point * (-2.0f * t3 + 3.0f * t2) +
         first->m_tangent * (t3 - 2.0f * t2 + t) + second->m_tangent * (t3 - t2);
}

// The derivative of CalculatePoint by t. It is not normalised: at t = 0 it equals the first
// tangent and at t = 1 the second, length included.
mlVector3D reHermiteCurveCalculator::CalculateTangent(const reHermiteCurvePoint* first,
                                                      const reHermiteCurvePoint* second, float t) {
  const float t2 = t * t;
  return first->m_point * (6.0f * t2 - 6.0f * t) + second->m_point * (-6.0f * t2 + 6.0f * t) +
         first->m_tangent * (3.0f * t2 - 4.0f * t + 1.0f) + second->m_tangent * (3.0f * t2 - 2.0f * t);
}

// Samples the segment at fixed steps and returns the t of the closest sample, not an exact
// minimum. On a tie the smaller t wins, and if no sample lies within 9999.9 the answer is 0.
float reHermiteCurveCalculator::FindNearestPointOnSpline(const reHermiteCurvePoint* first,
                                                         const reHermiteCurvePoint* second,
                                                         const mlVector3D& target, float step) {
  float best = 9999.9f;
  float bestT = 0.0f;
  if (!(step > 0.0f)) step = 2.0f;  // one sample: a zero step would never end
  for (float t = 0.0f; t <= 1.0f; t += step) {
    const float d = (CalculatePoint(first, second, t) - target).Magnitude();
    if (d < best) {
      best = d;
      bestT = t;
    }
  }
  return bestT;
}

// ---------------------------------------------------------------------------

int reHermiteCurve::s_segments = 30;
qlColor reHermiteCurve::s_curveColor = qlColorGreen;
qlColor reHermiteCurve::s_tangentColor = qlColorRed;

reHermiteCurve::reHermiteCurve(const zorString& name) : m_name(name) {}

reHermiteCurve::~reHermiteCurve() { Clear(); }

// The curve owns its points, so pointers to them are invalid after this.
void reHermiteCurve::Clear() {
  for (reHermiteCurvePoint* p : m_points) delete p;
  m_points.clear();
}

// Each segment takes one unit of t, so four points give 3. An empty curve gives -1, which keeps
// the loop in Render from running.
float reHermiteCurve::GetSplineTimeLength() const { return static_cast<float>(m_points.size()) - 1.0f; }

mlVector3D reHermiteCurve::CalculatePoint(float t) const {
  if (m_points.size() < 2) return m_points.empty() ? mlVector3D() : m_points[0]->m_point;
  const int n = static_cast<int>(m_points.size()) - 1;
  // The sign of t is dropped and whole segments wrap round. With four points, n is 3 and t = 4.25
  // gives whole = 4, segment 1 and a local t of 0.25.
  float u = std::fabs(t);
  if (!std::isfinite(u)) u = 0.0f;
  const float whole = std::floor(u);
  // The remainder is taken before the cast, because a large whole might not fit an int.
  const int i = static_cast<int>(std::fmod(static_cast<double>(whole), static_cast<double>(n)));
  return reHermiteCurveCalculator::CalculatePoint(m_points[size_t(i)], m_points[size_t(i) + 1], u - whole);
}

mlVector3D reHermiteCurve::CalculateVelocity(float t) const {
  // Near the end a step forward would wrap to the first point in CalculatePoint, so the last
  // point's tangent is used there.
  if (t + 0.01f <= GetSplineTimeLength()) return CalculatePoint(t + 0.01f) - CalculatePoint(t);
  return m_points.empty() ? mlVector3D() : m_points.back()->m_tangent;
}

void reHermiteCurve::Render() {
  // Prevents a division by zero below. The value is static, so the correction holds for every
  // curve.
  if (s_segments < 1) s_segments = 10;
  const float step = 1.0f / static_cast<float>(s_segments);
  const mlVector3D raise(0.0f, 0.0f, 0.1f);
  mlVector3D previous = CalculatePoint(0.0f);
  for (float t = step; t <= GetSplineTimeLength(); t += step) {
    const mlVector3D current = CalculatePoint(t);
    reAiDrawLine(previous + raise, current + raise, s_curveColor);
    previous = current;
  }
  for (const reHermiteCurvePoint* p : m_points)
    if (p) reAiDrawLine(p->m_point, p->m_point + p->m_tangent, s_tangentColor);
}

// ---------------------------------------------------------------------------

namespace {

template <typename T>
bool Contains(const std::vector<T*>& list, const T* item) {
  for (const T* p : list)
    if (p == item) return true;
  return false;
}

}  // namespace

reHermiteCurveGraphNode::reHermiteCurveGraphNode(const mlVector3D& point, const mlVector3D& tangent, int key)
    : reHermiteCurvePoint(point, tangent), m_key(key) {}

reHermiteCurveGraphNode::~reHermiteCurveGraphNode() {}

// Keeps the forward list here and the reverse list of the other node in step. Adding an existing
// edge changes nothing and still returns true; only an edge to itself is refused. The order of the
// calls sets the branch numbers that IncrementAlongBranch uses.
bool reHermiteCurveGraphNode::MakeAdjacentTo(reHermiteCurveGraphNode* other) {
  if (other == this) return false;
  if (!Contains(m_adjacent, other)) m_adjacent.push_back(other);
  if (!Contains(other->m_reverseAdjacent, static_cast<const reHermiteCurveGraphNode*>(this)))
    other->m_reverseAdjacent.push_back(this);
  return true;
}

bool reHermiteCurveGraphNode::IsAdjacentTo(const reHermiteCurveGraphNode* node) const {
  return Contains(m_adjacent, node);
}

bool reHermiteCurveGraphNode::IsReverseAdjacentTo(const reHermiteCurveGraphNode* node) const {
  return Contains(m_reverseAdjacent, node);
}

// If several neighbours share the key, the one added first is returned.
reHermiteCurveGraphNode* reHermiteCurveGraphNode::GetAdjacentNodeWithKey(int key) const {
  for (reHermiteCurveGraphNode* n : m_adjacent)
    if (n->m_key == key) return n;
  return nullptr;
}

// ---------------------------------------------------------------------------

bool reHermiteCurveGraphIndex::IncrementWithoutBranching(float dt, reHermiteCurveGraph*) {
  // An index that has not been placed on an edge cannot move.
  if (!m_from || !m_to) return false;
  m_t += dt;
  if (m_t < 1.0f) return true;
  // A dead end and a fork both stop here, just short of the node. At a fork the caller has to
  // choose with one of the branch methods.
  if (m_to->GetAdjacencyList().size() != 1) {
    m_t = 0.95f;
    return false;
  }
  // The remainder carries over: 0.9 plus 0.3 becomes 0.2 on the next edge. A call crosses at most
  // one node, so a dt above 1 can leave m_t at 1 or more.
  m_t -= 1.0f;
  m_from = m_to;
  m_to = m_from->GetAdjacencyList()[0];
  return true;
}

bool reHermiteCurveGraphIndex::IncrementAlongBranch(float dt, reHermiteCurveGraph*, int branch) {
  if (!m_from || !m_to) return false;
  m_t += dt;
  if (m_t < 1.0f) return true;
  const std::vector<reHermiteCurveGraphNode*>& next = m_to->GetAdjacencyList();
  if (next.empty()) {
    m_t = 0.95f;
    return false;
  }
  // branch is a position in the node's adjacency list. On a bad one m_t stays at 1 or above, so a
  // later call with a valid branch still makes the move.
  if (branch < 0 || branch >= static_cast<int>(next.size())) return false;
  m_t -= 1.0f;
  m_from = m_to;
  m_to = next[size_t(branch)];
  return true;
}

bool reHermiteCurveGraphIndex::IncrementAlongBranchWithKey(float dt, reHermiteCurveGraph*, int key) {
  if (!m_from || !m_to) return false;
  m_t += dt;
  if (m_t < 1.0f) return true;
  if (m_to->GetAdjacencyList().empty()) {
    m_t = 0.95f;
    return false;
  }
  // The key picks the next node itself, so the choice does not depend on the order of the
  // adjacency list.
  reHermiteCurveGraphNode* next = m_to->GetAdjacentNodeWithKey(key);
  if (!next) return false;
  m_t -= 1.0f;
  m_from = m_to;
  m_to = next;
  return true;
}

// ---------------------------------------------------------------------------

reHermiteCurveGraph::reHermiteCurveGraph(const zorString& name) : m_name(name) {}

reHermiteCurveGraph::~reHermiteCurveGraph() {
  // The graph owns its nodes, while adjacency lists only refer to them.
  for (reHermiteCurveGraphNode* n : m_nodes) delete n;
}

reHermiteCurveGraphNode* reHermiteCurveGraph::GetNode(int i) const {
  if (i < 0 || i >= GetNumberOfNodes())
    zorFATAL("reHermiteCurveGraph::GetNode -- node %d of %d\n", i, GetNumberOfNodes());
  return m_nodes[size_t(i)];
}

int reHermiteCurveGraph::GetIndexNumber(const reHermiteCurveGraphNode* node) const {
  for (size_t i = 0; i < m_nodes.size(); ++i)
    if (m_nodes[i] == node) return static_cast<int>(i);
  return -1;
}

mlVector3D reHermiteCurveGraph::CalculatePoint(const reHermiteCurveGraphIndex& index) const {
  // An unplaced index gives the zero vector, which looks like a real position, so callers that
  // care must check the index first.
  if (!index.m_from || !index.m_to) return mlVector3D();
  return reHermiteCurveCalculator::CalculatePoint(index.m_from, index.m_to, index.m_t);
}

mlVector3D reHermiteCurveGraph::CalculateVelocity(const reHermiteCurveGraphIndex& index) const {
  if (!index.m_from || !index.m_to) return mlVector3D();
  return reHermiteCurveCalculator::CalculateTangent(index.m_from, index.m_to, index.m_t);
}

namespace {

// The curve from a to b lies inside its control points' hull, so inside the
// ball about their centre reaching the farthest: an edge whose ball lies
// farther from the point than the best distance so far (squared) cannot
// beat it. The slack covers the rounding of the sampled points.
bool reAiEdgeOutOfReach(const reHermiteCurvePoint* a, const reHermiteCurvePoint* b, const mlVector3D& point,
                        float best) {
  // These are the Bezier control points of the same cubic: the inner two lie a third of a tangent
  // from the ends.
  const mlVector3D c[4] = {a->m_point, a->m_point + a->m_tangent * (1.0f / 3.0f),
                           b->m_point - b->m_tangent * (1.0f / 3.0f), b->m_point};
  const mlVector3D centre = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
  auto sum = [](const mlVector3D& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); };
  float radius2 = 0.0f, scale = sum(point);
  for (const mlVector3D& q : c) {
    radius2 = std::fmax(radius2, (q - centre).MagnitudeSquared());
    scale += sum(q);
  }
  // If the centre is farther away than the ball's radius plus the best distance, no point of the
  // curve can be nearer. With radius 5 and best = 9 the reach is a little over 8, so a centre 10
  // away rules the edge out. Part of the slack grows with the coordinates, as float rounding does.
  const float reach = std::sqrt(radius2) + 1e-3f + 1e-5f * scale + std::sqrt(best * 1.0001f);
  return (point - centre).MagnitudeSquared() > reach * reach * 1.0001f;
}

}  // namespace

// best is a squared distance that the caller starts and that carries over from node to node, so
// each improvement lets more edges be skipped. With a state given, both ends of an edge must have
// an allowed key.
void reAiNearestOnEdges(reHermiteCurveGraphNode* a, const mlVector3D& point, float step,
                        const reAiDriverStateBase* state, float* best, reHermiteCurveGraphIndex* result) {
  if (state && !state->IsAnAllowedGraphKey(a->GetKey())) return;
  for (reHermiteCurveGraphNode* b : a->GetAdjacencyList()) {
    if (state && !state->IsAnAllowedGraphKey(b->GetKey())) continue;
    if (reAiEdgeOutOfReach(a, b, point, *best)) continue;
    const float t = reHermiteCurveCalculator::FindNearestPointOnSpline(a, b, point, step);
    // The sampling returns only t, so the distance is worked out again, squared to match best.
    const float d = (reHermiteCurveCalculator::CalculatePoint(a, b, t) - point).MagnitudeSquared();
    if (d < *best) {
      *best = d;
      *result = reHermiteCurveGraphIndex(t, a, b);
    }
  }
}

reHermiteCurveGraphIndex reHermiteCurveGraph::CalculateSplineTime(const mlVector3D& point, int resolution) const {
  return CalculateSplineTime(point, resolution, nullptr);
}

// Tries the edges of every node, where the partition manager's method of the same name tries one
// sector's list. The result stays default-built if no allowed edge comes within about 1000 units.
reHermiteCurveGraphIndex reHermiteCurveGraph::CalculateSplineTime(const mlVector3D& point, int resolution,
                                                                  const reAiDriverStateBase* state) const {
  float best = 999999.9f;
  reHermiteCurveGraphIndex result;
  const float step = 1.0f / static_cast<float>(resolution < 1 ? 1 : resolution);
  for (reHermiteCurveGraphNode* a : m_nodes) reAiNearestOnEdges(a, point, step, state, &best, &result);
  return result;
}

int reAiCheckedIndex(float value, int count, const char* file, const char* block) {
  // The range is tested before the cast, because converting a float that does not fit an int is
  // undefined. The negated comparisons also reject NaN.
  if (!std::isfinite(value) || !(value > -1.0f) || !(value < static_cast<float>(count)))
    zorFATAL("%s: block %s names index %g, outside a list of %d\n", file, block, static_cast<double>(value), count);
  const int i = static_cast<int>(value);
  // With an empty list a value such as -0.5 passes the first test and truncates to 0; this test
  // catches it.
  if (i < 0 || i >= count)
    zorFATAL("%s: block %s names index %g, outside a list of %d\n", file, block, static_cast<double>(value), count);
  return i;
}

namespace {

// Reads into v or writes from it, depending on the serialiser's mode.
void CurveFloats(bqSerialiser& s, const char* label, float* v, int n, bool newLine) {
  s.TextLabel(label);
  for (int i = 0; i < n; ++i) s.Serialise(v[i]);
  if (newLine) s.TextNewLine();
}

}  // namespace

// Points come before adjacency lists because the lists name nodes by their position. Reading
// appends to m_nodes while the stored positions count from its start, so the graph should be empty
// beforehand.
bqSerialiser& reHermiteCurveGraph::Serialise(bqSerialiser& s) {
  s.BeginBlock("HermiteCurveGraph");
  s.BeginBlock("CurvePoints");
  if (s.IsInput()) {
    // No count is stored; the list ends where its block ends.
    for (int n = 0; s.Good() && !s.BlockEnded(); ++n) {
      s.BeginBlock(zorFormatString("CurvePoint%03d", n));
      float p[3] = {0, 0, 0}, t[3] = {0, 0, 0};
      int key = 0;
      CurveFloats(s, "Point", p, 3, true);
      CurveFloats(s, "Tangent", t, 3, true);
      s.TextLabel("Key");
      s.Serialise(key);
      s.EndBlock();
      // A point that was only partly read is dropped before a node is made from it.
      if (!s.Good()) break;
      m_nodes.push_back(new reHermiteCurveGraphNode(mlVector3D(p[0], p[1], p[2]), mlVector3D(t[0], t[1], t[2]), key));
    }
  } else {
    for (size_t n = 0; n < m_nodes.size(); ++n) {
      reHermiteCurveGraphNode* node = m_nodes[n];
      s.BeginBlock(zorFormatString("CurvePoint%03d", int(n)));
      float p[3] = {node->m_point.x, node->m_point.y, node->m_point.z};
      float t[3] = {node->m_tangent.x, node->m_tangent.y, node->m_tangent.z};
      int key = node->GetKey();
      CurveFloats(s, "Point", p, 3, true);
      CurveFloats(s, "Tangent", t, 3, true);
      s.TextLabel("Key");
      s.Serialise(key);
      s.EndBlock();
    }
  }
  s.EndBlock();
  s.BeginBlock("AdjacencyLists");
  if (s.IsInput()) {
    const zorString file = s.FileName();
    for (int i = 0; s.Good() && !s.BlockEnded(); ++i) {
      const zorString block = zorFormatString("AdjacencyList%03d", i);
      s.BeginBlock(block);
      if (!s.Good()) break;
      // The i-th list belongs to the i-th node, so there may not be more lists than nodes.
      if (i >= GetNumberOfNodes())
        zorFATAL("%s: block %s names node %d, outside a list of %d\n", file.c_str(), block.c_str(), i,
                 GetNumberOfNodes());
      while (s.Good() && !s.BlockEnded()) {
        float index = 0.0f;
        CurveFloats(s, "NodeIndex", &index, 1, true);
        if (!s.Good()) break;
        const int j = reAiCheckedIndex(index, GetNumberOfNodes(), file.c_str(), block.c_str());
        // This also fills the reverse list of the target node, which is why only forward edges are
        // stored.
        m_nodes[size_t(i)]->MakeAdjacentTo(m_nodes[size_t(j)]);
      }
      s.EndBlock();
    }
  } else {
    for (size_t i = 0; i < m_nodes.size(); ++i) {
      s.BeginBlock(zorFormatString("AdjacencyList%03d", int(i)));
      // Edges are written in list order, so branch numbers survive saving and loading.
      for (reHermiteCurveGraphNode* b : m_nodes[i]->GetAdjacencyList()) {
        float index = static_cast<float>(GetIndexNumber(b));
        CurveFloats(s, "NodeIndex", &index, 1, true);
      }
      s.EndBlock();
    }
  }
  s.EndBlock();
  s.EndBlock();
  return s;
}

// ---------------------------------------------------------------------------

reHermiteCurveShortLinearZ::reHermiteCurveShortLinearZ() : m_x{0, 0, 0, 0}, m_y{0, 0, 0, 0}, m_zStart(0), m_zEnd(0) {}

// Turns end values and tangents into cubic coefficients, highest power first: out[0] * t^3 +
// out[1] * t^2 + out[2] * t + out[3]. For p0 = 0, p1 = 1 and both tangents 1 this gives 0, 0, 1,
// 0, a straight line.
void reHermiteCurveShortLinearZ::TransByBasis(float p0, float m0, float p1, float m1, float out[4]) {
  out[0] = 2.0f * p0 + m0 - 2.0f * p1 + m1;
  out[1] = -3.0f * p0 - 2.0f * m0 + 3.0f * p1 - m1;
  out[2] = m0;
  out[3] = p0;
}

// The z parts of the tangents are ignored, since height runs linearly between the ends.
void reHermiteCurveShortLinearZ::SetStartAndEnd(const mlVector3D& start, const mlVector3D& startTangent,
                                                const mlVector3D& end, const mlVector3D& endTangent) {
  TransByBasis(start.x, startTangent.x, end.x, endTangent.x, m_x);
  TransByBasis(start.y, startTangent.y, end.y, endTangent.y, m_y);
  m_zStart = start.z;
  m_zEnd = end.z;
}

// The caller supplies the powers of t in the coefficients' order, (t^3, t^2, t, 1) and (3t^2, 2t,
// 1, 0), and can reuse them across curves. At t = 0.5 they are (0.125, 0.25, 0.5, 1) and (0.75, 1,
// 1, 0). They must match t, which is used directly only for the height.
void reHermiteCurveShortLinearZ::QuickLookup(const mlVector4D& basis, const mlVector4D& derivativeBasis, float t,
                                             mlVector3D* point, mlVector4D* tangent) const {
  const mlVector4D x(m_x[0], m_x[1], m_x[2], m_x[3]);
  const mlVector4D y(m_y[0], m_y[1], m_y[2], m_y[3]);
  point->x = x * basis;
  point->y = y * basis;
  point->z = m_zStart + t * (m_zEnd - m_zStart);
  tangent->x = x * derivativeBasis;
  tangent->y = y * derivativeBasis;
  // The tangent describes the ground plane only, even where the two heights differ; its w is left
  // untouched.
  tangent->z = 0.0f;
}
