// The display-list manager: slot layouts and fog modes by creation mask and
// display mode, the current manager across nested passes and deletion,
// redirection of the car slot to the ghost list, tree registration tags and
// the per-frame behaviours.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "graphics/ps2/QL_DisplayListPerNode.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "racerender/GX_DoubleTextureGroupSwitcher.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/RE_DisplayListKinds.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_DisplayList_FastCars.h"
#include "racerender/RE_DisplayList_GhostCar.h"
#include "racerender/RE_DisplayList_TrackSurface.h"
#include "racerender/RE_ModelArchive.h"
#include "racerender/RE_MotionInterpolator.h"
#include "racerender/RE_TextureArchive.h"
#include "z8_restore.h"

namespace {

// A device with video memory, for texture-group regions.
struct DlmVideo {
  // The members already exist when this body runs, so the address of the partition is valid here.
  DlmVideo() { device.SetVideoPartition(&memory); }
  z8Restore restore{};
  // Exists for its initialiser: the comma expression hands the device pointer to restore and
  // yields 0. Members are initialised in the order they are declared, so this must stay above the
  // device, whose construction may change that pointer. On the way out restore is destroyed after
  // the device.
  int saved = (restore(qlRenderDeviceBase::s_instance), 0);
  qlRenderDevice_PlayStation2 device;
  qlVideoMemoryPartition memory{nullptr};
};


class DlmTest : public testing::Test {
 protected:
  void SetUp() override {
    restore(reDisplayListManager::s_instance)(g_reHackDontFogCars)(g_currentSceneDisplay)(
        qlSceneTraversalInfo::s_current_traversal_info)(g_reIsCarCoronaSet);
    scene = new qlScene;
    camera = new qlCamera;
    // BeginFrame is given the display and no scene, yet the tests see it change this scene's fog
    // modes. The link runs through the display's camera, so the camera has to hang in the scene.
    camera->SetParent(scene, c_qlSceneNodeInsertTail);
    display.SetCamera(camera);
  }
  void TearDown() override { delete scene; }

  qlSceneFog& Fog() { return scene->GetEnvironment()->GetFog(); }

  // Each slot's list by role.
  std::string Name(const reDisplayListManager& m, qlDisplayList* l) {
    // An empty slot is answered first, so it cannot match a getter that returns null for a list
    // the manager does not have. The order below matters too: the first match wins, and the null
    // list can stand in for several roles, such as the sky and sorted lists of mask 0xa80.
    if (!l) return "-";
    if (l == m.GetMainList()) return "main";
    if (l == m.GetNullList()) return "null";
    if (l == m.GetFastCarsList()) return "fast";
    if (l == m.GetFastCarsProxy()) return "fastproxy";
    if (l == m.GetGhostCarProxy()) return "ghostproxy";
    if (l == m.GetMainListProxy()) return "mainproxy";
    if (l == m.GetSecondCarList()) return "cars2";
    if (l == m.GetSkyList()) return "sky";
    if (l == m.GetSortedList()) return "sorted";
    if (l == m.GetCoronasList()) return "coronas";
    if (l == m.GetGhostCarList()) return "ghost";
    if (l == m.GetTrackSurfaceList()) return "road";
    for (int i = 0; i < 3; ++i)
      if (l == m.GetTriggerList(i)) return "trig" + std::to_string(i);
    for (int i = 0; i < 2; ++i)
      if (l == m.GetDispatcher(i)) return "disp" + std::to_string(i);
    // A list that no getter returns shows up in the layout string instead of passing unseen.
    return "?";
  }
  std::string Layout(const reDisplayListManager& m) {
    std::string s;
    // Slots 0 to 12 joined by single spaces, in the form of the table's layout strings.
    for (int i = 0; i <= 12; ++i) s += (i ? " " : "") + Name(m, display.GetDisplayList(i));
    return s;
  }
  std::string FogModes() {
    std::string s;
    // One digit per slot, which works while the modes stay below 10. A 1 is the pass mode.
    for (int i = 0; i < 16; ++i) s += char('0' + Fog().GetFogRenderMode(i));
    return s;
  }

