#pragma once
// gxPreRaceCameraGroup: a scripted sequence of track cameras ("PreRace"
// before the start, "Win" after the finish) that begins at its fourth camera,
// fades to black between cameras and reports when its last camera ended.
#include "view/RE_TrackSideCameraManager.h"

class gxPreRaceCameraGroup : public reTrackIntroCameraManager {
 public:
  static constexpr float c_fadeTime = 0.3f;

  explicit gxPreRaceCameraGroup(const char* name);

  void SetActive(bool active) override;
  void doUpdate(float dt) override;
  void CloneData(qlSceneNode& clone) const override;
  virtual bool IsFinished() const { return m_finished; }

 private:
  bool m_finished;
};
