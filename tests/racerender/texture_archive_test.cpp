// The game texture archive: name splitting and paths, reuse, classes and
// protection, grouping by class, regions, switchers, directory contexts and
// destruction.
#include <gtest/gtest.h>

#include <string>

#include "game/RE_MemoryProfile.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "metagame/MG_World.h"
#include "racerender/RE_TextureArchive.h"
#include "tests/racerender/race_files_fixture.h"

namespace {

// Adds nothing to the race files fixture; it gives these tests their name and ArchiveRegionTest
// its base.
class TextureArchiveTest : public RaceFilesTest {};

// The drive prefix is dropped and the texture's name is what follows the last slash of either
// kind, cut at its first dot and put in capitals: nose.x.dtf gives NOSE, while the dot in the
// folder v1.2 stays. The folder keeps its spelling. A backslash joins the directory unless it
// already ends in a separator, so an empty directory gives a leading one.
TEST_F(TextureArchiveTest, GetTextureSplitsTheNameAndBuildsThePath) {
  const struct Case {
    const char* directory;
    const char* name;
    const char* textureName;
    const char* path;
  } cases[] = {
      {"teams", "cars\\body.dtf", "BODY", "teams\\cars\\BODY"},
      {"teams", "c:cars/wing.dtf", "WING", "teams\\cars/WING"},
      {"teams\\", "v1.2\\nose.x.dtf", "NOSE", "teams\\v1.2\\NOSE"},
      {"teams/", "\\pod", "POD", "teams/\\POD"},
      {"", "tyre.dtf", "TYRE", "\\TYRE"},
      {"", "rims/hub", "HUB", "\\rims/HUB"},
  };
  // One archive serves all the cases, so their base names must differ: a repeated one would return
  // the earlier texture with its old path. The count of six below relies on this too.
  reTextureArchive archive;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    archive.SetDirForModelTextures(c.directory);
    qlTexture* t = archive.GetTexture(c.name);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(c.textureName, std::string(t->GetName().c_str()));
    EXPECT_EQ(c.path, std::string(t->GetFileName().c_str()));
    EXPECT_EQ(c.directory, std::string(archive.GetDirForModelTextures().c_str()));
  }
  // Found again by its base name, whatever the case and the directory.
  archive.SetDirForModelTextures("elsewhere");
  EXPECT_EQ(archive.GetTexture("cars\\body.dtf"), archive.GetTexture("CARS/Body"));
  EXPECT_EQ(6u, archive.GetTextureDescriptions().size());

  archive.SetPrefixNewTextures(false);
  EXPECT_EQ("", std::string(archive.GetTexture("bare")->GetFileName().c_str()));
  EXPECT_EQ("a\\b", std::string(reTextureArchive::ConcatenateTextureNames("a", "b").c_str()));
  EXPECT_EQ("\\b", std::string(reTextureArchive::ConcatenateTextureNames("", "b").c_str()));
}

TEST_F(TextureArchiveTest, TexturesLoadFromTheirPathAndClimbingNamesStayUnloaded) {
  PutTexture("teams/cars/BODY");
  // A texture called X does exist, so the unloaded result below concerns the climbing path and not
  // an unknown name.
  PutTexture("X");
  reTextureArchive archive;
  archive.SetDirForModelTextures("teams");
  EXPECT_TRUE(archive.GetTexture("cars\\body.dtf")->IsLoaded());
  const qlTexture* climbing = archive.GetTexture("..\\..\\..\\..\\x");
  EXPECT_EQ("X", std::string(climbing->GetName().c_str()));
  EXPECT_FALSE(climbing->IsLoaded());
  // Entries stand in creation order, so index 1 is the climbing texture. It has an entry although
  // nothing was loaded, with a size of 0.
  EXPECT_EQ(0, archive.GetTextureDescriptions()[1].memorySize);
}

