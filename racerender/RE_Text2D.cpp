#include "racerender/RE_Text2D.h"

#include <cstring>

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
int s_reLineChars = 0;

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

bool ReWordEnd(char c) { return c == '\0' || c == ' ' || c == '\n'; }

}  // namespace

reText2D::reText2D(qlxFont* font)
    : m_spaceWidth(0.0f), m_render(true), m_font(font), m_glyphCallback(nullptr) {}

void reText2D::SetGlyphRenderCallback(qlxGlyphRenderCallback callback) {
  m_glyphCallback = callback == &DefaultGlyphRenderCallback ? nullptr : callback;
}

void reText2D::DefaultGlyphRenderCallback(float xa, float ya, float xb, float yb, float ua, float va, float ub,
                                          float vb) {
  qlImmediate::RenderRect(ReVertex(xa, ya, ua, 1.0f - vb), ReVertex(xb, yb, ub, 1.0f - va));
}

void reText2D::SetCurrentTexture(qlTexture* texture) {
  s_currentTexture = texture;
  if (texture) s_textureScale = mlVector2D(float(texture->GetWidth()), float(texture->GetHeight()));
  qlImmediate::SetTexture(texture);
}

void reText2D::RenderImmediate(const char* text, const mlVector2D& position, float scale) {
  const char* first = qlxText2D::FindFirstPrintableCharacter(text, m_font);
  if (!first) return;
  SetCurrentTexture(m_font->GetTexture());
  if (scale != 0.0f) m_style.m_sizeScale = scale;
  m_context.m_cursorX = position.x;
  m_context.m_cursorY = position.y;
  qlImmediate::GetDevice()->SetRenderState(static_cast<qlRenderState>(4), 2);
  s_reTextColour = qlColorToPacked(m_style.GetColor());
  float sx, sy, ox, oy;
  qlImmediate::GetCoordinateMapping(&sx, &sy, &ox, &oy);
  s_reTextSignX = sx > 0.0f ? 1.0f : -1.0f;
  s_reTextSignY = sy > 0.0f ? 1.0f : -1.0f;
  if (m_style.m_type == qlxText2DStyle::TextStyleType_OneLine) {
    for (const char* p = first; *p; ++p)
      if (const qlxFontGlyph* g = ReGlyph(m_font, *p)) DrawGlyph(*g);
  } else if (m_style.m_type == qlxText2DStyle::TextStyleType_Wrapped) {
    PrintWrapped(first, nullptr);
  }
}

