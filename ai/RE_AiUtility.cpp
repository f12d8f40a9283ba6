/*
 * Tests points and movements against simple shapes on the ground plane and finds the place on the
 * race line nearest to a car. The partition manager is built first: Build has CollectPartitions
 * sort the start nodes of the race-line edges by track sector, copies the lists into fixed arrays
 * and writes each partition's number into its sector. CalculateSplineTime later reads that number
 * back and searches only that sector's nodes. The manager keeps a plain pointer to the race line
 * and does not delete it, so the graph has to outlive it.
 */
#include "ai/RE_AiUtility.h"

#include <cmath>

#include "ai/RE_AiStateSpace.h"
#include "ai/RE_AiTrackData.h"
#include "ai/RE_RacelineDatabase.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Color.h"
#include "race/RE_TrackSector.h"

// cos and sin of 45 degrees: the half angle of a quarter turn about Z.
mlQuaternion g_reAiUtilitySpinLeft(0.70710677f, 0.0f, 0.0f, 0.70710677f);

// Minimises the distance between m_a + v * s and other.m_a + u * t by setting both derivatives to
// zero. Neither s nor t is clamped, so the ends of the result can lie beyond the segments.
reAiLine reAiLine::ShortestLineToLine(const reAiLine& other) const {
  const mlVector3D w = m_a - other.m_a;
  const mlVector3D u = other.m_b - other.m_a;
  const mlVector3D v = m_b - m_a;
  const float uu = u * u, vv = v * v, uv = u * v, wu = w * u, wv = w * v;
  const float den = vv * uu - uv * uv;
  // den is also zero when either line has no length, so this test guards the division by uu below
  // as well.
  if (den == 0.0f) return reAiLine();
  const float s = (wu * uv - wv * uu) / den;
  const float t = (wu + uv * s) / uu;
  return reAiLine(m_a + v * s, other.m_a + u * t);
}

bool reAiSphere::Contains(const mlVector3D& point) const {
  // Comparing squares saves the square root. A ball of radius zero contains nothing, not even its
  // own centre.
  return (point - m_centre).MagnitudeSquared() < m_radius * m_radius;
}

mlVector3D reAiSphere::ProjectPoint(const mlVector3D& point) const {
  mlVector3D d = point - m_centre;
  // The centre itself has no direction to project along, so the X axis stands in. Points inside
  // the ball are pushed out to the surface just as outer ones are pulled in.
  if (d == mlVector3D() || !d.NormaliseSafe()) d = mlVectorX;
  return m_centre + d * m_radius;
}

// ---------------------------------------------------------------------------

reAiQuad::reAiQuad() { Generate(mlVector3D(), mlVectorX, 1.0f, 1.0f); }

reAiQuad::reAiQuad(const mlVector3D& origin, const mlVector3D& direction, float width, float length) {
  Generate(origin, direction, width, length);
}

// The two offsets hold the parts of the Contains test that do not depend on the point. Writing
// m_origin, m_direction or m_width directly leaves them stale, so changes have to go through here.
void reAiQuad::Generate(const mlVector3D& origin, const mlVector3D& direction, float width, float length) {
  m_origin = origin;
  m_direction = direction;
  m_width = width;
  m_length = length;
  const float dx = direction.x, dy = direction.y;
  m_lateralOffset = 0.5f * width * (dx * dx + dy * dy) - (origin.x * dy - origin.y * dx);
  m_longitudinalOffset = -(origin.x * dx + origin.y * dy);
}

bool reAiQuad::Contains(const mlVector3D& p) const {
  const float dx = m_direction.x, dy = m_direction.y;
  // u is the distance from the left edge towards the right and v the distance from the rear edge
  // forwards. With origin (10, 0), direction (1, 0), width 4 and length 6 the offsets are 2 and
  // -10, so the point (12, 1) gives u = 1 and v = 2 and is inside.
  const float u = m_lateralOffset + (p.x * dy - p.y * dx);
  const float v = m_longitudinalOffset + (p.x * dx + p.y * dy);
  return u > 0.0f && u < m_width && v > 0.0f && v < m_length;
}

