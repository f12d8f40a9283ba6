/*
 * Draws a small car from two half pictures, each mirrored across the centre line, and lays tinted
 * wings and wheels over it. Initialise bakes the body and wheel corners from the position and the
 * picture's size and fetches the damage record, so it has to run again when the position or the
 * texture changes. Render works out the wing rectangles afresh, reads wear and wing damage from
 * the car's physics and hit points from the damage record, and writes new colours into the baked
 * wheel corners. One blink phase per Render serves both colour methods, so lost parts flash
 * together.
 */
#include "view/GX_HudTyreTemperature.h"

#include "car/PH_CarDamageConstruct.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Utilities.h"
#include "racerender/RE_TextureArchive.h"

namespace Minicar {
const mlVector2D frontBotLeft(0.0f, 1.0f);
const mlVector2D frontTopMid(15.0f, 32.0f);
// The first corner has the larger v: as y rises on screen the picture row falls, here from 47 to
// 32, just as it does in the body rectangles.
const mlVector2D frontWingTL(0.0f, 47.0f);
const mlVector2D frontWingBR(31.99f, 32.0f);
const mlVector2D rearWingTL(0.0f, 63.99f);
const mlVector2D rearWingBR(31.99f, 48.0f);
}  // namespace Minicar

namespace {

// Stands until the first Render, which writes c_hudDarkPanelPacked over it.
const uint32_t c_wheelFrame = 0xAA808080u;

qlScreenVertex TyreVertex(float x, float y, float u, float v, uint32_t colour = 0xFFFFFFFFu) {
  qlScreenVertex s;
  s.x = x;
  s.y = y;
  s.u = u;
  s.v = v;
  s.colour = colour;
  return s;
}

qlColor Hsb(float hue) { return qlColorManager::ConvertHSBToRGB(qlColorHSB{hue, 0.55f, 0.9f}); }

}  // namespace

// With half (1, -1), as Initialise passes it, dx is 3 and dy is -4: the tyre is 6 wide and 8 high.
// The fixed margin of 2 widens the frame to 10 but, dy being negative, cuts its height to 4, which
// makes it a bar sticking out on both sides of the tyre.
void SetWheelPositions(float cx, float cy, qlScreenVertex v[4], const mlVector2D& half) {
  const float dx = 3.0f * half.x, dy = 4.0f * half.y;
  v[0] = TyreVertex(cx - dx - 2.0f, cy - dy - 2.0f, 0.0f, 0.0f, c_wheelFrame);
  v[1] = TyreVertex(cx + dx + 2.0f, cy + dy + 2.0f, 0.0f, 0.0f, c_wheelFrame);
  v[2] = TyreVertex(cx - dx, cy - dy, 0.0f, 0.0f);
  v[3] = TyreVertex(cx + dx, cy + dy, 0.0f, 0.0f);
}

gxHudComponent_DMC1_TyreTemperature::gxHudComponent_DMC1_TyreTemperature()
    : m_texture(nullptr), m_damage(nullptr) {
  if (reTextureArchive* archive = reTextureArchive::s_instance) {
    reTextureArchiveDirectoryContext directory("");
    archive->SetClassForNewTextures(reTextureArchive::TextureClass(6));
    m_texture = archive->GetTexture("hud/minicar");
  }
}

void gxHudComponent_DMC1_TyreTemperature::Initialise() {
  const float px = m_position.x, py = m_position.y;
  // Without the picture the coordinates stay those of a 1 x 1 texture.
  const float w = m_texture && m_texture->GetWidth() > 0 ? float(m_texture->GetWidth()) : 1.0f;
  const float h = m_texture && m_texture->GetHeight() > 0 ? float(m_texture->GetHeight()) : 1.0f;
  // Each end's half picture, the right one mirrored across the centre line.
  m_body[0][0] = TyreVertex(px, py, 0.0f, 1.0f / h);
  m_body[0][1] = TyreVertex(px + 15.0f, py - 31.0f, 15.0f / w, 32.0f / h);
  // The same texel columns as the left half with the corners swapped: u runs from 15 back to 0
  // while x goes on from px + 15 to px + 30.
  m_body[1][0] = TyreVertex(px + 15.0f, py - 31.0f, 15.0f / w, 32.0f / h);
  m_body[1][1] = TyreVertex(px + 30.0f, py, 0.0f, 1.0f / h);
  // The other end uses the texels from column 16 on and starts at py - 30, one unit inside the
  // first end's py - 31, so the two overlap by a row.
  m_body[2][0] = TyreVertex(px, py - 30.0f, 16.0f / w, 1.0f / h);
  m_body[2][1] = TyreVertex(px + 15.0f, py - 61.0f, 31.0f / w, 32.0f / h);
  m_body[3][0] = TyreVertex(px + 15.0f, py - 61.0f, 31.0f / w, 32.0f / h);
  m_body[3][1] = TyreVertex(px + 30.0f, py - 30.0f, 16.0f / w, 1.0f / h);
  // The order has to match GetWheel and the damage regions, as Render uses one index for all
  // three.
  const float centres[4][2] = {{px + 2.0f, py - 15.0f}, {px + 28.0f, py - 15.0f}, {px + 2.0f, py - 49.0f},
                               {px + 28.0f, py - 49.0f}};
  for (int i = 0; i < 4; ++i) SetWheelPositions(centres[i][0], centres[i][1], m_wheels[i], mlVector2D(1.0f, -1.0f));
  // Looked up at every HUD reset, so it follows a change of car; kept when
  // there is no coordinator to ask.
  if (phCarDamageCoordinator* c = phCarDamageCoordinator::GetInstance()) m_damage = c->GetCarDamageConstruct(GetCar());
}

