// What the cars' sounds read of the harness's game views: the number of
// views and which are in use, whether the current camera is active and on
// board (the racing cameras' air box, driver and front, also in a replay's
// in-car group; not the pause camera), and the track-intro cameras.
#include <gtest/gtest.h>

#include "car/RE_Car.h"
#include "foundation/ZOR_MemoryManager.h"
#include "racerender/RE_DisplayListManager.h"
#include "tools/z8tool/z8_race_executor.h"
#include "tools/z8tool/z8_race_viewsound.h"
#include "view/game/GX_GameView.h"
#include "view/game/GX_RacingCameraGroup.h"
#include "view/game/GX_ReplayCameraGroup.h"

namespace {

// Compares the answers of z8RaceViewSoundHooks with the state of the executor's game views. The
// hooks are never handed the executor, so they find its views through state shared outside the
// fixture; a test therefore calls Startup and AddGameViews before asking. The destructor shuts a
// started executor down even when an ASSERT has left the test early. The display lists and the car
// are declared before the executor and so outlive it.
class ViewSound : public testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  ~ViewSound() override {
    if (m_executor.IsStarted()) m_executor.Shutdown();
  }
  reDisplayListManager m_lists{0, false};
  reCar m_car;
  z8RaceExecutor m_executor;
  z8RaceViewSoundHooks m_hooks;
};

TEST_F(ViewSound, WithoutGameViewsOneViewFromOutsideOrRidingTheCar) {
  EXPECT_EQ(1, m_hooks.GetActiveViewCount());
  EXPECT_TRUE(m_hooks.IsViewInUse(0));
  EXPECT_FALSE(m_hooks.IsViewInUse(1));
  EXPECT_TRUE(m_hooks.IsCameraModeActive(0));
  EXPECT_EQ(0, m_hooks.GetCameraPositionKind(0));
  m_hooks.onBoard = true;
  // With no game view the hooks' own onBoard flag decides: 0 from outside, 3 on board, the same
  // kind as the driver's camera below.
  EXPECT_EQ(3, m_hooks.GetCameraPositionKind(0));
  EXPECT_FALSE(m_hooks.IsTrackIntroActive(0));
}

TEST_F(ViewSound, TheRacingCamerasOnBoardAreHeardOnBoard) {
  m_executor.Startup();
  ASSERT_TRUE(m_executor.AddGameViews(1, m_lists, &m_car));
  gxGameView* view = m_executor.GetGameView(0);
  view->SetPlayerCamera();
  m_hooks.onBoard = true;  // the game view, not the harness's camera, answers
  EXPECT_EQ(1, m_hooks.GetActiveViewCount());
  EXPECT_TRUE(m_hooks.IsViewInUse(0));
  EXPECT_FALSE(m_hooks.IsViewInUse(1));
  EXPECT_TRUE(m_hooks.IsCameraModeActive(0));
  gxRacingCameraGroup* racing = view->GetRacingGroup();
  // The kinds are distinct numbers, not a yes or no: only the far chase camera shares 0 with the
  // outside views.
  const struct {
    gxRacingCameraGroup::PlayerCameraMode mode;
    int kind;
  } modes[] = {{gxRacingCameraGroup::PlayerCameraMode_ChaseFar, 0},
               {gxRacingCameraGroup::PlayerCameraMode_Near, 1},
               {gxRacingCameraGroup::PlayerCameraMode_AirBox, 2},
               {gxRacingCameraGroup::PlayerCameraMode_Driver, 3},
               {gxRacingCameraGroup::PlayerCameraMode_Front, 4}};
  for (const auto& m : modes) {
    racing->SetMode(m.mode);
    EXPECT_EQ(m.kind, m_hooks.GetCameraPositionKind(0)) << "racing mode " << int(m.mode);
  }
  // The loop left the racing group in its front camera, kind 4, so the 0 comes from the pause
  // camera.
  racing->SetPauseCamera(true);
  EXPECT_EQ(0, m_hooks.GetCameraPositionKind(0)) << "the pause camera circles the car";
  racing->SetMode(gxRacingCameraGroup::PlayerCameraMode_Driver);
  view->SetReplayCamera();
  EXPECT_EQ(0, m_hooks.GetCameraPositionKind(0)) << "a replay's track-side camera";
  // The same replay group gave 0 just before, so its mode decides and not merely its being
  // current.
  view->GetReplayGroup()->SetMode(gxReplayCameraGroup::ReplayCameraMode_InCar);
  EXPECT_EQ(3, m_hooks.GetCameraPositionKind(0)) << "a replay's in-car camera";
  EXPECT_FALSE(m_hooks.IsTrackIntroActive(0));
  view->SetTrackIntroCamera(false);
  EXPECT_TRUE(m_hooks.IsTrackIntroActive(0));
  EXPECT_EQ(0, m_hooks.GetCameraPositionKind(0));
}

TEST_F(ViewSound, SplitScreenHasTwoViewsInUseUntilOneGoes) {
  m_executor.Startup();
  ASSERT_TRUE(m_executor.AddGameViews(2, m_lists, &m_car));
  EXPECT_EQ(2, m_hooks.GetActiveViewCount());
  EXPECT_TRUE(m_hooks.IsViewInUse(1));
  m_executor.DeactivateView(1);
  EXPECT_EQ(1, m_hooks.GetActiveViewCount());
  EXPECT_FALSE(m_hooks.IsViewInUse(1));
  // A deactivated view loses its camera as well as its place in the count.
  EXPECT_FALSE(m_hooks.IsCameraModeActive(1));
}

}  // namespace