  z8Restore restore;
  qlScene* scene = nullptr;
  qlCamera* camera = nullptr;
  qlSceneDisplay display;
};

TEST_F(DlmTest, LayoutsAndFogByMaskAndMode) {
  struct Case {
    int mask, mode;
    bool dontFogCars;
    const char* layout;
    const char* fog;
  };
  // In this table a mode with any of its three low bits set gets the second layout, recognisable
  // by disp1 in slot 12; the others get the first. The flag for unfogged cars moves the 1 in the
  // fog string from slot 2 to slot 0. Mask 0xf7f is 0xfff without bit 0x80, the bit for the
  // fast-cars list.
  const Case cases[] = {
      // A game view.
      {0xfff, 0x5F8, false, "main road fast sky mainproxy trig0 sorted null ghost fastproxy null coronas disp0",
       "0010003000000000"},
      {0xfff, 0x5F0, false, "main road fast sky mainproxy null sorted null ghost fastproxy null coronas disp0",
       "0010003000000000"},
      {0xfff, 0x5F8, true, "main road fast sky mainproxy trig0 sorted null ghost fastproxy null coronas disp0",
       "1000003000000000"},
      // The reflection map and shadow passes: no fog at all.
      {0xfff, 0x800, false, "main road null null mainproxy null null null null null null null disp0", "0000000000000000"},
      // Front-end model viewports.
      {0xfff, 0x80, false, "main road fast null mainproxy null null null null fastproxy null null disp0",
       "0010003000000000"},
      // No fast-cars list: slot 2 empty, slot 9 a proxy to nothing.
      {0xf7f, 0x5F8, false, "main road - sky mainproxy trig0 sorted null ghost fastproxy null coronas disp0",
       "0010003000000000"},
      {0xa80, 0x5F0, false, "main road fast null mainproxy null null null - fastproxy null null disp0",
       "0010003000000000"},
      // Layout B: bit 0x4 puts trigger 0 in slot 5; bit 0x8 does not. Slot 2
      // keeps its fog pass (it holds the null list there).
      {0xfff, 0x5F4, false, "main road null sky mainproxy trig0 sorted trig1 ghost cars2 null coronas disp1",
       "0010003002000000"},
      {0xfff, 0x5F9, false, "main road null sky mainproxy null sorted trig1 ghost cars2 null coronas disp1",
       "0010003002000000"},
      {0xfff, 0x5F3, true, "main road null sky mainproxy null sorted trig1 ghost cars2 trig2 coronas disp1",
       "1000003002000000"},
  };
  for (const Case& c : cases) {
    // Names the failing case in hexadecimal, since the checks are shared by the whole table.
    SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << c.mask << " mode 0x" << c.mode);
    g_reHackDontFogCars = c.dontFogCars;
    // Filled with a non-zero mode so that a slot BeginFrame forgets shows as 1 where the table
    // wants 0. It also makes slots 13 to 15 read 111 afterwards; the three last digits in the
    // table are padding.
    for (int i = 0; i < 16; ++i) Fog().SetFogRenderMode(i, qlFogRenderMode_Pass);  // stale from another pass
    reDisplayListManager m(c.mask, false);
    m.BeginFrame(display, c.mode, nullptr);
    EXPECT_EQ(c.layout, Layout(m));
    // Slots 13-15 are left as they were.
    EXPECT_EQ(c.fog, FogModes().substr(0, 13) + "000");
    EXPECT_EQ("111", FogModes().substr(13));
    m.EndFrame();
  }
}

