/*
 * Keeps a box as centre, half extents, three axes and eight corners, and answers point, plane and
 * line tests from them. RebuildData and SetRadii derive the dependent values for a box along the
 * world axes; TransformFrom then places a turned copy of such a box without changing its size.
 * Corners, edges and faces share fixed numberings, so an index from one method can be used in
 * another. Some getters return references to static storage shared by all boxes, which later calls
 * overwrite.
 */
#include "collision/PL_CollisionModelBox.h"

#include <cmath>

#include "collision/PL_CollisionScene.h"
#include "foundation/BQ_Serialiser.h"

namespace {
const float c_boxHuge = 3.4028235e37f;
const float c_r = 0.7071f;  // not 1/sqrt(2): the table was written with four digits

// The corner numbers at an edge's two ends differ in a single bit, the direction in which the edge
// runs: edge 4 joins corners 1 and 5.
const int s_edgePointIndexArrayA[12] = {0, 0, 0, 1, 1, 2, 2, 3, 4, 4, 5, 6};
const int s_edgePointIndexArrayB[12] = {1, 2, 4, 3, 5, 3, 6, 7, 5, 6, 7, 7};

// From each edge towards the box centre, in box axes.
const mlVector3D s_edgeNormalArray[12] = {
    mlVector3D(0, -c_r, -c_r), mlVector3D(-c_r, 0, -c_r), mlVector3D(-c_r, -c_r, 0),
    mlVector3D(c_r, 0, -c_r),  mlVector3D(c_r, -c_r, 0),  mlVector3D(0, c_r, -c_r),
    mlVector3D(-c_r, c_r, 0),  mlVector3D(c_r, c_r, 0),   mlVector3D(0, -c_r, c_r),
    mlVector3D(-c_r, 0, c_r),  mlVector3D(c_r, 0, c_r),   mlVector3D(0, c_r, c_r),
};

float Reciprocal(float v) { return 1.0f / v; }
}  // namespace

plCollisionModelBox::plCollisionModelBox() {
  RebuildData(mlVector3D(-1, -1, -1), mlVector3D(1, 1, 1));
  m_radius = 0.0f;
}

plCollisionModelBox::plCollisionModelBox(const mlVector3D& minimum, const mlVector3D& maximum) {
  RebuildData(minimum, maximum);
}

void plCollisionModelBox::Initialise(const plCollisionModelInitialiseData& data) {
  RebuildData(data.m_minimum, data.m_maximum);
}

// Each extent must be nonzero, as its reciprocal is taken. A set bit in a corner's number picks
// the minimum on that axis, so corner 0 is the maximum and corner 7 the minimum. From (0, 0, 0) to
// (2, 4, 4) the centre is (1, 2, 2), the half extents 1, 2 and 2, the enclosing radius 3, and
// corner 1 is (0, 4, 4).
void plCollisionModelBox::RebuildData(const mlVector3D& minimum, const mlVector3D& maximum) {
  m_centre = (minimum + maximum) * 0.5f;
  m_radius = (maximum - minimum).Magnitude() * 0.5f;
  m_radii = (maximum - minimum) * 0.5f;
  m_inverseRadii = mlVector3D(Reciprocal(m_radii.x), Reciprocal(m_radii.y), Reciprocal(m_radii.z));
  for (int i = 0; i < 8; ++i)
    m_corners[i] = mlVector3D(i & 1 ? minimum.x : maximum.x, i & 2 ? minimum.y : maximum.y,
                              i & 4 ? minimum.z : maximum.z);
  m_axes[0] = mlVectorX;
  m_axes[1] = mlVectorY;
  m_axes[2] = mlVectorZ;
}

// The corners are laid out along the world axes, so this is meant for a box whose axes are still
// those set by RebuildData.
void plCollisionModelBox::SetRadii(const mlVector3D& r) {
  m_radius = r.Magnitude();
  m_radii = r;
  m_inverseRadii = mlVector3D(Reciprocal(r.x), Reciprocal(r.y), Reciprocal(r.z));
  const mlVector3D span = m_axes[0] * r.x + m_axes[1] * r.y + m_axes[2] * r.z;
  const mlVector3D low = m_centre - span;
  const mlVector3D high = m_centre + span;
  for (int i = 0; i < 8; ++i)
    m_corners[i] = mlVector3D(i & 1 ? low.x : high.x, i & 2 ? low.y : high.y, i & 4 ? low.z : high.z);
}