void reText2D::DrawGlyph(const qlxFontGlyph& glyph) {
  const float s = m_style.m_sizeScale;
  const float w = s * (glyph.b.x - glyph.a.x) * s_textureScale.x;
  const float h = s * (glyph.b.y - glyph.a.y) * s_textureScale.y;
  const float minimum = s * m_style.m_minimumGlyphWidth;
  const float pad = w < minimum ? 0.5f * (minimum - w) : 0.0f;
  const float keptY = m_context.m_cursorY;
  const float cx = m_context.m_cursorX + glyph.offset.x * s;
  const float cy = m_context.m_cursorY + glyph.offset.y * s;
  float fx = cx + w, fy = cy - h;
  if (m_render) {
    fx = cx + w * s_reTextSignX;
    fy = cy + h * s_reTextSignY;
    const float ua = glyph.a.x, va = glyph.a.y, ub = glyph.b.x, vb = glyph.b.y;
    if (m_glyphCallback) {
      m_glyphCallback(cx, cy, fx, fy, ua, va, ub, vb);
    } else {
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

float reText2D::MeasureLine(const char* text) {
  const qlxText2DStyle::TextStyleType saved = m_style.m_type;
  m_style.m_type = qlxText2DStyle::TextStyleType_OneLine;
  const float width = GetLength(text, nullptr);
  m_style.m_type = saved;
  return width;
}

void reText2D::PrintLine(const char* line, float extra) {
  for (const char* p = line; *p; ++p) {
    if (extra != 0.0f && *p == ' ') {
      if (p == line || p[-1] != ' ') m_context.m_cursorX += extra;
      continue;
    }
    if (const qlxFontGlyph* g = ReGlyph(m_font, *p)) DrawGlyph(*g);
  }
}

float reText2D::PrintWrapped(const char* text, mlVector2D* extent) {
  if (m_spaceWidth == 0.0f) m_spaceWidth = MeasureLine(" ");
  float widest = 0.0f;
  int lines = 0;
  const char* p = text;
  while (*p) {
    float extra = 0.0f;
    p = BuildLine(p, &extra);
    PrintLine(s_lineBuffer, extra);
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

bool reText2D::IsTooBig(float width) const { return m_context.m_cursorX + s_lineLength + width > m_context.m_right; }

const char* reText2D::BuildLine(const char* text, float* extra) {
  *extra = 0.0f;
  s_lineLength = 0.0f;
  s_reLineChars = 0;
  s_lineBuffer[0] = '\0';
  const int room = c_bufferCapacity - 1;
  const char* p = text;
  const auto finish = [&](const char* next) {
    s_lineBuffer[s_reLineChars] = '\0';
    FinishLine(extra);
    return next;
  };
  for (;;) {
    if (*p == '\0') return finish(p);
    if (*p == '\n') return finish(p + 1);
    if (*p == ' ') {
      int n = 0;
      while (p[n] == ' ') ++n;
      if (IsTooBig(float(n) * m_spaceWidth) || n > room - s_reLineChars) {
        int m = n - 1;
        if (m > room - s_reLineChars) m = room - s_reLineChars;
        while (m > 0 && IsTooBig(float(m) * m_spaceWidth)) --m;
        s_lineLength += float(m + 1) * m_spaceWidth;
        return finish(p + m + 1);
      }
      std::memset(s_lineBuffer + s_reLineChars, ' ', size_t(n));
      s_reLineChars += n;
      s_lineLength += float(n) * m_spaceWidth;
      p += n;
      continue;
    }
    int n = 0;
    while (!ReWordEnd(p[n]) && n < room) ++n;
    std::memcpy(s_wordBuffer, p, size_t(n));
    s_wordBuffer[n] = '\0';
    const float width = MeasureLine(s_wordBuffer);
    // Only a word at the very start of the line's text may overflow it.
    if ((s_reLineChars > 0 && IsTooBig(width)) || n > room - s_reLineChars) return finish(p);
    std::memcpy(s_lineBuffer + s_reLineChars, s_wordBuffer, size_t(n));
    s_reLineChars += n;
    s_lineLength += width;
    p += n;
  }
}

void reText2D::FinishLine(float* extra) {
  const int alignment = m_style.m_alignment;
  if (alignment != qlxText2DStyle::TextStyleAlign_Left) {
    int start = 0;
    while (start < s_reLineChars && s_lineBuffer[start] == ' ') {
      ++start;
      s_lineLength -= m_spaceWidth;
    }
    int end = s_reLineChars;
    while (end > start && s_lineBuffer[end - 1] == ' ') {
      --end;
      s_lineLength -= m_spaceWidth;
    }
    std::memmove(s_lineBuffer, s_lineBuffer + start, size_t(end - start));
    s_reLineChars = end - start;
    s_lineBuffer[s_reLineChars] = '\0';
  }
  if (alignment == qlxText2DStyle::TextStyleAlign_Justified) {
    int words = 0;
    for (int i = 0; i < s_reLineChars; ++i)
      if (s_lineBuffer[i] != ' ' && (i == 0 || s_lineBuffer[i - 1] == ' ')) ++words;
    if (words >= 2) {
      s_lineLength -= float(words - 1) * m_spaceWidth;
      if (s_lineLength > 0.6667f * m_context.m_width)
        *extra = (m_context.m_width - s_lineLength - m_context.m_cursorX) / float(words - 1);
    }
  } else if (alignment == qlxText2DStyle::TextStyleAlign_Right || alignment == qlxText2DStyle::TextStyleAlign_Centred) {
    float gap = m_context.m_width - s_lineLength;
    if (gap < 0.0f) gap = 0.0f;
    if (alignment == qlxText2DStyle::TextStyleAlign_Centred) gap *= 0.5f;
    m_context.m_cursorX = m_context.m_left + gap;
  }
}
