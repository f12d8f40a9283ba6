/*
 * Tests two moving boxes against each other and looks for a shift of the first, at the end of its
 * step, that separates them. Each box is expressed in the other's space, scaled so that the other
 * becomes the cube from -1 to 1. BoxBoxTest tries quick rejections, builds these caches, then
 * pushes in rounds: corners entering during the step, corners still inside, and crossing edges.
 * Each push is added to the total shift and applied to the T1 caches, and the two must stay in
 * step. The caches are file-level statics, so one test must finish before another starts.
 */
#include "collision/PL_CollisionTestBoxBox.h"

#include <cmath>

#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionTestCase.h"

namespace {

const float c_boxBoxMaxFloat = 3.4028235e37f;
// Outcode bits for x, y and z, beyond the plus face and beyond the minus face. The point (1.2, 0,
// -3) gets 1 + 32 = 33, and a point inside the cube gets 0.
const uint32_t c_plus[3] = {1, 4, 16};
const uint32_t c_minus[3] = {2, 8, 32};

// The T0 pair stays as built for the whole test, while the T1 pair moves with each push. After a
// quick rejection the corners have not been rebuilt and must not be read.
plCollisionBoxCache s_boxBinSpaceAT0;
plCollisionBoxCache s_boxBinSpaceAT1;
plCollisionBoxCache s_boxAinSpaceBT0;
plCollisionBoxCache s_boxAinSpaceBT1;

const plCollisionModelBox& Box(const plCollisionModel* m) { return *static_cast<const plCollisionModelBox*>(m); }

mlVector3D BoxBoxScale(const mlVector3D& a, const mlVector3D& b) { return mlVector3D(a.x * b.x, a.y * b.y, a.z * b.z); }

// v in the box's axes.
mlVector3D InBoxAxes(const plCollisionModelBox& box, const mlVector3D& v) {
  return mlVector3D(box.GetAxis(0) * v, box.GetAxis(1) * v, box.GetAxis(2) * v);
}

// The callers pass thresholds slightly below 1, so a corner resting on a face counts as outside.
uint32_t Outcode(const mlVector3D& p, float threshold, bool inclusive) {
  uint32_t o = 0;
  for (int k = 0; k < 3; ++k) {
    if (inclusive ? p[k] >= threshold : p[k] > threshold) o |= c_plus[k];
    if (inclusive ? p[k] <= -threshold : p[k] < -threshold) o |= c_minus[k];
  }
  return o;
}

uint32_t WholeBoxOutcode(const mlMatrix3x4& m) {
  uint32_t o = 0;
  for (int k = 0; k < 3; ++k) {
    const float c = m.row[3][k];
    // The cube's half-width of 1 plus the other box's reach along this axis. With the centre at
    // 2.5 and rows reaching 0.5, 0.3 and 0.2, e is 2 and a gap of 0.5 remains, so the plus bit is
    // set. With the centre at 1.5 they overlap on this axis. Boxes that just touch get no bit.
    const float e = 1.0f + std::fabs(m.row[0][k]) + std::fabs(m.row[1][k]) + std::fabs(m.row[2][k]);
    if (c - e > 0.0f)
      o |= c_plus[k];
    else if (c + e < 0.0f)
      o |= c_minus[k];
  }
  return o;
}

void BuildCorners(plCollisionBoxCache& cache) {
  const mlVector3D* r = cache.m_matrix.row;
  const mlVector3D c0 = r[3] + r[0] + r[1] + r[2];
  // A bit survives the AND only if all eight corners lie beyond the same face, and that face then
  // separates the boxes.
  uint32_t all = 0xFFFFFFFFu;
  // Bit j of i selects the minus side of axis j, so corner 5 is row 3 - row 0 + row 1 - row 2. The
  // numbering must match GetPoint and the edge index functions of the box model, which are used
  // with the same corner numbers.
  for (int i = 0; i < 8; ++i) {
    mlVector3D p = c0;
    for (int j = 0; j < 3; ++j)
      if (i & (1 << j)) p -= r[j] * 2.0f;
    cache.m_corners[i].m_position = p;
    cache.m_corners[i].m_outcode = Outcode(p, 0.9999f, true);
    all &= cache.m_corners[i].m_outcode;
  }
  cache.m_allCornersOutcode = all;
}

// A push does not turn the box, so the corners are shifted rather than rebuilt. The threshold is a
// little lower than in BuildCorners: a corner at 0.9995 counts as inside when built but as outside
// after a move.
void TranslateCache(plCollisionBoxCache& cache, const mlVector3D& d) {
  cache.m_matrix.row[3] += d;
  uint32_t all = 0xFFFFFFFFu;
  for (int i = 0; i < 8; ++i) {
    cache.m_corners[i].m_position += d;
    cache.m_corners[i].m_outcode = Outcode(cache.m_corners[i].m_position, 0.999f, false);
    all &= cache.m_corners[i].m_outcode;
  }
  cache.m_allCornersOutcode = all;
}

// The parameter at which segment p0 -> p1 enters the cube through one of
// the faces in bits, if earlier than t and within the face.
bool EarliestEntry(float& t, int& face, const mlVector3D& p0, const mlVector3D& p1, uint32_t bits) {
  bool found = false;
  for (int k = 0; k < 3; ++k) {
    float tau;
    int f;
    if (bits & c_plus[k]) {
      // Compares the crossing with t before dividing. Callers pass bits that are set for p0 and
      // clear for p1, which keeps the divisor positive. Going from 1.5 to 0.5 gives 0.5 / 1 = 0.5.
      if (!((p0[k] - 1.0f) < t * (p0[k] - p1[k]))) continue;
      tau = (p0[k] - 1.0f) / (p0[k] - p1[k]);
      f = k;
    } else if (bits & c_minus[k]) {
      if (!(-(1.0f + p0[k]) < t * (p1[k] - p0[k]))) continue;
      tau = -(1.0f + p0[k]) / (p1[k] - p0[k]);
      f = k + 3;
    } else {
      continue;
    }
    const int u = (k + 1) % 3, v = (k + 2) % 3;
    const float pu = p0[u] + (p1[u] - p0[u]) * tau;
    const float pv = p0[v] + (p1[v] - p0[v]) * tau;
    // Crossing the plane outside the face's square is no entry; the segment may still come in
    // through another face.
    if (pu > -1.0f && pu < 1.0f && pv > -1.0f && pv < 1.0f) {
      t = tau;
      face = f;
      found = true;
    }
  }
  return found;
}

// The distance along the direction that takes p out of the cube.
float ExitDistance(const mlVector3D& p, const mlVector3D& d, int& face) {
  float s = c_boxBoxMaxFloat;
  face = -1;
  for (int k = 0; k < 3; ++k) {
    if (d[k] > 0.0f) {
      // Divides only when this face is reached sooner than the best so far. From (0.5, 0, 0) along
      // (1, 0.5, 0) the x face is 0.5 away and the y face 2, so x wins. A zero direction leaves
      // face at -1, which the callers reject.
      if (s * d[k] > 1.0f - p[k]) {
        s = (1.0f - p[k]) / d[k];
        face = k;
      }
    } else if (d[k] < 0.0f) {
      if (s * -d[k] > 1.0f + p[k]) {
        s = (1.0f + p[k]) / -d[k];
        face = k + 3;
      }
    }
  }
  return s;
}

}  // namespace

