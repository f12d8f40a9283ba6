/*
 * Manages GS memory for textures in two ways, counting in blocks of 256 bytes. The round-robin
 * region places images one after another as they are requested and empties itself when it runs out
 * of room. The group region lays out a whole group once, in CaptureTextureGroup, and writes the
 * uploads into the group's capture buffer; captured groups may share addresses, so
 * UnloadOverlappingGroups settles which of them still count as loaded. Slots and image records
 * point at each other, and a record is detached only if it still points back at the slot.
 * BeginStateBlockCompile and EndStateBlockCompile must come in pairs.
 */
#include "graphics/ps2/QL_TextureRegion.h"

#include <algorithm>

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_TextureGroup.h"

// A block range shared by all high-bits regions for images that cannot live in the high byte, such
// as palettes. The pointer runs from base to top and then starts over.
int g_high8PaletteAreaBase = 0;
int g_high8PaletteAreaTop = 0;
int g_high8PaletteAreaPtr = 0;
// Counts nested state block compiles; s_oldValue holds the global switch as it was before the
// outermost one.
int32_t qlTextureGroupRegion::s_enabledCount = 0;
bool qlTextureGroupRegion::s_oldValue = false;
qlDefaultTextureRegion* qlDefaultTextureRegion::s_instance = nullptr;

namespace {
typedef qlTextureNative_Playstation2_ImageData Record;
int s_regionCounter = 0;

qlVideoMemoryPartition* DevicePartition() {
  return qlRenderDeviceBase::s_instance ? qlRenderDeviceBase::s_instance->GetVideoPartition() : nullptr;
}

bool Excluded(qlTexture* t) { return t->HasOption(qlTexture::VideoMemoryOnly); }

// Appends the upload of a record to the display list.
void QueueToDisplayList(const Record* r, int address) {
  const int qw = qlTextureNative_Playstation2::GetTextureDMAQuadwords(r);
  uint32_t* at = qlPS2Internal_AppendToDisplayList(qw);
  qlPS2PacketWriter out(at, at + 4 * qw);
  qlTextureNative_Playstation2::QueueTextureDMA(out, r, address);
}

void QueueFlushToDisplayList() {
  uint32_t* at = qlPS2Internal_AppendToDisplayList(3);
  qlPS2PacketWriter out(at, at + 12);
  qlTextureNative_Playstation2::QueueTextureFlush(out, false);
}
}  // namespace

// The result is the layout order in CaptureTextureGroup. Type 0 fills whole words, type 1 leaves
// the top byte of each 32-bit word unused, and types 2 and 3 are small enough to go into those top
// bytes.
int ConvertTextureFormatToType(int psm) {
  switch (psm) {
    case qlPSMT4:
    case qlPSMT4HL:
    case qlPSMT4HH: return 3;
    case qlPSMT8:
    case qlPSMT8H: return 2;
    case qlPSMCT24: return 1;
    default: return 0;
  }
}

// Sorts by type, then larger images first: 24-bit images of 64 and 128 blocks and an 8-bit one of
// 32 come out as 128, 64, 32. It looks at the transfer format, so an indexed image stored for a
// 32-bit upload sorts as type 0.
bool ImageOrderComparator(const Record* a, const Record* b) {
  const int ta = ConvertTextureFormatToType(a->transferFormat), tb = ConvertTextureFormatToType(b->transferFormat);
  if (ta != tb) return ta < tb;
  return a->gsBlocks > b->gsBlocks;
}

// ---------------------------------------------------------------- region

qlTextureRegion::qlTextureRegion() : qlVideoMemoryObject(DevicePartition()), m_attributes(0) {
  SetName(zorInternal::FormatDebugString("Texture Region #%d", ++s_regionCounter));
}

void qlTextureRegion::SetAttribute(qlTextureRegionAttribute attribute, bool on) {
  if (on)
    m_attributes |= attribute;
  else
    m_attributes &= ~uint32_t(attribute);
}

void qlTextureRegion::SetSize(int bytes) { Allocate(bytes, qlVideoObjectAllocationContext(this, 0, 4)); }

// ---------------------------------------------------------------- round robin

