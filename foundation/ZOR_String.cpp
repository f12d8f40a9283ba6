#include "foundation/ZOR_String.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <new>
#include <strings.h>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"

const zorString zorEmptyString;

zorStringManager* zorStringManager::GetInstance() {
  // Never destroyed: strings in static objects are released during exit, in
  // an order nobody controls, and must still find their stores.
  alignas(zorStringManager) static unsigned char s_storage[sizeof(zorStringManager)];
  static zorStringManager* const s_manager = new (s_storage) zorStringManager;
  return s_manager;
}

zorStringManager::zorStringManager() {
  m_small.blocks = static_cast<uint8_t*>(zorInternal_OperatorNew(size_t(c_smallBlockSize) * c_smallBlockCount));
  m_medium.blocks =
      static_cast<uint8_t*>(zorInternal_OperatorNew(size_t(c_mediumBlockSize) * c_mediumBlockCount));
  m_pool = Pool();
  Startup();
}

zorStringManager::~zorStringManager() {
  ReportStatus();
  Shutdown();
  ReleasePool();  // nobody can give blocks back to a destroyed manager
  zorInternal_OperatorDelete(m_small.blocks);
  zorInternal_OperatorDelete(m_medium.blocks);
  m_small = BlockArea();
  m_medium = BlockArea();
}

void zorStringManager::Startup() {
  if (m_running) return;
  // A pool kept by a shut-down (blocks still out) serves again.
  if (!m_pool.allocator) {
    m_pool.memory = zorInternal_LowLevelMalloc(m_pool.size);
    m_pool.allocator = m_pool.memory ? zorMemoryAllocator::CreateInstance(m_pool.memory, m_pool.size) : nullptr;
    m_pool.allocationCount = 0;
    m_pool.peakUsed = 0;
  }
  m_running = true;
}

bool zorStringManager::Shutdown() {
  const bool hadPool = m_running && m_pool.allocator != nullptr;
  m_running = false;
  // Blocks still out belong to the pool's own allocator: handing its memory
  // to the heap now would let their frees damage the heap, or leave heap
  // blocks in that memory unrecognised.
  if (m_pool.allocationCount == 0) ReleasePool();
  return hadPool;
}

void zorStringManager::ReleasePool() {
  if (m_pool.allocator) zorMemoryAllocator::DeleteInstance(m_pool.allocator);
  m_pool.allocator = nullptr;
  if (m_pool.memory) zorInternal_LowLevelFree(m_pool.memory);
  m_pool.memory = nullptr;
  m_pool.allocationCount = 0;
}

void* zorStringManager::TakeBlock(BlockArea& area, uint32_t blockSize, uint32_t limit) {
  if (!area.blocks) return nullptr;
  if (area.freeHead) {
    uint8_t* block = area.blocks + (area.freeHead - 1);
    std::memcpy(&area.freeHead, block, sizeof area.freeHead);
    return block;
  }
  if (area.handedOut < limit) return area.blocks + size_t(area.handedOut++) * blockSize;
  return nullptr;
}

void zorStringManager::GiveBlock(BlockArea& area, void* p) {
  uint8_t* block = static_cast<uint8_t*>(p);
  std::memcpy(block, &area.freeHead, sizeof area.freeHead);
  area.freeHead = uint32_t(block - area.blocks) + 1;
}

void* zorStringManager::Allocate(size_t bytes) {
  if (!m_running) return zorInternal_LowLevelMalloc(bytes);
  if (bytes <= c_smallBlockSize) {
    if (void* p = TakeBlock(m_small, c_smallBlockSize, c_smallBlockCount)) return p;
  }
  if (bytes <= c_mediumBlockSize) {
    if (void* p = TakeBlock(m_medium, c_mediumBlockSize, c_mediumBlockCount)) return p;
  }
  if (m_pool.allocator) {
    if (void* p = m_pool.allocator->Allocate(bytes)) {
      ++m_pool.allocationCount;
      const uint32_t used = m_pool.size - m_pool.allocator->GetPoolTotalFree();
      if (used > m_pool.peakUsed) m_pool.peakUsed = used;
      return p;
    }
  }
  return zorInternal_LowLevelMalloc(bytes);
}

void zorStringManager::Deallocate(void* p) {
  if (!p) return;
  // The block areas live as long as the manager, so their blocks always go
  // back to their lists, running or not.
  if (InSmallArea(p)) {
    GiveBlock(m_small, p);
  } else if (InMediumArea(p)) {
    GiveBlock(m_medium, p);
  } else if (InPool(p)) {
    m_pool.allocator->Deallocate(p);
    if (--m_pool.allocationCount == 0 && !m_running) ReleasePool();
  } else {
    zorInternal_LowLevelFree(p);
  }
}

void zorStringManager::ReportStatus() {}

namespace {
bool InRange(const void* p, const void* start, size_t bytes) {
  if (!start) return false;
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t s = reinterpret_cast<uintptr_t>(start);
  return a >= s && a < s + bytes;
}
}  // namespace

bool zorStringManager::InSmallArea(const void* p) const {
  return InRange(p, m_small.blocks, size_t(c_smallBlockSize) * c_smallBlockCount);
}
bool zorStringManager::InMediumArea(const void* p) const {
  return InRange(p, m_medium.blocks, size_t(c_mediumBlockSize) * c_mediumBlockCount);
}
bool zorStringManager::InPool(const void* p) const {
  return m_pool.allocator && InRange(p, m_pool.memory, m_pool.size);
}

zorString zorFormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = zorInternal::FormatDebugStringVarArg(format, args);
  va_end(args);
  return zorString(text);
}

bool zorStringContainsNoCase(const char* text, const char* part) {
  if (!part || !*part) return true;
  if (!text) return false;
  for (const char* t = text; *t; ++t) {
    const char* a = t;
    const char* b = part;
    while (*a && *b && std::toupper(static_cast<unsigned char>(*a)) ==
                           std::toupper(static_cast<unsigned char>(*b))) {
      ++a;
      ++b;
    }
    if (!*b) return true;
  }
  return false;
}

int zorStringCompareNoCase(const char* a, const char* b) { return strcasecmp(a, b); }

zorString zorStringToLowercase(const char* text) {
  zorString s(text ? text : "");
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

zorString zorStringToUppercase(const char* text) {
  zorString s(text ? text : "");
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
