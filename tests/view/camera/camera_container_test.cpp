// Camera containers: cuts and wrapping, the blend table and its hand-over,
// blends restarted mid-way, the manager's stack and previous placement.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/scene/QL_SceneNodeFactory.h"
#include "view/RE_CameraModeContainer.h"

namespace {

// A mode that sits still at a given place and counts its updates.
class StillMode : public reCameraMode {
 public:
  // The placement is set once and doUpdate does not call the base class, so nothing moves the mode
  // afterwards.
  StillMode(const mlVector3D& p, float fov) {
    SetPosition(p);
    SetFieldOfView(fov);
  }
  void doUpdate(float) override { ++updates; }
  int updates = 0;
};

// Three modes that differ in both place and field of view, so either value tells which one the
// container shows. The container is set to view 3, whose teleport counter is how the tests see a
// cut.
class CameraContainerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The counters are static and shared by all cameras, so they are saved here and put back in
    // TearDown.
    std::memcpy(m_saved, reCameraMode::s_framesSinceLastTeleportArray, sizeof(m_saved));
    a = new StillMode(mlVector3D(0, 0, 0), 40.0f);
    b = new StillMode(mlVector3D(10, 0, 0), 60.0f);
    c = new StillMode(mlVector3D(0, 20, 0), 80.0f);
    box.AddMode(a);
    box.AddMode(b);
    box.AddMode(c);
    box.SetViewID(3);
    box.SetActive(true);
  }
  void TearDown() override { std::memcpy(reCameraMode::s_framesSinceLastTeleportArray, m_saved, sizeof(m_saved)); }
  // Any value but 0 would do: a cut sets the counter back to 0, so Cut only means something after
  // MarkFrames has been called.
  static void MarkFrames() { reCameraMode::s_framesSinceLastTeleportArray[3] = 7; }
  static bool Cut() { return reCameraMode::s_framesSinceLastTeleportArray[3] == 0; }

  int m_saved[reCameraMode::c_maxViews];
  reCameraModeContainer box;
  StillMode* a;
  StillMode* b;
  StillMode* c;
};

TEST_F(CameraContainerTest, FirstAddedIsLiveAndNextPrevWrap) {
  EXPECT_EQ(3, box.GetCameraModeCount());
  EXPECT_EQ(a, box.GetActiveMode());
  EXPECT_TRUE(a->IsActive());
  EXPECT_FALSE(b->IsActive());
  // Going back from the first child leads to the last, and going on from the last leads to the
  // first.
  box.PrevCameraMode();
  EXPECT_EQ(c, box.GetActiveMode());
  EXPECT_FALSE(a->IsActive());
  box.NextCameraMode();
  EXPECT_EQ(a, box.GetActiveMode());
  box.NextCameraMode();
  EXPECT_EQ(b, box.GetActiveMode());
  MarkFrames();
  box.SetActiveMode(b);  // already live: no cut
  EXPECT_FALSE(Cut());
  box.SetActiveMode(c);
  EXPECT_TRUE(Cut());
  box.doUpdate(0.1f);
  EXPECT_EQ(mlVector3D(0, 20, 0), box.GetCameraPosition());
  EXPECT_FLOAT_EQ(80.0f, box.GetFieldOfView());
  EXPECT_EQ(0, a->updates);  // only live children are updated
}

// With one child, next and previous both arrive at the mode already live, which counts as no
// change and leaves the counter at 7. An empty container must take the same calls and an update,
// and still report no active mode.
TEST_F(CameraContainerTest, SingleChildStaysWithoutACut) {
  reCameraModeContainer one;
  StillMode* only = new StillMode(mlVector3D(1, 2, 3), 50.0f);
  one.AddMode(only);
  one.SetViewID(3);
  MarkFrames();
  one.NextCameraMode();
  one.PrevCameraMode();
  EXPECT_EQ(only, one.GetActiveMode());
  EXPECT_FALSE(Cut());
  reCameraModeContainer empty;
  empty.NextCameraMode();
  empty.PrevCameraMode();
  empty.doUpdate(0.1f);
  EXPECT_EQ(nullptr, empty.GetActiveMode());
}

