/*
 * Draws and animates the backdrop shared by the in-race screens, and draws the option lists'
 * slider. SetUp stores the title; LoadResources reads the display size, loads the fonts and
 * measures that title; ExecTransition_MoveIn measures it again and applies the minimum gap. Update
 * then moves the three title positions that Render draws from. The title width and gap serve both
 * the layout and the wrap-around, so a change to either needs the positions laid out again. After
 * UnloadResources the title and instruction are not drawn until LoadResources has run again.
 */
#include "ingame/UI_ScreenInGame.h"

#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "ui/NV_StringTable.h"
#include "ui/UI_Layouts.h"

// The key is looked up in the default string table on each call and nothing is cached here, so
// screens fetch their texts at set-up or load time and keep them.
zorString uiLocalised(const zorString& key) {
  return zorString(nuvesh::stringtable::StringTable_String(key, nuvesh::stringtable::GetDefaultStringTable()));
}

// Packed colours carry alpha in the top byte: 0x99 is 153 of 255, about 60 percent cover.
const uint32_t uiScreenInGame::c_BackgroundColor = 0x99000000u;
const char* const uiScreenInGame::c_TitleFont = "univ20";
const char* const uiScreenInGame::c_InstructFont = "univ14";
const qlColor uiScreenInGame::c_ColorTitle(0.4f, 0.7f, 0.9f, 1.0f);
const char* const uiScreenInGame::c_MenuItemSelectedFont = "univ20";
const char* const uiScreenInGame::c_MenuItemNormalFont = "univ14";
const qlColor uiScreenInGame::c_ColorNormal(1.0f, 0.66f, 0.165f, 1.0f);
// The same orange as c_ColorNormal in packed form: 0.66 x 255 gives 168 (0xA8) and 0.165 x 255
// gives 42 (0x2A). Change the two together, since text styles take one and the slider knob the
// other.
const uint32_t uiScreenInGame::c_ColorNormalPacked = 0xFFFFA82Au;
const qlColor uiScreenInGame::c_ColorSelected(1.0f, 1.0f, 1.0f, 1.0f);
const uint32_t uiScreenInGame::c_ColorSelectedPacked = 0xFFFFFFFFu;
const qlColor uiScreenInGame::c_ColorDisabled(0.5f, 0.5f, 0.5f, 1.0f);
const float uiScreenInGame::c_ArrowWidth = 60.0f;
const float uiScreenInGame::c_ArrowSpace = 10.0f;
const float uiScreenInGame::c_ArrowHeight = 22.0f;
const float uiScreenInGame::c_ArrowPixelsPerFrame = 30.0f;
const float uiScreenInGame::c_ArrowPixelDownOffset = 5.0f;
const float uiScreenInGame::c_MenuSliderSelectedExtraHeight = 3.0f;
const char* const uiScreenInGame::c_ArrowTextureFilename = "ui\\arrowdot";
const uint32_t uiScreenInGame::c_FrontEndColorNormalPacked = 0xFFEBE798u;
const uint32_t uiScreenInGame::c_MiddleBandColor = 0x19000000u;

namespace {

// Fills in position and colour only; the callers draw with no texture set, so the texture
// coordinates are left alone.
qlScreenVertex UiCorner(float x, float y, uint32_t colour) {
  qlScreenVertex v;
  v.x = x;
  v.y = y;
  v.colour = colour;
  return v;
}

}  // namespace

uiScreenInGame::uiScreenInGame()
    : m_screenWidth(0.0f),
      m_screenHeight(0.0f),
      m_headerLineY(0.0f),
      m_footerLineY(0.0f),
      m_titleWidth(0.0f),
      m_titleGap(0.0f),
      m_titleText(nullptr),
      m_titleFont(nullptr),
      m_instructionPosition(0.0f, 0.0f),
      m_instructionText(nullptr),
      m_instructionFont(nullptr) {
  m_backgroundTopLeft.colour = m_backgroundBottomRight.colour = 0xFF000000u;
  for (mlVector2D& p : m_titlePositions) p = mlVector2D(0.0f, 0.0f);
}

uiScreenInGame::~uiScreenInGame() {}

void uiScreenInGame::SetUp(zorString title, zorString, bool localiseTitle, bool) {
  m_title = localiseTitle ? uiLocalised(title) : title;
  m_instruction.clear();
}

// Needs the title width, the gap and the header line set first. With a width of 200 and a gap of
// 80 the copies start at x = 0, 280 and 560.
void uiScreenInGame::LayOutTitles() {
  m_titlePositions[0] = mlVector2D(0.0f, m_headerLineY + 1.0f);
  for (int i = 1; i < 3; ++i)
    m_titlePositions[i] = mlVector2D(m_titlePositions[i - 1].x + m_titleWidth + m_titleGap, m_headerLineY + 1.0f);
}

