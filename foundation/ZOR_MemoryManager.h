#pragma once
// The memory manager: every dynamic allocation of the program comes from its
// pools. One allocator type (zorMemoryAllocator) manages one contiguous range
// with boundary tags and size-class hints; the manager keeps the pools (the
// scratchpad, the real-time pool, the main heap) and the current pool set,
// which allocation contexts switch for a region of code.
//
// One thread only: nothing here may be used from an interrupt handler or a
// host backend thread. The pool set is global; a context affects every
// allocation made while it is alive.
//
// The allocator's bookkeeping words are 32-bit offsets from the start of its
// own range (the allocator header sits there), so the layout is the console's
// on a 64-bit host too.
#include <cstddef>
#include <cstdint>

enum zorMemoryPool : uint32_t {
  zorMemoryPool_ScratchPad = 1,
  zorMemoryPool_RealTime = 4,
  zorMemoryPool_TransferDMA = 8,
  zorMemoryPool_Normal = 16,
  zorMemoryPool_NormalHigh = 32,  // the main heap, taken from its high end
};

class zorMemoryAllocator {
 public:
  static constexpr uint32_t c_headerSize = 160;
  static constexpr uint32_t c_blockHeaderSize = 16;
  static constexpr uint32_t c_maxRequest = 0x8000000;  // 128 MB
  static constexpr int c_hintCount = 30;
  static constexpr int32_t c_endBlockSize = 0x7FFFFFFF;

  // The allocator lives at the range start moved up to 16-byte alignment; the
  // first one created becomes s_pool. The range must hold at least 208 bytes
  // once aligned (header, one 16-byte block, end block).
  static zorMemoryAllocator* CreateInstance(void* rangeStart, uint32_t size);
  // Clears s_pool if it is this allocator; the range stays the caller's.
  static void DeleteInstance(zorMemoryAllocator* allocator);

  void* Allocate(size_t size);
  void* AllocateHigh(size_t size);
  void Deallocate(void* p);  // null is ignored

  bool ContainsBlock(const void* p) const;
  void GetMemoryRange(void** start, uint32_t* size) const;
  void SetAllocateHigh(bool on) { m_allocateHigh = on ? 1 : 0; }
  bool GetAllocateHigh() const { return m_allocateHigh != 0; }

  uint32_t GetPoolTotalFree() const { return m_totalFree; }
  uint32_t GetPoolLargestFree() const;  // walks every block
  static uint32_t GetTotalFree();
  static uint32_t GetLargestFree();

  // Saves the header and the blocks in use to destination (at most the range
  // size); returns the bytes written. RestorePool puts such a copy back.
  uint32_t BackupPool(void* destination) const;
  void RestorePool(const void* source);

  static zorMemoryAllocator* s_pool;

  // Inspection for diagnostics and tests.
  uint32_t GetInitialFree() const { return m_initialFree; }
  uint32_t GetRequestCount() const { return m_requestCount; }
  uint32_t GetHint(int sizeClass) const { return m_hints[sizeClass]; }
  uint32_t GetLastFreeBlock() const { return m_lastFree; }  // offset from the range start
  uint32_t GetBlockOffset(const void* p) const;             // of p's block header
  int32_t GetBlockSize(const void* p) const;  // signed data size of p's block (negative: in use)
  static int SizeClass(uint32_t dataSize);
  // Walks every block and checks the boundary tags, the free total, the last
  // free block and the hints; false (and the first fault in *fault, if given)
  // on damage.
  bool IsConsistent(const char** fault = nullptr) const;

 private:
  zorMemoryAllocator() {}
  zorMemoryAllocator(const zorMemoryAllocator&) = delete;
  zorMemoryAllocator& operator=(const zorMemoryAllocator&) = delete;

  uint8_t* At(uint32_t offset) { return reinterpret_cast<uint8_t*>(this) + offset; }
  const uint8_t* At(uint32_t offset) const { return reinterpret_cast<const uint8_t*>(this) + offset; }
  uint32_t Prev(uint32_t block) const;
  int32_t Size(uint32_t block) const;
  void SetPrev(uint32_t block, uint32_t prev);
  void SetSize(uint32_t block, int32_t size);
  uint32_t Next(uint32_t block) const;
  uint32_t EndBlock() const { return m_rangeSize - c_blockHeaderSize; }
  bool IsFree(uint32_t block) const;
  void MoveLastFreeBack();
  void* AllocateHighCounted(size_t size);

  // The 160-byte header, in this order.
  uint32_t m_initialFree;
  uint32_t m_totalFree;
  uint32_t m_rangeSize;
  uint32_t m_hints[c_hintCount];
  uint32_t m_lastFree;
  uint32_t m_rangeStart;  // 0: offsets count from here
  uint32_t m_rangeEnd;    // the range size
  uint8_t m_allocateHigh;
  uint8_t m_pad[3];
  uint32_t m_requestCount;
  uint32_t m_reserved[2];
};

typedef void* (*zorMemoryAllocateFunction)(size_t size);
typedef void (*zorMemoryDeallocateFunction)(void* p);
typedef void (*zorNewHandler)();

class zorMemoryManager {
 public:
  static void SetAllocationPools(uint32_t mask);
  static uint32_t GetAllocationPools();
  static zorMemoryAllocator* GetAllocatorForPool(uint32_t pool);
  static void SetAllocateHigh(bool on);
  static uint32_t GetPartitionSize(int memoryType);
  static void SetPartitionSize(int memoryType, uint32_t bytes);
  static void RegisterPackagePrefix(const char* prefix, const char* libraryName);
  static uint32_t GetCurrentID();
  static void TraceDetails(int traceType);
  static void TraceDetailsForRange(const void* start, const void* end, const char* label, int traceType);
  static void TraceDetailsForBlock(const void* block);
  static void VerifyHeap();

