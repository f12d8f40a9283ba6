/*
 * Declares a container whose mode follows a car's stop: driving in, standing in the box, driving
 * out. Initialise creates the cameras, so it has to run before SetMode or the pit position
 * setters. The owner view comes from outside through SetOwnerView and may be null, which input
 * handling allows for.
 */
#pragma once
// gxPitCameraGroup ("Pits"): the pit-stop cameras: the in-pit camera at the
// team's box, the pit cameras, and the cameras that follow the car in and out.
#include "view/RE_CameraModeContainer.h"

class gxCarModel;
class gxGameView;
class reCameraModeInPit;
class reCameraModeLinearMovement;
class reTrackIntroCameraManager;

class gxPitCameraGroup : public reCameraModeContainer {
 public:
  enum PitCameraMode : int { PitCameraMode_DrivingIn = 0, PitCameraMode_InBox = 1, PitCameraMode_DrivingOut = 2 };

  gxPitCameraGroup();
  ~gxPitCameraGroup() override;

  void Initialise();
  void SetOwnerView(gxGameView* view) { m_ownerView = view; }
  void SetMode(PitCameraMode mode);
  PitCameraMode GetMode() const { return m_mode; }
  void NextCameraMode() override;
  using reCameraModeContainer::NextCameraMode;
  void SetActive(bool active) override;
  void SetSubjectCar(reCar* car) override;
  bool InputUpdate() override;
  virtual void SetPitPosition(const mlVector3D& position);
  virtual void SetPitOrientation(const mlQuaternion& orientation);

  reCameraModeInPit* GetInPitCamera() const { return m_inPit; }
  reTrackIntroCameraManager* GetPitCameras() const { return m_pitCameras; }
  reCameraModeLinearMovement* GetDrivingIn() const { return m_drivingIn; }
  reCameraModeLinearMovement* GetDrivingOut() const { return m_drivingOut; }

 private:
  PitCameraMode m_mode;
  // Told the phase on a mode change, though SetMode makes one of the others active.
  reCameraModeInPit* m_inPit;
  reTrackIntroCameraManager* m_pitCameras;
  reCameraModeLinearMovement* m_drivingIn;
  reCameraModeLinearMovement* m_drivingOut;
  gxGameView* m_ownerView;
  // Model of the last non-null subject car; null if that is not a gxCarModel.
  gxCarModel* m_subjectCarModel;
  bool m_justActivated;
};
