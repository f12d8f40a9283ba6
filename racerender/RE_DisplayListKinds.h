#pragma once
// The small display-list kinds the display-list manager puts in its slots
// besides the per-node and race lists: one that takes nothing, one that only
// runs its render behaviour where its slot falls in the render order (the
// full-screen-effect triggers), a forwarding proxy, a dispatcher that copies
// each node into up to three other slots of the display being rendered, and
// a list drawn far to near by bounding-sphere depth without depth writing.
// Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/ML_Matrix.h"
#include "graphics/scene/QL_DisplayList.h"

class qlSceneNode;

// Depth writing (render option 7) off for the list's drawing.
class reDisableDepthWriteRenderBehaviour : public qlDisplayListRenderBehaviour {
 public:
  void PreRender() override;
  void PostRender() override;
};

class reDisplayList_Null : public qlDisplayList {
 public:
  void Clear() override {}
  void Add(qlSceneNode&, const mlMatrix3x4&, uint32_t) override {}
  void Render() override {}
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return 0; }
};

class reDisplayList_JustBehaviour : public reDisplayList_Null {
 public:
  void Render() override;
};

class reDisplayList_Proxy : public qlDisplayList {
 public:
  explicit reDisplayList_Proxy(qlDisplayList* destination) : m_destination(destination) {}
  void SetDestinationList(qlDisplayList* destination) { m_destination = destination; }
  qlDisplayList* GetDestinationList() const { return m_destination; }

  void Clear() override {}
  void Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) override;
  void Render() override {}
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return 0; }

 private:
  qlDisplayList* m_destination;  // not owned
};

// Slot numbers of -1 are unused; the lists are those of qlGetSceneDisplay()
// at the moment of Add.
class reDisplayList_Dispatcher : public qlDisplayList {
 public:
  reDisplayList_Dispatcher(int slot0, int slot1, int slot2);

  void Clear() override {}
  void Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) override;
  void Render() override {}
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return 0; }

 private:
  int m_slots[3];
};

struct reDisplayListEntry {
  qlSceneNode* node = nullptr;
  mlMatrix3x4 modelToCamera;
  uint32_t flags = 0;
  float depthKey = 0.0f;
};

extern bool g_renderSortedBoundingCircles;

// Draws its nodes farthest first by the camera-space depth of their bounding
// sphere centres; the first and last entries (the opening and closing entries
// of the state switcher that brackets the sorted nodes) keep their places.
// Nodes past the capacity are counted and, apart from the newest taking the
// last slot so that a bracket is always closed, dropped.
class reDisplayList_SortByBoundingSphere : public qlDisplayList {
 public:
  static constexpr int c_defaultCapacity = 256;
  static constexpr int c_drawLimit = 256;

  explicit reDisplayList_SortByBoundingSphere(int capacity);  // 0: 256
  ~reDisplayList_SortByBoundingSphere() override;

  void Clear() override { m_count = 0; }
  void Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) override;
  void Render() override;
  void Reserve(int count) override;
  void Release() override {}
  int GetNodeCount() const override { return m_count; }

  int GetCapacity() const { return int(m_pointers.size()); }
  // In drawing order after Render.
  const reDisplayListEntry* GetEntry(int i) const { return m_pointers[size_t(i)]; }

  static void RenderWireframeNode(const qlSceneNode* node, int position, int count);

 private:
  reDisplayList_SortByBoundingSphere(const reDisplayList_SortByBoundingSphere&) = delete;
  reDisplayList_SortByBoundingSphere& operator=(const reDisplayList_SortByBoundingSphere&) = delete;

  std::vector<reDisplayListEntry*> m_pointers;
  reDisplayListEntry* m_entries;
  int m_count;
  reDisableDepthWriteRenderBehaviour* m_behaviour;
};
