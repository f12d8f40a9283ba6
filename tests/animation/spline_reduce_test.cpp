// Tool-time spline work: fitting tangents to samples, the cubic patch test
// and reduction, conversions between kinds, the grid reductions, the choice
// of the smallest candidate, and the Scalar kind's reduction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "spline_test_util.h"

namespace {

typedef std::unique_ptr<yqAnimationSpline<float>> FloatSpline;

float At(yqAnimationSpline<float>* s, float t) { return s->GetDataSlow(t); }

// A float spline with n keys one unit apart on the line 2t + 1.
yqAnimationSplineLinear<float>* Line(int n) {
  std::vector<float> times(static_cast<size_t>(n)), values(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    times[size_t(i)] = float(i);
    values[size_t(i)] = 2.0f * float(i) + 1.0f;
  }
  return new yqAnimationSplineLinear<float>(n, times.data(), values.data());
}

TEST(SplineFitting, TangentsOfTheCubicThroughTheSamples) {
  const float times[] = {0.0f, 1.0f};
  const float samples[] = {0.0f, 1.0f, 2.0f, 3.0f};
  yqAnimationSplineCubic<float> line(2, times, samples);
  EXPECT_FLOAT_EQ(3.0f, line.GetKeyVelocityStart(0));
  EXPECT_FLOAT_EQ(3.0f, line.GetKeyVelocityEnd(0));
  EXPECT_EQ(0.0f, line.GetKeyVelocityStart(1));
  EXPECT_EQ(0.0f, line.GetKeyVelocityEnd(1));
  EXPECT_EQ(3.0f, line.GetDataSlow(1.0f));

  // u^3 over a segment of length 2: flat at the start, 3/2 per unit at the end.
  const float longTimes[] = {0.0f, 2.0f};
  const mlVector4D cube[] = {mlVector4D(0, 0, 0, 0), mlVector4D(1.0f / 27.0f, 0, 0, 0),
                             mlVector4D(8.0f / 27.0f, 0, 0, 0), mlVector4D(1, 0, 0, 0)};
  yqAnimationSplineCubic<mlVector4D> fitted(2, longTimes, cube);
  EXPECT_NEAR(0.0f, fitted.GetKeyVelocityStart(0).x, 1e-6f);
  EXPECT_NEAR(1.5f, fitted.GetKeyVelocityEnd(0).x, 1e-5f);
  EXPECT_NEAR(0.125f, fitted.GetDataSlow(1.0f).x, 1e-6f);

  // Keys at one time have no slope.
  const float sameTimes[] = {1.0f, 1.0f};
  yqAnimationSplineCubic<float> flat(2, sameTimes, samples);
  EXPECT_EQ(0.0f, flat.GetKeyVelocityStart(0));
}

TEST(SplineFitting, NoKeysIsAFatalError) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        yqAnimationSplineCubic<float>(0, nullptr, static_cast<const float*>(nullptr));
      },
      testing::ExitedWithCode(1), "fitting 0 keys");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        FloatSpline line(Line(3));
        ReduceSpline(reinterpret_cast<yqAnimationSpline<float>**>(&line), 0.1f, 0.0f);
      },
      testing::ExitedWithCode(1), "sampling step 0 is not above 0");
}

// p(t) = t^3 - t cut into two Hermite segments at t = 1.
yqAnimationSplineCubic<float>* TwoPiecesOfOneCubic() {
  const float times[] = {0.0f, 1.0f, 2.0f};
  const float values[] = {0.0f, 0.0f, 6.0f};
  const float starts[] = {-1.0f, 2.0f, 0.0f};
  const float ends[] = {2.0f, 11.0f, 0.0f};
  return new yqAnimationSplineCubic<float>(3, times, values, starts, ends);
}

