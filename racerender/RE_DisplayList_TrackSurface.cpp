/*
 * Queues road nodes as bins and draws them by one of four methods, picked in Render from the mode.
 * Each method walks the bins through reTSDrawBin, which sets the transform, runs the node's hooks
 * and hands a mesh to the method's own draw function. The passes select their state and shader
 * blocks through two class-wide slot numbers, which are put back to 0 afterwards because other
 * drawing reads the same variables. Render checks the device once, and the helpers below it rely
 * on that.
 */
#include "racerender/RE_DisplayList_TrackSurface.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneNode.h"

const reTrackSurfaceState reTrackSurfaceState_Default = {reTrackSurfaceState::Mode_Dry};
// With all low bits set, both wet passes are drawn; clearing a bit leaves its pass out.
int g_reTrackSurfacePassesToDraw = 0xFF;

namespace {

// May be null; the state and option helpers below use the result unchecked, so callers test it
// first.
qlRenderDeviceBase* reTSDevice() { return qlRenderDeviceBase::s_instance; }
void reTSState(int s, int v) { reTSDevice()->SetRenderState(qlRenderState(s), v); }
void reTSOption(int o, bool on) { reTSDevice()->SetRenderOption(qlRenderOption(o), on); }

// State block and shader block slots are changed together so that an element's two blocks come
// from the same pass.
void reTSSlots(uint32_t slot) {
  qlMeshElement::s_activeStateBlock = slot;
  qlGeometrySet::s_activeShaderBlock = slot;
}

void reTSDrawElement(const qlMeshElement& e) {
  // An element without a geometry set is passed over.
  if (qlGeometrySet* set = e.GetGeometrySet()) reTSDevice()->RenderGeometrySet(*set, nullptr);
}

// The blend set-up of the passes drawn over the road's first layer.
void reTSBlendStates() {
  // State 16 is written twice and must end at 0, so these lines cannot be freely reordered.
  reTSState(16, 1);
  reTSState(8, 2);
  reTSState(6, 3);
  reTSState(16, 0);
  reTSState(23, 0);
}

// Transform and the node's own hooks around one bin's drawing.
template <typename Draw>
void reTSDrawBin(const reDisplayList_TrackSurface::BinEntry& bin, Draw draw) {
  reTSDevice()->SetTransformModelToCamera(bin.modelToCamera, bin.flags);
  qlSceneNodeRenderBehaviour* behaviour = bin.node->GetRenderBehaviour();
  if (behaviour) behaviour->PreRender();
  // Only mesh surfaces go through the pass's own drawing; another kind of node renders itself once
  // per call.
  if (qlMeshSurface* mesh = dynamic_cast<qlMeshSurface*>(bin.node))
    draw(*mesh);
  else
    bin.node->Render();
  if (behaviour) behaviour->PostRender();
}

}  // namespace

reDisplayList_TrackSurface::reDisplayList_TrackSurface(int capacity)
    : m_begin(nullptr), m_write(nullptr), m_end(nullptr), m_stateBlock(nullptr), m_state(reTrackSurfaceState_Default) {
  Reserve(capacity);
  qlRenderDeviceBase* device = reTSDevice();
  if (!device) return;
  // The global switch is forced on only while the block is made, and its earlier value is restored
  // at the end.
  const bool recording = g_ps2StateBlocksEnabled;
  g_ps2StateBlocksEnabled = true;
  m_stateBlock = device->CreateStateBlock();
  if (m_stateBlock) {
    // These settings go to the device before GetStateBlock is called on the new block; the first
    // wet pass later applies that block.
    device->SetTexture(0, nullptr);
    device->SetMaterial(qlMaterialDefault);
    reTSState(8, 0);
    reTSState(4, 2);
    reTSState(7, 1);
    reTSOption(7, true);
    reTSOption(6, true);
    device->GetStateBlock(m_stateBlock);
  }
  g_ps2StateBlocksEnabled = recording;
}

reDisplayList_TrackSurface::~reDisplayList_TrackSurface() {
  Release();
  // The block came from the device, so it is given back only while a device exists.
  if (m_stateBlock)
    if (qlRenderDeviceBase* device = reTSDevice()) device->DeleteStateBlock(m_stateBlock);
}

void reDisplayList_TrackSurface::Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) {
  // Checked before the write, so a list of capacity 10 takes ten nodes and stops on the eleventh.
  // The node is kept by pointer and must live until the bins are cleared.
  if (m_write == m_end)
    zorFATAL("reDisplayList_TrackSurface::Add -- overran track surface list (list size: %i)", GetCapacity());
  m_write->node = &node;
  m_write->modelToCamera = modelToCamera;
  m_write->flags = flags;
  ++m_write;
}

void reDisplayList_TrackSurface::Reserve(int count) {
  // Bins already queued are lost. A count of zero or less leaves all three pointers null, which
  // makes the capacity 0.
  Release();
  if (count <= 0) return;
  m_begin = new BinEntry[size_t(count)];
  m_write = m_begin;
  m_end = m_begin + count;
}

void reDisplayList_TrackSurface::Release() {
  delete[] m_begin;
  m_begin = m_write = m_end = nullptr;
}