qlRoundRobinTextureRegion::qlRoundRobinTextureRegion(const qlVideoMemoryRange& range)
    : m_nextAddress(0), m_slots(new qlGSMemSlot[c_slotCapacity]), m_slotsUsed(0) {
  SetMemoryRange(range);
  SetName("RoundRobin");
  // The range is in bytes while GS addresses are in blocks: a start of 2097152 becomes block 8192.
  m_nextAddress = range.start / 256;
}

qlRoundRobinTextureRegion::~qlRoundRobinTextureRegion() {
  // Detaches the records first, as they point into the array deleted next.
  Flush();
  delete[] m_slots;
}

void qlRoundRobinTextureRegion::Flush() {
  m_nextAddress = GetBaseAddress();
  for (int i = 0; i < c_slotCapacity; ++i) {
    // An image captured into a group since then points at the capture's slot and must keep it.
    if (m_slots[i].image && m_slots[i].image->slot == &m_slots[i]) m_slots[i].image->RemovedFromGSMem();
    m_slots[i].image = nullptr;
  }
  m_slotsUsed = 0;
  // Later uploads wait for drawing that still reads the old images.
  if (currentVU1Task) qlPS2Internal_AppendQuadword(0x10000000u, 0, 0x13000000u, 0);
}

// Places the missing images of a texture and queues their uploads. If they do not fit behind the
// images already there, the region is flushed and the whole set is tried again. False means that
// the missing images are larger than the entire region; failing three times is fatal.
bool qlRoundRobinTextureRegion::LoadTexture(qlTextureNative_Playstation2* t) {
  if (t->ImageDataCount() == 1 && t->ImageData(0)->resident) return true;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    int total = 0;
    // Rebuilt on each attempt, because a flush also detaches images of this texture that were
    // placed earlier.
    std::vector<Record*> records;
    for (int i = 0; i < t->ImageDataCount(); ++i)
      if (!t->ImageData(i)->resident) {
        records.push_back(t->ImageData(i));
        total += t->ImageData(i)->gsBlocks;
      }
    if (GetSize() < total * 256) return false;
    if (records.empty()) return true;
    bool overflow = false;
    std::vector<qlGSMemSlot*> placed;
    for (Record* r : records) {
      if (m_slotsUsed == c_slotCapacity) {
        overflow = true;
        break;
      }
      // With a base of 0, a size of 100 and the pointer at 80, an image of 30 blocks would end at
      // 110. That forces a flush, and the next attempt puts it at 0.
      if (m_nextAddress + r->gsBlocks > GetBaseAddress() + GetSizeBlocks()) {
        if (GetAttribute(qlTextureRegionAttribute_Locked))
          zorFATAL("Texture region overflow but autoflush cannot happen because region is locked \n");
        overflow = true;
        break;
      }
      qlGSMemSlot* s = &m_slots[m_slotsUsed++];
      s->address = uint16_t(m_nextAddress);
      s->format = uint16_t(r->textureFormat);
      // A flushed image loaded again leaves its old slot: that slot must
      // not keep pointing at it, or it outlives the image.
      if (r->slot && r->slot->image == r) r->slot->image = nullptr;
      s->image = r;
      r->AddedToGSMem(s);
      placed.push_back(s);
      m_nextAddress += r->gsBlocks;
    }
    if (!overflow) {
      // Uploads are queued only once every image has a place, so an attempt that overflows leaves
      // nothing in the display list.
      for (qlGSMemSlot* s : placed) QueueToDisplayList(s->image, s->address);
      QueueFlushToDisplayList();
      return true;
    }
    if (attempt == 3) break;
    Flush();
  }
  zorFATAL("Cannot load texture %s\n", t->GetName().c_str());
  return false;
}

qlDefaultTextureRegion::qlDefaultTextureRegion(const qlVideoMemoryRange& range) : qlRoundRobinTextureRegion(range) {
  SetName("DefaultTextureRegion");
  SetPlacementAnchorExcluded(true);
  s_instance = this;
}

qlDefaultTextureRegion::~qlDefaultTextureRegion() {
  // A newer default region may have taken over the pointer, which then has to stay.
  if (s_instance == this) s_instance = nullptr;
}

// ---------------------------------------------------------------- group region

