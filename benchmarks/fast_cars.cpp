// Twenty-two test cars (seven merged levels each, loaded from the built disc
// through the race's model archive with direct normals) drawn by the
// fast-cars list from behind the first: the scene display's cull, the list's
// per-node contexts and its sorted sections written into the frame's DMA.
// The frame around it (BeginFrame, EndFrame, the GS drawing) is not timed.
// Reads the built disc (Z8_DATA_ROOT, default build/disc).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_System.h"
#include "graphics/scene/QL_Viewport.h"
#include "platform/ee/ee_kernel.h"
#include "platform/host/pf_options.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/RE_DisplayList_FastCars.h"
#include "racerender/RE_LODSwitcher.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/z8_files.h"

namespace {

constexpr int c_cars = 22;

void SetListIndex(qlSceneNode* node, int index) {
  node->SetDisplayListIndex(index);
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) SetListIndex(c, index);
}

void BM_FastCars_22Cars(benchmark::State& state) {
  const char* env = std::getenv("Z8_DATA_ROOT");
  std::string root = env && *env ? env : "build/disc";
  char name[] = "bench_fast_cars", option[] = "--data-root";
  char* args[] = {name, option, &root[0]};
  const char* rest[1];
  int restCount = 0;
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  eeFieldClockStartup();
  zorMemoryManager_Startup();
  std::unique_ptr<bqZipArchive> archive;
  if (hostOptionsParse(3, args, rest, 1, &restCount) == HOST_OPTIONS_OK) archive.reset(z8OpenDataDisc());
  if (!archive) {
    state.SkipWithError("no built disc (Z8_DATA_ROOT)");
    return;
  }
  std::unique_ptr<reGlobalSettings> settings;
  if (!reGlobalSettings::GetInstance()) settings.reset(new reGlobalSettings);
  reGlobalSettings::GetInstance()->m_isUsingDataArchive = true;
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  reTextureArchive* textures = new reTextureArchive;
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  device->SetDisplayMode(EncodeDisplayMode(4, 7, 0, 0));
  device->Startup();
  device->SetTextureRegion(nullptr);
  reRegisterRaceShaders();
  reBuildRaceShaderGroups();
  {
    qlScene* scene = new qlScene;
    scene->GetEnvironment()->GetLighting().SetLightState(mlVector3D(0.3f, 0.4f, -0.866f), qlColor(1, 1, 1, 1), 0.6f,
                                                         0.8f);
    qlCamera* camera = new qlCamera;
    camera->SetFieldOfView(70.0f);
    camera->SetClipRange(0.5f, 1000.0f);
    camera->SetPosition(mlVector3D(10.0f, 0.0f, 6.0f));
    camera->SetOrientation(mlQuaternion(mlAxis_Z, 3.14159265f) * mlQuaternion(mlAxis_Y, 0.3f));
    camera->SetParent(scene, c_qlSceneNodeInsertTail);
    reDisplayList_FastCars list(g_carShaderGroup, 64, false);
    g_qlVertexSetUseDirectNormals = true;
    gxModelArchive models;
    const reModelDescription car("TestCar", "TestCar", "cars/TestCar", 0xA0, 0, 7);
    bool loaded = true;
    // The grid: two columns 8 m apart in x, staggered.
    for (int i = 0; i < c_cars && loaded; ++i) {
      reLODSwitcher* s = new reLODSwitcher;
      loaded = s->LoadModels(car);
      if (!loaded) {
        delete s;
        break;
      }
      g_ps2StateBlocksEnabled = true;
      qlSceneOptimiser::OptimiseTree(s->GetModel(), qlMeshOptimise_CompileStateBlocks);
      g_ps2StateBlocksEnabled = false;
      s->SetParent(scene, c_qlSceneNodeInsertTail);
      s->SetPosition(mlVector3D(-8.0f * float(i), i % 2 ? 2.5f : -2.5f, 0.0f));
      const float d = 10.0f + 8.0f * float(i);
      s->SetLODLevel(int(s->CalcLODLevel(1.0f / d)));
      SetListIndex(s, 2);
      list.RegisterTree(*s, nullptr);
    }
    g_qlVertexSetUseDirectNormals = false;
    if (!loaded) {
      state.SkipWithError("no test car on the disc");
    } else {
      list.FinaliseDisplayList();
      qlViewport viewport;
      viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
      qlSceneDisplay display;
      display.SetViewport(&viewport);
      display.SetCamera(camera);
      display.SetDisplayList(2, &list);
      int contexts = 0;
      device->BeginFrame();
      for (auto _ : state) {
        display.Render();
        state.PauseTiming();
        contexts = list.GetShaderContext()->GetUsedCount();
        device->EndFrame();
        list.EndDeviceFrame();
        device->BeginFrame();
        state.ResumeTiming();
      }
      device->EndFrame();
      state.counters["contexts"] = double(contexts);
      state.counters["sections"] = double(list.GetSectionCount());
    }
    delete scene;
  }
  reDeleteRaceShaderGroups();
  qlSystem::Shutdown();
  delete textures;
}
BENCHMARK(BM_FastCars_22Cars)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
