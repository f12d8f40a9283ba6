/*
 * Collects textures into a group and keeps one prebuilt upload packet for them. AddTexture sums
 * the sizes, CreateCapture allocates a buffer from those sums, and a group region then fills the
 * buffer and the capture's slots. Load only queues a DMA call to that buffer, so it does nothing
 * until a capture exists. Changing the set of textures drops the capture, which must then be made
 * again. Textures are held as plain pointers that the group never deletes, and they must still be
 * alive when a capture is released.
 */
#include "graphics/ps2/QL_TextureGroup.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_TextureRegion.h"

namespace {
// Incremented before use, so the first default name ends in #1.
int s_groupCounter = 0;
}

qlTextureNative_Playstation2* qlAsNativeTexture(qlTexture* texture) {
  return dynamic_cast<qlTextureNative_Playstation2*>(texture);
}

// Reserves one slot for each image that can be laid out, plus two: textures with 1 and 2 images
// give 5 slots. The array never grows, because image records keep pointers into it.
qlTextureGroupCapture::qlTextureGroupCapture(const qlTextureGroup& group)
    : m_buffer(nullptr), m_bufferWords(0), m_gsBaseAddress(-1), m_slots(nullptr), m_slotCount(2) {
  for (int i = 0; i < group.GetTextureCount(); ++i) {
    qlTextureNative_Playstation2* t = qlAsNativeTexture(group.GetTexture(i));
    if (t && !t->HasOption(qlTexture::VideoMemoryOnly)) m_slotCount += t->ImageDataCount();
  }
  m_slots = new qlGSMemSlot[size_t(m_slotCount)];
  m_nextSlot = m_slots;
}

qlTextureGroupCapture::~qlTextureGroupCapture() {
  if (m_buffer && qlTextureNative_Playstation2::ms_notify)
    qlTextureNative_Playstation2::ms_notify->FreeDMAMem(m_buffer, qlPS2_DMAMemAlign_None);
  // A record may have moved to a slot elsewhere since the capture, so it is detached only if it
  // still points back at this one.
  for (int i = 0; i < m_slotCount; ++i)
    if (m_slots[i].image && m_slots[i].image->slot == &m_slots[i]) m_slots[i].image->RemovedFromGSMem();
  delete[] m_slots;
}

void qlTextureGroupCapture::CreateCaptureBuffer(int bytes) {
  if (!qlTextureNative_Playstation2::ms_notify)
    zorFATAL("qlTextureGroupCapture::CreateCaptureBuffer() -- no DMA memory for %d bytes", bytes);
  m_bufferWords = bytes / 4;
  m_buffer = qlTextureNative_Playstation2::ms_notify->AllocDMAMemWords(m_bufferWords, qlPS2_DMAMemAlign_None);
}

// Hands out slots in order and never takes one back. The caller fills in the address, format and
// image.
qlGSMemSlot* qlTextureGroupCapture::UseSlot() {
  if (m_nextSlot - m_slots >= m_slotCount)
    zorFATAL("qlTextureGroupCapture::UseSlot() -- all %d slots in use", m_slotCount);
  return m_nextSlot++;
}

qlGSMemSlot* qlTextureGroupCapture::FindSlot(const qlTextureNative_Playstation2_ImageData* image) {
  for (int i = 0; i < m_slotCount; ++i)
    if (m_slots[i].image == image) return &m_slots[i];
  return nullptr;
}

qlTextureGroup::qlTextureGroup()
    : m_memorySize(0),
      m_dmaSize(0),
      m_capture(nullptr),
      m_lockCount(0),
      m_name(zorInternal::FormatDebugString("Texture Group #%d", ++s_groupCounter)),
      m_loaded(false),
      m_flushOnRelease(true),
      m_overlapReported(false) {}

qlTextureGroup::~qlTextureGroup() { ReleaseCapture(); }

void qlTextureGroup::AddTexture(qlTexture* t) {
  if (!t || t->HasOption(qlTexture::VideoMemoryOnly) || ContainsTexture(t)) return;
  m_textures.push_back(t);
  // The old buffer and slot array were sized without this texture.
  ReleaseCapture();
  m_memorySize += t->GetMemorySize();
  if (qlTextureNative_Playstation2* n = qlAsNativeTexture(t)) m_dmaSize += n->GetDMASize();
}

bool qlTextureGroup::ContainsTexture(const qlTexture* t) const {
  for (const qlTexture* m : m_textures)
    if (m == t) return true;
  return false;
}

qlTextureGroupCapture* qlTextureGroup::CreateCapture() {
  if (m_capture) return m_capture;
  m_capture = new qlTextureGroupCapture(*this);
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (device && device->GetRenderScheme())
    device->SetRenderTarget(device->GetRenderScheme()->GetFrameBuffer(qlFrameBufferStatus_Back));
  // Room for each native texture's upload plus the texture flush that closes the packet.
  m_capture->CreateCaptureBuffer(m_dmaSize + qlTextureNative_Playstation2::GetTextureFlushSize());
  m_loaded = false;
  return m_capture;
}

void qlTextureGroup::ReleaseCapture() {
  if (!m_capture) return;
  // Textures are flushed while the slots their records may point into still exist; deleting the
  // capture then detaches the records that remain.
  Unload();
  if (m_flushOnRelease)
    for (qlTexture* t : m_textures)
      if (qlTextureNative_Playstation2* n = qlAsNativeTexture(t)) n->Flush();
  delete m_capture;
  m_capture = nullptr;
}

void qlTextureGroup::ReleaseTextureSysMem() {
  for (qlTexture* t : m_textures) t->Unload();
  ReleaseCapture();
}

void qlTextureGroup::Load(qlTextureGroupRegion* region) {
  // A group already marked loaded is not sent again until Unload clears the mark.
  if (m_loaded || !m_capture || !m_capture->GetBuffer()) return;
  if (!qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_TextureGroupTransfer]) return;
  if (region && !region->UnloadOverlappingGroups(this) && !m_overlapReported) {
    // Loaded anyway: either choice draws wrong textures, the layout is at fault.
    zorTraceOutput("qlTextureGroup::Load() -- \"%s\" overlaps a locked group\n", m_name.c_str());
    m_overlapReported = true;
  }
  // A DMA call tag: the chain jumps into the capture buffer and returns. The buffer is not copied,
  // so it must stay unchanged until the DMA has passed through it.
  qlPS2Internal_AppendQuadword(0x50000000u, GetAddressForDMA(m_capture->GetBuffer()), 0, 0);
  // Set when the upload is queued, not when the transfer is done; this suits later entries of the
  // same display list.
  m_loaded = true;
}
