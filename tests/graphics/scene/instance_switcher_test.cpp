/*
 * Builds small scene trees, culls them into a display list that records what it receives, and
 * checks the queued nodes, their order and their matrices. CullingTest supplies the camera,
 * viewport, list and prototype archive, and InstanceTest adds helpers that build prototype trees
 * and instances of them. The switcher tests follow a render counter that a cull resets and renders
 * advance, while the instance tests follow a reference count shared by the archive and the
 * instances. Culling goes through global traversal state, which must be set before root.Cull() and
 * taken down afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_SceneNodeInstance.h"
#include "graphics/scene/QL_ScenePartition.h"
#include "graphics/scene/QL_Viewport.h"
#include "scene_test_util.h"
#include "tests/z8_fatal.h"

namespace {

// Records what a cull adds and replays it in the same order. A node added twice stays as two
// entries, which the switcher test relies on. The pointers are not owned, so the culled tree has
// to outlive any use of the list.
class QueueList : public qlDisplayList {
 public:
  void Clear() override { nodes.clear(); }
  void Add(qlSceneNode& node, const mlMatrix3x4& m, uint32_t) override {
    nodes.push_back(&node);
    matrices.push_back(m);
  }
  void Render() override {
    for (qlSceneNode* n : nodes) n->Render();
  }
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return static_cast<int>(nodes.size()); }
  std::vector<qlSceneNode*> nodes;
  std::vector<mlMatrix3x4> matrices;
};

// With a parent, the node is appended as its last child and is deleted along with it. With a null
// parent the caller keeps ownership.
qlSceneNode* Shown(qlSceneNode* parent, const char* name, const mlVector3D& at) {
  qlSceneNode* n = new qlSceneNode;
  n->SetName(name);
  n->AddAttributes(qlSceneNodeAttribute_Visible);
  n->SetPosition(at);
  n->SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 1.0f));
  if (parent) n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

// Culls in camera space (z forward) into one list.
class CullingTest : public FileSceneTest {
 protected:
  void SetUp() override {
    FileSceneTest::SetUp();
    camera.SetClipRange(1.0f, 1000.0f);
    viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
    archive = new qlPrototypeArchive;
  }
  void TearDown() override {
    delete archive;
    FileSceneTest::TearDown();
  }
  // Runs one complete cull of a tree. The info object carries the list, viewport and camera, and
  // the nodes reach it through a static pointer rather than an argument, so it has to be installed
  // before root.Cull().
  void Cull(qlSceneNode& root) {
    qlDisplayList* lists[1] = {&list};
    qlSceneTraversalInfo info(lists, 1, viewport, 2u, 2u, camera);
    info.PushMatrix();
    qlSceneTraversalInfo::SetTraversalInfo(info);
    // This counter is global and would carry a value left by an earlier cull into this one, so
    // each run starts from zero.
    qlCullTraversalInternal::g_allInView = 0;
    list.Clear();
    root.Cull();
    // The info object lives on this stack frame, so the static pointer would dangle once the
    // function returns.
    qlSceneTraversalInfo::s_current_traversal_info = nullptr;
  }
  qlCamera camera;
  qlViewport viewport;
  QueueList list;
  qlPrototypeArchive* archive = nullptr;
};

// ---------------------------------------------------------------- state switcher

class RecordingSwitcher : public qlSceneStateSwitcher {
 public:
  void PreRenderTree() override { log->push_back("pre"); }
  void PostRenderTree() override { log->push_back("post"); }
  // Must be set before the first render, because both hooks dereference it without a check.
  std::vector<std::string>* log = nullptr;
};

class RecordingNode : public qlSceneNode {
 public:
  void Render() override { log->push_back(GetName()); }
  std::vector<std::string>* log = nullptr;
};

// The cull queues the switcher twice, once on each side of its subtree, and the same Render() call
// has to act as the opening on the first visit and as the closing on the second. The render
// counter tells them apart: it goes from -1 to 0 at the cull, an even value runs the pre hook and
// an odd one the post hook.
TEST_F(CullingTest, SwitcherBracketsItsSubtreeInItsList) {
  std::vector<std::string> log;
  qlSceneNode root;
  RecordingSwitcher* s = new RecordingSwitcher;
  s->log = &log;
  s->SetParent(&root, 0);
  RecordingNode* inside = new RecordingNode;
  inside->log = &log;
  inside->SetName("inside");
  inside->AddAttributes(qlSceneNodeAttribute_Visible);
  inside->SetPosition(mlVector3D(0.0f, 0.0f, 50.0f));
  inside->SetParent(s, 0);
  EXPECT_EQ(-1, s->GetRenderCounter());
  EXPECT_TRUE(s->HasAttributes(qlSceneNodeAttribute_Visible));

  Cull(root);
  ASSERT_EQ(3u, list.nodes.size());
  EXPECT_EQ(s, list.nodes[0]);
  EXPECT_EQ(inside, list.nodes[1]);
  EXPECT_EQ(s, list.nodes[2]);
  EXPECT_EQ(0, s->GetRenderCounter());
  list.Render();
  EXPECT_EQ((std::vector<std::string>{"pre", "inside", "post"}), log);

  // A second cull starts the bracket again even after an odd number of renders.
  s->Render();
  // The counter has seen two renders from the list and one direct one, so it stands at an odd 3.
  // Unless the cull set it back to 0, the next replay would begin with "post".
  Cull(root);
  log.clear();
  list.Render();
  EXPECT_EQ((std::vector<std::string>{"pre", "inside", "post"}), log);
}

TEST_F(CullingTest, SwitcherFilteredOutIsNotQueuedAtAll) {
  qlSceneNode root;
  RecordingSwitcher* s = new RecordingSwitcher;
  s->SetParent(&root, 0);
  // Taking this attribute from the switcher cuts off the whole branch. The child is visible and in
  // front of the camera, yet neither it nor the two bracket entries reach the list.
  s->RemoveAttributes(qlSceneNodeAttribute_VisibleTree);
  Shown(s, "inside", mlVector3D(0.0f, 0.0f, 50.0f));
  Cull(root);
  EXPECT_TRUE(list.nodes.empty());
}

// Before any cull the counter is -1, which counts as even.
TEST(StateSwitcher, RenderWithoutCullStartsWithPre) {
  std::vector<std::string> log;
  RecordingSwitcher s;
  s.log = &log;
  s.Render();
  s.Render();
  s.Render();
  // The counter steps through -1, 0 and 1 as the three renders begin: even, even, odd. Hence "pre"
  // comes twice before the first "post".
  EXPECT_EQ((std::vector<std::string>{"pre", "pre", "post"}), log);
}

// ---------------------------------------------------------------- instances

class InstanceTest : public CullingTest {
 protected:
  // A prototype tree "tree" with one visible part at local (0, 0, 0).
  static qlSceneNode* PrototypeTree() {
    qlSceneNode* root = new qlSceneNode;
    root->SetName("tree");
    qlSceneNode* part = Shown(root, "part", mlVector3D(0.0f, 0.0f, 0.0f));
    // Replaces the radius of 1 set by Shown(); the optimiser test expects this 2 to come through
    // in the instance's volume.
    part->SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 2.0f));
    return root;
  }
  void WritePrototypeFile(const std::string& path) {
    // The tree is deleted once it is written, so a later load can take it only from the file.
    qlSceneNode* tree = PrototypeTree();
    WriteFile(path, WriteBinary(*tree));
    delete tree;
  }
  // Initialise() takes a reference on the prototype, and deleting the instance gives it back. The
  // result has no parent yet, so the caller must attach or delete it.
  static qlSceneNodeInstance* NewInstance(qlSceneNodePrototype* p, const char* name, const mlVector3D& at) {
    qlSceneNodeInstance* i = new qlSceneNodeInstance;
    i->SetName(name);
    i->SetPosition(at);
    i->Initialise(p);
    return i;
  }
};

// Works in two phases: write a scene whose instances name a prototype, then load it with a fresh
// archive that has to find the prototype file by itself.
TEST_F(InstanceTest, SceneFileInstancesShareOnePrototypeFromTheirDirectory) {
  // mkdir creates one level at a time, so the outer directory has to come first.
  mkdir((m_root + "/Z8_DEMO/tracks").c_str(), 0755);
  mkdir((m_root + "/Z8_DEMO/tracks/a").c_str(), 0755);
  WritePrototypeFile("tracks/a/proto_tree.qbin");
  {
    // The scene file, written through instances of a prototype held in memory.
    qlSceneNodePrototype* p = archive->CreatePrototype(PrototypeTree());
    p->SetName("proto_tree");
    qlSceneNode root;
    root.SetName("forest");
    NewInstance(p, "first", mlVector3D(0.0f, 0.0f, 50.0f))->SetParent(&root, c_qlSceneNodeInsertTail);
    NewInstance(p, "second", mlVector3D(0.0f, 0.0f, 80.0f))->SetParent(&root, c_qlSceneNodeInsertTail);
    const std::string text = WriteText(root);
    EXPECT_NE(std::string::npos, text.find("Prototype\t")) << text;
    WriteFile("tracks/a/forest.qtxt", text);
  }
  // Starting again with an empty archive removes the prototype held in memory, so the load below
  // has to read proto_tree.qbin.
  delete archive;
  archive = new qlPrototypeArchive;

  qlSceneNode* scene = qlSceneManager::LoadSceneNode("tracks/a/forest", qlSceneFileFormat_Text);
  ASSERT_NE(nullptr, scene);
  ASSERT_EQ(1, archive->GetPrototypeCount());
  // Through a const pointer just the const overloads can be called, and the literal 0 is taken as
  // an index.
  qlSceneNodePrototype* p = static_cast<const qlPrototypeArchive*>(archive)->GetPrototype(0);
  EXPECT_EQ("tracks/a//proto_tree", p->GetName());
  // One reference belongs to the archive and one to each of the two instances.
  EXPECT_EQ(3, p->m_referenceCount);
  auto* first = dynamic_cast<qlSceneNodeInstance*>(scene->FindNode("first"));
  auto* second = dynamic_cast<qlSceneNodeInstance*>(scene->FindNode("second"));
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(p, first->GetPrototype());
  EXPECT_EQ(p, second->GetPrototype());
  // Deleting the scene deletes both instances, which takes the count from 3 to 1. The archive's
  // own reference keeps p valid for the check that follows.
  delete scene;
  EXPECT_EQ(1, p->m_referenceCount);
}

TEST_F(InstanceTest, MissingPrototypeIsFatal) {
  mkdir((m_root + "/Z8_DEMO/tracks").c_str(), 0755);
  {
    qlSceneNodePrototype* p = archive->CreatePrototype(PrototypeTree());
    p->SetName("proto_gone");
    qlSceneNode root;
    NewInstance(p, "lost", mlVector3D(0.0f, 0.0f, 0.0f))->SetParent(&root, 0);
    WriteFile("tracks/lost.qtxt", WriteText(root));
  }
  // Without this swap the prototype in memory could satisfy the load; no file was written for it.
  delete archive;
  archive = new qlPrototypeArchive;
  EXPECT_FATAL(qlSceneManager::LoadSceneNode("tracks/lost", qlSceneFileFormat_Text),
               "Failed to load prototype tracks//proto_gone");
}

TEST_F(InstanceTest, VisibleInstanceQueuesThePrototypeNeverItself) {
  qlSceneNodePrototype* p = archive->CreatePrototype(PrototypeTree());
  qlSceneNode* part = p->GetSceneNode()->FindNode("part");
  qlSceneNode root;
  qlSceneNodeInstance* near = NewInstance(p, "near", mlVector3D(3.0f, 0.0f, 50.0f));
  near->SetParent(&root, c_qlSceneNodeInsertTail);
  near->SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 2.0f));
  qlSceneNode* own = Shown(near, "own child", mlVector3D(0.0f, 1.0f, 0.0f));
  // The sphere of radius 2 around z = -50 ends at z = -48, well short of the near clip distance of
  // 1, so this instance is culled.
  qlSceneNodeInstance* behind = NewInstance(p, "behind", mlVector3D(0.0f, 0.0f, -50.0f));
  behind->SetParent(&root, c_qlSceneNodeInsertTail);
  behind->SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 2.0f));

  Cull(root);
  ASSERT_EQ(2u, list.nodes.size());
  // The list holds the prototype's own node, not a copy, so instances of one prototype differ in
  // the matrix queued with it.
  EXPECT_EQ(part, list.nodes[0]);  // once, for the instance in view
  EXPECT_EQ(own, list.nodes[1]);
  // The prototype's part sits at the instance's place.
  const mlVector3D at = list.matrices[0].TransformPoint(mlVector3D(0.0f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(3.0f, at.x);
  EXPECT_FLOAT_EQ(50.0f, at.z);
}

TEST_F(InstanceTest, ClonesHoldTheirOwnReference) {
  qlSceneNodePrototype* p = archive->CreatePrototype(PrototypeTree());
  qlSceneNode root;
  qlSceneNodeInstance* original = NewInstance(p, "original", mlVector3D(0.0f, 0.0f, 0.0f));
  original->SetParent(&root, 0);
  EXPECT_EQ(2, p->m_referenceCount);
  // The count goes from 2, for the archive and the original, to 3. Deleting the clone must return
  // exactly the reference it took.
  qlSceneNode* clone = original->Clone();
  auto* cloned = dynamic_cast<qlSceneNodeInstance*>(clone);
  ASSERT_NE(nullptr, cloned);
  EXPECT_EQ(p, cloned->GetPrototype());
  EXPECT_EQ(3, p->m_referenceCount);
  delete clone;
  EXPECT_EQ(2, p->m_referenceCount);
}

TEST_F(InstanceTest, OptimisingTakesThePrototypeVolumeAndNeverBakesTheInstance) {
  qlSceneNodePrototype* p = archive->CreatePrototype(PrototypeTree());
  // An offset on the prototype's root has to show up in the instance's volume, since that volume
  // is expressed in the instance's own space.
  p->GetSceneNode()->SetPosition(mlVector3D(10.0f, 0.0f, 0.0f));
  qlSceneNodeInstance shown;
  shown.SetPosition(mlVector3D(0.0f, 5.0f, 0.0f));
  shown.Initialise(p);
  qlSceneOptimiserInfo info;
  info.flags = qlSceneOptimiserFlag_UpdateBoundingVolumeTree | qlSceneOptimiserFlag_BakeTransform;
  shown.Optimise(info);
  // Baking is requested, but the instance keeps its y = 5. Its volume is centred at x = 10 from
  // the prototype's root, with the radius of 2 from the part.
  EXPECT_FLOAT_EQ(5.0f, shown.GetPosition().y);
  ASSERT_TRUE(shown.GetBoundingVolume().IsSphere());
  EXPECT_FLOAT_EQ(10.0f, shown.GetBoundingVolume().GetSphereCentre().x);
  EXPECT_NEAR(2.0f, shown.GetBoundingVolume().GetSphereRadius(), 0.05f);  // with the optimiser's margins

  // Initialise() is not called, so there is no prototype to take a volume from, and the optimiser
  // leaves a unit sphere at the origin.
  qlSceneNodeInstance empty;
  empty.Optimise(info);
  ASSERT_TRUE(empty.GetBoundingVolume().IsSphere());
  EXPECT_EQ(1.0f, empty.GetBoundingVolume().GetSphereRadius());
  EXPECT_EQ(0.0f, empty.GetBoundingVolume().GetSphereCentre().x);
}

}  // namespace
