/*
 * Turns wheel slip into tyre marks and draws them as textured triangle strips. reSkidder::Update
 * borrows a reSkidSet from reSkidScheduler for a slipping wheel, feeds it points and gives it back
 * when the slip ends. A set keeps segments and points in two rings, oldest first, and neighbouring
 * segments own neighbouring runs of points, so a segment's start is found by adding up the counts
 * before it. StartSkid must precede AddPoint. Any edit clears the segment's cached flag, and
 * Render rebuilds the derived geometry before drawing. The visibility Render records then steers
 * which set is lent next.
 */
#include "environment/RE_Skid.h"

#include <cmath>
#include <cstring>

#include "environment/GX_SkyRenderStates.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/RE_EnvironmentLink.h"

// Strength and width are packed into bytes with the reciprocal and unpacked with the maximum, so
// each pair has to change together.
const float reSkidSet::s_maxStrength = 5.0f;
const float reSkidSet::s_reciprocalMaxStrength = 0.2f;
const float reSkidSet::s_maxWidth = 5.0f;
const float reSkidSet::s_reciprocalMaxWidth = 0.2f;
// A point's tangent length is the bias plus this factor times the distance to the next point; with
// 1 and 0 it equals that distance.
const float reSkidSet::s_hermiteDistanceFactor = 1.0f;
const float reSkidSet::s_hermiteNormalBias = 0.0f;

// Limits ending in Sq are compared with squared distances, which saves a square root: 15 is about
// 3.87 units and 0.09 is 0.3 units.
float g_recommendedSkidDistanceSq = 15.0f;
float g_farTooShortDistanceSq = 0.09f;
// Cosine of the turn that forces a new point, about 19 degrees.
float g_cosThetaThreshold = 0.945f;
float g_minimumLengthForSecondPointSq = 0.09f;
// Compared with the negated cosine between neighbouring directions: -1 is dead straight, and
// -0.983 is a bend of about 10.6 degrees. Gentler bends are drawn as one straight piece.
float g_reSkidMinCurveIndex = -0.983f;
float g_reSkidMinCurveLength = 0.85f;
// Up to 10 units from the camera a curve gets all its pieces; past about 28.3 units (800
// squared-distance) marks are drawn straight.
float g_reSkidDistanceToDrawFullCurveSq = 100.0f;
float g_reSkidDistanceToDrawLinearSq = 800.0f;
int g_reSkidMaxCubicSegments = 4;
bool g_reSkidDontDoInnerLoop = false;
bool g_reSkidDontLoopAtAll = false;

namespace {

// Truncates and clamps rather than wrapping: 7.65 gives 7, 300 gives 255 and -2 gives 0.
uint8_t reSkidByte(float v) {
  int i = static_cast<int>(v);
  return static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
}

// Alpha goes in the top byte and the same grey in the other three: grey 127 with alpha 255 packs
// to 0xFF7F7F7F.
uint32_t reSkidColour(int grey, float alpha) {
  int a = static_cast<int>(alpha);
  a = a < 0 ? 0 : (a > 255 ? 255 : a);
  const uint32_t g = static_cast<uint32_t>(grey) & 0xFFu;
  return (uint32_t(a) << 24) | (g << 16) | (g << 8) | g;
}

// Both ends of a mark fade in over the first and last few per cent.
float reSkidEndFade(float s) {
  // s is the fraction of the mark's length. The result is 0 at both ends, 0.5 at s = 0.02 and
  // about 0.96 in the middle, where the two halves meet at the same value.
  return s <= 0.5f ? 1.0f - 1.0f / (1.0f + 50.0f * s) : 1.0f - 1.0f / (1.0f + 50.0f * (1.0f - s));
}

}  // namespace

// ---------------------------------------------------------------- reSkidSet

reSkidSet::reSkidSet(const qlTexture* texture, float opacity, int maxPoints, int maxSegments)
    : m_stateBlock(nullptr),
      m_segments(new Segment[maxSegments > 0 ? maxSegments : 1]),
      m_segmentCount(0),
      m_maxSegments(maxSegments > 0 ? maxSegments : 1),
      m_openSegment(nullptr),
      m_points(new Point[maxPoints > 0 ? maxPoints : 1]),
      m_pointCount(0),
      m_maxPoints(maxPoints > 0 ? maxPoints : 1),
      m_lastPoint(nullptr),
      m_segmentsDrawn(0),
      m_pointsDrawn(0),
      m_opacity(opacity),
      m_texture(texture),
      m_centres(new mlVector3D[m_maxSegments]),
      m_cameraCentres(new mlVector3D[m_maxSegments]),
      m_visible(0) {
  // Both rings start empty at slot 0. The centre arrays are sized from m_maxSegments, which works
  // because that member is declared, and so initialised, before them.
  m_firstSegment = m_segments;
  m_firstPoint = m_points;
  m_lastPoint = m_points;
}

