#pragma once
// Cubic Hermite curves: an open chain evaluated by one spline time, the
// branching race-line graph of keyed nodes (0 racing line, 1 pit lane, 2 slow
// line), and a pre-multiplied single segment with linear Z for skid marks.
// Tangents are derivatives with respect to a segment's own 0..1 parameter.
#include <vector>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_Color.h"

class bqSerialiser;
class reAiDriverStateBase;

class reHermiteCurvePoint {
 public:
  reHermiteCurvePoint() {}
  reHermiteCurvePoint(const mlVector3D& point, const mlVector3D& tangent) : m_point(point), m_tangent(tangent) {}

  mlVector3D m_point;
  mlVector3D m_tangent;
};

// Debug lines go through this hook so that the curves need no renderer; the
// wireframe drawer installs itself here.
typedef void (*reAiLineHook)(const mlVector3D& from, const mlVector3D& to, const qlColor& color);
extern reAiLineHook g_reAiLineHook;
void reAiDrawLine(const mlVector3D& from, const mlVector3D& to, const qlColor& color);

class reHermiteCurveCalculator {
 public:
  static mlVector3D CalculatePoint(const reHermiteCurvePoint* first, const reHermiteCurvePoint* second, float t);
  static mlVector3D CalculateTangent(const reHermiteCurvePoint* first, const reHermiteCurvePoint* second, float t);
  // Samples 0, step, 2 step, ... (accumulated in single precision) up to 1;
  // the earliest of equally near samples wins.
  static float FindNearestPointOnSpline(const reHermiteCurvePoint* first, const reHermiteCurvePoint* second,
                                        const mlVector3D& target, float step);
};

class reHermiteCurve {
 public:
  explicit reHermiteCurve(const zorString& name);
  virtual ~reHermiteCurve();

  void Clear();
  float GetSplineTimeLength() const;
  // |t|, wrapped over the segments. One point gives that point, none zero.
  mlVector3D CalculatePoint(float t) const;
  // The undivided difference over 0.01, or the last tangent near the end.
  mlVector3D CalculateVelocity(float t) const;
  void Render();

  const zorString& GetName() const { return m_name; }
  std::vector<reHermiteCurvePoint*>& GetPoints() { return m_points; }
  const std::vector<reHermiteCurvePoint*>& GetPoints() const { return m_points; }

  static int s_segments;
  static qlColor s_curveColor;
  static qlColor s_tangentColor;

 private:
  reHermiteCurve(const reHermiteCurve&) = delete;
  reHermiteCurve& operator=(const reHermiteCurve&) = delete;

  zorString m_name;
  std::vector<reHermiteCurvePoint*> m_points;
};

class reHermiteCurveGraphNode : public reHermiteCurvePoint {
 public:
  reHermiteCurveGraphNode(const mlVector3D& point, const mlVector3D& tangent, int key);
  virtual ~reHermiteCurveGraphNode();

  bool MakeAdjacentTo(reHermiteCurveGraphNode* other);
  bool IsAdjacentTo(const reHermiteCurveGraphNode* node) const;
  bool IsReverseAdjacentTo(const reHermiteCurveGraphNode* node) const;
  reHermiteCurveGraphNode* GetAdjacentNodeWithKey(int key) const;

  int GetKey() const { return m_key; }
  void SetKey(int key) { m_key = key; }
  const std::vector<reHermiteCurveGraphNode*>& GetAdjacencyList() const { return m_adjacent; }
  const std::vector<reHermiteCurveGraphNode*>& GetReverseAdjacencyList() const { return m_reverseAdjacent; }

 private:
  int m_key;
  std::vector<reHermiteCurveGraphNode*> m_adjacent;
  std::vector<reHermiteCurveGraphNode*> m_reverseAdjacent;
};

class reHermiteCurveGraph;

class reHermiteCurveGraphIndex {
 public:
  reHermiteCurveGraphIndex() : m_t(0.0f), m_from(nullptr), m_to(nullptr) {}
  reHermiteCurveGraphIndex(float t, reHermiteCurveGraphNode* from, reHermiteCurveGraphNode* to)
      : m_t(t), m_from(from), m_to(to) {}

  // A failed step keeps its added dt (or stops at 0.95 at a dead end), so a
  // retry with another branch or key steps on from there.
  bool IncrementWithoutBranching(float dt, reHermiteCurveGraph* graph);
  bool IncrementAlongBranch(float dt, reHermiteCurveGraph* graph, int branch);
  bool IncrementAlongBranchWithKey(float dt, reHermiteCurveGraph* graph, int key);

  bool IsEmpty() const { return !m_from && !m_to; }

  float m_t;
  reHermiteCurveGraphNode* m_from;
  reHermiteCurveGraphNode* m_to;
};

class reHermiteCurveGraph {
 public:
  explicit reHermiteCurveGraph(const zorString& name);
  virtual ~reHermiteCurveGraph();

  reHermiteCurveGraphNode* GetNode(int i) const;
  int GetNumberOfNodes() const { return static_cast<int>(m_nodes.size()); }
  int GetIndexNumber(const reHermiteCurveGraphNode* node) const;
  // Takes ownership.
  void AddNode(reHermiteCurveGraphNode* node) { m_nodes.push_back(node); }

  mlVector3D CalculatePoint(const reHermiteCurveGraphIndex& index) const;
  mlVector3D CalculateVelocity(const reHermiteCurveGraphIndex& index) const;
  // Brute force over every edge (with a state: both ends' keys allowed).
  reHermiteCurveGraphIndex CalculateSplineTime(const mlVector3D& point, int resolution) const;
  reHermiteCurveGraphIndex CalculateSplineTime(const mlVector3D& point, int resolution,
                                               const reAiDriverStateBase* state) const;

  // Reading appends to the nodes present; a damaged file is a fatal error.
  bqSerialiser& Serialise(bqSerialiser& s);

  const zorString& GetName() const { return m_name; }

 private:
  reHermiteCurveGraph(const reHermiteCurveGraph&) = delete;
  reHermiteCurveGraph& operator=(const reHermiteCurveGraph&) = delete;

  zorString m_name;
  std::vector<reHermiteCurveGraphNode*> m_nodes;
};

// Nearest edge of one node's successors; shared by the graph search and the
// partition search. Updates *best and *result when an edge is nearer.
void reAiNearestOnEdges(reHermiteCurveGraphNode* a, const mlVector3D& point, float step,
                        const reAiDriverStateBase* state, float* best, reHermiteCurveGraphIndex* result);

// A list index read as a float: fatal unless finite and inside [0, count).
int reAiCheckedIndex(float value, int count, const char* file, const char* block);

class reHermiteCurveShortLinearZ {
 public:
  reHermiteCurveShortLinearZ();
  void SetStartAndEnd(const mlVector3D& start, const mlVector3D& startTangent, const mlVector3D& end,
                      const mlVector3D& endTangent);
  static void TransByBasis(float p0, float m0, float p1, float m1, float out[4]);
  void QuickLookup(const mlVector4D& basis, const mlVector4D& derivativeBasis, float t, mlVector3D* point,
                   mlVector4D* tangent) const;

  float m_x[4];
  float m_y[4];
  float m_zStart;
  float m_zEnd;
};
