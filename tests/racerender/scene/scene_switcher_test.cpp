// The scene switcher: attach, replace and detach rules, the cull order with
// the far distance and culling ratio it brackets, the update order, the
// ordered groups' capture order and slots, and the shared nodes' lifetime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/RE_GlobalSettings.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_CameraSpaceFrustum.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/RE_SceneSwitcher.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

// A device with video memory, for texture-group regions.
struct SsVideo {
  // The body runs after both members are built, so memory is ready to be handed to the device
  // although it is declared after it.
  SsVideo() { device.SetVideoPartition(&memory); }
  z8Restore restore{};
  // The value is of no interest: the comma expression hands s_instance to restore before device,
  // the next member, is constructed. Moving this below device would save the wrong pointer.
  int saved = (restore(qlRenderDeviceBase::s_instance), 0);
  qlRenderDevice_PlayStation2 device;
  qlVideoMemoryPartition memory{nullptr};
};


// Global so that nodes owned by a tree can log without each holding a pointer; the fixture points
// it at its own vector.
std::vector<std::string>* g_ssLog = nullptr;

// Logs its culls and updates with the far distance and culling ratio then.
class SsNode : public qlSceneNode {
 public:
  explicit SsNode(const char* name) { SetName(name); }
  // Does not call the base class, so the children of a logging node are not culled through it. It
  // reads the current traversal info, which a test must set before culling.
  void Cull() override {
    qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
    float n = 0, f = 0;
    info->m_frustum.GetClipRange(n, f);
    // Both values are cut to whole numbers, with the ratio first multiplied by ten: a far distance
    // of 300 and a ratio of 0.5 give "f300 r5", and a ratio of 2 gives "r20".
    g_ssLog->push_back(std::string(GetName()) + " f" + std::to_string(int(f)) + " r" +
                       std::to_string(int(g_currentScreenspaceCullingRatio * 10)));
  }
  void Update() override { g_ssLog->push_back(std::string("u:") + GetName()); }
};

class SsTest : public testing::Test {
 protected:
  void SetUp() override {
    restore(g_ssLog)(g_currentScreenspaceCullingRatio)(qlSceneTraversalInfo::s_current_traversal_info)(
        g_globalRaceEngineSettings.m_farClipDistance)(g_globalRaceEngineSettings.m_screenSpaceCullingRatio)(
        reGlobalSettings::s_instance);
    reGlobalSettings::s_instance = &g_globalRaceEngineSettings;
    g_ssLog = &log;
    // The settings differ from the values the cull test starts with (1000 and 2.0), so each log
    // line shows which pair was in force. They must be in place before a switcher is built, since
    // a new one reports 300 as its far distance.
    g_globalRaceEngineSettings.m_farClipDistance = 300.0f;
    g_globalRaceEngineSettings.m_screenSpaceCullingRatio = 0.5f;
    g_currentScreenspaceCullingRatio = 2.0f;
  }
  // Owned by the tree it joins.
  static SsNode* Make(const char* name) { return new SsNode(name); }
  std::vector<std::string> log;
  z8Restore restore;
};

