#pragma once
// qlTextureGroup: textures laid out once in a group region and captured into
// one prebuilt upload packet, sent with a single DMA call whenever the group
// is needed; while loaded its textures sit at fixed GS addresses.
// Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"

class qlTexture;
class qlTextureGroup;
class qlTextureGroupRegion;

class qlTextureGroupCapture {
 public:
  explicit qlTextureGroupCapture(const qlTextureGroup& group);
  ~qlTextureGroupCapture();

  void CreateCaptureBuffer(int bytes);
  // The next free slot; a fatal error past the array.
  qlGSMemSlot* UseSlot();
  qlGSMemSlot* FindSlot(const qlTextureNative_Playstation2_ImageData* image);

  uint32_t* GetBuffer() const { return m_buffer; }
  int GetBufferWords() const { return m_bufferWords; }
  int GetGSBaseAddress() const { return m_gsBaseAddress; }
  void SetGSBaseAddress(int block) { m_gsBaseAddress = block; }
  int GetSlotsUsed() const { return int(m_nextSlot - m_slots); }
  const qlGSMemSlot& GetSlot(int i) const { return m_slots[i]; }

 private:
  qlTextureGroupCapture(const qlTextureGroupCapture&) = delete;
  qlTextureGroupCapture& operator=(const qlTextureGroupCapture&) = delete;

  uint32_t* m_buffer;
  int32_t m_bufferWords;
  int32_t m_gsBaseAddress;
  qlGSMemSlot* m_slots;
  int32_t m_slotCount;
  qlGSMemSlot* m_nextSlot;
};

class qlTextureGroup {
 public:
  qlTextureGroup();
  ~qlTextureGroup();

  void AddTexture(qlTexture* texture);
  bool ContainsTexture(const qlTexture* texture) const;
  qlTexture* GetTexture(int i) const { return m_textures[size_t(i)]; }
  int GetTextureCount() const { return int(m_textures.size()); }
  int GetMemorySize() const { return m_memorySize; }
  int GetDMASize() const { return m_dmaSize; }
  void SetName(const zorString& name) { m_name = name; }
  const zorString& GetName() const { return m_name; }
  void Lock() { ++m_lockCount; }
  void Unlock() { --m_lockCount; }
  bool IsLocked() const { return m_lockCount > 0; }
  bool IsLoaded() const { return m_loaded; }
  void Load(qlTextureGroupRegion* region);
  void Unload() { m_loaded = false; }
  qlTextureGroupCapture* CreateCapture();
  qlTextureGroupCapture* GetCapture() const { return m_capture; }
  void ReleaseCapture();
  void ReleaseTextureSysMem();
  void SetFlushOnRelease(bool on) { m_flushOnRelease = on; }

 private:
  qlTextureGroup(const qlTextureGroup&) = delete;
  qlTextureGroup& operator=(const qlTextureGroup&) = delete;

  std::vector<qlTexture*> m_textures;
  int32_t m_memorySize;
  int32_t m_dmaSize;
  qlTextureGroupCapture* m_capture;
  int32_t m_lockCount;
  zorString m_name;
  bool m_loaded;
  bool m_flushOnRelease;
  bool m_overlapReported;
};

// The console texture behind a texture; null for any other kind.
qlTextureNative_Playstation2* qlAsNativeTexture(qlTexture* texture);
