// The race pictures' track from the disc (z8_race_render.h): the track's
// generated circuit loaded into a track model and prepared by the console's
// model archive as the race prepares it: the textures laid out in the two
// track regions (the permanent ones resident from then on), the state blocks
// compiled against those places, the road's passes and the track's fog
// shader, the environment initialised from the scene when there is one;
// then the level cull nodes at the track's distances, and the occlusion
// databases imported against the race's sectors. Each frame the view's
// camera tells the occlusion manager where it is.
#include <cstdio>
#include <string>

#include "datadict/TJ_Dictionary.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_ZipArchive.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "graphics/scene/QL_SceneNode.h"
#include "race/RE_TrackSector.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_World.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/GX_TrackInfo.h"
#include "racerender/GX_TrackModel.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_ModelArchive.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/trackbuild/TB_TrackBuild.h"
#include "tools/z8tool/z8_race_render.h"

namespace {

class RtTrackModel;
RtTrackModel* s_rtTrack = nullptr;

// The race's track regions go with the track: its switcher's groups are
// taken out of them first.
class RtTrackModel : public gxTrackModel {
 public:
  RtTrackModel() { s_rtTrack = this; }
  ~RtTrackModel() override {
    if (s_rtTrack == this) s_rtTrack = nullptr;
    if (qlTextureGroupSwitcher* switcher = FindTextureGroupSwitcher(this)) switcher->ReleaseCapture();
    if (reTextureArchive* archive = reTextureArchive::s_instance)
      for (int region : {0, 1}) archive->DeleteTextureGroupRegion(region);
  }
};

// The two track regions as the race's start-up makes them, in the user
// partition beside the race's other regions.
bool RtMakeRegions(reTextureArchive* archive) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!archive || !device) return false;
  qlVideoMemoryPartition* saved = device->GetVideoPartition();
  device->SetVideoPartition(g_videoMemoryUserPartition);
  if (!archive->GetTextureGroupRegion(0)) archive->CreateTextureGroupRegion(0, c_tbPermanentBytes, nullptr);
  if (!archive->GetTextureGroupRegion(1)) archive->CreateTextureGroupRegion(1, c_tbPagedBytes, nullptr);
  device->SetVideoPartition(saved);
  return true;
}

}  // namespace

qlSceneNode* z8RaceTrackCreate(reModelArchive* models, const std::string& track) {
  if (!models || track.empty()) return nullptr;
  mgWorld* world = mgWorld::s_instance;
  const mgTrack* record = world ? world->GetTrack(zorString(track.c_str())) : nullptr;
  const zorString data = record ? record->GetDataDirectory() : zorString(("Tracks/" + track).c_str());
  // Is there a circuit at all? A track without one keeps the collision ground.
  {
    bqFile circuit;
    if (!circuit.Open(zorString(("TracksP/" + track + "/Circuit.qbin").c_str()), "rb")) return nullptr;
    circuit.Close();
  }
  if (!RtMakeRegions(reTextureArchive::s_instance)) return nullptr;
  RtTrackModel* model = new RtTrackModel;
  model->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  // The console's archive prepares the circuit as the race's does; the
  // cars keep the one they were loaded through.
  gxModelArchivePS2* archive = new gxModelArchivePS2;
  gxModelArchivePS2::SetTrackDataDirectory(data);
  model->LoadCircuit(zorString("Circuit"), data);
  archive->PostTrackTextureCapture();
  gxModelArchivePS2::SetTrackDataDirectory(zorString());
  delete archive;
  reModelArchive::s_instance = models;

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
