/*
 * Moves the sun and moon nodes along rails by the time of day, derives an astronomical reference
 * frame, and draws the visible sun. The drawn gxSun does not read the reSun node: it takes its
 * direction from the scene light and places its sprites relative to the camera. Cull settles the
 * visibility that Render then uses, the height of the direction picks the tint, and the sky state
 * fades it. Optimise records the state blocks that the three draw methods apply, one slot for
 * each.
 */
#include "environment/GX_Sun.h"

#include <cmath>

#include "environment/GX_SkyRenderStates.h"
#include "environment/GX_WorldEnvironment.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "racerender/RE_TextureArchive.h"
#include "view/GX_Palette.h"

namespace {
const float c_reSunPi = 3.14159265f;
const qlRenderPrimitiveType c_reSunStrip = static_cast<qlRenderPrimitiveType>(4);

mlVector3D reSunCross(const mlVector3D& a, const mlVector3D& b) {
  return mlVector3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Between two vectors the * operator is the dot product, here and throughout these helpers.
float reSunLength(const mlVector3D& v) { return std::sqrt(v * v); }

// A zero vector comes back unchanged, which avoids a division by zero; callers then get a zero
// position.
mlVector3D reSunNormalised(const mlVector3D& v) {
  const float l = reSunLength(v);
  return l > 0.0f ? v * (1.0f / l) : v;
}

// Rodrigues' rotation of v about the unit axis k.
mlVector3D reSunRotate(const mlVector3D& v, const mlVector3D& k, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return v * c + reSunCross(k, v) * s + k * ((k * v) * (1.0f - c));
}

qlPrimitiveVertex reSunVertex(const mlVector3D& p, uint32_t colour, float u, float v) {
  qlPrimitiveVertex out;
  out.x = p.x;
  out.y = p.y;
  out.z = p.z;
  out.colour = colour;
  out.u = u;
  out.v = v;
  return out;
}

// Scales only the top byte and keeps the colour below it: alpha 128 with f = 0.5 becomes 64. The
// negated test also turns a NaN into 0 before the conversion to an integer.
uint32_t reSunScaleAlpha(uint32_t colour, float f) {
  float a = float(colour >> 24) * f;
  if (!(a > 0.0f)) a = 0.0f;
  if (a > 255.0f) a = 255.0f;
  return (colour & 0x00FFFFFFu) | (uint32_t(a) << 24);
}

// With no world environment the clock stands at the default time, 07:00.
reTimeOfDay reSunClock() {
  return reWorldEnvironment::s_instance ? reWorldEnvironment::s_instance->GetCurrentTimeOfDay() : reTimeOfDay();
}

// The view's sprite scale: its share of the screen's width (1 for a full view).
float reSunSpriteScale() {
  const reRenderingInfo* info = reRenderingInfo::s_instance;
  const float f = info ? info->GetViewportWidthFraction() : 0.0f;
  return f > 0.0f ? f : 1.0f;
}

qlTexture* reSunArchiveTexture(const char* name) {
  return reTextureArchive::s_instance ? reTextureArchive::s_instance->GetTexture(name) : nullptr;
}

void reSunView(mlVector3D* camera, mlVector3D* right, mlVector3D* up) {
  if (reRenderingInfo* info = reRenderingInfo::s_instance) {
    *camera = info->GetCameraPosition();
    *right = -info->GetCameraLeft();
    *up = info->GetCameraUp();
  } else {
    *camera = mlVector3D();
    *right = mlVector3D(0.0f, -1.0f, 0.0f);
    *up = mlVector3D(0.0f, 0.0f, 1.0f);
  }
}
}  // namespace

// ------------------------------------------------------------ rail

reSateliteRail::reSateliteRail(const mlVector3D& north, const mlVector3D& centre, const mlVector3D& midnight)
    : m_north(north), m_centre(centre) {
  // The rail lies in the plane at right angles to north, spanned by m_u and m_v. These are unit
  // vectors when north is a unit vector perpendicular to Y; a north parallel to Y makes both zero.
  const mlVector3D d = midnight - centre;
  m_radius = reSunLength(d);
  const mlVector3D t = reSunCross(mlVector3D(0.0f, 1.0f, 0.0f), north);
  m_u = reSunCross(north, t);
  m_v = reSunCross(north, m_u);
  // Measured from m_v towards m_u, matching the cosine and sine in PointAt. For north (1, 0, 0)
  // and the sun's defaults, d is (-580, 0, -950) and m_v is +Z, so midnight lies half a turn from
  // m_v.
  m_midnightAngle = std::atan2(d * m_u, d * m_v);
}

// Adds the day's share of a full turn to the midnight angle. In the example of the constructor,
// noon adds pi and gives the top of the rail, the radius of about 1113 above the centre at 400.
mlVector3D reSateliteRail::PointAt(const reTimeOfDay& time) const {
  float a = m_midnightAngle + 2.0f * c_reSunPi * time.Total() / 86400.0f;
  // Wraps the angle into -pi to pi, so times beyond 86400 seconds run on into the next day. fmod
  // keeps the sign of its input, hence the correction for negative results.
  a = std::fmod(a + c_reSunPi, 2.0f * c_reSunPi);
  if (a < 0.0f) a += 2.0f * c_reSunPi;
  a -= c_reSunPi;
  return m_centre + m_v * (m_radius * std::cos(a)) + m_u * (m_radius * std::sin(a));
}

// ------------------------------------------------------------ sun and moon

bool g_reSunTimeOverrideEnable = false;
// 50400 seconds is 14:00.
reTimeOfDay g_reSunTimeOverride = {50400.0f, 0.0f};
bool g_reSunPositionOverrideEnable = false;
mlVector3D g_reSunPositionOverride;
bool g_reSunRailOverrideEnable = false;
// Filled in by the reSun constructor. The other rail values here repeat those the constructors
// use, so switching on an override without editing them leaves the rail as it was.
mlVector3D g_reNorth;
mlVector3D g_reSunRailRotationCentre(0.0f, 0.0f, 400.0f);
mlVector3D g_reSunRailMidnightPosition(-580.0f, 0.0f, -550.0f);
bool g_reMoonRailOverrideEnable = false;
mlVector3D g_reMoonRailAssumedNorth(0.2f, 0.25f, 1.0f);
mlVector3D g_reMoonRailRotationCentre(0.0f, 0.0f, 100.0f);
mlVector3D g_reMoonRailMidnightPosition(380.0f, 0.0f, 1050.0f);

reSun::reSun(const mlVector3D& direction)
    : m_position(reSunNormalised(direction) * 100000.0f),
      m_rail(direction, mlVector3D(0.0f, 0.0f, 400.0f), mlVector3D(-580.0f, 0.0f, -550.0f)),
      m_override(false) {
  // The sun built last decides the north that the rail override uses.
  g_reNorth = direction;
}

// Later assignments win: the rail gives way to this node's own override, and that to the global
// one. Whatever the source, only the direction from the origin survives, as the result is put at a
// distance of 100000.
void reSun::Update() {
  mlVector3D p = m_rail.PointAt(g_reSunTimeOverrideEnable ? g_reSunTimeOverride : reSunClock());
  if (m_override) p = m_overridePosition;
  if (g_reSunPositionOverrideEnable) p = g_reSunPositionOverride;
  m_position = reSunNormalised(p) * 100000.0f;
  // Comes after the position is computed, so an edited rail shows from the next Update on. The
  // rail is rebuilt on each Update while the flag is set.
  if (g_reSunRailOverrideEnable) m_rail = reSateliteRail(g_reNorth, g_reSunRailRotationCentre, g_reSunRailMidnightPosition);
}

reMoon::reMoon()
    : m_rail(mlVector3D(0.2f, 0.25f, 1.0f), mlVector3D(0.0f, 0.0f, 100.0f), mlVector3D(380.0f, 0.0f, 1050.0f)),
      m_override(false) {}

// Follows the same steps as the sun but reads the clock directly, so the sun's time override does
// not move the moon.
void reMoon::Update() {
  mlVector3D p = m_rail.PointAt(reSunClock());
  if (m_override) p = m_overridePosition;
  m_position = reSunNormalised(p) * 100000.0f;
  if (g_reMoonRailOverrideEnable)
    m_rail = reSateliteRail(g_reMoonRailAssumedNorth, g_reMoonRailRotationCentre, g_reMoonRailMidnightPosition);
}

void reSolarReference::Update(int dayOfYear, const reTimeOfDay& time) {
  // The year is taken as 356 days.
  const float year = 2.0f * c_reSunPi * float(dayOfYear) / 356.0f;
  // Day 89 is a quarter of the 356, which puts the whole distance on the y axis. Lengths are in
  // metres.
  m_earthToSun = mlVector3D(1.496e11f * std::cos(year), 1.496e11f * std::sin(year), 0.0f);
  // The latitude is -13.5 degrees in radians; the axis below is tilted by 23.5 degrees.
  const float lat = -0.235619f, radius = 6378150.0f;
  mlVector3D position(radius * std::cos(lat), 0.0f, radius * std::sin(lat));
  // The frame is built from the position before the daily turn. All four vectors then turn about
  // the same axis by the same angle, which keeps the frame's axes at right angles to each other.
  m_up = reSunNormalised(position);
  m_east = reSunNormalised(reSunCross(m_up, mlVector3D(0.0f, 0.0f, 1.0f)));
  m_north = reSunNormalised(reSunCross(m_east, m_up));
  const mlVector3D axis(std::sin(0.410152f), 0.0f, std::cos(0.410152f));
  const float turn = 2.0f * c_reSunPi * time.Total() / 86400.0f;
  position = reSunRotate(position, axis, turn);
  m_up = reSunRotate(m_up, axis, turn);
  m_east = reSunRotate(m_east, axis, turn);
  m_north = reSunRotate(m_north, axis, turn);
  m_observerFromSun = m_earthToSun + position;
}

// ------------------------------------------------------------ drawn sun

const float gxSun::s_spikeLengths[21] = {0.7f, 1.0f, 0.5f, 0.3f, 1.0f, 0.7f, 0.5f, 1.0f, 0.4f, 0.6f, 1.0f,
                                         0.3f, 0.5f, 1.0f, 0.7f, 0.2f, 1.0f, 0.3f, 0.6f, 1.0f, 0.4f};
gxSun* gxSun::s_instance = nullptr;

gxSun::gxSun()
    : gxSun(reSunArchiveTexture("sky\\sun_flare_0"), reSunArchiveTexture("sky\\sun_glare"),
            reSunArchiveTexture("sky\\sun_spike"), reSunArchiveTexture("sky\\sun_flare_1")) {}

// The gradient belongs to this object, while the textures are only referred to. The state blocks
// stay null until Optimise records them, and the newest sun becomes s_instance.
gxSun::gxSun(qlTexture* core, qlTexture* glare, qlTexture* spike, qlTexture* flare1)
    : m_gradient(new gxPalette(5)), m_textures{core, glare, spike, flare1}, m_visibility(0.0f),
      m_visibilityTest(nullptr), m_blocks{nullptr, nullptr, nullptr} {
  CreatePalette();
  SetName("Sun");
  s_instance = this;
}

gxSun::~gxSun() {
  // Destroying an older sun must not clear the pointer to a newer one.
  if (s_instance == this) s_instance = nullptr;
  delete m_gradient;
  for (void*& b : m_blocks) gxSkyDeleteStateBlock(b);
}

// The keys are heights, the z of the sun's direction. The sun is fully transparent at -0.3, red at
// the horizon and nearly white from 0.35, about 20 degrees up.
void gxSun::CreatePalette() {
  m_gradient->AddEntry(-0.3f, qlColor(0.0f, 0.0f, 0.0f, 0.0f));
  m_gradient->AddEntry(0.0f, qlColor(0.9f, 0.1f, 0.0f, 0.45f));
  m_gradient->AddEntry(0.15f, qlColor(1.0f, 0.5f, 0.0f, 0.5f));
  m_gradient->AddEntry(0.25f, qlColor(1.0f, 0.95f, 0.1f, 0.55f));
  m_gradient->AddEntry(0.35f, qlColor(1.0f, 1.0f, 0.95f, 0.6f));
}

mlVector3D gxSun::ComputePosition(float distance, mlVector3D* direction) const {
  mlVector3D camera, right, up;
  reSunView(&camera, &right, &up);
  qlScene* scene = GetScene();
  if (!scene && reRenderingInfo::s_instance) scene = reRenderingInfo::s_instance->GetScene();
  qlSceneEnvironment* env = scene ? scene->GetEnvironment() : nullptr;
  // Light shining straight down is the fallback, which puts the sun overhead when there is no
  // scene environment.
  mlVector3D light(0.0f, 0.0f, -1.0f);
  if (env) {
    qlColor colour;
    float f1 = 0.0f, f2 = 0.0f;
    env->GetLighting().GetLightState(light, colour, f1, f2);
  }
  const mlVector3D d = -light;
  if (direction) *direction = d;
  // Measured from the camera, so the sun keeps its distance however far the view travels.
  return camera + d * distance;
}

void gxSun::ComputeColors(const mlVector3D& direction, uint32_t* core, uint32_t* glare, uint32_t* spikes) const {
  // The three results share one colour and differ in alpha: 0.6 for the core gives 0.57 for the
  // glare and 0.456 for the spikes.
  const qlColor c = m_gradient->ColorAt(direction.z);
  *core = gxSkyPack(c.r, c.g, c.b, c.a);
  *glare = gxSkyPack(c.r, c.g, c.b, c.a * 0.95f);
  *spikes = gxSkyPack(c.r, c.g, c.b, c.a * 0.95f * 0.8f);
}

float gxSun::Clearness() {
  // The fourth power makes thin cloud count heavily: a sky state of 0.5 leaves 0.0625, already
  // below the 0.1 that Render asks for before it draws the core.
  const float clear = 1.0f - (reWorldEnvironment::s_instance ? reWorldEnvironment::s_instance->GetSkyState() : 0.0f);
  return clear * clear * clear * clear;
}

// The visible fraction is not measured: glare, spikes and flare stay off.
void gxSun::ComputeVisibility() { m_visibility = 0.0f; }

// Runs the visibility step before queuing the node, so a value given to SetVisibility lasts only
// until the next Cull.
void gxSun::Cull() {
  if (HasAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree)) {
    ComputeVisibility();
    CullUncullable();
  } else {
    m_visibility = 0.0f;
  }
}

