// z8tool track-load: a track's circuit loaded and optimised as the race
// does (the track model through the model archive, the level distances
// from the track's record, the occlusion databases imported against the
// track's sectors), and what it costs: the six "LOD DISTANCE" lines, the
// texture bytes of the two track regions, the nodes of each level, the
// sectors and the occluded-node total.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "datadict/TJ_Dictionary.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "graphics/scene/QL_System.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/ps2/QL_Visitor.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/assets/QL_Texture.h"
#include "platform/host/pf_options.h"
#include "race/RE_TrackSector.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/GX_TrackInfo.h"
#include "racerender/GX_TrackModel.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/trackbuild/TB_TrackBuild.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

class TlCollect : public qlVisitor_Texture {
 public:
  explicit TlCollect(std::vector<qlTexture*>* out) : m_out(out) {}
  void Visit(qlTexture& texture) const override {
    for (qlTexture* t : *m_out)
      if (t == &texture) return;
    m_out->push_back(&texture);
  }

 private:
  std::vector<qlTexture*>* m_out;
};

// The textures below node, in tree order, each once.
void TlTextures(qlSceneNode* node, std::vector<qlTexture*>* out) {
  if (!node) return;
  const TlCollect collect(out);
  const qlVisitor_ForEachTexture textures(&collect);
  const qlVisitor_ForEachSurfaceProperties properties(&textures);
  const qlVisitor_ForEachElement elements(&properties);
  const qlVisitor_ForEachMeshSurface surfaces(&elements);
  const qlVisitor_ForEachNodeInTreeWithInstances nodes(&surfaces);
  nodes.Visit(*node);
}

int TlNodes(const qlSceneNode* n) {
  if (!n) return 0;
  int count = 0;
  for (const qlSceneNode* c = n; c; c = qlSceneUtil::GetNextInTreeTraversal(n, c)) ++count;
  return count - 1;
}

int TlRun(const char* track, const std::string& circuitFile, const std::string& scene, const std::string& disc);

int TrackLoad(int argc, char** argv) {
  const char* track = nullptr;
  std::string disc = "build/disc", circuitFile;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--disc") && i + 1 < argc)
      disc = argv[++i];
    else if (!std::strcmp(argv[i], "--circuit") && i + 1 < argc)
      circuitFile = argv[++i];
    else if (argv[i][0] != '-' && !track)
      track = argv[i];
    else
      return z8ToolUsage("track-load");
  }
  if (!track) return z8ToolUsage("track-load");
  std::string scene;
  if (!circuitFile.empty() && !z8ReadHostFile(circuitFile.c_str(), &scene)) {
    std::fprintf(stderr, "track-load: cannot read %s\n", circuitFile.c_str());
    return 1;
  }
  std::string name = "z8tool", option = "--data-root";
  char* args[] = {&name[0], &option[0], &disc[0]};
  const char* rest[1];
  int restCount = 0;
  if (hostOptionsParse(3, args, rest, 1, &restCount) != HOST_OPTIONS_OK) return z8ToolUsage("track-load");
  bqZipArchive* archive = z8OpenWorldData(disc);
  // The device started as the race starts it: loading compiles the
  // meshes' state blocks through its display list.
  if (!zorMemoryManager::IsRunning()) zorMemoryManager_Startup();
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  RegisterSceneNodeTypes();
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  device->Startup();
  device->SetTextureRegion(nullptr);
  const int result = TlRun(track, circuitFile, scene, disc);
  qlSystem::Shutdown();  // deletes the device
  delete archive;
  return result;
}

