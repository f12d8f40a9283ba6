#include "foundation/ZOR_MemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <new>

#include "foundation/ZOR_Debug.h"
#include "platform/console/pf_console.h"
#include "platform/cpu/pf_scratchpad.h"
#include "platform/mem/pf_arena.h"

static_assert(sizeof(zorMemoryAllocator) == zorMemoryAllocator::c_headerSize,
              "the allocator header is 160 bytes");

// ---------------------------------------------------------------------------
// zorMemoryAllocator

zorMemoryAllocator* zorMemoryAllocator::s_pool = nullptr;

namespace {
const uint32_t c_hintLow = 0;            // hint 0: stops the downward walk
const uint32_t c_hintHigh = 0xFFFFFFFFu;  // hint 29: stops the upward walk
}  // namespace

int zorMemoryAllocator::SizeClass(uint32_t dataSize) {
  int c = 1;
  uint32_t limit = 32;
  while (dataSize >= limit && c < c_hintCount - 2) {
    ++c;
    limit <<= 1;
  }
  return c;
}

uint32_t zorMemoryAllocator::Prev(uint32_t block) const {
  uint32_t v;
  std::memcpy(&v, At(block + 8), 4);
  return v;
}
int32_t zorMemoryAllocator::Size(uint32_t block) const {
  int32_t v;
  std::memcpy(&v, At(block + 12), 4);
  return v;
}
void zorMemoryAllocator::SetPrev(uint32_t block, uint32_t prev) { std::memcpy(At(block + 8), &prev, 4); }
void zorMemoryAllocator::SetSize(uint32_t block, int32_t size) { std::memcpy(At(block + 12), &size, 4); }

uint32_t zorMemoryAllocator::Next(uint32_t block) const {
  const int32_t s = Size(block);
  return block + c_blockHeaderSize + uint32_t(s < 0 ? -s : s);
}

// Size plus one not negative: a free block, never the end block.
bool zorMemoryAllocator::IsFree(uint32_t block) const {
  return int32_t(uint32_t(Size(block)) + 1u) >= 0;
}

zorMemoryAllocator* zorMemoryAllocator::CreateInstance(void* rangeStart, uint32_t size) {
  uintptr_t start = reinterpret_cast<uintptr_t>(rangeStart);
  const uintptr_t alignedStart = (start + 15u) & ~uintptr_t(15);
  const uint32_t shift = uint32_t(alignedStart - start);
  const uint32_t alignedSize = size > shift ? (size - shift) & ~15u : 0;
  // Smaller ranges would give the first block a negative size.
  if (alignedSize < c_headerSize + 2 * c_blockHeaderSize + 16)
    zorFATAL("zorMemoryAllocator::CreateInstance() -- range of %u bytes at %p is too small", size,
             rangeStart);
  if (alignedSize > 0x7FFFFFF0u)
    zorFATAL("zorMemoryAllocator::CreateInstance() -- range of %u bytes is too large", size);

  zorMemoryAllocator* a = new (reinterpret_cast<void*>(alignedStart)) zorMemoryAllocator;
  a->m_rangeSize = alignedSize;
  a->m_initialFree = alignedSize - 192;
  a->m_totalFree = a->m_initialFree;
  const uint32_t first = c_headerSize;
  const uint32_t end = a->EndBlock();
  a->m_hints[0] = c_hintLow;
  for (int c = 1; c < c_hintCount - 1; ++c) a->m_hints[c] = first;
  a->m_hints[c_hintCount - 1] = c_hintHigh;
  a->m_lastFree = first;
  a->m_rangeStart = 0;
  a->m_rangeEnd = alignedSize;
  a->m_allocateHigh = 0;
  a->m_pad[0] = a->m_pad[1] = a->m_pad[2] = 0;
  a->m_requestCount = 0;
  a->m_reserved[0] = a->m_reserved[1] = 0;

  std::memset(a->At(first), 0, c_blockHeaderSize);
  a->SetPrev(first, end);
  a->SetSize(first, int32_t(a->m_initialFree));
  std::memset(a->At(end), 0, c_blockHeaderSize);
  a->SetPrev(end, first);
  a->SetSize(end, c_endBlockSize);

  if (!s_pool) s_pool = a;
  return a;
}

void zorMemoryAllocator::DeleteInstance(zorMemoryAllocator* allocator) {
  if (s_pool == allocator) s_pool = nullptr;
}