void plCollisionModelBox::SetRadius(float r) { SetRadii(mlVector3D(r, r, r)); }

// Goes through Translate so that the corners move along with the centre.
void plCollisionModelBox::SetCenter(const mlVector3D& c) { Translate(c - m_centre); }

void plCollisionModelBox::Translate(const mlVector3D& d) {
  m_centre += d;
  for (mlVector3D& corner : m_corners) corner += d;
}

// Fits a new box along the world axes around the transformed one and leaves the axes alone. Half
// extents 2, 1, 1 turned a quarter about z become 1, 2, 1; a slanting turn makes the box larger,
// and turning back does not shrink it.
void plCollisionModelBox::TransformCoordinates(const mlTransform& t) {
  // The centre must move first, because SetRadii rebuilds the corners around it.
  plCollisionModel::TransformCoordinates(t);
  mlVector3D axis[3];
  for (int i = 0; i < 3; ++i) axis[i] = t.TransformVector(m_axes[i] * m_radii[i]);
  mlVector3D r;
  for (int j = 0; j < 3; ++j) r[j] = std::fabs(axis[0][j]) + std::fabs(axis[1][j]) + std::fabs(axis[2][j]);
  SetRadii(r);
}

void plCollisionModelBox::TransformFrom(const mlMatrix3x4& m, const plCollisionModel& source) {
  const plCollisionModelBox& box = static_cast<const plCollisionModelBox&>(source);
  if (m_radii != box.m_radii) {
    m_radii = box.m_radii;
    m_inverseRadii = box.m_inverseRadii;
    m_radius = box.m_radius;
  }
  m_centre = m.TransformPoint(box.m_centre);
  for (int i = 0; i < 8; ++i) m_corners[i] = m.TransformPoint(box.m_corners[i]);
  // The matrix rows replace the axes outright, so the source must lie along the world axes and the
  // matrix must not scale.
  for (int i = 0; i < 3; ++i) m_axes[i] = m.row[i];
}

plCollisionModel* plCollisionModelBox::CreateCopy() const {
  plCollisionModelBox* copy = new plCollisionModelBox;
  copy->m_centre = m_centre;
  copy->m_radius = m_radius;
  copy->m_radii = m_radii;
  copy->m_inverseRadii = m_inverseRadii;
  for (int i = 0; i < 8; ++i) copy->m_corners[i] = m_corners[i];
  for (int i = 0; i < 3; ++i) copy->m_axes[i] = m_axes[i];
  return copy;
}

// Unlike a sphere's, a box's centre is scaled too. The source must be a box.
void plCollisionModelBox::CopySize(const plCollisionModel* source, float scale) {
  const plCollisionModelBox& box = static_cast<const plCollisionModelBox&>(*source);
  SetCenter(box.m_centre * scale);
  SetRadii(box.m_radii * scale);
}

bool plCollisionModelBox::IsPointInModel(const mlVector3D& p) const {
  const mlVector3D rel = p - m_centre;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(rel * m_axes[i]) > m_radii[i]) return false;
  return true;
}

// The reach is the box's half width along the plane's normal. With half extents 1, 2, 3 and a
// plane at z = 0, an unturned box centred at z = 4 is above it; at z = 3 it touches and is not.
bool plCollisionModelBox::IsAbovePlane(const plCollisionPlane& q) const {
  float reach = 0.0f;
  for (int i = 0; i < 3; ++i) reach += m_radii[i] * std::fabs(m_axes[i] * q.m_normal);
  return q.m_normal * m_centre - q.m_distance > reach;
}

const plCollisionPlane& plCollisionModelBox::GetPlane(int i) const {
  // Six slots let a caller hold all faces of one box at once; a seventh call overwrites the first.
  static plCollisionPlane s_ring[6];
  static int s_next = 0;
  plCollisionPlane& plane = s_ring[s_next];
  s_next = (s_next + 1) % 6;
  if (i >= 0 && i < 6) {
    // Faces 0 to 2 look along the axes and 3 to 5 against them, as in the line test's features.
    // With half extent 1 and centre x = 5, face 0 has distance 6 and face 3 has -4.
    const int axis = i % 3;
    plane.m_normal = i < 3 ? m_axes[axis] : -m_axes[axis];
    plane.m_distance = m_radii[axis] + plane.m_normal * m_centre;
  }
  return plane;
}

