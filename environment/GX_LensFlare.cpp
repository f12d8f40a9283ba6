/*
 * Draws the sun's lens flare as a row of sprites on the line from the sun through the screen
 * centre. gxSunLensFlare fills the row from a fixed table and works out the strength each frame.
 * reLensFlare::Render projects the sun's world position, and RenderOnScreen places and draws the
 * quads. SetFlareCount must come before SetFlare, and Optimise after both, since it records a
 * state block from each element's texture.
 */
#include "environment/GX_LensFlare.h"

#include <cmath>

#include "environment/GX_SkyRenderStates.h"
#include "environment/GX_Sun.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "racerender/RE_TextureArchive.h"

namespace {
const qlRenderPrimitiveType c_reFlareScreenStrip = static_cast<qlRenderPrimitiveType>(10);
const float c_reFlareDepth = 16777200.0f;

qlPrimitiveVertex reFlareVertex(float x, float y, uint32_t colour, float u, float v) {
  qlPrimitiveVertex out;
  out.x = x;
  out.y = y;
  out.z = c_reFlareDepth;
  out.colour = colour;
  out.u = u;
  out.v = v;
  return out;
}
}  // namespace

reLensFlare::reLensFlare() : m_elements(nullptr), m_count(0) {}

reLensFlare::~reLensFlare() { FreeFlares(); }

// The blocks are released while the array still exists. Clearing pointer and count lets the
// destructor or SetFlareCount call this again with nothing left to free.
void reLensFlare::FreeFlares() {
  for (int i = 0; i < m_count; ++i) gxSkyDeleteStateBlock(m_elements[i].stateBlock);
  delete[] m_elements;
  m_elements = nullptr;
  m_count = 0;
}

// Drops the old elements even when the count is unchanged, so each one has to be set again. Zero
// or less leaves the flare empty.
void reLensFlare::SetFlareCount(int n) {
  FreeFlares();
  if (n <= 0) return;
  m_elements = new Element[n];
  // The blocks start out null because Optimise and FreeFlares hand each one to
  // gxSkyDeleteStateBlock.
  for (int i = 0; i < n; ++i) m_elements[i] = Element{nullptr, nullptr, 0.0f, 0.0f, 0u};
  m_count = n;
}

// An index out of range is ignored. The state block is left alone, so after a change of texture
// Optimise has to run again.
void reLensFlare::SetFlare(int index, const qlTexture* texture, uint32_t colour, float position, float size) {
  if (index < 0 || index >= m_count) return;
  Element& e = m_elements[index];
  e.texture = texture;
  e.colour = colour;
  e.position = position;
  e.size = size;
}

void reLensFlare::Optimise(qlSceneOptimiserInfo& info) {
  if (!(info.flags & 0x200)) return;
  static const int states[][2] = {{4, 2}, {8, 10}};
  for (int i = 0; i < m_count; ++i) {
    // The earlier block goes first, so that repeated passes do not pile blocks up.
    gxSkyDeleteStateBlock(m_elements[i].stateBlock);
    m_elements[i].stateBlock = gxSkyRecordStateBlock(m_elements[i].texture, true, states, 2);
  }
}

void reLensFlare::Render(const mlVector3D& p, float intensity) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  reRenderingInfo* info = reRenderingInfo::s_instance;
  if (!device || !info) return;
  const mlMatrix4x4& m = info->GetWorldToScreen();
  const mlVector4D q = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
  // A point with w = 0 has no place on the screen and would divide by zero below.
  if (q.w == 0.0f) return;
  const float inv = 1.0f / q.w;
  float width = 640.0f, height = 448.0f;
  if (qlRenderSurface* target = device->GetRenderTarget()) {
    width = float(target->GetWidth());
    height = float(target->GetHeight());
  }
  qlDeviceViewport viewport;
  device->GetViewport(viewport);
  const float viewportHeight = viewport.height > 0 ? float(viewport.height) : height;
  const qlDisplayModeInfo mode = device->GetDisplayModeInfo(device->GetDisplayMode());
  const float aspect = mode.pixelAspect != 0.0f ? mode.pixelAspect : 1.0f;
  // Behind the camera the depth's sign follows w.
  const float z = q.w < 0.0f ? -1.0f : q.z * inv;
  // The last argument stretches the sprites' height to suit the viewport and the pixel shape: a
  // 448-line target with a 224-line viewport and an aspect of 1 gives 2.
  RenderOnScreen(q.x * inv, q.y * inv, z, intensity, width, height, (height / viewportHeight) / aspect);
}

