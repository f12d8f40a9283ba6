/*
 * Checks how a texture group switcher brackets the drawing of its subtree and how it captures that
 * subtree's textures into a region. SwitcherTest renders a scene through a logging device and
 * compares the filtered log, so its expectations concern the order of lock, state and option
 * changes around the child's draw. CaptureTest needs no display: it builds node trees by hand,
 * captures them and reads back the group and the region. The fade settings are globals that
 * outlive the fixtures, so a test that changes one has it put back afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_DisplayListPerNode.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_SceneNodeInstance.h"
#include "partition_test_util.h"
#include "scene_render_test_util.h"

namespace {

// Draws through a scene display (so the list being drawn is known) with a
// device that logs options as well.
class SwitcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    qlSceneNodeFactory::Startup();
    qlPerformanceManager::Startup();
    g_qlDisplayListRenderMask = 0xFFFFFFFFu;
    g_qlInternal_requestDualFieldRendering = false;
    g_qlInternal_dualFieldRenderingEnabled = false;
    g_lastCameraMotionInterpolator = nullptr;
    g_ps2CurrentTanHalfFOV_camera1camera2ratio = 1.0f;
    log = new LogDevice;
    scene = new qlScene;
    camera = new qlCamera;
    camera->SetParent(scene, 0);
    viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
    display = new qlSceneDisplay;
    display->SetViewport(&viewport);
    display->SetCamera(camera);
    // Gives index 1 a list of the fixture's own, so that a child can be sent to a list other than
    // the switcher's.
    display->SetDisplayList(1, &list1);
    switcher = new qlTextureGroupSwitcher(true);
    switcher->SetAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    switcher->SetParent(scene, c_qlSceneNodeInsertTail);
  }
  void TearDown() override {
    g_textureGroupAlphaFadeEnable = 1;
    delete display;
    delete scene;
    delete log;
    qlSceneNodeFactory::Shutdown();
  }
  // A subtree node; its draw notes whether the group was locked then.
  DrawNode* Child(const mlVector3D& at, int list) {
    DrawNode* n = new LockProbe(switcher, this);
    n->SetPosition(at);
    // This sphere around the node's position decides visibility: at x = 50 it is in the default
    // camera's view, at x = -50 it is culled.
    n->SetBoundingVolume(qlBoundingVolume(mlVector3D(0, 0, 0), 1));
    n->SetDisplayListIndex(list);
    return n;
  }
  class LockProbe : public DrawNode {
   public:
    LockProbe(qlSceneNode* parent, SwitcherTest* t) : DrawNode(parent, "child", nullptr), m_test(t) {}
    void Render() override {
      // The lock has to be read during the draw, because after Render the group is unlocked again.
      m_test->log->Log("draw child %s", m_test->switcher->GetTextureGroup()->IsLocked() ? "locked" : "unlocked");
    }
    SwitcherTest* m_test;
  };
  // The lines about the switcher's own state, in order.
  std::vector<std::string> SwitcherLines() const {
    std::vector<std::string> out;
    // rfind with position 0 can match just at the start, so these are prefix tests. "value 1" lets
    // through both value 11 and value 12.
    for (const std::string& l : log->log)
      if (l.rfind("state 24", 0) == 0 || l.rfind("option 13", 0) == 0 || l.rfind("value 1", 0) == 0 ||
          l.rfind("draw", 0) == 0)
        out.push_back(l);
    return out;
  }

  LogDevice* log = nullptr;
  qlScene* scene = nullptr;
  qlCamera* camera = nullptr;
  qlViewport viewport;
  qlSceneDisplay* display = nullptr;
  qlDisplayListPerNode list1{8};
  qlTextureGroupSwitcher* switcher = nullptr;
};

std::string FadeValues(float start) {
  char a[64], b[64];
  // The lines are compared as text, so %g has to format as the log does. A start of 30 gives
  // "value 11 30" and "value 12 3e+07".
  std::snprintf(a, sizeof a, "value 11 %g", start);
  std::snprintf(b, sizeof b, "value 12 %g", 1000000.0f * start);
  return std::string(a) + "|" + b;
}

TEST_F(SwitcherTest, GroupLockedOnlyWhileItsSubtreeIsDrawnInTheSameList) {
  // Angle and width have to agree with the fixture's camera and viewport, or the expected value
  // lines would differ from the logged ones.
  const float s = qlAlphaFadeStart(90.0f, 640.0f);
  const std::string fade = FadeValues(s);
  const std::string v11 = fade.substr(0, fade.find('|')), v12 = fade.substr(fade.find('|') + 1);
  struct Case {
    const char* name;
    mlVector3D at;
    int list;
    std::vector<std::string> want;
    int count;  // the subtree's entries in its list, less the switcher's two
  } const cases[] = {
      {"seen, same list", mlVector3D(50, 0, 0), 0,
       {"option 13 1", v11, v12, "state 24 1", "draw child locked", "state 24 0", "option 13 0"}, 1},
      // Culled: no texture work, the states still set and reset.
      {"culled", mlVector3D(-50, 0, 0), 0, {"option 13 1", v11, v12, "state 24 1", "state 24 0", "option 13 0"}, 0},
      // Drawn in list 1, which is drawn before list 0 and holds no switcher entries.
      {"seen, other list", mlVector3D(50, 0, 0), 1,
       {"draw child unlocked", "option 13 1", v11, v12, "state 24 1", "state 24 0", "option 13 0"}, -1},
  };
  // The expected counts are list entries minus two: 3 - 2 = 1 when the child is seen, 2 - 2 = 0
  // when it is culled, and 1 - 2 = -1 in list 1, which holds the child alone. The child is deleted
  // after each case so that the next starts with an empty subtree.
  for (const Case& c : cases) {
    DrawNode* child = Child(c.at, c.list);
    log->log.clear();
    display->Render();
    EXPECT_EQ(SwitcherLines(), c.want) << c.name;
    EXPECT_FALSE(switcher->GetTextureGroup()->IsLocked()) << c.name;
    EXPECT_EQ(switcher->GetSubtreeNodeCount(c.list), c.count) << c.name;
    delete child;
  }
}

// With the fade off, no value 11 or value 12 line is sent and option 13 is 0 on both sides of the
// subtree. The lock around the draw stays as it was.
TEST_F(SwitcherTest, FadeOffSetsOptionOffBeforeSubtree) {
  g_textureGroupAlphaFadeEnable = 0;
  Child(mlVector3D(50, 0, 0), 0);
  display->Render();
  const std::vector<std::string> want = {"option 13 0", "state 24 1", "draw child locked", "state 24 0",
                                         "option 13 0"};
  EXPECT_EQ(SwitcherLines(), want);
}

TEST(AlphaFade, StartFollowsFieldOfViewAndViewportWidth) {
  // 0.5235988 is 30 degrees in radians, half the field of view. Its tangent, 0.577, raised to 0.6
  // gives 0.719, and 30 / 0.719 is the 41.7 expected below.
  EXPECT_NEAR(qlAlphaFadeStart(60.0f, 640.0f), 30.0f / std::pow(std::tan(0.5235988f), 0.6f), 0.05f);
  EXPECT_NEAR(qlAlphaFadeStart(60.0f, 640.0f), 41.7f, 0.05f);
  // Narrower views and smaller viewports fade farther away.
  EXPECT_GT(qlAlphaFadeStart(30.0f, 640.0f), qlAlphaFadeStart(60.0f, 640.0f));
  EXPECT_NEAR(qlAlphaFadeStart(60.0f, 320.0f), 2.0f * qlAlphaFadeStart(60.0f, 640.0f), 0.01f);
  const float saved = g_alphaFieldOfViewResponsePower;
  g_alphaFieldOfViewResponsePower = 1.0f;
  // The tangent of 45 degrees is 1, which leaves the bare 30. A failed EXPECT does not leave the
  // function, so the saved power is still restored.
  EXPECT_NEAR(qlAlphaFadeStart(90.0f, 640.0f), 30.0f, 0.05f);
  g_alphaFieldOfViewResponsePower = saved;
}

// ---------------------------------------------------------------- capture

qlMeshSurface* Mesh(qlSceneNode* parent, const char* name, qlTexture* stage0, qlTexture* stage1) {
  // Either texture may be null. Without a parent the mesh stays unattached, as the root of a
  // prototype is here.
  qlMeshSurface* m = new qlMeshSurface;
  m->SetName(name);
  qlMeshElement& e = m->AppendElement(qlMaterialDefault, stage0);
  e.GetSurfaceProperties()->SetTexture(1, stage1);
  if (parent) m->SetParent(parent, c_qlSceneNodeInsertTail);
  return m;
}

class CaptureTest : public PartitionTest {
 protected:
  void SetUp() override {
    PartitionTest::SetUp();
    archive = new qlPrototypeArchive;
    device = new qlRenderDevice_PlayStation2;  // the console's DMA memory for the capture
    memory = new qlVideoMemoryPartition(nullptr);
    device->SetVideoPartition(memory);
    region = new qlTextureGroupRegion(64 * 256, qlVideoObjectAllocationContext(nullptr, 0, 4));
  }
  void TearDown() override {
    delete region;
    delete memory;
    delete device;
    delete archive;
    PartitionTest::TearDown();
  }
  qlPrototypeArchive* archive = nullptr;
  qlRenderDevice_PlayStation2* device = nullptr;
  qlVideoMemoryPartition* memory = nullptr;
  qlTextureGroupRegion* region = nullptr;
};

TEST_F(CaptureTest, GathersEveryTextureOfTheSubtreeAndOfInstancedPrototypes) {
  qlTexture road("road", "road.dtf"), kerb("kerb", "kerb.dtf"), tree("tree", "tree.dtf");
  qlTextureGroupSwitcher* switcher = new qlTextureGroupSwitcher(false);
  qlSceneNode* track = new qlSceneNode;
  track->SetName("track");
  track->SetParent(switcher, c_qlSceneNodeInsertTail);
  Mesh(track, "tarmac", &road, &kerb);
  Mesh(track, "again", &road, nullptr);  // counted once
  // This mesh is not below the switcher, so its texture can be reached through the instance only.
  qlSceneNodePrototype* prototype = new qlSceneNodePrototype(Mesh(nullptr, "pine", &tree, nullptr));
  qlSceneNodeInstance* instance = new qlSceneNodeInstance;
  instance->Initialise(prototype);
  instance->SetParent(track, c_qlSceneNodeInsertTail);

  switcher->Capture(region, 0);
  EXPECT_STREQ(switcher->GetName(), "TextureGroupSwitcher:track");
  const qlTextureGroup* group = switcher->GetTextureGroup();
  // Textures come in the order first met: road and kerb from the two stages of tarmac, nothing new
  // from again, then tree through the instance. ASSERT stops on a wrong count, which keeps the
  // indexes below in range.
  ASSERT_EQ(group->GetTextureCount(), 3);
  EXPECT_EQ(group->GetTexture(0), &road);
  EXPECT_EQ(group->GetTexture(1), &kerb);
  EXPECT_EQ(group->GetTexture(2), &tree);
  EXPECT_EQ(switcher->GetRegion(), region);
  ASSERT_EQ(region->GetTextureGroupCount(), 1);
  switcher->ReleaseCapture();
  EXPECT_EQ(region->GetTextureGroupCount(), 0);
  EXPECT_EQ(switcher->GetRegion(), nullptr);
  delete switcher;
}

TEST_F(CaptureTest, FailedCaptureStaysInRegionUntilReleased) {
  qlTextureGroupSwitcher* switcher = new qlTextureGroupSwitcher(false);  // no textures: nothing to capture
  // A false result does not undo the registration: the region still lists the group, so there is
  // something left to release.
  EXPECT_FALSE(switcher->Capture(region, 0x203));
  EXPECT_EQ(switcher->GetRegion(), region);
  EXPECT_EQ(region->GetTextureGroupCount(), 1);
  delete switcher;  // releases the capture
  EXPECT_EQ(region->GetTextureGroupCount(), 0);
}

}  // namespace
