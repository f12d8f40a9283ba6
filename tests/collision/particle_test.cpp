// The rigid-body step, its clamps, the contact answers and the state block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <unistd.h>

#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"

namespace {

// Drives a rigid body through its setters, forces and time steps, and compares the outcome with
// hand-worked numbers or, for resets and saved state, bit for bit with another body. Forces
// applied at a point gather as force and torque until a step turns them into velocity and spin,
// moves the body and clears them. Contact answers are only computed and returned; the caller
// applies them as forces. A shared helper builds a moving, turned body, so that reset and
// round-trip tests start far from the defaults.
void ExpectNear(const mlVector3D& a, const mlVector3D& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Bitwise, x y z of vectors (the fourth word carries nothing).
void ExpectSameBits(const mlVector3D& a, const mlVector3D& b, const char* what) {
  // Comparing bytes tells 0 from -0 and accepts a NaN with the same bits, neither of which a float
  // comparison would do.
  EXPECT_EQ(0, std::memcmp(&a, &b, 3 * sizeof(float))) << what;
}
void ExpectSameBits(float a, float b, const char* what) { EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << what; }

// Goes through the getters, derived values such as the inverse inertia and the transform included.
// A field added to the particle is covered by the reset and round-trip tests only once it is
// compared here too.
void ExpectSameState(const plPhysicsKinematicParticle& p, const plPhysicsKinematicParticle& q) {
  EXPECT_EQ(0, std::memcmp(&p.GetOrientation(), &q.GetOrientation(), sizeof(mlQuaternion)));
  ExpectSameBits(p.GetAngularMomentum(), q.GetAngularMomentum(), "angular momentum");
  ExpectSameBits(p.GetMass(), q.GetMass(), "mass");
  ExpectSameBits(p.GetInverseMass(), q.GetInverseMass(), "inverse mass");
  ExpectSameBits(p.GetWorldCenterOfMass(), q.GetWorldCenterOfMass(), "world centre of mass");
  ExpectSameBits(p.GetVelocity(), q.GetVelocity(), "velocity");
  ExpectSameBits(p.GetMaximumVelocity(), q.GetMaximumVelocity(), "max velocity");
  ExpectSameBits(p.GetForce(), q.GetForce(), "force");
  ExpectSameBits(p.GetAngularVelocity(), q.GetAngularVelocity(), "angular velocity");
  ExpectSameBits(p.GetMaximumAngularVelocity(), q.GetMaximumAngularVelocity(), "max angular velocity");
  ExpectSameBits(p.GetTorque(), q.GetTorque(), "torque");
  ExpectSameBits(p.GetAngularMass(), q.GetAngularMass(), "angular mass");
  ExpectSameBits(p.GetInverseAngularMass(), q.GetInverseAngularMass(), "inverse angular mass");
  ExpectSameBits(p.GetVelocityDirection(), q.GetVelocityDirection(), "velocity direction");
  ExpectSameBits(p.GetSpeed(), q.GetSpeed(), "speed");
  ExpectSameBits(p.GetLinearDamping(), q.GetLinearDamping(), "linear damping");
  ExpectSameBits(p.GetAngularDamping(), q.GetAngularDamping(), "angular damping");
  ExpectSameBits(p.GetCenterOfMassOffset(), q.GetCenterOfMassOffset(), "centre of mass offset");
  for (int i = 0; i < 4; ++i) ExpectSameBits(p.GetTransform().row[i], q.GetTransform().row[i], "transform");
  for (int i = 0; i < 3; ++i)
    ExpectSameBits(p.GetInverseWorldInertia().row[i], q.GetInverseWorldInertia().row[i], "inverse world inertia");
}

// Uneven box sides, an offset centre of mass and a turned orientation keep the axes distinct, so
// that swapped components show up. The angular velocity comes after inertia and orientation, since
// these tie it to the angular momentum.
plPhysicsKinematicParticle Spinning() {
  plPhysicsKinematicParticle p;
  p.SetInertiaAsBox(0.2f, mlVector3D(2.0f, 1.0f, 0.5f));
  p.SetCenterOfMassOffset(mlVector3D(0.1f, 0.0f, -0.2f));
  p.SetPosition(mlVector3D(3.0f, -4.0f, 1.0f));
  p.SetOrientation(mlQuaternion(mlVector3D(0.0f, 0.0f, 1.0f), 0.7f));
  p.SetVelocity(mlVector3D(5.0f, 1.0f, -2.0f));
  p.SetAngularVelocity(mlVector3D(0.3f, -0.2f, 1.5f));
  return p;
}

}  // namespace

TEST(KinematicParticle, BoxInertiaAndInverseWorldInertiaFollowOrientation) {
  plPhysicsKinematicParticle p;
  p.SetInertiaAsBox(0.5f, mlVector3D(2.0f, 1.0f, 0.5f));
  EXPECT_FLOAT_EQ(p.GetMass(), 500.0f);
  // Each axis takes the squares of the other two extents, divided by 3: for x, 1 * 1 + 0.5 * 0.5 =
  // 1.25. The wide tolerance suits values of up to about 833.
  ExpectNear(p.GetAngularMass(), mlVector3D(500.0f * 1.25f / 3.0f, 500.0f * 4.25f / 3.0f, 500.0f * 5.0f / 3.0f), 1e-2f);
  // A quarter turn about z swaps the roles of world x and y.
  p.SetOrientation(mlQuaternion(mlVector3D(0.0f, 0.0f, 1.0f), float(M_PI / 2)));
  const mlVector3D l(1.0f, 0.0f, 0.0f);
  // World x now lies along the body's y axis, so the momentum is divided by the y inertia. The
  // angular mass itself stays in body axes and does not change with the turn.
  ExpectNear(p.GetAngularVelocityFromMomentum(l), mlVector3D(p.GetInverseAngularMass().y, 0.0f, 0.0f), 1e-6f);
}

TEST(KinematicParticle, TickIsSemiImplicitAndRenormalises) {
  plPhysicsKinematicParticle p;
  p.SetMass(2.0f);
  p.SetOrientation(mlQuaternion(2.0f, 0.0f, 0.0f, 0.0f));  // not unit
  // The force acts at the centre of mass, still at the origin, so it leaves no torque and the
  // first step is purely linear.
  p.ApplyForceAt(mlVector3D(4.0f, 0.0f, 0.0f), mlVector3D(0.0f, 0.0f, 0.0f));
  p.Tick(0.5f);
  // velocity first (4/2 * 0.5 = 1), then the position with the new velocity
  ExpectNear(p.GetVelocity(), mlVector3D(1.0f, 0.0f, 0.0f));
  // The new velocity of 1 over 0.5 seconds gives 0.5; using the old velocity would have left the
  // body at the origin.
  ExpectNear(p.GetPosition(), mlVector3D(0.5f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(p.GetOrientation().w, 1.0f);  // no spin, still normalised
  // A step uses up the force, so a lasting push has to be applied again before every step.
  EXPECT_EQ(p.GetForce(), mlVector3D());
  // A force off the centre of mass leaves torque, which the step turns into spin.
  p.ApplyForceAt(mlVector3D(0.0f, 1.0f, 0.0f), p.GetWorldCenterOfMass() + mlVector3D(1.0f, 0.0f, 0.0f));
  // The torque is the arm crossed with the force, x cross y = z. The arm is taken from the centre
  // of mass, which the first step has moved.
  ExpectNear(p.GetTorque(), mlVector3D(0.0f, 0.0f, 1.0f));
  p.Tick(0.5f);
  EXPECT_GT(p.GetAngularVelocity().z, 0.0f);
  EXPECT_GT(p.GetOrientation().z, 0.0f);
  EXPECT_EQ(p.GetTorque(), mlVector3D());
}

TEST(KinematicParticle, ClampsSpeedAndAngularSpeed) {
  plPhysicsKinematicParticle p;
  p.SetMaximumVelocity(10.0f);
  p.SetVelocity(mlVector3D(30.0f, 40.0f, 0.0f));
  EXPECT_FLOAT_EQ(p.GetSpeed(), 10.0f);
  // The speed of 50 is scaled by 10 / 50, which keeps the direction: 30 becomes 6 and 40 becomes
  // 8.
  ExpectNear(p.GetVelocity(), mlVector3D(6.0f, 8.0f, 0.0f));
  ExpectNear(p.GetVelocityDirection(), mlVector3D(0.6f, 0.8f, 0.0f));
  // A force that overshoots in one step: the position uses the clamped velocity.
  p.ApplyForceAt(mlVector3D(100.0f, 0.0f, 0.0f), p.GetWorldCenterOfMass());
  p.Tick(1.0f);
  EXPECT_NEAR(p.GetSpeed(), 10.0f, 1e-5f);
  // Without the clamp the body would have gone more than 100 units in this step.
  EXPECT_NEAR(p.GetPosition().Magnitude(), 10.0f, 1e-4f);

  plPhysicsKinematicParticle q;
  q.SetAngularMass(mlVector3D(2.0f, 2.0f, 2.0f));
  q.SetAngularVelocity(mlVector3D(0.0f, 0.0f, 250.0f));
  ExpectNear(q.GetAngularVelocity(), mlVector3D(0.0f, 0.0f, 100.0f), 1e-3f);
  // The momentum is clamped together with the spin: 2 * 100 = 200, where the requested 250 would
  // have given 500.
  ExpectNear(q.GetAngularMomentum(), mlVector3D(0.0f, 0.0f, 200.0f), 1e-3f);
  q.SetAngularVelocity(mlVector3D(0.0f, 99.0f, 0.0f));  // below the default limit
  ExpectNear(q.GetAngularVelocity(), mlVector3D(0.0f, 99.0f, 0.0f), 1e-3f);
}

TEST(KinematicParticle, InitialiseRestoresDefaults) {
  plPhysicsKinematicParticle p = Spinning();
  // Leaves force and torque pending, so that the reset has to clear these as well as the motion.
  p.ApplyForceAt(mlVector3D(1.0f, 2.0f, 3.0f), mlVector3D(1.0f, 0.0f, 0.0f));
  p.Initialise();
  const plPhysicsKinematicParticle fresh;
  ExpectSameState(p, fresh);
  uint32_t bits;
  const float maxV = fresh.GetMaximumVelocity();
  // Copying the bytes reads the float's bits without breaking the aliasing rules. The check pins
  // the default limit exactly, so even a neighbouring float would fail.
  std::memcpy(&bits, &maxV, 4);
  EXPECT_EQ(bits, 0x7DCCCCCCu);
}

TEST(KinematicParticle, CollisionImpulseStopsTheNormalVelocity) {
  plPhysicsKinematicParticle a = Spinning();
  plPhysicsKinematicParticle b;
  b.SetMass(3.0f);
  b.SetPosition(mlVector3D(3.5f, -4.0f, 1.0f));
  b.SetVelocity(mlVector3D(-1.0f, 0.0f, 0.0f));
  const mlVector3D point(3.3f, -3.9f, 1.1f);
  const mlVector3D n(-1.0f, 0.0f, 0.0f);  // from b towards a
  // The normal must point from the other body towards the one asked. The result is a magnitude
  // along it and is zero or more.
  const float j = a.GetBaseCollisionImpulse(point, n, b);
  ASSERT_GT(j, 0.0f);
  // Equal and opposite impulses at the point leave no relative normal velocity.
  a.ApplyForceAt(n * j, point);
  // Over a time of 1 the force n * j delivers exactly the impulse j.
  a.Integrate(1.0f);
  b.ApplyForceAt(n * -j, point);
  b.Integrate(1.0f);
  // Vector times vector is the dot product, so this is the part of the relative velocity at the
  // point that lies along n. Spin counts too, as the point is off both centres of mass.
  EXPECT_NEAR((a.GetPointVelocity(point) - b.GetPointVelocity(point)) * n, 0.0f, 1e-4f);
  // Now separating: nothing more.
  EXPECT_EQ(a.GetBaseCollisionImpulse(point, mlVector3D(1.0f, 0.0f, 0.0f), b), 0.0f);

  // Against the world, resting contact (zero normal velocity) gives nothing.
  plPhysicsKinematicParticle c;
  c.SetVelocity(mlVector3D(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(c.GetBaseCollisionImpulse(mlVector3D(), mlVector3D(0.0f, 0.0f, 1.0f)), 0.0f);
  c.SetVelocity(mlVector3D(0.0f, 0.0f, -2.0f));
  // The point is the centre of mass, so no rotation takes part and the impulse is mass times
  // speed, 1 * 2.
  EXPECT_FLOAT_EQ(c.GetBaseCollisionImpulse(mlVector3D(), mlVector3D(0.0f, 0.0f, 1.0f)), 2.0f);
}

TEST(KinematicParticle, FrictionIsTheLesserOfCoulombAndStopping) {
  plPhysicsKinematicParticle p;
  p.SetMass(1.0f);
  const mlVector3D up(0.0f, 0.0f, 1.0f);
  // Without sliding there is no direction for friction to oppose; the answer must be zero and not
  // the result of dividing by a zero length.
  EXPECT_EQ(p.GetFrictionForce(mlVector3D(), up, 10.0f, 0.5f), mlVector3D());  // at rest: exactly zero
  plPhysicsKinematicParticle other;
  EXPECT_EQ(p.GetFrictionForce(mlVector3D(), up, other, 10.0f, 0.5f), mlVector3D());
  // Only the 2 along x slides over the surface; the -1 along z goes into it and must not add to
  // friction.
  p.SetVelocity(mlVector3D(2.0f, 0.0f, -1.0f));
  struct Case {
    // Stopping the slide takes 1 * 2 = 2, and the Coulomb limit is normal impulse times friction.
    // That gives 0.5, which is the lesser; 5, so stopping wins; and 2, where both agree. The sign
    // is negative because friction opposes the motion.
    float normalImpulse, friction, expected;
  } cases[] = {{1.0f, 0.5f, -0.5f}, {10.0f, 0.5f, -2.0f}, {4.0f, 0.5f, -2.0f}};
  for (const Case& c : cases) {
    const mlVector3D f = p.GetFrictionForce(mlVector3D(), up, c.normalImpulse, c.friction);
    ExpectNear(f, mlVector3D(c.expected, 0.0f, 0.0f));
  }
  // Straight into the surface: no tangential part, and the world form keeps it zero.
  p.SetVelocity(mlVector3D(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(p.GetFrictionForce(mlVector3D(), up, 1.0f, 0.5f), mlVector3D());
}

TEST(KinematicParticle, ReactanceAndStoppingForce) {
  plPhysicsKinematicParticle p;
  p.SetMass(2.0f);
  p.SetAngularMass(mlVector3D(1.0f, 2.0f, 4.0f));
  mlVector3D r;
  // Gives, for each axis, the effective mass felt by a push at the point (1, 0, 0).
  p.GetReactance(r, mlVector3D(1.0f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(r.x, 2.0f);
  // A push along y at x = 1 also turns the body about z, adding 1/4 to the inverse mass of 1/2.
  // Along z it turns about y and adds 1/2, while along x it passes through the centre and feels
  // the plain mass.
  EXPECT_FLOAT_EQ(r.y, 1.0f / (0.5f + 0.25f));
  EXPECT_FLOAT_EQ(r.z, 1.0f / (0.5f + 0.5f));
  p.SetVelocity(mlVector3D(0.0f, 0.0f, -3.0f));
  // Mass times speed over time: 2 * 3 / 0.5 = 12.
  EXPECT_FLOAT_EQ(p.GetForceToStopPointInPlane(mlVector3D(), mlVector3D(0.0f, 0.0f, 1.0f), 0.5f), 12.0f);
}

TEST(KinematicParticle, StateBlockRoundTripsExactly) {
  for (bool binary : {true, false}) {
    plPhysicsKinematicParticle p = Spinning();
    p.ApplyForceAt(mlVector3D(1.0f, 2.0f, 3.0f), mlVector3D(0.5f, 0.0f, 0.0f));
    // Declared outside the branches because the input stream reads from it after the output stream
    // is gone.
    std::string bytes;
    if (binary) {
      bqBinaryGrowingOutputStream out;
      {
        bqSerialiser s(out);
        p.Serialise(s);
      }
      bytes = out.Bytes();
    } else {
      bqTextStringOutputStream out;
      {
        bqSerialiser s(out);
        p.Serialise(s);
      }
      bytes = out.Text();
    }
    plPhysicsKinematicParticle q;
    if (binary) {
      bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
      bqSerialiser s(in);
      q.Serialise(s);
    } else {
      bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
      bqSerialiser s(in);
      q.Serialise(s);
    }
    // Every field, derived ones too, comes back without a refresh.
    SCOPED_TRACE(binary ? "binary" : "text");
    // The comparison is bitwise for text as well, so the text form must write floats precisely
    // enough to get the same bits back.
    ExpectSameState(p, q);
  }
}

TEST(KinematicParticleDeathTest, StateVersionsOtherThanTwoAreFatal) {
  for (int version : {1, 3}) {
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      // Writes a version line and nothing more, as the reader has to stop there. The box block
      // differs: it skips a later version and carries on.
      s.TextFormatting("Version\t");
      s.Serialise(version);
      s.TextNewLine();
    }
    const std::string text = out.Text();
    // The statement runs in a child process, and GoogleTest matches the pattern against standard
    // error only, so the child first points standard output there. Each version must end with exit
    // code 1 and its own message: 1 is too old, 3 too new.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          bqTextMemoryInputStream in(text.data(), int(text.size()));
          bqSerialiser s(in);
          plPhysicsKinematicParticle p;
          p.Serialise(s);
        },
        testing::ExitedWithCode(1), version == 1 ? "Incorrect plSerialiseVersion" : "more recent")
        << version;
  }
}
