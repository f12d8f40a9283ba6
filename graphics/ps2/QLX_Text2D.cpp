/*
 * Draws and measures bitmap-font strings by walking a cursor from glyph to glyph. Drawing makes
 * the font's texture current, opens a render bracket and writes glyphs as vertex pairs into a
 * shared array, which is sent when full and when the bracket closes. Measuring runs the same walk
 * with drawing switched off and reads how far the cursor moved. Wrapped text goes through the
 * layout class, which builds a line in shared buffers, aligns it and hands its glyphs back to the
 * owner. A texture must be current before glyphs are sized, because its dimensions give their
 * size.
 */
#include "graphics/ps2/QLX_Text2D.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice.h"

namespace {

qlTexture* s_currentTexture = nullptr;
// Texture size in texels. Glyph corners are fractions of the texture, so multiplying by this gives
// pixels.
mlVector2D s_textureScale(1.0f, 1.0f);
char s_lineBuffer[qlxText2D::c_bufferCapacity];
char s_wordBuffer[qlxText2D::c_bufferCapacity];
float s_lineLength = 0.0f;
qlPrimitiveVertex g_textPrimitiveVertexArray[qlxText2D::c_vertexCapacity];
int g_nextVertex = 0;
uint32_t g_textColorTest = 0xFFFFFFFFu;
float g_coordinateMapping[4] = {1.0f, 1.0f, 0.0f, 0.0f};  // scale x, y, offset x, y

qlRenderDeviceBase* TextDevice() {
  qlRenderDeviceBase* device = qlImmediate::GetDevice();
  if (!device) zorFATAL("qlxText2D -- no render device: qlImmediate::SetDevice must come first");
  return device;
}

// Sends the glyphs written so far as one sprite primitive.
void FlushVertices() {
  if (g_nextVertex > 0)
    TextDevice()->RenderPrimitive(static_cast<qlRenderPrimitiveType>(7), g_textPrimitiveVertexArray, g_nextVertex);
  g_nextVertex = 0;
}

// Both vertices carry the colour: sprites take theirs from the second.
void AppendGlyphVertices(float x0, float y0, float x1, float y1, float uA, float vA, float uB, float vB) {
  // Flushing before the pair is written keeps both corners of a glyph in one primitive. With 1200
  // vertices, the 601st glyph triggers the first early send.
  if (g_nextVertex + 2 > qlxText2D::c_vertexCapacity) FlushVertices();
  qlPrimitiveVertex* v = g_textPrimitiveVertexArray + g_nextVertex;
  // V is flipped and its ends swapped: a glyph with vA 0.25 and vB 0.5 gets 0.5 at its first
  // corner and 0.75 at its second.
  v[0] = {g_coordinateMapping[2] + x0 * g_coordinateMapping[0], g_coordinateMapping[3] + y0 * g_coordinateMapping[1],
          0.0f, g_textColorTest, uA, 1.0f - vB};
  v[1] = {g_coordinateMapping[2] + x1 * g_coordinateMapping[0], g_coordinateMapping[3] + y1 * g_coordinateMapping[1],
          0.0f, g_textColorTest, uB, 1.0f - vA};
  g_nextVertex += 2;
}

// The step through uint8_t stops sign extension: where char is signed, 0xE9 would otherwise be
// looked up as 0xFFE9.
const qlxFontGlyph* Glyph(const qlxFont* font, char c) { return font->GetGlyph(uint16_t(uint8_t(c))); }

bool IsWordEnd(char c) { return c == '\0' || c == ' ' || c == '\n'; }

}  // namespace

// ---------------------------------------------------------------- style and context

qlxText2DStyle::qlxText2DStyle()
    : m_colour(1.0f, 1.0f, 1.0f, 1.0f),
      m_sizeScale(1.0f),
      m_minimumGlyphWidth(0.0f),
      m_lineHeight(12.0f),
      m_type(TextStyleType_OneLine),
      m_alignment(TextStyleAlign_Left) {}

