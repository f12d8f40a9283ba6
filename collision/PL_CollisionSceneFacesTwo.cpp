/*
 * Answers ray, moving-sphere and moving-box queries against one-sided triangles indexed by a grid.
 * A query walks the grid cells its path covers, and each cell list holds face numbers counted from
 * 1 and ended by 0. The lists are kept in rising order of lowest height, so a walk can stop at the
 * first face above the path; they must be sorted again whenever faces are replaced or read. Sphere
 * and box queries also stamp the faces they meet, so that one listed in several cells is handled
 * once. Rays and spheres write the contact of a single face, while a box gathers its candidates
 * first and reports one combined push.
 */
#include "collision/PL_CollisionSceneFacesTwo.h"

#include <cmath>
#include <vector>

#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionScene.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

namespace {

// Start value for minimum searches and the open ends of the contact time interval.
const float c_faceTwoMaxFloat = 3.4028235e37f;
// Gap added to sphere contact depths and box pushes, so that a resolved shape ends slightly clear
// of the face instead of touching it.
const float c_skin = 0.01f;

// The order x, y, z and the line break are part of the file layout, for reading and writing alike.
void SerialiseCorner(bqSerialiser& s, mlVector3D& v) {
  s.Serialise(v.x);
  s.Serialise(v.y);
  s.Serialise(v.z);
  s.TextNewLine();
}

// Sort predicate for the grid lists, with the face array as context. List entries count from 1
// because 0 ends a list, hence the - 1.
bool FaceTwoLowerIsGreater(void* context, uint16_t a, uint16_t b) {
  const plCollisionFaceTwo* faces = static_cast<const plCollisionFaceTwo*>(context);
  return faces[a - 1].m_lowestHeight > faces[b - 1].m_lowestHeight;
}

// Context handed through the grid's void pointer to FaceTwoRayCell. top is the higher z of the two
// segment ends.
struct FaceTwoRayWalk {
  const plCollisionFaceTwo* faces;
  const plCollisionSceneGrid* grid;
  plSceneIntersectionResult* result;
  mlVector3D start, motion;
  float top;
};

// Rays use no stamp: a face listed in two cells is tested twice, which gives the same fraction and
// contact again.
void FaceTwoRayCell(void* context, int ix, int iy) {
  FaceTwoRayWalk& w = *static_cast<FaceTwoRayWalk*>(context);
  for (const uint16_t* e = w.grid->GetList(ix, iy); *e; ++e) {
    const plCollisionFaceTwo& face = w.faces[*e - 1];
    // The list rises by lowest height, so every later face also lies wholly above the segment.
    if (face.m_lowestHeight > w.top) break;
    face.TestRay(*w.result, w.start, w.motion);
  }
}

// A box's reach along an axis.
float Reach(const plCollisionFaceTwo::Box& box, const mlVector3D& axis) {
  // Sums the half extents projected on the axis. Half extents (1, 2, 3) on world axes reach 3
  // along z. The axis need not be unit length; the reach scales with it.
  float r = 0.0f;
  for (int i = 0; i < 3; ++i) r += box.m_halfExtents[i] * std::fabs(axis * box.m_axes[i]);
  return r;
}

// The 13 separating-axis tests of a triangle against a box moving by v.
bool Separated(const plCollisionFaceTwo& f, const plCollisionFaceTwo::Box& box, const mlVector3D& v,
               float& tFirst, float& tLast) {
  // Each axis narrows the same interval tFirst..tLast, and one axis that empties it proves there
  // is no contact. The caller must pass in a wide open interval.
  const mlVector3D* corners[3] = {&f.m_v1, &f.m_v2, &f.m_v3};
  auto test = [&](const mlVector3D& axis, bool faceNormal) {
    float uMin, uMax;
    if (faceNormal) {
      // All three corners project to the plane distance on the face's own normal, so the
      // triangle's span is a single value.
      uMin = uMax = f.m_distance;
    } else {
      uMin = uMax = *corners[0] * axis;
      for (int i = 1; i < 3; ++i) {
        const float d = *corners[i] * axis;
        if (d < uMin) uMin = d;
        if (d > uMax) uMax = d;
      }
    }
    const float c = box.m_centre * axis;
    const float r = Reach(box, axis);
    // Cross-product axes are not normalised. Spans and speed scale alike, so the times stay
    // comparable between axes. Parallel edges give a zero axis, where everything projects to 0 and
    // NoIntersect leaves the interval alone.
    return NoIntersect(axis * v, uMin, uMax, c - r, c + r, tFirst, tLast);
  };
  if (test(f.m_normal, true)) return true;
  for (int i = 0; i < 3; ++i)
    if (test(box.m_axes[i], false)) return true;
  const mlVector3D e0 = f.m_v2 - f.m_v1;
  const mlVector3D e1 = f.m_v3 - f.m_v1;
  const mlVector3D edges[3] = {e0, e1, e1 - e0};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i)
      if (test(mlVectorCross(edges[k], box.m_axes[i]), false)) return true;
  return false;
}

}  // namespace

