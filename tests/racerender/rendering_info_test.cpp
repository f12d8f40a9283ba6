// Per-view rendering information, the race's sphere test, render-state
// records and the cull nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/ML_Quaternion.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_Scene.h"
#include "racerender/RE_RenderingInfo.h"
#include "race_device_double.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

// Device double that answers the two questions the rendering info puts to it, the transforms and
// the display mode. It counts the transform reads, so a test can tell a remembered matrix from one
// built again.
class ScreenDevice : public RaceDeviceDouble {
 public:
  void GetTransform(qlRenderTransformState s, mlMatrix4x4* out) override {
    ++transformReads;
    // Each state but number 2 reads as identity. The x scale of 2 marks that one matrix, so a
    // doubled x in a result shows that it took part.
    out->SetIdentity();
    if (int(s) == 2) (*out)[0].x = 2.0f;  // camera to screen doubles x
  }
  // The mode is 640 wide while the fixture's viewport is 320, so a result computed from the
  // display can be told from one computed from the viewport.
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo info;
    info.width = 640;
    info.height = 448;
    info.pixelAspect = 1.0f;
    return info;
  }
  int transformReads = 0;
};

class RenderingInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    // The globals are handed to restore before the next lines overwrite them, so what it holds is
    // the state from before the test.
    restore(qlRenderDeviceBase::s_instance)(g_ps2CurrentNearClip)(reRenderingInfo::s_prevCameraToWorld)(
        reRenderingInfo::s_viewIDEnabled);
    qlRenderDeviceBase::s_instance = &device;
    viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 320.0f, 448.0f));
    scene = new qlScene;
    camera = new qlCamera;  // placed in the world through the scene it hangs in
    camera->SetParent(scene, c_qlSceneNodeInsertTail);
    camera->SetClipRange(1.0f, 1000.0f);
    // A half angle of 45 degrees gives easy numbers: the tangent is 1 and one over the sine is the
    // square root of 2.
    camera->SetFieldOfView(90.0f);
    display.SetCamera(camera);
    display.SetViewport(&viewport);
  }
  void TearDown() override { delete scene; }
  ScreenDevice device;
  z8Restore restore;
  qlScene* scene = nullptr;
  qlCamera* camera = nullptr;
  qlViewport viewport;
  qlSceneDisplay display;
};

void ExpectNear(const mlVector3D& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(RenderingInfoTest, IdentityCameraAxesAndViewMatrix) {
  // The fourth argument comes back as the frames since the camera jump. The fifth is the view
  // identifier and the last says whether the camera is recorded for that view, which the nesting
  // test relies on.
  reRenderingInfo info(&display, nullptr, 0, 3, 1, false);
  EXPECT_EQ(reRenderingInfo::s_instance, &info);
  ExpectNear(info.GetCameraUp(), 0, 0, 1);
  ExpectNear(info.GetCameraLeft(), 0, 1, 0);
  ExpectNear(info.GetCameraForward(), 1, 0, 0);
  // World forward is the device's +z, world left its -x, world up its +y.
  ExpectNear(info.GetWorldToView().TransformPoint(mlVector3D(1, 0, 0)), 0, 0, 1);
  ExpectNear(info.GetWorldToView().TransformPoint(mlVector3D(0, 1, 0)), -1, 0, 0);
  ExpectNear(info.GetWorldToView().TransformPoint(mlVector3D(0, 0, 1)), 0, 1, 0);
  EXPECT_NEAR(info.GetTanHalfFov(), 1.0f, 1e-3f);
  EXPECT_NEAR(info.GetInvSinHalfFov(), std::sqrt(2.0f), 1e-3f);
  // 320 pixels of viewport over 640 of display.
  EXPECT_NEAR(info.GetViewportWidthFraction(), 0.5f, 1e-6f);
  EXPECT_NEAR(info.GetScreenSize(), 7.0f, 1e-5f);
  EXPECT_EQ(info.GetFramesSinceCameraJump(), 3);
}

TEST_F(RenderingInfoTest, PlacedCameraLooksDownItsForwardAxis) {
  // Turned a quarter left about z and lifted: forward is world +y.
  camera->SetPosition(mlVector3D(10.0f, 20.0f, 5.0f));
  // The scalar part comes first. With w = z = 0.7071 the turn is 2 * acos(0.7071) = 90 degrees
  // about z; read with the scalar last, the same numbers would turn about x and leave forward at
  // (1, 0, 0).
  camera->SetOrientation(mlQuaternion(std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f)));
  reRenderingInfo info(&display, nullptr, 0, 0, 0, false);
  ExpectNear(info.GetCameraForward(), 0, 1, 0);
  ExpectNear(info.GetCameraLeft(), -1, 0, 0);
  // The camera's own position must land on the origin. The next two points lie 7 ahead (y 20 to
  // 27) and 3 above (z 5 to 8), so they come out as z = 7 and y = 3.
  ExpectNear(info.GetWorldToView().TransformPoint(mlVector3D(10, 20, 5)), 0, 0, 0);
  ExpectNear(info.GetWorldToView().TransformPoint(mlVector3D(10, 27, 5)), 0, 0, 7);
  ExpectNear(info.GetWorldToView().TransformPoint(mlVector3D(10, 20, 8)), 0, 3, 0);
  // The view-to-world matrix undoes it.
  const mlVector4D back = info.GetViewToWorld().TransformVector(mlVector4D(0, 3, 7, 1));
  // The trip back: 7 along forward takes y from 20 to 27, and 3 up takes z from 5 to 8. The
  // tolerance is ten times wider than in ExpectNear.
  EXPECT_NEAR(back.x, 10.0f, 1e-4f);
  EXPECT_NEAR(back.y, 27.0f, 1e-4f);
  EXPECT_NEAR(back.z, 8.0f, 1e-4f);
}

