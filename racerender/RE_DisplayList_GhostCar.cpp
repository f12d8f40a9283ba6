/*
 * Collects the ghost's nodes as bins between Clear and Render, then draws them under the ghost
 * shader group. Add copies the transform and flags into a fixed array but keeps only a pointer to
 * the node, so nodes must outlive the bins. Render makes one pass with the ghost's own texture
 * group and, if there is one, a second with the shared car group. SetGhostCarState must follow
 * Clear, which wipes both the state and its count.
 */
#include "racerender/RE_DisplayList_GhostCar.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_TextureArchive.h"

const reGhostCarState reGhostCarState_Null = {nullptr, 1.0f};
qlTextureGroup* (*reDisplayList_GhostCar::s_sharedCarTextureGroup)() = nullptr;

namespace {
constexpr int c_reGCDepthWrite = 7;   // render option
constexpr int c_reGCColourMask = 15;  // render state: 0 writes no colour
constexpr int c_reGCRegion = 2;       // texture-group region of the ghost's textures

// A node that is not a mesh surface counts as not shared, so it falls in the first pass.
bool reGCSharedTextures(const qlSceneNode* node) {
  const qlMeshSurface* mesh = dynamic_cast<const qlMeshSurface*>(node);
  return mesh && (mesh->GetMeshAttributes() & c_reMeshAttributeSharedCarTextures);
}
}  // namespace

reDisplayList_GhostCar::reDisplayList_GhostCar(qlShaderGroup* ghostShaderGroup, int capacity)
    : m_state(reGhostCarState_Null),
      m_stateSetCount(0),
      m_shaderGroup(ghostShaderGroup),
      m_begin(nullptr),
      m_write(nullptr),
      m_end(nullptr) {
  Reserve(capacity);
}

reDisplayList_GhostCar::~reDisplayList_GhostCar() { Release(); }

void reDisplayList_GhostCar::SetGhostCarState(const reGhostCarState& state) {
  m_state = state;
  ++m_stateSetCount;
}

void reDisplayList_GhostCar::Clear() {
  m_state = reGhostCarState_Null;
  m_stateSetCount = 0;
  // The array is kept for the next frame; only the write position goes back.
  m_write = m_begin;
}

void reDisplayList_GhostCar::Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) {
  if (m_write == m_end) zorFATAL("reDisplayList_GhostCar::Add -- overran ghost car list (list size: %i)", GetCapacity());
  m_write->node = &node;
  m_write->modelToCamera = modelToCamera;
  m_write->flags = flags;
  ++m_write;
}

void reDisplayList_GhostCar::Reserve(int count) {
  // Existing bins are dropped, not carried over; a count of zero or less leaves capacity 0, so the
  // next Add is fatal.
  Release();
  if (count <= 0) return;
  m_begin = new BinEntry[size_t(count)];
  m_write = m_begin;
  m_end = m_begin + count;
}

void reDisplayList_GhostCar::Release() {
  delete[] m_begin;
  m_begin = m_write = m_end = nullptr;
}

void reDisplayList_GhostCar::DrawBin(const BinEntry& bin, bool twice) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  device->SetTransformModelToCamera(bin.modelToCamera, bin.flags);
  qlSceneNodeRenderBehaviour* behaviour = bin.node->GetRenderBehaviour();
  if (behaviour) behaviour->PreRender();
  if (twice) {
    // The mask is read first because the depth pass sets it to 0 and the colour pass needs the old
    // value back.
    const int colourMask = device->GetRenderState(qlRenderState(c_reGCColourMask));
    device->SetRenderOption(qlRenderOption(c_reGCDepthWrite), true);
    device->SetRenderState(qlRenderState(c_reGCColourMask), 0);
    bin.node->Render();
    device->SetRenderOption(qlRenderOption(c_reGCDepthWrite), false);
    device->SetRenderState(qlRenderState(c_reGCColourMask), colourMask);
  }
  bin.node->Render();
  if (behaviour) behaviour->PostRender();
}

void reDisplayList_GhostCar::DrawPass(bool sharedTextures) {
  for (BinEntry* b = m_begin; b != m_write; ++b) {
    const bool interpolator = b->node->HasAttributes(c_reAttributeMotionInterpolated);
    // Interpolated nodes are drawn once in each pass, whichever textures are loaded, and skip the
    // depth step.
    if (interpolator) {
      DrawBin(*b, false);
    } else if (reGCSharedTextures(b->node) == sharedTextures) {
      DrawBin(*b, true);
    }
  }
}

void reDisplayList_GhostCar::Render() {
  if (!qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_DisplayListRender]) return;
  if (m_stateSetCount == 0) return;  // no ghost culled this frame
  qlDisplayListRenderBehaviour* behaviour = GetRenderBehaviour();
  if (behaviour) behaviour->PreRender();
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  // The shader group in force is remembered so that later drawing gets it back after the ghost's.
  qlShaderGroup* remembered = device ? device->GetShaderGroup() : nullptr;
  if (device && m_shaderGroup) device->LoadShaderGroup(*m_shaderGroup);
  reTextureArchive* archive = reTextureArchive::s_instance;
  qlTextureGroupRegion* region = archive ? archive->GetTextureGroupRegion(c_reGCRegion) : nullptr;

  auto pass = [&](qlTextureGroup* group, bool shared) {
    if (group) {
      // Both passes load into the same region, so each group is unlocked and unloaded before the
      // next one is loaded.
      group->Load(region);
      group->Lock();
    }
    DrawPass(shared);
    if (group) {
      group->Unlock();
      group->Unload();
    }
  };
  pass(m_state.textureGroup, false);
  // Without a shared group this pass is skipped, and the meshes that use its textures are not
  // drawn.
  if (qlTextureGroup* shared = s_sharedCarTextureGroup ? s_sharedCarTextureGroup() : nullptr) pass(shared, true);

  if (device && remembered) device->LoadShaderGroup(*remembered);
  if (behaviour) behaviour->PostRender();
}