// Hides the base class's counter of the same name. Faces start with stamp 0 and a query raises the
// counter before comparing, so fresh faces count as unvisited.
int plCollisionSceneFaceDataTwo::s_testStamp = 0;

// --- geometry

void GetClosestPointOnLine(mlVector3D& out, const mlVector3D& p0, const mlVector3D& p1, const mlVector3D& x) {
  const mlVector3D d = p1 - p0;
  // Position along the segment, 0 at p0 and 1 at p1, clamped below. From (0,0,0) to (4,0,0) with x
  // = (1,3,0), t = 4 / 16 = 0.25 and the answer is (1,0,0). Coincident ends give 0 / 0; both
  // comparisons then fail and p1, the same point, is returned.
  const float t = (d * (x - p0)) / d.MagnitudeSquared();
  if (t <= 0.0f)
    out = p0;
  else if (t <= 1.0f)
    out = p0 + d * t;
  else
    out = p1;
}

float RayIntersectSphere(const mlVector3D& origin, const mlVector3D& direction, const mlVector3D& centre, float r) {
  // direction must have unit length, as the answer is a distance along it. With the centre 5 ahead
  // and r = 2, c = 5, disc = 4 and the near hit is at 3. A miss or a graze answers -1; a start
  // inside the sphere also gives a negative value, so callers reject anything below 0.
  const mlVector3D l = centre - origin;
  const float c = l * direction;
  const float disc = r * r - (l.MagnitudeSquared() - c * c);
  if (disc <= 0.0f) return -1.0f;
  return c - std::sqrt(disc);
}

bool NoIntersect(float speed, float uMin, float uMax, float vMin, float vMax, float& tFirst, float& tLast) {
  // Span v moves at speed towards the resting span u; the times at which they meet and part narrow
  // tFirst..tLast. With v = 0..1, u = 3..3 and speed 4, they meet at 2 / 4 = 0.5 and part at 3 / 4
  // = 0.75. g is infinite at speed 0, but each such path returns before using it.
  const float g = 1.0f / speed;
  if (vMax < uMin) {
    // v lies below u, so only a positive speed can close the gap.
    if (speed <= 0.0f) return true;
    const float a = (uMin - vMax) * g, b = (uMax - vMin) * g;
    if (a > tFirst) tFirst = a;
    if (b < tLast) tLast = b;
  } else if (uMax < vMin) {
    if (speed >= 0.0f) return true;
    const float a = (uMax - vMin) * g, b = (uMin - vMax) * g;
    if (a > tFirst) tFirst = a;
    if (b < tLast) tLast = b;
  } else if (speed > 0.0f) {
    const float a = (uMin - vMax) * g, b = (uMax - vMin) * g;
    if (a > tFirst) tFirst = a;
    if (b < tLast) tLast = b;
  } else if (speed < 0.0f) {
    const float a = (uMax - vMin) * g, b = (uMin - vMax) * g;
    if (a > tFirst) tFirst = a;
    if (b < tLast) tLast = b;
  } else {
    // Overlapping and at rest on this axis: they stay together throughout, so the interval is not
    // narrowed.
    return false;
  }
  return tFirst > tLast;
}

bool plCollisionFaceTwo::IsIgnored() const {
  // A face without a material is never ignored.
  return m_material && (uint32_t(m_material->m_surfaceType) & plCollisionScene::s_geometryIgnoreMask) != 0;
}

