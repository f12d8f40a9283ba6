// 3D lines and wireframe shapes: the states every line sets, colours at
// both ends, the pen, and the line counts and geometry of circles, spheres,
// boxes and cylinders.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_ImmediateMode3D.h"
#include "graphics/ps2/immediate/immediate_device.h"
#include "tests/z8_fatal.h"

namespace {

// The wireframe colour is static and outlives a test, so TearDown puts it back to white. The
// shapes all reach the device as separate two-vertex primitives, which lets a test treat primitive
// i as line i.
class WireframeTest : public ::testing::Test {
 protected:
  void TearDown() override { qlWireframe::SetColor(qlColor(1.0f, 1.0f, 1.0f, 1.0f)); }

  mlVector3D From(size_t i) const { return Point(device.primitives[i].v[0]); }
  mlVector3D To(size_t i) const { return Point(device.primitives[i].v[1]); }
  static mlVector3D Point(const qlPrimitiveVertex& v) { return mlVector3D(v.x, v.y, v.z); }
  static float Distance(const mlVector3D& a, const mlVector3D& b) { return (a - b).Magnitude(); }

  // Constructing it is all these tests do to make it current; there is no call like
  // qlImmediate::SetDevice.
  ImmediateDevice device;  // the current device
};

TEST_F(WireframeTest, EveryLineTurnsBlendingAndTexturesOffThenDrawsOneLineList) {
  qlImmediate3D::RenderLine(mlVector3D(1, 2, 3), mlVector3D(4, 5, 6), qlColor(1.0f, 0.0f, 0.0f, 1.0f),
                            qlColor(0.0f, 0.5f, 2.0f, 0.5f));
  // States are set again for each line and not restored afterwards, so a caller's own blend and
  // textures are gone once a line has been drawn.
  EXPECT_EQ((std::vector<std::string>{"8=0", "texture0=null", "texture1=null", "primitive 1 x2"}), device.log);
  const std::vector<qlPrimitiveVertex>& v = device.primitives[0].v;
  EXPECT_EQ(0xFFFF0000u, v[0].colour);
  // Alpha and green are 0.5 * 255 = 127.5, cut to 7F, and blue 510 is 1FE in hexadecimal, of which
  // FE is left.
  EXPECT_EQ(0x7F007FFEu, v[1].colour) << "2.0 * 255 = 510 keeps its low byte";
  EXPECT_EQ(mlVector3D(4, 5, 6), Point(v[1]));
  EXPECT_EQ(0.0f, v[1].u);
  EXPECT_EQ(0.0f, v[1].v);

  qlWireframe::SetColor(qlColor(0.0f, 1.0f, 0.0f, 1.0f));
  qlWireframe::RenderLine(mlVector3D(), mlVector3D(1, 0, 0));
  EXPECT_EQ(0xFF00FF00u, device.primitives[1].v[0].colour);
  EXPECT_EQ(0xFF00FF00u, device.primitives[1].v[1].colour);
}

TEST_F(WireframeTest, PenMovesWithLineToButNotWithRenderLine) {
  qlWireframe::MoveTo(mlVector3D(1, 1, 1));
  qlWireframe::RenderLine(mlVector3D(5, 5, 5), mlVector3D(6, 6, 6));
  qlWireframe::LineTo(mlVector3D(2, 0, 0));
  qlWireframe::LineTo(mlVector3D(3, 0, 0));
  ASSERT_EQ(3u, device.primitives.size());
  EXPECT_EQ(mlVector3D(1, 1, 1), From(1));
  EXPECT_EQ(mlVector3D(2, 0, 0), From(2));
  EXPECT_EQ(mlVector3D(3, 0, 0), To(2));
}

TEST_F(WireframeTest, CircleClosesOnItsFirstPointAndCountsBelowOneDrawNothing) {
  const mlVector3D c(1, 2, 3);
  qlWireframe::RenderCircle(c, mlVectorX, mlVectorY, 2.0f, 8);
  ASSERT_EQ(8u, device.primitives.size());
  // The first point lies one radius along U from the centre: (1 + 2, 2, 3).
  EXPECT_NEAR(0.0f, Distance(mlVector3D(3, 2, 3), From(0)), 1e-5f);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(2.0f, Distance(To(i), c), 1e-3f) << i;
    if (i) {
      EXPECT_EQ(To(i - 1), From(i));
    }
  }
  EXPECT_NEAR(0.0f, Distance(To(7), From(0)), 1e-3f) << "closed";
  EXPECT_NEAR(0.0f, Distance(To(1), mlVector3D(1, 4, 3)), 1e-3f) << "a quarter turn from U towards V";

  // The pen stays on the last point; 0 segments only move it to the first.
  device.Clear();
  qlWireframe::RenderCircle(c, mlVectorX, mlVectorY, 2.0f, -1);
  qlWireframe::LineTo(mlVector3D(9, 9, 9));
  ASSERT_EQ(1u, device.primitives.size());
  EXPECT_NEAR(0.0f, Distance(From(0), mlVector3D(3, 2, 3)), 1e-3f);
  device.Clear();
  // A new axis and radius put the first point at (1, 2 + 5, 3), where no earlier call has left the
  // pen. The line drawn next therefore shows that a count of 0 does move it.
  qlWireframe::RenderCircle(c, mlVectorY, mlVectorZ, 5.0f, 0);
  EXPECT_TRUE(device.primitives.empty());
  qlWireframe::LineTo(mlVector3D(9, 9, 9));
  EXPECT_EQ(mlVector3D(1, 7, 3), From(0));
}