const mlVector3D& plCollisionModelBox::GetEdgeNormal(int i) const {
  // A single slot: copy the result before asking for another edge.
  static mlVector3D s_normal;
  const mlVector3D& d = s_edgeNormalArray[i < 0 || i > 11 ? 0 : i];
  s_normal = m_axes[0] * d.x + m_axes[1] * d.y + m_axes[2] * d.z;
  return s_normal;
}

int plCollisionModelBox::GetStaticEdgePointIndexA(int i) { return s_edgePointIndexArrayA[i < 0 || i > 11 ? 0 : i]; }
int plCollisionModelBox::GetStaticEdgePointIndexB(int i) { return s_edgePointIndexArrayB[i < 0 || i > 11 ? 0 : i]; }

const mlVector3D& plCollisionModelBox::GetLowestFourPoints(int i) const {
  // Corners i and 7 - i are opposite ends of a diagonal through the centre, so the lower ends of
  // the four diagonals are the four lowest corners by world z.
  const mlVector3D& a = m_corners[i & 3];
  const mlVector3D& b = m_corners[7 - (i & 3)];
  return a.z < b.z ? a : b;
}

// Expresses the other box in a space where this one is the cube from -1 to 1: rows 0 to 2 are its
// half axes, row 3 its centre. A centre 4 away along an axis with half extent 2 becomes 2.
void plCollisionModelBox::GetCacheMatrix(mlMatrix3x4& out, const plCollisionModelBox& other) const {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out.row[i][j] = m_inverseRadii[j] * other.m_radii[i] * (other.m_axes[i] * m_axes[j]);
  const mlVector3D rel = other.m_centre - m_centre;
  for (int j = 0; j < 3; ++j) out.row[3][j] = m_inverseRadii[j] * (rel * m_axes[j]);
  out.row[3].w = 1.0f;
}

bool plCollisionModelBox::GetLineIntersection(plLineIntersectionResult& result, const mlVector3D& from,
                                              const mlVector3D& to) const {
  float d0[6], d1[6];
  const mlVector3D r0 = from - m_centre;
  const mlVector3D r1 = to - m_centre;
  // Signed distances of both ends to the six faces, positive outside; both ends beyond one face
  // settle a miss early.
  for (int k = 0; k < 6; ++k) {
    const int axis = k % 3;
    const float sign = k < 3 ? 1.0f : -1.0f;
    d0[k] = sign * (m_axes[axis] * r0) - m_radii[axis];
    d1[k] = sign * (m_axes[axis] * r1) - m_radii[axis];
    if (d0[k] > 0.0f && d1[k] > 0.0f) return false;
  }
  // The reversed start values make the final test fail when no crossing is accepted, as for a
  // segment of zero length.
  float entry = c_boxHuge, exit = -c_boxHuge;
  int entryFeature = -1, exitFeature = -1;
  for (int k = 0; k < 6; ++k) {
    if (std::fabs(d0[k] - d1[k]) < 1e-5f) continue;
    // The crossing counts if it is not outside another face. For half extents of 1 and a segment
    // from x = -2 to 2, face 3 gives 1 / 4 = 0.25 as entry and face 0 gives -3 / -4 = 0.75 as
    // exit.
    const float t = d0[k] / (d0[k] - d1[k]);
    bool inside = true;
    for (int j = 0; j < 6 && inside; ++j)
      if (j != k && (1.0f - t) * d0[j] + t * d1[j] > 0.0f) inside = false;
    if (!inside) continue;
    if (t < entry) {
      entry = t;
      entryFeature = k;
    }
    if (t > exit) {
      exit = t;
      exitFeature = k;
    }
  }
  if (!(entry <= exit && exit >= 0.0f && entry <= 1.0f)) return false;
  result.m_entryFeature = entryFeature;
  result.m_exitFeature = exitFeature;
  result.m_entry = entry;
  result.m_exit = exit;
  return true;
}

void plCollisionModelBox::SerialiseData(bqSerialiser& s) {
  plCollisionModel::SerialiseData(s);
  s.TextFormatting("radii: (");
  s.Serialise(m_radii.x);
  s.Serialise(m_radii.y);
  s.Serialise(m_radii.z);
  plTextAfterValue(s, ")");
  s.TextNewLine();
  // Axes, corners and inverses are not stored, so reading derives them from centre and half
  // extents; the enclosing radius just read is replaced as well.
  if (s.IsInput()) RebuildData(m_centre - m_radii, m_centre + m_radii);
}