void* zorMemoryAllocator::Allocate(size_t n) {
  ++m_requestCount;
  if (m_allocateHigh) return AllocateHighCounted(n);
  if (n > c_maxRequest) return nullptr;
  // The data may run 8 bytes into the next header's two unused words.
  const uint32_t s = n <= 8 ? 16u : (uint32_t(n) + 7u) & ~15u;
  const int c = SizeClass(s);

  uint32_t block = m_hints[c];
  while (Size(block) < int32_t(s)) block = Next(block);
  const uint32_t end = EndBlock();
  // A larger request of the same class may have moved the hint past a free
  // block that fits this one; hint 1 lies below every free block.
  if (block == end && m_hints[c] != m_hints[1]) {
    block = m_hints[1];
    while (Size(block) < int32_t(s)) block = Next(block);
  }
  if (block == end) return nullptr;

  const int32_t size = Size(block);
  bool split = false;
  if (size - int32_t(s + 16) >= 16) {
    const uint32_t rest = block + c_blockHeaderSize + s;
    const uint32_t after = Next(block);
    SetPrev(rest, block);
    SetSize(rest, size - int32_t(s + 16));
    SetPrev(after, rest);
    if (m_lastFree == block) m_lastFree = rest;
    m_totalFree -= s + 16;
    SetSize(block, -int32_t(s));
    split = true;
  } else {
    m_totalFree -= uint32_t(size);
    SetSize(block, -size);
  }

  const uint32_t following = Next(block);
  for (int k = c; m_hints[k] < following; ++k) m_hints[k] = following;

  if (!split && m_lastFree == block) MoveLastFreeBack();
  return At(block + c_blockHeaderSize);
}

// Back through the preceding blocks to a free one; the end block when none is
// left (a walk from the first block reaches it).
void zorMemoryAllocator::MoveLastFreeBack() {
  const uint32_t end = EndBlock();
  uint32_t b = m_lastFree;
  while (b != end && !IsFree(b)) b = Prev(b);
  m_lastFree = b;
}

void* zorMemoryAllocator::AllocateHigh(size_t n) {
  ++m_requestCount;
  return AllocateHighCounted(n);
}

void* zorMemoryAllocator::AllocateHighCounted(size_t n) {
  if (n > c_maxRequest) return nullptr;
  const uint32_t s = n == 0 ? 16u : (uint32_t(n) + 15u) & ~15u;
  const uint32_t end = EndBlock();
  uint32_t block = m_lastFree;
  while (block != end && Size(block) < int32_t(s)) block = Prev(block);
  if (block == end) return nullptr;

  const int32_t size = Size(block);
  uint32_t taken;
  if (size - int32_t(s + 16) >= 16) {
    const int32_t remaining = size - int32_t(s + 16);
    const uint32_t after = Next(block);
    taken = block + c_blockHeaderSize + uint32_t(remaining);
    SetSize(block, remaining);
    SetPrev(taken, block);
    SetSize(taken, -int32_t(s));
    SetPrev(after, taken);
    m_totalFree -= s + 16;
  } else {
    taken = block;
    m_totalFree -= uint32_t(size);
    SetSize(block, -size);
  }
  MoveLastFreeBack();
  return At(taken + c_blockHeaderSize);
}

void zorMemoryAllocator::Deallocate(void* p) {
  if (!p) return;
  uint32_t block = uint32_t(static_cast<uint8_t*>(p) - At(0)) - c_blockHeaderSize;
  int32_t size = -Size(block);
  SetSize(block, size);
  m_totalFree += uint32_t(size);

  const uint32_t next = Next(block);
  if (IsFree(next)) {
    const uint32_t after = Next(next);
    SetPrev(after, block);
    if (m_lastFree == next) m_lastFree = block;
    size += Size(next) + 16;
    SetSize(block, size);
    m_totalFree += 16;
  }
  const uint32_t prev = Prev(block);
  if (IsFree(prev)) {
    const uint32_t after = Next(block);
    SetPrev(after, prev);
    if (m_lastFree == block) m_lastFree = prev;
    size += Size(prev) + 16;
    SetSize(prev, size);
    m_totalFree += 16;
    block = prev;
  }

  const int c = SizeClass(uint32_t(size));
  for (int k = c; block < m_hints[k]; --k) m_hints[k] = block;
  // A hint of a larger class may name a header that was just merged away; the
  // high end may later hand out that memory, so move such hints past the
  // merged block (too small for their class anyway).
  const uint32_t following = Next(block);
  for (int k = c + 1; k < c_hintCount - 1 && m_hints[k] < following; ++k)
    if (m_hints[k] > block) m_hints[k] = following;

  if (m_lastFree == EndBlock() || m_lastFree < block) m_lastFree = block;
}

