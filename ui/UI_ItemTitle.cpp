/*
 * Draws the title bar: a title that changes letter by letter from the old text to the new, over a
 * large scrolling copy of itself. RollLetters moves the new title to the old one and zeroes the
 * roll timer, Update advances the timer and moves and fades the backdrop, and Render draws both
 * texts for that moment. uiText2D first lays both strings out without drawing, then picks a glyph
 * and a warp for each letter. The glyph colour and mapping scales are shared variables that
 * uiText2D_StartRender must set before glyphs are laid out or drawn. One uiItemTitle serves all
 * the items, counted by s_titleUsers.
 */
#include "ui/UI_ItemTitle.h"

#include <cmath>
#include <cstring>

#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "racerender/RE_TextureArchive.h"
#include "ui/NV_StringTable.h"
#include "ui/UI_Layouts.h"
#include "ui/UI_ScreenFader.h"
#include "ui/ZD_Factory.h"

uint32_t g_textColorTest = 0xFFFFFFFFu;

const char* const uiItemTitle::c_FontName = "TITLE512";
const char* const uiItemTitle::c_TitleBarTextureName = "ui/pregame/effects/Title_lines";
const float uiItemTitle::c_TitlePositionX = 50.0f;
uiItemTitle* uiItemTitle::s_instance = nullptr;

const char* const uiItemWarpTitle::Type = "UIItemScreenTitle";
int uiItemWarpTitle::s_titleUsers = 0;

void AddFactoryMethod_uiItemWarpTitle(zdFactory<zdItem>& factory) { zdAddFactoryMethod<uiItemWarpTitle>(factory); }

namespace {

// The mapping's scales taken when a warped text starts drawing.
float s_mappingX = 1.0f, s_mappingY = 1.0f;

qlScreenVertex GlyphVertex(float x, float y, float u, float v) {
  qlScreenVertex s;
  s.x = x;
  s.y = y;
  s.colour = g_textColorTest;
  s.u = u;
  s.v = v;
  return s;
}

int PresentLength(const char* text) {
  if (!text || !*text) return 0;
  const size_t n = std::strlen(text);
  // Compared as size_t before the cast, so the length is cut to 40 before it is narrowed to int.
  return n > size_t(uiText2D::c_maxCharacters) ? uiText2D::c_maxCharacters : int(n);
}

}  // namespace

void uiText2D_StartRender(const qlxText2DStyle& style) {
  if (qlRenderDeviceBase* device = qlImmediate::GetDevice()) device->SetRenderState(static_cast<qlRenderState>(4), 2);
  g_textColorTest = qlColorToPacked(style.GetColor());
  float sx = 1.0f, sy = 1.0f, ox = 0.0f, oy = 0.0f;
  qlImmediate::GetCoordinateMapping(&sx, &sy, &ox, &oy);
  // Only the size of the scale is wanted: RenderGlyphWarped applies the direction itself by
  // subtracting the height, so a negative mapping must not turn glyphs over.
  s_mappingX = std::fabs(sx);
  s_mappingY = std::fabs(sy);
}

void uiText2D_EndRender() {}

const char* FindFirstPrintableCharacter(const char* text, const qlxFont* font) {
  return qlxText2D::FindFirstPrintableCharacter(text, font);
}

uiText2D::uiText2D(qlxFont* font) : reText2D(font), m_pen(0.0f, 0.0f) {
  for (int i = 0; i < c_maxCharacters; ++i) m_newPositions[i] = m_oldPositions[i] = mlVector2D(0.0f, 0.0f);
}

uiText2D::~uiText2D() {}

float uiText2D::SizeLadder(float sizeScale, int n) {
  // Tested from the longest down, so the first match decides: 24 characters at scale 1 give 0.75,
  // and 16 or fewer keep the full scale.
  if (n >= 29) return 0.65f * sizeScale;
  if (n >= 26) return 0.7f * sizeScale;
  if (n >= 23) return 0.75f * sizeScale;
  if (n >= 20) return 0.8f * sizeScale;
  if (n >= 17) return 0.85f * sizeScale;
  return sizeScale;
}

