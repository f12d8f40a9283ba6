// One view's track work: the occlusion manager told where the camera is,
// the track model culled through its level-of-detail cull nodes and their
// static groups (with the occlusion rows) into the view's display lists,
// the road's passes for the frame (the shader manager's update and the
// road highlight's projector placement) and the wet road's reflection
// scene (22 cars' mirrored models placed and culled), for a camera over
// every sector of RSM (the disc from Z8_DATA_ROOT or build/disc). The
// scenery is RSM's circuit scene from the disc with the occlusion databases
// it carries; without one, a stand-in of RSM's size (14 nodes a sector over
// the six levels, grandstands along the lap, databases from the occlusion
// generator), and a 451-sector ring without the sectors, neither with the
// road passes or the reflection. Reported: time per view, mean over the lap,
// and the worst camera's in this thread's processor time (worst_us) and in
// wall time (worst_wall_us, which a loaded machine inflates). The drawing
// of the lists (host VU1 and GS work) is not in this figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "benchmarks/counting_view.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "foundation/BQ_File.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_StaticSceneNodeGroup.h"
#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_Viewport.h"
#include "platform/host/pf_options.h"
#include "race/RE_TrackSector.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "racerender/GX_TrackModel.h"
#include "racerender/GX_TrackReflection.h"
#include "racerender/GX_TrackShaderManager.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_TrackOcclusionGenerator.h"
#include "tools/z8tool/z8_files.h"

namespace {

struct TrackFrameCamera {
  mlVector3D position;
  mlVector3D forward;
};

// The race's cars for the wet road's reflection: 22 of them on the sectors
// ahead of the camera, in the demo's teams.
class TrackFrameCars : public gxReflectionOfCarsInputs {
 public:
  static const int c_count = 22;
  int GetCarCount() const override { return c_count; }
  zorString GetTeamName(int car) const override {
    static const char* const c_teams[] = {"Auravel", "Brennan", "Corvine", "Dalmark", "Esker", "Falcourt"};
    return zorString(c_teams[car % 6]);
  }
  bool GetCarTransform(int car, mlTransform* t) const override {
    if (car >= int(places.size())) return false;
    *t = mlTransform(mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f), places[size_t(car)], 1.0f);
    return true;
  }
  std::vector<mlVector3D> places;
};

// Level: nodes a sector, their radius, distance off the centre line.
struct TrackFrameLevel {
  int perSector;
  float radius;
  float offset;
};
const TrackFrameLevel c_trackFrameLevels[6] = {
    {1, 30.0f, 45.0f}, {2, 8.0f, 16.0f}, {3, 4.0f, 13.0f}, {3, 1.5f, 8.0f}, {3, 3.0f, 20.0f}, {2, 0.8f, 9.0f},
};
const float c_trackFrameDistances[6] = {1500.0f, 700.0f, 350.0f, 180.0f, 90.0f, 40.0f};

void TrackFrameRing(reTrackSectorManager& sectors) {
  const int n = 451;
  const float r0 = 700.0f, r1 = 712.0f;
  for (int i = 0; i < n; ++i) {
    const float a0 = 6.2831853f * float(i) / float(n), a1 = 6.2831853f * float(i + 1) / float(n);
    reTrackSector* s = new reTrackSector;
    s->m_vertices[0] = mlVector2D(r1 * std::cos(a0), r1 * std::sin(a0));
    s->m_vertices[1] = mlVector2D(r1 * std::cos(a1), r1 * std::sin(a1));
    s->m_vertices[2] = mlVector2D(r0 * std::cos(a1), r0 * std::sin(a1));
    s->m_vertices[3] = mlVector2D(r0 * std::cos(a0), r0 * std::sin(a0));
    s->CalculateNormals();
    sectors.AddTrackSector(s);
  }
}

