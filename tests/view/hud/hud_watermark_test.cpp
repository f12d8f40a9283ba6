// The attract race's watermark: the logo drawn up and to the right of its
// position at the picture's own size, the render states put back; the
// layout makes it alone in the attract race and the tyre display elsewhere.
#include "hud_fixture.h"
#include "view/GX_HudTyreTemperature.h"
#include "view/GX_HudWatermark.h"

namespace {

using HudWatermark = HudWorld;

TEST_F(HudWatermark, TheLogoRisesFromItsPositionAtItsOwnSizeAndTheStatesGoBack) {
  HudTexture logo("hud/wmark", 128, 32);
  gxHudComponent_QRVRacingWatermark mark;
  mark.SetTexture(&logo);
  mark.m_position = mlVector2D(480.0f, 430.0f);
  m_device.states[24] = 1;
  m_device.states[8] = 0;
  m_device.states[4] = 2;
  mark.Render();
  ASSERT_EQ(1u, m_device.rects.size());
  const HudRect& r = m_device.rects[0];
  EXPECT_EQ(&logo, r.texture);
  // Upwards from its place, the picture's first row (v 0) at the top: the
  // logo reads the right way up.
  EXPECT_FLOAT_EQ(480.0f, r.a.x);
  EXPECT_FLOAT_EQ(398.0f, r.a.y);
  EXPECT_FLOAT_EQ(608.0f, r.b.x);
  EXPECT_FLOAT_EQ(430.0f, r.b.y);
  EXPECT_EQ(0.0f, r.a.u);
  EXPECT_EQ(0.0f, r.a.v);
  EXPECT_FLOAT_EQ(0.99f, r.b.v);
  EXPECT_EQ(0xFFFFFFFFu, r.a.colour);
  EXPECT_EQ(1, m_device.states[24]);
  EXPECT_EQ(0, m_device.states[8]);
  EXPECT_EQ(2, m_device.states[4]);
  EXPECT_EQ(nullptr, m_device.bound) << "the texture let go";
}

template <class T>
int Count(gxHeadsUpDisplay* hud) {
  int n = 0;
  for (gxHeadsUpDisplayComponent* c : hud->GetComponents())
    if (dynamic_cast<T*>(c)) ++n;
  return n;
}

TEST_F(HudWatermark, TheAttractRaceHasOnlyTheLogoOtherRacesTheTyreDisplay) {
  HudState().raceType = 3;
  gxHeadsUpDisplay* attract = MakeHud(0);
  EXPECT_EQ(1, int(attract->GetComponents().size()));
  ASSERT_EQ(1, Count<gxHudComponent_QRVRacingWatermark>(attract));
  // Its corner 140 left of the safe rectangle's right edge, 35 below its bottom.
  const mlVector2D at = attract->GetComponents()[0]->m_position;
  EXPECT_FLOAT_EQ(attract->GetSafeRectangle()[2] - 140.0f, at.x);
  EXPECT_FLOAT_EQ(attract->GetSafeRectangle()[3] + 35.0f, at.y);
  m_manager.reset(new gxHeadsUpDisplayManager);
  HudState().raceType = 0;
  gxHeadsUpDisplay* race = MakeHud(0);
  EXPECT_EQ(0, Count<gxHudComponent_QRVRacingWatermark>(race));
  EXPECT_EQ(1, Count<gxHudComponent_DMC1_TyreTemperature>(race));
}

}  // namespace