// Draws one glyph, or only measures it when m_render is off, and moves the pen past it. Warp 0
// gives the plain glyph. A higher warp draws the sides in and pushes top and bottom out: with
// mapping scales of 1, a 20 by 30 glyph at warp 0.5 is 10 wide and 45 high, and at warp 1 it has
// no width.
void uiText2D::RenderGlyphWarped(mlVector2D& pen, const qlxFontGlyph& glyph, float warp) {
  const float s = m_style.m_sizeScale;
  const float w = s * (glyph.b.x - glyph.a.x) * reText2D::s_textureScale.x;
  const float h = s * (glyph.b.y - glyph.a.y) * reText2D::s_textureScale.y;
  const float minimum = s * m_style.m_minimumGlyphWidth;
  // A glyph narrower than the style's minimum adds half the shortfall after it: minimum 10 and
  // width 6 add 2.
  const float spacing = w < minimum ? 0.5f * (minimum - w) : 0.0f;
  const float keptY = pen.y;
  pen.x += glyph.offset.x * s;
  pen.y += glyph.offset.y * s;
  float x0 = pen.x, y0 = pen.y;
  const float right = x0 + w * s_mappingX;
  float x1 = right, y1 = y0 - h * s_mappingY;
  const float dx = warp * (x1 - x0) / 2.0f, dy = warp * (y0 - y1) / 2.0f;
  x0 += dx;
  x1 -= dx;
  y0 += dy;
  y1 -= dy;
  if (m_render) {
    const float ua = glyph.a.x, va = glyph.a.y, ub = glyph.b.x, vb = glyph.b.y;
    // The callback gets the glyph's own texture coordinates; the direct draw takes v as 1 - v.
    if (m_glyphCallback)
      m_glyphCallback(x0, y0, x1, y1, ua, va, ub, vb);
    else
      qlImmediate::RenderRect(GlyphVertex(x0, y0, ua, 1.0f - vb), GlyphVertex(x1, y1, ub, 1.0f - va));
  }
  // Uses the edge from before the warp, so squeezing a glyph does not change its advance. The y
  // offset applies to this glyph alone, hence the restored y.
  pen.x = right + spacing;
  pen.y = keptY;
}

void uiText2D::LayOut(const char* text, int length, mlVector2D* positions, float baseScale) {
  // Must come before the text is scanned, as a length of 0 can stand for a null pointer.
  if (length == 0) return;
  const char* first = ::FindFirstPrintableCharacter(text, m_font);
  if (!first) return;
  // Left changed on return; RenderImmediateWithWarpEffect puts the base scale back when it has
  // finished drawing.
  m_style.m_sizeScale = SizeLadder(baseScale, length);
  for (int i = int(first - text); i < length; ++i) {
    // Going through uint8_t keeps codes above 127 in range: where char is signed, 0xE9 would
    // otherwise become 0xFFE9.
    const qlxFontGlyph* glyph = m_font->GetGlyph(uint16_t(uint8_t(text[i])));
    if (!glyph) continue;
    // Stored before the pen advances. A character without a glyph takes no room and keeps the
    // position the caller filled in.
    positions[i] = m_pen;
    RenderGlyphWarped(m_pen, *glyph, 0.0f);
  }
}