TEST_F(SsTest, ConstructionBuildsTheGroupsInOrderWithClassesAndSlots) {
  reSceneSwitcher s;
  EXPECT_STREQ("SceneSwitcher", s.GetName());
  EXPECT_EQ(&s, reSceneSwitcher::s_instance);
  EXPECT_EQ(300.0f, s.GetFarDistance());
  std::vector<std::string> children;
  for (qlSceneNode* c = s.GetFirstChild(); c; c = c->GetNextSibling()) children.push_back(c->GetName());
  EXPECT_EQ((std::vector<std::string>{"TrackEffects", "PreTrack", "PreSortedTrack", "PitAnimation", "PostTrack"}),
            children);
  // A slot of -1 means the display list index is not checked for that group.
  struct Want {
    reSceneSwitcher::Group g;
    int textureClass, slot;
  };
  for (const Want& w : {Want{reSceneSwitcher::Group_TrackEffects, 16, 0}, Want{reSceneSwitcher::Group_PostTrack, 14, 11},
                        Want{reSceneSwitcher::Group_PreSortedTrack, 15, -1}, Want{reSceneSwitcher::Group_PreTrack, 13, -1},
                        Want{reSceneSwitcher::Group_PitAnimation, 10, -1}}) {
    reOrderedGroup& g = s.GetGroup(w.g);
    EXPECT_EQ(w.textureClass, int(g.GetTextureClass())) << g.GetName();
    // The texture group bears the same name as the node that owns it.
    EXPECT_STREQ(g.GetName(), g.GetTextureGroup()->GetName().c_str());
    EXPECT_TRUE(g.HasAttributes(0x3u));
    if (w.slot >= 0) {
      EXPECT_EQ(w.slot, g.GetDisplayListIndex()) << g.GetName();
    }
  }
}

TEST_F(SsTest, AttachReplaceMoveAndDetach) {
  reSceneSwitcher s;
  SsNode* a = Make("a");
  SsNode* b = Make("b");
  SsNode* car = Make("car");
  // Type 7 is a single slot: a later node takes the place of the earlier one, unlike the car and
  // track types below, which keep lists.
  s.AttachSceneNode(a, reSceneSwitcher::NodeType(7), c_qlSceneNodeInsertTail);
  s.AttachSceneNode(b, reSceneSwitcher::NodeType(7), c_qlSceneNodeInsertHead);
  // Replaced in the slot, both stay children; the head position is honoured.
  EXPECT_EQ(b, s.GetSlot(reSceneSwitcher::NodeType(7)));
  EXPECT_EQ(&s, a->GetParent());
  EXPECT_EQ(b, s.GetFirstChild());
  // Attaching a child again moves it out of its old slot.
  s.AttachSceneNode(b, reSceneSwitcher::NodeType(18), c_qlSceneNodeInsertTail);
  // The slot is emptied and does not fall back to a, which b had replaced there.
  EXPECT_EQ(nullptr, s.GetSlot(reSceneSwitcher::NodeType(7)));
  EXPECT_EQ(b, s.GetSlot(reSceneSwitcher::NodeType_Debris));
  s.AttachSceneNode(car, reSceneSwitcher::NodeType_Cars, c_qlSceneNodeInsertTail);
  // Moving between two lists follows the same rule: the car leaves the car list before it counts
  // as track, so it would not be culled twice.
  s.AttachSceneNode(car, reSceneSwitcher::NodeType_Track, c_qlSceneNodeInsertTail);
  EXPECT_TRUE(s.GetList(reSceneSwitcher::NodeType_Cars).empty());
  EXPECT_EQ(1u, s.GetList(reSceneSwitcher::NodeType_Track).size());

  // Detaching undoes both the list entry and the parent link.
  s.DetachSceneNode(car);
  EXPECT_EQ(nullptr, car->GetParent());
  EXPECT_TRUE(s.GetList(reSceneSwitcher::NodeType_Track).empty());
  s.DetachSceneNode(a);  // in no slot any more: only its parent goes
  EXPECT_EQ(nullptr, a->GetParent());
  EXPECT_EQ(b, s.GetSlot(reSceneSwitcher::NodeType_Debris));
  // Null is accepted and does nothing.
  s.DetachSceneNode(nullptr);
  // Both nodes are without a parent by now, so the test has to free them. b is still a child and
  // goes with the switcher.
  delete a;
  delete car;
}

// Type 18 is accepted in the tests around this one, so 19 tries the number just above it and -1
// the negative side.
TEST_F(SsTest, UnknownNodeTypesAreFatal) {
  for (int type : {19, -1}) {
    EXPECT_FATAL(
        {
          reSceneSwitcher s;
          qlSceneNode n;
          s.AttachSceneNode(&n, reSceneSwitcher::NodeType(type), 0);
        },
        "reSceneSwitcher, unknown node type");
  }
}

