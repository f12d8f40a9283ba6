// 2D text: glyph sprites and their corners, scale, padding and offsets,
// strings longer than the vertex array, wrapped layout in every alignment,
// measuring, the space width and glyph callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QLX_Text2D.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/immediate/immediate_device.h"
#include "graphics/ps2/immediate/text_font.h"

namespace {

// Corners of one glyph: (x0, y0) is the upper left and (x1, y1) the lower right. With y up, y1 is
// the smaller of the two heights.
struct Sprite {
  float x0, y0, x1, y1;
};

// Text goes through qlImmediate into the recording device, and the tests read it back as sprites
// in input units. The font has round glyph sizes, so expected positions can be added up by hand.
class Text2DTest : public ::testing::Test {
 protected:
  // Runs once before the first fixture is built, so the memory manager is up by the time the font
  // member is constructed.
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override { qlImmediate::SetDevice(&device); }  // pixels, y up: pixel y = 448 - y
  void TearDown() override { qlImmediate::SetDevice(nullptr); }

  // Every glyph sent, in input units.
  std::vector<Sprite> Sprites() const {
    // Two vertices make one sprite, its opposite corners. Taking y from 448 undoes the pixel
    // mapping, so results compare directly with the positions a test passed in.
    std::vector<Sprite> out;
    for (const ImmediateDevice::Primitive& p : device.primitives) {
      EXPECT_EQ(7, p.type);
      for (size_t i = 0; i + 1 < p.v.size(); i += 2)
        out.push_back({p.v[i].x, 448.0f - p.v[i].y, p.v[i + 1].x, 448.0f - p.v[i + 1].y});
    }
    return out;
  }
  std::vector<float> Lefts() const {
    std::vector<float> x;
    for (const Sprite& s : Sprites()) x.push_back(s.x0);
    return x;
  }
  // Sets up wrapped layout in a column that starts at left. As the table of wrapped cases shows,
  // alignment 0 is left, 1 trimmed, 2 right, 3 centred and 4 justified.
  void Wrap(qlxText2D& text, float left, float width, int alignment) {
    qlxText2DStyle style;
    style.SetType(qlxText2DStyle::TextStyleType_Wrapped);
    style.SetAlignment(static_cast<qlxText2DStyle::TextStyleAlign>(alignment));
    text.SetStyle(style);
    qlxText2DContext context;
    context.Init(left, 0.0f, width, 480.0f);
    text.SetContext(context);
  }

