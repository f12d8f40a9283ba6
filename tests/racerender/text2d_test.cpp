// Race text: slanted glyph triangles in both y directions, the persistent
// scale, skipped characters, one extra advance a run of spaces, centring in
// the whole context, overlong words, measuring and glyph callbacks.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/immediate/immediate_device.h"
#include "graphics/ps2/immediate/text_font.h"
#include "racerender/RE_Text2D.h"

namespace {

class ReText2DTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override { qlImmediate::SetDevice(&device); }  // pixels, y up: pixel y = 448 - y
  // The device is a member of the fixture, so the library must let go of it before it is
  // destroyed.
  void TearDown() override { qlImmediate::SetDevice(nullptr); }

  // The input x of each glyph's first corner (two triangles a glyph).
  std::vector<float> Lefts() const {
    // Every second triangle starts a glyph, and its first corner is the one the slant does not
    // move, so its x is the cursor itself.
    std::vector<float> x;
    for (size_t i = 0; i < device.triangles.size(); i += 2) x.push_back(device.triangles[i][0].x);
    return x;
  }
  // The alignment is a bare number so that the case table stays short; by its case names 2 is
  // right, 3 centred and 4 justified. The context's left edge is set here, apart from the position
  // later given to RenderImmediate.
  void Wrap(reText2D& text, int alignment, float left, float width) {
    qlxText2DStyle style;
    style.SetType(qlxText2DStyle::TextStyleType_Wrapped);
    style.SetAlignment(static_cast<qlxText2DStyle::TextStyleAlign>(alignment));
    text.SetStyle(style);
    text.m_context.Init(left, 0, width, 480);
  }
  static void ExpectVertex(const qlScreenVertex& v, float x, float y, float u, float tv) {
    EXPECT_FLOAT_EQ(x, v.x);
    EXPECT_FLOAT_EQ(y, v.y);
    EXPECT_FLOAT_EQ(u, v.u);
    EXPECT_FLOAT_EQ(tv, v.v);
  }

  ImmediateDevice device;
  TextFont f;
};

TEST_F(ReText2DTest, EachGlyphIsTwoTrianglesSlantedByAQuarterOfItsHeight) {
  reText2D text(&f.font);
  qlxText2DStyle style;
  style.SetColor(qlColor(0.0f, 1.0f, 0.0f, 0.5f));
  text.SetStyle(style);
  // y up: the glyph reaches down from the cursor, its foot shifted left.
  text.RenderImmediate("a", mlVector2D(10, 100), 0.0f);
  ASSERT_EQ(2u, device.triangles.size());
  // The glyph is 5 wide in a texture 128 wide.
  const float u1 = 5.0f / 128.0f;
  const std::vector<qlScreenVertex>& t = device.triangles[0];
  // The cursor's y of 100 is pixel 448 - 100 = 348, and the foot is 8 further down at 356. A
  // quarter of 8 is 2, so the foot's corners move from 10 and 15 to 8 and 13.
  ExpectVertex(t[0], 10, 348, 0, 0.25f);   // P
  ExpectVertex(t[1], 13, 356, u1, 0.75f);  // Q: far corner shifted by -2
  ExpectVertex(t[2], 8, 356, 0, 0.75f);    // R
  EXPECT_FLOAT_EQ(t[0].x, device.triangles[1][0].x);
  EXPECT_FLOAT_EQ(t[1].x, device.triangles[1][1].x);
  ExpectVertex(device.triangles[1][2], 15, 348, u1, 0.25f);  // S
  for (const auto& tri : device.triangles)
    for (const qlScreenVertex& v : tri) EXPECT_EQ(0x7F00FF00u, v.colour);
  EXPECT_EQ("4=2", device.states.back());

  // y down: the glyph reaches the other way and leans the other way.
  qlImmediate::SetCustomRange(qlRect2D{0, 448, 640, 0});
  qlImmediate::SetCoordinateRange(qlImmediate::CoordinateMode_Custom, qlImmediate::ViewportMode_Display);
  device.Clear();
  text.RenderImmediate("a", mlVector2D(10, 100), 0.0f);
  // Now y = 100 is pixel 100 and the foot is at 108. The shift has changed sign as well: 15 + 2 =
  // 17 and 10 + 2 = 12.
  ExpectVertex(device.triangles[0][1], 17, 108, u1, 0.75f);
  ExpectVertex(device.triangles[0][2], 12, 108, 0, 0.75f);
}

TEST_F(ReText2DTest, ScaleStaysAndCharactersWithoutGlyphsTakeNoRoom) {
  reText2D text(&f.font);
  // At twice the size an a advances 10, and the # adds nothing, so the second a starts at 10. The
  // scale of 0 in the next call means keep the last one.
  text.RenderImmediate("a#a", mlVector2D(0, 100), 2.0f);
  text.RenderImmediate("a", mlVector2D(0, 100), 0.0f);
  EXPECT_EQ((std::vector<float>{0, 10, 0}), Lefts());
  // Triangles 4 and 5 belong to the third glyph, the one drawn with scale 0.
  EXPECT_FLOAT_EQ(348.0f + 16.0f, device.triangles[4][1].y) << "still twice the height";
  device.Clear();
  mlVector2D extent(5, 5);
  text.RenderImmediate("#%", mlVector2D(0, 100), 0.0f);
  EXPECT_TRUE(device.log.empty()) << "nothing printable: nothing bound or drawn";
  EXPECT_EQ(0.0f, text.GetLength("#%", &extent));
}

