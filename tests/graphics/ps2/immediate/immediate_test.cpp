// 2D immediate drawing: the coordinate mappings of every mode, the blend
// table, the polygon fan, lines, images, textures and viewports, and the
// fatal error of drawing without a device.
#include <gtest/gtest.h>

#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/immediate/immediate_device.h"
#include "tests/z8_fatal.h"

namespace {

// qlImmediate keeps its device, mapping, line colour and custom range in static state, so each
// test installs its own device and TearDown undoes what would carry over into the next test.
class ImmediateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four different numbers, so a mapping that swaps an offset with a size, or x with y, gives a
    // wrong result.
    device.viewport.x = 10;
    device.viewport.y = 20;
    device.viewport.width = 100;
    device.viewport.height = 50;
    qlImmediate::SetDevice(&device);
  }
  void TearDown() override {
    // The device is a member and dies with the fixture, so the static pointer to it has to go
    // first.
    qlImmediate::SetDevice(nullptr);
    // Back to the values the program starts with.
    qlImmediate::SetLineColor(qlColor(1.0f, 1.0f, 1.0f, 1.0f));
    qlImmediate::SetCustomRange(qlRect2D{0.0f, 0.0f, 1.0f, 1.0f});
  }

  // Where an input point lands, through the rectangle call.
  void ExpectMaps(float x, float y, float px, float py) {
    // Leaves the rectangle drawn next as the only one recorded, which the size check relies on.
    device.Clear();
    qlImmediate::RenderRect(ScreenVertex(x, y), ScreenVertex(x, y));
    ASSERT_EQ(1u, device.rects.size());
    EXPECT_FLOAT_EQ(px, device.rects[0][0].x) << "input " << x << ", " << y;
    EXPECT_FLOAT_EQ(py, device.rects[0][0].y) << "input " << x << ", " << y;
  }

  ImmediateDevice device;
};

TEST_F(ImmediateTest, CoordinateRangesMapTheirCornersOntoTheTarget) {
  using I = qlImmediate;
  // The modes are plain integers so that the table can also hold 7 and 9, which are unknown modes.
  // Device y runs down while input y runs up: unit (0.5, 0.25) on the 640 x 448 display gives x =
  // 0.5 * 640 = 320 and y = 448 - 0.25 * 448 = 336.
  struct Case {
    int coordinate, viewport;
    float x, y, px, py;
  } cases[] = {
      // Pixels of the 640 x 448 display, y up.
      {0, 0, 0, 0, 0, 448},
      {0, 0, 640, 448, 640, 0},
      {1, 0, 0, 0, 0, 448},
      {1, 0, 1, 1, 640, 0},
      {1, 0, 0.5f, 0.25f, 320, 336},
      // The viewport (10, 20, 100, 50).
      {2, 1, -1, -1, 10, 70},
      {2, 1, 1, 1, 110, 20},
      {0, 1, 0, 0, 10, 70},
      {0, 1, 100, 50, 110, 20},
      // Unknown modes collapse the mapping.
      {0, 7, 33, 44, 0, 0},
      {1, 7, 0.5f, 0.5f, 0, 0},
      {9, 0, 33, 44, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "modes " << c.coordinate << ", " << c.viewport);
    I::SetCoordinateRange(static_cast<I::CoordinateMode>(c.coordinate), static_cast<I::ViewportMode>(c.viewport));
    ExpectMaps(c.x, c.y, c.px, c.py);
  }
  float sx, sy, ox, oy;
  // The mapping is scale * input + offset. Over the viewport (10, 20, 100, 50), x = 50 * x + 60
  // takes -1 to 10 and 1 to 110, and y = -25 * y + 45 takes -1 to 70 and 1 to 20.
  I::SetCoordinateRange(I::CoordinateMode_Signed, I::ViewportMode_Viewport);
  I::GetCoordinateMapping(&sx, &sy, &ox, &oy);
  EXPECT_FLOAT_EQ(50.0f, sx);
  EXPECT_FLOAT_EQ(-25.0f, sy);
  EXPECT_FLOAT_EQ(60.0f, ox);
  EXPECT_FLOAT_EQ(45.0f, oy);
}