// The lines come circle by circle: first 12 latitude circles from the south pole upwards, then 8
// meridians, each of 30 lines. The indices below rely on that order.
TEST_F(WireframeTest, DefaultSphereIsTwentyCirclesOfThirtySegments) {
  const mlVector3D c(0, 0, 10);
  qlWireframe::RenderSphere(c, 3.0f);
  ASSERT_EQ(600u, device.primitives.size());
  for (size_t i = 0; i < 30; ++i) {
    EXPECT_NEAR(0.0f, Distance(From(i), To(i)), 1e-4f) << "the south pole's circle has radius 0";
    EXPECT_NEAR(7.0f, From(i).z, 1e-3f);
  }
  float highest = -1e9f;
  for (size_t i = 0; i < 600; ++i) {
    EXPECT_NEAR(3.0f, Distance(From(i), c), 2e-3f) << i;
    highest = std::max(highest, From(i).z);
  }
  // Points on a meridian are 12 degrees apart, so the nearest one may miss the pole by 6 degrees.
  // That is 3 * (1 - cos 6) = 0.016 too low, which the tolerance of 0.02 allows.
  EXPECT_NEAR(13.0f, highest, 0.02f) << "meridians reach the north pole";
  // Latitude circle 6 of 12 is the equator, flat at the centre's height.
  EXPECT_NEAR(10.0f, From(6 * 30 + 7).z, 1e-3f);
  // Meridian circles pass through both poles and lie in vertical planes.
  const size_t firstMeridian = 12 * 30;
  EXPECT_NEAR(0.0f, From(firstMeridian + 7).y, 1e-3f) << "the first meridian spans -X and Z";
}

TEST_F(WireframeTest, BoxHasTwelveEdgesFourAlongEachAxis) {
  // The second argument is half the size, so the edges are 1, 2 and 4 long. The three lengths
  // differ, which lets the counts below tell the axes apart.
  qlWireframe::RenderBox(mlVector3D(1, 2, 3), mlVector3D(0.5f, 1.0f, 2.0f));
  ASSERT_EQ(12u, device.primitives.size());
  int along[3] = {0, 0, 0};
  for (size_t i = 0; i < 12; ++i) {
    const mlVector3D d = To(i) - From(i);
    const float length[3] = {1.0f, 2.0f, 4.0f};
    // One component has to make up the whole length, so a diagonal would not be counted for any
    // axis.
    for (int k = 0; k < 3; ++k)
      if (std::fabs(d[k]) == length[k] && d.MagnitudeSquared() == length[k] * length[k]) ++along[k];
    for (const mlVector3D& p : {From(i), To(i)}) {
      // Exact comparison works because these halves and whole numbers have exact float values.
      EXPECT_EQ(0.5f, std::fabs(p.x - 1.0f));
      EXPECT_EQ(1.0f, std::fabs(p.y - 2.0f));
      EXPECT_EQ(2.0f, std::fabs(p.z - 3.0f));
    }
  }
  EXPECT_EQ(4, along[0]);
  EXPECT_EQ(4, along[1]);
  EXPECT_EQ(4, along[2]);

  device.Clear();
  // A box of no size still draws its twelve edges, all of them points at the centre.
  qlWireframe::RenderBox(mlVector3D(1, 2, 3), mlVector3D());
  ASSERT_EQ(12u, device.primitives.size());
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(mlVector3D(1, 2, 3), From(i));
    EXPECT_EQ(mlVector3D(1, 2, 3), To(i));
  }
}

TEST_F(WireframeTest, CylinderDrawsSpokesAndSidesAndHandlesAnAxisAlongX) {
  // Axes along X in both directions are covered besides Z, since the spokes need a direction
  // across the axis whichever way it points. A count of 0 draws nothing.
  struct Case {
    mlVector3D axis;
    int segments;
  } cases[] = {{mlVector3D(0, 0, 4), 6}, {mlVector3D(4, 0, 0), 5}, {mlVector3D(-2, 0, 0), 3}, {mlVector3D(1, 2, 3), 0}};
  const mlVector3D c(1, 1, 1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.segments);
    device.Clear();
    qlWireframe::RenderCylinder(c, k.axis, 2.0f, k.segments);
    ASSERT_EQ(size_t(3 * k.segments), device.primitives.size());
    // The axis vector is the full height with the centre in its middle: for (4, 0, 0) the ends are
    // (3, 1, 1) and (-1, 1, 1).
    const mlVector3D top = c + k.axis * 0.5f, bottom = c - k.axis * 0.5f;
    for (int i = 0; i < k.segments; ++i) {
      // Each segment draws three joined lines: from the top centre out to the rim, down the side,
      // and back in to the bottom centre.
      const size_t n = size_t(3 * i);
      EXPECT_EQ(top, From(n));
      const mlVector3D d = To(n) - top;
      EXPECT_NEAR(2.0f, d.Magnitude(), 1e-3f) << "spoke of the radius";
      // The product of two vectors is their dot product, which is 0 when they are at right angles.
      EXPECT_NEAR(0.0f, d * k.axis, 1e-3f) << "spoke across the axis";
      EXPECT_EQ(To(n), From(n + 1));
      EXPECT_NEAR(0.0f, Distance(To(n + 1), bottom + d), 1e-4f) << "side line along the axis";
      EXPECT_EQ(bottom, To(n + 2));
    }
  }
}

// Uses no fixture, so no device has been constructed when the line is drawn; those of the other
// tests end with their fixtures.
TEST(WireframeNoDevice, ALineWithoutACurrentDeviceIsFatal) {
  EXPECT_FATAL(qlWireframe::RenderLine(mlVector3D(), mlVector3D(1, 0, 0)), "no current render device");
}

}  // namespace
