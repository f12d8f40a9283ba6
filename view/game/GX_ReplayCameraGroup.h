#pragma once
// gxReplayCameraGroup ("Replay"): replay and spectator cameras: the track's
// television cameras, the in-car cameras (the racing group), a helicopter,
// the attract cameras and the garage camera. A second view clones the first
// view's television cameras instead of reading the file again.
#include "view/RE_CameraModeContainer.h"

class gxCarModel;
class gxGameView;
class gxRacingCameraGroup;
class reCameraModeFixed;
class reCameraModeHelicopter;
class reTrackIntroCameraManager;
class reTrackSideCameraManager;

class gxReplayCameraGroup : public reCameraModeContainer {
 public:
  enum ReplayCameraMode : int {
    ReplayCameraMode_TrackSide = 0,
    ReplayCameraMode_InCar = 1,
    ReplayCameraMode_Helicopter = 2,
    ReplayCameraMode_None = 3,
    ReplayCameraMode_Attract = 4,
    ReplayCameraMode_Garage = 5,
  };

  gxReplayCameraGroup();
  ~gxReplayCameraGroup() override;

  void Initialise();
  void SetOwnerView(gxGameView* view) { m_ownerView = view; }
  void SetInCarGroup(gxRacingCameraGroup* group) { m_inCarGroup = group; }
  gxRacingCameraGroup* GetInCarGroup() const { return m_inCarGroup; }
  void SetMode(ReplayCameraMode mode);
  ReplayCameraMode GetMode() const { return m_mode; }
  void NextCameraMode() override;
  using reCameraModeContainer::NextCameraMode;
  void SetActive(bool active) override;
  void SetSubjectCar(reCar* car) override;
  bool InputUpdate() override;
  // The car one place ahead (-1) or behind (+1) becomes the view's subject.
  void ChooseCar(int step);

  reTrackSideCameraManager* GetTrackSideCameras() const { return m_trackSide; }
  reCameraModeHelicopter* GetHelicopter() const { return m_helicopter; }
  reTrackIntroCameraManager* GetAttractCameras() const { return m_attract; }
  reCameraModeFixed* GetGarageCamera() const { return m_garage; }

  static reTrackSideCameraManager* s_tracksideCameraManagerPointer;

 private:
  ReplayCameraMode m_mode;
  reTrackSideCameraManager* m_trackSide;
  reCameraModeHelicopter* m_helicopter;
  gxRacingCameraGroup* m_inCarGroup;
  reTrackIntroCameraManager* m_attract;
  gxGameView* m_ownerView;
  gxCarModel* m_subjectCarModel;
  reCameraModeFixed* m_garage;
  bool m_justActivated;
};
