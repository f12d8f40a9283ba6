#pragma once
// reText2D: the game's own text for the HUD, console, track map, pit display
// and menus: strings of 8-bit characters in a bitmap font drawn at once in
// immediate mode, each glyph two triangles slanted forward by a quarter of
// its height, and measured for layout. It takes the library text's style and
// context types; the context is changed by writing m_context directly.
// One-line or word-wrapped text, left, trimmed, right, centred (within the
// whole context width) or justified, laid out by the library's line layout
// with the race text's own rules.
//
// The line and word buffers, the packed colour and the texture scale are
// shared by every reText2D: one string is drawn or measured at a time. A
// word longer than the word buffer is broken at its bound and a line ends
// early when the line buffer is full, so nothing overruns. Main thread only.
#include "foundation/ML_Vector.h"
#include "graphics/ps2/QLX_Text2D.h"

class qlTexture;
class qlxFont;
struct qlxFontGlyph;

class reText2D {
 public:
  static constexpr int c_bufferCapacity = qlxText2DLayout::c_bufferCapacity;  // with the terminator

  explicit reText2D(qlxFont* font);
  virtual ~reText2D() {}

  void SetFont(qlxFont* font) { m_font = font; }
  void SetStyle(const qlxText2DStyle& style) { m_style = style; }
  const qlxText2DStyle& GetStyle() const { return m_style; }
  // DefaultGlyphRenderCallback (or null) draws the slanted glyph.
  void SetGlyphRenderCallback(qlxGlyphRenderCallback callback);

  // Draws with the cursor starting at the position. A non-zero scale becomes
  // the style's size scale and stays for later calls; 0 keeps it.
  void RenderImmediate(const char* text, const mlVector2D& position, float scale);
  // The width the text would take; the extent gets (width, line height), or
  // for wrapped text (widest line, lines * line height). Draws nothing and
  // leaves the context as it was.
  float GetLength(const char* text, mlVector2D* extent);
  float GetSpaceWidth() const { return m_spaceWidth; }

  // The upright textured rectangle from (xa, ya) to (xb, yb) in the text colour.
  static void DefaultGlyphRenderCallback(float xa, float ya, float xb, float yb, float ua, float va, float ub,
                                         float vb);
  // Records the texture and its size and binds it for immediate mode.
  static void SetCurrentTexture(qlTexture* texture);

  static qlTexture* s_currentTexture;
  static mlVector2D s_textureScale;
  static float s_lineLength;
  static char s_lineBuffer[c_bufferCapacity];
  static char s_wordBuffer[c_bufferCapacity];

 private:
  reText2D(const reText2D&) = delete;
  reText2D& operator=(const reText2D&) = delete;

  class Lines;  // the library layout's owner

  void DrawGlyph(const qlxFontGlyph& glyph);
  void PrintLine(const char* line, float extra);
  float PrintWrapped(const char* text, mlVector2D* extent);
  float MeasureLine(const char* text);

 protected:
  // Read by the interface's warped title text, which draws glyph by glyph.
  float m_spaceWidth;
  bool m_render;
  qlxFont* m_font;  // not owned
  qlxGlyphRenderCallback m_glyphCallback;
  qlxText2DStyle m_style;

 public:
  qlxText2DContext m_context;
};