// The units are set first because Init divides by them.
qlxText2DContext::qlxText2DContext() : m_unitX(1.0f), m_unitY(1.0f) { Init(0.0f, 0.0f, 640.0f, 480.0f); }

// Units must be non-zero. The cursor goes to 0, not to the left edge, so a rectangle with another
// x needs its starting cursor set separately.
void qlxText2DContext::Init(float x, float y, float width, float height) {
  m_cursorX = m_cursorY = 0.0f;
  m_left = x / m_unitX;
  m_right = (x + width) / m_unitX;
  m_bottom = (y + height) / m_unitY;
  m_top = y / m_unitY;
  m_width = m_right - m_left;
  m_height = m_bottom - m_top;
}

// ---------------------------------------------------------------- drawing brackets

void qlxText2D_StartRender(const qlxText2DStyle& style) {
  TextDevice()->SetRenderState(static_cast<qlRenderState>(4), 2);
  // Vertices not yet sent are dropped here, so a bracket must be closed before the next one opens.
  g_nextVertex = 0;
  g_textColorTest = qlColorToPacked(style.GetColor());
  // The mapping is copied once per bracket; a change made while a string is being drawn shows only
  // from the next one.
  qlImmediate::GetCoordinateMapping(&g_coordinateMapping[0], &g_coordinateMapping[1], &g_coordinateMapping[2],
                                    &g_coordinateMapping[3]);
}

void qlxText2D_EndRender() { FlushVertices(); }

// ---------------------------------------------------------------- text objects

qlxText2D::qlxText2D(qlxFont* font)
    : m_spaceWidth(0.0f), m_drawingEnabled(true), m_font(font), m_glyphRenderCallback(nullptr) {}

// The default callback is stored as null, which makes RenderGlyph append the vertices directly
// instead of calling through a pointer.
void qlxText2D::SetGlyphRenderCallback(qlxGlyphRenderCallback callback) {
  m_glyphRenderCallback = callback == &DefaultGlyphRenderCallback ? nullptr : callback;
}

// A custom callback can pass altered corners on to this, and they join the same batch. It belongs
// inside a render bracket, since opening one empties the array.
void qlxText2D::DefaultGlyphRenderCallback(float x0, float y0, float x1, float y1, float uA, float vA, float uB,
                                           float vB) {
  AppendGlyphVertices(x0, y0, x1, y1, uA, vA, uB, vB);
}

// Characters the font has no glyph for are skipped. Callers treat a null result as nothing to do
// and leave before changing any state.
const char* qlxText2D::FindFirstPrintableCharacter(const char* text, const qlxFont* font) {
  if (!text || !font) return nullptr;
  for (const char* p = text; *p; ++p)
    if (Glyph(font, *p)) return p;
  return nullptr;
}

void qlxText2D::SetCurrentTexture(qlTexture* texture) {
  s_currentTexture = texture;
  // A null texture leaves the previous scale in place.
  if (texture) s_textureScale = mlVector2D(float(texture->GetWidth()), float(texture->GetHeight()));
  qlImmediate::SetTexture(texture);
}

qlTexture* qlxText2D::GetCurrentTexture() { return s_currentTexture; }

// The result depends on whichever texture was last made current, by any text object, as well as on
// this object's size scale.
void qlxText2D::UnitToPixel(mlVector2D* out, const mlVector2D& in) const {
  out->x = in.x * s_textureScale.x * m_style.m_sizeScale;
  out->y = in.y * s_textureScale.y * m_style.m_sizeScale;
}

void qlxText2D::RenderImmediate(const char* text, const mlVector2D& position, float sizeScale) {
  const char* first = FindFirstPrintableCharacter(text, m_font);
  if (!first) return;
  SetCurrentTexture(m_font->GetTexture());
  if (sizeScale != 0.0f) m_style.m_sizeScale = sizeScale;
  m_context.m_cursorX = position.x;
  m_context.m_cursorY = position.y;
  qlxText2D_StartRender(m_style);
  if (m_style.m_type == qlxText2DStyle::TextStyleType_OneLine) {
    for (const char* p = first; *p; ++p)
      if (const qlxFontGlyph* g = Glyph(m_font, *p)) RenderGlyph(*g);
  } else if (m_style.m_type == qlxText2DStyle::TextStyleType_Wrapped) {
    // The first line starts at the given position, while later ones return to the context's left
    // edge.
    PrintTextLineWrapped(first, nullptr);
  }
  qlxText2D_EndRender();
}