bool zorMemoryAllocator::ContainsBlock(const void* p) const {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t base = reinterpret_cast<uintptr_t>(this);
  return a >= base + m_rangeStart && a < base + m_rangeEnd;
}

void zorMemoryAllocator::GetMemoryRange(void** start, uint32_t* size) const {
  if (start) *start = const_cast<uint8_t*>(At(m_rangeStart));
  if (size) *size = m_rangeSize;
}

uint32_t zorMemoryAllocator::GetPoolLargestFree() const {
  int32_t largest = 0;
  const uint32_t end = EndBlock();
  for (uint32_t b = m_hints[1]; b != end; b = Next(b))
    if (Size(b) > largest) largest = Size(b);
  return uint32_t(largest);
}

uint32_t zorMemoryAllocator::GetTotalFree() { return s_pool ? s_pool->GetPoolTotalFree() : 0; }

uint32_t zorMemoryAllocator::GetLargestFree() {
  zorPerformanceManagerWarning(
      "zorMemoryAllocator::GetLargestFree() should never be called during real-time periods - it's "
      "very very slow!\n");
  return s_pool ? s_pool->GetPoolLargestFree() : 0;
}

uint32_t zorMemoryAllocator::GetBlockOffset(const void* p) const {
  return uint32_t(static_cast<const uint8_t*>(p) - At(0)) - c_blockHeaderSize;
}

int32_t zorMemoryAllocator::GetBlockSize(const void* p) const { return Size(GetBlockOffset(p)); }

bool zorMemoryAllocator::IsConsistent(const char** fault) const {
  const char* dummy = nullptr;
  const char*& why = fault ? *fault : dummy;
  const uint32_t end = EndBlock();
  if (m_hints[0] != c_hintLow || m_hints[c_hintCount - 1] != c_hintHigh) return why = "hint sentinels", false;
  if (Size(end) != c_endBlockSize) return why = "end block size", false;
  if (Prev(c_headerSize) != end) return why = "first block does not point back at the end block", false;
  uint32_t freeTotal = 0;
  uint32_t highestFree = end;
  uint32_t previous = end;
  bool previousFree = false;
  int hint = 1;
  for (uint32_t b = c_headerSize; b != end; b = Next(b)) {
    const int32_t size = Size(b);
    if (b > end || size == 0 || (size & 15) != 0) return why = "block size", false;
    if (Prev(b) != previous) return why = "preceding-block word", false;
    const bool free = size > 0;
    if (free && previousFree) return why = "two free blocks side by side", false;
    if (free) {
      freeTotal += uint32_t(size);
      highestFree = b;
      // Every free block lies at or above hint 1, where the search starts
      // again when a class's hint finds nothing; a free block below the hint
      // of a larger class must be too small for every request of it.
      if (b < m_hints[1]) return why = "free block below the first hint", false;
      for (int c = 2; c < c_hintCount - 1; ++c)
        if (b < m_hints[c] && uint64_t(size) >= (uint64_t(1) << (c + 4))) return why = "hint skips a fitting block", false;
    }
    while (hint < c_hintCount - 1 && m_hints[hint] == b) ++hint;
    if (hint < c_hintCount - 1 && m_hints[hint] < b) return why = "hint is not a block header", false;
    previous = b;
    previousFree = free;
    if (Next(b) > end) return why = "block runs past the end block", false;
  }
  while (hint < c_hintCount - 1 && m_hints[hint] == end) ++hint;
  if (hint != c_hintCount - 1) return why = "hint beyond the end block", false;
  if (Prev(end) != previous) return why = "end block does not point at the last block", false;
  if (freeTotal != m_totalFree) return why = "total free", false;
  if (m_lastFree != highestFree) return why = "last free block", false;
  return true;
}

