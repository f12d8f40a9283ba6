/*
 * Tests the scene node that carries a collision model: how it follows its place in the scene and
 * what survives writing, reading and cloning. The node holds the model it is given as its local
 * model and works with a second, world copy, which takes the world scale and is the source of the
 * path. Once physics is switched on, Update carries the node's world pose to its particle.
 * RoundTrip writes a tree as text and reads it back, and can alter the text on the way. The later
 * tests cover bounding spheres, validation, an unknown model type and the drawn wireframe.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionNode.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "graphics/scene/QL_Validation.h"

namespace {

class CollisionNodeTest : public testing::Test {
 protected:
  void SetUp() override {
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    // Follows the factory's start. RoundTrip depends on the registered types to recreate nodes
    // from text.
    RegisterSceneNodeTypes();
    // No default optimisations are set, so the tests call Optimise themselves with the flags they
    // choose.
    qlSceneManager::SetDefaultOptimisations(0);
  }
  void TearDown() override {
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }
  // Written as text and read back; the node is the root's first child.
  static qlSceneNode* RoundTrip(qlSceneNode& root, std::string* text = nullptr,
                                const std::pair<std::string, std::string>& edit = {}) {
    bool ok = false;
    std::string bytes = qlSceneFileWrite(root, false, &ok);
    EXPECT_TRUE(ok);
    // An edit whose text is not found fails the test, rather than passing the bytes through
    // unchanged unnoticed.
    if (!edit.first.empty()) {
      const size_t at = bytes.find(edit.first);
      EXPECT_NE(at, std::string::npos) << bytes;
      if (at != std::string::npos) bytes.replace(at, edit.first.size(), edit.second);
    }
    if (text) *text = bytes;
    bool binary = true;
    // The caller deletes the tree that is returned.
    return qlSceneFileRead(bytes, &binary);
  }
};

plCollisionModelSphere* SphereModel(const mlVector3D& c, float r) {
  plCollisionModelSphere* m = new plCollisionModelSphere;
  m->Initialise(c, r);
  return m;
}

TEST_F(CollisionNodeTest, ReadNodeKeepsModelAndSphereAtOriginFollowsPositionOnly) {
  // A sphere about its own origin looks the same however it is turned, so following the position
  // is enough. Off centre, or for a box, a rotation moves the shape.
  struct Case {
    const char* name;
    plCollisionModel* model;
    bool positionOnly;
  } const cases[] = {
      {"sphere at origin", SphereModel(mlVector3D(0, 0, 0), 2), true},
      {"sphere off centre", SphereModel(mlVector3D(1, 0, 0), 2), false},
      {"box", new plCollisionModelBox(mlVector3D(-1, -2, -3), mlVector3D(1, 2, 3)), false},
  };
  for (const Case& c : cases) {
    qlSceneNode root;
    qlSceneNode* parent = new qlSceneNode;
    parent->SetParent(&root, 0);
    // The parent is both moved and turned, so the node's world position is not just the sum of the
    // two offsets.
    parent->SetPosition(mlVector3D(10, 0, 0));
    parent->Rotate(qlSceneNode::RotationType_Local, mlAxis_Z, 1.0f);
    plxCollisionNode* node = new plxCollisionNode;
    node->SetName("body");
    node->SetModel(c.model);
    node->SetParent(parent, 0);
    node->SetPosition(mlVector3D(0, 5, 0));
    qlSceneNode* read = RoundTrip(root);
    ASSERT_NE(read, nullptr) << c.name;
    plxCollisionNode* r = dynamic_cast<plxCollisionNode*>(read->FindNode("body"));
    ASSERT_NE(r, nullptr) << c.name;
    ASSERT_NE(r->GetLocalModel(), nullptr) << c.name;
    EXPECT_EQ(r->GetLocalModel()->GetType(), c.model->GetType()) << c.name;
    EXPECT_EQ(r->GetLocalModel()->GetRadius(), c.model->GetRadius()) << c.name;
    ASSERT_NE(r->GetWorldModel(), nullptr) << c.name;
    // The working copy must be a separate object, or resizing it would change the stored shape.
    EXPECT_NE(r->GetWorldModel(), r->GetLocalModel()) << c.name;
    ASSERT_NE(r->GetPath(), nullptr) << c.name;
    EXPECT_EQ(r->GetPath()->GetSourceModel(), r->GetWorldModel()) << c.name;
    EXPECT_EQ(r->IsPositionOnly(), c.positionOnly) << c.name;
    EXPECT_TRUE(r->IsPhysicsOff()) << c.name;

    // A node that has been read starts with physics off, so it is switched on before Update is
    // expected to move the particle.
    r->SetPhysicsOff(false);
    r->Update();
    const mlVector3D world = qlSceneUtil::GetWorldSpacePosition(r);
    const mlVector3D& p = r->GetParticle()->GetPosition();
    EXPECT_NEAR(p.x, world.x, 1e-4f) << c.name;
    EXPECT_NEAR(p.y, world.y, 1e-4f) << c.name;
    // Full mode takes the rotation too.
    const float w = r->GetParticle()->GetOrientation().w;
    // A turn of 1 radian has a quaternion w of cos(0.5), about 0.878; position-only mode keeps the
    // identity's 1.
    if (c.positionOnly)
      EXPECT_EQ(w, 1.0f) << c.name;
    else
      EXPECT_NEAR(w, std::cos(0.5f), 1e-4f) << c.name;
    delete read;
  }
}

TEST_F(CollisionNodeTest, WorldScaleResizesTheWorkingCopyOnly) {
  struct Case {
    const char* name;
    plCollisionModel* model;
  } const cases[] = {
      {"sphere", SphereModel(mlVector3D(1, 0, 0), 2)},
      {"box", new plCollisionModelBox(mlVector3D(0, 0, 0), mlVector3D(2, 4, 6))},
  };
  for (const Case& c : cases) {
    qlSceneNode root;
    qlSceneNode* parent = new qlSceneNode;
    parent->SetParent(&root, 0);
    plxCollisionNode* node = new plxCollisionNode;
    node->SetModel(c.model);
    node->SetParent(parent, 0);
    node->SetPhysicsOff(false);
    node->Update();
    // Measured after an update at scale 1, as the base for the doubled radius.
    const float radius = node->GetWorldModel()->GetRadius();
    // The scale goes on the parent, so the node has to pick it up through the hierarchy.
    parent->SetScale(2.0f);
    node->Update();
    EXPECT_EQ(node->GetWorldScale(), 2.0f) << c.name;
    EXPECT_FLOAT_EQ(node->GetWorldModel()->GetRadius(), 2.0f * radius) << c.name;
    EXPECT_EQ(node->GetLocalModel()->GetRadius(), radius) << c.name;
    const mlVector3D lc = node->GetLocalModel()->GetCenter(), wc = node->GetWorldModel()->GetCenter();
    // The box has centre (1, 2, 3) and half-sizes of the same numbers. At scale 2 the world copy
    // has centre x 2 and half-size z 6, while the local model stays at 3.
    if (c.model->GetType() == plCollisionModelType_Box) {
      EXPECT_FLOAT_EQ(wc.x, 2.0f * lc.x);
      const plCollisionModelBox* lb = static_cast<const plCollisionModelBox*>(node->GetLocalModel());
      const plCollisionModelBox* wb = static_cast<const plCollisionModelBox*>(node->GetWorldModel());
      EXPECT_FLOAT_EQ(wb->GetRadii().z, 2.0f * lb->GetRadii().z);
      EXPECT_EQ(lb->GetRadii().z, 3.0f);
    }
  }
}

TEST_F(CollisionNodeTest, CloneOfTeleportOnlyNodeIsPlacedOnItsFirstUpdate) {
  qlSceneNode root;
  plxCollisionNode* node = new plxCollisionNode;
  node->SetModel(SphereModel(mlVector3D(0, 0, 0), 1));
  node->SetTeleportOnly(true);
  node->SetParent(&root, 0);
  node->SetPosition(mlVector3D(3, 0, 0));
  plxCollisionNode* clone = dynamic_cast<plxCollisionNode*>(node->Clone());
  ASSERT_NE(clone, nullptr);
  ASSERT_NE(clone->GetLocalModel(), nullptr);
  // The clone has a model object of its own, not a pointer to the source's.
  EXPECT_NE(clone->GetLocalModel(), node->GetLocalModel());
  EXPECT_TRUE(clone->IsTeleportOnly());
  // The pending teleport belongs to the clone, whose particle has yet to be placed; the source
  // node has none waiting.
  EXPECT_TRUE(clone->IsTeleportPending());
  EXPECT_FALSE(node->IsTeleportPending());
  clone->SetPhysicsOff(false);
  clone->Update();
  EXPECT_EQ(clone->GetParticle()->GetPosition().x, 3.0f);
  EXPECT_FALSE(clone->IsTeleportPending());
  // After that one placement the particle of a teleport-only node stays at x = 3, although the
  // node itself is now at 8.
  clone->SetPosition(mlVector3D(8, 0, 0));
  clone->Update();  // placed once only
  EXPECT_EQ(clone->GetParticle()->GetPosition().x, 3.0f);
}

class Reports : public qlValidationErrorHandlerDefault {
 public:
  // Reports are appended, so text has to be cleared before a second validation is checked.
  void HandleSceneError(const zorString& report) override { text += report.c_str(); }
  std::string text;
};

TEST_F(CollisionNodeTest, BoundingSphereFromModelAndItsValidation) {
  plxCollisionNode node;
  node.SetModel(SphereModel(mlVector3D(1, 0, 0), 2));
  qlSceneOptimiserInfo info;
  info.flags = 0x80000;
  // Too small for a model that reaches from x = -1 to x = 3. Optimise leaves it alone, which gives
  // Validate something to report.
  node.SetBoundingVolume(qlBoundingVolume(mlVector3D(0, 0, 0), 0.5f));
  node.Optimise(info);  // a volume of its own: kept
  EXPECT_EQ(node.GetBoundingVolume().GetSphereRadius(), 0.5f);

  Reports reports;
  qlValidationManager::SetErrorHandler(&reports);
  node.AddAttributes(qlSceneNodeAttribute_Visible);
  qlSceneValidationInfo validation(1);
  node.Validate(validation);
  EXPECT_NE(reports.text.find("collision model: [(1.000000,0.000000,0.000000) r=2.000000]"), std::string::npos)
      << reports.text;
  EXPECT_NE(reports.text.find("exceeds node's bounding sphere: [(0.000000,0.000000,0.000000) r=0.500000]"),
            std::string::npos);

  // An infinite volume counts as none of its own, so Optimise replaces it with the model's sphere.
  node.SetBoundingVolume(qlSharedBoundingVolumeInfinite);
  node.Optimise(info);
  EXPECT_EQ(node.GetBoundingVolume(), qlBoundingVolume(mlVector3D(1, 0, 0), 2.0f));
  reports.text.clear();
  node.Validate(validation);
  EXPECT_EQ(reports.text, "");
  // The handler is a local object, so the manager's pointer to it is cleared before it goes out of
  // scope.
  qlValidationManager::SetErrorHandler(nullptr);
  EXPECT_EQ(GetBoundingVolumeDescription(static_cast<const qlBoundingVolume*>(nullptr)), "<infinite>");
}

TEST_F(CollisionNodeTest, UnknownModelTypeLeavesNodeWithoutModelAndReadingGoesOn) {
  qlSceneNode root;
  plxCollisionNode* node = new plxCollisionNode;
  node->SetName("body");
  node->SetModel(SphereModel(mlVector3D(1, 0, 0), 2));
  node->SetParent(&root, 0);
  node->SetPosition(mlVector3D(4, 5, 6));
  qlSceneNode* after = new qlSceneNode;
  after->SetName("after");
  // Placed at the tail so that it comes after the node with the unknown type; finding it later
  // shows that reading went on past that node.
  after->SetParent(&root, c_qlSceneNodeInsertTail);
  std::string text;
  // Type 0 is the sphere set above. The search text must match the writer's spacing exactly, or
  // the edit is not found.
  qlSceneNode* read = RoundTrip(root, &text, {"modelType       0", "modelType       7"});
  ASSERT_NE(read, nullptr) << text;
  plxCollisionNode* r = dynamic_cast<plxCollisionNode*>(read->FindNode("body"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetLocalModel(), nullptr);
  EXPECT_EQ(r->GetWorldModel(), nullptr);
  // The position still arrives although the model was dropped.
  EXPECT_EQ(r->GetPosition(), mlVector3D(4, 5, 6));
  EXPECT_NE(read->FindNode("after"), nullptr);
  // Nothing reaches for the missing model.
  r->SetPhysicsOff(false);
  r->Update();
  qlSceneOptimiserInfo info;
  info.flags = 0x8;
  r->Optimise(info);
  qlSceneValidationInfo validation(1);
  r->Validate(validation);
  r->Render();
  delete read;
}

class LineDevice : public qlRenderDeviceBase {
 public:
  void RenderPrimitive(qlRenderPrimitiveType type, const qlPrimitiveVertex* v, int count) override {
    // Keeps the first vertex's colour for two-point primitives of type 1 and ignores the rest.
    if (int(type) == 1 && count == 2) colours.push_back(v[0].colour);
  }
  std::vector<uint32_t> colours;
};

TEST_F(CollisionNodeTest, BoxDrawsAsYellowWireframeWithRedRadiiAndBlueAxes) {
  LineDevice device;
  qlRenderDeviceBase* saved = qlRenderDeviceBase::s_instance;
  qlRenderDeviceBase::s_instance = &device;
  plxCollisionNode node;
  node.SetModel(new plCollisionModelBox(mlVector3D(-1, -2, -3), mlVector3D(1, 2, 3)));
  node.Render();
  // Put back before the ASSERT, which leaves the function on failure and would keep the global
  // pointing at a local device.
  qlRenderDeviceBase::s_instance = saved;
  ASSERT_EQ(device.colours.size(), 18u);
  const uint32_t yellow = qlColorToPacked(qlColor(1.0f, 1.0f, 0.25f, 0.86f));
  // Draw order matters to these loops: twelve box edges come first, then three radii and three
  // axes, 18 lines in all.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(device.colours[size_t(i)], yellow) << i;
  // The mask drops the top byte, so the comparison is of red, green and blue alone, unlike the
  // full match for the edges.
  for (int i = 12; i < 15; ++i) EXPECT_EQ(device.colours[size_t(i)] & 0xFFFFFFu, 0xFF0000u) << i;
  for (int i = 15; i < 18; ++i) EXPECT_EQ(device.colours[size_t(i)] & 0xFFFFFFu, 0x0000FFu) << i;
}

}  // namespace
