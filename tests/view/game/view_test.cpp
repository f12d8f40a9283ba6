// The view base: the main camera's lens from the camera modes (widescreen,
// depth of field), the render-time guard and the distortion modes.
#include <gtest/gtest.h>

#include <cmath>

#include "environment/GX_WeatherScheduler.h"
#include "environment/RE_Rain.h"
#include "foundation/ZOR_MemoryManager.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/scene/QL_Camera.h"
#include "racerender/RE_DisplayListManager.h"
#include "shell/SH_GameConfig.h"
#include "view/RE_CameraModeContainer.h"
#include "view/RE_TrackSideCameraManager.h"
#include "view/game/GX_View.h"
#include "z8_restore.h"

namespace {

// Runs one gxView through Update and checks what it leaves in the main camera's field of view, the
// reflections flag, the global rain flag, the lens properties and the distortion mode. The view
// reads its frame number, rain strategy and forecast through hooks, which the fixture points at
// the three variables here. A test sets a variable and, for the render-time guard, a share of the
// frame period, and then calls Update. The guard remembers its state from one Update to the next,
// so the order of steps matters.
int32_t s_viewTestFrame = 0;
bool s_viewTestDropFrames = false;
gxWeatherForecast* s_viewTestForecast = nullptr;

class ViewFixture : public testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  ViewFixture() : m_lists(0, false) {
    // The globals go to m_restore before the body below overwrites them; a global that a new test
    // changes belongs in this list as well.
    m_restore(g_isWidescreen)(g_enableRain)(shGameConfig::s_instance)(gxViewHooks::s_frameCount)(
        gxViewHooks::s_dropFrameRainStrategy)(gxWeatherScheduler::s_currentForecast)(
        reCameraMode::s_framesSinceLastTeleportArray)(qlPerformanceManagerInternal::g_performanceCounterArray)(
        reRegionAndBroadcast::s_instance);
    m_config = new shGameConfig();
    reRegionAndBroadcast::s_instance = nullptr;  // a 30 Hz frame
    gxViewHooks::s_frameCount = [] { return s_viewTestFrame; };
    gxViewHooks::s_dropFrameRainStrategy = [] { return s_viewTestDropFrames; };
    gxWeatherScheduler::s_currentForecast = [] { return s_viewTestForecast; };
    s_viewTestFrame = 0;
    s_viewTestDropFrames = false;
    s_viewTestForecast = nullptr;
    m_view = new gxView(nullptr, m_lists);
    m_view->SetViewID(0);
    reCameraMode::s_framesSinceLastTeleportArray[0] = 10;
  }
  ~ViewFixture() override {
    // The view goes first, while the configuration and the display lists still exist; m_lists and
    // m_restore are members and are destroyed only after this body.
    delete m_view;
    delete m_config;
  }
  // The view's camera modes show one mode with this field of view.
  template <typename Mode>
  Mode* Show(Mode* mode, float fov) {
    mode->SetFieldOfView(fov);
    m_view->GetCameraModeManager()->AddMode(mode);
    m_view->GetCameraModeManager()->SetActiveMode(mode);
    return mode;
  }
  void RenderTook(float shareOfFrame) {
    // A share of 0.95 is stored as 0.95 / 30 = 0.0317 s, the render time the next Update judges.
    qlPerformanceManager::SetCounter(qlPerformanceCounter(1), shareOfFrame / 30.0f);
  }

  z8Restore m_restore;
  shGameConfig* m_config;
  reDisplayListManager m_lists;
  gxView* m_view;
};

TEST_F(ViewFixture, WidescreenWidensTheModesFieldOfView) {
  Show(new reCameraMode(), 60.0f);
  m_view->Update(1.0f / 30.0f);
  EXPECT_FLOAT_EQ(60.0f, m_view->GetMainCamera()->GetFieldOfView());
  g_isWidescreen = true;
  m_view->Update(1.0f / 30.0f);
  // The tangent of the half angle grows by 4/3: tan 30° = 0.577 becomes 0.770, the tangent of
  // 37.59°, and twice that is 75.18°.
  EXPECT_NEAR(75.18f, m_view->GetMainCamera()->GetFieldOfView(), 0.01f);
}

TEST_F(ViewFixture, SlowRendersTurnCarReflectionsOffWithHoldAndHysteresis) {
  Show(new reCameraMode(), 60.0f);
  struct Step {
    int frame;
    float share;  // of the frame period
    int sinceTeleport;
    bool off;
  } steps[] = {
      {0, 0.92f, 10, false},  // below 93 %
      {1, 0.95f, 10, true},   {2, 0.80f, 10, true},  // held
      {6, 0.80f, 10, true},   // five frames on
      {7, 0.86f, 10, true},   // six frames on, not below 84 %
      {8, 0.80f, 10, false},  {9, 0.95f, 10, true},
      {10, 0.90f, 0, false},  // a camera cut brings them back at once
  };
  // One view runs through all the steps, so each depends on the one before. Turning off has no
  // hold: frame 9 does it one frame after frame 8 turned reflections on.
  for (const Step& s : steps) {
    s_viewTestFrame = s.frame;
    reCameraMode::s_framesSinceLastTeleportArray[0] = s.sinceTeleport;
    RenderTook(s.share);
    m_view->Update(1.0f / 30.0f);
    EXPECT_EQ(s.off, m_view->AreReflectionsOff()) << "frame " << s.frame;
  }
}