qlTextureGroupRegion::qlTextureGroupRegion() : m_capturePointer(0), m_compileGroup(nullptr), m_highBits(false) {
  m_groups.reserve(32);
  Allocate(0, qlVideoObjectAllocationContext(nullptr, 3, 4));
  m_capturePointer = GetBaseAddress();
}

qlTextureGroupRegion::qlTextureGroupRegion(int size, const qlVideoObjectAllocationContext& context)
    : m_capturePointer(0), m_compileGroup(nullptr), m_highBits((context.flags & 16) != 0) {
  m_groups.reserve(32);
  // Set before allocating. A fixed size makes CaptureTextureGroup fail instead of growing the
  // region.
  if (m_highBits) SetAttribute(qlTextureRegionAttribute_FixedSize, true);
  Allocate(size, context);
  m_capturePointer = GetBaseAddress();
}

// Captures start again from the region's first block after a resize, since the range may have
// moved.
void qlTextureGroupRegion::HandleResize() {
  qlTextureRegion::HandleResize();
  m_capturePointer = GetMemoryRange().start / 256;
}

// Only clears the loaded marks. The captures stay valid, so the next Load sends the same packet
// again.
void qlTextureGroupRegion::Flush() {
  for (qlTextureGroup* g : m_groups) g->Unload();
}

void qlTextureGroupRegion::AddTextureGroup(qlTextureGroup* group) {
  if (std::find(m_groups.begin(), m_groups.end(), group) == m_groups.end()) m_groups.push_back(group);
  // The work list can never need more entries than there are groups, so UnloadOverlappingGroups
  // does not allocate while drawing.
  m_workList.reserve(m_groups.size());
}

void qlTextureGroupRegion::RemoveTextureGroup(qlTextureGroup* group) {
  m_groups.erase(std::remove(m_groups.begin(), m_groups.end(), group), m_groups.end());
}

// Makes room for a group by unloading the loaded groups that share blocks with it. Candidates are
// collected first, so if one of them is locked the call returns false with nothing unloaded. A
// locked region refuses as long as it holds any group.
bool qlTextureGroupRegion::UnloadOverlappingGroups(qlTextureGroup* group) {
  if (GetAttribute(qlTextureRegionAttribute_Locked)) return m_groups.empty();
  if (!group->GetCapture()) return true;
  const int base = group->GetCapture()->GetGSBaseAddress();
  const int end = base + group->GetMemorySize() / 256;
  m_workList.clear();
  for (qlTextureGroup* g : m_groups) {
    if (g == group || !g->GetCapture() || !g->IsLoaded()) continue;
    const int b = g->GetCapture()->GetGSBaseAddress();
    const int e = b + g->GetMemorySize() / 256;
    // Both ranges exclude their end. A group at 100 to 160 overlaps one at 150 to 200, but not one
    // at 160 to 200.
    if (b < end && base < e) {
      if (g->IsLocked()) return false;
      m_workList.push_back(g);
    }
  }
  for (qlTextureGroup* g : m_workList) g->Unload();
  m_workList.clear();
  return true;
}

