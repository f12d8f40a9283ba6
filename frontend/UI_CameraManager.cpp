/*
 * Counts down the active camera's time, fades out as it runs low, cuts to the next camera and
 * fades back in. Both updates run the base container first and follow the same steps; they differ
 * in the fader they drive.
 */
#include "frontend/UI_CameraManager.h"

#include "game/RE_ScreenFader.h"
#include "ui/UI_ScreenFader.h"

void uiCameraManager::doUpdate(float dt) {
  reCameraModeContainer::doUpdate(dt);
  // An empty set (its file missing) has nothing to cut to: no fades either.
  if (!m_activeMode) return;
  m_cameraTimeLeft -= dt;
  uiScreenFader* fader = uiScreenFader::GetInstance();
  // The flag lets the fade-out start once per camera; its length is the time left, so black
  // arrives with the cut.
  if (m_cameraTimeLeft < c_fadeTime && !m_fadeStarted && m_fadeEnabled) {
    if (fader) fader->SetFadeTarget(1.0f, m_cameraTimeLeft);
    m_fadeStarted = true;
  }
  if (m_cameraTimeLeft < 0.0f) {
    if (m_fadeEnabled) {
      if (fader) {
        fader->SetFadeLevel(1.0f);
        fader->SetFadeTarget(0.0f, c_fadeTime);
      }
      m_fadeStarted = false;
    }
    NextCameraMode();  // restarts the active camera's time
  }
}

void uiMultiCarSelectCameraManager::doUpdate(float dt) {
  reCameraModeContainer::doUpdate(dt);
  if (!m_activeMode) return;
  m_cameraTimeLeft -= dt;
  uiScreenFader* ui = uiScreenFader::GetInstance();
  reScreenFader* game = reScreenFader::GetInstance();
  if (m_cameraTimeLeft < c_fadeTime && !m_fadeStarted && m_fadeEnabled) {
    if (m_useSecondLayer) {
      if (ui) ui->SetFadeTarget2nd(1.0f, m_cameraTimeLeft);
    } else if (game) {
      game->SetFadeTarget(1.0f, m_cameraTimeLeft);
    }
    m_fadeStarted = true;
  }
  // Cuts at exactly zero too, where uiCameraManager waits for a negative time.
  if (m_cameraTimeLeft <= 0.0f) {
    if (m_fadeEnabled) {
      if (m_useSecondLayer) {
        if (ui) {
          // Forced to black first, in case a long step cut the fade-out short.
          ui->SetFadeLevel2nd(1.0f);
          ui->SetFadeTarget2nd(0.0f, c_fadeTime);
        }
      } else if (game) {
        game->SetFadeLevel(1.0f);
        game->SetFadeTarget(0.0f, c_fadeTime);
      }
      m_fadeStarted = false;
    }
    NextCameraMode();
  }
}
