#pragma once
// reAnimationDriver: the figure in a car's cockpit. It owns an actor made
// from the driver prototype; every frame its car model animates it, it
// turns the steering wheel and the hands with the car's steering and moves
// the head with the car's accelerations and a speed-dependent jitter. Its
// cull thins the figure out with the car's level of detail. Main thread.
#include <cstdint>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "graphics/scene/QL_SceneNode.h"

class reCarModel;
class reCarPhysics;
class yqAnimationActor;
class yqAnimationController;

class reAnimationDriver : public qlSceneNode {
 public:
  // Flag 0x1 (the node drawn) and flag 0x2 (its subtree drawn); nothing
  // for a null node.
  static void SetVisible(qlSceneNode* node, bool visible);
  static void SetVisibleTree(qlSceneNode* node, bool visible);
  enum DriverAnim : int32_t { DriverAnim_Turn = 0, DriverAnim_Up = 1, DriverAnim_Pump = 2, DriverAnim_Down = 3 };
  static constexpr int c_handAnimCount = 4;
  static constexpr int c_turnRingSize = 5;
  static constexpr int c_tiltRingSize = 8;
  static const int s_cullLOD;

  explicit reAnimationDriver(yqAnimationActor* actor);
  ~reAnimationDriver() override;

  void Update() override;
  void Cull() override;
  virtual void Reset();
  virtual void SetDriverToNeutralPosition();

  void SetCarModel(reCarModel* model) { m_carModel = model; }
  reCarModel* GetCarModel() const { return m_carModel; }
  void SetHeadAtNeutralPosition();
  void UpdateHandAnimation(DriverAnim& state, yqAnimationController* const* controllers);
  void ChangeHandAnimation(DriverAnim& state, yqAnimationController* const* controllers);
  void UpdateDriverHead();
  float TurnAngle(float value);
  float TiltAngle(float value);
  // Nothing starts the hand pump yet.
  void DoHandPump(bool) {}

  yqAnimationActor* GetActor() const { return m_actor; }
  qlSceneNode* GetNeck() const { return m_neck; }
  qlSceneNode* GetLeftArm() const { return m_leftArm; }
  qlSceneNode* GetRightArm() const { return m_rightArm; }
  qlSceneNode* GetWheel() const { return m_wheel; }
  qlSceneNode* GetTorso() const { return m_torso; }
  yqAnimationController* GetWheelTurn() const { return m_wheelTurn; }
  yqAnimationController* GetLeftHand(int anim) const { return m_leftHand[anim]; }
  yqAnimationController* GetRightHand(int anim) const { return m_rightHand[anim]; }
  DriverAnim GetLeftHandState() const { return m_leftHandState; }
  DriverAnim GetRightHandState() const { return m_rightHandState; }
  // Tools and tests pose a hand by hand.
  void SetLeftHandState(DriverAnim s) { m_leftHandState = s; }
  float GetSteeringFraction() const { return m_steeringFraction; }
  const mlQuaternion& GetNeutralNeckOrientation() const { return m_neutralNeck; }
  const mlVector3D& GetSmoothedVelocity() const { return m_smoothedVelocity; }
  const mlVector3D& GetSmoothedAcceleration() const { return m_smoothedAcceleration; }

  // The head's draws: a generator of its own over 0..2^31-1, so that frames
  // repeat on every host. Replays need not reproduce them.
  static void SeedHeadRandom(uint32_t seed) { s_headRandom = seed & 0x7FFFFFFFu; }
  static uint32_t GetHeadRandomSeed() { return s_headRandom; }
  static uint32_t HeadRandom();

 private:
  const reCarPhysics* GetPhysics() const;

  yqAnimationActor* m_actor;
  qlSceneNode* m_neck;
  qlSceneNode* m_leftArm;
  qlSceneNode* m_rightArm;
  qlSceneNode* m_wheel;
  qlSceneNode* m_torso;
  yqAnimationController* m_wheelTurn;
  yqAnimationController* m_leftHand[c_handAnimCount];
  yqAnimationController* m_rightHand[c_handAnimCount];
  DriverAnim m_leftHandState;
  DriverAnim m_rightHandState;
  mlQuaternion m_neutralNeck;
  mlVector3D m_smoothedVelocity;
  mlVector3D m_smoothedAcceleration;
  int32_t m_turnIndex;
  int32_t m_tiltIndex;
  float m_turnRing[c_turnRingSize];
  float m_tiltRing[c_tiltRingSize];
  float m_steeringFraction;
  reCarModel* m_carModel;

  static uint32_t s_headRandom;
};

