/*
 * Works out ahead of the race what each track sector cannot see. Sectors and nodes are reduced to
 * flat four-point shapes with a top height, and each observer and target pair is tested against
 * the far clip distance and then against one wall at a time. The helpers at the end collect
 * sectors and subtree bounds from a loaded scene; the generator turns them into one master
 * database and one database per subtree. The tests err towards visible: a target counts as hidden
 * only when its whole shape is hidden from the observer's whole region.
 */
#include "racerender/RE_TrackOcclusionGenerator.h"

#include <algorithm>
#include <cmath>

#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_BoundingVolume.h"
#include "race/RE_TrackSector.h"

namespace {

struct reOcgPoint {
  double x, y;
};

// What a test sees of an observer region or a target: a convex point set in
// the ground plane and the heights it spans.
struct reOcgShape {
  reOcgPoint p[4];
  double top;
  // Derived from p by reOcgBound, so it must be computed again whenever the points change.
  reOcgPoint centre;  // a circle round the points, for the quick rejections
  double radius;
};

// Centres the circle on the mean of the points and reaches to the farthest one. It need not be the
// smallest circle, but it holds all four points, which is what the rejections rely on.
void reOcgBound(reOcgShape& s) {
  s.centre = reOcgPoint{0.25 * (s.p[0].x + s.p[1].x + s.p[2].x + s.p[3].x), 0.25 * (s.p[0].y + s.p[1].y + s.p[2].y + s.p[3].y)};
  s.radius = 0.0;
  for (const reOcgPoint& q : s.p)
    s.radius = std::max(s.radius, std::sqrt((q.x - s.centre.x) * (q.x - s.centre.x) + (q.y - s.centre.y) * (q.y - s.centre.y)));
}

struct reOcgWall {
  reOcgPoint a, b;
  double top;
};

// Least distance a corner must keep from a wall's line. It refuses shapes that touch the line and
// keeps the later division o / (o + t) away from zero.
const double c_ocgEpsilon = 1e-6;

double reOcgCross(reOcgPoint o, reOcgPoint a, reOcgPoint b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double reOcgPointSegmentDistance(reOcgPoint p, reOcgPoint a, reOcgPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  // Clamping keeps the nearest point on the segment. A segment of zero length has t = 0, which
  // gives the distance to a.
  t = std::min(1.0, std::max(0.0, t));
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

bool reOcgSegmentsCross(reOcgPoint a, reOcgPoint b, reOcgPoint c, reOcgPoint d) {
  const double d1 = reOcgCross(a, b, c), d2 = reOcgCross(a, b, d);
  const double d3 = reOcgCross(c, d, a), d4 = reOcgCross(c, d, b);
  if (d1 == 0.0 && d2 == 0.0)  // on one line: they meet where their extents overlap
    return std::max(std::min(a.x, b.x), std::min(c.x, d.x)) <= std::min(std::max(a.x, b.x), std::max(c.x, d.x)) &&
           std::max(std::min(a.y, b.y), std::min(c.y, d.y)) <= std::min(std::max(a.y, b.y), std::max(c.y, d.y));
  // Zero counts for either side, so segments that merely touch also cross.
  return ((d1 <= 0.0 && d2 >= 0.0) || (d1 >= 0.0 && d2 <= 0.0)) && ((d3 <= 0.0 && d4 >= 0.0) || (d3 >= 0.0 && d4 <= 0.0));
}

// Inside or on a convex quadrilateral of either winding.
bool reOcgInside(const reOcgShape& s, reOcgPoint p) {
  bool negative = false, positive = false;
  for (int i = 0; i < 4; ++i) {
    const double c = reOcgCross(s.p[i], s.p[(i + 1) % 4], p);
    if (c < 0.0) negative = true;
    if (c > 0.0) positive = true;
  }
  // A point on an edge gives a zero product and sets neither flag, so it counts as inside.
  return !(negative && positive);
}

// The least ground distance between two convex quadrilaterals.
double reOcgDistance(const reOcgShape& a, const reOcgShape& b) {
  // One corner of each is enough: if one shape lies wholly within the other, all its corners do,
  // and a partial overlap is caught by the edge crossings below.
  if (reOcgInside(a, b.p[0]) || reOcgInside(b, a.p[0])) return 0.0;
  double best = 1e300;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const reOcgPoint a0 = a.p[i], a1 = a.p[(i + 1) % 4], b0 = b.p[j], b1 = b.p[(j + 1) % 4];
      if (reOcgSegmentsCross(a0, a1, b0, b1)) return 0.0;
      // For shapes that do not overlap, the least distance is reached at a corner of one of them,
      // so corner against edge in both directions covers every case.
      best = std::min(best, reOcgPointSegmentDistance(a0, b0, b1));
      best = std::min(best, reOcgPointSegmentDistance(b0, a0, a1));
    }
  return best;
}

// Every sight line from the observer's region to the target's crosses the
// wall below its top. The ground-plane hull of both sets meets the wall's
// line in the span of the corner pairs' crossings, and the crossing's share
// of the way lies between the extremes the corners' distances give.
bool reOcgWallHides(const reOcgWall& w, const reOcgShape& observer, const reOcgShape& target) {
  const double wx = w.b.x - w.a.x, wy = w.b.y - w.a.y;
  const double len2 = wx * wx + wy * wy;
  if (len2 <= 0.0) return false;
  const double len = std::sqrt(len2);
  const double nx = -wy / len, ny = wx / len;
  // Both circles on one side of the wall's line: no sight line crosses it.
  const double co = (observer.centre.x - w.a.x) * nx + (observer.centre.y - w.a.y) * ny;
  const double ct = (target.centre.x - w.a.x) * nx + (target.centre.y - w.a.y) * ny;
  // Only a shortcut: such a pair would also fail the epsilon test below, after more work.
  if ((co > observer.radius && ct > target.radius) || (co < -observer.radius && ct < -target.radius)) return false;
  double dObs[4], dTgt[4];
  for (int i = 0; i < 4; ++i) {
    dObs[i] = (observer.p[i].x - w.a.x) * nx + (observer.p[i].y - w.a.y) * ny;
    dTgt[i] = (target.p[i].x - w.a.x) * nx + (target.p[i].y - w.a.y) * ny;
  }
  // Turns the signs so that the observer's distances are positive and the target's, negated, are
  // positive too. If the first corner lies exactly on the line, either sign fails the epsilon
  // test.
  const double side = dObs[0] > 0.0 ? 1.0 : -1.0;
  double oMin = 1e300, oMax = 0.0, tMin = 1e300, tMax = 0.0;
  for (int i = 0; i < 4; ++i) {
    const double o = dObs[i] * side, t = -dTgt[i] * side;
    if (o <= c_ocgEpsilon || t <= c_ocgEpsilon) return false;
    oMin = std::min(oMin, o);
    oMax = std::max(oMax, o);
    tMin = std::min(tMin, t);
    tMax = std::max(tMax, t);
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const double o = dObs[i] * side, t = -dTgt[j] * side;
      // Share of the way from observer to target at which the line meets the wall: distances 2 and
      // 6 give 2 / 8 = 0.25.
      const double f = o / (o + t);
      const double cx = observer.p[i].x + f * (target.p[j].x - observer.p[i].x);
      const double cy = observer.p[i].y + f * (target.p[j].y - observer.p[i].y);
      const double u = ((cx - w.a.x) * wx + (cy - w.a.y) * wy) / len2;
      // u runs from 0 at the wall's start to 1 at its end. One corner pair passing beside the wall
      // is enough to leave the target visible.
      if (u < 0.0 || u > 1.0) return false;
    }
  // With observer distances 2 to 4 and target distances 6 to 12, the share runs from 2 / 14 = 0.14
  // to 4 / 10 = 0.4. The height of the line between the two tops changes linearly with the share,
  // so checking both ends covers everything between.
  const double fMin = oMin / (oMin + tMax), fMax = oMax / (oMax + tMin);
  for (double f : {fMin, fMax})
    if (observer.top + f * (target.top - observer.top) > w.top) return false;
  return true;
}

// Also builds the target shape of a sector, with the car height in place of the camera height. The
// highest of the four corners stands for the whole sector, so a sloping sector is taken as level
// at its top.
reOcgShape reOcgObserver(const reOcclusionSector& s, float cameraHeight) {
  reOcgShape r;
  double top = -1e300;
  for (int i = 0; i < 4; ++i) {
    r.p[i] = reOcgPoint{s.corners[i].x, s.corners[i].y};
    top = std::max(top, double(s.heights[i]));
  }
  r.top = top + cameraHeight;
  reOcgBound(r);
  return r;
}

// Uses the square round the sphere and the sphere's highest point, which is larger than the sphere
// and so can only make a node harder to hide.
reOcgShape reOcgSphere(const reOcclusionNodeBounds& n) {
  const double r = n.radius;
  reOcgShape s;
  s.p[0] = reOcgPoint{n.centre.x - r, n.centre.y - r};
  s.p[1] = reOcgPoint{n.centre.x + r, n.centre.y - r};
  s.p[2] = reOcgPoint{n.centre.x + r, n.centre.y + r};
  s.p[3] = reOcgPoint{n.centre.x - r, n.centre.y + r};
  s.top = double(n.centre.z) + r;
  reOcgBound(s);
  return s;
}

// Joins corner 0 to 2 and corner 1 to 3. With corners running round the box these are its
// diagonals, so the walls stay inside the solid they stand for.
std::vector<reOcgWall> reOcgWalls(const std::vector<reOcclusionBox>& boxes) {
  std::vector<reOcgWall> walls;
  for (const reOcclusionBox& b : boxes)
    for (int d = 0; d < 2; ++d)
      walls.push_back(reOcgWall{reOcgPoint{b.corners[d].x, b.corners[d].y},
                                reOcgPoint{b.corners[d + 2].x, b.corners[d + 2].y}, b.top});
  return walls;
}

class reOcgTester {
 public:
  reOcgTester(const std::vector<reOcclusionBox>& boxes, const reTrackOcclusionSettings& settings)
      : m_walls(reOcgWalls(boxes)), m_farClip(settings.farClipDistance) {}

  // Walls are tried singly: a target that only two walls together would cover stays visible.
  // Distances are measured on the ground, which is never more than the true distance, so the far
  // clip test does not hide something within range.
  bool Hidden(const reOcgShape& observer, const reOcgShape& target) const {
    const double dx = observer.centre.x - target.centre.x, dy = observer.centre.y - target.centre.y;
    const double between = std::sqrt(dx * dx + dy * dy);
    if (between - observer.radius - target.radius > m_farClip) return true;  // every point farther
    // The exact distance is computed only when the circles leave the answer open. With centres 500
    // apart, radii 30 and 20 and a clip of 460, the circles allow 450 to 550, so the shapes
    // themselves must decide.
    if (between + observer.radius + target.radius > m_farClip && reOcgDistance(observer, target) > m_farClip)
      return true;
    for (const reOcgWall& w : m_walls)
      if (reOcgWallHides(w, observer, target)) return true;
    return false;
  }

 private:
  std::vector<reOcgWall> m_walls;
  double m_farClip;
};

// Lowest bit first: bit 10 is mask 4 in byte 1. The rows of reOcclusionVisibilityMap run the other
// way, highest bit first, so the two must not be mixed.
void reOcgSetBit(std::vector<uint8_t>& bits, int64_t bit) {
  bits[size_t(bit / 8)] = uint8_t(bits[size_t(bit / 8)] | (1u << (bit % 8)));
}

}  // namespace

// Bit a + n * b is set when sector a is hidden from observer sector b, the numbering
// ComputeSectorOcclusionMapBitNumber uses. Positions in the vector therefore have to agree with
// the sectors' m_index. The size is rounded up: 5 sectors need 25 bits, thus 4 bytes.
std::vector<uint8_t> reGenerateSectorOcclusionMap(const std::vector<reOcclusionSector>& sectors,
                                                  const std::vector<reOcclusionBox>& boxes,
                                                  const reTrackOcclusionSettings& settings) {
  const int n = int(sectors.size());
  std::vector<uint8_t> map(size_t((int64_t(n) * n + 7) / 8), 0);
  const reOcgTester tester(boxes, settings);
  std::vector<reOcgShape> observers, targets;
  for (const reOcclusionSector& s : sectors) {
    // Observers are raised by the camera height and targets by the car height, so the map need not
    // be symmetric and both directions are tested.
    observers.push_back(reOcgObserver(s, settings.maxCameraHeight));
    targets.push_back(reOcgObserver(s, settings.maxCarHeight));
  }
  for (int b = 0; b < n; ++b)
    for (int a = 0; a < n; ++a)
      if (a != b && tester.Hidden(observers[size_t(b)], targets[size_t(a)])) reOcgSetBit(map, a + int64_t(n) * b);
  return map;
}

reTrackOcclusionGenerated reGenerateTrackOcclusion(const std::vector<reOcclusionSector>& sectors,
                                                   const std::vector<reOcclusionBox>& boxes,
                                                   const std::vector<reOcclusionSubtree>& subtrees,
                                                   const reTrackOcclusionSettings& settings) {
  const int n = int(sectors.size());
  reTrackOcclusionGenerated out;
  out.master = new reTrackOcclusionMasterDatabase;
  reTrackOcclusionMasterDatabase& master = *out.master;
  // Setup has to come first, because it sizes the counts that are incremented below.
  master.Setup(n);
  master.SectorMap() = reGenerateSectorOcclusionMap(sectors, boxes, settings);
  master.m_maxCameraHeight = settings.maxCameraHeight;
  master.m_maxCarHeight = settings.maxCarHeight;
  for (const reOcclusionBox& b : boxes)
    for (int d = 0; d < 2; ++d) {
      reOccluder o;
      // Marks the heights as stored; otherwise both tops would be taken as 100.
      o.m_flagB = 1;
      o.m_first = mlVector3D(b.corners[d].x, b.corners[d].y, b.top);
      o.m_second = mlVector3D(b.corners[d + 2].x, b.corners[d + 2].y, b.top);
      master.Occluders().push_back(o);
    }
  for (int b = 0; b < n; ++b)
    for (int a = 0; a < n; ++a) {
      const int64_t bit = a + int64_t(n) * b;
      // Counts the sectors hidden from observer b.
      if ((master.SectorMap()[size_t(bit / 8)] >> (bit % 8)) & 1) ++master.Counts()[size_t(b)].third;
    }

  const reOcgTester tester(boxes, settings);
  std::vector<reOcgShape> observers;
  for (const reOcclusionSector& s : sectors) observers.push_back(reOcgObserver(s, settings.maxCameraHeight));

  for (const reOcclusionSubtree& subtree : subtrees) {
    const int count = int(subtree.nodes.size());
    // hidden[j * n + s]: node j hidden with its subtree from sector s, left
    // out below a node already hidden from s.
    std::vector<uint8_t> hidden(size_t(count) * size_t(n), 0);
    // Last node index covered by a hidden subtree, per sector; -1 means none yet. This needs the
    // nodes in traversal order, with descendants directly after their ancestor. If node 3 with 4
    // descendants is hidden, the value becomes 7 and testing resumes at node 8.
    std::vector<int> coveredTo(size_t(n), -1);
    std::vector<int32_t> listed;
    for (int j = 0; j < count; ++j) {
      const reOcclusionNodeBounds& node = subtree.nodes[size_t(j)];
      const bool testable = node.occludable && node.radius >= 0.0f && node.radius < qlBoundingVolume::c_infiniteRadius;
      // Built for untestable nodes as well, but not used for them.
      const reOcgShape target = reOcgSphere(node);
      bool any = false;
      for (int s = 0; s < n; ++s) {
        if (j <= coveredTo[size_t(s)] || !testable) continue;
        if (tester.Hidden(observers[size_t(s)], target)) {
          hidden[size_t(j) * size_t(n) + size_t(s)] = 1;
          coveredTo[size_t(s)] = j + std::max(0, node.descendants);
          any = true;
        }
      }
      // Stored node numbers start at 1, so the first node below the parent is written as 1, not 0.
      if (any) listed.push_back(j + 1);
    }
    // Created even when nothing is listed, which keeps databases in step with subtrees by
    // position.
    reTrackOcclusionDatabase* db = new reTrackOcclusionDatabase;
    db->Setup(n, listed);
    for (size_t k = 0; k < listed.size(); ++k) {
      const int j = listed[k] - 1;
      for (int s = 0; s < n; ++s)
        if (hidden[size_t(j) * size_t(n) + size_t(s)]) {
          // The bit is addressed by the position k in the list, not by the node number. Only the
          // bit for the whole subtree is set, so the master's alone counts stay at the zero Setup
          // gave them.
          db->SetNodeOcclusionBit(int(k), s, true);
          ++master.Counts()[size_t(s)].withChildren;
        }
    }
    out.databases.push_back(db);
  }
  return out;
}

// Keeps the manager's order, since a sector's position becomes its number in the generated maps.
std::vector<reOcclusionSector> reOcclusionSectorsOf(const reTrackSectorManager& manager) {
  std::vector<reOcclusionSector> out;
  for (const reTrackSector* s : manager.Sectors()) {
    reOcclusionSector o;
    for (int i = 0; i < 4; ++i) {
      o.corners[i] = s->m_vertices[i];
      o.heights[i] = s->m_heights[i];
    }
    out.push_back(o);
  }
  return out;
}

// Lists the nodes below the parent, without the parent itself, in the traversal order the
// generator's skipping depends on.
reOcclusionSubtree reOcclusionSubtreeOf(const qlSceneNode& parent) {
  reOcclusionSubtree out;
  const bool parentKept = parent.HasAttributes(reOcclusionAttribute_DontOcclude);
  for (const qlSceneNode* n = qlSceneUtil::GetNextInTreeTraversal(&parent, &parent); n;
       n = qlSceneUtil::GetNextInTreeTraversal(&parent, n)) {
    const qlBoundingVolume& v = n->GetBoundingVolumeTree();
    reOcclusionNodeBounds b;
    b.centre = v.GetSphereCentre();
    // A volume that is not a sphere gets a negative radius, which the generator treats as
    // untestable, so the node is not hidden on its own account.
    b.radius = v.IsSphere() ? v.GetSphereRadius() : -1.0f;
    b.descendants = GetNodeDescendentCount(n);
    bool kept = parentKept;
    // DontOcclude is inherited: it counts on the node or on any ancestor up to and including the
    // parent, whose flag was read beforehand.
    for (const qlSceneNode* a = n; a && a != &parent && !kept; a = a->GetParent())
      kept = a->HasAttributes(reOcclusionAttribute_DontOcclude);
    // AncestorOfUnoccluded is looked up on the node alone. Hiding that node would take a kept
    // descendant with it, but its other descendants may still be hidden.
    b.occludable = !kept && !n->HasAttributes(reOcclusionAttribute_AncestorOfUnoccluded);
    out.nodes.push_back(b);
  }
  return out;
}

std::string reOcclusionNodeBytes(qlSceneNode& node, bool binary) { return qlSceneFileWrite(node, binary); }
