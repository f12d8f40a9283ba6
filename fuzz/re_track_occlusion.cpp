// The track occlusion databases over arbitrary bytes: a scene file (binary
// after "BREM", text otherwise) whose nodes may hold a master database and
// per-subtree databases. A straight track of the master's sector count (a
// few otherwise) takes the import, a "_StaticTree" child of the root
// becomes a static group first, and the camera then visits every sector.
// The readers' and the import's refusals end in their fatal errors.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/ZOR_Debug.h"
#include "fuzz/fuzz_fork.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "race/RE_TrackSector.h"
#include "racerender/GX_TrackModel.h"
#include "racerender/RE_TrackOcclusion.h"

namespace {

constexpr int c_fuzzOcclusionMaxSectors = 64;

void FuzzOcclusionTrack(reTrackSectorManager& sectors, int count) {
  for (int i = 0; i < count; ++i) {
    reTrackSector* s = new reTrackSector;
    const float x0 = 10.0f * float(i), x1 = x0 + 10.0f;
    s->m_vertices[0] = mlVector2D(x0, -5.0f);
    s->m_vertices[1] = mlVector2D(x1, -5.0f);
    s->m_vertices[2] = mlVector2D(x1, 5.0f);
    s->m_vertices[3] = mlVector2D(x0, 5.0f);
    s->CalculateNormals();
    sectors.AddTrackSector(s);
  }
}

void ReadInputTrackOcclusion(const uint8_t* data, size_t size) {
  zorSetTraceMask(0);
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  bool binary = false;
  std::unique_ptr<qlSceneNode> root(qlSceneFileRead(std::string(reinterpret_cast<const char*>(data), size), &binary));
  if (!root) return;
  const reTrackOcclusionMasterDatabase* master = reTrackOcclusionMasterDatabase::GetInstance();
  reTrackSectorManager sectors;
  const int n = master && master->GetSectorCount() <= c_fuzzOcclusionMaxSectors ? master->GetSectorCount() : 3;
  FuzzOcclusionTrack(sectors, n);
  qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull = true;
  reTrackModel::SetupStaticSceneGroup(root.get(), 64);
  reTrackOcclusionManager manager;
  manager.SetMode(reTrackOcclusionMode_On);
  if (!master) return;
  manager.Load();
  FuzzParsed();
  for (int i = 0; i < n; ++i) {
    manager.UpdateObserverSector(sectors.GetSector(i));
    for (int j = 0; j < n; ++j) manager.IsSectorVisible(sectors.GetSector(j));
    for (qlSceneNode* c = root->GetFirstChild(); c; c = c->GetNextSibling())
      if (reStaticSceneNodeGroup* g = dynamic_cast<reStaticSceneNodeGroup*>(c)) g->GetVisibilityBitArray();
  }
  manager.UpdateObserverSector(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  FuzzRun([&] { ReadInputTrackOcclusion(data, size); },
          [](bool) {
            reTrackOcclusionMasterDatabase::DeleteAllInstances();
            qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull = false;
            reTrackSectorManager::s_disableOcclusion = nullptr;
            qlNameRegistry::Shutdown();
            qlSceneNodeFactory::Shutdown();
            qlSceneNodeSerialisationState::isSceneStreamConnectionInProgress = false;
          });
  return 0;
}
