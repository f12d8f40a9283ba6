// One race frame of the car effects at their worst: 22 cars sliding round a
// circle, every one of the 30 tyre-mark sets full, 22 contrails (dry) or 22
// wet wheel trails in full rain (wet), 88 brake discs; each car's mark maker,
// contrail, trail and discs updated and every strip submitted to a primitive
// renderer that only counts vertices (the VU1 and GS work is not timed).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "environment/RE_AeroEffects.h"
#include "environment/RE_BrakeDisc.h"
#include "environment/RE_CarRenderHooks.h"
#include "environment/RE_Skid.h"
#include "environment/RE_WetWheelTrail.h"
#include "foundation/ML_Random.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "racerender/RE_EnvironmentLink.h"

namespace {

class BenchCounter : public qlRenderDevicePrimitive {
 public:
  void PrimitiveStartSpriteSet() override {}
  void PrimitiveEndSpriteSet() override {}
  void PrimitiveAddSpriteVertex(const mlVector3D&, uint32_t, float) override { ++vertices; }
  void PrimitiveAddSpriteVertex(float, float, float, uint32_t, float) override { ++vertices; }
  void PrimitiveStartTriStripSet() override {}
  void PrimitiveStartTriStrip() override { ++strips; }
  void PrimitiveEndTriStripSet() override {}
  void PrimitiveAddTriStripVertex(const mlVector3D&, uint32_t, float, float) override { ++vertices; }
  void PrimitiveAddTriStripVertex(float x, float, float, uint32_t, float, float) override {
    ++vertices;
    sink += x;
  }
  long vertices = 0, strips = 0;
  float sink = 0;
};

class BenchWeather : public reEnvironmentLink {
 public:
  float GetSkyState() const override { return sky; }
  float GroundWetness() const override { return sky > 0.5f ? 1.0f : 0.0f; }
  bool IsDry() const override { return sky <= 0.5f; }
  float GetRainIntensity() const override { return sky; }
  mlVector3D GetWindDirection() const override { return mlVector3D(1, 0, 0); }
  float GetDaylightFactor() const override { return 1.0f; }
  float GetCarReflectivityFactor() const override { return 1.0f; }
  qlSceneNode* GetSkyNode() const override { return nullptr; }
  void Initialise(qlSceneNode*) override {}
  float sky = 0.0f;
};

struct BenchCar {
  reCarEffectsCar state;
  float angle = 0;
};
std::vector<BenchCar> s_benchCars(22);

bool BenchGetCar(const reCarPhysics* key, reCarEffectsCar* out) {
  const BenchCar* c = reinterpret_cast<const BenchCar*>(key);
  *out = c->state;
  return true;
}

void BenchStep(BenchCar& c, int index) {
  const float radius = 60.0f, speed = 75.0f + 0.1f * index;
  c.angle += speed / radius * 0.02f;
  const float heading = c.angle + 1.5707963f + 0.12f;
  reCarEffectsCar& s = c.state;
  s.matrix = mlMatrix3x4Identity;
  s.matrix.row[0] = mlVector3D(std::cos(heading), std::sin(heading), 0);
  s.matrix.row[1] = mlVector3D(-std::sin(heading), std::cos(heading), 0);
  s.matrix.row[3] = mlVector3D(radius * std::cos(c.angle), radius * std::sin(c.angle), 0);
  s.side = s.matrix.row[1];
  s.speed = speed;
  s.frontTyreWidth = 0.36f;
  s.rearTyreWidth = 0.42f;
  const float x[4] = {1.55f, 1.55f, -1.45f, -1.45f}, y[4] = {0.8f, -0.8f, 0.8f, -0.8f};
  for (int i = 0; i < 4; ++i) {
    reCarEffectsWheel& w = s.wheels[i];
    w.mounting = mlVector3D(x[i], y[i], 0);
    w.contactPoint = s.matrix.TransformPoint(w.mounting);
    w.axle = s.side;
    w.surface = 0x8;
    w.onGround = true;
    w.slip = 5.0f;
    w.brakeTemperature = 100.0f + 10.0f * ((index + i) % 25);
  }
}

void CarEffectsFrame(benchmark::State& state, bool wet) {
  BenchWeather weather;
  weather.sky = wet ? 1.0f : 0.0f;
  reEnvironmentLink::Install(&weather);
  reCarRenderHooks::Reset();
  reCarRenderHooks::s_getCar = &BenchGetCar;
  mlRandom random;
  mlRandom* savedRandom = mlRandom::s_instance;
  mlRandom::s_instance = &random;
  qlTexture textures[4] = {{"skidrd0", ""}, {"skidgrs0", ""}, {"skidsnd0", ""}, {"drivegs0", ""}};
  qlTexture discTexture("DISC", "DISC");
  {
    reSkidScheduler skids(30);
    // Thirty sets, as many as the scheduler holds: 22 cars' 88 wheels keep all busy.
    skids.CreateSkidSets(&textures[0], 0.8f, 15, 20, 8);
    skids.CreateSkidSets(&textures[1], 0.8f, 5, 25, 10);
    skids.CreateSkidSets(&textures[2], 0.35f, 5, 25, 10);
    skids.CreateSkidSets(&textures[3], 0.6f, 5, 25, 10);
    reWetWheelTrailManager trails;
    std::vector<reSkidder*> skidders;
    std::vector<reContrail*> contrails;
    std::vector<qlMeshSurface*> wheels;
    std::vector<reBrakeDisc*> discs;
    const mlVector3D tips[2] = {mlVector3D(-2.2f, 0.48f, 0.95f), mlVector3D(-2.2f, -0.48f, 0.95f)};
    for (int i = 0; i < 22; ++i) {
      BenchCar& c = s_benchCars[size_t(i)];
      c.angle = 0.2855993f * i;
      BenchStep(c, i);
      const reCarPhysics* key = reinterpret_cast<const reCarPhysics*>(&c);
      skidders.push_back(new reSkidder(key, false));
      skidders.back()->SetTextures(&textures[0], &textures[1], &textures[3], &textures[2]);
      contrails.push_back(new reContrail(nullptr, tips, 2));
      contrails.back()->Startup(key);
      trails.CreateWetWheelTrail(key, true);
      for (int w = 0; w < 4; ++w) {
        wheels.push_back(new qlMeshSurface);
        wheels.back()->AppendElement(qlMaterial(), &discTexture);
        discs.push_back(reBrakeDisc::CreateBrakeDisc(wheels.back()));
      }
    }
    // Fill every set before timing.
    for (int f = 0; f < 200; ++f)
      for (int i = 0; i < 22; ++i) {
        BenchStep(s_benchCars[size_t(i)], i);
        skidders[size_t(i)]->Update();
      }
    BenchCounter counter;
    for (auto _ : state) {
      for (int i = 0; i < 22; ++i) {
        BenchCar& c = s_benchCars[size_t(i)];
        BenchStep(c, i);
        skidders[size_t(i)]->Update();
        contrails[size_t(i)]->Update();
        for (int w = 0; w < 4; ++w) discs[size_t(i * 4 + w)]->UpdateDisc(&c.state.wheels[w]);
      }
      trails.Update();
      skids.RenderSets(&counter);
      if (trails.IsShown()) trails.RenderTrails(&counter);
      for (reContrail* c : contrails)
        if (c->IsShown()) c->RenderTrails(&counter);
    }
    state.counters["vertices/frame"] = double(counter.vertices) / double(state.iterations());
    state.counters["strips/frame"] = double(counter.strips) / double(state.iterations());
    state.counters["segments"] = double(skids.CountSegments());
    benchmark::DoNotOptimize(counter.sink);
    for (reSkidder* s : skidders) delete s;
    for (reContrail* c : contrails) delete c;
    for (reBrakeDisc* d : discs) delete d;
    for (qlMeshSurface* m : wheels) delete m;
  }
  mlRandom::s_instance = savedRandom;
  reCarRenderHooks::Reset();
  reEnvironmentLink::Uninstall(&weather);
}

void BM_CarEffectsDry(benchmark::State& state) { CarEffectsFrame(state, false); }
void BM_CarEffectsWet(benchmark::State& state) { CarEffectsFrame(state, true); }
BENCHMARK(BM_CarEffectsDry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarEffectsWet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
