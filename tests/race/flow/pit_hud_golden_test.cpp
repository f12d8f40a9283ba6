// The pit HUD's gauge through the console device and the host GS, in a
// 256 x 128 frame over the pit lane's asphalt: the charged power dimmed,
// the timing bar bright over its red-yellow-green gradient, the target box.
#include "graphics/ps2/display/display_test_util.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/scene/QL_Viewport.h"
#include "race/flow/GX_PitHUD.h"

namespace {

class PitHudGolden : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    SelectMode(qlPS2DisplayMode_640x224_NTSC);
    UseScheme(new qlDefaultRenderScheme(256, 128, 16, 24));
    qlImmediate::SetDevice(device);
  }
  void TearDown() override {
    qlImmediate::SetDevice(nullptr);
    DisplayTest::TearDown();
  }
  static void Asphalt() {
    qlImmediate::SetTexture(nullptr);
    qlImmediate::SetBlendMode(qlImmediate::BlendMode_Opaque);
    qlImmediate::SetViewport(qlViewport(qlDeviceRect(0, 0, 256, 128)));
    qlImmediate::SetCoordinateRange(qlImmediate::CoordinateMode_Pixels, qlImmediate::ViewportMode_Viewport);
    const uint32_t grey = 0xFF3C3C42u, line = 0xFFE0E0E0u;
    qlImmediate::RenderTriangle(V(0, 0, grey), V(256, 0, grey), V(0, 128, grey));
    qlImmediate::RenderTriangle(V(256, 0, grey), V(256, 128, grey), V(0, 128, grey));
    // The pit lane's white line under the bars.
    qlImmediate::RenderTriangle(V(0, 60, line), V(256, 60, line), V(0, 64, line));
    qlImmediate::RenderTriangle(V(256, 60, line), V(256, 64, line), V(0, 64, line));
  }
};

TEST_F(PitHudGolden, GaugeWhileThePressureFalls) {
  gxPitHUD hud(0);
  hud.m_position = mlVector2D(118.0f, 48.0f);
  hud.SetVisible(true);
  hud.SetPower(0.8f);
  hud.SetPressure(0.4f);
  hud.SetHelpStep(1);
  const Picture p = Show([&] {
    Asphalt();
    hud.Render();
  });
  ASSERT_EQ(256, p.width);
  ASSERT_EQ(128, p.height);
  // The timing bar's fill (left), the gradient's bright green in the middle
  // and red at the right end; the target's yellow at the centre column.
  const uint32_t fill = p.At(40, 40) & 0xFFFFFFu, middle = p.At(120, 40) & 0xFFFFFFu, end = p.At(226, 40) & 0xFFFFFFu;
  EXPECT_GT((fill >> 8) & 0xFF, 0xC0u) << std::hex << fill;
  EXPECT_LT(fill & 0xFF, 0x40u) << std::hex << fill;
  EXPECT_GT((end >> 0) & 0xFF, 0xC0u) << std::hex << end;  // red in the low byte
  EXPECT_NE(middle, end);
  // The power bar below at a quarter: a dark red over the asphalt.
  const uint32_t power = p.At(100, 85) & 0xFFFFFFu;
  EXPECT_GT(power & 0xFF, 0x50u) << std::hex << power;
  EXPECT_LT(power & 0xFF, 0x90u) << std::hex << power;
  z8ExpectGolden("pit_hud_gauge", p.px, p.width, p.height);
}

}  // namespace