// A 1 s blend at 0.1 s frames: f = 0.1, 0.2, ... 1.0, then the hand-over.
TEST_F(CameraContainerTest, BlendTableAndHandOver) {
  // During a blend both modes are active, but the one being left stays the container's active mode
  // until the hand-over.
  box.BlendToMode(b, 1.0f);
  EXPECT_TRUE(b->IsActive());
  MarkFrames();
  for (int frame = 1; frame <= 10; ++frame) {
    box.doUpdate(0.1f);
    const float f = 0.1f * float(frame);
    SCOPED_TRACE(frame);
    // The mix is linear: in frame 3, f is 0.3, so x is 3 and the field of view 40 + 20 * 0.3 = 46.
    // The tolerances allow for rounding as 0.1 is added up.
    EXPECT_NEAR(10.0f * f, box.GetCameraPosition().x, 2e-3f);
    EXPECT_NEAR(40.0f + 20.0f * f, box.GetFieldOfView(), 5e-3f);
    EXPECT_EQ(a, box.GetActiveMode());
  }
  EXPECT_FALSE(Cut());
  // The tenth update already shows b's exact placement; it takes the eleventh to make b the active
  // mode. That counts as a cut although the picture does not jump.
  box.doUpdate(0.1f);
  EXPECT_EQ(b, box.GetActiveMode());
  EXPECT_EQ(nullptr, box.GetBlendTarget());
  EXPECT_FALSE(a->IsActive());
  EXPECT_TRUE(Cut());
  EXPECT_EQ(mlVector3D(10, 0, 0), box.GetCameraPosition());
}

TEST_F(CameraContainerTest, BlendRestartedMidwayCutsAtTheNextUpdate) {
  box.BlendToMode(b, 1.0f);
  box.doUpdate(0.1f);
  // A second blend does not start from the half-way placement. It leaves no time to run, so the
  // next update goes straight to c at y 20 and 80 degrees.
  box.BlendToMode(c, 1.0f);
  EXPECT_FLOAT_EQ(0.0f, box.GetBlendTimeLeft());
  box.doUpdate(0.1f);
  EXPECT_EQ(c, box.GetActiveMode());
  EXPECT_EQ(mlVector3D(0, 20, 0), box.GetCameraPosition());
  EXPECT_FLOAT_EQ(80.0f, box.GetFieldOfView());
}

TEST_F(CameraContainerTest, SettingTheBlendTargetFinishesTheTransition) {
  box.BlendToMode(b, 1.0f);
  box.doUpdate(0.1f);
  // Choosing the mode already being blended to is not ignored as "already live": it drops the
  // target, switches a off and shows b in full.
  box.SetActiveMode(b);
  EXPECT_EQ(b, box.GetActiveMode());
  EXPECT_EQ(nullptr, box.GetBlendTarget());
  EXPECT_FALSE(a->IsActive());
  box.doUpdate(0.1f);
  EXPECT_EQ(mlVector3D(10, 0, 0), box.GetCameraPosition());
}

