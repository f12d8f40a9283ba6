// One race frame of the rear-light coronas at their worst: 22 cars strung
// out ahead of the camera in full rain on a wet road, every brake-light set
// drawing its glow, its light trail and its reflection found through the
// height map; each car's node updated and drawn and the corona manager
// updated and rendered into a device that only counts what it is sent (the
// VU1 and GS work is not timed).
#include <benchmark/benchmark.h>

#include <vector>

#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneDatabase.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "environment/GX_WorldEnvironment.h"
#include "environment/RE_CarRenderHooks.h"
#include "environment/RE_Corona.h"
#include "foundation/ML_Quaternion.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_Viewport.h"

// A switch defined elsewhere; the benchmark turns it on before any corona set exists, so the
// reflection work is part of the measured frame.
extern uint8_t g_reEnableBrakeLightCoronaReflection;

namespace {

// Serves as both the device and its primitive renderer, so one object collects every count. The
// coordinates summed into sink are read after the run, which keeps the compiler from dropping the
// work that produced them.
class WfCountingDevice : public qlRenderDeviceBase, public qlRenderDevicePrimitive {
 public:
  // Every request gets the address of the same int, a handle that is not null but has no state
  // behind it.
  void* CreateStateBlock() override { return &blocks; }
  void RenderPrimitive(qlRenderPrimitiveType, const qlPrimitiveVertex* v, int count) override {
    vertices += count;
    // Reads the first vertex without looking at count, so a batch must hold at least one.
    sink += v[0].x;
  }
  qlRenderDevicePrimitive* GetPrimitiveRenderer() override { return this; }
  void GetTransform(qlRenderTransformState s, mlMatrix4x4* out) override {
    out->SetIdentity();
    // The scales 320 and -224 are half of the 640 by 448 mode reported below, with y turned over.
    // The 1 ending the third vector carries z into w, so after the divide the picture is centred
    // on 2048.
    if (int(s) == 2)
      *out = mlMatrix4x4(mlVector4D(320, 0, 0, 0), mlVector4D(0, -224, 0, 0), mlVector4D(2048, 2048, 2, 1),
                         mlVector4D(0, 0, 0, 0));
  }
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo m;
    m.width = 640;
    m.height = 448;
    return m;
  }
  void PrimitiveStartSpriteSet() override {}
  void PrimitiveEndSpriteSet() override {}
  void PrimitiveAddSpriteVertex(const mlVector3D& p, uint32_t, float) override {
    ++sprites;
    sink += p.x;
  }
  void PrimitiveAddSpriteVertex(float x, float, float, uint32_t, float) override {
    ++sprites;
    sink += x;
  }
  void PrimitiveStartTriStripSet() override {}
  void PrimitiveStartTriStrip() override {}
  void PrimitiveEndTriStripSet() override {}
  void PrimitiveAddTriStripVertex(const mlVector3D&, uint32_t, float, float) override {}
  void PrimitiveAddTriStripVertex(float, float, float, uint32_t, float, float) override {}
  int blocks = 0;
  long vertices = 0, sprites = 0;
  float sink = 0;
};

// The weather is constant, so each iteration meets the same wet conditions and the timings stay
// comparable.
class WfWorld : public reWorldEnvironment {
 public:
  WfWorld() : reWorldEnvironment(false) {}
  float GroundWetness() const override { return 1.0f; }
  float GetSkyState() const override { return 1.0f; }
  bool IsDry() const override { return false; }
};

class WfRoad : public plCollisionSceneDatabase {
 public:
  bool HasHeightTest() override { return true; }
  bool GetHeightAboveGround(plHeightMapResult& r, const mlVector3D& p, int hint) override {
    // The road is the plane z = 0, so a point's height above it is its own z: a query at z = 0.7
    // answers 0.7. The hint is handed back unchanged.
    r.m_height = p.z;
    r.m_normal = mlVector3D(0.0f, 0.0f, 1.0f);
    r.m_material = nullptr;
    r.m_surfaceType = 8;
    r.m_areaHint = hint;
    return true;
  }
};

