// Whole rotation and translation splines: packing, conversion from the
// vector-part form, and coordinate changes of every kind.
#include <gtest/gtest.h>

#include <memory>

#include "animation/YQ_AnimationSplineTransforms.h"
#include "foundation/ML_Transform.h"
#include "spline_test_util.h"

namespace {

// Owns the new spline that a conversion returns. The static type is the base class, so the tests
// cast down to learn the kind.
typedef std::unique_ptr<yqAnimationSpline<yqPackedQuaternion>> PackedSpline;
typedef std::unique_ptr<yqAnimationSpline<mlVector4D>> RotationSpline;

// The two segments differ in length, 0.5 and 1.5, so a mix-up between them shows, and ten times
// each entry is a whole number: 0, 5 and 20.
const float c_cubicTimes[] = {0.0f, 0.5f, 2.0f};
// Unit quaternions with w first. At 30000 steps to the unit the second one packs to (18000, 24000,
// 0, 0), as 0.6 * 30000 = 18000 and 0.8 * 30000 = 24000.
const mlVector4D c_rotations[] = {mlVector4D(1.0f, 0.0f, 0.0f, 0.0f), mlVector4D(0.6f, 0.8f, 0.0f, 0.0f),
                                  mlVector4D(0.0f, 0.0f, -1.0f, 0.0f)};
const mlVector4D c_tangents[] = {mlVector4D(0.5f, -0.5f, 0.25f, 0.0f), mlVector4D(0.0f, 1.0f, 0.0f, -2.0f),
                                 mlVector4D(0.0f, 0.0f, 0.0f, 0.0f)};

// Compares component by component, so q and -q count as different although they are the same
// rotation; the tests thus fix the sign as well.
void ExpectNear(const mlVector4D& expected, const mlVector4D& actual, float tolerance = 1e-6f) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "component " << i;
}

// Packing changes two units at once: values go to 30000 steps per unit and time to tenths of a
// second. A tangent is a value over time, so it is multiplied by 30000 and divided by 10: the
// second key's (0, 1, 0, -2) becomes (0, 3000, 0, -6000).
TEST(PackSpline, KeepsTheKindAtTenTimesTheTime) {
  yqAnimationSplineCubic<mlVector4D> cubic(3, c_cubicTimes, c_rotations, c_tangents, c_tangents);
  PackedSpline packed(packSpline(&cubic));
  auto* p = dynamic_cast<yqAnimationSplineCubic<yqPackedQuaternion>*>(packed.get());
  ASSERT_TRUE(p);
  ASSERT_EQ(3, p->GetKeyCount());
  EXPECT_EQ(5.0f, p->GetKeyTime(1));
  EXPECT_EQ(20.0f, p->GetKeyTime(2));
  EXPECT_TRUE(p->GetKeyData(1) == yqPackedQuaternion(18000, 24000, 0, 0));
  // 0.5 per second is 0.05 per tenth of a second: 1500 packed.
  EXPECT_TRUE(p->GetKeyVelocityStart(0) == yqPackedQuaternion(1500, -1500, 750, 0));
  EXPECT_TRUE(p->GetKeyVelocityEnd(1) == yqPackedQuaternion(0, 3000, 0, -6000));
  EXPECT_TRUE(cubic.GetKeyVelocityStart(0) == c_tangents[0]);  // the input is unchanged

  // The packed spline at 10 t follows the 4D spline at t.
  for (float t : {0.1f, 0.3f, 1.0f, 1.7f}) {
    mlVector4D expected;
    cubic.GetData(expected, t);
    yqPackedQuaternion unused;
    // The result is read from yqGlobalQuaternion, where evaluating a packed spline leaves it as
    // floats, and not from the packed argument. It is compared at once, before another evaluation
    // can replace it. The tolerance of 1e-3 leaves room for packed steps of 1/30000, about 3.3e-5.
    p->GetData(unused, 10.0f * t);
    ExpectNear(expected,
               mlVector4D(yqGlobalQuaternion[0], yqGlobalQuaternion[1], yqGlobalQuaternion[2], yqGlobalQuaternion[3]),
               1e-3f);
  }

  yqAnimationSplineCubicC2<mlVector4D> c2(3, c_cubicTimes, c_rotations, c_tangents);
  PackedSpline packedC2(packSpline(&c2));
  auto* q = dynamic_cast<yqAnimationSplineCubicC2<yqPackedQuaternion>*>(packedC2.get());
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->GetKeyVelocity(1) == yqPackedQuaternion(0, 3000, 0, -6000));

  yqAnimationSplineConstant<mlVector4D> constant(3, c_cubicTimes, c_rotations);
  PackedSpline packedConstant(packSpline(&constant));
  ASSERT_TRUE(dynamic_cast<yqAnimationSplineConstant<yqPackedQuaternion>*>(packedConstant.get()));
  EXPECT_EQ(3, packedConstant->GetKeyCount());
  yqAnimationSplineLinear<mlVector4D> linear(3, c_cubicTimes, c_rotations);
  PackedSpline packedLinear(packSpline(&linear));
  ASSERT_TRUE(dynamic_cast<yqAnimationSplineLinear<yqPackedQuaternion>*>(packedLinear.get()));

  const float inner[] = {1.0f, 2.0f, 3.0f};
  yqAnimationSplineScalar<mlVector4D> scalar(new yqAnimationSplineLinear<float>(3, c_cubicTimes, inner),
                                             mlVector4D(1.0f, 0.0f, 0.0f, 0.0f));
  // The scalar kind has no packed form: the answer is null, which a caller must check for.
  EXPECT_EQ(nullptr, packSpline(&scalar));
}

