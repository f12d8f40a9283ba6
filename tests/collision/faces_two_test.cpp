// The second face form: triangles read from a version-110 scene and their
// segment, sphere and box queries.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionSceneFacesTwo.h"
#include "collision_fixture.h"

namespace {

// C1's version-110 fixture with the faces of a floor [-4, 4]^2 at height 0
// (two triangles facing up) put where the file keeps them: between the
// edges and the height map.
std::string Scene110WithFloor() {
  // The file is read in binary mode, so its line ends reach the text as they are stored.
  std::ifstream in(std::string(Z8_TEST_DIR) + "/data/scene110.txt", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  plCollisionSceneFaceDataTwo floor;
  plCollisionFaceTwo faces[2];
  plCollisionMaterial* m = plCollisionScene::FindSceneMaterial("CollSceneFaces");
  // Seen from above, the corners of both faces run clockwise, and that order is what gives the
  // normal +z. Swapping two of them would turn a face downwards. The two faces share the diagonal
  // y = x: face 0 lies below it and face 1 above it.
  faces[0].SetFromCorners(mlVector3D(-4, -4, 0), mlVector3D(4, 4, 0), mlVector3D(4, -4, 0), m);
  faces[1].SetFromCorners(mlVector3D(-4, -4, 0), mlVector3D(-4, 4, 0), mlVector3D(4, 4, 0), m);
  floor.SetFaces(faces, 2, 4.0f, 4);
  const int saved = g_plCollisionSceneVersion;
  // The version is a global that outlives this function, so it is changed only around the write
  // and then put back.
  g_plCollisionSceneVersion = 110;
  bqTextStringOutputStream out;
  {
    // The inner block destroys the serialiser before out.Text() is read.
    bqSerialiser s(out);
    floor.Serialise(s);
  }
  g_plCollisionSceneVersion = saved;
  // The fixture must contain this marker. Without it, at would be npos and the second substr would
  // throw std::out_of_range.
  const size_t at = text.find("No. Areas:");
  return text.substr(0, at) + out.Text() + "\n" + text.substr(at);
}

class FacesTwoTest : public CollisionSceneTest {
 protected:
  void SetUp() override {
    CollisionSceneTest::SetUp();
    // Install has to run before ReadScene, so that the faces of the file land in this form of face
    // data. The cast below checks that they did.
    plCollisionSceneFaceDataTwo::Install();
    const std::string file = Scene110WithFloor();
    ASSERT_TRUE(ReadScene(file, false));
    faces = dynamic_cast<plCollisionSceneFaceDataTwo*>(plCollisionScene::GetFaceData());
    ASSERT_NE(faces, nullptr);
  }
  // A segment's own fractions run from 0 to 1, so a fraction still at 2 after a query means that
  // nothing was hit.
  static plSceneIntersectionResult Fresh(float fraction = 2.0f, float depth = -1.0f) {
    plSceneIntersectionResult r;
    r.m_fraction = fraction;
    r.m_depth = depth;
    r.m_material = nullptr;
    return r;
  }
  plCollisionSceneFaceDataTwo* faces = nullptr;
};

}  // namespace

TEST_F(FacesTwoTest, ReadsTheTrianglesOfAVersion110File) {
  ASSERT_EQ(faces->GetFaceCount(), 2);
  EXPECT_EQ(faces->GetFace(1).m_v3, mlVector3D(4, 4, 0));
  EXPECT_EQ(faces->GetFace(0).m_lowestHeight, 0.0f);
  EXPECT_EQ(faces->GetFace(0).m_normal, mlVectorZ);
  EXPECT_NE(faces->GetFace(0).m_material, nullptr);
  EXPECT_EQ(HeightMap()->GetAreaCount(), 1);  // the rest of the file still follows
}

TEST_F(FacesTwoTest, SegmentsHitFromTheFrontOnly) {
  plSceneIntersectionResult r = Fresh();
  // (1, 0.5) lies below the diagonal, so face 0 is the one hit. The segment is 4 long and meets
  // height 0 halfway, which leaves 2 of it as the depth.
  faces->TestRay(r, mlVector3D(1, 0.5f, 2), mlVector3D(1, 0.5f, -2));
  EXPECT_FLOAT_EQ(r.m_fraction, 0.5f);
  EXPECT_FLOAT_EQ(r.m_depth, 2.0f);  // the motion left after the crossing
  EXPECT_EQ(r.m_normal, mlVectorZ);
  r = Fresh();
  // The same segment from below meets the back of the face and leaves the result as Fresh made it.
  faces->TestRay(r, mlVector3D(1, 0.5f, -2), mlVector3D(1, 0.5f, 2));
  EXPECT_EQ(r.m_fraction, 2.0f);
  // A point on the shared edge lies in neither triangle.
  EXPECT_FALSE(faces->GetFace(0).IsPointInTriangle(mlVector3D(1, 1, 0)));
  EXPECT_FALSE(faces->GetFace(1).IsPointInTriangle(mlVector3D(1, 1, 0)));
  EXPECT_TRUE(faces->GetFace(0).IsPointInTriangle(mlVector3D(1, 0, 0)));
}

TEST_F(FacesTwoTest, SphereCases) {
  const plCollisionFaceTwo& f = faces->GetFace(0);
  struct Case {
    const char* what;
    mlVector3D p, m;
    bool hit;
    float fraction, depth;
  } cases[] = {
      {"dipping, parallel", mlVector3D(1, -1, 0.3f), mlVector3D(0.5f, 0, 0), true, 0.0f, 0.01f + 0.5f - 0.3f},
      {"touching, parallel", mlVector3D(1, -1, 0.5f), mlVector3D(0.5f, 0, 0), false, 0, 0},
      {"falling onto the inside", mlVector3D(2, -1, 1.5f), mlVector3D(0, 0, -2), true, 0.5f, 0.01f + 0.5f + 0.5f},
      {"moving away", mlVector3D(2, -1, 1.5f), mlVector3D(0, 0, 1), false, 0, 0},
  };
  // The radius is 0.5 throughout. The dipping sphere has its centre at 0.3, so it is 0.2 too low
  // and the depth is 0.21 with the 0.01 skin. The falling one goes from 1.5 to -0.5 and touches
  // with its centre at 0.5, at fraction 0.5; lifting it from -0.5 to 0.5 plus the skin gives 1.01.
  for (const Case& c : cases) {
    plSceneIntersectionResult r = Fresh();
    f.TestSphere(r, c.p, c.m, 0.5f);
    EXPECT_EQ(r.m_fraction < 2.0f, c.hit) << c.what;
    // The fraction and depth of a miss row are not compared.
    if (!c.hit) continue;
    EXPECT_NEAR(r.m_fraction, c.fraction, 1e-5f) << c.what;
    EXPECT_NEAR(r.m_depth, c.depth, 1e-5f) << c.what;
  }
  // Beside a corner: contact at the corner, normal from it to the centre at
  // the moment of contact.
  plCollisionFaceTwo tri;
  tri.SetFromCorners(mlVector3D(0, 0, 0), mlVector3D(0, 1, 0), mlVector3D(1, 0, 0), faces->GetMaterial());
  plSceneIntersectionResult r = Fresh();
  // The centre passes the corner (1, 0, 0) at a level distance of sqrt(0.18), about 0.424, which
  // is less than the radius. Contact therefore comes at height sqrt(0.25 - 0.18), about 0.265, at
  // a fraction of about 0.434.
  tri.TestSphere(r, mlVector3D(1.3f, -0.3f, 2.0f), mlVector3D(0, 0, -4), 0.5f);
  ASSERT_LT(r.m_fraction, 1.0f);
  EXPECT_EQ(r.m_point, mlVector3D(1, 0, 0));
  const mlVector3D centre = mlVector3D(1.3f, -0.3f, 2.0f) + mlVector3D(0, 0, -4) * r.m_fraction;
  mlVector3D expected = centre - mlVector3D(1, 0, 0);
  expected.Normalise();
  // The product of two unit vectors is the cosine of the angle between them, so a value near 1
  // means the same direction.
  EXPECT_NEAR(r.m_normal * expected, 1.0f, 1e-4f);
}

TEST_F(FacesTwoTest, BoxPathsAreSweptThenPushedOut) {
  plCollisionModelBox box(mlVector3D(-0.5f, -0.5f, -0.25f), mlVector3D(0.5f, 0.5f, 0.25f));
  plCollisionModelPath path(&box);
  mlMatrix3x4 m = mlMatrix3x4Identity;
  m.SetTranslation(mlVector3D(1, 0.5f, 1));
  path.SetCurrentTransform(m);
  m.SetTranslation(mlVector3D(1, 0.5f, -0.5f));
  // Setting a second transform makes the first one the start of the motion, so the box centre now
  // travels from height 1 to -0.5.
  path.SetCurrentTransform(m);
  plSceneIntersectionResult r = Fresh();
  ASSERT_TRUE(plCollisionScene::GetFirstCollision(r, path, plCollisionSceneType_Faces));
  EXPECT_NEAR(r.m_normal.z, 1.0f, 1e-5f);
  // The underside ends at -0.5 - 0.25 = -0.75, hence the 0.75.
  EXPECT_NEAR(r.m_depth, 0.01f + 0.75f + 0.01f, 1e-3f);  // back up to the floor and a skin
  EXPECT_EQ(r.m_material, faces->GetMaterial());
  // Without motion only the overlap passes run.
  m.SetTranslation(mlVector3D(1, 0.5f, 0.1f));
  path.SetCurrentTransform(m);
  // Setting the same transform twice makes start and end equal, which takes the motion out of the
  // path.
  path.SetCurrentTransform(m);
  r = Fresh();
  ASSERT_TRUE(plCollisionScene::GetFirstCollision(r, path, plCollisionSceneType_Faces));
  EXPECT_NEAR(r.m_normal.z, 1.0f, 1e-5f);
  // The underside is at 0.1 - 0.25 = -0.15, so the push must be more than 0.15 to clear the floor.
  EXPECT_GT(r.m_depth, 0.15f);
  // High above, nothing.
  m.SetTranslation(mlVector3D(1, 0.5f, 5.0f));
  path.SetCurrentTransform(m);
  path.SetCurrentTransform(m);
  r = Fresh();
  EXPECT_FALSE(plCollisionScene::GetFirstCollision(r, path, plCollisionSceneType_Faces));
}

TEST(FacesTwoGeometry, NoIntersectIntervals) {
  struct Case {
    float speed, uMin, uMax, vMin, vMax;
    bool apart;
    float first, last;
  } cases[] = {
      {0.0f, 0, 1, 0.5f, 2, false, -5, 5},  // overlapping and still: nothing changes
      {0.0f, 0, 1, 2, 3, true, -5, 5},      // apart and still
      {-1.0f, 0, 1, 2, 3, false, 1, 3},     // v comes down onto u
      {1.0f, 0, 1, 2, 3, true, -5, 5},      // v moves away
  };
  // The interval first to last starts as -5 to 5 and is narrowed to the times at which u and v
  // overlap. In the third row v = [2, 3] moves down by 1 per unit of time: its lower end reaches 1
  // at time 1 and its upper end passes 0 at time 3.
  for (const Case& c : cases) {
    float first = -5, last = 5;
    EXPECT_EQ(NoIntersect(c.speed, c.uMin, c.uMax, c.vMin, c.vMax, first, last), c.apart) << c.speed;
    if (!c.apart) {
      EXPECT_FLOAT_EQ(first, c.first) << c.speed;
      EXPECT_FLOAT_EQ(last, c.last) << c.speed;
    }
  }
  mlVector3D out;
  // The point projects to x = 3, beyond the end of the line, so the answer is held at the end
  // point.
  GetClosestPointOnLine(out, mlVector3D(0, 0, 0), mlVector3D(2, 0, 0), mlVector3D(3, 1, 0));
  EXPECT_EQ(out, mlVector3D(2, 0, 0));
  EXPECT_FLOAT_EQ(RayIntersectSphere(mlVector3D(), mlVectorX, mlVector3D(5, 0, 0), 1.0f), 4.0f);
  // With its centre 1 off the ray, the sphere of radius 1 is only grazed, and that counts as a
  // miss, reported as -1.
  EXPECT_FLOAT_EQ(RayIntersectSphere(mlVector3D(), mlVectorX, mlVector3D(5, 1, 0), 1.0f), -1.0f);
}
