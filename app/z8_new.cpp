// The game program's global operator new and delete: every C++ allocation goes
// through the memory manager's current pool set. Allocations made before the
// manager starts (static initialisers of the C++ run-time) come from the C
// library and are recognised when freed. Only the game program links this
// file: unit tests keep the C++ run-time's allocator.
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/ZOR_MemoryManager.h"

namespace {
// Over-aligned requests: the raw block's address is kept just below the
// aligned address handed out.
void* AllocateAligned(size_t size, std::align_val_t alignment) {
  size_t align = static_cast<size_t>(alignment);
  if (align < sizeof(void*)) align = sizeof(void*);
  uint8_t* raw = static_cast<uint8_t*>(zorInternal_OperatorNew(size + align + sizeof(void*)));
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
  zorInternal_OperatorDelete(raw);
}
}  // namespace

void* operator new(size_t size) { return zorInternal_OperatorNew(size); }
void* operator new[](size_t size) { return zorInternal_OperatorNew(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return zorInternal_OperatorNew(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return zorInternal_OperatorNew(size); }
void operator delete(void* p) noexcept { zorInternal_OperatorDelete(p); }
void operator delete[](void* p) noexcept { zorInternal_OperatorDelete(p); }
void operator delete(void* p, size_t) noexcept { zorInternal_OperatorDelete(p); }
void operator delete[](void* p, size_t) noexcept { zorInternal_OperatorDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { zorInternal_OperatorDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { zorInternal_OperatorDelete(p); }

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