// Letters a to d advance 5 and a space 3. Centred, aaaa starts at (640 - 20) / 2 = 310. Justified
// in 57, the 43 wide aaaa bbbb leaves 14, so the b starts at 20 + 3 + 14 = 37. With the cursor at
// 20 the extra is 57 - 43 - 20 = -6, which pulls the b in from 43 to 37.
TEST_F(ReText2DTest, WrappedLayout) {
  const struct Case {
    const char* name;
    int alignment;
    float left, width, startX;
    const char* text;
    std::vector<float> x;
  } cases[] = {
      {"a run of spaces adds the extra once", 4, 0, 57, 0, "aaaa   bbbb", {0, 5, 10, 15, 31, 36, 41, 46}},
      {"a short last line is not stretched", 4, 0, 57, 0, "aaaa bbbb cccc d",
       {0, 5, 10, 15, 37, 42, 47, 52, 0, 5, 10, 15, 20, 23}},
      {"centred in the whole width, not at the position", 3, 0, 640, 200, "aaaa", {310, 315, 320, 325}},
      {"right", 2, 0, 640, 0, "ab", {630, 635}},
      {"an overlong word alone; the next line after its first space", 0, 0, 30, 0, "aaaaaaaa  bb",
       {0, 5, 10, 15, 20, 25, 30, 35, 0, 3, 8}},
      // The race text's own rules, where the library's differ.
      {"the justified extra is the width less the line and the cursor", 4, 20, 57, 20, "aaaa bbbb",
       {20, 25, 30, 35, 37, 42, 47, 52}},
      {"an overlong word after leading spaces starts the next line", 0, 0, 30, 0, "  aaaaaaaa",
       {0, 3, 0, 5, 10, 15, 20, 25, 30, 35}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.Clear();
    // A new object for each case, since scale, style and context stay with it between calls.
    reText2D text(&f.font);
    Wrap(text, c.alignment, c.left, c.width);
    text.RenderImmediate(c.text, mlVector2D(c.startX, 100), 0.0f);
    EXPECT_EQ(c.x, Lefts());
  }
}

TEST_F(ReText2DTest, MeasuringDrawsNothingAndLeavesTheContext) {
  reText2D text(&f.font);
  Wrap(text, 0, 0, 50);
  // Values that layout would be unlikely to leave behind, so a cursor moved by measuring shows.
  text.m_context.m_cursorX = 3;
  text.m_context.m_cursorY = 4;
  mlVector2D extent;
  // The third word does not fit in 50, so there are two lines of 12. The wider one measures 43
  // plus the 3 of the space at the break.
  EXPECT_EQ(46.0f, text.GetLength("aaaa bbbb cccc", &extent));
  EXPECT_EQ(mlVector2D(46, 24), extent);
  EXPECT_EQ(3.0f, text.m_context.m_cursorX);
  EXPECT_EQ(4.0f, text.m_context.m_cursorY);
  EXPECT_TRUE(device.triangles.empty());
  EXPECT_EQ(3.0f, text.GetSpaceWidth());
  reText2D line(&f.font);
  EXPECT_EQ(13.0f, line.GetLength("a b", &extent));
  EXPECT_EQ(mlVector2D(13, 12), extent);
  line.RenderImmediate("ab", mlVector2D(0, 0), 0.0f);
  EXPECT_EQ(4u, device.triangles.size()) << "drawing is on again";
}

// The callback is a plain function with no argument for a context, so what it records has to be
// global, and the test clears it first.
std::vector<float> g_args;
void Record(float xa, float ya, float xb, float yb, float ua, float va, float ub, float vb) {
  g_args.insert(g_args.end(), {xa, ya, xb, yb, ua, va, ub, vb});
}

TEST_F(ReText2DTest, CallbacksAndTheUprightDefault) {
  reText2D text(&f.font);
  g_args.clear();
  text.SetGlyphRenderCallback(&Record);
  text.RenderImmediate("a", mlVector2D(2, 50), 0.0f);
  // The callback gets the upright box in input coordinates, before any slant or change to pixels:
  // 2 + 5 = 7 across and 50 - 8 = 42 down.
  EXPECT_EQ((std::vector<float>{2, 50, 7, 42, 0, 0.25f, 5.0f / 128.0f, 0.75f}), g_args);
  EXPECT_TRUE(device.triangles.empty());
  text.SetGlyphRenderCallback(&reText2D::DefaultGlyphRenderCallback);
  text.RenderImmediate("a", mlVector2D(2, 50), 0.0f);
  EXPECT_EQ(2u, device.triangles.size()) << "the default stores null: slanted triangles";
  // Called directly, the default does draw: one upright rectangle, with y = 2 at pixel 446 and y =
  // 4 at 444. The v values expected are 0 and 0.5, not the 0.5 and 1 passed in.
  reText2D::DefaultGlyphRenderCallback(1, 2, 3, 4, 0.25f, 0.5f, 0.75f, 1.0f);
  ASSERT_EQ(1u, device.rects.size());
  ExpectVertex(device.rects[0][0], 1, 446, 0.25f, 0.0f);
  ExpectVertex(device.rects[0][1], 3, 444, 0.75f, 0.5f);
  EXPECT_EQ(0xFFFFFFFFu, device.rects[0][0].colour);
}

}  // namespace
