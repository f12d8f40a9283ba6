// Scalars, fast trigonometry, vectors and matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ML_Vector.h"

namespace {

void ExpectNearVector(const mlVector3D& a, const mlVector3D& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

mlMatrix3x4 SampleAffine() {
  mlMatrix3x4 m;
  mlQuaternion q(mlVector3D(0.48f, 0.6f, 0.64f), 1.1f);
  q.Normalise();  // the fast half-angle sine and cosine leave it a little off unit
  m.SetRotation(q);
  m.row[0] *= 1.5f;
  m.row[1] *= 0.5f;
  m.row[2] *= 2.0f;
  m.SetTranslation(mlVector3D(3.0f, -2.0f, 7.5f));
  return m;
}

TEST(MathsScalar, AngleNormaliseWrapsIntoHalfOpenRange) {
  struct Case {
    float in, out, tol;
  } cases[] = {
      {mlPi, -mlPi, 0.0f},                   // the range is half-open
      {3.0f * mlPi / 2.0f, -mlPi / 2.0f, 3e-5f},
      {-7.0f, -7.0f + mlTwoPi, 3e-5f},
      {0.0f, 0.0f, 3e-5f},
      {1.0f, 1.0f, 3e-5f},
      {-mlPi, -mlPi, 3e-5f},
      {13.0f * mlTwoPi + 0.25f, 0.25f, 1e-4f},
      {-600.0f, -600.0f + 95.0f * mlTwoPi, 1e-3f},
  };
  for (const Case& c : cases) {
    const float r = mlAngleNormalise(c.in);
    if (c.tol == 0.0f)
      EXPECT_EQ(r, c.out) << c.in;
    else
      EXPECT_NEAR(r, c.out, c.tol) << c.in;
    EXPECT_GE(r, -mlPi) << c.in;
    EXPECT_LT(r, mlPi) << c.in;
  }
}

TEST(MathsScalar, FastSineAndCosineMatchTheirDefinition) {
  EXPECT_FLOAT_EQ(mlSinFast(mlHalfPi), 1.0000001f);
  EXPECT_EQ(mlCosFast(0.0f), mlSinFast(mlHalfPi));
  EXPECT_EQ(mlSinFast(0.0f), 0.0f);
  // x * (c1 + ...): the coefficients' exact bits show at small x.
  EXPECT_EQ(mlSinFast(1e-6f), 1e-6f * 1.0000069f);

  float maxSin = 0.0f, maxCos = 0.0f;
  for (int i = 0; i <= 20000; ++i) {
    const float x = -mlPi + mlTwoPi * static_cast<float>(i) / 20000.0f;
    maxSin = std::fmax(maxSin, std::fabs(mlSinFast(x) - static_cast<float>(std::sin(double(x)))));
    if (x < mlPi) maxCos = std::fmax(maxCos, std::fabs(mlCosFast(x) - static_cast<float>(std::cos(double(x)))));
    float s, c;
    mlSinCosFast(x, &s, &c);
    ASSERT_EQ(s, mlSinFast(x));
    ASSERT_EQ(c, mlCosFast(x));
  }
  EXPECT_LT(maxSin, 5e-4f);
  EXPECT_LT(maxCos, 5e-4f);
  EXPECT_GT(maxSin, 1e-6f);  // it is an approximation, not libm
}

TEST(MathsScalar, CosineWrapsItsShiftedArgument) {
  // x + pi/2 reaches pi at x = pi/2 and is moved down a turn.
  EXPECT_EQ(mlCosFast(mlHalfPi), mlSinFast(mlHalfPi + mlHalfPi - mlTwoPi));
  EXPECT_NEAR(mlCosFast(3.0f), std::cos(3.0), 5e-4);
}

TEST(MathsScalar, TanNormalisesFirst) {
  EXPECT_NEAR(mlTanFast(0.7853982f), 1.0f, 2e-3f);
  EXPECT_NEAR(mlTanFast(0.5f + 4.0f * mlTwoPi), std::tan(0.5), 2e-3);
  EXPECT_NEAR(mlTanFast(-2.5f), std::tan(-2.5), 2e-3);
}

TEST(MathsScalar, ArcCosAndArcSin) {
  EXPECT_EQ(mlArcCosFast(1.0f), 0.0f);
  EXPECT_FLOAT_EQ(mlArcCosFast(-1.0f), mlPi);
  EXPECT_FLOAT_EQ(mlArcCosFast(0.0f), 0.15658283f + 1.4142135f);
  EXPECT_FLOAT_EQ(mlArcSinFast(1.0f), mlHalfPi);
  float maxErr = 0.0f;
  for (int i = 0; i <= 2000; ++i) {
    const float x = -1.0f + static_cast<float>(i) / 1000.0f;
    maxErr = std::fmax(maxErr, std::fabs(mlArcCosFast(x) - static_cast<float>(std::acos(double(x)))));
    EXPECT_EQ(mlArcSinFast(x), mlHalfPi - mlArcCosFast(x));
  }
  EXPECT_LT(maxErr, 0.02f);
}

TEST(MathsScalar, ValidityRoundClampAndMapping) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float f;
    bool nanBits, infBits, valid;
  } cases[] = {
      {0.0f, false, false, true},   {-1.5f, false, false, true},
      {std::numeric_limits<float>::max(), false, false, true},
      {std::numeric_limits<float>::denorm_min(), false, false, true},
      {inf, false, true, false},    {-inf, false, true, false},
      {nan, true, false, false},    {-nan, true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mlInternal_IsNan(c.f), c.nanBits) << c.f;
    EXPECT_EQ(mlInternal_IsInfinity(c.f), c.infBits) << c.f;
    EXPECT_EQ(mlIsValid(c.f), c.valid) << c.f;
  }
  EXPECT_EQ(mlReinterpretFloatAsInteger(1.0f), 0x3F800000);