void gxSun::Render() {
  gxSkySetState(7, 1);
  gxSkySetState(23, 2);
  gxSkySetOption(15, true);
  mlVector3D direction;
  const mlVector3D position = ComputePosition(2000.0f, &direction);
  uint32_t core = 0, glare = 0, spikes = 0;
  ComputeColors(direction, &core, &glare, &spikes);
  const float c = Clearness();
  core = reSunScaleAlpha(core, c);
  if (c > 0.1f) RenderCore(150.0f, position, core);
  const float v = m_visibility;
  // Spikes grow with the square of the visibility, while the glare rises early and levels off. At
  // v = 0.5 the spikes get a factor of 0.25 and the glare 0.75, at a size of 450.
  if (v > 0.0f && c > 0.2f) {
    RenderSpikes(position, reSunScaleAlpha(spikes, c * v * v));
    RenderGlare(300.0f + 300.0f * v, position, reSunScaleAlpha(glare, c * (2.0f * v - v * v)));
  }
}

void gxSun::RenderCore(float size, const mlVector3D& position, uint32_t colour) {
  gxSkyApplyBlock(m_blocks[0], m_textures[0]);
  // Options 6 and 7 are both on again when this returns; RenderGlare and RenderSpikes leave them
  // the same way.
  gxSkySetOption(7, false);
  gxSkySetOption(6, true);
  DrawSprite(size, position, colour);
  gxSkySetOption(7, true);
  gxSkySetOption(6, true);
}

