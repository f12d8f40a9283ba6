/*
 * Decides whether two moving shapes touch during a step and fills in point, normal, depth and
 * time. Test and TestPaths order the two by model type, pick a routine from a table and flip the
 * result if they had swapped the pair, so the caller sees it from its own first shape. The
 * routines work on the path, scale and result members that these two set up. Several reject early
 * on bounding spheres and use CalculateNormaliseDir for shapes that already overlap.
 */
#include <cmath>

#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionTestCase.h"

namespace {

const float c_pairMaxFloat = 3.4028235e37f;

mlVector3D PairScale(const mlVector3D& a, const mlVector3D& b) { return mlVector3D(a.x * b.x, a.y * b.y, a.z * b.z); }

const plCollisionModelCylinder& Cylinder(const plCollisionModel* m) {
  return *static_cast<const plCollisionModelCylinder*>(m);
}

// The line on P's side nearest to Q, rim to rim.
void FacingEdge(mlVector3D& start, mlVector3D& end, mlVector3D& r, const plCollisionModelCylinder& p,
                const plCollisionModelCylinder& q) {
  const mlVector3D& axis = p.GetAxis();
  const mlVector3D d = q.GetCenter() - p.GetCenter();
  // Taking out the part along the axis leaves the sideways direction from P to Q. With axis z, an
  // offset of (3, 0, 4) becomes (3, 0, 0), then (1, 0, 0).
  r = d - axis * (d * axis);
  r.NormaliseSafe();
  start = p.GetCenter() + r * p.GetCylinderRadius() - axis * p.GetHalfHeight();
  end = start + axis * (2.0f * p.GetHalfHeight());
}

bool EdgeMidPointInside(mlVector3D& m, mlVector3D& r, const plCollisionModelCylinder& p,
                        const plCollisionModelCylinder& q) {
  mlVector3D start, end;
  FacingEdge(start, end, r, p, q);
  plLineIntersectionResult hit;
  if (!q.GetLineIntersection(hit, start, end)) return false;
  // Middle of the stretch inside Q: entry 0.5 and exit 1 give 0.75. The clamp keeps the point on
  // the edge if the stretch runs past its ends.
  float t = 0.5f * (hit.m_entry + hit.m_exit);
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  m = start + (end - start) * t;
  return true;
}

}  // namespace

// Indexed by 4 * type of A + type of B, where A's type is not the higher one: box against cylinder
// is 4 * 2 + 3 = 11. Entries 5 to 7 test a polytope against a polytope, box or cylinder by their
// spheres.
plCollisionTestCase::TestFunction plCollisionTestCase::s_testFunctionArray[17] = {
    &plCollisionTestCase::SphereSphereTests,     &plCollisionTestCase::SpherePolytopeTests,
    &plCollisionTestCase::SphereBoxTests,        &plCollisionTestCase::SphereCylinderTests,
    &plCollisionTestCase::DummyFunction,         &plCollisionTestCase::SphereSphereTests,
    &plCollisionTestCase::SphereSphereTests,     &plCollisionTestCase::SphereSphereTests,
    &plCollisionTestCase::DummyFunction,         &plCollisionTestCase::DummyFunction,
    &plCollisionTestCase::BoxBoxTest,            &plCollisionTestCase::BoxCylinderTests,
    &plCollisionTestCase::DummyFunction,         &plCollisionTestCase::DummyFunction,
    &plCollisionTestCase::DummyFunction,         &plCollisionTestCase::CylinderCylinderTests,
    &plCollisionTestCase::DummyFunction};

plCollisionTestCase::plCollisionTestCase()
    : m_entityA(nullptr), m_entityB(nullptr), m_pathA(nullptr), m_pathB(nullptr), m_cache(nullptr) {
  m_result.Clear();
}

bool plCollisionTestCase::Test(const plCollisionEntity* a, const plCollisionEntity* b, int& cache) {
  m_entityA = a;
  m_entityB = b;
  const bool swapped = a->GetPath()->GetSourceModel()->GetType() > b->GetPath()->GetSourceModel()->GetType();
  if (swapped) {
    m_entityA = b;
    m_entityB = a;
  }
  m_pathA = m_entityA->GetPath();
  m_pathB = m_entityB->GetPath();
  m_scaleA = m_entityA->GetMaterial()->GetNormaliseDirectionScale();
  m_scaleB = m_entityB->GetMaterial()->GetNormaliseDirectionScale();
  m_cache = &cache;
  const int index = m_pathA->GetSourceModel()->GetType() * 4 + m_pathB->GetSourceModel()->GetType();
  const bool hit = (this->*s_testFunctionArray[index])();
  if (hit && swapped) m_result.Flip();
  return hit;
}