// RSM's circuit scene from the disc, with node classes and a console device
// to read its meshes; null without one.
qlSceneNode* TrackFrameDiscScene() {
  bqFile f;
  if (!f.Open("TracksP/RSM/CIRCUIT.QBIN", "rb")) return nullptr;
  std::string bytes(size_t(f.Size()), '\0');
  if (f.Read(&bytes[0], 1, int(bytes.size())) != int(bytes.size())) return nullptr;
  zorMemoryManager_Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  new qlRenderDevice_PlayStation2;  // kept for the program's life
  bool binary = false;
  qlSceneNode* scene = qlSceneFileRead(bytes, &binary);
  if (!scene) return nullptr;
  // The tree volumes the cull tests, as the load's optimisation makes them.
  qlSceneOptimiser::OptimiseTree(scene, qlSceneOptimiserFlag_UpdateBoundingVolumeTree |
                                            qlSceneOptimiserFlag_RebuildBoundingVolumeTree);
  // One switcher holds the special subtrees where the cull reaches them.
  qlTextureGroupSwitcher* switcher = new qlTextureGroupSwitcher(false);
  switcher->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  while (qlSceneNode* c = scene->GetFirstChild()) c->SetParent(switcher, c_qlSceneNodeInsertTail);
  switcher->SetParent(scene, c_qlSceneNodeInsertHead);
  return scene;
}

struct TrackFrameScene {
  reTrackSectorManager sectors;
  gxTrackModel* model = nullptr;
  std::vector<TrackFrameCamera> cameras;
  std::vector<const qlStaticSceneNodeGroup*> groups;
  bool fromDisc = false;
  bool realScene = false;
  int nodes = 0;
  // The road passes and the reflection scene, with the disc's scene only.
  gxTrackShaderManager* roads = nullptr;
  gxReflectionOfCars* reflection = nullptr;
  TrackFrameCars cars;
  int reflected = 0;  // mirrored cars the last view submitted

  // Over the sector's middle at 1.5 m, looking along it.
  static TrackFrameCamera CameraOver(const reTrackSector& s) {
    const mlVector2D entry = (s.m_vertices[3] + s.m_vertices[0]) * 0.5f;
    const mlVector2D exit = (s.m_vertices[1] + s.m_vertices[2]) * 0.5f;
    mlVector2D f = exit - entry;
    const float len = std::sqrt(f.x * f.x + f.y * f.y);
    f = len > 0.0f ? f * (1.0f / len) : mlVector2D(1.0f, 0.0f);
    const mlVector2D centre = (entry + exit) * 0.5f;
    const float ground = 0.25f * (s.m_heights[0] + s.m_heights[1] + s.m_heights[2] + s.m_heights[3]);
    return TrackFrameCamera{mlVector3D(centre.x, centre.y, ground + 1.5f), mlVector3D(f.x, f.y, 0.0f)};
  }

