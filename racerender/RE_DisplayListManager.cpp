/*
 * Builds the lists of a rendering pass once and lays them out in the display's slots as the mode
 * bits ask. BeginFrame makes the manager current and writes the layout; reflection map and
 * secondary textures are set after it, and EndFrame brings back the manager that was current
 * before. Car trees are registered beforehand, with FinaliseDisplayLists after the last one. Nodes
 * carry a slot number, so the same tree lands in different lists according to the layout in force.
 * Lists that were not asked for are replaced by one shared null list or, for the fast cars, ghost
 * cars and track surface, by a null pointer.
 */
#include "racerender/RE_DisplayListManager.h"

#include "graphics/ps2/QL_DisplayListPerNode.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_Visitor.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/RE_DisplayListKinds.h"
#include "racerender/RE_DisplayList_FastCars.h"
#include "racerender/RE_DisplayList_GhostCar.h"
#include "racerender/RE_DisplayList_TrackSurface.h"
#include "racerender/RE_FullScreenEffectManager.h"
#include "racerender/RE_MotionInterpolator.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_VideoMemoryPhase.h"

uint8_t g_reHackDontFogCars = 0;
reDisplayListManager* reDisplayListManager::s_instance = nullptr;
bool (*g_reIsCarCoronaSet)(const qlSceneNode&) = nullptr;

// Unlock undoes the Lock of reDisplayListBehaviour_LoadSecondaryTextures, so in a pass with
// secondary textures the road surfaces must be drawn before the fast cars. The region is tested
// here just to see whether such textures were set.
void reDisplayListBehaviour_UpdateReflectionTexture::PreRender() {
  if (m_group && m_region) {
    reSetVideoMemoryPhase(reVideoMemoryPhase_Race);
    m_group->Unlock();
    m_group->Unload();
  }
  if (m_reflectionMap) m_reflectionMap->Render();
}

void reDisplayListBehaviour_LoadSecondaryTextures::PreRender() {
  if (!m_group || !m_region) return;
  reSetVideoMemoryPhase(reVideoMemoryPhase_SecondaryTrackTextures);
  m_group->Load(m_region);
  m_group->Lock();
}

// A mask of 0x30 makes the sorted and sky lists; second cars and coronas then share m_nullList,
// and the fast-cars, ghost-car and track-surface lists stay null. The fast-cars and ghost-car
// proxies exist all the same and drop what is added while their destination is null.
reDisplayListManager::reDisplayListManager(int creationMask, bool fastCarsFlag)
    : m_creationMask(creationMask), m_savedSlot9(nullptr), m_previous(nullptr) {
  m_nullList = new reDisplayList_Null;
  if (creationMask & reDisplayListManagerMask_SharedMainList) {
    m_mainList = qlSceneDisplay::GetDefaultDisplayList();
    m_ownsMainList = false;
  } else {
    m_mainList = new qlDisplayListPerNode(400);
    m_ownsMainList = true;
  }
  m_secondCarList =
      (creationMask & reDisplayListManagerMask_SecondCars) ? static_cast<qlDisplayList*>(new qlDisplayListPerNode(300)) : m_nullList;
  m_skyList = (creationMask & reDisplayListManagerMask_Sky) ? static_cast<qlDisplayList*>(new qlDisplayListPerNode(10)) : m_nullList;
  m_sortedList =
      (creationMask & reDisplayListManagerMask_Sorted) ? static_cast<qlDisplayList*>(new reDisplayList_SortByBoundingSphere(256)) : m_nullList;
  m_coronasList = (creationMask & reDisplayListManagerMask_Coronas) ? static_cast<qlDisplayList*>(new qlDisplayListPerNode(160)) : m_nullList;
  // Destinations are slot numbers, looked up at the moment of Add: main list, sorted list and, for
  // the second layout, the second-car list in slot 9.
  m_dispatchers[0] = new reDisplayList_Dispatcher(0, 6, -1);
  m_dispatchers[1] = new reDisplayList_Dispatcher(0, 6, 9);
  for (int i = 0; i < 3; ++i) {
    m_triggerLists[i] = new reDisplayList_JustBehaviour;
    m_triggers[i] = new reTriggerFullScreenEffectDisplayListBehaviour(reFullScreenEffectTrigger(i));
    m_triggerLists[i]->SetRenderBehaviour(m_triggers[i]);
  }
  m_fastCars = (creationMask & reDisplayListManagerMask_FastCars)
                   ? new reDisplayList_FastCars(g_carShaderGroup, 100, fastCarsFlag)
                   : nullptr;
  m_ghostCars = (creationMask & reDisplayListManagerMask_GhostCars) ? new reDisplayList_GhostCar(g_ghostShaderGroup, 50)
                                                                    : nullptr;
  m_trackSurface =
      (creationMask & reDisplayListManagerMask_TrackSurface) ? new reDisplayList_TrackSurface(130) : nullptr;
  m_fastCarsProxy = new reDisplayList_Proxy(m_fastCars);
  m_ghostCarProxy = new reDisplayList_Proxy(m_ghostCars);
  m_mainListProxy = new reDisplayList_Proxy(m_mainList);
  m_reflection = new reDisplayListBehaviour_UpdateReflectionTexture;
  m_secondary = new reDisplayListBehaviour_LoadSecondaryTextures;
  if (m_fastCars) m_fastCars->SetRenderBehaviour(m_reflection);
  if (m_trackSurface) m_trackSurface->SetRenderBehaviour(m_secondary);
  for (int i = 0; i < c_slotCount; ++i) m_cachedFog[i] = qlFogRenderMode_None;
}

