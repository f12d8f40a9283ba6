/*
 * Turns formatted text into textured sprites, two vertices for a visible character, and hands them
 * to the render device. In the generic form, Print converts a grid cell to pixels,
 * PrintAtPixelVarArg formats the text, and MakeVertices lays out the sprites from font
 * measurements taken once in the constructor. m_usable guards that path, because the measurements
 * stay zero when the font texture cannot be used. The console form shares only the interface: it
 * keeps its colour in two byte orders and has a fixed cell size.
 */
#include "graphics/ps2/QLX_ConsoleText.h"

#include <cstdio>

#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"

const char* const qlxConsoleTextExtensionID = "ConsoleText";

namespace {
constexpr qlRenderPrimitiveType c_spriteList = static_cast<qlRenderPrimitiveType>(7);
}

// A null device falls back to the current one, looked up only now; a device made current later is
// not picked up. The result can still be null, which drawing tests for.
qlxConsoleText_Generic::qlxConsoleText_Generic(qlRenderDeviceBase* device)
    : m_device(device ? device : qlRenderDeviceBase::s_instance),
      m_colour(0xFFFFFFFFu),
      m_font(new qlxConsoleFont_SGI),
      m_usable(false),
      m_consoleWidth(640.0f),
      m_consoleHeight(448.0f),
      m_glyphsPerRow(0),
      m_cellCount(0),
      m_glyphFractionWidth(0.0f),
      m_glyphFractionHeight(0.0f) {
  qlTexture* t = m_font->GetTexture();
  // The sizes must be positive because they are divisors just below and in the layout code.
  m_usable = t && t->IsLoaded() && m_font->GetGlyphWidth() > 0 && m_font->GetGlyphHeight() > 0 &&
             t->GetWidth() > 0 && t->GetHeight() > 0;
  if (m_usable) {
    m_glyphsPerRow = m_font->GetGlyphsPerTextureRow();
    // Only whole rows count. With 16 glyphs a row, a texture 64 high and glyphs 8 high, there are
    // 16 * 8 = 128 cells, for character codes 32 to 159.
    m_cellCount = m_glyphsPerRow * (t->GetHeight() / m_font->GetGlyphHeight());
    m_glyphFractionWidth = float(m_font->GetGlyphWidth()) / float(t->GetWidth());
    m_glyphFractionHeight = float(m_font->GetGlyphHeight()) / float(t->GetHeight());
  }
}

qlxConsoleText_Generic::~qlxConsoleText_Generic() { delete m_font; }

// Sets the reference size that GetFontInfo divides by, so a larger value gives smaller cells:
// doubling the width from 640 to 1280 halves the cell width. Unknown properties are ignored.
void qlxConsoleText_Generic::SetConsoleProperty(int property, float value) {
  if (property == qlxConsoleProperty_Width) m_consoleWidth = value;
  if (property == qlxConsoleProperty_Height) m_consoleHeight = value;
}

float qlxConsoleText_Generic::GetConsoleProperty(int property) {
  if (property == qlxConsoleProperty_Width) return m_consoleWidth;
  if (property == qlxConsoleProperty_Height) return m_consoleHeight;
  return 0.0f;
}

void qlxConsoleText_Generic::GetFontInfo(int* width, int* height) {
  // The grid scales with the frame buffer being drawn; without one it is
  // the console's reference size.
  float fbWidth = m_consoleWidth, fbHeight = m_consoleHeight;
  qlRenderScheme* scheme = m_device ? m_device->GetRenderScheme() : nullptr;
  qlFrameBuffer* fb = scheme ? scheme->GetFrameBuffer(qlFrameBufferStatus_Back) : nullptr;
  // With a glyph 8 wide and a reference width of 640, a 1280-wide buffer gives cells of 16.
  // Fractions are cut off: 600 wide gives 7.5, so 7. A reference size of zero or less gives 0
  // instead of a division.
  if (fb) {
    fbWidth = float(fb->GetWidth());
    fbHeight = float(fb->GetHeight());
  }
  *width = m_consoleWidth > 0.0f ? int(float(m_font->GetGlyphWidth()) * fbWidth / m_consoleWidth) : 0;
  *height = m_consoleHeight > 0.0f ? int(float(m_font->GetGlyphHeight()) * fbHeight / m_consoleHeight) : 0;
}

