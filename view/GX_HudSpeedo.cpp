/*
 * Each draw reads the car, turns engine speed into two counts of lit lights and steps the colours
 * of both bars before drawing them, so the lights fade at the rate of the draws. The bars' colours
 * and last counts are what carries over from one draw to the next. The change-up point joins the
 * bars: the first fills up to it and the second starts from it.
 */
#include "view/GX_HudSpeedo.h"

#include <cmath>
#include <cstring>

#include "game/RE_Time.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "race/RE_Entrant.h"
#include "racerender/RE_TextureArchive.h"
#include "view/GX_HeadsUpDisplay.h"

const float gxHudComponent_DMC1_Speedo::c_changeUp[8] = {19800, 19400, 18800, 17700, 17300, 17200, 17500, 16400};

namespace {

qlScreenVertex SpeedoVertex(float x, float y, uint32_t colour) {
  qlScreenVertex v;
  v.x = x;
  v.y = y;
  v.colour = colour;
  return v;
}

void SpeedoTriangle(const mlVector2D& pos, float ax, float ay, float bx, float by, float cx, float cy,
                    uint32_t colour) {
  qlImmediate::RenderTriangle(SpeedoVertex(pos.x + ax, pos.y + ay, colour),
                              SpeedoVertex(pos.x + bx, pos.y + by, colour),
                              SpeedoVertex(pos.x + cx, pos.y + cy, colour));
}

}  // namespace

gxHudComponent_DMC1_Speedo::gxHudComponent_DMC1_Speedo(const mlVector2D& a, const mlVector2D& b,
                                                       const mlVector2D& c, const mlVector2D& d, float,
                                                       float gearX, bool full)
    : m_arrow(nullptr), m_firstLit(0), m_secondLit(0), m_a(a), m_b(b), m_c(c), m_d(d), m_gearX(gearX), m_full(full) {
  if (reTextureArchive* archive = reTextureArchive::s_instance) {
    reTextureArchiveDirectoryContext directory("");
    archive->SetClassForNewTextures(reTextureArchive::TextureClass(6));
    m_arrow = archive->GetTexture("hud/HUDarrowsolid");
  }
  // One light per 5 units of width, whichever end comes first: a panel 102 wide gets 20 lights.
  // Render spaces the arrows by the same 5 units, so the two must change together.
  m_first.assign(size_t(std::fabs(a.x - b.x) / 5.0f), 0u);
  m_second.assign(size_t(std::fabs(c.x - d.x) / 5.0f), c_redLedColorPacked);
  m_at = gxHudString("KEY_HUD_AT");
  m_kph = gxHudString("KEY_HUD_KPH");
  m_mt = gxHudString("KEY_HUD_MT");
  m_mph = gxHudString("KEY_HUD_MPH");
}

// count must lie between 0 and the bar's size, since it bounds the indexing below; Render and
// SecondBarCount clamp it.
void gxHudComponent_DMC1_Speedo::StepBar(std::vector<uint32_t>& bar, int* litCount, int count, uint32_t decay) {
  for (uint32_t& c : bar) {
    // decay is the resting colour negated in 24 bits, so s is how far c lies above rest, and a
    // fifth of that goes each draw. With c_firstDecay, white gives s = AE422B, loses 220D08 and
    // becomes DDF2F7, on its way to about 51BDD4. A channel less than 5 above rest stops moving,
    // as its fifth truncates to 0.
    const uint32_t s = c + decay;
    c -= (uint32_t(0.2f * float((s >> 16) & 0xFF)) << 16) + (uint32_t(0.2f * float((s >> 8) & 0xFF)) << 8) +
         uint32_t(0.2f * float(s & 0xFF));
  }
  // Only lights lit since the last draw flash white; those already lit go on fading to the resting
  // colour.
  for (int i = *litCount; i < count; ++i) bar[size_t(i)] = 0xFFFFFFFFu;
  // Unlit lights halve their alpha, rounding up: 255, 128, 64 and so on down to 1, where it stays.
  for (int i = count; i < int(bar.size()); ++i) {
    const uint32_t a = bar[size_t(i)] >> 24;
    bar[size_t(i)] = ((a - (a >> 1)) << 24) | (bar[size_t(i)] & 0x00FFFFFFu);
  }
  *litCount = count;
}

