// Leaks, judged per run. What an input that ended in a fatal error left
// allocated is not a leak: the game ends there by design, and whatever its
// half-made state owned is dropped with it. Under LeakSanitizer each
// allocation made during a run is noted (in memory of the tracker's own,
// never through malloc) and frees take them out again. After a fatal end the
// rest is marked as ignored (so the check at the process's exit passes over
// it too); after a normal end that kept more memory than any run before
// (net of what it freed), a leak check runs at once, so a leak is reported
// with the input that made it. libFuzzer's own leak
// detection, which runs every input that kept memory a second time, is not
// needed (scripts/fuzz.sh turns it off). Without the sanitizer this does
// nothing.
#include "fuzz/runner/fuzz_leaks.h"

#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Z8_FUZZ_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(Z8_FUZZ_LSAN)
#define Z8_FUZZ_LSAN 1
#endif

#ifdef Z8_FUZZ_LSAN
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

// Declared here: GCC's sanitizer headers lack allocator_interface.h, though
// both runtimes provide the call.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

constexpr uint32_t c_slots = 1u << 19;  // a power of two
constexpr uint32_t c_noted = 1u << 20;  // allocations noted in one run

struct Slot {
  uintptr_t ptr;  // 0 with the current generation: freed
  uint32_t generation;
  uint32_t pad;
};

Slot* s_slots = nullptr;
uint32_t* s_noted = nullptr;  // slot of each allocation noted this run
uint32_t s_notedCount = 0;
uint32_t s_generation = 1;
bool s_full = false;
// Blocks from before the run that it freed, and what normal runs kept net:
// a cache that reaches its size stops growing, a leak grows with every run.
uint32_t s_olderFreed = 0;
int64_t s_netKept = 0;
int64_t s_mostNetKept = 0;
thread_local bool t_tracking = false;

uint32_t Hash(uintptr_t p) { return uint32_t((p >> 4) * 0x9E3779B97F4A7C15ull >> 40) & (c_slots - 1); }

void OnMalloc(const volatile void* ptr, size_t) {
  if (!t_tracking || !ptr) return;
  if (s_notedCount == c_noted) {
    s_full = true;
    return;
  }
  const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
  for (uint32_t i = Hash(p), n = 0; n < c_slots; i = (i + 1) & (c_slots - 1), ++n) {
    Slot& s = s_slots[i];
    if (s.generation != s_generation || s.ptr == 0) {
      s.ptr = p;
      s.generation = s_generation;
      s_noted[s_notedCount++] = i;
      return;
    }
  }
  s_full = true;
}

void OnFree(const volatile void* ptr) {
  if (!t_tracking || !ptr) return;
  const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
  for (uint32_t i = Hash(p), n = 0; n < c_slots; i = (i + 1) & (c_slots - 1), ++n) {
    Slot& s = s_slots[i];
    if (s.generation != s_generation) break;  // never noted this run
    if (s.ptr == p) {
      s.ptr = 0;
      return;
    }
  }
  ++s_olderFreed;
}

bool Installed() {
  static const bool s_installed = [] {
    void* slots = mmap(nullptr, sizeof(Slot) * c_slots, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void* noted = mmap(nullptr, sizeof(uint32_t) * c_noted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (slots == MAP_FAILED || noted == MAP_FAILED) return false;
    s_slots = static_cast<Slot*>(slots);
    s_noted = static_cast<uint32_t*>(noted);
    return __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  }();
  return s_installed;
}

}  // namespace

void FuzzLeaksBegin() {
  if (!Installed()) return;
  if (++s_generation == 0) ++s_generation;  // slots start at 0: never current
  s_notedCount = 0;
  s_full = false;
  s_olderFreed = 0;
  t_tracking = true;
}

void FuzzLeaksEnd(bool fatal) {
  if (!t_tracking) return;
  t_tracking = false;
  int64_t kept = 0;
  for (uint32_t k = 0; k < s_notedCount; ++k) {
    Slot& s = s_slots[s_noted[k]];
    if (s.generation != s_generation || !s.ptr) continue;
    ++kept;
    if (fatal) __lsan_ignore_object(reinterpret_cast<const void*>(s.ptr));
    s.ptr = 0;  // a slot noted twice counts once
  }
  if (fatal) {
    s_netKept -= int64_t(s_olderFreed);
    // Too many to tell apart: a leak report may follow, naming this input.
    if (s_full) std::fprintf(stderr, "fuzz harness: too many allocations to excuse after a fatal error\n");
    return;
  }
  // A run that ended normally and kept more than any before: only a leak
  // check tells whether anything still points at it (a cache, a first use's
  // table). Checks scan the whole heap, so a cache that stays its size (or
  // frees as much as it takes) is not checked again.
  s_netKept += kept - int64_t(s_olderFreed);
  if (!s_full && s_netKept <= s_mostNetKept) return;
  if (s_netKept > s_mostNetKept) s_mostNetKept = s_netKept;
  if (__lsan_do_recoverable_leak_check()) {
    std::fprintf(stderr, "fuzz harness: the input's run left memory nothing points at (above)\n");
    std::abort();
  }
}

#else

void FuzzLeaksBegin() {}
void FuzzLeaksEnd(bool) {}

#endif
