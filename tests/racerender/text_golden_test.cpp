// The race text's slanted glyphs as the console device and the host GS
// show them: the golden paragraph of the library text, left aligned.
#include "graphics/ps2/display/display_test_util.h"
#include "graphics/ps2/immediate/built_font.h"
#include "graphics/ps2/immediate/immediate_golden.h"
#include "racerender/RE_Text2D.h"

namespace {

class RaceTextGolden : public DisplayTest {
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
};

TEST_F(RaceTextGolden, SlantedParagraphInTheInterfaceFont) {
  BuiltFont built;
  built.Build("univ14");
  const Picture p = Show([&] {
    device->SetRenderState(static_cast<qlRenderState>(8), 2);
    reText2D text(&built.font);
    text.SetStyle(GoldenParagraphStyle(qlxText2DStyle::TextStyleAlign_Left));
    text.m_context.Init(4, 0, 120, 64);
    text.RenderImmediate(c_goldenParagraph, mlVector2D(4, 62), 0.0f);
  });
  int lit = 0;
  for (uint32_t c : p.px) lit += (c & 0xFFFFFFu) != 0;
  EXPECT_GT(lit, 400) << "text drawn";
  z8ExpectGolden("race_text", p.px, p.width, p.height);
}

}  // namespace