bool plCollisionTestCase::TestPaths(const plCollisionModelPath* a, const plCollisionModelPath* b,
                                    const mlVector3D& scaleA, const mlVector3D& scaleB, int& cache) {
  const bool swapped = a->GetSourceModel()->GetType() > b->GetSourceModel()->GetType();
  // There are no entities here, so the routines must work from the paths and scales alone.
  m_entityA = m_entityB = nullptr;
  m_pathA = swapped ? b : a;
  m_pathB = swapped ? a : b;
  m_scaleA = swapped ? scaleB : scaleA;
  m_scaleB = swapped ? scaleA : scaleB;
  m_cache = &cache;
  const int index = m_pathA->GetSourceModel()->GetType() * 4 + m_pathB->GetSourceModel()->GetType();
  const bool hit = (this->*s_testFunctionArray[index])();
  if (hit && swapped) m_result.Flip();
  return hit;
}

// The push direction for overlapping shapes runs from B's centre to A's at the start of the step.
// A zero in either scale removes that axis, and if nothing is left the x axis is used.
void plCollisionTestCase::CalculateNormaliseDir() {
  mlVector3D d = m_pathA->GetModelT0()->GetCenter() - m_pathB->GetModelT0()->GetCenter();
  d = PairScale(PairScale(d, m_scaleA), m_scaleB);
  if (!d.NormaliseSafe() || d.MagnitudeSquared() == 0.0f) d = mlVector3D(1.0f, 0.0f, 0.0f);
  m_normaliseDir = d;
}

// Returns true when the enclosing spheres stay apart for the whole step, by solving for the times
// at which the centres are r apart. An offset going from 5 to 3 with r = 1 gives a first time of
// 2, past the step's end, so true.
bool plCollisionTestCase::SphereEarlyOut() {
  const float r = m_pathA->GetSourceModel()->GetRadius() + m_pathB->GetSourceModel()->GetRadius();
  const mlVector3D p0 = m_pathB->GetModelT0()->GetCenter() - m_pathA->GetModelT0()->GetCenter();
  const mlVector3D p1 = m_pathB->GetModelT1()->GetCenter() - m_pathA->GetModelT1()->GetCenter();
  const mlVector3D d = p1 - p0;
  const float a = d.MagnitudeSquared();
  if (a < 1e-6f && p1.MagnitudeSquared() < r * r) return false;
  if (a == 0.0f) return true;
  const float b = 2.0f * (d * p0);
  const float c = p0.MagnitudeSquared() - r * r;
  const float disc = b * b - 4.0f * a * c;
  if (disc < 0.0f) return true;
  const float root = std::sqrt(disc);
  if ((-b - root) * 0.5f / a > 1.0f) return true;
  return (-b + root) * 0.5f / a < 0.0f;
}

// Treats A as a sphere and moves B's planes out by its radius, so that a point is swept against
// flat faces. Near edges and corners this reaches a little further than the true rounded shape.
bool plCollisionTestCase::PlanesTest(int planeCount, float crossingSlack) {
  if (SphereEarlyOut()) return false;
  const plCollisionModel* a0 = m_pathA->GetModelT0();
  const plCollisionModel* a1 = m_pathA->GetModelT1();
  const plCollisionModel* b0 = m_pathB->GetModelT0();
  const plCollisionModel* b1 = m_pathB->GetModelT1();
  if (planeCount > 100) planeCount = 100;
  float d0[100], d1[100];
  mlVector3D n1[100];
  for (int i = 0; i < planeCount; ++i) {
    // Copies, because a box hands out its planes from a small ring of records that later calls
    // overwrite.
    const plCollisionPlane p0 = b0->GetPlane(i);
    const plCollisionPlane p1 = b1->GetPlane(i);
    d0[i] = a0->GetCenter() * p0.m_normal - p0.m_distance - a0->GetRadius();
    d1[i] = a1->GetCenter() * p1.m_normal - p1.m_distance - a1->GetRadius();
    n1[i] = p1.m_normal;
    if (d0[i] > 0.0f && d1[i] > 0.0f) return false;
  }
  int best = -1;
  float tBest = 2.0f;
  for (int i = 0; i < planeCount; ++i) {
    if (!(d1[i] <= 0.0f) || std::fabs(d0[i] - d1[i]) < 1e-5f) continue;
    // Distances of 3 before and -1 after cross at 3 / 4 = 0.75. The check above has ruled out
    // dividing by almost nothing.
    const float t = d0[i] / (d0[i] - d1[i]);
    if (t < 0.0f || t > 1.0f) continue;
    // At that moment the centre must also be behind the other planes, or it crossed beside the
    // face.
    bool inside = true;
    for (int j = 0; j < planeCount && inside; ++j)
      if (j != i && (1.0f - t) * d0[j] + t * d1[j] > crossingSlack) inside = false;
    if (inside && t < tBest) {
      best = i;
      tBest = t;
    }
  }
  if (best >= 0) {
    const mlVector3D pos = mlInterpolate(tBest, a0->GetCenter(), a1->GetCenter());
    // Depth is the distance behind the plane at the step's end plus 0.01: d1 = -1 gives 1.01.
    m_result.SetCollisionResults(pos, n1[best], 0.01f - d1[best], tBest);
    return true;
  }
  for (int j = 0; j < planeCount; ++j)
    if (d1[j] > 0.0f) return false;
  CalculateNormaliseDir();
  float depth = c_pairMaxFloat;
  for (int j = 0; j < planeCount; ++j) {
    // Distance along the push direction to leave through this plane: 0.5 behind it with a dot
    // product of 0.5 makes 1. Planes faced away from give a negative value and parallel ones
    // infinity or NaN, which the next test rejects.
    const float v = -d1[j] / (m_normaliseDir * n1[j]);
    if (v >= 0.0f && v < depth) depth = v;
  }
  m_result.SetCollisionResults(a1->GetCenter(), m_normaliseDir, depth, 0.0f);
  return true;
}

