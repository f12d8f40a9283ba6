/*
 * Puts a car's drawing state in place just before a node or element is drawn and takes it back
 * afterwards. The PreRender and PostRender pairs swap program-wide slots for ghost cars and lock
 * the detail level for a broken wing, while the element hooks pass the model's light values to the
 * shaders. The wing offset does the same to the traversal matrix around culling. The free
 * functions at the end copy, detach and reattach render state blocks between car trees, matching
 * surfaces by name.
 */
#include "racerender/GX_CarRenderBehaviours.h"

#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "racerender/GX_CarModel.h"
#include "racerender/RE_LODSwitcher.h"

namespace {
// The wheels' CompileExtraStateBlocks stores its translucent clones in this same slot, so the two
// numbers must change together.
constexpr uint32_t c_gxGhostSlot = 5;

template <typename F>
void GxForEachMeshSurface(qlSceneNode* root, F f) {
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n))
    if (qlMeshSurface* m = dynamic_cast<qlMeshSurface*>(n)) f(m);
}

// The walked trees of a lent look: the body's, then the driver's.
template <typename F>
void GxForEachLentSurface(qlSceneNode* root, F f) {
  if (!root) return;
  for (const char* name : {"Carbody", "Driver"})
    if (qlSceneNode* sub = root->FindNodeCaseInsensitive(name)) GxForEachMeshSurface(sub, f);
}
}  // namespace

void gxCarReflectiveBehaviour::PreRender() {
  // PostRender repeats this test instead of remembering the outcome, so the ghost flag has to stay
  // the same between the two calls.
  if (!m_model || !m_model->GetRenderAsGhost()) return;
  m_savedStateBlock = qlMeshElement::s_activeStateBlock;
  m_savedShaderBlock = qlGeometrySet::s_activeShaderBlock;
  qlMeshElement::s_activeStateBlock = c_gxGhostSlot;
  qlGeometrySet::s_activeShaderBlock = c_gxGhostSlot;
}

void gxCarReflectiveBehaviour::PostRender() {
  if (!m_model || !m_model->GetRenderAsGhost()) return;
  qlMeshElement::s_activeStateBlock = m_savedStateBlock;
  qlGeometrySet::s_activeShaderBlock = m_savedShaderBlock;
}

int gxCarReflectiveBehaviour::PreRenderElement(void*, qlGeometrySet*) {
  if (m_model) m_model->SetReflectiveShaderContexts();
  return 0;
}

void gxCarDiffuseBehaviour::PreRender() {
  if (!m_model || !m_model->GetRenderAsGhost()) return;
  m_savedStateBlock = qlMeshElement::s_activeStateBlock;
  m_savedShaderBlock = qlGeometrySet::s_activeShaderBlock;
  qlMeshElement::s_activeStateBlock = c_gxGhostSlot;
  qlGeometrySet::s_activeShaderBlock = c_gxGhostSlot;
}

void gxCarDiffuseBehaviour::PostRender() {
  if (!m_model || !m_model->GetRenderAsGhost()) return;
  qlMeshElement::s_activeStateBlock = m_savedStateBlock;
  qlGeometrySet::s_activeShaderBlock = m_savedShaderBlock;
}

int gxCarDiffuseBehaviour::PreRenderElement(void*, qlGeometrySet*) {
  if (m_model) m_model->SetDiffuseShaderContexts();
  return 0;
}

// The ghost slots go in first and the detail lock second; PostRender undoes them in reverse. An
// intact wing leaves the lock alone and so follows whatever is already set.
void gxCarWingRenderBehaviour::PreRender() {
  gxCarReflectiveBehaviour::PreRender();
  if (m_intact) return;
  m_savedLOD = reMeshDetailElementBehaviour::s_lockedLOD;
  reMeshDetailElementBehaviour::s_lockedLOD = m_lodOverride;
}

void gxCarWingRenderBehaviour::PostRender() {
  if (!m_intact) reMeshDetailElementBehaviour::s_lockedLOD = m_savedLOD;
  gxCarReflectiveBehaviour::PostRender();
}

