#pragma once
// qlDisplayListPerNode: the library's display list. It keeps each queued node
// with its model-to-camera matrix and clip flags and renders them in queue
// order, each under its own matrix and around its node's render behaviour.
// The reserved capacity is a hard limit: the list never allocates while a
// cull fills it; entries beyond it are dropped and counted until the next
// Clear (the scene display reports them).
#include <cstdint>
#include <vector>

#include "foundation/ML_Matrix.h"
#include "graphics/scene/QL_DisplayList.h"

struct qlSceneNodeBinEntry {
  qlSceneNode* node;
  mlMatrix3x4 modelToCamera;
  uint32_t flags;
};

class qlDisplayListPerNode : public qlDisplayList {
 public:
  explicit qlDisplayListPerNode(int size = 0);
  ~qlDisplayListPerNode() override;

  void Clear() override;
  void Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) override;
  // Only while performance switch 1 ("DisplayListRender") is on.
  void Render() override;
  void Reserve(int count) override;
  void Release() override;
  int GetNodeCount() const override;

  int GetCapacity() const { return static_cast<int>(m_bin->size()); }
  // Entries dropped since the last Clear because the list was full.
  int GetDroppedCount() const { return m_dropped; }
  const qlSceneNodeBinEntry& GetEntry(int index) const { return m_first[index]; }

 private:
  std::vector<qlSceneNodeBinEntry>* m_bin;
  qlSceneNodeBinEntry* m_first;
  int m_count;
  qlSceneNodeBinEntry* m_nextFree;
  int m_dropped;
};
