// Car steps per second: 22 race cars on their scripts' words, with the
// collision step after the cars and without it: on the oval holding
// 120 km/h, and on RSM following its racing line (its walls, kerbs and
// heights). Reads the built disc (Z8_DATA_ROOT, default build/disc) and the
// circuit descriptions (Z8_SOURCE_DIR, default the current folder).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/pf_options.h"
#include "tools/cardrive/CD_CarDrive.h"
#include "tools/cardrive/CD_Handling.h"
#include "tools/z8tool/z8_physics.h"

namespace {

const char* Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// One platform start and preload for the whole run.
struct Platform {
  z8PhysicsPreload preload;
  z8CarModels models;
  std::string error;
  Platform() {
    std::string root = Env("Z8_DATA_ROOT", "build/disc");
    char name[] = "bench_car_physics", option[] = "--data-root";
    char* args[] = {name, option, &root[0]};
    const char* rest[1];
    int restCount = 0;
    if (hostOptionsParse(3, args, rest, 1, &restCount) != HOST_OPTIONS_OK || !preload.RunFromDisc())
      error = "no built disc";
    else if (!models.LoadFromDisc())
      error = "no test car geometry on the disc";
  }
  static Platform& Get() {
    static Platform* s_platform = new Platform();  // lives to the end of the run
    return *s_platform;
  }
};

// A field of cars on one circuit, made when its benchmark first runs (one
// drive world at a time: the other's is gone by then).
struct Field {
  std::unique_ptr<cdDriveWorld> world;
  std::vector<std::unique_ptr<cdPathFollower>> followers;
  std::string error;
  bool ready = false;

  bool Start(const char* circuit, bool followRacingLine) {
    Platform& platform = Platform::Get();
    error = platform.error;
    if (!error.empty()) return false;
    world.reset(new cdDriveWorld());
    cdDriveOptions o;
    o.circuitPath = std::string(Env("Z8_SOURCE_DIR", ".")) + "/data/src/circuits/" + circuit;
    o.cars = 22;
    o.gap = 9.0f;
    if (!world->Start(o, &error)) return false;
    for (int c = 0; c < world->CarCount(); ++c) {
      if (followRacingLine) {
        followers.emplace_back(new cdPathFollower(cdRacingLine(world->Circuit(), 2.0f)));
        world->Car(c).m_follower = followers.back().get();
      } else {
        world->Car(c).m_holdKmh = 120.0f;
      }
    }
    ready = true;
    return true;
  }
};

Field& TheField(const char* circuit, bool followRacingLine) {
  static Field* s_field = nullptr;
  static std::string s_circuit;
  if (!s_field || s_circuit != circuit) {
    delete s_field;
    s_field = new Field();
    s_circuit = circuit;
    s_field->Start(circuit, followRacingLine);
  }
  return *s_field;
}

void CarSteps(benchmark::State& state, const char* circuit, bool followRacingLine, bool collisions) {
  Field& f = TheField(circuit, followRacingLine);
  if (!f.ready) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  f.world->SetCollisionStep(collisions);
  for (auto _ : state) f.world->Frame();
  const double steps = double(state.iterations()) * double(f.world->CarCount());
  state.SetItemsProcessed(int64_t(steps));
  state.counters["car_steps_per_s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
}

void BM_CarStepsWithCollisions(benchmark::State& state) { CarSteps(state, "oval", false, true); }
void BM_CarStepsWithoutCollisions(benchmark::State& state) { CarSteps(state, "oval", false, false); }
void BM_CarStepsRsmWithCollisions(benchmark::State& state) { CarSteps(state, "rsm", true, true); }
void BM_CarStepsRsmWithoutCollisions(benchmark::State& state) { CarSteps(state, "rsm", true, false); }

}  // namespace

BENCHMARK(BM_CarStepsWithCollisions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarStepsWithoutCollisions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarStepsRsmWithCollisions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarStepsRsmWithoutCollisions)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
