/*
 * Draws two kinds of fading ribbon. Contrails live in world space: reContrailNullUtil finds the
 * emitters in a car model, reContrail::Update ages and extends a ring of points for each emitter,
 * and Render turns the rings into crossed strips using the environment's state block. Light trails
 * live in screen space: UpdateTrail projects a point, UpdateTrailOnScreen stores it or shortens
 * the trail, and Render builds tapering strips. SetTrailCount must give a light-trail set its
 * rings before updates have an effect.
 */
#include "environment/RE_AeroEffects.h"

#include <cmath>

#include "environment/GX_SkyRenderStates.h"
#include "environment/GX_WorldEnvironment.h"
#include "environment/RE_CarEffects.h"
#include "environment/RE_CarEffectsTextures.h"
#include "environment/RE_CarRenderHooks.h"
#include "foundation/ML_Random.h"
#include "foundation/ML_Transform.h"
#include "foundation/ZOR_String.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "racerender/RE_EnvironmentLink.h"

reContrailTweakers g_contrailTweakers;

const char* const reContrailNullUtil::s_contrailName = "contrail";
const char* const reContrailNullUtil::s_contrailWrongName = "contail";

namespace {
// Caps the opacity of new points: 255 * 0.25 is cut to an alpha of 63.
const float c_reContrailMaxIntensity = 0.25f;
int reContrailAlpha(uint32_t c) { return static_cast<int>(c >> 24); }
}  // namespace

reContrailNullUtil::reContrailNullUtil(const reCarModelGeometryInfo* info) : m_count(0), m_overflow(0) {
  if (!info) return;
  for (const reCarNullDefinition& n : info->m_nulls) Read(n.m_name.c_str(), n.m_transform);
}

// Takes a null whose name contains either spelling, in upper or lower case, and keeps its
// position. There is room for two; further matches only set m_overflow.
void reContrailNullUtil::Read(const char* name, const mlTransform& transform) {
  if (!zorStringContainsNoCase(name, s_contrailName) && !zorStringContainsNoCase(name, s_contrailWrongName)) return;
  if (m_count < 2)
    m_positions[m_count++] = transform.GetTranslation();
  else
    m_overflow = 1;
}

reContrailsStateBlock::reContrailsStateBlock()
    : m_texture(reFetchEffectsTexture("contrail", 14)), m_block(reBuildEffectsBlock(m_texture, 2)) {}

reContrailsStateBlock::~reContrailsStateBlock() { delete m_block; }

void reContrailsStateBlock::Apply() const { m_block->Apply(); }

reContrail::reContrail(reLODSwitcher* model, const mlVector3D* emitters, int count)
    : m_car(nullptr), m_model(model), m_count(count < 0 ? 0 : (count > c_maxTrails ? c_maxTrails : count)),
      m_faded(1), m_important(0) {
  // The ribbons start hidden; Update shows them once there is something to draw.
  RemoveAttributes(qlSceneNodeAttribute_Visible);
  AddAttributes(qlSceneNodeAttribute_VisibleTree);
  for (int i = 0; i < m_count; ++i) {
    reTrail& t = m_trails[i];
    t.emitter = emitters[i];
    // The random share spreads the intervals between about 0.111 and 0.125, so a ribbon leaves out
    // roughly one frame in eight or nine, at its own rhythm. Without the generator they all use
    // 0.125.
    const float r = mlRandom::s_instance ? mlRandom::s_instance->GetRandomFloat() : 0.0f;
    t.drawInterval = 0.125f - 0.0138888f * r;
  }
}

void reContrail::Startup(const reCarPhysics* car) { m_car = car; }

int reContrail::GetHeadAlpha() const { return m_count > 0 ? reContrailAlpha(m_trails[0].points[m_trails[0].head].colour) : 0; }

