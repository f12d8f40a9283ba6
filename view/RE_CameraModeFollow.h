#pragma once
// Cameras that follow the subject car. reCameraModeTrackCar stands still and
// turns after a point of the car. reCameraModeRubberBand is the chase view:
// it hangs behind the car on a damped spring, optionally with a speed lag
// and its height held to the ground. reCameraModeFix is bolted to the car
// (on-board views). reCameraModeWithLookBack pairs a forward and a backward
// camera and shows the backward one while look-back is held. Main thread
// only.
#include "view/RE_CameraModeContainer.h"

extern float g_SRBCamSpringConstant;
extern float g_SRBCamSpringDampingConstant;
extern float g_SRBCamVelMax;

// What the following cameras read of a car: the car's physics by default;
// tests put a double in.
struct reCameraCarState {
  mlQuaternion bodyOrientation;
  float forwardSpeed;  // x of the velocity in the car's own frame
  mlVector3D groundNormals[4];
  bool ripple[4];  // the wheel's surface includes Ripple
};

class reCameraModeTrackCar : public reCameraMode {
 public:
  reCameraModeTrackCar();

  void doUpdate(float dt) override;
  void SerialiseData(bqSerialiser& s) override;
  void Serialise(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;

  virtual void CalculatePosition(float dt);
  virtual void CalculateOrientation(float dt);

  const mlVector3D& GetTargetOffset() const { return m_targetOffset; }
  void SetTargetOffset(const mlVector3D& t) { m_targetOffset = t; }

 protected:
  mlMatrix3x4 m_carPlacement;
  mlVector3D m_targetOffset;
};

class reCameraModeOffsetable : public reCameraMode {
 public:
  virtual mlVector3D GetCameraNeturalOffset() = 0;
  virtual void SetCameraNeturalOffset(mlVector3D offset) = 0;
  virtual mlVector3D GetCameraTargetOffset() = 0;
  virtual void SetCameraTargetOffset(mlVector3D offset) = 0;
  virtual void SetImmediateUpdateWhenActivated(bool) {}

  static void (*s_carState)(const reCar* car, reCameraCarState& out);
};

class reCameraModeRubberBand : public reCameraModeOffsetable {
 public:
  static float s_clampMin;
  static float s_clampMax;

  reCameraModeRubberBand(const char* name, const mlVector3D& neutralOffset, const mlVector3D& targetOffset, float fov,
                         float springStiffness, float springDamping, float lagFactor, bool useSpring,
                         bool useSpeedLag, bool alignToGround);

  void doUpdate(float dt) override;
  void SetSubjectCar(reCar* car) override;
  void SetActive(bool active) override;
  void SerialiseData(bqSerialiser&) override {}
  void Serialise(bqSerialiser&) override {}

  mlVector3D GetCameraNeturalOffset() override { return m_neutralOffset; }
  void SetCameraNeturalOffset(mlVector3D offset) override { m_neutralOffset = offset; }
  mlVector3D GetCameraTargetOffset() override { return m_targetOffset; }
  void SetCameraTargetOffset(mlVector3D offset) override { m_targetOffset = offset; }
  void SetImmediateUpdateWhenActivated(bool on) override { m_immediateUpdateWhenActivated = on; }

  virtual void UpdatePosition(float dt);
  virtual void UpdateOrientation(float dt);
  virtual void CalculatePosition(float dt) { UpdatePosition(dt); }
  virtual void CalculateOrientation(float dt) { UpdateOrientation(dt); }
  virtual void Initialise(mlMatrix3x4& heading, float k);

  void SetLocalToWorldMatrix(const mlMatrix3x4& m) { m_carPlacement = m; }
  const mlVector3D& GetTargetPoint() const { return m_targetPoint; }
  const mlVector3D& GetGroundUp() const { return m_groundUp; }
  const mlVector3D& GetLagPosition() const { return m_lagPosition; }

 private:
  mlVector3D GroundNormal() const;

  bool m_immediateUpdateWhenActivated;
  bool m_useSpring;
  bool m_useSpeedLag;
  bool m_alignToGround;
  mlMatrix3x4 m_carPlacement;
  mlVector3D m_groundUp;
  mlVector3D m_neutralOffset;
  mlVector3D m_targetOffset;
  mlVector3D m_targetPoint;
  float m_springStiffness;
  float m_springDamping;
  mlVector3D m_springPosition;
  mlVector3D m_springVelocity;
  mlVector3D m_lagPosition;
  mlVector3D m_lagVelocity;
  float m_lagFactor;
};

class reCameraModeFix : public reCameraModeOffsetable {
 public:
  reCameraModeFix();
  void doUpdate(float dt) override;
  mlVector3D GetCameraNeturalOffset() override { return m_neutralOffset; }
  void SetCameraNeturalOffset(mlVector3D offset) override { m_neutralOffset = offset; }
  mlVector3D GetCameraTargetOffset() override { return m_targetOffset; }
  void SetCameraTargetOffset(mlVector3D offset) override { m_targetOffset = offset; }

 private:
  mlVector3D m_neutralOffset;
  mlVector3D m_targetOffset;
};

class reCameraModeWithLookBack : public reCameraModeContainer {
 public:
  static constexpr unsigned c_lookBackButton = 32u;

  // Owns both modes from here on.
  reCameraModeWithLookBack(const char* name, reCameraModeOffsetable* forward, reCameraModeOffsetable* backward);
  ~reCameraModeWithLookBack() override;

  void SetActive(bool active) override;
  void SetSubjectCar(reCar* car) override;
  void SetImmediateUpdateWhenActivated(bool on);
  void SetFOV(float forward, float backward);
  void SetCameraOffsets(const mlVector3D& forwardNeutral, const mlVector3D& forwardTarget,
                        const mlVector3D& backwardNeutral, const mlVector3D& backwardTarget);
  virtual void ForceLookbackThisFrame(bool force) { m_forceLookBack = force; }
  bool InputUpdate() override;
  void doUpdate(float dt) override;

  bool IsLookingForward() const { return m_lookingForward; }
  // Sets the look-back state as the button would (for code without a pad).
  void SetLookingForward(bool forward);
  reCameraModeOffsetable* GetForwardMode() const { return m_forwardMode; }
  reCameraModeOffsetable* GetBackwardMode() const { return m_backwardMode; }

 private:
  reCameraModeOffsetable* m_forwardMode;
  reCameraModeOffsetable* m_backwardMode;
  bool m_lookingForward;
  bool m_forceLookBack;
};
