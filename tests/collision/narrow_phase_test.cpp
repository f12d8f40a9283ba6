// The pair tests on bare swept shapes: box-box phases and cache, sphere
// and cylinder cases.
#include <gtest/gtest.h>

#include <memory>

#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionTestCase.h"
#include "collision/PL_CollisionTestBoxBox.h"

namespace {

mlMatrix3x4 At(const mlVector3D& p) {
  mlMatrix3x4 m;
  m.SetIdentity();
  m.SetTranslation(p);
  return m;
}

// A shape swept from one place to another.
struct Swept {
  Swept(plCollisionModel* model, const mlVector3D& from, const mlVector3D& to) : model(model), path(model) {
    path.SetCurrentTransform(At(from));
    path.SetCurrentTransform(At(to));
  }
  std::unique_ptr<plCollisionModel> model;
  plCollisionModelPath path;
};

plCollisionModel* NewBox(const mlVector3D& half) { return new plCollisionModelBox(-half, half); }
plCollisionModel* NewSphere(float r) {
  plCollisionModelSphere* s = new plCollisionModelSphere;
  s->Initialise(mlVector3D(), r);
  return s;
}
plCollisionModel* NewCylinder(float height, float r) { return new plCollisionModelCylinder(height, r, mlVectorZ); }

bool Pair(plCollisionTestCase& tc, const Swept& a, const Swept& b, int& cache) {
  return tc.TestPaths(&a.path, &b.path, mlVector3DOne, mlVector3DOne, cache);
}

}  // namespace

TEST(BoxBoxTest, AThinBoxIsCaughtWhenPassedThroughInOneStep) {
  Swept plate(NewBox(mlVector3D(2.0f, 2.0f, 0.01f)), mlVector3D(), mlVector3D());
  Swept brick(NewBox(mlVector3D(0.2f, 0.2f, 0.2f)), mlVector3D(0.0f, 0.0f, 1.0f), mlVector3D(0.0f, 0.0f, -1.0f));
  plCollisionTestCase tc;
  int cache = 0;
  ASSERT_TRUE(Pair(tc, brick, plate, cache));
  // The brick is sent back above the plate: its normal points up, from the
  // plate towards the brick.
  EXPECT_GT(tc.GetResult().m_normal.z, 0.99f);
  EXPECT_GT(tc.GetResult().m_depth, 0.9f);
  EXPECT_EQ(tc.GetResult().m_time, 0.0f);
  // And from the plate's side the normal turns round.
  ASSERT_TRUE(Pair(tc, plate, brick, cache));
  EXPECT_LT(tc.GetResult().m_normal.z, -0.99f);
}

TEST(BoxBoxTest, SeparatedPairsRememberTheFaceAndAreRejectedByIt) {
  struct Case {
    mlVector3D at;
    int cache;
  } cases[] = {
      {mlVector3D(1.3f, 0.0f, 0.0f), 0x1},  {mlVector3D(-1.3f, 0.0f, 0.0f), 0x2},
      {mlVector3D(0.0f, 1.3f, 0.0f), 0x4},  {mlVector3D(0.0f, -1.3f, 0.0f), 0x8},
      {mlVector3D(0.0f, 0.0f, 1.3f), 0x10}, {mlVector3D(0.0f, 0.0f, -1.3f), 0x20},
      {mlVector3D(0.5f, 0.0f, 0.0f), 0x0},  // overlapping
  };
  for (const Case& c : cases) {
    Swept a(NewBox(mlVector3D(0.5f, 0.5f, 0.5f)), mlVector3D(), mlVector3D());
    Swept b(NewBox(mlVector3D(0.5f, 0.4f, 0.4f)), c.at, c.at);
    plCollisionTestCase tc;
    int cache = 0;
    EXPECT_EQ(Pair(tc, a, b, cache), c.cache == 0);
    EXPECT_EQ(cache, c.cache) << c.at.x << " " << c.at.y << " " << c.at.z;
  }
  // A remembered face answers for a pair that would touch otherwise only as
  // long as b stays above it; here b has moved to overlap, so it is tested.
  Swept a(NewBox(mlVector3D(0.5f, 0.5f, 0.5f)), mlVector3D(), mlVector3D());
  Swept b(NewBox(mlVector3D(0.5f, 0.4f, 0.4f)), mlVector3D(0.8f, 0.0f, 0.0f), mlVector3D(0.8f, 0.0f, 0.0f));
  plCollisionTestCase tc;
  int cache = 0x1;
  EXPECT_TRUE(Pair(tc, a, b, cache));
  EXPECT_EQ(cache, 0);
}