// Uses the lowest set bit, so 33 gives face 0. Faces 0 to 2 are the plus sides of x, y and z and 3
// to 5 the minus sides, as in EarliestEntry and ExitDistance.
int plCollisionBoxOutcodeFace(uint32_t outcode) {
  static const int c_faces[6] = {0, 3, 1, 4, 2, 5};
  for (int b = 0; b < 6; ++b)
    if (outcode & (1u << b)) return c_faces[b];
  return -1;
}

// t is both limit and result. When the same t is passed to a second call, that call succeeds only
// with an earlier entry.
bool GetFirstCollisionBoxPointPlane(float& t, int& face, int& corner, const plCollisionBoxPointCache* previous,
                                    const plCollisionBoxPointCache* current) {
  bool found = false;
  for (int i = 0; i < 8; ++i) {
    const uint32_t o0 = previous[i].m_outcode, o1 = current[i].m_outcode;
    // Skips corners that stay beyond one face throughout and those that come in past no face, such
    // as corners inside from the start. A corner going from x = 2 to x = -2 has codes 1 and 2 and
    // is kept, so passing right through is found, at t = 0.25.
    if ((o0 & o1) != 0 || (o0 & ~o1) == 0) continue;
    if (EarliestEntry(t, face, previous[i].m_position, current[i].m_position, o0 & ~o1)) {
      corner = i;
      found = true;
    }
  }
  return found;
}

