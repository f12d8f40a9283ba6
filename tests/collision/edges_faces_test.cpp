// Wall edges and faces: contacts of resting and moving models, segments,
// thickness, sorting and the path queries.
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision_fixture.h"

namespace {

// A face normal keeps the parallelogram flag in its lowest bit of x, so
// normals from faces are compared to the float.
void ExpectVector(const mlVector3D& a, const mlVector3D& b) {
  EXPECT_FLOAT_EQ(a.x, b.x);
  EXPECT_FLOAT_EQ(a.y, b.y);
  EXPECT_FLOAT_EQ(a.z, b.z);
}

plEdge Edge(const mlVector3D& a, const mlVector3D& b, const mlVector3D& normal, plCollisionMaterial* m) {
  plEdge e = {a, b, normal, m, 0};
  return e;
}

class EdgeTest : public CollisionSceneTest {
 protected:
  void SetUp() override {
    CollisionSceneTest::SetUp();
    // The ignore-mask test below uses the same bits, 0x800, to hide these edges.
    m_wall = SurfaceMaterial("Wall", 0x800);
  }
  plCollisionMaterial* m_wall;
};

TEST_F(EdgeTest, SphereAcrossAnEdge) {
  const plEdge e = Edge(mlVector3D(-10, 0, 0), mlVector3D(10, 0, 0), mlVectorY, m_wall);
  Edges()->SetEdges(&e, 1, 4.0f, 2);
  plCollisionModelSphere sphere;
  // The centre is 0.3 above the edge and the radius is 1, so the lowest point lies at 0.3 - 1 =
  // -0.7, which is 0.7 past the edge. The part of the edge inside the sphere is centred on x = 2.
  sphere.Initialise(mlVector3D(2, 0.3f, 0), 1.0f);
  plSceneIntersectionResult r;
  ASSERT_TRUE(plCollisionScene::GetIntersection(r, sphere, nullptr, plCollisionSceneType_Edges));
  // How far the sphere reaches past the edge, at the middle of the part inside it.
  EXPECT_NEAR(r.m_depth, 0.7f, 1e-5f);
  EXPECT_NEAR(r.m_point.x, 2.0f, 1e-5f);
  EXPECT_EQ(r.m_normal, mlVectorY);
  EXPECT_EQ(r.m_material, m_wall);
  // Far from every edge: unchanged.
  sphere.Initialise(mlVector3D(2, 30, 0), 1.0f);
  EXPECT_FALSE(plCollisionScene::GetIntersection(r, sphere, nullptr, plCollisionSceneType_All));
  // r still held the depth 0.7 of the hit above, so these values show that a query resets its
  // result even when it finds nothing.
  EXPECT_EQ(r.m_depth, 0.0f);
  EXPECT_EQ(r.m_fraction, 3.0f);
}

TEST_F(EdgeTest, BoxContactsCountOnlyStrictlyCrossingModelEdges) {
  const plEdge e = Edge(mlVector3D(-10, 0, 0), mlVector3D(10, 0, 0), mlVectorY, m_wall);
  Edges()->SetEdges(&e, 1, 4.0f, 2);
  plSceneIntersectionResult r;
  // The box reaches down to y = -0.5, and its edges along z cross the plane z = 0 that holds the
  // edge and its normal. The contact therefore lies at y = -0.5 and z = 0, with depth 0 - (-0.5) =
  // 0.5.
  plCollisionModelBox across(mlVector3D(-1, -0.5f, -1), mlVector3D(1, 1.5f, 1));
  ASSERT_TRUE(plCollisionScene::GetIntersection(r, across, nullptr, plCollisionSceneType_Edges));
  EXPECT_FLOAT_EQ(r.m_depth, 0.5f);
  EXPECT_EQ(r.m_normal, mlVectorY);
  EXPECT_FLOAT_EQ(r.m_point.y, -0.5f);
  EXPECT_FLOAT_EQ(r.m_point.z, 0.0f);
  EXPECT_EQ(r.m_depthVector, mlVector3D(0, 0.5f, 0));
  // The lower face lies in the plane through the edge and its normal.
  plCollisionModelBox resting(mlVector3D(-1, -0.5f, 0), mlVector3D(1, 1.5f, 2));
  EXPECT_FALSE(plCollisionScene::GetIntersection(r, resting, nullptr, plCollisionSceneType_Edges));
}

TEST_F(EdgeTest, DeeperContactStaysWhicheverEdgeComesFirst) {
  const plEdge deep = Edge(mlVector3D(-10, 0, 0), mlVector3D(10, 0, 0), mlVectorY, m_wall);
  const plEdge shallow = Edge(mlVector3D(-10, -0.2f, 0), mlVector3D(10, -0.2f, 0), mlVectorY, m_wall);
  // The box goes 0.5 past the upper edge and only -0.2 - (-0.5) = 0.3 past the lower one. Both
  // orders are run, so keeping simply the first or the last contact would fail one of them.
  const plEdge orders[2][2] = {{deep, shallow}, {shallow, deep}};
  for (const auto& order : orders) {
    Edges()->SetEdges(order, 2, 4.0f, 2);
    plSceneIntersectionResult r;
    plCollisionModelBox box(mlVector3D(-1, -0.5f, -1), mlVector3D(1, 1.5f, 1));
    ASSERT_TRUE(plCollisionScene::GetIntersection(r, box, nullptr, plCollisionSceneType_Edges));
    EXPECT_FLOAT_EQ(r.m_depth, 0.5f);
  }
}

TEST_F(EdgeTest, IgnoreMaskHidesEdgesFromBoxesOnly) {
  const plEdge e = Edge(mlVector3D(-10, 0, 0), mlVector3D(10, 0, 0), mlVectorY, m_wall);
  Edges()->SetEdges(&e, 1, 4.0f, 2);
  // Matches the type of m_wall. It stays set for both queries, so the sphere's hit shows that the
  // mask has no effect there.
  plCollisionScene::s_geometryIgnoreMask = 0x800;
  plSceneIntersectionResult r;
  plCollisionModelBox box(mlVector3D(-1, -0.5f, -1), mlVector3D(1, 1.5f, 1));
  EXPECT_FALSE(plCollisionScene::GetIntersection(r, box, nullptr, plCollisionSceneType_Edges));
  plCollisionModelSphere sphere;
  sphere.Initialise(mlVector3D(0, 0.3f, 0), 1.0f);
  EXPECT_TRUE(plCollisionScene::GetIntersection(r, sphere, nullptr, plCollisionSceneType_Edges));
}

class FaceTest : public CollisionSceneTest {
 protected:
  void SetUp() override {
    CollisionSceneTest::SetUp();
    m_wall = SurfaceMaterial("Wall", 0x1000);
  }
  // The wall x = 0 facing +x, y and z in [0, 10].
  void Wall(float thickness) {
    plCollisionFace f;
    // The normal follows (0, 10, 0) x (0, 0, 10), which points to +x. The parallelogram flag adds
    // the fourth corner (0, 10, 10), so the wall is the whole square and not half of it.
    f.SetFromCorners(mlVector3D(0, 0, 0), mlVector3D(0, 10, 0), mlVector3D(0, 0, 10), true, m_wall);
    // The thickness is static and shared by all faces, so a second call to Wall changes it for
    // whatever is tested next.
    plCollisionFace::s_faceThickness = thickness;
    Faces()->SetFaces(&f, 1, 4.0f, 2);
  }
  bool Ray(plSceneIntersectionResult& r, const mlVector3D& a, const mlVector3D& b) {
    return plCollisionScene::GetIntersection(r, a, b, plCollisionSceneType_Faces);
  }
  plCollisionMaterial* m_wall;
};

TEST_F(FaceTest, SegmentTests) {
  Wall(0.1f);
  plSceneIntersectionResult r;
  EXPECT_FALSE(Ray(r, mlVector3D(0, 5, 5), mlVector3D(-1, 5, 5)));  // starts on the plane
  // A segment that misses leaves fraction 2 and depth -1, unlike the 3 and 0 left by the sphere
  // query in the edge test.
  EXPECT_EQ(r.m_fraction, 2.0f);
  EXPECT_EQ(r.m_depth, -1.0f);
  ASSERT_TRUE(Ray(r, mlVector3D(1, 5, 5), mlVector3D(-1, 5, 5)));
  // The fraction is the distance in front at the start divided by that distance plus the depth.
  // The start is 1 in front and the end is 1 behind, so with the thickness the depth is 1.1 and
  // the fraction 1 / (1 + 1.1). It is not the place of m_point along the segment: 1 / 2.1 of the
  // way would be x = 0.048, not 0.1.
  EXPECT_FLOAT_EQ(r.m_fraction, 1.0f / 2.1f);
  EXPECT_FLOAT_EQ(r.m_point.x, 0.1f);  // where the motion reaches the thickened face
  EXPECT_FLOAT_EQ(r.m_depth, 1.1f);
  ExpectVector(r.m_normal, mlVectorX);
  EXPECT_FALSE(Ray(r, mlVector3D(1, 15, 5), mlVector3D(-1, 15, 5)));  // beside the face
  EXPECT_FALSE(Ray(r, mlVector3D(-1, 5, 5), mlVector3D(1, 5, 5)));    // from behind
}

TEST_F(FaceTest, MotionAlongTheFaceHitsOnlyWithinTheThickness) {
  Wall(0.1f);
  plSceneIntersectionResult r;
  // Both ends are 0.05 in front, inside the thickness of 0.1. The depth is 0.1 - 0.05 = 0.05, so
  // the fraction is 0.05 / (0.05 + 0.05) = 0.5, while the point is the start itself. At 0.2, or
  // with no thickness, the motion stays clear of the face.
  ASSERT_TRUE(Ray(r, mlVector3D(0.05f, 5, 5), mlVector3D(0.05f, 6, 5)));
  EXPECT_FLOAT_EQ(r.m_fraction, 0.5f);
  EXPECT_EQ(r.m_point, mlVector3D(0.05f, 5, 5));
  EXPECT_FALSE(Ray(r, mlVector3D(0.2f, 5, 5), mlVector3D(0.2f, 6, 5)));
  Wall(0.0f);
  EXPECT_FALSE(Ray(r, mlVector3D(0.05f, 5, 5), mlVector3D(0.05f, 6, 5)));
}

TEST_F(FaceTest, SweptSphereReportsAPointOnTheThickenedFace) {
  Wall(0.1f);
  plCollisionModelSphere sphere;
  sphere.Initialise(mlVector3D(2, 5, 5), 0.5f);
  plCollisionModelPath path(&sphere);
  mlMatrix3x4 m = mlMatrix3x4Identity;
  m.SetTranslation(mlVector3D(-2, 0, 0));
  path.SetCurrentTransform(m);  // from (2, 5, 5) to (0, 5, 5)
  plSceneIntersectionResult r;
  ASSERT_TRUE(plCollisionScene::GetFirstCollision(r, path, plCollisionSceneType_Faces));
  // The radius adds to the thickness: the centre starts 2 in front and ends on the plane, so the
  // depth is 0.5 + 0.1 = 0.6 and the fraction 2 / (2 + 0.6).
  EXPECT_FLOAT_EQ(r.m_fraction, 2.0f / 2.6f);
  EXPECT_NEAR(r.m_point.x, 0.1f, 1e-6f);
  // The sweep must leave the shared thickness as it found it, or later queries would use another
  // value.
  EXPECT_FLOAT_EQ(plCollisionFace::s_faceThickness, 0.1f);
}

TEST_F(FaceTest, ListsSortByLowestHeightKeepingEqualOnesInOrder) {
  plCollisionFace f[3];
  f[0].SetFromCorners(mlVector3D(0, 0, 2), mlVector3D(0, 1, 2), mlVector3D(0, 0, 3), false, m_wall);
  f[1].SetFromCorners(mlVector3D(0, 2, 1), mlVector3D(0, 3, 1), mlVector3D(0, 2, 3), false, m_wall);
  f[2].SetFromCorners(mlVector3D(0, 1, 1), mlVector3D(0, 2, 1), mlVector3D(0, 1, 3), false, m_wall);
  Faces()->SetFaces(f, 3, 8.0f, 2);
  int ix, iy;
  Faces()->GetGrid().GetCell(0.5f, 0.5f, &ix, &iy);
  const uint16_t* list = Faces()->GetGrid().GetList(ix, iy);
  // A list holds face indices plus one and ends with 0. The lowest heights are 2, 1 and 1, so f[1]
  // and f[2] come first in the order given, then f[0]: 2, 3, 1, 0.
  EXPECT_EQ(std::vector<uint16_t>(list, list + 4), (std::vector<uint16_t>{2, 3, 1, 0}));
}

TEST_F(FaceTest, FastBoxSkipsCellsAwayFromItsLineOfMotion) {
  plCollisionFace f[2];
  // One on the diagonal of the motion, one in a corner of its bounds.
  f[0].SetFromCorners(mlVector3D(20, 19, 0), mlVector3D(20, 21, 0), mlVector3D(20, 19, 2), false, m_wall);
  f[1].SetFromCorners(mlVector3D(37, 4, 0), mlVector3D(37, 6, 0), mlVector3D(37, 4, 2), false, m_wall);
  Faces()->SetFaces(f, 2, 4.0f, 2);
  plCollisionModelBox box(mlVector3D(-0.5f, -0.5f, 0), mlVector3D(0.5f, 0.5f, 1));
  plCollisionModelPath path(&box);
  mlMatrix3x4 m = mlMatrix3x4Identity;
  m.SetTranslation(mlVector3D(40, 40, 0));
  path.SetCurrentTransform(m);
  plSceneIntersectionResult r;
  plCollisionScene::GetFirstCollision(r, path, plCollisionSceneType_Faces);
  // A face whose stamp equals s_testStamp was looked at by the latest query. This shows which
  // cells were visited whether or not there was a contact, so the query's return value is ignored.
  EXPECT_EQ(Faces()->GetFace(0).m_stamp, plCollisionSceneFaces::s_testStamp);
  EXPECT_NE(Faces()->GetFace(1).m_stamp, plCollisionSceneFaces::s_testStamp);
  // Slowly, every cell of the bounds is visited.
  plCollisionModelPath slow(&box);
  m.SetTranslation(mlVector3D(37, 5, 0));
  slow.SetCurrentTransform(m);
  // The first transform places the box at x = 37 and the second makes the motion only 0.5 long.
  m.SetTranslation(mlVector3D(37.5f, 5, 0));
  slow.SetCurrentTransform(m);
  plCollisionScene::GetFirstCollision(r, slow, plCollisionSceneType_Faces);
  EXPECT_EQ(Faces()->GetFace(1).m_stamp, plCollisionSceneFaces::s_testStamp);
}

TEST_F(FaceTest, BoxCornersHitAWall) {
  Wall(0.0f);
  plCollisionModelBox box(mlVector3D(1, 4, 4), mlVector3D(2, 5, 5));
  plCollisionModelPath path(&box);
  mlMatrix3x4 m = mlMatrix3x4Identity;
  m.SetTranslation(mlVector3D(-1.5f, 0, 0));
  path.SetCurrentTransform(m);
  plSceneIntersectionResult r;
  ASSERT_TRUE(plCollisionScene::GetFirstCollision(r, path, plCollisionSceneType_Faces));
  // The near side starts at x = 1 and ends at -0.5, so with no thickness the fraction is 1 / (1 +
  // 0.5).
  EXPECT_FLOAT_EQ(r.m_fraction, 1.0f / 1.5f);
  EXPECT_NEAR(r.m_point.x, 0.0f, 1e-6f);
  EXPECT_EQ(r.m_material, m_wall);
}

TEST_F(FaceTest, CylinderEndingBelowAFloorStartsTouching) {
  plCollisionFace floor;
  floor.SetFromCorners(mlVector3D(0, 0, 0), mlVector3D(10, 0, 0), mlVector3D(0, 10, 0), true, m_wall);
  plCollisionFace::s_faceThickness = 0.1f;
  Faces()->SetFaces(&floor, 1, 4.0f, 2);
  plCollisionModelCylinder wheel(2.0f, 0.5f, mlVectorZ);
  plCollisionModelPath path(&wheel);
  mlMatrix3x4 m = mlMatrix3x4Identity;
  m.SetTranslation(mlVector3D(5, 5, 1.5f));
  path.SetCurrentTransform(m);
  // Calling SetCurrentTransform twice sets both ends of the motion, here from height 1.5 to 1.05.
  // After a single call it would start at the path's initial transform.
  m.SetTranslation(mlVector3D(5, 5, 1.05f));
  path.SetCurrentTransform(m);
  plSceneIntersectionResult r;
  ASSERT_TRUE(plCollisionScene::GetFirstCollision(r, path, plCollisionSceneType_Faces));
  // The wheel's lower end stops at 1.05 - 1 = 0.05, above the floor but inside its thickness, so
  // the depth is 0.1 - 0.05 = 0.05. Such a contact is reported at fraction 0, although the motion
  // began 0.5 above the floor.
  EXPECT_EQ(r.m_fraction, 0.0f);
  EXPECT_NEAR(r.m_depth, 0.05f, 1e-5f);
  EXPECT_NEAR(r.m_point.z, 0.05f, 1e-5f);
  ExpectVector(r.m_normal, mlVectorZ);
}

TEST_F(FaceTest, MaterialMembershipAndIgnoreMask) {
  Wall(0.1f);
  EXPECT_TRUE(Faces()->IsMaterialInDatabase(m_wall));
  // Membership depends on the materials the faces carry; the database's own material is on none of
  // them.
  EXPECT_FALSE(Faces()->IsMaterialInDatabase(Faces()->GetMaterial()));
  plCollisionScene::s_geometryIgnoreMask = 0x1000;
  plSceneIntersectionResult r;
  // The same segment hits in SegmentTests, so it is the mask that hides the face; segments obey it
  // here.
  EXPECT_FALSE(Ray(r, mlVector3D(1, 5, 5), mlVector3D(-1, 5, 5)));
}

}  // namespace