bool plCollisionTestCase::SphereBoxTests() { return PlanesTest(m_pathB->GetModelT0()->GetPlaneCount(), 0.0f); }

bool plCollisionTestCase::SpherePolytopeTests() { return PlanesTest(m_pathB->GetModelT0()->GetPlaneCount(), 0.0001f); }

// The cylinder takes the sphere's part, with its enclosing radius, and the result is flipped back
// to the box's view. The members stay swapped on return.
bool plCollisionTestCase::BoxCylinderTests() {
  const plCollisionEntity* e = m_entityA;
  m_entityA = m_entityB;
  m_entityB = e;
  const plCollisionModelPath* p = m_pathA;
  m_pathA = m_pathB;
  m_pathB = p;
  const mlVector3D s = m_scaleA;
  m_scaleA = m_scaleB;
  m_scaleB = s;
  if (!SphereBoxTests()) return false;
  m_result.Flip();
  return true;
}

bool plCollisionTestCase::CylinderCylinderTests() {
  if (SphereEarlyOut()) return false;
  const plCollisionModelCylinder& a1 = Cylinder(m_pathA->GetModelT1());
  const plCollisionModelCylinder& b1 = Cylinder(m_pathB->GetModelT1());
  const mlVector3D rel = (a1.GetCenter() - m_pathA->GetModelT0()->GetCenter()) -
                         (b1.GetCenter() - m_pathB->GetModelT0()->GetCenter());
  m_result.Clear();
  CylinderEdgeVolumeTestDynamic(m_result, a1, b1, rel);
  // The second pass overwrites the result if its contact is no later than the first one's. Its
  // view is from B, hence the flip.
  if (CylinderEdgeVolumeTestDynamic(m_result, b1, a1, -rel)) m_result.Flip();
  if (m_result.m_time < 1.0f) return true;
  CalculateNormaliseDir();
  const mlVector3D n = m_normaliseDir;
  float depth = 0.0f;
  mlVector3D point;
  // Both passes share depth and point, so the deeper of the two wins.
  CylinderEdgeVolumeTest(depth, point, a1, b1, n);
  CylinderEdgeVolumeTest(depth, point, b1, a1, -n);
  if (depth <= 0.0f) return false;
  m_result.SetCollisionResults(point, n, depth, 0.0f);
  return true;
}

void CylinderEdgeVolumeTest(float& depth, mlVector3D& point, const plCollisionModelCylinder& p,
                            const plCollisionModelCylinder& q, const mlVector3D& dir) {
  mlVector3D m, r;
  if (!EdgeMidPointInside(m, r, p, q)) return;
  plLineIntersectionResult out;
  // The exit is measured in lengths of dir, so with a unit dir it is the distance p must move to
  // free this point.
  if (!q.GetLineIntersection(out, m, m + dir)) return;
  if (depth < out.m_exit) {
    depth = out.m_exit;
    point = m;
  }
}

bool CylinderEdgeVolumeTestDynamic(plCollisionTestResult& result, const plCollisionModelCylinder& p,
                                   const plCollisionModelCylinder& q, const mlVector3D& rel) {
  mlVector3D m, r;
  if (!EdgeMidPointInside(m, r, p, q)) return false;
  plLineIntersectionResult hit;
  // Traces the point's path relative to q over the step, with q at its final place.
  if (!q.GetLineIntersection(hit, m - rel, m)) return false;
  const float t = hit.m_entry;
  if (t < 0.0f || t > result.m_time) return false;
  // Motion left after the contact, along r: t = 0.25 and r * rel = 2 leave 1.5. Zero or less means
  // the shapes are sliding or parting.
  const float depth = (1.0f - t) * (r * rel);
  if (depth <= 0.0f) return false;
  result.SetCollisionResults(m, -r, depth, t);
  return true;
}

