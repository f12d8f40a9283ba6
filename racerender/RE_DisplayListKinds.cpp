/*
 * Collects, forwards or orders the nodes that are added to a display slot. Nodes reach a list
 * through Add with their model-to-camera matrix; the proxy and the dispatcher pass them straight
 * on and store nothing, while the sorting list copies matrix, flags and depth into a fixed array
 * and draws from it in Render. Its count goes back to zero in Clear and not in Render, so Clear
 * must come before the next frame's nodes. Render behaviours wrap the drawing: PreRender changes
 * device state and PostRender puts it back.
 */
#include "racerender/RE_DisplayListKinds.h"

#include <algorithm>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_ImmediateMode3D.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_SceneNode.h"

bool g_renderSortedBoundingCircles = false;

namespace {
constexpr qlRenderOption c_reOptionDepthWrite = qlRenderOption(7);
}

// The option belongs to the device and not to the list, so it stays off for later lists too unless
// PostRender follows. reDisplayList_SortByBoundingSphere::Render returns before either call when
// list drawing is switched off, which keeps the pair balanced.
void reDisableDepthWriteRenderBehaviour::PreRender() {
  if (qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance) d->SetRenderOption(c_reOptionDepthWrite, false);
}

void reDisableDepthWriteRenderBehaviour::PostRender() {
  if (qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance) d->SetRenderOption(c_reOptionDepthWrite, true);
}

void reDisplayList_JustBehaviour::Render() {
  if (qlDisplayListRenderBehaviour* b = GetRenderBehaviour()) {
    b->PreRender();
    b->PostRender();
  }
}

void reDisplayList_Proxy::Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) {
  if (m_destination) m_destination->Add(node, modelToCamera, flags);
}

reDisplayList_Dispatcher::reDisplayList_Dispatcher(int slot0, int slot1, int slot2) : m_slots{slot0, slot1, slot2} {}

// A dispatcher must not name the slot it sits in, or Add would call itself without end; the
// manager puts its dispatchers in slot 12 and sends to 0, 6 and 9.
void reDisplayList_Dispatcher::Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) {
  qlSceneDisplay* display = qlGetSceneDisplay();
  if (!display) return;
  for (int slot : m_slots) {
    if (slot == -1) continue;
    if (qlDisplayList* list = display->GetDisplayList(slot)) list->Add(node, modelToCamera, flags);
  }
}

reDisplayList_SortByBoundingSphere::reDisplayList_SortByBoundingSphere(int capacity)
    : m_entries(nullptr), m_count(0), m_behaviour(new reDisableDepthWriteRenderBehaviour) {
  Reserve(capacity == 0 ? c_defaultCapacity : capacity);
  SetRenderBehaviour(m_behaviour);
}

reDisplayList_SortByBoundingSphere::~reDisplayList_SortByBoundingSphere() {
  delete[] m_entries;
  delete m_behaviour;
}

// The pointer table starts out in array order. Render sorts these pointers and leaves the entries,
// with their matrices, where they are.
void reDisplayList_SortByBoundingSphere::Reserve(int count) {
  delete[] m_entries;
  if (count < 0) count = 0;
  m_entries = new reDisplayListEntry[size_t(count)];
  m_pointers.resize(size_t(count));
  for (int i = 0; i < count; ++i) m_pointers[size_t(i)] = &m_entries[i];
}

void reDisplayList_SortByBoundingSphere::Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) {
  const int capacity = GetCapacity();
  // Past the capacity the newest node takes the last slot, so the closing
  // entry of a bracketing switcher, added last, still closes the bracket.
  const int at = m_count < capacity ? m_count : capacity - 1;
  // With capacity 0 the index is -1 and nothing is stored. The count still grows past the
  // capacity, so Render can tell that nodes were dropped; with 4 slots the fourth, fifth and sixth
  // nodes write slot 3 in turn.
  if (at >= 0) {
    reDisplayListEntry* e = m_pointers[size_t(at)];
    e->node = &node;
    e->modelToCamera = modelToCamera;
    e->flags = flags;
    e->depthKey = modelToCamera.TransformPoint(node.GetBoundingVolume().GetSphereCentre()).z;
  }
  ++m_count;
}

void reDisplayList_SortByBoundingSphere::Render() {
  if (!qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_DisplayListRender]) return;
  if (qlDisplayListRenderBehaviour* b = GetRenderBehaviour()) b->PreRender();
  if (unsigned(m_count) > unsigned(c_drawLimit)) m_count = c_drawLimit;
  if (m_count > GetCapacity()) {
    zorTraceOutput("reDisplayList_SortByBoundingSphere: %d nodes for %d slots, the rest dropped\n", m_count,
                   GetCapacity());
    m_count = GetCapacity();
  }
  // Two entries are just the bracket with nothing between, so drawing starts at three. The sort
  // leaves out index 0 and index m_count - 1: depths 9, 5, 20, 12, 1 are drawn as 9, 20, 12, 5, 1.
  if (m_count >= 3) {
    std::sort(m_pointers.begin() + 1, m_pointers.begin() + (m_count - 1),
              [](const reDisplayListEntry* a, const reDisplayListEntry* b) { return b->depthKey < a->depthKey; });
    qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
    for (int i = 0; i < m_count; ++i) {
      const reDisplayListEntry* e = m_pointers[size_t(i)];
      if (device) device->SetTransformModelToCamera(e->modelToCamera, e->flags);
      qlSceneNodeRenderBehaviour* nb = e->node->GetRenderBehaviour();
      if (nb) nb->PreRender();
      e->node->Render();
      if (g_renderSortedBoundingCircles) RenderWireframeNode(e->node, i, m_count);
      if (nb) nb->PostRender();
    }
  }
  if (qlDisplayListRenderBehaviour* b = GetRenderBehaviour()) b->PostRender();
}

void reDisplayList_SortByBoundingSphere::RenderWireframeNode(const qlSceneNode* node, int position, int count) {
  const qlColor cyan(0.0f, 1.0f, 1.0f, 1.0f), red(1.0f, 0.0f, 0.0f, 1.0f), yellow(1.0f, 1.0f, 0.0f, 1.0f);
  const qlBoundingVolume& v = node->GetBoundingVolume();
  const mlVector3D a(1, 1, 1), b(-1, -1, -1), c(-1, 1, 1), d(1, -1, -1);
  if (v.IsInfinite() || v.IsZero()) {
    const qlColor& end = v.IsInfinite() ? red : cyan;
    qlImmediate3D::RenderLine(a, b, cyan, end);
    qlImmediate3D::RenderLine(c, d, cyan, end);
    return;
  }
  qlColorHSB hsb;
  // Spreads the hue from red at the first position to blue at the last: position 2 of 5 gives 240
  // * 2 / 4 = 120, green. The test on count avoids dividing by zero for a single node.
  hsb.hue = count > 1 ? 240.0f * float(position) / float(count - 1) : 0.0f;
  hsb.saturation = 1.0f;
  hsb.brightness = 1.0f;
  const mlVector3D& centre = v.GetSphereCentre();
  qlWireframe::SetColor(qlColorManager::ConvertHSBToRGB(hsb));
  qlWireframe::RenderCircle(centre, mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), v.GetSphereRadius(), 16);
  qlWireframe::SetColor(yellow);
  qlWireframe::RenderLine(centre - mlVector3D(1, 0, 0), centre + mlVector3D(1, 0, 0));
  qlWireframe::RenderLine(centre - mlVector3D(0, 1, 0), centre + mlVector3D(0, 1, 0));
}
