// The game program's global operator new and delete: every C++ allocation goes
// through the memory manager's current pool set. Allocations made before the
// manager starts (static initialisers of the C++ run-time) come from the C
// library and are recognised when freed. Only the game program links this
// file: unit tests keep the C++ run-time's allocator.
//
// The game allocates on one thread, but host libraries may not: a std::thread
// frees its own start record on the new thread. A small lock keeps such
// operator new and delete calls from overlapping the main thread's. It is
// recursive so that a new handler may allocate.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <sched.h>

#include "foundation/ZOR_MemoryManager.h"

namespace {
std::atomic<uintptr_t> s_lockOwner{0};
int s_lockDepth = 0;
thread_local char t_threadTag;

class HeapLock {
 public:
  HeapLock() {
    const uintptr_t self = reinterpret_cast<uintptr_t>(&t_threadTag);
    if (s_lockOwner.load(std::memory_order_relaxed) == self) {
      ++s_lockDepth;
      return;
    }
    uintptr_t expected = 0;
    while (!s_lockOwner.compare_exchange_weak(expected, self, std::memory_order_acquire)) {
      expected = 0;
      sched_yield();
    }
    s_lockDepth = 1;
  }
  ~HeapLock() {
    if (--s_lockDepth == 0) s_lockOwner.store(0, std::memory_order_release);
  }
};

void* New(size_t size) {
  HeapLock lock;
  return zorInternal_OperatorNew(size);
}

void Delete(void* p) {
  if (!p) return;
  HeapLock lock;
  zorInternal_OperatorDelete(p);
}

// Over-aligned requests: the raw block's address is kept just below the
// aligned address handed out.
void* AllocateAligned(size_t size, std::align_val_t alignment) {
  size_t align = static_cast<size_t>(alignment);
  if (align < sizeof(void*)) align = sizeof(void*);
  uint8_t* raw = static_cast<uint8_t*>(New(size + align + sizeof(void*)));
  if (!raw) return nullptr;
  const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
  uint8_t* aligned = reinterpret_cast<uint8_t*>((first + align - 1) & ~uintptr_t(align - 1));
  std::memcpy(aligned - sizeof(void*), &raw, sizeof raw);
  return aligned;
}

void FreeAligned(void* p) {
  if (!p) return;
  void* raw;
  std::memcpy(&raw, static_cast<uint8_t*>(p) - sizeof(void*), sizeof raw);
  Delete(raw);
}
}  // namespace

void* operator new(size_t size) { return New(size); }
void* operator new[](size_t size) { return New(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return New(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return New(size); }
void operator delete(void* p) noexcept { Delete(p); }
void operator delete[](void* p) noexcept { Delete(p); }
void operator delete(void* p, size_t) noexcept { Delete(p); }
void operator delete[](void* p, size_t) noexcept { Delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Delete(p); }

void* operator new(size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new[](size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, a);
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, a);
}
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(p); }
