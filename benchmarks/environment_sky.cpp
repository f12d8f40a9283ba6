// The sky's share of a race frame: the cloud texture's update (its share of
// one fractal line, a row written once a period), the dome's colours and
// coordinates, and the dome, haze ring, sun and flare submitted through the
// console device on the headless GS. Clear sky (30 frames a line) and
// overcast (15). Only those calls are timed, not the frame around them nor
// the GS drawing. The whole texture's regeneration is reported once.
#include <benchmark/benchmark.h>

#include "environment/GX_LensFlare.h"
#include "environment/GX_Sky.h"
#include "environment/GX_SkyInputs.h"
#include "environment/GX_Sun.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_System.h"
#include "platform/ee/ee_kernel.h"

namespace {

qlRenderDevice_PlayStation2* SkyBenchDevice() {
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  eeFieldClockStartup();
  zorMemoryManager_Startup();
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  device->SetDisplayMode(EncodeDisplayMode(4, 7, 0, 0));
  device->Startup();
  return device;
}

void BM_Sky_Frame(benchmark::State& state) {
  const float skyState = float(state.range(0)) / 100.0f;
  qlRenderDevice_PlayStation2* device = SkyBenchDevice();
  {
    gxSky sky;
    reHazeAndHorizon horizon(nullptr, nullptr, 16, 100.0f, 270.0f, 50.0f, 1350.0f, false);
    gxSun sun(nullptr, nullptr, nullptr, nullptr);
    gxSunLensFlare flare(nullptr, nullptr);
    flare.AddAttributes(qlSceneNodeAttribute_VisibleTree);
    gxSkyInputs::s_current.skyState = skyState;
    gxSkyInputs::s_current.sceneLightDirection = mlVector3D(-0.5f, -0.3f, -0.8f);
    gxSkyCloudColours colours;
    colours.clearSky = qlColor(0.3f, 0.5f, 0.85f, 1.0f);
    colours.lightCloud = qlColor(0.95f, 0.95f, 0.97f, 1.0f);
    colours.heavyCloud = qlColor(0.45f, 0.47f, 0.5f, 1.0f);
    sky.SetSkySetup(colours, skyState);
    // Settle the drift period for the sky state.
    for (int i = 0; i < 20; ++i) sky.GetTexture().Scroll(skyState);
    g_ps2StateBlocksEnabled = true;
    device->BeginFrame();
    qlSceneOptimiserInfo info;
    info.flags = 0x200;
    sky.Optimise(info);
    horizon.Optimise(info);
    sun.Optimise(info);
    flare.Optimise(info);
    device->EndFrame();
    g_ps2StateBlocksEnabled = false;
    device->BeginFrame();
    for (auto _ : state) {
      sky.Update();
      sky.Cull();
      horizon.Cull();
      sun.Cull();
      sky.Render();
      horizon.Render();
      sun.Render();
      flare.Render();
      state.PauseTiming();
      device->EndFrame();
      device->BeginFrame();
      state.ResumeTiming();
    }
    device->EndFrame();
    state.counters["period"] = double(sky.GetFractal().GetPeriod());
    state.counters["pixels/frame"] = double(sky.GetFractal().GetPixelsPerFrame());
  }
  qlSystem::Shutdown();
}
BENCHMARK(BM_Sky_Frame)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

// Once per session's weather reset: every row of the texture anew.
void BM_Sky_RegenerateFullTexture(benchmark::State& state) {
  qlRenderDevice_PlayStation2* device = SkyBenchDevice();
  {
    gxSky sky;
    for (auto _ : state) sky.GetTexture().RegenerateFullTexture();
  }
  (void)device;
  qlSystem::Shutdown();
}
BENCHMARK(BM_Sky_RegenerateFullTexture)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
