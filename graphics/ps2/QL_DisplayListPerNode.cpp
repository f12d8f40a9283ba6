/*
 * Queues scene nodes in an array of fixed size and draws them in queue order. Reserve sets the
 * array's length, Add writes at m_nextFree, Render walks from m_first up to m_nextFree, and Clear
 * rewinds m_nextFree without freeing memory. Render leaves the queue as it is, so the next fill
 * needs a Clear first.
 */
#include "graphics/ps2/QL_DisplayListPerNode.h"

#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_SceneNode.h"

qlDisplayListPerNode::qlDisplayListPerNode(int size)
    : m_bin(new std::vector<qlSceneNodeBinEntry>), m_first(nullptr), m_count(0), m_nextFree(nullptr), m_dropped(0) {
  Reserve(size);
  Clear();
}

qlDisplayListPerNode::~qlDisplayListPerNode() {
  delete m_bin;
  m_bin = nullptr;
}

void qlDisplayListPerNode::Clear() {
  m_first = m_nextFree = m_bin->data();
  m_count = static_cast<int>(m_bin->size());
  m_dropped = 0;
}

// The node is held by address, so it must stay alive until the last Render that uses the entry.
void qlDisplayListPerNode::Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) {
  if (m_nextFree - m_first >= m_count) {
    ++m_dropped;
    return;
  }
  m_nextFree->node = &node;
  m_nextFree->modelToCamera = modelToCamera;
  m_nextFree->flags = flags;
  ++m_nextFree;
}

void qlDisplayListPerNode::Render() {
  if (!qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_DisplayListRender]) return;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (qlDisplayListRenderBehaviour* b = GetRenderBehaviour()) b->PreRender();
  for (qlSceneNodeBinEntry* e = m_first; e != m_nextFree; ++e) {
    if (device) device->SetTransformModelToCamera(e->modelToCamera, e->flags);
    qlSceneNodeRenderBehaviour* nodeBehaviour = e->node->GetRenderBehaviour();
    if (nodeBehaviour) nodeBehaviour->PreRender();
    e->node->Render();
    if (nodeBehaviour) nodeBehaviour->PostRender();
  }
  if (qlDisplayListRenderBehaviour* b = GetRenderBehaviour()) b->PostRender();
}

// Resizes as well as reserves, because Clear takes the limit from the vector's size. The storage
// may move, so queued entries are forgotten.
void qlDisplayListPerNode::Reserve(int count) {
  if (count < 0) count = 0;
  m_bin->reserve(static_cast<size_t>(count));
  m_bin->resize(static_cast<size_t>(count));
  Clear();
}

void qlDisplayListPerNode::Release() {
  delete m_bin;
  m_bin = new std::vector<qlSceneNodeBinEntry>;
  Clear();
}

int qlDisplayListPerNode::GetNodeCount() const { return static_cast<int>(m_nextFree - m_first); }