  // RSM's size without its scene: nodes along the lap, stands every 50th
  // sector, databases from the generator.
  void BuildStandIn(qlSceneNode* circuit, double* seconds, int* standCount) {
    qlSceneNode* trees[6];
    for (int level = 0; level < 6; ++level) {
      char text[32];
      std::snprintf(text, sizeof text, "L%d", level);
      qlSceneNode* l = new qlSceneNode;
      l->SetName(text);
      l->SetParent(circuit, c_qlSceneNodeInsertTail);
      std::snprintf(text, sizeof text, "L%d_StaticTree", level);
      trees[level] = new qlSceneNode;
      trees[level]->SetName(text);
      trees[level]->SetParent(l, c_qlSceneNodeInsertTail);
    }
    std::vector<reOcclusionBox> stands;
    const int count = sectors.SectorCount();
    for (int i = 0; i < count; ++i) {
      const reTrackSector* s = sectors.GetSector(i);
      const mlVector2D entry = (s->m_vertices[3] + s->m_vertices[0]) * 0.5f;
      const mlVector2D exit = (s->m_vertices[1] + s->m_vertices[2]) * 0.5f;
      mlVector2D f = exit - entry;
      const float len = std::sqrt(f.x * f.x + f.y * f.y);
      f = len > 0.0f ? f * (1.0f / len) : mlVector2D(1.0f, 0.0f);
      const mlVector2D left(-f.y, f.x);
      const mlVector2D centre = (entry + exit) * 0.5f;
      const float ground = 0.25f * (s->m_heights[0] + s->m_heights[1] + s->m_heights[2] + s->m_heights[3]);
      cameras.push_back(CameraOver(*s));
      for (int level = 0; level < 6; ++level) {
        const TrackFrameLevel& L = c_trackFrameLevels[level];
        for (int k = 0; k < L.perSector; ++k) {
          const float side = (k % 2 ? -1.0f : 1.0f) * L.offset * (1.0f + 0.15f * float(k / 2));
          const mlVector2D at = centre + left * side;
          qlSceneNode* n = new qlSceneNode;
          n->SetAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
          const qlBoundingVolume v(mlVector3D(at.x, at.y, ground + L.radius * 0.5f), L.radius);
          n->SetBoundingVolume(v);
          n->SetBoundingVolumeTree(v);
          n->SetParent(trees[level], c_qlSceneNodeInsertTail);
          ++nodes;
        }
      }
      // A grandstand of 120 m beside every 50th sector, pit building at 0.
      if (i % 50 == 0) {
        reOcclusionBox b;
        const mlVector2D base = centre + left * 25.0f;
        const mlVector2D half = f * 60.0f, deep = left * 12.0f;
        b.corners[0] = base - half;
        b.corners[1] = base + half;
        b.corners[2] = base + half + deep;
        b.corners[3] = base - half + deep;
        b.top = ground + 18.0f;
        stands.push_back(b);
      }
    }
    std::vector<reOcclusionSubtree> subtrees;
    for (qlSceneNode* t : trees) subtrees.push_back(reOcclusionSubtreeOf(*t));
    reTrackOcclusionSettings settings;
    settings.farClipDistance = c_trackFrameDistances[0];
    const auto start = std::chrono::steady_clock::now();
    *standCount = int(stands.size());
    reTrackOcclusionGenerated g = reGenerateTrackOcclusion(reOcclusionSectorsOf(sectors), stands, subtrees, settings);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g.master->SetParent(circuit, c_qlSceneNodeInsertTail);
    for (int level = 0; level < 6; ++level) g.databases[size_t(level)]->SetParent(trees[level], c_qlSceneNodeInsertTail);
  }

