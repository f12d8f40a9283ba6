#pragma once
// One wheel and its tyre: ground contact under the wheel point, the wheel's
// frame on the ground, slip angle and ratio, the grip circle and the tyre
// forces from one curve of combined normalised slip. Four belong to each
// car's physics (0 front left, 1 front right, 2 rear left, 3 rear right).
// Nothing here allocates or calls libm but sqrt.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Vector.h"

class bqSerialiser;
struct carWheel;
struct carWheelPair;
class plPhysicsKinematicParticle;
class reCarPhysicsWorkshop;
class reCarStaticData;
class reTrackPhysicsData;

// Vectors in the car state: three floats and a line end.
void reSerialiseVector(bqSerialiser& s, mlVector3D& v);
// atan2 from the fast arc-cosine: the same bits on every library and CPU.
float reFastAtan2(float sine, float cosine);

class reCarWheelState {
 public:
  reCarWheelState();
  ~reCarWheelState() {}

  void SetZero();
  void InitialiseInternalPointers(const carWheel* wheel, const carWheelPair* axle, const reCarStaticData* data,
                                  reCarPhysicsWorkshop* workshop);
  void SetZeroState();
  void SetDisabledState();
  void SetDeterioration(float d) { m_deterioration = d; }

  void GenerateWheelState(const mlMatrix3x4& carMatrix, float steerAngle);
  void CalculateWheelSlipAngles();
  void CalculateGripCircle();
  void TyreForcesMagicFormula(plPhysicsKinematicParticle* body, float dt);
  void CalculateTyreForces(plPhysicsKinematicParticle* body, float dt) { TyreForcesMagicFormula(body, dt); }
  void CalculateVelocity(float dt);
  void CalculateWheelRollAngles(float dt);

  float GetGripMultiplier() const;
  float GetColdGripNormalised() const;
  float GetWornGripNormalised() const;
  float GetSuspensionPosition() const;
  float SkiddingRate() const;

  void Serialise(bqSerialiser& s);

  // The tyre curve F(s) of combined normalised slip.
  static float ForceCurve(float s);

  const carWheelPair* m_axle;
  const carWheel* m_wheel;
  const reCarStaticData* m_staticData;
  reCarPhysicsWorkshop* m_workshop;
  mlVector3D m_contactVelocity;
  mlVector3D m_centre;
  mlVector3D m_contactPoint;
  mlVector3D m_groundNormal;
  mlVector3D m_lateral;
  mlVector3D m_heading;
  int32_t m_heightCache;
  int32_t m_surfaceType;
  int32_t m_previousSurfaceType;
  bool m_inContact;
  bool m_bottomedOut;
  bool m_locked;
  bool m_damaged;
  float m_height;
  float m_groundZ;
  float m_suspensionPosition;
  float m_rideHeightOffset;
  float m_suspensionForce;
  float m_rollAngle;
  float m_spare0;
  float m_skid;
  float m_gripCoefficient;
  float m_angularVelocity;
  float m_previousAngularVelocity;
  mlAngleVector m_slipAngle;
  float m_slipRatio;
  float m_wear;
  float m_longitudinalForce;
  float m_spare1;
  float m_brakeScale;
  float m_load;
  float m_lateralForce;
  float m_maxForce;
  float m_rollingResistance;
  float m_aeroLoad;
  float m_driveTorque;
  float m_brakeTorque;
  float m_staticLoad;
  float m_deterioration;

 private:
  const reTrackPhysicsData& Track() const;
};