  // Inspection for diagnostics and tests.
  static bool IsRunning();
  static uint8_t* GetHeapStart();
  static uint32_t GetHeapSize();
  static int GetTraceType();
  static int GetPackagePrefixCount();
  static bool GetPackagePrefix(int index, const char** prefix, const char** libraryName);
  static int GetAllocationPoolList(zorMemoryAllocator** out, int capacity);
  static int GetActivePoolList(zorMemoryAllocator** out, int capacity);
};

void zorMemoryManager_Startup();
void zorMemoryManager_Shutdown();

// The global allocation path. operator new of the game program calls
// zorInternal_OperatorNew (never null unless out-of-memory errors are
// silenced); library code that the design allocates "through operator new"
// calls it directly so that it takes the same path in every program.
void* zorInternal_OperatorNew(size_t size);
void zorInternal_OperatorDelete(void* p);

void* zorMallocRelease(size_t size);
void zorFreeRelease(void* p);
void* zorInternal_LowLevelMalloc(size_t size);
void zorInternal_LowLevelFree(void* p);
zorNewHandler zorSetNewHandler(zorNewHandler handler);
// Writes the out-of-memory report and ends the process (status 1); returns at
// once while out-of-memory errors are silenced.
void zorInternal_HandleOutOfMemoryError(size_t requestSize);

extern zorMemoryAllocateFunction zorMemoryAllocateCallback;
extern zorMemoryDeallocateFunction zorMemoryDeallocateCallback;
extern bool g_zorMemoryManager_ignoreOutOfMemoryErrors;
extern uint32_t g_allocationPoolGroup;
extern uint32_t g_poolsizeRealTime;
extern zorMemoryAllocator* g_zorMemoryPool;
extern int32_t zorMemoryHeap_ReservedMemorySize;
// Main-memory bytes the program may allocate, found by the run-time start-up;
// 0 when nobody measured it, and then the memory manager takes what is left
// of the host arena.
extern uint32_t zorPS2TotalMemory;

// The scratchpad: static data first, the pool behind it.
extern uint8_t* g_zorScratchPadHeapStart;
extern uint8_t* g_zorScratchPadStaticDataEnd;
extern uint32_t g_zorScratchPadStaticDataSize;
extern uint32_t g_zorScratchPadHeapSize;

class zorScratchPad {
 public:
  static zorMemoryAllocator* s_alloc;
  // Save and restore of the static data and pool around code that takes the
  // whole scratchpad (ZOR_PlatformSupport.cpp).
  static uint8_t* s_saveBuffer;
  static void SaveToMainMemory();
  static void RestoreFromMainMemory();
};

// Switches the pool set for its lifetime; nests like a scope.
class zorMemoryAllocationContext {
 public:
  explicit zorMemoryAllocationContext(uint32_t mask);
  ~zorMemoryAllocationContext();

 private:
  zorMemoryAllocationContext(const zorMemoryAllocationContext&) = delete;
  zorMemoryAllocationContext& operator=(const zorMemoryAllocationContext&) = delete;
  uint32_t m_savedMask;
};

// A block whose address is a multiple of a power-of-two alignment.
class zorMemoryAlignedBlock {
 public:
  zorMemoryAlignedBlock() {}
  ~zorMemoryAlignedBlock();
  void* Allocate(size_t size, uint32_t alignment);
  void* GetAlignedMemory() const { return m_aligned; }
  void Deallocate();
  void Validate() const {}
  void SetAllocateHigh(bool on) { m_allocateHigh = on; }

 private:
  zorMemoryAlignedBlock(const zorMemoryAlignedBlock&) = delete;
  zorMemoryAlignedBlock& operator=(const zorMemoryAlignedBlock&) = delete;
  void* m_raw = nullptr;
  void* m_aligned = nullptr;
  bool m_allocateHigh = false;
};

// Fixed-size slots of sizeof(T) bytes from one block. Slots are raw storage:
// the caller constructs and destroys what it puts in them.
template <typename T>
class zorFixedAllocator {
  static_assert(sizeof(T) >= sizeof(void*), "a free slot holds the free-list link");

 public:
  explicit zorFixedAllocator(uint32_t capacity) : m_capacity(capacity) {
    m_base = static_cast<uint8_t*>(m_block.Allocate(size_t(capacity) * sizeof(T), 1));
  }
  ~zorFixedAllocator() {}

  T* Allocate() {
    if (m_freeList) {
      uint8_t* slot = m_freeList;
      m_freeList = *reinterpret_cast<uint8_t**>(slot);
      return reinterpret_cast<T*>(slot);
    }
    if (m_count < m_capacity) return reinterpret_cast<T*>(m_base + size_t(m_count++) * sizeof(T));
    return nullptr;
  }
  void Free(T* slot) {
    if (!slot) return;
    *reinterpret_cast<uint8_t**>(slot) = m_freeList;
    m_freeList = reinterpret_cast<uint8_t*>(slot);
  }
  uint32_t GetCapacity() const { return m_capacity; }

 private:
  zorFixedAllocator(const zorFixedAllocator&) = delete;
  zorFixedAllocator& operator=(const zorFixedAllocator&) = delete;
  uint32_t m_capacity;
  uint8_t* m_base = nullptr;
  uint8_t* m_freeList = nullptr;
  uint32_t m_count = 0;
  zorMemoryAlignedBlock m_block;
};

template <typename T>
inline void zorDelete(T*& p) {
  if (p) {
    delete p;
    p = nullptr;
  }
}

template <typename T>
inline void zorDeleteArray(T*& p) {
  delete[] p;
  p = nullptr;
}
