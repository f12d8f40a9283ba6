// The in-game screen base: its bands and lines on each display height, the
// title ticker, the instruction line, and the option lists' slider.
#include <algorithm>
#include <cmath>

#include "ingame/UI_ScreenInGame.h"
#include "tests/ui/game_ui_fixture.h"

namespace {

// Drives an in-game screen and the slider renderer through a recording device and compares what
// they report or draw with exact numbers. Each test gets its screen from Screen() or builds one
// itself, then loads, moves in, updates or renders it and reads the positions back. Screen()
// replaces the held screen without unloading it, so a test that builds several must unload each
// one first. Layout heights are measured up from the bottom, device rows down from the top, so
// drawn rows are checked as the display height minus the layout value.
class InGameScreenTest : public GameUiTest {
 protected:
  // The false flag makes the title literal text; the label test further down passes true to have
  // it looked up instead.
  uiScreenInGame* Screen(const std::string& title) {
    m_screen.reset(new uiScreenInGame);
    m_screen->Initialise(nullptr, &m_name);
    m_screen->SetUp(title.c_str(), "ignored", false, true);
    return m_screen.get();
  }
  // Unloading comes before the base teardown so the screen gives up its fonts while the fixture
  // still stands. Some tests have already unloaded by then, so a second UnloadResources must be
  // harmless.
  void TearDown() override {
    if (m_screen) m_screen->UnloadResources();
    m_screen.reset();
    GameUiTest::TearDown();
  }
  // Declared before m_screen, so it is destroyed after the screen that was handed its address.
  zorString m_name = "PauseGP";
  std::unique_ptr<uiScreenInGame> m_screen;
};

TEST_F(InGameScreenTest, BandsAndLinesSitOnTheLayoutLinesOfEachHeight) {
  // 512 keeps the lines of 480, so only its top band grows: 156 rows against 124.
  const struct {
    int height;
    float header, footer;
  } cases[] = {{448, 336, 97}, {480, 356, 117}, {512, 356, 117}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    UseHeight(c.height);
    uiScreenInGame* s = Screen("");
    s->LoadResources();
    EXPECT_EQ(c.header, s->GetHeaderLineY());
    EXPECT_EQ(c.footer, s->GetFooterLineY());
    EXPECT_EQ(float(c.height), s->GetBackgroundTopLeft().y);
    EXPECT_EQ(640.0f, s->GetBackgroundBottomRight().x);
    EXPECT_EQ(0x99000000u, s->GetBackgroundTopLeft().colour);
    m_device.Clear();
    s->Render();
    // Device rows count down from the top.
    const float H = float(c.height);
    ASSERT_EQ(3u, m_device.rects.size());
    // The bands share edges and fill the display. At 448 they cover rows 0 to 112, 112 to 351 and
    // 351 to 448.
    const float bands[3][2] = {{H, c.header}, {c.header, c.footer}, {c.footer, 0}};
    const uint32_t colours[3] = {0x99000000u, 0x19000000u, 0x99000000u};
    for (int i = 0; i < 3; ++i) {
      // Taking the min and max accepts a rectangle whose corners come in either vertical order.
      EXPECT_EQ(H - bands[i][0], std::min(m_device.rects[i].y0, m_device.rects[i].y1)) << i;
      EXPECT_EQ(H - bands[i][1], std::max(m_device.rects[i].y0, m_device.rects[i].y1)) << i;
      EXPECT_EQ(640, std::fabs(m_device.rects[i].x1 - m_device.rects[i].x0)) << i;
      EXPECT_EQ(colours[i], m_device.rectColours[i]) << i;
    }
    ASSERT_EQ(4u, m_device.lines.size());
    // Both second lines fall inside the middle band: at 448 the rows are 112 and 113, then 351 and
    // 350.
    const float ys[4] = {c.header, c.header - 1, c.footer, c.footer + 1};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(H - ys[i], m_device.lines[i].y0) << i;
      EXPECT_EQ(H - ys[i], m_device.lines[i].y1) << i;
    }
    s->UnloadResources();
  }
}

TEST_F(InGameScreenTest, TheTitleRunsLeftAsAnEndlessTickerOfThreeCopies) {
  uiScreenInGame* s = Screen("abcd");  // 20 wide: gaps of 200, period 660
  s->LoadResources();
  // Move-in measures the title at 5 a letter, where loading used 10. The gap stays as loaded: (640
  // - 40) / 3 = 200.
  s->ExecTransition_MoveIn();
  EXPECT_EQ(20.0f, s->GetTitleWidth());
  EXPECT_EQ(200.0f, s->GetTitleGap());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(220.0f * float(i), s->GetTitlePosition(i).x) << i;
    EXPECT_EQ(337.0f, s->GetTitlePosition(i).y) << i;  // the header line + 1
  }
  // 700 updates outlast the 660 period, so each copy wraps at least once: at steps 21, 241 and
  // 461, and the first again at 681.
  for (int step = 1; step <= 700; ++step) {
    s->Update(step % 2 ? 0.5f : 0.0f);  // a pixel an update whatever the time step
    // The copy's right edge is exactly at 0 here, and it has not wrapped yet.
    if (step == 20) EXPECT_EQ(-20.0f, s->GetTitlePosition(0).x);
    if (step == 21) EXPECT_EQ(-21.0f + 660.0f, s->GetTitlePosition(0).x) << "jumps three periods on";
    std::vector<float> xs = {s->GetTitlePosition(0).x, s->GetTitlePosition(1).x, s->GetTitlePosition(2).x};
    // Sorted because a wrapped copy goes to the back: after step 21 the copies stand at 639, 199
    // and 419.
    std::sort(xs.begin(), xs.end());
    ASSERT_EQ(220.0f, xs[1] - xs[0]) << step;
    ASSERT_EQ(220.0f, xs[2] - xs[1]) << step;
  }
  // Every move-in starts the ticker again.
  s->ExecTransition_MoveIn();
  EXPECT_EQ(0.0f, s->GetTitlePosition(0).x);
}