reDisplayListManager::~reDisplayListManager() {
  // A manager deleted while current (or left current by a nested pair) must
  // not stay reachable.
  if (s_instance == this) s_instance = m_previous == this ? nullptr : m_previous;
  if (m_ownsMainList) delete m_mainList;
  // Several of these may be the one null list, which is deleted once, after the comparisons.
  for (qlDisplayList* l : {m_secondCarList, m_skyList, m_sortedList, m_coronasList})
    if (l != m_nullList) delete l;
  delete m_nullList;
  delete m_fastCars;
  delete m_ghostCars;
  delete m_trackSurface;
  for (auto* d : m_dispatchers) delete d;
  for (int i = 0; i < 3; ++i) {
    delete m_triggerLists[i];
    delete m_triggers[i];
  }
  delete m_fastCarsProxy;
  delete m_ghostCarProxy;
  delete m_mainListProxy;
  delete m_reflection;
  delete m_secondary;
}

qlDisplayList* reDisplayListManager::GetFastCarsProxy() const { return m_fastCarsProxy; }
qlDisplayList* reDisplayListManager::GetGhostCarProxy() const { return m_ghostCarProxy; }
qlDisplayList* reDisplayListManager::GetNullList() const { return m_nullList; }
qlDisplayList* reDisplayListManager::GetMainListProxy() const { return m_mainListProxy; }
qlDisplayList* reDisplayListManager::GetDispatcher(int i) const { return m_dispatchers[i]; }
qlDisplayList* reDisplayListManager::GetTriggerList(int i) const { return m_triggerLists[i]; }

// Managers can nest: each remembers the one before it, so EndFrame calls must come in the reverse
// order of BeginFrame. The textures and reflection map are cleared here, so they must be set again
// after BeginFrame, or the two behaviours have nothing to work on.
void reDisplayListManager::BeginFrame(qlSceneDisplay& display, int displayMode, reFullScreenEffectManager*) {
  m_previous = s_instance;
  s_instance = this;
  InitialiseSceneDisplay(display, displayMode);
  m_reflection->m_reflectionMap = nullptr;
  m_reflection->m_group = nullptr;
  m_reflection->m_region = nullptr;
  m_secondary->m_group = nullptr;
  m_secondary->m_region = nullptr;
}

void reDisplayListManager::EndFrame() { s_instance = m_previous; }