void uiText2D::RenderImmediateWithWarpEffect(const char* oldText, const char* newText, const mlVector2D& position,
                                             float sizeScale, float time, bool rollOrder, bool squeeze) {
  if (!m_font) return;
  m_pen = mlVector2D(0.0f, 0.0f);
  // Positions are kept for 40 characters: longer texts are cut there.
  int oldLength = PresentLength(oldText), newLength = PresentLength(newText);
  const int longest = oldLength > newLength ? oldLength : newLength;
  if (longest == 0) return;
  reText2D::SetCurrentTexture(m_font->GetTexture());
  // A scale of 0 keeps the one already in the style.
  if (sizeScale != 0.0f) m_style.m_sizeScale = sizeScale;
  const float baseScale = m_style.m_sizeScale;
  m_context.m_cursorX = position.x;
  m_context.m_cursorY = position.y;
  m_pen = position;
  uiText2D_StartRender(m_style);

  const bool savedRender = m_render;
  // With drawing off, the two LayOut passes only move the pen and record where each letter goes.
  m_render = false;
  // Gives each slot a valid place, since LayOut skips leading unprintable characters and missing
  // glyphs.
  for (int i = 0; i < c_maxCharacters; ++i) m_newPositions[i] = m_oldPositions[i] = position;
  LayOut(newText, newLength, m_newPositions, baseScale);
  // Both texts start at the same point, so the pen goes back before the second pass.
  m_pen = position;
  LayOut(oldText, oldLength, m_oldPositions, baseScale);
  m_render = savedRender;

  // An empty side is replaced by one space; LayOut skipped it, so slot 0 still holds the start
  // position.
  if (oldLength == 0) {
    oldText = " ";
    oldLength = 1;
  }
  if (newLength == 0) {
    newText = " ";
    newLength = 1;
  }
  const float oldScale = SizeLadder(baseScale, oldLength), newScale = SizeLadder(baseScale, newLength);
  for (int i = 0; i < oldLength || i < newLength; ++i) {
    const qlxFontGlyph* oldGlyph = i < oldLength ? m_font->GetGlyph(uint16_t(uint8_t(oldText[i]))) : nullptr;
    const qlxFontGlyph* newGlyph = i < newLength ? m_font->GetGlyph(uint16_t(uint8_t(newText[i]))) : nullptr;
    // Each letter starts 0.015 s after its neighbour. For 10 letters, rollOrder on starts letter 0
    // at 0 s and letter 9 at 0.135 s; off, letter 9 starts at 0.015 s and letter 0 at 0.15 s.
    const float start = c_rollStep * float(rollOrder ? i : longest - i);
    const qlxFontGlyph* glyph = nullptr;
    bool isNew = false;
    float warp = 0.0f;
    if (time < start) {
      glyph = oldGlyph;
    } else if (time <= start + c_rollTime) {
      // Progress runs from 0 to 2 over c_rollTime, and the glyphs change at 1, where the letter
      // has no width. At 0.225 s after its start it is 1.5: the new glyph at warp 0.5. Without
      // squeeze it stays 0, so the old glyph is held plain until the time is over.
      const float progress = squeeze ? (time - start) / 0.15f : 0.0f;
      if (progress <= 1.0f) {
        glyph = oldGlyph;
        warp = progress;
      } else {
        glyph = newGlyph;
        isNew = true;
        warp = 2.0f - progress;
      }
    } else {
      glyph = newGlyph;
      isNew = true;
    }
    if (!glyph) continue;
    // Each text was laid out at its own ladder scale, so its glyphs must be drawn at that scale to
    // fit their positions.
    m_style.m_sizeScale = isNew ? newScale : oldScale;
    // A copy, because RenderGlyphWarped moves the pen it is given.
    mlVector2D pen = isNew ? m_newPositions[i] : m_oldPositions[i];
    RenderGlyphWarped(pen, *glyph, warp);
  }
  m_style.m_sizeScale = baseScale;
  uiText2D_EndRender();
}

uiItemTitle::uiItemTitle()
    : m_titlePosition(0.0f, 0.0f),
      m_titleText(nullptr),
      m_font(nullptr),
      m_backdropPosition(0.0f, 0.0f),
      m_backdropText(nullptr),
      m_rollTimer(0.0f),
      m_rollOrder(true),
      m_barTexture(nullptr) {
  s_instance = this;
}

uiItemTitle::~uiItemTitle() {
  // Clears the pointer only if it still refers to this object, so a later title stays registered.
  if (s_instance == this) s_instance = nullptr;
}

