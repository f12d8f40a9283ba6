// Pictures as the host GS shows them: a line mid-draw and the fader's second
// layer over a coloured field.
#include "graphics/ps2/QL_ImmediateMode.h"
#include "tests/graphics/ps2/display/display_test_util.h"
#include "ui/UI_ItemLine.h"
#include "ui/UI_ScreenFader.h"

namespace {

using UiPicture = DisplayTest;

TEST_F(UiPicture, LineMidDraw) {
  SelectMode(qlPS2DisplayMode_640x224_NTSC);
  UseScheme(new qlDefaultRenderScheme(128, 64, 32, 24));
  qlImmediate::SetDevice(device);
  uiItemLine line;
  line.SetColours(0xFF20A0FFu, 0xFFFFFFFFu);
  // y counts up from the foot of the 224-line display: near the top of the
  // test's 128 x 64 picture.
  line.SetLine(8, 200, 120, 203, 0, 2, 0.5f);
  line.SetTransition(zdTransition_MoveIn);
  line.Update(1.0f);  // half way: head at x 64, the trail behind it
  const Picture p = Show([&] { line.Render(); });
  qlImmediate::SetDevice(nullptr);
  z8ExpectGolden("line_mid_draw", p.px, p.width, p.height);
}

TEST_F(UiPicture, FaderSecondLayer) {
  SelectMode(qlPS2DisplayMode_640x224_NTSC);
  UseScheme(new qlDefaultRenderScheme(128, 64, 32, 24));
  uiScreenFader fader;
  fader.SetFadeLevel2nd(0.75f);
  fader.SetRectangle2nd(mlVector2D(32, 8), mlVector2D(96, 40));
  const Picture p = Show([&] {
    device->SetRenderState(static_cast<qlRenderState>(8), 0);
    device->RenderRect(V(0, 0, 0xFF40C0FFu), V(128, 64, 0xFF40C0FFu));
    fader.Render();  // the first layer is off
    fader.Render2nd();
  });
  z8ExpectGolden("fader_second_layer", p.px, p.width, p.height);
}

}  // namespace
