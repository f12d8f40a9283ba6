/*
 * Plays a list of cameras against a countdown, with an optional fade between them. doUpdate takes
 * dt off the time left, moves on when it runs out and sets the finished flag, which the racing
 * group polls to leave its win sequence.
 */
#include "view/game/GX_PreRaceCameraGroup.h"

#include "game/RE_ScreenFader.h"

gxPreRaceCameraGroup::gxPreRaceCameraGroup(const char* name) : reTrackIntroCameraManager(name), m_finished(false) {
  SetTransitionEnabled(false);
}

// The sequence opens on its fourth camera (the first three set the scene
// before the lights).
void gxPreRaceCameraGroup::SetActive(bool active) {
  reCameraModeContainer::SetActive(active);
  if (reCameraMode* first = dynamic_cast<reCameraMode*>(GetFirstChild())) SetActiveMode(first);
  for (int i = 0; i < 3; ++i) NextCameraMode();
  m_finished = false;
}

void gxPreRaceCameraGroup::doUpdate(float dt) {
  reCameraModeContainer::doUpdate(dt);
  m_cameraTimeLeft -= dt;
  reScreenFader* fader = reScreenFader::GetInstance();
  if (m_cameraTimeLeft < c_fadeTime && !m_fadeStarted && m_fadeEnabled) {
    // Fading over the time left makes the screen reach full fade just as the camera ends;
    // m_fadeStarted keeps it to one start per camera.
    if (fader) fader->SetFadeTarget(1.0f, m_cameraTimeLeft);
    m_fadeStarted = true;
  }
  if (m_cameraTimeLeft <= 0.0f) {
    if (m_fadeEnabled) {
      if (fader) {
        fader->SetFadeLevel(1.0f);
        fader->SetFadeTarget(0.0f, c_fadeTime);
      }
      m_fadeStarted = false;
    }
    if (m_activeMode) {
      // Checked before stepping on, as NextCameraMode changes the active camera.
      if (m_activeMode->GetNextSibling() == nullptr) m_finished = true;
      NextCameraMode();
    }
  }
}

void gxPreRaceCameraGroup::CloneData(qlSceneNode& clone) const {
  reTrackIntroCameraManager::CloneData(clone);
  if (gxPreRaceCameraGroup* c = dynamic_cast<gxPreRaceCameraGroup*>(&clone)) c->m_finished = m_finished;
}
