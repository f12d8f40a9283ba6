#pragma once
// The race's graphics as the drawing benchmarks set them up from the built
// disc (Z8_DATA_ROOT, default build/disc): the virtual clock, memory, the data
// archive, the library, the console device with the race's shader groups, a
// scene lit from above with a camera behind the grid; and the disc's test car
// loaded into LOD switchers down a staggered grid.
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/ZOR_MemoryManager.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_System.h"
#include "platform/ee/ee_kernel.h"
#include "platform/host/pf_options.h"
#include "racerender/RE_LODSwitcher.h"
#include "racerender/RE_ModelArchive.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/z8_files.h"

struct benchRaceGraphics {
  std::unique_ptr<bqZipArchive> archive;
  std::unique_ptr<reGlobalSettings> settings;
  reTextureArchive* textures = nullptr;
  qlRenderDevice_PlayStation2* device = nullptr;
  bool started = false;

  // False when there is no built disc; nothing else is started then.
  // partition1Bytes, when not 0, sizes memory partition 1 before the disc opens.
  bool Open(const char* program, int partition1Bytes = 0) {
    const char* env = std::getenv("Z8_DATA_ROOT");
    std::string root = env && *env ? env : "build/disc";
    std::string name = program;
    char option[] = "--data-root";
    char* args[] = {&name[0], option, &root[0]};
    const char* rest[1];
    int restCount = 0;
    eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
    eeFieldClockStartup();
    zorMemoryManager_Startup();
    if (partition1Bytes) zorMemoryManager::SetPartitionSize(1, partition1Bytes);
    if (hostOptionsParse(3, args, rest, 1, &restCount) == HOST_OPTIONS_OK) archive.reset(z8OpenDataDisc());
    if (!archive) return false;
    if (!reGlobalSettings::GetInstance()) settings.reset(new reGlobalSettings);
    reGlobalSettings::GetInstance()->m_isUsingDataArchive = true;
    qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
    qlSystem::StartupInternal();
    textures = new reTextureArchive;
    device = new qlRenderDevice_PlayStation2;
    device->SetDisplayMode(EncodeDisplayMode(4, 7, 0, 0));
    device->Startup();
    device->SetTextureRegion(nullptr);
    reRegisterRaceShaders();
    reBuildRaceShaderGroups();
    started = true;
    return true;
  }

  // A scene lit from above and the sun's side, with a camera behind the grid
  // looking down it; the scene owns the camera.
  static qlScene* MakeScene(qlCamera** camera) {
    qlScene* scene = new qlScene;
    scene->GetEnvironment()->GetLighting().SetLightState(mlVector3D(0.3f, 0.4f, -0.866f), qlColor(1, 1, 1, 1), 0.6f,
                                                         0.8f);
    qlCamera* c = new qlCamera;
    c->SetFieldOfView(70.0f);
    c->SetClipRange(0.5f, 1000.0f);
    c->SetPosition(mlVector3D(10.0f, 0.0f, 6.0f));
    c->SetOrientation(mlQuaternion(mlAxis_Z, 3.14159265f) * mlQuaternion(mlAxis_Y, 0.3f));
    c->SetParent(scene, c_qlSceneNodeInsertTail);
    *camera = c;
    return scene;
  }

  // Car i of the grid: the test car's seven levels with compiled state blocks,
  // 8 m back a place, alternately 2.5 m either side, at the level its distance
  // from the camera picks. Null when the disc has no test car.
  static reLODSwitcher* LoadGridCar(int i, qlSceneNode* parent) {
    static const reModelDescription car("TestCar", "TestCar", "cars/TestCar", 0xA0, 0, 7);
    g_qlVertexSetUseDirectNormals = true;
    reLODSwitcher* s = new reLODSwitcher;
    if (!s->LoadModels(car)) {
      g_qlVertexSetUseDirectNormals = false;
      delete s;
      return nullptr;
    }
    g_ps2StateBlocksEnabled = true;
    qlSceneOptimiser::OptimiseTree(s->GetModel(), qlMeshOptimise_CompileStateBlocks);
    g_ps2StateBlocksEnabled = false;
    g_qlVertexSetUseDirectNormals = false;
    s->SetParent(parent, c_qlSceneNodeInsertTail);
    s->SetPosition(mlVector3D(-8.0f * float(i), i % 2 ? 2.5f : -2.5f, 0.0f));
    const float d = 10.0f + 8.0f * float(i);
    s->SetLODLevel(int(s->CalcLODLevel(1.0f / d)));
    return s;
  }

  ~benchRaceGraphics() {
    if (started) {
      reDeleteRaceShaderGroups();
      qlSystem::Shutdown();
    }
    delete textures;
  }
};