void reLensFlare::RenderOnScreen(float sx, float sy, float z, float intensity, float width, float height, float k) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  // A negative depth means the sun is behind the camera. The 50-pixel margin keeps the flare alive
  // a little after the sun leaves the picture.
  if (z < 0.0f || sx < -50.0f || sx > width + 50.0f || sy < -50.0f || sy > height + 50.0f) return;
  const float cx = width / 2.0f, cy = height / 2.0f;
  const float dx = cx - sx, dy = cy - sy;
  const float length = std::sqrt(dx * dx + dy * dy);
  // On the centre every element sits there whatever the direction.
  const float ex = length > 0.0f ? dx / length : 1.0f;
  const float ey = length > 0.0f ? dy / length : 0.0f;
  gxSkySetOption(15, true);
  gxSkySetState(7, 1);
  gxSkySetState(23, 2);
  gxSkySetOption(7, false);
  gxSkySetOption(6, false);
  for (int i = 0; i < m_count; ++i) {
    const Element& e = m_elements[i];
    // Position 0 is the screen centre, -1 the sun, and positive values lie on the far side. On a
    // 640-wide target with the sun at x = 120 and level with the centre, -0.4 lands at x = 240 and
    // 1.2 at x = 560.
    const float px = cx + ex * (e.position * length), py = cy + ey * (e.position * length);
    // This is half the width: a size of 0.05 on a 640-wide target gives 32, so a sprite 64 pixels
    // across.
    const float h = width * e.size, hk = h * k;
    float a = float(e.colour >> 24) * intensity;
    // Written as a negated test so that a NaN becomes 0 too. The upper clamp matters because an
    // alpha above 255 would lose its top bits in the shift.
    if (!(a > 0.0f)) a = 0.0f;
    if (a > 255.0f) a = 255.0f;
    const uint32_t colour = (e.colour & 0x00FFFFFFu) | (uint32_t(int(a)) << 24);
    gxSkyApplyBlock(e.stateBlock, e.texture);
    const qlPrimitiveVertex v[4] = {reFlareVertex(px - h, py - hk, colour, 0.0f, 0.0f),
                                    reFlareVertex(px - h, py + hk, colour, 0.0f, 1.0f),
                                    reFlareVertex(px + h, py - hk, colour, 1.0f, 0.0f),
                                    reFlareVertex(px + h, py + hk, colour, 1.0f, 1.0f)};
    device->RenderPrimitive(c_reFlareScreenStrip, v, 4);
  }
  // These two are switched on outright, not put back to a saved value, so a caller that had them
  // off finds them on.
  gxSkySetOption(7, true);
  gxSkySetOption(6, true);
}

namespace {
// Without an archive the texture is null, and the flare is still built.
const qlTexture* reFlareArchiveTexture(const char* name) {
  return reTextureArchive::s_instance ? reTextureArchive::s_instance->GetTexture(name) : nullptr;
}
}  // namespace

gxSunLensFlare::gxSunLensFlare()
    : gxSunLensFlare(reFlareArchiveTexture("sky\\sun_flare_0"), reFlareArchiveTexture("sky\\sun_flare_1")) {}

gxSunLensFlare::gxSunLensFlare(const qlTexture* flare0, const qlTexture* flare1) {
  SetName("SunLensFlare");
  AddAttributes(qlSceneNodeAttribute_Visible);
  struct Row {
    int texture;
    uint32_t colour;
    float position, size;
  };
  // Each row holds texture, colour, position and size. The alpha byte is the strength at full
  // intensity, and negative positions lie on the sun's side of the centre.
  static const Row rows[10] = {{0, 0x400519C8u, -0.4f, 0.05f},  {0, 0x600519C8u, -0.35f, 0.025f},
                               {0, 0x40E5DD27u, -0.1f, 0.025f}, {1, 0x40E5DD27u, 0.2f, 0.05f},
                               {0, 0x40E5DD27u, 0.35f, 0.025f}, {0, 0x40E5DD27u, 0.55f, 0.05f},
                               {1, 0x40E5DD27u, 0.6f, 0.01f},   {1, 0x4000C800u, 0.85f, 0.025f},
                               {1, 0x4000C800u, 0.9f, 0.05f},   {1, 0x20E5DD27u, 1.2f, 0.1f}};
  m_flare.SetFlareCount(10);
  for (int i = 0; i < 10; ++i)
    m_flare.SetFlare(i, rows[i].texture ? flare1 : flare0, rows[i].colour, rows[i].position, rows[i].size);
}

gxSunLensFlare::~gxSunLensFlare() {}

void gxSunLensFlare::Render() {
  if (!HasAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree)) return;
  const float c = gxSun::Clearness();
  if (c <= 0.2f || !gxSun::s_instance) return;
  const mlVector3D position = gxSun::s_instance->ComputePosition(1000.0f, nullptr);
  const float v = gxSun::s_instance->GetVisibility();
  // Squaring the visibility makes the flare fade faster than the sun is covered: half visible at a
  // clearness of 0.8 gives 0.2.
  const float intensity = v * v * c;
  // Nothing visible is lost below this limit, since the strongest alpha in the table, 96, would
  // come out as 0.
  if (intensity > 0.001f) m_flare.Render(position, intensity);
}
