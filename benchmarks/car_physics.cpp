// Car steps per second: 22 scripted cars holding 120 km/h round the oval,
// with the collision step after the cars and without it. Reads the built
// disc (Z8_DATA_ROOT, default build/disc) and the oval's circuit
// description (Z8_SOURCE_DIR, default the current folder).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/host/pf_options.h"
#include "tools/cardrive/CD_CarDrive.h"
#include "tools/z8tool/z8_physics.h"

namespace {

const char* Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// One platform start, preload and field of cars for the whole run.
struct Field {
  z8PhysicsPreload preload;
  z8CarModels models;
  cdDriveWorld world;
  std::string error;
  bool ready = false;

  Field() {
    std::string root = Env("Z8_DATA_ROOT", "build/disc");
    char name[] = "bench_car_physics", option[] = "--data-root";
    char* args[] = {name, option, &root[0]};
    const char* rest[1];
    int restCount = 0;
    if (hostOptionsParse(3, args, rest, 1, &restCount) != HOST_OPTIONS_OK || !preload.RunFromDisc()) {
      error = "no built disc";
      return;
    }
    if (!models.LoadFromDisc()) {
      error = "no test car geometry on the disc";
      return;
    }
    cdDriveOptions o;
    o.circuitPath = std::string(Env("Z8_SOURCE_DIR", ".")) + "/data/src/circuits/oval";
    o.cars = 22;
    o.gap = 9.0f;
    if (!world.Start(o, &error)) return;
    for (int c = 0; c < world.CarCount(); ++c) world.Car(c).m_holdKmh = 120.0f;
    ready = true;
  }
  static Field& Get() {
    static Field* s_field = new Field();  // lives to the end of the run
    return *s_field;
  }
};

void CarSteps(benchmark::State& state, bool collisions) {
  Field& f = Field::Get();
  if (!f.ready) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  f.world.SetCollisionStep(collisions);
  for (auto _ : state) f.world.Frame();
  const double steps = double(state.iterations()) * double(f.world.CarCount());
  state.SetItemsProcessed(int64_t(steps));
  state.counters["car_steps_per_s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
}

void BM_CarStepsWithCollisions(benchmark::State& state) { CarSteps(state, true); }
void BM_CarStepsWithoutCollisions(benchmark::State& state) { CarSteps(state, false); }

}  // namespace

BENCHMARK(BM_CarStepsWithCollisions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarStepsWithoutCollisions)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