bool plCollisionFaceTwo::IsPointInTriangle(const mlVector3D& x) const {
  // Corners run clockwise seen from the front, so an inside point gives a negative product at all
  // three edges. The comparisons are strict: a point exactly on an edge counts as outside.
  return mlVectorCross(m_v2 - m_v1, x - m_v1) * m_normal < 0.0f &&
         mlVectorCross(m_v3 - m_v2, x - m_v2) * m_normal < 0.0f &&
         mlVectorCross(m_v1 - m_v3, x - m_v3) * m_normal < 0.0f;
}

void plCollisionFaceTwo::GetClosestPointOnTriangle(mlVector3D& out, const mlVector3D& x) const {
  // Looks at the three edges only. For a point inside the triangle it would still answer an edge
  // point, so callers rule that case out with IsPointInTriangle first.
  mlVector3D a, b, c;
  GetClosestPointOnLine(a, m_v1, m_v2, x);
  GetClosestPointOnLine(b, m_v2, m_v3, x);
  GetClosestPointOnLine(c, m_v3, m_v1, x);
  out = a;
  float best = (a - x).MagnitudeSquared();
  const float db = (b - x).MagnitudeSquared();
  if (db < best) {
    out = b;
    best = db;
  }
  if ((c - x).MagnitudeSquared() < best) out = c;
}

int plCollisionFaceTwo::GetVertices(mlVector3D* out) const {
  out[0] = m_v1;
  out[1] = m_v2;
  out[2] = m_v3;
  return 3;
}

void plCollisionFaceTwo::TestRay(plSceneIntersectionResult& result, const mlVector3D& p, const mlVector3D& m) const {
  const float e = m * m_normal;
  // Only motion against the normal can hit; parallel motion, which would divide by zero below, is
  // dropped here too.
  if (!(e < 0.0f)) return;
  // Starting 2 above the plane and dropping 4, e = -4 and t = -2 / -4 = 0.5. The depth is the
  // motion left after the hit, here 2.
  const float t = (m_distance - p * m_normal) / e;
  if (t < 0.0f || t > 1.0f || t > result.m_fraction) return;
  const mlVector3D x = p + m * t;
  if (!IsPointInTriangle(x) || IsIgnored()) return;
  const float depth = (m * (1.0f - t)).Magnitude();
  result.m_fraction = t;
  result.SetContact(x, depth, m_normal, m_material);
}

bool plCollisionFaceTwo::TestSphereIntersection(float& depth, mlVector3D& point, mlVector3D& normal,
                                                const mlVector3D& k, float r) const {
  const float h = k * m_normal - m_distance;
  const mlVector3D q = k - m_normal * h;
  // With the centre's projection inside the triangle, no distance check is made: the caller must
  // already know that the height is at most r. With r = 1 and h = 0.4 the depth is 0.01 + 1 - 0.4
  // = 0.61.
  if (IsPointInTriangle(q)) {
    depth = c_skin + r - h;
    point = q;
    normal = m_normal;
    return true;
  }
  mlVector3D j;
  GetClosestPointOnTriangle(j, q);
  // Otherwise the sphere can only touch the boundary, so the nearest edge point must lie within r.
  // The normal then points from that point to the centre.
  if ((j - k).MagnitudeSquared() > r * r) return false;
  normal = k - j;
  normal.NormaliseSafe();
  depth = c_skin + r - (k - j) * normal;
  point = j;
  return true;
}