TEST_F(DlmTest, CreationMaskDecidesListsAndCapacities) {
  reDisplayListManager race(0xfff, false);
  // The full mask takes the shared default list as its main list, while 0xa80 below makes one of
  // its own with room for 400.
  EXPECT_EQ(qlSceneDisplay::GetDefaultDisplayList(), race.GetMainList());
  ASSERT_NE(nullptr, race.GetFastCarsList());
  // The casts hold as long as the manager builds these slots with the named list types; changing a
  // type there means changing the cast here.
  EXPECT_EQ(300, static_cast<qlDisplayListPerNode*>(race.GetSecondCarList())->GetCapacity());
  EXPECT_EQ(10, static_cast<qlDisplayListPerNode*>(race.GetSkyList())->GetCapacity());
  EXPECT_EQ(160, static_cast<qlDisplayListPerNode*>(race.GetCoronasList())->GetCapacity());
  EXPECT_EQ(256, static_cast<reDisplayList_SortByBoundingSphere*>(race.GetSortedList())->GetCapacity());
  EXPECT_EQ(50, race.GetGhostCarList()->GetCapacity());
  EXPECT_EQ(130, race.GetTrackSurfaceList()->GetCapacity());
  // The behaviours ride on the fast-cars and road lists.
  EXPECT_EQ(&race.GetReflectionBehaviour(), race.GetFastCarsList()->GetRenderBehaviour());
  EXPECT_EQ(&race.GetSecondaryBehaviour(), race.GetTrackSurfaceList()->GetRenderBehaviour());
  EXPECT_NE(nullptr, race.GetTriggerList(0)->GetRenderBehaviour());

  reDisplayListManager shadow(0xa80, false);
  EXPECT_NE(qlSceneDisplay::GetDefaultDisplayList(), shadow.GetMainList());
  EXPECT_EQ(400, static_cast<qlDisplayListPerNode*>(shadow.GetMainList())->GetCapacity());
  // Lists left out by the mask are not all replaced in the same way. The sky and sorted getters
  // return the null list, which can be used like any other, but the ghost getter returns a null
  // pointer, so its users must check.
  EXPECT_EQ(shadow.GetNullList(), shadow.GetSkyList());
  EXPECT_EQ(shadow.GetNullList(), shadow.GetSortedList());
  EXPECT_EQ(nullptr, shadow.GetGhostCarList());
  shadow.SetGhostCarState(reGhostCarState_Null);  // no ghost list: nothing
  race.SetGhostCarState(reGhostCarState_Null);
  race.SetTrackSurfaceState(reTrackSurfaceState{2});
  EXPECT_EQ(2, race.GetTrackSurfaceList()->GetTrackSurfaceState().mode);
  // One call was made on this manager and one on the manager without a ghost list, and the count
  // is 1.
  EXPECT_EQ(1, race.GetGhostCarList()->GetStateSetCount());
  EXPECT_NE(nullptr, shadow.GetTrackSurfaceList());
}

TEST_F(DlmTest, NestedPairsAndDeletionLeaveNoDanglingCurrentManager) {
  reDisplayListManager outer(0xa80, false);
  outer.BeginFrame(display, 0x800, nullptr);
  EXPECT_EQ(&outer, reDisplayListManager::s_instance);
  {
    reDisplayListManager other(0xa80, false);
    other.BeginFrame(display, 0x800, nullptr);
    other.EndFrame();
    // Checked while the inner manager is still alive, so it is EndFrame, and not the destructor,
    // that gives the place back.
    EXPECT_EQ(&outer, reDisplayListManager::s_instance);
  }
  // The same manager nested: one saved pointer, so it stays current.
  outer.BeginFrame(display, 0x800, nullptr);
  // The nested BeginFrame saved the manager itself as the previous one, so neither EndFrame brings
  // back what was current before the outer pass.
  outer.EndFrame();
  outer.EndFrame();
  EXPECT_EQ(&outer, reDisplayListManager::s_instance);
  auto* doomed = new reDisplayListManager(0xa80, false);
  doomed->BeginFrame(display, 0x800, nullptr);
  // Deleted in the middle of its frame, with no EndFrame. The destructor has to take the manager
  // out of the current pointer, or later passes would use freed memory.
  delete doomed;
  EXPECT_NE(doomed, reDisplayListManager::s_instance);
  // Emptied by hand before the outer manager, a local, goes out of scope.
  reDisplayListManager::s_instance = nullptr;
}

