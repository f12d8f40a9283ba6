#include "ingame/UI_ScreenInGameStandings.h"

#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "ingame/UI_ScreenInGame.h"
#include "ingame/UI_ScreenMenu.h"
#include "sound/RE_UISoundManager.h"
#include "ui/NV_StringTable.h"
#include "ui/RE_UISystem.h"
#include "ui/UI_Layouts.h"
#include "ui/UI_System.h"

const char* const uiScreenInGameStandings::Type = "UIScreenInGameStandings";
const char* const uiScreenInGameStandings::c_TitleFont = "univ20";
const char* const uiScreenInGameStandings::c_InstructFont = "univ14";
const uint32_t uiScreenInGameStandings::c_BackgroundColor = 0x99000000u;
const qlColor uiScreenInGameStandings::c_ColorTitle(1.0f, 0.773f, 0.0f, 1.0f);
const qlColor uiScreenInGameStandings::c_ColorInstruct(0.4f, 0.7f, 0.9f, 1.0f);
const qlColor uiScreenInGameStandings::c_ColorStandingsText(1.0f, 1.0f, 1.0f, 1.0f);
const qlColor uiScreenInGameStandings::c_ColorStandingsTextForPlayer(0.4f, 0.7f, 0.9f, 1.0f);
const uint32_t uiScreenInGameStandings::c_ArrowColorPacked = 0xFFFFFFFFu;
const float uiScreenInGameStandings::c_ArrowWidth = 15.0f;
const float uiScreenInGameStandings::c_ArrowHeight = 8.0f;
const float uiScreenInGameStandings::c_ArrowSpaceFromLine = 10.0f;
const float uiScreenInGameStandings::c_PlaceArrowWidth = 34.0f;
const float uiScreenInGameStandings::c_PlaceArrowPointWidth = 6.0f;
const float uiScreenInGameStandings::c_PlaceArrowHeight = 21.0f;

namespace {

const float c_stripWidth = 60.0f;

zorString StandingsLocalised(const zorString& key) {
  return zorString(nuvesh::stringtable::StringTable_String(key, nuvesh::stringtable::GetDefaultStringTable()));
}

float StandingsLength(qlxText2D& text, const zorString& line) {
  return text.GetFont() ? text.GetLength(line.c_str(), nullptr) : 0.0f;
}

qlScreenVertex StandingsVertex(float x, float y, uint32_t colour) {
  qlScreenVertex v;
  v.x = x;
  v.y = y;
  v.colour = colour;
  return v;
}

}  // namespace

uiScreenInGameStandings::uiScreenInGameStandings()
    : m_screenWidth(0.0f),
      m_screenHeight(0.0f),
      m_topLineY(0.0f),
      m_bottomLineY(0.0f),
      m_instructionPosition(0.0f, 0.0f),
      m_instruction(nullptr),
      m_titlePosition(0.0f, 0.0f),
      m_title(nullptr),
      m_periodPosition(0.0f, 0.0f),
      m_period(nullptr),
      m_rowText(nullptr),
      m_playerRowText(nullptr),
      m_headingText(nullptr),
      m_showScrollUp(false),
      m_showScrollDown(false),
      m_arrowTexture(nullptr),
      m_leftStripRestartX(0.0f),
      m_rightStripRestartX(0.0f),
      m_player1Row(-1),
      m_player2Row(-1),
      m_titleFont(nullptr),
      m_instructFont(nullptr) {}

uiScreenInGameStandings::~uiScreenInGameStandings() {}

void uiScreenInGameStandings::SetUp(const zorString& titleKey, const zorString& periodKey, int period) {
  m_titleText = StandingsLocalised(titleKey);
  m_instructionText = StandingsLocalised(zorString("KEY_NULL"));
  SetPeriod(periodKey, period);
}

void uiScreenInGameStandings::SetPeriod(const zorString& periodKey, int period) {
  m_periodText = uiSystem::FormatControllerMissing(StandingsLocalised(periodKey), period);
}