reSkidSet::~reSkidSet() {
  // Null for a set that relies on the block of an earlier set with the same texture.
  if (m_stateBlock) gxSkyDeleteStateBlock(m_stateBlock);
  delete[] m_segments;
  delete[] m_points;
  delete[] m_centres;
  delete[] m_cameraCentres;
}

// Makes room by dropping the oldest mark when the ring is full. The returned slot still holds old
// data, which StartSkid overwrites.
reSkidSet::Segment* reSkidSet::GetFirstFreeSegment() {
  if (m_segmentCount >= m_maxSegments) RemoveFirstSegment();
  ++m_segmentCount;
  return &GetSegment(m_segmentCount - 1);
}

// Frees the oldest segment together with its points. They begin at m_firstPoint, so moving that
// pointer on by the segment's count releases them: from slot 95 of 100, a mark of 10 points leaves
// the start at slot 5.
void reSkidSet::RemoveFirstSegment() {
  if (m_segmentCount <= 0) return;
  Segment& first = *m_firstSegment;
  if (first.pointCount < m_maxPoints) {
    m_firstPoint = &m_points[(FirstPointIndex() + first.pointCount) % m_maxPoints];
    m_pointCount -= first.pointCount;
    if (m_pointCount < 0) m_pointCount = 0;
  } else {
    m_firstPoint = m_points;
    m_pointCount = 0;
  }
  // If the evicted mark was the open one, the pointer must go too, or later points would be
  // counted in a slot that may be reused.
  if (m_openSegment == &first) m_openSegment = nullptr;
  first.pointCount = 0;
  m_firstSegment = &m_segments[(FirstSegmentIndex() + 1) % m_maxSegments];
  --m_segmentCount;
}

// Evicts whole marks until a point is free. It loops because a mark without points frees nothing
// when removed.
reSkidSet::Point* reSkidSet::GetFirstFreePt() {
  while (m_pointCount >= m_maxPoints) {
    if (m_segmentCount > 1) {
      RemoveFirstSegment();
    } else {
      // Only the open mark is left: it loses its oldest point.
      m_firstPoint = &m_points[(FirstPointIndex() + 1) % m_maxPoints];
      // The ring's count and the segment's count drop together; otherwise the start of each later
      // mark would be computed wrongly. The shape has changed, so the cache is dropped as well.
      --m_pointCount;
      if (m_openSegment && m_openSegment->pointCount > 0) {
        --m_openSegment->pointCount;
        m_openSegment->cached = 0;
      }
    }
  }
  ++m_pointCount;
  m_lastPoint = &GetPt(m_pointCount - 1);
  return m_lastPoint;
}

void reSkidSet::StartSkid(float width, float strength) {
  Segment* s = GetFirstFreeSegment();
  *s = Segment();
  // Half the width is stored, in steps of roughly 0.02. A width of 0.3 becomes 255 * 0.5 * 0.3 *
  // 0.2 = 7.65, kept as 7, and reads back as 7 / 256 * 5 = 0.137.
  s->halfWidth = reSkidByte(255.0f * 0.5f * width * s_reciprocalMaxWidth);
  s->startStrength = reSkidByte(255.0f * strength * s_reciprocalMaxStrength);
  s->endStrength = s->startStrength;
  m_openSegment = s;
}

// Moves the end strength a tenth of the way to the new value on each call, so a spike in slip does
// not jump. A stored 51 reads as 0.996; with a target of 3 it becomes 1.196 and is stored as 61.
// Needs an open segment, which the callers check.
void reSkidSet::SmoothStrength(float strength) {
  const float old = m_openSegment->endStrength / 256.0f * s_maxStrength;
  const float now = old + 0.1f * (strength - old);
  m_openSegment->endStrength = reSkidByte(255.0f * now * s_reciprocalMaxStrength);
}

// Appends to the open segment and does nothing without one. The limit of s_maxLength - 1 points
// keeps the count inside its byte and inside the local array used when the cache is built.
void reSkidSet::AddPoint(const mlVector3D& position, const mlVector3D& direction, float strength) {
  if (!m_openSegment) return;
  // A full mark keeps its length: its last point follows the wheel instead.
  if (m_openSegment->pointCount >= Segment::s_maxLength - 1) {
    MoveLastPoint(position, direction, strength);
    return;
  }
  Point* p = GetFirstFreePt();
  // Taking a point can evict segments, and evicting the open one clears m_openSegment, so it is
  // tested again.
  if (!m_openSegment) return;
  *p = Point();
  p->position = position;
  p->direction = direction;
  ++m_openSegment->pointCount;
  m_openSegment->cached = 0;
  SmoothStrength(strength);
}

// Drags the newest point along with the wheel, so the mark reaches the tyre without using up a
// point each frame.
void reSkidSet::MoveLastPoint(const mlVector3D& position, const mlVector3D& direction, float strength) {
  if (!m_openSegment || m_pointCount == 0) return;
  m_lastPoint->position = position;
  m_lastPoint->direction = direction;
  SmoothStrength(strength);
  m_openSegment->cached = 0;
}