// Lays out the images of a group from the capture pointer on and writes their uploads into a new
// capture. Indexed images are tucked into the unused top bytes of 24-bit images where they fit.
// False means there was nothing to lay out or no room in a region that cannot grow; the group is
// then left without a capture, except when the early size check fails, which leaves an older
// capture untouched.
bool qlTextureGroupRegion::CaptureTextureGroup(qlTextureGroup* group) {
  const int blocks = group->GetMemorySize() / 256;
  int needed = blocks + (m_capturePointer - GetBaseAddress());
  // Starts over at the base when the rest of the region is too short. With 1000 blocks, a pointer
  // 800 in and a group of 300, 1100 are needed, so the group goes to the base and needs 300.
  if (!m_highBits && GetSizeBlocks() < needed && !GetAttribute(qlTextureRegionAttribute_NoWrap)) {
    m_capturePointer = GetBaseAddress();
    needed = blocks;
  }
  if (!m_highBits && GetSizeBlocks() < needed) {
    if (GetAttribute(qlTextureRegionAttribute_FixedSize)) return false;
    if (qlRenderDeviceBase::s_instance) qlRenderDeviceBase::s_instance->FlushTextureMemory();
  }
  group->ReleaseCapture();
  if (group->GetTextureCount() == 0) return false;
  qlTextureGroupCapture* capture = group->CreateCapture();
  capture->SetGSBaseAddress(m_capturePointer);
  qlPS2PacketWriter out(capture->GetBuffer(), capture->GetBuffer() + capture->GetBufferWords());

  std::vector<Record*> list;
  for (int i = 0; i < group->GetTextureCount(); ++i) {
    qlTextureNative_Playstation2* t = qlAsNativeTexture(group->GetTexture(i));
    if (!t || Excluded(t)) continue;
    for (int r = 0; r < t->ImageDataCount(); ++r) {
      // The placement loop skips resident images, so those resident elsewhere must be cleared to
      // get a place here.
      t->ImageData(r)->resident = false;
      list.push_back(t->ImageData(r));
    }
  }
  std::stable_sort(list.begin(), list.end(), ImageOrderComparator);

  const int oldPointer = m_capturePointer;
  // addr is the next block free in full; hi8 and hi4 are the next blocks whose top bytes are free,
  // and the gap up to addr is what indexed images can use. In a high-bits region that gap is the
  // region itself from the start, since its low 24 bits are not handed out.
  int addr = m_capturePointer + (m_highBits ? GetSizeBlocks() : 0);
  int hi8 = m_capturePointer, hi4 = m_capturePointer;
  std::vector<bool> placed(list.size(), false);
  // The first pass skips indexed images that do not fit in the gap. The second pass starts with
  // all three pointers equal, so each leftover gets blocks of its own.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < list.size(); ++i) {
      Record* r = list[i];
      if (placed[i] || r->resident) continue;
      const int type = ConvertTextureFormatToType(r->transferFormat);
      const int b = r->gsBlocks;
      int at = addr;
      int readAs = r->textureFormat;
      bool fits = true;
      if (type == 3 || type == 2) {
        // No gap is open, so the image is stored in its own format and the pointers stay together.
        if (addr == hi8 && addr == hi4) {
          at = addr;
          addr += b;
          hi8 = hi4 = addr;
        } else if (type == 3) {
          // A 4-bit image uses one nibble of each 32-bit word and so spans eight times its blocks.
          // hi4 tracks the upper nibble and hi8 the lower. With both at 256 and addr at 512, a
          // 32-block image goes to 256 as 4HH and moves hi4 to 512; a second one goes to 256 as
          // 4HL and moves hi8 to 512.
          const int base = std::min(hi8, hi4);
          fits = addr >= base + b * 8;
          if (fits) {
            at = base;
            if (hi8 < hi4) {
              readAs = qlPSMT4HL;
              hi8 = base + b * 8;
            } else {
              readAs = qlPSMT4HH;
              hi4 = base + b * 8;
            }
          }
        } else {
          // An 8-bit image uses the whole top byte and spans four times its blocks. It sorts
          // before the 4-bit ones, so hi8 and hi4 are still equal here and move together: 64
          // blocks placed at 0 take them both to 256.
          fits = addr >= hi8 + b * 4;
          if (fits) {
            at = hi8;
            readAs = qlPSMT8H;
            hi8 = hi4 = hi8 + b * 4;
          }
        }
        if (!fits) {
          // There is no second pass to wait for, as this region has no full blocks to offer.
          if (m_highBits) {
            group->ReleaseCapture();
            return false;
          }
          continue;  // the next pass
        }
      } else if (type == 1) {
        at = addr;
        // Only addr moves. hi8 and hi4 stay behind, which opens the gap above these 24-bit images.
        addr += b;
      } else if (m_highBits) {
        if (r->textureFormat == qlPSMT8 || r->textureFormat == qlPSMT4)
          zorFATAL("qlTextureGroupRegion::CaptureTextureGroup() -- trying to load a twiddled texture into a high8 region");
        // With base 100, top 120 and the pointer at 112, 16 blocks would end at 128, so the image
        // goes to 100 and the pointer to 116.
        if (g_high8PaletteAreaPtr + b > g_high8PaletteAreaTop) g_high8PaletteAreaPtr = g_high8PaletteAreaBase;
        at = g_high8PaletteAreaPtr;
        g_high8PaletteAreaPtr += b;
      } else {
        at = addr;
        addr += b;
        // These images use the top bytes too, so the high pointers have to skip them.
        hi8 = hi4 = addr;
      }
      placed[i] = true;
      qlGSMemSlot* slot = capture->UseSlot();
      slot->address = uint16_t(at);
      slot->format = uint16_t(readAs);
      slot->image = r;
      r->AddedToGSMem(slot);
      // High formats upload as themselves; everything else as it is stored.
      const int saved = r->transferFormat;
      if (readAs == qlPSMT4HL || readAs == qlPSMT4HH || readAs == qlPSMT8H) r->transferFormat = readAs;
      qlTextureNative_Playstation2::QueueTextureDMA(out, r, at);
      // The high format is lent only to this upload. The stored format must come back, because
      // later captures sort by it.
      r->transferFormat = saved;
    }
    if (pass == 0) {
      // Moves all three pointers past everything placed so far, which closes any gap left over.
      addr = std::max(addr, std::max(hi8, hi4));
      hi8 = hi4 = addr;
    }
  }
  qlTextureNative_Playstation2::QueueTextureFlush(out, true);
  const int newPointer = std::max(std::max(hi8, hi4), addr);
  m_capturePointer = newPointer;
  // Measured from the base: a layout that starts late and ends past the
  // region would otherwise lie over whatever follows it.
  // A high-bits region places past its own end by design.
  const int used = m_highBits ? newPointer - oldPointer : std::max(newPointer - oldPointer, newPointer - GetBaseAddress());
  if (used > GetSizeBlocks()) {
    if (GetAttribute(qlTextureRegionAttribute_FixedSize)) {
      group->ReleaseCapture();
      m_capturePointer = oldPointer;  // nothing was laid out
      return false;
    }
    // The size is passed in bytes: with a base of 0 and an end at block 1100, it is 281600.
    SetSize((m_highBits ? used : newPointer - GetBaseAddress()) * 256);
    // Set again because HandleResize rewinds the pointer to the start of the region.
    m_capturePointer = newPointer;
  }
  return true;
}