TEST_F(SsTest, CullOrderBracketsTheRatioAndTheFarDistance) {
  reSceneSwitcher s;
  // The two arrays run in parallel, each name giving its type number. Type 13 and the car, track
  // and contrail types are attached separately below.
  const char* names[] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t11", "t14", "t15", "t16", "t17", "t18"};
  const int types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 14, 15, 16, 17, 18};
  for (int i = 0; i < 15; ++i) s.AttachSceneNode(Make(names[i]), reSceneSwitcher::NodeType(types[i]), 0x7FFFFFFF);
  s.AttachSceneNode(Make("car1"), reSceneSwitcher::NodeType_Cars, 0x7FFFFFFF);
  // Two cars, to show that a list is culled and updated in the order its nodes were attached.
  s.AttachSceneNode(Make("car2"), reSceneSwitcher::NodeType_Cars, 0x7FFFFFFF);
  s.AttachSceneNode(Make("track"), reSceneSwitcher::NodeType_Track, 0x7FFFFFFF);
  s.AttachSceneNode(Make("trail"), reSceneSwitcher::NodeType_Contrails, 0x7FFFFFFF);
  s.AttachSceneNode(Make("l13"), reSceneSwitcher::NodeType(13), 0x7FFFFFFF);
  const char* groupNodes[] = {"g:fx", "g:pre", "g:sorted", "g:pit", "g:post"};
  // The group's number picks the name, so "g:fx" goes under group 0 and "g:post" under group 4. A
  // group logs nothing itself; its child shows when it was visited.
  for (int g = 0; g < 5; ++g) Make(groupNodes[g])->SetParent(&s.GetGroup(reSceneSwitcher::Group(g)), 0);

  qlScene scene;
  auto* camera = new qlCamera;
  camera->SetParent(&scene, c_qlSceneNodeInsertTail);
  camera->SetClipRange(1.0f, 1000.0f);
  qlViewport viewport;
  qlDisplayList* lists[1] = {nullptr};
  qlSceneTraversalInfo info(lists, 1, viewport, 0u, 0u, *camera);
  // Brings the matrix stack to a depth of 1. The same depth is expected after the cull, which
  // shows that pushes and pops inside it are balanced.
  info.PushMatrix();
  info.m_frustum.m_far = 1000.0f;
  // The logging nodes take their far distance from this static, so it has to be set before the
  // cull.
  qlSceneTraversalInfo::SetTraversalInfo(info);
  s.Cull();
  // The two brackets overlap. The ratio drops to the settings' 0.5 from track to t18, and the far
  // distance drops to 300 from t18 to g:post, so t18 is the one node that sees both. t14 and t0
  // come after both have been put back.
  EXPECT_EQ((std::vector<std::string>{"t1 f1000 r20", "t2 f1000 r20", "t4 f1000 r20", "t5 f1000 r20",
                                      "t3 f1000 r20", "t6 f1000 r20", "t7 f1000 r20", "t8 f1000 r20",
                                      "g:pre f1000 r20", "g:sorted f1000 r20", "g:pit f1000 r20",
                                      "track f1000 r5", "g:fx f1000 r5", "t11 f1000 r5", "l13 f1000 r5",
                                      "t17 f1000 r5", "t18 f300 r5", "car1 f300 r20", "car2 f300 r20",
                                      "t16 f300 r20", "t15 f300 r20", "trail f300 r20", "g:post f300 r20",
                                      "t14 f1000 r20", "t0 f1000 r20"}),
            log);
  EXPECT_EQ(1000.0f, info.m_frustum.m_far);
  EXPECT_EQ(2.0f, g_currentScreenspaceCullingRatio);
  EXPECT_EQ(1, info.GetMatrixStackDepth());

  log.clear();
  s.Update();
  // The update order is separate from the cull order: t0 comes first here but last in the cull,
  // and g:fx is updated after the cars although it is culled before them. A change to one order
  // must not be carried over to the other blindly.
  EXPECT_EQ((std::vector<std::string>{"u:t0", "u:t1", "u:t2", "u:t3", "u:t4", "u:t5", "u:t6", "u:t7", "u:t8",
                                      "u:t18", "u:t17", "u:g:pre", "u:track", "u:t11", "u:l13", "u:t16", "u:t15",
                                      "u:car1", "u:car2", "u:trail", "u:g:fx", "u:g:sorted", "u:g:pit", "u:g:post",
                                      "u:t14"}),
            log);
}

