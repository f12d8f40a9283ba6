/*
 * Points a camera at a car through two reControllerPID objects and picks the extra behaviour from
 * a bit mask of options. reCameraModeFixed keeps the car's heading placement, and TargetPoint
 * derives the aim point from that stored copy, so the aim is only as fresh as the placement.
 * reCameraModeLinearMovement inherits all of this and adds pairs of begin and end values for
 * position, orientation and field of view, with one update method for each pair that takes a
 * single fraction. Its inline setters only store a value, so they move nothing at the moment of
 * the call.
 */
#pragma once
// The track-side television camera: stands at a place (or at a place
// relative to the subject car), turns after the car under two PID
// controllers, adapts its field of view and far depth of field to the
// car's distance, can frame the subject car with the nearest other car and
// sway like a hand-held camera. reCameraModeLinearMovement rides a rail from
// a begin to an end placement, over a time or with the car's progress
// through the camera's stretch of lap. Main thread only.
#include "view/RE_CameraMode.h"

class reAiDriver;

// Carries its own state from step to step: the integral, the error and its change, and the value
// with its velocity. Because that history shapes the next output, a jump of the subject calls for
// Reset, which takes a fresh target and value together with their rates.
class reControllerPID {
 public:
  reControllerPID(float proportionalGain, float integralGain, float derivativeGain, bool wrap, float wrapPeriod);

  void Reset(float target, float targetRate, float value, float velocity);
  // One step, whatever the frame time.
  float Step(float target);
  // Into [-period/2, period/2) for values within one period of it.
  static float WrapValue(float value, float period);

  float GetValue() const { return m_value; }
  float GetError() const { return m_error; }
  float GetVelocity() const { return m_velocity; }

 private:
  float m_proportionalGain;
  float m_integralGain;
  float m_derivativeGain;
  float m_integral;
  float m_error;
  float m_errorChange;
  float m_value;
  float m_velocity;
  float m_target;
  bool m_wrap;
  float m_wrapPeriod;
};

class reCameraModeFixed : public reCameraMode {
 public:
  // Each option is a separate bit, so they combine with a bitwise or: adaptive field of view with
  // wobble is 2 | 32 = 34. A new option needs the next free power of two, and the existing numbers
  // should stay put wherever a mask has been stored.
  enum Option : int {
    Option_AdaptiveFOV = 2,
    Option_AdaptiveFocus = 4,
    Option_MultipleCars = 8,
    Option_HorizontalMotionBlur = 16,
    Option_Wobble = 32,
    Option_CarRelative = 64,
    Option_LazyFOV = 128,
  };
  static constexpr int c_version = 4;

  reCameraModeFixed();
  reCameraModeFixed(const mlVector3D& targetOffset, float minFov, float maxFov, float initialFov, float interestRadius,
                    int options, const mlVector3D& offsetPosition, const mlQuaternion& offsetOrientation);
  ~reCameraModeFixed() override;

  void SetActive(bool active) override;
  void doUpdate(float dt) override;
  void SerialiseData(bqSerialiser& s) override;
  void Serialise(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;

  virtual void SetPosition(const mlVector3D& p);
  virtual void SetOrientation(const mlQuaternion& q);
  // Writes the stored offset directly and does not go through SetPosition, so whatever an override
  // of SetPosition does is bypassed. The getter below reads the same field back.
  virtual void SetCurrentPositionDebuggingOnly(const mlVector3D& p) { m_offsetPosition = p; }
  virtual void SetCurrentOrientationDebuggingOnly(const mlQuaternion& q) { m_offsetOrientation = q; }
  virtual mlVector3D GetCurrentPositionDebuggingOnly() { return m_offsetPosition; }
  virtual mlQuaternion GetCurrentOrientationDebuggingOnly() { return m_offsetOrientation; }
  virtual void AddWobble(float dt);

  void ResetPIDControllers(const mlVector3D& targetPoint);
  int GetOptions() const { return m_options; }
  // Replaces the whole mask. To switch one bit, start from GetOptions: with 34 set, 34 & ~32
  // leaves 2.
  void SetOptions(int options) { m_options = options; }
  float GetMinFOV() const { return m_minFov; }
  float GetMaxFOV() const { return m_maxFov; }
  float GetInitialFOV() const { return m_initialFov; }
  float GetZoomDistance() const { return m_zoomDistance; }
  void SetZoomDistance(float d) { m_zoomDistance = d; }
  float GetInterestRadius() const { return m_interestRadius; }
  const mlVector3D& GetTargetOffset() const { return m_targetOffset; }
  reAiDriver* GetNearestOtherDriver() const { return m_nearestOtherDriver; }
  bool IsFramingTwoCars() const { return m_frameTwoCars; }
  // Dereferences the pointer unconditionally, so the controller has to exist before this is
  // called. The reference is good only as long as the controller object lives.
  const reControllerPID& GetYawController() const { return *m_yawController; }

 protected:
  // The offset is in the frame of the heading placement, not of the world. With unturned axes and
  // the car at (100, 50, 0), an offset of (1, 0, 0.5) gives (101, 50, 0.5). It reads the stored
  // placement and never asks the car, so that placement must be brought up to date first.
  mlVector3D TargetPoint() const { return m_carHeadingPlacement.TransformPoint(m_targetOffset); }
  void RefreshCarHeading();

  float m_wobbleTime;
  mlVector2D m_wobbleTarget;
  mlVector2D m_wobbleStart;
  float m_minFov;
  float m_maxFov;
  float m_initialFov;
  float m_zoomDistance;
  int m_options;
  float m_interestRadius;
  mlMatrix3x4 m_carHeadingPlacement;
  reControllerPID* m_yawController;
  reControllerPID* m_pitchController;
  mlVector3D m_offsetPosition;
  mlQuaternion m_offsetOrientation;
  mlVector3D m_targetOffset;
  reAiDriver* m_nearestOtherDriver;
  bool m_frameTwoCars;
};

// Reuses the aiming of the fixed camera and changes where the camera stands. Overrides of the
// virtual accessors matter here, as the begin, end, time and switching values are all reached
// through them from outside.
class reCameraModeLinearMovement : public reCameraModeFixed {
 public:
  static constexpr int c_bufferSize = 20;
  static constexpr int c_warmUpUpdates = 30;

