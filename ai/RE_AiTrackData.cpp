/*
 * Reads and writes a track's AI data through shared Serialise methods and derives what the file
 * does not hold. The points of each list come first and the links between them second, by list
 * index, since a link may name a point further on. After a good read or write, ProcessData walks
 * the race line for the pit entry and exit, then gives each telemetry point its key and distance.
 * The track data owns its three parts and each list owns its points, so links are plain pointers
 * that free nothing.
 */
#include "ai/RE_AiTrackData.h"

#include <cfloat>
#include <cmath>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "race/RE_TrackSector.h"

namespace {

// A direction of unit length already (one read back from a file) is kept as
// it is: normalising it again can move its last bits each time, so data
// read and written in turn would drift.
mlVector2D Normalised(const mlVector2D& d) {
  const float m = d.Magnitude();
  // The negated test also catches a NaN length, and a zero vector comes back unchanged instead of
  // being divided by zero. The tolerance is about 4.8e-7, so a length of 1.0000002 is left alone
  // and 1.001 is rescaled.
  if (!(m > 0.0f) || std::fabs(m - 1.0f) <= 4.0f * FLT_EPSILON) return d;
  return mlVector2D(d.x / m, d.y / m);
}

void TrackFloats(bqSerialiser& s, const char* label, float* v, int n, bool newLine) {
  s.TextLabel(label);
  for (int i = 0; i < n; ++i) s.Serialise(v[i]);
  if (newLine) s.TextNewLine();
}

void Vector3(bqSerialiser& s, const char* label, mlVector3D* v, bool newLine) {
  float f[3] = {v->x, v->y, v->z};
  TrackFloats(s, label, f, 3, newLine);
  if (s.IsInput()) *v = mlVector3D(f[0], f[1], f[2]);
}

void Vector2(bqSerialiser& s, const char* label, mlVector2D* v) {
  float f[2] = {v->x, v->y};
  TrackFloats(s, label, f, 2, true);
  if (s.IsInput()) *v = mlVector2D(f[0], f[1]);
}

void Float(bqSerialiser& s, const char* label, float* v, bool newLine) { TrackFloats(s, label, v, 1, newLine); }

}  // namespace

// ---------------------------------------------------------------------------

reAiRoadWidthDataPoint::reAiRoadWidthDataPoint(const mlVector3D& point, const mlVector2D& direction,
                                               float leftWidth, float rightWidth)
    : m_point(point),
      m_direction(Normalised(direction)),
      m_leftWidth(leftWidth),
      m_rightWidth(rightWidth),
      m_next(nullptr),
      m_previous(nullptr) {}

reAiRoadWidthData::~reAiRoadWidthData() {
  for (reAiRoadWidthDataPoint* p : m_points) delete p;
}

// Searches by address and gives -1 for a pointer not in the list; Serialise relies on that to
// write a point with no next.
int reAiRoadWidthData::GetRoadWidthPointIndex(const reAiRoadWidthDataPoint* point) const {
  for (size_t i = 0; i < m_points.size(); ++i)
    if (m_points[i] == point) return static_cast<int>(i);
  return -1;
}

