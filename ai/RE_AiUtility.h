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

// The current track's sectors as the AI uses them: ordered, each able to say
// whether a ground point lies in it and carrying its partition index, plus
// the distance round the track of a position. The race's sector manager
// provides them; until it does, reAiPolylineSectors stands in.
class reAiTrackSector {
 public:
  reAiTrackSector() : m_partitionIndex(-1) {}
  virtual ~reAiTrackSector() {}
  virtual bool IsInSector(const mlVector3D& point) const = 0;  // X and Y
  int m_partitionIndex;
};

class reAiTrackSectors {
 public:
  virtual ~reAiTrackSectors() {}
  virtual int SectorCount() const = 0;
  virtual reAiTrackSector* GetSector(int i) const = 0;
  virtual float GetTrackLength() const = 0;
  virtual float GetDistanceAroundTrack(const mlVector3D& position) const = 0;

  // The last sector in order that contains the point; sector 0 when none.
  int FindSectorIndex(const mlVector3D& point) const;

  // The current track's sectors, or null (distances then read 0).
  static reAiTrackSectors* s_instance;
};

// Sectors along a closed centre line: sector i covers the line from point
// first[i] to first[i + 1] (wrapping), out to halfWidth on each side.
class reAiPolylineSectors : public reAiTrackSectors {
 public:
  reAiPolylineSectors(const std::vector<mlVector3D>& line, const std::vector<int>& firsts, float halfWidth);
  ~reAiPolylineSectors() override;
  int SectorCount() const override { return static_cast<int>(m_sectors.size()); }
  reAiTrackSector* GetSector(int i) const override;
  float GetTrackLength() const override { return m_length; }
  float GetDistanceAroundTrack(const mlVector3D& position) const override;
  float GetSectorStart(int i) const;
  // The nearest segment of the line to a ground point, its parameter along
  // it and the distance; the last answer is kept, since finding a point's
  // sector asks every sector about the same point.
  void NearestOnLine(const mlVector3D& p, int* segment, float* t, float* distance) const;

 private:
  reAiPolylineSectors(const reAiPolylineSectors&) = delete;  // its sectors point into m_line
  reAiPolylineSectors& operator=(const reAiPolylineSectors&) = delete;

  std::vector<mlVector3D> m_line;
  std::vector<float> m_distance;  // along the line at each point
  std::vector<int> m_firsts;
  std::vector<reAiTrackSector*> m_sectors;
  float m_length;
  mutable mlVector3D m_lastPoint;
  mutable int m_lastSegment = -1;
  mutable float m_lastT = 0.0f, m_lastDistance = 0.0f;
};

class reAiDataPartition {
 public:
  static constexpr int c_maxNodes = 24;
  reAiDataPartition() : m_count(0) {}
  int m_nodes[c_maxNodes];
  int m_count;
};

class reAiDataPartitionManager {
 public:
  // Partitions of the named track's race line over the current sectors.
  reAiDataPartitionManager(const zorString& name, const zorString& trackName);
  // The same over a given graph and sectors (tools, tests).
  reAiDataPartitionManager(reHermiteCurveGraph* raceline, reAiTrackSectors* sectors);
  ~reAiDataPartitionManager();

  static reAiDataPartitionManager* GetInstance() { return s_instance; }

  reHermiteCurveGraphIndex CalculateSplineTime(const reAiTrackSector* sector, const mlVector3D& point,
                                               int resolution, const reAiDriverStateBase* state) const;

  int GetPartitionCount() const { return static_cast<int>(m_partitions.size()); }
  const reAiDataPartition& GetPartition(int i) const { return m_partitions[size_t(i)]; }

  // The node lists the partitions would hold, without a limit; the generator
  // checks them before it writes a track's data.
  static void CollectPartitions(const reHermiteCurveGraph& raceline, const reAiTrackSectors& sectors,
                                std::vector<std::vector<int>>* out);

 private:
  void Build(reAiTrackSectors* sectors);

  std::vector<reAiDataPartition> m_partitions;
  reHermiteCurveGraph* m_raceline;
  static reAiDataPartitionManager* s_instance;
};
