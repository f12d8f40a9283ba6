#pragma once
// 2D text: strings in a bitmap font drawn as screen sprites, one a glyph,
// through immediate mode's coordinate mapping, and measured for layout.
// One-line text, or word-wrapped text inside the context's rectangle, left,
// trimmed, right, centred or justified. A text object copies its style and
// context; the vertex array, line and word buffers and the current texture
// are shared by all text objects, so one string is drawn at a time.
//
// Bounds: a string with more glyphs than the vertex array holds is sent in
// several primitives; a word longer than the word buffer is broken at its
// bound, and a line is ended early when the line buffer is full. Nothing is
// cut and nothing overruns. Main thread only.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"

class qlTexture;
class qlxFont;
struct qlxFontGlyph;

class qlxText2DStyle {
 public:
  enum TextStyleType : int32_t {
    TextStyleType_OneLine = 0,
    TextStyleType_Wrapped = 1,
  };
  enum TextStyleAlign : int32_t {
    TextStyleAlign_Left = 0,         // as written
    TextStyleAlign_LeftTrimmed = 1,  // leading and trailing spaces removed
    TextStyleAlign_Right = 2,
    TextStyleAlign_Centred = 3,
    TextStyleAlign_Justified = 4,
  };

  qlxText2DStyle();

  void SetColor(const qlColor& colour) { m_colour = colour; }
  const qlColor& GetColor() const { return m_colour; }
  void SetSizeScale(float scale) { m_sizeScale = scale; }
  float GetSizeScale() const { return m_sizeScale; }
  void SetHeight(float lineHeight) { m_lineHeight = lineHeight; }
  float GetHeight() const { return m_lineHeight; }
  void SetType(TextStyleType type) { m_type = type; }
  TextStyleType GetType() const { return m_type; }
  void SetAlignment(TextStyleAlign alignment) { m_alignment = alignment; }
  TextStyleAlign GetAlignment() const { return m_alignment; }

  qlColor m_colour;
  float m_sizeScale;
  // A glyph narrower than this at the current scale is padded to it.
  float m_minimumGlyphWidth;
  float m_lineHeight;
  TextStyleType m_type;
  TextStyleAlign m_alignment;
};

class qlxText2DContext {
 public:
  qlxText2DContext();
  // Cursor (0, 0); the edges of the rectangle in units.
  void Init(float x, float y, float width, float height);

  float m_cursorX, m_cursorY;
  float m_left, m_right, m_bottom, m_top;
  float m_unitX, m_unitY;
  float m_width, m_height;
};

// A glyph drawn by the caller: the corners (x0, y0), (x1, y1) and the
// glyph's texture rectangle (uA, vA)-(uB, vB).
typedef void (*qlxGlyphRenderCallback)(float x0, float y0, float x1, float y1, float uA, float vA, float uB,
                                       float vB);

// What a text object's line layout calls back for: one glyph drawn or
// measured at the cursor, and the one-line width of a word.
class qlxText2DLineOwner {
 public:
  virtual void PrintGlyph(const qlxFontGlyph& glyph) = 0;
  virtual float MeasureLine(const char* text) = 0;

 protected:
  ~qlxText2DLineOwner() {}
};

// Word wrapping and alignment over one text object's style, context, space
// width and line buffers: lines are built word by word, aligned, then
// printed glyph by glyph through the owner. The library's text and the race
// text share it; they differ in the rules below.
class qlxText2DLayout {
 public:
  static constexpr int c_bufferCapacity = 300;  // line and word buffers, with the terminator

  struct Rules {
    // A word too wide for the line stays on it only at the very start of the
    // line's text (true), or whenever it is the line's first word (false).
    bool overflowOnlyAtTextStart;
    // The justified gap fills (width - line - cursor x) (true) or reaches the
    // right edge, (right - cursor x - line) (false).
    bool justifyWithinWidth;
    // Spaces at the ends are trimmed for every alignment but left (true), or
    // for alignments 1 to 4 (false).
    bool trimAnyAlignment;
  };
  struct Buffers {
    char* line;  // c_bufferCapacity characters each
    char* word;
    float* lineLength;  // the width of the line being built
  };

