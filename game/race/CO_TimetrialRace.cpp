#include "game/race/CO_TimetrialRace.h"

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_Debug.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_TimetrialGhostDatabase.h"
#include "metagame/MG_Track.h"
#include "race/RE_ReplayManager.h"

namespace {

mgTrack* CurrentTrack() {
  mgMetaGame* game = mgMetaGame::s_instance;
  if (!game || game->GetMetaRaceCount() <= 0) return nullptr;
  mgRace* race = game->GetMetaRace();
  return race ? race->GetTrack() : nullptr;
}

mgTimetrialGhostData* GhostRecord() {
  const mgTrack* track = CurrentTrack();
  return track ? mgTimetrialGhostDatabase::GetCurrentGhostData(track->GetID()) : nullptr;
}

}  // namespace

std::string coTimetrialRace::CustomPlacesName() {
  const mgTrack* track = CurrentTrack();
  return track ? "tracks/" + std::string(track->GetAbbreviation().c_str()) + "/timetrialStart.tep" : std::string();
}

coTimetrialRace::coTimetrialRace() {
  mgMetaGame* game = mgMetaGame::s_instance;
  if (game && game->GetPlayerCount() == 1) m_ghosts.reset(new coGhostCarManager(GetReplayManager(), false));
  AddSession(20, &m_timetrial);
  AddSession(21, &m_interlude);
  // The archive's names are looked up from its own root while the file opens.
  bqZipFileDirectory& zip = bqZipFileDirectory::GetDirectory();
  const bool addPath = zip.AddPath();
  zip.UseCurrentPath(true);
  const std::string name = CustomPlacesName();
  if (!name.empty() && game) {
    bqTextFileInputStream in(name.c_str());
    if (in.Good()) {
      bqSerialiser s(in);
      if (in.Good()) game->SerialiseEntrantCustomPlacements(s);
    }
  }
  zip.UseCurrentPath(addPath);
  m_timetrial.SetIsRollingStart(true);
}

coTimetrialRace::~coTimetrialRace() = default;

void coTimetrialRace::BeginSession() {
  coRace::BeginSession();
  if (!m_firstBegin) return;
  m_firstBegin = false;
  if (m_ghosts) HandOverGhost();
}

void coTimetrialRace::HandOverGhost() {
  const mgTimetrialGhostData* record = GhostRecord();
  if (!record || record->m_lapTime.TotalMilliseconds() <= 0) return;
  mgMetaGame* game = mgMetaGame::s_instance;
  reCar* player = nullptr;
  reCar* ghost = nullptr;
  for (int32_t i = 0; game && i < game->GetEntrantCount(); ++i) {
    const mgEntrant* e = game->GetEntrant(i);
    if (!e) continue;
    if (!player && e->GetType() == reEntrant::Type_Player && e->GetInputPortID() == 1) player = e->GetCar();
    if (!ghost && e->GetType() == reEntrant::Type_Ghost) ghost = e->GetCar();
  }
  // A record with nobody to drive it: the lap stays the record's alone.
  if (!ghost) {
    zorTraceOutput("coTimetrialRace::BeginSession -- a ghost record but no ghost entrant: no hand-over\n");
    return;
  }
  reCarRaceStatus* playerStatus = reGetCarRaceStatus(player);
  reCarRaceStatus* ghostStatus = reGetCarRaceStatus(ghost);
  if (playerStatus) playerStatus->SetBestLapTime(record->m_lapTime, false);
  for (int k = 0; k < reCarRaceStatus::c_splits; ++k) {
    if (playerStatus) playerStatus->m_bestLapSplitTimes[k] = record->GetSplitTime(k);
    if (ghostStatus) ghostStatus->m_bestLapSplitTimes[k] = record->GetSplitTime(k);
  }
}

void coTimetrialRace::EndSession() {
  coRace::EndSession();
  if (m_ghosts) m_ghosts->Deactivate();
  if (coGhostCarManager* ghosts = coGhostCarManager::s_instance) {
    reReplayManager* replay = ghosts->GetGhostReplay();
    if (replay && replay->IsPlaying()) {
      replay->StopPlayback();
      replay->ClearTargetCars();
    }
    if (replay && replay->IsRecording()) {
      replay->StopRecording();
      replay->ClearSourceCars();
    }
  }
}

void coTimetrialRace::StartReplayPlayback() {
  coRace::StartReplayPlayback();
  if (m_ghosts) m_ghosts->Activate();
}

void coTimetrialRace::InvalidateNewGhost() {
  mgTimetrialGhostData* record = GhostRecord();
  if (record && record->m_newGhost) {
    record->m_newGhost = false;
    record->m_weatherType = mgTimetrialGhostData::c_noGhostWeather;
    record->m_lapTime = reTime();
  }
}
