#pragma once
// reCameraModeHelicopter: the replay's aerial shot, circling the subject car
// high up at a slowly breathing radius, height and rate, at most 70 m/s,
// easing over two seconds onto a new subject car. It must update whether or
// not it is live (the scenery helicopter runs it while it is not).
// reCameraModeInPit: the pit-stop camera, swooping in beside the car,
// standing at one of four placements round the box (a different one each
// activation) and holding still as the car drives out. Main thread only.
#include "ai/RE_HermiteCurve.h"
#include "view/RE_CameraMode.h"

class reCameraModeHelicopter : public reCameraMode {
 public:
  static constexpr float c_subjectCarSwitchTime = 2.0f;
  static constexpr float c_maxSpeed = 70.0f;

  reCameraModeHelicopter();
  ~reCameraModeHelicopter() override;

  void SetSubjectCar(reCar* car) override;
  void SetActive(bool active) override;
  void doUpdate(float dt) override;
  void Serialise(bqSerialiser& s) override;

  virtual mlVector3D CalculateHelicopterPosition(float dt);
  virtual void ModifyRotation();
  virtual void ModifyHeight();
  virtual void ModifyHelicopterSpeed();
  virtual void ChopperInFrontOfCarUpdate();
  virtual void TargetAngleUpdate(float dt);
  void AddWobble(float dt);

  float GetTargetAngle() const { return m_targetAngle; }
  void SetTargetAngle(float a) { m_targetAngle = a; }
  float GetTimeAngle() const { return m_timeAngle; }
  void SetTimeAngle(float a) { m_timeAngle = a; }
  float GetRotationRate() const { return m_rotationRate; }
  void SetRotationRate(float r) { m_rotationRate = r; }
  const mlVector3D& GetPlacementOffset() const { return m_placementOffset; }
  bool IsInFrontOfCar() const { return m_inFrontOfCar; }
  float GetSubjectSwitchTimeLeft() const { return m_subjectSwitchTimeLeft; }

 protected:
  float m_targetAngle;
  float m_timeAngle;
  float m_rotationRate;
  mlVector3D m_placementOffset;
  mlVector3D m_targetOffset;
  bool m_inFrontOfCar;
  float m_subjectSwitchTimeLeft;
  float m_wobbleTime;
  mlVector2D m_wobbleTarget;
  mlVector2D m_wobbleStart;
};

class reCameraModeInPit : public reCameraMode {
 public:
  enum CameraPhase : int {
    CameraPhase_DrivingIn = 0,
    CameraPhase_Pitting = 1,
    CameraPhase_DrivingOut = 2,
  };

  reCameraModeInPit();
  ~reCameraModeInPit() override;

  void SetPitPosition(const mlVector3D& p) { m_pitPosition = p; }
  void SetPitOrientation(const mlQuaternion& q) { m_pitOrientation = q; }
  void SetCameraPhase(CameraPhase phase);
  CameraPhase GetCameraPhase() const { return m_cameraPhase; }
  void SetActive(bool active) override;
  void doUpdate(float dt) override;
  bool InputUpdate() override;

  void InitCameraPhase_DrivingIn();
  void InitCameraPhase_Pitting();
  void InitCameraPhase_DrivingOut();
  void UpdateCameraPhase_DrivingIn();
  void UpdateCameraPhase_Pitting();
  void UpdateCameraPhase_DrivingOut();

  int GetPitCameraIndex() const { return m_pitCameraIndex; }
  const mlVector3D& GetPitCameraPoint(int i) const { return m_pitCameraPoints[i]; }
  float GetApproachParameter() const { return m_approachParameter; }
  float GetPushIn() const { return m_pushIn; }
  void SetPushIn(float p) { m_pushIn = p; }
  const mlVector3D& GetLookOffset() const { return m_lookOffset; }
  float GetDrivingOutFraction() const { return m_drivingOutFraction; }

 private:
  mlQuaternion CarBodyOrientation() const;

  CameraPhase m_cameraPhase;
  mlVector3D m_lookOffset;
  mlVector3D m_pitPosition;
  mlQuaternion m_pitOrientation;
  mlQuaternion m_approachHeading;
  mlEulerAngles m_viewAngles;
  float m_pitCarHeight;
  mlVector3D m_phasePosition;
  reHermiteCurve* m_approachCurve;
  float m_approachParameter;
  mlVector3D m_pitCameraPoints[4];
  int m_pitCameraIndex;
  float m_drivingOutFraction;
  float m_pushInScale;
  mlVector3D m_lookGains;
  float m_pushIn;
  mlVector3D m_lookStick;
};
