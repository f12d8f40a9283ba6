// The rain's share of a race frame at its worst: full rain in two views,
// each with its 100 streaks generated and handed to the rain node, the node
// drawing them through the rain program's batches, and its lens drops (the
// whole 512 of the falling rain plus the speed drops, up to 2048) aged and
// drawn with the lens picture. The console device appends its lists on the
// headless GS; running them (host VU1 and GS) is left out of the timing.
#include <benchmark/benchmark.h>

#include "environment/RE_Rain.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_System.h"
#include "platform/ee/ee_kernel.h"

namespace {

class BenchTwoViews : public gxRainViews {
 public:
  int GetViewCount() const override { return 2; }
  int GetCurrentView() const override { return current; }
  View GetView(int index) const override {
    View v;
    v.kind = Camera_Player;
    v.groupCamera = 2;
    v.subjectSpeed = 60.0f;
    v.viewport = qlDeviceRect(0.0f, index == 0 ? 0.0f : 224.0f, 640.0f, index == 0 ? 224.0f : 448.0f);
    return v;
  }
  int current = 0;
};

void BM_WeatherFrame_Rain(benchmark::State& state) {
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  eeFieldClockStartup();
  zorMemoryManager_Startup();
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  device->SetDisplayMode(EncodeDisplayMode(4, 7, 0, 0));
  device->Startup();
  reRegisterRainShader();
  {
    mlRandom random;
    BenchTwoViews views;
    gxRainViews::s_instance = &views;
    reRainNode* node = new reRainNode;
    gxRainController* controller = new gxRainController;
    reRainStreaks::s_streakCount = controller->GetStreaksPerView();
    reRainStreaks::s_windVelocity = mlVector3D(3.0f, 4.0f, 0.0f);
    reRainStreaks::Update();
    // Two chase cameras driving into the rain at 60 units a second.
    reRainCamera cameras[2];
    for (int v = 0; v < 2; ++v) {
      cameras[v].position = mlVector3D(100.0f * float(v), 0.0f, 2.0f);
      cameras[v].previousPosition = cameras[v].position - mlVector3D(1.2f, 0.0f, 0.0f);
      cameras[v].forward = cameras[v].previousForward = mlVector3D(0.96f, 0.0f, -0.28f);
      cameras[v].framesSinceCut = 100;
    }
    int streaks = 0, drops = 0;
    device->BeginFrame();
    for (auto _ : state) {
      reRainStreaks::Update();
      for (int v = 0; v < 2; ++v) {
        views.current = v;
        controller->GetStreaks(v)->Render(cameras[v]);
        node->Render();
        streaks += node->GetPatchCount();
        reRainDropsOnLens* lens = controller->GetDrops(v);
        lens->SetCameraStyle(1);
        reRainDropsOnLens::s_adjustableParams.dropCount = reRainDropsOnLens::GetMaxNumDrops();
        lens->Update(cameras[v]);
        drops += reRainDropsOnLens::s_adjustableParams.dropCount;
        lens->Render(views.GetView(v).viewport);
      }
      state.PauseTiming();
      device->EndFrame();
      device->BeginFrame();
      state.ResumeTiming();
    }
    device->EndFrame();
    state.counters["streaks"] = benchmark::Counter(double(streaks), benchmark::Counter::kAvgIterations);
    state.counters["drops"] = benchmark::Counter(double(drops), benchmark::Counter::kAvgIterations);
    delete controller;
    delete node;
    gxRainViews::s_instance = nullptr;
  }
  qlSystem::Shutdown();
}
BENCHMARK(BM_WeatherFrame_Rain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
