// The ground: default ground, snap-up, overlapping and final areas,
// triangles against parallelograms, hints, IsInGround and the segment test.
#include <cmath>

#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision_fixture.h"

namespace {

class HeightMapTest : public CollisionSceneTest {
 protected:
  void SetUp() override {
    CollisionSceneTest::SetUp();
    // Surface bits above 23 are geometry classes; the ground query clears them.
    m_road = SurfaceMaterial("Road", 8 | 0x01000000);
    m_kerb = SurfaceMaterial("Kerb", 4);
    Build(false);
  }
  // A: the parallelogram [0, 8]^2 at height 0; B: the triangle (0, 0),
  // (8, 0), (0, 8) at height 1, listed after A.
  void Build(bool aFinal) {
    plHeightMapArea areas[2];
    areas[0].SetFromCorners(mlVector3D(0, 0, 0), mlVector3D(8, 0, 0), mlVector3D(0, 8, 0), true, true, aFinal, m_road,
                            0, 0);
    areas[1].SetFromCorners(mlVector3D(0, 0, 1), mlVector3D(8, 0, 1), mlVector3D(0, 8, 1), false, true, false, m_kerb,
                            1, 1);
    plHeightMapSurface surfaces[2];
    surfaces[0].SetFromPoints(mlVector3D(0, 0, 0), mlVector3D(1, 0, 0), mlVector3D(0, 1, 0));
    surfaces[1].SetFromPoints(mlVector3D(0, 0, 1), mlVector3D(1, 0, 1), mlVector3D(0, 1, 1));
    const mlVector3D normals[3] = {mlVectorZ, mlVector3D(0, 0.6f, 0.8f), mlVectorZ};
    HeightMap()->SetContent(-300.0f, 0.5f, areas, 2, surfaces, 2, normals, 3, 4.0f, 2);
  }
  plCollisionMaterial* m_road;
  plCollisionMaterial* m_kerb;
};

TEST_F(HeightMapTest, PointOverNoAreaGetsTheDefaultGround) {
  plHeightMapResult r;
  EXPECT_FALSE(plCollisionScene::GetHeightMapData(r, mlVector3D(50, 50, 2), 0));
  EXPECT_FLOAT_EQ(r.m_height, 302.0f);
  EXPECT_EQ(r.m_normal, mlVectorZ);
  EXPECT_EQ(r.m_material, plCollisionScene::FindSceneMaterial("CollSceneHeightMap"));
  EXPECT_EQ(r.m_areaHint, 0);
}

TEST_F(HeightMapTest, NearestSurfaceBelowOrWithinSnapUpWins) {
  struct Case {
    float x, y, z;
    const char* material;
    float height;
  };
  const Case cases[] = {
      {2, 2, 1.2f, "Kerb", 0.2f},    // both below: the nearer
      {2, 2, 0.8f, "Kerb", -0.2f},   // 0.2 under the kerb, inside the snap-up distance
      {2, 2, 0.4f, "Road", 0.4f},    // 0.6 under the kerb: too far, the road below
      {4.8f, 4.8f, 1.2f, "Road", 1.2f},  // u = v = 0.6: outside the triangle, inside the parallelogram
  };
  for (const Case& c : cases) {
    plHeightMapResult r;
    EXPECT_TRUE(plCollisionScene::GetHeightMapData(r, mlVector3D(c.x, c.y, c.z), 0));
    EXPECT_EQ(r.m_material->GetName(), c.material) << c.z;
    EXPECT_NEAR(r.m_height, c.height, 1e-5f) << c.z;
  }
  plHeightMapResult r;
  plCollisionScene::GetHeightMapData(r, mlVector3D(2, 2, 1.2f), 0);
  EXPECT_EQ(r.m_normal, mlVector3D(0, 0.6f, 0.8f));
  EXPECT_EQ(r.m_surfaceType, 4);
  plCollisionScene::GetHeightMapData(r, mlVector3D(6, 6, 1), 0);
  EXPECT_EQ(r.m_surfaceType, 8);  // geometry-class bits cleared
}

TEST_F(HeightMapTest, AcceptedFinalAreaEndsTheWalk) {
  Build(true);
  plHeightMapResult r;
  ASSERT_TRUE(plCollisionScene::GetHeightMapData(r, mlVector3D(2, 2, 1.2f), 0));
  EXPECT_EQ(r.m_material, m_road);
}

TEST_F(HeightMapTest, HintAnswersAloneWhileThePointStaysInIt) {
  plHeightMapResult r;
  plCollisionScene::GetHeightMapData(r, mlVector3D(6, 6, 1), 0);
  const int roadHint = r.m_areaHint;
  ASSERT_NE(roadHint, 0);
  // The road hint is taken although the kerb lies nearer below.
  plCollisionScene::GetHeightMapData(r, mlVector3D(2, 2, 1.2f), roadHint);
  EXPECT_EQ(r.m_material, m_road);
  const int kerbHint = [] {
    plHeightMapResult k;
    plCollisionScene::GetHeightMapData(k, mlVector3D(2, 2, 1.2f), 0);
    return k.m_areaHint;
  }();
  // A hint that no longer holds the point is passed over.
  plCollisionScene::GetHeightMapData(r, mlVector3D(6, 6, 1.2f), kerbHint);
  EXPECT_EQ(r.m_material, m_road);
  // Nonsense hints are no hint.
  EXPECT_FALSE(plCollisionScene::GetHeightMapData(r, mlVector3D(50, 50, 1), 999));
}

TEST_F(HeightMapTest, IsInGround) {
  float depth = 123.0f;
  const plHeightMapArea* area = nullptr;
  int hint = 0;
  // Above the cell's highest surface: false at once, outputs untouched.
  EXPECT_FALSE(HeightMap()->IsInGround(&depth, &area, mlVector3D(2, 2, 5), hint));
  EXPECT_EQ(depth, 123.0f);
  EXPECT_EQ(area, nullptr);
  EXPECT_TRUE(HeightMap()->IsInGround(&depth, &area, mlVector3D(2, 2, 0.9f), hint));
  EXPECT_NEAR(depth, -0.1f, 1e-5f);
  EXPECT_EQ(area->m_material, m_kerb);
  EXPECT_NE(hint, 0);
  // Above the road and the kerb: not in the ground.
  EXPECT_FALSE(HeightMap()->IsInGround(&depth, &area, mlVector3D(6, 6, 0.5f), hint));
}

TEST_F(HeightMapTest, ResolvesBoxesAndSpheresResting) {
  plCollisionModelBox box(mlVector3D(5, 5, -0.25f), mlVector3D(7, 7, 1));
  plSceneIntersectionResult r;
  ASSERT_TRUE(plCollisionScene::GetIntersection(r, box, nullptr, plCollisionSceneType_HeightMap));
  EXPECT_FLOAT_EQ(r.m_depth, 0.25f);
  EXPECT_EQ(r.m_normal, mlVectorZ);
  EXPECT_EQ(r.m_point, mlVector3D(6, 6, -0.25f));  // the average of the box points in the ground
  EXPECT_EQ(r.m_material, m_road);
  plCollisionModelSphere sphere;
  sphere.Initialise(mlVector3D(6, 6, 0.75f), 1.0f);
  ASSERT_TRUE(plCollisionScene::GetIntersection(r, sphere, nullptr, plCollisionSceneType_All));
  EXPECT_FLOAT_EQ(r.m_depth, 0.25f);
  EXPECT_EQ(r.m_point, mlVector3D(6, 6, 0));
  EXPECT_EQ(r.m_depthVector, mlVector3D(0, 0, 0.25f));
}

TEST_F(HeightMapTest, SegmentTest) {
  plSceneIntersectionResult r;
  // Crossing cells diagonally: the kerb is met first.
  ASSERT_TRUE(plCollisionScene::GetIntersection(r, mlVector3D(1, 1, 3), mlVector3D(7, 7, -3),
                                                plCollisionSceneType_HeightMap));
  EXPECT_NEAR(r.m_fraction, 1.0f / 3.0f, 1e-6f);
  EXPECT_EQ(r.m_material, m_kerb);
  EXPECT_NEAR(r.m_point.x, 3.0f, 1e-5f);
  EXPECT_NEAR(r.m_depth, 4.0f, 1e-5f);
  // Within one cell.
  ASSERT_TRUE(plCollisionScene::GetIntersection(r, mlVector3D(5, 5, 1), mlVector3D(5, 5, -1),
                                                plCollisionSceneType_HeightMap));
  EXPECT_FLOAT_EQ(r.m_fraction, 0.5f);
  // Nearly parallel to the surfaces: passed over.
  EXPECT_FALSE(plCollisionScene::GetIntersection(r, mlVector3D(5, 5, 0.0004f), mlVector3D(6, 6, -0.0004f),
                                                 plCollisionSceneType_HeightMap));
  // Another kind of scene geometry asked for: the ground takes no part.
  EXPECT_FALSE(plCollisionScene::GetIntersection(r, mlVector3D(5, 5, 1), mlVector3D(5, 5, -1),
                                                 plCollisionSceneType_Faces));
}

TEST_F(HeightMapTest, IgnoreMaskHidesAreas) {
  plCollisionScene::s_geometryIgnoreMask = 4;
  plHeightMapResult r;
  plCollisionScene::GetHeightMapData(r, mlVector3D(2, 2, 1.2f), 0);
  EXPECT_EQ(r.m_material, m_road);
}

// The highest ground a cell can hold: a level area's height wherever it
// reaches into the cell (even a corner of it), a slope's highest sample, the
// default ground where no area is.
TEST_F(HeightMapTest, MaxHeightsOfLevelAndSlopedAreas) {
  plHeightMapArea areas[3];
  areas[0].SetFromCorners(mlVector3D(0, 0, 2), mlVector3D(6, 0, 2), mlVector3D(0, 6, 2), true, true, false, m_road, 0,
                          0);
  areas[1].SetFromCorners(mlVector3D(0, 8, 0), mlVector3D(16, 8, 8), mlVector3D(0, 12, 0), true, true, false, m_road,
                          1, 0);
  areas[2].SetFromCorners(mlVector3D(8, 0, 3), mlVector3D(9, 0, 3), mlVector3D(8, 1, 3), false, true, false, m_kerb,
                          2, 0);
  plHeightMapSurface surfaces[3];
  surfaces[0].SetFromPoints(mlVector3D(0, 0, 2), mlVector3D(1, 0, 2), mlVector3D(0, 1, 2));
  surfaces[1].SetFromPoints(mlVector3D(0, 8, 0), mlVector3D(16, 8, 8), mlVector3D(0, 12, 0));
  surfaces[2].SetFromPoints(mlVector3D(8, 0, 3), mlVector3D(9, 0, 3), mlVector3D(8, 1, 3));
  const mlVector3D normals[2] = {mlVectorZ, mlVectorZ};
  HeightMap()->SetContent(-300.0f, 0.5f, areas, 3, surfaces, 3, normals, 2, 4.0f, 2);
  const plCollisionSceneGrid& grid = HeightMap()->GetGrid();
  ASSERT_EQ(grid.GetCellSize().x, 4.0f);
  // Cells on whole multiples of 4 m, whatever margin the grid keeps.
  ASSERT_EQ(std::fmod(grid.GetMinCorner().x, 4.0f), 0.0f);
  ASSERT_EQ(std::fmod(grid.GetMinCorner().y, 4.0f), 0.0f);
  const struct {
    float x, y, height;
  } cases[] = {
      {1, 1, 2.0f},     // wholly inside the level square
      {5, 5, 2.0f},     // the square reaches a quarter into the cell
      {9, 1, 3.0f},     // the kerb's small triangle, a corner of the cell
      {1, 9, 2.0f},     // the slope, z = x / 2: its samples reach the cell's edge (x = 4)
      {13, 9, 7.8f},    // at the slope's end that sample lies outside it: x = 15.6
      {13, 1, -300.0f}  // no area
  };
  for (const auto& c : cases) {
    int ix, iy;
    grid.GetCell(c.x, c.y, &ix, &iy);
    EXPECT_NEAR(HeightMap()->GetMaxHeight(ix, iy), c.height, 1e-4f) << c.x << " " << c.y;
  }
}

}  // namespace
