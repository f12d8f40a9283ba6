// One race frame of the world environment on RSM from the built disc
// (Z8_DATA_ROOT, default build/disc): the weather step on a changing
// forecast, the sky schedule's look-up, fog and light, lightning in full
// rain, and the viewed car's cover-map level. The drawn sky, sun and flare
// are timed with their own classes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "datadict/TJ_Dictionary.h"
#include "environment/GX_EnvironmentHooks.h"
#include "environment/GX_WorldEnvironment.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ML_Random.h"
#include "game/RE_Time.h"
#include "graphics/scene/QL_Scene.h"
#include "platform/hostfs/pf_hostfs.h"
#include "race/RE_ReplayRandom.h"

namespace {

gxWeatherForecast s_benchForecast;
gxWeatherForecast* BenchForecast() { return &s_benchForecast; }
long s_benchFlashes = 0;

void BM_EnvironmentFrame(benchmark::State& state) {
  const char* env = std::getenv("Z8_DATA_ROOT");
  const std::string root = env && *env ? env : "build/disc";
  pfSetDataRoot(root.c_str());
  g_zorUseFinalMedia = false;
  bqDirectory::ResetForTesting();
  bqDirectory::SetRoot(zorString("\\Z8_DEMO\\"));
  bqZipFileDirectory::GetDirectory().UseCurrentPath(true);
  bqZipArchive archive(zorString("Z8Data.zip"), zorString());
  if (!archive.IsArchiveOpen() || !tjDictionaryManager::LoadDictionary(zorString("effects/skyLap.bmd")) ||
      !tjDictionaryManager::LoadDictionary(zorString("effects/trackInfo.bmd"))) {
    state.SkipWithError("no built disc with the environment's files (Z8_DATA_ROOT)");
    return;
  }
  reReplayRandom replay;
  replay.SetSeed(7);
  mlRandom general;
  reSimulationTime clock;
  // A session from clear to full rain and back, a minute each way.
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
  float distance = 0.0f;
  for (auto _ : state) {
    if (clock.GetTime() >= 180.0f) clock.Reset();  // the session again
    clock.Tick(0.04f);
    world->Update();
    distance += 2.4f;  // 216 km/h
    if (distance >= 4500.0f) distance -= 4500.0f;
    gxCoverChecker::UpdateAtDistance(distance);
    benchmark::DoNotOptimize(gxCoverChecker::s_returnLevel);
  }
  state.counters["flashes"] = double(s_benchFlashes);
  world->SetParent(nullptr, c_qlSceneNodeInsertTail);
  delete world;
  gxWeatherScheduler::s_currentForecast = nullptr;
  gxEnvironmentHooks::s_playThunder = nullptr;
  gxWorldEnvironment::SetTrackModelDirectory(zorString());
  tjDictionaryManager::RemoveAllDictionaries();
}
BENCHMARK(BM_EnvironmentFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