void plCollisionFaceTwo::TestSphere(plSceneIntersectionResult& result, const mlVector3D& p, const mlVector3D& m,
                                    float r) const {
  const float d0 = p * m_normal - m_distance;
  const float e = m * m_normal;
  // The centre must start in front of the plane, must not move away from it, and must end at most
  // r above it.
  if (!(d0 > 0.0f && e <= 0.0f && d0 + e <= r) || IsIgnored()) return;
  if (d0 < r) {
    float depth;
    mlVector3D point, normal;
    if (TestSphereIntersection(depth, point, normal, p, r)) {
      // A sphere that overlaps at the start is measured again at its end position, and that
      // contact replaces the first. If it has come free by then, there is no contact. With e = 0
      // the start values stand.
      if (e != 0.0f && !TestSphereIntersection(depth, point, normal, p + m, r)) return;
      // Contacts overlapping from the start all have fraction 0, so the greater depth decides
      // between them.
      if (depth > result.m_depth) {
        result.m_fraction = 0.0f;
        result.SetContact(point, depth, normal, m_material);
      }
      return;
    }
  }
  if (e == 0.0f) return;
  const float len = m.Magnitude();
  const mlVector3D u = m * (1.0f / len);
  const mlVector3D s = p - m_normal * r;
  float fraction, depth;
  mlVector3D point, normal;
  if (d0 < r) {
    // The sphere already reaches through the plane but misses the triangle, so only the boundary
    // can be hit. q is the centre's projection on the plane.
    const mlVector3D q = s - m_normal * (s * m_normal - m_distance);
    mlVector3D k;
    GetClosestPointOnTriangle(k, q);
    // Instead of moving the sphere towards k, k is cast backwards at the sphere's start position.
    // The answer is a distance along u, so it is compared with len and divided by it to get a
    // fraction.
    const float t = RayIntersectSphere(k, -u, p, r);
    if (t < 0.0f || t > len) return;
    point = k;
    normal = (p + u * t) - k;
    normal.NormaliseSafe();
    depth = c_skin + r - (p + m - k) * normal;
    fraction = t / len;
  } else {
    // Fraction at which the sphere's lowest point along the normal meets the plane. With d0 = 3, r
    // = 1 and e = -4, t = -2 / -4 = 0.5, and the depth at the end is 0.01 + 1 - (-1) = 2.01.
    const float t = (r - d0) / e;
    const mlVector3D q = s + m * t;
    if (IsPointInTriangle(q)) {
      point = q;
      normal = m_normal;
      depth = c_skin + r - (d0 + e);
      fraction = t;
    } else {
      mlVector3D k;
      GetClosestPointOnTriangle(k, q);
      const float t2 = RayIntersectSphere(k, -u, p, r);
      if (t2 < 0.0f || t2 > len) return;
      fraction = t2 / len;
      point = k;
      normal = (p + u * t2) - k;
      normal.NormaliseSafe();
      depth = c_skin + r - (p + m - k) * normal;
    }
  }
  if (result.m_fraction > fraction) {
    result.m_fraction = fraction;
    result.SetContact(point, depth, normal, m_material);
  }
}

float plCollisionFaceTwo::TestCollisionBox(const Box& box, const mlVector3D& v) const {
  float tFirst = -c_faceTwoMaxFloat, tLast = c_faceTwoMaxFloat;
  if (Separated(*this, box, v, tFirst, tLast)) return 1.0f;
  // Overlap at the start is not a hit here and answers 1, the same as a miss; GetFirstCollisionBox
  // handles it through TestIntersectionBox.
  if (tFirst <= 0.0f) return 1.0f;
  return tFirst < 1.0f ? tFirst : 1.0f;
}

float plCollisionFaceTwo::TestIntersectionBox(const Box& box) const {
  float tFirst = -c_faceTwoMaxFloat, tLast = c_faceTwoMaxFloat;
  // Probes with an imagined motion along the normal: tLast is when the box would come free at the
  // front, and tLast * 2 * radius is that distance. With radius 2 and a box from z = -0.5 to 1.5
  // on a wide floor at z = 0, tLast = 0.5 / 4 = 0.125 and the depth is 0.5.
  const mlVector3D v = m_normal * (2.0f * box.m_radius);
  if (Separated(*this, box, v, tFirst, tLast)) return 0.0f;
  // The box must overlap now, and leaving by the front must be no farther than leaving by the
  // back. A box mostly behind the face is therefore not pushed through it.
  if (tFirst <= 0.0f && tLast > 0.0f && tLast <= -tFirst) return 2.0f * tLast * box.m_radius;
  return 0.0f;
}

