// One game view's cull of the race scene through the scene switcher into the
// race display-list manager's slots: 22 cars (each behind its motion
// interpolator, 12 parts) under "Cars" and a 2,000-node track stand-in
// under "TrackCullProfile". The lists' drawing and the car reflection map
// are not in this figure.
#include <benchmark/benchmark.h>

#include <cmath>

#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_BoundingVolume.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_MotionInterpolator.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_SceneResourceCounter.h"
#include "racerender/RE_SceneSwitcher.h"

namespace {

constexpr int c_cars = 22, c_parts = 12, c_trackNodes = 2000;

qlSceneNode* BenchNode(qlSceneNode* parent, const mlVector3D& at, float radius) {
  qlSceneNode* n = new qlSceneNode;
  n->SetAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  n->SetBoundingVolume(qlBoundingVolume(at, radius));
  n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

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
  for (int c = 0; c < c_cars; ++c) {
    qlSceneNode* car = BenchNode(cars, mlVector3D(0, 0, 0), 3.0f);
    car->SetPosition(mlVector3D(float(c % 2) * 4.0f - 2.0f, -1.0f, 10.0f + 8.0f * float(c / 2)));
    for (int p = 0; p < c_parts; ++p) BenchNode(car, mlVector3D(0, 0, float(p) * 0.3f), 1.0f);
    new reSceneNodeMotionInterpolator(car);
    reAddToOpaqueCarsList(*car);
  }

  lists.BeginFrame(display, 0x5F8, nullptr);
  qlDisplayList* slots[16];
  for (int i = 0; i < 16; ++i) slots[i] = display.GetDisplayList(i);
  qlSceneTraversalInfo info(slots, 16, viewport, 0u, 0u, *camera);
  info.PushMatrix();
  info.CurrentMatrix().SetIdentity();
  qlSceneTraversalInfo::SetTraversalInfo(info);
  int kept = 0;
  for (auto _ : state) {
    for (qlDisplayList* l : slots)
      if (l) l->Clear();
    qlCullTraversalInternal::g_allInView = 0;
    root->Cull();
    kept = slots[0]->GetNodeCount() + (slots[2] ? slots[2]->GetNodeCount() : 0);
    benchmark::DoNotOptimize(kept);
  }
  lists.EndFrame();
  state.counters["kept"] = double(kept);
  qlSceneTraversalInfo::s_current_traversal_info = nullptr;
}
BENCHMARK(BM_RaceScene_Cull)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