void uiScreenInGame::LoadResources() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  // Without a render device the layout falls back to 640 x 448, so the positions are still
  // defined.
  m_screenWidth = device ? float(device->GetDisplayModeInfo(-1).width) : 640.0f;
  m_screenHeight = device ? float(device->GetDisplayModeInfo(-1).height) : 448.0f;
  m_backgroundTopLeft = UiCorner(0.0f, m_screenHeight, c_BackgroundColor);
  m_backgroundBottomRight = UiCorner(m_screenWidth, 0.0f, c_BackgroundColor);
  m_headerLineY = uiLayouts::GetYPoint(7);
  m_footerLineY = uiLayouts::GetYPoint(8);
  // The null check keeps a repeated LoadResources from loading the font twice, which the single
  // UnloadFont in UnloadResources would not match.
  if (!m_titleFont) m_titleFont = qlxFontManager::LoadFont(c_TitleFont);
  m_titleStyle.SetColor(c_ColorTitle);
  m_titleStyle.SetSizeScale(1.0f);
  m_titleText.SetFont(m_titleFont);
  m_titleText.SetStyle(m_titleStyle);
  m_titleWidth = m_titleFont ? m_titleText.GetLength(m_title.c_str(), nullptr) : 0.0f;
  // Two titles and three gaps fill the screen width: 640 pixels and a 200-pixel title give (640 -
  // 400) / 3 = 80. A title wider than half the screen makes this negative until
  // ExecTransition_MoveIn raises it.
  m_titleGap = (m_screenWidth - 2.0f * m_titleWidth) / 3.0f;
  LayOutTitles();
  if (!m_instructionFont) m_instructionFont = qlxFontManager::LoadFont(c_InstructFont);
  m_instructionStyle.SetColor(c_ColorTitle);
  m_instructionText.SetFont(m_instructionFont);
  m_instructionText.SetStyle(m_instructionStyle);
  const float length = m_instructionFont ? m_instructionText.GetLength(m_instruction.c_str(), nullptr) : 0.0f;
  m_instructionPosition = mlVector2D(m_screenWidth / 2.0f - length / 2.0f, m_footerLineY - 35.0f - 10.0f);
  uiScreen::LoadResources();
}

// Restarts the ticker from its first layout on each entry. A 400-pixel title on a 640-pixel screen
// gives a gap of about -53, which becomes 16 so that the copies do not overlap.
void uiScreenInGame::ExecTransition_MoveIn() {
  m_titleWidth = m_titleFont ? m_titleText.GetLength(m_title.c_str(), nullptr) : 0.0f;
  m_titleGap = (m_screenWidth - 2.0f * m_titleWidth) / 3.0f;
  if (m_titleGap < c_MinimumTitleGap) m_titleGap = c_MinimumTitleGap;
  LayOutTitles();
}

void uiScreenInGame::Update(float seconds) {
  // One pixel an update, whatever the step: a ticker with period
  // 3 (width + gap).
  for (mlVector2D& p : m_titlePositions) {
    p.x -= 1.0f;
    // A copy wholly past the left edge jumps one period, to behind the last copy. With width 200
    // and gap 80 the period is 840, so x = -201 becomes 639, the right edge of a 640-pixel screen.
    if (p.x < -m_titleWidth) p.x += 3.0f * (m_titleWidth + m_titleGap);
  }
  zdScreen::Update(seconds);
}

void uiScreenInGame::Render() {
  if (qlImmediate::GetDevice()) {
    const float W = m_screenWidth, H = m_screenHeight;
    qlImmediate::SetTexture(nullptr);
    // Blending is needed for the translucent bands and goes back to opaque before the solid lines.
    qlImmediate::SetBlendMode(qlImmediate::BlendMode_Transparent);
    qlImmediate::RenderRect(UiCorner(0.0f, H, c_BackgroundColor), UiCorner(W, m_headerLineY, c_BackgroundColor));
    qlImmediate::RenderRect(UiCorner(0.0f, m_headerLineY, c_MiddleBandColor),
                            UiCorner(W, m_footerLineY, c_MiddleBandColor));
    qlImmediate::RenderRect(UiCorner(0.0f, m_footerLineY, c_BackgroundColor), UiCorner(W, 0.0f, c_BackgroundColor));
    qlImmediate::SetBlendMode(qlImmediate::BlendMode_Opaque);
    qlImmediate::SetLineColor(qlColorGrey);
    // Both pairs lie inside the middle band: the header line with the pixel below it, the footer
    // line with the pixel above it.
    for (float y : {m_headerLineY, m_headerLineY - 1.0f, m_footerLineY, m_footerLineY + 1.0f})
      qlImmediate::RenderLine(0.0f, y, W, y);
    qlImmediate::SetTexture(nullptr);
  }
  if (m_titleFont)
    for (const mlVector2D& p : m_titlePositions) m_titleText.RenderImmediate(m_title.c_str(), p, 0.0f);
  if (m_instructionFont) m_instructionText.RenderImmediate(m_instruction.c_str(), m_instructionPosition, 0.0f);
  uiScreen::Render();
}