void plCollisionFaceTwo::SetFromCorners(const mlVector3D& v1, const mlVector3D& v2, const mlVector3D& v3,
                                        plCollisionMaterial* m) {
  m_v1 = v1;
  m_v2 = v2;
  m_v3 = v3;
  // Corners (0,0,0), (0,1,0), (1,0,0) give the normal (0,0,1). IsPointInTriangle relies on this
  // winding.
  m_normal = mlVectorCross(v3 - v1, v2 - v1);
  m_normal.NormaliseSafe();
  m_distance = m_normal * v1;
  m_material = m;
  m_stamp = 0;
  m_lowestHeight = v1.z < v2.z ? v1.z : v2.z;
  if (v3.z < m_lowestHeight) m_lowestHeight = v3.z;
}

void plCollisionFaceTwo::Serialise(bqSerialiser& s) {
  const bool reading = s.IsInput();
  // Older scenes carry no version per face, so nothing may be read or written for it there.
  if (g_plCollisionSceneVersion >= 112) {
    int version = c_dataVersion;
    s.TextFormatting("version: ");
    s.Serialise(version);
    s.TextNewLine();
    if (version >= 2)
      zorFATAL("plCollisionFaceTwo::Serialise() data version (%08x) greater than code (%08x) version.\n", version,
               c_dataVersion);
  }
  // The material pointer is stored as an index and looked up again after reading.
  int reference = reading ? 0 : plCollisionScene::GetSerialisedMaterialIndex(m_material);
  s.Serialise(reference);
  s.TextNewLine();
  SerialiseCorner(s, m_v1);
  SerialiseCorner(s, m_v2);
  SerialiseCorner(s, m_v3);
  s.Serialise(m_normal.x);
  s.Serialise(m_normal.y);
  s.Serialise(m_normal.z);
  s.Serialise(m_distance);
  s.TextNewLine();
  if (reading) {
    m_material = plCollisionScene::GetSerialisedMaterial(reference);
    // The lowest height is not in the file. It is derived from the corners here, before the
    // database sorts its lists by it.
    m_lowestHeight = c_faceTwoMaxFloat;
    const mlVector3D* c[3] = {&m_v1, &m_v2, &m_v3};
    for (const mlVector3D* v : c)
      if (v->z < m_lowestHeight) m_lowestHeight = v->z;
    m_stamp = 0;
  }
}

// --- the database

plCollisionSceneFaceDataTwo::plCollisionSceneFaceDataTwo() : m_faceCount(0), m_faces(nullptr) {
  // The name comes from the base class, so an existing scene material of that name is reused
  // before one is created.
  m_material = plCollisionScene::FindSceneMaterial(GetClassName());
  if (!m_material) m_material = plCollisionScene::CreateSceneMaterial(GetClassName());
  m_material->SetTypeAttributes(plCollisionSceneType_Faces);
  // These triangles have no slab, but the head shared with the other face form carries a
  // thickness.
  plCollisionFace::s_faceThickness = 0.0f;
}

plCollisionSceneFaceDataTwo::~plCollisionSceneFaceDataTwo() { delete[] m_faces; }

void plCollisionSceneFaceDataTwo::Install() {
  plCollisionScene::SetSecondFaceFormMaker([]() -> plCollisionSceneFaces* { return new plCollisionSceneFaceDataTwo; });
}

bool plCollisionSceneFaceDataTwo::IsMaterialInDatabase(const plCollisionMaterial* material) const {
  // The database's own material counts as present because box contacts report it instead of a
  // face's.
  if (material == m_material) return true;
  for (int i = 0; i < m_faceCount; ++i)
    if (m_faces[i].m_material == material) return true;
  return false;
}

int plCollisionSceneFaceDataTwo::GetMemorySize() {
  return m_grid.GetMemorySize() + int(sizeof(plCollisionFaceTwo)) * m_faceCount + int(sizeof *this);
}

void plCollisionSceneFaceDataTwo::SortLists() { m_grid.SortLists(FaceTwoLowerIsGreater, m_faces); }

