/*
 * Gives spheres and cylinders their placement, point tests, line tests and stored form, and keeps
 * a moving shape at two placements. A path holds two private copies of a source shape; placing it
 * swaps them and writes the source, moved by a matrix, into the current one, so the source stays
 * in its own space. Line tests find the parameters where the line enters and leaves the shape and
 * do not clamp them, so a segment that starts inside gets a negative entry.
 */
#include "collision/PL_CollisionModel.h"

#include <cmath>

#include "collision/PL_CollisionScene.h"
#include "foundation/BQ_Serialiser.h"

namespace {
const float c_modelHuge = 3.4028235e37f;
}

// --- base -------------------------------------------------------------------

void plCollisionModel::TransformCoordinates(const mlTransform& t) { m_centre = t.TransformPoint(m_centre); }

bool plCollisionModel::GetLineIntersection(plLineIntersectionResult& result, const mlVector3D& from,
                                           const mlVector3D& to) const {
  // Solves |m + t d| = radius as a quadratic in t. For a unit sphere at the origin and a segment
  // from x = -2 to 2, a = 16, b = -16 and c = 3 give roots 0.25 and 0.75.
  const mlVector3D m = from - m_centre;
  const mlVector3D d = to - from;
  const float a = d * d;
  const float b = 2.0f * (d * m);
  const float c = m * m - m_radius * m_radius;
  const float disc = b * b - 4.0f * a * c;
  if (disc < 0.0f) return false;
  const float root = std::sqrt(disc);
  const float inverse = 0.5f / (a > 1e-6f ? a : 1e-6f);
  const float t1 = (-b - root) * inverse;
  const float t2 = (-b + root) * inverse;
  // The segment misses when both roots lie before its start or both past its end. One root on
  // either side means it runs wholly inside, which counts as a hit.
  if (t1 < 0.0f && t2 < 0.0f) return false;
  if (t1 > 1.0f && t2 > 1.0f) return false;
  result.m_entryFeature = -1;
  result.m_exitFeature = -1;
  result.m_entry = t1;
  result.m_exit = t2;
  return true;
}

bool plCollisionModel::IsPointInModel(const mlVector3D& p) const {
  // The slack applies to the squared radius, about 0.05 percent in distance, so rounding does not
  // push surface points outside.
  return (p - m_centre).MagnitudeSquared() <= 1.001f * m_radius * m_radius;
}

// The radius is copied unscaled, so the matrix should only turn and move.
void plCollisionModel::TransformFrom(const mlMatrix3x4& m, const plCollisionModel& source) {
  m_radius = source.m_radius;
  m_centre = m.TransformPoint(source.m_centre);
}

const plCollisionPlane& plCollisionModel::GetPlane(int i) const {
  // The reference needs an object that outlives the call; the base reports a plane count of 0, so
  // loops over planes do not get here.
  static const plCollisionPlane s_dummy = {mlVector3D(), 0.0f};
  return s_dummy;
}

void plCollisionModel::SerialiseData(bqSerialiser& s) {
  // Rebound and friction are long unused: written as the material defaults,
  // discarded when read.
  float rebound = 0.5f;
  // The two locals keep their places in the layout: without reading them, whatever follows, such
  // as a box's radii, would be read from the wrong position.
  float friction = 0.5f;
  s.TextFormatting("center: (");
  s.Serialise(m_centre.x);
  s.Serialise(m_centre.y);
  s.Serialise(m_centre.z);
  plTextAfterValue(s, ")");
  s.TextNewLine();
  s.TextFormatting("Radius: ");
  s.Serialise(m_radius);
  s.TextNewLine();
  s.TextFormatting("Rebound: ");
  s.Serialise(rebound);
  s.TextNewLine();
  s.TextFormatting("Friction: ");
  s.Serialise(friction);
  s.TextNewLine();
}

void plCollisionModel::Serialise(bqSerialiser& s) {
  s.BeginBlock("CollModel");
  int version = GetCodeVersion();
  s.TextFormatting("Version\t");
  s.Serialise(version);
  s.TextNewLine();
  // When writing, the version is still our own, so the data follows; when reading, the stored
  // number has replaced it and decides.
  if (version == GetCodeVersion()) {
    SerialiseData(s);
  } else {
    s.SeekBlockEnd();  // a later layout: keep what we have
  }
  s.EndBlock();
}

// --- sphere -----------------------------------------------------------------

void plCollisionModelSphere::Initialise(const mlVector3D& centre, float radius) {
  SetCenter(centre);
  SetRadius(radius);
}

void plCollisionModelSphere::Initialise(const plCollisionModelInitialiseData& data) {
  Initialise(data.m_centre, data.m_radius);
}

