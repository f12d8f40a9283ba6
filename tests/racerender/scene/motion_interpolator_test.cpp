// The car motion interpolator: the in-between shift by the interpolation
// ratio, the unblended first cull after a reset or a frame gap, no shift
// without a camera interpolator, freezing, and device transform 11 put back
// after the cull and around the subtree's render.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_MotionInterpolator.h"
#include "z8_restore.h"

namespace {

class MiDevice : public qlRenderDeviceBase {
 public:
  void SetTransform(qlRenderTransformState s, const mlMatrix4x4& m) override {
    transforms[int(s)] = m;
    if (int(s) == 11) ++sets11;
  }
  void GetTransform(qlRenderTransformState s, mlMatrix4x4* m) override {
    auto it = transforms.find(int(s));
    *m = it == transforms.end() ? mlMatrix4x4Identity : it->second;
  }
  std::map<int, mlMatrix4x4> transforms;
  int sets11 = 0;
};

mlMatrix4x4 MiShift(float x) {
  mlMatrix4x4 m = mlMatrix4x4Identity;
  m[3].x = x;
  return m;
}

// The car's camera-1-to-camera-2 shift along x (the camera still).
class MiTest : public testing::Test {
 protected:
  void TearDown() override { qlRenderDeviceBase::s_instance = deviceBefore; }
  void SetUp() override {
    restore(g_lastCameraMotionInterpolator)(g_cameraInterpolationRatio)(
        g_qlInternal_motionInterpolationEnabledForCurrentRender)(g_cameraLocalToCameraSpace)(g_currentSceneDisplay)(
        qlSceneNodeMotionInterpolator::s_freezeInterpolation)(reDisplayListManager::s_instance);
    qlRenderDeviceBase::s_instance = &device;
    g_lastCameraMotionInterpolator = &cameraInterpolator;
    g_cameraInterpolationRatio = 0.25f;
    g_qlInternal_motionInterpolationEnabledForCurrentRender = false;
    viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 320.0f, 224.0f));
    camera = new qlCamera;
    camera->SetParent(&emptyScene, c_qlSceneNodeInsertTail);
    camera->SetClipRange(1.0f, 100.0f);
    display.SetCamera(camera);
    display.SetViewport(&viewport);
    car = new qlSceneNode;
    car->SetParent(&scene, c_qlSceneNodeInsertTail);
    body = new qlSceneNode;
    body->SetParent(car, c_qlSceneNodeInsertTail);
    interp = new reSceneNodeMotionInterpolator(car);
    g_currentSceneDisplay = &display;
    NextFrame();  // sets the camera-space axes
  }
  // Ends the display's frame (its counter moves on).
  void NextFrame() {
    qlCameraMotionInterpolator* applied = g_lastCameraMotionInterpolator;
    const int frame = display.GetCurrentFrame();
    display.Render();
    ASSERT_EQ(frame + 1, display.GetCurrentFrame());
    g_currentSceneDisplay = &display;
    g_lastCameraMotionInterpolator = applied;  // as the render of a dual-field view leaves it
  }
  // Culls the car at x; returns the shift of its camera-1-to-camera-2
  // matrix along the world's x as the display's camera space sees it.
  float CullAt(float x) {
    car->SetPosition(mlVector3D(x, 0, 0));
    interp->Cull();
    return ShiftAlongX(interp->GetContext(0).camera1ToCamera2);
  }
  static float ShiftAlongX(const mlMatrix4x4& m) {
    const mlVector3D axis = g_cameraLocalToCameraSpace[0];  // world x in camera space
    const mlVector3D t(m[3].x, m[3].y, m[3].z);
    const float s = t.x * axis.x + t.y * axis.y + t.z * axis.z;
    const mlVector3D rest(t.x - s * axis.x, t.y - s * axis.y, t.z - s * axis.z);
    EXPECT_NEAR(0.0f, std::fabs(rest.x) + std::fabs(rest.y) + std::fabs(rest.z), 1e-3f);
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(1.0f, (&m[r].x)[r], 1e-4f) << "no turn";
    return s;
  }

  z8Restore restore;
  // The device's constructor makes it current: the one before comes back.
  qlRenderDeviceBase* deviceBefore = qlRenderDeviceBase::s_instance;
  MiDevice device;
  qlCameraMotionInterpolator cameraInterpolator;  // no camera: both fields at the origin
  qlScene scene, emptyScene;
  qlCamera* camera = nullptr;
  qlViewport viewport;
  qlSceneDisplay display;
  qlSceneNode* car = nullptr;
  qlSceneNode* body = nullptr;
  reSceneNodeMotionInterpolator* interp = nullptr;
};

