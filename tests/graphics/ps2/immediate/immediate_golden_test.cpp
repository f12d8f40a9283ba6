// Pictures through the console device and the host GS: wrapped paragraphs
// in the built interface font, left, centred and justified, and wireframe
// shapes through the device's line programs.
#include <cmath>

#include "graphics/ps2/QLX_Text2D.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_ImmediateMode3D.h"
#include "graphics/ps2/display/display_test_util.h"
#include "graphics/ps2/immediate/built_font.h"
#include "graphics/ps2/immediate/immediate_golden.h"

namespace {

class ImmediateGolden : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    SelectMode(qlPS2DisplayMode_640x224_NTSC);
    // 16 bits a pixel, as the device's own default scheme: z8tool render
    // draws the same pictures.
    UseScheme(new qlDefaultRenderScheme(128, 64, 16, 24));
    ImmediateGoldenMapping(device);
  }
  void TearDown() override {
    qlImmediate::SetDevice(nullptr);
    DisplayTest::TearDown();
  }
  // Lit pixels in a column range, over rows y0 to y1.
  static int Lit(const Picture& p, int x0, int x1, int y0 = 0, int y1 = 64) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += (p.At(x, y) & 0xFFFFFFu) != 0;
    return n;
  }
};

TEST_F(ImmediateGolden, WrappedParagraphsInTheInterfaceFont) {
  BuiltFont built;
  built.Build("univ14");
  const struct Case {
    const char* golden;
    qlxText2DStyle::TextStyleAlign alignment;
  } cases[] = {{"text_left", qlxText2DStyle::TextStyleAlign_Left},
               {"text_centred", qlxText2DStyle::TextStyleAlign_Centred},
               {"text_justified", qlxText2DStyle::TextStyleAlign_Justified}};
  int lastLineStart[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.golden);
    const Picture p = Show([&] {
      device->SetRenderState(static_cast<qlRenderState>(8), 2);
      DrawGoldenParagraph(&built.font, c.alignment);
    });
    EXPECT_GT(Lit(p, 0, 128), 400) << "text drawn";
    lastLineStart[i] = 128;
    for (int x = 0; x < 128 && lastLineStart[i] == 128; ++x)
      if (Lit(p, x, x + 1, 50, 64)) lastLineStart[i] = x;
    z8ExpectGolden(c.golden, p.px, p.width, p.height);
  }
  EXPECT_LT(lastLineStart[0] + 20, lastLineStart[1]) << "the short last line centred";
  EXPECT_EQ(lastLineStart[0], lastLineStart[2]) << "the short last line not stretched";
}

TEST_F(ImmediateGolden, WireframeSphereBoxAndCylinder) {
  const Picture p = Show([&] { DrawGoldenWireframes(device); });
  EXPECT_GT(Lit(p, 0, 42), 60) << "sphere";
  EXPECT_GT(Lit(p, 43, 85), 60) << "box";
  EXPECT_GT(Lit(p, 86, 128), 60) << "cylinder";
  z8ExpectGolden("wireframes", p.px, p.width, p.height);
}

}  // namespace