// Picks the corner inside the cube with the longest way out along m_direction. depth carries over
// between calls in the same way as t above, so it must be set before the first one.
bool GetIntersectionBoxPointPlane(float& depth, int& corner, int& face, const plCollisionBoxCache& cache) {
  bool found = false;
  for (int i = 0; i < 8; ++i) {
    if (cache.m_corners[i].m_outcode != 0) continue;
    int f;
    const float s = ExitDistance(cache.m_corners[i].m_position, cache.m_direction, f);
    if (f >= 0 && depth < s) {
      depth = s;
      corner = i;
      face = f;
      found = true;
    }
  }
  return found;
}

bool GetMidPoint(float& t, const plCollisionBoxPointCache& a, const plCollisionBoxPointCache& b) {
  const uint32_t oa = a.m_outcode, ob = b.m_outcode;
  // Equal codes that share no bit can only be 0, so this also drops edges wholly inside. With a at
  // x = -3 and b at the origin, entry is 2/3 and exit stays 1; t is then 5/6, which is x = -0.5.
  if ((oa & ob) != 0 || oa == ob) return false;
  float entry = 0.0f, exit = 1.0f;
  int face;
  if (oa != 0) {
    entry = 1.0f;
    if (!EarliestEntry(entry, face, a.m_position, b.m_position, oa & ~ob)) return false;
  }
  if (ob != 0) {
    // The exit is found as an entry from b's end, hence 1 - tau.
    float tau = 1.0f;
    if (!EarliestEntry(tau, face, b.m_position, a.m_position, ob & ~oa)) return false;
    exit = 1.0f - tau;
  }
  t = 0.5f * (entry + exit);
  return true;
}

// Each edge is judged by the middle of its part inside the cube. The point returned is in cube
// coordinates and has to be converted by the caller.
bool FindDeepesetEdgeIntersection(float& depth, mlVector3D& point, int& face, const plCollisionBoxCache& cache) {
  bool found = false;
  for (int e = 0; e < 12; ++e) {
    const plCollisionBoxPointCache& a = cache.m_corners[plCollisionModelBox::GetStaticEdgePointIndexA(e)];
    const plCollisionBoxPointCache& b = cache.m_corners[plCollisionModelBox::GetStaticEdgePointIndexB(e)];
    float t;
    if (!GetMidPoint(t, a, b)) continue;
    const mlVector3D p = mlInterpolate(t, a.m_position, b.m_position);
    int f;
    const float s = ExitDistance(p, cache.m_direction, f);
    if (f >= 0 && depth < s) {
      depth = s;
      point = p;
      face = f;
      found = true;
    }
  }
  return found;
}

// Retries the face that separated the boxes last time, before any matrix is built. The low six
// bits name a face of A, bits 8 to 13 a face of B, and 0 means none is known. The other box must
// be above that plane at both ends of its step; false only means that the full test goes on.
bool plCollisionTestCase::CheckLastOutcodeBoxBox() {
  const int cache = *m_cache;
  if (cache == 0) return false;
  if (cache & 0x3F) {
    const plCollisionPlane plane = m_pathA->GetModelT1()->GetPlane(plCollisionBoxOutcodeFace(cache & 0x3F));
    return Box(m_pathB->GetModelT0()).IsAbovePlane(plane) && Box(m_pathB->GetModelT1()).IsAbovePlane(plane);
  }
  if (cache & 0x3F00) {
    const plCollisionPlane plane = m_pathB->GetModelT1()->GetPlane(plCollisionBoxOutcodeFace((cache >> 8) & 0x3F));
    return Box(m_pathA->GetModelT0()).IsAbovePlane(plane) && Box(m_pathA->GetModelT1()).IsAbovePlane(plane);
  }
  return false;
}

