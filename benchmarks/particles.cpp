// The particle ring of 512 live smoke particles: a frame's ageing and moving
// (Update) and its drawing as one sprite set through the console device's
// primitive renderer (Render), on the headless GS. Only the two calls are
// timed; the frame around them (BeginFrame, EndFrame, the GS drawing) is not.
#include <benchmark/benchmark.h>

#include "environment/RE_ParticleManager.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_System.h"
#include "platform/ee/ee_kernel.h"

namespace {

constexpr int c_particles = 512;

void BM_Particles_UpdateAndDraw512(benchmark::State& state) {
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  eeFieldClockStartup();
  zorMemoryManager_Startup();
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  device->SetDisplayMode(EncodeDisplayMode(4, 7, 0, 0));
  device->Startup();
  {
    reParticleManager smoke("Smoke", c_particles + 1);
    // Ages spread over the first half of the life; the life so long that
    // none dies while measured.
    smoke.SetAgeRate(1e-7f);
    for (int i = 0; i < c_particles; ++i)
      smoke.CreateParticle(0.5f * float(i) / float(c_particles), mlVector3D(float(i % 32), float(i / 32), 1.0f),
                           mlVector3D(0.5f, 0.25f, 2.0f), int(0x80808080u));
    // Its render state, as the effects manager group captures it at load.
    g_ps2StateBlocksEnabled = true;
    smoke.CaptureStateBlock(nullptr);
    g_ps2StateBlocksEnabled = false;
    device->BeginFrame();
    for (auto _ : state) {
      smoke.Update();
      smoke.Render(mlMatrix3x4Identity);
      state.PauseTiming();
      device->EndFrame();
      device->BeginFrame();
      state.ResumeTiming();
    }
    device->EndFrame();
    state.counters["live"] = double(smoke.GetLiveCount());
  }
  qlSystem::Shutdown();
}
BENCHMARK(BM_Particles_UpdateAndDraw512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