// Steps back one slot with wrap-around, so slot 0 looks at the last slot. Meaningful only once the
// open mark has two points. The vector may be unit length or already scaled to a tangent by the
// cache step, so callers must divide by its length.
const mlVector3D& reSkidSet::GetSecondLastPointDirection() const {
  const int last = static_cast<int>(m_lastPoint - m_points);
  return m_points[(last + m_maxPoints - 1) % m_maxPoints].direction;
}

float reSkidSet::GetLastTwoPointsDistanceSq() const {
  const int last = static_cast<int>(m_lastPoint - m_points);
  const mlVector3D d = m_lastPoint->position - m_points[(last + m_maxPoints - 1) % m_maxPoints].position;
  return d * d;
}

// Empties both rings without freeing memory; they may restart at any slot. With no open segment,
// AddPoint and MoveLastPoint do nothing until the next StartSkid.
void reSkidSet::Reset() {
  m_segmentCount = 0;
  m_openSegment = nullptr;
  m_pointCount = 0;
  m_lastPoint = m_firstPoint;
  m_segmentsDrawn = 0;
  m_pointsDrawn = 0;
  m_visible = 0;
}

// Derives the bounding sphere, side vectors, interval lengths and curves of one mark. Needs at
// least one point because it divides by the count; Render passes only marks with two or more.
void reSkidSet::CalculatedCachedInformation(Segment& segment, int firstPoint) {
  const int n = segment.pointCount;
  const int segIndex = static_cast<int>(&segment - m_segments);
  mlVector3D centre(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < n; ++i) centre += m_points[(firstPoint + i) % m_maxPoints].position;
  centre *= 1.0f / static_cast<float>(n);
  float maxSq = 0.0f;
  for (int i = 0; i < n; ++i) {
    const mlVector3D d = m_points[(firstPoint + i) % m_maxPoints].position - centre;
    if (d * d > maxSq) maxSq = d * d;
  }
  m_centres[segIndex] = centre;
  // The sphere is fitted to the points alone, so the extra 2 units leave room for the mark's width
  // and for curves that bulge past the points.
  segment.radius = std::sqrt(maxSq) + 2.0f;

  const float w = segment.halfWidth / 256.0f * s_maxWidth;
  float total = 0.0f;
  mlVector3D units[Segment::s_maxLength];
  for (int i = 0; i < n; ++i) {
    Point& p = m_points[(firstPoint + i) % m_maxPoints];
    // The direction may still carry the tangent length from an earlier rebuild, so it is
    // normalised again before being rescaled. That makes the step repeatable on the same points.
    mlVector3D unit = p.direction;
    if (!unit.NormaliseSafe()) unit = mlVector3D(1.0f, 0.0f, 0.0f);
    units[i] = unit;
    float tangentLength;
    if (i < n - 1) {
      const Point& q = m_points[(firstPoint + i + 1) % m_maxPoints];
      const mlVector3D d = q.position - p.position;
      p.length = std::sqrt(d * d);
      total += p.length;
      tangentLength = s_hermiteNormalBias + s_hermiteDistanceFactor * p.length;
    } else {
      p.length = 0.0f;
      // The last point has no following interval, so it takes the length of the previous point's
      // direction, which the loop has just scaled to the last interval's length.
      tangentLength = i > 0 ? std::sqrt(m_points[(firstPoint + i - 1) % m_maxPoints].direction *
                                        m_points[(firstPoint + i - 1) % m_maxPoints].direction)
                            : 0.0f;
    }
    // The direction turned 90 degrees in the ground plane and scaled to half the width: heading
    // (1, 0) gives the side (0, w).
    p.sideX = -w * unit.y;
    p.sideY = w * unit.x;
    // Written as a negated less-than so that NaN, which fails every comparison, also takes the
    // fallback.
    if (!(std::fabs(p.sideX) < 1e6f) || !(std::fabs(p.sideY) < 1e6f)) {
      p.sideX = w;
      p.sideY = 0.0f;
    }
    p.direction = unit * tangentLength;
  }
  // Runs as a second pass because each curve needs the scaled direction of the next point as well
  // as its own.
  for (int i = 0; i + 1 < n; ++i) {
    Point& p = m_points[(firstPoint + i) % m_maxPoints];
    const Point& q = m_points[(firstPoint + i + 1) % m_maxPoints];
    p.curve.SetStartAndEnd(p.position, p.direction, q.position, q.direction);
    p.curveIndex = -(units[i] * units[i + 1]);
  }
  // Zero when all points coincide; every end fade then works out as 0 instead of dividing by zero.
  segment.reciprocalLength = total > 0.0f ? 1.0f / total : 0.0f;
  segment.cached = 1;
}