TEST_F(DlmTest, RedirectingSlot9ToTheGhostListAndBack) {
  reDisplayListManager m(0xfff, false);
  m.BeginFrame(display, 0x5F8, nullptr);
  // The redirect calls take slot numbers alone, so the display and the traversal they act on are
  // made current first.
  g_currentSceneDisplay = &display;
  qlDisplayList* lists[16];
  // Copied after BeginFrame, so the traversal starts with the same fast-cars proxy in slot 9 as
  // the display.
  for (int i = 0; i < 16; ++i) lists[i] = display.GetDisplayList(i);
  qlViewport viewport;
  qlSceneTraversalInfo info(lists, 16, viewport, 0u, 0u, *camera);
  qlSceneTraversalInfo::SetTraversalInfo(info);

  m.BeginRedirectingDisplayList(9, 7);  // not the ghost pair: nothing
  EXPECT_EQ(m.GetFastCarsProxy(), display.GetDisplayList(9));
  EXPECT_EQ(m.GetFastCarsProxy(), info.m_displayLists[9]);

  // Slot 8 holds the ghost list in this layout. Both the display's slot and the running
  // traversal's copy must change, otherwise nodes culled in the current walk would still go to the
  // cars' list.
  m.BeginRedirectingDisplayList(9, 8);
  EXPECT_EQ(m.GetGhostCarProxy(), display.GetDisplayList(9));
  EXPECT_EQ(m.GetGhostCarProxy(), info.m_displayLists[9]);
  // A car node culled now lands in the ghost list.
  qlSceneNode car;
  info.m_displayLists[9]->Add(car, mlMatrix3x4(), 0);
  EXPECT_EQ(1, m.GetGhostCarList()->GetNodeCount());
  m.EndRedirectingDisplayList(8);  // only slot 9 ends
  EXPECT_EQ(m.GetGhostCarProxy(), display.GetDisplayList(9));
  m.EndRedirectingDisplayList(9);
  EXPECT_EQ(m.GetFastCarsProxy(), display.GetDisplayList(9));
  EXPECT_EQ(m.GetFastCarsProxy(), info.m_displayLists[9]);
  m.EndFrame();
}

TEST_F(DlmTest, RegisteringATreeTagsItsNodes) {
  // Stands in for the corona check and goes by name. The lambda captures nothing, so it converts
  // to a plain function pointer, and SetUp has already saved the old value.
  g_reIsCarCoronaSet = [](const qlSceneNode& n) { return std::string(n.GetName()) == "coronas"; };
  qlSceneNode* root = new qlSceneNode;
  root->SetParent(scene, c_qlSceneNodeInsertTail);
  auto child = [](qlSceneNode* parent, const char* name) {
    auto* n = new qlSceneNode;
    n->SetName(name);
    n->SetParent(parent, c_qlSceneNodeInsertTail);
    return n;
  };
  qlSceneNode* body = child(root, "body");
  // Order matters: the interpolator takes over the children present now, so the coronas are added
  // afterwards and stay directly under the root. The tree becomes root with interpolator (holding
  // the body) and coronas.
  qlSceneNode* interp = new reSceneNodeMotionInterpolator(root);  // takes the body
  qlSceneNode* coronas = child(root, "coronas");
  ASSERT_EQ(interp, body->GetParent());

  reDisplayListManager noCars(0xf7f, false);  // tags without a fast-cars list
  // Index 9 is the special case. The corona set goes to slot 11, where the layouts have the
  // coronas list, and the interpolator is marked as interpolated while its child is not.
  noCars.RegisterTreeInDisplayList(*root, 9, nullptr, nullptr);
  EXPECT_EQ(9, root->GetDisplayListIndex());
  EXPECT_EQ(9, interp->GetDisplayListIndex());
  EXPECT_TRUE(interp->HasAttributes(c_reAttributeMotionInterpolated));
  EXPECT_FALSE(body->HasAttributes(c_reAttributeMotionInterpolated));
  EXPECT_EQ(9, body->GetDisplayListIndex());
  EXPECT_EQ(11, coronas->GetDisplayListIndex());

  // Any other index goes to the whole tree, corona sets included.
  noCars.RegisterTreeInDisplayList(*root, 3, nullptr, nullptr);
  for (qlSceneNode* n : {root, interp, body, coronas}) EXPECT_EQ(3, n->GetDisplayListIndex()) << n->GetName();
}