bool plCollisionTestCase::BuildCacheMatricesBoxBox() {
  const plCollisionModelBox& a0 = Box(m_pathA->GetModelT0());
  const plCollisionModelBox& a1 = Box(m_pathA->GetModelT1());
  const plCollisionModelBox& b0 = Box(m_pathB->GetModelT0());
  const plCollisionModelBox& b1 = Box(m_pathB->GetModelT1());
  a0.GetCacheMatrix(s_boxBinSpaceAT0.m_matrix, b0);
  a1.GetCacheMatrix(s_boxBinSpaceAT1.m_matrix, b1);
  // The same face must separate the boxes at both ends of the step. Codes 1 and then 4 give 0,
  // because the box may have cut across the cube in between.
  const uint32_t bInA = WholeBoxOutcode(s_boxBinSpaceAT0.m_matrix) & WholeBoxOutcode(s_boxBinSpaceAT1.m_matrix);
  if (bInA) {
    *m_cache = int(bInA);
    return true;
  }
  b0.GetCacheMatrix(s_boxAinSpaceBT0.m_matrix, a0);
  b1.GetCacheMatrix(s_boxAinSpaceBT1.m_matrix, a1);
  const uint32_t aInB = WholeBoxOutcode(s_boxAinSpaceBT0.m_matrix) & WholeBoxOutcode(s_boxAinSpaceBT1.m_matrix);
  if (aInB) {
    *m_cache = int(aInB << 8);
    return true;
  }
  *m_cache = 0;
  BuildCorners(s_boxBinSpaceAT0);
  BuildCorners(s_boxBinSpaceAT1);
  BuildCorners(s_boxAinSpaceBT0);
  BuildCorners(s_boxAinSpaceBT1);
  return false;
}

// The push moves A, so B seen from A goes the opposite way. With aligned axes and an x radius of 2
// for A, a push of 0.5 along x moves B's corners by -0.25.
void plCollisionTestCase::MoveCaches(const mlVector3D& push) {
  const plCollisionModelBox& a1 = Box(m_pathA->GetModelT1());
  const plCollisionModelBox& b1 = Box(m_pathB->GetModelT1());
  TranslateCache(s_boxBinSpaceAT1, BoxBoxScale(InBoxAxes(a1, -push), a1.GetInverseRadii()));
  TranslateCache(s_boxAinSpaceBT1, BoxBoxScale(InBoxAxes(b1, push), b1.GetInverseRadii()));
}

// A zero shift means there is nothing to report, which also covers boxes that were apart all
// along. A shift of (0, 3, 4) is reported as direction (0, 0.6, 0.8) and length 5.
bool plCollisionTestCase::BuildResult(const mlVector3D& position, const mlVector3D& shift) {
  const float m2 = shift.MagnitudeSquared();
  if (m2 <= 0.0f) return false;
  const float m = std::sqrt(m2);
  m_result.SetCollisionResults(position, shift * (1.0f / m), m, 0.0f);
  return true;
}

bool plCollisionTestCase::GetIntersectionBoxEdgeEdge(mlVector3D& position, mlVector3D& push) {
  float depth = 0.0f;
  mlVector3D p;
  int face;
  if (FindDeepesetEdgeIntersection(depth, p, face, s_boxBinSpaceAT1)) {
    const plCollisionModelBox& a1 = Box(m_pathA->GetModelT1());
    position = a1.GetCenter();
    for (int k = 0; k < 3; ++k) position += a1.GetAxis(k) * (a1.GetRadii()[k] * p[k]);
  }
  // depth is shared with the first search, so this one replaces the position only with a deeper
  // point. The depths compare directly because both directions are the same world vector, scaled
  // by each box's inverse radii.
  if (FindDeepesetEdgeIntersection(depth, p, face, s_boxAinSpaceBT1)) {
    const plCollisionModelBox& b1 = Box(m_pathB->GetModelT1());
    position = b1.GetCenter();
    for (int k = 0; k < 3; ++k) position += b1.GetAxis(k) * (b1.GetRadii()[k] * p[k]);
  }
  if (depth <= 0.001f) return false;
  push = m_normaliseDir * depth;
  return true;
}