// Emits one strip for the mark, two vertices per cross-section. Relies on the cached side vectors,
// lengths and curves, so the cache must be current.
void reSkidSet::DrawSegmentVariable(qlRenderDevicePrimitive* r, int firstPoint, Segment& segment, float distanceSq) {
  const float daylight = reEnvironmentLink::Daylight();
  float greyLevel = 0.5f + 0.5f * daylight;
  if (greyLevel < 0.5f) greyLevel = 0.5f;
  // Marks darken with the light but not below half: daylight 0 gives 127 and daylight 1 gives 255.
  const int grey = static_cast<int>(255.0f * greyLevel);
  float a0 = segment.startStrength / 256.0f * s_maxStrength;
  float a1 = segment.endStrength / 256.0f * s_maxStrength;
  // Strength above 1 adds no more darkness; it only keeps the alpha at the set's full opacity.
  a0 = (a0 < 1.0f ? a0 : 1.0f) * m_opacity;
  a1 = (a1 < 1.0f ? a1 : 1.0f) * m_opacity;
  const float w = segment.halfWidth / 256.0f * s_maxWidth;
  const int n = segment.pointCount;
  r->PrimitiveStartTriStrip();
  const auto pair = [&](const mlVector3D& p, float sx, float sy, float u, float alpha) {
    const uint32_t c = reSkidColour(grey, alpha);
    // The texture runs across the mark from 0 to 1, while along it u grows by 0.25 per unit, so
    // one full repeat spans 4 units.
    r->PrimitiveAddTriStripVertex(p.x + sx, p.y + sy, p.z, c, u, 0.0f);
    r->PrimitiveAddTriStripVertex(p.x - sx, p.y - sy, p.z, c, u, 1.0f);
  };
  // A two-point mark is one quad blended from start to end strength, without the end fade: both
  // its cross-sections lie at the ends, where the fade would make them invisible.
  if (n == 2) {
    const Point& p = m_points[firstPoint % m_maxPoints];
    const Point& q = m_points[(firstPoint + 1) % m_maxPoints];
    pair(p.position, p.sideX, p.sideY, 0.0f, 255.0f * a0);
    pair(q.position, q.sideX, q.sideY, 0.25f * p.length, 255.0f * a1);
    return;
  }
  const bool straight = distanceSq > g_reSkidDistanceToDrawLinearSq;
  int k = g_reSkidMaxCubicSegments;
  if (distanceSq >= g_reSkidDistanceToDrawFullCurveSq) {
    // Piece count falls linearly with squared distance. With the default settings, 100 gives 4
    // pieces, 450 gives 3 and 800 gives 2.
    k = static_cast<int>(2.0f + (g_reSkidMaxCubicSegments - 2) *
                                    (1.0f - (distanceSq - g_reSkidDistanceToDrawFullCurveSq) /
                                                (g_reSkidDistanceToDrawLinearSq - g_reSkidDistanceToDrawFullCurveSq)));
    if (k < 2) k = 2;
  }
  // The powers of t and their derivatives are the same for every interval, so they are worked out
  // once per mark.
  mlVector4D basis[8], derivative[8];
  for (int j = 0; j < k && j < 8; ++j) {
    const float t = static_cast<float>(j) / static_cast<float>(k);
    basis[j] = mlVector4D(t * t * t, t * t, t, 1.0f);
    derivative[j] = mlVector4D(3.0f * t * t, 2.0f * t, 1.0f, 0.0f);
  }
  if (k > 8) k = 8;
  float alpha = 255.0f * a0;
  const float step = 255.0f * (a1 - a0) / static_cast<float>(n);
  float along = 0.0f;
  const float rl = segment.reciprocalLength;
  for (int i = 0; i + 1 < n; ++i) {
    const Point& p = m_points[(firstPoint + i) % m_maxPoints];
    // An interval is subdivided only if it is near enough, bends enough and is long enough;
    // otherwise just its starting cross-section is emitted and the strip runs straight to the next
    // one.
    const bool curved = !straight && p.curveIndex >= g_reSkidMinCurveIndex && p.length >= g_reSkidMinCurveLength &&
                        !g_reSkidDontDoInnerLoop;
    if (curved) {
      for (int j = 0; j < k; ++j) {
        const float t = static_cast<float>(j) / static_cast<float>(k);
        mlVector3D at;
        mlVector4D tangent;
        p.curve.QuickLookup(basis[j], derivative[j], t, &at, &tangent);
        float tx = tangent.x, ty = tangent.y;
        const float len = std::sqrt(tx * tx + ty * ty);
        float sx = p.sideX, sy = p.sideY;
        // The side follows the curve's own tangent; when that has almost no length in the ground
        // plane, the stored side of the starting point is used.
        if (len > 1e-6f) {
          sx = -w * ty / len;
          sy = w * tx / len;
        }
        const float d = along + t * p.length;
        pair(at, sx, sy, 0.25f * d, alpha * reSkidEndFade(d * rl));
        alpha += step / static_cast<float>(k);
      }
    } else {
      pair(p.position, p.sideX, p.sideY, 0.25f * along, alpha * reSkidEndFade(along * rl));
      alpha += step;
    }
    along += p.length;
  }
  // Each interval emits only its start, so the final point closes the strip here, at a tenth of
  // the end strength.
  const Point& last = m_points[(firstPoint + n - 1) % m_maxPoints];
  pair(last.position, last.sideX, last.sideY, 0.25f * along, 255.0f * 0.1f * a1);
}