void qlxText2D::RenderGlyph(const qlxFontGlyph& glyph) {
  const float s = m_style.m_sizeScale;
  const float w = s * (glyph.b.x - glyph.a.x) * s_textureScale.x;
  const float h = s * (glyph.b.y - glyph.a.y) * s_textureScale.y;
  const float minimum = s * m_style.m_minimumGlyphWidth;
  const float pad = w < minimum ? (minimum - w) / 2.0f : 0.0f;
  const float x0 = m_context.m_cursorX + glyph.offset.x * s;
  const float y0 = m_context.m_cursorY + glyph.offset.y * s;
  // The unit factors turn the scaled pixel size into context units. Y grows upwards here, so the
  // second corner lies below the first.
  const float x1 = x0 + w * m_context.m_unitX;
  const float y1 = y0 - h * m_context.m_unitY;
  if (m_drawingEnabled) {
    if (m_glyphRenderCallback)
      m_glyphRenderCallback(x0, y0, x1, y1, glyph.a.x, glyph.a.y, glyph.b.x, glyph.b.y);
    else
      AppendGlyphVertices(x0, y0, x1, y1, glyph.a.x, glyph.a.y, glyph.b.x, glyph.b.y);
  }
  // The cursor moves even when drawing is off; measuring relies on this.
  m_context.m_cursorX = x1 + pad;
}

// Wrapped layout re-enters this for single words while a line is being built, so the context and
// drawing flag are saved and restored to leave the outer pass undisturbed. Text with no printable
// character returns 0 and leaves the extent unwritten.
float qlxText2D::GetLength(const char* text, mlVector2D* extent) {
  const char* first = FindFirstPrintableCharacter(text, m_font);
  if (!first) return 0.0f;
  SetCurrentTexture(m_font->GetTexture());
  const qlxText2DContext savedContext = m_context;
  const bool savedDrawing = m_drawingEnabled;
  m_drawingEnabled = false;
  // Starting at the left edge makes the final cursor minus that edge the width.
  m_context.m_cursorX = m_context.m_left;
  float width = 0.0f;
  if (m_style.m_type != qlxText2DStyle::TextStyleType_Wrapped) {
    PrintTextLine(first, 0.0f);
    width = m_context.m_cursorX - m_context.m_left;
    if (extent) *extent = mlVector2D(width, m_style.m_lineHeight);
  } else {
    width = PrintTextLineWrapped(first, extent);
  }
  m_context = savedContext;
  m_drawingEnabled = savedDrawing;
  return width;
}

// Forcing the one-line type also ends the recursion: wrapped layout measures its words through
// here, and with the type left as wrapped each word would start another layout.
float qlxText2D::GetLineLength(const char* text) {
  const qlxText2DStyle::TextStyleType saved = m_style.m_type;
  m_style.m_type = qlxText2DStyle::TextStyleType_OneLine;
  const float width = GetLength(text, nullptr);
  m_style.m_type = saved;
  return width;
}

// The library's text as its layout's owner.
class qlxText2D::Lines : public qlxText2DLineOwner {
 public:
  // The layout keeps pointers into the text object, so cursor moves made by RenderGlyph are seen
  // by the layout at once.
  explicit Lines(qlxText2D* text)
      : m_text(text),
        m_layout(this, text->m_font, text->m_style, &text->m_context, &text->m_spaceWidth,
                 qlxText2DLayout::Buffers{s_lineBuffer, s_wordBuffer, &s_lineLength},
                 qlxText2DLayout::Rules{false, false, false}) {}
  void PrintGlyph(const qlxFontGlyph& glyph) override { m_text->RenderGlyph(glyph); }
  float MeasureLine(const char* text) override { return m_text->GetLineLength(text); }
  qlxText2DLayout& Layout() { return m_layout; }