// Gears from 8 up use maxRPM. The table's entries are all far above 1000, so changeUp5 comes in
// only when maxRPM is below that.
float gxHudComponent_DMC1_Speedo::ChangeUpPoint(int gear, float maxRPM, float changeUp5) {
  float t = gear < 8 ? c_changeUp[gear < 0 ? 0 : gear] : maxRPM;
  if (t < 1000.0f) t = changeUp5;
  return t;
}

int gxHudComponent_DMC1_Speedo::SecondBarCount(int lights, float rpm, float changeUp, float redLine) {
  if (redLine - changeUp <= 0.0f) return rpm >= redLine ? lights : 0;
  // With 20 lights, a change-up at 17300 and a red line at 18620, 17960 rpm lights 10. Below the
  // change-up point the quotient is negative and clamps to 0.
  const int q = int(float(lights) * (rpm - changeUp) / (redLine - changeUp));
  return q < 0 ? 0 : q > lights ? lights : q;
}

uint32_t gxHudComponent_DMC1_Speedo::FuelColour(float fuel) {
  const uint32_t redBits = 0x3F6EEEF0u;  // 238/255 one step up, so that it packs to 238
  float targetRed;
  std::memcpy(&targetRed, &redBits, sizeof targetRed);
  const qlColor target(targetRed, 145.0f / 255.0f, 83.0f / 255.0f, 1.0f), red(1.0f, 0.0f, 0.0f, 1.0f);
  // The blend reaches the target at 0.9 and runs a little past it: a fuel of 1.0 gives k = 1.11
  // and a green of about 0.63.
  const float k = fuel / 0.9f;
  const qlColor c(red.r + k * (target.r - red.r), red.g + k * (target.g - red.g), red.b + k * (target.b - red.b),
                  red.a + k * (target.a - red.a));
  return qlColorToPacked(c);
}

