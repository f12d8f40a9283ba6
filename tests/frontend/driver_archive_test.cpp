// The team-selection driver figures: one per team and driver but team 8,
// captured only in pairs, the badge on one figure, and no figures at all
// without the driver file.
#include <gtest/gtest.h>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationManager.h"
#include "frontend/UI_DriverModelArchive.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "racerender/RE_TextureArchive.h"
#include "tests/frontend/model_bg_fixture.h"
#include "tests/z8_fatal.h"

namespace {

// Drives the driver-figure archive against a scene file built in memory. A test stores the zipped
// figure with PutDriver, or leaves it out, then calls Startup on an archive and checks the
// figures, their badge and their texture region. The fixture sets up video memory before the
// texture archive and takes them down in reverse, since the archive's region lives in that memory.
class DriverArchiveTest : public ModelBGTest {
 protected:
  void SetUp() override {
    ModelBGTest::SetUp();
    restore(reTextureArchive::s_instance)(uiDriverModelArchive::s_instance);
    yqAnimationManager::Startup();
    memory.reset(new qlVideoMemoryPartition(nullptr));
    device.SetVideoPartition(memory.get());
    textures.reset(new reTextureArchive);
  }
  void TearDown() override {
    // The region goes with the texture archive, before the memory it sits in.
    textures.reset();
    // The device drops its pointer before the partition is freed, so it is not left dangling.
    device.SetVideoPartition(nullptr);
    memory.reset();
    ModelBGTest::TearDown();
  }
  // The figure file: the prototype with helmet, visor and badge nodes.
  void PutDriver() {
    qlSceneNode scene;
    scene.SetName("driver_hi");
    yqAnimationPrototype* prototype = new yqAnimationPrototype;
    prototype->SetName("AnimProto_Driver_hi");
    prototype->SetParent(&scene, c_qlSceneNodeInsertTail);
    qlSceneNode* parent = prototype;
    // Each node becomes the parent of the next, giving a chain: DriverFigure, then Helmet_geo,
    // then Visor_geo.
    for (const char* name : {"DriverFigure", "Helmet_geo", "Visor_geo"}) {
      qlSceneNode* n = new qlSceneNode;
      n->SetName(name);
      n->SetParent(parent, c_qlSceneNodeInsertTail);
      parent = n;
    }
    qlSceneNode* badge = new qlSceneNode;
    badge->SetName("Swiss1_geo");
    // The prototype's first child is DriverFigure, so the badge ends up beside Helmet_geo, not
    // below the visor.
    badge->SetParent(prototype->GetFirstChild(), c_qlSceneNodeInsertTail);
    bool ok = false;
    const std::string bytes = qlSceneFileWrite(scene, true, &ok);
    ASSERT_TRUE(ok);
    bqZipWriter zip;
    zip.AddFile("driver_hi.qbin", bytes.data(), bytes.size());
    Put("teams/driver/driver_hi.zip", zip.Finish());
  }
  // Both low attribute bits must be set: a value of 1 or 2 counts as hidden. A missing node also
  // gives false.
  static bool BadgeShown(uiDriverModel* d) {
    qlSceneNode* badge = d->FindNodeCaseInsensitive("Swiss1_geo");
    return badge && (badge->GetAttributes() & 3u) == 3u;
  }
  // Declared before the textures because members are destroyed in reverse order, which matches
  // TearDown.
  std::unique_ptr<qlVideoMemoryPartition> memory;
  std::unique_ptr<reTextureArchive> textures;
};

TEST_F(DriverArchiveTest, EveryTeamButEightGetsTwoFiguresAndOnlyTeamOnesFirstWearsTheBadge) {
  PutDriver();
  uiDriverModelArchive archive;
  EXPECT_EQ(&archive, uiDriverModelArchive::s_instance);
  archive.Startup();
  ASSERT_NE(nullptr, archive.GetGeometry());
  ASSERT_NE(nullptr, archive.GetRegion());
  EXPECT_STREQ("UIDriverTextures", archive.GetRegion()->GetName().c_str());
  for (int team = 0; team < uiDriverModelArchive::c_teamCount; ++team)
    for (int driver = 0; driver < 2; ++driver) {
      // Puts team and driver in one number for failure messages: team 5, driver 1 reads 51.
      SCOPED_TRACE(team * 10 + driver);
      uiDriverModel* d = archive.GetDriver(team, driver);
      if (team == 8) {
        EXPECT_EQ(nullptr, d);
        continue;
      }
      ASSERT_NE(nullptr, d);
      EXPECT_EQ(d, d->GetActor()->GetParent());
      EXPECT_EQ(team == 1 && driver == 0, BadgeShown(d));
      // Pairs are captured into the figures' region.
      EXPECT_EQ(archive.GetRegion(), d->GetRegion());
    }
  EXPECT_EQ(nullptr, archive.GetDriver(12, 0));
  archive.Shutdown();
  EXPECT_EQ(nullptr, archive.GetGeometry());
  EXPECT_EQ(nullptr, archive.GetDriver(0, 0));
}

// An archive whose clone of one driver fails.
class OneFigureShortArchive : public uiDriverModelArchive {
 public:
  // Takes effect because Startup reaches this virtual override: team 5 is left with driver 0
  // alone, and other pairs are cloned as usual.
  uiDriverModel* CloneDriver(int team, int driver) override {
    return team == 5 && driver == 1 ? nullptr : uiDriverModelArchive::CloneDriver(team, driver);
  }
};

TEST_F(DriverArchiveTest, ATeamWithOneFigureIsNotCaptured) {
  PutDriver();
  OneFigureShortArchive archive;
  archive.Startup();
  ASSERT_NE(nullptr, archive.GetDriver(5, 0));
  EXPECT_EQ(nullptr, archive.GetDriver(5, 1));
  EXPECT_EQ(nullptr, archive.GetDriver(5, 0)->GetRegion());
  // The teams on either side still have their region, so one incomplete pair does not stop the
  // captures after it.
  for (int team : {4, 6}) EXPECT_EQ(archive.GetRegion(), archive.GetDriver(team, 1)->GetRegion()) << team;
  archive.Shutdown();
}

TEST_F(DriverArchiveTest, WithoutTheDriverFileThereAreNoFigures) {
  uiDriverModelArchive archive;
  archive.Startup();
  EXPECT_EQ(nullptr, archive.GetGeometry());
  for (int team = 0; team < uiDriverModelArchive::c_teamCount; ++team)
    for (int driver = 0; driver < 2; ++driver) EXPECT_EQ(nullptr, archive.GetDriver(team, driver));
  // Cloning directly, without geometry, must also give null.
  EXPECT_EQ(nullptr, archive.CloneDriver(1, 0));
  archive.Shutdown();
}

}  // namespace