void uiScreenInGameStandings::LoadResources() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  m_screenWidth = device ? float(device->GetDisplayModeInfo(-1).width) : 640.0f;
  m_screenHeight = device ? float(device->GetDisplayModeInfo(-1).height) : 448.0f;
  const float W = m_screenWidth;
  m_background[0] = StandingsVertex(0.0f, m_screenHeight, c_BackgroundColor);
  m_background[1] = StandingsVertex(W, 0.0f, c_BackgroundColor);
  m_topLineY = uiLayouts::GetYPoint(9);
  m_bottomLineY = uiLayouts::GetYPoint(10);
  if (!m_instructFont) m_instructFont = qlxFontManager::LoadFont(c_InstructFont);
  if (!m_titleFont) m_titleFont = qlxFontManager::LoadFont(c_TitleFont);
  const struct {
    qlxText2D* text;
    qlxText2DStyle* style;
    qlxFont* font;
    const qlColor* colour;
    float scale;
  } texts[] = {{&m_instruction, &m_instructionStyle, m_instructFont, &c_ColorInstruct, 1.0f},
               {&m_title, &m_titleStyle, m_titleFont, &c_ColorTitle, 1.0f},
               {&m_period, &m_periodStyle, m_titleFont, &c_ColorInstruct, 0.8f},
               {&m_rowText, &m_rowStyle, m_instructFont, &c_ColorStandingsText, 1.0f},
               {&m_playerRowText, &m_playerRowStyle, m_instructFont, &c_ColorStandingsTextForPlayer, 1.0f},
               {&m_headingText, &m_headingStyle, m_titleFont, &c_ColorStandingsText, 0.8f}};
  for (const auto& t : texts) {
    t.style->SetColor(*t.colour);
    t.style->SetSizeScale(t.scale);
    t.text->SetFont(t.font);
    t.text->SetStyle(*t.style);
  }
  m_instructionPosition =
      mlVector2D(W / 2.0f - StandingsLength(m_instruction, m_instructionText) / 2.0f, m_bottomLineY - 22.0f);
  const float titleLength = StandingsLength(m_title, m_titleText);
  m_titlePosition = mlVector2D(W / 2.0f - titleLength / 2.0f, m_topLineY + 55.0f);
  m_periodPosition = mlVector2D(W / 2.0f - StandingsLength(m_period, m_periodText) / 2.0f, m_topLineY + 28.0f);
  m_arrowTexture = uiInGameArrowTexture();
  const float y = m_titlePosition.y;
  const float left = W / 2.0f - titleLength / 2.0f - 10.0f - c_stripWidth;
  const float right = W / 2.0f + titleLength / 2.0f + 10.0f;
  uiInGameArrowQuad(m_leftArrow, left, y, left + c_stripWidth, y + 22.0f, false);
  uiInGameArrowQuad(m_rightArrow, right, y, right + c_stripWidth, y + 22.0f, true);
  for (qlScreenVertex* q : {m_leftArrow, m_rightArrow}) q[0].colour = q[1].colour = c_ArrowColorPacked;
  m_leftStripRestartX = left;
  m_rightStripRestartX = right;
  const uint32_t markerColour = qlColorToPacked(c_ColorTitle);
  const float half = c_ArrowWidth / 2.0f;
  const float s = c_ArrowSpaceFromLine, h = c_ArrowHeight;
  m_scrollUpMarker[0] = StandingsVertex(W / 2.0f - half, m_topLineY - s - h, markerColour);
  m_scrollUpMarker[1] = StandingsVertex(W / 2.0f, m_topLineY - s, markerColour);
  m_scrollUpMarker[2] = StandingsVertex(W / 2.0f + half, m_topLineY - s - h, markerColour);
  m_scrollDownMarker[0] = StandingsVertex(W / 2.0f - half, m_bottomLineY + s + h, markerColour);
  m_scrollDownMarker[1] = StandingsVertex(W / 2.0f, m_bottomLineY + s, markerColour);
  m_scrollDownMarker[2] = StandingsVertex(W / 2.0f + half, m_bottomLineY + s + h, markerColour);
  uiScreen::LoadResources();
}

