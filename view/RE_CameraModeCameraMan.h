#pragma once
// reCameraModeCameraMan: a track-side operator. It stands at its file
// position and films the subject car through an internal fixed camera it
// owns (aimed under PID control, swaying, zooming in with the car's
// distance), copying that camera's placement and field of view each update.
// Main thread only.
#include "view/RE_CameraModeFixed.h"
#include "view/RE_CameraModeFollow.h"

class reCameraModeCameraMan : public reCameraModeTrackCar {
 public:
  reCameraModeCameraMan();
  ~reCameraModeCameraMan() override;

  void SerialiseData(bqSerialiser& s) override;
  void Serialise(bqSerialiser& s) override;
  void doUpdate(float dt) override;
  void SetSubjectCar(reCar* car) override;
  void SetActive(bool active) override;
  bool InputUpdate() override { return false; }
  void CloneData(qlSceneNode& clone) const override;

  // The operator's own motion model; the update drives the internal camera
  // instead.
  void CalculatePosition(float dt) override;
  void CalculateOrientation(float dt) override;
  virtual void CalculateFOV(float dt);
  virtual void Initialise();

  // Sets the lens limits and the resting orientation, then configures the
  // internal camera from them and the current placement.
  void SetLens(float minFov, float maxFov, float zoomDistance);
  float GetMinFOV() const { return m_minFov; }
  float GetMaxFOV() const { return m_maxFov; }
  float GetZoomDistance() const { return m_zoomDistance; }
  const mlQuaternion& GetInitialOrientation() const { return m_initialOrientation; }
  void SetInitialOrientation(const mlQuaternion& q) { m_initialOrientation = q; }
  const reCameraModeFixed& GetInternalCamera() const { return *m_internal; }
  void ConfigureInternalCamera();

 private:
  mlQuaternion m_initialOrientation;
  float m_minFov;
  float m_maxFov;
  float m_zoomDistance;
  reCameraModeFixed* m_internal;
  // The operator model's state.
  mlEulerAngles m_angles;
  mlVector2D m_angularRate;
  float m_zoomInput;
  float m_swayTime;
  mlVector2D m_swayStart;
  mlVector2D m_swayTarget;
  float m_bobPhase;
  mlVector3D m_basePosition;
};
