// One race frame of the car models for a full grid of 22 cars built in
// memory with the teams' node names: every car's update (its four wheels
// with struts, wear, blur and dirt: 88 wheels), the level-of-detail
// manager's cull with visibility, level choice and the 60,000 strip-vertex
// budget, the visual-importance ranking the effects ask, and the batch of
// texture shadows. The target is 0.4 ms a frame on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "benchmarks/counting_view.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "foundation/ZOR_MemoryManager.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_Viewport.h"
#include "metagame/MG_Options.h"
#include "racerender/GX_CarModel.h"
#include "racerender/GX_CarWheel.h"
#include "racerender/RE_CarLODManager.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "racerender/RE_CarShadowManager.h"
#include "racerender/RE_CarVisualImportance.h"
#include "racerender/RE_ModelArchive.h"

namespace {

constexpr int c_cars = 22;

class BenchArchive : public reModelArchive {
 public:
  bool EnableInGameEditing() override { return false; }
  void ApplyCarReflectionTexture(qlMeshSurface*) override {}
  void ApplyCarReflectionShader(qlMeshSurface*) override {}
  void Add(const reModelDescription& d, qlSceneNode* tree) {
    qlSceneNode* given = Record(d, tree, false);
    if (given != tree) delete given;
  }
};

// Takes the shadow strips as the immediate path would, counting vertices.
class StripDevice : public qlRenderDeviceBase, public qlRenderDevicePrimitive {
 public:
  qlRenderDevicePrimitive* GetPrimitiveRenderer() override { return this; }
  void PrimitiveStartSpriteSet() override {}
  void PrimitiveEndSpriteSet() override {}
  void PrimitiveAddSpriteVertex(const mlVector3D&, uint32_t, float) override {}
  void PrimitiveAddSpriteVertex(float, float, float, uint32_t, float) override {}
  void PrimitiveStartTriStripSet() override {}
  void PrimitiveStartTriStrip() override {}
  void PrimitiveEndTriStripSet() override {}
  void PrimitiveAddTriStripVertex(const mlVector3D& p, uint32_t c, float u, float v) override {
    sum += p.x + u + v + float(c & 1u);
    ++vertices;
  }
  void PrimitiveAddTriStripVertex(float x, float, float, uint32_t, float u, float v) override { sum += x + u + v; }
  float sum = 0.0f;
  int vertices = 0;
};

qlMeshSurface* Mesh(const char* name, qlSceneNode* parent, const mlVector3D& at, int elements) {
  qlMeshSurface* m = new qlMeshSurface();
  m->SetName(name);
  for (int i = 0; i < elements; ++i) m->AppendElement(qlMaterialDefault, nullptr);
  m->SetPosition(at);
  m->SetBoundingVolume(qlBoundingVolume(mlVector3D(0, 0, 0), 2.6f));
  if (parent) m->SetParent(parent, c_qlSceneNodeInsertTail);
  return m;
}

const mlVector3D c_centres[4] = {{1.5f, 0.72f, 0.33f}, {1.5f, -0.72f, 0.33f}, {-1.55f, 0.72f, 0.34f}, {-1.55f, -0.72f, 0.34f}};

qlSceneNode* Body() {
  qlMeshSurface* root = Mesh("BENCHCAR00", nullptr, mlVector3D(0, 0, 0), 1);
  qlMeshSurface* body = Mesh("Carbody", root, mlVector3D(0, 0, 0), 6);
  Mesh("FWing", body, mlVector3D(2.2f, 0, 0.1f), 2);
  const char* struts[4] = {"FLSus", "FRSus", "RLSus", "RRSus"};
  for (int i = 0; i < 4; ++i) Mesh(struts[i], body, mlVector3D(c_centres[i].x, i % 2 ? -0.25f : 0.25f, c_centres[i].z), 1);
  Mesh("Bits", body, mlVector3D(0.5f, 0, 0.6f), 1);
  Mesh("RWing", root, mlVector3D(-2.0f, 0, 0.8f), 2);
  return root;
}

qlSceneNode* Wheel(int i) {
  static const char* names[4][3] = {
      {"FLWhl", "FLTyre", "FLHub"}, {"FRWhl", "FRTyre", "FRHub"}, {"RLWhl", "RLTyre", "RLHub"}, {"RRWhl", "RRTyre", "RRHub"}};
  qlMeshSurface* wheel = Mesh(names[i][0], nullptr, mlVector3D(0, 0, 0), 2);
  qlMeshSurface* tyre = Mesh(names[i][1], wheel, mlVector3D(0, 0, 0), 2);
  Mesh(names[i][2], tyre, mlVector3D(0, 0, 0), 1);
  Mesh("Dirty Tread", tyre, mlVector3D(0, 0, 0), 1);
  return wheel;
}

void BM_CarModels_22Cars(benchmark::State& state) {
  zorMemoryManager_Startup();
  qlPerformanceManager::Startup();
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  reRegionAndBroadcast region(nullptr);
  region.m_frameTime = 1.0f / 30.0f;
  mgGameModeOptions options;
  mgGameModeOptions::s_instance = &options;
  StripDevice device;
  {
    BenchArchive archive;
    reCarModelGeometryInfoDatabase database;
    reCarModelGeometryInfoDatabase::s_instance = &database;
    reCarModelGeometryInfo* info = new reCarModelGeometryInfo();
    info->m_levelCount = 7;
    for (int i = 0; i < 4; ++i) info->m_wheelCentres[i] = c_centres[i];
    int cost = 5000;
    for (int l = 0; l < 7; ++l, cost = cost * 6 / 10) info->m_levels[l].vertexCount = cost;
    database.AddEntry("BENCHCAR", info);
    archive.Add(reModelDescription("BENCHCAR", "BENCHCAR", "Teams/T00", 32, 1, 7), Body());
    const char* wheels[4] = {"wheel_FL", "wheel_FR", "wheel_RL", "wheel_RR"};
    for (int i = 0; i < 4; ++i) archive.Add(reModelDescription(wheels[i], "", "Teams/T00", 0x10080, 3, 7), Wheel(i));

    reCarVisualImportance importance;
    reCarShadowManager shadows;
    reCarLODManager lod;
    lod.SetLODCount(7);
    lod.SetBudget(60000);
    lod.SetModeFlags(reCarLODManager::Mode_Raise | reCarLODManager::Mode_Lower);
    reCar::s_allocateAllMembersAtConstruction = true;
    std::vector<std::unique_ptr<reCar>> cars;
    std::vector<std::unique_ptr<gxCarModel>> models;
    for (int i = 0; i < c_cars; ++i) {
      cars.emplace_back(new reCar());
      models.emplace_back(new gxCarModel());
      gxCarModel* m = models.back().get();
      m->Load("BENCHCAR", "Teams/T00", "", 7);
      m->AttachWheelsAndDriver();
      m->SetLODStartDistance(8.0f);
      m->SetLODFinishDistance(80.0f);
      m->Startup(cars.back().get(), true, nullptr, nullptr);
      m->SetTeamParameters(i % 12);
      lod.AddCar(m, 0);
      // A grid two abreast ahead of the camera, which looks along +z.
      cars.back()->m_visualPosition = mlVector3D(i % 2 ? 2.0f : -2.0f, -1.0f, 6.0f + 8.0f * float(i / 2));
      for (int w = 0; w < 4; ++w) {
        reCarWheelState* s = cars.back()->GetPhysics()->GetWheel(w);
        s->m_angularVelocity = 30.0f + float(i);
        s->m_surfaceType = s->m_previousSurfaceType = (i % 5 == 0) ? 0x40 : 0x8;
        s->m_inContact = true;
        s->m_groundNormal = mlVector3D(0, 0, 1);
      }
    }
    reCar::s_allocateAllMembersAtConstruction = false;

    bmCountingView view(1.0f);
    bmCountingList& list = view.list;
    view.MakeCurrent();

    float seen = 0.0f;
    for (auto _ : state) {
      importance.Reset();
      lod.Update();
      list.Clear();
      lod.Cull();
      for (const auto& m : models)
        importance.SetImportance(*m->GetCar()->GetPhysics(), 1.0f / (1.0f + m->GetCameraDistance()));
      for (const auto& c : cars) seen += importance.IsAsImportantAs(*c->GetPhysics(), 4) ? 1.0f : 0.0f;
      shadows.Render();
      benchmark::DoNotOptimize(seen);
    }
    state.counters["visible"] = double(lod.GetVisibleCount());
    state.counters["strip_vertices"] = double(lod.GetStripVertices());
    state.counters["shadow_vertices_per_frame"] = double(device.vertices) / double(state.iterations());
    qlSceneTraversalInfo::s_current_traversal_info = nullptr;
    models.clear();
    cars.clear();
    reCarModelGeometryInfoDatabase::s_instance = nullptr;
  }
  mgGameModeOptions::s_instance = nullptr;
  qlNameRegistry::Shutdown();
  qlSceneNodeFactory::Shutdown();
}
BENCHMARK(BM_CarModels_22Cars)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
