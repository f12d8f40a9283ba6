// The wireframe grid node: its lines, its bounding sphere and its data in
// scene files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QLX_WireframeGrid.h"
#include "graphics/ps2/immediate/immediate_device.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"

namespace {

class WireframeGridTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  // "x0 y0 - x1 y1" of each line drawn.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    char line[96];
    // A grid line is a primitive of two vertices. The %g format drops trailing zeros, which keeps
    // the expected strings short.
    for (const ImmediateDevice::Primitive& p : device.primitives) {
      std::snprintf(line, sizeof line, "%g %g - %g %g", p.v[0].x, p.v[0].y, p.v[1].x, p.v[1].y);
      out.push_back(line);
    }
    return out;
  }
  ImmediateDevice device;  // the current device
};

TEST_F(WireframeGridTest, LinesInBothDirectionsInTheGridColour) {
  struct Case {
    float stepX, stepY;
    std::vector<std::string> lines;
  };
  // Lines of constant x come first, then lines of constant y. Steps are counted from the minimum
  // and stop before passing the maximum: step 4 over 0 to 10 draws at 0, 4 and 8, with no closing
  // line at 10. NaN fails the test for a positive step just as 0 and -5 do, so the last case keeps
  // its other direction.
  const Case cases[] = {
      {5, 5,
       {"0 0 - 0 10", "5 0 - 5 10", "10 0 - 10 10", "0 0 - 10 0", "0 5 - 10 5", "0 10 - 10 10"}},
      {4, 10, {"0 0 - 0 10", "4 0 - 4 10", "8 0 - 8 10", "0 0 - 10 0", "0 10 - 10 10"}},
      // A direction without a positive step draws no lines.
      {0, -5, {}},
      {NAN, 5, {"0 0 - 10 0", "0 5 - 10 5", "0 10 - 10 10"}},
  };
  for (const Case& c : cases) {
    qlxWireframeGrid grid;
    grid.SetGrid(0, 0, 10, 10, c.stepX, c.stepY, qlColor(0.0f, 1.0f, 0.0f, 1.0f));
    // Empties the device so that the lines compared belong to this case alone.
    device.Clear();
    grid.Render();
    EXPECT_EQ(c.lines, Lines()) << c.stepX << " " << c.stepY;
    for (const ImmediateDevice::Primitive& p : device.primitives) {
      // Full green and full alpha fill bits 8 to 15 and 24 to 31.
      EXPECT_EQ(0xFF00FF00u, p.v[0].colour);
      EXPECT_EQ(0xFF00FF00u, p.v[1].colour);
      EXPECT_EQ(0.0f, p.v[0].z);
    }
  }
}

TEST_F(WireframeGridTest, VisibleWithASphereRoundItsRectangle) {
  qlxWireframeGrid grid;
  EXPECT_TRUE(grid.GetAttributes() & qlSceneNodeAttribute_Visible);
  // The rectangle is 6 by 8 with its middle at (1, 8); half its sides, 3 and 4, give a radius of
  // 5.
  grid.SetGrid(-2, 4, 4, 12, 1, 1, qlColor(1, 1, 1, 1));
  ASSERT_TRUE(grid.GetBoundingVolume().IsSphere());
  EXPECT_EQ(mlVector3D(1, 8, 0), grid.GetBoundingVolume().GetSphereCentre());
  EXPECT_FLOAT_EQ(5.0f, grid.GetBoundingVolume().GetSphereRadius());
}

TEST_F(WireframeGridTest, RoundTripsThroughSceneFilesKeepingItsVolume) {
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  qlxWireframeGrid grid;
  grid.SetName("floor");
  grid.SetGrid(-8, -8, 8, 8, 2, 4, qlColor(0.25f, 0.5f, 1.0f, 1.0f));
  // Set after SetGrid, which works out a sphere of its own. That one would be centred on the
  // origin with a radius near 11.3, so reading back 40 proves the volume came from the file.
  grid.SetBoundingVolume(qlBoundingVolume(mlVector3D(1, 2, 3), 40.0f));  // stored as it is
  for (bool binary : {false, true}) {
    bool ok = false;
    const std::string bytes = qlSceneFileWrite(grid, binary, &ok);
    ASSERT_TRUE(ok);
    if (!binary) {
      EXPECT_NE(std::string::npos, bytes.find("WireframeGrid")) << bytes;
    }
    bool wasBinary = !binary;
    qlSceneNode* node = qlSceneFileRead(bytes, &wasBinary);
    qlxWireframeGrid* read = dynamic_cast<qlxWireframeGrid*>(node);
    ASSERT_NE(nullptr, read) << bytes;
    EXPECT_EQ(-8.0f, read->GetMinX());
    EXPECT_EQ(8.0f, read->GetMaxY());
    EXPECT_EQ(2.0f, read->GetStepX());
    EXPECT_EQ(4.0f, read->GetStepY());
    EXPECT_EQ(qlColor(0.25f, 0.5f, 1.0f, 1.0f), read->GetColor());
    EXPECT_EQ(40.0f, read->GetBoundingVolume().GetSphereRadius());
    // Writing the node again and comparing the bytes also covers the values that have no check of
    // their own, such as the sphere's centre.
    EXPECT_EQ(bytes, qlSceneFileWrite(*read, binary));
    delete node;
  }
  qlNameRegistry::Shutdown();
  qlSceneNodeFactory::Shutdown();
}

}  // namespace
