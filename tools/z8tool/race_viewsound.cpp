// What the cars' sounds read of the race's game views (z8_race_viewsound.h).
#include "tools/z8tool/z8_race_viewsound.h"

#include "view/RE_CameraModeContainer.h"
#include "view/RE_TrackSideCameraManager.h"
#include "view/game/GX_GameView.h"
#include "view/game/GX_RacingCameraGroup.h"
#include "view/game/GX_ReplayCameraGroup.h"

// Null when the hook is unset, when it gives no view, or when the view is not a gxGameView, as
// dynamic_cast passes null through. The queries below, bar the intro one, take a null view 0 to
// mean the race runs without game views.
gxGameView* z8RaceViewSoundHooks::GameView(int view) {
  gxView* v = gxViewState::s_viewForIndex ? gxViewState::s_viewForIndex(view) : nullptr;
  return dynamic_cast<gxGameView*>(v);
}

int z8RaceViewSoundHooks::GetActiveViewCount() const {
  if (!GameView(0)) return 1;
  return gxViewHooks::s_activeViewCount ? int(gxViewHooks::s_activeViewCount()) : 1;
}

// Without game views index 0 alone is in use, which agrees with the count of 1 above.
bool z8RaceViewSoundHooks::IsViewInUse(int view) const {
  if (!GameView(0)) return view == 0;
  const gxGameView* v = GameView(view);
  return v && v->IsActive();
}

// An inactive view, a missing manager or no active mode each give false.
bool z8RaceViewSoundHooks::IsCameraModeActive(int view) const {
  if (!GameView(0)) return view == 0;
  const gxGameView* v = GameView(view);
  reCameraModeManager* modes = v && v->IsActive() ? v->GetCameraModeManager() : nullptr;
  const reCameraMode* active = modes ? modes->GetActiveMode() : nullptr;
  return active && active->IsActive();
}

int z8RaceViewSoundHooks::GetCameraPositionKind(int view) const {
  // Without game views the onBoard flag stands in for the camera, and for view 0 only.
  if (!GameView(0)) return onBoard && view == 0 ? gxRacingCameraGroup::PlayerCameraMode_Driver : 0;
  gxGameView* v = GameView(view);
  if (!v) return 0;
  // Stays null for every other camera kind, and for a replay mode other than in-car, so those
  // return 0 below.
  const gxRacingCameraGroup* racing = nullptr;
  if (v->GetCameraKind() == gxGameView::CameraKind_Player)
    racing = v->GetRacingGroup();
  else if (v->GetCameraKind() == gxGameView::CameraKind_Replay && v->GetReplayGroup() &&
           v->GetReplayGroup()->GetMode() == gxReplayCameraGroup::ReplayCameraMode_InCar)
    racing = v->GetReplayGroup()->GetInCarGroup();
  // The pause camera and the win sequence circle the car from outside.
  if (!racing || racing->IsPauseCameraOn() || racing->IsFinishRaceMode()) return 0;
  return int(racing->GetMode());
}

bool z8RaceViewSoundHooks::IsTrackIntroActive(int view) const {
  gxGameView* v = GameView(view);
  if (!v) return false;
  const reTrackIntroCameraManager* intro = v->GetTrackIntroCameraManager();
  return intro && v->GetCameraKind() == gxGameView::CameraKind_TrackIntro && intro->IsActive();
}