void uiItemTitle::Load() {
  m_font = qlxFontManager::LoadFont(c_FontName);
  m_spareTitle = m_newTitle = "   ";
  m_oldTitle = m_spareTitle;
  // Layout rows depend on the display mode at this moment; a later mode change is not followed
  // until the next Load.
  m_titlePosition = mlVector2D(c_TitlePositionX, uiLayouts::GetYPoint(1) + 3.0f);
  m_titleStyle.SetColor(qlColor(1.0f, 1.0f, 1.0f, 1.0f));
  m_titleStyle.SetSizeScale(1.0f);
  m_titleText.SetFont(m_font);
  m_titleText.SetTextStyle(m_titleStyle);
  m_backdropPosition = mlVector2D(uiLayouts::GetXPoint(3), uiLayouts::GetYPoint(1));
  m_backdropStyle.SetColor(qlColor(0.8f, 0.8f, 0.8f, 0.5f));
  m_backdropStyle.SetSizeScale(c_backdropScale);
  m_backdropText.SetFont(m_font);
  m_backdropText.SetTextStyle(m_backdropStyle);
  m_rollTimer = 0.0f;
  const uint32_t band = 0x66000000u;  // black, alpha 102 of 255
  // The two corners span x 0 to 640 and rows 1 to 0: y 388 to 460 on 512- and 480-line displays,
  // 336 to 408 otherwise.
  m_barCorners[0].x = uiLayouts::GetXPoint(0);
  m_barCorners[0].y = uiLayouts::GetYPoint(1);
  m_barCorners[0].u = m_barCorners[0].v = 0.0f;
  m_barCorners[1].x = uiLayouts::GetXPoint(3);
  m_barCorners[1].y = uiLayouts::GetYPoint(0);
  m_barCorners[1].u = m_barCorners[1].v = 1.0f;
  m_barCorners[0].colour = m_barCorners[1].colour = band;
  qlTextureArchive* archive =
      reTextureArchive::s_instance ? reTextureArchive::s_instance : qlTextureArchive::GetInstance();
  m_barTexture = archive ? archive->GetTexture(c_TitleBarTextureName) : nullptr;
}

void uiItemTitle::Unload() { qlxFontManager::UnloadFont(c_FontName); }

void uiItemTitle::RollLetters(const zorString& text, bool rollOrder, bool isLabel) {
  m_rollTimer = 0.0f;
  m_rollOrder = rollOrder;
  // The title being rolled in becomes the old one even if its roll has not finished.
  m_oldTitle = m_newTitle;
  // This one key is looked up even when the caller passes it as plain text.
  if (isLabel || text == "KEY_NOT_AVAILABLE")
    m_newTitle = nuvesh::stringtable::StringTable_String(text, nuvesh::stringtable::GetDefaultStringTable());
  else
    m_newTitle = text;
  if (m_newTitle.size() > size_t(uiText2D::c_maxCharacters)) m_newTitle.resize(size_t(uiText2D::c_maxCharacters));
}

void uiItemTitle::Update(float seconds) {
  if (uiScreenFader* fader = uiScreenFader::GetInstance()) fader->Update2nd(seconds);
  m_rollTimer += seconds;
  // For the first 0.2 s the backdrop still shows the old title; Render makes the same choice, so
  // the length measured here fits what is drawn.
  const zorString& shown = m_rollTimer < c_backdropSwitch ? m_oldTitle : m_newTitle;
  m_backdropText.SetTextStyle(m_backdropStyle);
  const float length = m_font ? m_backdropText.GetLength(shown.c_str(), nullptr) : 0.0f;
  // A fixed step for each call, whatever the seconds; once the text is wholly past the left edge
  // it starts again from the right.
  m_backdropPosition.x -= 1.5f;
  if (m_backdropPosition.x < -length) m_backdropPosition.x = uiLayouts::GetXPoint(3);
  // True in the step that crosses the switch, such as 0.19 to 0.21, so the new text enters from
  // the right.
  if (m_rollTimer > c_backdropSwitch && m_rollTimer - seconds < c_backdropSwitch)
    m_backdropPosition.x = uiLayouts::GetXPoint(3);
  float alpha = 0.5f;
  // Fades from 0.5 to 0 by 0.2 s and back to 0.5 by 0.4 s, so the texts change while the backdrop
  // is invisible; at 0.1 s and at 0.3 s alpha is 0.25.
  if (m_rollTimer < c_backdropSwitch)
    alpha = 0.5f - 0.5f * (m_rollTimer / c_backdropSwitch);
  else if (m_rollTimer < 2.0f * c_backdropSwitch)
    alpha = 0.5f * (m_rollTimer - c_backdropSwitch) / c_backdropSwitch;
  qlColor colour = m_backdropStyle.GetColor();
  colour.a = alpha;
  m_backdropStyle.SetColor(colour);
  m_backdropText.SetTextStyle(m_backdropStyle);
}