void reDisplayList_TrackSurface::RenderWetReflection() {
  qlRenderDeviceBase* device = reTSDevice();
  if (g_reTrackSurfacePassesToDraw & 1) {
    reTSSlots(5);
    // The colour mask is saved and set to 0 so that this pass writes no colour; a mask that is
    // already 0 needs neither the change nor the restore.
    const int colourMask = device->GetRenderState(qlRenderState(15));
    if (colourMask != 0) reTSState(15, 0);
    if (m_stateBlock) device->SetStateBlock(m_stateBlock);
    for (BinEntry* b = m_begin; b != m_write; ++b) {
      // Set again for each bin, so that a change left by the previous node or its hooks does not
      // carry over.
      reTSOption(6, true);
      reTSDrawBin(*b, [](qlMeshSurface& mesh) {
        for (int i = 0; i < mesh.GetElementCount(); ++i) reTSDrawElement(mesh.GetElement(i));
      });
    }
    if (colourMask != 0) reTSState(15, colourMask);
  }
  if (g_reTrackSurfacePassesToDraw & 2) {
    reTSSlots(2);
    reTSBlendStates();
    for (BinEntry* b = m_begin; b != m_write; ++b)
      reTSDrawBin(*b, [device](qlMeshSurface& mesh) {
        for (int i = 0; i < mesh.GetElementCount(); ++i) {
          const qlMeshElement& e = mesh.GetElement(i);
          // Blend 13 is written into the element's own block before the block is applied. An
          // element without a block is drawn with whatever state is current.
          if (void* block = e.GetRenderStateBlock(2)) {
            qlRenderStateBlockUtility::SetPixelBlend(block, 13);
            device->SetStateBlock(block);
          }
          reTSDrawElement(e);
        }
      });
  }
  reTSSlots(0);
}

void reDisplayList_TrackSurface::RenderDry() {
  qlRenderDeviceBase* device = reTSDevice();
  // This is render option 15, a separate numbering from render state 15, the colour mask of the
  // wet pass.
  reTSOption(15, true);
  reTSBlendStates();
  for (BinEntry* b = m_begin; b != m_write; ++b)
    reTSDrawBin(*b, [device](qlMeshSurface& mesh) {
      // All three passes finish on one mesh before the next bin starts. A mesh of three elements
      // makes up to nine geometry draws.
      const int n = mesh.GetElementCount();
      reTSSlots(3);
      for (int i = 0; i < n; ++i) {
        if (void* block = mesh.GetElement(i).GetRenderStateBlock(3)) device->SetStateBlock(block);
        reTSDrawElement(mesh.GetElement(i));
      }
      reTSSlots(4);
      // The middle pass uses the first element's block for the whole mesh, so an empty mesh must
      // be kept away from GetElement(0).
      if (n > 0)
        if (void* block = mesh.GetElement(0).GetRenderStateBlock(4)) device->SetStateBlock(block);
      for (int i = 0; i < n; ++i) reTSDrawElement(mesh.GetElement(i));
      reTSSlots(0);
      for (int i = 0; i < n; ++i) {
        if (void* block = mesh.GetElement(i).GetRenderStateBlock(0)) device->SetStateBlock(block);
        reTSDrawElement(mesh.GetElement(i));
      }
    });
  reTSSlots(0);
}

void reDisplayList_TrackSurface::RenderOneBlockPerNode() {
  qlRenderDeviceBase* device = reTSDevice();
  for (BinEntry* b = m_begin; b != m_write; ++b)
    reTSDrawBin(*b, [device](qlMeshSurface& mesh) {
      // The first element supplies the block for the whole mesh, so an empty mesh leaves here; its
      // PostRender hook still runs.
      if (mesh.GetElementCount() == 0) return;
      if (void* block = mesh.GetElement(0).GetActiveRenderStateBlock()) device->SetStateBlock(block);
      for (int i = 0; i < mesh.GetElementCount(); ++i) reTSDrawElement(mesh.GetElement(i));
    });
}

void reDisplayList_TrackSurface::Render() {
  if (!qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_DisplayListRender]) return;
  // Returning before PreRender keeps the list's two hooks paired.
  if (!reTSDevice()) return;
  qlDisplayListRenderBehaviour* behaviour = GetRenderBehaviour();
  if (behaviour) behaviour->PreRender();
  reTSOption(7, true);
  reTSOption(6, true);
  switch (m_state.mode) {
    case reTrackSurfaceState::Mode_WetReflection:
      RenderWetReflection();
      break;
    case reTrackSurfaceState::Mode_WetNoReflection:
      reTSSlots(2);
      // Here the mesh draws itself under slot 2, with no blocks set by this list.
      for (BinEntry* b = m_begin; b != m_write; ++b) reTSDrawBin(*b, [](qlMeshSurface& mesh) { mesh.Render(); });
      reTSSlots(0);
      break;
    case reTrackSurfaceState::Mode_Dry:
      RenderDry();
      break;
    default:
      RenderOneBlockPerNode();
      break;
  }
  if (behaviour) behaviour->PostRender();
}
