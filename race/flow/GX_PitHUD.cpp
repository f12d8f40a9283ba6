/*
 * Draws one view's pit stop display: either two gauge bars with help text and a split time, or the
 * pit time as a number. Callers push values in through the setters and choose a mode; Render reads
 * them and places everything relative to the component's position, using the row of the layout
 * tables that fits the view. Update ages only the split time. Render also changes state, moving
 * GaugeResult on to GaugeShown and growing the final time, so extra calls to it are not harmless.
 */
#include "race/flow/GX_PitHUD.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "graphics/ps2/QL_ImmediateMode.h"
#include "metagame/MG_Utilities.h"
#include "view/GX_HeadsUpDisplay.h"

gxPitHUD::gxPitHUD(int32_t viewIndex)
    : m_visible(false),
      m_flags{false, false},
      m_renderMode(RenderMode_Gauge),
      m_pressure(1.0f),
      m_power(1.0f),
      m_targetPosition(0.5f),
      m_pitTime(0.0f),
      m_splitShown(false),
      m_splitTimer(0.0f),
      m_splitTime(0.0f),
      m_expectedTime(0.0f),
      m_finalTimer(0.0f),
      m_growth(0.0f),
      m_helpStep(0),
      m_viewIndex(viewIndex) {}

void gxPitHUD::Reset() {
  m_splitShown = false;
  m_splitTimer = 0.0f;
  m_flags[0] = m_flags[1] = false;
  m_helpStep = 0;
}

void gxPitHUD::Update(float dt) {
  if (!m_splitShown) return;
  m_splitTimer += dt;
  if (m_splitTimer > c_splitTimeShown) m_splitShown = false;
}

// ----------------------------------------------------------------------------
// Drawing.

const float g_originOffsetX = -240.0f;
// With the offset, text centres on 256 - 240 = 16 and the bars run from 150 - 240 = -90 to 110.
float g_pitTimerTextX = 256.0f + g_originOffsetX;
float g_pressureBarHelpTextX = 256.0f + g_originOffsetX;
float g_timingBarHelpTextX = 256.0f + g_originOffsetX;
float g_pressureBarX = 150.0f + g_originOffsetX;
float g_timingBarX = 150.0f + g_originOffsetX;
float g_pitTimerTextY[2] = {-30.0f, 225.0f};
float g_pressureBarHelpTextY[2] = {-70.0f, 200.0f};
float g_timingBarHelpTextY[2] = {-70.0f, 200.0f};
float g_pressureBarY[2] = {20.0f, 275.0f};
float g_timingBarY[2] = {-20.0f, 235.0f};
float g_pressureBarMaxWidth = 200.0f;
float g_timingBarMaxWidth = 200.0f;
float g_pressureBarHeight = 32.0f;
float g_timingBarHeight = 32.0f;
const uint32_t g_barGradientColors[5] = {0xFFFF0000u, 0xFFFFFF00u, 0xFF00FF00u, 0xFFFFFF00u, 0xFFFF0000u};

namespace {

constexpr uint32_t c_pitHudRed = 0xFFFF0000u;
constexpr uint32_t c_pitHudGreen = 0xFF00FF00u;
constexpr uint32_t c_pitHudWhite = 0xFFFFFFFFu;
constexpr uint32_t c_pitHudYellow = 0xFFFFFF00u;
constexpr float c_pitHudBorder = 2.0f;

// The colour at a quarter of its alpha.
uint32_t PitHudQuarter(uint32_t colour) { return (colour & 0x00FFFFFFu) | (((colour >> 24) / 4u) << 24); }

qlScreenVertex PitHudVertex(float x, float y, uint32_t colour) {
  qlScreenVertex v;
  v.x = x;
  v.y = y;
  v.colour = colour;
  return v;
}

// Views other than 1 share row 0, which keeps the index inside the two-entry tables.
int PitHudRow(int32_t view) { return view == 1 ? 1 : 0; }

}  // namespace

void gxPitHUD::RenderBar(float x, float y, float width, float height, uint32_t colour) {
  if (width <= 0.0f || height <= 0.0f) return;
  gxHudRenderRect(x, y, x + width, y + height, colour);
}

