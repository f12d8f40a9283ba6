#pragma once
// Texture regions: ranges of video memory that textures are uploaded into.
// A round-robin region appends images one after another and, when full,
// forgets them all and starts again at its base; the default region is one.
// A group region lays out whole texture groups (QL_TextureGroup.h), placing
// 8-bit and 4-bit images in the unused top bits of 24-bit images where it
// can. Addresses are GS blocks of 256 bytes. Main thread only.
#include <cstdint>
#include <vector>

#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_VideoMemory.h"

class qlTextureGroup;

enum qlTextureRegionAttribute : uint32_t {
  qlTextureRegionAttribute_Locked = 1,     // never emptied automatically
  qlTextureRegionAttribute_FixedSize = 2,  // a capture that does not fit fails
  qlTextureRegionAttribute_NoWrap = 4,     // the capture pointer never returns to the base
};

// The palette area of high-bits regions, in GS blocks (set up by the device).
extern int g_high8PaletteAreaBase;
extern int g_high8PaletteAreaTop;
extern int g_high8PaletteAreaPtr;

class qlTextureRegion : public qlVideoMemoryObject {
 public:
  qlTextureRegion();
  const char* GetTypeName() const override { return "TextureRegion"; }

  virtual void Flush() {}
  virtual bool LoadTexture(qlTextureNative_Playstation2* texture) { return true; }
  virtual int GetBaseAddress() const { return GetMemoryRange().start / 256; }
  virtual int GetSizeBlocks() const { return GetMemoryRange().end / 256 - GetMemoryRange().start / 256; }

  void SetAttribute(qlTextureRegionAttribute attribute, bool on);
  bool GetAttribute(qlTextureRegionAttribute attribute) const { return (m_attributes & attribute) != 0; }
  int GetSize() const { return GetSizeBlocks() * 256; }
  // Re-places the region at its own start with the new size.
  void SetSize(int bytes);

 private:
  uint32_t m_attributes;
};

class qlRoundRobinTextureRegion : public qlTextureRegion {
 public:
  static constexpr int c_slotCapacity = 64;

  explicit qlRoundRobinTextureRegion(const qlVideoMemoryRange& range);
  ~qlRoundRobinTextureRegion() override;

  void Flush() override;
  bool LoadTexture(qlTextureNative_Playstation2* texture) override;
  int GetSlotsUsed() const { return m_slotsUsed; }
  int GetNextAddress() const { return m_nextAddress; }

 private:
  int32_t m_nextAddress;
  qlGSMemSlot* m_slots;  // owned, c_slotCapacity
  int32_t m_slotsUsed;
};

class qlDefaultTextureRegion : public qlRoundRobinTextureRegion {
 public:
  explicit qlDefaultTextureRegion(const qlVideoMemoryRange& range);
  ~qlDefaultTextureRegion() override;
  static qlDefaultTextureRegion* s_instance;
};

class qlTextureGroupRegion : public qlTextureRegion {
 public:
  qlTextureGroupRegion();
  // Context flag 16: a high-bits region (FixedSize), which places only into
  // the top bits of the 24-bit data under it and the palette area.
  qlTextureGroupRegion(int size, const qlVideoObjectAllocationContext& context);

  void HandleResize() override;
  void Flush() override;
  bool LoadTexture(qlTextureNative_Playstation2*) override { return true; }

  void AddTextureGroup(qlTextureGroup* group);
  void RemoveTextureGroup(qlTextureGroup* group);
  qlTextureGroup* GetTextureGroup(int i) const { return m_groups[size_t(i)]; }
  int GetTextureGroupCount() const { return int(m_groups.size()); }
  void SetCapturePointer(int block) { m_capturePointer = block; }
  int GetCapturePointer() const { return m_capturePointer; }
  bool IsHighBitsRegion() const { return m_highBits; }

  bool CaptureTextureGroup(qlTextureGroup* group);
  // False when a locked group overlaps (nothing is unloaded then).
  bool UnloadOverlappingGroups(qlTextureGroup* group);
  void BeginStateBlockCompile(qlTextureGroup* group);
  void EndStateBlockCompile(qlTextureGroup* group);

  static int32_t s_enabledCount;
  static bool s_oldValue;

 private:
  std::vector<qlTextureGroup*> m_groups;
  int32_t m_capturePointer;
  qlTextureGroup* m_compileGroup;
  std::vector<qlTextureGroup*> m_workList;
  bool m_highBits;
};

// 3 for 4-bit, 2 for 8-bit, 1 for 24-bit, 0 for the rest.
int ConvertTextureFormatToType(int psm);
// By type, lowest first; within a type by GS blocks, largest first.
bool ImageOrderComparator(const qlTextureNative_Playstation2_ImageData* a,
                          const qlTextureNative_Playstation2_ImageData* b);