  ImmediateDevice device;
  TextFont f;
};

TEST_F(Text2DTest, GlyphsAreSpritesFromTheCursorDownwards) {
  qlxText2D text(&f.font);
  qlxText2DStyle style;
  style.SetColor(qlColor(1.0f, 0.5f, 0.0f, 1.0f));
  text.SetStyle(style);
  text.RenderImmediate("a#b", mlVector2D(10, 100), 0.0f);
  EXPECT_EQ(&f.texture, device.texture[0]) << "the font's texture is current";
  // The texture comes first because setting it resets state 8. Both glyphs then go out in one
  // primitive of four vertices.
  EXPECT_EQ((std::vector<std::string>{"texture0", "8=0", "4=2", "primitive 7 x4"}), device.log);
  const std::vector<qlPrimitiveVertex>& v = device.primitives[0].v;
  // 'a': 5 x 8 texels from (10, 100) down to (15, 92); v flipped.
  EXPECT_EQ(10.0f, v[0].x);
  EXPECT_EQ(348.0f, v[0].y);
  EXPECT_EQ(15.0f, v[1].x);
  EXPECT_EQ(356.0f, v[1].y);
  EXPECT_EQ(0.0f, v[0].u);
  EXPECT_EQ(0.25f, v[0].v);
  // The glyph covers 5 of the texture's 128 columns, and rows 4 to 12 of 16 give v from 0.25 to
  // 0.75.
  EXPECT_EQ(5.0f / 128.0f, v[1].u);
  EXPECT_EQ(0.75f, v[1].v);
  for (const qlPrimitiveVertex& k : v) EXPECT_EQ(0xFFFF7F00u, k.colour) << "both corners in the text colour";
  EXPECT_EQ(15.0f, v[2].x) << "'#' has no glyph and no advance";
}

TEST_F(Text2DTest, OffsetsPaddingAndAPersistentScale) {
  qlxText2D text(&f.font);
  qlxText2DStyle style;
  // Glyphs narrower than 9 get half the difference added to their advance, so a 5 wide letter
  // advances by 7.
  style.m_minimumGlyphWidth = 9.0f;
  text.SetStyle(style);
  text.RenderImmediate("oWa", mlVector2D(0, 100), 0.0f);
  std::vector<Sprite> s = Sprites();
  ASSERT_EQ(3u, s.size());
  // 'o' moves by its offset (1, -2); padded by (9 - 5) / 2 after.
  EXPECT_EQ(1.0f, s[0].x0);
  EXPECT_EQ(98.0f, s[0].y0);
  // The x offset of 'o' stays in the cursor, 0 + 1 + 5 + 2 = 8, while its y offset is dropped
  // again.
  EXPECT_EQ(8.0f, s[1].x0) << "6 + 2 of padding";
  EXPECT_EQ(100.0f, s[1].y0) << "the offset does not carry to the next glyph";
  EXPECT_EQ(18.0f, s[2].x0) << "'W' is 10 wide: no padding";

  device.Clear();
  // The last argument is a scale that the text keeps in its style, and 0 means to use the kept
  // one. At scale 2 a letter is 10 wide and 16 high, so it ends at y = 84, and the next starts at
  // 2 * (5 + 2) = 14.
  text.RenderImmediate("aa", mlVector2D(0, 100), 2.0f);
  text.RenderImmediate("aa", mlVector2D(0, 100), 0.0f);
  s = Sprites();
  ASSERT_EQ(4u, s.size());
  // Sprites 0 and 2 are the first letters of the two calls, which must match.
  for (int i : {0, 2}) {
    EXPECT_EQ(10.0f, s[size_t(i)].x1);
    EXPECT_EQ(84.0f, s[size_t(i)].y1);
    EXPECT_EQ(14.0f, s[size_t(i) + 1].x0) << "doubled padding too";
  }
  EXPECT_EQ(2.0f, text.GetStyle().GetSizeScale());
}

TEST_F(Text2DTest, NothingPrintableDrawsAndMeasuresNothing) {
  qlxText2D text(&f.font);
  // A value that no measurement here would give, so a write to it would show.
  mlVector2D extent(7, 7);
  text.RenderImmediate("#$%", mlVector2D(0, 0), 0.0f);
  text.RenderImmediate("", mlVector2D(0, 0), 0.0f);
  text.RenderImmediate(nullptr, mlVector2D(0, 0), 0.0f);
  EXPECT_EQ(0.0f, text.GetLength("#$%", &extent));
  EXPECT_EQ(mlVector2D(7, 7), extent) << "left unwritten";
  // With nothing to print, not even the font's texture is set.
  EXPECT_TRUE(device.log.empty());
  qlxText2D fontless(nullptr);
  fontless.RenderImmediate("abc", mlVector2D(0, 0), 0.0f);
  EXPECT_TRUE(device.log.empty());
}

TEST_F(Text2DTest, AStringLongerThanTheArrayIsSentWhole) {
  qlxText2D text(&f.font);
  // 700 glyphs need 1400 vertices. The first primitive takes a full array, and the 200 left over
  // follow in a second one.
  const std::string s(700, 'a');
  text.RenderImmediate(s.c_str(), mlVector2D(0, 0), 0.0f);
  ASSERT_EQ(2u, device.primitives.size());
  EXPECT_EQ(size_t(qlxText2D::c_vertexCapacity), device.primitives[0].v.size());
  EXPECT_EQ(200u, device.primitives[1].v.size());
  const std::vector<Sprite> sprites = Sprites();
  // The cursor runs on across the split, with no gap or repeated glyph where the second primitive
  // begins.
  for (size_t i = 0; i < sprites.size(); ++i) EXPECT_EQ(float(5 * i), sprites[i].x0) << i;
}

TEST_F(Text2DTest, WrappedLinesInEveryAlignment) {
  // Letters 5 wide, the space 3, lines 12 apart, the first from y 100.
  const struct Case {
    const char* name;
    float left, width;
    int alignment;
    const char* text;
    std::vector<float> x;  // left edge of every glyph drawn, spaces included
    int lines;
  } cases[] = {
      {"wraps before the word that does not fit", 0, 50, 0, "aaaa bbbb cccc", {0, 5, 10, 15, 20, 23, 28, 33, 38, 43,
                                                                               0, 5, 10, 15}, 2},
      {"a newline ends the line", 0, 200, 0, "ab\ncd", {0, 5, 0, 5}, 2},
      {"trimmed", 0, 200, 1, "  ab  ", {0, 5}, 1},
      {"right", 10, 100, 2, "ab", {100, 105}, 1},
      {"centred in the whole width", 10, 120, 3, "aaaa", {60, 65, 70, 75}, 1},
      {"an overlong word alone; the next line starts after one space", 0, 30, 0, "aaaaaaaa  bb",
       {0, 5, 10, 15, 20, 25, 30, 35, 0, 3, 8}, 2},
      {"justified: only lines above two thirds stretch", 0, 57, 4, "aaaa bbbb cccc d",
       {0, 5, 10, 15, 37, 42, 47, 52, 0, 5, 10, 15, 20, 23}, 2},
      {"justified: a run of spaces stretches once", 0, 57, 4, "aaaa   bbbb", {0, 5, 10, 15, 31, 36, 41, 46}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.Clear();
    qlxText2D text(&f.font);
    Wrap(text, c.left, c.width, c.alignment);
    text.RenderImmediate(c.text, mlVector2D(c.left, 100), 0.0f);
    EXPECT_EQ(c.x, Lefts());
    const std::vector<Sprite> s = Sprites();
    ASSERT_FALSE(s.empty());
    // Lines go down by 12, so the last glyph of a two-line text has its top at 88 and the measured
    // height is 24.
    EXPECT_EQ(100.0f - 12.0f * float(c.lines - 1), s.back().y0);
    mlVector2D extent;
    text.GetLength(c.text, &extent);
    EXPECT_EQ(12.0f * float(c.lines), extent.y);
  }
}

TEST_F(Text2DTest, AWordLongerThanItsBufferIsBrokenAtTheBound) {
  qlxText2D text(&f.font);
    Wrap(text, 0, 200, 0);
  // One word of 350 letters, 1750 wide in a column of 200. The column does not break it, but the
  // word buffer does, after 299 letters.
  const std::string word(350, 'a');
  text.RenderImmediate(word.c_str(), mlVector2D(0, 100), 0.0f);
  const std::vector<Sprite> s = Sprites();
  ASSERT_EQ(350u, s.size());
  EXPECT_EQ(0.0f, s[299].x0) << "the rest of the word starts the next line";
  EXPECT_EQ(88.0f, s[299].y0);
  EXPECT_EQ(5.0f * 298, s[298].x0);
}

TEST_F(Text2DTest, MeasuringLeavesCursorAndDrawingAsTheyWere) {
  qlxText2D text(&f.font);
    Wrap(text, 0, 50, 0);
  qlxText2DContext context = text.GetContext();
  // Marks the cursor with values that layout would overwrite, to show that measuring puts them
  // back.
  context.m_cursorX = 7;
  context.m_cursorY = 8;
  text.SetContext(context);
  mlVector2D extent;
  // "aaaa bbbb " is 4 * 5 + 3 + 4 * 5 + 3 = 46 wide. The second line, "cccc", is only 20.
  EXPECT_EQ(46.0f, text.GetLength("aaaa bbbb cccc", &extent)) << "the widest line with its trailing space";
  EXPECT_EQ(mlVector2D(46, 24), extent);
  EXPECT_EQ(7.0f, text.GetContext().m_cursorX);
  EXPECT_EQ(8.0f, text.GetContext().m_cursorY);
  EXPECT_TRUE(device.primitives.empty());
  EXPECT_EQ(23.0f, text.GetLineLength("ab ab"));
  qlxText2D line(&f.font);
  EXPECT_EQ(13.0f, line.GetLength("a b", &extent));
  EXPECT_EQ(mlVector2D(13, 12), extent);
  // Measuring lays text out without sending it, so a later draw must show that sending was
  // switched back on.
  text.RenderImmediate("ab", mlVector2D(0, 0), 0.0f);
  EXPECT_EQ(2u, Sprites().size()) << "drawing is on again";
}

TEST_F(Text2DTest, TheSpaceWidthIsMeasuredOnceWithTheFirstFontAndScale) {
  qlxText2D text(&f.font);
    Wrap(text, 0, 200, 0);
  // Zero until the first wrapped text is laid out.
  EXPECT_EQ(0.0f, text.GetSpaceWidth());
  text.GetLength("a b", nullptr);
  EXPECT_EQ(3.0f, text.GetSpaceWidth());
  qlxText2DStyle style = text.GetStyle();
  // At scale 2 a space would measure 6, so the 3 found below is the value kept from the first
  // measurement. Changing the font does not renew it either.
  style.SetSizeScale(2.0f);
  text.SetStyle(style);
  TextFont other;
  text.SetFont(&other.font);
  text.GetLength("a b", nullptr);
  EXPECT_EQ(3.0f, text.GetSpaceWidth());
}

// The callback is a plain function without a context argument, so what it receives has to go into
// a global. Each glyph adds eight numbers.
std::vector<float> g_callbackArgs;
void Record(float x0, float y0, float x1, float y1, float uA, float vA, float uB, float vB) {
  g_callbackArgs.insert(g_callbackArgs.end(), {x0, y0, x1, y1, uA, vA, uB, vB});
}

TEST_F(Text2DTest, AGlyphCallbackDrawsInsteadUntilTheDefaultIsGiven) {
  qlxText2D text(&f.font);
  g_callbackArgs.clear();
  text.SetGlyphRenderCallback(&Record);
  text.RenderImmediate("a", mlVector2D(2, 50), 0.0f);
  // The callback gets positions in input units, before the pixel mapping: the top is 50 and the
  // bottom 50 - 8 = 42.
  EXPECT_EQ((std::vector<float>{2, 50, 7, 42, 0, 0.25f, 5.0f / 128.0f, 0.75f}), g_callbackArgs);
  EXPECT_TRUE(device.primitives.empty());
  text.SetGlyphRenderCallback(&qlxText2D::DefaultGlyphRenderCallback);
  text.RenderImmediate("a", mlVector2D(2, 50), 0.0f);
  EXPECT_EQ(1u, Sprites().size());
  // Still the eight numbers of the first call, so Record was not called again.
  EXPECT_EQ(8u, g_callbackArgs.size());
}

TEST_F(Text2DTest, UnitsToPixelsAndTheContextRectangle) {
  qlxText2D text(&f.font);
  text.GetLength("a", nullptr);  // the font's texture current
  mlVector2D px;
  // Scales by the size of the current texture, 0.5 * 128 = 64 and 0.25 * 16 = 4, which is why a
  // text is measured first.
  text.UnitToPixel(&px, mlVector2D(0.5f, 0.25f));
  EXPECT_EQ(mlVector2D(64, 4), px);
  qlxText2DContext c;
  EXPECT_EQ(640.0f, c.m_width);
  EXPECT_EQ(480.0f, c.m_height);
  // Has to be set before Init, which divides by it: left is 10 / 2 = 5, right (10 + 100) / 2 = 55
  // and the width 100 / 2 = 50. The y values keep their size, and bottom is the larger one, 20 +
  // 50 = 70.
  c.m_unitX = 2.0f;
  c.Init(10, 20, 100, 50);
  EXPECT_EQ(5.0f, c.m_left);
  EXPECT_EQ(55.0f, c.m_right);
  EXPECT_EQ(70.0f, c.m_bottom);
  EXPECT_EQ(20.0f, c.m_top);
  EXPECT_EQ(50.0f, c.m_width);
}

}  // namespace