void gxPitHUD::RenderBarBorder(float x, float y, float width, float height, float thickness, uint32_t colour) {
  // Four strips inside the box's outline.
  RenderBar(x, y, width, thickness, colour);
  RenderBar(x, y + height - thickness, width, thickness, colour);
  // The sides are shortened by both strips, so corners are not drawn twice and a translucent
  // colour stays even: a height of 36 and a thickness of 2 give sides of 32.
  RenderBar(x, y + thickness, thickness, height - 2.0f * thickness, colour);
  RenderBar(x + width - thickness, y + thickness, thickness, height - 2.0f * thickness, colour);
}

void gxPitHUD::RenderBarGradientBackground(float x, float y, float width, float height, uint32_t alpha) {
  // Five columns a quarter of the width apart, each a top and a bottom vertex, so neighbouring
  // quads share an edge: a width of 200 puts them at 0, 50, 100, 150 and 200.
  for (int c = 0; c < 5; ++c) {
    const float cx = x + width * float(c) * 0.25f;
    const uint32_t colour = (g_barGradientColors[c] & 0x00FFFFFFu) | (alpha << 24);
    m_gradient[2 * c] = PitHudVertex(cx, y, colour);
    m_gradient[2 * c + 1] = PitHudVertex(cx, y + height, colour);
  }
  for (int c = 0; c < 4; ++c) {
    const qlScreenVertex* q = &m_gradient[2 * c];
    // The corners are top left, bottom left, top right, bottom right; the two triangles meet on
    // the diagonal from 1 to 2.
    qlImmediate::RenderTriangle(q[0], q[1], q[2]);
    qlImmediate::RenderTriangle(q[1], q[3], q[2]);
  }
}

void gxPitHUD::RenderStrikeZone(float x, float y, float height) {
  RenderBarBorder(x, y, 10.0f, height, c_pitHudBorder, c_pitHudYellow);
}

void gxPitHUD::RenderText(const char* text, const mlVector2D& position, float size) {
  gxText2DAdaptor& font = gxHudFont(0);
  const float saved = font.GetStyle().GetSizeScale();
  font.SetSizeScale(size);
  const float length = font.GetLength(text);
  // Centres the text on x and lifts it by 7 per unit of size. The font is not this component's
  // own, hence the saved scale put back below.
  font.Render(text, mlVector2D(position.x - 0.5f * length * size, position.y - 7.0f * size), 0.0f);
  font.SetSizeScale(saved);
}

void gxPitHUD::RenderPitTime(float time, const mlVector2D& position) {
  char text[64];
  std::snprintf(text, sizeof text, "%6.3f %s", double(time), gxHudString("KEY_SEC"));
  RenderText(text, position, 2.0f + m_growth);
}

void gxPitHUD::RenderSplitTime(float time, const mlVector2D& position) {
  char text[64];
  std::snprintf(text, sizeof text, "%+6.3f %s", double(time), gxHudString("KEY_SEC"));
  gxText2DAdaptor& font = gxHudFont(0);
  const qlColor saved = font.GetStyle().GetColor();
  font.SetColor(time <= 0.0f ? qlColor(0.0f, 1.0f, 0.0f, 1.0f) : qlColor(1.0f, 0.0f, 0.0f, 1.0f));
  const float t = std::min(m_splitTimer, 1.5f);
  // The size swings about 1 in growing waves and stops at t = 1.5, where sin(1.5) * sin(4.5 pi) is
  // about 1, so the text holds near size 2 until the split time is hidden.
  RenderText(text, position, 1.0f + std::sin(t) * std::sin(3.0f * float(M_PI) * t));
  font.SetColor(saved);
}

