// The layout rows, the line item's states and drawing, and the UI fader.
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/text/recording_device.h"
#include "tests/ui/ui_fixture.h"
#include "ui/UI_ItemLine.h"
#include "ui/UI_Layouts.h"
#include "ui/UI_ScreenFader.h"

namespace {

// Rows are not scaled by the height: row 0 is at 460 for both 480 and 512, but at 408 for 448. Row
// 6 is the display height itself.
TEST(Layouts, RowsFollowTheDisplayHeight) {
  RecordingDevice device;
  struct Case {
    int height, row;
    float y;
  } cases[] = {{448, 0, 408}, {480, 0, 460}, {512, 0, 460}, {448, 10, 57}, {512, 10, 77}, {448, 6, 448}, {512, 6, 512}};
  for (const Case& c : cases) {
    device.mode.height = c.height;
    EXPECT_EQ(c.y, uiLayouts::GetYPoint(c.row)) << c.height << " " << c.row;
  }
  EXPECT_EQ(640.0f, uiLayouts::GetXPoint(3));
}

// The line runs 200 units along x, so over a 2 s span its head covers 100 units a second. Moving
// in comes last, once the path, times and movement are set.
uiItemLine* Line(uiItemLine& line, float startTime, float endTime, float fade, int movement = 0) {
  line.SetLine(100, 50, 300, 50, startTime, endTime, fade);
  line.SetMovement(movement);
  line.SetTransition(zdTransition_MoveIn);
  return &line;
}

TEST(Line, StatesFollowTheClock) {
  uiItemLine line;
  Line(line, 1, 3, 0.5f);
  // Each pair is a time step and the state expected after it. The clock reads 0.25, 0.75, 1.25,
  // 2.75, 3.0 and 3.5, so state 3 begins exactly at the end time and state 4 exactly one fade
  // later. These steps are exact in binary, so the comparisons at the boundaries hold.
  const float steps[][2] = {{0.25f, 0}, {0.5f, 1}, {0.5f, 2}, {1.5f, 2}, {0.25f, 3}, {0.5f, 4}};
  for (const auto& s : steps) {
    line.Update(s[0]);
    EXPECT_EQ(int(s[1]), line.GetState()) << line.GetTime();
  }
  EXPECT_EQ(300, line.GetHead().x);
  // Moving in again restarts it.
  line.SetTransition(zdTransition_Inactive);
  line.SetTransition(zdTransition_MoveIn);
  // Had the clock run on to 3.6, the line would still be in state 4 with its head at 300.
  line.Update(0.1f);
  EXPECT_EQ(0, line.GetState());
  EXPECT_EQ(100, line.GetHead().x);
}

TEST(Line, HeadEasesInAndTheTrailIsCutAtTheStart) {
  uiItemLine eased;
  Line(eased, 0, 2, 0);
  eased.SetEaseIn(true);
  eased.Update(1.0f);
  EXPECT_EQ(150, eased.GetHead().x);  // a quarter of the way at half time

  uiItemLine line;
  Line(line, 0, 2, 0);
  EXPECT_EQ(50, line.GetTrailLength());
  line.Update(0.2f);  // 20 units from the start
  ASSERT_EQ(120, line.GetHead().x);
  // The trail's leading edge is 3 units behind the head and 6 to the side, hence 117 and 56. Its
  // full 50 units would reach back past the start, so the far edge is held at 100.
  const qlScreenVertex* t = line.GetTrail();
  EXPECT_EQ(117, t[0].x);
  EXPECT_EQ(56, t[0].y);
  EXPECT_EQ(100, t[2].x);
  EXPECT_EQ(100, t[3].x);
  // The texture is cut in the same proportion, by the head's 20 units of travel out of 50, not by
  // the 17 left between the two edges.
  EXPECT_FLOAT_EQ(0.7361f - 0.35657f * 20 / 50, t[2].u);
  EXPECT_FLOAT_EQ(0.7361f, t[0].u);
  line.Update(0.8f);  // 100 units: the whole trail
  EXPECT_EQ(200 - 3 - 50, line.GetTrail()[2].x);
  EXPECT_FLOAT_EQ(0.37953f, line.GetTrail()[2].u);
  EXPECT_EQ(194, line.GetDot()[0].x);
  EXPECT_EQ(206, line.GetDot()[1].x);
}

TEST(Line, TrailSidesByMovement) {
  // Movements 0 and 1 run along x, 2 and 3 along y, and the other axis takes the end point's
  // coordinate. Movement 0 is half way at x 200 after 1 s, so its trail runs from 197 back to 147,
  // with its sides at 250 plus and minus 6.
  struct Case {
    int movement;
    float sx, sy, ex, ey;
    float x0, y0, x2, y2;
  } cases[] = {{0, 100, 50, 300, 250, 197, 256, 147, 244},
               {1, 300, 50, 100, 250, 203, 244, 253, 256},
               {2, 100, 50, 300, 250, 294, 147, 306, 97},
               {3, 100, 250, 300, 50, 306, 153, 294, 203}};
  for (const Case& c : cases) {
    uiItemLine line;
    line.SetLine(c.sx, c.sy, c.ex, c.ey, 0, 2, 0);  // 200 units along either axis in 2 s
    line.SetMovement(c.movement);
    line.SetTransition(zdTransition_MoveIn);
    line.Update(1.0f);
    const qlScreenVertex* t = line.GetTrail();
    EXPECT_EQ(c.x0, t[0].x) << c.movement;
    EXPECT_EQ(c.y0, t[0].y) << c.movement;
    EXPECT_EQ(c.x2, t[2].x) << c.movement;
    EXPECT_EQ(c.y2, t[2].y) << c.movement;
  }
}

TEST(Line, ZeroDurationIsComplete) {
  uiItemLine line;
  Line(line, 1, 1, 0.5f);
  // With equal start and end times there is no span to divide by, so the line must go straight to
  // its end point.
  line.Update(1.0f);
  EXPECT_EQ(3, line.GetState());
  EXPECT_EQ(300, line.GetHead().x);
  EXPECT_EQ(0, line.GetTrailLength());
  EXPECT_EQ(line.GetTrail()[0].x - 0, line.GetTrail()[3].x + 0);  // no trail
  line.Update(1.0f);
  EXPECT_EQ(4, line.GetState());
}

TEST(Line, ColoursBlendAndFade) {
  uiItemLine line;
  line.SetColours(0xFFFF0000u, 0xFF0000FFu);
  Line(line, 0, 2, 1);
  EXPECT_EQ(0xFF7F7F7Fu, line.GetLineStart().colour);  // grey when it moves in
  line.Update(1.0f);
  // Half way, each channel is 127.5 and is cut to 0x7F.
  EXPECT_EQ(0xFF7F007Fu, line.GetLineStart().colour);
  EXPECT_EQ(line.GetLineStart().colour, line.GetDot()[0].colour);
  EXPECT_EQ(0xFFFFFFFFu, line.GetGlow()[0].colour);
  // The clock is at 2.5, between the end at 2 and the end of the fade at 3. Dot and trail drop to
  // half alpha and the glow's alpha to 0, while the line itself stays opaque.
  line.Update(1.5f);  // half way through the fade
  EXPECT_EQ(3, line.GetState());
  EXPECT_EQ(0xFF0000FFu, line.GetLineStart().colour);  // the blend stops at the end colour
  EXPECT_EQ(0x7F0000FFu, line.GetDot()[0].colour);
  EXPECT_EQ(0x7F0000FFu, line.GetTrail()[3].colour);
  EXPECT_EQ(0u, line.GetGlow()[1].colour);
}

TEST(Line, DrawsByState) {
  RecordingDevice device;
  device.mode.width = 640;
  device.mode.height = 448;
  qlImmediate::SetDevice(&device);
  uiItemLine line;
  Line(line, 1, 2, 0.5f);
  line.Update(0.1f);
  line.Render();
  EXPECT_TRUE(device.rects.empty());
  line.Update(1.0f);
  line.Render();
  EXPECT_EQ(3u, device.rects.size());  // line, dot, glow
  EXPECT_EQ(2u, device.triangles.size());  // the trail
  EXPECT_EQ(nullptr, device.texture);
  device.rects.clear();
  // At 6.1 the fade, over at 2.5, is long past, and one rectangle of the three is still drawn.
  line.Update(5.0f);
  line.Render();
  EXPECT_EQ(1u, device.rects.size());
  // The device is a local, so it must be taken out before the test returns.
  qlImmediate::SetDevice(nullptr);
}

TEST(Line, ResourcesNeedATextureArchive) {
  uiItemLine line;
  // An archive left installed by another test would keep the fatal error from being reached.
  ASSERT_EQ(nullptr, qlTextureArchive::GetInstance());
  EXPECT_FATAL(line.LoadResources(), "uiItemLine::LoadResources -- Invalid texture archive.");
}

TEST(Fader, FadesTrailTheClockByOneStep) {
  uiScreenFader fader;
  EXPECT_EQ(&fader, uiScreenFader::GetInstance());
  fader.SetFadeTarget(1.0f, 0.5f);
  // The level is worked out from the time before the step: 0, then 0.125 / 0.5 = 0.25, then 0.25 /
  // 0.5 = 0.5. The fourth step reaches the full time and sets the target outright, so 0.75 is
  // never seen.
  for (float expected : {0.0f, 0.25f, 0.5f, 1.0f}) {
    fader.Update(0.125f);
    EXPECT_EQ(expected, fader.GetFadeLevel());
  }
  EXPECT_EQ(0.0f, fader.GetLayer(0).duration);
  EXPECT_TRUE(fader.GetLayer(0).on);
  fader.SetFadeTarget(0.0f, 0.25f);
  fader.Update(0.125f);
  EXPECT_EQ(1.0f, fader.GetFadeLevel());
  // Reaching level 0 also turns the layer off.
  fader.Update(0.125f);
  EXPECT_EQ(0.0f, fader.GetFadeLevel());
  EXPECT_FALSE(fader.GetLayer(0).on);
  // A time of 0 or less never moves.
  fader.SetFadeLevel2nd(0.5f);
  fader.SetFadeTarget2nd(1.0f, 0.0f);
  fader.Update2nd(1.0f);
  EXPECT_EQ(0.5f, fader.GetFadeLevel2nd());
  EXPECT_TRUE(fader.GetLayer(1).on);
  // Setting the level directly switches the layer without an update.
  fader.SetFadeLevel2nd(0.0f);
  EXPECT_FALSE(fader.GetLayer(1).on);
}

TEST(Fader, LayersCoverTheTargetOrTheirRectangle) {
  RecordingDevice device;
  PlainFrameBuffer target(640, 448);
  uiScreenFader fader;
  fader.SetFadeLevel(0.5f);
  fader.Render();  // no render target: nothing
  EXPECT_TRUE(device.rects.empty());
  device.SetRenderTarget(&target);
  fader.Render();
  fader.SetFadeLevel2nd(0.25f);
  fader.SetRectangle2nd(mlVector2D(100, 50), mlVector2D(540, 400));
  fader.Render2nd();
  ASSERT_EQ(2u, device.rects.size());
  EXPECT_EQ(0, device.rects[0].x0);
  EXPECT_EQ(640, device.rects[0].x1);
  EXPECT_EQ(448, device.rects[0].y1);
  // Levels become black with the alpha cut to a whole number: 0.5 * 255 gives 0x7F, and 0.25 * 255
  // gives 0x3F.
  EXPECT_EQ(0x7F000000u, device.rectColours[0]);
  EXPECT_EQ(100, device.rects[1].x0);
  EXPECT_EQ(50, device.rects[1].y0);
  EXPECT_EQ(540, device.rects[1].x1);
  EXPECT_EQ(400, device.rects[1].y1);
  EXPECT_EQ(0x3F000000u, device.rectColours[1]);
  // Each layer drawn sets state 8 to 2 and puts it back to 0. Two pairs for three calls show that
  // the call without a target touched no state.
  EXPECT_EQ((std::vector<std::string>{"8=2", "8=0", "8=2", "8=0"}), device.states);
  // The target is destroyed before the device, which must not keep a pointer to it.
  device.SetRenderTarget(nullptr);
}

}  // namespace