TEST_F(RenderingInfoTest, WorldToScreenOncePerInfoInDisplayPixels) {
  // Set before the matrix is asked for, because the result is divided by it. A value other than 1
  // makes the division visible.
  g_ps2CurrentNearClip = 2.0f;
  {
    reRenderingInfo info(&display, nullptr, 0, 0, 0, false);
    const mlMatrix4x4 m = info.GetWorldToScreen();
    // The result is dropped on purpose. Building the matrix reads two transforms, so a count still
    // at 2 after this second call shows that the info kept its first result.
    info.GetWorldToScreen();
    EXPECT_EQ(device.transformReads, 2);
    // x doubled, then the 2048-centred screen moved to pixels, over the near clip.
    const mlVector4D p = m.TransformVector(mlVector4D(1, 0, 0, 1));
    // With numbers: 2 + 320 - 2048 = -1726, halved to -863; for y, 224 - 2048 = -1824, halved to
    // -912. The 320 and 224 are half of the 640 by 448 display, not of the viewport, and w is 1 /
    // 2.
    EXPECT_NEAR(p.x, (2.0f + 320.0f - 2048.0f) / 2.0f, 1e-3f);
    EXPECT_NEAR(p.y, (224.0f - 2048.0f) / 2.0f, 1e-3f);
    EXPECT_NEAR(p.w, 0.5f, 1e-6f);
  }
  reRenderingInfo again(&display, nullptr, 0, 0, 0, false);
  again.GetWorldToScreen();
  // A second info on the same display reads the two transforms again, so the matrix is kept per
  // info and not shared between them.
  EXPECT_EQ(device.transformReads, 4);
}

TEST_F(RenderingInfoTest, NestingRestoresAndOnlyRecordingInfosKeepTheCamera) {
  camera->SetPosition(mlVector3D(4.0f, 0.0f, 0.0f));
  {
    reRenderingInfo outer(&display, nullptr, 0, 0, 2, true);
    {
      // The inner info uses view 3 and does not record, the outer one uses view 2 and does. The
      // camera stands at x = 4, so a recorded matrix differs from the untouched one at the origin.
      reRenderingInfo inner(&display, nullptr, 0, 0, 3, false);
      EXPECT_EQ(reRenderingInfo::s_instance, &inner);
    }
    EXPECT_EQ(reRenderingInfo::s_instance, &outer);
    ExpectNear(reRenderingInfo::GetPrevCameraToWorld(3).GetTranslation(), 0, 0, 0);
  }
  // When the outermost info goes, the pointer returns to what it was before, here null.
  EXPECT_EQ(reRenderingInfo::s_instance, nullptr);
  ExpectNear(reRenderingInfo::GetPrevCameraToWorld(2).GetTranslation(), 4, 0, 0);
  EXPECT_FALSE(reRenderingInfo::GetPrevCameraToWorld(2).IsMatrixValid());
}