void gxPitHUD::Render() {
  if (!m_visible) return;
  if (m_renderMode < RenderMode_Gauge || m_renderMode > RenderMode_FinalPitTime) return;
  const qlViewport* viewport = m_owner ? m_owner->GetViewport() : nullptr;
  mgUtilities::SetupImmediateModeRendering(viewport);
  qlImmediate::SetTexture(nullptr);
  const int row = PitHudRow(m_viewIndex);
  const mlVector2D pitTimeAt = m_position + mlVector2D(g_pitTimerTextX, g_pitTimerTextY[row]);
  if (m_renderMode == RenderMode_FinalPitTime) {
    // Advances per drawn frame, not by elapsed time. From no growth the sum reaches the cap of 4
    // on the ninth draw; after that it shrinks by 0.02 a draw to 0.5, so the text goes from size 6
    // down to 2.5.
    m_finalTimer += 0.1f;
    if (m_finalTimer < 1.0f)
      m_growth = std::min(std::max(m_growth + 1.8f * m_finalTimer * m_finalTimer, 0.0f), 4.0f);
    else
      m_growth = std::min(std::max(m_growth - 0.02f, 0.5f), 4.0f);
    RenderPitTime(m_pitTime, pitTimeAt);
  } else if (m_renderMode == RenderMode_PitTime) {
    m_growth = 0.0f;
    RenderPitTime(m_pitTime, pitTimeAt);
  } else {
    if (m_renderMode == RenderMode_GaugeResult) {
      // Switching the mode here makes the result start its timer once; left in GaugeResult, each
      // draw would restart it and the split time would not expire.
      StartSplitTime();
      m_renderMode = RenderMode_GaugeShown;
    }
    if (m_helpStep == 0)
      RenderText(gxHudString("KEY_PSPG_HOLD_ACC"),
                 m_position + mlVector2D(g_pressureBarHelpTextX, g_pressureBarHelpTextY[row]), 1.0f);
    else if (m_helpStep == 1)
      RenderText(gxHudString("KEY_PSPG_HIT_ACC"),
                 m_position + mlVector2D(g_timingBarHelpTextX, g_timingBarHelpTextY[row]), 1.0f);
    qlRenderDeviceBase* device = qlImmediate::GetDevice();
    // States 24 and 4 off; pixel blending (8) transparent rather than off,
    // or the dimmed bars would draw as bright as the active one.
    int old[3] = {0, 0, 0};
    const int states[3] = {24, 8, 4}, drawn[3] = {0, 2, 0};
    for (int i = 0; i < 3; ++i) {
      // Without a device the old value is set equal to the wanted one, so neither this loop nor
      // the restoring one calls through the null pointer.
      old[i] = device ? device->GetRenderState(qlRenderState(states[i])) : drawn[i];
      if (old[i] != drawn[i]) device->SetRenderState(qlRenderState(states[i]), drawn[i]);
    }
    const float px = m_position.x + g_pressureBarX, py = m_position.y + g_pressureBarY[row];
    // m_power sets the length of the pressure bar, and m_pressure that of the timing bar. Each is
    // a fraction of the full width, so 0.5 gives 100 of 200. A bar is at full alpha only during
    // its own help step.
    RenderBar(px, py, m_power * g_pressureBarMaxWidth, g_pressureBarHeight,
              m_helpStep == 0 ? c_pitHudRed : PitHudQuarter(c_pitHudRed));
    RenderBarBorder(px - c_pitHudBorder, py - c_pitHudBorder, g_pressureBarMaxWidth + 2.0f * c_pitHudBorder,
                    g_pressureBarHeight + 2.0f * c_pitHudBorder, c_pitHudBorder, c_pitHudWhite);
    const float tx = m_position.x + g_timingBarX, ty = m_position.y + g_timingBarY[row];
    RenderBarGradientBackground(tx, ty, g_timingBarMaxWidth, g_timingBarHeight, m_helpStep == 1 ? 0xFFu : 0x3Fu);
    RenderBar(tx, ty, m_pressure * g_timingBarMaxWidth, g_timingBarHeight,
              m_helpStep == 1 ? c_pitHudGreen : PitHudQuarter(c_pitHudGreen));
    RenderBarBorder(tx - c_pitHudBorder, ty - c_pitHudBorder, g_timingBarMaxWidth + 2.0f * c_pitHudBorder,
                    g_timingBarHeight + 2.0f * c_pitHudBorder, c_pitHudBorder, c_pitHudWhite);
    // The frame is 10 wide, so 5 is taken off to centre it: a target of 0.5 puts it at 95 to 105
    // along the bar.
    RenderStrikeZone(tx + g_timingBarMaxWidth * m_targetPosition - 5.0f, ty - 2.0f, g_timingBarHeight + 4.0f);
    for (int i = 2; i >= 0; --i)
      if (old[i] != drawn[i]) device->SetRenderState(qlRenderState(states[i]), old[i]);
    if (m_splitShown) RenderSplitTime(m_splitTime, pitTimeAt);
  }
  mgUtilities::SetupImmediateModeRendering(viewport);
}
