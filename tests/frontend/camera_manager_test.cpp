// Front-end camera sequences: a still camera holds five seconds, the fade
// to black starts half a second before the cut and clears over half a
// second after it; with fades off the cuts keep their time; the viewports'
// manager fades the second layer or the game's fader.
#include <gtest/gtest.h>

#include "frontend/UI_CameraManager.h"
#include "game/RE_ScreenFader.h"
#include "ui/UI_ScreenFader.h"

namespace {

template <class Manager>
void AddCameras(Manager& m, reCameraMode*& first, reCameraMode*& second) {
  first = new reCameraMode;
  second = new reCameraMode;
  m.AddMode(first);
  m.AddMode(second);
  m.FirstCameraMode();
}

// Steps of 0.1 s (exact in the sums below to well within a step).
template <class Manager>
void Step(Manager& m, int steps) {
  for (int i = 0; i < steps; ++i) m.doUpdate(0.1f);
}

TEST(UiCameraManager, CutsEveryFiveSecondsThroughTheUiFader) {
  uiScreenFader fader;
  uiCameraManager m("UICar");
  reCameraMode *first, *second;
  AddCameras(m, first, second);
  EXPECT_EQ(first, m.GetActiveMode());
  EXPECT_FLOAT_EQ(5.0f, m.GetCameraTimeLeft());
  Step(m, 45);  // 4.5 s: not yet below half a second
  EXPECT_FALSE(m.IsFadeStarted());
  Step(m, 1);
  EXPECT_TRUE(m.IsFadeStarted());
  EXPECT_NEAR(1.0f, fader.GetLayer(0).target, 1e-6f);
  EXPECT_NEAR(0.4f, fader.GetLayer(0).duration, 1e-4f);
  Step(m, 4);
  EXPECT_EQ(first, m.GetActiveMode());
  Step(m, 1);  // past 5 s: the cut, black, clearing over 0.5 s
  EXPECT_EQ(second, m.GetActiveMode());
  EXPECT_FLOAT_EQ(1.0f, fader.GetFadeLevel());
  EXPECT_FLOAT_EQ(0.0f, fader.GetLayer(0).target);
  EXPECT_FLOAT_EQ(0.5f, fader.GetLayer(0).duration);
  EXPECT_FALSE(m.IsFadeStarted());
  EXPECT_NEAR(5.0f, m.GetCameraTimeLeft(), 1e-6f);
  Step(m, 51);
  EXPECT_EQ(first, m.GetActiveMode());  // round again
}

TEST(UiCameraManager, WithFadesOffTheCutsKeepTimeAndTheFaderIsLeftAlone) {
  uiScreenFader fader;
  uiCameraManager m("UICar");
  reCameraMode *first, *second;
  AddCameras(m, first, second);
  m.EnableFade(false);
  Step(m, 51);
  EXPECT_EQ(second, m.GetActiveMode());
  EXPECT_FLOAT_EQ(0.0f, fader.GetFadeLevel());
  EXPECT_FLOAT_EQ(0.0f, fader.GetLayer(0).duration);
}

TEST(UiCameraManager, AnEmptySetNeverCutsOrFades) {
  uiScreenFader fader;
  uiCameraManager m("UICar");
  Step(m, 60);
  EXPECT_EQ(nullptr, m.GetActiveMode());
  EXPECT_FLOAT_EQ(0.0f, fader.GetFadeLevel());
  EXPECT_FALSE(m.IsFadeStarted());
}

TEST(UiMultiCarSelectCameraManager, FadesTheSecondLayerOrTheGameFader) {
  for (bool second : {false, true}) {
    SCOPED_TRACE(second);
    uiScreenFader ui;
    reScreenFader game;
    uiMultiCarSelectCameraManager m("UIDriverSelect");
    m.SetUseSecondLayer(second);
    reCameraMode *a, *b;
    AddCameras(m, a, b);
    Step(m, 50);  // exactly 5 s left to 0 or below: the cut comes at or below 0
    Step(m, 1);
    EXPECT_EQ(b, m.GetActiveMode());
    EXPECT_FLOAT_EQ(second ? 1.0f : 0.0f, ui.GetFadeLevel2nd());
    EXPECT_FLOAT_EQ(second ? 0.0f : 1.0f, game.GetFadeLevel());
    EXPECT_FLOAT_EQ(0.0f, ui.GetFadeLevel());
  }
}

}  // namespace
