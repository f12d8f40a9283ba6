// The pit HUD's drawing on a recording device: the gauge's bars, gradient,
// target and help texts where the layout puts them for each view, the split
// time's colour and pulse, the pit time's growth, and what draws nothing.
#include <cmath>

#include "race/flow/GX_PitHUD.h"
#include "view/hud/hud_fixture.h"

namespace {

class PitHudDraw : public HudWorld {
 protected:
  void SetUp() override {
    HudWorld::SetUp();
    m_hud = MakeHud();
    m_pit.reset(new gxPitHUD(0));
    m_hud->AddComponent(2, m_pit.get(), gxHudLocale_Centre, gxHudLocale_Centre, mlVector2D(0.0f, 0.0f), -1);
    m_pit->m_position = mlVector2D(320.0f, 224.0f);
    m_pit->SetVisible(true);
  }
  void TearDown() override {
    m_hud->RemoveComponent(m_pit.get());
    m_pit.reset();
    HudWorld::TearDown();
  }
  // The rectangles drawn with a colour, in order.
  std::vector<HudRect> RectsOf(uint32_t colour) const {
    std::vector<HudRect> out;
    for (const HudRect& r : m_device.rects)
      if (r.a.colour == colour) out.push_back(r);
    return out;
  }
  float SizeOf(const std::string& text) const {
    const HudDrawn* d = FindDrawn(text);
    return d ? d->size : -1.0f;
  }
  gxHeadsUpDisplay* m_hud = nullptr;
  std::unique_ptr<gxPitHUD> m_pit;
};

void ExpectPitHudRect(const HudRect& r, float x0, float y0, float x1, float y1) {
  EXPECT_FLOAT_EQ(x0, r.a.x);
  EXPECT_FLOAT_EQ(y0, r.a.y);
  EXPECT_FLOAT_EQ(x1, r.b.x);
  EXPECT_FLOAT_EQ(y1, r.b.y);
}

TEST_F(PitHudDraw, GaugeBarsTargetAndHelpFollowTheLayoutOfEachView) {
  struct Case {
    int view, help;
    float barY, timingY, helpY;
    const char* text;
  } cases[] = {{0, 0, 244.0f, 204.0f, 154.0f, "KEY_PSPG_HOLD_ACC"},
               {1, 1, 499.0f, 459.0f, 424.0f, "KEY_PSPG_HIT_ACC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    m_hud->RemoveComponent(m_pit.get());
    m_pit.reset(new gxPitHUD(c.view));
    m_pit->m_position = mlVector2D(320.0f, 224.0f);
    m_pit->SetVisible(true);
    m_pit->SetPower(0.5f);
    m_pit->SetPressure(0.25f);
    m_pit->SetTargetPosition(0.75f);
    m_pit->SetHelpStep(c.help);
    ClearDrawn();
    m_pit->Render();
    // The charged power in red, bright only while it is being charged.
    const std::vector<HudRect> red = RectsOf(c.help == 0 ? 0xFFFF0000u : 0x3FFF0000u);
    ASSERT_EQ(1u, red.size());
    ExpectPitHudRect(red[0], 230.0f, c.barY, 330.0f, c.barY + 32.0f);
    // The falling pressure in green, bright only while it is to be hit.
    const std::vector<HudRect> green = RectsOf(c.help == 1 ? 0xFF00FF00u : 0x3F00FF00u);
    ASSERT_EQ(1u, green.size());
    ExpectPitHudRect(green[0], 230.0f, c.timingY, 280.0f, c.timingY + 32.0f);
    // Both bars framed 2 units outside their full width.
    const std::vector<HudRect> white = RectsOf(0xFFFFFFFFu);
    ASSERT_EQ(8u, white.size());
    ExpectPitHudRect(white[0], 228.0f, c.barY - 2.0f, 432.0f, c.barY);
    ExpectPitHudRect(white[4], 228.0f, c.timingY - 2.0f, 432.0f, c.timingY);
    // The target box: 10 wide, bar height + 4 high, centred on 3/4 of the bar.
    const std::vector<HudRect> yellow = RectsOf(0xFFFFFF00u);
    ASSERT_EQ(4u, yellow.size());
    ExpectPitHudRect(yellow[0], 375.0f, c.timingY - 2.0f, 385.0f, c.timingY);
    ExpectPitHudRect(yellow[1], 375.0f, c.timingY + 32.0f, 385.0f, c.timingY + 34.0f);
    // The gradient: red, yellow, green, yellow, red at quarters of the bar.
    ASSERT_EQ(8u, m_device.triangles.size());
    const uint32_t alpha = c.help == 1 ? 0xFF000000u : 0x3F000000u;
    const uint32_t want[5] = {0xFF0000u, 0xFFFF00u, 0x00FF00u, 0xFFFF00u, 0xFF0000u};
    for (int col = 0; col < 4; ++col) {
      const HudTriangle& t = m_device.triangles[size_t(2 * col)];
      EXPECT_FLOAT_EQ(230.0f + 50.0f * float(col), t.v[0].x);
      EXPECT_FLOAT_EQ(c.timingY, t.v[0].y);
      EXPECT_FLOAT_EQ(c.timingY + 32.0f, t.v[1].y);
      EXPECT_FLOAT_EQ(230.0f + 50.0f * float(col + 1), t.v[2].x);
      EXPECT_EQ(alpha | want[col], t.v[0].colour);
      EXPECT_EQ(alpha | want[col + 1], t.v[2].colour);
    }
    // One help text at size 1, its top 7 units above its line.
    ASSERT_EQ(1u, Drawn().size());
    EXPECT_EQ(c.text, Drawn()[0].text);
    EXPECT_FLOAT_EQ(c.helpY - 7.0f, Drawn()[0].y);
    EXPECT_FLOAT_EQ(1.0f, Drawn()[0].size);
  }
}

TEST_F(PitHudDraw, GaugeDrawsWithStates24And4OffBlendingOnAndPutsThemBack) {
  // What the device held whenever a bar or the gradient was drawn.
  struct StateDevice : HudDevice {
    std::vector<std::string> seen;
    void Note() {
      seen.push_back(std::to_string(states[24]) + std::to_string(states[8]) + std::to_string(states[4]));
    }
    void RenderRect(const qlScreenVertex& a, const qlScreenVertex& b) override {
      Note();
      HudDevice::RenderRect(a, b);
    }
    void RenderTriangle2D(const qlScreenVertex& a, const qlScreenVertex& b, const qlScreenVertex& c) override {
      Note();
      HudDevice::RenderTriangle2D(a, b, c);
    }
  } device;
  qlImmediate::SetDevice(&device);
  device.states[24] = 3;
  device.states[4] = 2;
  device.states[8] = 0;  // left opaque by the texture choice
  m_pit->Render();
  ASSERT_EQ(22u, device.seen.size());  // 2 fills, 8 frame strips, 8 triangles, 4 target strips
  for (const std::string& s : device.seen) EXPECT_EQ("020", s);
  EXPECT_EQ(3, device.states[24]);
  EXPECT_EQ(2, device.states[4]);
  qlImmediate::SetDevice(&m_device);
}

TEST_F(PitHudDraw, SplitTimeIsGreenUpToZeroAndPulsesFromTheResult) {
  struct Case {
    float split;
    bool green;
    const char* text;
  } cases[] = {{0.0f, true, "+0.000 KEY_SEC"}, {0.001f, false, "+0.001 KEY_SEC"}, {-1.25f, true, "-1.250 KEY_SEC"}};
  const qlColor style = gxHudFont(0).GetStyle().GetColor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m_pit->Reset();
    m_pit->SetSplitTime(c.split);
    m_pit->SetRenderMode(gxPitHUD::RenderMode_GaugeResult);
    m_pit->SetHelpStep(2);
    ClearDrawn();
    m_pit->Render();
    EXPECT_EQ(gxPitHUD::RenderMode_GaugeShown, m_pit->GetRenderMode());
    const HudDrawn* d = FindDrawn(c.text);
    ASSERT_NE(nullptr, d);
    EXPECT_FLOAT_EQ(c.green ? 1.0f : 0.0f, d->colour.g);
    EXPECT_FLOAT_EQ(c.green ? 0.0f : 1.0f, d->colour.r);
    EXPECT_FLOAT_EQ(1.0f, d->size);  // the pulse starts at nothing
    EXPECT_FLOAT_EQ(194.0f - 7.0f, d->y);
  }
  // The style's colour is the manager's again.
  const qlColor after = gxHudFont(0).GetStyle().GetColor();
  EXPECT_TRUE(after.r == style.r && after.g == style.g && after.b == style.b && after.a == style.a);
  // Half a second on: 1 + sin(0.5) sin(1.5 pi).
  m_pit->Update(0.5f);
  ClearDrawn();
  m_pit->Render();
  EXPECT_NEAR(1.0f - std::sin(0.5f), SizeOf("-1.250 KEY_SEC"), 1e-5f);
  // Gone 2.5 s after the result.
  m_pit->Update(2.01f);
  ClearDrawn();
  m_pit->Render();
  EXPECT_EQ(nullptr, FindDrawn("-1.250 KEY_SEC"));
  EXPECT_FALSE(m_pit->IsSplitTimeShown());
}

TEST_F(PitHudDraw, FinalPitTimeGrowsForNineFramesThenShrinksToHalf) {
  m_pit->SetPitTime(7.5f);
  m_pit->SetRenderMode(gxPitHUD::RenderMode_FinalPitTime);
  float growth = 0.0f, t = 0.0f;
  for (int frame = 1; frame <= 200; ++frame) {
    ClearDrawn();
    m_pit->Render();
    t += 0.1f;
    growth = t < 1.0f ? std::min(growth + 1.8f * t * t, 4.0f) : std::max(growth - 0.02f, 0.5f);
    SCOPED_TRACE(frame);
    ASSERT_NEAR(growth, m_pit->GetTextGrowth(), 1e-4f);
    ASSERT_NEAR(2.0f + growth, SizeOf(" 7.500 KEY_SEC"), 1e-4f);
    if (frame == 9) {
      EXPECT_FLOAT_EQ(4.0f, m_pit->GetTextGrowth());
    }
  }
  EXPECT_NEAR(0.5f, m_pit->GetTextGrowth(), 1e-6f);
  // The running pit time drops the growth.
  m_pit->SetRenderMode(gxPitHUD::RenderMode_PitTime);
  ClearDrawn();
  m_pit->Render();
  EXPECT_FLOAT_EQ(2.0f, SizeOf(" 7.500 KEY_SEC"));
  EXPECT_TRUE(m_device.rects.empty());
}

TEST_F(PitHudDraw, HiddenOrUnknownModeDrawsNothing) {
  for (int mode : {5, 6, -1}) {
    m_pit->SetRenderMode(gxPitHUD::RenderMode(mode));
    ClearDrawn();
    m_pit->Render();
    EXPECT_TRUE(Drawn().empty() && m_device.rects.empty() && m_device.triangles.empty()) << mode;
  }
  m_pit->SetRenderMode(gxPitHUD::RenderMode_Gauge);
  m_pit->SetVisible(false);
  ClearDrawn();
  m_pit->Render();
  EXPECT_TRUE(Drawn().empty() && m_device.rects.empty() && m_device.triangles.empty());
}

}  // namespace
