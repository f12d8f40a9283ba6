// Spline evaluation: values, weights and velocities at and around keys for
// every kind, the key index cache, empty and single-key splines, packed keys
// and the agreement of the cached and uncached searches.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "spline_test_util.h"

namespace {

// Keys 0, 1, 1, 3 (two at time 1): 0, 10, 20, 40.
const float c_times[] = {0.0f, 1.0f, 1.0f, 3.0f};
// Both sloping segments rise by 10 per unit of time (0 to 10 over 1, then 20 to 40 over 2), while
// the value jumps from 10 to 20 at time 1. The jump tells which of the two keys at that time was
// chosen.
const float c_values[] = {0.0f, 10.0f, 20.0f, 40.0f};

// The cached key index is only a hint for the search. Whatever it holds, the value, the velocity
// and the index left behind must depend on the time alone.
TEST(SplineEvaluation, LinearFindsTheSegmentWhateverTheCacheHeld) {
  yqAnimationSplineLinear<float> spline(4, c_times, c_values);
  struct Case {
    float t, value, velocity;
    int cache;
  } cases[] = {
      {-1.0f, 0.0f, 10.0f, 0},  // before the first key: its value, the first slope
      {0.0f, 0.0f, 10.0f, 0},   {0.5f, 5.0f, 10.0f, 0},
      {1.0f, 20.0f, 10.0f, 2},  // the later of two keys at one time
      {2.0f, 30.0f, 10.0f, 2},  {3.0f, 40.0f, 0.0f, 3},  // the last key: no slope
      {7.0f, 40.0f, 0.0f, 3},
  };
  for (const Case& c : cases) {
    // 99 and -5 lie outside the four keys, so the search has to cope with an index that would read
    // beyond the arrays.
    for (int stale : {0, 1, 2, 3, 99, -5}) {
      SCOPED_TRACE(testing::Message() << "t " << c.t << " cache " << stale);
      spline.SetKeyIndexCache(stale);
      float v = -1.0f;
      spline.GetData(v, c.t);
      EXPECT_EQ(c.value, v);
      EXPECT_EQ(c.cache, spline.GetKeyIndexCache());
      // GetData has just moved the cache to the right key. Without setting it back, the check
      // below could not tell whether GetVelocity moves it as well.
      spline.SetKeyIndexCache(stale);
      spline.GetVelocity(v, c.t);
      EXPECT_EQ(c.velocity, v);
      EXPECT_EQ(c.cache, spline.GetKeyIndexCache());  // the linear velocity moves it too
    }
  }
}

TEST(SplineEvaluation, CacheFollowsPlaybackAndTheLoopBack) {
  const float times[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
  const float values[] = {0.0f, 1.0f, 4.0f, 9.0f, 16.0f};
  // The steps share one spline and never reset its cache, so each search starts from the key the
  // step before it found. Going from 3.9 to 0.2 is the loop back: the cache must fall from 3 to 0.
  yqAnimationSplineConstant<float> spline(5, times, values);
  const struct {
    float t, value;
    int cache;
  } steps[] = {{0.5f, 0.0f, 0}, {1.5f, 1.0f, 1}, {1.9f, 1.0f, 1}, {2.5f, 4.0f, 2},
               {3.0f, 9.0f, 3}, {3.9f, 9.0f, 3}, {0.2f, 0.0f, 0}, {4.5f, 16.0f, 4}};
  for (const auto& step : steps) {
    float v = -1.0f;
    spline.GetData(v, step.t);
    EXPECT_EQ(step.value, v) << step.t;
    EXPECT_EQ(step.cache, spline.GetKeyIndexCache()) << step.t;
  }
  float v = 0.0f;
  // A constant spline has no slope, even between keys whose values differ.
  spline.GetVelocity(v, 0.5f);
  EXPECT_EQ(0.0f, v);
  // The third argument is a weight: 4 * 0.5 = 2.
  spline.GetData(v, 2.5f, 0.5f);
  EXPECT_EQ(2.0f, v);
}

TEST(SplineEvaluation, CubicKindsFollowTheHermiteSegments) {
  // One segment over d = 2 from 1 to 3, leaving with slope 2, arriving flat:
  // at u = 0.5 the value is 2 + 2 * 0.125 * 2 and the slope
  // (2 * -0.25 * 2 + 1.5 * 3 - 1.5 * 1) / 2.
  const float times[] = {0.0f, 2.0f};
  const float values[] = {1.0f, 3.0f};
  const float starts[] = {2.0f, 7.0f};
  // Key 0 holds both tangents of its segment, starts[0] = 2 for leaving and ends[0] = 0 for
  // arriving. The last key's 7 and 8 differ so that a wrong pick shows: arriving with 8 would take
  // 0.125 * 2 * 8 = 2 off the value at the middle and give 0.5 instead of 2.5.
  const float ends[] = {0.0f, 8.0f};
  yqAnimationSplineCubic<float> cubic(2, times, values, starts, ends);
  float v = 0.0f;
  cubic.GetData(v, 1.0f);
  EXPECT_FLOAT_EQ(2.5f, v);
  cubic.GetData(v, 1.0f, 0.5f);
  EXPECT_FLOAT_EQ(1.25f, v);
  cubic.GetVelocity(v, 1.0f);
  EXPECT_FLOAT_EQ(1.0f, v);
  cubic.GetVelocity(v, -3.0f);  // before the first key: key 0's velocityStart
  EXPECT_EQ(2.0f, v);
  cubic.GetVelocity(v, 2.0f);  // at the last key: its own velocityStart
  EXPECT_EQ(7.0f, v);
  cubic.GetData(v, 2.0f);
  EXPECT_EQ(3.0f, v);

  // Shared tangents of 1 at both ends of a unit segment from 0 to 1 trace
  // the line v = t.
  const float c2Times[] = {0.0f, 1.0f, 2.0f};
  const float c2Values[] = {0.0f, 1.0f, 0.0f};
  // This kind has one velocity per key, used both for arriving at the key and for leaving it.
  const float c2Velocities[] = {1.0f, 1.0f, -3.0f};
  yqAnimationSplineCubicC2<float> c2(3, c2Times, c2Values, c2Velocities);
  for (float t : {0.25f, 0.5f, 0.75f}) {
    c2.GetData(v, t);
    EXPECT_FLOAT_EQ(t, v);
    c2.GetVelocity(v, t);
    EXPECT_FLOAT_EQ(1.0f, v);
  }
  // The cubic velocities use the uncached search: the cache stays.
  c2.SetKeyIndexCache(1);
  c2.GetVelocity(v, 0.5f);
  EXPECT_EQ(1, c2.GetKeyIndexCache());
  c2.GetData(v, 1.5f);  // u = 0.5 from 1 to 0, slopes 1 and -3
  EXPECT_FLOAT_EQ(0.5f + 0.125f * 1.0f - 0.125f * -3.0f, v);
  EXPECT_EQ(1, c2.GetKeyIndexCache());
}

TEST(SplineEvaluation, VectorKeysComponentByComponentAndNotNormalised) {
  const float times[] = {0.0f, 2.0f};
  const mlVector4D q[] = {mlVector4D(1.0f, 0.0f, 0.0f, 0.0f), mlVector4D(0.0f, 1.0f, 0.0f, 0.0f)};
  yqAnimationSplineLinear<mlVector4D> rotation(2, times, q);
  mlVector4D out;
  rotation.GetData(out, 1.0f);
  // Halfway between two unit quaternions the result has a length of about 0.707; normalising would
  // have given 0.707 in both components instead of 0.5.
  EXPECT_TRUE(out == mlVector4D(0.5f, 0.5f, 0.0f, 0.0f));
  rotation.GetData(out, 1.0f, 2.0f);
  // A weight above 1 is applied as it is: 0.5 * 2 = 1.
  EXPECT_TRUE(out == mlVector4D(1.0f, 1.0f, 0.0f, 0.0f));
  rotation.GetVelocity(out, 0.5f);
  // The velocity is the difference of the keys over the segment's duration: (0 - 1) / 2 = -0.5.
  EXPECT_TRUE(out == mlVector4D(-0.5f, 0.5f, 0.0f, 0.0f));

  const mlVector3D p[] = {mlVector3D(0.0f, 2.0f, -4.0f), mlVector3D(4.0f, 2.0f, 0.0f)};
  yqAnimationSplineLinear<mlVector3D> path(2, times, p);
  mlVector3D at;
  path.GetData(at, 0.5f);
  // Time 0.5 is a quarter of the segment, so x is 0 + 0.25 * 4 = 1 and z is -4 + 0.25 * 4 = -3.
  EXPECT_TRUE(at == mlVector3D(1.0f, 2.0f, -3.0f));
}

TEST(SplineEvaluation, ScalarScalesTheInnerValueAndSharesItsCache) {
  const float times[] = {0.0f, 1.0f, 2.0f};
  const float values[] = {0.0f, 1.0f, 3.0f};
  // The inner float spline supplies the keys, times and cache; the vector is a fixed factor for
  // each component. At 1.5 the inner value is 2, hence (2, -4, 8).
  yqAnimationSplineScalar<mlVector3D> scalar(new yqAnimationSplineLinear<float>(3, times, values),
                                             mlVector3D(1.0f, -2.0f, 4.0f));
  EXPECT_EQ(3, scalar.GetKeyCount());
  EXPECT_EQ(2.0f, scalar.GetLength());
  EXPECT_EQ(1.0f, scalar.GetKeyTime(1));
  mlVector3D v;
  scalar.GetData(v, 1.5f);
  EXPECT_TRUE(v == mlVector3D(2.0f, -4.0f, 8.0f));
  EXPECT_EQ(1, scalar.GetKeyIndexCache());
  scalar.GetData(v, 1.5f, 0.5f);
  EXPECT_TRUE(v == mlVector3D(1.0f, -2.0f, 4.0f));
  scalar.GetVelocity(v, 1.5f);
  // The same vector as the value at 1.5, because the inner slope from 1 to 3 over one unit is also
  // 2.
  EXPECT_TRUE(v == mlVector3D(2.0f, -4.0f, 8.0f));

  std::unique_ptr<yqAnimationSpline<mlVector3D>> copy(scalar.Clone());
  // The original's cache stands at 1 here, but a clone starts its own at 0.
  EXPECT_EQ(0, copy->GetKeyIndexCache());
  copy->GetData(v, 0.5f);
  EXPECT_TRUE(v == mlVector3D(0.5f, -1.0f, 2.0f));
}

TEST(SplineEvaluation, SingleKeyHoldsItsValueEverywhere) {
  const float time[] = {2.0f};
  const float value[] = {7.0f};
  // The cubic kinds get a tangent that is not zero, so running on along it outside the key would
  // move the value away from 7.
  const float tangent[] = {3.0f};
  std::unique_ptr<yqAnimationSpline<float>> splines[] = {
      std::unique_ptr<yqAnimationSpline<float>>(new yqAnimationSplineConstant<float>(1, time, value)),
      std::unique_ptr<yqAnimationSpline<float>>(new yqAnimationSplineLinear<float>(1, time, value)),
      std::unique_ptr<yqAnimationSpline<float>>(new yqAnimationSplineCubic<float>(1, time, value, tangent, tangent)),
      std::unique_ptr<yqAnimationSpline<float>>(new yqAnimationSplineCubicC2<float>(1, time, value, tangent)),
  };
  for (auto& spline : splines) {
    for (float t : {-10.0f, 2.0f, 2.5f, 1e9f}) {
      float v = 0.0f;
      spline->GetData(v, t);
      EXPECT_EQ(7.0f, v) << spline->GetSplineType() << " " << t;
      EXPECT_EQ(0, spline->GetKeyIndexCache());
    }
    // The length is the time of the last key, not the distance between the first and the last, so
    // a single key at 2 gives 2.
    EXPECT_EQ(2.0f, spline->GetLength());
  }
}

// The rest value of each key type; packed splines other than Scalar deliver
// their value in yqGlobalQuaternion and leave the output alone.
void ExpectRest(const char*, float out, float weighted, float velocity) {
  EXPECT_EQ(0.0f, out);
  EXPECT_EQ(0.0f, weighted);
  EXPECT_EQ(0.0f, velocity);
}
void ExpectRest(const char*, const mlVector3D& out, const mlVector3D& weighted, const mlVector3D& velocity) {
  EXPECT_TRUE(out == mlVector3D(0.0f, 0.0f, 0.0f));
  EXPECT_TRUE(weighted == mlVector3D(0.0f, 0.0f, 0.0f));
  EXPECT_TRUE(velocity == mlVector3D(0.0f, 0.0f, 0.0f));
}
void ExpectRest(const char*, const mlVector4D& out, const mlVector4D& weighted, const mlVector4D& velocity) {
  // The rest rotation is the identity with the scalar part first, not four zeros.
  EXPECT_TRUE(out == mlVector4D(1.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_TRUE(weighted == mlVector4D(0.5f, 0.0f, 0.0f, 0.0f));
  EXPECT_TRUE(velocity == mlVector4D(0.0f, 0.0f, 0.0f, 0.0f));
}
void ExpectRest(const char* kind, const yqPackedQuaternion& out, const yqPackedQuaternion& weighted,
                const yqPackedQuaternion& velocity) {
  // The kind arrives as a character pointer, so it is turned into a string to compare the text and
  // not the address.
  if (std::string(kind) == "Scalar") {
    EXPECT_TRUE(out == yqPackedQuaternion(30000, 0, 0, 0));
  } else {
    // The output still holds the value the caller put there, which shows that the unweighted call
    // did not write to it.
    EXPECT_TRUE(out == Value<yqPackedQuaternion>(0.5f));
    EXPECT_EQ(1.0f, yqGlobalQuaternion[0]);
    EXPECT_EQ(0.0f, yqGlobalQuaternion[1]);
  }
  // The weighted call does write its output for packed keys, whatever the kind: 0.5 * 30000 =
  // 15000.
  EXPECT_TRUE(weighted == yqPackedQuaternion(15000, 0, 0, 0));
  EXPECT_TRUE(velocity == yqPackedQuaternion(0, 0, 0, 0));
}

template <typename T>
class EmptySplines : public ::testing::Test {};
// The suite runs once for each of these types, and the argument type then selects the matching
// ExpectRest overload.
typedef ::testing::Types<float, mlVector3D, mlVector4D, yqPackedQuaternion> KeyTypes;
TYPED_TEST_SUITE(EmptySplines, KeyTypes);

// What a failed load leaves: the rest value, tween 0, cache 0, length 0.
TYPED_TEST(EmptySplines, EvaluateToTheRestValue) {
  typedef TypeParam T;
  for (const char* kind : {"Constant", "Linear", "Cubic", "CubicC2", "Scalar"}) {
    SCOPED_TRACE(kind);
    // A spline fresh from the factory has no keys, so evaluating it must not touch key 0.
    std::unique_ptr<yqAnimationSpline<T>> spline(yqAnimationSpline<T>::GetNewSpline(kind));
    ASSERT_TRUE(spline);
    EXPECT_EQ(kind, spline->GetSplineType());
    EXPECT_EQ(0.0f, spline->GetLength());
    EXPECT_EQ(0, spline->GetKeyCount());
    // With no keys, 3 is out of range; evaluation has to set the cache back to 0.
    spline->SetKeyIndexCache(3);
    // The outputs start at a value other than the rest value, so a call that writes nothing cannot
    // pass for one that delivers it.
    T out = Value<T>(0.5f);
    // The global quaternion keeps its content between calls. The 9 wipes out the 1 left by an
    // earlier kind, which would otherwise satisfy the check.
    yqGlobalQuaternion[0] = 9.0f;
    spline->GetData(out, 1.0f);
    EXPECT_EQ(0, spline->GetKeyIndexCache());
    T weighted = Value<T>(0.5f);
    spline->GetData(weighted, 1.0f, 0.5f);
    T velocity = Value<T>(0.5f);
    spline->GetVelocity(velocity, 1.0f);
    ExpectRest(kind, out, weighted, velocity);
  }
  EXPECT_EQ(nullptr, yqAnimationSpline<T>::GetNewSpline("Keyframe"));
  // The names are matched exactly, upper and lower case included.
  EXPECT_EQ(nullptr, yqAnimationSpline<T>::GetNewSpline("linear"));
}

TEST(SplineEvaluation, PackedKeysDeliverFloatsThroughTheGlobalQuaternion) {
  const float times[] = {0.0f, 1.0f};
  const yqPackedQuaternion keys[] = {yqPackedQuaternion(30000, 0, 0, 0), yqPackedQuaternion(0, 30000, 0, 0)};
  yqAnimationSplineLinear<yqPackedQuaternion> linear(2, times, keys);
  // Arbitrary marker values: the unweighted call must leave them alone and put its result in the
  // global quaternion, in floats.
  yqPackedQuaternion out(1, 2, 3, 4);
  linear.GetData(out, 0.5f);
  EXPECT_TRUE(out == yqPackedQuaternion(1, 2, 3, 4));
  EXPECT_FLOAT_EQ(0.5f, yqGlobalQuaternion[0]);
  EXPECT_FLOAT_EQ(0.5f, yqGlobalQuaternion[1]);
  EXPECT_EQ(0.0f, yqGlobalQuaternion[2]);
  EXPECT_EQ(0.0f, yqGlobalQuaternion[3]);
  linear.GetData(out, 0.0f);
  EXPECT_FLOAT_EQ(1.0f, yqGlobalQuaternion[0]);
  EXPECT_EQ(0.0f, yqGlobalQuaternion[1]);

  // Weighted values and velocities stay packed, truncating at each step.
  linear.GetData(out, 0.25f, 0.5f);
  // 30000 * 0.75 * 0.5 = 11250 and 30000 * 0.25 * 0.5 = 3750.
  EXPECT_TRUE(out == yqPackedQuaternion(11250, 3750, 0, 0));
  linear.GetVelocity(out, 0.5f);
  EXPECT_TRUE(out == yqPackedQuaternion(-30000, 30000, 0, 0));

  // Without tangents a cubic segment eases: h00 = 0.84375 at u = 0.25.
  const yqPackedQuaternion flat[] = {yqPackedQuaternion(0, 0, 0, 0), yqPackedQuaternion(0, 0, 0, 0)};
  yqAnimationSplineCubic<yqPackedQuaternion> cubic(2, times, keys, flat, flat);
  cubic.GetData(out, 0.25f);
  EXPECT_FLOAT_EQ(0.84375f, yqGlobalQuaternion[0]);
  EXPECT_FLOAT_EQ(0.15625f, yqGlobalQuaternion[1]);
  cubic.GetData(out, 0.25f, 0.5f);
  // 30000 * 0.84375 * 0.5 = 12656.25 and 30000 * 0.15625 * 0.5 = 2343.75, both cut to whole
  // numbers.
  EXPECT_TRUE(out == yqPackedQuaternion(12656, 2343, 0, 0));
  // (6u^2 - 6u) * 30000 at u = 0.5: -45000, limited, then the sum limited.
  cubic.GetVelocity(out, 0.5f);
  EXPECT_TRUE(out == yqPackedQuaternion(-32700, 32700, 0, 0));

  const yqPackedQuaternion scale(30000, 15000, 0, -30000);
  const float innerValues[] = {0.0f, 0.5f};
  yqAnimationSplineScalar<yqPackedQuaternion> scalar(new yqAnimationSplineLinear<float>(2, times, innerValues), scale);
  scalar.GetData(out, 1.0f);
  // The Scalar kind is the exception among packed splines: its unweighted value goes to the
  // output, here the scale times the inner 0.5.
  EXPECT_TRUE(out == yqPackedQuaternion(15000, 7500, 0, -15000));
}

TEST(SplineEvaluation, CachedAndUncachedSearchesAgree) {
  // A fixed seed gives the same keys and sample times on each run with a given standard library,
  // so a failure can be repeated.
  std::mt19937 random(20261217u);
  std::uniform_real_distribution<float> gap(0.0f, 1.0f);
  std::vector<float> times(40);
  std::vector<float> values(40);
  float t = -3.0f;
  for (size_t i = 0; i < times.size(); ++i) {
    // At i = 3, 10, 17 and so on the time does not advance, so those keys fall on the time of the
    // key before them.
    if (i % 7 != 3) t += gap(random);  // some keys share a time
    times[i] = t;
    values[i] = gap(random) * 100.0f;
  }
  yqAnimationSplineLinear<float> spline(int(times.size()), times.data(), values.data());
  // The first key is not earlier than -3 and the last one is at t, so this range also gives
  // samples before and after all the keys.
  std::uniform_real_distribution<float> when(-5.0f, t + 2.0f);
  for (int sample = 0; sample < 2000; ++sample) {
    // Mostly small steps forward, sometimes a jump anywhere.
    const float at = sample % 5 == 0 ? when(random) : times[size_t(sample) % times.size()] + 0.01f * float(sample % 3);
    int key = -1;
    float tween = -1.0f;
    // The uncached search is the reference. The cached one in GetData starts from whatever key the
    // previous sample left, which is why the spline is shared by all samples.
    spline.GetKeyAndTweenSlow(key, tween, at);
    float v = 0.0f;
    spline.GetData(v, at);
    ASSERT_EQ(key, spline.GetKeyIndexCache()) << at;
    const float expected =
        tween == 0.0f ? values[size_t(key)] : values[size_t(key)] * (1.0f - tween) + values[size_t(key) + 1] * tween;
    // The comparison is exact, so this formula has to perform the same float operations as the
    // linear spline; rewriting either one in an equivalent form may break it.
    ASSERT_EQ(expected, v) << at;
  }
}

TEST(SplineEvaluation, MemorySizesPerKindAndKeyType) {
  const float times[] = {0.0f, 1.0f, 2.0f};
  const float f[] = {0.0f, 1.0f, 2.0f};
  const mlVector3D v[3];
  const yqPackedQuaternion q[3];
  // 12 + 4n for every spline, then the kind's own terms (n = 3).
  EXPECT_EQ(12 + 12 + 4 + 8 * 3, yqAnimationSplineLinear<float>(3, times, f).GetMemorySize());
  // The last term is the cost per key, which depends on both the key type and the kind: a float
  // key counts 8 when linear and 12 when cubic, an mlVector3D key 32 when constant and 48 when
  // cubic.
  EXPECT_EQ(12 + 12 + 4 + 32 * 3, yqAnimationSplineConstant<mlVector3D>(3, times, v).GetMemorySize());
  EXPECT_EQ(12 + 12 + 4 + 12 * 3, yqAnimationSplineLinear<yqPackedQuaternion>(3, times, q).GetMemorySize());
  EXPECT_EQ(12 + 12 + 4 + 12 * 3, yqAnimationSplineCubic<float>(3, times, f, f, f).GetMemorySize());
  EXPECT_EQ(12 + 12 + 4 + 48 * 3, yqAnimationSplineCubic<mlVector3D>(3, times, v, v, v).GetMemorySize());
  EXPECT_EQ(12 + 12 + 4 + 24 * 3, yqAnimationSplineCubic<yqPackedQuaternion>(3, times, q, q, q).GetMemorySize());
  EXPECT_EQ(12 + 12 + 4 + 20 * 3, yqAnimationSplineCubicC2<yqPackedQuaternion>(3, times, q, q).GetMemorySize());
  const int inner = 12 + 12 + 4 + 8 * 3;
  // A Scalar spline adds the whole size of its inner spline to its own. Its own term grows with
  // the factor, 12 for a float and 36 for an mlVector4D.
  EXPECT_EQ(12 + 12 + 12 + inner,
            yqAnimationSplineScalar<float>(new yqAnimationSplineLinear<float>(3, times, f), 1.0f).GetMemorySize());
  EXPECT_EQ(12 + 12 + 36 + inner,
            yqAnimationSplineScalar<mlVector4D>(new yqAnimationSplineLinear<float>(3, times, f), mlVector4D())
                .GetMemorySize());
  std::unique_ptr<yqAnimationSpline<float>> bare(yqAnimationSpline<float>::GetNewSpline("Scalar"));
  // Without keys and without an inner spline just the two fixed terms remain.
  EXPECT_EQ(12 + 12, bare->GetMemorySize());
}

TEST(SplineEvaluation, IsIdentitySamplesEveryThreeHundredth) {
  const float times[] = {0.0f, 1.0f};
  const float flat[] = {2.0f, 2.0f};
  // Length 0: at rest whatever the value.
  const float lateTime[] = {0.0f};
  yqAnimationSplineLinear<float> point(1, lateTime, flat);
  EXPECT_TRUE(point.IsIdentity(-50.0f, 0.1f));
  yqAnimationSplineLinear<float> still(2, times, flat);
  // The spline stays at 2, so 2.05 is 0.05 away and within the tolerance of 0.1, while 2.5 is 0.5
  // away and outside it.
  EXPECT_TRUE(still.IsIdentity(2.05f, 0.1f));
  EXPECT_FALSE(still.IsIdentity(2.5f, 0.1f));
  // A bump that only the last samples before the length see.
  const float bumpTimes[] = {0.0f, 0.99f, 1.0f};
  const float bump[] = {2.0f, 2.0f, 9.0f};
  yqAnimationSplineLinear<float> late(3, bumpTimes, bump);
  // The value climbs from 2 to 9 after 0.99. At 299/300 it is already near 6.7, far beyond the
  // tolerance, whereas a coarser step such as a fiftieth would end at 0.98 and miss the rise.
  EXPECT_FALSE(late.IsIdentity(2.0f, 0.5f));
  const mlVector3D v[] = {mlVector3D(1.0f, 0.0f, 0.0f), mlVector3D(1.0f, 0.3f, 0.4f)};
  yqAnimationSplineLinear<mlVector3D> moving(2, times, v);
  EXPECT_TRUE(moving.IsIdentity(mlVector3D(1.0f, 0.0f, 0.0f), 0.5f));  // |(0.3, 0.4)| = 0.5 only at the length
  // The distance from the first key grows as 0.5 * t, so it passes 0.49 after t = 0.98, and
  // samples a three-hundredth apart still fall between there and the end.
  EXPECT_FALSE(moving.IsIdentity(mlVector3D(1.0f, 0.0f, 0.0f), 0.49f));
  EXPECT_EQ(1.0f, moving.GetDataSlow(0.0f).x);
}

}  // namespace
