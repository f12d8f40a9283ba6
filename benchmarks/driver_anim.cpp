// One race frame of the animated drivers of a full grid: 22 cars at level
// of detail 0, each driver's update (steering fraction, hands, head), its
// cull (the figure thinned by level, then the culling of its tree) and the
// animation library's step that applies the wheel, arm and hand poses. The
// figure is the disc's driver (build-data first; Z8_DATA_ROOT picks
// another disc). The target is 0.15 ms a frame on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "benchmarks/counting_view.h"
#include "animation/YQ_AnimationActor.h"
#include "benchmarks/race_graphics.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/GX_AnimationManager.h"
#include "racerender/RE_AnimationDriver.h"
#include "racerender/RE_CarModel.h"

namespace {

constexpr int c_drivers = 22;

// A car model with no parts but its driver: what the driver reads of it.
class DriverBenchCarModel : public reCarModel {
 public:
  bool LoadModelParts(const reModelDescription&) override { return true; }
  void CreateShadow(const reCarModelGeometryInfo*, bool) override {}
  qlSceneNode* CreateDriver(const reModelDescription&) override { return nullptr; }
  void CreateWheels(const reModelDescription&, reCarWheel** fl, reCarWheel** fr, reCarWheel** rl,
                    reCarWheel** rr) override {
    *fl = *fr = *rl = *rr = nullptr;
  }
};

void BM_DriverAnim_22Drivers(benchmark::State& state) {
  benchRaceGraphics graphics;
  if (!graphics.Open("driver_anim")) {
    state.SkipWithError("no built disc (run z8tool build-data data build/disc)");
    return;
  }
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  reRegionAndBroadcast region(nullptr);
  region.m_frameTime = 1.0f / 30.0f;
  {
    gxAnimationManager manager;
    manager.Startup();
    if (!manager.LoadGeometry("Teams/Driver/", "Driver")) {
      state.SkipWithError("the disc has no driver (Teams/Driver/Driver)");
      return;
    }
    reCar::s_allocateAllMembersAtConstruction = true;
    std::vector<std::unique_ptr<reCar>> cars;
    std::vector<std::unique_ptr<DriverBenchCarModel>> models;
    std::vector<reAnimationDriver*> drivers;
    for (int i = 0; i < c_drivers; ++i) {
      cars.emplace_back(new reCar());
      models.emplace_back(new DriverBenchCarModel());
      reAnimationDriver* d = manager.CloneDriver();
      if (!d) {
        state.SkipWithError("the driver does not clone");
        return;
      }
      d->SetCarModel(models.back().get());
      d->SetParent(models.back().get(), c_qlSceneNodeInsertTail);
      models.back()->Startup(cars.back().get(), true, nullptr, nullptr);
      models.back()->SetLODLevel(0);
      manager.ApplyCloneData(i / 2 < 8 ? i / 2 : i / 2 + 1, i % 2, d, false);
      drivers.push_back(d);
    }
    reCar::s_allocateAllMembersAtConstruction = false;

    bmCountingView view(0.1f);
    bmCountingList& list = view.list;
    // Every car 6 m in front of the camera, which looks along +z.
    view.traversal->CurrentMatrix().SetTranslation(mlVector3D(0.0f, 0.0f, 6.0f));
    view.MakeCurrent();

    int frame = 0;
    int drawn = 0;
    for (auto _ : state) {
      ++frame;
      list.Clear();
      for (int i = 0; i < c_drivers; ++i) {
        reCarPhysics* p = cars[size_t(i)]->GetPhysics();
        // Each car through its own corner: steering, speed and a lateral jolt.
        const float t = 0.05f * float(frame + 7 * i);
        p->m_steerAngle = 0.3f * std::sin(t);
        p->m_smoothedSteerAngle = 0.28f * std::sin(t - 0.1f);
        p->m_localVelocity = mlVector3D(60.0f + 10.0f * std::sin(0.3f * t), 8.0f * std::sin(t), 0.0f);
        drivers[size_t(i)]->Update();
        drivers[size_t(i)]->Cull();
      }
      manager.Update(1.0f / 30.0f);
      drawn += list.count;
      benchmark::DoNotOptimize(drawn);
    }
    state.counters["drawn_per_frame"] = double(drawn) / double(state.iterations());
    qlSceneTraversalInfo::s_current_traversal_info = nullptr;
    models.clear();
    cars.clear();
    manager.Shutdown();
  }
  qlNameRegistry::Shutdown();
  qlSceneNodeFactory::Shutdown();
}
BENCHMARK(BM_DriverAnim_22Drivers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