// Walks the marks from oldest to newest, culls each by its sphere and draws the rest. Without
// rendering info nothing is culled and the distance stays 0, so marks get full detail.
void reSkidSet::Render(qlRenderDevicePrimitive* renderer) {
  m_segmentsDrawn = 0;
  m_pointsDrawn = 0;
  m_visible = 0;
  const reRenderingInfo* info = reRenderingInfo::s_instance;
  int first = FirstPointIndex();
  for (int s = 0; s < m_segmentCount; ++s) {
    Segment& segment = GetSegment(s);
    const int start = first;
    // Advanced before any skip; a mark left undrawn still occupies its points, and later marks
    // would otherwise start in the wrong place.
    first = (first + segment.pointCount) % m_maxPoints;
    if (segment.pointCount < 2) continue;
    if (!segment.cached) CalculatedCachedInformation(segment, start);
    const int segIndex = static_cast<int>(&segment - m_segments);
    float distanceSq = 0.0f;
    if (info) {
      const mlVector3D c = info->GetWorldToView().TransformPoint(m_centres[segIndex]);
      m_cameraCentres[segIndex] = c;
      const uint32_t code =
          info->GetCameraFrustum().TestCameraSpaceSphere(c, segment.radius * info->GetViewScale(), 80.0f);
      // The test result holds two 16-bit halves; a bit set in both rejects the sphere.
      if ((code & 0xFFFFu) & (code >> 16)) continue;
      distanceSq = c * c;
    }
    if (!g_reSkidDontLoopAtAll) DrawSegmentVariable(renderer, start, segment, distanceSq);
    // Only the newest mark decides visibility, so a set whose older marks are on screen can still
    // count as not visible when the scheduler looks for one to reuse.
    if (s == m_segmentCount - 1) m_visible = 1;
    ++m_segmentsDrawn;
    m_pointsDrawn += segment.pointCount;
  }
}

// ---------------------------------------------------------- reSkidScheduler

reSkidScheduler* reSkidScheduler::s_instance = nullptr;

// A capacity of zero or less still allocates one entry but records 0, so CreateSkidSets refuses
// any set. The newest scheduler becomes the shared instance.
reSkidScheduler::reSkidScheduler(int capacity)
    : m_sets(new reSkidSet*[capacity > 0 ? capacity : 1]()),
      m_capacity(capacity > 0 ? capacity : 0),
      m_count(0),
      m_locks(new uint8_t[capacity > 0 ? capacity : 1]()),
      m_cursor(0) {
  s_instance = this;
  AddAttributes(qlSceneNodeAttribute_Visible);
}

reSkidScheduler::~reSkidScheduler() {
  // Cleared only if it still points here, so destroying an older scheduler leaves a newer one in
  // place.
  if (s_instance == this) s_instance = nullptr;
  for (int i = 0; i < m_count; ++i) delete m_sets[i];
  delete[] m_sets;
  delete[] m_locks;
}

void reSkidScheduler::CreateSkidSets(const qlTexture* texture, float opacity, int count, int maxPoints,
                                     int maxSegments) {
  // Compares with the room left instead of adding count to m_count, which could overflow for a
  // huge count.
  if (count < 0 || count > m_capacity - m_count) {
    zorFATAL("reSkidScheduler::CreateSkidSets -- %d more sets overrun the capacity of %d (%d made)", count,
             m_capacity, m_count);
  }
  for (int i = 0; i < count; ++i) m_sets[m_count++] = new reSkidSet(texture, opacity, maxPoints, maxSegments);
}

// First looks for an unlocked set with a spare segment and at least 5 spare points, where a new
// mark can begin without evicting an old one. If every candidate is too full, it prefers one whose
// newest mark was not visible, then takes a visible one. Null means no unlocked set has this
// texture.
reSkidSet* reSkidScheduler::LockSkidSet(const qlTexture* texture) {
  bool any = false;
  for (int i = 0; i < m_count; ++i) {
    if (m_locks[i] || m_sets[i]->GetTexture() != texture) continue;
    any = true;
    reSkidSet* s = m_sets[i];
    if (s->GetSegmentCount() < s->GetSegmentCapacity() && s->GetPointCapacity() - s->GetPointCount() >= 5) {
      m_locks[i] = 1;
      return s;
    }
  }
  if (!any) return nullptr;
  if (reSkidSet* s = FindSkidSetForLock(texture, false)) return s;
  return FindSkidSetForLock(texture, true);
}