TEST_F(InGameScreenTest, TitleGapsAndTheInstructionLine) {
  uiScreenInGame* empty = Screen("");
  empty->LoadResources();
  // No move-in has run, so this is the loaded spacing: zero width plus a third of the screen.
  EXPECT_FLOAT_EQ(640.0f / 3.0f, empty->GetTitlePosition(1).x);
  EXPECT_FLOAT_EQ(1280.0f / 3.0f, empty->GetTitlePosition(2).x);
  EXPECT_EQ(zorString(), empty->GetInstruction());
  EXPECT_FLOAT_EQ(320.0f, empty->GetInstructionPosition().x);
  EXPECT_FLOAT_EQ(97.0f - 45.0f, empty->GetInstructionPosition().y);
  empty->UnloadResources();
  // Wider than half the screen less 24: no lower bound at load, 16 on move-in.
  uiScreenInGame* wide = Screen(std::string(70, 'a'));
  wide->LoadResources();
  EXPECT_FLOAT_EQ((640.0f - 700.0f) / 3.0f, wide->GetTitleGap());
  // The width drops from 700 to 350, still over 320 - 24 = 296, so the minimum gap applies.
  wide->ExecTransition_MoveIn();
  EXPECT_FLOAT_EQ(16.0f, wide->GetTitleGap());
  EXPECT_FLOAT_EQ(350.0f + 16.0f, wide->GetTitlePosition(1).x);
  wide->UnloadResources();
  // A title from its label; the instruction stays empty.
  m_table.Add("KEY_PAUSE", "pause");
  m_screen.reset(new uiScreenInGame);
  m_screen->SetUp("KEY_PAUSE", "KEY_PAUSE", true, true);
  EXPECT_EQ(zorString("pause"), m_screen->GetTitle());
  EXPECT_EQ(zorString(), m_screen->GetInstruction());
  // This screen never loaded anything; dropping it here makes TearDown skip the unload.
  m_screen.reset();
}

TEST_F(InGameScreenTest, TheFontsAreReleasedOnUnload) {
  uiScreenInGame* s = Screen("abc");
  s->LoadResources();
  EXPECT_EQ(2, FontReferences()) << "instruction and prompts";
  EXPECT_EQ(1, Font20References()) << "title";
  s->UnloadResources();
  EXPECT_EQ(0, FontReferences());
  EXPECT_EQ(0, Font20References());
}

TEST_F(InGameScreenTest, TheSliderKnobFollowsTheValueAndTheFlags) {
  // The tip runs from 18 to 128, that is 18 + 110 * value, so one half gives 73. Only a selected,
  // enabled slider turns white and grows by 3; disabled overrides selected.
  const struct {
    float value;
    bool selected, disabled, inGame;
    float tip;      // the knob's tip, from X
    float raise;    // how far the knob grows up and down
    uint32_t colour;
  } cases[] = {
      {0.0f, false, false, true, 18, 0, 0xFFFFA82Au},   {1.0f, false, false, true, 128, 0, 0xFFFFA82Au},
      {0.5f, true, false, true, 73, 3, 0xFFFFFFFFu},    {0.5f, true, true, true, 73, 0, 0xFFFFA82Au},
      {0.5f, false, false, false, 73, 0, 0xFFEBE798u},
  };
  const float X = 100, Y = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(c.selected) + std::to_string(c.disabled) +
                 std::to_string(c.inGame));
    m_device.Clear();
    RenderSlider(mlVector2D(X, Y), c.value, c.selected, c.disabled, c.inGame);
    // Two hexagons of four triangles, then the knob's two quadrilaterals.
    ASSERT_EQ(12u, m_device.triangles.size());
    EXPECT_EQ(20u, m_device.lines.size());
    EXPECT_EQ(0xFF000000u, m_device.triangles[0].v[0].colour);
    EXPECT_EQ(0xFF808080u, m_device.triangles[4].v[0].colour);
    float right = -1e9f, top = 1e9f, bottom = -1e9f;
    // Triangles 0 to 3 and 4 to 7 are the hexagons, so the knob's extent is gathered from the last
    // four alone.
    for (size_t t = 8; t < 12; ++t)
      for (const qlScreenVertex& v : m_device.triangles[t].v) {
        EXPECT_EQ(c.colour, v.colour);
        right = std::max(right, v.x);
        top = std::min(top, v.y);
        bottom = std::max(bottom, v.y);
      }
    EXPECT_FLOAT_EQ(X + c.tip, right);
    // Rows count down: the knob spans Y + 2 - r to Y + 16 + r.
    EXPECT_FLOAT_EQ(448.0f - (Y + 16 + c.raise), top);
    // With Y at 200 the knob covers rows 232 to 246, or 229 to 249 when raised.
    EXPECT_FLOAT_EQ(448.0f - (Y + 2 - c.raise), bottom);
  }
}

}  // namespace