TEST(CubicReduction, OnePatchTestReproducesItsSegment) {
  std::unique_ptr<yqAnimationSplineCubic<float>> cubic(TwoPiecesOfOneCubic());
  float a, b, c, d;
  EXPECT_TRUE(cubic->CreateAndTestPatch(1, 2, 1e-4f, a, b, c, d));
  // Segment 1: d = 0, slopes 2 and 11 over one unit, ending at 6.
  EXPECT_NEAR(0.0f, d, 1e-6f);
  EXPECT_NEAR(2.0f, c, 1e-4f);
  EXPECT_NEAR(3.0f, b, 1e-4f);
  EXPECT_NEAR(1.0f, a, 1e-4f);
  EXPECT_TRUE(cubic->CreateAndTestPatch(0, 2, 1e-3f, a, b, c, d));  // the whole cubic fits
  const float bumpValues[] = {0.0f, 1.0f, 0.0f};
  const float zeros[] = {0.0f, 0.0f, 0.0f};
  const float times[] = {0.0f, 1.0f, 2.0f};
  yqAnimationSplineCubic<float> bump(3, times, bumpValues, zeros, zeros);
  EXPECT_FALSE(bump.CreateAndTestPatch(0, 2, 0.05f, a, b, c, d));
}

TEST(CubicReduction, MergesSegmentsOfOneCubicAndKeepsTheRest) {
  std::unique_ptr<yqAnimationSplineCubic<float>> cubic(TwoPiecesOfOneCubic());
  cubic->SetKeyIndexCache(2);
  cubic->Reduce(1e-3f);
  ASSERT_EQ(2, cubic->GetKeyCount());
  EXPECT_EQ(0, cubic->GetKeyIndexCache());
  EXPECT_EQ(0.0f, cubic->GetKeyTime(0));
  EXPECT_EQ(2.0f, cubic->GetKeyTime(1));
  // The patch is in units of the two-unit span: slopes -1 and 11 per unit.
  EXPECT_NEAR(-1.0f, cubic->GetKeyVelocityStart(0), 1e-3f);
  EXPECT_NEAR(11.0f, cubic->GetKeyVelocityEnd(0), 1e-3f);
  EXPECT_EQ(0.0f, cubic->GetKeyVelocityStart(1));
  EXPECT_EQ(6.0f, cubic->GetKeyData(1));
  for (float t : {0.25f, 0.5f, 1.0f, 1.5f}) EXPECT_NEAR(t * t * t - t, At(cubic.get(), t), 1e-3f) << t;

  const float times[] = {0.0f, 1.0f, 2.0f};
  const float bumpValues[] = {0.0f, 1.0f, 0.0f};
  const float starts[] = {0.0f, 0.0f, 5.0f};
  yqAnimationSplineCubic<float> bump(3, times, bumpValues, starts, starts);
  bump.Reduce(0.05f);
  ASSERT_EQ(3, bump.GetKeyCount());
  EXPECT_EQ(1.0f, bump.GetKeyData(1));
  EXPECT_EQ(0.0f, bump.GetKeyVelocityStart(2));  // the last key's tangents become zero
  EXPECT_EQ(0.0f, bump.GetKeyVelocityEnd(2));

  const float two[] = {0.0f, 1.0f};
  const float twoValues[] = {4.0f, 5.0f};
  const float twoTangents[] = {7.0f, 8.0f};
  yqAnimationSplineCubic<float> pair(2, two, twoValues, twoTangents, twoTangents);
  pair.Reduce(100.0f);
  EXPECT_EQ(2, pair.GetKeyCount());
  EXPECT_EQ(8.0f, pair.GetKeyVelocityEnd(1));
}

TEST(SplineConversion, CopiesOfTheSameKindAreExact) {
  std::unique_ptr<yqAnimationSplineCubic<float>> cubic(TwoPiecesOfOneCubic());
  cubic->SetKeyVelocityEnd(2, 99.0f);  // a tangent no estimate would give
  FloatSpline copy(CopyAsCubic<float>(cubic.get()));
  auto* c = dynamic_cast<yqAnimationSplineCubic<float>*>(copy.get());
  ASSERT_TRUE(c);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cubic->GetKeyVelocityStart(i), c->GetKeyVelocityStart(i));
    EXPECT_EQ(cubic->GetKeyVelocityEnd(i), c->GetKeyVelocityEnd(i));
  }
  FloatSpline line(Line(4));
  FloatSpline lineCopy(CopyAsLinear<float>(line.get()));
  EXPECT_EQ("Linear", lineCopy->GetSplineType());
  for (float t : {-1.0f, 0.5f, 2.25f, 9.0f}) EXPECT_EQ(At(line.get(), t), At(lineCopy.get(), t));
}