// Prepares the device for compiling state blocks against a captured group. Images may have been
// attached to other slots since the capture, so they are put back on the group's own slots first,
// which gives the compile the captured addresses.
void qlTextureGroupRegion::BeginStateBlockCompile(qlTextureGroup* group) {
  m_compileGroup = group;
  if (qlTextureGroupCapture* capture = group->GetCapture())
    for (int i = 0; i < group->GetTextureCount(); ++i) {
      qlTextureNative_Playstation2* t = qlAsNativeTexture(group->GetTexture(i));
      if (!t || Excluded(t)) continue;
      for (int r = 0; r < t->ImageDataCount(); ++r)
        if (qlGSMemSlot* s = capture->FindSlot(t->ImageData(r))) t->ImageData(r)->AddedToGSMem(s);
    }
  if (qlRenderDeviceBase::s_instance) qlRenderDeviceBase::s_instance->SetTextureRegion(this);
  // Only the outermost call saves the switch; a nested one would save the true set below.
  if (s_enabledCount == 0) s_oldValue = g_ps2StateBlocksEnabled;
  g_ps2StateBlocksEnabled = true;
  ++s_enabledCount;
}

// Undoes one BeginStateBlockCompile. The switch and the device's texture region are reset only
// when the last nested compile ends. A null group stands for the one given to the latest Begin.
void qlTextureGroupRegion::EndStateBlockCompile(qlTextureGroup* group) {
  qlTextureGroup* g = group ? group : m_compileGroup;
  if (--s_enabledCount == 0) {
    g_ps2StateBlocksEnabled = s_oldValue;
    if (qlRenderDeviceBase::s_instance) qlRenderDeviceBase::s_instance->SetTextureRegion(nullptr);
  }
  if (g)
    for (int i = 0; i < g->GetTextureCount(); ++i) {
      qlTextureNative_Playstation2* t = qlAsNativeTexture(g->GetTexture(i));
      // Ends the temporary attachment made for the compile; system textures are left as they are.
      // The capture stays, so the group can still be loaded.
      if (t && !t->HasOption(qlTexture::SystemTexture)) t->Flush();
    }
  m_compileGroup = nullptr;
}