  EXPECT_EQ(mlRound(2.7f), 2.0f);
  EXPECT_EQ(mlRound(-2.7f), -2.0f);
  EXPECT_EQ(mlRound(0.999f), 0.0f);

  EXPECT_EQ(mlClamp(-1.0f, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(mlClamp(2.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(mlClamp(0.25f, 0.0f, 1.0f), 0.25f);
  EXPECT_EQ(mlClampT<int>(7, 0, 5), 5);
  EXPECT_EQ(mlClampT<int>(-7, 0, 5), 0);

  EXPECT_FLOAT_EQ((mlLinearMapping<float, float>(5.0f, 0.0f, 10.0f, 100.0f, 200.0f)), 150.0f);
  EXPECT_FLOAT_EQ((mlLinearMapping<float, float>(2.0f, 4.0f, 0.0f, 0.0f, 1.0f)), 0.5f);
  EXPECT_FLOAT_EQ(mlInvSqrt(4.0f), 0.5f);
}

TEST(MathsVector, NormaliseSafeRefusesTinyHugeAndNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    mlVector3D v;
    bool ok;
  } cases[] = {
      {mlVector3D(1e-19f, 0.0f, 0.0f), false},
      {mlVector3D(2e-18f, 0.0f, 0.0f), false},   // "at most" 2e-18
      {mlVector3D(1e-17f, 0.0f, 0.0f), true},
      {mlVector3D(1e18f, 0.0f, 0.0f), false},    // not below 1e18
      {mlVector3D(5e17f, 0.0f, 0.0f), true},
      {mlVector3D(nan, 0.0f, 0.0f), false},
      {mlVector3D(3.0f, 4.0f, 0.0f), true},
      {mlVector3D(0.0f, 0.0f, 0.0f), false},
  };
  for (const Case& c : cases) {
    mlVector3D v = c.v;
    v.w = 9.0f;
    EXPECT_EQ(v.NormaliseSafe(), c.ok) << c.v.x;
    if (c.ok) {
      EXPECT_NEAR(v.Magnitude(), 1.0f, 1e-6f);
    } else {
      EXPECT_EQ(std::memcmp(&v, &c.v, 12), 0) << "left unchanged";
    }
  }
  mlVector3D v(3.0f, 4.0f, 0.0f);
  v.NormaliseSafe();
  ExpectNearVector(v, mlVector3D(0.6f, 0.8f, 0.0f), 1e-7f);

  // The 4D form also sums w.
  mlVector4D w4(1e-19f, 0.0f, 0.0f, 1.0f);
  EXPECT_TRUE(w4.NormaliseSafe());
  EXPECT_NEAR(w4.w, 1.0f, 1e-6f);
  mlVector4D t4(1e-19f, 0.0f, 0.0f, 1e-19f);
  EXPECT_FALSE(t4.NormaliseSafe());
  EXPECT_EQ(t4.x, 1e-19f);
}

TEST(MathsVector, ArithmeticCrossInterpolateConvert) {
  ExpectNearVector(mlVectorCross(mlVectorX, mlVectorY), mlVectorZ, 0.0f);
  ExpectNearVector(mlVectorCross(mlVectorY, mlVectorX), -mlVectorZ, 0.0f);
  const mlVector3D a(1.0f, 2.0f, 3.0f), b(-4.0f, 0.5f, 2.0f);
  ExpectNearVector(mlVectorCross(a, b), mlVector3D(2.0f * 2.0f - 3.0f * 0.5f, 3.0f * -4.0f - 1.0f * 2.0f,
                                             1.0f * 0.5f - 2.0f * -4.0f), 0.0f);
  mlVector3D out;
  mlVectorCross(out, a, b);
  ExpectNearVector(out, mlVectorCross(a, b), 0.0f);
  EXPECT_FLOAT_EQ(mlVectorCross(a, b) * a, 0.0f);
  EXPECT_FLOAT_EQ(a * b, -4.0f + 1.0f + 6.0f);
  ExpectNearVector(2.0f * a - b * 0.5f, mlVector3D(4.0f, 3.75f, 5.0f), 0.0f);
  EXPECT_FLOAT_EQ(mlDistanceBetween(mlVector3D(1, 1, 1), mlVector3D(1, 4, 5)), 5.0f);
  ExpectNearVector(mlInterpolate(0.25f, a, b), mlVector3D(-0.25f, 1.625f, 2.75f), 1e-6f);
  ExpectNearVector(mlInterpolate(2.0f, a, b), mlVector3D(-9.0f, -1.0f, 1.0f), 1e-6f);  // not clamped

  mlVector3D point(1.0f, 2.0f, 3.0f, 1.0f);
  const mlVector4D p4 = mlVectorConvertTo4D(point);
  EXPECT_EQ(p4.w, 0.0f);
  EXPECT_EQ(p4.z, 3.0f);
  ExpectNearVector(mlVectorConvertTo3D(mlVector4D(5.0f, 6.0f, 7.0f, 8.0f)), mlVector3D(5.0f, 6.0f, 7.0f), 0.0f);

  EXPECT_FLOAT_EQ(mlVector2D(1.0f, 2.0f) * mlVector2D(3.0f, 4.0f), 11.0f);
  EXPECT_FLOAT_EQ(mlVector4D(1, 2, 3, 4) * mlVector4D(1, 1, 1, 1), 10.0f);
  mlVector2D v2(3.0f, 4.0f);
  v2.Normalise();
  EXPECT_FLOAT_EQ(v2.x, 0.6f);
  EXPECT_EQ(sizeof(mlVector3D), 16u);
  EXPECT_EQ(alignof(mlVector3D), 16u);

  mlAngleVector av(3.0f, 4.0f);
  av.Normalise();
  EXPECT_FLOAT_EQ(av.s, 0.6f);
  mlAngleVector zero(0.0f, 1e-9f);
  zero.Normalise();
  EXPECT_EQ(zero.s, 0.0f);
  EXPECT_EQ(zero.c, 1.0f);
}

TEST(MathsMatrix, RowVectorConventionAndProductOrder) {
  mlMatrix3x4 translate = mlMatrix3x4Identity;
  translate.SetTranslation(mlVector3D(10.0f, 0.0f, 0.0f));
  EXPECT_EQ(translate.row[3].w, 1.0f);
  mlMatrix3x4 rotate = mlMatrix3x4Identity;
  rotate.SetRotation(mlQuaternion(0.70710677f, 0.0f, 0.0f, 0.70710677f));  // 90 degrees about Z
  ExpectNearVector(rotate.TransformVector(mlVectorX), mlVectorY, 1e-6f);

  // out = b * a: b (the rotation) first, then a (the translation).
  mlMatrix3x4 out;
  mlMatrixMultiply(out, translate, rotate);
  ExpectNearVector(out.TransformPoint(mlVectorX), mlVector3D(10.0f, 1.0f, 0.0f), 1e-6f);
  mlMatrixMultiply(out, rotate, translate);
  ExpectNearVector(out.TransformPoint(mlVectorX), mlVector3D(0.0f, 11.0f, 0.0f), 1e-5f);

  // Composition agrees with applying the two maps in turn.
  const mlMatrix3x4 a = SampleAffine();
  mlMatrix3x4 b;
  b.SetRotation(mlQuaternion(mlAxis_X, 0.4f));
  b.SetTranslation(mlVector3D(-1.0f, 0.5f, 2.0f));
  mlMatrixMultiply(out, a, b);
  const mlVector3D p(0.3f, -1.2f, 4.0f);
  ExpectNearVector(out.TransformPoint(p), a.TransformPoint(b.TransformPoint(p)), 1e-5f);

  mlMatrix4x4 a4(a), b4(b), o4;
  mlMatrixMultiply(o4, a4, b4);
  const mlVector4D r4 = o4.TransformVector(mlVector4D(p.x, p.y, p.z, 1.0f));
  ExpectNearVector(mlVectorConvertTo3D(r4), out.TransformPoint(p), 1e-5f);
  EXPECT_FLOAT_EQ(r4.w, 1.0f);

  mlMatrix3x3 a3 = a.GetMatrix3x3(), b3 = b.GetMatrix3x3(), o3, alias = a3;
  mlMatrixMultiply(o3, a3, b3);
  mlMatrixMultiply(alias, alias, b3);  // out is a
  for (int i = 0; i < 3; ++i) ExpectNearVector(alias.row[i], o3.row[i], 0.0f);
  // Every form may write over either operand.
  mlMatrix3x4 alias34 = a, alias34b = b;
  mlMatrixMultiply(alias34, alias34, b);
  mlMatrixMultiply(alias34b, a, alias34b);
  mlMatrix4x4 alias4 = a4;
  mlMatrixMultiply(alias4, alias4, b4);
  for (int i = 0; i < 4; ++i) {
    ExpectNearVector(alias34.row[i], out.row[i], 0.0f);
    ExpectNearVector(alias34b.row[i], out.row[i], 0.0f);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(alias4.row[i][j], o4.row[i][j]);
  }
  mlMatrix3x3 mixed;
  mlMatrixMultiply(mixed, a, b3);
  for (int i = 0; i < 3; ++i) ExpectNearVector(mixed.row[i], o3.row[i], 0.0f);
  ExpectNearVector(o3.Transform(p), a3.Transform(b3.Transform(p)), 1e-5f);
}

TEST(MathsMatrix, WidenTransposeDeterminantInverse) {
  const mlMatrix3x4 m = SampleAffine();
  const mlMatrix4x4 m4(m);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m4.row[i].w, 0.0f);
  EXPECT_EQ(m4.row[3].w, 1.0f);
  const mlVector3D p(1.0f, 2.0f, -3.0f);
  ExpectNearVector(mlVectorConvertTo3D(m4.TransformVector(mlVector4D(p.x, p.y, p.z, 1.0f))), m.TransformPoint(p), 1e-5f);
  ExpectNearVector(mlVectorConvertTo3D(m4.TransformVector(mlVectorConvertTo4D(p))), m.TransformVector(p), 1e-5f);

  EXPECT_NEAR(m.GetDeterminant3x3(), 1.5f * 0.5f * 2.0f, 1e-5f);
  const mlMatrix3x3 d(mlVector3D(2, 0, 1), mlVector3D(1, 3, 2), mlVector3D(1, 1, 2));
  EXPECT_FLOAT_EQ(d.GetDeterminant(), 6.0f);

  mlMatrix3x3 t;
  mlMatrixTranspose(t, d);
  ExpectNearVector(d.TransformByTranspose(p), t.Transform(p), 0.0f);

  mlMatrix3x3 di;
  mlMatrixInvert(di, d);
  ExpectNearVector(di.Transform(d.Transform(p)), p, 1e-5f);

  mlMatrix3x4 mi;
  mlMatrixInvert(mi, m);
  ExpectNearVector(mi.TransformPoint(m.TransformPoint(p)), p, 1e-5f);
  EXPECT_EQ(mi.row[3].w, 1.0f);
  mlMatrix3x4 self = m;
  mlMatrixInvert(self, self);
  for (int i = 0; i < 4; ++i) ExpectNearVector(self.row[i], mi.row[i], 0.0f);

  mlMatrix4x4 m4i;
  mlMatrixInvert(m4i, m4);
  ExpectNearVector(mlVectorConvertTo3D(m4i.TransformVector(m4.TransformVector(mlVector4D(p.x, p.y, p.z, 1.0f)))), p,
             1e-5f);

  // For an orthonormal placement the transposed forms are the inverse.
  mlMatrix3x4 r;
  mlQuaternion rq(mlVector3D(0.0f, 0.6f, 0.8f), 2.0f);
  rq.Normalise();
  r.SetRotation(rq);
  r.SetTranslation(mlVector3D(1.0f, 2.0f, 3.0f));
  ExpectNearVector(r.TransformPointByTranspose(r.TransformPoint(p)), p, 1e-5f);
  ExpectNearVector(r.TransformVectorByTranspose(r.TransformVector(p)), p, 1e-5f);

  mlVector3D in[3] = {p, mlVectorX, mlVector3DZero}, outPts[3];
  m.TransformPoints(outPts, in, 3);
  for (int i = 0; i < 3; ++i) ExpectNearVector(outPts[i], m.TransformPoint(in[i]), 0.0f);
}

TEST(MathsMatrix, IdentitiesAndConstants) {
  mlMatrix3x3 i3;
  i3.SetIdentity();
  for (int i = 0; i < 3; ++i) ExpectNearVector(i3.row[i], mlMatrix3x3Identity.row[i], 0.0f);
  const mlVector3D p(4.0f, 5.0f, 6.0f);
  ExpectNearVector(mlMatrix3x4Identity.TransformPoint(p), p, 0.0f);
  ExpectNearVector(mlVectorConvertTo3D(mlMatrix4x4Identity.TransformVector(mlVector4D(4, 5, 6, 1))), p, 0.0f);
  EXPECT_EQ(mlVector3DOne.x + mlVector3DOne.y + mlVector3DOne.z, 3.0f);
  EXPECT_EQ(mlVector2DOne.y, 1.0f);
  EXPECT_EQ(mlVector4DOne.w, 1.0f);
  EXPECT_EQ(mlVector4DZero.w, 0.0f);
  EXPECT_EQ(mlVector2DZero.x, 0.0f);
}

}  // namespace
