// Milliseconds per frame for 200 lit, textured meshes at 640 x 448 through
// the whole path on one thread: the scene display culls and queues them, each
// compiled mesh is one call of its VU1 packet (lighting, transform and clip),
// and the host GS draws the frame. The "covered" counter is the share of the
// shown picture the meshes cover, to show they were drawn.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QLX_MeshPrimitives.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_System.h"
#include "graphics/scene/QL_Viewport.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/dma/dma.h"
#include "platform/ee/ee_kernel.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_png.h"
#include "platform/vif/vif.h"
#include "platform/vu1/vu1.h"

namespace {

constexpr int c_meshes = 200;

void BM_TwoHundredLitTexturedMeshes(benchmark::State& state) {
  zorMemoryManager_Startup();
  eeKernelReset();
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  pfCyclesSetVirtual(true);
  dmaReset();
  vif1Reset();
  vu1Reset();
  gsReset();
  gsSetDrawThreads(1);
  zorMemoryManager::SetPartitionSize(1, 256 * 1024);
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  device->Startup();
  device->SetDisplayMode(qlPS2DisplayMode_640x448_NTSC);
  device->SetTextureRegion(nullptr);
  qlDefaultRenderScheme* scheme = new qlDefaultRenderScheme(640, 448, 32, 24);
  device->SetRenderScheme(scheme);

  // An 8 x 8 checker.
  qlTextureNative_Playstation2* checker = new qlTextureNative_Playstation2(8, 8, 32);
  uint32_t* texels = checker->BitmapImageData();
  for (int i = 0; i < 64; ++i) texels[i] = (i % 8 < 4) == (i / 8 < 4) ? 0x80C0C0C0u : 0x80404080u;

  // A camera at the origin looking along +X; 20 x 10 cubes on a wall ahead.
  qlScene* scene = new qlScene;
  qlCamera* camera = new qlCamera;
  camera->SetParent(scene, 0);
  for (int i = 0; i < c_meshes; ++i) {
    qlMeshSurface* cube = qlxMeshPrimitives::CreateCube(0.4f, 0x45);
    cube->GetElement(0).GetSurfaceProperties()->SetTexture(0, checker);
    qlSceneOptimiser::Optimise(cube, 0x2, nullptr);
    cube->SetPosition(mlVector3D(12.0f + float(i % 3), float(i % 20) - 9.5f, float(i / 20) * 1.1f - 5.0f));
    cube->SetParent(scene, c_qlSceneNodeInsertTail);
  }
  qlViewport viewport(qlDeviceRect(0.0f, 0.0f, 640.0f, 448.0f));
  qlSceneDisplay display;
  display.SetViewport(&viewport);
  display.SetCamera(camera);

  const auto frame = [&] {
    device->BeginFrame();
    display.Render();
    device->EndFrame();
    gsFlush();
  };
  for (auto _ : state) frame();

  // The last frame as shown.
  frame();
  device->BeginFrame();
  std::vector<uint32_t> px(size_t(640 * 512));
  int w = 0, h = 0;
  gsFlush();
  gsComposePicture(px.data(), uint32_t(px.size()), &w, &h);
  device->EndFrame();
  int covered = 0;
  for (int i = 0; i < w * h; ++i) covered += (px[size_t(i)] & 0xFFFFFFu) != (px[0] & 0xFFFFFFu);
  // Z8_BENCH_PICTURE=FILE.png keeps the picture for a look.
  if (const char* file = std::getenv("Z8_BENCH_PICTURE")) gsPngWrite(file, px.data(), w, h);
  state.counters["covered"] = w > 0 && h > 0 ? double(covered) / double(w * h) : 0.0;

  delete scene;
  device->SetRenderScheme(nullptr);
  delete scheme;
  delete checker;
  qlSystem::Shutdown();
  eeKernelReset();
}

BENCHMARK(BM_TwoHundredLitTexturedMeshes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