TEST(VectorPartConversion, MapsTheBallOfRadiusTwoOntoRotations) {
  // For a vector p of length n up to 1, q is (-sqrt(1 - n*n), p): 0.6 gives w = -0.8. From 1 to 2
  // the vector part shrinks again, points the other way and w is positive: 1.5 gives length 2 -
  // 1.5 = 0.5, so x = -0.5 and w = sqrt(0.75) = 0.866. At n = 1 both rules give w = 0 and opposite
  // vectors, which are the same rotation. Beyond 2, w is 0 and the vector is p / n: (-6, 0, 8) /
  // 10.
  struct Case {
    mlVector3D p;
    mlVector4D q;
  } cases[] = {
      {mlVector3D(0.0f, 0.0f, 0.0f), mlVector4D(-1.0f, 0.0f, 0.0f, 0.0f)},
      {mlVector3D(1.0f, 0.0f, 0.0f), mlVector4D(0.0f, 1.0f, 0.0f, 0.0f)},
      {mlVector3D(1.5f, 0.0f, 0.0f), mlVector4D(0.8660254f, -0.5f, 0.0f, 0.0f)},
      {mlVector3D(2.0f, 0.0f, 0.0f), mlVector4D(1.0f, 0.0f, 0.0f, 0.0f)},
      {mlVector3D(0.0f, 0.6f, 0.0f), mlVector4D(-0.8f, 0.0f, 0.6f, 0.0f)},
      // Outside the form: a half turn about the vector's direction.
      {mlVector3D(0.0f, 0.0f, 2.5f), mlVector4D(0.0f, 0.0f, 0.0f, 1.0f)},
      {mlVector3D(-6.0f, 0.0f, 8.0f), mlVector4D(0.0f, -0.6f, 0.0f, 0.8f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
    // A single key has no segment to take a slope from, so the converted key keeps its time and
    // gets zero tangents on both sides.
    const float time[] = {3.0f};
    yqAnimationSplineLinear<mlVector3D> one(1, time, &c.p);
    RotationSpline rotation(yqConvert3DTo4DSpline(&one));
    auto* cubic = dynamic_cast<yqAnimationSplineCubic<mlVector4D>*>(rotation.get());
    ASSERT_TRUE(cubic);
    ASSERT_EQ(1, cubic->GetKeyCount());
    EXPECT_EQ(3.0f, cubic->GetKeyTime(0));
    ExpectNear(c.q, cubic->GetKeyData(0));
    EXPECT_TRUE(cubic->GetKeyVelocityStart(0) == mlVector4D(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(cubic->GetKeyVelocityEnd(0) == mlVector4D(0.0f, 0.0f, 0.0f, 0.0f));
  }

  // Several keys: a cubic through the converted samples of each segment.
  const float times[] = {0.0f, 1.0f};
  // The path stays below length 1, so w is -sqrt(1 - z*z) all along: at one third z = 0.3 and w =
  // -0.954, at the end z = 0.9 and w = -0.436.
  const mlVector3D path[] = {mlVector3D(0.0f, 0.0f, 0.0f), mlVector3D(0.0f, 0.0f, 0.9f)};
  yqAnimationSplineLinear<mlVector3D> turning(2, times, path);
  RotationSpline converted(yqConvert3DTo4DSpline(&turning));
  ASSERT_EQ(2, converted->GetKeyCount());
  for (int k = 1; k <= 3; ++k) {
    // Through the converted samples at the thirds of the segment.
    const float z = 0.3f * float(k);
    mlVector4D at;
    converted->GetData(at, float(k) / 3.0f);
    ExpectNear(mlVector4D(-std::sqrt(1.0f - z * z), 0.0f, 0.0f, z), at, 1e-5f);
  }

  yqAnimationSplineLinear<mlVector3D> empty;
  // A spline without keys converts to an empty spline, not to null.
  RotationSpline none(yqConvert3DTo4DSpline(&empty));
  EXPECT_EQ(0, none->GetKeyCount());
}

// A quarter turn about z with a translation and a scale that must not act.
mlTransform QuarterTurn() {
  const float c = 0.70710677f;
  return mlTransform(mlQuaternion(c, 0.0f, 0.0f, c), mlVector3D(10.0f, -4.0f, 2.0f), 3.0f);
}

TEST(RotationTransform, TurnsEveryStoredQuaternionOfEveryKeyedKind) {
  // No rotation, but a translation and a scale of 3: the keys must come out unchanged, which shows
  // that only the rotation part is used.
  const mlTransform placed(mlQuaternionIdentity, mlVector3D(10.0f, -4.0f, 2.0f), 3.0f);
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn ? "quarter turn" : "identity rotation");
    // One branch is a temporary, so the conditional gives a temporary either way, a copy in the
    // case of placed; bound to a const reference, it lives to the end of the loop body.
    const mlTransform& transform = turn ? QuarterTurn() : placed;
    // (w, x, y, z) -> (w, -y, x, z) for the quarter turn.
    auto expected = [turn](const mlVector4D& q) { return turn ? mlVector4D(q[0], -q[2], q[1], q[3]) : q; };

    yqAnimationSplineCubic<mlVector4D> cubic(3, c_cubicTimes, c_rotations, c_tangents, c_tangents);
    TransformRotationSpline(&cubic, transform);
    yqAnimationSplineCubicC2<mlVector4D> c2(3, c_cubicTimes, c_rotations, c_tangents);
    TransformRotationSpline(&c2, transform);
    yqAnimationSplineLinear<mlVector4D> linear(3, c_cubicTimes, c_rotations);
    TransformRotationSpline(&linear, transform);
    yqAnimationSplineConstant<mlVector4D> constant(3, c_cubicTimes, c_rotations);
    TransformRotationSpline(&constant, transform);
    for (int i = 0; i < 3; ++i) {
      ExpectNear(expected(c_rotations[i]), cubic.GetKeyData(i));
      ExpectNear(expected(c_tangents[i]), cubic.GetKeyVelocityStart(i));
      ExpectNear(expected(c_tangents[i]), cubic.GetKeyVelocityEnd(i));
      ExpectNear(expected(c_rotations[i]), c2.GetKeyData(i));
      ExpectNear(expected(c_tangents[i]), c2.GetKeyVelocity(i));
      ExpectNear(expected(c_rotations[i]), linear.GetKeyData(i));
      ExpectNear(expected(c_rotations[i]), constant.GetKeyData(i));
    }
  }

  const float inner[] = {1.0f, 2.0f, 3.0f};
  yqAnimationSplineScalar<mlVector4D> scalar(new yqAnimationSplineLinear<float>(3, c_cubicTimes, inner),
                                             mlVector4D(0.0f, 1.0f, 0.0f, 0.0f));
  TransformRotationSpline(&scalar, QuarterTurn());
  // Turned, this would be (0, 0, 1, 0); the scalar kind is left as it was.
  EXPECT_TRUE(scalar.GetScale() == mlVector4D(0.0f, 1.0f, 0.0f, 0.0f));
}

TEST(RotationTransform, PackedKeysTurnThroughTheirFloatValue) {
  const yqPackedQuaternion keys[] = {yqPackedQuaternion(30000, 0, 0, 0), yqPackedQuaternion(18000, 24000, 0, 0),
                                     yqPackedQuaternion(0, 0, -30000, 0)};
  yqAnimationSplineConstant<yqPackedQuaternion> constant(3, c_cubicTimes, keys);
  TransformRotationSpline(&constant, QuarterTurn());
  // The keys also serve as both sets of tangents, so one table of expected values covers values
  // and velocities.
  yqAnimationSplineCubic<yqPackedQuaternion> cubic(3, c_cubicTimes, keys, keys, keys);
  TransformRotationSpline(&cubic, QuarterTurn());
  const yqPackedQuaternion turned[] = {yqPackedQuaternion(30000, 0, 0, 0), yqPackedQuaternion(18000, 0, 24000, 0),
                                       yqPackedQuaternion(0, 30000, 0, 0)};
  for (int i = 0; i < 3; ++i) {
    for (const yqPackedQuaternion& q : {constant.GetKeyData(i), cubic.GetKeyData(i), cubic.GetKeyVelocityEnd(i)}) {
      EXPECT_EQ(turned[i][0], q[0]);
      // Going to float and back may round, so x, y and z may be off by 2 steps of 30000, while w,
      // which the turn does not touch, must be exact.
      for (int c = 1; c < 4; ++c) EXPECT_NEAR(turned[i][c], q[c], 2) << i << " " << c;
    }
  }
}

// The shift takes (1, 2, 3) to (11, 22, 33) but leaves its slope (0.5, 0, -1) alone; the doubling
// scales both, to (2, 4, 6) and (1, 0, -2).
TEST(TranslationTransform, ValuesMoveAsPointsAndTangentsAsVectors) {
  const mlVector3D points[] = {mlVector3D(1.0f, 2.0f, 3.0f), mlVector3D(-1.0f, 0.0f, 4.0f)};
  const mlVector3D slopes[] = {mlVector3D(0.5f, 0.0f, -1.0f), mlVector3D(2.0f, 1.0f, 0.0f)};
  const float times[] = {0.0f, 1.0f};
  const mlTransform shift(mlQuaternionIdentity, mlVector3D(10.0f, 20.0f, 30.0f), 1.0f);
  const mlTransform doubling(mlQuaternionIdentity, mlVector3D(0.0f, 0.0f, 0.0f), 2.0f);
  struct Case {
    const mlTransform* transform;
    mlVector3D offset;
    float scale;
  } cases[] = {{&shift, mlVector3D(10.0f, 20.0f, 30.0f), 1.0f}, {&doubling, mlVector3D(0.0f, 0.0f, 0.0f), 2.0f}};
  for (const Case& c : cases) {
    yqAnimationSplineCubic<mlVector3D> cubic(2, times, points, slopes, slopes);
    TransformTranslationSpline(&cubic, *c.transform);
    yqAnimationSplineCubicC2<mlVector3D> c2(2, times, points, slopes);
    TransformTranslationSpline(&c2, *c.transform);
    yqAnimationSplineLinear<mlVector3D> linear(2, times, points);
    TransformTranslationSpline(&linear, *c.transform);
    yqAnimationSplineConstant<mlVector3D> constant(2, times, points);
    TransformTranslationSpline(&constant, *c.transform);
    for (int i = 0; i < 2; ++i) {
      const mlVector3D moved = points[i] * c.scale + c.offset;
      const mlVector3D turned = slopes[i] * c.scale;
      EXPECT_TRUE(cubic.GetKeyData(i) == moved);
      EXPECT_TRUE(cubic.GetKeyVelocityStart(i) == turned);
      EXPECT_TRUE(cubic.GetKeyVelocityEnd(i) == turned);
      EXPECT_TRUE(c2.GetKeyData(i) == moved);
      EXPECT_TRUE(c2.GetKeyVelocity(i) == turned);
      EXPECT_TRUE(linear.GetKeyData(i) == moved);
      EXPECT_TRUE(constant.GetKeyData(i) == moved);
    }
  }
  const float inner[] = {1.0f, 2.0f};
  yqAnimationSplineScalar<mlVector3D> scalar(new yqAnimationSplineLinear<float>(2, times, inner), points[0]);
  TransformTranslationSpline(&scalar, shift);
  EXPECT_TRUE(scalar.GetScale() == points[0]);
}

}  // namespace
