// The moving scenery's share of a race frame at its worst: 360 crowd flags
// stepped and culled through their quadtree (half of them in view, a
// display list taking the drawn ones), four signs in flight under gravity
// with the rest standing, the blimp and the helicopter over a camera. Only
// those calls are timed; drawing the flags' meshes is the device's.
#include <benchmark/benchmark.h>

#include <vector>

#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "environment/GX_Crowd.h"
#include "environment/GX_CrowdFlags.h"
#include "environment/PH_Collidable.h"
#include "environment/RE_EnvironmentAnimation.h"
#include "foundation/ML_Random.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_Viewport.h"
#include "view/RE_CameraModeHelicopter.h"

namespace {

// Counts the nodes handed over and keeps none, so the cull's own work is timed without list
// storage. The count only grows until Clear, which has to run before each cull for n to mean one
// frame.
class BenchList : public qlDisplayList {
 public:
  void Clear() override { n = 0; }
  void Add(qlSceneNode&, const mlMatrix3x4&, uint32_t) override { ++n; }
  void Render() override {}
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return n; }
  int n = 0;
};

// Flies along x a metre a frame, following a car.
class BenchCamera : public reCameraModeHelicopter {
 public:
  void doUpdate(float) override { SetPosition(GetPosition() + mlVector3D(1.0f, 0.0f, 0.0f)); }
  // No reCar lies behind this pointer, which is the camera's own address; it can be tested against
  // null but must not be read as a car.
  reCar* GetSubjectCar() override { return reinterpret_cast<reCar*>(this); }
};

// A null parent leaves the new node as a root. Only the root is deleted explicitly, at the end of
// the benchmark.
qlSceneNode* BenchNode(const char* name, qlSceneNode* parent, const mlVector3D& at = mlVector3D()) {
  qlSceneNode* n = new qlSceneNode;
  n->SetName(name);
  n->SetPosition(at);
  if (parent) n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

void BM_EnvironmentAnimationFrame_WorstCase(benchmark::State& state) {
  mlRandom random;
  plCollisionManager::Startup(64, 128, 256, 8);
  plCollisionManager::CreateMaterial(zorString("CollidableEffect"))->SetTypeAttributes(0x10);
  plCollisionMaterial* car = plCollisionManager::CreateMaterial(zorString("PlayerRaceCar"));
  car->SetTypeAttributes(0x2);
  {
    qlSceneNode* track = BenchNode("Circuit", nullptr);
    qlSceneNode* animation = BenchNode("Animation", track);
    BenchNode("Blimp", animation);
    qlSceneNode* heli = BenchNode("helicopter", animation);
    BenchNode("rotor1", heli);
    BenchNode("rotor2", heli);
    qlSceneNode* objects = BenchNode("CollisionObjects", animation);
    // Odd numbers become FOAM_B and even ones COLSIGN_B, thirty units apart at height 12, so node
    // 3 is a FOAM_B at x = 90.
    for (int i = 0; i < 20; ++i) BenchNode(i % 2 ? "FOAM_B" : "COLSIGN_B", objects, mlVector3D(float(i * 30), 12.0f, 0.0f));
    reEnvironmentAnimationManager animations(*track, 1.0f / 50.0f);
    BenchCamera camera;
    animations.GetHelicopter()->SetCameraToFollow(&camera);
    phDestructableSignManager::Startup(track);
    phDestructableSignManager& signs = *phDestructableSignManager::s_instance;

    // A stand's worth of crowd points in front of the camera and behind it.
    std::vector<mlVector3D> at;
    // Thirty columns six units apart by four rows two units apart, with odd points at z = 60 and
    // even ones at z = -60. Point 31 is column 1 of row 1 and lands at (-84, 2, 60).
    for (int i = 0; i < 120; ++i) at.push_back(mlVector3D(float(i % 30) * 6.0f - 90.0f, float(i / 30) * 2.0f, i % 2 ? 60.0f : -60.0f));
    reCrowdPoints points(zorString("/nonexistent"));
    points.SetPoints(at);
    gxCrowdFlagManager flags(zorString("/nonexistent"));
    gxFlickAnimationPrototype* book = new gxFlickAnimationPrototype;
    for (int i = 0; i < 24; ++i) book->AddFrame(new qlSceneNode);
    book->SetBoundingVolumeTree(qlBoundingVolume(mlVector3D(0.7f, 0.0f, 0.5f), 1.0f));
    flags.SetPrototype(book);
    flags.PlaceFlags(&points);

    BenchList list;
    qlDisplayList* lists[1] = {&list};
    qlCamera view;
    qlViewport viewport;
    qlSceneTraversalInfo info(lists, 1, viewport, 0u, 0u, view);
    info.PushMatrix();
    // With identity axes and no offset, flag positions are already in view space and their z is
    // the depth tested against near and far.
    info.CurrentMatrix() =
        mlMatrix3x4(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1), mlVector3D(0, 0, 0, 1));
    info.m_frustum.m_near = 1.0f;
    info.m_frustum.m_far = 1000.0f;
    // 0.7071 is both the sine and the cosine of 45 degrees, so each side plane leans 45 degrees
    // from the view axis.
    info.m_frustum.m_horizontalC = info.m_frustum.m_horizontalS = 0.70710677f;
    info.m_frustum.m_verticalC = info.m_frustum.m_verticalS = 0.70710677f;
    info.m_frustum.m_pixelSize = 0.0f;
    // The info is a local of this block, so the earlier pointer is put back after each cull and
    // the static is not left pointing at a dead object.
    qlSceneTraversalInfo* saved = qlSceneTraversalInfo::s_current_traversal_info;

    const float dt = 1.0f / 50.0f;
    // Leaves a sign that is still flying alone and restarts and hits the others, so each timed
    // step begins with the first four signs either in flight or freshly struck.
    auto knock = [&]() {
      for (int i = 0; i < 4; ++i) {
        phCollidableSign* s = signs.GetSign(i);
        if (s->GetState() == phCollidableSign::State_Flying) continue;
        s->Restart();
        s->GetEntity()->AddEvent(car, nullptr, s->GetRestPosition(), mlVector3D(1, 0, 0), mlVector3D(500, 0, 0),
                                 500.0f, 0.0f);
      }
    };
    knock();
    for (auto _ : state) {
      signs.Update(dt);
      animations.UpdateAll();
      flags.Update();
      qlSceneTraversalInfo::SetTraversalInfo(info);
      list.Clear();
      flags.Cull();
      qlSceneTraversalInfo::s_current_traversal_info = saved;
      benchmark::DoNotOptimize(list.n);
      state.PauseTiming();
      // The tick stays outside the timing and comes before the knock, so new hits reach
      // signs.Update before they meet another tick.
      plCollisionManager::Tick(dt);
      knock();
      state.ResumeTiming();
    }
    // The list is cleared every frame, so this reports the last frame's draws and not a sum over
    // the run.
    state.counters["flags_drawn"] = list.n;
    state.counters["flags"] = flags.GetVisibleCount();
    // The signs were started on this track, so they are shut down before it is deleted. The inner
    // block then ends the remaining locals before the collision manager goes down.
    phDestructableSignManager::Shutdown();
    delete track;
  }
  plCollisionManager::Shutdown();
}
BENCHMARK(BM_EnvironmentAnimationFrame_WorstCase)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