bool reAiQuad::LineCrossesRear(const mlVector3D& p, const mlVector3D& q) const {
  const float h = 0.5f * m_width;
  // r0 is the right end of the rear edge and r1 the left end, seen along the direction.
  const float r0x = m_origin.x + h * m_direction.y, r0y = m_origin.y - h * m_direction.x;
  const float r1x = m_origin.x - h * m_direction.y, r1y = m_origin.y + h * m_direction.x;
  const float ex = q.x - p.x, ey = q.y - p.y;
  const float fx = r1x - r0x, fy = r1y - r0y;
  const float gx = r0x - p.x, gy = r0y - p.y;
  const float det = ex * fy - ey * fx;
  // Zero when p to q runs parallel to the rear edge, when p equals q, or when the width is zero.
  // Crossings in either direction count, but merely touching with an end does not.
  if (det == 0.0f) return false;
  const float s = (gx * fy - gy * fx) / det;  // along p -> q
  const float r = (gx * ey - gy * ex) / det;  // along the rear edge
  return s > 0.0f && s < 1.0f && r > 0.0f && r < 1.0f;
}

void reAiQuad::Render() const {
  const mlVector3D d(m_direction.x, m_direction.y, 0.0f);
  const mlVector3D side(m_direction.y * 0.5f * m_width, -m_direction.x * 0.5f * m_width, 0.0f);
  const mlVector3D rearRight = m_origin + side, rearLeft = m_origin - side;
  const mlVector3D frontRight = rearRight + d * m_length, frontLeft = rearLeft + d * m_length;
  reAiDrawLine(rearRight, rearLeft, qlColorRed);
  reAiDrawLine(rearLeft, frontLeft, qlColorWhite);
  reAiDrawLine(frontLeft, frontRight, qlColorWhite);
  reAiDrawLine(frontRight, rearRight, qlColorWhite);
}

// ---------------------------------------------------------------------------

mlVector3D reAiUtility::QuaternionToForwardVector(const mlQuaternion& rotation) {
  mlVector3D v = rotation.TransformVector(mlVectorX);
  // Falls back to the X axis, the unrotated forward direction, when the rotated vector cannot be
  // normalised.
  if (!v.NormaliseSafe()) return mlVectorX;
  return v;
}

bool reAiUtility::LoopingPointsInRange(float a, float b, float r, float length) {
  // a and b are positions along a loop, both expected within 0 to length. The cases differ in
  // which end of the loop the window around b spills over.
  const float lo = b - r, hi = b + r;
  if (lo >= 0.0f && hi <= length) return std::fabs(b - a) < r;
  // With length 100, b = 5 and r = 10 the window is -5 to 15, so a matches below 15 or above 95.
  if (lo < 0.0f && hi <= length) return a < hi || a > length + lo;
  // With length 100, b = 95 and r = 10 the window is 85 to 105, so a matches above 85 or below 5.
  if (lo >= 0.0f && hi > length) return a < hi - length || a > lo;
  // The window spills over both ends and so covers the whole loop.
  return true;
}

// ---------------------------------------------------------------------------

int reAiFindSectorIndex(const reTrackSectorManager& sectors, const mlVector3D& point) {
  const mlVector2D p(point.x, point.y);
  int found = 0;
  // There is no early exit, so a later match overwrites an earlier one.
  for (int i = 0; i < sectors.SectorCount(); ++i)
    if (sectors.GetSector(i)->IsInSector(p)) found = i;
  return found;
}

// ---------------------------------------------------------------------------

reAiDataPartitionManager* reAiDataPartitionManager::s_instance = nullptr;

reAiDataPartitionManager::reAiDataPartitionManager(const zorString& name, const zorString& trackName)
    : m_raceline(nullptr) {
  s_instance = this;
  reRacelineDatabase* database = reRacelineDatabase::GetInstance();
  reAiTrackData* data = database ? database->GetTrackData(trackName) : nullptr;
  // A missing database and an unknown track name both end here.
  if (!data) zorFATAL("reAiDataPartitionManager -- no raceline data for %s\n", trackName.c_str());
  m_raceline = data->GetRaceline();
  Build(reTrackSectorManager::GetInstance());
}