void uiScreenInGame::UnloadResources() {
  // Only a font that did load is given back, under the name it was loaded by. The text objects
  // drop their pointers too, so neither keeps one to an unloaded font.
  if (m_titleFont) qlxFontManager::UnloadFont(c_TitleFont);
  if (m_instructionFont) qlxFontManager::UnloadFont(c_InstructFont);
  m_titleFont = m_instructionFont = nullptr;
  m_titleText.SetFont(nullptr);
  m_instructionText.SetFont(nullptr);
  uiScreen::UnloadResources();
}

namespace {

qlScreenVertex UiSliderVertex(float x, float y, uint32_t colour) { return UiCorner(x, y, colour); }

}  // namespace

// Paints from back to front: black outline, grey body two pixels in, chevrons, knob. The value is
// not clamped here, so the caller must keep it within 0..1 or the knob leaves the bar.
void RenderSlider(const mlVector2D& position, float value, bool selected, bool disabled, bool inGameColours) {
  if (!qlImmediate::GetDevice()) return;
  const float X = position.x, Y = position.y;
  selected = selected && !disabled;
  qlImmediate::SetTexture(nullptr);
  const uint32_t black = 0xFF000000u, grey = 0xFF808080u;
  const qlScreenVertex outer[6] = {UiSliderVertex(X, Y, black),           UiSliderVertex(X + 6, Y + 9, black),
                                   UiSliderVertex(X, Y + 18, black),      UiSliderVertex(X + 125, Y + 18, black),
                                   UiSliderVertex(X + 131, Y + 9, black), UiSliderVertex(X + 125, Y, black)};
  qlImmediate::RenderPolygon(outer, 6);
  const qlScreenVertex inner[6] = {UiSliderVertex(X + 2, Y + 2, grey),   UiSliderVertex(X + 9, Y + 9, grey),
                                   UiSliderVertex(X + 2, Y + 16, grey),  UiSliderVertex(X + 123, Y + 16, grey),
                                   UiSliderVertex(X + 129, Y + 9, grey), UiSliderVertex(X + 123, Y + 2, grey)};
  qlImmediate::RenderPolygon(inner, 6);
  qlImmediate::SetLineColor(qlColorBlack);
  for (int i = 1; i <= 10; ++i) {
    const float x = X + 11.0f * float(i);
    qlImmediate::RenderLine(x, Y + 18, x + 9, Y + 9);
    qlImmediate::RenderLine(x, Y, x + 9, Y + 9);
  }
  const float r = selected ? 3.0f : 0.0f;
  // The knob travels 110 pixels: value 0 puts K at X + 1, 0.5 at X + 56 and 1 at X + 111. Its
  // point, at K + 17, then reaches X + 128 at most.
  const float K = X + 1.0f + 110.0f * value;
  const uint32_t colour = selected        ? 0xFFFFFFFFu
                          : inGameColours ? uiScreenInGame::c_ColorNormalPacked
                                          : uiScreenInGame::c_FrontEndColorNormalPacked;
  // The knob is two mirrored halves meeting at mid-height, Y + 9. When selected, r stretches it 3
  // pixels up, down and to the left, while the right-hand point stays put.
  const qlScreenVertex lower[4] = {UiSliderVertex(K - r + 11, Y + 9, colour), UiSliderVertex(K - r + 2, Y + 16 + r, colour),
                                   UiSliderVertex(K - r + 12, Y + 16 + r, colour), UiSliderVertex(K + 17, Y + 9, colour)};
  qlImmediate::RenderPolygon(lower, 4);
  const qlScreenVertex upper[4] = {UiSliderVertex(K - r + 2, Y - r + 2, colour), UiSliderVertex(K - r + 11, Y + 9, colour),
                                   UiSliderVertex(K + 17, Y + 9, colour), UiSliderVertex(K - r + 12, Y - r + 2, colour)};
  qlImmediate::RenderPolygon(upper, 4);
}