int TlRun(const char* track, const std::string& circuitFile, const std::string& scene, const std::string& disc) {

  const std::string folder = std::string("Tracks/") + track;
  reTrackSectorManager sectors;
  sectors.Startup(folder.c_str(), nullptr);
  if (sectors.SectorCount() == 0) {
    std::fprintf(stderr, "track-load: no sectors for %s on %s\n", track, disc.c_str());
    return 1;
  }
  reTextureArchive textures;
  gxModelArchive models;
  gxTrackModel model;
  if (circuitFile.empty()) {
    model.LoadCircuit("Circuit", folder.c_str());
  } else {
    // Its textures by name from the track's folder, as the archive finds them.
    reTextureArchiveDirectoryContext inFolder((std::string("TracksP/") + track).c_str());
    bool binary = false;
    qlSceneNode* circuit = qlSceneFileRead(scene, &binary);
    if (!circuit) {
      std::fprintf(stderr, "track-load: %s is not a scene file\n", circuitFile.c_str());
      return 1;
    }
    const std::string modelFolder = std::string("TracksP/") + track;
    const reModelDescription d("Circuit", "Circuit", modelFolder.c_str(),
                               reModelLoad_DoNotKeep | reModelLoad_Share | reModelLoad_Track, 0, 1);
    models.OptimiseModel(circuit, d, 0);
    circuit->SetParent(&model, c_qlSceneNodeInsertTail);
    model.PrepareCullNodes(circuit);
  }
  // As the shell preloads it before any race.
  if (!tjDictionaryManager::LoadDictionary(zorString("effects/trackInfo.bmd"))) {
    std::fprintf(stderr, "track-load: no dictionary effects/trackInfo.bmd on the disc\n");
    return 1;
  }
  gxTrackInfo info;
  info.Trumelise(zorString("TracksP\\") + track + "\\effects\\trackInfo.bdb");
  model.SetLODDistances(info, 1.0f);

  // The two regions as the track preparation fills them: the scenery's
  // levels first, then the rest while the permanent region has room.
  std::vector<qlTexture*> first, all;
  for (int level = 0; level < reTrackModel::c_levelCount; ++level) TlTextures(model.GetTrackCullNode(level), &first);
  // The rest: the special subtrees hang from the track's texture-group
  // switcher, or stay with the model, undrawn, without one.
  all = first;
  for (int level = 0; level < reTrackModel::c_levelCount; ++level)
    for (reTrackLODCullNode* n : {model.GetRoadCullNode(level), model.GetNonReflectiveCullNode(level),
                                  model.GetReflectCullNode(level), model.GetAnimatedCullNode(level)})
      TlTextures(n, &all);
  TlTextures(&model, &all);
  int permanent = 0, paged = 0;
  std::set<const qlTexture*> placed;
  for (qlTexture* t : first)
    if (placed.insert(t).second) permanent += t->GetMemorySize();
  for (qlTexture* t : all) {
    if (!placed.insert(t).second) continue;
    if (permanent + t->GetMemorySize() <= c_tbPermanentBytes)
      permanent += t->GetMemorySize();
    else
      paged += t->GetMemorySize();
  }
  std::printf("textures: %d, permanent %d of %d bytes, paged %d of %d bytes\n", int(all.size()), permanent,
              c_tbPermanentBytes, paged, c_tbPagedBytes);
  for (int level = 0; level < reTrackModel::c_levelCount; ++level)
    std::printf("level %d: scenery %d road %d nonReflective %d animation %d reflect %d nodes\n", level,
                TlNodes(model.GetTrackCullNode(level)), TlNodes(model.GetRoadCullNode(level)),
                TlNodes(model.GetNonReflectiveCullNode(level)), TlNodes(model.GetAnimatedCullNode(level)),
                TlNodes(model.GetReflectCullNode(level)));
  reTrackOcclusionManager& occlusion = model.GetOcclusionManager();
  occlusion.SetMode(reTrackOcclusionMode_On);
  occlusion.Load();  // fatal without databases that fit the sectors
  std::printf("sectors %d, occluded nodes %d\n", sectors.SectorCount(), occlusion.GetOccludedNodeTotal());
  tjDictionaryManager::RemoveAllDictionaries();
  return permanent <= c_tbPermanentBytes && paged <= c_tbPagedBytes ? 0 : 1;
}

const z8ToolCommand s_trackLoad(
    "track-load", "track-load TRACK [--disc DIR] [--circuit FILE]",
    "loads TRACK's circuit scene from the disc (default build/disc; or the scene FILE) as the race does, through "
    "the model archive into the track model, and prints the six LOD DISTANCE lines from its trackInfo, the texture "
    "bytes of the permanent and paged track regions, the nodes of each level, the sectors and the occluded-node "
    "total after importing the occlusion databases; fails when the textures overflow the regions",
    TrackLoad);

}  // namespace
