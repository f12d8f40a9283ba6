#pragma once
// reDisplayListManager: owns every list one kind of rendering pass places in
// a scene display's sixteen slots, creates them once from a creation mask and
// writes a slot layout and fog modes into the display at the start of each
// pass. The manager of the pass under way is current (s_instance); car nodes
// read it while they are culled. Main thread only.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_SceneEnvironment.h"

class qlDisplayListPerNode;
class qlSceneDisplay;
class qlSceneNode;
class qlTextureGroup;
class qlTextureGroupRegion;
class reDisplayList_Dispatcher;
class reDisplayList_FastCars;
class reDisplayList_GhostCar;
class reDisplayList_TrackSurface;
struct reGhostCarState;
struct reTrackSurfaceState;
class reDisplayList_JustBehaviour;
class reDisplayList_Null;
class reDisplayList_Proxy;
class reDisplayList_SortByBoundingSphere;
class reFullScreenEffectManager;
class reTriggerFullScreenEffectDisplayListBehaviour;

// What the fast-cars list's behaviour renders before the cars: the car
// reflection map derives from this.
class reReflectionMapRenderer {
 public:
  virtual ~reReflectionMapRenderer() {}
  virtual void Render() = 0;
};

// Releases the secondary track textures, then renders the reflection map.
class reDisplayListBehaviour_UpdateReflectionTexture : public qlDisplayListRenderBehaviour {
 public:
  ~reDisplayListBehaviour_UpdateReflectionTexture() override {}
  void PreRender() override;

  reReflectionMapRenderer* m_reflectionMap = nullptr;
  qlTextureGroup* m_group = nullptr;
  qlTextureGroupRegion* m_region = nullptr;
};

// Loads and locks the secondary track textures before the road surfaces.
class reDisplayListBehaviour_LoadSecondaryTextures : public qlDisplayListRenderBehaviour {
 public:
  ~reDisplayListBehaviour_LoadSecondaryTextures() override {}
  void PreRender() override;

  qlTextureGroup* m_group = nullptr;
  qlTextureGroupRegion* m_region = nullptr;
};

enum reDisplayListManagerMask : int {
  reDisplayListManagerMask_SecondCars = 0x1,
  reDisplayListManagerMask_Sorted = 0x10,
  reDisplayListManagerMask_Sky = 0x20,
  reDisplayListManagerMask_Coronas = 0x40,
  reDisplayListManagerMask_FastCars = 0x80,
  reDisplayListManagerMask_GhostCars = 0x100,
  reDisplayListManagerMask_TrackSurface = 0x200,
  reDisplayListManagerMask_SharedMainList = 0x400,
};

// Moves the car fog pass from slot 2 to slot 0.
extern uint8_t g_reHackDontFogCars;

class reDisplayListManager {
 public:
  static constexpr int c_slotCount = 16;

  reDisplayListManager(int creationMask, bool fastCarsFlag);
  ~reDisplayListManager();

  void BeginFrame(qlSceneDisplay& display, int displayMode, reFullScreenEffectManager* unused);
  void EndFrame();
  void InitialiseSceneDisplay(qlSceneDisplay& display, int displayMode);
  void CacheSettings(qlSceneDisplay& display);
  void RestoreSettings(qlSceneDisplay& display);

  void SetSecondaryTrackTextures(qlTextureGroup& group, qlTextureGroupRegion& region);
  void SetCarReflectionMap(reReflectionMapRenderer* map);
  void SetCamera1ToCamera2(const mlMatrix4x4& m);
  void SetGhostCarState(const reGhostCarState& state);
  void SetTrackSurfaceState(const reTrackSurfaceState& state);

  void BeginRedirectingDisplayList(int from, int to);
  void EndRedirectingDisplayList(int from);
  void RegisterTreeInDisplayList(qlSceneNode& root, int index, qlTextureGroup* group, qlTextureGroupRegion* region);
  void FinaliseDisplayLists();
  void EndDeviceFrame();

  int GetCreationMask() const { return m_creationMask; }
  qlDisplayList* GetMainList() const { return m_mainList; }
  qlDisplayList* GetSecondCarList() const { return m_secondCarList; }
  qlDisplayList* GetSkyList() const { return m_skyList; }
  qlDisplayList* GetSortedList() const { return m_sortedList; }
  qlDisplayList* GetCoronasList() const { return m_coronasList; }
  qlDisplayList* GetNullList() const;
  reDisplayList_FastCars* GetFastCarsList() const { return m_fastCars; }
  reDisplayList_GhostCar* GetGhostCarList() const { return m_ghostCars; }
  reDisplayList_TrackSurface* GetTrackSurfaceList() const { return m_trackSurface; }
  qlDisplayList* GetFastCarsProxy() const;
  qlDisplayList* GetGhostCarProxy() const;
  // Slot 4's: the pit crew's group draws in the main list's turn.
  qlDisplayList* GetMainListProxy() const;
  qlDisplayList* GetDispatcher(int i) const;
  qlDisplayList* GetTriggerList(int i) const;
  const reDisplayListBehaviour_UpdateReflectionTexture& GetReflectionBehaviour() const { return *m_reflection; }
  const reDisplayListBehaviour_LoadSecondaryTextures& GetSecondaryBehaviour() const { return *m_secondary; }
  qlFogRenderMode GetCachedFogMode(int slot) const { return m_cachedFog[slot]; }

  static reDisplayListManager* s_instance;

 private:
  reDisplayListManager(const reDisplayListManager&) = delete;
  reDisplayListManager& operator=(const reDisplayListManager&) = delete;

  int m_creationMask;
  qlDisplayList* m_mainList;
  bool m_ownsMainList;
  qlDisplayList* m_secondCarList;
  qlDisplayList* m_skyList;
  qlDisplayList* m_sortedList;
  qlDisplayList* m_coronasList;
  reDisplayList_Dispatcher* m_dispatchers[2];
  reDisplayList_JustBehaviour* m_triggerLists[3];
  qlDisplayList* m_savedSlot9;
  reDisplayList_Proxy* m_fastCarsProxy;
  reDisplayList_Proxy* m_ghostCarProxy;
  reDisplayList_Proxy* m_mainListProxy;
  reDisplayList_FastCars* m_fastCars;
  reDisplayList_GhostCar* m_ghostCars;
  reDisplayList_TrackSurface* m_trackSurface;
  reDisplayListBehaviour_UpdateReflectionTexture* m_reflection;
  reDisplayListBehaviour_LoadSecondaryTextures* m_secondary;
  reDisplayList_Null* m_nullList;
  qlFogRenderMode m_cachedFog[c_slotCount];
  reTriggerFullScreenEffectDisplayListBehaviour* m_triggers[3];
  reDisplayListManager* m_previous;
};

// Tags a car's tree for the opaque cars' slot 9; corona sets go to 11 and
// motion interpolators also get attribute 0x2000000.
void reAddToOpaqueCarsList(qlSceneNode& root);

constexpr uint32_t c_reAttributeMotionInterpolated = 0x2000000u;

// Seam for the corona sets of the effects (null: no node is one).
extern bool (*g_reIsCarCoronaSet)(const qlSceneNode& node);
