// The model archive: descriptions, sources read once and cloned, merged
// level-of-detail models (with a gap), clone-mapped models, records.
#include <gtest/gtest.h>

#include <string>

#include "foundation/BQ_ZipWriter.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/scene/QL_InformationNode.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/RE_LODSwitcher.h"
#include "racerender/RE_ModelCloneMap.h"
#include "tests/racerender/race_files_fixture.h"
#include "z8_restore.h"

namespace {

// Small box cars are built as scene trees, written to bytes by Level, zipped by PutCar and placed
// among the race files, where an archive loads them by description. The tests then look at three
// things: how many files were read, which models the archive has recorded, and whether the tree
// handed out is a clone or the recorded source. Options in the description decide between these
// outcomes. The node factory and name registry must be running before any tree is built, and the
// tests delete their trees before TearDown shuts both down.
class ModelArchiveTest : public RaceFilesTest {
 protected:
  void SetUp() override {
    RaceFilesTest::SetUp();
    // Noted before a test can change them: an archive makes itself s_instance, Load turns direct
    // normals on, and one test points the clone maps at a local object.
    restore(g_qlVertexSetUseDirectNormals)(reModelArchive::s_instance)(reModelCloneMapDatabase::s_instance);
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    qlSceneNodeSerialisationState::fatalErrorOnUnknownNodeTypes = false;
  }
  void TearDown() override {
    // Shut down in the reverse of the order in SetUp, with the base fixture last.
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
    RaceFilesTest::TearDown();
  }
  // One level of a box car: a body of bodyElements elements with a wheel under it.
  static std::string Level(const char* name, int bodyElements) {
    qlSceneNode root;
    root.SetName(name);
    qlMeshSurface* body = new qlMeshSurface;
    body->SetName("Carbody");
    for (int i = 0; i < bodyElements; ++i) body->AppendElement(qlMaterialDefault, nullptr);
    // The body has to be the root's first child, because Body looks for it there.
    body->SetParent(&root, c_qlSceneNodeInsertTail);
    qlMeshSurface* wheel = new qlMeshSurface;
    wheel->SetName("FLWhl");
    wheel->AppendElement(qlMaterialDefault, nullptr);
    wheel->SetParent(body, c_qlSceneNodeInsertTail);
    // Starts false, so the check passes only if the writer reports success. It is an EXPECT
    // because gtest's ASSERT macros can't be used in a function that returns a value.
    bool ok = false;
    const std::string bytes = qlSceneFileWrite(root, true, &ok);
    EXPECT_TRUE(ok);
    return bytes;
  }
  // cars/<name>.zip holding the listed levels (3, 2 and 1 body elements).
  void PutCar(const char* name, std::initializer_list<int> levels) {
    bqZipWriter zip;
    for (int level : levels) {
      char member[64];
      // Level 0 of Box becomes Box00.qbin with 3 body elements, level 1 has 2 and level 2 has 1.
      // Levels not listed are simply absent from the zip, which is how a gap is made.
      std::snprintf(member, sizeof member, "%s%02d.qbin", name, level);
      const std::string bytes = Level(member, 3 - level);
      zip.AddFile(member, bytes.data(), bytes.size());
    }
    Put(std::string("Z8_DEMO/cars/") + name + ".zip", zip.Finish());
  }
  static qlMeshSurface* Body(qlSceneNode* root) { return qlMeshSurfaceUtil::DynamicCastToMeshSurface(root->GetFirstChild()); }
  // Null when the body has no element behaviour or one of another type, so tests check the result
  // before using it.
  static reMeshDetailElementBehaviour* Detail(qlSceneNode* root) {
    return dynamic_cast<reMeshDetailElementBehaviour*>(Body(root)->GetElementBehaviour());
  }
  z8Restore restore;
};

TEST_F(ModelArchiveTest, DescriptionsMatchIgnoringCaseAndSlashes) {
  // 0xA0 is 0x80 and 0x20 together. The first case also differs in its last argument, 3 against 7,
  // and is still equal, so that number takes no part in the comparison; the one before it does, as
  // 3 against 1 shows.
  const reModelDescription a("TestCar", "TestCar", "cars\\TestCar", 0xA0, 1, 7);
  struct Case {
    reModelDescription other;
    bool equal;
  } cases[] = {
      {reModelDescription("testcar", "TESTCAR", "CARS//testcar", 0xA0, 1, 3), true},
      {reModelDescription("TestCar", "TestCar", "cars/TestCar", 0x20, 1, 7), true},   // 0x80 is not compared
      {reModelDescription("TestCar", "TestCar", "cars/TestCar", 0x80, 1, 7), false},  // 0x20 is
      {reModelDescription("TestCar", "TestCar", "cars/TestCar", 0xA0, 3, 7), false},
      {reModelDescription("TestCar", "TestCar", "cars/Other", 0xA0, 1, 7), false},
  };
  for (const Case& c : cases) EXPECT_EQ(a == c.other, c.equal) << c.other.m_directory.c_str();
  // Backslashes turn into slashes, runs of them shrink to one, and the closing one is kept.
  EXPECT_EQ(std::string(StandardiseDirectoryName("a\\\\b//c\\").c_str()), "a/b/c/");
}

TEST_F(ModelArchiveTest, MergedCarIsReadOnceAndHandedOutAsSeparateClones) {
  PutCar("Box", {0, 1, 2});
  gxModelArchive archive;
  EXPECT_EQ(reModelArchive::s_instance, &archive);
  const reModelDescription d("Box", "Box", "cars", 0xA0, 1, 3);
  // Cleared first, so that finding it true afterwards can only be the work of Load.
  g_qlVertexSetUseDirectNormals = false;
  qlSceneNode* first = archive.Load(d);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(g_qlVertexSetUseDirectNormals);
  // One file for each of the three levels.
  EXPECT_EQ(archive.GetFilesRead(), 3);
  qlSceneNode* second = archive.Load(d);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(archive.GetFilesRead(), 3);  // cloned from the recorded source
  EXPECT_NE(first, second);
  ASSERT_EQ(archive.GetModelCount(), 1);
  // The recorded source is a tree of its own, so callers can delete their clones without harming
  // later loads.
  EXPECT_NE(archive.GetModel(0).source, first);
  // Every copy has its own detail runs: 3 + 2 + 1 body elements.
  ASSERT_EQ(Body(first)->GetElementCount(), 6);
  ASSERT_NE(Detail(first), nullptr);
  ASSERT_NE(Detail(second), nullptr);
  EXPECT_NE(Detail(first), Detail(second));
  int from = 0, to = 0;
  // Elements 0-2 belong to level 0, 3-4 to level 1 and 5 alone to level 2. Both ends are
  // inclusive, so a run of one has equal ends.
  ASSERT_TRUE(Detail(second)->GetDetailElementRange(2, &from, &to));
  EXPECT_EQ(from, 5);
  EXPECT_EQ(to, 5);
  delete first;
  delete second;
  archive.DeleteSource(d);
  EXPECT_EQ(archive.GetModelCount(), 0);
}

TEST_F(ModelArchiveTest, MergedModelWithAMiddlePartMissingStopsAtTheGap) {
  PutCar("Gap", {0, 2});
  gxModelArchive archive;
  // Three levels are asked for, but the zip holds only Gap00 and Gap02; merging level 2 as well
  // would have made 4 elements.
  qlSceneNode* car = archive.Load(reModelDescription("Gap", "Gap", "cars", 0xA0, 1, 3));
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(Body(car)->GetElementCount(), 3);  // level 2 left out with level 1
  ASSERT_NE(Detail(car), nullptr);
  EXPECT_EQ(Detail(car)->GetLevelCount(), 1);
  delete car;
}

TEST_F(ModelArchiveTest, CachedOnlyAndDoNotKeep) {
  PutCar("Box", {0});
  gxModelArchive archive;
  // 0x84 adds 0x04 to 0x80: only a model already recorded may be handed out. The zip is there, yet
  // the result is null and no file is opened.
  EXPECT_EQ(archive.Load(reModelDescription("Box", "Box", "cars", 0x84, 0, 1)), nullptr);
  EXPECT_EQ(archive.GetFilesRead(), 0);
  // With 0x02 the model is loaded but not recorded, so the second load has to read the file again
  // and the count reaches 2.
  const reModelDescription once("Box", "Box", "cars", 0x82, 0, 1);
  qlSceneNode* a = archive.Load(once);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(archive.GetModelCount(), 0);
  qlSceneNode* b = archive.Load(once);
  EXPECT_EQ(archive.GetFilesRead(), 2);
  delete a;
  delete b;
}

TEST_F(ModelArchiveTest, ShareHandsOutTheSourceAndDeleteSourceLeavesItAlone) {
  PutCar("Box", {0});
  gxModelArchive archive;
  // 0x08 makes Load return the source itself instead of a clone. The record is then marked as not
  // owned, which leaves the caller to delete the tree.
  const reModelDescription shared("Box", "Box", "cars", 0x88, 0, 1);
  qlSceneNode* tree = archive.Load(shared);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(archive.GetModelCount(), 1);
  EXPECT_EQ(archive.GetModel(0).source, tree);
  EXPECT_EQ(archive.GetModel(0).type, reModelArchive::ModelType_NotOwned);
  archive.DeleteSource(shared);
  EXPECT_EQ(archive.GetModelCount(), 0);
  // Reading a child's name after DeleteSource shows that only the record went, not the tree.
  EXPECT_STREQ(tree->GetFirstChild()->GetName(), "Carbody");  // still ours
  delete tree;
}

TEST_F(ModelArchiveTest, CloneMappedModelLoadsItsSourceOnce) {
  PutCar("Box", {0});
  reModelCloneMapDatabase maps;
  // Has to be set before Load, which finds the map through this pointer. There is no zip for Blue,
  // so the model can only come from Box.
  reModelCloneMapDatabase::s_instance = &maps;
  maps.AddCloneMap("Blue", reModelCloneMapDatabase::NormalisePath("cars"), "Box", "cars", "Box", maps.AddTransform());
  gxModelArchive archive;
  qlSceneNode* blue = archive.Load(reModelDescription("Blue", "Blue", "cars", 0x80, 0, 1));
  ASSERT_NE(blue, nullptr);
  ASSERT_EQ(archive.GetModelCount(), 2);
  // The source is recorded ahead of the model mapped to it, so Box is at 0 and Blue at 1.
  EXPECT_EQ(std::string(archive.GetModel(0).description.m_modelName.c_str()), "Box");
  EXPECT_EQ(std::string(archive.GetModel(1).description.m_modelName.c_str()), "Blue");
  EXPECT_EQ(archive.GetModel(1).type, reModelArchive::ModelType_NotOwned);
  qlSceneNode* again = archive.Load(reModelDescription("Blue", "Blue", "cars", 0x80, 0, 1));
  // Still 1 after two loads of Blue: the second is served from what is recorded.
  EXPECT_EQ(archive.GetFilesRead(), 1);
  delete again;
  delete blue;
}

// A stripped information-node root hands back its child as a root of its
// own: placing it elsewhere (or deleting it) must not reach the freed root.
TEST_F(ModelArchiveTest, AStrippedRootLeavesItsChildFreeToBePlaced) {
  // The using declaration makes StripRoot reachable from the test, which calls it without an
  // archive object.
  struct Stripper : gxModelArchive {
    using reModelArchive::StripRoot;
  };
  qlInformationNode* root = new qlInformationNode;
  qlSceneNode* body = new qlSceneNode;
  body->SetName("Carbody");
  body->SetParent(root, c_qlSceneNodeInsertTail);
  qlSceneNode* got = Stripper::StripRoot(root, reModelDescription("Box", "Box", "cars", 0x80000, 0, 1));
  ASSERT_EQ(got, body);
  // With the parent cleared, the SetParent below has no old parent to unlink from. The test
  // doesn't delete root, since StripRoot has already disposed of it.
  EXPECT_EQ(body->GetParent(), nullptr);
  qlSceneNode* holder = new qlSceneNode;
  body->SetParent(holder, c_qlSceneNodeInsertTail);
  EXPECT_EQ(holder->GetFirstChild(), body);
  EXPECT_EQ(body->GetParent(), holder);
  delete holder;
}

TEST_F(ModelArchiveTest, MergedModelWithoutItsZipIsFatal) {
  gxModelArchive archive;
  // No car was put in place, so opening the zip is what fails. The message names the directory and
  // model without the .zip ending.
  EXPECT_FATAL(archive.Load(reModelDescription("Nope", "Nope", "cars", 0xA0, 1, 2)),
               "Failed to open zip archive <cars/Nope>");
}

}  // namespace
