// The console device's vertex and geometry sets, drawing a geometry set (a
// guard-band test, the shader block, one DMA call of the packet), the
// microcode primitive renderer, and what meshes reach the device through.
#include <memory>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_MeshDevice.h"
#include "graphics/ps2/QL_GeometrySet_Playstation2.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_ShaderManager.h"

namespace {

// The shader list and contexts a draw needs, uploaded when stale.
void FlushShaders() {
  // The list is flushed first, so the mask test below reads g_activeShaderSources as that flush
  // leaves it. A change to a source outside that mask causes no context upload by itself.
  typedef qlShaderManagerState S;
  if (!S::g_isShaderJumpTableValid) qlShaderManager::FlushActiveShaderList();
  if ((g_shaderSourceChanges & S::g_activeShaderSources) || S::g_forceContextLoadForAnyShaders)
    qlShaderManager::FlushActiveShaderContexts();
}

// With no current group the block in use stays as it is. The comparison avoids setting a block
// that is already selected.
void SelectGroupBlock(int vertexFormat) {
  qlShaderGroup* group = qlShaderManagerState::g_currentShaderGroup;
  if (!group) return;
  const uint32_t block = group->GetVertexFormatShaderBlock(vertexFormat);
  if (block != qlShaderManager::GetShaderBlock()) qlShaderManager::SetShaderBlock(block);
}

// The clip-status source, through the sources the device publishes to.
bool ClipNeeded() { return g_ps2ShaderContextSources ? g_ps2ShaderContextSources->GetClipNeeded() : g_clipStatus != 0; }
void PublishClip(bool needed) {
  // Each publish marks the source changed, which can make FlushShaders upload contexts again, so
  // an unchanged value is not published.
  if (ClipNeeded() == needed) return;
  if (g_ps2ShaderContextSources)
    g_ps2ShaderContextSources->PublishClipNeeded(needed);
  else
    g_transformStateSource_clipStatus.Publish(needed ? 1 : 0);
}

}  // namespace

// The device's immediate strips and sprites: the current group's block for
// the primitive, clipping on, the shaders flushed, then the packet opens.
class qlDeviceMicrocodePrimitive : public qlMicrocodePrimitive {
 public:
  explicit qlDeviceMicrocodePrimitive(qlRenderDevice_PlayStation2* device) : m_device(device) {}
  // The first argument picks the block from the current shader group, the second is the type
  // handed to PrimitiveStart. 4 and 6 match the GS PRIM codes for triangle strip and sprite.
  void PrimitiveStartTriStripSet() override { Start(7, 4); }
  void PrimitiveStartSpriteSet() override { Start(13, 6); }
  qlRenderDevice_PlayStation2* GetDevice() const { return m_device; }

 private:
  // The block and the clip state must be settled before FlushShaders, because they decide what it
  // has to upload. PrimitiveStart comes last, so nothing else is written to the display list once
  // the packet is open.
  void Start(int groupFormat, int type) {
    SelectGroupBlock(groupFormat);
    m_device->SetRenderState(static_cast<qlRenderState>(0), 0x1B00003F);
    FlushShaders();
    PrimitiveStart(type);
  }
  qlRenderDevice_PlayStation2* m_device;
};

qlVertexSet* qlRenderDevice_PlayStation2::CreateVertexSet(int vertexCount, uint32_t attributes) {
  qlVertexSet* set;
  {
    // The inner braces end the allocation context straight after the new, so the pool choice
    // covers the vertex set's construction and nothing that follows.
    zorMemoryAllocationContext context(zorMemoryPool_NormalHigh);
    set = new qlVertexSet_Playstation2(vertexCount, attributes, this);
  }
  // This reference belongs to the caller, who gives it back through DeleteVertexSet. Anyone else
  // who has raised the count keeps the set alive past that call.
  ++set->m_referenceCount;
  return set;
}

void qlRenderDevice_PlayStation2::DeleteVertexSet(qlVertexSet* set) {
  if (set && --set->m_referenceCount == 0) delete set;
}

qlGeometrySet* qlRenderDevice_PlayStation2::CreateGeometrySet(qlVertexSet& vertexSet, qlFaceSet& faceSet,
                                                              const qlGeometrySetInfo& info) {
  UpdateElementOptimisationState();
  // The constructor runs with this vertex set as the current one. The earlier value is put back
  // instead of null, so a creation nested inside another leaves the outer one's setting intact.
  const void* saved = g_quenvarInternal_currentOptimisationVertexSet;
  g_quenvarInternal_currentOptimisationVertexSet = &vertexSet;
  qlPS2GeometrySet* set = new qlPS2GeometrySet(vertexSet, faceSet, info);
  g_quenvarInternal_currentOptimisationVertexSet = saved;
  ++set->m_referenceCount;
  return set;
}

void qlRenderDevice_PlayStation2::DeleteGeometrySet(qlGeometrySet* set) {
  if (set && --set->m_referenceCount == 0) delete set;
}