bqSerialiser& reAiRoadWidthData::Serialise(bqSerialiser& s) {
  s.BeginBlock("RoadWidthData");
  s.BeginBlock("RoadWidthPoints");
  const bool in = s.IsInput();
  const int written = in ? 0 : static_cast<int>(m_points.size());
  // Writing runs over a known count, while reading has none to go by and stops at the end of the
  // block or at the first error.
  for (int i = 0; in ? (s.Good() && !s.BlockEnded()) : i < written; ++i) {
    // Reading fills a scratch point, and a list entry is made only once its block has been read
    // without error, so a broken record never enters the list.
    reAiRoadWidthDataPoint scratch(mlVector3D(), mlVector2D(), 0.0f, 0.0f);
    reAiRoadWidthDataPoint* p = in ? &scratch : m_points[size_t(i)];
    s.BeginBlock(zorFormatString("RoadWidthPoint%03d", i));
    Vector3(s, "Point", &p->m_point, true);
    Vector2(s, "Direction", &p->m_direction);
    Float(s, "LeftWidth", &p->m_leftWidth, true);
    Float(s, "RightWidth", &p->m_rightWidth, false);
    s.EndBlock();
    if (in) {
      if (!s.Good()) break;
      m_points.push_back(new reAiRoadWidthDataPoint(p->m_point, p->m_direction, p->m_leftWidth, p->m_rightWidth));
    }
  }
  s.EndBlock();
  s.BeginBlock("Adjacencies");
  if (in) {
    const zorString file = s.FileName();
    const int count = static_cast<int>(m_points.size());
    for (int i = 0; s.Good() && !s.BlockEnded(); ++i) {
      const zorString block = zorFormatString("AdjacencyForPoint%03d", i);
      s.BeginBlock(block);
      if (!s.Good()) break;
      if (i >= count)
        zorFATAL("%s: block %s names point %d, outside a list of %d\n", file.c_str(), block.c_str(), i, count);
      float index = 0.0f;
      Float(s, "AdjacentPointIndex", &index, true);
      s.EndBlock();
      if (!s.Good()) break;
      if (index == -1.0f) continue;  // the writer's "no next point"
      const int j = reAiCheckedIndex(index, count, file.c_str(), block.c_str());
      // Only the next link is stored, and the previous one is rebuilt from it. If block 3 names 4,
      // point 3 gets 4 as next and point 4 gets 3 as previous; should block 7 also name 4, point
      // 4's previous becomes 7.
      m_points[size_t(i)]->m_next = m_points[size_t(j)];
      m_points[size_t(j)]->m_previous = m_points[size_t(i)];
    }
  } else {
    for (size_t i = 0; i < m_points.size(); ++i) {
      s.BeginBlock(zorFormatString("AdjacencyForPoint%03d", int(i)));
      float index = static_cast<float>(GetRoadWidthPointIndex(m_points[i]->m_next));
      Float(s, "AdjacentPointIndex", &index, true);
      s.EndBlock();
    }
  }
  s.EndBlock();
  s.EndBlock();
  return s;
}

// ---------------------------------------------------------------------------

reAiTelemetryPoint::reAiTelemetryPoint(const mlVector3D& point, const mlVector2D& direction, float speed,
                                       float quadWidth, QuadType quadType)
    : m_point(point),
      m_direction(Normalised(direction)),
      m_speed(speed),
      m_quadWidth(quadWidth),
      m_quadType(quadType),
      m_segmentKey(0),
      m_distance(0.0f),
      m_triggerSphere(point, 1.0f) {}

// Joins run one way: the other point does not learn of this one. A repeated join is refused with
// false, which keeps the list free of duplicates.
bool reAiTelemetryPoint::JoinWith(reAiTelemetryPoint* other) {
  if (IsJoinedTo(other)) return false;
  m_joined.push_back(other);
  return true;
}

bool reAiTelemetryPoint::IsJoinedTo(const reAiTelemetryPoint* other) const {
  for (const reAiTelemetryPoint* p : m_joined)
    if (p == other) return true;
  return false;
}

reAiQuad reAiTelemetryPoint::GenerateQuad(float width) const {
  return reAiQuad(m_point, mlVector3D(m_direction.x, m_direction.y, 0.0f), width, 1.0f);
}

reAiTelemetryData::~reAiTelemetryData() {
  for (reAiTelemetryPoint* p : m_points) delete p;
}

int reAiTelemetryData::GetTelemetryPointIndex(const reAiTelemetryPoint* point) const {
  for (size_t i = 0; i < m_points.size(); ++i)
    if (m_points[i] == point) return static_cast<int>(i);
  return -1;
}