TEST(BoxBoxTest, ResolvesRestingOverlapAlongTheCentres) {
  Swept a(NewBox(mlVector3D(0.5f, 0.5f, 0.5f)), mlVector3D(), mlVector3D());
  Swept b(NewBox(mlVector3D(0.4f, 0.5f, 0.4f)), mlVector3D(0.0f, 0.9f, 0.0f), mlVector3D(0.0f, 0.9f, 0.0f));
  plCollisionTestCase tc;
  int cache = 0;
  ASSERT_TRUE(Pair(tc, a, b, cache));
  const plCollisionTestResult& r = tc.GetResult();
  EXPECT_NEAR(r.m_normal.y, -1.0f, 1e-5f);
  // Overlap 0.1 on y (b spans 0.4..1.4); the pair processing adds 0.01 back.
  EXPECT_NEAR(r.m_depth + 0.01f, 0.1f, 0.011f);
}

TEST(BoxBoxTest, TheLowestOutcodeBitNamesTheFace) {
  struct Case {
    uint32_t outcode;
    int face;
  } cases[] = {{1, 0}, {2, 3}, {4, 1}, {8, 4}, {16, 2}, {32, 5}, {4 | 16, 1}, {2 | 32, 3}};
  for (const Case& c : cases) EXPECT_EQ(plCollisionBoxOutcodeFace(c.outcode), c.face) << c.outcode;
}

TEST(BoxBoxTest, FirstCrossingIsTheEarliestInsideTheFace) {
  plCollisionBoxPointCache previous[8], current[8];
  for (int i = 0; i < 8; ++i) {
    previous[i] = {mlVector3D(5.0f, 5.0f, 5.0f), 1 | 4 | 16};
    current[i] = previous[i];
  }
  previous[3] = {mlVector3D(2.0f, 0.0f, 0.0f), 1};  // crosses +x at t = 0.5
  current[3] = {mlVector3D(0.0f, 0.0f, 0.0f), 0};
  previous[5] = {mlVector3D(0.0f, -3.0f, 0.0f), 8};  // crosses -y at t = 0.5 too: not earlier
  current[5] = {mlVector3D(0.0f, 1.0f, 0.0f), 0};
  previous[6] = {mlVector3D(3.0f, 3.0f, 0.0f), 1 | 4};  // enters through an edge: outside both faces
  current[6] = {mlVector3D(-1.5f, -1.5f, 0.0f), 2 | 8};
  float t = 1.0f;
  int face = -1, corner = -1;
  ASSERT_TRUE(GetFirstCollisionBoxPointPlane(t, face, corner, previous, current));
  EXPECT_FLOAT_EQ(t, 0.5f);
  EXPECT_EQ(face, 0);
  EXPECT_EQ(corner, 3);
}