void gxSun::RenderGlare(float size, const mlVector3D& position, uint32_t colour) {
  gxSkyApplyBlock(m_blocks[1], m_textures[1]);
  gxSkySetOption(7, false);
  gxSkySetOption(6, false);
  DrawSprite(size, position, colour);
  gxSkySetOption(7, true);
  gxSkySetOption(6, true);
}

// Builds the quad from the view's own right and up vectors, so it faces the camera. The size is
// half the width: 150 gives a quad 300 across in a full view and less in a narrower one.
void gxSun::DrawSprite(float size, const mlVector3D& position, uint32_t colour) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  mlVector3D camera, right, up;
  reSunView(&camera, &right, &up);
  const float s = size * reSunSpriteScale();
  const mlVector3D r = right * s, u = up * s;
  // The corners go left, right, left, right, as a strip needs; going round the edge would fold the
  // quad.
  const qlPrimitiveVertex v[4] = {reSunVertex(position - r - u, colour, 0.0f, 0.0f),
                                  reSunVertex(position + r - u, colour, 1.0f, 0.0f),
                                  reSunVertex(position - r + u, colour, 0.0f, 1.0f),
                                  reSunVertex(position + r + u, colour, 1.0f, 1.0f)};
  device->RenderPrimitive(c_reSunStrip, v, 4);
}

