// Rasteriser throughput of the host GS at 640 x 448: each case covers the
// whole frame once per iteration (the scenes of platform/gs/gs_scenes.h) and
// reports Mpixel/s, on 1, 2 and 4 drawing threads; the bilinear case also on
// the general pixel path on one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/gs/gs.h"
#include "platform/gs/gs_scenes.h"

namespace {

// The argument is the number of drawing threads (bands of rows).
void run(benchmark::State& state, int scene) {
  gsi::sceneSetup(scene);
  const std::vector<uint64_t> packet = gsi::scenePacket(scene);
  gsSetDrawThreads(int(state.range(0)));
  for (auto _ : state) {
    gsi::sceneDraw(packet);
    benchmark::ClobberMemory();
  }
  gsi::sceneEnd();
  const double pixels = double(gsi::kSceneWidth) * gsi::kSceneHeight;
  state.SetItemsProcessed(state.iterations() * int64_t(pixels));
  state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GouraudUntextured(benchmark::State& state) { run(state, gsi::SCENE_GOURAUD); }
void BM_BilinearModulatedAlpha(benchmark::State& state) { run(state, gsi::SCENE_BILINEAR); }
void BM_BilinearGeneralPath(benchmark::State& state) { run(state, gsi::SCENE_GENERAL_BILINEAR); }
void BM_TexturedSprites(benchmark::State& state) { run(state, gsi::SCENE_SPRITES); }

BENCHMARK(BM_GouraudUntextured)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BilinearModulatedAlpha)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BilinearGeneralPath)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TexturedSprites)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