void uiItemTitle::Render() {
  if (uiScreenFader* fader = uiScreenFader::GetInstance()) fader->Render2nd();
  qlImmediate::SetTexture(nullptr);
  qlImmediate::SetBlendMode(qlImmediate::BlendMode_Transparent);
  qlImmediate::RenderRect(m_barCorners[0], m_barCorners[1]);
  const zorString& backdrop = m_rollTimer < c_backdropSwitch ? m_oldTitle : m_newTitle;
  // The same string on both sides with squeeze off draws plain letters. The order of drawing
  // matters: band, backdrop, streaks, then the title on top.
  m_backdropText.RenderImmediateWithWarpEffect(backdrop.c_str(), backdrop.c_str(), m_backdropPosition,
                                               m_backdropStyle.GetSizeScale(), m_rollTimer, m_rollOrder, false);
  qlImmediate::SetTexture(m_barTexture);
  qlImmediate::RenderRect(m_barCorners[0], m_barCorners[1]);
  qlImmediate::SetBlendMode(qlImmediate::BlendMode_Opaque);
  qlImmediate::SetTexture(nullptr);
  m_titleText.RenderImmediateWithWarpEffect(m_oldTitle.c_str(), m_newTitle.c_str(), m_titlePosition,
                                            m_titleStyle.GetSizeScale(), m_rollTimer, m_rollOrder, true);
  qlImmediate::SetLineColor(qlColorGrey);
  qlImmediate::RenderLine(m_barCorners[0].x, m_barCorners[0].y, m_barCorners[1].x, m_barCorners[0].y);
}

uiItemWarpTitle::uiItemWarpTitle() : m_title(nullptr) {}

uiItemWarpTitle::~uiItemWarpTitle() {
  // Covers an item destroyed while still holding the title; after UnloadResources the pointer is
  // null and nothing is released twice.
  if (m_title) {
    m_title = nullptr;
    if (--s_titleUsers == 0 && uiItemTitle::s_instance) {
      uiItemTitle::Unload();
      delete uiItemTitle::s_instance;
    }
  }
}

bool uiItemWarpTitle::LoadResources() {
  if (!zdItem::LoadResources()) return false;
  if (uiItemTitle::s_instance) {
    m_title = uiItemTitle::s_instance;
  } else {
    m_title = new uiItemTitle;
    m_title->Load();
  }
  // Counted at each successful load, while a release takes off one, so loads and unloads must pair
  // up.
  ++s_titleUsers;
  return true;
}

bool uiItemWarpTitle::UnloadResources() {
  if (!zdItem::UnloadResources()) return false;
  // Shared: the last item to let go of the title deletes it.
  if (m_title) {
    m_title = nullptr;
    if (--s_titleUsers == 0 && uiItemTitle::s_instance) {
      // Releases the font by name before the delete; the destructor then clears s_instance, so the
      // next load makes a new title.
      uiItemTitle::Unload();
      delete uiItemTitle::s_instance;
    }
  }
  return true;
}

void uiItemWarpTitle::Update(float seconds) {
  // Reaches the shared title, so each holding item that is updated advances the same timer.
  if (m_title) m_title->Update(seconds);
}

void uiItemWarpTitle::Render() {
  if (m_title) m_title->Render();
}

void uiItemWarpTitle::RollLetters(const zorString& text, bool rollOrder, bool isLabel) {
  if (m_title) m_title->RollLetters(text, rollOrder, isLabel);
}