TEST_F(RenderingInfoTest, ViewIdentifiersOutsideTheFiveAreFatal) {
  // 4 is the last identifier accepted. The refused values tried below, 5 and -1, are the nearest
  // ones outside the range, and the patterns require the message to name both the function and the
  // number.
  reRenderingInfo::SetViewIDEnabled(4, true);
  EXPECT_TRUE(reRenderingInfo::GetViewIDEnabled(4));
  reRenderingInfo::DisableAllViewIDs();
  EXPECT_FALSE(reRenderingInfo::GetViewIDEnabled(4));
  EXPECT_FATAL(reRenderingInfo info(&display, nullptr, 0, 0, 5, true), "reRenderingInfo::reRenderingInfo.*5");
  EXPECT_FATAL(reRenderingInfo::SetViewIDEnabled(-1, true), "SetViewIDEnabled.*-1");
}

// A code uses bits 0 to 5 for left, right, far, top, bottom and near. The low bit alone means that
// the sphere crosses the plane; the same bit repeated 16 places higher means that it lies wholly
// outside. So 0x2 crosses the right side and 0x20002 is beyond it.
TEST_F(RenderingInfoTest, SphereCodes) {
  camera->SetFieldOfView(90.0f);
  const reCameraFrustum f(*camera, viewport);  // near 1
  // Touching counts as outside: a centre at z = 0.5 reaches exactly 1.0, the near plane, and 100.5
  // - 0.5 is exactly the far distance. The first case also cuts the side planes, yet its code
  // names the near plane alone.
  const float r = 0.5f;
  // The side cases follow from the 45 degree half angle, where the right plane is x = z. At z = 10
  // a centre at x = 9.8 is 0.2 / 1.414 = 0.14 inside it, less than the radius, so it crosses.
  struct Case {
    mlVector3D centre;
    float far;
    uint32_t code;
  } cases[] = {
      {mlVector3D(0, 0, 1.0f - r), 100.0f, 0x200020u},          // touches the near plane from in front
      {mlVector3D(0, 0, 1.0f - r + 0.001f), 100.0f, 0x3Bu},     // just past it: crosses near and the sides
      {mlVector3D(0, 0, 100.5f), 100.0f, 0x40004u},             // beyond the caller's far distance
      {mlVector3D(0, 0, 99.8f), 100.0f, 0x4u},                  // crosses it
      {mlVector3D(-20, 0, 10.0f), 100.0f, 0x10001u},            // off the left side
      {mlVector3D(20, 0, 10.0f), 100.0f, 0x20002u},             // off the right side
      {mlVector3D(0, -30, 10.0f), 100.0f, 0x100010u},           // below
      {mlVector3D(0, 30, 10.0f), 100.0f, 0x80008u},             // above
      {mlVector3D(0, 0, 10.0f), 100.0f, 0u},                    // wholly inside
      {mlVector3D(9.8f, 0, 10.0f), 100.0f, 0x2u},               // crosses the right side
  };
  for (const Case& c : cases)
    EXPECT_EQ(f.TestCameraSpaceSphere(c.centre, r, c.far), c.code)
        << c.centre.x << " " << c.centre.y << " " << c.centre.z;
}

TEST_F(RenderingInfoTest, StateBlockDefaultsAndApplyOrder) {
  reRenderStateBlockBuilder builder;
  reRenderStateBlock* plain = builder.Build();
  EXPECT_EQ(plain->GetTexture(), nullptr);
  EXPECT_EQ(int(plain->GetTextureFilterMode()), 1);
  EXPECT_TRUE(plain->GetDepthTest());
  EXPECT_TRUE(plain->GetDepthWrite());
  EXPECT_EQ(plain->GetMaterial().GetDiffuse(), qlColor(1, 1, 1, 1));
  delete plain;

  qlTexture texture("SPARK", "");
  builder.QuickSetup(&texture, qlMaterial(), static_cast<qlPixelBlendMode>(4), static_cast<qlTextureFilterMode>(0),
                     static_cast<qlTextureBlendMode>(2), true, false);
  reRenderStateBlock* block = builder.Build();
  block->Apply();
  delete block;
  // The whole log is compared, so the order counts and any other logged call would fail.
  // QuickSetup's 4, 0 and 2 arrive as states 8, 7 and 4, and its two flags as options 6 and 7.
  const std::vector<std::string> want = {"texture 0 SPARK", "state 8 4", "state 7 0", "state 4 2", "option 6 1",
                                         "option 7 0"};
  EXPECT_EQ(device.log, want);
}