reAiDataPartitionManager::reAiDataPartitionManager(reHermiteCurveGraph* raceline, reTrackSectorManager* sectors)
    : m_raceline(raceline) {
  s_instance = this;
  Build(sectors);
}

reAiDataPartitionManager::~reAiDataPartitionManager() {
  // A newer manager may have taken over s_instance, and destroying the older one must not clear
  // it.
  if (s_instance == this) s_instance = nullptr;
}

void reAiDataPartitionManager::CollectPartitions(const reHermiteCurveGraph& raceline,
                                                 const reTrackSectorManager& sectors,
                                                 std::vector<std::vector<int>>* out) {
  const int count = sectors.SectorCount();
  out->assign(size_t(count), std::vector<int>());
  // reAiFindSectorIndex returns 0 even without sectors, which would index into an empty list
  // below.
  if (count == 0) return;
  for (int ia = 0; ia < raceline.GetNumberOfNodes(); ++ia) {
    const reHermiteCurveGraphNode* a = raceline.GetNode(ia);
    for (const reHermiteCurveGraphNode* b : a->GetAdjacencyList()) {
      const int sa = reAiFindSectorIndex(sectors, a->m_point);
      const int sb = reAiFindSectorIndex(sectors, b->m_point);
      auto add = [&](int s) {
        std::vector<int>& p = (*out)[size_t(s)];
        // ia only rises, so a repeat from another edge of the same node can only be the last
        // entry.
        if (p.empty() || p.back() != ia) p.push_back(ia);
      };
      // An edge from sector 2 to sector 4 files its start node under 2, 3 and 4, so a car in
      // sector 3 finds it too. The start node is enough, because the search follows its outgoing
      // edges.
      if (sb >= sa) {
        for (int s = sa; s <= sb; ++s) add(s);
      } else {
        for (int s = sb; s < count; ++s) add(s);
        for (int s = 0; s <= sa; ++s) add(s);
      }
    }
  }
}

void reAiDataPartitionManager::Build(reTrackSectorManager* sectors) {
  m_partitions.clear();
  if (!sectors || !m_raceline) return;
  std::vector<std::vector<int>> lists;
  CollectPartitions(*m_raceline, *sectors, &lists);
  m_partitions.resize(lists.size());
  for (size_t s = 0; s < lists.size(); ++s) {
    // m_nodes is a fixed array, so a longer list has to stop here before the copy writes past its
    // end.
    if (lists[s].size() > size_t(reAiDataPartition::c_maxNodes))
      zorFATAL("reAiDataPartitionManager -- sector %d holds more than %d nodes (node %d)\n", int(s),
               reAiDataPartition::c_maxNodes, lists[s][size_t(reAiDataPartition::c_maxNodes)]);
    for (int node : lists[s]) m_partitions[s].m_nodes[m_partitions[s].m_count++] = node;
    sectors->GetSector(int(s))->m_partitionIndex = int(s);
  }
}

reHermiteCurveGraphIndex reAiDataPartitionManager::CalculateSplineTime(const reTrackSector* sector,
                                                                       const mlVector3D& point, int resolution,
                                                                       const reAiDriverStateBase* state) const {
  if (!sector || sector->m_partitionIndex < 0 || sector->m_partitionIndex >= GetPartitionCount())
    zorFATAL("CalculateSplineTime expected a valid track sector but did not receive one.\n");
  // This is a squared distance, so an edge about 1000 units away or farther is not taken and the
  // result stays as default-built.
  float best = 999999.875f;
  reHermiteCurveGraphIndex result;
  // A resolution of 10 samples each edge in steps of 0.1; values below 1 count as 1, which avoids
  // a division by zero.
  const float step = 1.0f / static_cast<float>(resolution < 1 ? 1 : resolution);
  const reAiDataPartition& p = m_partitions[size_t(sector->m_partitionIndex)];
  for (int i = 0; i < p.m_count; ++i)
    reAiNearestOnEdges(m_raceline->GetNode(p.m_nodes[i]), point, step, state, &best, &result);
  return result;
}