TEST_F(TextureArchiveTest, ClassesProtectionAndTheUnkeptClass) {
  reTextureArchive archive;
  // Class and protection are settings of the archive that apply to textures made from then on, so
  // the order of these calls decides the outcome: road is an unprotected track texture and sky a
  // protected one.
  archive.SetClassForNewTextures(reTextureArchive::TextureClass_Track);
  qlTexture* road = archive.GetTexture("road");
  archive.SetProtectNewTextures(true);
  qlTexture* sky = archive.GetTexture("sky");
  archive.SetProtectNewTextures(false);
  // The class given here holds for this one texture; the setting for new ones stays Track, as the
  // next check shows.
  qlTexture* hud = archive.GetTextureClass("speedo", reTextureArchive::TextureClass_HeadsUpDisplay);
  EXPECT_EQ(reTextureArchive::TextureClass_Track, archive.GetClassForNewTextures());
  ASSERT_NE(nullptr, archive.FindTextureDescription(hud));
  EXPECT_EQ(reTextureArchive::TextureClass_HeadsUpDisplay, archive.FindTextureDescription(hud)->textureClass);

  archive.UnloadTexturesByClass(reTextureArchive::TextureClass_Track);
  // After the unload, road serves only as a key to look up and is not read through.
  EXPECT_EQ(nullptr, archive.FindTextureDescription(road));
  EXPECT_EQ(sky, archive.GetTexture("SKY"));  // protected: still there
  // Deleting by name and by pointer must both leave a protected texture alone.
  archive.DeleteTexture("Sky");
  archive.DeleteTexture(sky);
  EXPECT_EQ(sky, archive.GetTexture("sky"));
  // Sky and speedo remain.
  EXPECT_EQ(2, archive.GetTextureCount());

  // In this class each request makes a new texture, even for the same name, and the archive
  // neither lists nor counts it.
  archive.SetClassForNewTextures(reTextureArchive::TextureClass_NotKept);
  qlTexture* a = archive.GetTexture("shot");
  qlTexture* b = archive.GetTexture("shot");
  EXPECT_NE(a, b);
  EXPECT_EQ(2u, archive.GetTextureDescriptions().size());
  EXPECT_EQ(2, archive.GetTextureCount());
  delete a;  // the caller's
  delete b;
}

TEST_F(TextureArchiveTest, GroupingByClassFollowsCreationOrderAndTheLimit) {
  // The files must exist because the limits below are multiples of a loaded texture's size, which
  // would be 0 without them.
  for (const char* name : {"T1", "T2", "T3", "T4"}) PutTexture(name);
  reTextureArchive archive;
  archive.SetClassForNewTextures(reTextureArchive::TextureClass_Track);
  qlTexture* t3 = archive.GetTexture("t3");  // created first
  qlTexture* t1 = archive.GetTexture("t1");
  // A car texture made between two track ones, to show that the grouping passes over it without
  // disturbing the order.
  archive.GetTextureClass("t4", reTextureArchive::TextureClass_Car);
  qlTexture* t2 = archive.GetTexture("t2");
  const int size = t1->GetMemorySize();
  ASSERT_GT(size, 0);

  const struct Case {
    int limit;
    int permanent;  // how many go to the permanent group
  } cases[] = {{0, 0}, {size - 1, 0}, {size, 1}, {2 * size, 2}, {100 * size, 3}};
  // The limit is inclusive and filled in creation order: at size - 1 nothing fits and all three
  // are paged, at exactly size t3 goes in, and at 2 * size t3 and t1 do while t2 is paged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // New groups for each limit, since textures already in a group would be skipped.
    qlTextureGroup permanent, paged;
    archive.AddTexturesToGroupByClassWithOverflow(&permanent, &paged, c.limit, reTextureArchive::TextureClass_Track);
    ASSERT_EQ(c.permanent, permanent.GetTextureCount());
    ASSERT_EQ(3 - c.permanent, paged.GetTextureCount());
    const qlTexture* order[] = {t3, t1, t2};
    for (int i = 0; i < 3; ++i) {
      const qlTextureGroup& g = i < c.permanent ? permanent : paged;
      // Read one after the other, the two groups must give the creation order. With 2 permanent, i
      // = 2 is the paged group's entry 0.
      EXPECT_EQ(order[i], g.GetTexture(i < c.permanent ? i : i - c.permanent));
    }
  }
  // Textures already in either group are not added again.
  qlTextureGroup permanent, paged;
  paged.AddTexture(t1);
  // The limit has room for all three, yet t1 stays where it was, so only t3 and t2 are added.
  archive.AddTexturesToGroupByClassWithOverflow(&permanent, &paged, 100 * size, reTextureArchive::TextureClass_Track);
  EXPECT_EQ(2, permanent.GetTextureCount());
  EXPECT_EQ(1, paged.GetTextureCount());

  qlTextureGroup cars;
  archive.AddTexturesToGroupByClass(&cars, reTextureArchive::TextureClass_Car);
  ASSERT_EQ(1, cars.GetTextureCount());
  EXPECT_EQ("T4", std::string(cars.GetTexture(0)->GetName().c_str()));
}

