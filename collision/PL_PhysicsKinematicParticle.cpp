/*
 * Keeps a rigid body's linear and angular state consistent, steps it through time and works out
 * impulses at contact points. Setters for pose, velocity and spin store their value and then run
 * the matching Process function, which rebuilds what depends on it. Angular momentum is the
 * primary spin state, and angular velocity is derived from it through the inverse world inertia.
 * Forces and torques gather in two accumulators until Tick or Integrate spends and clears them.
 * The impulse and friction queries change nothing, so the caller applies their answers.
 */
#include "collision/PL_PhysicsKinematicParticle.h"

#include <cmath>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

namespace {

const float c_particleMaxFloat = 3.4028235e37f;  // bits 0x7DCCCCCC

mlVector3D ParticleScale(const mlVector3D& a, const mlVector3D& b) { return mlVector3D(a.x * b.x, a.y * b.y, a.z * b.z); }

void SerialiseParticleVector(bqSerialiser& s, mlVector3D& v) {
  s.Serialise(v.x);
  s.Serialise(v.y);
  s.Serialise(v.z);
  s.TextNewLine();
}

}  // namespace

// Writes the fields directly instead of through the setters, so the values must agree with each
// other: unit moments and an identity orientation go with an identity inverse inertia, and a zero
// offset with a zero world centre of mass.
void plPhysicsKinematicParticle::Initialise() {
  m_orientation.SetIdentity();
  m_angularMomentum.SetZero();
  m_mass = 1.0f;
  m_inverseMass = 1.0f;
  m_worldCenterOfMass.SetZero();
  m_velocity.SetZero();
  m_maximumVelocity = c_particleMaxFloat;
  m_force.SetZero();
  m_angularVelocity.SetZero();
  m_maximumAngularVelocity = 100.0f;
  m_torque.SetZero();
  m_angularMass = mlVector3D(1.0f, 1.0f, 1.0f);
  m_inverseAngularMass = mlVector3D(1.0f, 1.0f, 1.0f);
  m_velocityDirection.SetZero();
  m_speed = 0.0f;
  m_linearDamping = 0.0f;
  m_centerOfMassOffset.SetZero();
  m_transform.SetIdentity();
  m_angularDamping = 0.0f;
  m_inverseWorldInertia.SetIdentity();
}

void plPhysicsKinematicParticle::SetMass(float m) {
  m_mass = m;
  m_inverseMass = 1.0f / m;
}

// The moments are about the body axes and must be non-zero. Momentum is kept, so a body already
// spinning turns at a new rate: doubling all three moments halves its angular velocity.
void plPhysicsKinematicParticle::SetAngularMass(const mlVector3D& moments) {
  m_angularMass = moments;
  m_inverseAngularMass = mlVector3D(1.0f / moments.x, 1.0f / moments.y, 1.0f / moments.z);
  ProcessOrientation();
}

void plPhysicsKinematicParticle::SetInertiaAsBox(float density, const mlVector3D& size) {
  const float x = size.x, y = size.y, z = size.z;
  const float mass = 1000.0f * density * x * y * z;
  SetMass(mass);
  SetAngularMass(mlVector3D(mass * (y * y + z * z) / 3.0f, mass * (x * x + z * z) / 3.0f,
                            mass * (x * x + y * y) / 3.0f));
}

void plPhysicsKinematicParticle::SetCenterOfMassOffset(const mlVector3D& offset) {
  m_centerOfMassOffset = offset;
  ProcessPosition();
}

// p places the transform's origin, not the centre of mass. When both parts of the pose change, set
// the orientation first, because the world centre of mass is recomputed here from the rotation.
void plPhysicsKinematicParticle::SetPosition(const mlVector3D& p) {
  m_transform.SetTranslation(p);
  ProcessPosition();
}

void plPhysicsKinematicParticle::SetOrientation(const mlQuaternion& q) {
  m_orientation = q;
  ProcessOrientation();
}

void plPhysicsKinematicParticle::SetVelocity(const mlVector3D& v) {
  m_velocity = v;
  ProcessVelocity();
}