 private:
  qlxText2D* m_text;
  qlxText2DLayout m_layout;
};

void qlxText2D::PrintTextLine(const char* line, float gap) { Lines(this).Layout().PrintLine(line, gap); }

float qlxText2D::PrintTextLineWrapped(const char* text, mlVector2D* extent) {
  return Lines(this).Layout().PrintWrapped(text, extent);
}

// ---------------------------------------------------------------- line layout

qlxText2DLayout::qlxText2DLayout(qlxText2DLineOwner* owner, const qlxFont* font, const qlxText2DStyle& style,
                                 qlxText2DContext* context, float* spaceWidth, const Buffers& buffers,
                                 const Rules& rules)
    : m_owner(owner),
      m_font(font),
      m_style(style),
      m_context(context),
      m_spaceWidth(spaceWidth),
      m_buffers(buffers),
      m_rules(rules),
      m_lineChars(0) {}

void qlxText2DLayout::PrintLine(const char* line, float gap) {
  for (const char* p = line; *p; ++p) {
    if (gap != 0.0f && *p == ' ') {
      // Only the first space of a run advances the cursor. Testing for the line's start first
      // keeps p[-1] inside the string.
      if (p == line || p[-1] != ' ') m_context->m_cursorX += gap;
      continue;
    }
    if (const qlxFontGlyph* g = Glyph(m_font, *p)) m_owner->PrintGlyph(*g);
  }
}

float qlxText2DLayout::PrintWrapped(const char* text, mlVector2D* extent) {
  // Zero means not measured yet; a non-zero width is reused by later calls.
  if (*m_spaceWidth == 0.0f) *m_spaceWidth = m_owner->MeasureLine(" ");
  float widest = 0.0f;
  int lines = 0;
  const char* p = text;
  while (*p) {
    float gap = 0.0f;
    p = MakeLine(p, &gap);
    PrintLine(m_buffers.line, gap);
    ++lines;
    const float width = m_context->m_cursorX - m_context->m_left;
    if (width > widest) widest = width;
    // The cursor moves down only if text remains, so a newline at the very end adds no empty line,
    // while two in the middle do leave one blank.
    if (*p) {
      m_context->m_cursorX = m_context->m_left;
      m_context->m_cursorY -= m_style.m_lineHeight;
    }
  }
  if (extent) *extent = mlVector2D(widest, float(lines) * m_style.m_lineHeight);
  return widest;
}

// An exact fit is accepted: with the cursor at 0, 90 units used and a right edge of 100, a word of
// 10 stays and one of 11 does not. The cursor still marks the line's start while the line is
// built.
bool qlxText2DLayout::IsTooBig(float width) const {
  return m_context->m_cursorX + *m_buffers.lineLength + width > m_context->m_right;
}