  reCameraModeLinearMovement();
  reCameraModeLinearMovement(const mlVector3D& targetOffset, float minFov, float maxFov, float initialFov,
                             float interestRadius, int options, const mlVector3D& offsetPosition,
                             const mlQuaternion& offsetOrientation, const mlVector3D& beginPosition,
                             const mlVector3D& endPosition, const mlQuaternion& beginOrientation,
                             const mlQuaternion& endOrientation, float beginFov, float endFov, float timePeriod,
                             bool distanceBasedSwitching);

  void SetActive(bool active) override;
  void doUpdate(float dt) override;
  void SetSubjectCar(reCar* car) override;
  void SerialiseData(bqSerialiser& s) override;
  void Serialise(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;

  virtual void UpdatePosition(float f);
  virtual void UpdateOrientation(float f);
  virtual void UpdateFOV(float f);
  // Only flips the flag. The time period and the time left keep their values, so turning it off
  // again finds them as they were.
  virtual void EnableDistanceBasedSwitching(bool on) { m_distanceBasedSwitching = on; }
  virtual bool IsDistanceBasedSwitching() const { return m_distanceBasedSwitching; }
  virtual void PutAtBeginning();
  virtual void PutAtEnd();
  virtual void SetBeginPosition(const mlVector3D& p) { m_beginPosition = p; }
  virtual mlVector3D GetBeginPosition() const { return m_beginPosition; }
  virtual void SetEndPosition(const mlVector3D& p) { m_endPosition = p; }
  virtual mlVector3D GetEndPosition() const { return m_endPosition; }
  virtual void SetBeginOrientation(const mlQuaternion& q) { m_beginOrientation = q; }
  virtual mlQuaternion GetBeginOrientation() const { return m_beginOrientation; }
  virtual void SetEndOrientation(const mlQuaternion& q) { m_endOrientation = q; }
  virtual mlQuaternion GetEndOrientation() const { return m_endOrientation; }
  virtual void SetBeginFOV(float fov) { m_beginFov = fov; }
  virtual float GetBeginFOV() const { return m_beginFov; }
  virtual void SetEndFOV(float fov) { m_endFov = fov; }
  virtual float GetEndFOV() const { return m_endFov; }
  virtual void SetTimePeriod(float t) { m_timePeriod = t; }
  virtual float GetTimePeriod() const { return m_timePeriod; }
  // The current time is kept in m_timeLeft and is independent of m_timePeriod: setting a new
  // period does not restart or rescale it, so a caller who changes the period mid-ride has to set
  // this as well.
  virtual void SetCurrentTime(float t) { m_timeLeft = t; }
  virtual float GetCurrentTime() const { return m_timeLeft; }

  float SmoothFraction(float x);
  void InitialiseDampingBuffer(float v);
  float GetLastSmoothedProgress() const { return m_lastSmoothedProgress; }

 private:
  float NextTriggerPoint() const;

  mlVector3D m_beginPosition;
  mlVector3D m_endPosition;
  mlQuaternion m_beginOrientation;
  mlQuaternion m_endOrientation;
  float m_beginFov;
  float m_endFov;
  float m_timePeriod;
  float m_timeLeft;
  bool m_distanceBasedSwitching;
  // Fixed storage of c_bufferSize floats, so m_bufferIndex must stay within 0 to 19.
  float m_buffer[c_bufferSize];
  int m_bufferIndex;
  float m_lastRawProgress;
  float m_lastSmoothedProgress;
  int m_warmUpCount;
};