// Counts renders, so a test can see whether and how often the map was drawn.
class DlmReflection : public reReflectionMapRenderer {
 public:
  void Render() override { ++renders; }
  int renders = 0;
};

TEST_F(DlmTest, SecondaryTexturesAreHeldOnlyBetweenTheRoadAndTheCars) {
  reDisplayListManager m(0xfff, false);
  qlTextureGroup group;
  DlmVideo video;
  qlTextureGroupRegion region(64 * 256, qlVideoObjectAllocationContext(nullptr, 0, 4));
  DlmReflection map;
  // The behaviours are called by hand in slot order, road (1) before cars (2), as the road's call
  // takes the lock that the cars' call releases.
  qlDisplayListRenderBehaviour* road = m.GetTrackSurfaceList()->GetRenderBehaviour();
  qlDisplayListRenderBehaviour* cars = m.GetFastCarsList()->GetRenderBehaviour();
  m.BeginFrame(display, 0x5F8, nullptr);
  road->PreRender();  // nothing set: nothing held
  cars->PreRender();
  EXPECT_FALSE(group.IsLocked());
  EXPECT_EQ(0, map.renders);
  m.SetSecondaryTrackTextures(group, region);
  m.SetCarReflectionMap(&map);
  // From here until the cars' call the group stays locked. The cars' call then unlocks it and
  // draws the reflection map, once.
  road->PreRender();
  EXPECT_TRUE(group.IsLocked());
  cars->PreRender();
  EXPECT_FALSE(group.IsLocked());
  EXPECT_EQ(1, map.renders);
  m.EndFrame();
  // Each frame starts with the behaviours cleared.
  m.BeginFrame(display, 0x5F8, nullptr);
  EXPECT_EQ(nullptr, m.GetReflectionBehaviour().m_reflectionMap);
  EXPECT_EQ(nullptr, m.GetReflectionBehaviour().m_group);
  EXPECT_EQ(nullptr, m.GetSecondaryBehaviour().m_region);
  // Neither the group nor the map was set again, so the same two calls lock nothing and the render
  // count stays at 1. Both must be handed over in each frame.
  road->PreRender();
  cars->PreRender();
  EXPECT_FALSE(group.IsLocked());
  EXPECT_EQ(1, map.renders);
  m.EndFrame();
}

// A view hands the track's paged group and region 1 over each frame, once
// both archives have them.
TEST_F(DlmTest, TheTracksPagedGroupIsHandedOverOnlyWhenBothArchivesHaveIt) {
  reDisplayListManager m(0xfff, false);
  DlmVideo video;
  // Saved before the local archives are built, so the old pointers come back after the test.
  restore(reModelArchive::s_instance)(reTextureArchive::s_instance);
  gxModelArchivePS2 models;
  reTextureArchive textures;
  gxDoubleTextureGroupSwitcher switcher(false);
  m.BeginFrame(display, 0x5F8, nullptr);
  // The requirements are added one at a time, and each refused call returns false. Region 0 alone
  // is not enough, because the function looks for region 1.
  EXPECT_FALSE(gxSetSecondaryTrackTextures(&m));  // no switcher yet
  models.SetTrackTextureSwitcher(&switcher);
  EXPECT_FALSE(gxSetSecondaryTrackTextures(&m));  // no region 1
  textures.CreateTextureGroupRegion(0, 64 * 256, nullptr);
  EXPECT_FALSE(gxSetSecondaryTrackTextures(&m));
  // The refused calls must leave the behaviour as BeginFrame cleared it.
  EXPECT_EQ(nullptr, m.GetSecondaryBehaviour().m_group);
  qlTextureGroupRegion* paged = textures.CreateTextureGroupRegion(1, 64 * 256, nullptr);
  ASSERT_NE(nullptr, paged);
  // A null manager is refused even though both archives are ready by now.
  EXPECT_FALSE(gxSetSecondaryTrackTextures(nullptr));
  EXPECT_TRUE(gxSetSecondaryTrackTextures(&m));
  EXPECT_EQ(switcher.GetTextureGroup(1), m.GetSecondaryBehaviour().m_group);
  // Without this the checks on group 1 would also pass if the switcher returned the same group for
  // both indices.
  EXPECT_NE(switcher.GetTextureGroup(0), switcher.GetTextureGroup(1));
  EXPECT_EQ(paged, m.GetSecondaryBehaviour().m_region);
  // Both behaviours get the same pair, since one locks the group and the other unlocks it.
  EXPECT_EQ(switcher.GetTextureGroup(1), m.GetReflectionBehaviour().m_group);
  EXPECT_EQ(paged, m.GetReflectionBehaviour().m_region);
  m.EndFrame();
  // The switcher is declared after the model archive and so is destroyed first. Clearing the
  // pointer keeps the archive from holding a dead switcher.
  models.SetTrackTextureSwitcher(nullptr);
  textures.DeleteTextureGroupRegions();
}