// Ages the points and, unless the trails are suppressed, moves or extends each ribbon at its
// emitter. If the car cannot be read, nothing changes.
void reContrail::Update() {
  reCarEffectsCar car;
  if (!reCarRenderHooks::GetCar(m_car, &car)) return;
  const reContrailTweakers& k = g_contrailTweakers;
  m_important = reCarRenderHooks::IsAsImportantAs(m_car, 4) ? 1 : 0;
  // Opacity grows in a straight line above the threshold speed; below it the value is negative and
  // counts as suppressed.
  float intensity = k.intensityPerSpeed * (car.speed - k.speedThreshold);
  if (intensity > c_reContrailMaxIntensity) intensity = c_reContrailMaxIntensity;
  const bool suppressed = intensity < 0.001f || reEnvironmentLink::SkyState() > 0.5f || car.damaged;
  // Suppression stops new points but lets the old ones fade out. Only when they have gone is
  // m_faded set, and from then on this early exit saves the work.
  if (suppressed && m_faded) {
    RemoveAttributes(qlSceneNodeAttribute_Visible);
    return;
  }
  if (!suppressed) m_faded = 0;
  bool alive = false;
  for (int i = 0; i < m_count; ++i) {
    reTrail& t = m_trails[i];
    t.framePhase += t.drawInterval;
    for (Point& p : t.points) {
      // Only the lower end is clamped, so alphaChangePerFrame has to be zero or negative; a
      // positive step could push alpha past 255 and out of its byte.
      int a = reContrailAlpha(p.colour) + k.alphaChangePerFrame;
      if (a < 0) a = 0;
      if (a > 0) alive = true;
      p.colour = (p.colour & 0x00FFFFFFu) | (uint32_t(a) << 24);
    }
    if (suppressed) continue;
    const mlVector3D p = car.matrix.TransformPoint(t.emitter);
    const uint32_t colour = (uint32_t(static_cast<int>(255.0f * intensity)) << 24) | 0xFFFFFFu;
    Point& head = t.points[t.head];
    // The head slides along with the emitter until the counter reaches one, and then a new point
    // is started. A pointDivisor of 4 adds 0.25 per frame, so four sliding frames come between two
    // new points.
    if (t.stepCounter >= 1.0f) {
      t.stepCounter -= 1.0f;
      // The ring is filled backwards, so stepping forward from the head goes from newest to
      // oldest. The slot taken is the oldest one.
      const int slot = t.head == 0 ? c_pointCount - 1 : t.head - 1;
      Point& fresh = t.points[slot];
      float length = 0.0f;
      mlVector3D side(k.halfWidth, 0.0f, 0.0f);
      if (reContrailAlpha(head.colour) > 0 && reContrailAlpha(fresh.colour) > 0) {
        const mlVector3D d = p - head.position;
        length = std::sqrt(d * d);
        if (length < 0.01f) {
          length = 0.0f;
        } else {
          // The cross product with the up axis gives a level vector across the direction of
          // travel: a step of (0, 2, 0) gives a side along X. Straight up or down it is zero,
          // hence the fallback.
          side = mlVectorCross(mlVector3D(0.0f, 0.0f, 1.0f), d);
          if (side.NormaliseSafe())
            side *= k.halfWidth;
          else
            side = mlVector3D(k.halfWidth, 0.0f, 0.0f);
        }
      }
      fresh.position = p;
      fresh.colour = colour;
      fresh.length = length;
      fresh.side = side;
      t.head = slot;
    } else {
      t.stepCounter += 1.0f / static_cast<float>(k.pointDivisor > 0 ? k.pointDivisor : 1);
      const mlVector3D d = p - head.position;
      // The head's length grows with the distance it slides, so it covers the gap to the next
      // older point. RenderTrails adds these lengths up for the texture coordinate.
      head.length += std::sqrt(d * d);
      head.position = p;
      head.colour = colour;
    }
    alive = true;
  }
  // Both conditions matter: the flag is set only when the last point has faded and no new ones are
  // being added.
  if (!alive && suppressed) m_faded = 1;
  // A less important car is just not drawn; its points keep being updated, so the ribbon is
  // complete when the car matters again.
  if (!m_faded && m_important)
    AddAttributes(qlSceneNodeAttribute_Visible);
  else
    RemoveAttributes(qlSceneNodeAttribute_Visible);
}

