/*
 * Animates a screen line that grows from a start point to an end point along one axis, with a dot,
 * a glow and a trail at its moving tip. Settings arrive through TrumelToZandor or the setters, and
 * ExecTransition_MoveIn then rewinds the clock and fixes the starting corner. Update advances
 * m_time, derives the state from it afresh and has DrawingStep rebuild the vertices; Render draws
 * what Update left in them. MoveIn has to follow the settings, because DrawingStep measures the
 * trail against m_lineStart, which nothing else positions.
 */
#include "ui/UI_ItemLine.h"

#include <cmath>

#include "datadict/TJ_Data.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "ui/ZD_Factory.h"

const char* const uiItemLine::Type = "UIItemLine";
const char* const uiItemLine::c_dotTexture = "ui/pregame/effects/lines/dot";
const char* const uiItemLine::c_trailTexture = "ui/pregame/effects/lines/trail2";
const char* const uiItemLine::c_glowTexture = "ui/pregame/effects/lines/hotspot";

void AddFactoryMethod_uiItemLine(zdFactory<zdItem>& factory) { zdAddFactoryMethod<uiItemLine>(factory); }

namespace {

const uint32_t c_packedGrey = 0xFF808080u;

void Place(qlScreenVertex& v, float x, float y) {
  v.x = x;
  v.y = y;
}

// t is not clamped here: 0 gives a, 1 gives b, and a value outside that range would extrapolate,
// so DrawingStep clamps it first.
qlColor Blend(const qlColor& a, const qlColor& b, float t) {
  return qlColor(a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), a.a + t * (b.a - a.a));
}

}  // namespace

uiItemLine::uiItemLine()
    : m_state(0),
      m_movement(0),
      m_lineType(0),
      m_easeIn(0),
      m_startX(0), m_startY(0), m_endX(0), m_endY(0),
      m_time(0), m_startTime(0), m_endTime(0), m_fadeTime(0),
      m_startColorPacked(c_packedGrey),
      m_endColorPacked(c_packedGrey),
      m_startColor(qlColorGrey),
      m_endColor(qlColorGrey),
      m_currentColor(qlColorGrey),
      m_dotTexture(nullptr),
      m_trailTexture(nullptr),
      m_glowTexture(nullptr) {}

uiItemLine::~uiItemLine() {}

// Leaves the clock, the state and m_lineStart alone, so a line already moved in needs
// ExecTransition_MoveIn again to take a new start point.
void uiItemLine::SetLine(float startX, float startY, float endX, float endY, float startTime, float endTime,
                         float fadeTime) {
  m_startX = startX;
  m_startY = startY;
  m_endX = endX;
  m_endY = endY;
  m_startTime = startTime;
  m_endTime = endTime;
  m_fadeTime = fadeTime;
}

void uiItemLine::SetColours(uint32_t startPacked, uint32_t endPacked) {
  // The data's colours are what the line blends between.
  m_startColorPacked = startPacked;
  m_endColorPacked = endPacked;
  m_startColor = qlColorFromPacked(startPacked);
  m_endColor = qlColorFromPacked(endPacked);
}

void uiItemLine::TrumelToZandor() {
  zdItem::TrumelToZandor();
  m_startTime = GetTjData(m_tjObject, "m_StartTime").GetDataFloat();
  m_endTime = GetTjData(m_tjObject, "m_EndTime").GetDataFloat();
  m_fadeTime = GetTjData(m_tjObject, "m_FadeTime").GetDataFloat();
  m_startX = GetTjData(m_tjObject, "m_StartPoint_x").GetDataFloat();
  m_startY = GetTjData(m_tjObject, "m_StartPoint_y").GetDataFloat();
  m_endX = GetTjData(m_tjObject, "m_EndPoint_x").GetDataFloat();
  m_endY = GetTjData(m_tjObject, "m_EndPoint_y").GetDataFloat();
  // The unsigned sum wraps, so adding 0x80000000 just flips the top bit and leaves the colour
  // bytes below it alone: 0x00808080 becomes 0x80808080.
  const uint32_t start = uint32_t(GetTjData(m_tjObject, "m_StartColorPacked").GetDataLong()) + 0x80000000u;
  const uint32_t end = uint32_t(GetTjData(m_tjObject, "m_EndColorPacked").GetDataLong()) + 0x80000000u;
  SetColours(start, end);
  // Maps the data's enum to the codes used here: 0 heads towards larger x, 1 towards smaller x, 2
  // towards larger y and 3 towards smaller y. Data value 0 thus becomes 2, and a value outside 0
  // to 3 falls back to 0.
  static const int32_t c_movements[] = {2, 0, 1, 3};
  const int movement = GetTjData(m_tjObject, "m_LineMovement").GetDataEnum();
  m_movement = movement >= 0 && movement <= 3 ? c_movements[movement] : 0;
  m_lineType = GetTjData(m_tjObject, "m_LineType").GetDataEnum() == 1 ? 1 : 0;
  m_easeIn = GetTjData(m_tjObject, "m_LineSpeed").GetDataEnum() == 1 ? 1 : 0;
}