TEST_F(ImmediateTest, CustomRangeTakesEffectAtTheNextCallAndADegenerateAxisCollapses) {
  using I = qlImmediate;
  // Only stores the range. The scale and offset are worked out in SetCoordinateRange, so the old
  // mapping stays in use until that is called.
  I::SetCustomRange(qlRect2D{0.0f, 0.0f, 4.0f, 2.0f});
  ExpectMaps(640, 448, 640, 0);  // still pixels of the display
  I::SetCoordinateRange(I::CoordinateMode_Custom, I::ViewportMode_Viewport);
  ExpectMaps(4, 2, 110, 20);
  // The middle of the 4 x 2 range lands in the middle of the viewport: 10 + 100 / 2 = 60 and 20 +
  // 50 / 2 = 45.
  ExpectMaps(2, 1, 60, 45);
  // The range runs from 3 to 3 in x and has no width to divide by. Input x then lands on 0, not on
  // the viewport's left edge at 10, while y still maps from 70 up to 20.
  I::SetCustomRange(qlRect2D{3.0f, 0.0f, 3.0f, 1.0f});
  I::SetCoordinateRange(I::CoordinateMode_Custom, I::ViewportMode_Viewport);
  ExpectMaps(3, 1, 0, 20);
  ExpectMaps(99, 0, 0, 70);
  // The mapping keeps the display mode it was made with.
  device.mode.width = 320;
  I::SetCoordinateRange(I::CoordinateMode_Unit, I::ViewportMode_Display);
  device.mode.width = 1000;
  ExpectMaps(1, 1, 320, 0);
  // A new device starts again from pixels of its display.
  I::SetDevice(&device);
  // The mode is 1000 wide by now, so SetDevice has read it again and replaced the unit mapping
  // made at 320.
  ExpectMaps(1000, 0, 1000, 448);
}

TEST_F(ImmediateTest, BlendModesSetPixelThenTextureBlend) {
  const struct Case {
    int mode;
    // Expected entries as state=value, in the order of the calls. Modes 5 and -1 are outside the
    // table and must leave both states untouched.
    std::vector<std::string> states;
  } cases[] = {{0, {"8=0", "4=0"}}, {1, {"8=2", "4=2"}}, {2, {"8=4", "4=0"}}, {3, {"8=5", "4=0"}},
               {4, {"8=3", "4=0"}}, {5, {}},           {-1, {}}};
  for (const Case& c : cases) {
    device.Clear();
    qlImmediate::SetBlendMode(static_cast<qlImmediate::BlendMode>(c.mode));
    EXPECT_EQ(c.states, device.states) << "mode " << c.mode;
  }
}

TEST_F(ImmediateTest, PolygonIsAFanAroundItsLastVertex) {
  qlScreenVertex v[5];
  // The low byte of the colour carries the vertex's index, so the corners of a recorded triangle
  // can be read back as indices.
  for (int i = 0; i < 5; ++i) v[i] = ScreenVertex(float(i), 0.0f, 0xFF000000u | uint32_t(i), float(i), 0.5f);
  const auto corners = [&](size_t t) {
    std::vector<int> c;
    for (const qlScreenVertex& s : device.triangles[t]) c.push_back(int(s.colour & 0xFF));
    return c;
  };
  qlImmediate::RenderPolygon(v, 5);
  ASSERT_EQ(3u, device.triangles.size());
  // Triangle t joins vertices t, t + 1 and the last one, so n vertices give n - 2 triangles, here
  // three from five.
  EXPECT_EQ((std::vector<int>{0, 1, 4}), corners(0));
  EXPECT_EQ((std::vector<int>{1, 2, 4}), corners(1));
  EXPECT_EQ((std::vector<int>{2, 3, 4}), corners(2));
  EXPECT_FLOAT_EQ(448.0f, device.triangles[1][2].y) << "positions mapped";
  EXPECT_EQ(4.0f, device.triangles[1][2].u) << "texture coordinates unchanged";
  // Fewer than three vertices make no triangle, and a negative count must not start the loop.
  for (int n : {2, 0, -3}) {
    device.Clear();
    qlImmediate::RenderPolygon(v, n);
    EXPECT_TRUE(device.triangles.empty()) << n;
  }
  device.Clear();
  qlImmediate::RenderTriangle(v[0], v[1], v[2]);
  ASSERT_EQ(1u, device.triangles.size());
  // Pixel mapping on the display keeps x as it is and turns y = 0 into 448.
  EXPECT_FLOAT_EQ(1.0f, device.triangles[0][1].x);
  EXPECT_FLOAT_EQ(448.0f, device.triangles[0][1].y);
}