void reAiTelemetryData::FindTelmetryPointsEnclosing(const reAiDriverStateBase*, const reHermiteCurveGraphIndex& start,
                                                    reHermiteCurveGraph* raceline, reAiTelemetryPoint** behind,
                                                    reAiTelemetryPoint** ahead) const {
  reHermiteCurveGraphIndex index = start;
  mlVector3D a = raceline->CalculatePoint(index);
  index.IncrementAlongBranch(0.2f, raceline, 0);
  mlVector3D b = raceline->CalculatePoint(index);
  reAiTelemetryPoint* found = nullptr;
  // Each pass tests one stretch, from a to b, against the rear of the quads, and the next stretch
  // starts where it ended, so no gap is left. The search gives up after 1000 stretches of 0.2, or
  // 200 in the units of IncrementAlongBranch. If one stretch crosses several quads, the earliest
  // in the list wins.
  for (int i = 0; i < 1000 && !found; ++i) {
    for (reAiTelemetryPoint* p : m_points) {
      if (p->GenerateQuad(p->m_quadWidth).LineCrossesRear(a, b)) {
        found = p;
        break;
      }
    }
    a = raceline->CalculatePoint(index);
    index.IncrementAlongBranch(0.2f, raceline, 0);
    b = raceline->CalculatePoint(index);
  }
  // A point does not know who joins to it, so the whole list is searched for one that names the
  // found point.
  reAiTelemetryPoint* before = nullptr;
  if (found)
    for (reAiTelemetryPoint* p : m_points)
      if (p->IsJoinedTo(found)) before = p;
  *behind = before;
  *ahead = found;
}

bqSerialiser& reAiTelemetryData::Serialise(bqSerialiser& s) {
  s.BeginBlock("TelemetryData");
  s.BeginBlock("TelemetryPoints");
  const bool in = s.IsInput();
  const int written = in ? 0 : static_cast<int>(m_points.size());
  for (int i = 0; in ? (s.Good() && !s.BlockEnded()) : i < written; ++i) {
    reAiTelemetryPoint scratch(mlVector3D(), mlVector2D(), 0.0f, 0.0f, reAiTelemetryPoint::QuadType_ConstantLength);
    reAiTelemetryPoint* p = in ? &scratch : m_points[size_t(i)];
    s.BeginBlock(zorFormatString("TelemetryPoint%03d", i));
    Vector3(s, "Point", &p->m_point, true);
    Vector2(s, "Direction", &p->m_direction);
    Float(s, "Speed", &p->m_speed, true);
    Float(s, "QuadWidth", &p->m_quadWidth, true);
    zorString type = p->m_quadType == reAiTelemetryPoint::QuadType_SpeedDifference ? "SpeedDifference"
                                                                                    : "ConstantLength";
    s.TextLabel("QuadType");
    s.StringData(type);
    s.TextNewLine();
    Vector3(s, "TriggerSpherePosition", &p->m_triggerSphere.m_centre, true);
    Float(s, "TriggerSphereRadius", &p->m_triggerSphere.m_radius, false);
    s.EndBlock();
    if (in) {
      if (!s.Good()) break;
      // The type is stored as text, and anything but "SpeedDifference" is taken as constant
      // length.
      const reAiTelemetryPoint::QuadType quadType = type == "SpeedDifference"
                                                        ? reAiTelemetryPoint::QuadType_SpeedDifference
                                                        : reAiTelemetryPoint::QuadType_ConstantLength;
      reAiTelemetryPoint* point = new reAiTelemetryPoint(p->m_point, p->m_direction, p->m_speed, p->m_quadWidth, quadType);
      // The constructor puts a sphere of radius 1 at the point, so the one from the file has to be
      // set afterwards.
      point->m_triggerSphere = p->m_triggerSphere;
      m_points.push_back(point);
    }
  }
  s.EndBlock();
  s.BeginBlock("AdjacencyLists");
  if (in) {
    const zorString file = s.FileName();
    const int count = static_cast<int>(m_points.size());
    for (int i = 0; s.Good() && !s.BlockEnded(); ++i) {
      const zorString block = zorFormatString("AdjacencyListForPoint%03d", i);
      s.BeginBlock(block);
      if (!s.Good()) break;
      if (i >= count)
        zorFATAL("%s: block %s names point %d, outside a list of %d\n", file.c_str(), block.c_str(), i, count);
      // A point may have several joins, so indices are read until the block ends; an empty block
      // means none.
      while (s.Good() && !s.BlockEnded()) {
        float index = 0.0f;
        Float(s, "AdjacentPointIndex", &index, true);
        if (!s.Good()) break;
        const int j = reAiCheckedIndex(index, count, file.c_str(), block.c_str());
        // A point naming itself is skipped, and JoinWith drops repeats: for point 2, the indices
        // 3, 2, 3 leave a single join to 3.
        if (j != i) m_points[size_t(i)]->JoinWith(m_points[size_t(j)]);
      }
      s.EndBlock();
    }
  } else {
    for (size_t i = 0; i < m_points.size(); ++i) {
      s.BeginBlock(zorFormatString("AdjacencyListForPoint%03d", int(i)));
      for (reAiTelemetryPoint* j : m_points[i]->GetJoinedPoints()) {
        float index = static_cast<float>(GetTelemetryPointIndex(j));
        Float(s, "AdjacentPointIndex", &index, true);
      }
      s.EndBlock();
    }
  }
  s.EndBlock();
  s.EndBlock();
  return s;
}

