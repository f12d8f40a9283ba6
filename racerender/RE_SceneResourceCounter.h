#pragma once
// reSceneResourceCounter: a state switcher that measures, per display list,
// what its subtree adds to the renderer's resource counter 5 of type 0. The
// cull enters it before and after its subtree's nodes, so drawing list n
// runs PreRenderTree and PostRenderTree around exactly the subtree's entries
// of that list. Nothing in the renderer feeds the counter: it reads 0 unless
// a caller adds to it. The track model derives from it; the race puts the
// cars below one named "Cars". Main thread only.
#include <cstdint>
#include <vector>

#include "graphics/scene/QL_ScenePartition.h"

class reSceneResourceCounter : public qlSceneStateSwitcher {
 public:
  static constexpr int c_displayListCount = 16;
  static constexpr int c_resourceType = 0;
  static constexpr int c_resourceCounter = 5;

  reSceneResourceCounter();
  ~reSceneResourceCounter() override;

  void PreRenderTree() override;
  void PostRenderTree() override;

  int GetStartCount(int list) const { return InRange(list) ? m_startCounts[list] : 0; }
  int GetUsedCount(int list) const { return InRange(list) ? m_usedCounts[list] : 0; }

  // The first live counter (in creation order) of that name, ignoring case.
  static reSceneResourceCounter* FindResourceCounterByName(const char* name);
  static const std::vector<reSceneResourceCounter*>& GetResourceCounters();

 private:
  static bool InRange(int list) { return list >= 0 && list < c_displayListCount; }
  int CurrentList() const;
  static int CounterNow();

  int m_startCounts[c_displayListCount];
  int m_usedCounts[c_displayListCount];
};
