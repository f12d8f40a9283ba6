// A race frame's particles and crowd at their worst: every start-up pool
// full (22 cars spraying in full rain with smoke and stones, the crowd's
// flares, carbon-fibre debris), 22 heat-haze emitters of 20 and all 64
// camera flashes alive; the group's Update and each manager's and the
// flasher's drawing through the console device's primitive renderer, on the
// headless GS. Only those calls are timed. Skid marks, contrails and wet
// trails are timed beside them once they join.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "environment/GX_Crowd.h"
#include "environment/GX_EffectsSetup.h"
#include "environment/RE_EffectsManager.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_System.h"
#include "platform/ee/ee_kernel.h"

namespace {

void BenchFill(reParticleManager* m, uint32_t data) {
  // Lives so long that none dies while measured.
  m->SetAgeRate(1e-7f);
  for (int i = 0; i < m->GetCapacity(); ++i)
    m->CreateParticle(0.5f * float(i) / float(m->GetCapacity()), mlVector3D(float(i % 40), float(i / 40), 1.0f),
                      mlVector3D(3.0f, 0.5f, 1.0f), int(data));
}

void BM_EffectsFrame_WorstCase(benchmark::State& state) {
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  eeFieldClockStartup();
  zorMemoryManager_Startup();
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  device->SetDisplayMode(EncodeDisplayMode(4, 7, 0, 0));
  device->Startup();
  {
    mlRandom random;
    reEffectsManagerGroup* group = gxCreateEffects(true);
    std::vector<reParticleEmitter_Shimmer*> haze;
    for (int i = 0; i < 22; ++i) haze.push_back(gxCreateHeatHazeEmitter());
    static const char* const c_names[] = {"CrowdFlare",     "WheelChunk",     "WheelBigCloud",    "WheelSmallSmoke",
                                          "WheelSmallDust", "WheelSprayTail", "FibreCarbonDebris"};
    float one = 1.0f;
    uint32_t oneBits;
    std::memcpy(&oneBits, &one, 4);
    for (const char* name : c_names)
      BenchFill(static_cast<reParticleManager*>(group->GetManager(name)),
                std::string(name) == "WheelSprayTail" ? oneBits : 0x80808080u);
    for (reParticleEmitter_Shimmer* h : haze) BenchFill(h, 0xFFFFFFFFu);
    reCrowdPoints points("");
    points.SetPoints({mlVector3D(10, 0, 2), mlVector3D(-10, 5, 3), mlVector3D(0, 20, 4)});
    reCameraFlasher flasher(64, nullptr);
    for (int i = 0; i < 64; ++i) flasher.AddFlash(points.GetPoint(i % 3));
    g_ps2StateBlocksEnabled = true;
    group->CaptureTextureGroup(nullptr);
    g_ps2StateBlocksEnabled = false;
    int live = 0;
    device->BeginFrame();
    for (auto _ : state) {
      group->Update();
      for (const char* name : c_names) group->GetManager(name)->Render(mlMatrix3x4Identity);
      for (reParticleEmitter_Shimmer* h : haze) h->Render(mlMatrix3x4Identity);
      flasher.Render();
      state.PauseTiming();
      for (int i = 0; i < 64; ++i) flasher.AddFlash(points.GetPoint(i % 3));  // kept all alive
      device->EndFrame();
      device->BeginFrame();
      state.ResumeTiming();
    }
    device->EndFrame();
    for (const char* name : c_names) live += static_cast<reParticleManager*>(group->GetManager(name))->GetLiveCount();
    for (reParticleEmitter_Shimmer* h : haze) live += h->GetLiveCount();
    state.counters["particles"] = double(live);
    state.counters["flashes"] = double(flasher.GetLiveCount());
    for (reParticleEmitter_Shimmer* h : haze) gxDestroyHeatHazeEmitter(h);
    gxDestroyEffects();
  }
  qlSystem::Shutdown();
}
BENCHMARK(BM_EffectsFrame_WorstCase)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