uint32_t zorMemoryAllocator::BackupPool(void* destination) const {
  uint8_t* out = static_cast<uint8_t*>(destination);
  std::memcpy(out, this, c_headerSize);
  uint32_t used = c_headerSize;
  const uint32_t end = EndBlock();
  for (uint32_t b = c_headerSize;; b = Next(b)) {
    uint8_t* record = out + used;
    std::memcpy(record, At(b), c_blockHeaderSize);
    std::memcpy(record + 8, &b, 4);  // the block's own offset
    used += c_blockHeaderSize;
    const int32_t size = Size(b);
    if (b != end && size < 0) {
      std::memcpy(out + used, At(b + c_blockHeaderSize), uint32_t(-size));
      used += uint32_t(-size);
    }
    if (b == end) break;
  }
  return used;
}

void zorMemoryAllocator::RestorePool(const void* source) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  std::memcpy(static_cast<void*>(this), in, c_headerSize);
  uint32_t read = c_headerSize;
  const uint32_t end = c_headerSize + c_blockHeaderSize + m_initialFree;
  uint32_t previous = end;
  for (;;) {
    uint32_t b;
    std::memcpy(&b, in + read + 8, 4);
    std::memcpy(At(b), in + read, c_blockHeaderSize);
    SetPrev(b, previous);
    read += c_blockHeaderSize;
    const int32_t size = Size(b);
    if (b == end) break;
    if (size < 0) {
      std::memcpy(At(b + c_blockHeaderSize), in + read, uint32_t(-size));
      read += uint32_t(-size);
    }
    previous = b;
  }
}

// ---------------------------------------------------------------------------
// Memory manager state

zorMemoryAllocateFunction zorMemoryAllocateCallback = zorInternal_LowLevelMalloc;
zorMemoryDeallocateFunction zorMemoryDeallocateCallback = zorInternal_LowLevelFree;
bool g_zorMemoryManager_ignoreOutOfMemoryErrors = false;
uint32_t g_allocationPoolGroup = zorMemoryPool_Normal;
uint32_t g_poolsizeRealTime = 0;
zorMemoryAllocator* g_zorMemoryPool = nullptr;
int32_t zorMemoryHeap_ReservedMemorySize = 0;
uint32_t zorPS2TotalMemory = 0;

uint8_t* g_zorScratchPadHeapStart = g_pfScratchpad + 0x1E54;
uint8_t* g_zorScratchPadStaticDataEnd = g_zorScratchPadHeapStart;
uint32_t g_zorScratchPadStaticDataSize = 0x1E54;
uint32_t g_zorScratchPadHeapSize = c_pfScratchpadBytes - 0x1E54;

zorMemoryAllocator* zorScratchPad::s_alloc = nullptr;

namespace {
const int c_poolListCapacity = 10;
const int c_packagePrefixCapacity = 30;
const char c_heapName[] = "[HEAP] ";

struct PackagePrefix {
  const char* prefix;
  const char* libraryName;
};

zorMemoryAllocator* s_scratchPadPool = nullptr;
zorMemoryAllocator* s_realTimePool = nullptr;
zorMemoryAllocator* s_transferDmaPool = nullptr;  // never given a range here
zorMemoryAllocator* s_normalPool = nullptr;
zorMemoryAllocator* s_emergencyPool = nullptr;  // never given a range here

zorMemoryAllocator* s_activePools[c_poolListCapacity];
int s_activePoolCount = 0;
zorMemoryAllocator* s_allocationPools[c_poolListCapacity];
int s_allocationPoolCount = 0;

uint8_t* s_heapStart = nullptr;
uint8_t* s_heapEnd = nullptr;
uint32_t s_heapSize = 0;
uint32_t s_totalMemory = 0;
bool s_running = false;
bool s_allocateHigh = false;
uint32_t s_partitionSizes[3] = {0, 0x300000, 0x300000};
PackagePrefix s_packagePrefixes[c_packagePrefixCapacity];
int s_packagePrefixCount = 0;
zorNewHandler s_newHandler = nullptr;
int s_traceType = 0;
}  // namespace

// ---------------------------------------------------------------------------
// zorMemoryManager

