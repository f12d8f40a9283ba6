/*
 * Draws and measures race text, one textured glyph at a time. RenderImmediate sets texture,
 * cursor, colour and axis signs, then draws a single line directly or hands wrapped text to the
 * library layout, which calls back into DrawGlyph through Lines. GetLength takes the layout route
 * with drawing switched off and reads widths from the cursor. Texture scale, colour, signs and
 * line buffers are static and shared by all instances, so drawing and measuring must not run
 * concurrently.
 */
#include "racerender/RE_Text2D.h"


#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice.h"

qlTexture* reText2D::s_currentTexture = nullptr;
mlVector2D reText2D::s_textureScale(1.0f, 1.0f);
float reText2D::s_lineLength = 0.0f;
char reText2D::s_lineBuffer[reText2D::c_bufferCapacity];
char reText2D::s_wordBuffer[reText2D::c_bufferCapacity];

namespace {

uint32_t s_reTextColour = 0xFFFFFFFFu;
float s_reTextSignX = 1.0f, s_reTextSignY = -1.0f;

// The step through uint8_t prevents sign extension where char is signed: byte 0xE9 looks up glyph
// 233, not 65513.
const qlxFontGlyph* ReGlyph(const qlxFont* font, char c) { return font->GetGlyph(uint16_t(uint8_t(c))); }

qlScreenVertex ReVertex(float x, float y, float u, float v) {
  qlScreenVertex s;
  s.x = x;
  s.y = y;
  s.colour = s_reTextColour;
  s.u = u;
  s.v = v;
  return s;
}

}  // namespace

reText2D::reText2D(qlxFont* font)
    : m_spaceWidth(0.0f), m_render(true), m_font(font), m_glyphCallback(nullptr) {}

void reText2D::SetGlyphRenderCallback(qlxGlyphRenderCallback callback) {
  // Null stands for the built-in drawing in DrawGlyph, so passing the default callback selects
  // that path rather than a call to it.
  m_glyphCallback = callback == &DefaultGlyphRenderCallback ? nullptr : callback;
}

void reText2D::DefaultGlyphRenderCallback(float xa, float ya, float xb, float yb, float ua, float va, float ub,
                                          float vb) {
  qlImmediate::RenderRect(ReVertex(xa, ya, ua, 1.0f - vb), ReVertex(xb, yb, ub, 1.0f - va));
}

void reText2D::SetCurrentTexture(qlTexture* texture) {
  s_currentTexture = texture;
  // A null texture is still bound, but the scale keeps the size of the previous one.
  if (texture) s_textureScale = mlVector2D(float(texture->GetWidth()), float(texture->GetHeight()));
  qlImmediate::SetTexture(texture);
}

void reText2D::RenderImmediate(const char* text, const mlVector2D& position, float scale) {
  const char* first = qlxText2D::FindFirstPrintableCharacter(text, m_font);
  // Text with nothing printable returns before texture, cursor or render state is touched.
  if (!first) return;
  SetCurrentTexture(m_font->GetTexture());
  // Zero means keep the style's scale. Another value is stored in the style and stays in force for
  // later calls.
  if (scale != 0.0f) m_style.m_sizeScale = scale;
  m_context.m_cursorX = position.x;
  m_context.m_cursorY = position.y;
  qlImmediate::GetDevice()->SetRenderState(static_cast<qlRenderState>(4), 2);
  s_reTextColour = qlColorToPacked(m_style.GetColor());
  float sx, sy, ox, oy;
  qlImmediate::GetCoordinateMapping(&sx, &sy, &ox, &oy);
  // The signs follow the screen mapping, so glyphs extend the right way whichever direction the
  // axes run.
  s_reTextSignX = sx > 0.0f ? 1.0f : -1.0f;
  s_reTextSignY = sy > 0.0f ? 1.0f : -1.0f;
  // Characters without a glyph are skipped and do not move the cursor.
  if (m_style.m_type == qlxText2DStyle::TextStyleType_OneLine) {
    for (const char* p = first; *p; ++p)
      if (const qlxFontGlyph* g = ReGlyph(m_font, *p)) DrawGlyph(*g);
  } else if (m_style.m_type == qlxText2DStyle::TextStyleType_Wrapped) {
    PrintWrapped(first, nullptr);
  }
}