// ---------------------------------------------------------------- cull nodes

class QueueList : public qlDisplayList {
 public:
  void Clear() override { nodes.clear(); }
  // The three vectors grow together, so one index describes one queued node. The node is kept by
  // address and must outlive the checks.
  void Add(qlSceneNode& node, const mlMatrix3x4& m, uint32_t clip) override {
    nodes.push_back(&node);
    clips.push_back(clip);
    matrices.push_back(m);
  }
  void Render() override {}
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return static_cast<int>(nodes.size()); }
  std::vector<qlSceneNode*> nodes;
  std::vector<uint32_t> clips;
  std::vector<mlMatrix3x4> matrices;
};

template <typename T>
T* Shown(qlSceneNode* parent, const mlVector3D& at) {
  T* n = new T;
  n->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  n->SetPosition(at);
  n->SetBoundingVolume(qlBoundingVolume(mlVector3D(0, 0, 0), 1.0f));
  // The tree volume has radius 1 whatever is hung below, so a child may lie far outside its
  // parent's volume.
  n->SetBoundingVolumeTree(qlBoundingVolume(mlVector3D(0, 0, 0), 1.0f));
  // Inserting at the tail keeps siblings in order of creation, which the checks on list positions
  // depend on.
  if (parent) n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

TEST_F(RenderingInfoTest, UncullableNodesSkipTheFrustumAndTheNoRenderNodeHidesItsTree) {
  qlSceneNode root;
  // The root gets the tree flag without the flag for itself, so its children are visited but it is
  // not queued.
  root.AddAttributes(qlSceneNodeAttribute_VisibleTree);
  // Far behind the camera (camera space z negative): a culled node would go.
  reUncullableNode* moved = Shown<reUncullableNode>(&root, mlVector3D(0, 0, -500));
  qlSceneNode* under = Shown<qlSceneNode>(moved, mlVector3D(0, 0, 510));  // back in front
  reUncullableNodeNoTransform* fixed = Shown<reUncullableNodeNoTransform>(&root, mlVector3D(0, 0, -500));
  reSceneNodeNoRenderNoChildrenRender* hidden = Shown<reSceneNodeNoRenderNoChildrenRender>(&root, mlVector3D(0, 0, 10));
  Shown<qlSceneNode>(hidden, mlVector3D(0, 0, 0));

  QueueList list;
  qlDisplayList* lists[1] = {&list};
  qlSceneTraversalInfo info(lists, 1, viewport, 0u, 0u, *camera);
  info.PushMatrix();
  restore(qlSceneTraversalInfo::s_current_traversal_info)(qlCullTraversalInternal::g_allInView);
  qlSceneTraversalInfo::SetTraversalInfo(info);
  qlCullTraversalInternal::g_allInView = 0;
  root.Cull();

  // Three of the six nodes are queued. The hidden node stands at z = 10, well inside the view, so
  // its absence and its child's come from its type and not from the frustum.
  ASSERT_EQ(list.nodes.size(), 3u);
  EXPECT_EQ(list.nodes[0], moved);
  // 63 is 0x3F, the six low bits that the sphere codes use for crossed planes: the node is queued
  // as if it crossed them all.
  EXPECT_EQ(list.clips[0], 63u);
  EXPECT_NEAR(list.matrices[0].GetTranslation().z, -500.0f, 1e-3f);
  EXPECT_EQ(list.nodes[1], under);
  // The child's own 510 on top of its parent's -500.
  EXPECT_NEAR(list.matrices[1].GetTranslation().z, 10.0f, 1e-3f);
  EXPECT_EQ(list.nodes[2], fixed);
  // The node without a transform of its own ignores its position.
  EXPECT_NEAR(list.matrices[2].GetTranslation().z, 0.0f, 1e-3f);
  // Back at the one matrix pushed before the walk, so the traversal popped as many as it pushed.
  EXPECT_EQ(info.GetMatrixStackDepth(), 1);
}

}  // namespace
