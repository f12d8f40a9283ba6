// The support library's allocators against the C++ run-time's: the heap
// allocator with mixed small requests against malloc/free, and zorString
// construction (string manager) against std::string.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "foundation/ZOR_String.h"

namespace {

const size_t c_sizes[] = {8, 16, 24, 40, 64, 100, 12, 200, 32, 48, 128, 20, 256, 72, 16, 96};
const int c_live = 256;  // blocks alive at once

// A 64 MB allocator of its own, so the benchmark measures the allocator alone.
zorMemoryAllocator* Heap() {
  static std::vector<uint8_t> s_memory(64u << 20);
  static zorMemoryAllocator* s_heap = zorMemoryAllocator::CreateInstance(s_memory.data(), uint32_t(s_memory.size()));
  return s_heap;
}

// Allocate c_live blocks of mixed sizes, then free every other one and
// allocate again into the holes, then free everything.
template <typename Alloc, typename Free>
void MixedPattern(benchmark::State& state, Alloc alloc, Free free) {
  void* blocks[c_live];
  for (auto _ : state) {
    for (int i = 0; i < c_live; ++i) blocks[i] = alloc(c_sizes[i & 15]);
    for (int i = 0; i < c_live; i += 2) free(blocks[i]);
    for (int i = 0; i < c_live; i += 2) blocks[i] = alloc(c_sizes[(i + 5) & 15]);
    for (int i = 0; i < c_live; ++i) free(blocks[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(c_live + c_live / 2));
}

void BM_zorMemoryAllocator_Mixed(benchmark::State& state) {
  zorMemoryAllocator* heap = Heap();
  MixedPattern(state, [heap](size_t n) { return heap->Allocate(n); }, [heap](void* p) { heap->Deallocate(p); });
}
BENCHMARK(BM_zorMemoryAllocator_Mixed);

void BM_malloc_Mixed(benchmark::State& state) {
  MixedPattern(state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_malloc_Mixed);

const char* const c_texts[] = {
    "Wet",
    "TrackSurface",
    "\\Z8_DEMO\\DATA\\TRACKS\\",
    "PeripheralConfigPlaystation2 racing layout one",
    "a path long enough to leave the medium blocks of the string manager behind it",
};

template <typename String>
void Construct(benchmark::State& state) {
  const char* text = c_texts[state.range(0)];
  for (auto _ : state) {
    String s(text);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_zorString_Construct(benchmark::State& state) { Construct<zorString>(state); }
void BM_stdString_Construct(benchmark::State& state) { Construct<std::string>(state); }
BENCHMARK(BM_zorString_Construct)->DenseRange(0, 4)->ArgName("text");
BENCHMARK(BM_stdString_Construct)->DenseRange(0, 4)->ArgName("text");

}  // namespace

BENCHMARK_MAIN();