void gxSun::RenderSpikes(const mlVector3D& position, uint32_t colour) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  mlVector3D camera, right, up;
  reSunView(&camera, &right, &up);
  mlVector3D t = camera - GetPosition();
  const float distance = reSunLength(t);
  // Guards the division below, and draws no spikes when the camera sits on the node's position.
  if (distance <= 0.0001f) return;
  t = t * (1.0f / distance);
  // Turns the whole fan as the view tilts, by at most pi/8 either way for a unit up vector.
  const float w = (c_reSunPi / 8.0f) * (t * up);
  const mlVector3D centre = position + t;
  gxSkyApplyBlock(m_blocks[2], m_textures[2]);
  gxSkySetOption(6, false);
  gxSkySetOption(7, false);
  const float degree = c_reSunPi / 180.0f;
  const uint32_t alpha = colour >> 24;
  for (int i = 0; i < 21; ++i) {
    // Spaces the spikes evenly, about 17.1 degrees apart.
    const float b = w + 2.0f * c_reSunPi * float(i) / 21.0f;
    // The sine makes the lengths shimmer as w changes. At w = 0 the first spike is 700 long and
    // the second 1000 + 700 * 0.931, about 1652.
    const float length = 1000.0f * s_spikeLengths[i] + 700.0f * std::sin(4.0f * (w + b));
    const uint32_t rgb = colour & 0x00FFFFFFu;
    // The inner end takes its alpha from the table, while the outer vertices use rgb with zero
    // alpha, so each spike fades out towards its tip.
    const uint32_t inner = rgb | (uint32_t(float(alpha) * s_spikeLengths[i]) << 24);
    auto at = [&](float angle, float radius) {
      return centre + (right * std::cos(angle) + up * std::sin(angle)) * radius;
    };
    // A wedge 20 degrees wide at radius 75 narrowing to 4 degrees at the tip, with u running
    // outwards along it.
    const qlPrimitiveVertex v[4] = {reSunVertex(at(b - 10.0f * degree, 75.0f), inner, 0.0f, 0.0f),
                                    reSunVertex(at(b + 10.0f * degree, 75.0f), inner, 0.0f, 1.0f),
                                    reSunVertex(at(b - 2.0f * degree, length), rgb, 1.0f, 0.0f),
                                    reSunVertex(at(b + 2.0f * degree, length), rgb, 1.0f, 1.0f)};
    device->RenderPrimitive(c_reSunStrip, v, 4);
  }
  gxSkySetOption(4, true);
  gxSkySetOption(7, true);
  gxSkySetOption(6, true);
}

void gxSun::Optimise(qlSceneOptimiserInfo& info) {
  // Records only on a pass that carries this flag; other passes leave the existing blocks alone.
  if (!(info.flags & 0x200)) return;
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) device->SetTexture(1, nullptr);
  gxSkySetState(4, 2);
  gxSkySetOption(3, false);
  static const int core[][2] = {{8, 10}};
  static const int glare[][2] = {{4, 2}, {8, 10}};
  static const int spike[][2] = {{4, 0}, {8, 10}};
  // Old blocks go first, since recording again would otherwise overwrite the only pointers to
  // them.
  for (void*& b : m_blocks) gxSkyDeleteStateBlock(b);
  // The last argument must match the number of pairs in the table, and the slots must match those
  // the draw methods apply: 0 core, 1 glare, 2 spikes.
  m_blocks[0] = gxSkyRecordStateBlock(m_textures[0], false, core, 1);
  m_blocks[1] = gxSkyRecordStateBlock(m_textures[1], false, glare, 2);
  m_blocks[2] = gxSkyRecordStateBlock(m_textures[2], false, spike, 2);
}