plCollisionModel* plCollisionModelSphere::CreateCopy() const {
  plCollisionModelSphere* copy = new plCollisionModelSphere;
  copy->m_centre = m_centre;
  copy->m_radius = m_radius;
  return copy;
}

// Takes over the scaled size and leaves the centre where it is.
void plCollisionModelSphere::CopySize(const plCollisionModel* source, float scale) {
  SetRadius(scale * source->GetRadius());
}

// --- cylinder ---------------------------------------------------------------

plCollisionModelCylinder::plCollisionModelCylinder() { Initialise(1.0f, 1.0f, mlVectorX); }

plCollisionModelCylinder::plCollisionModelCylinder(float height, float radius, const mlVector3D& axis) {
  Initialise(height, radius, axis);
}

// The axis is stored as given and must be a unit vector, since the tests use dot products with it
// as lengths. The enclosing sphere reaches the cap rims: height 6 and radius 4 give a half height
// of 3 and an enclosing radius of 5.
void plCollisionModelCylinder::Initialise(float height, float radius, const mlVector3D& axis) {
  m_axis = axis;
  m_cylinderRadius = radius;
  m_halfHeight = 0.5f * height;
  m_radius = std::sqrt(radius * radius + m_halfHeight * m_halfHeight);
}

void plCollisionModelCylinder::Initialise(const plCollisionModelInitialiseData& data) {
  Initialise(data.m_height, data.m_radius, data.m_axis);
}

// The copy carries size and axis but not the centre; the path supplies that by calling
// TransformFrom right after copying.
plCollisionModel* plCollisionModelCylinder::CreateCopy() const {
  return new plCollisionModelCylinder(2.0f * m_halfHeight, m_cylinderRadius, m_axis);
}

// The source must be a cylinder, as the cast is unchecked. The axis is a direction, so it is
// turned but not moved.
void plCollisionModelCylinder::TransformFrom(const mlMatrix3x4& m, const plCollisionModel& source) {
  const plCollisionModelCylinder& c = static_cast<const plCollisionModelCylinder&>(source);
  m_centre = m.TransformPoint(c.m_centre);
  m_axis = m.TransformVector(c.m_axis);
  if (m_radius != c.m_radius) {
    m_radius = c.m_radius;
    m_halfHeight = c.m_halfHeight;
    m_cylinderRadius = c.m_cylinderRadius;
  }
}

bool plCollisionModelCylinder::IsPointInModel(const mlVector3D& p) const {
  // Splits the offset into a height along the axis and a remainder square to it, checked against
  // the caps and the round side in turn.
  const mlVector3D rel = p - m_centre;
  const float h = rel * m_axis;
  if (std::fabs(h) > 1.001f * m_halfHeight) return false;
  return (rel - m_axis * h).MagnitudeSquared() <= 1.001f * m_cylinderRadius * m_cylinderRadius;
}

// Cuts the line with the slab between the caps (tA to tB) and with the endless cylinder (tC to
// tD), then keeps the overlap. With axis x, h and radius 1, and a segment from (-2, -4, 0) to (2,
// 4, 0), the slab gives 0.25 to 0.75 and the round side 0.375 to 0.625, so the latter is the
// result.
bool plCollisionModelCylinder::Intersect(plLineIntersectionResult& result, const mlVector3D& from,
                                         const mlVector3D& to, float h, float radius) const {
  const mlVector3D m = from - m_centre;
  const mlVector3D d = to - from;
  const float dn = d * m_axis;
  const float mn = m * m_axis;
  float tA, tB;
  // A segment parallel to the caps cannot be divided by dn: it is outside the slab for good, or
  // inside it for the whole line.
  if (std::fabs(dn) < 0.0001f) {
    if (std::fabs(mn) > h) return false;
    tA = -c_modelHuge;
    tB = c_modelHuge;
  } else {
    const float t0 = -(mn + h) / dn;
    const float t1 = -(mn - h) / dn;
    tA = t0 < t1 ? t0 : t1;
    tB = t0 < t1 ? t1 : t0;
    if (tA > 1.0f || tB < 0.0f) return false;
  }
  // Crossing with the unit axis drops the part along it and keeps the length of the rest, which
  // reduces the round side to a circle test.
  const mlVector3D mc = mlVectorCross(m, m_axis);
  const mlVector3D dc = mlVectorCross(d, m_axis);
  const float a = dc * dc;
  const float b = 2.0f * (dc * mc);
  const float c = mc * mc - radius * radius;
  float tC, tD;
  // The segment runs along the axis, so its distance from the axis is constant and the round side
  // sets no limits.
  if (a < 1e-6f) {
    if (c > 0.0f) return false;
    tC = -c_modelHuge;
    tD = c_modelHuge;
  } else {
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f) return false;
    const float root = std::sqrt(disc);
    tC = (-b - root) * 0.5f / a;
    if (tC > 1.0f) return false;
    tD = (-b + root) * 0.5f / a;
    if (tD < 0.0f) return false;
  }
  if (tD < tA || tC > tB) return false;
  result.m_entryFeature = -1;
  result.m_exitFeature = -1;
  result.m_entry = tC > tA ? tC : tA;
  result.m_exit = tD < tB ? tD : tB;
  return true;
}