TEST(CameraContainerClone, CopiesTheTreeAndStartsOnTheFirst) {
  const bool start = !qlSceneNodeFactory::IsStarted();
  if (start) qlSceneNodeFactory::Startup();
  reCameraModeContainer box;
  reCameraMode* modes[3];
  for (int i = 0; i < 3; ++i) {
    modes[i] = new reCameraMode;
    // Trigger points of 100, 200 and 300 identify the children, so the copy's order can be checked
    // as well as its count.
    modes[i]->SetTriggerPoint(100.0f * float(i + 1));
    box.AddMode(modes[i]);
  }
  box.SetTransitionEnabled(false);
  // Moves the original to its second child, to show that the copy does not take over which mode is
  // live.
  box.NextCameraMode();
  EXPECT_EQ(modes[1], box.GetActiveMode());
  reCameraModeContainer* copy = box.CloneContainer();
  ASSERT_NE(nullptr, copy);
  ASSERT_EQ(3, copy->GetCameraModeCount());
  EXPECT_EQ(copy->GetFirstChild(), copy->GetActiveMode());
  EXPECT_FALSE(copy->IsTransitionEnabled());
  for (int i = 0; i < 3; ++i) {
    const reCameraMode* m = dynamic_cast<const reCameraMode*>(copy->GetChild(i));
    ASSERT_NE(nullptr, m);
    // Different addresses show that the children are copied too and not shared with the original.
    EXPECT_NE(modes[i], m);
    EXPECT_FLOAT_EQ(100.0f * float(i + 1), m->GetTriggerPoint());
  }
  // The copy belongs to the caller and is deleted while the factory is still running.
  delete copy;
  if (start) qlSceneNodeFactory::Shutdown();
}

TEST(CameraManager, StackHoldsSixAndPopsInReverse) {
  reCameraModeManager manager;
  reCameraModeContainer* groups[7];
  reCameraMode* modes[7][2];
  for (int g = 0; g < 7; ++g) {
    groups[g] = new reCameraModeContainer;
    for (int m = 0; m < 2; ++m) {
      modes[g][m] = new reCameraMode;
      groups[g]->AddMode(modes[g][m]);
    }
    manager.AddMode(groups[g]);
  }
  // Each entry holds a group and a mode inside it. The second mode is pushed because the first is
  // live anyway, so Pop has to restore both levels to pass.
  for (int g = 0; g < 6; ++g) EXPECT_TRUE(manager.Push(groups[g], modes[g][1]));
  EXPECT_FALSE(manager.Push(groups[6], modes[6][1]));
  EXPECT_EQ(groups[0], manager.GetActiveMode());  // pushing switches nothing
  for (int g = 5; g >= 0; --g) {
    ASSERT_TRUE(manager.Pop());
    EXPECT_EQ(groups[g], manager.GetActiveMode());
    EXPECT_EQ(modes[g][1], groups[g]->GetActiveMode());
  }
  EXPECT_FALSE(manager.Pop());
  // The top is an index, so -1 stands for an empty stack.
  EXPECT_EQ(-1, manager.GetStackTop());
}

TEST(CameraManager, KeepsLastFramesPlacementOrThatOfTheModeLeft) {
  reCameraModeManager manager;
  reCameraModeContainer* group = new reCameraModeContainer;
  StillMode* near = new StillMode(mlVector3D(1, 1, 1), 50.0f);
  StillMode* far = new StillMode(mlVector3D(9, 9, 9), 50.0f);
  // The turn makes the orientation differ from an untouched one, so the later check shows that it
  // is kept along with the position.
  near->SetOrientation(GetAccurateQuaternion(mlAxis_Z, 0.4f));
  group->AddMode(near);
  group->AddMode(far);
  manager.AddMode(group);
  manager.SetActive(true);
  manager.doUpdate(0.1f);
  // The second update is the one that has a frame before it, whose placement becomes the previous
  // one.
  manager.doUpdate(0.1f);
  EXPECT_EQ(mlVector3D(1, 1, 1), manager.GetPreviousCameraPosition());
  group->SetActiveMode(far);  // a switch deep in the tree reports to the root
  EXPECT_EQ(mlVector3D(1, 1, 1), manager.GetPreviousCameraPosition());
  EXPECT_EQ(GetAccurateQuaternion(mlAxis_Z, 0.4f), manager.GetPreviousCameraOrientation());
  // Until this update only the choice of mode has changed; now the manager's own placement follows
  // to the new mode.
  manager.doUpdate(0.1f);
  EXPECT_EQ(mlVector3D(9, 9, 9), manager.GetCameraPosition());
}

}  // namespace