bool uiItemLine::LoadResources() {
  if (!zdItem::LoadResources()) return false;
  qlTextureArchive* archive = qlTextureArchive::GetInstance();
  // A missing archive is raised as a fatal error, while a failed base load is reported to the
  // caller as false.
  if (!archive) zorFATAL("uiItemLine::LoadResources -- Invalid texture archive.");
  m_dotTexture = archive->GetTexture(c_dotTexture);
  m_trailTexture = archive->GetTexture(c_trailTexture);
  m_glowTexture = archive->GetTexture(c_glowTexture);
  return true;
}

bool uiItemLine::UnloadResources() {
  if (!zdItem::UnloadResources()) return false;
  if (!qlTextureArchive::GetInstance()) zorFATAL("uiItemLine::LoadResources -- Invalid texture archive.");
  return true;
}

// State 0 keeps Render from drawing until Update has placed the vertices for the new run. The grey
// set here stays on the line until the first DrawingStep blends the real colours.
void uiItemLine::ExecTransition_MoveIn() {
  m_state = 0;
  m_time = 0.0f;
  m_currentColor = qlColorGrey;
  const uint32_t packed = qlColorToPacked(m_currentColor);
  Place(m_lineStart, m_startX, m_startY);
  m_lineStart.colour = packed;
  Place(m_head, m_endX, m_endY);
  m_head.colour = packed;
}

// Not clamped above 1, which lets the tip run on after the end time. With start 1, end 3 and time
// 2 the result is 0.5, or 0.25 with ease-in. Update calls DrawingStep from the start time on, so
// squaring does not meet a negative fraction.
float uiItemLine::Progress() const {
  // A line of no duration is complete from its start on.
  if (!(Duration() > 0.0f)) return 1.0f;
  const float p = (m_time - m_startTime) / Duration();
  return m_easeIn ? p * p : p;
}

// Half the distance covered in one second at average speed: 400 units in 2 seconds is 200 a
// second, giving a trail of 100. Ease-in does not change the length.
float uiItemLine::GetTrailLength() const {
  if (!(Duration() > 0.0f)) return 0.0f;
  const bool alongX = m_movement == 0 || m_movement == 1;
  const float distance = alongX ? m_endX - m_startX : m_endY - m_startY;
  return 50.0f * std::fabs(distance / Duration()) / 100.0f;
}

void uiItemLine::DrawingStep() {
  const float p = Progress();
  const bool alongX = m_movement == 0 || m_movement == 1;
  float hx, hy;
  // Just one coordinate moves; the other sits at the end point's value from the start. Since
  // Render draws a rectangle between m_lineStart and m_head, the gap between start and end on the
  // fixed axis becomes the line's thickness.
  if (alongX) {
    hx = m_startX + p * (m_endX - m_startX);
    hy = m_endY;
  } else {
    hx = m_endX;
    hy = m_startY + p * (m_endY - m_startY);
  }
  Place(m_head, hx, hy);

  const float L = GetTrailLength();
  static const float c_u[4] = {0.7361f, 0.7361f, 0.37953f, 0.37953f};
  static const float c_v[4] = {0.51953f, 0.48047f, 0.48047f, 0.51953f};
  // The four cases are one quad turned to face the direction of travel. Vertices 0 and 1 lie by
  // the tip and 2 and 3 at the tail in each of them, so a single u and v table serves all four.
  switch (m_movement) {
    case 0:
      Place(m_trail[0], hx - 3, hy + 6);
      Place(m_trail[1], hx - 3, hy - 6);
      Place(m_trail[2], hx - 3 - L, hy - 6);
      Place(m_trail[3], hx - 3 - L, hy + 6);
      break;
    case 1:
      Place(m_trail[0], hx + 3, hy - 6);
      Place(m_trail[1], hx + 3, hy + 6);
      Place(m_trail[2], hx + 3 + L, hy + 6);
      Place(m_trail[3], hx + 3 + L, hy - 6);
      break;
    case 2:
      Place(m_trail[0], hx - 6, hy - 3);
      Place(m_trail[1], hx + 6, hy - 3);
      Place(m_trail[2], hx + 6, hy - 3 - L);
      Place(m_trail[3], hx - 6, hy - 3 - L);
      break;
    default:
      Place(m_trail[0], hx + 6, hy + 3);
      Place(m_trail[1], hx - 6, hy + 3);
      Place(m_trail[2], hx - 6, hy + 3 + L);
      Place(m_trail[3], hx + 6, hy + 3 + L);
      break;
  }
  for (int i = 0; i < 4; ++i) {
    m_trail[i].u = c_u[i];
    m_trail[i].v = c_v[i];
  }
  float distance;
  switch (m_movement) {
    case 0: distance = hx - m_lineStart.x; break;
    case 1: distance = m_lineStart.x - hx; break;
    case 2: distance = hy - m_lineStart.y; break;
    default: distance = m_lineStart.y - hy; break;
  }
  // Soon after the start the full trail would reach back past the starting point, so its tail is
  // pinned there and u is cut in proportion to keep the texture from squashing. With distance 50
  // and L 100 the tail's u is 0.5578; at full length the formula meets the table's 0.37953.
  if (distance < L) {
    for (int i = 2; i < 4; ++i) {
      if (alongX)
        m_trail[i].x = m_lineStart.x;
      else
        m_trail[i].y = m_lineStart.y;
      m_trail[i].u = 0.7361f - 0.35657f * (distance / L);
    }
  }

  Place(m_dot[0], hx - 6, hy - 6);
  Place(m_dot[1], hx + 6, hy + 6);
  m_dot[0].u = m_dot[0].v = 0.0f;
  m_dot[1].u = m_dot[1].v = 1.0f;
  // The glow copies the dot's square while both share position and texture coordinates; the
  // colours part further down.
  m_glow[0] = m_dot[0];
  m_glow[1] = m_dot[1];

  // Past the end the head overshoots; the colour stops at the end colour.
  m_currentColor = Blend(m_startColor, m_endColor, p < 0.0f ? 0.0f : p > 1.0f ? 1.0f : p);
  const uint32_t packed = qlColorToPacked(m_currentColor);
  m_lineStart.colour = packed;
  m_head.colour = packed;
  for (qlScreenVertex& v : m_dot) v.colour = m_lineStart.colour;
  for (qlScreenVertex& v : m_trail) v.colour = m_lineStart.colour;
  for (qlScreenVertex& v : m_glow) v.colour = 0xFFFFFFFFu;
}

