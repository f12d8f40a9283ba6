/*
 * Keeps the drive train's running state apart from its fixed data: reCarEngineState holds the
 * differential by value and reads engine, axle and workshop values through pointers it does not
 * own. The differential in turn is built from torque axes, one for each shaft, through which
 * speeds and torques pass between the calls.
 */
#pragma once
// The drive train: engine speed and torque with a rev limiter, a clutch of
// four states (0 open, 1 engaging, 2 slipping until the speeds match, 3
// closed), the gear ratios, and the rear differential that splits the
// gearbox torque between the rear wheels and integrates their spin.
#include <cstdint>

class bqSerialiser;
class carEngine;
struct carWheelPair;
class reCarPhysicsWorkshop;
class reCarWheelState;

class reCarPhysicsTorqueAxis {
 public:
  reCarPhysicsTorqueAxis();
  virtual ~reCarPhysicsTorqueAxis() {}
  void SetZeroState();
  void Serialise(bqSerialiser& s);

  float m_angularVelocity;
  float m_torque;
  float m_brakeTorque;
  float m_inertia;
  float m_groundVelocity;
};

class reCarPhysicsDifferential {
 public:
  reCarPhysicsDifferential();
  virtual ~reCarPhysicsDifferential() {}

  void SetZeroState();
  void SetDisabledState() { SetZeroState(); }
  void ApplyTorque(float torque);
  void UpdateDifferential(float dt);
  void Serialise(bqSerialiser& s);

  // Index into both m_output and m_wheel.
  enum { Left = 0, Right = 1 };

  // 1 is locked, 2 limited slip, 4 shares torque by speed gap, 5 passes none. ReInitialise picks
  // 4.
  int32_t m_type;
  float m_finalDrive;
  float m_bias;
  float m_lockTorque;
  float m_slipThreshold;
  bool m_locked;
  float m_outputEfficiency;
  reCarPhysicsTorqueAxis m_input;
  // Results of a step; m_wheel holds the speeds and road torques fed into it.
  reCarPhysicsTorqueAxis m_output[2];
  reCarPhysicsTorqueAxis m_carrier;
  reCarPhysicsTorqueAxis m_wheel[2];
};

class reCarEngineState {
 public:
  reCarEngineState();
  ~reCarEngineState() {}

  void SetZero();
  void SetZeroState();
  void InitialiseInternalPointers(const carEngine* engine, reCarPhysicsWorkshop* workshop, const carWheelPair* rearAxle,
                                  reCarWheelState* rearLeft, reCarWheelState* rearRight);
  void ReInitialise();
  void SetDisabledState();

  void SetClutchState(int state);
  void GearboxClutch(float dt, float accelerator);
  float CalculateClutchTorque() const;
  float CalculateCompressionTorque(float accelerator, float dt) const;
  float CalculatePropulsionForce(float accelerator, float dt);
  void CalculateVelocity(float dt);
  void CalculateGearBoxSettings();
  void SetDriveTrainVelocity(float w);
  void MatchEngineToWheelVelocity(float wheelVelocity, float dt);
  void Serialise(bqSerialiser& s);

  // A fraction of the maximum RPM as rad/s.
  float Omega(float fraction) const;

  float m_outputScale;
  float m_engineVelocity;
  float m_engineRPM;
  // From idleVel to 1 after CalculateVelocity, but 0 after SetZeroState.
  float m_normalisedRPM;
  float m_previousNormalisedRPM;
  float m_engineTorque;
  float m_revLimiterTime;
  bool m_running;
  int32_t m_gear;
  // With 0 here, first and reverse count as pulling away, which gives the clutch longer to engage.
  int32_t m_previousGear;
  float m_neutralTime;
  float m_clutchTime;
  bool m_standingStart;
  bool m_rollingStart;
  bool m_spareFlag0;
  bool m_spareFlag1;
  bool m_autoNeutral;
  bool m_gearChanged;
  float m_totalRatio;
  float m_totalEfficiency;
  float m_driveTrainInertia;
  float m_clutchEngagement;
  int32_t m_clutchState;
  // Clutch side speeds in rad/s, left by the last step for the next one to compare.
  float m_engineSideVelocity;
  float m_gearboxSideVelocity;
  float m_driveTrainVelocity;
  const carEngine* m_engine;
  reCarPhysicsWorkshop* m_workshop;
  const carWheelPair* m_rearAxle;
  reCarWheelState* m_rearLeft;
  reCarWheelState* m_rearRight;
  reCarPhysicsDifferential m_differential;

 private:
  // Slot 0 of the gear tables is reverse, so -1 maps to 0. Neutral borrows slot 1, and forward
  // gears use their own number.
  int GearIndex() const { return m_gear < 0 ? 0 : (m_gear == 0 ? 1 : m_gear); }
};