TEST(SplineConversion, EstimatedTangentsReproduceCubicsAndBlendByDuration) {
  // A Linear spline through samples of t^2: each segment's estimate comes
  // from the spline itself, so it is the chord's slope at both ends.
  const float times[] = {0.0f, 1.0f, 3.0f};
  const float values[] = {0.0f, 1.0f, 9.0f};
  yqAnimationSplineLinear<float> linear(3, times, values);
  FloatSpline cubic(CopyAsCubic<float>(&linear));
  auto* c = static_cast<yqAnimationSplineCubic<float>*>(cubic.get());
  EXPECT_NEAR(1.0f, c->GetKeyVelocityStart(0), 1e-5f);
  EXPECT_NEAR(1.0f, c->GetKeyVelocityEnd(0), 1e-5f);
  EXPECT_NEAR(4.0f, c->GetKeyVelocityStart(1), 1e-5f);
  EXPECT_EQ(0.0f, c->GetKeyVelocityStart(2));
  // The shared tangent of key 1: (1/3) of the arriving 1, (2/3) of the leaving 4.
  FloatSpline c2(CopyAsCubicC2<float>(&linear));
  auto* k = static_cast<yqAnimationSplineCubicC2<float>*>(c2.get());
  EXPECT_NEAR(1.0f, k->GetKeyVelocity(0), 1e-5f);
  EXPECT_NEAR(1.0f / 3.0f + 8.0f / 3.0f, k->GetKeyVelocity(1), 1e-5f);
  EXPECT_NEAR(4.0f, k->GetKeyVelocity(2), 1e-5f);

  // Three keys at one time: the middle key's tangents weigh half each.
  const float same[] = {1.0f, 1.0f, 1.0f};
  const float zero[] = {0.0f, 0.0f, 0.0f};
  const float starts[] = {2.0f, 4.0f, 0.0f};
  const float ends[] = {6.0f, 8.0f, 0.0f};
  yqAnimationSplineCubic<float> stacked(3, same, zero, starts, ends);
  FloatSpline blended(CopyAsCubicC2<float>(&stacked));
  auto* b = static_cast<yqAnimationSplineCubicC2<float>*>(blended.get());
  EXPECT_EQ(2.0f, b->GetKeyVelocity(0));
  EXPECT_EQ(5.0f, b->GetKeyVelocity(1));
  EXPECT_EQ(8.0f, b->GetKeyVelocity(2));

  // Two keys at one time give that segment no tangents.
  float start = 1.0f, end = 1.0f;
  GetVelocityStartAndEnd<float>(start, end, &linear, 2.0f, 2.0f);
  EXPECT_EQ(0.0f, start);
  EXPECT_EQ(0.0f, end);
  yqAnimationSplineLinear<float> doubled(2, same, starts);
  FloatSpline doubledCubic(CopyAsCubic<float>(&doubled));
  EXPECT_EQ(0.0f, static_cast<yqAnimationSplineCubic<float>*>(doubledCubic.get())->GetKeyVelocityStart(0));
}