void qlxConsoleText_Generic::Print(int column, int row, const char* format, ...) {
  if (!m_usable) return;
  int w = 0, h = 0;
  GetFontInfo(&w, &h);
  va_list args;
  // The arguments are passed on as a va_list because a variadic call cannot forward its own dots.
  va_start(args, format);
  PrintAtPixelVarArg(column * w, row * h, format, args);
  va_end(args);
}

void qlxConsoleText_Generic::PrintAtPixel(int x, int y, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintAtPixelVarArg(x, y, format, args);
  va_end(args);
}

int qlxConsoleText_Generic::MakeVertices(int x, int y, const char* text, qlPrimitiveVertex* out, int capacity) {
  if (!m_usable) return 0;
  int cw = 0, ch = 0;
  GetFontInfo(&cw, &ch);
  int count = 0;
  // A sprite is added only if both its vertices fit, so the count stays even. Advancing x in the
  // loop header makes skipped characters take up a cell too.
  for (const char* p = text; *p && count + 2 <= capacity; ++p, x += cw) {
    // Without the cast, bytes from 128 up could be negative where char is signed, and would be
    // skipped even if the font has cells for them.
    const int c = static_cast<unsigned char>(*p);
    const int cell = c - 32;
    // A newline is code 10, giving cell -22: it leaves a blank cell and does not start a new line.
    if (c == ' ' || cell < 0 || cell >= m_cellCount) continue;
    // 'A' is code 65, so cell 33; with 16 glyphs a row that is column 1, row 2.
    const int column = cell % m_glyphsPerRow, row = cell / m_glyphsPerRow;
    const float u = float(column) * m_glyphFractionWidth;
    // v runs down from 1 as rows increase: with a glyph fraction of 0.125, row 2 covers 0.75 to
    // 0.625. The first vertex pairs the larger v with the edge at y + ch, the second the smaller v
    // with y; swapping one side alone would flip the glyphs.
    const float v = 1.0f - float(row) * m_glyphFractionHeight;
    qlPrimitiveVertex& a = out[count++];
    a.x = float(x);
    a.y = float(y + ch);
    a.z = 0.0f;
    a.colour = m_colour;
    a.u = u;
    a.v = v;
    qlPrimitiveVertex& b = out[count++];
    b.x = float(x + cw);
    b.y = float(y);
    b.z = 0.0f;
    b.colour = m_colour;
    b.u = u + m_glyphFractionWidth;
    b.v = v - m_glyphFractionHeight;
  }
  return count;
}

void qlxConsoleText_Generic::PrintAtPixelVarArg(int x, int y, const char* format, va_list args) {
  // Drawing without a usable font is outside the contract: it draws nothing.
  if (!m_usable || !m_device) return;
  char text[c_textCapacity];
  std::vsnprintf(text, sizeof text, format, args);
  // At most 255 characters remain beside the terminator, needing 510 of these 512 vertices, so the
  // text is cut by formatting and not by the vertex capacity.
  qlPrimitiveVertex vertices[2 * c_textCapacity];
  const int count = MakeVertices(x, y, text, vertices, 2 * c_textCapacity);
  // Blank text leaves before the device's texture is changed.
  if (count == 0) return;
  m_device->SetTexture(0, m_font->GetTexture());
  m_device->RenderPrimitive(c_spriteList, vertices, count);
}

// ---------------------------------------------------------------- console form

qlxConsoleText_Playstation2::qlxConsoleText_Playstation2(qlRenderDeviceBase* device)
    : m_colour(0), m_gsColour(0), m_device(device) {
  // Going through SetColor keeps the two colour members in step from the start.
  SetColor(0xFFFFFFFFu);
}

void qlxConsoleText_Playstation2::SetColor(uint32_t colour) {
  m_colour = colour;
  // The top byte of the input is dropped and replaced by 0x80: 0x00FF8040 becomes 0x804080FF.
  // m_colour keeps the value as given.
  m_gsColour = 0x80000000u | ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

void qlxConsoleText_Playstation2::Print(int column, int row, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The factor 8 must match the cell size that this class's GetFontInfo reports: column 3, row 2
  // is pixel (24, 16).
  PrintAtPixelVarArg(column * 8, row * 8, format, args);
  va_end(args);
}

void qlxConsoleText_Playstation2::PrintAtPixel(int x, int y, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintAtPixelVarArg(x, y, format, args);
  va_end(args);
}
