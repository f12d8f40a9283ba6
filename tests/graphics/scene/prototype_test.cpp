/*
 * Checks how the prototype archive finds, loads, shares, renames and forgets prototypes. Each test
 * writes small scene files under the test root or hands over a node, then asks the archive for
 * prototypes by name or index. Immediate loading returns a filled prototype, while deferred
 * loading returns a placeholder that LoadDeferredPrototypes() fills later. The archive holds one
 * reference to each prototype, and users add their own on top.
 */
#include <gtest/gtest.h>

#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_System.h"
#include "scene_test_util.h"

namespace {

class PrototypeTest : public FileSceneTest {
 protected:
  void SetUp() override {
    FileSceneTest::SetUp();
    // The new archive becomes the one that qlPrototypeArchive::GetInstance() returns, so it has to
    // be deleted before the next test makes its own.
    archive = new qlPrototypeArchive;
  }
  void TearDown() override {
    delete archive;
    FileSceneTest::TearDown();
  }
  // A prototype file whose root is named after the form it was written in.
  void WritePrototype(const std::string& name, bool binary, const char* rootName) {
    qlSceneNode root;
    root.SetName(rootName);
    // Allocated on the heap because root deletes its children when it goes out of scope.
    qlSceneNode* child = new qlSceneNode;
    child->SetName("part");
    child->SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 1.0f));
    child->SetParent(&root, 0);
    WriteFile(name + (binary ? ".qbin" : ".qtxt"), binary ? WriteBinary(root) : WriteText(root));
  }
  qlPrototypeArchive* archive = nullptr;
};

TEST_F(PrototypeTest, LoadedOnceAndSharedByInstances) {
  WritePrototype("proto_tree", true, "tree");
  ASSERT_EQ(archive, qlPrototypeArchive::GetInstance());
  qlSceneNodePrototype* p = archive->GetPrototype(zorString("proto_tree"));
  ASSERT_NE(nullptr, p);
  ASSERT_NE(nullptr, p->GetSceneNode());
  EXPECT_STREQ("tree", p->GetSceneNode()->GetName());
  EXPECT_EQ("proto_tree", p->GetName());
  EXPECT_EQ(1, p->m_referenceCount);  // the archive's

  // Two instances take one reference each; a second request neither reloads nor adds one.
  p->AddReference();
  p->AddReference();
  // With the file gone, a second load could not succeed, so getting the same pointer back shows
  // that the request was met from memory.
  std::remove((m_root + "/Z8_DEMO/proto_tree.qbin").c_str());
  EXPECT_EQ(p, archive->GetPrototype(zorString("proto_tree")));
  EXPECT_EQ(3, p->m_referenceCount);
  EXPECT_EQ(1, archive->GetPrototypeCount());
  // Release() returns the count that remains: 3 falls to 2, then to 1, which is the archive's own
  // reference.
  EXPECT_EQ(2, p->Release());
  EXPECT_EQ(1, p->Release());
}

TEST_F(PrototypeTest, BinaryFileWinsOverText) {
  WritePrototype("proto_a", true, "binary");
  WritePrototype("proto_a", false, "text");
  WritePrototype("proto_b", false, "text");
  EXPECT_STREQ("binary", archive->GetPrototype(zorString("proto_a"))->GetSceneNode()->GetName());
  EXPECT_STREQ("text", archive->GetPrototype(zorString("proto_b"))->GetSceneNode()->GetName());
  // A failed lookup returns null and leaves no entry behind, which is why index 2 is still empty
  // below.
  EXPECT_EQ(nullptr, archive->GetPrototype(zorString("proto_missing")));
  EXPECT_EQ("proto_a", static_cast<const qlPrototypeArchive*>(archive)->GetPrototype(0)->GetName());
  EXPECT_EQ("proto_b", archive->GetPrototype(1)->GetName());
  EXPECT_EQ(nullptr, archive->GetPrototype(2));
}