void plPhysicsKinematicParticle::SetMaximumVelocity(const float& v) {
  m_maximumVelocity = v;
  ProcessVelocity();
}

void plPhysicsKinematicParticle::SetAngularVelocity(const mlVector3D& w) {
  m_angularVelocity = w;
  ProcessAngularVelocity();
}

void plPhysicsKinematicParticle::SetMaximumAngularVelocity(float w) {
  m_maximumAngularVelocity = w;
  ProcessAngularVelocity();
}

void plPhysicsKinematicParticle::SetAngularMomentum(const mlVector3D& l) {
  m_angularMomentum = l;
  ProcessAngularMomentum();
}

void plPhysicsKinematicParticle::ProcessPosition() {
  m_worldCenterOfMass = m_transform.TransformPoint(m_centerOfMassOffset);
}

void plPhysicsKinematicParticle::ProcessOrientation() {
  m_transform.SetRotation(m_orientation);
  // Rows of the transform are the body axes in world space: the inverse
  // inertia is the sum over the axes of inverse moment * axis axis^T.
  const mlVector3D* r = m_transform.row;
  // With inverse moments (1, 2, 4) and the body turned a quarter about z, the body x axis lies
  // along world y and the result is diagonal (2, 1, 4).
  for (int j = 0; j < 3; ++j) {
    mlVector3D row = r[0] * (m_inverseAngularMass.x * r[0][j]);
    row += r[1] * (m_inverseAngularMass.y * r[1][j]);
    row += r[2] * (m_inverseAngularMass.z * r[2][j]);
    m_inverseWorldInertia.row[j] = row;
  }
  // The momentum holds while the inertia turns with the body, so the angular velocity has to be
  // derived again.
  ProcessAngularMomentum();
}

void plPhysicsKinematicParticle::ProcessAngularMomentum() {
  m_angularVelocity = m_inverseWorldInertia.Transform(m_angularMomentum);
  const float w2 = m_angularVelocity.MagnitudeSquared();
  // Momentum and velocity shrink by the same factor, which keeps them related by the inertia: at
  // 200 against a limit of 100 both are halved.
  if (w2 > m_maximumAngularVelocity * m_maximumAngularVelocity) {
    const float f = m_maximumAngularVelocity / std::sqrt(w2);
    m_angularMomentum *= f;
    m_angularVelocity *= f;
  }
}

// Rotates v into body space, where the inertia is just three moments, scales it there and rotates
// it back.
mlVector3D plPhysicsKinematicParticle::WorldInertiaTimes(const mlVector3D& v) const {
  return m_transform.TransformVector(ParticleScale(m_transform.TransformVectorByTranspose(v), m_angularMass));
}

void plPhysicsKinematicParticle::ProcessAngularVelocity() {
  m_angularMomentum = WorldInertiaTimes(m_angularVelocity);
  ProcessAngularMomentum();
}

void plPhysicsKinematicParticle::ProcessVelocity() {
  m_speed = m_velocity.Magnitude();
  if (m_speed > m_maximumVelocity) {
    m_velocity *= m_maximumVelocity / m_speed;
    m_speed = m_maximumVelocity;
  }
  if (m_speed > 0.0f)
    m_velocityDirection = m_velocity * (1.0f / m_speed);
  else
    m_velocityDirection.SetZero();
}

void plPhysicsKinematicParticle::ApplyForceAt(const mlVector3D& force, const mlVector3D& point) {
  m_torque += mlVectorCross(point - m_worldCenterOfMass, force);
  m_force += force;
}

void plPhysicsKinematicParticle::AccelerateAngular(const mlVector3D& alpha) { ApplyTorque(WorldInertiaTimes(alpha)); }

