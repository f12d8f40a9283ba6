#pragma once
// Partition nodes manage how their subtree is culled or drawn.
// qlSceneStateSwitcher brackets the drawing of its subtree: its cull queues
// it on its display list before and after the subtree's nodes, and its Render
// calls PreRenderTree for the first entry and PostRenderTree for the second,
// where derived classes change device state and set it back.
#include "graphics/scene/QL_SceneNode.h"

class qlScenePartition : public qlSceneNode {
 public:
  qlScenePartition() {}
  ~qlScenePartition() override {}
  void Optimise(qlSceneOptimiserInfo& info) override;
};

class qlSceneStateSwitcher : public qlScenePartition {
 public:
  qlSceneStateSwitcher();
  ~qlSceneStateSwitcher() override {}

  void Cull() override;
  void Render() override;
  virtual void PreRenderTree() {}
  virtual void PostRenderTree() {}

  // -1 until the first cull; each cull sets it to 0 and each Render adds 1.
  int GetRenderCounter() const { return m_renderCounter; }

 private:
  int m_renderCounter;
};