TEST(SplineConversion, ScalarCopiesFollowTheSumOfTheKeyValues) {
  const float times[] = {0.0f, 1.0f};
  const float negative[] = {-1.0f, -3.0f};
  yqAnimationSplineLinear<float> falling(2, times, negative);
  std::unique_ptr<yqAnimationSpline<float>> scalar(CopyAsScalar<float>(&falling));
  auto* s = static_cast<yqAnimationSplineScalar<float>*>(scalar.get());
  EXPECT_EQ(-1.0f, s->GetScale());
  FloatSpline inner(s->GetInner()->Clone());
  EXPECT_EQ(1.0f, inner->GetDataSlow(0.0f));  // the samples are negated
  for (float t : {0.0f, 0.5f, 1.0f}) EXPECT_NEAR(At(&falling, t), At(scalar.get(), t), 1e-5f) << t;

  const float balanced[] = {1.0f, -1.0f};
  yqAnimationSplineLinear<float> swing(2, times, balanced);
  std::unique_ptr<yqAnimationSpline<float>> nothing(CopyAsScalar<float>(&swing));
  for (float t : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(0.0f, At(nothing.get(), t));

  // Vectors: the normalised sum, samples projected on it.
  const mlVector3D path[] = {mlVector3D(3.0f, 0.0f, 0.0f), mlVector3D(0.0f, 0.0f, 4.0f)};
  yqAnimationSplineLinear<mlVector3D> bend(2, times, path);
  std::unique_ptr<yqAnimationSpline<mlVector3D>> projected(CopyAsScalar<mlVector3D>(&bend));
  const mlVector3D& d = static_cast<yqAnimationSplineScalar<mlVector3D>*>(projected.get())->GetScale();
  EXPECT_NEAR(0.6f, d.x, 1e-6f);
  EXPECT_NEAR(0.8f, d.z, 1e-6f);
  const mlVector3D atEnd = projected->GetDataSlow(1.0f);  // (0, 0, 4) . d = 3.2 along d
  EXPECT_NEAR(3.2f * 0.6f, atEnd.x, 1e-5f);
  EXPECT_NEAR(3.2f * 0.8f, atEnd.z, 1e-5f);
}

TEST(SplineReduction, MaximumDifferenceSamplesFromZeroToTheGreaterLength) {
  const float late[] = {1.0f, 2.0f};
  const float fives[] = {5.0f, 5.0f};
  const float origin[] = {0.0f};
  const float three[] = {3.0f};
  yqAnimationSplineLinear<float> a(2, late, fives);
  yqAnimationSplineLinear<float> b(1, origin, three);
  EXPECT_EQ(2.0f, GetMaximumDifference<float>(&a, &b, 0.25f));  // before a's first key: its value
  const float rampTimes[] = {0.0f, 1.0f, 2.0f};
  const float ramp[] = {0.0f, 0.0f, 10.0f};
  yqAnimationSplineLinear<float> rising(3, rampTimes, ramp);
  const float zero[] = {0.0f};
  yqAnimationSplineLinear<float> still(1, origin, zero);
  EXPECT_EQ(5.0f, GetMaximumDifference<float>(&rising, &still, 0.5f));  // 2 itself is not sampled
  EXPECT_EQ(0.0f, GetMaximumDifference<float>(&still, &b, 0.5f));       // lengths 0
}

TEST(SplineReduction, LinearWalkKeepsErrorsUpToTheTolerance) {
  FloatSpline line(Line(20));
  ReduceToLinear(reinterpret_cast<yqAnimationSpline<float>**>(&line), 1e-4f, 0.016666668f);
  ASSERT_EQ(2, line->GetKeyCount());
  EXPECT_EQ(0.0f, line->GetKeyTime(0));
  EXPECT_EQ(19.0f, line->GetKeyTime(1));
  EXPECT_EQ("Linear", line->GetSplineType());
  EXPECT_NEAR(20.0f, At(line.get(), 9.5f), 1e-4f);

  // A peak of 0.5 at 0.25 that a straight line from 0 to 0.5 misses by
  // exactly 0.5: equal to the tolerance passes, just above it keeps the peak.
  const float times[] = {0.0f, 0.25f, 0.5f};
  const float peak[] = {0.0f, 0.5f, 0.0f};
  for (const auto& c : {std::make_pair(0.5f, 2), std::make_pair(0.49f, 3)}) {
    FloatSpline s(new yqAnimationSplineLinear<float>(3, times, peak));
    ReduceToLinear(reinterpret_cast<yqAnimationSpline<float>**>(&s), c.first, 0.25f);
    EXPECT_EQ(c.second, s->GetKeyCount()) << c.first;
    EXPECT_EQ(0.5f, s->GetKeyTime(s->GetKeyCount() - 1));
  }

  // Fewer than two keys: left alone.
  FloatSpline single(Line(1));
  yqAnimationSpline<float>* before = single.get();
  ReduceToLinear(reinterpret_cast<yqAnimationSpline<float>**>(&single), 0.1f, 0.1f);
  EXPECT_EQ(before, single.get());

  // The same walk with Hermite segments: a cubic needs far fewer keys than
  // its many linear pieces. (It ends flat: the last key takes the input's
  // velocity there, which a Linear spline gives as zero.)
  std::vector<float> t(61), v(61);
  for (int i = 0; i <= 60; ++i) {
    const float x = float(i) / 30.0f;
    t[size_t(i)] = x;
    v[size_t(i)] = 3.0f * x * x - x * x * x;
  }
  yqAnimationSplineLinear<float> dense(61, t.data(), v.data());
  FloatSpline c2(ReduceToCubicC2<float>(&dense, 0.01f, 1.0f / 30.0f));
  EXPECT_EQ("CubicC2", c2->GetSplineType());
  EXPECT_LT(c2->GetKeyCount(), 20);
  EXPECT_LE(GetMaximumDifference<float>(c2.get(), &dense, 1.0f / 300.0f), 0.02f);
  EXPECT_EQ(61, dense.GetKeyCount());
}

TEST(SplineReduction, SmallestCandidateStrictlyWithinToleranceWins) {
  FloatSpline line(Line(20));
  ReduceSpline(reinterpret_cast<yqAnimationSpline<float>**>(&line), 1e-3f, 0.016666668f);
  EXPECT_EQ("Linear", line->GetSplineType());
  EXPECT_EQ(2, line->GetKeyCount());

  // Two keys: nothing is smaller, so the spline itself stays.
  FloatSpline pair(Line(2));
  yqAnimationSpline<float>* before = pair.get();
  ReduceSpline(reinterpret_cast<yqAnimationSpline<float>**>(&pair), 1e-3f, 0.016666668f);
  EXPECT_EQ(before, pair.get());

  // A tent whose straight two-key reduction misses its peak by exactly the
  // tolerance: that candidate is refused, and the two-key cubic wins.
  const float tentTimes[] = {0.0f, 1.0f, 2.0f};
  const float tentValues[] = {0.0f, 1.0f, 0.0f};
  for (const auto& c : {std::make_pair(1.0f, "Cubic"), std::make_pair(1.01f, "Linear")}) {
    FloatSpline tent(new yqAnimationSplineLinear<float>(3, tentTimes, tentValues));
    ReduceSpline(reinterpret_cast<yqAnimationSpline<float>**>(&tent), c.first, 1.0f);
    EXPECT_EQ(c.second, tent->GetSplineType()) << c.first;
    EXPECT_EQ(2, tent->GetKeyCount());
  }

  // A cubic curve sampled densely becomes a few cubic keys.
  std::vector<float> t(31), v(31);
  for (int i = 0; i <= 30; ++i) {
    t[size_t(i)] = float(i) / 10.0f;
    v[size_t(i)] = std::sin(t[size_t(i)]);
  }
  yqAnimationSplineLinear<float> reference(31, t.data(), v.data());
  FloatSpline curve(reference.Clone());
  ReduceSpline(reinterpret_cast<yqAnimationSpline<float>**>(&curve), 0.01f, 0.016666668f);
  EXPECT_LT(curve->GetMemorySize(), reference.GetMemorySize());
  EXPECT_LT(GetMaximumDifference<float>(curve.get(), &reference, 0.016666668f), 0.01f);
}

TEST(SplineReduction, ScalarKeepsItsInnerSplineWhenNothingFits) {
  FloatSpline line(Line(20));
  std::unique_ptr<yqAnimationSpline<float>> scalar(CopyAsScalar<float>(line.get()));
  auto* s = static_cast<yqAnimationSplineScalar<float>*>(scalar.get());
  const yqAnimationSpline<float>* inner = s->GetInner();
  const float far[] = {100.0f};
  const float origin[] = {0.0f};
  yqAnimationSplineLinear<float> elsewhere(1, origin, far);
  s->SetKeyIndexCache(7);
  s->Reduce(0.01f, &elsewhere);
  EXPECT_EQ(inner, s->GetInner());
  EXPECT_EQ(0, s->GetKeyIndexCache());
  EXPECT_EQ(20, s->GetKeyCount());

  s->Reduce(1e-3f, line.get());
  EXPECT_EQ(2, s->GetKeyCount());
  EXPECT_EQ(s->GetInner()->GetKeyCount(), s->GetKeyCount());
  EXPECT_LT(GetMaximumDifference<float>(scalar.get(), line.get(), 0.01f), 1e-3f);
}

}  // namespace
