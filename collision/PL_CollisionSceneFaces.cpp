/*
 * Stops moving models at the track's triangles and parallelograms. Each face is a plane with two
 * coordinates, u and v, that run from 0 to 1 across it; a hit must reach the thickened plane
 * within that range. GetFirstCollision picks a test by model type, the grid supplies candidate
 * faces, and a contact enters the record only if its fraction is smaller. Cell lists must stay
 * sorted by lowest height, since the walks stop at the first face above the motion. The thickness
 * is one static value shared by all faces.
 */
#include "collision/PL_CollisionSceneFaces.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionScene.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

// Raised before each stamped test, so a face whose stamp was reset to 0 counts as untested.
int plCollisionSceneFaces::s_testStamp = 0;
float plCollisionFace::s_faceThickness = 0.0f;
mlVector3D boxLineDirWorld[8];

namespace {
const int c_faceParallelogramBit = 0x08000000;

void SerialiseFaceVector(bqSerialiser& s, mlVector3D& v) {
  s.TextFormatting("( ");
  s.Serialise(v.x);
  s.Serialise(v.y);
  s.Serialise(v.z);
  plTextAfterValue(s, ")\n");
}

// Accepts a candidate in [0, s] whose crossing lies inside the side.
bool Along(float candidate, float a, float b) {
  const float at = a + candidate * (b - a);
  return at >= 0.0f && at <= 1.0f;
}
void TestAndSet(float& s, float numerator, float denominator, float a, float b) {
  if (denominator == 0.0f) return;
  const float candidate = numerator / denominator;
  if (candidate >= 0.0f && candidate <= s && Along(candidate, a, b)) s = candidate;
}
void TestAndSet(float& s, float numerator, float denominator, float a0, float b0, float a1, float b1) {
  if (denominator == 0.0f) return;
  const float candidate = numerator / denominator;
  if (candidate >= 0.0f && candidate <= s && Along(candidate, a0, b0) && Along(candidate, a1, b1)) s = candidate;
}
}  // namespace

// --- one face ----------------------------------------------------------------

bool plCollisionFace::IsParallelogram() const {
  // The flag is the lowest bit of the normal's x, a change of one rounding step at most. The
  // memcpy reads the bits without breaking the aliasing rules.
  uint32_t bits;
  std::memcpy(&bits, &m_normal.x, 4);
  return (bits & 1u) != 0;
}

// A later write to m_normal.x would lose the flag, so callers set the normal first, then this,
// then call Derive, which asks for the shape.
void plCollisionFace::SetParallelogram(bool on) {
  uint32_t bits;
  std::memcpy(&bits, &m_normal.x, 4);
  bits = (bits & ~3u) | (on ? 1u : 0u);
  std::memcpy(&m_normal.x, &bits, 4);
}

bool plCollisionFace::IsIgnored() const {
  return (uint32_t(m_material->m_surfaceType) & plCollisionScene::s_geometryIgnoreMask) != 0;
}

// Height along the normal is ignored. The point u 0.7, v 0.6 is inside a parallelogram but outside
// a triangle, where the sum 1.3 is too large.
bool plCollisionFace::PointInPrism(const mlVector3D& x) const {
  const float u = U(x);
  const float v = V(x);
  if (u < 0.0f || u > 1.0f || v < 0.0f) return false;
  return IsParallelogram() ? v <= 1.0f : u + v <= 1.0f;
}

