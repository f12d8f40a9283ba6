#include "platform/mem/pf_arena.h"

#include <sys/mman.h>

#include "platform/console/pf_console.h"
#include "platform/host/pf_options.h"

namespace {
uint8_t* s_base = nullptr;
uint32_t s_size = 0;
uint32_t s_taken = 0;
uint32_t s_configuredBytes = 64u * 1024u * 1024u;

bool ParseHeapMb(const char* value) {
  long mb = 0;
  if (!hostParseInt(value, 1, long(c_pfArenaMaxBytes >> 20), &mb)) return false;
  s_configuredBytes = uint32_t(mb) << 20;
  return true;
}

HostOption s_heapOption("heap-mb", "MB", "size of the host arena (main memory), 1 to 256 (default 64)",
                        ParseHeapMb);
}  // namespace

bool pfArenaInit(uint32_t bytes) {
  if (s_base || bytes == 0 || bytes > c_pfArenaMaxBytes) return false;
  const uint32_t size = (bytes + 15u) & ~15u;
  // Anonymous mapping: zero-filled, committed page by page as it is touched.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) return false;
  s_base = static_cast<uint8_t*>(p);
  s_size = size;
  s_taken = 0;
  return true;
}

uint8_t* pfArenaBase() { return s_base; }
uint32_t pfArenaSize() { return s_size; }

bool pfArenaContains(const void* p, uint32_t length) {
  if (!s_base || !p) return false;
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t b = reinterpret_cast<uintptr_t>(s_base);
  if (a < b) return false;
  const uint64_t offset = uint64_t(a - b);
  return offset <= s_size && uint64_t(length) <= uint64_t(s_size) - offset;
}

uint32_t pfArenaOffset(const void* p) {
  if (!s_base || !p || !pfArenaContains(p, 0) || p == s_base + s_size)
    pfFatal("pfArenaOffset: %p is outside the arena", p);
  return uint32_t(static_cast<const uint8_t*>(p) - s_base);
}

void* pfArenaPointer(uint32_t offset, uint32_t length) {
  if (!s_base || offset >= s_size || uint64_t(length) > uint64_t(s_size) - offset)
    pfFatal("pfArenaPointer: 0x%08x+0x%x is outside the arena (0x%x bytes)", offset, length, s_size);
  return s_base + offset;
}

void* pfArenaTake(uint32_t bytes, uint32_t alignment) {
  if (!s_base || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  const uint64_t start = (uint64_t(s_taken) + alignment - 1) & ~uint64_t(alignment - 1);
  if (start + bytes > s_size) return nullptr;
  s_taken = uint32_t(start + bytes);
  return s_base + start;
}

uint32_t pfArenaAvailable() { return s_base ? s_size - s_taken : 0; }

uint32_t pfArenaConfiguredBytes() { return s_configuredBytes; }
