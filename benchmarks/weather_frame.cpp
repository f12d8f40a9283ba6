// A race frame's weather and moving scenery at their worst, through the
// console device: full rain in two views (each view's streaks generated,
// handed to the rain node and drawn through the rain program's batches, and
// its lens drops, as many as the lens holds, aged and drawn), 22 cars strung
// out ahead of the camera on a wet road each drawing its rear-light glow,
// light trail and reflection found through the height map, 360 crowd flags
// stepped and culled through their quadtree (half in view), four signs in
// flight with the rest standing, the blimp and the helicopter over a camera.
// The device appends its lists on the headless GS; running them (host VU1
// and GS) and the collision step that moves the signs are left out.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <vector>

#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneDatabase.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "environment/GX_Crowd.h"
#include "environment/GX_CrowdFlags.h"
#include "environment/GX_WorldEnvironment.h"
#include "environment/PH_Collidable.h"
#include "environment/RE_CarRenderHooks.h"
#include "environment/RE_Corona.h"
#include "environment/RE_EnvironmentAnimation.h"
#include "environment/RE_Rain.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_System.h"
#include "graphics/scene/QL_Viewport.h"
#include "platform/ee/ee_kernel.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/gs/gs.h"
#include "view/RE_CameraModeHelicopter.h"

// Builds one scene of rain, lit cars and trackside objects, then times a frame of it repeatedly.
// Small local classes and one function answer what the effects ask through installed hooks: which
// rain view is current, how high the road is, where a car stands. The loop moves the cars by
// writing s_wfCars, which the light sets reach through WfGetCar. Rain, lights and scenery are
// stepped and drawn in turn, with frame swapping and collision work kept outside the timing. Hooks
// and global switches set on the way in are put back on the way out.
extern uint8_t g_reEnableBrakeLightCoronaReflection;

namespace {

// ------------------------------------------------------------ rain's views

class WfTwoViews : public gxRainViews {
 public:
  int GetViewCount() const override { return 2; }
  int GetCurrentView() const override { return current; }
  // The rectangle holds edges, not a size: view 0 spans y 0 to 224 and view 1 spans 224 to 448, so
  // the two halves meet without overlap.
  View GetView(int index) const override {
    View v;
    v.kind = Camera_Player;
    v.groupCamera = 2;
    v.subjectSpeed = 60.0f;
    v.viewport = qlDeviceRect(0.0f, index == 0 ? 0.0f : 224.0f, 640.0f, index == 0 ? 224.0f : 448.0f);
    return v;
  }
  // The loop sets this before it renders a view's streaks and drops, so that GetCurrentView agrees
  // with the camera being passed.
  int current = 0;
};

// ------------------------------------------------------------ wet road, cars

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
  // The ground is the plane z = 0, so a point's height is its own z: a query at z 1.2 answers 1.2.
  // Each query succeeds, and the caller's area hint comes back unchanged.
  bool GetHeightAboveGround(plHeightMapResult& r, const mlVector3D& p, int hint) override {
    r.m_height = p.z;
    r.m_normal = mlVector3D(0.0f, 0.0f, 1.0f);
    r.m_material = nullptr;
    r.m_surfaceType = 8;
    r.m_areaHint = hint;
    return true;
  }
};

constexpr int c_wfCars = 22;
// The address of an element serves as a car's handle, so the array must stay in place for as long
// as the light sets are in use.
mlVector3D s_wfCars[c_wfCars];

// The pointer is really the address of an s_wfCars element, cast when the light set was started.
// Reading through it on each call picks up the position the loop last wrote. The car is unrotated,
// and only the matrix is filled in.
bool WfGetCar(const reCarPhysics* car, reCarEffectsCar* out) {
  const mlVector3D* at = reinterpret_cast<const mlVector3D*>(car);
  out->matrix = mlMatrix3x4(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1), *at);
  return true;
}

// ------------------------------------------------------------ scenery

class WfList : public qlDisplayList {
 public:
  void Clear() override { n = 0; }
  // Counts a submission and keeps neither node nor matrix, so n is the number added since the last
  // Clear.
  void Add(qlSceneNode&, const mlMatrix3x4&, uint32_t) override { ++n; }
  void Render() override {}
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return n; }
  int n = 0;
};

// Flies along x a metre a frame, following a car.
class WfHelicopterCamera : public reCameraModeHelicopter {
 public:
  // The elapsed time is ignored: the distance flown depends on the number of calls, not on the
  // step.
  void doUpdate(float) override { SetPosition(GetPosition() + mlVector3D(1.0f, 0.0f, 0.0f)); }
  // The object is no reCar; its address gives a non-null subject to test or compare, not one whose
  // members may be read.
  reCar* GetSubjectCar() override { return reinterpret_cast<reCar*>(this); }
};