void zorMemoryManager::SetAllocationPools(uint32_t mask) {
  g_allocationPoolGroup = mask;
  s_allocationPoolCount = 0;
  if ((mask & zorMemoryPool_ScratchPad) && s_scratchPadPool)
    s_allocationPools[s_allocationPoolCount++] = s_scratchPadPool;
  if ((mask & zorMemoryPool_RealTime) && s_realTimePool)
    s_allocationPools[s_allocationPoolCount++] = s_realTimePool;
  if ((mask & zorMemoryPool_TransferDMA) && s_transferDmaPool)
    s_allocationPools[s_allocationPoolCount++] = s_transferDmaPool;
  if ((mask & (zorMemoryPool_Normal | zorMemoryPool_NormalHigh)) && s_normalPool)
    s_allocationPools[s_allocationPoolCount++] = s_normalPool;
  SetAllocateHigh((mask & zorMemoryPool_NormalHigh) != 0);
}

uint32_t zorMemoryManager::GetAllocationPools() { return g_allocationPoolGroup; }

zorMemoryAllocator* zorMemoryManager::GetAllocatorForPool(uint32_t pool) {
  switch (pool) {
    case zorMemoryPool_ScratchPad: return s_scratchPadPool;
    case zorMemoryPool_RealTime: return s_realTimePool;
    case zorMemoryPool_TransferDMA: return s_transferDmaPool;
    case zorMemoryPool_Normal:
    case zorMemoryPool_NormalHigh: return s_normalPool;
    default: return nullptr;
  }
}

void zorMemoryManager::SetAllocateHigh(bool on) {
  s_allocateHigh = on;
  if (s_normalPool) s_normalPool->SetAllocateHigh(on);
}

uint32_t zorMemoryManager::GetPartitionSize(int memoryType) {
  return memoryType >= 0 && memoryType < 3 ? s_partitionSizes[memoryType] : 0;
}

void zorMemoryManager::SetPartitionSize(int memoryType, uint32_t bytes) {
  if (memoryType >= 0 && memoryType < 3) s_partitionSizes[memoryType] = bytes;
}

void zorMemoryManager::RegisterPackagePrefix(const char* prefix, const char* libraryName) {
  // The table has room for 30; statistics simply do not name any further ones.
  if (s_packagePrefixCount >= c_packagePrefixCapacity) return;
  s_packagePrefixes[s_packagePrefixCount++] = PackagePrefix{prefix, libraryName};
}

uint32_t zorMemoryManager::GetCurrentID() { return 1; }  // allocations are not tracked
void zorMemoryManager::TraceDetails(int traceType) { s_traceType = traceType; }
void zorMemoryManager::TraceDetailsForRange(const void*, const void*, const char*, int traceType) {
  s_traceType = traceType;
}
void zorMemoryManager::TraceDetailsForBlock(const void*) {}
void zorMemoryManager::VerifyHeap() {}

bool zorMemoryManager::IsRunning() { return s_running; }
uint8_t* zorMemoryManager::GetHeapStart() { return s_heapStart; }
uint32_t zorMemoryManager::GetHeapSize() { return s_heapSize; }
int zorMemoryManager::GetTraceType() { return s_traceType; }
int zorMemoryManager::GetPackagePrefixCount() { return s_packagePrefixCount; }

bool zorMemoryManager::GetPackagePrefix(int index, const char** prefix, const char** libraryName) {
  if (index < 0 || index >= s_packagePrefixCount) return false;
  if (prefix) *prefix = s_packagePrefixes[index].prefix;
  if (libraryName) *libraryName = s_packagePrefixes[index].libraryName;
  return true;
}

int zorMemoryManager::GetAllocationPoolList(zorMemoryAllocator** out, int capacity) {
  for (int i = 0; i < s_allocationPoolCount && i < capacity; ++i) out[i] = s_allocationPools[i];
  return s_allocationPoolCount;
}

int zorMemoryManager::GetActivePoolList(zorMemoryAllocator** out, int capacity) {
  for (int i = 0; i < s_activePoolCount && i < capacity; ++i) out[i] = s_activePools[i];
  return s_activePoolCount;
}