qlSceneNodeCullBehaviour::CullResult gxCarWingOffset::PreCull() {
  if (qlSceneTraversalInfo* t = qlSceneTraversalInfo::s_current_traversal_info) {
    mlMatrix3x4& m = t->CurrentMatrix();
    // The offset is in the wing's frame: move the translation along M's axes.
    m.row[3] += m.row[0] * m_offset.x + m.row[1] * m_offset.y + m.row[2] * m_offset.z;
  }
  return CullResult_NoChange;
}

qlSceneNodeCullBehaviour::CullResult gxCarWingOffset::PostCull(CullResult result) {
  if (result != CullResult_DoNotRender)
    if (qlSceneTraversalInfo* t = qlSceneTraversalInfo::s_current_traversal_info) {
      mlMatrix3x4& m = t->CurrentMatrix();
      // PreCull left the axes alone, so the same sum with the same offset takes the shift out
      // again.
      m.row[3] -= m.row[0] * m_offset.x + m.row[1] * m_offset.y + m.row[2] * m_offset.z;
    }
  return result;
}

void gxCarCloneStateBlocks(qlSceneNode* source, qlSceneNode* target) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!source || !target || !device) return;
  GxForEachLentSurface(source, [&](qlMeshSurface* from) {
    qlMeshSurface* to = dynamic_cast<qlMeshSurface*>(target->FindNodeCaseInsensitive(from->GetName()));
    // Elements are paired by index, so a surface with a different element count is passed over
    // whole.
    if (!to || to->GetElementCount() != from->GetElementCount()) return;
    for (int e = 0; e < from->GetElementCount(); ++e)
      for (int slot = 0; slot < 2; ++slot)
        if (void* block = from->GetElement(e).GetRenderStateBlock(slot))
          to->GetElement(e).SetRenderStateBlock(device->CloneStateBlock(block), slot);
  });
}

void gxCarDetachStateBlocks(qlSceneNode* root, std::vector<gxMeshSurfaceStateBlockCache>& cache) {
  cache.clear();
  cache.reserve(32);
  const uint32_t saved = qlMeshElement::s_activeStateBlock;
  GxForEachLentSurface(root, [&](qlMeshSurface* surface) {
    gxMeshSurfaceStateBlockCache entry;
    entry.name = surface->GetName();
    for (int e = 0; e < surface->GetElementCount(); ++e)
      for (uint32_t slot = 0; slot < 2; ++slot) {
        // DetachRenderStateBlock takes no slot and works on the active one, which is why the
        // global is stepped here and restored after the walk.
        qlMeshElement::s_activeStateBlock = slot;
        // Blocks lie in the order element times two plus slot, and gxCarAttachStateBlocks counts
        // through them the same way: element 2, slot 1 is entry 5. The result is stored unchecked,
        // so that an empty slot cannot move the later ones.
        entry.blocks.push_back(surface->GetElement(e).DetachRenderStateBlock());
      }
    cache.push_back(entry);
  });
  qlMeshElement::s_activeStateBlock = saved;
}

void gxCarAttachStateBlocks(qlSceneNode* root, const std::vector<gxMeshSurfaceStateBlockCache>& cache) {
  if (!root) return;
  for (const gxMeshSurfaceStateBlockCache& entry : cache) {
    qlMeshSurface* surface = dynamic_cast<qlMeshSurface*>(root->FindNodeCaseInsensitive(entry.name.c_str()));
    if (!surface) continue;
    size_t k = 0;
    // Both loops also stop when the cached blocks run out, so a surface with more elements than
    // were cached keeps its own blocks on the rest.
    for (int e = 0; e < surface->GetElementCount() && k + 1 < entry.blocks.size() + 1; ++e)
      for (int slot = 0; slot < 2 && k < entry.blocks.size(); ++slot) surface->GetElement(e).SetRenderStateBlock(entry.blocks[k++], slot);
  }
}
