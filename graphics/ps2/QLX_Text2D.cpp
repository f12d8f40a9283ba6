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
mlVector2D s_textureScale(1.0f, 1.0f);
char s_lineBuffer[qlxText2D::c_bufferCapacity];
char s_wordBuffer[qlxText2D::c_bufferCapacity];
int s_lineChars = 0;  // characters in s_lineBuffer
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
  if (g_nextVertex + 2 > qlxText2D::c_vertexCapacity) FlushVertices();
  qlPrimitiveVertex* v = g_textPrimitiveVertexArray + g_nextVertex;
  v[0] = {g_coordinateMapping[2] + x0 * g_coordinateMapping[0], g_coordinateMapping[3] + y0 * g_coordinateMapping[1],
          0.0f, g_textColorTest, uA, 1.0f - vB};
  v[1] = {g_coordinateMapping[2] + x1 * g_coordinateMapping[0], g_coordinateMapping[3] + y1 * g_coordinateMapping[1],
          0.0f, g_textColorTest, uB, 1.0f - vA};
  g_nextVertex += 2;
}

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

qlxText2DContext::qlxText2DContext() : m_unitX(1.0f), m_unitY(1.0f) { Init(0.0f, 0.0f, 640.0f, 480.0f); }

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
  g_nextVertex = 0;
  g_textColorTest = qlColorToPacked(style.GetColor());
  qlImmediate::GetCoordinateMapping(&g_coordinateMapping[0], &g_coordinateMapping[1], &g_coordinateMapping[2],
                                    &g_coordinateMapping[3]);
}

void qlxText2D_EndRender() { FlushVertices(); }

// ---------------------------------------------------------------- text objects

qlxText2D::qlxText2D(qlxFont* font)
    : m_spaceWidth(0.0f), m_drawingEnabled(true), m_font(font), m_glyphRenderCallback(nullptr) {}

void qlxText2D::SetGlyphRenderCallback(qlxGlyphRenderCallback callback) {
  m_glyphRenderCallback = callback == &DefaultGlyphRenderCallback ? nullptr : callback;
}

void qlxText2D::DefaultGlyphRenderCallback(float x0, float y0, float x1, float y1, float uA, float vA, float uB,
                                           float vB) {
  AppendGlyphVertices(x0, y0, x1, y1, uA, vA, uB, vB);
}

const char* qlxText2D::FindFirstPrintableCharacter(const char* text, const qlxFont* font) {
  if (!text || !font) return nullptr;
  for (const char* p = text; *p; ++p)
    if (Glyph(font, *p)) return p;
  return nullptr;
}

void qlxText2D::SetCurrentTexture(qlTexture* texture) {
  s_currentTexture = texture;
  if (texture) s_textureScale = mlVector2D(float(texture->GetWidth()), float(texture->GetHeight()));
  qlImmediate::SetTexture(texture);
}

qlTexture* qlxText2D::GetCurrentTexture() { return s_currentTexture; }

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
  const float x1 = x0 + w * m_context.m_unitX;
  const float y1 = y0 - h * m_context.m_unitY;
  if (m_drawingEnabled) {
    if (m_glyphRenderCallback)
      m_glyphRenderCallback(x0, y0, x1, y1, glyph.a.x, glyph.a.y, glyph.b.x, glyph.b.y);
    else
      AppendGlyphVertices(x0, y0, x1, y1, glyph.a.x, glyph.a.y, glyph.b.x, glyph.b.y);
  }
  m_context.m_cursorX = x1 + pad;
}

