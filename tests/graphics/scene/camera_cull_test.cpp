#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/scene/QL_Viewport.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "scene_test_util.h"

namespace {

class RecordingList : public qlDisplayList {
 public:
  struct Entry {
    qlSceneNode* node;
    uint32_t flags;
  };
  void Clear() override { entries.clear(); }
  void Add(qlSceneNode& node, const mlMatrix3x4&, uint32_t flags) override { entries.push_back({&node, flags}); }
  void Render() override {}
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return static_cast<int>(entries.size()); }
  bool Has(const qlSceneNode* n) const {
    for (const Entry& e : entries)
      if (e.node == n) return true;
    return false;
  }
  std::vector<Entry> entries;
};

// A display of 640 x 448 pixels with square pixels.
void Display640x448(qlFrustumDisplayMode* m) {
  m->width = 640;
  m->height = 448;
  m->pixelAspect = 1.0f;
}

class CameraTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    camera.SetClipRange(1.0f, 100.0f);
    viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
  }
  qlCamera camera;
  qlViewport viewport;
};

TEST_F(CameraTest, NewCameraLens) {
  qlCamera c;
  float n, f;
  c.GetClipRange(n, f);
  EXPECT_EQ(1.0f, n);
  EXPECT_EQ(10000.0f, f);
  EXPECT_EQ(90.0f, c.GetFieldOfView());
  EXPECT_EQ(1.0f, c.GetTanHalfFieldOfView());
  EXPECT_EQ(qlCamera::ProjectionType_Perspective, c.GetProjectionType());
  EXPECT_EQ(100.0f, c.GetParallelFrustumWidth());
  EXPECT_STREQ("(unnamed camera)", c.GetName());
  c.SetFieldOfView(60.0f);
  EXPECT_NEAR(std::tan(30.0 * M_PI / 180.0), c.GetTanHalfFieldOfView(), 1e-3);
}

TEST_F(CameraTest, SphereClipWords) {
  const qlCameraSpaceFrustum frustum(camera, viewport);
  mlMatrix3x4 identity;
  identity.SetIdentity();
  struct Case {
    mlVector3D centre;
    float radius;
    uint32_t expected;
  } cases[] = {
      {mlVector3D(0.0f, 0.0f, 50.0f), 1.0f, 0x0},              // inside
      {mlVector3D(0.0f, 0.0f, 1.5f), 0.6f, 0x20},              // straddles the near plane
      {mlVector3D(0.0f, 0.0f, 0.5f), 0.25f, 0x200020},         // in front of the near plane
      {mlVector3D(0.0f, 0.0f, 200.0f), 1.0f, 0x40004},         // beyond far
      {mlVector3D(0.0f, 0.0f, 50.0f), 0.1f, 0x40004},          // smaller than a pixel
      {mlVector3D(-100.0f, 0.0f, 50.0f), 1.0f, 0x10001},       // wholly left
      {mlVector3D(100.0f, 0.0f, 50.0f), 1.0f, 0x20002},        // wholly right
      {mlVector3D(0.0f, -100.0f, 50.0f), 1.0f, 0x100010},      // wholly below
      {mlVector3D(0.0f, 100.0f, 50.0f), 1.0f, 0x80008},        // wholly above
      {mlVector3D(-1000.0f, 0.0f, 200.0f), 1.0f, 0x40004},     // left and far: far decides
      {mlVector3D(-50.0f, 0.0f, 50.0f), 10.0f, 0x1},           // crosses the left plane
      {mlVector3D(0.0f, 0.0f, 99.5f), 1.0f, 0x4},              // crosses the far plane
  };
  for (const Case& c : cases) {
    const qlBoundingVolume sphere(c.centre, c.radius);
    EXPECT_EQ(c.expected, frustum.TestBoundingSphereInternal(sphere, identity))
        << c.centre.x << " " << c.centre.y << " " << c.centre.z << " r " << c.radius;
  }
  // The radius scales with the matrix: twice the size passes the pixel test.
  mlMatrix3x4 twice = identity;
  for (int i = 0; i < 3; ++i) twice.row[i] *= 2.0f;
  EXPECT_EQ(0x0u, frustum.TestBoundingSphereInternal(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 25.0f), 0.1f), twice));
}

TEST_F(CameraTest, GuardBandBitsUseTheDisplaySize) {
  void (*saved)(qlFrustumDisplayMode*) = g_qlFrustumDisplayModeQuery;
  g_qlFrustumDisplayModeQuery = &Display640x448;
  const qlCameraSpaceFrustum frustum(camera, viewport);
  g_qlFrustumDisplayModeQuery = saved;
  mlMatrix3x4 identity;
  identity.SetIdentity();
  EXPECT_EQ(0x1000001u,
            frustum.TestBoundingSphereInternal(qlBoundingVolume(mlVector3D(-60.0f, 0.0f, 50.0f), 25.0f), identity));
  EXPECT_EQ(0x1u,
            frustum.TestBoundingSphereInternal(qlBoundingVolume(mlVector3D(-50.0f, 0.0f, 50.0f), 10.0f), identity));
}

TEST_F(CameraTest, LoweringTheFarClipClearsAllInView) {
  qlCameraSpaceFrustum frustum(camera, viewport);
  qlCullTraversalInternal::g_allInView = 1;
  frustum.SetFarClip(200.0f);
  EXPECT_EQ(1, qlCullTraversalInternal::g_allInView);
  frustum.SetFarClip(50.0f);
  EXPECT_EQ(0, qlCullTraversalInternal::g_allInView);
  float n, f;
  frustum.GetClipRange(n, f);
  EXPECT_EQ(50.0f, f);
}