TEST_F(SsTest, CaptureMakesChildrenSmallestOrderFirstAndGivesThemTheGroupSlot) {
  reSceneSwitcher s;
  reOrderedGroup& post = s.GetGroup(reSceneSwitcher::Group_PostTrack);
  SsNode* earlier = Make("earlier");
  // Joined directly instead of through AddChild, so it has no order number and is a child before
  // the capture.
  earlier->SetParent(&post, c_qlSceneNodeInsertTail);
  SsNode* late = Make("100");
  SsNode* first = Make("0");
  SsNode* mid = Make("20");
  SsNode* under = Make("under");
  // A grandchild of the group, to show that the capture hands the slot to whole subtrees and not
  // just to direct children.
  under->SetParent(mid, 0);
  // Added out of order on purpose, each node named after its order number.
  post.AddChild(late, 100);
  post.AddChild(first, 0);
  post.AddChild(mid, 20);
  EXPECT_EQ(nullptr, late->GetParent());  // not a child before the capture
  // The region below needs a device with video memory, so this has to be constructed first.
  SsVideo video;
  qlTextureGroupRegion region(64 * 256, qlVideoObjectAllocationContext(nullptr, 0, 4));
  // Turns the waiting nodes into children of the group and gives the subtree the group's display
  // list slot, 11.
  post.Capture(&region);
  std::vector<std::string> order;
  for (qlSceneNode* c = post.GetFirstChild(); c; c = c->GetNextSibling()) order.push_back(c->GetName());
  // The sorting is numeric: as text, "100" would come before "20". The ordered nodes go ahead of
  // the child that was already there.
  EXPECT_EQ((std::vector<std::string>{"0", "20", "100", "earlier"}), order);
  EXPECT_STREQ("PostTrack", post.GetName());
  for (qlSceneNode* n : {static_cast<qlSceneNode*>(earlier), static_cast<qlSceneNode*>(under)})
    EXPECT_EQ(11, n->GetDisplayListIndex());
  // Done while region is still in scope, so the group lets go of it before it is destroyed.
  post.ReleaseCapture();
}

TEST_F(SsTest, TheSharedNodesLiveUntilTheLastSwitcherGoes) {
  auto* first = new reSceneSwitcher;
  // Kept to compare addresses: the second switcher must share this node, not build another.
  qlSceneNode* farClip = reSceneSwitcher::g_farClipNode;
  ASSERT_NE(nullptr, farClip);
  ASSERT_NE(nullptr, reSceneSwitcher::g_flushNode);
  {
    reSceneSwitcher second;
    EXPECT_EQ(farClip, reSceneSwitcher::g_farClipNode);
    // The older switcher goes while the newer one lives, so the nodes cannot belong to whichever
    // switcher made them. Neither they nor s_instance may be cleared here.
    delete first;
    EXPECT_EQ(farClip, reSceneSwitcher::g_farClipNode);
    EXPECT_EQ(&second, reSceneSwitcher::s_instance);
  }
  // The second switcher left with its block, and with it the nodes and the instance pointer.
  EXPECT_EQ(nullptr, reSceneSwitcher::g_farClipNode);
  EXPECT_EQ(nullptr, reSceneSwitcher::s_instance);
}

}  // namespace