// Tests the bounding box first, then settles clipping, shader block and shader upload in that
// order, and last appends the draw. The state block argument is ignored. A set of another class,
// or one with no packet, draws nothing.
void qlRenderDevice_PlayStation2::RenderGeometrySet(qlGeometrySet& geometry, void*) {
  qlPS2GeometrySet* set = dynamic_cast<qlPS2GeometrySet*>(&geometry);
  if (!set || !set->GetPacket()) return;
  const bool remembered = ClipNeeded();
  // The box tests read the model-to-clip matrices, so these must be brought up to date first.
  qlPS2Internal_UpdateModelToDeviceClipSpaceIfNecessary();
  bool needsClipping = false, outside = false;
  qlPS2Internal_BoundingBoxVsGuardbandFrustumTest(set->GetBoundingBox(), needsClipping, outside,
                                                  g_modelToDeviceClipSpace);
  // The second camera matrix is tried only while the first asks for no clipping. Clipping is
  // needed if either view needs it, but the set is dropped only if both put it outside. With
  // outside true from the first test and false from the second, the set is still drawn.
  if (!needsClipping) {
    bool clip2 = false, outside2 = false;
    qlPS2Internal_BoundingBoxVsGuardbandFrustumTest(set->GetBoundingBox(), clip2, outside2,
                                                    g_modelToDeviceClipSpaceViaCamera2);
    needsClipping |= clip2;
    outside &= outside2;
  }
  // Leaving here is fine without restoring the clip state, since nothing has been published yet.
  if (outside) return;
  PublishClip(needsClipping);
  const uint32_t block = set->GetActiveShaderBlock();
  // The set can take its block from the current group by vertex format or name one itself. Any
  // other value with the top bit set leaves the current block selected.
  if (block == c_qlShaderBlockFromGroup) {
    SelectGroupBlock(set->GetVertexFormat());
  } else if (block < 0x80000000u && block != qlShaderManager::GetShaderBlock()) {
    qlShaderManager::SetShaderBlock(block);
  }
  FlushShaders();
  // This is a DMA call tag: the chain jumps into the set's packet and then returns to the display
  // list. The list holds only the address, so the packet must stay in place and unchanged until
  // the frame has been drawn.
  qlPS2Internal_AppendQuadword(0x50000000u, GetAddressForDMA(set->GetPacket()), 0x14000000u, 0x11000000u);
  // Puts back the clip state found on entry, so this set's result does not carry over to later
  // draws.
  PublishClip(remembered);
}

qlRenderDevicePrimitive* qlRenderDevice_PlayStation2::GetPrimitiveRenderer() {
  // One renderer is shared by all callers and owned here. It is rebuilt when another device asks,
  // which makes pointers handed out earlier invalid.
  static std::unique_ptr<qlDeviceMicrocodePrimitive> s_primitive;
  if (!s_primitive || s_primitive->GetDevice() != this) s_primitive.reset(new qlDeviceMicrocodePrimitive(this));
  return s_primitive.get();
}

// ---------------------------------------------------------------- what meshes reach

namespace {

// The device is looked up on each call, so the mesh interface follows a change of s_instance.
// Calling it with no device is a fatal error.
qlRenderDeviceBase* CurrentDevice() {
  qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
  if (!d) zorFATAL("qlMeshDevice -- no render device\n");
  return d;
}

class CurrentDeviceForMeshes : public qlMeshDevice {
 public:
  qlVertexSet* CreateVertexSet(int n, uint32_t attributes) override { return CurrentDevice()->CreateVertexSet(n, attributes); }
  void DeleteVertexSet(qlVertexSet* set) override { CurrentDevice()->DeleteVertexSet(set); }
  qlGeometrySet* CreateGeometrySet(qlVertexSet& v, qlFaceSet& f, const qlGeometrySetInfo& info) override {
    return CurrentDevice()->CreateGeometrySet(v, f, info);
  }
  qlGeometrySet* ReadGeometrySet(bqSerialiser& s) override { return qlInternal_CreateGeometrySetFromSerialiser(s); }
  void* CreateStateBlock() override { return CurrentDevice()->CreateStateBlock(); }
  void DeleteStateBlock(void* block) override { CurrentDevice()->DeleteStateBlock(block); }
  void GetStateBlock(void* block) override { CurrentDevice()->GetStateBlock(block); }
  void SetStateBlock(void* block) override { CurrentDevice()->SetStateBlock(block); }
  void ApplyGeometrySetToStateBlock(void* block, qlGeometrySet* set) override {
    CurrentDevice()->ApplyGeometrySetToStateBlock(block, set);
  }
  bool OptimiseStateBlock(void* a, void* b) override { return CurrentDevice()->OptimiseStateBlock(a, b); }
  void SetMaterial(const qlMaterial& m) override { CurrentDevice()->SetMaterial(m); }
  void SetTexture(int stage, const qlTexture* t) override { CurrentDevice()->SetTexture(stage, t); }
  void RenderGeometrySet(qlGeometrySet& set) override { CurrentDevice()->RenderGeometrySet(set, nullptr); }
  void RenderPrimitive(int type, const qlPrimitiveVertex* v, int n) override {
    CurrentDevice()->RenderPrimitive(static_cast<qlRenderPrimitiveType>(type), v, n);
  }
  bool GetRenderOption(int o) override { return CurrentDevice()->GetRenderOption(static_cast<qlRenderOption>(o)); }
  void SetRenderOption(int o, bool on) override { CurrentDevice()->SetRenderOption(static_cast<qlRenderOption>(o), on); }
  // The position is the raw display-list cursor. Restoring it drops whatever was appended since
  // the save, and it has meaning only while the same list is open.
  void* SaveDrawPosition() override { return currentVU1Task; }
  void RestoreDrawPosition(void* p) override { currentVU1Task = static_cast<uint32_t*>(p); }
};

CurrentDeviceForMeshes s_meshDevice;

struct InstallMeshDevice {
  InstallMeshDevice() {
    // Runs during static initialisation. A mesh device that is already installed is kept.
    if (!g_qlMeshDevice) g_qlMeshDevice = &s_meshDevice;
  }
} s_installMeshDevice;

}  // namespace
