// Building a flat scene: children appended one by one at the tail of one
// parent, as the scene loader does for every node it reads.
#include <benchmark/benchmark.h>

#include <vector>

#include "graphics/scene/QL_SceneNode.h"

namespace {

void BM_qlSceneNode_AppendFlat(benchmark::State& state) {
  const int count = int(state.range(0));
  for (auto _ : state) {
    qlSceneNode root;
    for (int i = 0; i < count; ++i) (new qlSceneNode)->SetParent(&root, c_qlSceneNodeInsertTail);
    benchmark::DoNotOptimize(root.GetFirstChild());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_qlSceneNode_AppendFlat)->Arg(1000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