// ---------------------------------------------------------------------------

reAiTrackData::reAiTrackData()
    : m_raceline(new reHermiteCurveGraph("RacelineGraph")),
      m_telemetry(new reAiTelemetryData()),
      m_roadWidths(new reAiRoadWidthData()) {}

reAiTrackData::~reAiTrackData() {
  delete m_raceline;
  delete m_roadWidths;
  delete m_telemetry;
}

bqSerialiser& reAiTrackData::Serialise(bqSerialiser& s) {
  if (s.IsInput()) {
    // Reading appends to the lists, so it has to start from fresh parts. The pit indices are
    // cleared too, as they point to nodes of the race line just deleted. Pointers taken earlier
    // from the getters are dead after this.
    delete m_raceline;
    delete m_roadWidths;
    delete m_telemetry;
    m_raceline = new reHermiteCurveGraph("RacelineGraph");
    m_roadWidths = new reAiRoadWidthData();
    m_telemetry = new reAiTelemetryData();
    m_pitEntry = reHermiteCurveGraphIndex();
    m_pitExit = reHermiteCurveGraphIndex();
  }
  m_raceline->Serialise(s);
  m_roadWidths->Serialise(s);
  m_telemetry->Serialise(s);
  // A damaged file is refused by the loader; nothing is derived from it.
  if (s.Good()) ProcessData();
  return s;
}

void reAiTrackData::ProcessData() {
  FindPitBranch();
  AddSegmentInfoToTelemetry();
}

void reAiTrackData::FindPitBranch() {
  m_pitEntry = reHermiteCurveGraphIndex();
  m_pitExit = reHermiteCurveGraphIndex();
  if (m_raceline->GetNumberOfNodes() < 2) return;
  // Both walks move in steps of 0.3, for at most 1000 tries each. The first tries key 1 at each
  // step and falls back to key 0 when that fails, so it ends on a segment running from a key 0
  // node to a key 1 node.
  reHermiteCurveGraphIndex index(0.0f, m_raceline->GetNode(0), m_raceline->GetNode(1));
  bool found = false;
  for (int i = 0; i < 1000 && !found; ++i) {
    if (index.IncrementAlongBranchWithKey(0.3f, m_raceline, 1))
      found = index.m_from->GetKey() == 0 && index.m_to->GetKey() == 1;
    else
      index.IncrementAlongBranchWithKey(0.3f, m_raceline, 0);
  }
  m_pitEntry = index;
  // The second walk goes on from the entry with the keys swapped, looking for a segment from key 1
  // back to key 0, so the exit is sought past that entry. A walk that runs out of tries leaves the
  // index where it had got to.
  found = false;
  for (int i = 0; i < 1000 && !found; ++i) {
    if (index.IncrementAlongBranchWithKey(0.3f, m_raceline, 0))
      found = index.m_from->GetKey() == 1 && index.m_to->GetKey() == 0;
    else
      index.IncrementAlongBranchWithKey(0.3f, m_raceline, 1);
  }
  m_pitExit = index;
}

void reAiTrackData::AddSegmentInfoToTelemetry() {
  const reTrackSectorManager* sectors = reTrackSectorManager::GetInstance();
  for (reAiTelemetryPoint* p : m_telemetry->GetPoints()) {
    const reHermiteCurveGraphIndex index = m_raceline->CalculateSplineTime(p->m_point, 3);
    p->m_segmentKey = index.m_to ? index.m_to->GetKey() : 0;
    // The sector manager must exist by now for real distances; without it each point gets 0 until
    // this is run again.
    p->m_distance = sectors ? sectors->GetDistanceAroundTrack(p->m_point) : 0.0f;
  }
}