bool plCollisionTestCase::BoxBoxTest() {
  m_result.Clear();
  if (SphereEarlyOut() || CheckLastOutcodeBoxBox()) return false;
  if (BuildCacheMatricesBoxBox()) return false;
  const plCollisionModel* a1 = m_pathA->GetModelT1();
  const plCollisionModel* b1 = m_pathB->GetModelT1();
  mlVector3D shift, position, push;
  // A corner of B inside A (fromA false) or of A inside B: the push that
  // takes it back to the face plane.
  auto pushFrom = [&](bool cornerOfA, int corner, int face) {
    // The models themselves are not moved, so the shift is applied here: subtracted from B's
    // corner against A's unmoved plane, and added to A's corner against B's plane. It must not yet
    // include the push being worked out.
    if (!cornerOfA) {
      const plCollisionPlane plane = a1->GetPlane(face);
      position = b1->GetPoint(corner) - shift;
      push = plane.m_normal * (0.01f + plane.m_normal * position - plane.m_distance);
    } else {
      const plCollisionPlane plane = b1->GetPlane(face);
      position = a1->GetPoint(corner) + shift;
      push = -plane.m_normal * (0.01f + plane.m_normal * position - plane.m_distance);
    }
  };
  auto apart = [] { return s_boxBinSpaceAT1.m_allCornersOutcode != 0 || s_boxAinSpaceBT1.m_allCornersOutcode != 0; };

  for (int i = 0; i < 8; ++i) {
    float t = 1.0f;
    int face = -1, corner = -1, faceA = -1, cornerA = -1;
    const bool fromB = GetFirstCollisionBoxPointPlane(t, face, corner, s_boxBinSpaceAT0.m_corners,
                                                      s_boxBinSpaceAT1.m_corners);
    // Because t is shared, success here means that a corner of A enters earlier than the corner of
    // B found above, so it is handled first.
    const bool fromA = GetFirstCollisionBoxPointPlane(t, faceA, cornerA, s_boxAinSpaceBT0.m_corners,
                                                      s_boxAinSpaceBT1.m_corners);
    if (!fromB && !fromA) break;
    if (fromA)
      pushFrom(true, cornerA, faceA);
    else
      pushFrom(false, corner, face);
    // A push shorter than 0.01 ends the round, as further passes would hardly move anything.
    if (push.MagnitudeSquared() < 0.0001f) break;
    shift += push;
    MoveCaches(push);
  }
  if (apart()) return BuildResult(position, shift);

  CalculateNormaliseDir();
  const mlVector3D& n = m_normaliseDir;
  const plCollisionModelBox& boxA = Box(a1);
  const plCollisionModelBox& boxB = Box(b1);
  // B's corners leave A against the direction in which A is pushed, hence the minus sign here and
  // not in the next line.
  s_boxBinSpaceAT1.m_direction = BoxBoxScale(-InBoxAxes(boxA, n), boxA.GetInverseRadii());
  s_boxAinSpaceBT1.m_direction = BoxBoxScale(InBoxAxes(boxB, n), boxB.GetInverseRadii());
  for (int i = 0; i < 8; ++i) {
    float depth = 0.0f;
    int corner = -1, face = -1, cornerA = -1, faceA = -1;
    const bool fromB = GetIntersectionBoxPointPlane(depth, corner, face, s_boxBinSpaceAT1);
    const bool fromA = GetIntersectionBoxPointPlane(depth, cornerA, faceA, s_boxAinSpaceBT1);
    if (depth <= 0.0f || (!fromA && !fromB)) break;
    if (fromA)
      pushFrom(true, cornerA, faceA);
    else
      pushFrom(false, corner, face);
    if (push.MagnitudeSquared() < 0.0001f) break;
    shift += push;
    MoveCaches(push);
    if (apart()) return BuildResult(position, shift);
  }

  // Edges can cross while neither box has a corner inside the other, which the corner rounds
  // cannot detect. The shift gathered so far is reported even if the passes run out.
  for (int i = 0; i < 8; ++i) {
    if (!GetIntersectionBoxEdgeEdge(position, push)) break;
    shift += push;
    MoveCaches(push);
    if (apart()) break;
  }
  return BuildResult(position, shift);
}