void plPhysicsKinematicParticle::Tick(float dt) {
  m_angularMomentum += m_torque * dt;
  // With damping 0.5 and dt 0.1 the factor is 0.95. The product must stay below 1, or the spin
  // would stop or reverse.
  if (m_angularDamping > 0.0f) m_angularMomentum *= 1.0f - m_angularDamping * dt;
  ProcessAngularMomentum();
  m_torque.SetZero();
  const float w = m_angularVelocity.Magnitude();
  if (w > 0.0f) {
    mlQuaternion q;
    q.SetRotationAxisAndAngle(m_angularVelocity * (1.0f / w), w * dt);
    m_orientation = q * m_orientation;
  }
  m_orientation.Normalise();
  ProcessOrientation();
  m_velocity += m_force * (m_inverseMass * dt);
  if (m_linearDamping != 0.0f) m_velocity *= 1.0f - m_linearDamping * dt;
  ProcessVelocity();
  m_force.SetZero();
  // Uses the velocity just updated and limited. ProcessPosition comes last because it needs both
  // the new rotation and the new translation.
  m_transform.SetTranslation(m_transform.row[3] + m_velocity * dt);
  ProcessPosition();
}

void plPhysicsKinematicParticle::Integrate(float dt) {
  m_angularMomentum += m_torque * dt;
  m_torque.SetZero();
  ProcessAngularMomentum();
  m_velocity += m_force * (dt * m_inverseMass);
  m_force.SetZero();
  ProcessVelocity();
}

mlVector3D plPhysicsKinematicParticle::GetPointVelocity(const mlVector3D& p) const {
  return m_velocity + mlVectorCross(m_angularVelocity, p - m_worldCenterOfMass);
}

float plPhysicsKinematicParticle::GetBaseCollisionImpulse(const mlVector3D& p, const mlVector3D& n,
                                                          const plPhysicsKinematicParticle& other) const {
  const mlVector3D rA = p - m_worldCenterOfMass;
  const mlVector3D rB = p - other.m_worldCenterOfMass;
  const mlVector3D vrel = GetPointVelocity(p) - other.GetPointVelocity(p);
  const float vn = vrel * n;
  // n points from other towards this body, so a positive vn means the two are parting and need no
  // impulse.
  if (vn > 0.0f) return 0.0f;
  // k is the change in relative velocity at p for a unit impulse along n, with the linear and
  // angular parts of both bodies. For a central hit between two unit masses closing at 4, k * n is
  // 2 and the impulse is 2, just enough to end the approach.
  mlVector3D k = n * (m_inverseMass + other.m_inverseMass);
  k += mlVectorCross(m_inverseWorldInertia.Transform(mlVectorCross(rA, n)), rA);
  k += mlVectorCross(other.m_inverseWorldInertia.Transform(mlVectorCross(rB, n)), rB);
  return -vn / (k * n);
}

float plPhysicsKinematicParticle::GetBaseCollisionImpulse(const mlVector3D& p, const mlVector3D& n) const {
  const mlVector3D r = p - m_worldCenterOfMass;
  const float vn = GetPointVelocity(p) * n;
  if (vn >= 0.0f) return 0.0f;
  mlVector3D k = n * m_inverseMass;
  k += mlVectorCross(m_inverseWorldInertia.Transform(mlVectorCross(r, n)), r);
  return -vn / (k * n);
}

mlVector3D plPhysicsKinematicParticle::GetFrictionForce(const mlVector3D& p, const mlVector3D& n,
                                                        const plPhysicsKinematicParticle& other, float normalImpulse,
                                                        float friction) const {
  const mlVector3D vrel = GetPointVelocity(p) - other.GetPointVelocity(p);
  if (vrel.MagnitudeSquared() == 0.0f) return mlVector3D();
  // For a unit n the double cross product is minus the sliding part of vrel, so t opposes the
  // slide and the impulse along it comes out positive.
  mlVector3D t = mlVectorCross(n, mlVectorCross(n, vrel));
  if (t.MagnitudeSquared() != 0.0f) t.Normalise();
  const float j = GetBaseCollisionImpulse(p, t, other);
  const float limit = normalImpulse * friction;
  // Coulomb's limit: normal impulse 10 and friction 0.5 allow 5, so a stopping impulse of 8 is cut
  // to 5.
  return t * (limit <= j ? limit : j);
}