  qlxText2DLayout(qlxText2DLineOwner* owner, const qlxFont* font, const qlxText2DStyle& style,
                  qlxText2DContext* context, float* spaceWidth, const Buffers& buffers, const Rules& rules);

  // One line from the cursor; with a non-zero gap a run of spaces is one
  // advance of the gap instead of the space glyphs.
  void PrintLine(const char* line, float gap);
  // Wrapped lines from the cursor, each below the last; the widest line, and
  // in the extent (widest line, lines * line height).
  float PrintWrapped(const char* text, mlVector2D* extent);

 private:
  const char* MakeLine(const char* text, float* gap);
  void FinishLine(float* gap);
  bool IsTooBig(float width) const;

  qlxText2DLineOwner* m_owner;
  const qlxFont* m_font;
  const qlxText2DStyle& m_style;
  qlxText2DContext* m_context;
  float* m_spaceWidth;
  Buffers m_buffers;
  Rules m_rules;
  int m_lineChars;
};

class qlxText2D {
 public:
  static constexpr int c_vertexCapacity = 1200;  // two a glyph
  static constexpr int c_bufferCapacity = qlxText2DLayout::c_bufferCapacity;

  explicit qlxText2D(qlxFont* font);
  virtual ~qlxText2D() {}

  void SetFont(qlxFont* font) { m_font = font; }
  qlxFont* GetFont() const { return m_font; }
  void SetStyle(const qlxText2DStyle& style) { m_style = style; }
  const qlxText2DStyle& GetStyle() const { return m_style; }
  void SetContext(const qlxText2DContext& context) { m_context = context; }
  const qlxText2DContext& GetContext() const { return m_context; }
  // DefaultGlyphRenderCallback (or null) draws the glyph itself.
  void SetGlyphRenderCallback(qlxGlyphRenderCallback callback);

  // Draws now with the cursor starting at the position (context units); a
  // non-zero scale replaces the style's size scale from then on.
  void RenderImmediate(const char* text, const mlVector2D& position, float sizeScale);
  // The width in context units without drawing; the extent gets (width, line
  // height), or for wrapped text (widest line, lines * line height). Cursor
  // and drawing flag stay as they were; the font's texture becomes current.
  float GetLength(const char* text, mlVector2D* extent);
  // Measured as one line whatever the style's type.
  float GetLineLength(const char* text);
  void UnitToPixel(mlVector2D* out, const mlVector2D& in) const;
  float GetSpaceWidth() const { return m_spaceWidth; }

  static void DefaultGlyphRenderCallback(float x0, float y0, float x1, float y1, float uA, float vA, float uB,
                                         float vB);
  static const char* FindFirstPrintableCharacter(const char* text, const qlxFont* font);
  static void SetCurrentTexture(qlTexture* texture);
  static qlTexture* GetCurrentTexture();

 private:
  qlxText2D(const qlxText2D&) = delete;
  qlxText2D& operator=(const qlxText2D&) = delete;

  class Lines;  // the layout's owner

  void RenderGlyph(const qlxFontGlyph& glyph);
  void PrintTextLine(const char* line, float gap);
  float PrintTextLineWrapped(const char* text, mlVector2D* extent);

  float m_spaceWidth;
  bool m_drawingEnabled;
  qlxFont* m_font;  // not owned
  qlxGlyphRenderCallback m_glyphRenderCallback;
  qlxText2DStyle m_style;
  qlxText2DContext m_context;
};

// Bracket the drawing of one string: the texture-blend state, the packed
// colour and a copy of immediate mode's mapping; the end sends what is left.
void qlxText2D_StartRender(const qlxText2DStyle& style);
void qlxText2D_EndRender();
