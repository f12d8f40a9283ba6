// The test car's levels and the geometry record measured from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "tools/cars/CR_MeasureCarGeometry.h"
#include "tools/cars/CR_TestCar.h"

namespace {

// Fixture that builds the car's levels afresh for each test, so a test may read them without
// affecting the next. It owns the nodes in levels; the tests only borrow them.
class TestCarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory manager, the node factory and the device are all up before the first BuildLevel
    // call, because building a level draws on them.
    zorMemoryManager_Startup();
    qlSceneNodeFactory::Startup();
    device = new qlRenderDevice_PlayStation2;  // vertex sets come from the device
    for (int level = 0; level < crTestCar::c_levelCount; ++level)
      levels.push_back(crTestCar::BuildLevel("TestCar", level));
  }
  void TearDown() override {
    // Nodes go before the device, since their vertex sets came from it, and the factory shuts down
    // last.
    for (qlSceneNode* n : levels) delete n;
    delete device;
    qlSceneNodeFactory::Shutdown();
  }
  // Lists direct children only, in sibling order, so comparing two lists checks order and repeats
  // as well as presence.
  static std::vector<std::string> Names(const qlSceneNode* root) {
    std::vector<std::string> out;
    for (const qlSceneNode* n = root->GetFirstChild(); n; n = n->GetNextSibling()) out.push_back(n->GetName());
    return out;
  }
  // Sums the face sets of the direct children that are mesh surfaces; other nodes add nothing.
  // Three indices make one triangle, so 36 indices count as 12.
  static int Triangles(const qlSceneNode* root) {
    int total = 0;
    for (qlSceneNode* n = root->GetFirstChild(); n; n = n->GetNextSibling())
      if (qlMeshSurface* m = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n))
        for (int i = 0; i < m->GetElementCount(); ++i) total += m->GetElement(i).GetFaceSet()->GetIndexCount() / 3;
    return total;
  }
  qlRenderDevice_PlayStation2* device = nullptr;
  std::vector<qlSceneNode*> levels;
};

TEST_F(TestCarTest, SevenLevelsKeepEveryNodeAndDropDetail) {
  const std::vector<std::string> expected = {"Carbody", "FWing", "RWing", "Bits",   "FLSus",    "FRSus",
                                             "RLSus",   "RRSus", "FLWhl", "FRWhl", "RLWhl",    "RRWhl",
                                             "Driver",  "contrail", "contrail"};
  EXPECT_STREQ("TestCar00", levels[0]->GetName());
  EXPECT_STREQ("TestCar06", levels[6]->GetName());
  for (int level = 0; level < crTestCar::c_levelCount; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(expected, Names(levels[size_t(level)]));
    // Neighbouring levels may tie, so the strict check after the loop is what proves that detail
    // drops at all.
    if (level > 0) EXPECT_LE(Triangles(levels[size_t(level)]), Triangles(levels[size_t(level - 1)]));
  }
  EXPECT_LT(Triangles(levels[6]), Triangles(levels[0]));
}

TEST_F(TestCarTest, TheMeasuredRecordPlacesWheelsWingsDriverAndContrails) {
  reCarModelGeometryInfo* g = crMeasureCarGeometry(levels.data(), int(levels.size()));
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(7, g->m_levelCount);
  for (int w = 0; w < 4; ++w) {
    SCOPED_TRACE(w);
    EXPECT_FLOAT_EQ(crTestCar::c_wheelRadius, g->m_wheelCentres[w].z);
    EXPECT_FLOAT_EQ(0.0f, g->m_wheelBoxes[w].minimum.z);  // on the ground
    EXPECT_FLOAT_EQ(2 * crTestCar::c_wheelRadius, g->m_wheelBoxes[w].maximum.z);
    // Wheels run front left, front right, rear left, rear right: even indices are left and those
    // below 2 are front. Wheel 2 is thus expected at positive y but not at positive x.
    EXPECT_EQ(w % 2 == 0, g->m_wheelCentres[w].y > 0.0f);  // left wheels at +Y
    EXPECT_EQ(w < 2, g->m_wheelCentres[w].x > 0.0f);       // front wheels ahead
    EXPECT_LE(g->m_modelBox.minimum.y, g->m_wheelBoxes[w].minimum.y);
    EXPECT_GE(g->m_modelBox.maximum.x, g->m_wheelBoxes[w].maximum.x);
  }
  // The wing's rearmost edge, not just its middle, must lie ahead of the front axle.
  EXPECT_GT(g->m_frontWingBox.minimum.x, g->m_wheelCentres[0].x);
  EXPECT_LT(g->m_rearWingBox.maximum.x, g->m_wheelCentres[2].x);
  EXPECT_FLOAT_EQ(g->m_modelBox.maximum.z, g->m_rearWingBox.maximum.z);
  ASSERT_EQ(2u, g->m_nulls.size());
  for (const reCarNullDefinition& n : g->m_nulls) {
    EXPECT_EQ("contrail", std::string(n.m_name.c_str()));
    const mlVector3D& at = n.m_transform.GetTranslation();
    EXPECT_FLOAT_EQ(g->m_rearWingBox.maximum.z, at.z);  // on the wing's top, at a tip
    EXPECT_LT(g->m_rearWingBox.minimum.x, at.x);
    EXPECT_GT(g->m_rearWingBox.maximum.x, at.x);
  }
  // Both nulls share one name and pass the same checks above, so differing y is what shows they
  // sit at separate places.
  EXPECT_NE(g->m_nulls[0].m_transform.GetTranslation().y, g->m_nulls[1].m_transform.GetTranslation().y);
  EXPECT_GT(g->m_driverPosition.z, 0.0f);
  for (int level = 1; level < 7; ++level) {
    SCOPED_TRACE(level);
    EXPECT_GT(g->m_levels[level].triangleCount, 0);
    EXPECT_LE(g->m_levels[level].triangleCount, g->m_levels[level - 1].triangleCount);
    EXPECT_GE(g->m_levels[level].vertexCount, g->m_levels[level].triangleCount);
  }
  // The record belongs to the caller once measured.
  delete g;
}

TEST_F(TestCarTest, MeasuringRefusesMissingLevels) {
  EXPECT_EQ(nullptr, crMeasureCarGeometry(levels.data(), 0));
  // One more than the seven pointers the array holds, so the count has to be refused before the
  // levels are read.
  EXPECT_EQ(nullptr, crMeasureCarGeometry(levels.data(), 8));
  // The first level is valid, so the null has to be noticed at a later index.
  qlSceneNode* none[2] = {levels[0], nullptr};
  EXPECT_EQ(nullptr, crMeasureCarGeometry(none, 2));
  qlSceneNode empty;
  // A root that exists but has no children is refused too, not measured as an empty car.
  qlSceneNode* bare[1] = {&empty};
  EXPECT_EQ(nullptr, crMeasureCarGeometry(bare, 1));
}

}  // namespace