// The name is registered at the first request, so a second one finds the same placeholder. Loading
// fills that object in place instead of replacing it, and pointers handed out earlier stay good.
TEST_F(PrototypeTest, DeferredLoadingQueuesOnePlaceholderPerName) {
  WritePrototype("proto_sign", true, "sign");
  archive->SetLoadingMode(qlPrototypeLoadingMode_Deferred);
  qlSceneNodePrototype* first = archive->GetPrototype(zorString("proto_sign"));
  qlSceneNodePrototype* second = archive->GetPrototype(zorString("proto_sign"));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(nullptr, first->GetSceneNode());
  archive->LoadDeferredPrototypes();
  EXPECT_EQ(qlPrototypeLoadingMode_Deferred, archive->GetLoadingMode());  // restored
  ASSERT_NE(nullptr, first->GetSceneNode());  // instances holding the placeholder see the tree
  EXPECT_STREQ("sign", first->GetSceneNode()->GetName());
  EXPECT_EQ(first, archive->FindPrototype(zorString("proto_sign")));
  EXPECT_EQ(1, archive->GetPrototypeCount());
}

TEST_F(PrototypeTest, UnloadingForgetsQueuedPlaceholders) {
  // A placeholder deleted by unloading must not be loaded into later.
  WritePrototype("proto_flag", true, "flag");
  archive->SetLoadingMode(qlPrototypeLoadingMode_Deferred);
  ASSERT_NE(nullptr, archive->GetPrototype(zorString("proto_flag")));
  // Empties the archive and its queue together, so the deferred load that follows has nothing to
  // do, although proto_flag.qbin is still on disk.
  archive->UnloadPrototypes();
  archive->LoadDeferredPrototypes();
  EXPECT_EQ(0, archive->GetPrototypeCount());
  EXPECT_EQ(nullptr, archive->FindPrototype(zorString("proto_flag")));
}

TEST_F(PrototypeTest, CreatedPrototypesAndUnloading) {
  qlSceneNode* node = new qlSceneNode;
  node->SetName("made");
  qlSceneNodePrototype* made = archive->CreatePrototype(node);
  EXPECT_EQ("made", made->GetName());
  EXPECT_EQ(made, archive->FindPrototype(zorString("made")));
  made->AddReference();  // an instance still shows it
  WritePrototype("proto_x", false, "x");
  archive->GetPrototype(zorString("proto_x"));
  EXPECT_EQ(2, archive->GetPrototypeCount());
  // The extra reference on the created prototype does not hold its place in the archive: the count
  // drops from 2 to 0.
  archive->UnloadPrototypes();
  EXPECT_EQ(0, archive->GetPrototypeCount());
}

// Entries are looked up by name, and the new prototype passes through a name that is already
// taken. Its renaming must remove an entry only if that entry is its own, or the loaded prototype
// could no longer be found.
TEST_F(PrototypeTest, RenamingDoesNotDropAnotherPrototypesEntry) {
  WritePrototype("proto_wheel", true, "wheel");
  qlSceneNodePrototype* loaded = archive->GetPrototype(zorString("proto_wheel"));
  qlSceneNode* node = new qlSceneNode;
  node->SetName("wheel");  // a new prototype starts as "proto_wheel" before it is renamed
  qlSceneNodePrototype* made = archive->CreatePrototype(node);
  EXPECT_EQ(loaded, archive->FindPrototype(zorString("proto_wheel")));
  EXPECT_EQ(made, archive->FindPrototype(zorString("wheel")));
}

TEST_F(PrototypeTest, DeviceConnectionCreatesAndDeletesTheArchive) {
  // The fixture's archive has to go first, so that the instance seen below can come only from the
  // device connection. Clearing the pointer turns the delete in TearDown() into a no-op.
  delete archive;
  archive = nullptr;
  qlSystem::ConnectRenderDevice(nullptr);
  EXPECT_NE(nullptr, qlPrototypeArchive::GetInstance());
  qlSystem::DisconnectRenderDevice(nullptr);
  EXPECT_EQ(nullptr, qlPrototypeArchive::GetInstance());
}

}  // namespace