void plCollisionSceneFaceDataTwo::SetFaces(const plCollisionFaceTwo* faces, int count, float cellSize,
                                           int subGridSize) {
  // The old array goes first, so faces must not point into it. The extra element keeps the array
  // non-empty at count 0.
  delete[] m_faces;
  m_faces = new plCollisionFaceTwo[size_t(count) + 1]();
  m_faceCount = count;
  std::vector<float> bounds(size_t(count) * 4);
  for (int i = 0; i < count; ++i) {
    m_faces[i] = faces[i];
    m_faces[i].m_stamp = 0;
    mlVector3D c[3];
    m_faces[i].GetVertices(c);
    plCollisionPlanBounds(c, 3, &bounds[size_t(i) * 4]);
  }
  m_grid.BuildFromBounds(bounds.data(), count, cellSize, subGridSize);
  // Sorting uses the lowest heights copied with the faces, so these must be set beforehand.
  SortLists();
}

void plCollisionSceneFaceDataTwo::Serialise(bqSerialiser& s) {
  const bool reading = s.IsInput();
  const int count = plSerialiseFaceHead(s, m_faceCount, m_grid);
  if (reading) {
    delete[] m_faces;
    m_faces = new plCollisionFaceTwo[size_t(count) + 1]();
    m_faceCount = count;
  }
  for (int i = 0; i < m_faceCount; ++i) m_faces[i].Serialise(s);
  // Has to wait until all faces are read, since their lowest heights are known only then.
  if (reading) SortLists();
}

void plCollisionSceneFaceDataTwo::TestRay(plSceneIntersectionResult& result, const mlVector3D& start,
                                          const mlVector3D& end) {
  if (m_faceCount == 0) return;
  FaceTwoRayWalk w = {m_faces, &m_grid, &result, start, end - start, start.z > end.z ? start.z : end.z};
  m_grid.WalkSegment(start, end, FaceTwoRayCell, &w);
}

void plCollisionSceneFaceDataTwo::SphereQuery(plSceneIntersectionResult& result, const mlVector3D& start,
                                              const mlVector3D& end, float r) {
  if (m_faceCount == 0) return;
  ++s_testStamp;
  int c0, c1, r0, r1;
  m_grid.GetSweptCellRect(start, end, r, &c0, &c1, &r0, &r1);
  // Highest z the sphere reaches on its way: from z = 5 to z = 2 with r = 1, top is 6.
  const float top = r + (start.z > end.z ? start.z : end.z);
  const mlVector3D m = end - start;
  for (int c = c0; c <= c1; ++c)
    for (int row = r0; row <= r1; ++row)
      for (const uint16_t* e = m_grid.GetList(c, row); *e; ++e) {
        plCollisionFaceTwo& f = m_faces[*e - 1];
        if (f.m_lowestHeight > top) break;
        if (f.m_stamp == s_testStamp) continue;
        // Marked before testing, so that the face is skipped in the other cells that list it.
        f.m_stamp = s_testStamp;
        f.TestSphere(result, start, m, r);
      }
}

void plCollisionSceneFaceDataTwo::TestCylinder(plSceneIntersectionResult& result, const mlVector3D& start,
                                               const mlVector3D& end, float radius) {
  SphereQuery(result, start, end, radius);
}

void plCollisionSceneFaceDataTwo::GetFirstCollision(plSceneIntersectionResult& result,
                                                    const plCollisionModelPath& path, plCollisionSceneCache*) {
  // Models other than spheres and boxes leave the result untouched.
  const int type = path.GetModelT1()->GetType();
  if (type == plCollisionModelType_Sphere)
    GetFirstCollisionSphere(result, path);
  else if (type == plCollisionModelType_Box)
    GetFirstCollisionBox(result, path);
}

void plCollisionSceneFaceDataTwo::GetFirstCollisionSphere(plSceneIntersectionResult& result,
                                                          const plCollisionModelPath& path) {
  SphereQuery(result, path.GetModelT0()->GetCenter(), path.GetModelT1()->GetCenter(),
              path.GetSourceModel()->GetRadius());
}