// A null parent leaves the node as a root for the caller to delete. Otherwise it goes in at the
// tail, so siblings keep the order of creation.
qlSceneNode* WfNode(const char* name, qlSceneNode* parent, const mlVector3D& at = mlVector3D()) {
  qlSceneNode* n = new qlSceneNode;
  n->SetName(name);
  n->SetPosition(at);
  if (parent) n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

// The effects live in an inner block so that its locals, such as the road, the scene and the
// archive, are destroyed before the collision manager and the library shut down.
void BM_WeatherFrame_WorstCase(benchmark::State& state) {
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  eeFieldClockStartup();
  zorMemoryManager_Startup();
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  device->SetDisplayMode(EncodeDisplayMode(4, 7, 0, 0));
  device->Startup();
  gsSetDrawing(false);  // the lists run, their pixels are not the frame's work
  reRegisterRainShader();
  mlRandom random;
  plCollisionManager::Startup(64, 128, 256, 8);
  plCollisionManager::CreateMaterial(zorString("CollidableEffect"))->SetTypeAttributes(0x10);
  // Kept in a variable because knock() names it as the material that strikes the signs.
  plCollisionMaterial* carMaterial = plCollisionManager::CreateMaterial(zorString("PlayerRaceCar"));
  carMaterial->SetTypeAttributes(0x2);
  {
    // Rain: two chase cameras driving into it at 60 units a second.
    WfTwoViews views;
    // The views object is a local of this block, so the global pointer is set before the rain
    // controller is made and cleared once the rain is deleted.
    gxRainViews::s_instance = &views;
    reRainNode* rainNode = new reRainNode;
    gxRainController* rain = new gxRainController;
    reRainStreaks::s_streakCount = rain->GetStreaksPerView();
    reRainStreaks::s_windVelocity = mlVector3D(3.0f, 4.0f, 0.0f);
    reRainStreaks::Update();
    reRainCamera cameras[2];
    for (int v = 0; v < 2; ++v) {
      cameras[v].position = mlVector3D(100.0f * float(v), 0.0f, 2.0f);
      // One frame's travel: 60 units a second at 50 frames a second is 1.2 units along x.
      cameras[v].previousPosition = cameras[v].position - mlVector3D(1.2f, 0.0f, 0.0f);
      // A unit vector tipped downwards, as 0.96 squared plus 0.28 squared is 1. The equal previous
      // direction means the camera moves without turning.
      cameras[v].forward = cameras[v].previousForward = mlVector3D(0.96f, 0.0f, -0.28f);
      cameras[v].framesSinceCut = 100;
    }

    // Brake lights: a train of cars ahead, weaving a little across the road.
    reCarRenderHooks::s_getCar = &WfGetCar;
    const bool savedView = reRenderingInfo::GetViewIDEnabled(0);
    reRenderingInfo::SetViewIDEnabled(0, true);
    const uint8_t savedReflection = g_reEnableBrakeLightCoronaReflection;
    g_reEnableBrakeLightCoronaReflection = 1;
    WfRoad road;
    plCollisionScene::RegisterDatabase(&road);
    WfWorld* world = new WfWorld;
    qlScene scene;
    qlCamera* camera = new qlCamera;
    camera->SetParent(&scene, c_qlSceneNodeInsertTail);
    camera->SetClipRange(1.0f, 1000.0f);
    camera->SetFieldOfView(70.0f);
    // Eight units behind the first car. The last stands at x = 21 * 12 = 252, 260 units away and
    // well inside the far distance of 1000.
    camera->SetPosition(mlVector3D(-8.0f, 0.0f, 1.2f));
    qlViewport viewport(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
    qlSceneDisplay display;
    display.SetCamera(camera);
    display.SetViewport(&viewport);
    // The rear light's type as the disc gives it (Z8_DATA_ROOT, else
    // build/disc); without a disc its definition is the zeroed one.
    const char* root = std::getenv("Z8_DATA_ROOT");
    // An empty variable counts as unset and also falls back to the default folder.
    pfSetDataRoot(root && *root ? root : "build/disc");
    g_zorUseFinalMedia = false;
    bqDirectory::ResetForTesting();
    bqDirectory::SetRoot(zorString("\\Z8_DEMO\\"));
    bqZipFileDirectory::GetDirectory().UseCurrentPath(true);
    // Opened after the directory root is set, because the name is relative. The pointer holds the
    // archive until the block ends, after the coronas have been deleted.
    std::unique_ptr<bqZipArchive> disc(new bqZipArchive(zorString("Z8Data.zip"), zorString()));
    if (!reCoronaManager::s_instance) reCoronaManager::CreateCoronaManager();
    std::vector<reCarCoronaSet*> lights;
    for (int i = 0; i < c_wfCars; ++i) {
      // Only x lasts, at 12 units a car; y is overwritten at the start of each frame's brake light
      // work.
      s_wfCars[i] = mlVector3D(12.0f * float(i), float(i % 3) - 1.0f, 0.0f);
      reCarCoronaSet* n = new reCarCoronaSet;
      n->ScanGeometryInfo(nullptr);
      n->Startup(reinterpret_cast<const reCarPhysics*>(&s_wfCars[i]));
      lights.push_back(n);
    }
    // Neither this nor the Optimise call below is handed the light sets, so both wait until all 22
    // have started.
    reGetBrakeLightController()->InitialiseLightTrails();
    qlSceneOptimiserInfo optimise;
    optimise.flags = 0x200;
    reCoronaManager::s_instance->Optimise(optimise);

    // Scenery: blimp, helicopter, twenty signs, a stand's worth of flags in
    // front of the camera and behind it.
    qlSceneNode* track = WfNode("Circuit", nullptr);
    qlSceneNode* animation = WfNode("Animation", track);
    WfNode("Blimp", animation);
    qlSceneNode* heli = WfNode("helicopter", animation);
    WfNode("rotor1", heli);
    WfNode("rotor2", heli);
    qlSceneNode* objects = WfNode("CollisionObjects", animation);
    // Ten signs of each name alternate from x = 0 to 570. At y = 12 they stand clear of the cars'
    // line.
    for (int i = 0; i < 20; ++i) WfNode(i % 2 ? "FOAM_B" : "COLSIGN_B", objects, mlVector3D(float(i * 30), 12.0f, 0.0f));
    reEnvironmentAnimationManager animations(*track, 1.0f / 50.0f);
    WfHelicopterCamera helicopterCamera;
    animations.GetHelicopter()->SetCameraToFollow(&helicopterCamera);
    phDestructableSignManager::Startup(track);
    phDestructableSignManager& signs = *phDestructableSignManager::s_instance;
    std::vector<mlVector3D> at;
    // Four rows of 30 points, 6 units apart in x and 2 in y, with odd points at z = 60 and even
    // ones at z = -60. Point 31 lands at x = -84, y = 2, z = 60.
    for (int i = 0; i < 120; ++i)
      at.push_back(mlVector3D(float(i % 30) * 6.0f - 90.0f, float(i / 30) * 2.0f, i % 2 ? 60.0f : -60.0f));
    // The points come from SetPoints and the animation from SetPrototype, not from files at these
    // paths.
    reCrowdPoints points(zorString("/nonexistent"));
    points.SetPoints(at);
    gxCrowdFlagManager flags(zorString("/nonexistent"));
    gxFlickAnimationPrototype* book = new gxFlickAnimationPrototype;
    for (int i = 0; i < 24; ++i) book->AddFrame(new qlSceneNode);
    // The frames are empty nodes with no extent of their own, so the volume for culling is given
    // by hand, before any flag is placed.
    book->SetBoundingVolumeTree(qlBoundingVolume(mlVector3D(0.7f, 0.0f, 0.5f), 1.0f));
    flags.SetPrototype(book);
    flags.PlaceFlags(&points);
    WfList list;
    qlDisplayList* lists[1] = {&list};
    qlCamera flagView;
    qlViewport flagViewport;
    qlSceneTraversalInfo traversal(lists, 1, flagViewport, 0u, 0u, flagView);
    traversal.PushMatrix();
    // With the identity here, world and camera space coincide, and the sign of a flag's z alone
    // puts it ahead or behind.
    traversal.CurrentMatrix() =
        mlMatrix3x4(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1), mlVector3D(0, 0, 0, 1));
    traversal.m_frustum.m_near = 1.0f;
    traversal.m_frustum.m_far = 1000.0f;
    // The cosine and sine of 45 degrees, so the sides open one unit across for each unit ahead: 60
    // units out, the edge lies 60 units from the axis.
    traversal.m_frustum.m_horizontalC = traversal.m_frustum.m_horizontalS = 0.70710677f;
    traversal.m_frustum.m_verticalC = traversal.m_frustum.m_verticalS = 0.70710677f;
    traversal.m_frustum.m_pixelSize = 0.0f;
    qlSceneTraversalInfo* savedTraversal = qlSceneTraversalInfo::s_current_traversal_info;
    const float dt = 1.0f / 50.0f;
    // Strikes the first four signs again once they have stopped flying. A sign still in flight is
    // skipped so that its flight is not cut short; the others are restarted before the hit is
    // reported at their rest position.
    const auto knock = [&]() {
      for (int i = 0; i < 4; ++i) {
        phCollidableSign* s = signs.GetSign(i);
        if (s->GetState() == phCollidableSign::State_Flying) continue;
        s->Restart();
        s->GetEntity()->AddEvent(carMaterial, nullptr, s->GetRestPosition(), mlVector3D(1, 0, 0),
                                 mlVector3D(500, 0, 0), 500.0f, 0.0f);
      }
    };
    knock();

    long streaks = 0, drops = 0, glows = 0, reflections = 0, flagsDrawn = 0, flying = 0;
    int frame = 0;
    // Each pass expects an open frame: it ends this one and begins the next while the timer is
    // paused, and the EndFrame after the loop closes the last.
    device->BeginFrame();
    for (auto _ : state) {
      // The rain, each view.
      reRainStreaks::Update();
      for (int v = 0; v < 2; ++v) {
        views.current = v;
        rain->GetStreaks(v)->Render(cameras[v]);
        rainNode->Render();
        // Read before the next view renders, since both views share the one rain node.
        streaks += rainNode->GetPatchCount();
        reRainDropsOnLens* lens = rain->GetDrops(v);
        lens->SetCameraStyle(1);
        // The setting is static and shared by both views, so it is put back to the maximum before
        // each Update; the total below adds its value after that Update.
        reRainDropsOnLens::s_adjustableParams.dropCount = reRainDropsOnLens::GetMaxNumDrops();
        lens->Update(cameras[v]);
        drops += reRainDropsOnLens::s_adjustableParams.dropCount;
        lens->Render(views.GetView(v).viewport);
      }
      // The brake lights.
      for (int i = 0; i < c_wfCars; ++i) s_wfCars[i].y = float((i + frame) % 3) * 0.2f - 0.2f;
      ++frame;
      for (reCarCoronaSet* n : lights) {
        n->Update();
        n->Render();
      }
      reCoronaManager::s_instance->Update();
      {
        // Not used by name: it is there for its lifetime, and the braces end that as soon as the
        // coronas are rendered.
        reRenderingInfo info(&display, &scene, 0, 5, 0, false);
        reCoronaManager::s_instance->Render();
      }
      for (reCarCoronaSet* n : lights) {
        glows += n->GetBrakeLightSet()->GetSpritesDrawn();
        reflections += n->GetBrakeLightSet()->GetReflectionsDrawn();
      }
      // The scenery.
      signs.Update(dt);
      animations.UpdateAll();
      flags.Update();
      // Cull takes no arguments and works from the current traversal, so the flags' own is
      // installed just for this call and the earlier one put back after it.
      qlSceneTraversalInfo::SetTraversalInfo(traversal);
      list.Clear();
      flags.Cull();
      qlSceneTraversalInfo::s_current_traversal_info = savedTraversal;
      flagsDrawn += list.n;
      state.PauseTiming();
      // Counted before the collision tick and the next knock, so the figure describes the signs as
      // the timed part left them.
      for (int i = 0; i < 4; ++i) flying += signs.GetSign(i)->GetState() == phCollidableSign::State_Flying;
      device->EndFrame();
      device->BeginFrame();
      plCollisionManager::Tick(dt);
      knock();
      state.ResumeTiming();
    }
    device->EndFrame();
    // The totals cover the whole run and are divided by the iterations: 88000 glows over 4000
    // frames would report 22. The visible flag count is a present value and is not divided.
    const auto perFrame = [](long n) { return benchmark::Counter(double(n), benchmark::Counter::kAvgIterations); };
    state.counters["streaks"] = perFrame(streaks);
    state.counters["drops"] = perFrame(drops);
    state.counters["glows"] = perFrame(glows);
    state.counters["reflections"] = perFrame(reflections);
    state.counters["flags"] = flags.GetVisibleCount();
    state.counters["flags_drawn"] = perFrame(flagsDrawn);
    state.counters["signs_flying"] = perFrame(flying);

    phDestructableSignManager::Shutdown();
    delete track;
    // The light sets go first, then the state blocks and the manager that served them.
    for (reCarCoronaSet* n : lights) delete n;
    reBrakeLightCoronaSet::DeleteStateBlocks();
    reCoronaManager::DeleteCoronaManager();
    delete world;
    // The road is a local object, so it must leave the collision scene's list before the block
    // ends.
    plCollisionScene::DeregisterDatabase(&road);
    reCarRenderHooks::s_getCar = nullptr;
    g_reEnableBrakeLightCoronaReflection = savedReflection;
    reRenderingInfo::SetViewIDEnabled(0, savedView);
    delete rain;
    delete rainNode;
    gxRainViews::s_instance = nullptr;
  }
  plCollisionManager::Shutdown();
  gsSetDrawing(true);
  qlSystem::Shutdown();
}
// One run of a fixed count: the effects' shader group outlives a second
// start of the library in the same process.
BENCHMARK(BM_WeatherFrame_WorstCase)->Iterations(4000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
