#pragma once
// The drawable circuit of a race. The track model loads the circuit scene
// through the model archive (whose track optimisation runs inside the load),
// preloads the track's two texture archives, turns the level groups "L0"
// (reaching farthest) to "L5" (nearest) into distance-limited cull nodes with
// static node groups, splits off the road, the non-reflective, animated and
// reflective parts under the circuit's texture-group switcher, and owns the
// race's occlusion manager.
//
// A level-of-detail cull node pulls the camera frustum's far distance in to
// its own distance while its subtree is culled: one distance while a single
// view is on screen, another for split screen. Main thread only.
#include <vector>

#include "foundation/ZOR_String.h"
#include "racerender/RE_SceneResourceCounter.h"
#include "racerender/RE_TrackOcclusion.h"

class gxTrackInfo;
class qlTextureGroupSwitcher;

class reTrackLODCullNode : public qlSceneNode {
 public:
  reTrackLODCullNode() : m_singleViewDistance(1.0f), m_multiViewDistance(0.5f) {}
  // The level number is not kept.
  reTrackLODCullNode(float singleView, float multiView, int /*level*/)
      : m_singleViewDistance(singleView), m_multiViewDistance(multiView) {}
  ~reTrackLODCullNode() override {}

  void Cull() override;
  void CloneData(qlSceneNode& clone) const override;

  virtual void GetClipRatio(float* singleView, float* multiView) const;
  virtual void SetClipRatio(float singleView, float multiView);
  virtual int GetActiveViewCount() const = 0;

 private:
  float m_singleViewDistance;
  float m_multiViewDistance;
};

class gxTrackLODCullNode : public reTrackLODCullNode {
 public:
  gxTrackLODCullNode() {}
  gxTrackLODCullNode(float singleView, float multiView, int level) : reTrackLODCullNode(singleView, multiView, level) {}
  // The race executor's active views; one while the executor has not said.
  int GetActiveViewCount() const override { return s_activeViewCount ? s_activeViewCount() : 1; }

  // Set by the race executor, which lives above race rendering.
  static int (*s_activeViewCount)();
};

class reTrackModel : public reSceneResourceCounter {
 public:
  static constexpr int c_levelCount = 6;

  reTrackModel();
  ~reTrackModel() override;

  void Update() override {}
  void PreRenderTree() override;
  void PostRenderTree() override;

  virtual void LoadCircuit(const zorString& name, const zorString& directory);
  virtual void LoadSwitchTextures(const zorString& /*directory*/) {}
  virtual float GetSystemTextureMemoryUsed() const { return m_systemTextureMemory; }
  virtual reTrackLODCullNode* CreateTrackLODCullNode(float singleView, float multiView, int level) = 0;

  reTrackLODCullNode* GetTrackCullNode(int level) const { return Entry(m_track, level); }
  reTrackLODCullNode* GetRoadCullNode(int level) const { return Entry(m_road, level); }
  reTrackLODCullNode* GetNonReflectiveCullNode(int level) const { return Entry(m_nonReflective, level); }
  reTrackLODCullNode* GetAnimatedCullNode(int level) const { return Entry(m_animated, level); }
  reTrackLODCullNode* GetReflectCullNode(int level) const { return Entry(m_reflect, level); }
  void SetClipDistanceRatio(int level, float singleView, float multiView);

  reTrackOcclusionManager& GetOcclusionManager() { return m_occlusion; }
  qlSceneNode* GetCircuit() const { return m_circuit; }
  qlTextureGroupSwitcher* GetTextureGroupSwitcher() const { return m_switcher; }

  // The scene-building steps, public for the tools that prepare a scene.
  void PrepareCullNodes(qlSceneNode* circuit);
  void SetupLODCullNodes(std::vector<reTrackLODCullNode*>& list, qlSceneNode* root, bool staticGroups);
  static void ReplaceSceneNode(qlSceneNode* oldNode, qlSceneNode* newNode);
  static void SetupStaticSceneGroup(qlSceneNode* level, int capacity);
  static void UseParentBoundingVolumeTree(qlSceneNode* node);
  static void LoadTextures(const zorString& path);
  static qlTextureGroupSwitcher* FindTextureGroupSwitcher(qlSceneNode* root);

 private:
  static reTrackLODCullNode* Entry(const std::vector<reTrackLODCullNode*>& list, int level) {
    return level >= 0 && level < int(list.size()) ? list[size_t(level)] : nullptr;
  }
  // Hangs a special subtree under the switcher; without one it is kept
  // here, undrawn, so that it is not lost.
  void PlaceUnderSwitcher(qlSceneNode* subtree, qlSceneNode* circuit);
  void DeleteCircuit();

  reTrackOcclusionManager m_occlusion;
  qlSceneNode* m_circuit;
  qlTextureGroupSwitcher* m_switcher;
  std::vector<reTrackLODCullNode*> m_track;
  std::vector<reTrackLODCullNode*> m_road;
  std::vector<reTrackLODCullNode*> m_nonReflective;
  std::vector<reTrackLODCullNode*> m_animated;
  std::vector<reTrackLODCullNode*> m_reflect;
  float m_systemTextureMemory;
  std::vector<qlSceneNode*> m_unplaced;  // special subtrees of a circuit with no switcher
};

class gxTrackModel : public reTrackModel {
 public:
  gxTrackModel() {}
  ~gxTrackModel() override {}

  void Update() override {}
  void LoadCircuit(const zorString& name, const zorString& directory) override;
  void LoadSwitchTextures(const zorString&) override {}
  reTrackLODCullNode* CreateTrackLODCullNode(float singleView, float multiView, int level) override {
    return new gxTrackLODCullNode(singleView, multiView, level);
  }
  void ApplyTrackShaders();
  void PrepareTextureSwitchers() {}

  // The six levels' distances from the track's record: level 0 the far
  // clip, levels 1-5 the level distances, split screen scaled by
  // multiViewScale for levels 1-5; prints one "LOD DISTANCE" line a level.
  void SetLODDistances(const gxTrackInfo& info, float multiViewScale);
};