void gxHudComponent_DMC1_Speedo::Render() {
  const mlVector2D pos = TransformPosition(m_position);
  reCar* car = GetCar();
  const gxHudCarReadings readings = g_hudReadCar(car);
  RenderFeather(pos + m_a, pos + m_b, c_hudDarkPanelPacked, 0.0f, 0.0f, false, false);
  RenderFeather(pos + m_c, pos + m_d, c_hudDarkPanelPacked, 0.0f, 0.0f, false, false);

  const float t = ChangeUpPoint(readings.gear, readings.maxRPM, readings.changeUp5);
  const float r = 0.98f * readings.maxRPM;
  const int n1 = int(m_first.size()), n2 = int(m_second.size());
  int q1 = t > 0.0f ? int(float(n1) * readings.engineRPM / t) : 0;
  q1 = q1 < 0 ? 0 : q1 > n1 ? n1 : q1;
  StepBar(m_first, &m_firstLit, q1, c_firstDecay);
  StepBar(m_second, &m_secondLit, SecondBarCount(n2, readings.engineRPM, t, r), c_secondDecay);

  const float tw = m_arrow ? float(m_arrow->GetWidth()) : 8.0f, th = m_arrow ? float(m_arrow->GetHeight()) : 16.0f;
  {
    gxHudRenderStates states;
    qlImmediate::SetTexture(m_arrow);
    qlImmediate::SetBlendMode(qlImmediate::BlendMode_Transparent);
    for (int i = 0; i < n1; ++i) {
      const float x = pos.x + 5.0f * float(i) - 5.0f, y = pos.y - 4.0f;
      gxHudRenderRect(x, y, x + tw, y + th, m_first[size_t(i)]);
    }
    for (int i = 0; i < n2; ++i) {
      const float x = pos.x + m_c.x - 5.0f + 5.0f * float(i), y = pos.y + m_c.y - 3.0f;
      gxHudRenderRect(x, y, x + tw, y + th, m_second[size_t(i)]);
    }
  }

  // The port ID counts from 1, the player index from 0. A car without an entrant falls back to 0.
  const int player = [&] {
    const reEntrant* e = gxHudEntrantOfCar(car);
    const int p = e ? e->GetInputPortID() - 1 : 0;
    return p < 0 ? 0 : p;
  }();
  if (g_hudRaceLinks.fuelOption && g_hudRaceLinks.fuelOption() == 1) {
    const float w = m_d.x - m_a.x, f = readings.fuel;
    uint32_t backing = c_hudDarkPanelPacked;
    if (f < 0.1f && reSimulationTime::s_instance) {
      // The backing blinks once a second of simulation time: at 12.7 the fraction is above a half,
      // so it is pale.
      const float now = reSimulationTime::s_instance->GetTime();
      if (now - std::floor(now) > 0.5f) backing = 0x80FFFFFFu;
    }
    qlImmediate::SetTexture(nullptr);
    qlImmediate::GetDevice()->SetRenderState(qlRenderState(8), 2);
    SpeedoTriangle(pos, -3, -3, w - 3, -3, -10, -10, backing);
    SpeedoTriangle(pos, w - 3, -3, -10, -10, w - 10, -10, backing);
    // An empty tank puts level at -1, where both triangles collapse to nothing; a full one reaches
    // w - 7, with the top edge 3 units further left.
    const float level = -1.0f + f * (w - 6.0f);
    const uint32_t colour = FuelColour(f);
    SpeedoTriangle(pos, -1, -5, level, -5, -4, -8, colour);
    SpeedoTriangle(pos, level, -5, -4, -8, level - 3, -8, colour);
  }
  const qlColor white(1.0f, 1.0f, 1.0f, 1.0f);
  if (m_full) {
    gxText2DAdaptor& label = gxHudFont(2);
    label.SetColor(white);
    label.Render(readings.automatic ? m_at.c_str() : m_mt.c_str(), pos + mlVector2D(143.0f, 5.0f), 0.0f);
  }
  char gear[4];
  GearIntToGearString(readings.gear, gear, false);
  if (gear[0] == 'R' || gear[0] == 'N') {
    gxText2DAdaptor& g = gxHudFont(4);
    g.SetColor(c_hudYellow);
    g.Render(gear, pos + mlVector2D(m_gearX, 2.0f), 1.0f);
    g.SetSizeScale(1.0f);
  } else {
    gxText2DAdaptor& g = gxHudFont(1);
    g.SetColor(c_hudYellow);
    g.Render(gear, pos + mlVector2D(m_gearX - 8.0f, -5.0f), 0.0f);
    g.SetSizeScale(1.0f);
  }
  const bool mph = g_hudRaceLinks.speedUnit && g_hudRaceLinks.speedUnit(player) != 0;
  // A speed of 50 reads 180 in km/h, or 112 in mph after the division. The cast drops the
  // fraction, and fabs keeps the digits positive in reverse.
  float v = 3.6f * readings.speed;
  if (mph) v /= 1.6025f;
  char digits[8];
  PrintIntegerFast(digits, int(std::fabs(v)), 3);
  gxText2DAdaptor& speed = gxHudFont(4);
  speed.SetColor(white);
  speed.Render(digits, pos + mlVector2D(17.0f, 1.7f), 1.0f);
  if (m_full) {
    gxText2DAdaptor& unit = gxHudFont(2);
    unit.SetColor(white);
    unit.Render(mph ? m_mph.c_str() : m_kph.c_str(), pos + mlVector2D(70.0f, 5.0f), 0.0f);
  }
}