void plCollisionSceneFaceDataTwo::GetFirstCollisionBox(plSceneIntersectionResult& result,
                                                       const plCollisionModelPath& path) {
  if (m_faceCount == 0) return;
  ++s_testStamp;
  const plCollisionModel& t0 = *path.GetModelT0();
  const mlVector3D s = t0.GetCenter();
  const mlVector3D e = path.GetModelT1()->GetCenter();
  const mlVector3D m = e - s;
  const float r = t0.GetRadius();
  int c0, c1, r0, r1;
  m_grid.GetSweptCellRect(s, e, r, &c0, &c1, &r0, &r1);
  const float top = r + (s.z > e.z ? s.z : e.z);
  // Room for 250 without the heap; more grow it 250 at a time.
  plCollisionFaceTwo* local[250];
  std::vector<plCollisionFaceTwo*> more;
  int count = 0;
  // Index 250 is the first element of more, as at() subtracts 250.
  auto add = [&](plCollisionFaceTwo* f) {
    if (count < 250) {
      local[count] = f;
    } else {
      if (more.capacity() == more.size()) more.reserve(more.size() + 250);
      more.push_back(f);
    }
    ++count;
  };
  auto at = [&](int i) { return i < 250 ? local[i] : more[size_t(i - 250)]; };
  for (int c = c0; c <= c1; ++c)
    for (int row = r0; row <= r1; ++row)
      for (const uint16_t* p = m_grid.GetList(c, row); *p; ++p) {
        plCollisionFaceTwo& f = m_faces[*p - 1];
        if (f.m_lowestHeight > top) break;
        if (f.m_stamp == s_testStamp) continue;
        f.m_stamp = s_testStamp;
        // Faces the box moves away from are dropped. Without motion the product is 0, so all faces
        // stay for the overlap passes.
        if (f.m_normal * m <= 0.0f && !f.IsIgnored()) add(&f);
      }
  plCollisionFaceTwo::Box box;
  box.m_centre = s;
  box.m_axes[0] = mlVectorX;
  box.m_axes[1] = mlVectorY;
  box.m_axes[2] = mlVectorZ;
  // A model that is not a box is treated as a cube of half side r.
  const mlVector3D half = t0.GetType() == plCollisionModelType_Box
                              ? static_cast<const plCollisionModelBox&>(t0).GetRadii()
                              : mlVector3D(r, r, r);
  for (int k = 0; k < 3; ++k) box.m_halfExtents[k] = half[k];
  box.m_radius = r;
  const plCollisionFaceTwo* chosen = nullptr;
  float best = 1.0f;
  if (m.MagnitudeSquared() > 0.0f) {
    for (int i = 0; i < count; ++i) {
      const float t = at(i)->TestCollisionBox(box, m);
      // A face the box does not reach is never chosen.
      if (t >= 1.0f) continue;
      // The earliest face wins, but one within 1e-5 of the best so far replaces it, so near ties
      // go to the later candidate.
      if (t < best || (chosen && t - best <= 1e-5f)) {
        chosen = at(i);
        best = t;
      }
    }
  }
  box.m_centre = e;
  mlVector3D push;
  if (chosen) {
    // w is the motion beyond the hit, reversed. With m = (0,0,-4), normal (0,0,1) and best = 0.75,
    // w is (0,0,1) and the push 1.01 upwards. Only the part along the normal is undone, so sliding
    // along the face is kept.
    const mlVector3D w = m * (best - 1.0f);
    push = chosen->m_normal * (c_skin + w * chosen->m_normal);
    box.m_centre += push;
  }
  bool overlapped = false;
  // Each push can create or remove other overlaps, so all candidates are tested again, for ten
  // passes at most.
  for (int pass = 0; pass < 10; ++pass) {
    const plCollisionFaceTwo* deepest = nullptr;
    float depth = c_faceTwoMaxFloat;
    for (int i = 0; i < count; ++i) {
      const float d = at(i)->TestIntersectionBox(box);
      // Picks the smallest positive depth, that is, the face that needs the shortest push.
      if (d > 0.0f && d < depth) {
        depth = d;
        deepest = at(i);
      }
    }
    if (!deepest) break;
    overlapped = true;
    const mlVector3D step = deepest->m_normal * (depth + c_skin);
    box.m_centre += step;
    push += step;
  }
  if (!chosen && !overlapped) return;
  const float length = push.Magnitude();
  // Pushes from opposing faces can cancel out, leaving no direction to normalise.
  if (!(length > 1e-6f)) return;
  const mlVector3D n = push * (1.0f / length);
  // The sum of all pushes becomes a single contact at the box's end centre, with fraction 0.
  result.m_fraction = 0.0f;
  result.SetContact(e, c_skin + length, n, m_material);
}