float qlxText2D::GetLength(const char* text, mlVector2D* extent) {
  const char* first = FindFirstPrintableCharacter(text, m_font);
  if (!first) return 0.0f;
  SetCurrentTexture(m_font->GetTexture());
  const qlxText2DContext savedContext = m_context;
  const bool savedDrawing = m_drawingEnabled;
  m_drawingEnabled = false;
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

float qlxText2D::GetLineLength(const char* text) {
  const qlxText2DStyle::TextStyleType saved = m_style.m_type;
  m_style.m_type = qlxText2DStyle::TextStyleType_OneLine;
  const float width = GetLength(text, nullptr);
  m_style.m_type = saved;
  return width;
}

void qlxText2D::PrintTextLine(const char* line, float gap) {
  for (const char* p = line; *p; ++p) {
    if (gap != 0.0f && *p == ' ') {
      if (p == line || p[-1] != ' ') m_context.m_cursorX += gap;
      continue;
    }
    if (const qlxFontGlyph* g = Glyph(m_font, *p)) RenderGlyph(*g);
  }
}

float qlxText2D::PrintTextLineWrapped(const char* text, mlVector2D* extent) {
  if (m_spaceWidth == 0.0f) m_spaceWidth = GetLineLength(" ");
  float widest = 0.0f;
  int lines = 0;
  const char* p = text;
  while (*p) {
    float gap = 0.0f;
    p = MakeTextLine(p, &gap);
    PrintTextLine(s_lineBuffer, gap);
    ++lines;
    const float width = m_context.m_cursorX - m_context.m_left;
    if (width > widest) widest = width;
    if (*p) {
      m_context.m_cursorX = m_context.m_left;
      m_context.m_cursorY -= m_style.m_lineHeight;
    }
  }
  if (extent) *extent = mlVector2D(widest, float(lines) * m_style.m_lineHeight);
  return widest;
}

bool qlxText2D::IsTooBig(float width) const { return m_context.m_cursorX + s_lineLength + width > m_context.m_right; }

const char* qlxText2D::MakeTextLine(const char* text, float* gap) {
  *gap = 0.0f;
  s_lineLength = 0.0f;
  s_lineChars = 0;
  s_lineBuffer[0] = '\0';
  const int room = c_bufferCapacity - 1;
  int words = 0;
  const char* p = text;
  const auto finish = [&](const char* next) {
    s_lineBuffer[s_lineChars] = '\0';
    RemoveExtraSpaces(gap);
    return next;
  };
  for (;;) {
    if (*p == '\0') return finish(p);
    if (*p == '\n') return finish(p + 1);
    if (*p == ' ') {
      int n = 0;
      while (p[n] == ' ') ++n;
      if (IsTooBig(float(n) * m_spaceWidth) || n > room - s_lineChars) {
        // The spaces that still fit, one more ends the line.
        int m = n - 1;
        if (m > room - s_lineChars) m = room - s_lineChars;
        while (m > 0 && IsTooBig(float(m) * m_spaceWidth)) --m;
        s_lineLength += float(m + 1) * m_spaceWidth;
        return finish(p + m + 1);
      }
      std::memset(s_lineBuffer + s_lineChars, ' ', size_t(n));
      s_lineChars += n;
      s_lineLength += float(n) * m_spaceWidth;
      p += n;
      continue;
    }
    int n = 0;
    while (!IsWordEnd(p[n]) && n < room) ++n;
    std::memcpy(s_wordBuffer, p, size_t(n));
    s_wordBuffer[n] = '\0';
    const float width = GetLineLength(s_wordBuffer);
    // A word that does not fit goes to the next line, unless it is the
    // line's first: that one overflows. A full buffer ends the line too.
    if ((words > 0 && IsTooBig(width)) || n > room - s_lineChars) return finish(p);
    std::memcpy(s_lineBuffer + s_lineChars, s_wordBuffer, size_t(n));
    s_lineChars += n;
    s_lineLength += width;
    ++words;
    p += n;
  }
}

void qlxText2D::RemoveExtraSpaces(float* gap) {
  const int alignment = m_style.m_alignment;
  if (alignment >= 1 && alignment <= 4) {
    int start = 0;
    while (start < s_lineChars && s_lineBuffer[start] == ' ') {
      ++start;
      s_lineLength -= m_spaceWidth;
    }
    int end = s_lineChars;
    while (end > start && s_lineBuffer[end - 1] == ' ') {
      --end;
      s_lineLength -= m_spaceWidth;
    }
    std::memmove(s_lineBuffer, s_lineBuffer + start, size_t(end - start));
    s_lineChars = end - start;
    s_lineBuffer[s_lineChars] = '\0';
  }
  if (alignment == qlxText2DStyle::TextStyleAlign_Justified) {
    int words = 0;
    for (int i = 0; i < s_lineChars; ++i)
      if (s_lineBuffer[i] != ' ' && (i == 0 || s_lineBuffer[i - 1] == ' ')) ++words;
    if (words >= 2) {
      s_lineLength -= float(words - 1) * m_spaceWidth;
      if (s_lineLength > 0.6667f * m_context.m_width)
        *gap = (m_context.m_right - m_context.m_cursorX - s_lineLength) / float(words - 1);
    }
  } else if (alignment == qlxText2DStyle::TextStyleAlign_Right || alignment == qlxText2DStyle::TextStyleAlign_Centred) {
    float room = m_context.m_width - s_lineLength;
    if (room < 0.0f) room = 0.0f;
    if (alignment == qlxText2DStyle::TextStyleAlign_Centred) room /= 2.0f;
    m_context.m_cursorX = m_context.m_left + room;
  }
}
