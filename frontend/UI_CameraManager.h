#pragma once
// Front-end camera sequences: the placed cameras of a camera file shown in
// turn, each cut passing through a short fade to black. uiCameraManager
// films the menu backgrounds and fades with the UI screen fader;
// uiMultiCarSelectCameraManager films the car viewports and fades the UI
// fader's second layer (the second player's half) or the game's fader.
#include "view/RE_TrackSideCameraManager.h"

class uiCameraManager : public reTrackIntroCameraManager {
 public:
  explicit uiCameraManager(const char* name) : reTrackIntroCameraManager(name) {}
  void doUpdate(float dt) override;
  bool IsFadeEnabled() const { return m_fadeEnabled; }
};

class uiMultiCarSelectCameraManager : public reTrackIntroCameraManager {
 public:
  explicit uiMultiCarSelectCameraManager(const char* name) : reTrackIntroCameraManager(name) {}
  void doUpdate(float dt) override;
  void SetUseSecondLayer(bool on) { m_useSecondLayer = on; }
  bool GetUseSecondLayer() const { return m_useSecondLayer; }
  bool IsFadeEnabled() const { return m_fadeEnabled; }

 private:
  bool m_useSecondLayer = false;
};
