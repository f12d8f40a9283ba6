// The fader's quad as the host GS shows it.
#include "game/RE_ScreenFader.h"
#include "tests/graphics/ps2/display/display_test_util.h"

namespace {

using Display = DisplayTest;

TEST_F(Display, FaderAtHalfOverARectangle) {
  SelectMode(qlPS2DisplayMode_640x224_NTSC);
  UseScheme(new qlDefaultRenderScheme(128, 64, 32, 24));
  reScreenFader fader;
  fader.SetFadeLevel(0.5f);
  fader.SetRectangle(mlVector2D(0.25f, 0.0f), mlVector2D(1.0f, 0.75f));
  const Picture p = Show([&] {
    device->SetRenderState(static_cast<qlRenderState>(8), 0);
    device->RenderRect(V(16, 16, 0xFFFFC040u), V(112, 48, 0xFFFFC040u));
    fader.Render();
  });
  z8ExpectGolden("fader_half", p.px, p.width, p.height);
}

}  // namespace