// Blends in RGB, not in hue: at t = 0.5 red and green are both the mean of their end values, a
// dull yellow. The blink needs t to be exactly 1; at 0.99 the wing is still drawn steadily at half
// alpha.
uint32_t gxHudComponent_DMC1_TyreTemperature::WingColour(float t, bool blink) {
  const qlColor intact = Hsb(120.0f), gone = Hsb(0.0f);
  qlColor c(intact.r + t * (gone.r - intact.r), intact.g + t * (gone.g - intact.g), intact.b + t * (gone.b - intact.b),
            0.5f);
  // A wing that is gone blinks.
  if (t == 1.0f && blink) c.a = 0.0f;
  return qlColorToPacked(c);
}

uint32_t gxHudComponent_DMC1_TyreTemperature::TyreColour(float cold, float worn, float hitPoints, bool detached,
                                                         bool blink) {
  // Green turning blue as it cools, else green turning red as it wears;
  // a hit wheel no greener than its hit points allow.
  float hue = cold > 0.0f ? 120.0f + 100.0f * cold : 120.0f * worn;
  // Full hit points give a limit of 220, the hue of a fully cold tyre, so they change nothing. At
  // 0.5 the limit is 110: a half cold tyre falls from 170 to 110 and an unworn warm one from 120
  // to 110.
  if (220.0f * hitPoints < hue) hue = 220.0f * hitPoints;
  qlColor c = Hsb(hue);
  // Overrides temperature, wear and hit points alike.
  if (detached) {
    c = Hsb(0.0f);
    if (blink) c.a = 0.0f;
  }
  return qlColorToPacked(c);
}

void gxHudComponent_DMC1_TyreTemperature::Render() {
  const bool blink = mgUtilities::FrequencyPhase(4);
  qlImmediate::SetTexture(m_texture);
  const bool damage = mgOptions::GetDamage() == 2;
  if (!damage && !mgOptions::GetTyreWear()) return;
  if (qlRenderDeviceBase* d = qlImmediate::GetDevice()) {
    d->SetRenderState(qlRenderState(8), 2);
    d->SetRenderState(qlRenderState(4), 2);
  }
  // Body first, then wings, then wheels: later rectangles cover earlier ones.
  for (const qlScreenVertex* r : m_body) qlImmediate::RenderRect(r[0], r[1]);

  const reCar* car = GetCar();
  const reCarPhysics* physics = car ? car->GetPhysics() : nullptr;
  const float w = m_texture && m_texture->GetWidth() > 0 ? float(m_texture->GetWidth()) : 1.0f;
  const float h = m_texture && m_texture->GetHeight() > 0 ? float(m_texture->GetHeight()) : 1.0f;
  if (damage) {
    const float front = physics ? physics->m_frontWingDamage.m_deterioration : 0.0f;
    const float rear = physics ? physics->m_rearWingDamage.m_deterioration : 0.0f;
    // One unit left of the body, so the 31.99 wide wing overhangs the 30 wide body by about one on
    // each side.
    const float px = m_position.x - 1.0f;
    uint32_t c = WingColour(front, blink);
    float py = m_position.y - 11.0f;
    qlImmediate::RenderRect(TyreVertex(px, py, Minicar::frontWingTL.x / w, Minicar::frontWingTL.y / h, c),
                            TyreVertex(px + 31.99f, py + 15.0f, Minicar::frontWingBR.x / w, Minicar::frontWingBR.y / h, c));
    c = WingColour(rear, blink);
    py = m_position.y - 64.0f;
    qlImmediate::RenderRect(TyreVertex(px, py, Minicar::rearWingTL.x / w, Minicar::rearWingTL.y / h, c),
                            TyreVertex(px + 31.99f, py + 15.99f, Minicar::rearWingBR.x / w, Minicar::rearWingBR.y / h, c));
  }

  for (int i = 0; i < 4; ++i) {
    const reCarWheelState* state = physics ? physics->GetWheel(i) : nullptr;
    // Without a damage record the wheels count as intact.
    const float hitPoints =
        m_damage ? m_damage->GetHitPoints(phCarDamageConstruct::DamageRegion(phCarDamageConstruct::DamageRegion_FrontLeftWheel + i))
                 : 1.0f;
    // Without a wheel state the tyre counts as warm and unworn, hue 120, though the hit points can
    // still lower it.
    const uint32_t c = state ? TyreColour(state->GetColdGripNormalised(), state->GetWornGripNormalised(), hitPoints,
                                          state->m_damaged, blink)
                             : TyreColour(0.0f, 1.0f, hitPoints, false, blink);
    m_wheels[i][2].colour = m_wheels[i][3].colour = c;
    m_wheels[i][0].colour = m_wheels[i][1].colour = c_hudDarkPanelPacked;
  }
  // The wheels are plain colour, with all their texture coordinates 0, so the picture must be
  // unbound first.
  qlImmediate::SetTexture(nullptr);
  qlImmediate::SetBlendMode(qlImmediate::BlendMode_Transparent);
  for (const qlScreenVertex* v : m_wheels) {
    // The frame goes first so that the tyre lies over its middle.
    qlImmediate::RenderRect(v[0], v[1]);
    qlImmediate::RenderRect(v[2], v[3]);
  }
}
