#pragma once
// Ground-plane geometry of the AI (segments, balls, oriented rectangles used
// as sensors and triggers), the track sectors the AI asks about, and the
// per-sector lists of race-line nodes that keep re-placing a car on the race
// line cheap.
#include <vector>

#include "ai/RE_HermiteCurve.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class reAiDriverStateBase;
class reTrackSector;
class reTrackSectorManager;

class reAiLine {
 public:
  reAiLine() {}
  reAiLine(const mlVector3D& a, const mlVector3D& b) : m_a(a), m_b(b) {}
  // Between the infinite lines; two zero points for parallel lines.
  reAiLine ShortestLineToLine(const reAiLine& other) const;
  mlVector3D Centroid() const { return (m_a + m_b) * 0.5f; }

  mlVector3D m_a;
  mlVector3D m_b;
};

class reAiSphere {
 public:
  reAiSphere() : m_radius(0.0f) {}
  reAiSphere(const mlVector3D& centre, float radius) : m_centre(centre), m_radius(radius) {}
  bool Contains(const mlVector3D& point) const;  // strictly inside
  mlVector3D ProjectPoint(const mlVector3D& point) const;

  mlVector3D m_centre;
  float m_radius;
};

// Origin is the middle of the rear edge; the direction (unit in X-Y) runs
// along the length. Only X and Y are used.
class reAiQuad {
 public:
  reAiQuad();
  reAiQuad(const mlVector3D& origin, const mlVector3D& direction, float width, float length);
  void Generate(const mlVector3D& origin, const mlVector3D& direction, float width, float length);
  bool Contains(const mlVector3D& point) const;  // strictly inside on all sides
  bool LineCrossesRear(const mlVector3D& p, const mlVector3D& q) const;
  void Render() const;

  mlVector3D m_direction;
  mlVector3D m_origin;
  float m_width;
  float m_length;
  float m_lateralOffset;
  float m_longitudinalOffset;
};

// Left of a forward vector: +90 degrees about Z.
extern mlQuaternion g_reAiUtilitySpinLeft;

namespace reAiUtility {
mlVector3D QuaternionToForwardVector(const mlQuaternion& rotation);
bool LoopingPointsInRange(float a, float b, float range, float loopLength);
}  // namespace reAiUtility

// The sector of the track's sectors that holds a ground point for the AI's
// partitions: the last in order (a point on the edge two share is the
// later one's), sector 0 when none does.
int reAiFindSectorIndex(const reTrackSectorManager& sectors, const mlVector3D& point);

class reAiDataPartition {
 public:
  static constexpr int c_maxNodes = 24;
  reAiDataPartition() : m_count(0) {}
  int m_nodes[c_maxNodes];
  int m_count;
};

class reAiDataPartitionManager {
 public:
  // Partitions of the named track's race line over the track's sectors.
  reAiDataPartitionManager(const zorString& name, const zorString& trackName);
  // The same over a given graph and sectors (tools, tests).
  reAiDataPartitionManager(reHermiteCurveGraph* raceline, reTrackSectorManager* sectors);
  ~reAiDataPartitionManager();

  static reAiDataPartitionManager* GetInstance() { return s_instance; }

  reHermiteCurveGraphIndex CalculateSplineTime(const reTrackSector* sector, const mlVector3D& point,
                                               int resolution, const reAiDriverStateBase* state) const;

  int GetPartitionCount() const { return static_cast<int>(m_partitions.size()); }
  const reAiDataPartition& GetPartition(int i) const { return m_partitions[size_t(i)]; }

  // The node lists the partitions would hold, without a limit; the generator
  // checks them before it writes a track's data.
  static void CollectPartitions(const reHermiteCurveGraph& raceline, const reTrackSectorManager& sectors,
                                std::vector<std::vector<int>>* out);

 private:
  void Build(reTrackSectorManager* sectors);

  std::vector<reAiDataPartition> m_partitions;
  reHermiteCurveGraph* m_raceline;
  static reAiDataPartitionManager* s_instance;
};
