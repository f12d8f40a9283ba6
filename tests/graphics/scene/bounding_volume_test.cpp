#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "graphics/scene/QL_BoundingVolume.h"

namespace {

const mlVector3D kOrigin(0.0f, 0.0f, 0.0f);

TEST(BoundingVolume, KindsAreCarriedByTheRadius) {
  qlBoundingVolume v;
  EXPECT_TRUE(v.IsZero());
  EXPECT_EQ(-1.0f, v.GetSphereRadius());
  v.SetType(qlBoundingVolumeType_Infinite);
  EXPECT_EQ(3.4028235e37f, v.GetSphereRadius());
  EXPECT_TRUE(v.IsInfinite());
  v.SetSphereRadius(std::nextafter(3.4028235e37f, 0.0f));  // next float below: only the exact radius is infinite
  EXPECT_TRUE(v.IsSphere());
  v.SetType(qlBoundingVolumeType_Sphere);
  EXPECT_EQ(0.0f, v.GetSphereRadius());
  EXPECT_TRUE(qlSharedBoundingVolumeInfinite.IsInfinite());
  EXPECT_TRUE(qlSharedBoundingVolumeZero.IsZero());
}

TEST(BoundingVolume, FastFit) {
  qlBoundingVolume v;
  v.GenerateVolume(0, nullptr);
  EXPECT_TRUE(v.IsZero());

  const mlVector3D one(1.0f, 2.0f, 3.0f);
  v.GenerateVolume(1, &one);
  EXPECT_EQ(one, v.GetSphereCentre());
  EXPECT_EQ(0.0f, v.GetSphereRadius());

  const mlVector3D box[2] = {mlVector3D(-1.0f, -2.0f, 0.0f), mlVector3D(3.0f, 2.0f, 0.0f)};
  v.GenerateVolume(2, box);
  EXPECT_EQ(mlVector3D(1.0f, 0.0f, 0.0f), v.GetSphereCentre());
  EXPECT_FLOAT_EQ(std::sqrt(8.0f) * 1.01f, v.GetSphereRadius());
}

TEST(BoundingVolume, SearchingFitIsNoLargerAndEnclosesEveryPoint) {
  // Points on a line, bunched at one end: the box centre is off the best one.
  mlVector3D points[6];
  const float xs[6] = {0.0f, 0.1f, 0.2f, 0.3f, 5.0f, 10.0f};
  for (int i = 0; i < 6; ++i) points[i] = mlVector3D(xs[i], 2.0f * xs[i], 0.0f);
  qlBoundingVolume fast, slow;
  fast.GenerateVolume(6, points);
  slow.GenerateVolumeSlow(6, points);
  EXPECT_LE(slow.GetSphereRadius(), fast.GetSphereRadius() + 0.001f);
  for (const mlVector3D& p : points) EXPECT_TRUE(slow.Contains(p));
}

TEST(BoundingVolume, SearchingFitOfPointsTooFarApartForAFloatRadiusEnds) {
  // The squared spread overflows to infinity: no step can ever shrink it, so
  // the search must not start. Run in a child so that a hang fails the test.
  const mlVector3D points[2] = {mlVector3D(-1e30f, 0.0f, 0.0f), mlVector3D(1e30f, 0.0f, 0.0f)};
  EXPECT_EXIT(
      {
        alarm(20);
        qlBoundingVolume v;
        v.GenerateVolumeSlow(2, points);
        std::exit(v.GetSphereRadius() > 1e30f ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

TEST(BoundingVolume, MergeRules) {
  const qlBoundingVolume unit(kOrigin, 1.0f);

  qlBoundingVolume zero;
  zero.Merge(unit);
  EXPECT_EQ(unit, zero);

  qlBoundingVolume a = unit;
  a.Merge(qlSharedBoundingVolumeZero);
  EXPECT_EQ(unit, a);

  qlBoundingVolume inf = qlSharedBoundingVolumeInfinite;
  inf.Merge(unit);
  EXPECT_EQ(qlSharedBoundingVolumeInfinite, inf);

  qlBoundingVolume b = unit;
  b.Merge(qlSharedBoundingVolumeInfinite);
  EXPECT_TRUE(b.IsInfinite());

  // Two disjoint unit spheres 4 apart.
  qlBoundingVolume left(mlVector3D(-2.0f, 0.0f, 0.0f), 1.0f);
  left.Merge(qlBoundingVolume(mlVector3D(2.0f, 0.0f, 0.0f), 1.0f));
  EXPECT_NEAR(0.0f, left.GetSphereCentre().x, 1e-6f);
  EXPECT_FLOAT_EQ(3.0f * 1.001f, left.GetSphereRadius());

  // A sphere inside another leaves the larger as it is, in either order.
  qlBoundingVolume big(kOrigin, 5.0f);
  big.Merge(qlBoundingVolume(mlVector3D(1.0f, 0.0f, 0.0f), 1.0f));
  EXPECT_EQ(qlBoundingVolume(kOrigin, 5.0f), big);
  qlBoundingVolume small(mlVector3D(1.0f, 0.0f, 0.0f), 1.0f);
  small.Merge(qlBoundingVolume(kOrigin, 5.0f));
  EXPECT_EQ(qlBoundingVolume(kOrigin, 5.0f), small);
}

TEST(BoundingVolume, Containment) {
  const qlBoundingVolume& inf = qlSharedBoundingVolumeInfinite;
  const qlBoundingVolume& zero = qlSharedBoundingVolumeZero;
  const qlBoundingVolume big(kOrigin, 2.0f);
  const qlBoundingVolume edge(mlVector3D(1.0f, 0.0f, 0.0f), 1.0f);  // touches from inside
  const qlBoundingVolume out(mlVector3D(1.5f, 0.0f, 0.0f), 1.0f);
  struct Case {
    const qlBoundingVolume* a;
    const qlBoundingVolume* b;
    bool contains;
  } cases[] = {
      {&inf, &inf, true},   {&inf, &big, true},  {&big, &zero, true}, {&zero, &zero, true},
      {&zero, &big, false}, {&big, &inf, false}, {&big, &edge, true}, {&big, &out, false},
      {&edge, &big, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.contains, c.a->Contains(*c.b));

  EXPECT_FALSE(zero.Contains(kOrigin));
  EXPECT_TRUE(inf.Contains(mlVector3D(1e30f, 0.0f, 0.0f)));
  EXPECT_TRUE(big.Contains(mlVector3D(0.0f, 2.0f, 0.0f)));
  EXPECT_FALSE(big.Contains(mlVector3D(0.0f, 2.1f, 0.0f)));
  EXPECT_EQ(0.0f, big.GetDistanceTo(mlVector3D(1.0f, 0.0f, 0.0f)));
  EXPECT_FLOAT_EQ(3.0f, big.GetDistanceTo(mlVector3D(0.0f, 0.0f, 5.0f)));
  EXPECT_TRUE(big.FullyOutsidePlane(mlVector4D(1.0f, 0.0f, 0.0f, -3.0f)));
  EXPECT_FALSE(big.FullyOutsidePlane(mlVector4D(1.0f, 0.0f, 0.0f, -1.0f)));
}

TEST(BoundingVolume, ScaleAndTransformMoveSpheresOnly) {
  const mlTransform t(mlQuaternion(mlAxis_Z, 1.5707964f), mlVector3D(10.0f, 0.0f, 0.0f), -2.0f);
  qlBoundingVolume s(mlVector3D(1.0f, 0.0f, 0.0f), 1.5f);
  s.Transform(t);
  EXPECT_NEAR(10.0f, s.GetSphereCentre().x, 1e-3f);
  EXPECT_NEAR(-2.0f, s.GetSphereCentre().y, 1e-3f);
  EXPECT_FLOAT_EQ(3.0f, s.GetSphereRadius());
  s.Scale(0.5f);
  EXPECT_FLOAT_EQ(1.5f, s.GetSphereRadius());

  for (qlBoundingVolume special : {qlSharedBoundingVolumeInfinite, qlSharedBoundingVolumeZero}) {
    const qlBoundingVolume before = special;
    special.Transform(t);
    special.Scale(7.0f);
    EXPECT_EQ(before, special);
  }
}

}  // namespace
