// The occlusion generator on a hairpin: two straights of ten 20 m sectors,
// 60 m apart, with a grandstand between them. Hidden only where no sight
// line from the sector gets past the far clip or the stand.
#include <gtest/gtest.h>

#include <string>

#include "racerender/RE_TrackOcclusionGenerator.h"
#include "tests/racerender/track/track_fixture.h"

namespace {

class OcclusionGeneratorTest : public TrackTest {
 protected:
  void SetUp() override {
    TrackTest::SetUp();
    AddRow(sectors, 10, 0.0f);   // 0-9 along y = 0
    AddRow(sectors, 10, 60.0f);  // 10-19 along y = 60
  }
  // A stand of footprint x0..x1, y 25..35, roof at top.
  static reOcclusionBox Stand(float x0, float x1, float top) {
    reOcclusionBox b;
    b.corners[0] = mlVector2D(x0, 25.0f);
    b.corners[1] = mlVector2D(x1, 25.0f);
    b.corners[2] = mlVector2D(x1, 35.0f);
    b.corners[3] = mlVector2D(x0, 35.0f);
    b.top = top;
    return b;
  }
  static bool Bit(const std::vector<uint8_t>& map, int a, int b) {
    const int bit = a + 20 * b;
    return (map[size_t(bit / 8)] >> (bit % 8)) & 1;
  }
  reTrackSectorManager sectors;
};

TEST_F(OcclusionGeneratorTest, SectorMapHidesBehindTheStandAndBeyondTheFarClip) {
  const std::vector<reOcclusionSector> s = reOcclusionSectorsOf(sectors);
  ASSERT_EQ(s.size(), 20u);
  reTrackOcclusionSettings settings;
  settings.farClipDistance = 500.0f;
  struct Case {
    const char* what;
    std::vector<reOcclusionBox> boxes;
    float farClip;
    int a, b;
    bool hidden;
  } cases[] = {
      {"across the long stand", {Stand(-20, 220, 15)}, 500, 15, 4, true},
      {"across, other way", {Stand(-20, 220, 15)}, 500, 4, 15, true},
      {"corner to corner across", {Stand(-20, 220, 15)}, 500, 19, 0, true},
      {"along the straight", {Stand(-20, 220, 15)}, 500, 9, 0, false},
      {"itself", {Stand(-20, 220, 15)}, 500, 3, 3, false},
      {"stand lower than the camera", {Stand(-20, 220, 4)}, 500, 15, 4, false},
      {"short stand: seen round its ends", {Stand(90, 110, 15)}, 500, 14, 4, false},
      {"no stand", {}, 500, 15, 4, false},
      {"beyond the far clip", {}, 100, 9, 0, true},
      {"within the far clip", {}, 100, 5, 0, false},
      {"just within: 80 m apart", {}, 80.5f, 5, 0, false},
  };
  for (const Case& c : cases) {
    settings.farClipDistance = c.farClip;
    const std::vector<uint8_t> map = reGenerateSectorOcclusionMap(s, c.boxes, settings);
    ASSERT_EQ(map.size(), 50u);
    EXPECT_EQ(Bit(map, c.a, c.b), c.hidden) << c.what;
  }
}

TEST_F(OcclusionGeneratorTest, GeneratedDatabasesLoadAndHideTheScenery) {
  // The scenery below one parent; tree volumes in world space.
  qlSceneNode scene;
  qlSceneNode* parent = Child(&scene, "scenery");
  auto place = [&](qlSceneNode* under, const char* name, mlVector3D c, float r) {
    qlSceneNode* n = Child(under, name);
    n->SetBoundingVolumeTree(qlBoundingVolume(c, r));
    n->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    return n;
  };
  qlSceneNode* tower = place(parent, "tower", mlVector3D(100, 60, 40), 5);  // top 45 m: over the stand
  qlSceneNode* farSide = place(parent, "farSide", mlVector3D(100, 60, 3), 8);
  qlSceneNode* farLeaf = place(farSide, "farLeaf", mlVector3D(100, 60, 1), 1);
  qlSceneNode* nearSide = place(parent, "nearSide", mlVector3D(100, 0, 2), 5);
  qlSceneNode* flag = place(parent, "flag", mlVector3D(100, 0, 2), 2);
  reTrackOcclusionManager::DontOccludeTree(flag);

  reTrackOcclusionSettings settings;
  const reOcclusionSubtree subtree = reOcclusionSubtreeOf(*parent);
  ASSERT_EQ(subtree.nodes.size(), 5u);
  EXPECT_EQ(subtree.nodes[1].descendants, 1);
  EXPECT_FALSE(subtree.nodes[4].occludable);
  reTrackOcclusionGenerated g =
      reGenerateTrackOcclusion(reOcclusionSectorsOf(sectors), {Stand(-20, 220, 15)}, {subtree}, settings);
  ASSERT_NE(g.master, nullptr);
  ASSERT_EQ(g.databases.size(), 1u);
  // farSide (2) and nearSide (4) are hidden from somewhere; farLeaf goes with farSide.
  EXPECT_EQ(g.databases[0]->GetNodes(), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(g.master->Counts()[0].withChildren, 1);
  EXPECT_EQ(g.master->Counts()[12].withChildren, 1);
  EXPECT_EQ(g.master->Counts()[0].third, 10);  // the other straight
  EXPECT_EQ(g.master->Occluders().size(), 2u);  // the stand's diagonals

  // Through the scene file's bytes and back, as the track scene ships them.
  const std::string masterBytes = reOcclusionNodeBytes(*g.master, true);
  const std::string dbBytes = reOcclusionNodeBytes(*g.databases[0], false);
  delete g.master;
  delete g.databases[0];
  bool binary = false;
  qlSceneFileRead(masterBytes, &binary)->SetParent(&scene, c_qlSceneNodeInsertTail);
  qlSceneFileRead(dbBytes, &binary)->SetParent(parent, c_qlSceneNodeInsertHead);

  reTrackOcclusionManager manager;
  manager.Load();
  ASSERT_TRUE(manager.IsImported());
  manager.UpdateObserverLocation(mlVector3D(10, 0, 1));  // on the near straight
  EXPECT_TRUE(TreeShown(tower));
  EXPECT_FALSE(TreeShown(farSide));
  EXPECT_TRUE(TreeShown(nearSide));
  EXPECT_TRUE(TreeShown(flag));
  EXPECT_FALSE(manager.IsSectorVisible(sectors.GetSector(15)));
  EXPECT_TRUE(manager.IsSectorVisible(sectors.GetSector(9)));

  manager.UpdateObserverLocation(mlVector3D(150, 62, 1));  // the far straight
  EXPECT_TRUE(TreeShown(tower));
  EXPECT_TRUE(TreeShown(farSide));
  EXPECT_TRUE(TreeShown(farLeaf));
  EXPECT_FALSE(TreeShown(nearSide));
  EXPECT_TRUE(TreeShown(flag));
}

}  // namespace