class ArchiveRegionTest : public TextureArchiveTest {
 protected:
  void SetUp() override {
    TextureArchiveTest::SetUp();
    device = new qlRenderDevice_PlayStation2;
    memory = new qlVideoMemoryPartition(nullptr);
    // The partition is handed to the device before a test creates any region. TearDown deletes the
    // partition first and then the device, and by then each test's archive, a local of its body,
    // is already gone.
    device->SetVideoPartition(memory);
  }
  void TearDown() override {
    delete memory;
    delete device;
    TextureArchiveTest::TearDown();
  }
  qlRenderDevice_PlayStation2* device = nullptr;
  qlVideoMemoryPartition* memory = nullptr;
};

TEST_F(ArchiveRegionTest, RegionsAreMadeOncePerSlotAndNamed) {
  reTextureArchive archive;
  qlTextureGroupRegion* region = archive.CreateTextureGroupRegion(2, 64 * 256, nullptr);
  ASSERT_NE(nullptr, region);
  EXPECT_EQ("CarTextures", std::string(region->GetName().c_str()));
  EXPECT_EQ(64 * 256, region->GetSize());
  // Asking again for a used slot returns the region already there and ignores the new size, so it
  // stays at 64 * 256 = 16384.
  EXPECT_EQ(region, archive.CreateTextureGroupRegion(2, 8 * 256, nullptr));
  EXPECT_EQ(64 * 256, region->GetSize());
  EXPECT_EQ(region, archive.GetTextureGroupRegion(2));
  EXPECT_EQ(nullptr, archive.GetTextureGroupRegion(7));

  // These are declared after the archive and so destroyed before it; the clearing below has taken
  // them out of the region by then.
  qlTextureGroup a, b;
  region->AddTextureGroup(&a);
  region->AddTextureGroup(&b);
  archive.ClearTextureGroupRegion(2);
  EXPECT_EQ(0, region->GetTextureGroupCount());
  archive.ClearTextureGroupRegion(5);  // no region there: nothing
  archive.DeleteTextureGroupRegion(2);
  EXPECT_EQ(nullptr, archive.GetTextureGroupRegion(2));
  EXPECT_STREQ("UnknownTextureRegion", reTextureArchive::GetTextureGroupRegionName(7));
}

TEST_F(ArchiveRegionTest, RegionIndexOutsideTheTableIsFatal) {
  reTextureArchive archive;
  // Slots run from 0 to 7. An empty slot such as 7 above gives null, whereas 8 and -1 lie outside
  // the table and stop the program.
  EXPECT_FATAL(archive.CreateTextureGroupRegion(8, 256, nullptr), "CreateTextureGroupRegion.*region 8");
  EXPECT_FATAL(archive.GetTextureGroupRegion(-1), "GetTextureGroupRegion.*region -1");
}