constexpr int c_wfCars = 22;
// These positions double as the cars: their addresses are passed around as reCarPhysics pointers
// and turned back in WfGetCar.
mlVector3D s_wfCars[c_wfCars];

// Accepts only pointers into s_wfCars, since it reads the argument as a position. The car gets
// unrotated axes, and moving its entry is enough to move it.
bool WfGetCar(const reCarPhysics* car, reCarEffectsCar* out) {
  const mlVector3D* at = reinterpret_cast<const mlVector3D*>(car);
  out->matrix = mlMatrix3x4(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1), *at);
  return true;
}

void BM_BrakeLightCoronas(benchmark::State& state) {
  WfCountingDevice device;
  qlRenderDeviceBase::s_instance = &device;
  reCarRenderHooks::s_getCar = &WfGetCar;
  reRenderingInfo::SetViewIDEnabled(0, true);
  g_reEnableBrakeLightCoronaReflection = 1;
  WfRoad road;
  plCollisionScene::RegisterDatabase(&road);
  WfWorld* world = new WfWorld;
  qlScene scene;
  qlCamera* camera = new qlCamera;
  camera->SetParent(&scene, c_qlSceneNodeInsertTail);
  camera->SetClipRange(1.0f, 1000.0f);
  camera->SetFieldOfView(70.0f);
  camera->SetPosition(mlVector3D(-8.0f, 0.0f, 1.2f));
  qlViewport viewport(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
  qlSceneDisplay display;
  display.SetCamera(camera);
  display.SetViewport(&viewport);
  std::vector<reCarCoronaSet*> nodes;
  for (int i = 0; i < c_wfCars; ++i) {
    // A train of cars ahead, weaving a little across the track.
    s_wfCars[i] = mlVector3D(12.0f * float(i), float(i % 3) - 1.0f, 0.0f);
    reCarCoronaSet* n = new reCarCoronaSet;
    n->ScanGeometryInfo(nullptr);
    n->Startup(reinterpret_cast<const reCarPhysics*>(&s_wfCars[i]));
    nodes.push_back(n);
  }
  reGetBrakeLightController()->InitialiseLightTrails();
  qlSceneOptimiserInfo optimise;
  optimise.flags = 0x200;
  reCoronaManager::s_instance->Optimise(optimise);
  int frame = 0;
  for (auto _ : state) {
    // Replaces the starting y with -0.2, 0 or 0.2 in turn, so the cars shift sideways every frame.
    // Car 4 is at 0 in frame 0, at 0.2 in frame 1 and at -0.2 in frame 2.
    for (int i = 0; i < c_wfCars; ++i) s_wfCars[i].y = float((i + frame) % 3) * 0.2f - 0.2f;
    ++frame;
    for (reCarCoronaSet* n : nodes) {
      n->Update();
      n->Render();
    }
    reCoronaManager::s_instance->Update();
    // Passed to no call; it is built after the manager's update and stays alive while the manager
    // renders.
    reRenderingInfo info(&display, &scene, 0, 5, 0, false);
    reCoronaManager::s_instance->Render();
  }
  int sprites = 0, reflections = 0;
  for (reCarCoronaSet* n : nodes) {
    sprites += n->GetBrakeLightSet()->GetSpritesDrawn();
    reflections += n->GetBrakeLightSet()->GetReflectionsDrawn();
  }
  state.counters["glows"] = sprites;
  state.counters["reflections"] = reflections;
  benchmark::DoNotOptimize(device.sink);
  // The sets go before the manager, and the hook they find their cars through outlives them. The
  // road and the device are locals, so their registrations must be undone before this function
  // returns.
  for (reCarCoronaSet* n : nodes) delete n;
  reBrakeLightCoronaSet::DeleteStateBlocks();
  reCoronaManager::DeleteCoronaManager();
  delete world;
  plCollisionScene::DeregisterDatabase(&road);
  reCarRenderHooks::s_getCar = nullptr;
  qlRenderDeviceBase::s_instance = nullptr;
}
BENCHMARK(BM_BrakeLightCoronas)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