TEST(PairTests, SphereAgainstBox) {
  struct Case {
    const char* what;
    mlVector3D from, to;
    bool hit;
    mlVector3D normal;
    float time;
  } cases[] = {
      {"crossing +x", mlVector3D(3.0f, 0.0f, 0.0f), mlVector3D(1.0f, 0.0f, 0.0f), true, mlVector3D(1, 0, 0), 0.5f},
      {"crossing at the start", mlVector3D(2.0f, 0.0f, 0.0f), mlVector3D(1.0f, 0.0f, 0.0f), true, mlVector3D(1, 0, 0), 0.0f},
      {"stops short", mlVector3D(4.0f, 0.0f, 0.0f), mlVector3D(2.5f, 0.0f, 0.0f), false, mlVector3D(), 0.0f},
      {"deep inside, still", mlVector3D(0.0f, 0.2f, 0.0f), mlVector3D(0.0f, 0.2f, 0.0f), true, mlVector3D(0, 1, 0), 0.0f},
      {"centres coincide", mlVector3D(), mlVector3D(), true, mlVector3D(1, 0, 0), 0.0f},
  };
  for (const Case& c : cases) {
    Swept s(NewSphere(1.0f), c.from, c.to);
    Swept b(NewBox(mlVector3D(1.0f, 1.0f, 1.0f)), mlVector3D(), mlVector3D());
    plCollisionTestCase tc;
    int cache = 0;
    ASSERT_EQ(Pair(tc, s, b, cache), c.hit) << c.what;
    if (!c.hit) continue;
    EXPECT_NEAR(tc.GetResult().m_normal.x, c.normal.x, 1e-5f) << c.what;
    EXPECT_NEAR(tc.GetResult().m_normal.y, c.normal.y, 1e-5f) << c.what;
    EXPECT_NEAR(tc.GetResult().m_time, c.time, 1e-5f) << c.what;
    EXPECT_GT(tc.GetResult().m_depth, 0.0f) << c.what;
    // Asked the other way round, the normal points towards the box.
    ASSERT_TRUE(Pair(tc, b, s, cache));
    EXPECT_NEAR(tc.GetResult().m_normal.x, -c.normal.x, 1e-5f) << c.what;
  }
}

TEST(PairTests, SpheresAndCylinders) {
  plCollisionTestCase tc;
  int cache = 0;
  {
    // Overlapping spheres that started overlapping: pushed apart by the overlap.
    Swept a(NewSphere(1.0f), mlVector3D(), mlVector3D());
    Swept b(NewSphere(1.0f), mlVector3D(1.5f, 0.0f, 0.0f), mlVector3D(1.5f, 0.0f, 0.0f));
    ASSERT_TRUE(Pair(tc, a, b, cache));
    EXPECT_NEAR(tc.GetResult().m_normal.x, -1.0f, 1e-6f);
    EXPECT_NEAR(tc.GetResult().m_depth, 0.5f + 0.01f, 1e-5f);
  }
  {
    // Two cylinders at rest against each other: no dynamic contact, the
    // static test pushes along the centres.
    Swept a(NewCylinder(1.0f, 0.5f), mlVector3D(), mlVector3D());
    Swept b(NewCylinder(1.0f, 0.5f), mlVector3D(0.8f, 0.0f, 0.0f), mlVector3D(0.8f, 0.0f, 0.0f));
    ASSERT_TRUE(Pair(tc, a, b, cache));
    EXPECT_EQ(tc.GetResult().m_time, 0.0f);
    EXPECT_NEAR(tc.GetResult().m_normal.x, -1.0f, 1e-6f);
    EXPECT_GT(tc.GetResult().m_depth, 0.0f);
  }
  {
    // A box against a long thin cylinder uses the cylinder's enclosing
    // sphere: contact before the box reaches the cylinder itself.
    Swept box(NewBox(mlVector3D(0.5f, 0.5f, 0.5f)), mlVector3D(), mlVector3D());
    Swept pole(NewCylinder(6.0f, 0.1f), mlVector3D(1.2f, 0.0f, 0.0f), mlVector3D(1.2f, 0.0f, 0.0f));  // 0.6 beside the box
    EXPECT_TRUE(Pair(tc, box, pole, cache));
  }
  {
    // A sphere moving into the side of a cylinder.
    Swept s(NewSphere(0.5f), mlVector3D(3.0f, 0.0f, 0.0f), mlVector3D(0.8f, 0.0f, 0.0f));
    Swept c(NewCylinder(2.0f, 0.5f), mlVector3D(), mlVector3D());
    ASSERT_TRUE(Pair(tc, s, c, cache));
    EXPECT_NEAR(tc.GetResult().m_normal.x, 1.0f, 1e-5f);
    EXPECT_NEAR(tc.GetResult().m_depth, 0.2f, 1e-4f);
  }
}