// Null when the display has no scene or the scene no environment; callers then leave fog alone.
static qlSceneFog* reDLM_DisplayFog(qlSceneDisplay& display) {
  qlScene* scene = display.GetScene();
  qlSceneEnvironment* env = scene ? scene->GetEnvironment() : nullptr;
  return env ? &env->GetFog() : nullptr;
}


void reDisplayListManager::InitialiseSceneDisplay(qlSceneDisplay& display, int mode) {
  // The shared list exists only while a display does: a manager made before
  // the first display takes it now.
  if (!m_ownsMainList && !m_mainList) {
    m_mainList = qlSceneDisplay::GetDefaultDisplayList();
    m_mainListProxy->SetDestinationList(m_mainList);
  }
  qlSceneFog* fog = reDLM_DisplayFog(display);
  if (fog)
    for (int i = 0; i <= 12; ++i) fog->SetFogRenderMode(i, qlFogRenderMode_None);
  // Two layouts share the slot numbers. Mode 0x31 takes the second because of bit 0x1: sky in slot
  // 3, sorted list in 6, second cars in 9 and the null list in 5, since bit 0x4 is clear.
  const bool layoutB = (mode & 0x1) || (mode & 0x4);
  auto pick = [&](int bit, qlDisplayList* list) -> qlDisplayList* { return (mode & bit) ? list : m_nullList; };
  display.SetDisplayList(0, m_mainList);
  display.SetDisplayList(1, m_trackSurface);  // an empty slot when absent
  display.SetDisplayList(3, pick(0x20, m_skyList));
  display.SetDisplayList(4, m_mainListProxy);
  display.SetDisplayList(6, pick(0x10, m_sortedList));
  display.SetDisplayList(8, (mode & 0x100) ? static_cast<qlDisplayList*>(m_ghostCars) : m_nullList);
  display.SetDisplayList(11, pick(0x40, m_coronasList));
  if (!layoutB) {
    display.SetDisplayList(2, (mode & 0x80) ? static_cast<qlDisplayList*>(m_fastCars) : m_nullList);
    display.SetDisplayList(5, pick(0x8, m_triggerLists[0]));
    display.SetDisplayList(7, m_nullList);
    // Car nodes are tagged for slot 9; in this layout the proxy passes them to the fast-cars list,
    // which itself sits in slot 2.
    display.SetDisplayList(9, pick(0x80, m_fastCarsProxy));
    display.SetDisplayList(10, m_nullList);
    display.SetDisplayList(12, m_dispatchers[0]);
  } else {
    display.SetDisplayList(2, m_nullList);
    display.SetDisplayList(5, pick(0x4, m_triggerLists[0]));
    display.SetDisplayList(7, m_triggerLists[1]);
    display.SetDisplayList(9, m_secondCarList);
    display.SetDisplayList(10, pick(0x2, m_triggerLists[2]));
    display.SetDisplayList(12, m_dispatchers[1]);
  }
  if (fog && !(mode & 0x800)) {
    fog->SetFogRenderMode(g_reHackDontFogCars ? 0 : 2, qlFogRenderMode_Pass);
    fog->SetFogRenderMode(6, qlFogRenderMode_OwnShader);
    if (layoutB) fog->SetFogRenderMode(9, qlFogRenderMode_MarkedPixels);
  }
}

// Without fog the values cached earlier stay; before the first call they are None.
void reDisplayListManager::CacheSettings(qlSceneDisplay& display) {
  qlSceneFog* fog = reDLM_DisplayFog(display);
  if (!fog) return;
  for (int i = 0; i < c_slotCount; ++i) m_cachedFog[i] = fog->GetFogRenderMode(i);
}

void reDisplayListManager::RestoreSettings(qlSceneDisplay& display) {
  qlSceneFog* fog = reDLM_DisplayFog(display);
  if (!fog) return;
  for (int i = 0; i < c_slotCount; ++i) fog->SetFogRenderMode(i, m_cachedFog[i]);
}

