// Immediate strip streams and the rectangle mirrored in a plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environment/RE_PrimitiveRenderer.h"
#include "effects_device_double.h"
#include "z8_restore.h"

namespace {

class PrimitivesTest : public testing::Test {
 protected:
  void SetUp() override {
    restore(qlRenderDeviceBase::s_instance)(reReflectedRectangle::s_tesselationVertices);
    qlRenderDeviceBase::s_instance = &device;
  }
  EffectsDeviceDouble device;
  z8Restore restore;
};

qlPrimitiveVertex V(float x) {
  qlPrimitiveVertex v = {x, 0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
  return v;
}

TEST_F(PrimitivesTest, PlainStreamEndsShortStripsUndrawnAndCarriesFullOnesOn) {
  reImmediateStream<66> stream(nullptr);
  stream.AddVertex(V(0));
  stream.AddVertex(V(1));
  stream.EndStrip();
  EXPECT_TRUE(device.drawn.empty());
  EXPECT_EQ(stream.GetCount(), 0);

  for (int i = 0; i < 67; ++i) stream.AddVertex(V(float(i)));
  ASSERT_EQ(device.drawn.size(), 1u);
  EXPECT_EQ(device.drawn[0].size(), 66u);
  // The strip goes on from the last two vertices drawn.
  ASSERT_EQ(stream.GetCount(), 3);
  EXPECT_EQ(stream.GetVertices()[0].x, 64.0f);
  EXPECT_EQ(stream.GetVertices()[2].x, 66.0f);
  stream.EndStrip();
  ASSERT_EQ(device.drawn.size(), 2u);
  EXPECT_EQ(device.drawn[1].size(), 3u);
  EXPECT_EQ(device.Lines("option 4"), (std::vector<std::string>{"option 4 0", "option 4 1", "option 4 0", "option 4 1"}));
  EXPECT_EQ(device.Lines("primitive")[0], "primitive 4 66");
}

TEST_F(PrimitivesTest, RetainedStreamDrawsTheSameStripEveryWrite) {
  reImmediateStreamRetained<66> stream(nullptr);
  for (int i = 0; i < 66; ++i) stream.AddVertex(V(float(i)));
  stream.EndStrip();
  stream.Write();
  stream.Write();
  ASSERT_EQ(device.drawn.size(), 2u);
  EXPECT_EQ(device.drawn[1].size(), 66u);
  EXPECT_EQ(device.drawn[1][65].x, 65.0f);
  EXPECT_EQ(stream.GetCount(), 66);
}

TEST_F(PrimitivesTest, ReflectionPointsInLevelAndUprightPlanes) {
  // Level wet road at height 0 seen from 3 up: a corner 1 up and 8 along
  // reflects at the point dividing the feet 3 : 1.
  const reReflectedRectangle level(mlVector3D(), mlVector3D(), mlVector3D(), mlVector3D(), mlVector4D(0, 0, 1, 0),
                                   mlVector3D(0, 0, 3));
  const mlVector3D r = level.FindReflectionOf(mlVector3D(8, 0, 1));
  EXPECT_FLOAT_EQ(r.x, 6.0f);
  EXPECT_FLOAT_EQ(r.y, 0.0f);
  EXPECT_FLOAT_EQ(r.z, 0.0f);
  // An upright mirror x = 0 seen from 4 in front: the image of (2, 0, 2)
  // is (-2, 0, 2), and the sight line to it crosses the mirror 4/6 of the way.
  const reReflectedRectangle upright(mlVector3D(), mlVector3D(), mlVector3D(), mlVector3D(), mlVector4D(1, 0, 0, 0),
                                     mlVector3D(4, 0, 0));
  const mlVector3D u = upright.FindReflectionOf(mlVector3D(2, 0, 2));
  EXPECT_NEAR(u.x, 0.0f, 1e-6f);
  EXPECT_NEAR(u.z, 4.0f / 3.0f, 1e-6f);
}

TEST_F(PrimitivesTest, RectangleAsQuadAsTessellatedStripAndUnreflected) {
  // A brake light 1 up, its corners in order round the rectangle.
  const reReflectedRectangle light(mlVector3D(0, 0, 1), mlVector3D(0, 3, 1), mlVector3D(0, 3, 4),
                                   mlVector3D(0, 0, 4), mlVector4D(0, 0, 1, 0), mlVector3D(10, 0, 1));
  light.Render(nullptr, 0xFF0000FFu, nullptr, false);
  ASSERT_EQ(device.drawn.size(), 1u);
  const std::vector<qlPrimitiveVertex>& quad = device.drawn[0];
  ASSERT_EQ(quad.size(), 4u);
  const mlVector3D r0 = light.FindReflectionOf(mlVector3D(0, 0, 1));
  const mlVector3D r2 = light.FindReflectionOf(mlVector3D(0, 3, 4));
  const mlVector3D r3 = light.FindReflectionOf(mlVector3D(0, 0, 4));
  EXPECT_FLOAT_EQ(quad[2].x, r3.x);  // corner 3 third, with (u, v) = (0, 1)
  EXPECT_EQ(quad[2].v, 1.0f);
  EXPECT_FLOAT_EQ(quad[3].x, r2.x);
  EXPECT_EQ(quad[3].colour, 0xFF0000FFu);

  reReflectedRectangle::CreateTessalationVertices();
  light.Render(nullptr, 0x80FFFFFFu, nullptr, true);
  ASSERT_EQ(device.drawn.size(), 2u);
  const std::vector<qlPrimitiveVertex>& strip = device.drawn[1];
  ASSERT_EQ(strip.size(), 15u);
  EXPECT_FLOAT_EQ(strip[8].x, r2.x);  // (1, 1)
  EXPECT_FLOAT_EQ(strip[2].x, r0.x + (r3.x - r0.x) / 3.0f);  // (0, 1/3)
  EXPECT_FLOAT_EQ(strip[2].y, r0.y + (r3.y - r0.y) / 3.0f);
  reReflectedRectangle::DeleteTessalationVertices();

  light.RenderNotReflected(0xFFFFFFFFu, nullptr);
  EXPECT_EQ(device.drawn.size(), 2u);  // no transform, nothing drawn
  mlTransform lift;
  lift.SetTranslation(mlVector3D(0, 0, 10));
  light.RenderNotReflected(0xFFFFFFFFu, &lift);
  ASSERT_EQ(device.drawn.size(), 3u);
  EXPECT_FLOAT_EQ(device.drawn[2][2].z, 14.0f);  // corner 3
  EXPECT_FLOAT_EQ(device.drawn[2][3].y, 3.0f);   // corner 2
}

}  // namespace