void zorMemoryManager_Startup() {
  if (s_running) return;
  // The console takes its heap from the C library's malloc; here main memory
  // is the host arena, so the heap is cut from it.
  if (!pfArenaBase() && !pfArenaInit(pfArenaConfiguredBytes()))
    zorFATAL("zorMemoryManager_Startup() -- cannot map the host arena of %u bytes",
             pfArenaConfiguredBytes());
  s_totalMemory = zorPS2TotalMemory ? zorPS2TotalMemory : pfArenaAvailable();
  const uint32_t reserved = zorMemoryHeap_ReservedMemorySize > 0 ? uint32_t(zorMemoryHeap_ReservedMemorySize) : 0;
  const uint64_t request = s_totalMemory > 0x20000 ? s_totalMemory - 0x20000u : 0;
  const uint64_t minimum = uint64_t(reserved) + g_poolsizeRealTime + 0x1000;
  uint8_t* memory = request >= minimum ? static_cast<uint8_t*>(pfArenaTake(uint32_t(request), 16)) : nullptr;
  if (!memory)
    zorFATAL("zorMemoryManager_Startup() -- no room for a heap of %llu bytes in the host arena",
             static_cast<unsigned long long>(request));

  s_heapSize = uint32_t(request) - reserved - g_poolsizeRealTime;
  s_heapStart = memory;
  s_heapEnd = memory + s_heapSize;
  g_zorMemoryPool = zorMemoryAllocator::CreateInstance(s_heapStart, s_heapSize);
  // The string manager may have made its pool first on this host; the main
  // heap is the pool the statistics report on.
  zorMemoryAllocator::s_pool = g_zorMemoryPool;

  s_partitionSizes[0] = 0;
  s_partitionSizes[1] = 0x300000;
  s_partitionSizes[2] = 0x300000;
  s_allocateHigh = false;
  s_newHandler = nullptr;

  s_scratchPadPool = zorMemoryAllocator::CreateInstance(g_zorScratchPadHeapStart, g_zorScratchPadHeapSize);
  zorScratchPad::s_alloc = s_scratchPadPool;
  s_realTimePool = g_poolsizeRealTime ? zorMemoryAllocator::CreateInstance(s_heapEnd, g_poolsizeRealTime)
                                      : nullptr;
  s_transferDmaPool = nullptr;
  s_emergencyPool = nullptr;
  s_normalPool = g_zorMemoryPool;
  s_activePoolCount = 0;
  s_activePools[s_activePoolCount++] = s_scratchPadPool;
  if (s_realTimePool) s_activePools[s_activePoolCount++] = s_realTimePool;
  s_activePools[s_activePoolCount++] = s_normalPool;
  zorMemoryManager::SetAllocationPools(zorMemoryPool_Normal);

  s_packagePrefixCount = 0;
  zorMemoryManager::RegisterPackagePrefix("QL", "Quenvar Graphics Library");
  zorMemoryManager::RegisterPackagePrefix("BQ", "Brem File Library");
  zorMemoryManager::RegisterPackagePrefix("UQ", "Ulmaris Sound Library");
  zorMemoryManager::RegisterPackagePrefix("ZOR", "ZOR Support Library");
  zorMemoryManager::RegisterPackagePrefix("ML", "Maths Library");
  zorMemoryManager::RegisterPackagePrefix("ZD", "Zandor User Interface Library");
  s_running = true;
}

void zorMemoryManager_Shutdown() {
  // The pools stay in the lists: code that runs later still allocates, and
  // blocks found in no pool go back to the C library.
  zorMemoryAllocator::DeleteInstance(g_zorMemoryPool);
  g_zorMemoryPool = nullptr;
  s_heapStart = s_heapEnd = nullptr;
  s_heapSize = 0;
  s_running = false;
}

// ---------------------------------------------------------------------------
// Global allocation

void* zorInternal_LowLevelMalloc(size_t n) {
  for (int i = 0; i < s_allocationPoolCount; ++i) {
    if (void* p = s_allocationPools[i]->Allocate(n)) return p;
  }
  if (!g_zorMemoryPool) {
    if (void* p = std::malloc(n ? n : 1)) return p;
  }
  zorInternal_HandleOutOfMemoryError(n);
  return nullptr;
}

void zorInternal_LowLevelFree(void* p) {
  if (!p) return;
  for (int i = 0; i < s_activePoolCount; ++i) {
    if (s_activePools[i]->ContainsBlock(p)) {
      s_activePools[i]->Deallocate(p);
      return;
    }
  }
  // Only blocks from before the heap existed can come from the C library.
  if (!g_zorMemoryPool) std::free(p);
}

void* zorMallocRelease(size_t size) { return zorMemoryAllocateCallback(size); }
void zorFreeRelease(void* p) { zorMemoryDeallocateCallback(p); }

