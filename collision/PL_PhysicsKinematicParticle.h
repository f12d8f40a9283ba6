/*
 * Declares the body as stored state plus cached values derived from it. Getters return what is
 * stored and compute nothing, so a change has to go through a setter, or be followed by the right
 * Process function, to be seen. ProcessOrientation and ProcessAngularVelocity both end in
 * ProcessAngularMomentum, which enforces the spin limit; position and velocity have chains of
 * their own. Forces added between steps are spent by the next Tick or Integrate.
 */
#pragma once
// The rigid-body state every moving thing shares: cars, debris, signs and
// scene nodes. One step at a time (semi-implicit Euler), forces at points,
// and the impulse and friction answers the collision step asks for. Owns no
// memory; the owner embeds or allocates it.
#include "foundation/ML_Matrix.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"

class bqSerialiser;

class plPhysicsKinematicParticle {
 public:
  // Serialise accepts this version only and refuses older data as well, so raise it whenever the
  // fields it stores change.
  static const int c_stateVersion = 2;

  plPhysicsKinematicParticle() { Initialise(); }
  void Initialise();

  void SetMass(float m);
  void SetAngularMass(const mlVector3D& moments);
  void SetInertiaAsBox(float density, const mlVector3D& size);
  void SetCenterOfMassOffset(const mlVector3D& offset);
  void SetPosition(const mlVector3D& p);
  void SetOrientation(const mlQuaternion& q);
  void SetVelocity(const mlVector3D& v);
  void SetMaximumVelocity(const float& v);
  void SetAngularVelocity(const mlVector3D& w);
  void SetMaximumAngularVelocity(float w);
  // Acts in Tick and not in Integrate; the value is the fraction of momentum lost per unit of
  // time.
  void SetAngularDamping(float d) { m_angularDamping = d; }
  void SetAngularMomentum(const mlVector3D& l);

  // Does not apply the angular speed limit that ProcessAngularMomentum would.
  mlVector3D GetAngularVelocityFromMomentum(const mlVector3D& l) const { return m_inverseWorldInertia.Transform(l); }

  void ProcessPosition();
  void ProcessOrientation();
  void ProcessAngularMomentum();
  void ProcessAngularVelocity();
  void ProcessVelocity();

  void ApplyForceAt(const mlVector3D& force, const mlVector3D& point);
  void ApplyTorque(const mlVector3D& torque) { m_torque += torque; }
  void AccelerateAngular(const mlVector3D& alpha);

  void Tick(float dt);
  // Applies the accumulators to the velocities without moving the body.
  void Integrate(float dt);

  // n is unit length and points towards this body; the answer only stops the approach and adds no
  // bounce.
  float GetBaseCollisionImpulse(const mlVector3D& p, const mlVector3D& n, const plPhysicsKinematicParticle& other) const;
  float GetBaseCollisionImpulse(const mlVector3D& p, const mlVector3D& n) const;
  mlVector3D GetFrictionForce(const mlVector3D& p, const mlVector3D& n, const plPhysicsKinematicParticle& other,
                              float normalImpulse, float friction) const;
  mlVector3D GetFrictionForce(const mlVector3D& p, const mlVector3D& n, float normalImpulse, float friction) const;
  // p is in body space here, unlike the world points the neighbouring queries take.
  void GetReactance(mlVector3D& out, const mlVector3D& p);
  float GetForceToStopPointInPlane(const mlVector3D& p, const mlVector3D& n, float dt);
  // The velocity of the body's material at world point p.
  mlVector3D GetPointVelocity(const mlVector3D& p) const;

  void Serialise(bqSerialiser& s);

  const mlQuaternion& GetOrientation() const { return m_orientation; }
  const mlVector3D& GetAngularMomentum() const { return m_angularMomentum; }
  float GetMass() const { return m_mass; }
  float GetInverseMass() const { return m_inverseMass; }
  const mlVector3D& GetWorldCenterOfMass() const { return m_worldCenterOfMass; }
  const mlVector3D& GetVelocity() const { return m_velocity; }
  float GetMaximumVelocity() const { return m_maximumVelocity; }
  const mlVector3D& GetForce() const { return m_force; }
  const mlVector3D& GetAngularVelocity() const { return m_angularVelocity; }
  float GetMaximumAngularVelocity() const { return m_maximumAngularVelocity; }
  const mlVector3D& GetTorque() const { return m_torque; }
  const mlVector3D& GetAngularMass() const { return m_angularMass; }
  const mlVector3D& GetInverseAngularMass() const { return m_inverseAngularMass; }
  const mlVector3D& GetVelocityDirection() const { return m_velocityDirection; }
  float GetSpeed() const { return m_speed; }
  float GetLinearDamping() const { return m_linearDamping; }
  float GetAngularDamping() const { return m_angularDamping; }
  const mlVector3D& GetCenterOfMassOffset() const { return m_centerOfMassOffset; }
  const mlMatrix3x4& GetTransform() const { return m_transform; }
  // The transform's origin, which equals the world centre of mass only when the offset is zero.
  const mlVector3D& GetPosition() const { return m_transform.row[3]; }
  const mlMatrix3x3& GetInverseWorldInertia() const { return m_inverseWorldInertia; }

 private:
  // R diag(m) R^T v, R the body-to-world rotation.
  mlVector3D WorldInertiaTimes(const mlVector3D& v) const;

  mlQuaternion m_orientation;
  // The primary spin state; the angular velocity is recomputed from it.
  mlVector3D m_angularMomentum;
  float m_mass;
  float m_inverseMass;
  mlVector3D m_worldCenterOfMass;
  mlVector3D m_velocity;
  float m_maximumVelocity;
  mlVector3D m_force;
  mlVector3D m_angularVelocity;
  float m_maximumAngularVelocity;
  mlVector3D m_torque;
  mlVector3D m_angularMass;
  mlVector3D m_inverseAngularMass;
  // Unit length, or zero when the body is at rest.
  mlVector3D m_velocityDirection;
  float m_speed;
  // Zero after Initialise; only reading a stored state changes it.
  float m_linearDamping;
  mlVector3D m_centerOfMassOffset;
  // Rows 0 to 2 hold the rotation and row 3 the position.
  mlMatrix3x4 m_transform;
  float m_angularDamping;
  mlMatrix3x3 m_inverseWorldInertia;
};