// Both behaviours get the same pair, so what one loads and locks is what the other unlocks and
// unloads. Just the addresses are kept: group and region must live until the pass is drawn.
void reDisplayListManager::SetSecondaryTrackTextures(qlTextureGroup& group, qlTextureGroupRegion& region) {
  m_reflection->m_group = &group;
  m_reflection->m_region = &region;
  m_secondary->m_group = &group;
  m_secondary->m_region = &region;
}

void reDisplayListManager::SetCarReflectionMap(reReflectionMapRenderer* map) { m_reflection->m_reflectionMap = map; }

// Takes effect in the fast-cars list's Add, so it must be set before the cars are culled; the list
// goes back to identity in EndDeviceFrame.
void reDisplayListManager::SetCamera1ToCamera2(const mlMatrix4x4& m) {
  if (m_fastCars) m_fastCars->SetCamera1ToCamera2(m);
}

void reDisplayListManager::SetGhostCarState(const reGhostCarState& state) {
  if (m_ghostCars) m_ghostCars->SetGhostCarState(state);
}

void reDisplayListManager::SetTrackSurfaceState(const reTrackSurfaceState& state) {
  if (m_trackSurface) m_trackSurface->SetTrackSurfaceState(state);
}

// The list for slot 9 is replaced in two places, because the traversal under way has an array of
// its own beside the display's slots. The old list is kept in one member, so redirections must not
// nest: a second Begin would save the ghost proxy itself. Without a ghost-car list the proxy drops
// the nodes.
void reDisplayListManager::BeginRedirectingDisplayList(int from, int to) {
  if (from != 9 || to != 8) return;
  if (qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info)
    if (info->m_displayListCount > 9) info->m_displayLists[9] = m_ghostCarProxy;
  if (qlSceneDisplay* display = qlGetSceneDisplay()) {
    m_savedSlot9 = display->GetDisplayList(9);
    display->SetDisplayList(9, m_ghostCarProxy);
  }
}

void reDisplayListManager::EndRedirectingDisplayList(int from) {
  if (from != 9) return;
  if (qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info)
    if (info->m_displayListCount > 9) info->m_displayLists[9] = m_savedSlot9;
  if (qlSceneDisplay* display = qlGetSceneDisplay()) display->SetDisplayList(9, m_savedSlot9);
}

// Slot 9 needs more than a tag: the fast-cars list works out the render states of the tree's
// elements here, and FinaliseDisplayLists must follow before the first node is added.
void reDisplayListManager::RegisterTreeInDisplayList(qlSceneNode& root, int index, qlTextureGroup* group,
                                                     qlTextureGroupRegion* region) {
  if (index == 9) {
    reAddToOpaqueCarsList(root);
    if (m_fastCars) {
      m_fastCars->RegisterTree(root, group);
      if (region) m_fastCars->AssociateTextureGroupWithRegion(group, region);
    }
    return;
  }
  qlVisitor_ApplyDisplayListIndex apply(index);
  qlVisitor_ForEachNodeInTree(&apply).Visit(root);
}

void reDisplayListManager::FinaliseDisplayLists() {
  if (m_fastCars) m_fastCars->FinaliseDisplayList();
}

void reDisplayListManager::EndDeviceFrame() {
  if (m_fastCars) m_fastCars->EndDeviceFrame();
}

// The corona test comes first, so a corona set goes to slot 11 whatever its class. The attribute
// on interpolators makes reDisplayList_FastCars::Add pass over them; that list tests the same
// value, 0x2000000, through a constant of its own.
void reAddToOpaqueCarsList(qlSceneNode& root) {
  for (qlSceneNode* n = &root; n; n = qlSceneUtil::GetNextInTreeTraversal(&root, n)) {
    if (g_reIsCarCoronaSet && g_reIsCarCoronaSet(*n)) {
      n->SetDisplayListIndex(11);
    } else if (dynamic_cast<reSceneNodeMotionInterpolator*>(n)) {
      n->SetDisplayListIndex(9);
      n->AddAttributes(c_reAttributeMotionInterpolated);
    } else {
      n->SetDisplayListIndex(9);
    }
  }
}