mlVector3D plPhysicsKinematicParticle::GetFrictionForce(const mlVector3D& p, const mlVector3D& n, float normalImpulse,
                                                        float friction) const {
  const mlVector3D vrel = GetPointVelocity(p);
  if (vrel.MagnitudeSquared() == 0.0f) return mlVector3D();
  mlVector3D t = mlVectorCross(n, mlVectorCross(n, vrel));
  t.NormaliseSafe();
  const float j = GetBaseCollisionImpulse(p, t);
  const float limit = normalImpulse * friction;
  return t * (limit <= j ? limit : j);
}

// Gives the effective mass at p along each body axis. With inverse mass 0.5, unit inverse moments
// and an arm of (1, 0, 0) the answer is 2 along x and 2/3 along y and z.
void plPhysicsKinematicParticle::GetReactance(mlVector3D& out, const mlVector3D& p) {
  const mlVector3D r = p - m_centerOfMassOffset;
  const mlVector3D& i = m_inverseAngularMass;
  out.x = 1.0f / (m_inverseMass + i.y * r.z * r.z + i.z * r.y * r.y);
  out.y = 1.0f / (m_inverseMass + i.z * r.x * r.x + i.x * r.z * r.z);
  out.z = 1.0f / (m_inverseMass + i.y * r.x * r.x + i.x * r.y * r.y);
}

// The impulse formula spread over dt, but without the early return: a point moving along n gets a
// negative force that holds it back. dt must be non-zero.
float plPhysicsKinematicParticle::GetForceToStopPointInPlane(const mlVector3D& p, const mlVector3D& n, float dt) {
  const mlVector3D r = p - m_worldCenterOfMass;
  mlVector3D k = n * m_inverseMass;
  k += mlVectorCross(m_inverseWorldInertia.Transform(mlVectorCross(r, n)), r);
  return (-(GetPointVelocity(p) * n)) / (dt * (k * n));
}

// The order of the fields is the stored format, and it differs from the order of the members.
// Derived values are stored too, so loading runs no Process function.
void plPhysicsKinematicParticle::Serialise(bqSerialiser& s) {
  int version = c_stateVersion;
  s.TextFormatting("Version\t");
  s.Serialise(version);
  s.TextNewLine();
  if (s.IsInput() && version > c_stateVersion)
    zorFATAL("plPhysicsKinematicParticle::Serialise() data version (%08x) is more recent than code version (%08x).\n",
             unsigned(version), unsigned(c_stateVersion));
  if (version != c_stateVersion) zorFATAL("Cannot serialise plPhysics.  Incorrect plSerialiseVersion.");
  s.Serialise(m_mass);
  s.Serialise(m_inverseMass);
  SerialiseParticleVector(s, m_worldCenterOfMass);
  SerialiseParticleVector(s, m_velocity);
  s.Serialise(m_maximumVelocity);
  SerialiseParticleVector(s, m_force);
  s.Serialise(m_orientation.x);
  s.Serialise(m_orientation.y);
  s.Serialise(m_orientation.z);
  s.Serialise(m_orientation.w);
  s.TextNewLine();
  SerialiseParticleVector(s, m_angularVelocity);
  s.Serialise(m_maximumAngularVelocity);
  SerialiseParticleVector(s, m_torque);
  SerialiseParticleVector(s, m_angularMass);
  SerialiseParticleVector(s, m_inverseAngularMass);
  SerialiseParticleVector(s, m_velocityDirection);
  s.Serialise(m_speed);
  s.Serialise(m_linearDamping);
  SerialiseParticleVector(s, m_centerOfMassOffset);
  for (int i = 0; i < 4; ++i) SerialiseParticleVector(s, m_transform.row[i]);
  s.Serialise(m_angularDamping);
  for (int i = 0; i < 3; ++i) SerialiseParticleVector(s, m_inverseWorldInertia.row[i]);
  SerialiseParticleVector(s, m_angularMomentum);
}