  void Build() {
    const char* env = std::getenv("Z8_DATA_ROOT");
    std::string root = env && *env ? env : "build/disc";
    std::string name = "bench_track_frame";
    char option[] = "--data-root";
    char* args[] = {&name[0], option, &root[0]};
    const char* rest[1];
    int restCount = 0;
    bqZipArchive* archive = nullptr;
    if (hostOptionsParse(3, args, rest, 1, &restCount) == HOST_OPTIONS_OK) archive = z8OpenDataDisc();
    if (archive) sectors.Startup("Tracks/RSM", nullptr);
    fromDisc = sectors.SectorCount() > 0;
    if (!fromDisc) TrackFrameRing(sectors);

    qlSceneNodeFactory::Startup();
    qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull = true;
    model = new gxTrackModel;
    qlSceneNode* circuit = archive && fromDisc ? TrackFrameDiscScene() : nullptr;
    realScene = circuit != nullptr;
    if (realScene) {
      // The cars' mirror images from the disc's shadow model and team colours.
      reModelArchive::s_instance = new gxModelArchivePS2;  // kept for the program's life
      gxReflectionOfCarsInputs::s_installed = &cars;
      reflection = new gxReflectionOfCars;
      reflection->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    }
    delete archive;
    double seconds = 0.0;
    int standCount = 0;
    if (realScene) {
      circuit->SetParent(model, c_qlSceneNodeInsertTail);
      for (const qlSceneNode* n = circuit; n; n = qlSceneUtil::GetNextInTreeTraversal(circuit, n)) ++nodes;
      for (int i = 0; i < sectors.SectorCount(); ++i) cameras.push_back(CameraOver(*sectors.GetSector(i)));
    } else {
      circuit = new qlSceneNode;
      circuit->SetName("Circuit");
      circuit->SetParent(model, c_qlSceneNodeInsertTail);
      BuildStandIn(circuit, &seconds, &standCount);
    }
    model->PrepareCullNodes(circuit);
    if (realScene) roads = new gxTrackShaderManager(circuit, qlColor(1.0f, 1.0f, 1.0f, 1.0f), false);
    for (int level = 0; level < 6; ++level) {
      const float d = c_trackFrameDistances[level];
      model->SetClipDistanceRatio(level, d, d);
    }
    for (const qlSceneNode* n = model; n; n = qlSceneUtil::GetNextInTreeTraversal(model, n))
      if (const qlStaticSceneNodeGroup* sg = dynamic_cast<const qlStaticSceneNodeGroup*>(n)) groups.push_back(sg);
    model->GetOcclusionManager().SetMode(reTrackOcclusionMode_On);
    model->GetOcclusionManager().Load();
    std::printf("track_frame: %d sectors (%s), %d scenery nodes, %d grandstands, %d node-sector pairs hidden; "
                "%d static groups; generator %.2f s; road passes %s, %d reflected cars\n",
                sectors.SectorCount(), realScene ? "RSM's scene from the disc" : fromDisc ? "RSM's sectors, stand-in scenery" : "stand-in ring", nodes, standCount,
                model->GetOcclusionManager().GetOccludedNodeTotal(), int(groups.size()), seconds,
                roads ? (roads->IsSpecularEnabled() ? "dry highlight" : "plain") : "none",
                reflection ? reflection->GetCarCount() : 0);
  }
};

TrackFrameScene& Scene() {
  static TrackFrameScene* s = nullptr;
  if (!s) {
    qlPerformanceManager::Startup();
    s = new TrackFrameScene;
    s->Build();
  }
  return *s;
}

// One view: the observer report, the track's cull, the road's passes and
// the reflection scene.
int TrackFrameView(TrackFrameScene& scene, qlSceneDisplay& display, qlViewport& viewport, const TrackFrameCamera& c,
                   size_t at) {
  qlCamera& camera = *display.GetCamera();
  scene.model->GetOcclusionManager().UpdateObserverLocation(c.position);
  bmCountingList lists[16];
  qlDisplayList* slots[16];
  for (int i = 0; i < 16; ++i) slots[i] = &lists[i];
  qlSceneTraversalInfo info(slots, 16, viewport, 0u, 0u, camera);
  info.PushMatrix();
  // World to the device's camera space: x right, y up, z forward.
  const mlVector3D f = c.forward, r(f.y, -f.x, 0.0f), u(0.0f, 0.0f, 1.0f);
  mlMatrix3x4& m = info.CurrentMatrix();
  m.row[0] = mlVector3D(r.x, u.x, f.x);
  m.row[1] = mlVector3D(r.y, u.y, f.y);
  m.row[2] = mlVector3D(r.z, u.z, f.z);
  m.SetTranslation(mlVector3D(-(c.position * r), -(c.position * u), -(c.position * f)));
  qlSceneTraversalInfo::SetTraversalInfo(info);
  qlCullTraversalInternal::g_allInView = 0;
  scene.model->Cull();
  int kept = 0;
  for (const qlStaticSceneNodeGroup* g : scene.groups) kept += g->GetOutputCount();
  if (scene.roads) {
    camera.SetPosition(c.position);
    reRenderingInfo rendering(&display, nullptr, 0, 1, 0, false);
    scene.roads->Update();
    if (qlSceneNodeRenderBehaviour* road = scene.roads->GetRoad()->GetRenderBehaviour()) road->PreRender();
  }
  if (scene.reflection) {
    // The field strung out over the sectors ahead.
    const size_t n = scene.cameras.size();
    scene.cars.places.resize(TrackFrameCars::c_count);
    for (int i = 0; i < TrackFrameCars::c_count; ++i) {
      const TrackFrameCamera& ahead = scene.cameras[(at + 2 + size_t(i)) % n];
      scene.cars.places[size_t(i)] = ahead.position - mlVector3D(0.0f, 0.0f, 1.5f);
    }
    scene.reflection->Update();
    int before = 0, after = 0;
    for (const bmCountingList& l : lists) before += l.count;
    scene.reflection->Cull();
    for (const bmCountingList& l : lists) after += l.count;
    scene.reflected = after - before;
  }
  qlSceneTraversalInfo::s_current_traversal_info = nullptr;
  return kept;
}

double TrackFrameThreadMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

struct TrackFrameViewSetup {
  qlScene world;
  qlCamera* camera = new qlCamera;  // the world's child
  qlSceneDisplay display;
  qlViewport viewport;
  TrackFrameViewSetup() {
    camera->SetParent(&world, c_qlSceneNodeInsertTail);
    camera->SetClipRange(0.5f, c_trackFrameDistances[0]);
    camera->SetFieldOfView(60.0f);
    viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
    display.SetCamera(camera);
    display.SetViewport(&viewport);
  }
  ~TrackFrameViewSetup() { display.SetViewport(nullptr); }
};

void BM_TrackFrame_Lap(benchmark::State& state) {
  TrackFrameScene& scene = Scene();
  TrackFrameViewSetup view;
  size_t k = 0;
  int kept = 0;
  for (auto _ : state) {
    kept = TrackFrameView(scene, view.display, view.viewport, scene.cameras[k], k);
    k = (k + 1) % scene.cameras.size();
    benchmark::DoNotOptimize(kept);
  }
  // The worst camera of the lap, each timed over repeated frames.
  double worst = 0.0, worstWall = 0.0;
  size_t worstAt = 0;
  int worstKept = 0;
  const size_t n = scene.cameras.size();
  for (size_t i = 0; i < n; ++i) {
    const int reps = 20;
    TrackFrameView(scene, view.display, view.viewport, scene.cameras[(i + 1) % n], (i + 1) % n);  // sector change first
    int keptHere = 0;
    const double c0 = TrackFrameThreadMicros();
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) keptHere = TrackFrameView(scene, view.display, view.viewport, scene.cameras[i], i);
    const double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / reps;
    const double us = (TrackFrameThreadMicros() - c0) / reps;
    worstWall = std::max(worstWall, wall);
    if (us > worst) {
      worst = us;
      worstAt = i;
      worstKept = keptHere;
    }
  }
  state.counters["worst_us"] = worst;
  state.counters["worst_wall_us"] = worstWall;
  state.counters["worst_sector"] = double(worstAt);
  state.counters["worst_kept"] = double(worstKept);
  state.counters["kept"] = double(kept);
  state.counters["reflected"] = double(scene.reflected);
}
BENCHMARK(BM_TrackFrame_Lap)->Unit(benchmark::kMicrosecond);

// The same lap with occlusion off: what the databases save.
void BM_TrackFrame_LapNoOcclusion(benchmark::State& state) {
  TrackFrameScene& scene = Scene();
  reTrackOcclusionManager& occlusion = scene.model->GetOcclusionManager();
  occlusion.SetMode(reTrackOcclusionMode_Off);
  TrackFrameViewSetup view;
  size_t k = 0;
  int kept = 0;
  for (auto _ : state) {
    kept = TrackFrameView(scene, view.display, view.viewport, scene.cameras[k], k);
    k = (k + 1) % scene.cameras.size();
    benchmark::DoNotOptimize(kept);
  }
  state.counters["kept"] = double(kept);
  occlusion.SetMode(reTrackOcclusionMode_On);
}
BENCHMARK(BM_TrackFrame_LapNoOcclusion)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