TEST_F(ImmediateTest, LinesCarryTheLineColourUnclampedAndFixedTextureCoordinates) {
  qlImmediate::RenderLine(1, 2, 3, 4);
  ASSERT_EQ(1u, device.lines.size());
  EXPECT_EQ(0xFFFFFFFFu, device.lines[0][0].colour) << "white at start";
  qlImmediate::SetLineColor(qlColor(0.5f, 1.5f, 0.0f, 1.0f));
  qlImmediate::RenderLine(1, 2, 3, 4);
  const std::vector<qlScreenVertex>& l = device.lines[1];
  // Channels are cut to whole numbers, not rounded: 0.5 * 255 = 127.5 gives 7F, and 382 is 17E in
  // hexadecimal, which leaves 7E for green.
  EXPECT_EQ(0xFF7F7E00u, l[0].colour) << "1.5 * 255 = 382 keeps its low byte";
  EXPECT_EQ(l[0].colour, l[1].colour);
  EXPECT_EQ(0.0f, l[0].u);
  EXPECT_EQ(0.0f, l[0].v);
  EXPECT_EQ(1.0f, l[1].u);
  EXPECT_EQ(0.0f, l[1].v);
  EXPECT_FLOAT_EQ(3.0f, l[1].x);
  EXPECT_FLOAT_EQ(444.0f, l[1].y);
}

TEST_F(ImmediateTest, ImagesTakeTheMaterialColourOrWhite) {
  qlImmediate::RenderImage(1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f);
  // From here GetMaterial returns the stored material, so the second image takes the other path.
  // Both images stay recorded, as nothing is cleared between them.
  device.keepsMaterial = true;
  qlImmediate::SetMaterial(qlMaterial(qlColor(1.0f, 0.0f, 0.5f, 0.25f), 0));
  qlImmediate::RenderImage(1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f);
  ASSERT_EQ(2u, device.rects.size());
  EXPECT_EQ(0xFFFFFFFFu, device.rects[0][0].colour) << "no material kept: white";
  EXPECT_EQ(0xFFFFFFFFu, device.rects[0][1].colour);
  // Alpha 0.25 * 255 = 63.75 is cut to 3F, red is FF, green 00, and blue 0.5 * 255 = 127.5 is cut
  // to 7F.
  EXPECT_EQ(0x3FFF007Fu, device.rects[1][0].colour);
  const std::vector<qlScreenVertex>& r = device.rects[0];
  EXPECT_FLOAT_EQ(1.0f, r[0].x);
  EXPECT_FLOAT_EQ(446.0f, r[0].y);
  EXPECT_FLOAT_EQ(0.1f, r[0].u);
  EXPECT_FLOAT_EQ(0.2f, r[0].v);
  EXPECT_FLOAT_EQ(3.0f, r[1].x);
  EXPECT_FLOAT_EQ(0.3f, r[1].u);
  EXPECT_FLOAT_EQ(0.4f, r[1].v);
}

TEST_F(ImmediateTest, TextureSetsStageZeroThenTheDefaultBlendAndViewportsTruncate) {
  qlImmediate::SetTexture(nullptr);
  // Setting a texture also puts state 8 back to 0, so a caller that wants another blend has to set
  // it after the texture.
  EXPECT_EQ((std::vector<std::string>{"texture0=null", "8=0"}), device.log);
  // The rectangle is given by its corners, not by a size. The width is 110.9 - 10.7 = 100.2, cut
  // to 100, and the height 70.5 - 20.2 = 50.3, cut to 50.
  qlViewport view(qlDeviceRect(10.7f, 20.2f, 110.9f, 70.5f));
  qlImmediate::SetViewport(view);
  EXPECT_EQ(10, device.viewport.x);
  EXPECT_EQ(20, device.viewport.y);
  EXPECT_EQ(100, device.viewport.width);
  EXPECT_EQ(50, device.viewport.height);
  EXPECT_EQ(0, device.viewport.depthLayer);
  EXPECT_EQ(0.0f, device.viewport.minimumDepth);
  EXPECT_EQ(1.0f, device.viewport.maximumDepth);
}

// Uses no fixture, so no device is installed. Setting a blend mode or a coordinate range needs a
// device just as drawing does, which fixes the order: SetDevice comes first.
TEST(ImmediateNoDevice, DrawingBeforeSetDeviceIsFatal) {
  qlImmediate::SetDevice(nullptr);
  EXPECT_FATAL(qlImmediate::RenderLine(0, 0, 1, 1), "qlImmediate -- no render device");
  EXPECT_FATAL(qlImmediate::SetBlendMode(qlImmediate::BlendMode_Opaque), "no render device");
  EXPECT_FATAL(qlImmediate::SetCoordinateRange(qlImmediate::CoordinateMode_Unit, qlImmediate::ViewportMode_Display),
               "no render device");
}

}  // namespace
