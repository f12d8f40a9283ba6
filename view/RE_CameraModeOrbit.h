#pragma once
// Cameras that circle the subject car. reCameraModeOrbitCam turns round it
// at a constant rate, radius and height, looking at a point of the car (the
// pause view). reCameraModeOrbitCar is steered with player 1's pad: the
// stick turns and tilts it, two axes move it nearer or farther, and a held
// button makes the stick zoom; it keeps its heading relative to the car
// body. Main thread only.
#include "view/RE_CameraMode.h"

class reCameraModeOrbitCam : public reCameraMode {
 public:
  reCameraModeOrbitCam();
  reCameraModeOrbitCam(const mlVector3D& sourceOffset, float angularSpeed);

  void doUpdate(float dt) override;
  void SerialiseData(bqSerialiser& s) override;
  void Serialise(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;

  float GetAngle() const { return m_angle; }
  const mlVector3D& GetSourceOffset() const { return m_sourceOffset; }
  const mlVector3D& GetTargetOffset() const { return m_targetOffset; }

 private:
  float m_angle;         // degrees
  float m_angularSpeed;  // degrees per second
  mlVector3D m_sourceOffset;
  mlVector3D m_targetOffset;
};

class reCameraModeOrbitCar : public reCameraMode {
 public:
  static constexpr float c_minDistance = 0.2f;
  static constexpr float c_maxDistance = 5000.0f;

  reCameraModeOrbitCar();

  void doUpdate(float dt) override;
  void SerialiseData(bqSerialiser& s) override;
  void Serialise(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;

  // Player 1's first port: turn (axis 1), tilt (axis 7), zoom (10 minus
  // 11); zeros without a port.
  void GetControllerState(float& turn, float& tilt, float& zoom);
  void AddAngleAndDistance(float turn, float tilt, float zoom);
  void CalculateOrbitPosition(const mlVector3D& centre);
  // One update's steering from the pad's readings.
  void ApplyControls(float turn, float tilt, float zoom, bool zoomHeld);

  float GetHeading() const { return m_heading; }
  float GetPitch() const { return m_pitch; }
  float GetDistanceToCar() const { return m_distanceToCar; }
  float GetDeltaHeading() const { return m_deltaHeading; }
  void SetDistanceToCar(float d) { m_distanceToCar = d; }

 private:
  float m_heading;
  float m_pitch;
  float m_roll;
  float m_distanceToCar;
  float m_deltaHeading;
};