// Fills the line buffer and returns where the next line begins. Each call on non-empty text
// consumes at least one character, which is what lets the loop in PrintWrapped end.
const char* qlxText2DLayout::MakeLine(const char* text, float* gap) {
  char* const line = m_buffers.line;
  float& length = *m_buffers.lineLength;
  const float space = *m_spaceWidth;
  *gap = 0.0f;
  length = 0.0f;
  m_lineChars = 0;
  line[0] = '\0';
  const int room = c_bufferCapacity - 1;
  int words = 0;
  const char* p = text;
  const auto finish = [&](const char* next) {
    line[m_lineChars] = '\0';
    FinishLine(gap);
    return next;
  };
  for (;;) {
    if (*p == '\0') return finish(p);
    if (*p == '\n') return finish(p + 1);
    if (*p == ' ') {
      int n = 0;
      while (p[n] == ' ') ++n;
      // With 100 units of room, 70 used and five spaces of 10, three fit, the fourth ends the line
      // and the fifth opens the next. A single space that does not fit is swallowed, so the next
      // line starts with the word.
      if (IsTooBig(float(n) * space) || n > room - m_lineChars) {
        // The spaces that still fit, one more ends the line.
        int m = n - 1;
        if (m > room - m_lineChars) m = room - m_lineChars;
        while (m > 0 && IsTooBig(float(m) * space)) --m;
        length += float(m + 1) * space;
        return finish(p + m + 1);
      }
      std::memset(line + m_lineChars, ' ', size_t(n));
      m_lineChars += n;
      length += float(n) * space;
      p += n;
      continue;
    }
    // The bound leaves space for the terminator. A word of 700 characters is taken in pieces of
    // 299, 299 and 102, each on its own line.
    int n = 0;
    while (!IsWordEnd(p[n]) && n < room) ++n;
    std::memcpy(m_buffers.word, p, size_t(n));
    m_buffers.word[n] = '\0';
    const float width = m_owner->MeasureLine(m_buffers.word);
    // A word that does not fit goes to the next line unless it may overflow
    // this one; a full buffer ends the line too.
    const bool mayOverflow = m_rules.overflowOnlyAtTextStart ? m_lineChars == 0 : words == 0;
    // Returning p unmoved makes the next line start with this word and measure it again.
    if ((!mayOverflow && IsTooBig(width)) || n > room - m_lineChars) return finish(p);
    std::memcpy(line + m_lineChars, m_buffers.word, size_t(n));
    m_lineChars += n;
    length += width;
    ++words;
    p += n;
  }
}

// Trims the finished line, then either sets the gap for justified text or moves the cursor for
// right and centred text. The gap stays zero in all other cases.
void qlxText2DLayout::FinishLine(float* gap) {
  char* const line = m_buffers.line;
  float& length = *m_buffers.lineLength;
  const float space = *m_spaceWidth;
  const int alignment = m_style.m_alignment;
  const bool trim = m_rules.trimAnyAlignment ? alignment != qlxText2DStyle::TextStyleAlign_Left
                                             : alignment >= 1 && alignment <= 4;
  if (trim) {
    int start = 0;
    while (start < m_lineChars && line[start] == ' ') {
      ++start;
      length -= space;
    }
    int end = m_lineChars;
    // Stopping at start keeps a line made only of spaces from having them subtracted twice.
    while (end > start && line[end - 1] == ' ') {
      --end;
      length -= space;
    }
    // Source and destination overlap, hence memmove.
    std::memmove(line, line + start, size_t(end - start));
    m_lineChars = end - start;
    line[m_lineChars] = '\0';
  }
  const qlxText2DContext& c = *m_context;
  if (alignment == qlxText2DStyle::TextStyleAlign_Justified) {
    int words = 0;
    for (int i = 0; i < m_lineChars; ++i)
      if (line[i] != ' ' && (i == 0 || line[i - 1] == ' ')) ++words;
    if (words >= 2) {
      length -= float(words - 1) * space;
      // Lines filled to two thirds or less are not stretched. With a width of 300 from cursor 0,
      // three words totalling 240 leave 60, so each of the two gaps is 30; at 150 the gap stays
      // zero.
      if (length > 0.6667f * c.m_width) {
        const float fill =
            m_rules.justifyWithinWidth ? c.m_width - length - c.m_cursorX : c.m_right - c.m_cursorX - length;
        *gap = fill / float(words - 1);
      }
    }
  } else if (alignment == qlxText2DStyle::TextStyleAlign_Right || alignment == qlxText2DStyle::TextStyleAlign_Centred) {
    // For a width of 200 and a line of 120, right alignment starts 80 from the left edge and
    // centred 40. A line wider than the rectangle starts at the left edge. The cursor's earlier x
    // is replaced.
    float room = c.m_width - length;
    if (room < 0.0f) room = 0.0f;
    if (alignment == qlxText2DStyle::TextStyleAlign_Centred) room /= 2.0f;
    m_context->m_cursorX = c.m_left + room;
  }
}