bool plCollisionTestCase::SphereSphereTests() {
  const plCollisionModel* a0 = m_pathA->GetModelT0();
  const plCollisionModel* a1 = m_pathA->GetModelT1();
  const plCollisionModel* b0 = m_pathB->GetModelT0();
  const plCollisionModel* b1 = m_pathB->GetModelT1();
  const float r = m_pathA->GetSourceModel()->GetRadius() + m_pathB->GetSourceModel()->GetRadius();
  const mlVector3D p0 = b0->GetCenter() - a0->GetCenter();
  const mlVector3D p1 = b1->GetCenter() - a1->GetCenter();
  const mlVector3D d = p1 - p0;
  const float c = p0.MagnitudeSquared() - r * r;
  if (c < 0.0f) {
    // Overlapping at the start of the step: pushed apart by what still
    // overlaps at its end, A away from B.
    const float depth = r - p1.Magnitude() + 0.01f;
    if (!(depth > 0.0f)) return false;
    mlVector3D n = a1->GetCenter() - b1->GetCenter();
    if (!n.NormaliseSafe() || n.MagnitudeSquared() == 0.0f) {
      CalculateNormaliseDir();
      n = m_normaliseDir;
    }
    m_result.SetCollisionResults((a1->GetCenter() + b1->GetCenter()) * 0.5f, n, depth, 0.0f);
    return true;
  }
  // Solves for the time at which the centres are r apart. An offset going from 4 to 0 with r = 2
  // gives b = -32, c = 12, a root of 16 and t0 = 0.5.
  const float b = 2.0f * (d * p0);
  const float disc = b * b - 4.0f * d.MagnitudeSquared() * c;
  if (disc < 0.0f) return false;
  const float a = d.MagnitudeSquared() > 1e-6f ? d.MagnitudeSquared() : 1e-6f;
  const float root = std::sqrt(disc);
  const float t0 = (-b - root) * 0.5f / a;
  if (t0 > 1.0f) return false;
  if (t0 >= 0.0f) {
    const mlVector3D ca = mlInterpolate(t0, a0->GetCenter(), a1->GetCenter());
    const mlVector3D cb = mlInterpolate(t0, b0->GetCenter(), b1->GetCenter());
    mlVector3D n = ca - cb;
    n.NormaliseSafe();
    m_result.SetCollisionResults((ca + cb) * 0.5f, n, (1.0f - t0) * d.Magnitude() + 0.01f, 0.0f);
    return true;
  }
  // t0 < 0 with c >= 0: the spheres met only before the step.
  return false;
}

bool plCollisionTestCase::SphereCylinderTests() {
  if (SphereEarlyOut()) return false;
  const plCollisionModel* a0 = m_pathA->GetModelT0();
  const plCollisionModel* a1 = m_pathA->GetModelT1();
  const plCollisionModelCylinder& b0 = Cylinder(m_pathB->GetModelT0());
  const plCollisionModelCylinder& b1 = Cylinder(m_pathB->GetModelT1());
  const float sr = a1->GetRadius();
  // The cylinder is held at its end pose and the sphere carries the relative motion.
  const mlVector3D rel = (a1->GetCenter() - a0->GetCenter()) - (b1.GetCenter() - b0.GetCenter());
  plLineIntersectionResult hit;
  if (!b1.GetSweptSphereIntersection(hit, a1->GetCenter() - rel, a1->GetCenter(), sr)) return false;
  const float t = hit.m_entry;
  if (t <= 0.0f) return false;
  const mlVector3D s = mlInterpolate(t, a0->GetCenter(), a1->GetCenter());
  const mlVector3D c = mlInterpolate(t, b0.GetCenter(), b1.GetCenter());
  const mlVector3D& axis = b1.GetAxis();
  const mlVector3D d = s - c;
  const float h = d * axis;
  mlVector3D n, point;
  // Chooses side or cap by the height of the sphere's centre. A cap contact lies at half-height
  // plus sr; 0.499 puts the limit just under it, so rounding does not make it a side contact.
  // Half-height 2 and sr 1 give 2.996 against 3.
  if (std::fabs(h) < sr + 0.499f * (2.0f * b1.GetHalfHeight())) {
    n = d - axis * h;
    n.NormaliseSafe();
    point = c + n * b1.GetCylinderRadius();
  } else {
    n = h < 0.0f ? -axis : axis;
    point = c + n * b1.GetHalfHeight();
  }
  // How far the current sphere reaches past the contact plane.
  const float depth = sr - (a1->GetCenter() - point) * n;
  // By the end of the step the sphere may have moved off the contact plane again.
  if (depth <= 0.0f) return false;
  m_result.SetCollisionResults(point, n, depth, t);
  return true;
}
