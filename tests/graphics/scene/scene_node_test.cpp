/*
 * Checks the scene node itself: child order, depth, ownership, names, transforms, cloning,
 * optimising and updating. Trees are built on a stack root with heap children, so the root's
 * destructor frees what is still attached, and a test deletes by hand what it has detached. Many
 * checks read results back through the sibling links or the pre-order walk, so a break in linking
 * shows up in several tests. Errors that end the process are run as death tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "scene_test_util.h"

namespace {

class SceneNodeTest : public SceneTest {};

// Follows the sibling links from the first child, so the result shows the real list order and not
// a stored index.
std::vector<std::string> ChildNames(const qlSceneNode& parent) {
  std::vector<std::string> names;
  for (const qlSceneNode* c = parent.GetFirstChild(); c; c = c->GetNextSibling()) names.push_back(c->GetName());
  return names;
}

// With a parent, the node is appended and the parent owns it, which is why many callers ignore the
// result. Without one, the caller must attach or delete it. A null name is accepted and leaves the
// node unnamed.
qlSceneNode* Named(const char* name, qlSceneNode* parent = nullptr) {
  qlSceneNode* n = new qlSceneNode;
  n->SetName(name);
  if (parent) n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

TEST_F(SceneNodeTest, NewNodeDefaults) {
  qlSceneNode n;
  EXPECT_EQ(0xF2u, n.GetAttributes());
  // No transform is stored for a node at the identity, so code that reads this pointer must expect
  // null.
  EXPECT_EQ(nullptr, n.GetLocalToParentTransformPointer());
  // The tree volume starts infinite and the node's own volume starts at zero; optimising replaces
  // the former with a sphere that encloses the subtree.
  EXPECT_TRUE(n.GetBoundingVolumeTree().IsInfinite());
  EXPECT_TRUE(n.GetBoundingVolume().IsZero());
  EXPECT_STREQ("", n.GetName());
  EXPECT_FALSE(n.HasName());
  EXPECT_EQ(0, n.GetDepth());
  EXPECT_EQ(0, n.GetDisplayListIndex());
  EXPECT_EQ(nullptr, n.GetScene());
}

TEST_F(SceneNodeTest, SetParentInsertsAtHeadTailAndAfterAnIndex) {
  qlSceneNode root;
  Named("a", &root);
  Named("b", &root);
  Named("c", &root);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), ChildNames(root));

  qlSceneNode* head = Named("head");
  head->SetParent(&root, 0);
  qlSceneNode* second = Named("afterSecond");
  // A position counts the children that come before the new one: 2 puts it after "head" and "a",
  // so it ends up at index 2.
  second->SetParent(&root, 2);
  EXPECT_EQ((std::vector<std::string>{"head", "a", "afterSecond", "b", "c"}), ChildNames(root));
  EXPECT_EQ(5, root.GetChildCount());
  // Negative indices give the first child, while an index past the end gives null.
  EXPECT_STREQ("head", root.GetChild(-3)->GetName());
  EXPECT_STREQ("afterSecond", root.GetChild(2)->GetName());
  EXPECT_EQ(nullptr, root.GetChild(5));

  // Re-parenting to the same parent only moves the node.
  head->SetParent(&root, c_qlSceneNodeInsertTail);
  EXPECT_EQ((std::vector<std::string>{"a", "afterSecond", "b", "c", "head"}), ChildNames(root));

  // A position past the end appends.
  qlSceneNode* far = Named("far");
  // Five children exist at this point, so 99 is cut down to the end and the node lands at index 5.
  far->SetParent(&root, 99);
  EXPECT_STREQ("far", root.GetChild(5)->GetName());
}

// Appends keep the order whatever inserts, moves and removals came before
// (the tail is remembered, so it must follow every change of the list).
TEST_F(SceneNodeTest, MixedInsertsAndRemovalsKeepTheOrder) {
  // Runs the same random operations on the node list and on a plain vector of names, and compares
  // them after each step. The seed is fixed, so a failing step number can be reproduced.
  qlSceneNode root;
  std::vector<std::string> model;
  std::vector<qlSceneNode*> nodes;
  uint32_t seed = 7;
  // The multiplication wraps in 32 bits, which is well defined for unsigned values. The shift
  // drops the low bits, which repeat with short periods in this kind of generator.
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int step = 0; step < 2000; ++step) {
    const uint32_t r = next();
    // Three remainders out of five insert, so the list tends to grow. Later choices divide r by 5
    // or 20 first, to use digits that this test has not consumed. For example, the first r is
    // 4006077: its remainder is 2, so it inserts, and 801215 % 4 gives choice 3, a position past
    // the end.
    if (nodes.empty() || r % 5 < 3) {
      const std::string name = "n" + std::to_string(step);
      qlSceneNode* n = Named(name.c_str());
      const int count = int(model.size());
      const int choice = int(r / 5 % 4);
      const int position = choice == 0 ? 0 : choice == 1 ? c_qlSceneNodeInsertTail
                                         : choice == 2 ? int(r / 20 % uint32_t(count + 1)) : count + 5;
      n->SetParent(&root, position);
      // Mirrors the clamping that SetParent() is expected to do. The tail constant goes through
      // the same min(), so it must be at least as large as the child count.
      const int at = position <= 0 ? 0 : std::min(position, count);
      model.insert(model.begin() + at, name);
      nodes.push_back(n);
    } else {
      const size_t i = r / 5 % nodes.size();
      // Names contain the step number and are therefore unique, so find() hits the right entry.
      // The name has to be read before the node is deleted.
      model.erase(std::find(model.begin(), model.end(), std::string(nodes[i]->GetName())));
      // Odd values delete the node while it is still linked, so its destructor must unlink it.
      // Even values detach it first. Both paths have to keep the remembered tail correct.
      if (r % 2) {
        delete nodes[i];
      } else {
        nodes[i]->SetParent(nullptr, 0);
        delete nodes[i];
      }
      // Fills the gap with the last pointer. The order of this vector does not matter, because the
      // child order is kept in model.
      nodes[i] = nodes.back();
      nodes.pop_back();
    }
    ASSERT_EQ(model, ChildNames(root)) << "step " << step;
  }
}

TEST_F(SceneNodeTest, DepthFollowsTheParent) {
  qlSceneNode root;
  qlSceneNode* a = Named("a", &root);
  qlSceneNode* b = Named("b", a);
  qlSceneNode* c = Named("c", b);
  EXPECT_EQ(3, c->GetDepth());
  qlSceneNode other;
  qlSceneNode* deep = Named("deep", &other);
  Named("deeper", deep);
  // "deeper" is at depth 2, so b moves to 3 and its child c must follow to 4, although SetParent()
  // was not called on c.
  b->SetParent(deep->GetFirstChild(), 0);
  EXPECT_EQ(3, b->GetDepth());
  EXPECT_EQ(4, c->GetDepth());
  // Once detached, b is the root of its own tree and no longer belongs to either stack root, hence
  // the delete at the end.
  b->SetParent(nullptr, 0);
  EXPECT_EQ(0, b->GetDepth());
  EXPECT_EQ(1, c->GetDepth());
  delete b;
}

TEST_F(SceneNodeTest, MakingANodeItsOwnAncestorIsAFatalError) {
  // The block runs in a child process. The matcher reads stderr only, so stdout is redirected
  // there to catch the message wherever it is printed.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        qlSceneNode root;
        qlSceneNode* child = Named("child", &root);
        root.SetParent(child, 0);
      },
      testing::ExitedWithCode(1), "cannot become a child of its own subtree");
}

TEST_F(SceneNodeTest, DeletingANodeDeletesItsSubtreeAndOwnedBehavioursOnly) {
  struct Counting : qlSceneNodeUpdateBehaviour {
    explicit Counting(int* d) : deaths(d) {}
    ~Counting() override { ++*deaths; }
    int* deaths;
  };
  int deaths = 0;
  Counting shared(&deaths);
  qlSceneNode root;
  qlSceneNode* a = Named("a", &root);
  qlSceneNode* b = Named("b", a);
  b->SetUpdateBehaviour(new Counting(&deaths), qlSceneNodeBehaviourUsage_Owned);
  // A shared behaviour may serve several nodes, so it records no owner and survives the deletion
  // of a. The behaviour owned by b dies with b.
  a->SetUpdateBehaviour(&shared, qlSceneNodeBehaviourUsage_Shared);
  EXPECT_EQ(b, b->GetUpdateBehaviour()->GetOwner() ? b : nullptr);
  EXPECT_EQ(nullptr, shared.GetOwner());
  delete a;
  EXPECT_EQ(1, deaths);  // the owned one only
  // Deleting a child must also unlink it, or the root would later follow a dangling pointer.
  EXPECT_EQ(nullptr, root.GetFirstChild());
}

TEST_F(SceneNodeTest, BehaviourOwnershipRules) {
  int deaths = 0;
  struct Counting : qlSceneNodeCullBehaviour {
    explicit Counting(int* d) : deaths(d) {}
    ~Counting() override { ++*deaths; }
    int* deaths;
  };
  qlSceneNode n;
  Counting* first = new Counting(&deaths);
  n.SetCullBehaviour(first, qlSceneNodeBehaviourUsage_Owned);
  EXPECT_EQ(&n, first->GetOwner());
  // The same behaviour again only changes who owns it.
  n.SetCullBehaviour(first, qlSceneNodeBehaviourUsage_Shared);
  // Changing the usage to shared clears the owner without deleting anything. From here on the test
  // is responsible for deleting the object.
  EXPECT_EQ(nullptr, first->GetOwner());
  // Declared after n and so destroyed before it, which means n must let go of it before the test
  // ends.
  Counting second(&deaths);
  n.SetCullBehaviour(&second, qlSceneNodeBehaviourUsage_Shared);  // first is shared now: not deleted
  EXPECT_EQ(0, deaths);
  // This delete brings the count to 1, and clearing the owned behaviour below brings it to 2. The
  // one on the stack is still alive at the final check.
  delete first;
  n.SetCullBehaviour(new Counting(&deaths), qlSceneNodeBehaviourUsage_Owned);
  n.SetCullBehaviour(nullptr, qlSceneNodeBehaviourUsage_Owned);  // deletes the owned one
  EXPECT_EQ(2, deaths);
}

TEST_F(SceneNodeTest, NamesAndSearch) {
  qlSceneNode root;
  root.SetName("Root");
  qlSceneNode* a = Named("Wheel", &root);
  Named("wheel", a);
  qlSceneNode* unnamed = Named(nullptr, &root);
  Named("Wheel", &root);
  // Two siblings carry this name, and the earlier one has to win.
  EXPECT_EQ(a, root.FindNode("Wheel"));  // pre-order: first found
  EXPECT_STREQ("wheel", root.FindNode("wheel")->GetName());
  // Both a and its child match when case is ignored; the parent is visited first.
  EXPECT_EQ(a, root.FindNodeCaseInsensitive("WHEEL"));
  EXPECT_EQ(nullptr, root.FindNode("tyre"));
  // An empty search string matches the first node without a name, not the root.
  EXPECT_EQ(unnamed, root.FindNode(""));
  a->SetName("");
  EXPECT_FALSE(a->HasName());

  // A node renamed from its own name's storage (the old storage is freed first).
  root.SetName("proto_Root");
  // The argument points into the name's own buffer, 6 characters in, just past "proto_". SetName()
  // must therefore copy the text before it frees the old storage.
  root.SetName(root.GetName() + 6);
  EXPECT_STREQ("Root", root.GetName());
  root.SetName(root.GetName());
  EXPECT_STREQ("Root", root.GetName());
}

TEST_F(SceneNodeTest, TransformIsStoredOnlyWhenNotTheIdentity) {
  qlSceneNode n;
  // Neutral values on a node without a transform must not allocate one.
  n.SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
  n.SetOrientation(mlQuaternionIdentity);
  n.SetScale(1.0f);
  EXPECT_EQ(nullptr, n.GetLocalToParentTransformPointer());
  n.SetPosition(mlVector3D(1.0f, 2.0f, 3.0f));
  ASSERT_NE(nullptr, n.GetLocalToParentTransformPointer());
  n.SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));  // a neutral value keeps the transform
  EXPECT_NE(nullptr, n.GetLocalToParentTransformPointer());
  // Setting the whole transform to the identity does drop the stored one, unlike setting a single
  // neutral component.
  n.SetLocalToParentTransform(mlTransform());
  EXPECT_EQ(nullptr, n.GetLocalToParentTransformPointer());
}

// The three types differ in their axes and in the point they turn about. Local and ParentAtNode
// turn the node on the spot, so its position stays. Parent turns it about the parent's origin, so
// a half turn about Z carries (1, 0, 0) to (-1, 0, 0).
TEST_F(SceneNodeTest, RotateTypes) {
  qlSceneNode parent;
  qlSceneNode* n = Named("n", &parent);
  n->SetPosition(mlVector3D(1.0f, 0.0f, 0.0f));
  const mlQuaternion halfTurn(mlAxis_Z, 3.14159265f);

  n->Rotate(qlSceneNode::RotationType_Local, halfTurn);
  ExpectVectorNear(mlVector3D(1.0f, 0.0f, 0.0f), n->GetPosition());

  n->Rotate(qlSceneNode::RotationType_ParentAtNode, halfTurn);
  ExpectVectorNear(mlVector3D(1.0f, 0.0f, 0.0f), n->GetPosition());

  n->Rotate(qlSceneNode::RotationType_Parent, halfTurn);
  // The looser tolerance allows for rounding, since pi is approximate and three rotations have
  // been applied.
  ExpectVectorNear(mlVector3D(-1.0f, 0.0f, 0.0f), n->GetPosition(), 1e-3f);

  // Rotating the identity back to the identity drops the transform.
  qlSceneNode plain;
  plain.Rotate(qlSceneNode::RotationType_Local, mlQuaternionIdentity);
  EXPECT_EQ(nullptr, plain.GetLocalToParentTransformPointer());
}

TEST_F(SceneNodeTest, RotateAboutTheSceneAxesKeepsPositionAndScale) {
  qlScene scene;
  qlSceneNode* parent = Named("parent", &scene);
  // A rotated parent makes the scene's axes differ from the parent's, so a mix-up of the two would
  // show in the result.
  parent->SetOrientation(mlQuaternion(mlAxis_Z, 1.5707964f));
  qlSceneNode* n = Named("n", parent);
  n->SetPosition(mlVector3D(1.0f, 2.0f, 3.0f));
  n->SetScale(2.0f);
  n->Rotate(qlSceneNode::RotationType_SceneAtNode, mlQuaternion(mlAxis_X, 0.5f));
  ExpectVectorNear(mlVector3D(1.0f, 2.0f, 3.0f), n->GetPosition());
  EXPECT_EQ(2.0f, n->GetScale());
  // In scene coordinates the node's X axis turned by the parent's quarter
  // turn and then the rotation about the scene's X axis.
  mlTransform world;
  qlSceneUtil::BuildLocalToWorldTransform(world, n);
  const mlVector3D x = world.GetRotation().TransformVector(mlVector3D(1.0f, 0.0f, 0.0f));
  // The parent's quarter turn takes the X axis to (0, 1, 0). Turning that by 0.5 radians about the
  // scene's X axis gives about (0, 0.878, 0.479).
  const mlVector3D expected = mlQuaternion(mlAxis_X, 0.5f).TransformVector(mlVector3D(0.0f, 1.0f, 0.0f));
  ExpectVectorNear(expected, x, 1e-3f);
}

TEST_F(SceneNodeTest, TransformsBetweenNodes) {
  qlSceneNode root;
  root.SetPosition(mlVector3D(100.0f, 0.0f, 0.0f));  // the root's own transform is not applied
  qlSceneNode* a = Named("a", &root);
  a->SetPosition(mlVector3D(1.0f, 0.0f, 0.0f));
  qlSceneNode* b = Named("b", a);
  b->SetPosition(mlVector3D(0.0f, 2.0f, 0.0f));
  b->SetScale(2.0f);
  qlSceneNode* c = Named("c", &root);
  c->SetPosition(mlVector3D(0.0f, 0.0f, 5.0f));

  ExpectVectorNear(mlVector3D(1.0f, 2.0f, 0.0f), qlSceneUtil::GetWorldSpacePosition(b));
  mlTransform t;
  qlSceneUtil::BuildTransform(t, b, c);
  // The second argument is the source space and the third the target. The point is doubled to (2,
  // 0, 0), moved by b and a to (3, 2, 0), then brought into c, which sits at z = 5, giving z = -5.
  ExpectVectorNear(mlVector3D(3.0f, 2.0f, -5.0f), t.TransformPoint(mlVector3D(1.0f, 0.0f, 0.0f)));
  qlSceneUtil::BuildTransform(t, c, b);
  // The reverse direction: c's origin (0, 0, 5) minus b's position (1, 2, 0) is (-1, -2, 5),
  // halved by b's scale of 2.
  ExpectVectorNear(mlVector3D(-0.5f, -1.0f, 2.5f), t.TransformPoint(mlVector3D(0.0f, 0.0f, 0.0f)));

  // The local transform has to change to keep the node in place: under c, b's position becomes (1,
  // 2, -5).
  qlSceneUtil::SetParentFixedInWorldSpace(b, c);
  EXPECT_EQ(c, b->GetParent());
  ExpectVectorNear(mlVector3D(1.0f, 2.0f, 0.0f), qlSceneUtil::GetWorldSpacePosition(b));
}

TEST_F(SceneNodeTest, PreOrderWalk) {
  qlSceneNode root;
  root.SetName("r");
  qlSceneNode* a = Named("a", &root);
  Named("a1", a);
  Named("a2", a);
  qlSceneNode* b = Named("b", &root);
  Named("b1", b);
  std::string order;
  // The first argument bounds the walk and the second is the current node. Null marks the end, so
  // the loop needs no stack of its own.
  for (qlSceneNode* n = &root; n; n = qlSceneUtil::GetNextInTreeTraversal(&root, n)) order += n->GetName();
  EXPECT_EQ("raa1a2bb1", order);
  // A walk of a subtree stays inside it.
  order.clear();
  for (qlSceneNode* n = a; n; n = qlSceneUtil::GetNextInTreeTraversal(a, n)) order += n->GetName();
  EXPECT_EQ("aa1a2", order);
}

// Has no entry in the node factory, so cloning cannot create its real type.
class UnregisteredNode : public qlSceneNode {};

TEST_F(SceneNodeTest, CloneOfAnUnregisteredClassIsAPlainNodeUnderTheSameParent) {
  qlSceneNode parent;
  UnregisteredNode* n = new UnregisteredNode;
  n->SetName("special");
  n->SetParent(&parent, 0);
  n->SetPosition(mlVector3D(1.0f, 2.0f, 3.0f));
  n->AddAttributes(0x10000u);
  n->SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 2.0f));
  n->SetDisplayListIndex(5);
  qlSceneNode* child = Named("child", n);
  child->SetScale(3.0f);

  qlSceneNode* clone = n->CloneTree();
  ASSERT_NE(nullptr, clone);
  // Dereferencing the pointer makes typeid report the dynamic type, which shows that the fallback
  // is exactly the base class.
  EXPECT_EQ(typeid(qlSceneNode), typeid(*clone));
  EXPECT_EQ(&parent, clone->GetParent());
  // The clone is inserted at the head, so it comes before the node it was copied from, and the
  // parent then has two children.
  EXPECT_EQ(clone, parent.GetFirstChild());
  EXPECT_STREQ("special", clone->GetName());
  EXPECT_EQ(n->GetAttributes(), clone->GetAttributes());
  EXPECT_EQ(5, clone->GetDisplayListIndex());
  EXPECT_EQ(n->GetBoundingVolume(), clone->GetBoundingVolume());
  ExpectVectorNear(mlVector3D(1.0f, 2.0f, 3.0f), clone->GetPosition());
  ASSERT_EQ(1, clone->GetChildCount());
  EXPECT_STREQ("child", clone->GetFirstChild()->GetName());
  EXPECT_EQ(3.0f, clone->GetFirstChild()->GetScale());
  EXPECT_EQ(2, parent.GetChildCount());
}

TEST_F(SceneNodeTest, CloneHandsOnOwnedBehavioursAsCopiesAndSharedOnesAsThemselves) {
  struct Copyable : qlSceneNodeRenderBehaviour {
    // A node that owns its behaviour needs this override to hand a copy to its clone. Without a
    // copy, two nodes would delete the same object.
    qlSceneNodeBehaviour* Clone() const override { return new Copyable; }
  };
  Copyable shared;  // outlives the node that shares it
  qlSceneNode n;
  n.SetRenderBehaviour(new Copyable, qlSceneNodeBehaviourUsage_Owned);
  n.SetUpdateBehaviour(nullptr, qlSceneNodeBehaviourUsage_Owned);
  qlSceneNode* clone = n.Clone();
  ASSERT_NE(nullptr, clone->GetRenderBehaviour());
  EXPECT_NE(n.GetRenderBehaviour(), clone->GetRenderBehaviour());
  // The copy belongs to the clone, so deleting the clone frees it and leaves the original's
  // behaviour alone.
  EXPECT_EQ(clone, clone->GetRenderBehaviour()->GetOwner());
  delete clone;
  n.SetRenderBehaviour(&shared, qlSceneNodeBehaviourUsage_Shared);
  clone = n.Clone();
  EXPECT_EQ(&shared, clone->GetRenderBehaviour());
  delete clone;
}

TEST_F(SceneNodeTest, OptimiseUpdatesTreeVolumesToEncloseTheSubtree) {
  qlSceneNode root;
  root.SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 1.0f));
  qlSceneNode* a = Named("a", &root);
  a->SetPosition(mlVector3D(10.0f, 0.0f, 0.0f));
  a->SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 1.0f));
  qlSceneNode* b = Named("b", a);
  b->SetPosition(mlVector3D(0.0f, 5.0f, 0.0f));
  b->SetScale(2.0f);
  // The scale of 2 makes this sphere radius 1 when seen from a, centred at (0, 5, 0), and from the
  // root it is centred at (10, 5, 0).
  b->SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 0.5f));

  qlSceneOptimiser::Optimise(&root, 0x4001, nullptr);
  for (qlSceneNode* n = &root; n; n = qlSceneUtil::GetNextInTreeTraversal(&root, n)) {
    EXPECT_TRUE(n->GetBoundingVolumeTree().IsSphere());
    EXPECT_TRUE(n->GetBoundingVolumeTree().Contains(n->GetBoundingVolume()));
    // For each node, the inner walk visits the node and its whole subtree. Every volume is brought
    // into the outer node's space before the test, because a tree volume is expressed in the space
    // of its own node.
    for (qlSceneNode* d = n; d; d = qlSceneUtil::GetNextInTreeTraversal(n, d)) {
      mlTransform t;
      qlSceneUtil::BuildTransform(t, d, n);
      // Transforms a copy, so the volume stored in the node stays as it was for later passes of
      // the outer loop.
      qlBoundingVolume v = d->GetBoundingVolume();
      v.Transform(t);
      EXPECT_TRUE(n->GetBoundingVolumeTree().Contains(v)) << n->GetName() << " / " << d->GetName();
    }
  }
  // A leaf's tree volume is its node volume scaled by 1.01.
  EXPECT_FLOAT_EQ(0.5f * 1.01f, b->GetBoundingVolumeTree().GetSphereRadius());
}

TEST_F(SceneNodeTest, OptimiseBakesTransformsAndStripsNames) {
  qlSceneNode root;
  qlSceneNode* a = Named("a", &root);
  a->SetPosition(mlVector3D(1.0f, 0.0f, 0.0f));
  a->SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 1.0f));
  qlSceneNode* child = Named("keep", a);
  child->AddAttributes(qlSceneNodeAttribute_KeepName);
  child->SetPosition(mlVector3D(0.0f, 1.0f, 0.0f));

  qlSceneOptimiser::Optimise(&root, 0x200005, nullptr);
  // Baking moves a's offset into the things it affected: its volume is now centred at (1, 0, 0),
  // and its child takes the offset over. The transform is then the identity and is no longer
  // stored.
  EXPECT_EQ(nullptr, a->GetLocalToParentTransformPointer());
  ExpectVectorNear(mlVector3D(1.0f, 0.0f, 0.0f), a->GetBoundingVolume().GetSphereCentre());
  // The child's transform was baked too, after its parent handed it on.
  EXPECT_EQ(nullptr, child->GetLocalToParentTransformPointer());
  // Names are stripped in the same pass unless the node has the KeepName attribute, as the child
  // does.
  EXPECT_FALSE(a->HasName());
  EXPECT_STREQ("keep", child->GetName());

  qlSceneNode keep;
  qlSceneOptimiser::Optimise(&keep, 0x20000000, nullptr);
  // With this flag the node holds a transform even though it is the identity, so the pointer is no
  // longer null.
  EXPECT_NE(nullptr, keep.GetLocalToParentTransformPointer());
}

TEST_F(SceneNodeTest, RebuildingTreeVolumesWithoutUpdatingIsAFatalError) {
  // Optimise() has to stop the process before it returns; the expected exit code is 1. As in the
  // ancestor test, stdout is sent to stderr for the matcher.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        qlSceneNode n;
        qlSceneOptimiser::Optimise(&n, 0x100000, nullptr);
      },
      testing::ExitedWithCode(1), "You must set 'UpdateBoundingVolumeTree'");
}

TEST_F(SceneNodeTest, UpdateRunsBehavioursDepthFirst) {
  // Appends a one-letter tag to a shared string, so the string spells out the order of the calls.
  struct Recording : qlSceneNodeUpdateBehaviour {
    Recording(std::string* log, const char* tag) : log(log), tag(tag) {}
    void Update() override { *log += tag; }
    std::string* log;
    const char* tag;
  };
  std::string log;
  qlSceneNode root;
  qlSceneNode* a = Named("a", &root);
  qlSceneNode* a1 = Named("a1", a);
  qlSceneNode* b = Named("b", &root);
  root.SetUpdateBehaviour(new Recording(&log, "r"), qlSceneNodeBehaviourUsage_Owned);
  a->SetUpdateBehaviour(new Recording(&log, "a"), qlSceneNodeBehaviourUsage_Owned);
  a1->SetUpdateBehaviour(new Recording(&log, "1"), qlSceneNodeBehaviourUsage_Owned);
  b->SetUpdateBehaviour(new Recording(&log, "b"), qlSceneNodeBehaviourUsage_Owned);
  root.Update();
  // Each node runs its own behaviour before its children, and a whole subtree finishes before the
  // next sibling starts, so "1" comes between "a" and "b".
  EXPECT_EQ("ra1b", log);
}

}  // namespace
