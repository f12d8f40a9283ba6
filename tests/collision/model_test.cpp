// Materials and collision models: defaults, line tests, box bookkeeping,
// paths and the "CollModel" block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"

namespace {

// Checks collision materials and shapes against values small enough to work out by hand. Line
// tests report entry and exit as fractions of the segment, 0 at its start and 1 at its end, plus a
// feature number that names a plane when the shape is a box. A path keeps two copies of its source
// shape, T0 for the start of a step and T1 for its end, and setting a transform hands the old end
// over to the start. The last test sends a box through a serialiser into memory and back, as text
// and as binary.
TEST(CollisionMaterial, DefaultsNamedConstructorAndDebugColourDraws) {
  std::srand(11);
  const int b = std::rand() % 100, g = std::rand() % 100, r = std::rand() % 100;
  // Seeding again with the same value replays the sequence, so the constructor below draws the
  // three numbers just recorded. Another call to rand between here and the constructor would shift
  // them.
  std::srand(11);
  plCollisionMaterial m("Signs", 0x10, true);
  EXPECT_EQ(m.GetName(), "Signs");
  EXPECT_EQ(m.GetTypeAttributes(), 0x10);
  EXPECT_TRUE(m.IsSceneMaterial());
  EXPECT_EQ(m.GetTestTypeMask(), -1);
  EXPECT_EQ(m.GetReactTypeMask(), -1);
  EXPECT_FLOAT_EQ(m.GetRebound(), 0.5f);
  EXPECT_FLOAT_EQ(m.GetFriction(), 0.5f);
  EXPECT_EQ(m.GetNormaliseDirectionScale(), mlVector3D(1, 1, 1));
  // The first draw is blue, the second green, the third red.
  EXPECT_FLOAT_EQ(m.GetDebugColour()[2], float(b) * 0.01f);
  EXPECT_FLOAT_EQ(m.GetDebugColour()[1], float(g) * 0.01f);
  EXPECT_FLOAT_EQ(m.GetDebugColour()[0], float(r) * 0.01f);
}

TEST(CollisionMaterial, ListAddsAtHeadAndUnlinksFromAnyPlace) {
  plCollisionMaterial a, b, c;
  plCollisionMaterial* head = nullptr;
  a.AddToList(head);
  b.AddToList(head);
  c.AddToList(head);
  EXPECT_EQ(head, &c);
  // The list is now c, b, a, so this unlinks from the middle and must join c to a without touching
  // the head.
  b.RemoveFromList(head);
  EXPECT_EQ(head, &c);
  EXPECT_EQ(c.GetNext(), &a);
  c.RemoveFromList(head);
  EXPECT_EQ(head, &a);
  EXPECT_EQ(a.GetNext(), nullptr);
}

TEST(CollisionModel, SphereLineTest) {
  plCollisionModelSphere sphere;
  sphere.Initialise(mlVector3D(0, 0, 0), 1.0f);
  plLineIntersectionResult r;
  // Starting inside: a negative entry, still a hit.
  ASSERT_TRUE(sphere.GetLineIntersection(r, mlVector3D(0, 0, 0), mlVector3D(2, 0, 0)));
  // The segment is 2 long and the surface lies at x = -1 and x = 1, which gives -1/2 and 1/2. A
  // hit needs the span from entry to exit to meet 0..1, not the entry itself to lie in it.
  EXPECT_FLOAT_EQ(r.m_entry, -0.5f);
  EXPECT_FLOAT_EQ(r.m_exit, 0.5f);
  EXPECT_EQ(r.m_entryFeature, -1);
  EXPECT_FALSE(sphere.GetLineIntersection(r, mlVector3D(-3, 2, 0), mlVector3D(3, 2, 0)));   // misses
  EXPECT_FALSE(sphere.GetLineIntersection(r, mlVector3D(-5, 0, 0), mlVector3D(-3, 0, 0)));  // both beyond 1
  EXPECT_FALSE(sphere.GetLineIntersection(r, mlVector3D(3, 0, 0), mlVector3D(5, 0, 0)));    // both negative
}

TEST(CollisionModel, CylinderLineTests) {
  plCollisionModelCylinder c(2.0f, 1.0f, mlVectorZ);  // half height 1, radius 1
  // This is the radius of the enclosing sphere, from the centre to a cap rim: sqrt(1 * 1 + 1 * 1).
  // It is not the radius passed to the constructor.
  EXPECT_FLOAT_EQ(c.GetRadius(), std::sqrt(2.0f));
  plLineIntersectionResult r;
  // Moving across the axis inside the slab: only the round side clips.
  ASSERT_TRUE(c.GetLineIntersection(r, mlVector3D(-2, 0, 0.5f), mlVector3D(2, 0, 0.5f)));
  EXPECT_FLOAT_EQ(r.m_entry, 0.25f);
  EXPECT_FLOAT_EQ(r.m_exit, 0.75f);
  // The line runs parallel to the caps at z = 1.5, above the upper one at z = 1, so no part of it
  // can enter.
  EXPECT_FALSE(c.GetLineIntersection(r, mlVector3D(-2, 0, 1.5f), mlVector3D(2, 0, 1.5f)));
  // Along the axis: the caps clip.
  ASSERT_TRUE(c.GetLineIntersection(r, mlVector3D(0, 0, -3), mlVector3D(0, 0, 1)));
  // From z = -3 to z = 1 the lower cap at -1 is met after 2 of 4 units, and the upper cap exactly
  // at the end.
  EXPECT_FLOAT_EQ(r.m_entry, 0.5f);
  EXPECT_FLOAT_EQ(r.m_exit, 1.0f);
  ASSERT_TRUE(c.GetSweptSphereIntersection(r, mlVector3D(-3, 0, 0), mlVector3D(3, 0, 0), 0.5f));
  // The sphere's radius widens the side from 1 to 1.5, so contact comes at x = -1.5, which is 1.5
  // of 6 units along.
  EXPECT_FLOAT_EQ(r.m_entry, 0.25f);
  // Close to the rim but inside: 0.49 + 0.49 = 0.98 is below the squared radius of 1.
  EXPECT_TRUE(c.IsPointInModel(mlVector3D(0.7f, 0.7f, 0.9f)));
  EXPECT_FALSE(c.IsPointInModel(mlVector3D(0, 0, 1.1f)));
}

TEST(CollisionModel, CylinderLowestPoint) {
  plCollisionModelCylinder upright(2.0f, 1.0f, mlVectorZ);
  EXPECT_EQ(upright.GetLowestPoint(mlVectorZ), mlVector3D(0, 0, -1));  // centre of the lower cap
  plCollisionModelCylinder lying(2.0f, 0.5f, mlVectorX);
  // The whole bottom line of the side is equally low here; the answer is its middle, straight
  // below the centre.
  EXPECT_EQ(lying.GetLowestPoint(mlVectorZ), mlVector3D(0, 0, -0.5f));
  plCollisionModelCylinder tilted(2.0f, 1.0f, mlVector3D(0, std::sqrt(0.5f), std::sqrt(0.5f)));
  const mlVector3D low = tilted.GetLowestPoint(mlVectorZ);
  EXPECT_NEAR(low.z, -std::sqrt(0.5f) - std::sqrt(0.5f), 1e-5f);  // cap rim
}

TEST(CollisionModel, BoxCornersPlanesAndLineTest) {
  plCollisionModelBox box(mlVector3D(-1, -2, -3), mlVector3D(1, 2, 3));
  // Corner numbers are bit masks: bit 0 takes the minimum on x, bit 1 on y and bit 2 on z. Corner
  // 5 is binary 101, so x and z are at their minimum and y at its maximum.
  EXPECT_EQ(box.GetPoint(0), mlVector3D(1, 2, 3));
  EXPECT_EQ(box.GetPoint(7), mlVector3D(-1, -2, -3));
  EXPECT_EQ(box.GetPoint(5), mlVector3D(-1, 2, -3));
  EXPECT_FLOAT_EQ(box.GetRadius(), std::sqrt(14.0f));
  // Planes 0 to 2 face +x, +y and +z, and 3 to 5 face the negative axes in the same order. The
  // distance is measured along the outward normal, so it is positive here although the face lies
  // at y = -2.
  const plCollisionPlane& minusY = box.GetPlane(4);
  EXPECT_EQ(minusY.m_normal, mlVector3D(0, -1, 0));
  EXPECT_FLOAT_EQ(minusY.m_distance, 2.0f);
  // Corners 3 and 7 differ in bit 2 alone, so this edge runs along z.
  EXPECT_EQ(box.GetEdgePointIndexA(7), 3);
  EXPECT_EQ(box.GetEdgePointIndexB(7), 7);

  plLineIntersectionResult r;
  ASSERT_TRUE(box.GetLineIntersection(r, mlVector3D(-3, 0, 0), mlVector3D(1, 0, 0)));
  EXPECT_FLOAT_EQ(r.m_entry, 0.5f);
  EXPECT_EQ(r.m_entryFeature, 3);
  // Lying in the +y face: that plane is ignored, the x planes still clip.
  ASSERT_TRUE(box.GetLineIntersection(r, mlVector3D(-2, 2, 0), mlVector3D(2, 2, 0)));
  EXPECT_FLOAT_EQ(r.m_entry, 0.25f);
  EXPECT_EQ(r.m_entryFeature, 3);
  EXPECT_FLOAT_EQ(r.m_exit, 0.75f);
  EXPECT_EQ(r.m_exitFeature, 0);
  // Parallel to the +y plane and outside it, a line is rejected; only one inside or on the plane
  // may go on to the others.
  EXPECT_FALSE(box.GetLineIntersection(r, mlVector3D(-2, 3, 0), mlVector3D(2, 3, 0)));
}

TEST(CollisionModel, BoxMovesCornersWithItsCentre) {
  plCollisionModelBox box(mlVector3D(-1, -1, -1), mlVector3D(1, 1, 1));
  box.SetCenter(mlVector3D(10, 0, 0));
  EXPECT_EQ(box.GetCenter(), mlVector3D(10, 0, 0));
  EXPECT_EQ(box.GetPoint(0), mlVector3D(11, 1, 1));
  box.Translate(mlVector3D(0, 0, 5));
  // Both moves add up to a centre of (10, 0, 5), and corner 7 lies one unit below that on every
  // axis.
  EXPECT_EQ(box.GetPoint(7), mlVector3D(9, -1, 4));
  EXPECT_TRUE(box.IsPointInModel(mlVector3D(10.5f, 0, 5)));
  // Of corners i and 7 - i, the lower (7 - i on a tie).
  EXPECT_EQ(box.GetLowestFourPoints(0), box.GetPoint(7));
  // Corner 3 is at z = 6 and corner 4 at z = 4, so the partner is returned instead of the corner
  // asked for.
  EXPECT_EQ(box.GetLowestFourPoints(3), box.GetPoint(4));
}

TEST(CollisionModelPath, SourceOfAnotherTypeRebuildsTheCopiesSameTypeKeepsThem) {
  plCollisionModelBox box(mlVector3D(-1, -1, -1), mlVector3D(1, 1, 1));
  plCollisionModelBox bigger(mlVector3D(-2, -2, -2), mlVector3D(2, 2, 2));
  plCollisionModelSphere sphere;
  sphere.Initialise(mlVector3D(), 0.5f);
  plCollisionModelPath path(&box);
  const plCollisionModel* t0 = path.GetModelT0();
  path.SetSourceModel(&bigger);
  // The unchanged address shows that the copy was kept, and the radius below that it took on the
  // new dimensions.
  EXPECT_EQ(path.GetModelT0(), t0);
  EXPECT_FLOAT_EQ(path.GetModelT1()->GetRadius(), bigger.GetRadius());
  path.SetSourceModel(&sphere);
  // The type is checked and not the address, because a rebuilt copy may land where the old one
  // was.
  EXPECT_EQ(path.GetModelT1()->GetType(), plCollisionModelType_Sphere);
  EXPECT_FLOAT_EQ(path.GetModelT0()->GetRadius(), 0.5f);
}

TEST(CollisionModelPath, CurrentTransformSwapsShapes) {
  plCollisionModelBox box(mlVector3D(-1, -1, -1), mlVector3D(1, 1, 1));
  plCollisionModelPath path(&box);
  mlMatrix3x4 m = mlMatrix3x4Identity;
  m.SetTranslation(mlVector3D(5, 0, 0));
  path.SetCurrentTransform(m);
  EXPECT_EQ(path.GetModelT0()->GetCenter(), mlVector3D(0, 0, 0));
  EXPECT_EQ(path.GetModelT1()->GetCenter(), mlVector3D(5, 0, 0));
  // Repeating a transform brings T0 to the same place as T1, which is how a shape at rest is
  // described.
  path.SetCurrentTransform(m);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(path.GetModelT0()->GetPoint(i), path.GetModelT1()->GetPoint(i));
  path.TranslateModelT1(mlVector3D(0, 1, 0));
  EXPECT_EQ(path.GetModelT1()->GetCenter(), mlVector3D(5, 1, 0));
  EXPECT_EQ(path.GetModelT0()->GetCenter(), mlVector3D(5, 0, 0));
}

TEST(CollisionModelBlock, BoxRoundTripsInBothFormsAndALaterVersionIsSkipped) {
  plCollisionModelBox box(mlVector3D(1, 2, 3), mlVector3D(3, 6, 9));
  bqTextStringOutputStream text;
  {
    bqSerialiser s(text);
    box.Serialise(s);
  }
  plCollisionModelBox back;
  {
    bqTextMemoryInputStream in(text.Text().data(), int(text.Text().size()));
    bqSerialiser s(in);
    back.Serialise(s);
    EXPECT_TRUE(s.Good()) << text.Text();
  }
  EXPECT_EQ(back.GetCenter(), mlVector3D(2, 4, 6));
  EXPECT_EQ(back.GetRadii(), mlVector3D(1, 2, 3));
  // Corners must agree with the centre and radii after loading: (2, 4, 6) - (1, 2, 3).
  EXPECT_EQ(back.GetPoint(7), mlVector3D(1, 2, 3));

  bqBinaryGrowingOutputStream binary;
  {
    bqSerialiser s(binary);
    box.Serialise(s);
  }
  plCollisionModelBox fromBinary;
  {
    bqBinaryMemoryInputStream in(binary.Bytes().data(), int(binary.Bytes().size()));
    bqSerialiser s(in);
    fromBinary.Serialise(s);
    EXPECT_TRUE(s.Good());
  }
  EXPECT_EQ(fromBinary.GetPoint(0), mlVector3D(3, 6, 9));

  std::string later = text.Text();
  const size_t at = later.find("Version\t1");
  ASSERT_NE(at, std::string::npos);
  // "Version" and the tab take eight characters, so offset 8 is the digit.
  later[at + 8] = '2';
  plCollisionModelBox kept(mlVector3D(-1, -1, -1), mlVector3D(1, 1, 1));
  bqTextMemoryInputStream in(later.data(), int(later.size()));
  bqSerialiser s(in);
  kept.Serialise(s);
  // A later version is no error for this block: the stream stays good and the box keeps the values
  // it had before.
  EXPECT_TRUE(s.Good());
  EXPECT_EQ(kept.GetCenter(), mlVector3D(0, 0, 0));
  EXPECT_EQ(kept.GetPoint(0), mlVector3D(1, 1, 1));
}

}  // namespace