void uiScreenInGameStandings::UnloadResources() {
  if (m_instructFont) qlxFontManager::UnloadFont(c_InstructFont);
  if (m_titleFont) qlxFontManager::UnloadFont(c_TitleFont);
  m_instructFont = m_titleFont = nullptr;
  for (qlxText2D* t : {&m_instruction, &m_title, &m_period, &m_rowText, &m_playerRowText, &m_headingText})
    t->SetFont(nullptr);
  uiScreen::UnloadResources();
}

void uiScreenInGameStandings::Update(float seconds) {
  zdScreen::Update(seconds);
  const float start = m_leftStripRestartX;
  const float s = start != 0.0f ? 2.0f + 15.0f - 15.0f * ((start - m_leftArrow[1].x) / start) : 2.0f + 15.0f;
  m_leftArrow[0].x -= s;
  m_leftArrow[1].x -= s;
  m_rightArrow[0].x += s;
  m_rightArrow[1].x += s;
  if (m_leftArrow[1].x < 0.0f) {
    m_leftArrow[0].x = m_leftStripRestartX;
    m_leftArrow[1].x = m_leftStripRestartX + c_stripWidth;
    m_rightArrow[0].x = m_rightStripRestartX;
    m_rightArrow[1].x = m_rightStripRestartX + c_stripWidth;
  }
  SetPlayerRowColour(c_ColorStandingsTextForPlayer);
}

void uiScreenInGameStandings::Render() {
  if (qlImmediate::GetDevice()) {
    qlImmediate::SetTexture(nullptr);
    qlImmediate::SetBlendMode(qlImmediate::BlendMode_Transparent);
    qlImmediate::RenderRect(m_background[0], m_background[1]);
    qlImmediate::SetBlendMode(qlImmediate::BlendMode_Opaque);
    qlImmediate::SetLineColor(qlColorGrey);
    qlImmediate::RenderLine(0.0f, m_topLineY, m_screenWidth, m_topLineY);
    qlImmediate::RenderLine(0.0f, m_bottomLineY, m_screenWidth, m_bottomLineY);
  }
  if (m_instructFont) m_instruction.RenderImmediate(m_instructionText.c_str(), m_instructionPosition, 0.0f);
  if (m_titleFont) {
    m_title.RenderImmediate(m_titleText.c_str(), m_titlePosition, 0.0f);
    m_period.RenderImmediate(m_periodText.c_str(), m_periodPosition, 0.0f);
  }
  uiInGameRenderArrows(m_arrowTexture, m_leftArrow, m_rightArrow);
  if (qlImmediate::GetDevice()) {
    qlImmediate::SetTexture(nullptr);
    if (m_showScrollUp) qlImmediate::RenderTriangle(m_scrollUpMarker[0], m_scrollUpMarker[1], m_scrollUpMarker[2]);
    if (m_showScrollDown)
      qlImmediate::RenderTriangle(m_scrollDownMarker[0], m_scrollDownMarker[1], m_scrollDownMarker[2]);
  }
  uiScreen::Render();
}

const char* uiScreenInGameStandings::ProcessInput(zdInput input, zdPlayer player) {
  if ((input == zdInput_Up || input == zdInput_Down) && reUISoundManager::s_instance)
    reUISoundManager::s_instance->PlaySound(zorString("ui_TextEntry"));
  return uiScreen::ProcessInput(input, player);
}

void uiScreenInGameStandings::ExecTransition_MoveIn() { g_uiFrameDelayBetweenProcessedInput = c_inputDelay; }

void uiScreenInGameStandings::ExecTransition_Inactive() { g_uiFrameDelayBetweenProcessedInput = c_defaultFrameDelay; }