// Glyph corners are texture fractions, so multiplying by the texture size gives texels: a span of
// 0.0625 in a 256-wide texture is 16 units at scale 1. With a minimum width of 20, the pad is half
// the shortfall, 2, and is added after the glyph.
void reText2D::DrawGlyph(const qlxFontGlyph& glyph) {
  const float s = m_style.m_sizeScale;
  const float w = s * (glyph.b.x - glyph.a.x) * s_textureScale.x;
  const float h = s * (glyph.b.y - glyph.a.y) * s_textureScale.y;
  const float minimum = s * m_style.m_minimumGlyphWidth;
  const float pad = w < minimum ? 0.5f * (minimum - w) : 0.0f;
  const float keptY = m_context.m_cursorY;
  const float cx = m_context.m_cursorX + glyph.offset.x * s;
  const float cy = m_context.m_cursorY + glyph.offset.y * s;
  // When measuring, the width is added without the axis sign, so lengths come out the same under a
  // mirrored mapping.
  float fx = cx + w, fy = cy - h;
  if (m_render) {
    fx = cx + w * s_reTextSignX;
    fy = cy + h * s_reTextSignY;
    const float ua = glyph.a.x, va = glyph.a.y, ub = glyph.b.x, vb = glyph.b.y;
    if (m_glyphCallback) {
      m_glyphCallback(cx, cy, fx, fy, ua, va, ub, vb);
    } else {
      // Slants the glyph by moving the edge at fy sideways by a quarter of the height; with cy =
      // 100 and fy = 80, k is -5. The cursor advances from fx without k, so the slant changes
      // neither spacing nor measured width.
      const float k = -0.25f * (cy - fy);
      const qlScreenVertex P = ReVertex(cx, cy, ua, 1.0f - vb);
      const qlScreenVertex Q = ReVertex(fx + k, fy, ub, 1.0f - va);
      const qlScreenVertex R = ReVertex(cx + k, fy, ua, 1.0f - va);
      const qlScreenVertex S = ReVertex(fx, cy, ub, 1.0f - vb);
      qlImmediate::RenderTriangle(P, Q, R);
      qlImmediate::RenderTriangle(P, Q, S);
    }
  }
  m_context.m_cursorX = fx + pad;
  m_context.m_cursorY = keptY;
}

// Runs the layout with m_render off and then restores context and flag, so measuring leaves the
// cursor alone; the current texture does change. Null text counts as empty. Without a font it
// returns 0 and does not write the extent.
float reText2D::GetLength(const char* text, mlVector2D* extent) {
  if (!m_font) return 0.0f;
  SetCurrentTexture(m_font->GetTexture());
  const qlxText2DContext saved = m_context;
  const bool savedRender = m_render;
  m_render = false;
  m_context.m_cursorX = m_context.m_left;
  float width = 0.0f;
  const char* from = text ? text : "";
  if (m_style.m_type != qlxText2DStyle::TextStyleType_Wrapped) {
    PrintLine(from, 0.0f);
    width = m_context.m_cursorX - m_context.m_left;
    if (extent) *extent = mlVector2D(width, m_style.m_lineHeight);
  } else if (*from) {
    width = PrintWrapped(from, extent);
  } else if (extent) {
    *extent = mlVector2D(0.0f, 0.0f);
  }
  m_context = saved;
  m_render = savedRender;
  return width;
}

// Forcing the one-line type keeps GetLength out of PrintWrapped, whose layout can itself call back
// here to measure.
float reText2D::MeasureLine(const char* text) {
  const qlxText2DStyle::TextStyleType saved = m_style.m_type;
  m_style.m_type = qlxText2DStyle::TextStyleType_OneLine;
  const float width = GetLength(text, nullptr);
  m_style.m_type = saved;
  return width;
}

// The race text as the library layout's owner, with the race text's rules:
// a word may overflow only at the very start of a line, the justified gap
// fills the context width from the cursor, and every alignment but left
// trims.
class reText2D::Lines : public qlxText2DLineOwner {
 public:
  // The layout works on the text's own context and space width through pointers, so a Lines object
  // must not outlive its text. m_text is declared first so that it is set before the layout
  // receives this.
  explicit Lines(reText2D* text)
      : m_text(text),
        m_layout(this, text->m_font, text->m_style, &text->m_context, &text->m_spaceWidth,
                 qlxText2DLayout::Buffers{s_lineBuffer, s_wordBuffer, &s_lineLength},
                 qlxText2DLayout::Rules{true, true, true}) {}
  void PrintGlyph(const qlxFontGlyph& glyph) override { m_text->DrawGlyph(glyph); }
  float MeasureLine(const char* text) override { return m_text->MeasureLine(text); }
  qlxText2DLayout& Layout() { return m_layout; }

 private:
  reText2D* m_text;
  qlxText2DLayout m_layout;
};

// The temporary Lines lives until the call has finished, and nested ones share the same static
// buffers.
void reText2D::PrintLine(const char* line, float extra) { Lines(this).Layout().PrintLine(line, extra); }

float reText2D::PrintWrapped(const char* text, mlVector2D* extent) {
  return Lines(this).Layout().PrintWrapped(text, extent);
}