void uiItemLine::Update(float seconds) {
  m_time += seconds;
  // The tests run in time order, so each one may assume the earlier limits have passed. With a
  // fade time of 0, states 1 and 3 do not occur.
  if (m_time < m_startTime - m_fadeTime)
    m_state = 0;
  else if (m_time < m_startTime)
    m_state = 1;
  else if (m_time < m_endTime)
    m_state = 2;
  else if (m_time < m_endTime + m_fadeTime)
    m_state = 3;
  else
    m_state = 4;
  switch (m_state) {
    case 0:
    case 1:
      Place(m_head, m_startX, m_startY);
      for (qlScreenVertex& v : m_dot) Place(v, m_startX, m_startY);
      for (qlScreenVertex& v : m_glow) Place(v, m_startX, m_startY);
      // Putting all four corners on one point gives the trail no area, so state 1 shows none.
      for (qlScreenVertex& v : m_trail) Place(v, 0.0f, 0.0f);
      break;
    case 2:
      DrawingStep();
      break;
    case 3: {
      DrawingStep();
      // DrawingStep has carried the tip past the end, so the line itself is pulled back to its end
      // point while dot and trail travel on.
      Place(m_head, m_endX, m_endY);
      const float alpha = float(qlColorPackedGetAlpha(m_lineStart.colour)) / 255.0f;
      qlColor faded = qlColorFromPacked(m_lineStart.colour);
      // DrawingStep has just rewritten the colour, so the fade starts from full alpha each frame
      // and does not compound. With a fade time of 0.5, 0.2 seconds after the end leaves 0.6 of
      // the alpha. State 3 cannot be reached with a fade time of 0, so the division holds.
      faded.a = alpha * (1.0f - (m_time - m_endTime) / m_fadeTime);
      const uint32_t packed = qlColorToPacked(faded);
      for (qlScreenVertex& v : m_dot) v.colour = packed;
      for (qlScreenVertex& v : m_trail) v.colour = packed;
      // The glow does not fade with the others; its colour drops to 0 as soon as state 3 begins.
      for (qlScreenVertex& v : m_glow) v.colour = 0;
      break;
    }
    default:
      DrawingStep();
      Place(m_head, m_endX, m_endY);
      break;
  }
}

void uiItemLine::Render() {
  if (m_state == 0) return;
  qlImmediate::SetTexture(nullptr);
  qlImmediate::RenderRect(m_lineStart, m_head);
  // A finished line stays on screen without its dot, glow and trail.
  if (m_state > 3) return;
  qlImmediate::SetTexture(m_dotTexture);
  qlImmediate::RenderRect(m_dot[0], m_dot[1]);
  qlImmediate::SetTexture(nullptr);
  qlImmediate::SetTexture(m_glowTexture);
  qlImmediate::RenderRect(m_glow[0], m_glow[1]);
  qlImmediate::SetTexture(nullptr);
  qlImmediate::SetTexture(m_trailTexture);
  qlImmediate::RenderPolygon(m_trail, 4);
  qlImmediate::SetTexture(nullptr);
}
