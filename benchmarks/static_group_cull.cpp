// Culling a static node group of 5,000 nodes laid round a ring (a track seen
// from its middle): the array method against the recursive CullFast, in
// nodes culled per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "benchmarks/counting_view.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_StaticSceneNodeGroup.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Viewport.h"

namespace {

constexpr int c_nodes = 5000;

// Both benchmarks run this same set-up, so their times differ only by the cull method chosen with
// arrayMethod.
void CullRing(benchmark::State& state, bool arrayMethod) {
  qlPerformanceManager::Startup();
  qlStaticSceneNodeGroup group(c_nodes);
  group.SetAttributes(qlSceneNodeAttribute_VisibleTree);
  for (int i = 0; i < c_nodes; ++i) {
    const float a = 6.2831853f * float(i) / float(c_nodes);
    qlSceneNode* n = new qlSceneNode;
    n->SetAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    // The ring lies in the XZ plane with a radius of 400, while height and size vary in short
    // cycles. Node 1250 is a quarter of the way round: its centre is near (0, 12, 400), as 1250 %
    // 7 = 4, and its radius is 2.
    n->SetBoundingVolume(qlBoundingVolume(mlVector3D(400.0f * std::cos(a), 3.0f * float(i % 7), 400.0f * std::sin(a)),
                                          2.0f + float(i % 5)));
    n->SetParent(&group, c_qlSceneNodeInsertTail);
  }
  qlCamera camera;
  camera.SetClipRange(1.0f, 1000.0f);
  qlViewport viewport;
  viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
  bmCountingList list;
  qlDisplayList* lists[1] = {&list};
  qlSceneTraversalInfo info(lists, 1, viewport, 2u, 2u, camera);
  info.m_frustum.m_guardBandX = info.m_frustum.m_guardBandY = 0.3f;
  info.PushMatrix();
  info.CurrentMatrix().SetIdentity();
  qlSceneTraversalInfo::SetTraversalInfo(info);
  // The switch is global to all groups, so it is set for each run and put back to false at the
  // end.
  qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull = arrayMethod;
  for (auto _ : state) {
    // The list and the all-in-view state are reset in each pass, so that every pass does the same
    // work.
    list.Clear();
    qlCullTraversalInternal::g_allInView = 0;
    group.Cull();
    benchmark::DoNotOptimize(group.GetOutputCount());
  }
  // The count from the last pass. The ring is the same for both methods, so their figures can be
  // compared.
  state.counters["kept"] = double(group.GetOutputCount());
  // Counts all 5,000 nodes for each pass, kept or not, so the rate is of nodes tested.
  state.SetItemsProcessed(state.iterations() * c_nodes);
  qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull = false;
  // info and the list it points to are locals, so the static pointer is cleared before they go.
  qlSceneTraversalInfo::s_current_traversal_info = nullptr;
}

void BM_StaticGroup_ArrayMethod(benchmark::State& state) { CullRing(state, true); }
void BM_StaticGroup_CullFast(benchmark::State& state) { CullRing(state, false); }
BENCHMARK(BM_StaticGroup_ArrayMethod)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticGroup_CullFast)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