TEST_F(TextureArchiveTest, SwitchersByNameAndTheirReset) {
  reTextureArchive archive;
  // Being a local declared after the archive, this node is destroyed first. The reset further down
  // has taken the switcher off it by then.
  qlSceneNode parent;
  qlTextureGroupSwitcher* team = archive.CreateTextureGroupSwitcher("teams\\red", true);
  EXPECT_EQ("teams\\red", std::string(team->GetTextureGroup()->GetName().c_str()));
  team->SetParent(&parent, c_qlSceneNodeInsertTail);
  qlSceneNode* car = new qlSceneNode;
  car->SetParent(team, c_qlSceneNodeInsertTail);

  EXPECT_EQ(nullptr, archive.GetTextureGroupSwitcher("teams\\blue"));  // entered with no switcher
  // A failed lookup is not free of effects: it leaves an entry behind and raises the count from 1
  // to 2.
  EXPECT_EQ(2, archive.GetTextureGroupSwitcherEntryCount());
  EXPECT_EQ(team, archive.GetTextureGroupSwitcher("teams\\red"));

  // The world asks by a car model's directory.
  ASSERT_NE(nullptr, mgWorldHooks::s_isCarModelLoaded);
  EXPECT_TRUE(mgWorldHooks::s_isCarModelLoaded(zorString("teams\\red")));
  EXPECT_FALSE(mgWorldHooks::s_isCarModelLoaded(zorString("teams\\green")));

  archive.ResetTextureGroupSwitchers();  // skips the null entry
  EXPECT_EQ(nullptr, team->GetParent());
  EXPECT_EQ(nullptr, team->GetFirstChild());
  EXPECT_EQ(nullptr, car->GetParent());
  // The reset unhooks the switcher's children without deleting them, so the car has no owner left
  // and the test has to free it.
  delete car;
  // This empties the switcher table as well as the regions, so team must not be used from here on.
  archive.DeleteTextureGroupRegions();
  EXPECT_EQ(0, archive.GetTextureGroupSwitcherEntryCount());
}

TEST_F(TextureArchiveTest, DirectoryContextsAndTheDirectoryLimit) {
  reTextureArchive archive;
  archive.SetDirForModelTextures("front");
  {
    // The context is given no archive, so it works on the installed one. It sets the directory and
    // puts the former one back at the end of its scope, which means contexts have to be nested. An
    // empty string counts as a directory too and replaces the outer one.
    reTextureArchiveDirectoryContext context("teams\\red");
    EXPECT_EQ("teams\\red", std::string(archive.GetDirForModelTextures().c_str()));
    {
      reTextureArchiveDirectoryContext inner("");
      EXPECT_EQ("", std::string(archive.GetDirForModelTextures().c_str()));
    }
    EXPECT_EQ("teams\\red", std::string(archive.GetDirForModelTextures().c_str()));
  }
  EXPECT_EQ("front", std::string(archive.GetDirForModelTextures().c_str()));
  archive.SetDirForModelTextures(std::string(300, 'd').c_str());
  // Longer names are cut without an error: 300 characters come back as 255.
  EXPECT_EQ(255u, archive.GetDirForModelTextures().size());
}

TEST_F(TextureArchiveTest, DestructionDeletesTexturesAndUninstallsItself) {
  PutTexture("T1");
  // Declared outside the block because the archive is destroyed at its end and the comparison
  // comes after.
  int deletedBefore = 0;
  {
    reTextureArchive archive;
    EXPECT_EQ(&archive, reTextureArchive::s_instance);
    archive.SetProtectNewTextures(true);
    archive.GetTexture("t1");
    archive.GetTexture("missing");
    // Finds the texture made above, so the archive still holds two.
    const int size = archive.GetTexture("t1")->GetMemorySize();
    reMemoryProfile profile;
    profile.BeginProfile("textures");
    // The profile's total equals the size of t1 alone, since the texture without a file adds
    // nothing.
    EXPECT_EQ(size, profile.m_textureMemory);
    // Taken as the last step before the archive goes, so the two further deletions are the
    // destructor's own: t1 and the texture that never loaded.
    deletedBefore = int(notify.deleted.size());
  }
  EXPECT_EQ(nullptr, reTextureArchive::s_instance);
  EXPECT_EQ(nullptr, mgWorldHooks::s_isCarModelLoaded);
  EXPECT_EQ(deletedBefore + 2, int(notify.deleted.size()));  // protection ends with the archive
  EXPECT_EQ(0, notify.live);
}

}  // namespace