bool plCollisionModelCylinder::GetLineIntersection(plLineIntersectionResult& result, const mlVector3D& from,
                                                   const mlVector3D& to) const {
  return Intersect(result, from, to, m_halfHeight, m_cylinderRadius);
}

// The grown cylinder keeps sharp rims, so a sphere passing diagonally by a rim can be reported
// before it would touch.
bool plCollisionModelCylinder::GetSweptSphereIntersection(plLineIntersectionResult& result,
                                                          const mlVector3D& from, const mlVector3D& to,
                                                          float r) const {
  return Intersect(result, from, to, m_halfHeight + r, m_cylinderRadius + r);
}

mlVector3D plCollisionModelCylinder::GetLowestPoint(const mlVector3D& up) const {
  mlVector3D p = m_centre;
  // The sign tells which cap is lower. Near zero the cylinder lies level and the point stays
  // midway along its length.
  const float k = m_axis * up;
  if (std::fabs(k) > 0.01f) {
    if (k > 0.0f) {
      p -= m_axis * m_halfHeight;
    } else {
      p += m_axis * m_halfHeight;
    }
  }
  // The double cross product is the part of up square to the axis, negated, so it points down the
  // round side. With axis x and up z it is -z, and the result is one cylinder radius below the
  // centre.
  mlVector3D u = mlVectorCross(m_axis, mlVectorCross(m_axis, up));
  u.NormaliseSafe();
  u *= m_cylinderRadius;
  const float m = u * up;
  if (std::fabs(m) > 0.01f) {
    if (m > 0.0f) {
      p -= u;
    } else {
      p += u;
    }
  }
  return p;
}

// --- path -------------------------------------------------------------------

plCollisionModelPath::plCollisionModelPath(const plCollisionModel* source)
    : m_source(source), m_modelT0(source->CreateCopy()), m_modelT1(source->CreateCopy()), m_cacheSet(nullptr) {
  // Placing both copies by the identity makes previous and current equal, so a new path starts
  // without motion.
  m_modelT0->TransformFrom(mlMatrix3x4Identity, *source);
  m_modelT1->TransformFrom(mlMatrix3x4Identity, *source);
  m_cacheSet = plCollisionScene::GetCollisionModelCacheSet(source);
}

plCollisionModelPath::~plCollisionModelPath() {
  delete m_modelT0;
  delete m_modelT1;
  plCollisionScene::ReleaseCollisionModelCacheSet(m_cacheSet);
}

void plCollisionModelPath::SetSourceModel(const plCollisionModel* source) {
  // TransformFrom casts the source to the copy's own class, so a new type needs new copies. The
  // old source is asked for its type here and must still exist.
  if (source->GetType() != m_source->GetType()) {
    delete m_modelT0;
    delete m_modelT1;
    plCollisionScene::ReleaseCollisionModelCacheSet(m_cacheSet);
    m_source = source;
    m_cacheSet = plCollisionScene::GetCollisionModelCacheSet(source);
    m_modelT0 = source->CreateCopy();
    m_modelT1 = source->CreateCopy();
  }
  m_source = source;
  // Both placements are reset, so the sweep from before the change is dropped.
  m_modelT0->TransformFrom(mlMatrix3x4Identity, *source);
  m_modelT1->TransformFrom(mlMatrix3x4Identity, *source);
}

void plCollisionModelPath::SetCurrentTransform(const mlMatrix3x4& m) {
  // Swapping reuses the older copy's storage and avoids an allocation per step. Pointers got
  // earlier from GetModelT0 and GetModelT1 change roles here.
  plCollisionModel* previous = m_modelT1;
  m_modelT1 = m_modelT0;
  m_modelT0 = previous;
  m_modelT1->TransformFrom(m, *m_source);
}

// The shift carries over into the next previous shape, but the next current one is built afresh
// from the source.
void plCollisionModelPath::TranslateModelT1(const mlVector3D& d) { m_modelT1->Translate(d); }
