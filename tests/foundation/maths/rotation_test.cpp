// Quaternions, Euler angles and transforms.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/ML_EulerAngles.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Transform.h"

namespace {

void ExpectNear(const mlVector3D& a, const mlVector3D& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// q and -q are the same rotation.
void ExpectSameRotation(const mlQuaternion& a, const mlQuaternion& b, float tol) {
  const float d = std::fabs(mlQuaternionDotProduct(a, b));
  EXPECT_NEAR(d, 1.0f, tol) << a.w << " " << a.x << " " << a.y << " " << a.z << " vs " << b.w << " " << b.x
                            << " " << b.y << " " << b.z;
}

mlQuaternion Unit(float w, float x, float y, float z) {
  mlQuaternion q(w, x, y, z);
  q.Normalise();
  return q;
}

TEST(MathsQuaternion, MatrixOfQuarterTurnAboutZ) {
  const float h = std::sqrt(0.5f);
  mlMatrix3x3 m;
  m.SetRotation(mlQuaternion(h, 0.0f, 0.0f, h));
  ExpectNear(m.row[0], mlVectorY, 1e-6f);   // X turns into Y
  ExpectNear(m.row[1], -mlVectorX, 1e-6f);
  ExpectNear(m.row[2], mlVectorZ, 1e-6f);

  mlMatrix3x4 m34 = mlMatrix3x4Identity;
  m34.SetTranslation(mlVector3D(1.0f, 2.0f, 3.0f));
  m34.SetRotation(mlQuaternion(h, 0.0f, 0.0f, h));
  ExpectNear(m34.row[3], mlVector3D(1.0f, 2.0f, 3.0f), 0.0f);  // translation kept
}

TEST(MathsQuaternion, AxisAngleProductAndRotation) {
  const mlQuaternion zero(mlVector3D(0.0f, 0.6f, 0.8f), 0.0f);
  EXPECT_EQ(zero, mlQuaternionIdentity);  // exactly
  const mlQuaternion bad(static_cast<mlAxis>(3), 1.0f);
  EXPECT_EQ(bad.MagnitudeSquared(), 0.0f);  // left unset

  const mlQuaternion qz(mlAxis_Z, mlHalfPi), qx(mlAxis_X, mlHalfPi);
  ExpectNear(qz.TransformVector(mlVectorX), mlVectorY, 1e-3f);
  ExpectNear(qx.TransformVector(mlVectorY), mlVectorZ, 1e-3f);
  // a b applies b first.
  const mlVector3D v(0.2f, -0.7f, 1.3f);
  ExpectNear((qz * qx).TransformVector(v), qz.TransformVector(qx.TransformVector(v)), 1e-5f);

  const mlQuaternion q = Unit(0.3f, -0.5f, 0.7f, 0.4f);
  mlMatrix3x3 m;
  m.SetRotation(q);
  ExpectNear(q.TransformVector(v), m.Transform(v), 1e-5f);

  mlQuaternion n(2.0f, 0.0f, 0.0f, 0.0f);
  n.Normalise();
  EXPECT_FLOAT_EQ(n.w, 1.0f);
  EXPECT_FLOAT_EQ(mlQuaternionDotProduct(mlQuaternion(1, 2, 3, 4), mlQuaternion(1, 1, 1, 1)), 10.0f);
}

TEST(MathsQuaternion, FromRotationMatrixRoundTripsEveryBranch) {
  const mlQuaternion cases[] = {
      Unit(0.9f, 0.1f, -0.2f, 0.3f),   // positive trace
      Unit(0.0f, 1.0f, 0.0f, 0.0f),    // half turn about X: i = 0
      Unit(0.0f, 0.0f, 1.0f, 0.0f),    // i = 1
      Unit(0.0f, 0.0f, 0.0f, 1.0f),    // i = 2
      Unit(0.1f, 0.2f, 0.9f, -0.3f),   // negative trace, y largest
      Unit(-0.2f, 0.3f, 0.1f, 0.9f),   // negative trace, z largest
      Unit(0.05f, 0.8f, -0.5f, 0.2f),  // negative trace, x largest
  };
  for (const mlQuaternion& q : cases) {
    mlMatrix3x3 m;
    m.SetRotation(q);
    ExpectSameRotation(mlQuaternionFromRotationMatrix(m), q, 1e-5f);
  }
}

TEST(MathsQuaternion, FromVectorRotation) {
  EXPECT_EQ(mlQuaternionFromVectorRotation(mlVectorX, -mlVectorX), mlQuaternionIdentity);  // not a half turn
  EXPECT_EQ(mlQuaternionFromVectorRotation(mlVectorZ, mlVectorZ), mlQuaternionIdentity);
  struct Case {
    mlVector3D from, to;
  } cases[] = {
      {mlVectorX, mlVectorY},
      {mlVectorZ, mlVector3D(0.6f, 0.0f, 0.8f)},
      {mlVector3D(0.48f, 0.6f, 0.64f), mlVector3D(-0.8f, 0.0f, 0.6f)},
  };
  for (const Case& c : cases) {
    const mlQuaternion q = mlQuaternionFromVectorRotation(c.from, c.to);
    EXPECT_NEAR(q.MagnitudeSquared(), 1.0f, 1e-5f);
    ExpectNear(q.TransformVector(c.from), c.to, 1e-5f);
  }
}

TEST(MathsQuaternion, InterpolateWeightsAndShortestArc) {
  // Dot product 0.995: linear weights (0.5, 0.5), then normalised.
  const float s = std::sqrt(1.0f - 0.995f * 0.995f);
  const mlQuaternion a = mlQuaternionIdentity, b(0.995f, s, 0.0f, 0.0f);
  mlQuaternion expect(0.5f * a.w + 0.5f * b.w, 0.5f * b.x, 0.0f, 0.0f);
  expect.Normalise();
  EXPECT_EQ(mlQuaternionInterpolate(0.5f, a, b, 0), expect);

  mlQuaternion p(mlAxis_Z, 0.2f), q(mlAxis_Z, 2.2f);
  p.Normalise();
  q.Normalise();
  ExpectSameRotation(mlQuaternionInterpolate(0.0f, p, q, 0), p, 1e-5f);
  ExpectSameRotation(mlQuaternionInterpolate(1.0f, p, q, 0), q, 1e-5f);
  // Halfway is the rotation by 1.2 about Z, within the fast routines' error.
  // (the fast arc cosine is off by up to about 0.01 radians).
  ExpectSameRotation(mlQuaternionInterpolate(0.5f, p, q, 0), mlQuaternion(mlAxis_Z, 1.2f), 5e-4f);
  // -q is the same rotation: the result does not change.
  const mlQuaternion negq(-q.w, -q.x, -q.y, -q.z);
  EXPECT_EQ(mlQuaternionInterpolate(0.3f, p, negq, 0), mlQuaternionInterpolate(0.3f, p, q, 0));
  // One extra half turn: t = 1 ends on -q.
  ExpectSameRotation(mlQuaternionInterpolate(1.0f, p, q, 1), q, 2e-3f);

  // From the identity agrees with the general form.
  const mlQuaternion cases[] = {mlQuaternion(mlAxis_Y, 1.5f), Unit(-0.6f, 0.3f, 0.2f, 0.7f),
                                mlQuaternion(mlAxis_X, 0.05f)};
  for (const mlQuaternion& c : cases)
    for (float t : {0.0f, 0.25f, 0.8f, 1.0f}) {
      const mlQuaternion r = mlQuaternionInterpolateFromIdentity(t, c);
      const mlQuaternion g = mlQuaternionInterpolate(t, mlQuaternionIdentity, c, 0);
      ExpectSameRotation(r, g, 1e-5f);
    }
}

TEST(MathsEuler, RoundTripsAndConventions) {
  const mlEulerAngles cases[] = {{0.1f, 0.2f, 0.3f}, {-1.0f, 0.7f, 2.5f}, {2.9f, -1.2f, -3.0f}, {0, 0, 0}};
  for (const mlEulerAngles& e : cases) {
    const mlQuaternion q = mlQuaternionFromEulerAngles(e);
    const mlEulerAngles back = mlEulerAnglesFromQuaternion(q);
    // The pitch goes through the fast arc sine.
    ExpectSameRotation(mlQuaternionFromEulerAngles(back), q, 1e-3f);
    EXPECT_NEAR(back.y, e.y, 1e-2f);
  }
  // Roll, then pitch, then yaw.
  const mlEulerAngles e(0.3f, -0.4f, 1.1f);
  const mlVector3D v(0.2f, 0.5f, -0.9f);
  const mlQuaternion q = mlQuaternionFromEulerAngles(e);
  const mlVector3D stepwise = mlQuaternion(mlAxis_Z, e.z).TransformVector(
      mlQuaternion(mlAxis_Y, e.y).TransformVector(mlQuaternion(mlAxis_X, e.x).TransformVector(v)));
  ExpectNear(q.TransformVector(v), stepwise, 1e-5f);
}

TEST(MathsEuler, GimbalLockPutsRemainingTurnIntoYaw) {
  // Pitch exactly 90 degrees: row 0 is (0, 0, -1).
  const float yaw = 0.6f;
  mlMatrix3x3 m(mlVector3D(0.0f, 0.0f, -1.0f), mlVector3D(-std::sin(yaw), std::cos(yaw), 0.0f),
                mlVector3D(std::cos(yaw), std::sin(yaw), 0.0f));
  const mlEulerAngles e = mlEulerAnglesFromMatrix(m);
  EXPECT_EQ(e.x, 0.0f);
  EXPECT_NEAR(e.y, mlHalfPi, 1e-6f);
  EXPECT_FLOAT_EQ(e.z, std::atan2(std::sin(yaw), std::cos(yaw)));

  // A hair past 1 from rounding still gives a finite pitch.
  const mlMatrix3x3 over(mlVector3D(0.0f, 0.0f, -1.0000001f), mlVectorY, mlVectorX);
  EXPECT_TRUE(mlIsValid(mlEulerAnglesFromMatrix(over).y));
}

TEST(MathsEuler, Directions) {
  struct Case {
    mlVector3D d;
    mlEulerAngles e;
  } cases[] = {
      {mlVectorX, {0.0f, 0.0f, 0.0f}},
      {mlVectorY, {0.0f, 0.0f, mlHalfPi}},
      {mlVectorZ, {0.0f, -mlHalfPi, 0.0f}},
      {mlVector3D(-0.6f, 0.0f, -0.8f), {0.0f, 0.9273f, mlPi}},
  };
  for (const Case& c : cases) {
    const mlEulerAngles e = mlEulerAnglesFromDirection(c.d);
    EXPECT_EQ(e.x, 0.0f);
    EXPECT_NEAR(e.y, c.e.y, 1e-2f);
    EXPECT_NEAR(e.z, c.e.z, 1e-6f);
  }
  const mlVector3D d(0.48f, 0.6f, 0.64f);
  const mlQuaternion q = mlQuaternionFromDirection(d, 0.7f);
  ExpectNear(q.TransformVector(mlVectorX), d, 1e-2f);  // faces d whatever the roll
  EXPECT_TRUE(mlIsValid(mlEulerAnglesFromDirection(mlVector3D(0.0f, 0.0f, 1.0000001f)).y));
}

TEST(MathsTransform, MatrixValidityAndCopies) {
  mlTransform t;
  EXPECT_TRUE(t.IsMatrixValid());
  EXPECT_TRUE(mlTransformIdentity.IsMatrixValid());
  t.SetTranslation(mlVector3D(1.0f, 2.0f, 3.0f));
  EXPECT_FALSE(t.IsMatrixValid());
  t.UpdateMatrixAlways();
  EXPECT_TRUE(t.IsMatrixValid());
  const mlTransform copy(t);
  EXPECT_FALSE(copy.IsMatrixValid());
  mlTransform assigned;
  assigned = t;
  EXPECT_FALSE(assigned.IsMatrixValid());
  ExpectNear(assigned.GetTranslation(), t.GetTranslation(), 0.0f);

  mlTransform s(Unit(0.8f, 0.0f, 0.6f, 0.0f), mlVector3D(-1.0f, 4.0f, 2.0f), 2.5f);
  EXPECT_FALSE(s.IsMatrixValid());
  const mlVector3D p(0.3f, 0.4f, -2.0f);
  const mlMatrix3x4& m = s.GetMatrix();
  EXPECT_TRUE(s.IsMatrixValid());
  ExpectNear(m.TransformPoint(p), s.TransformPoint(p), 1e-5f);
  ExpectNear(m.TransformVector(p), s.TransformVector(p), 1e-5f);
  EXPECT_EQ(m.row[3].w, 1.0f);
  for (auto set : {0, 1, 2}) {
    mlTransform u = s;
    u.UpdateMatrixAlways();
    if (set == 0) u.SetRotation(mlQuaternionIdentity);
    if (set == 1) u.SetScale(1.0f);
    if (set == 2) u.SetTranslation(mlVector3DZero);
    EXPECT_FALSE(u.IsMatrixValid()) << set;
  }
}

TEST(MathsTransform, InverseMapsBack) {
  const mlVector3D p(1.5f, -2.0f, 0.25f);
  for (float scale : {1.0f, 2.0f, 0.3f}) {
    mlTransform t(Unit(0.4f, 0.1f, -0.8f, 0.3f), mlVector3D(5.0f, 1.0f, -3.0f), scale);
    mlTransform inv(t);
    inv.Invert();
    EXPECT_FLOAT_EQ(inv.GetScale(), 1.0f / scale);
    EXPECT_FALSE(inv.IsMatrixValid());
    ExpectNear(inv.TransformPoint(t.TransformPoint(p)), p, 1e-5f);
    ExpectNear(t.TransformPointInverse(t.TransformPoint(p)), p, 1e-5f);
    ExpectNear(t.TransformVectorInverse(t.TransformVector(p)), p, 1e-5f);
    mlTransform back;
    mlCombineTransformInverse(back, t, t);
    ExpectNear(back.TransformPoint(p), p, 1e-5f);
  }
  mlTransform two(mlQuaternionIdentity, mlVector3D(1.0f, 0.0f, 0.0f), 2.0f);
  two.Invert();
  EXPECT_EQ(two.GetScale(), 0.5f);
}

TEST(MathsTransform, CompositionOrderAndAliasing) {
  const mlTransform a(Unit(0.9f, 0.0f, 0.0f, 0.3f), mlVector3D(1.0f, 2.0f, 3.0f), 2.0f);
  const mlTransform b(Unit(0.7f, 0.2f, 0.6f, -0.1f), mlVector3D(-4.0f, 0.5f, 1.0f), 0.5f);
  const mlVector3D p(0.7f, -0.1f, 2.0f);
  mlTransform ab;
  mlCombineTransform(ab, a, b);
  ExpectNear(ab.TransformPoint(p), b.TransformPoint(a.TransformPoint(p)), 1e-5f);  // a first, then b

  mlTransform outIsB(b);
  mlCombineTransform(outIsB, a, outIsB);
  ExpectNear(outIsB.TransformPoint(p), ab.TransformPoint(p), 0.0f);
  mlTransform outIsA(a);
  mlCombineTransform(outIsA, outIsA, b);
  ExpectNear(outIsA.TransformPoint(p), ab.TransformPoint(p), 0.0f);

  mlTransform self(a);
  self.TransformSelf(b);
  ExpectNear(self.TransformPoint(p), ab.TransformPoint(p), 0.0f);
  EXPECT_FLOAT_EQ(self.GetScale(), 1.0f);

  mlTransform half;
  half.Interpolate(0.5f, a, b);
  EXPECT_FALSE(half.IsMatrixValid());
  EXPECT_FLOAT_EQ(half.GetScale(), 1.25f);
  ExpectNear(half.GetTranslation(), mlVector3D(-1.5f, 1.25f, 2.0f), 1e-6f);
  ExpectSameRotation(half.GetRotation(), mlQuaternionInterpolate(0.5f, a.GetRotation(), b.GetRotation(), 0), 1e-6f);
}

TEST(MathsTransform, ReflectionMirrorsAcrossPlane) {
  const mlTransform r = mlTransformUtility::TransformFromReflection(mlVector3DZero, mlVectorZ);
  EXPECT_LT(r.GetScale(), 0.0f);
  ExpectNear(r.TransformPoint(mlVector3D(1.0f, 2.0f, 3.0f)), mlVector3D(1.0f, 2.0f, -3.0f), 1e-6f);
  const mlTransform raised = mlTransformUtility::TransformFromReflection(mlVector3D(0.0f, 0.0f, 5.0f), mlVectorZ);
  ExpectNear(raised.TransformPoint(mlVector3D(1.0f, 2.0f, 3.0f)), mlVector3D(1.0f, 2.0f, 7.0f), 1e-5f);
  const mlVector3D n(0.6f, 0.0f, 0.8f);
  const mlTransform tilted = mlTransformUtility::TransformFromReflection(mlVector3D(1.0f, 1.0f, 1.0f), n);
  const mlVector3D q(3.0f, -1.0f, 2.0f);
  const float dist = (q - mlVector3D(1.0f, 1.0f, 1.0f)) * n;
  ExpectNear(tilted.TransformPoint(q), q - n * (2.0f * dist), 1e-5f);
}

}  // namespace