void reContrail::Render() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device || !device->GetPrimitiveRenderer()) return;
  RenderTrails(device->GetPrimitiveRenderer());
}

// Builds two strips per trail, one lying flat along the side vectors and one standing upright, so
// the ribbon shows from above as well as from the side.
void reContrail::RenderTrails(qlRenderDevicePrimitive* r) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  const reWorldEnvironment* environment = reWorldEnvironment::s_instance;
  if (environment && environment->GetContrailsStateBlock()) environment->GetContrailsStateBlock()->Apply();
  // Read before it is changed, so that the caller's value can be put back at the end.
  const int previous23 = device ? device->GetRenderState(qlRenderState(23)) : 0;
  gxSkySetState(23, 1);
  gxSkySetOption(7, false);
  gxSkySetOption(15, true);
  const reCarEffectsMotion motion(m_model);
  r->PrimitiveStartTriStripSet();
  const float h = g_contrailTweakers.halfHeight;
  for (int i = 0; i < m_count; ++i) {
    reTrail& t = m_trails[i];
    if (t.framePhase > 1.0f) {
      // A frame skipped now and then keeps the ribbons from strobing together.
      t.framePhase -= 1.0f;
      continue;
    }
    struct V {
      float x, y, z;
      uint32_t c;
      float u, v;
    };
    V flat[2 * c_pointCount], upright[2 * c_pointCount];
    int n = 0;
    float u = 0.0f;
    for (int k = 0; k < c_pointCount; ++k) {
      const Point& p = t.points[(t.head + k) % c_pointCount];
      // Points fade in order of age, so the first invisible one ends the ribbon. The head is
      // exempt, as its colour is replaced below.
      if (reContrailAlpha(p.colour) == 0 && k > 0) break;
      // The head is drawn with zero alpha, so the ribbon fades in behind the emitter and has no
      // hard front edge.
      const uint32_t c = k == 0 ? (p.colour & 0x00FFFFFFu) : p.colour;
      const mlVector3D a = p.position - p.side, b = p.position + p.side;
      flat[n] = {a.x, a.y, a.z, c, g_contrailTweakers.uPerMetre * u, 0.0f};
      upright[n] = {p.position.x, p.position.y, p.position.z - h, c, g_contrailTweakers.uPerMetre * u, 0.0f};
      ++n;
      flat[n] = {b.x, b.y, b.z, c, g_contrailTweakers.uPerMetre * u, 1.0f};
      upright[n] = {p.position.x, p.position.y, p.position.z + h, c, g_contrailTweakers.uPerMetre * u, 1.0f};
      ++n;
      u += p.length;
    }
    // A single point gives two vertices, which make no triangle; two points are needed.
    if (n < 3) continue;
    r->PrimitiveStartTriStrip();
    for (int k = 0; k < n; ++k) r->PrimitiveAddTriStripVertex(flat[k].x, flat[k].y, flat[k].z, flat[k].c, flat[k].u, flat[k].v);
    r->PrimitiveStartTriStrip();
    for (int k = 0; k < n; ++k)
      r->PrimitiveAddTriStripVertex(upright[k].x, upright[k].y, upright[k].z, upright[k].c, upright[k].u, upright[k].v);
  }
  r->PrimitiveEndTriStripSet();
  gxSkySetOption(7, true);
  gxSkySetOption(15, false);
  gxSkySetState(23, previous23);
}

// ---------------------------------------------------------- light trails

#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/scene/QL_SceneNode.h"

// Shared by all sets: the first suitable Optimise call records it and DeleteStateBlock releases
// it, so a set's destructor leaves it alone.
void* reLightTrailSet::s_lightTrailStateBlock = nullptr;

