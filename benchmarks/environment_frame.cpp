// One race frame of the world environment on RSM from the built disc
// (Z8_DATA_ROOT, default build/disc), through the console device on the
// headless GS: the weather step on a session from clear to full rain and
// back, the sky schedule's look-up, fog and light, lightning, the sun and
// moon on their rails, the viewed car's cover-map level; the dome's update
// (its share of one cloud line) and the dome, horizon, sun and flare culled
// and submitted. Only those calls are timed, not the device's frame nor the
// GS drawing. The whole cloud texture's regeneration is reported once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "datadict/TJ_Dictionary.h"
#include "environment/GX_EnvironmentHooks.h"
#include "environment/GX_LensFlare.h"
#include "environment/GX_Sky.h"
#include "environment/GX_Sun.h"
#include "environment/GX_WorldEnvironment.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_MemoryManager.h"
#include "game/RE_Time.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_System.h"
#include "platform/ee/ee_kernel.h"
#include "platform/hostfs/pf_hostfs.h"
#include "race/RE_ReplayRandom.h"

namespace {

gxWeatherForecast s_benchForecast;
gxWeatherForecast* BenchForecast() { return &s_benchForecast; }
long s_benchFlashes = 0;

qlRenderDevice_PlayStation2* BenchDevice() {
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  eeFieldClockStartup();
  if (!zorMemoryManager::IsRunning()) zorMemoryManager_Startup();
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  device->SetDisplayMode(EncodeDisplayMode(4, 7, 0, 0));
  device->Startup();
  return device;
}

// The disc's archive (the caller's to delete) with the environment's two
// dictionaries loaded; null without them.
bqZipArchive* BenchDisc() {
  const char* env = std::getenv("Z8_DATA_ROOT");
  const std::string root = env && *env ? env : "build/disc";
  pfSetDataRoot(root.c_str());
  g_zorUseFinalMedia = false;
  bqDirectory::ResetForTesting();
  bqDirectory::SetRoot(zorString("\\Z8_DEMO\\"));
  bqZipFileDirectory::GetDirectory().UseCurrentPath(true);
  bqZipArchive* archive = new bqZipArchive(zorString("Z8Data.zip"), zorString());
  if (archive->IsArchiveOpen() && tjDictionaryManager::LoadDictionary(zorString("effects/skyLap.bmd")) &&
      tjDictionaryManager::LoadDictionary(zorString("effects/trackInfo.bmd")))
    return archive;
  delete archive;
  return nullptr;
}

void BM_EnvironmentFrame(benchmark::State& state) {
  bqZipArchive* archive = BenchDisc();
  if (!archive) {
    state.SkipWithError("no built disc with the environment's files (Z8_DATA_ROOT)");
    return;
  }
  qlRenderDevice_PlayStation2* device = BenchDevice();
  {
    reReplayRandom replay;
    replay.SetSeed(7);
    mlRandom general;
    reSimulationTime clock;
    s_benchForecast.SetTargets({{0, 0}, {60, 1}, {120, 1}, {180, 0}});
    gxWeatherScheduler::s_currentForecast = BenchForecast;
    gxWorldEnvironment::SetTrackModelDirectory("TracksP/RSM");
    qlScene scene;
    gxWorldEnvironment* world = new gxWorldEnvironment(false);
    world->SetParent(&scene, c_qlSceneNodeInsertTail);
    world->Initialise(nullptr);
    world->ResetWeather(2, 1.0f);
    gxEnvironmentHooks::s_playThunder = [] { ++s_benchFlashes; };
    gxCoverChecker::SetPoints({{298, 0, mlVector3D()}, {300, 1, mlVector3D()}, {312, 1, mlVector3D()},
                               {314, 0, mlVector3D()}},
                              4500.0f);
    // The drawn sky made by the environment, the sun and flare as the race
    // start-up makes them; the sun at the scene's light.
    gxSky& sky = *world->GetSky();
    reHazeAndHorizon& horizon = *world->GetHorizon();
    gxSun* sun = new gxSun(nullptr, nullptr, nullptr, nullptr);
    sun->SetParent(&scene, c_qlSceneNodeInsertTail);
    sun->AddAttributes(qlSceneNodeAttribute_VisibleTree);
    gxSunLensFlare* flare = new gxSunLensFlare(nullptr, nullptr);
    flare->SetParent(&scene, c_qlSceneNodeInsertTail);
    flare->AddAttributes(qlSceneNodeAttribute_VisibleTree);
    g_ps2StateBlocksEnabled = true;
    device->BeginFrame();
    qlSceneOptimiserInfo info;
    info.flags = 0x200;
    sky.Optimise(info);
    horizon.Optimise(info);
    sun->Optimise(info);
    flare->Optimise(info);
    device->EndFrame();
    g_ps2StateBlocksEnabled = false;
    device->BeginFrame();
    float distance = 0.0f;
    long frames = 0;
    for (auto _ : state) {
      if (clock.GetTime() >= 180.0f) clock.Reset();  // the session again
      clock.Tick(0.04f);
      world->Update();
      distance += 2.4f;  // 216 km/h
      if (distance >= 4500.0f) distance -= 4500.0f;
      gxCoverChecker::UpdateAtDistance(distance);
      benchmark::DoNotOptimize(gxCoverChecker::s_returnLevel);
      sky.Update();
      sky.Cull();
      horizon.Cull();
      sun->Cull();
      sky.Render();
      horizon.Render();
      sun->Render();
      flare->Render();
      if (++frames % 16 == 0) {  // keep the display list from filling
        state.PauseTiming();
        device->EndFrame();
        device->BeginFrame();
        state.ResumeTiming();
      }
    }
    device->EndFrame();
    state.counters["flashes"] = double(s_benchFlashes);
    state.counters["period"] = double(sky.GetFractal().GetPeriod());
    world->SetParent(nullptr, c_qlSceneNodeInsertTail);
    delete world;  // and the sky and horizon it still holds
    delete sun;
    delete flare;
    gxWeatherScheduler::s_currentForecast = nullptr;
    gxEnvironmentHooks::s_playThunder = nullptr;
    gxWorldEnvironment::SetTrackModelDirectory(zorString());
    tjDictionaryManager::RemoveAllDictionaries();
  }
  qlSystem::Shutdown();
  delete archive;
}
BENCHMARK(BM_EnvironmentFrame)->Unit(benchmark::kMicrosecond);

// Once per session's weather reset: every row of the cloud texture anew.
void BM_Sky_RegenerateFullTexture(benchmark::State& state) {
  BenchDevice();
  {
    gxSky sky;
    for (auto _ : state) sky.GetTexture().RegenerateFullTexture();
  }
  qlSystem::Shutdown();
}
BENCHMARK(BM_Sky_RegenerateFullTexture)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