// The search starts after the set this method last handed out, so forced reuse rotates through the
// pool instead of always wiping the same marks.
reSkidSet* reSkidScheduler::FindSkidSetForLock(const qlTexture* texture, bool visible) {
  for (int k = 0; k < m_count; ++k) {
    const int i = (m_cursor + k) % m_count;
    if (m_locks[i] || m_sets[i]->GetTexture() != texture || m_sets[i]->IsVisible() != visible) continue;
    m_locks[i] = 1;
    m_cursor = (i + 1) % m_count;
    return m_sets[i];
  }
  return nullptr;
}

// Gives up the claim only; the marks stay in the set and go on being drawn. A set from elsewhere
// matches nothing and has no effect.
void reSkidScheduler::UnlockSkidSet(reSkidSet& set) {
  for (int i = 0; i < m_count; ++i)
    if (m_sets[i] == &set) m_locks[i] = 0;
}

void reSkidScheduler::Reset() {
  for (int i = 0; i < m_count; ++i) {
    m_sets[i]->Reset();
    m_locks[i] = 0;
  }
  m_cursor = 0;
}

int reSkidScheduler::CountSegments() const {
  int n = 0;
  for (int i = 0; i < m_count; ++i) n += m_sets[i]->GetSegmentCount();
  return n;
}

void reSkidScheduler::Render() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device || !device->GetPrimitiveRenderer()) return;
  RenderSets(device->GetPrimitiveRenderer());
}

// Draws runs of neighbouring sets with the same texture in one strip set, closing and reopening it
// when the texture changes. Creating sets grouped by texture therefore keeps state changes few.
// Does nothing without sets or a renderer.
void reSkidScheduler::RenderSets(qlRenderDevicePrimitive* r) {
  if (m_count == 0 || !r) return;
  gxSkySetOption(15, true);
  gxSkySetOption(7, false);
  gxSkySetState(7, 1);
  const qlTexture* texture = m_sets[0]->GetTexture();
  if (m_sets[0]->StateBlock()) gxSkyApplyBlock(m_sets[0]->StateBlock(), texture);
  r->PrimitiveStartTriStripSet();
  for (int i = 0; i < m_count; ++i) {
    reSkidSet* s = m_sets[i];
    if (s->GetTexture() != texture) {
      r->PrimitiveEndTriStripSet();
      texture = s->GetTexture();
      // Sets of one texture share the first one's block.
      void* block = s->StateBlock();
      for (int j = i; j >= 0 && !block; --j)
        if (m_sets[j]->GetTexture() == texture) block = m_sets[j]->StateBlock();
      if (block) gxSkyApplyBlock(block, texture);
      r->PrimitiveStartTriStripSet();
    }
    s->Render(r);
  }
  r->PrimitiveEndTriStripSet();
  // Puts both options back to the opposite of what was set before drawing.
  gxSkySetOption(15, false);
  gxSkySetOption(7, true);
  gxSkySetState(0, 63);
}

// Records one state block for each run of neighbouring sets that share a texture. An existing
// block is deleted first, so repeated calls do not pile up blocks.
void reSkidScheduler::Optimise(qlSceneOptimiserInfo& info) {
  if (!(info.flags & 0x200)) return;
  static const int states[][2] = {{4, 2}, {8, 2}};
  const qlTexture* previous = nullptr;
  for (int i = 0; i < m_count; ++i) {
    reSkidSet* s = m_sets[i];
    if (i > 0 && s->GetTexture() == previous) continue;
    previous = s->GetTexture();
    if (s->StateBlock()) gxSkyDeleteStateBlock(s->StateBlock());
    s->StateBlock() = gxSkyRecordStateBlock(s->GetTexture(), true, states, 2);
  }
}

// ---------------------------------------------------------------- reSkidder

#include "environment/RE_CarEffectsTextures.h"
#include "racerender/RE_TextureArchive.h"

namespace {
// Fetched in the race's shared class, as the race start-up names them; the
// archive matches base names, so either slash finds the same texture.
const qlTexture* reSkidFetch(const char* name) {
  return reFetchTextureInClass(name, reTextureArchive::TextureClass_SharedRace);
}
}  // namespace

reSkidder::reSkidder(const reCarPhysics* car, bool humanThresholds)
    : m_car(car),
      m_flag(humanThresholds ? 1 : 0),
      m_initialised(0),
      m_road(reSkidFetch("effects\\skidrd0")),
      m_grass(reSkidFetch("effects\\skidgrs0")),
      m_driveGrass(reSkidFetch("effects\\drivegs0")),
      m_loose(reSkidFetch("effects\\skidsnd0")),
      m_looseDrive(m_loose),
      m_grassToDrive(nullptr),
      m_driveToGrass(nullptr) {}