TEST_F(DlmTest, CachedFogModesComeBackAfterANestedPass) {
  reDisplayListManager m(0xfff, false);
  m.BeginFrame(display, 0x5F8, nullptr);
  const std::string view = FogModes();
  // The nested pass writes its modes into the same scene's fog, so the view's modes are cached
  // before it begins and put back after it ends.
  m.CacheSettings(display);
  m.BeginFrame(display, 0x800, nullptr);  // the reflection map's pass
  // BeginFrame does not write slots 13 to 15, so sixteen zeros also rely on those being zero in a
  // new scene.
  EXPECT_EQ("0000000000000000", FogModes());
  m.EndFrame();
  m.RestoreSettings(display);
  EXPECT_EQ(view, FogModes());
  m.EndFrame();
}

}  // namespace

namespace {

// A race manager made before any display exists takes the shared list when
// its first pass starts.
TEST(DlmEarly, AManagerMadeBeforeTheFirstDisplayFindsTheSharedList) {
  z8Restore restore;
  restore(reDisplayListManager::s_instance);
  // The precondition for the whole test; a display left alive elsewhere would make the case
  // meaningless, so it stops here.
  ASSERT_EQ(nullptr, qlSceneDisplay::GetDefaultDisplayList()) << "another display is alive";
  reDisplayListManager m(0xfff, false);
  qlScene scene;
  auto* camera = new qlCamera;
  camera->SetParent(&scene, c_qlSceneNodeInsertTail);
  // The first display brings the shared list into being, after the manager was built without it.
  qlSceneDisplay display;
  display.SetCamera(camera);
  m.BeginFrame(display, 0x5F8, nullptr);
  ASSERT_NE(nullptr, display.GetDisplayList(0));
  EXPECT_EQ(qlSceneDisplay::GetDefaultDisplayList(), display.GetDisplayList(0));
  qlSceneNode crew;
  // The list is shared, so it is emptied to make the count of 1 below mean this node alone. The
  // node goes in through slot 4, which shows that the proxy found the late list as well.
  display.GetDisplayList(0)->Clear();
  display.GetDisplayList(4)->Add(crew, mlMatrix3x4(), 0);
  EXPECT_EQ(1, display.GetDisplayList(0)->GetNodeCount());
  m.EndFrame();
}

// The pit crew's group (slot 4) is drawn with the main list.
TEST_F(DlmTest, SlotFourForwardsToTheMainList) {
  reDisplayListManager m(0xa80, false);  // a main list of its own
  // One mode for each of the two layouts.
  for (int mode : {0x5F8, 0x5F4}) {
    m.BeginFrame(display, mode, nullptr);
    // The second round would otherwise find the first round's node still queued and count 2.
    m.GetMainList()->Clear();
    qlSceneNode crew;
    display.GetDisplayList(4)->Add(crew, mlMatrix3x4(), 0);
    EXPECT_EQ(1, m.GetMainList()->GetNodeCount()) << std::hex << mode;
    m.EndFrame();
  }
}

}  // namespace
