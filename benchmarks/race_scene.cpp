// One game view's cull of the race scene through the scene switcher into the
// race display-list manager's slots: 22 cars (each behind its motion
// interpolator, 12 parts) under "Cars" and a 2,000-node track stand-in
// under "TrackCullProfile" (BM_RaceScene_Cull, no drawing). Then the whole
// view on the console device (BM_RaceScene_View): the disc's 22 test cars in
// the fast-cars list, the stand-in, the lists drawn into the frame's DMA and
// the player car's reflection map (none, cheap, or full over 40 of the
// stand-in's nodes); the frame around it (BeginFrame, EndFrame, the GS) is not timed.
// Reads the built disc (Z8_DATA_ROOT, default build/disc).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/race_graphics.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/RE_CarReflectionMap.h"
#include "racerender/RE_DisplayList_FastCars.h"
#include "racerender/RE_SceneDisplay.h"
#include "racerender/RE_TextureRenderSurface.h"

#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_BoundingVolume.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_MotionInterpolator.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_SceneResourceCounter.h"
#include "racerender/RE_SceneSwitcher.h"

namespace {

constexpr int c_cars = 22, c_parts = 12, c_trackNodes = 2000;

// The sphere's centre is given in at and the node's own position is left alone, so a track piece
// is placed by its bounds only. A car passes a zero centre and is then moved with SetPosition.
qlSceneNode* BenchNode(qlSceneNode* parent, const mlVector3D& at, float radius) {
  qlSceneNode* n = new qlSceneNode;
  n->SetAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  n->SetBoundingVolume(qlBoundingVolume(at, radius));
  n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

// The scene, the lists and the traversal info are built once. The timed loop holds only the
// clearing of the slots, the cull from the scene switcher down and the count of what was kept.
void BM_RaceScene_Cull(benchmark::State& state) {
  qlPerformanceManager::Startup();
  qlScene scene;
  qlCamera* camera = new qlCamera;
  camera->SetParent(&scene, c_qlSceneNodeInsertTail);
  camera->SetClipRange(0.5f, 1000.0f);
  camera->SetFieldOfView(70.0f);
  qlViewport viewport;
  viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
  qlSceneDisplay display;
  display.SetCamera(camera);
  display.SetViewport(&viewport);
  reDisplayListManager lists(0xfff, false);

  reSceneSwitcher* root = new reSceneSwitcher;
  root->SetParent(&scene, c_qlSceneNodeInsertTail);
  qlSceneNode* cars = new reSceneResourceCounter;
  cars->SetName("Cars");
  root->AttachSceneNode(cars, reSceneSwitcher::NodeType_Cars, c_qlSceneNodeInsertTail);
  qlSceneNode* track = new reCullProfileNode;
  track->SetName("TrackCullProfile");
  track->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  root->AttachSceneNode(track, reSceneSwitcher::NodeType_Track, c_qlSceneNodeInsertTail);
  // The grid down the camera's view, the track's pieces along a long strip.
  for (int i = 0; i < c_trackNodes; ++i)
    BenchNode(track, mlVector3D(float(i % 20) * 6.0f - 60.0f, -2.0f, 5.0f + float(i / 20) * 8.0f), 5.0f);
  // The cars stand two abreast, 4 m apart, with 8 m between rows. Car 21 has c % 2 = 1 and c / 2 =
  // 10, which puts it at x = 2 and z = 10 + 80 = 90.
  for (int c = 0; c < c_cars; ++c) {
    qlSceneNode* car = BenchNode(cars, mlVector3D(0, 0, 0), 3.0f);
    car->SetPosition(mlVector3D(float(c % 2) * 4.0f - 2.0f, -1.0f, 10.0f + 8.0f * float(c / 2)));
    for (int p = 0; p < c_parts; ++p) BenchNode(car, mlVector3D(0, 0, float(p) * 0.3f), 1.0f);
    new reSceneNodeMotionInterpolator(car);
    reAddToOpaqueCarsList(*car);
  }

  // This call is the only place where the manager meets the display, so the slots have to be
  // fetched from the display after it.
  lists.BeginFrame(display, 0x5F8, nullptr);
  qlDisplayList* slots[16];
  for (int i = 0; i < 16; ++i) slots[i] = display.GetDisplayList(i);
  // The traversal info takes the slots, the viewport and the camera, and needs an identity matrix
  // on its stack before it is made current, as the cull starts at the root with no parent
  // transform.
  qlSceneTraversalInfo info(slots, 16, viewport, 0u, 0u, *camera);
  info.PushMatrix();
  info.CurrentMatrix().SetIdentity();
  qlSceneTraversalInfo::SetTraversalInfo(info);
  int kept = 0;
  for (auto _ : state) {
    // A slot may be null, hence the test. Without the clearing, the nodes of one pass would still
    // be in the lists during the next and kept would grow with the iteration count.
    for (qlDisplayList* l : slots)
      if (l) l->Clear();
    // This is global state of the cull, put back to 0 so that no pass starts with a value left by
    // an earlier one.
    qlCullTraversalInternal::g_allInView = 0;
    root->Cull();
    // Only slots 0 and 2 are counted, and slot 2 may be absent. The counter reported after the
    // loop is that of the last pass.
    kept = slots[0]->GetNodeCount() + (slots[2] ? slots[2]->GetNodeCount() : 0);
    benchmark::DoNotOptimize(kept);
  }
  lists.EndFrame();
  state.counters["kept"] = double(kept);
  // info is a local of this function, so the static pointer must not outlast it.
  qlSceneTraversalInfo::s_current_traversal_info = nullptr;
}
BENCHMARK(BM_RaceScene_Cull)->Unit(benchmark::kMicrosecond);

// The lighting hook takes no argument, so the scene reaches it through this pointer. It must be
// set before a reflection map asks for the lighting, because BenchLighting follows it without a
// null test.
qlScene* s_benchScene = nullptr;
const qlSceneLighting* BenchLighting() { return &s_benchScene->GetEnvironment()->GetLighting(); }

void BM_RaceScene_View(benchmark::State& state) {
  // Declared outside the inner block so that it is destroyed last: the scene, the lists and the
  // models are gone before its destructor deletes the shader groups and shuts the system down.
  benchRaceGraphics gfx;
  if (!gfx.Open("bench_race_scene", 1024 * 1024)) {
    state.SkipWithError("no built disc (Z8_DATA_ROOT)");
    return;
  }
  qlPerformanceManager::Startup();
  qlRenderDevice_PlayStation2* device = gfx.device;
  {
    qlCamera* camera = nullptr;
    qlScene* scene = benchRaceGraphics::MakeScene(&camera);
    s_benchScene = scene;
    reDisplayListManager* lists = new reDisplayListManager(0xfff, false);
    reSceneSwitcher* root = new reSceneSwitcher;
    root->SetParent(scene, c_qlSceneNodeInsertTail);
    qlSceneNode* carsNode = new reSceneResourceCounter;
    carsNode->SetName("Cars");
    root->AttachSceneNode(carsNode, reSceneSwitcher::NodeType_Cars, c_qlSceneNodeInsertTail);
    qlSceneNode* track = new reCullProfileNode;
    track->SetName("TrackCullProfile");
    track->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    root->AttachSceneNode(track, reSceneSwitcher::NodeType_Track, c_qlSceneNodeInsertTail);
    std::vector<qlSceneNode*> reflectionSet;
    for (int i = 0; i < c_trackNodes; ++i) {
      // Here the strip runs away along -X, the way the grid does, not along Z as in the cull
      // benchmark. Node 1999 is in row 99, column 19, so its centre is (-797, 54, -2).
      qlSceneNode* n = BenchNode(track, mlVector3D(-5.0f - float(i / 20) * 8.0f, float(i % 20) * 6.0f - 60.0f, -2.0f), 5.0f);
      // Every fiftieth node gives 2000 / 50 = 40 of them. They fall in columns 0 and 10 by turns,
      // so the set reaches down the whole strip.
      if (i % 50 == 0) reflectionSet.push_back(n);
    }
    gxModelArchive* models = new gxModelArchive;
    bool loaded = true;
    for (int i = 0; i < c_cars && loaded; ++i) {
      // A null return leaves nothing to free here, as LoadGridCar deletes its own switcher on
      // failure. Cars loaded before it hang under carsNode.
      reLODSwitcher* s = benchRaceGraphics::LoadGridCar(i, carsNode);
      loaded = s != nullptr;
      if (!loaded) break;
      new reSceneNodeMotionInterpolator(s);
      lists->RegisterTreeInDisplayList(*s, 9, nullptr, nullptr);
    }
    // Saved before the branch, so that the one restore below serves both the failed and the drawn
    // path.
    const reCarReflectionMapHooks savedHooks = g_reCarReflectionMapHooks;
    g_reCarReflectionMapHooks.getSceneLighting = &BenchLighting;
    if (!loaded) {
      state.SkipWithError("no test car on the disc");
    } else {
      // Called once, after all the cars have registered and before the first frame begins.
      lists->FinaliseDisplayLists();
      qlViewport viewport;
      viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
      qlSceneDisplay display;
      display.SetViewport(&viewport);
      display.SetCamera(camera);
      // The user partition is current only while the render surface is constructed. The device
      // gets its former partition back before anything else is made.
      qlVideoMemoryPartition* savedPartition = device->GetVideoPartition();
      device->SetVideoPartition(g_videoMemoryUserPartition);
      reTextureRenderSurface target("CarReflection", 128, 32, nullptr);
      device->SetVideoPartition(savedPartition);
      gxCarReflectionMap* map = new gxCarReflectionMap(&target);
      map->SetWorldScene(scene);
      // The map's display is given the vector's address. The vector belongs to the enclosing block
      // and so outlives the map.
      map->GetSceneDisplay()->SetNodeList(&reflectionSet);
      const bool savedCheap = gxCarReflectionMap::s_cheapMode;
      // Only argument 1 turns cheap mode on. Arguments 0 and 2 both leave it off and differ in
      // whether the loop hands the map to the lists. The mode is static, so it is put back
      // afterwards for the next run.
      gxCarReflectionMap::SetCheapMode(state.range(0) == 1);
      int fast = 0;
      // Each timed pass must start inside an open device frame. This call opens the first, the
      // paused part of the loop closes one and opens the next, and the EndFrame after the loop
      // closes the last.
      device->BeginFrame();
      for (auto _ : state) {
        lists->BeginFrame(display, 0x5F8, nullptr);
        // The map is handed over again in every frame, after the lists have begun it and before
        // the display renders.
        if (state.range(0) > 0) lists->SetCarReflectionMap(map);
        display.Render();
        lists->EndFrame();
        state.PauseTiming();
        fast = lists->GetFastCarsList()->GetShaderContext()->GetUsedCount();
        device->EndFrame();
        lists->EndDeviceFrame();
        device->BeginFrame();
        state.ResumeTiming();
      }
      device->EndFrame();
      state.counters["contexts"] = double(fast);
      gxCarReflectionMap::SetCheapMode(savedCheap);
      // The map holds a surface that is local to this branch, so it is deleted before that surface
      // goes out of scope.
      delete map;
    }
    // The hooks go back before the scene is deleted, so that BenchLighting is no longer installed
    // once its scene is gone.
    g_reCarReflectionMapHooks = savedHooks;
    delete scene;
    s_benchScene = nullptr;
    delete lists;
    delete models;
  }
}
// 0: no reflection map, 1: the map in cheap mode, 2: in full mode.
BENCHMARK(BM_RaceScene_View)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