void* zorInternal_OperatorNew(size_t size) {
  if (size == 0) size = 1;
  void* p = zorMemoryAllocateCallback(size);
  if (!p) zorInternal_HandleOutOfMemoryError(size);
  return p;
}

void zorInternal_OperatorDelete(void* p) { zorMemoryDeallocateCallback(p); }

zorNewHandler zorSetNewHandler(zorNewHandler handler) {
  zorNewHandler previous = s_newHandler;
  s_newHandler = handler;
  return previous;
}

namespace {
// The console dumps raw stack words; here the words are the return addresses
// of the calls that led to the failure (low 32 bits), 4 to a line.
__attribute__((noinline)) void TraceStackAsHex() {
  void* frames[160];
  const int count = backtrace(frames, 160);
  uint32_t words[160];
  for (int i = 0; i < 160; ++i)
    words[i] = i < count ? uint32_t(reinterpret_cast<uintptr_t>(frames[i])) : 0u;
  zorTraceOutput("Tracing stack as hex:\n");
  for (int line = 0; line < 40; ++line) {
    const uint32_t* w = words + line * 4;
    zorTraceOutput("%08x -- %08x %08x %08x %08x\n", uint32_t(reinterpret_cast<uintptr_t>(w)), w[0], w[1],
                   w[2], w[3]);
  }
}

void WriteBanner() {
  zorTraceOutput("%s ---------------------------------------------------------------\n", c_heapName);
  zorTraceOutput("%s ------------------------ OUT OF MEMORY ------------------------\n", c_heapName);
  zorTraceOutput("%s ---------------------------------------------------------------\n", c_heapName);
}

void WriteFigure(const char* format, uint32_t value) {
  zorTraceOutput(format, value, int32_t(value), int32_t(value) / 1024);
}
}  // namespace

void zorInternal_HandleOutOfMemoryError(size_t requestSize) {
  if (g_zorMemoryManager_ignoreOutOfMemoryErrors) return;
  zorSetTraceMask(0xFFFFFFFFu);
  zorInternal_SetBorderColor(0xFF0000FFu);
  WriteBanner();
  TraceStackAsHex();
  WriteBanner();
  zorTraceOutput("%s -- Memory allocation failed on the following request:\n", c_heapName);
  const uint32_t totalFree = g_zorMemoryPool ? g_zorMemoryPool->GetPoolTotalFree() : 0;
  const uint32_t largestFree = zorMemoryAllocator::s_pool ? zorMemoryAllocator::GetLargestFree() : 0;
  WriteFigure("   Request size:         %08x %11d %8dK\n", uint32_t(requestSize));
  WriteFigure("   Largest free block:   %08x %11d %8dK\n", largestFree);
  WriteFigure("   Total free memory:    %08x %11d %8dK\n", totalFree);
  WriteFigure("   Total heap size:      %08x %11d %8dK\n", s_heapSize);
  if (s_newHandler) s_newHandler();
  pfHaltProcess(1);
}

// ---------------------------------------------------------------------------
// Contexts, aligned blocks

zorMemoryAllocationContext::zorMemoryAllocationContext(uint32_t mask)
    : m_savedMask(zorMemoryManager::GetAllocationPools()) {
  zorMemoryManager::SetAllocationPools(mask);
}

zorMemoryAllocationContext::~zorMemoryAllocationContext() {
  zorMemoryManager::SetAllocationPools(m_savedMask);
}

void* zorMemoryAlignedBlock::Allocate(size_t size, uint32_t alignment) {
  const uint32_t saved = zorMemoryManager::GetAllocationPools();
  if (m_allocateHigh) zorMemoryManager::SetAllocationPools(zorMemoryPool_NormalHigh);
  // Heap blocks are 16-byte aligned already.
  const size_t request = size + (alignment > 16 ? alignment - 16 : 0);
  m_raw = zorInternal_OperatorNew(request);
  const uintptr_t mask = uintptr_t(alignment ? alignment : 1) - 1;
  m_aligned = m_raw ? reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(m_raw) + mask) & ~mask) : nullptr;
  zorMemoryManager::SetAllocationPools(saved);
  return m_aligned;
}

void zorMemoryAlignedBlock::Deallocate() {
  zorInternal_OperatorDelete(m_raw);
  m_raw = nullptr;
  m_aligned = nullptr;
}

zorMemoryAlignedBlock::~zorMemoryAlignedBlock() {
  if (m_raw) Deallocate();
}
