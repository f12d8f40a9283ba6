// One race frame of the effects at their worst, on one core.
// BM_CarEffectsDry/Wet: 22 cars sliding round a circle, every one of the 30
// tyre-mark sets full, 22 contrails (dry) or 22 wet wheel trails in full
// rain (wet), 88 brake discs; each car's mark maker, contrail, trail and
// discs updated and every strip submitted to a primitive renderer that only
// counts vertices.
// BM_EffectsFrame_WorstCase: the wet frame above and, beside it, every
// particle pool of the start-up set-up full (22 cars spraying in full rain
// with smoke and stones, the crowd's flares, carbon-fibre debris), 22
// heat-haze emitters of 20 and all 64 camera flashes alive: the group's
// Update and each manager's and the flasher's drawing through the console
// device's primitive renderer, on the headless GS. The VU1 and GS work is
// not timed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "environment/GX_Crowd.h"
#include "environment/GX_EffectsSetup.h"
#include "environment/RE_EffectsManager.h"

#include "environment/RE_AeroEffects.h"
#include "environment/RE_BrakeDisc.h"
#include "environment/RE_CarRenderHooks.h"
#include "environment/RE_Skid.h"
#include "environment/RE_WetWheelTrail.h"
#include "foundation/ML_Random.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_Texture.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_System.h"
#include "platform/ee/ee_kernel.h"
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

// The particles' and flashes' frame beside the car effects: set up once,
// then Frame() each iteration (its device frame turned over untimed).
class BenchParticles {
 public:
  static constexpr const char* c_names[] = {"CrowdFlare",     "WheelChunk",     "WheelBigCloud",    "WheelSmallSmoke",
                                            "WheelSmallDust", "WheelSprayTail", "FibreCarbonDebris"};
  BenchParticles() : m_points("") {
    eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
    eeFieldClockStartup();
    zorMemoryManager_Startup();
    qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
    qlSystem::StartupInternal();
    m_device = new qlRenderDevice_PlayStation2;
    m_device->SetDisplayMode(EncodeDisplayMode(4, 7, 0, 0));
    m_device->Startup();
    m_group = gxCreateEffects(true);
    for (int i = 0; i < 22; ++i) m_haze.push_back(gxCreateHeatHazeEmitter());
    float one = 1.0f;
    uint32_t oneBits;
    std::memcpy(&oneBits, &one, 4);
    for (const char* name : c_names)
      Fill(static_cast<reParticleManager*>(m_group->GetManager(name)),
           std::string(name) == "WheelSprayTail" ? oneBits : 0x80808080u);
    for (reParticleEmitter_Shimmer* h : m_haze) Fill(h, 0xFFFFFFFFu);
    m_points.SetPoints({mlVector3D(10, 0, 2), mlVector3D(-10, 5, 3), mlVector3D(0, 20, 4)});
    m_flasher = new reCameraFlasher(64, nullptr);
    for (int i = 0; i < 64; ++i) m_flasher->AddFlash(m_points.GetPoint(i % 3));
    g_ps2StateBlocksEnabled = true;
    m_group->CaptureTextureGroup(nullptr);
    g_ps2StateBlocksEnabled = false;
    m_device->BeginFrame();
  }
  ~BenchParticles() {
    m_device->EndFrame();
    delete m_flasher;
    for (reParticleEmitter_Shimmer* h : m_haze) gxDestroyHeatHazeEmitter(h);
    gxDestroyEffects();
    qlSystem::Shutdown();
  }
  void Frame() {
    m_group->Update();
    for (const char* name : c_names) m_group->GetManager(name)->Render(mlMatrix3x4Identity);
    for (reParticleEmitter_Shimmer* h : m_haze) h->Render(mlMatrix3x4Identity);
    m_flasher->Render();
  }
  // Untimed: every flash kept alive, the device's frame turned over.
  void NextFrame() {
    for (int i = 0; i < 64; ++i) m_flasher->AddFlash(m_points.GetPoint(i % 3));
    m_device->EndFrame();
    m_device->BeginFrame();
  }
  void Count(benchmark::State& state) const {
    int live = 0;
    for (const char* name : c_names) live += static_cast<reParticleManager*>(m_group->GetManager(name))->GetLiveCount();
    for (reParticleEmitter_Shimmer* h : m_haze) live += h->GetLiveCount();
    state.counters["particles"] = double(live);
    state.counters["flashes"] = double(m_flasher->GetLiveCount());
  }

 private:
  static void Fill(reParticleManager* m, uint32_t data) {
    // Lives so long that none dies while measured.
    m->SetAgeRate(1e-7f);
    for (int i = 0; i < m->GetCapacity(); ++i)
      m->CreateParticle(0.5f * float(i) / float(m->GetCapacity()), mlVector3D(float(i % 40), float(i / 40), 1.0f),
                        mlVector3D(3.0f, 0.5f, 1.0f), int(data));
  }
  qlRenderDevice_PlayStation2* m_device;
  reEffectsManagerGroup* m_group;
  std::vector<reParticleEmitter_Shimmer*> m_haze;
  reCrowdPoints m_points;
  reCameraFlasher* m_flasher;
};

void CarEffectsFrame(benchmark::State& state, bool wet, BenchParticles* particles = nullptr) {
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
      if (particles) {
        particles->Frame();
        state.PauseTiming();
        particles->NextFrame();
        state.ResumeTiming();
      }
    }
    if (particles) particles->Count(state);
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
void BM_EffectsFrame_WorstCase(benchmark::State& state) {
  mlRandom random;
  BenchParticles particles;
  CarEffectsFrame(state, true, &particles);
}
BENCHMARK(BM_EffectsFrame_WorstCase)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