reSkidder::~reSkidder() {
  // Returns borrowed sets so other cars can use them. The instance is checked because the
  // scheduler, which owns the sets, may already be gone.
  for (Wheel& w : m_wheels)
    if (w.set && reSkidScheduler::s_instance) reSkidScheduler::s_instance->UnlockSkidSet(*w.set);
}

void reSkidder::SetTextures(const qlTexture* road, const qlTexture* grass, const qlTexture* driveGrass,
                            const qlTexture* loose) {
  m_road = road;
  m_grass = grass;
  m_driveGrass = driveGrass;
  m_loose = loose;
  m_looseDrive = loose;
}

// Fills limits for four wheels, front pair first. Each end limit lies below its start limit, so
// slip hovering around one value does not flicker: a rear wheel on road starts above 1.75 and
// carries on down to 1.5. The flag lowers the front road limits to 2.0 and 1.5.
void reSkidder::GetThresholdValues(bool flag, float* startRoad, float* endRoad, float* startOther,
                                   float* endOther) {
  static const float sr[4] = {3.0f, 3.0f, 1.75f, 1.75f}, er[4] = {2.5f, 2.5f, 1.5f, 1.5f};
  static const float so[4] = {3.0f, 3.0f, 2.5f, 2.5f}, eo[4] = {2.5f, 2.5f, 2.0f, 2.0f};
  for (int i = 0; i < 4; ++i) {
    startRoad[i] = sr[i];
    endRoad[i] = er[i];
    startOther[i] = so[i];
    endOther[i] = eo[i];
  }
  if (flag) {
    startRoad[0] = startRoad[1] = 2.0f;
    endRoad[0] = endRoad[1] = er[2];
  }
}

