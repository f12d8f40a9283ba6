/*
 * Gives HUD components their link to the owning HUD's car, and helpers for flat shapes, gear text
 * and render states. Shapes go through qlImmediate, except the primitive form of RenderFeather,
 * which maps its corners with MapToImmediate and hands the vertices to the device itself. A
 * gxHudRenderStates object placed around drawing code sets three render states for its scope and
 * restores those it changed when it ends.
 */
#include "view/GX_HudComponent.h"

#include <cstring>

#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "view/GX_HeadsUpDisplay.h"

namespace {

float HudYellowGreen() {
  // One step above the nearest float to 200/255, so that it packs to 200.
  const uint32_t bits = 0x3F48C8CAu;
  // Copying the bits is well defined, whereas reading the integer through a float pointer would
  // not be.
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

qlScreenVertex HudVertex(float x, float y, uint32_t colour) {
  qlScreenVertex v;
  v.x = x;
  v.y = y;
  v.colour = colour;
  return v;
}

}  // namespace

qlColor c_hudYellow(1.0f, HudYellowGreen(), 90.0f / 255.0f, 1.0f);

gxHeadsUpDisplayComponent::gxHeadsUpDisplayComponent()
    : m_offset(0.0f, 0.0f),
      m_position(0.0f, 0.0f),
      m_horizontalLocale(gxHudLocale_None),
      m_verticalLocale(gxHudLocale_None),
      m_owner(nullptr) {}

reCar* gxHeadsUpDisplayComponent::GetCar() { return m_owner ? m_owner->GetCar() : nullptr; }

void gxHeadsUpDisplayComponentBasicText::Render() {
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) device->SetTexture(0, nullptr);
}

void RenderFeather(const mlVector2D& p, const mlVector2D& q, unsigned int colour, float slant, float slant2,
                   bool notched, bool asPrimitive) {
  // A zero slant sets both slants to half the height, whatever slant2 was: y from 10 to 30 gives
  // 10.
  if (slant == 0.0f) slant = slant2 = (q.y - p.y) * 0.5f;
  qlImmediate::SetTexture(nullptr);
  qlImmediate::SetBlendMode(qlImmediate::BlendMode_Transparent);
  qlImmediate::GetDevice()->SetRenderState(qlRenderState(8), 2);
  // Four triangles share p3: the p.y edge dips by slant in the middle and the q.y edge comes to a
  // point there. This branch returns first, so asPrimitive has no effect on a notched feather.
  if (notched) {
    const float n = (p.x + q.x) * 0.5f;
    const qlScreenVertex p1 = HudVertex(p.x, p.y, colour), p2 = HudVertex(p.x, q.y - slant2, colour),
                         p3 = HudVertex(n, p.y + slant, colour), p4 = HudVertex(n, q.y, colour),
                         p5 = HudVertex(q.x, q.y - slant2, colour), p6 = HudVertex(q.x, p.y, colour);
    qlImmediate::RenderTriangle(p1, p2, p3);
    qlImmediate::RenderTriangle(p2, p4, p3);
    qlImmediate::RenderTriangle(p4, p5, p3);
    qlImmediate::RenderTriangle(p5, p6, p3);
    return;
  }
  if (asPrimitive) {
    mlVector2D a = p, b = q;
    MapToImmediate(a);
    MapToImmediate(b);
    const float m = (a.y + b.y) * 0.5f;
    const qlPrimitiveVertex v[6] = {
        {a.x, b.y, 0.0f, colour, 0.0f, 1.0f},         {b.x, b.y, 0.0f, colour, 1.0f, 1.0f},
        {a.x + slant, m, 0.0f, colour, 0.0f, 0.5f},   {b.x + slant, m, 0.0f, colour, 1.0f, 0.5f},
        {b.x, a.y, 0.0f, colour, 1.0f, 0.0f},         {a.x, a.y, 0.0f, colour, 0.0f, 0.0f},
    };
    qlImmediate::GetDevice()->RenderPrimitive(qlRenderPrimitiveType(4), v, 6);
    return;
  }
  // Both ends shift by slant at mid-height, so corners (0, 0) and (40, 20) with slant 10 put the
  // middle row at x 10 to 50, past q.x.
  const float m = (p.y + q.y) * 0.5f;
  const qlScreenVertex v1 = HudVertex(p.x, q.y, colour), v2 = HudVertex(q.x, q.y, colour),
                       v3 = HudVertex(p.x + slant, m, colour), v4 = HudVertex(q.x + slant, m, colour),
                       v5 = HudVertex(q.x, p.y, colour), v6 = HudVertex(p.x, p.y, colour);
  qlImmediate::RenderTriangle(v1, v2, v3);
  qlImmediate::RenderTriangle(v2, v4, v3);
  qlImmediate::RenderTriangle(v4, v5, v3);
  qlImmediate::RenderTriangle(v5, v6, v3);
}

void MapToImmediate(mlVector2D& v) {
  float sx = 1.0f, sy = 1.0f, ox = 0.0f, oy = 0.0f;
  qlImmediate::GetCoordinateMapping(&sx, &sy, &ox, &oy);
  v = mlVector2D(ox + v.x * sx, oy + v.y * sy);
}

// The buffer needs three characters with the prefix and two without; gear 4 gives G4 or 4. One
// digit is written, so gear must lie between -1 and 9.
void GearIntToGearString(int gear, char* buffer, bool withPrefix) {
  if (withPrefix) *buffer++ = 'G';
  buffer[0] = gear == 0 ? 'N' : gear == -1 ? 'R' : char('0' + gear);
  buffer[1] = '\0';
}

gxHudRenderStates::gxHudRenderStates() {
  qlRenderDeviceBase* d = qlImmediate::GetDevice();
  m_old24 = d->GetRenderState(qlRenderState(24));
  m_old8 = d->GetRenderState(qlRenderState(8));
  m_old4 = d->GetRenderState(qlRenderState(4));
  // The flags tell the destructor which states to restore. A state that already had its value is
  // not put back if code within the scope changes it.
  m_set24 = m_old24 != 0;
  m_set8 = m_old8 != 2;
  m_set4 = m_old4 != 2;
  if (m_set24) d->SetRenderState(qlRenderState(24), 0);
  if (m_set8) d->SetRenderState(qlRenderState(8), 2);
  if (m_set4) d->SetRenderState(qlRenderState(4), 2);
}

gxHudRenderStates::~gxHudRenderStates() {
  qlImmediate::SetTexture(nullptr);
  qlRenderDeviceBase* d = qlImmediate::GetDevice();
  if (m_set4) d->SetRenderState(qlRenderState(4), m_old4);
  if (m_set8) d->SetRenderState(qlRenderState(8), m_old8);
  if (m_set24) d->SetRenderState(qlRenderState(24), m_old24);
}

// Binds no texture and sets no state, so whatever is current applies to the rectangle.
void gxHudRenderRect(float x0, float y0, float x1, float y1, uint32_t colour) {
  qlScreenVertex a = HudVertex(x0, y0, colour), b = HudVertex(x1, y1, colour);
  b.u = b.v = 0.99f;
  qlImmediate::RenderRect(a, b);
}

uint32_t gxHudPack(const qlColor& c) { return qlColorToPacked(c); }