reLightTrailSet::reLightTrailSet()
    : m_trails(nullptr), m_count(0), m_empty(1), m_ringSize(0), m_colour(0xFFE3B549u), m_halfWidth(2.5f) {}

reLightTrailSet::~reLightTrailSet() { FreeTrails(); }

// Resets the pointer and counts as well, so it can run again, as it does when SetTrailCount is
// followed by the destructor.
void reLightTrailSet::FreeTrails() {
  for (int i = 0; i < m_count; ++i) delete[] m_trails[i].points;
  delete[] m_trails;
  m_trails = nullptr;
  m_count = 0;
  m_ringSize = 0;
}

// Replaces the rings, which drops the existing history. A trail count of zero or less leaves the
// set empty.
void reLightTrailSet::SetTrailCount(int trails, int points) {
  FreeTrails();
  if (trails <= 0) return;
  // The ring size is kept in one byte, and Render's strip buffer also relies on the limit of 255.
  points = points < 0 ? 0 : (points > 255 ? 255 : points);
  m_trails = new Trail[trails];
  // With zero points one element is still allocated, but the ring size of 0 makes updates and
  // drawing return early.
  for (int i = 0; i < trails; ++i) m_trails[i].points = new mlVector3D[points > 0 ? points : 1];
  m_count = trails;
  m_ringSize = static_cast<uint8_t>(points);
  m_empty = 1;
}

// Adds a screen point to a trail, or shortens the trail when the point is out of view. Trail
// numbers outside the range are ignored.
void reLightTrailSet::UpdateTrailOnScreen(int trail, const mlVector3D& q, uint8_t brightness, float width,
                                          float height) {
  if (!m_ringSize || trail < 0 || trail >= m_count) return;
  Trail& t = m_trails[trail];
  // A margin of 100 pixels lets a streak run past the edges: at a width of 640, x may be from -100
  // to 740.
  if (q.z >= 1.0f && q.x >= -100.0f && q.x <= 100.0f + width && q.y >= -100.0f && q.y <= 100.0f + height) {
    t.head = static_cast<uint8_t>((t.head + 1) % m_ringSize);
    t.points[t.head] = q;
    if (t.count < m_ringSize) ++t.count;
    t.brightness = brightness;
    m_empty = 0;
  } else if (t.count > 0) {
    // Lowering the count drops the oldest point, as the head stays put. A light that leaves the
    // screen thus loses its streak one point per update.
    --t.count;
  }
}

void reLightTrailSet::UpdateTrail(int trail, const mlVector3D& p, uint8_t brightness) {
  reRenderingInfo* info = reRenderingInfo::s_instance;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!info || !m_ringSize) return;
  const mlMatrix4x4& m = info->GetWorldToScreen();
  // The matrix rows are weighted by x, y and z and the last one is added, which is the row-vector
  // form; the division by w follows below.
  const mlVector4D q = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
  float width = 640.0f, height = 448.0f;
  if (device)
    if (qlRenderSurface* target = device->GetRenderTarget()) {
      width = float(target->GetWidth());
      height = float(target->GetHeight());
    }
  if (reRenderingInfo::GetViewIDEnabled(1)) height *= 2.0f;
  // A w of zero cannot be divided by. A depth of -1 fails the test for z >= 1, so the trail
  // shrinks as it does for a point out of view.
  if (q.w == 0.0f) {
    UpdateTrailOnScreen(trail, mlVector3D(0.0f, 0.0f, -1.0f), brightness, width, height);
    return;
  }
  const float inv = 1.0f / q.w;
  UpdateTrailOnScreen(trail, mlVector3D(q.x * inv, q.y * inv, q.z * inv), brightness, width, height);
}

// Only the counts are reset; the rings stay allocated and the next point continues from the old
// head.
void reLightTrailSet::ClearTrails() {
  for (int i = 0; i < m_count; ++i) m_trails[i].count = 0;
}

