// Twenty-two test cars (seven merged levels each, loaded from the built disc
// through the race's model archive with direct normals) drawn by the
// fast-cars list from behind the first: the scene display's cull, the list's
// per-node contexts and its sorted sections written into the frame's DMA.
// The frame around it (BeginFrame, EndFrame, the GS drawing) is not timed.
// Reads the built disc (Z8_DATA_ROOT, default build/disc).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/race_graphics.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/RE_DisplayList_FastCars.h"

namespace {

constexpr int c_cars = 22;

void SetListIndex(qlSceneNode* node, int index) {
  node->SetDisplayListIndex(index);
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) SetListIndex(c, index);
}

void BM_FastCars_22Cars(benchmark::State& state) {
  benchRaceGraphics gfx;
  if (!gfx.Open("bench_fast_cars")) {
    state.SkipWithError("no built disc (Z8_DATA_ROOT)");
    return;
  }
  qlRenderDevice_PlayStation2* device = gfx.device;
  {
    qlCamera* camera = nullptr;
    qlScene* scene = benchRaceGraphics::MakeScene(&camera);
    reDisplayList_FastCars list(g_carShaderGroup, 64, false);
    gxModelArchive models;
    bool loaded = true;
    // The grid: two columns 8 m apart in x, staggered.
    for (int i = 0; i < c_cars && loaded; ++i) {
      reLODSwitcher* s = benchRaceGraphics::LoadGridCar(i, scene);
      loaded = s != nullptr;
      if (!loaded) break;
      SetListIndex(s, 2);
      list.RegisterTree(*s, nullptr);
    }
    if (!loaded) {
      state.SkipWithError("no test car on the disc");
    } else {
      list.FinaliseDisplayList();
      qlViewport viewport;
      viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
      qlSceneDisplay display;
      display.SetViewport(&viewport);
      display.SetCamera(camera);
      display.SetDisplayList(2, &list);
      int contexts = 0;
      device->BeginFrame();
      for (auto _ : state) {
        display.Render();
        state.PauseTiming();
        contexts = list.GetShaderContext()->GetUsedCount();
        device->EndFrame();
        list.EndDeviceFrame();
        device->BeginFrame();
        state.ResumeTiming();
      }
      device->EndFrame();
      state.counters["contexts"] = double(contexts);
      state.counters["sections"] = double(list.GetSectionCount());
    }
    delete scene;
  }
}
BENCHMARK(BM_FastCars_22Cars)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