class CullTest : public CameraTest {
 protected:
  void Cull(qlSceneNode& root) {
    qlDisplayList* lists[2] = {&list0, &list1};
    qlSceneTraversalInfo* info = new qlSceneTraversalInfo(lists, 2, viewport, 2u, 2u, camera);
    info->PushMatrix();
    qlSceneTraversalInfo::SetTraversalInfo(*info);
    qlCullTraversalInternal::g_allInView = 0;
    root.Cull();
    qlSceneTraversalInfo::s_current_traversal_info = nullptr;
    delete info;
  }
  static qlSceneNode* Visible(qlSceneNode* parent, const mlVector3D& at, float radius) {
    qlSceneNode* n = new qlSceneNode;
    n->AddAttributes(qlSceneNodeAttribute_Visible);
    n->SetPosition(at);
    n->SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), radius));
    if (parent) n->SetParent(parent, c_qlSceneNodeInsertTail);
    return n;
  }
  RecordingList list0, list1;
};

TEST_F(CullTest, AttributeMaskSkipsWholeSubtrees) {
  qlSceneNode root;  // 0xF2: traversed but not queued (not visible)
  qlSceneNode* hidden = Visible(&root, mlVector3D(0.0f, 0.0f, 50.0f), 1.0f);
  hidden->RemoveAttributes(qlSceneNodeAttribute_VisibleTree);
  qlSceneNode* below = Visible(hidden, mlVector3D(0.0f, 0.0f, 0.0f), 1.0f);
  qlSceneNode* shown = Visible(&root, mlVector3D(0.0f, 0.0f, 50.0f), 1.0f);
  shown->SetDisplayListIndex(1);
  Cull(root);
  EXPECT_FALSE(list0.Has(&root));
  EXPECT_FALSE(list0.Has(hidden));
  EXPECT_FALSE(list0.Has(below));
  EXPECT_TRUE(list1.Has(shown));
  EXPECT_EQ(0, list0.GetNodeCount());
}

TEST_F(CullTest, TreeVolumeOutsideSkipsChildrenAndInfiniteVolumesAreNotTested) {
  qlSceneNode root;
  qlSceneNode* away = Visible(&root, mlVector3D(0.0f, 0.0f, 500.0f), 1.0f);
  away->SetBoundingVolumeTree(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 10.0f));
  qlSceneNode* awayChild = Visible(away, mlVector3D(0.0f, 0.0f, -450.0f), 1.0f);  // would be in view
  qlSceneNode* open = Visible(&root, mlVector3D(0.0f, 0.0f, 500.0f), 1.0f);     // infinite tree volume
  qlSceneNode* openChild = Visible(open, mlVector3D(0.0f, 0.0f, -450.0f), 1.0f);
  Cull(root);
  EXPECT_FALSE(list0.Has(away));
  EXPECT_FALSE(list0.Has(awayChild));
  EXPECT_FALSE(list0.Has(open));  // its own volume is beyond far
  EXPECT_TRUE(list0.Has(openChild));
}

TEST_F(CullTest, BelowASubtreeWhollyInViewOnlyTheSizeTestRemains) {
  qlSceneNode root;
  root.SetBoundingVolumeTree(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 50.0f), 5.0f));  // wholly inside
  qlSceneNode* big = Visible(&root, mlVector3D(0.0f, 0.0f, 50.0f), 1.0f);
  qlSceneNode* tiny = Visible(&root, mlVector3D(0.0f, 0.0f, 50.0f), 0.1f);
  qlSceneNode* tinyChild = Visible(tiny, mlVector3D(0.0f, 0.0f, 0.0f), 1.0f);
  Cull(root);
  ASSERT_TRUE(list0.Has(big));
  for (const RecordingList::Entry& e : list0.entries) EXPECT_EQ(0u, e.flags);
  EXPECT_FALSE(list0.Has(tiny));
  EXPECT_TRUE(list0.Has(tinyChild));  // a node that fails still has its children traversed
}

TEST_F(CullTest, CullBehaviours) {
  struct Answer : qlSceneNodeCullBehaviour {
    Answer(CullResult pre, CullResult post) : pre(pre), post(post) {}
    CullResult PreCull() override { return pre; }
    CullResult PostCull(CullResult) override { return post; }
    CullResult pre, post;
  };
  qlSceneNode root;
  qlSceneNode* invisible = Visible(&root, mlVector3D(0.0f, 0.0f, 50.0f), 1.0f);
  invisible->RemoveAttributes(qlSceneNodeAttribute_Visible);
  invisible->SetCullBehaviour(new Answer(Answer::CullResult_Render, Answer::CullResult_NoChange),
                              qlSceneNodeBehaviourUsage_Owned);
  qlSceneNode* rescued = Visible(&root, mlVector3D(200.0f, 0.0f, 50.0f), 1.0f);  // wholly right
  rescued->SetCullBehaviour(new Answer(Answer::CullResult_NoChange, Answer::CullResult_Render),
                            qlSceneNodeBehaviourUsage_Owned);
  qlSceneNode* vetoed = Visible(&root, mlVector3D(0.0f, 0.0f, 50.0f), 1.0f);
  vetoed->SetCullBehaviour(new Answer(Answer::CullResult_DoNotRender, Answer::CullResult_NoChange),
                           qlSceneNodeBehaviourUsage_Owned);
  Cull(root);
  EXPECT_FALSE(list0.Has(invisible));
  EXPECT_TRUE(list0.Has(rescued));
  EXPECT_FALSE(list0.Has(vetoed));
}

}  // namespace