// Writes two vertices per point, newest first, and returns how many. It gives 0 for fewer than two
// points and stops at a full pair when the capacity runs out.
int reLightTrailSet::BuildStrip(int trail, qlPrimitiveVertex* out, int capacity) const {
  const Trail& t = m_trails[trail];
  const int n = t.count;
  if (n < 2 || !m_ringSize) return 0;
  const mlVector3D& newest = t.points[t.head];
  // Adding the ring size keeps the index from going negative. With a ring of 8, the head at 2 and
  // 5 points, the oldest is (2 + 8 - 4) % 8 = 6.
  const mlVector3D& oldest = t.points[(t.head + m_ringSize - (n - 1)) % m_ringSize];
  // Only the signs of the two differences count. A streak along (1, 1) gets the offset (-w, w),
  // one along (1, -1) gets (w, w), each at right angles to it; level and upright streaks use (w,
  // w).
  const float dx = oldest.x - newest.x, dy = oldest.y - newest.y;
  // Keep the streak's width across its direction on a diagonal.
  const float sign = ((dx > 0 && dy > 0) || (dx < 0 && dy < 0)) ? -1.0f : 1.0f;
  int written = 0;
  for (int k = 0; k < n && written + 2 <= capacity; ++k) {
    const mlVector3D& p = t.points[(t.head + m_ringSize - k) % m_ringSize];
    // Width and opacity shrink together towards the tail: four points give 1, 0.75, 0.5 and 0.25,
    // so a brightness of 200 becomes 200, 150, 100 and 50. The alpha in m_colour is not used.
    const float s = float(n - k) / float(n);
    const float ox = sign * m_halfWidth * s, oy = m_halfWidth * s;
    const uint32_t colour = (m_colour & 0x00FFFFFFu) | (uint32_t(int(t.brightness * s)) << 24);
    out[written++] = qlPrimitiveVertex{p.x - ox, p.y - oy, p.z, colour, 0.0f, 0.0f};
    out[written++] = qlPrimitiveVertex{p.x + ox, p.y + oy, p.z, colour, 0.0f, 0.0f};
  }
  return written;
}

void reLightTrailSet::Render() {
  if (!m_ringSize || m_empty) return;
  const reRenderingInfo* info = reRenderingInfo::s_instance;
  // Stored points are screen positions of the previous view. After a camera jump they would draw a
  // streak across the picture, so they are dropped.
  if (info && info->GetFramesSinceCameraJump() == 0) {
    ClearTrails();
    return;
  }
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  if (s_lightTrailStateBlock) gxSkyApplyBlock(s_lightTrailStateBlock, nullptr);
  gxSkySetOption(15, true);
  gxSkySetOption(7, false);
  qlPrimitiveVertex strip[2 * 255];
  for (int i = 0; i < m_count; ++i) {
    const int n = BuildStrip(i, strip, 2 * 255);
    // Four vertices are two points, the shortest strip with an area.
    if (n >= 4) device->RenderPrimitive(qlRenderPrimitiveType(10), strip, n);
  }
  gxSkySetOption(7, true);
}

// Records the shared block when flag 0x200 is set and none exists yet. Without a block Render
// still draws, using the states then in force.
void reLightTrailSet::Optimise(qlSceneOptimiserInfo& info) {
  if (!(info.flags & 0x200) || s_lightTrailStateBlock) return;
  static const int states[][2] = {{4, 0}, {8, 10}};
  gxSkySetOption(6, true);
  s_lightTrailStateBlock = gxSkyRecordStateBlock(nullptr, false, states, 2);
}

// Clearing the pointer lets a later Optimise record a new block and keeps Render from applying the
// deleted one.
void reLightTrailSet::DeleteStateBlock() {
  if (s_lightTrailStateBlock) gxSkyDeleteStateBlock(s_lightTrailStateBlock);
  s_lightTrailStateBlock = nullptr;
}