void reSkidder::Update() {
  reCarEffectsCar car;
  if (!reCarRenderHooks::GetCar(m_car, &car)) return;
  bool anySkidding = false;
  for (const Wheel& w : m_wheels) anySkidding = anySkidding || w.skidding;
  // On the first call, or for an unimportant car with no wheel skidding, only the wheel positions
  // are noted. That keeps them recent, so a later mark does not take its direction from an old
  // position. A car already skidding is always processed, so its marks get finished.
  if (!m_initialised || (!anySkidding && !reCarRenderHooks::IsAsImportantAs(m_car, 4))) {
    for (int i = 0; i < 4; ++i) m_wheels[i].previous = car.wheels[i].contactPoint;
    m_initialised = 1;
    return;
  }
  reSkidScheduler* scheduler = reSkidScheduler::s_instance;
  float startRoad[4], endRoad[4], startOther[4], endOther[4];
  GetThresholdValues(m_flag != 0, startRoad, endRoad, startOther, endOther);
  mlVector3D ground[4];
  float slip[4], strength[4], startT[4], endT[4];
  const qlTexture* texture[4];
  mlVector3D keptPoint[4], keptDirection[4];
  const qlTexture* transition[4];
  // First pass: place each wheel on the ground, choose its texture and limits, and end marks that
  // cannot continue. Starting comes in a later pass, so sets released by any wheel are available
  // to all four.
  for (int i = 0; i < 4; ++i) {
    const reCarEffectsWheel& ws = car.wheels[i];
    mlVector3D local = ws.mounting;
    local.z += ws.verticalOffset;
    ground[i] = car.matrix.TransformPoint(local);
    const bool road = (ws.surface & reSkidSurface_Road) != 0;
    bool onGround;
    if (road) {
      ground[i].z += 0.05f;
      onGround = ws.onGround;
    } else {
      // Off the road the point is dropped onto the ground by its measured height, then raised by
      // 0.02; contact is judged from the height before the move.
      const float h = reCarRenderHooks::HeightAboveGround(ground[i]);
      ground[i].z -= h;
      ground[i].z += 0.02f;
      onGround = h <= 0.0f;
    }
    startT[i] = road ? startRoad[i] : startOther[i];
    endT[i] = road ? endRoad[i] : endOther[i];
    texture[i] = nullptr;
    transition[i] = nullptr;
    slip[i] = 0.0f;
    strength[i] = 0.0f;
    // In the air or after a tyre change, slip stays 0 and the texture null, which is below every
    // end limit and so ends a running mark.
    if (onGround && !ws.tyreChanged) {
      slip[i] = ws.slip;
      strength[i] = GetSkidStrength(slip[i]);
      const bool rear = i >= 2;
      if (road) {
        texture[i] = m_road;
      } else if (ws.surface & reSkidSurface_Grass) {
        texture[i] = m_grass;
        // Rear tyres leave tracks on grass without skidding.
        if (rear && slip[i] < endT[i]) {
          texture[i] = m_driveGrass;
          // With both limits at 0, any slip above 0 starts a track and even 0 keeps it going. A
          // rear wheel on grass with slip 0.5 therefore leaves a track at strength 1.
          startT[i] = endT[i] = 0.0f;
          strength[i] = 1.0f;
        }
      } else if (ws.surface & reSkidSurface_Loose) {
        texture[i] = m_loose;
        if (rear && slip[i] < endT[i]) {
          texture[i] = m_looseDrive;
          startT[i] = endT[i] = 0.0f;
          strength[i] = 1.0f;
        }
      } else {
        slip[i] = 0.0f;
      }
    }
    Wheel& w = m_wheels[i];
    if (w.skidding && w.set) {
      // A set has a single texture, so crossing to another surface ends the mark even if the slip
      // goes on; the second pass may start a new one in the same call.
      const bool continues = slip[i] >= endT[i] && car.speed >= 0.01f && w.set->GetTexture() == texture[i];
      if (!continues) {
        if (w.set->GetTexture() == m_grass && texture[i] == m_driveGrass) transition[i] = m_grassToDrive;
        if (w.set->GetTexture() == m_driveGrass && texture[i] == m_grass) transition[i] = m_driveToGrass;
        if (transition[i]) {
          keptPoint[i] = w.set->GetLastPoint();
          keptDirection[i] = w.set->GetLastPointDirection();
        }
        if (scheduler) scheduler->UnlockSkidSet(*w.set);
        w.set = nullptr;
        w.skidding = 0;
      }
    } else if (w.skidding && slip[i] < endT[i]) {
      w.skidding = 0;
    }
  }
  for (int i = 0; i < 4; ++i) {
    Wheel& w = m_wheels[i];
    const float width = i < 2 ? car.frontTyreWidth : car.rearTyreWidth;
    mlVector3D direction = ground[i] - w.previous;
    direction.z = 0.0f;
    // Tiny movements give no usable heading, and the check keeps a zero vector away from
    // Normalise.
    const bool moved = std::fabs(direction.x) > 0.001f || std::fabs(direction.y) > 0.001f;
    if (!w.skidding && slip[i] > startT[i]) {
      if (!moved || !texture[i]) continue;
      direction.Normalise();
      w.set = scheduler ? scheduler->LockSkidSet(texture[i]) : nullptr;
      // Set even when no set was free, so the wheel does not ask again every frame; that skid
      // simply leaves no mark.
      w.skidding = 1;
      if (w.set) {
        // -1 means the mark has only its first point. Afterwards the counter holds the updates
        // left before a new point is due.
        w.counter = -1;
        w.set->StartSkid(width, strength[i]);
        w.set->AddPoint(ground[i], direction, strength[i]);
        if (transition[i] && scheduler) {
          if (reSkidSet* join = scheduler->LockSkidSet(transition[i])) {
            join->StartSkid(width, strength[i]);
            join->AddPoint(keptPoint[i], keptDirection[i], strength[i]);
            join->AddPoint(ground[i], direction, strength[i]);
            scheduler->UnlockSkidSet(*join);
          }
        }
      }
    } else if (w.skidding && w.set) {
      if (!moved) continue;
      direction.Normalise();
      if (w.counter == -1) {
        const mlVector3D d = ground[i] - w.set->GetLastPoint();
        // The second point waits until the wheel is more than 0.3 units away, so a mark does not
        // begin with a tiny, badly aimed interval.
        if (d * d > g_minimumLengthForSecondPointSq) {
          w.set->AddPoint(ground[i], direction, strength[i]);
          w.counter = 30;
        }
        continue;
      }
      const float d = w.set->GetLastTwoPointsDistanceSq();
      const mlVector3D& second = w.set->GetSecondLastPointDirection();
      const float secondLength = std::sqrt(second * second);
      const float c = secondLength > 0.0f ? (second * direction) / secondLength : 1.0f;
      // The last point normally follows the wheel. It is left in place and a new one added once
      // the last interval exceeds 0.3 units and is also longer than about 3.87 units, 30 updates
      // old, or turned by more than about 19 degrees.
      if (d > g_farTooShortDistanceSq &&
          (d > g_recommendedSkidDistanceSq || w.counter <= 0 || c < g_cosThetaThreshold)) {
        const mlVector3D& last = w.set->GetLastPoint();
        // Skips a point that would nearly coincide with the last one and create an interval of
        // almost no length.
        if (std::fabs(last.x - ground[i].x) > 0.01f || std::fabs(last.y - ground[i].y) > 0.01f ||
            std::fabs(last.z - ground[i].z) > 0.01f) {
          w.set->AddPoint(ground[i], direction, strength[i]);
          w.counter = 30;
        }
      } else {
        w.set->MoveLastPoint(ground[i], direction, strength[i]);
        if (w.counter > 0) --w.counter;
      }
    }
  }
  // Done for all four wheels after the loop, so wheels that left it early also get a fresh
  // position for the next heading.
  for (int i = 0; i < 4; ++i) m_wheels[i].previous = ground[i];
}