// Each corner is the meeting point of three planes, solved by Cramer's rule: the thickened face
// plane and the planes of constant u and v. The results are the corners (0,0), (1,0) and (0,1).
void plCollisionFace::GetVertices(mlVector3D* c0, mlVector3D* c1, mlVector3D* c2) const {
  // Rows n, U, V: n.X = distance + T, U.X = uOffset - u, V.X = vOffset - v.
  const mlVector3D& a = m_normal;
  const mlVector3D& b = m_u;
  const mlVector3D& c = m_v;
  const mlVector3D bc = mlVectorCross(b, c);
  const mlVector3D ca = mlVectorCross(c, a);
  const mlVector3D ab = mlVectorCross(a, b);
  const float det = a * bc;
  const float inverse = det != 0.0f ? 1.0f / det : 0.0f;
  const float d = m_distance + s_faceThickness;
  const float uv[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  mlVector3D* out[3] = {c0, c1, c2};
  for (int i = 0; i < 3; ++i) {
    const float r1 = m_uOffset - uv[i][0];
    const float r2 = m_vOffset - uv[i][1];
    *out[i] = (bc * d + ca * r1 + ab * r2) * inverse;
  }
}

// The corner order decides which way the normal points, and the three must not lie on one line.
// With p0 at the origin, pu (2,0,0) and pv (0,4,0), du is (0.5,0,0) and dv is (0,0.25,0), so the
// point (1,1,0) has u 0.5 and v 0.25.
void plCollisionFace::SetFromCorners(const mlVector3D& p0, const mlVector3D& pu, const mlVector3D& pv,
                                     bool parallelogram, plCollisionMaterial* material) {
  const mlVector3D e1 = pu - p0;
  const mlVector3D e2 = pv - p0;
  mlVector3D n = mlVectorCross(e1, e2);
  n.Normalise();
  // Dual vectors: du . e1 = 1, du . e2 = 0, du . n = 0 (and dv likewise).
  const mlVector3D a = mlVectorCross(e2, n);
  const mlVector3D b = mlVectorCross(n, e1);
  const mlVector3D du = a * (1.0f / (a * e1));
  const mlVector3D dv = b * (1.0f / (b * e2));
  m_normal = n;
  m_distance = n * p0;
  m_u = -du;
  m_uOffset = -(p0 * du);
  m_v = -dv;
  m_vOffset = -(p0 * dv);
  m_material = material;
  m_stamp = 0;
  SetParallelogram(parallelogram);
  Derive();
}

// The two lengths say how much u and v can change per unit of distance; TestBox widens a face with
// them. The lowest height includes the current thickness, so that must be set beforehand.
void plCollisionFace::Derive() {
  m_uLength = m_u.Magnitude();
  m_vLength = m_v.Magnitude();
  mlVector3D c[4];
  GetVertices(&c[0], &c[1], &c[2]);
  c[3] = c[1] + c[2] - c[0];
  const int n = IsParallelogram() ? 4 : 3;
  m_lowestHeight = 3.4028235e37f;
  for (int i = 0; i < n; ++i)
    if (c[i].z < m_lowestHeight) m_lowestHeight = c[i].z;
}

// Moves the point p by m towards the front of the face. For height 2, inward travel 3 and
// thickness 1, bigE is 4 and the fraction 0.5. The contact point lies (2 - 1) / 3 along the move,
// and depth 2 is how far the end is below the thickened surface.
bool plCollisionFace::GetLineIntersection(plSceneIntersectionResult& result, const mlVector3D& p,
                                          const mlVector3D& m) const {
  const float e = -(m * m_normal);
  const float bigE = e + s_faceThickness;
  if (bigE <= 0.0f) return false;
  const float h = p * m_normal - m_distance;
  if (!(h > 0.0f && h <= bigE)) return false;
  const float t = h / bigE;
  if (!(t < result.m_fraction)) return false;
  if (!PointInPrism(p + m * t) || IsIgnored()) return false;
  // Motion almost parallel to the plane would divide by nearly zero, so the start is used as the
  // contact point.
  const mlVector3D point = e * e <= 1e-5f ? p : p + m * ((h - s_faceThickness) / e);
  result.m_fraction = t;
  result.SetContact(point, bigE - h, m_normal, m_material);
  return true;
}

bool plCollisionFace::GetPrismIntersection(mlVector3D* x, const mlVector3D& p, const mlVector3D& m) const {
  const mlVector3D q = p + m;
  const float uA = U(p), vA = V(p), uB = U(q), vB = V(q);
  float s = 1.0f;
  TestAndSet(s, uA, uA - uB, vA, vB);
  TestAndSet(s, vA, vA - vB, uA, uB);
  if (IsParallelogram()) {
    TestAndSet(s, uA - 1.0f, uA - uB, vA, vB);
    TestAndSet(s, vA - 1.0f, vA - vB, uA, uB);
  } else {
    TestAndSet(s, uA + vA - 1.0f, (uA + vA) - (uB + vB), uA, uB, vA, vB);
  }
  if (!(s < 1.0f)) return false;
  *x = p + m * s;
  return true;
}

void plCollisionFace::Serialise(bqSerialiser& s) {
  const bool reading = s.IsInput();
  SerialiseFaceVector(s, m_normal);
  SerialiseFaceVector(s, m_u);
  SerialiseFaceVector(s, m_v);
  s.Serialise(m_uOffset);
  s.Serialise(m_distance);
  s.Serialise(m_vOffset);
  int reference = 0;
  if (!reading)
    reference = plCollisionScene::GetSerialisedMaterialIndex(m_material) | (IsParallelogram() ? c_faceParallelogramBit : 0);
  s.Serialise(reference);
  s.TextNewLine();
  s.TextNewLine();
  if (reading) {
    SetParallelogram((reference & c_faceParallelogramBit) != 0);
    m_material = plCollisionScene::GetSerialisedMaterial(reference & ~c_faceParallelogramBit);
    m_stamp = 0;
    Derive();
  }
}

// --- shared by both forms ----------------------------------------------------

void plCollisionSceneFaces::TestCylinder(plSceneIntersectionResult& result, const mlVector3D& start,
                                         const mlVector3D& end, float radius) {
  // The sphere is swept as a ray against faces thickened by its radius. The thickness is static,
  // so it must be put back before anything else reads it.
  const float before = result.m_fraction;
  const float thickness = plCollisionFace::s_faceThickness;
  plCollisionFace::s_faceThickness = thickness + radius;
  TestRay(result, start, end);
  plCollisionFace::s_faceThickness = thickness;
  // A changed fraction marks a new contact. Its point is the sphere's centre, moved back here by
  // the radius: for thickness 0.1 and radius 0.5, from height 0.6 to 0.1.
  if (result.m_fraction != before) result.m_point -= result.m_normal * radius;
}

// --- the first form ----------------------------------------------------------

plCollisionSceneFaceData::plCollisionSceneFaceData() : m_faceCount(0), m_faces(nullptr) {
  m_material = plCollisionScene::FindSceneMaterial(GetClassName());
  if (!m_material) m_material = plCollisionScene::CreateSceneMaterial(GetClassName());
  m_material->SetTypeAttributes(plCollisionSceneType_Faces);
  plCollisionFace::s_faceThickness = 0.0f;
}

plCollisionSceneFaceData::~plCollisionSceneFaceData() { delete[] m_faces; }

bool plCollisionSceneFaceData::IsMaterialInDatabase(const plCollisionMaterial* material) const {
  for (int i = 0; i < m_faceCount; ++i)
    if (m_faces[i].m_material == material) return true;
  return false;
}

int plCollisionSceneFaceData::GetMemorySize() {
  return m_grid.GetMemorySize() + m_faceCount * int(sizeof(plCollisionFace));
}

namespace {
struct FaceRayWalk {
  const plCollisionSceneFaceData* data;
  const plCollisionSceneGrid* grid;
  const plCollisionFace* faces;
  plSceneIntersectionResult* result;
  mlVector3D start, motion;
  float top;
};

void FaceRayCell(void* context, int ix, int iy) {
  FaceRayWalk& w = *static_cast<FaceRayWalk*>(context);
  // A face listed in several cells may be tested again, but its equal fraction is not smaller, so
  // the record stays as it is.
  for (const uint16_t* e = w.grid->GetList(ix, iy); *e; ++e) {
    const plCollisionFace& face = w.faces[*e - 1];
    if (face.m_lowestHeight > w.top) break;
    face.GetLineIntersection(*w.result, w.start, w.motion);
  }
}

bool FaceLowerIsGreater(void* context, uint16_t a, uint16_t b) {
  const plCollisionFace* faces = static_cast<const plCollisionFace*>(context);
  return faces[a - 1].m_lowestHeight > faces[b - 1].m_lowestHeight;
}
}  // namespace

void plCollisionSceneFaceData::TestRay(plSceneIntersectionResult& result, const mlVector3D& start,
                                       const mlVector3D& end) {
  if (m_faceCount == 0) return;
  FaceRayWalk w = {this, &m_grid, m_faces, &result, start, end - start, start.z > end.z ? start.z : end.z};
  m_grid.WalkSegment(start, end, FaceRayCell, &w);
}

void plCollisionSceneFaceData::GetFirstCollision(plSceneIntersectionResult& result, const plCollisionModelPath& path,
                                                 plCollisionSceneCache* cache) {
  const plCollisionModel* t0 = path.GetModelT0();
  const plCollisionModel* t1 = path.GetModelT1();
  // The model at the end of the path selects the test; other types leave the record untouched. A
  // polytope is tested only through its points, paired by index between the two models.
  switch (t1->GetType()) {
    case plCollisionModelType_Cylinder:
      TestCylinder2(result, path);
      break;
    case plCollisionModelType_Box:
      TestBox(result, path);
      break;
    case plCollisionModelType_Polytope:
      for (int i = 0; i < t1->GetPointCount(); ++i) TestRay(result, t0->GetPoint(i), t1->GetPoint(i));
      break;
    case plCollisionModelType_Sphere:
      TestCylinder(result, t0->GetCenter(), t1->GetCenter(), path.GetSourceModel()->GetRadius());
      break;
    default:
      break;
  }
}

void plCollisionSceneFaceData::TestBox(plSceneIntersectionResult& result, const plCollisionModelPath& path) {
  if (m_faceCount == 0) return;
  ++s_testStamp;
  const plCollisionModel& t0 = *path.GetModelT0();
  const plCollisionModel& t1 = *path.GetModelT1();
  const mlVector3D s = t0.GetCenter();
  const mlVector3D e = t1.GetCenter();
  const mlVector3D m = e - s;
  const float r = path.GetSourceModel()->GetRadius();
  const float thickness = plCollisionFace::s_faceThickness;
  int c0, c1, r0, r1;
  m_grid.GetSweptCellRect(s, e, r, &c0, &c1, &r0, &r1);
  const float plan = m.x * m.x + m.y * m.y;
  // Cells beside the path are skipped only when the plan motion exceeds about 2.83 radii, the
  // square root of 8.
  const bool corridor = plan > 8.0f * r * r && plan > 1e-5f;
  float px = 0.0f, py = 0.0f;
  if (corridor) {
    const float length = std::sqrt(plan);
    px = -m.y / length;
    py = m.x / length;
  }
  const mlVector2D& cell = m_grid.GetCellSize();
  const mlVector3D& corner = m_grid.GetMinCorner();
  const float top = r + (s.z > e.z ? s.z : e.z);
  bool motionsReady = false;
  for (int c = c0; c <= c1; ++c) {
    for (int row = r0; row <= r1; ++row) {
      if (corridor) {
        const float kx = corner.x + float(c) * cell.x;
        const float ky = corner.y + float(row) * cell.y;
        const float g = (kx - s.x) * px + (ky - s.y) * py;
        // g is the signed distance of the cell's minimum corner from the path line. A cell is
        // skipped only if all four corners lie at least r away on one side: with r 1 and g 3,
        // other corners at 2, 2.5 and 1.5 skip it.
        if (!(g * g < r * r)) {
          const float sigma = g > 0.0f ? 1.0f : -1.0f;
          if (!(sigma * (g + px * cell.x) < r || sigma * (g + px * cell.x + py * cell.y) < r ||
                sigma * (g + py * cell.y) < r))
            continue;
        }
      }
      for (const uint16_t* id = m_grid.GetList(c, row); *id; ++id) {
        plCollisionFace& face = m_faces[*id - 1];
        if (face.m_lowestHeight > top) break;
        if (face.m_stamp == s_testStamp) continue;
        face.m_stamp = s_testStamp;
        if (!motionsReady) {
          for (int i = 0; i < 8; ++i) boxLineDirWorld[i] = t1.GetPoint(i) - t0.GetPoint(i);
          motionsReady = true;
        }
        // The crossing rule of GetLineIntersection, applied to the sphere's centre with r added to
        // the thickness. Height 2, motion -3 along the normal and a sum of 1 give q -4, a -2 and
        // fraction 0.5.
        const float q = face.m_normal * m - (thickness + r);
        if (!(q < 0.0f)) continue;
        const float a = -(s * face.m_normal - face.m_distance);
        if (!(a <= 0.0f && a > q)) continue;
        const mlVector3D x = s + m * (a / q);
        const float u = face.U(x), v = face.V(x);
        // The radius expressed in units of u and v, so the face is widened by the sphere's reach
        // before the eight corners are tried.
        const float ru = r * face.m_uLength, rv = r * face.m_vLength;
        if (!(u + ru >= 0.0f && u - ru <= 1.0f && v + rv >= 0.0f)) continue;
        if (face.IsParallelogram() ? !(v - rv <= 1.0f) : !(u + v - ru - rv <= 1.0f)) continue;
        if (face.IsIgnored()) continue;
        for (int i = 0; i < 8; ++i) face.GetLineIntersection(result, t0.GetPoint(i), boxLineDirWorld[i]);
      }
    }
  }
}

// Tests the cylinder only in its end position; the start serves to tell which side it came from.
// The cast relies on the type switch in GetFirstCollision.
void plCollisionSceneFaceData::TestCylinder2(plSceneIntersectionResult& result, const plCollisionModelPath& path) {
  if (m_faceCount == 0) return;
  ++s_testStamp;
  const plCollisionModel& t0 = *path.GetModelT0();
  const plCollisionModelCylinder& t1 = static_cast<const plCollisionModelCylinder&>(*path.GetModelT1());
  const mlVector3D s = t0.GetCenter();
  const mlVector3D e = t1.GetCenter();
  const mlVector3D m = e - s;
  const float r = path.GetSourceModel()->GetRadius();
  const float thickness = plCollisionFace::s_faceThickness;
  int c0, c1, r0, r1;
  m_grid.GetSweptCellRect(s, e, r, &c0, &c1, &r0, &r1);
  const float top = r + (s.z > e.z ? s.z : e.z);
  for (int c = c0; c <= c1; ++c) {
    for (int row = r0; row <= r1; ++row) {
      for (const uint16_t* id = m_grid.GetList(c, row); *id; ++id) {
        plCollisionFace& face = m_faces[*id - 1];
        if (face.m_lowestHeight > top) break;
        if (face.m_stamp == s_testStamp) continue;
        face.m_stamp = s_testStamp;
        const mlVector3D& n = face.m_normal;
        const float d = e * n - face.m_distance - thickness;
        const float q = m * n;
        // d is the end centre's height above the thickened face and d - q the start's. The motion
        // must not lead outwards, the end must be within reach and the start must not be behind.
        if (!(q <= 0.0f && d <= t1.GetRadius() && d - q >= 0.0f)) continue;
        const mlVector3D low = t1.GetLowestPoint(n);
        const float depth = thickness - (low * n - face.m_distance);
        if (depth < 0.0f || face.IsIgnored()) continue;
        // Contacts here start the step touching (fraction 0); the first one
        // found stays, as in the other tests.
        if (face.PointInPrism(low) && 0.0f < result.m_fraction) {
          result.m_fraction = 0.0f;
          result.SetContact(low, depth, n, face.m_material);
        }
        mlVector3D along = t1.GetAxis() * (2.0f * t1.GetHalfHeight());
        if (t1.GetAxis() * n < 0.0f) along = -along;
        mlVector3D x;
        // Catches a cylinder whose lowest point is outside the face while its side line passes
        // over it; x is where that line crosses the prism's side.
        if (face.GetPrismIntersection(&x, low, along)) {
          const float depth2 = thickness - (x * n - face.m_distance);
          if (depth2 >= 0.0f && 0.0f < result.m_fraction) {
            result.m_fraction = 0.0f;
            result.SetContact(x, depth2, n, face.m_material);
          }
        }
      }
    }
  }
}

void plCollisionSceneFaceData::SortLists() { m_grid.SortLists(FaceLowerIsGreater, m_faces); }

// The faces passed in must not lie in the present array, which is freed first. The sort comes last
// because it reads both the derived heights and the new lists.
void plCollisionSceneFaceData::SetFaces(const plCollisionFace* faces, int count, float cellSize, int subGridSize) {
  delete[] m_faces;
  m_faces = new plCollisionFace[size_t(count) + 1]();
  m_faceCount = count;
  std::vector<float> bounds(size_t(count) * 4);
  for (int i = 0; i < count; ++i) {
    m_faces[i] = faces[i];
    m_faces[i].m_stamp = 0;
    m_faces[i].Derive();
    mlVector3D c[4];
    m_faces[i].GetVertices(&c[0], &c[1], &c[2]);
    c[3] = c[1] + c[2] - c[0];
    plCollisionPlanBounds(c, m_faces[i].IsParallelogram() ? 4 : 3, &bounds[size_t(i) * 4]);
  }
  m_grid.BuildFromBounds(bounds.data(), count, cellSize, subGridSize);
  SortLists();
}

int plSerialiseFaceHead(bqSerialiser& s, int count, plCollisionSceneGrid& grid) {
  s.TextFormatting("No. Faces: ");
  s.Serialise(count);
  s.TextNewLine();
  s.TextNewLine();
  if (s.IsInput()) {
    // Three vectors, three offsets and a reference make 13 numbers, or 52 bytes in binary form.
    plCollisionSceneCheckCount(s, count, 52, 13, "face count");
    if (count > 65535) plCollisionSceneFileDamaged(s, "face count");
  }
  // The thickness must be known before the faces are read, because Derive adds it to their
  // corners.
  s.Serialise(plCollisionFace::s_faceThickness);
  plTextAfterValue(s, "");
  grid.Serialise(s, count);
  s.TextFormatting("Triangles: \n\n");
  return count;
}

void plCollisionSceneFaceData::Serialise(bqSerialiser& s) {
  const bool reading = s.IsInput();
  plSerialiseDataVersion(s, c_dataVersion, "plCollisionSceneFaceData::Serilaise()");
  const int count = plSerialiseFaceHead(s, m_faceCount, m_grid);
  if (reading) {
    delete[] m_faces;
    m_faces = new plCollisionFace[size_t(count) + 1]();
    m_faceCount = count;
  }
  for (int i = 0; i < m_faceCount; ++i) m_faces[i].Serialise(s);
  // Sorting has to wait until each face has been read and has derived its lowest height.
  if (reading) SortLists();
}
