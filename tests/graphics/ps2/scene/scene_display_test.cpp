/*
 * Runs small scenes through a scene display onto a recording device and checks what comes out: the
 * logged calls in order, the stored matrices and the globals. The fixture puts a display on top of
 * the base fixture's scene, camera and viewport; a test adds nodes that log their own draw, calls
 * Render and compares lines. Because one device keeps one growing log, tests that render more than
 * once empty it in between. Nodes that must look at state during a render do so from a hook. The
 * last test works without the fixture, since it needs a moment when no display exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scene_render_test_util.h"

namespace {

class SceneDisplayTest : public SceneRenderTest {
 protected:
  void SetUp() override {
    // The base goes first: it creates the camera and parents it to the scene, and a display does
    // not keep a camera that has no scene.
    SceneRenderTest::SetUp();
    display = new qlSceneDisplay;
    display->SetViewport(&viewport);
    display->SetCamera(camera);
  }
  void TearDown() override {
    // The display points at the scene's camera, so it goes before the base deletes the scene and
    // the device.
    delete display;
    SceneRenderTest::TearDown();
  }
  qlSceneDisplay* display = nullptr;
};

TEST_F(SceneDisplayTest, OneRenderInOrder) {
  // Culled in the order 2, 0, 1: drawn 1, 0, 2.
  new LoggingNode(scene, "c", mlVector3D(50.0f, 0.0f, 0.0f), 2);
  // Each node goes to the list given by its last argument, so creation order c, a, b puts them in
  // lists 2, 0 and 1. The drawing order b, a, c then comes from the lists and not from the order
  // of creation.
  new LoggingNode(scene, "a", mlVector3D(50.0f, 0.0f, 0.0f), 0);
  new LoggingNode(scene, "b", mlVector3D(50.0f, 0.0f, 0.0f), 1);
  qlDisplayListPerNode list1(8), list2(8);
  // A new display has only list 0; the other slots are null until a list is set, so nodes "b" and
  // "c" need these two.
  display->SetDisplayList(1, &list1);
  display->SetDisplayList(2, &list2);

  display->Render();
  const std::vector<std::string> light = {"state 9 7f7f7f7f", "value 5 0.5", "value 6 0.5",
                                          "light 0 type 2 (0 0 -1)", "light 0 on"};
  std::vector<std::string> want = {"viewport 0 0 640 448 00000000 0"};
  want.insert(want.end(), light.begin(), light.end());  // while culling
  // Slot 2 takes the projection and slot 1 the world-to-camera matrix, as the checks further down
  // read them. Clear flags 3 are 1 and 2 together, which the clear mode test shows one at a time.
  want.insert(want.end(), {"transform 2", "transform 1", "viewport 0 0 640 448 00000000 0",
                           "viewport 0 0 640 448 00000000 0", "clear 3 00000000 1"});
  want.insert(want.end(), light.begin(), light.end());  // before the lists
  want.insert(want.end(), {"model 0", "draw b", "model 0", "draw a", "model 0", "draw c", "transform 0",
                           "transform 5"});
  EXPECT_EQ(want, device->log);
  // The counter moves once per completed render. The current display, scene and list index have a
  // value only while rendering, so here they must be back at null, null and -1.
  EXPECT_EQ(1, display->GetCurrentFrame());
  EXPECT_EQ(nullptr, g_currentSceneDisplay);
  EXPECT_EQ(nullptr, qlGetScene());
  EXPECT_EQ(-1, display->GetCurrentDisplayListIndex());

  // Horizontal field of view 90 degrees, aspect 448 / 640, clip 1 to 10000.
  const mlMatrix4x4& p = device->transforms[2];
  // The scale is derived from the global tangent, which is itself only checked to 1e-3. That way
  // the matrix can be compared at float precision even if the tangent is slightly off 1.
  const float c = 1.0f / g_ps2CurrentTanHalfFOV;
  // This is far / (far - near) with near 1. Depth is (q * z - q) / z, so z = 1 gives 0 and z =
  // 10000 gives q * 9999 / 10000 = 1.
  const float q = 10000.0f / 9999.0f;
  EXPECT_NEAR(1.0f, g_ps2CurrentTanHalfFOV, 1e-3f);
  EXPECT_FLOAT_EQ(c, p[0].x);
  // Dividing by the aspect 448 / 640 = 0.7 makes the vertical scale larger than the horizontal
  // one, so pixels stay square on the wide viewport.
  EXPECT_FLOAT_EQ(c / 0.7f, p[1].y);
  EXPECT_FLOAT_EQ(q, p[2].z);
  EXPECT_FLOAT_EQ(1.0f, p[2].w);
  EXPECT_FLOAT_EQ(-q, p[3].z);
  EXPECT_FLOAT_EQ(0.0f, p[3].w);
  EXPECT_FLOAT_EQ(0.7f, g_ps2CurrentAspectRatio);
  EXPECT_FLOAT_EQ(10000.0f, g_ps2CurrentFarClip);
  // World +X is forward (camera z), +Y left (camera -x), +Z up (camera y).
  const mlVector4D ahead = device->transforms[1].TransformVector(mlVector4D(50.0f, 10.0f, 5.0f, 1.0f));
  EXPECT_FLOAT_EQ(-10.0f, ahead.x);
  EXPECT_FLOAT_EQ(5.0f, ahead.y);
  EXPECT_FLOAT_EQ(50.0f, ahead.z);
}

TEST_F(SceneDisplayTest, NothingWithoutViewportOrCamera) {
  new LoggingNode(scene, "a", mlVector3D(50.0f, 0.0f, 0.0f));
  // Render has to leave before it makes itself current or counts a frame, which is why the counter
  // is still 0 below.
  display->SetViewport(nullptr);
  display->Render();
  EXPECT_TRUE(device->Lines("draw").empty());
  EXPECT_EQ(nullptr, g_currentSceneDisplay);
  EXPECT_EQ(0, display->GetCurrentFrame());

  qlCamera orphan;  // no scene: the display keeps no camera
  display->SetViewport(&viewport);
  // Setting a camera without a scene also lets go of the fixture's camera set earlier: GetCamera
  // gives null, and the render draws nothing although the viewport is back.
  display->SetCamera(&orphan);
  EXPECT_EQ(nullptr, display->GetCamera());
  display->Render();
  EXPECT_TRUE(device->Lines("draw").empty());
}

TEST_F(SceneDisplayTest, RenderMaskSkipsAListButNotItsCulling) {
  new LoggingNode(scene, "a", mlVector3D(50.0f, 0.0f, 0.0f), 0);
  new LoggingNode(scene, "b", mlVector3D(50.0f, 0.0f, 0.0f), 1);
  qlDisplayListPerNode list1(8);
  display->SetDisplayList(1, &list1);
  // Bit n of the mask stands for list n, so ~2u switches off list 1 alone. Node "b" is still
  // culled into that list, and the count of 1 shows that rendering does not empty it. The base
  // SetUp puts the mask back to all ones for the next test.
  g_qlDisplayListRenderMask = ~2u;
  display->Render();
  EXPECT_EQ(std::vector<std::string>{"draw a"}, device->Lines("draw"));
  EXPECT_EQ(1, list1.GetNodeCount());
}

TEST_F(SceneDisplayTest, ClearModesAndFrame) {
  struct Case {
    bool before, depthBefore, depthAfter;
    std::vector<std::string> clears;
  };
  // The first switch gives flag 1 and either depth switch gives flag 2. Clearing before the lists
  // uses depth 1, clearing depth after them uses depth 0, and with all three off no clear is made.
  const Case cases[] = {
      {true, true, false, {"clear 3 00000000 1"}},
      {true, false, false, {"clear 1 00000000 1"}},
      {false, false, true, {"clear 2 00000000 0"}},
      {false, false, false, {}},
  };
  for (const Case& c : cases) {
    display->SetClearMode(c.before, c.depthBefore, c.depthAfter);
    // All cases share one display and one device, so clears left from the previous case would be
    // counted in this one.
    device->log.clear();
    display->Render();
    EXPECT_EQ(c.clears, device->Lines("clear")) << c.before << c.depthBefore << c.depthAfter;
  }

  display->SetBackgroundColor(qlColor(1.0f, 0.0f, 0.0f, 1.0f));
  // Colours are logged as alpha, red, green, blue from the top byte down: this opaque blue reads
  // ff0000ff and the red background ffff0000.
  display->SetFrame(qlColor(0.0f, 0.0f, 1.0f, 1.0f), 4);
  device->log.clear();
  display->Render();
  // Four strips, 4 pixels wide, lie inside the 640 x 448 viewport: the right one starts at 640 - 4
  // = 636 and the bottom one at 448 - 4 = 444. They overlap in the corners.
  EXPECT_EQ((std::vector<std::string>{"rect 0 0 640 4 ff0000ff", "rect 636 0 640 448 ff0000ff",
                                      "rect 0 0 4 448 ff0000ff", "rect 0 444 640 448 ff0000ff"}),
            device->Lines("rect"));
  EXPECT_EQ(std::vector<std::string>{"texture 0 none"}, device->Lines("texture"));
  EXPECT_EQ("viewport 0 0 640 448 ffff0000 0", device->log.front());
}

TEST_F(SceneDisplayTest, AttributeMaskModes) {
  const uint32_t bit = 0x10000;
  LoggingNode* with = new LoggingNode(scene, "with", mlVector3D(50.0f, 0.0f, 0.0f));
  with->AddAttributes(bit);
  new LoggingNode(scene, "without", mlVector3D(50.0f, 0.0f, 0.0f));
  LoggingNode* outside = new LoggingNode(scene, "outside", mlVector3D(50.0f, 0.0f, 0.0f));
  // Nodes carry the tree attribute from the start, so it has to be taken away here. This node
  // stays undrawn until the last case stops testing that bit.
  outside->RemoveAttributes(qlSceneNodeAttribute_VisibleTree);

  // The scene root takes part in the test too.
  struct Case {
    uint32_t bits;
    qlSceneDisplay::AttributeMask mode;
    bool sceneHasBit;
    std::vector<std::string> drawn;
  };
  // The display keeps its mask from case to case, so the order matters: the unknown mode 3 draws
  // the same as the row before it because that row's setting still stands. In the second row
  // nothing is drawn, since the root lacks the bit and its children are not reached.
  const Case cases[] = {
      {bit, qlSceneDisplay::AttributeMask_Set, true, {"draw with"}},
      {bit, qlSceneDisplay::AttributeMask_Set, false, {}},
      {bit, qlSceneDisplay::AttributeMask_Clear, false, {"draw without"}},
      {bit, qlSceneDisplay::AttributeMask_NotTested, true, {"draw with", "draw without"}},
      {bit, qlSceneDisplay::AttributeMask(3), false, {"draw with", "draw without"}},  // changes nothing
      {qlSceneNodeAttribute_VisibleTree, qlSceneDisplay::AttributeMask_NotTested, false,
       {"draw with", "draw without", "draw outside"}},
  };
  // Mask 2 with value 2 means that one bit is tested from the start and must be set.
  EXPECT_EQ(2u, display->GetAttributeMask());
  EXPECT_EQ(2u, display->GetAttributeValue());
  for (const Case& c : cases) {
    display->SetAttributeMask(c.bits, c.mode);
    if (c.sceneHasBit)
      scene->AddAttributes(bit);
    else
      scene->RemoveAttributes(bit);
    device->log.clear();
    display->Render();
    EXPECT_EQ(c.drawn, device->Lines("draw")) << "mode " << int(c.mode);
  }
}

TEST_F(SceneDisplayTest, ParallelCameraIsAllInViewForThatRenderOnly) {
  camera->SetProjectionType(qlCamera::ProjectionType_Parallel);
  camera->SetParallelFrustumWidth(64.0f);
  LoggingNode* n = new LoggingNode(scene, "a", mlVector3D(50.0f, 0.0f, 0.0f));
  // The hook is a plain function pointer, so its lambda cannot capture. A static local can be used
  // without capturing, and it is reset by hand because it outlives the test body.
  static uint8_t s_allInViewWhileDrawn;
  s_allInViewWhileDrawn = 0;
  n->hook = [](LoggingNode*) { s_allInViewWhileDrawn = qlCullTraversalInternal::g_allInView; };
  display->Render();
  EXPECT_EQ(1, s_allInViewWhileDrawn);
  EXPECT_EQ(0, qlCullTraversalInternal::g_allInView);
  EXPECT_FLOAT_EQ(1.5707964f, g_ps2CurrentFieldOfView);
  EXPECT_NEAR(1.0f, g_ps2CurrentTanHalfFOV, 1e-3f);
  const mlMatrix4x4& p = device->transforms[2];
  // A width of 64 maps to -1 to 1: x = 32 gives 32 * 2 / 64 = 1. Depth is scaled by 1 / (10000 -
  // 1), and w stays 1, so distance does not shrink anything.
  EXPECT_FLOAT_EQ(2.0f / 64.0f, p[0].x);
  EXPECT_FLOAT_EQ(1.0f / 9999.0f, p[2].z);
  EXPECT_FLOAT_EQ(1.0f, p[3].w);
}

// The outer list's second node is drawn after an inner display rendered
// from inside the first node's render.
struct Nesting {
  qlSceneDisplay* inner;
  qlSceneDisplay* outer;
  qlScene* outerScene;
  RecordingDevice* device;
  // Filled by the second node's hook, while the outer display is still drawing but after the inner
  // one has finished.
  float tanAfter, farAfter;
  mlMatrix4x4 projectionAfter;
  qlSceneDisplay* currentAfter;
  qlScene* sceneAfter;
  bool innerRenderedInside;
};
// Hooks cannot capture, so they reach the test's data through this pointer. It is valid only
// around the outer Render, as the data lives on that test's stack.
Nesting* s_nesting = nullptr;

TEST_F(SceneDisplayTest, NestedDisplayRestoresTheOuterState) {
  qlScene* innerScene = new qlScene;
  qlCamera* innerCamera = new qlCamera;
  innerCamera->SetParent(innerScene, 0);
  // Field of view, clip range, viewport and light all differ from the outer ones, so a value that
  // is not put back shows: far would read 50 and not 10000.
  innerCamera->SetFieldOfView(40.0f);
  innerCamera->SetClipRange(2.0f, 50.0f);
  innerScene->GetEnvironment()->GetLighting().SetLightState(mlVector3D(1.0f, 0.0f, 0.0f),
                                                            qlColor(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 1.0f);
  new LoggingNode(innerScene, "inner", mlVector3D(20.0f, 0.0f, 0.0f));
  qlViewport innerViewport(qlDeviceRect(0.0f, 0.0f, 128.0f, 128.0f));
  qlSceneDisplay inner;
  inner.SetViewport(&innerViewport);
  inner.SetCamera(innerCamera);
  qlDisplayListPerNode innerList(8);  // its own list: the outer one is being drawn
  // Without this both displays would use the shared default list, and the inner cull would refill
  // it while the outer render is still walking through it.
  inner.SetDisplayList(0, &innerList);

  LoggingNode* first = new LoggingNode(scene, "first", mlVector3D(50.0f, 0.0f, 0.0f));
  first->hook = [](LoggingNode*) {
    s_nesting->inner->Render();
    s_nesting->innerRenderedInside = true;
  };
  LoggingNode* second = new LoggingNode(scene, "second", mlVector3D(60.0f, 0.0f, 0.0f));
  second->hook = [](LoggingNode*) {
    s_nesting->tanAfter = g_ps2CurrentTanHalfFOV;
    s_nesting->farAfter = g_ps2CurrentFarClip;
    s_nesting->projectionAfter = s_nesting->device->transforms[2];
    s_nesting->currentAfter = g_currentSceneDisplay;
    s_nesting->sceneAfter = qlGetScene();
  };
  Nesting nesting = {};
  nesting.inner = &inner;
  nesting.outer = display;
  nesting.device = device;
  s_nesting = &nesting;

  display->Render();
  s_nesting = nullptr;
  // The data starts zeroed, so the values below mean something only if the first hook really ran.
  ASSERT_TRUE(nesting.innerRenderedInside);
  EXPECT_EQ((std::vector<std::string>{"draw first", "draw inner", "draw second"}), device->Lines("draw"));
  EXPECT_NEAR(1.0f, nesting.tanAfter, 1e-3f);
  EXPECT_EQ(10000.0f, nesting.farAfter);
  // Compared byte for byte, with no tolerance: the matrix on the device must equal the one the
  // outer display holds.
  EXPECT_EQ(0, std::memcmp(&nesting.projectionAfter, &display->GetProjectionMatrix(), sizeof(mlMatrix4x4)));
  EXPECT_EQ(display, nesting.currentAfter);
  EXPECT_EQ(scene, nesting.sceneAfter);
  // After the inner render: the outer viewport and light again, before "second".
  std::vector<std::string> afterInner;
  bool seen = false;
  // Only lines from "draw inner" to "draw second" are kept. The outer display logs the same
  // viewport and light lines when it starts, so a search of the whole log would pass even if
  // nothing were restored.
  for (const std::string& l : device->log) {
    if (l == "draw inner") seen = true;
    if (seen) afterInner.push_back(l);
    if (l == "draw second") break;
  }
  EXPECT_NE(afterInner.end(), std::find(afterInner.begin(), afterInner.end(), "viewport 0 0 640 448 00000000 0"));
  EXPECT_NE(afterInner.end(), std::find(afterInner.begin(), afterInner.end(), "state 9 7f7f7f7f"));
  EXPECT_EQ(nullptr, g_currentSceneDisplay);
  EXPECT_FALSE(qlSceneDisplay::s_isAnyInstanceRendering);
  delete innerScene;
}

TEST_F(SceneDisplayTest, FullListDropsAndCountsEntries) {
  qlDisplayListPerNode small(2);
  display->SetDisplayList(0, &small);
  // Three nodes meet two places: the first two are kept in order, and the third is refused and
  // counted as dropped.
  for (const char* name : {"a", "b", "c"}) new LoggingNode(scene, name, mlVector3D(50.0f, 0.0f, 0.0f));
  display->Render();
  EXPECT_EQ((std::vector<std::string>{"draw a", "draw b"}), device->Lines("draw"));
  EXPECT_EQ(2, small.GetNodeCount());
  EXPECT_EQ(1, small.GetDroppedCount());
  EXPECT_EQ(2, small.GetCapacity());
  small.Clear();
  EXPECT_EQ(0, small.GetDroppedCount());
  small.Release();
  EXPECT_EQ(0, small.GetCapacity());
  // After Release the capacity is 0, and adding must leave the list empty instead of writing an
  // entry.
  small.Add(*scene, mlMatrix3x4Identity, 0);
  EXPECT_EQ(0, small.GetNodeCount());
}

TEST_F(SceneDisplayTest, ListBehavioursWrapTheListAndEachNode) {
  struct ListHooks : qlDisplayListRenderBehaviour {
    void PreRender() override { device->Log("list pre"); }
    void PostRender() override { device->Log("list post"); }
    RecordingDevice* device;
  } listHooks;
  listHooks.device = device;
  struct NodeHooks : qlSceneNodeRenderBehaviour {
    void PreRender() override { device->Log("node pre"); }
    void PostRender() override { device->Log("node post"); }
    RecordingDevice* device;
  };
  // The node is told that it owns this behaviour, so it must come from the heap. The list's
  // behaviour lives on the stack and is only lent.
  NodeHooks* nodeHooks = new NodeHooks;
  nodeHooks->device = device;
  LoggingNode* n = new LoggingNode(scene, "a", mlVector3D(50.0f, 0.0f, 0.0f));
  n->SetRenderBehaviour(nodeHooks, qlSceneNodeBehaviourUsage_Owned);
  qlDisplayList* list0 = display->GetDisplayList(0);
  list0->SetRenderBehaviour(&listHooks);
  display->Render();
  // The list lives until TearDown deletes the display, longer than the hooks on this stack, so it
  // must let go of them here.
  list0->SetRenderBehaviour(nullptr);
  std::vector<std::string> got;
  for (const std::string& l : device->log)
    if (l.find("pre") != std::string::npos || l.find("post") != std::string::npos || l.compare(0, 4, "draw") == 0 ||
        l.compare(0, 5, "model") == 0)
      got.push_back(l);
  // The model matrix is set before the node's PreRender, so a behaviour can already rely on it.
  EXPECT_EQ((std::vector<std::string>{"list pre", "model 0", "node pre", "draw a", "node post", "list post"}), got);
}

// The default list exists as long as at least one display does, and all displays share it in slot
// 0. The fixture is not used, since its own display would keep the list alive.
TEST(SceneDisplayLifetime, DefaultListFollowsTheDisplays) {
  EXPECT_EQ(nullptr, qlSceneDisplay::GetDefaultDisplayList());
  {
    qlSceneDisplay a;
    qlSceneDisplay b;
    ASSERT_NE(nullptr, qlSceneDisplay::GetDefaultDisplayList());
    EXPECT_EQ(qlSceneDisplay::GetDefaultDisplayList(), a.GetDisplayList(0));
    EXPECT_EQ(a.GetDisplayList(0), b.GetDisplayList(0));
    EXPECT_EQ(nullptr, a.GetDisplayList(1));
    // Index 16 gives null just like an unset slot, and does not fall back to the default list.
    EXPECT_EQ(nullptr, a.GetDisplayList(16));
    EXPECT_EQ(5000, static_cast<qlDisplayListPerNode*>(a.GetDisplayList(0))->GetCapacity());
  }
  EXPECT_EQ(nullptr, qlSceneDisplay::GetDefaultDisplayList());
  // A display made after the list was destroyed has to bring a new one into being.
  qlSceneDisplay c;
  EXPECT_NE(nullptr, qlSceneDisplay::GetDefaultDisplayList());
  float n = -1.0f, f = -1.0f;
  // Both values are exact in binary, so they can be compared without a tolerance.
  c.SetDepthBufferRange(0.25f, 0.5f);
  c.GetDepthBufferRange(n, f);
  EXPECT_EQ(0.25f, n);
  EXPECT_EQ(0.5f, f);
}

}  // namespace