TEST_F(ViewFixture, SlowRendersDropTheRainOnlyWithTheDropFrameStrategy) {
  Show(new reCameraMode(), 60.0f);
  RenderTook(0.99f);
  m_view->Update(1.0f / 30.0f);
  EXPECT_TRUE(g_enableRain) << "one view keeps its rain";
  s_viewTestDropFrames = true;
  struct Step {
    int frame;
    float share;
    bool rain;
  } steps[] = {
      {0, 0.96f, true}, {1, 0.98f, false}, {6, 0.90f, false}, {7, 0.93f, false}, {8, 0.90f, true},
  };
  // Rain survives a share of 0.96, which would already cost the reflections. It returns only after
  // the hold: 0.90 fails at frame 6, five frames on, and works at frame 8.
  for (const Step& s : steps) {
    s_viewTestFrame = s.frame;
    RenderTook(s.share);
    m_view->Update(1.0f / 30.0f);
    EXPECT_EQ(s.rain, g_enableRain) << "frame " << s.frame;
  }
  m_config->m_activeSetting.m_enablePerformanceHackFOVChange = false;
  // The share is still 0.90, which brought the rain back at frame 8, yet Update now leaves this
  // false alone.
  g_enableRain = false;
  m_view->Update(1.0f / 30.0f);
  EXPECT_FALSE(g_enableRain) << "no guard without the configuration switch";
}

TEST_F(ViewFixture, DepthOfFieldFollowsTheIntroCamerasFieldOfViewAndNotInRain) {
  reTrackIntroCameraManager* intro = Show(new reTrackIntroCameraManager("TrackIntro"), 30.0f);
  // The distances run linearly from 30 to 110 degrees and are clamped outside: 70 is halfway, so
  // begin is (550 + 150) / 2 = 350 and end (1600 + 400) / 2 = 1000.
  struct Case {
    float fov, begin, end;
  } cases[] = {{30.0f, 550.0f, 1600.0f}, {10.0f, 550.0f, 1600.0f}, {70.0f, 350.0f, 1000.0f},
               {110.0f, 150.0f, 400.0f}, {140.0f, 150.0f, 400.0f}};
  for (const Case& c : cases) {
    intro->SetFieldOfView(c.fov);
    m_view->Update(1.0f / 30.0f);
    ASSERT_EQ(gxCameraDistortionMode_DepthOfField, m_view->GetDistortionMode()) << c.fov;
    EXPECT_FLOAT_EQ(c.begin, m_view->GetLensProperties().m_farDepthOfFieldBegin) << c.fov;
    EXPECT_FLOAT_EQ(c.end, m_view->GetLensProperties().m_farDepthOfFieldEnd) << c.fov;
    EXPECT_TRUE(m_view->GetFullScreenEffectManager()->IsEffectEnabled(reFullScreenEffect_DepthOfFieldBlur));
  }
  gxWeatherForecast rain;
  rain.SetTargets({{0.0f, 0.2f}, {60.0f, 0.6f}});
  s_viewTestForecast = &rain;
  m_view->Update(1.0f / 30.0f);
  EXPECT_EQ(gxCameraDistortionMode_None, m_view->GetDistortionMode()) << "a wet forecast has no blur";
  s_viewTestForecast = nullptr;
  m_view->Update(1.0f / 30.0f);
  EXPECT_EQ(gxCameraDistortionMode_DepthOfField, m_view->GetDistortionMode());
  // The same 30 degrees as the intro camera's first case, so the kind of mode decides, not the
  // angle.
  reCameraMode* plain = Show(new reCameraMode(), 30.0f);
  m_view->Update(1.0f / 30.0f);
  EXPECT_EQ(gxCameraDistortionMode_None, m_view->GetDistortionMode()) << plain->GetFieldOfView();
}

TEST_F(ViewFixture, DistortionModesKeepOrChangeTheEffectsAndDisplayBits) {
  reFullScreenEffect_LensProperties lens;
  lens.m_farDepthOfFieldBegin = 123.0f;
  m_view->SetCameraDistortionProperties(gxCameraDistortionMode_HorizontalBlur, lens);
  EXPECT_EQ(gxCameraDistortionMode_HorizontalBlur, m_view->GetDistortionMode());
  EXPECT_EQ(0, m_view->GetDisplayModeBits());
  lens.m_farDepthOfFieldBegin = 321.0f;
  m_view->SetCameraDistortionProperties(gxCameraDistortionMode_Keep, lens);
  EXPECT_EQ(gxCameraDistortionMode_HorizontalBlur, m_view->GetDistortionMode());
  EXPECT_EQ(0, m_view->GetDisplayModeBits()) << "mode 4 changes nothing but the lens";
  EXPECT_FLOAT_EQ(321.0f, m_view->GetLensProperties().m_farDepthOfFieldBegin);
  m_view->SetCameraDistortionProperties(gxCameraDistortionMode_Both, lens);
  EXPECT_EQ(0x8, m_view->GetDisplayModeBits());
  // The 0x8 that came with Both survives the change to None.
  m_view->SetCameraDistortionProperties(gxCameraDistortionMode_None, lens);
  EXPECT_EQ(0x8, m_view->GetDisplayModeBits());
}

}  // namespace
