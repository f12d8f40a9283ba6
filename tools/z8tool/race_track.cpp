// The race pictures' track from the disc (z8_race_render.h): the track's
// generated circuit loaded through the game's model archive and compiled
// for the device as a loaded scene is, then prepared by a track model as
// the race prepares it (level cull nodes at the track's distances, static
// groups, the road and the other special subtrees under a texture-group
// switcher), with the occlusion databases imported against the race's
// sectors; each frame the view's camera tells the occlusion manager where
// it is. The console's own track optimisation (texture regions, state
// blocks) comes with its track preparation.
#include <cstdio>
#include <string>

#include "datadict/TJ_Dictionary.h"
#include "foundation/BQ_ZipArchive.h"
#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "race/RE_TrackSector.h"
#include "racerender/GX_TrackInfo.h"
#include "racerender/GX_TrackModel.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_ModelArchive.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/z8_race_render.h"

namespace {

class RtTrackModel;
RtTrackModel* s_rtTrack = nullptr;

class RtTrackModel : public gxTrackModel {
 public:
  RtTrackModel() { s_rtTrack = this; }
  ~RtTrackModel() override {
    if (s_rtTrack == this) s_rtTrack = nullptr;
  }
};

// Until the console's track preparation builds the track's texture-group
// switcher, one plain switcher above the circuit's children stands in for
// it, so that the road and the other special subtrees hang where they are
// drawn.
void RtAddSwitcher(qlSceneNode* circuit) {
  if (reTrackModel::FindTextureGroupSwitcher(circuit)) return;
  qlTextureGroupSwitcher* switcher = new qlTextureGroupSwitcher(false);
  switcher->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  while (qlSceneNode* c = circuit->GetFirstChild()) c->SetParent(switcher, c_qlSceneNodeInsertTail);
  switcher->SetParent(circuit, c_qlSceneNodeInsertHead);
}

}  // namespace

qlSceneNode* z8RaceTrackCreate(reModelArchive* models, const std::string& track) {
  if (!models || track.empty()) return nullptr;
  RtTrackModel* model = new RtTrackModel;
  model->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  const std::string folder = "TracksP/" + track;
  reTextureArchiveDirectoryContext textures(folder.c_str());
  const reModelDescription circuit("Circuit", "Circuit", folder.c_str(), reModelLoad_DoNotKeep | reModelLoad_DoNotOptimise,
                                   0, 1);
  qlSceneNode* scene = models->Load(circuit);
  if (!scene) {
    delete model;
    return nullptr;
  }
  qlSceneOptimiser::OptimiseTree(scene, 0x1 | 0x2 | 0x80000);
  RtAddSwitcher(scene);
  scene->SetParent(model, c_qlSceneNodeInsertTail);
  model->PrepareCullNodes(scene);

  // The level distances from the track's record, as the race sets them
  // after loading (the environment has read it when the race has weather).
  gxTrackInfo& info = reEnvironmentLink::TrackInfo();
  if (!info.m_loaded) {
    // The databases open relative to their folder, as the weather's do.
    bqZipFileDirectory& zip = bqZipFileDirectory::GetDirectory();
    const bool addPath = zip.AddPath();
    zip.UseCurrentPath(true);
    if (tjDictionaryManager::LoadDictionary(zorString("effects/trackInfo.bmd")))
      info.Trumelise(zorString(("TracksP\\" + track + "\\effects\\trackInfo.bdb").c_str()));
    else
      std::fprintf(stderr, "race: no dictionary effects/trackInfo.bmd on the disc\n");
    zip.UseCurrentPath(addPath);
  }
  if (info.m_loaded) model->SetLODDistances(info, 1.0f);

  reTrackOcclusionManager& occlusion = model->GetOcclusionManager();
  if (reTrackSectorManager::GetInstance() && reTrackSectorManager::GetInstance()->SectorCount() > 0) {
    occlusion.SetMode(reTrackOcclusionMode_On);
    occlusion.Load();
  } else {
    occlusion.SetMode(reTrackOcclusionMode_Off);
  }
  return model;
}

void z8RaceTrackFrame(long frame, const mlVector3D& eye) {
  if (!s_rtTrack) return;
  reTrackOcclusionManager& occlusion = s_rtTrack->GetOcclusionManager();
  if (occlusion.GetMode() != reTrackOcclusionMode_On) return;
  occlusion.UpdateObserverLocation(eye);
  const reTrackSector* at = occlusion.GetObserverSector();
  const reTrackSectorManager* sectors = reTrackSectorManager::GetInstance();
  int visible = 0, hidden = 0;
  if (at && sectors) {
    for (int i = 0; i < sectors->SectorCount(); ++i) visible += occlusion.IsSectorVisible(sectors->GetSector(i));
    if (const reOccludedSceneNodes* lists = dynamic_cast<const reOccludedSceneNodes*>(at->m_occlusionLists))
      hidden = int(lists->WithChildren().size() + lists->WithoutChildren().size());
  }
  std::printf("track %ld sector=%d visible=%d occluded=%d\n", frame, at ? at->m_index : -1, visible, hidden);
}