TEST_F(MiTest, ConstructionTakesTheTargetsChildren) {
  EXPECT_EQ(interp, car->GetFirstChild());
  EXPECT_EQ(nullptr, interp->GetNextSibling());
  EXPECT_EQ(interp, body->GetParent());
  EXPECT_STREQ("reSceneNodeMotionInterpolator()", interp->GetName());
  EXPECT_TRUE(interp->IsEnabled());
}

TEST_F(MiTest, TheSecondFieldSeesTheCarAtTheRatioBetweenFrames) {
  // First cull after construction: not blended.
  EXPECT_NEAR(0.0f, CullAt(0.0f), 1e-4f);
  NextFrame();
  // Moved 8 m: the second field shows it a quarter of the way, 6 m back.
  EXPECT_NEAR(-6.0f, CullAt(8.0f), 1e-3f);
  NextFrame();
  g_qlInternal_motionInterpolationEnabledForCurrentRender = true;  // ratio 1
  EXPECT_NEAR(0.0f, CullAt(20.0f), 1e-4f);
  g_qlInternal_motionInterpolationEnabledForCurrentRender = false;
  // A frame without a cull of this car: the next is unblended.
  NextFrame();
  NextFrame();
  EXPECT_NEAR(0.0f, CullAt(40.0f), 1e-4f);
  NextFrame();
  EXPECT_NEAR(-7.5f, CullAt(50.0f), 1e-3f);
  // Reset forgets the history.
  interp->Reset();
  NextFrame();
  EXPECT_NEAR(0.0f, CullAt(60.0f), 1e-4f);
}

TEST_F(MiTest, NoCameraInterpolatorOrAFreezeLeavesNoShiftOrKeepsTheLastOne) {
  CullAt(0.0f);
  NextFrame();
  qlSceneNodeMotionInterpolator::s_freezeInterpolation = true;
  EXPECT_NEAR(0.0f, CullAt(8.0f), 1e-4f);  // history unchanged: still at 0
  qlSceneNodeMotionInterpolator::s_freezeInterpolation = false;
  EXPECT_NEAR(-6.0f, CullAt(8.0f), 1e-3f);
  NextFrame();
  g_lastCameraMotionInterpolator = nullptr;
  EXPECT_NEAR(0.0f, CullAt(30.0f), 1e-4f);
  // A transform node, when set, is the car's motion.
  g_lastCameraMotionInterpolator = &cameraInterpolator;
  qlSceneNode mover;
  interp->SetTransformNode(&mover);
  NextFrame();
  mover.SetPosition(mlVector3D(0, 0, 0));
  interp->Cull();
  NextFrame();
  mover.SetPosition(mlVector3D(4, 0, 0));
  interp->Cull();
  EXPECT_NEAR(-3.0f, ShiftAlongX(interp->GetContext(0).camera1ToCamera2), 1e-3f);
}

TEST_F(MiTest, DeviceTransform11IsPutBack) {
  device.transforms[11] = MiShift(0.5f);
  CullAt(0.0f);
  NextFrame();
  device.transforms[11] = MiShift(0.5f);
  device.sets11 = 0;
  EXPECT_NEAR(-6.0f, CullAt(8.0f), 1e-3f);
  const mlMatrix4x4 shift = interp->GetContext(0).camera1ToCamera2;
  EXPECT_EQ(2, device.sets11);  // set for the subtree's cull, then back
  EXPECT_NEAR(0.5f, device.transforms[11][3].x, 1e-6f);
  // Around the subtree's render in the frame it was culled.
  interp->PreRenderTree();
  for (int r = 0; r < 4; ++r) EXPECT_EQ(shift[r].y, device.transforms[11][r].y);
  EXPECT_EQ(shift[3].x, device.transforms[11][3].x);
  interp->PostRenderTree();
  EXPECT_NEAR(0.5f, device.transforms[11][3].x, 1e-6f);
  // Not culled in this frame: nothing changes.
  NextFrame();
  device.transforms[11] = MiShift(0.5f);
  device.sets11 = 0;
  interp->PreRenderTree();
  interp->PostRenderTree();
  EXPECT_EQ(0, device.sets11);
}

}  // namespace
