#pragma once
// zorString, the program's one string type, and the string manager that
// stores string characters in fixed-size block areas before the general pools.
// Main thread only, like the memory manager under it. The manager of
// GetInstance is never destroyed, so strings released during exit still find
// their stores.
#include <cstddef>
#include <cstdint>
#include <string>

class zorMemoryAllocator;

class zorStringManager {
 public:
  struct Pool {
    zorMemoryAllocator* allocator = nullptr;
    void* memory = nullptr;
    uint32_t allocationCount = 0;
    uint32_t peakUsed = 0;
    uint32_t size = 0x10000;
  };

  static constexpr uint32_t c_smallBlockSize = 16;
  static constexpr uint32_t c_smallBlockCount = 31000;
  static constexpr uint32_t c_mediumBlockSize = 64;
  static constexpr uint32_t c_mediumBlockCount = 3900;

  static zorStringManager* GetInstance();

  void Startup();
  bool Shutdown();
  void* Allocate(size_t bytes);
  void Deallocate(void* p);
  void ReportStatus();
  bool IsRunning() const { return m_running; }

  // Inspection for tests and diagnostics.
  bool InSmallArea(const void* p) const;
  bool InMediumArea(const void* p) const;
  bool InPool(const void* p) const;
  const Pool& GetPool() const { return m_pool; }
  uint32_t GetSmallHandedOut() const { return m_small.handedOut; }
  uint32_t GetMediumHandedOut() const { return m_medium.handedOut; }

  zorStringManager();
  ~zorStringManager();

 private:
  struct BlockArea {
    uint8_t* blocks = nullptr;
    uint32_t freeHead = 0;    // offset + 1 of the first free block, 0 when none
    uint32_t handedOut = 0;   // only grows
  };
  void* TakeBlock(BlockArea& area, uint32_t blockSize, uint32_t limit);
  static void GiveBlock(BlockArea& area, void* p);
  void ReleasePool();

  BlockArea m_small;
  BlockArea m_medium;
  // A shut-down with blocks still in the pool keeps its memory (not running,
  // serving nothing) until the last of them comes back; the heap never sees
  // those blocks.
  Pool m_pool;
  bool m_running = false;
};

template <typename T>
class zorCharAllocator {
 public:
  typedef T value_type;
  typedef size_t size_type;
  typedef ptrdiff_t difference_type;
  template <typename U>
  struct rebind {
    typedef zorCharAllocator<U> other;
  };

  zorCharAllocator() noexcept {}
  template <typename U>
  zorCharAllocator(const zorCharAllocator<U>&) noexcept {}

  T* allocate(size_t count) {
    ++s_allocationCount;
    ++s_allocationTotal;
    return static_cast<T*>(zorStringManager::GetInstance()->Allocate(count * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept {
    --s_allocationCount;
    zorStringManager::GetInstance()->Deallocate(p);
  }
  size_t max_size() const noexcept { return 0xFFFFFFFFu; }

  template <typename U>
  bool operator==(const zorCharAllocator<U>&) const noexcept { return true; }
  template <typename U>
  bool operator!=(const zorCharAllocator<U>&) const noexcept { return false; }

  static inline int32_t s_allocationCount = 0;
  static inline uint64_t s_allocationTotal = 0;  // only grows: wide enough for long play
};

typedef std::basic_string<char, std::char_traits<char>, zorCharAllocator<char> > zorString;

extern const zorString zorEmptyString;

zorString zorFormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool zorStringContainsNoCase(const char* text, const char* part);
int zorStringCompareNoCase(const char* a, const char* b);
zorString zorStringToLowercase(const char* text);
zorString zorStringToUppercase(const char* text);
