/*
 * Keeps the best lap of a time trial as a ghost and puts it on the track. Race control reports
 * line crossings through hooks that lead to RegisterLap, which ends the race replay's recording,
 * copies it into the ghost replay when the lap is a new best, and starts recording the next lap.
 * Activate binds the car in slot 0 to the ghost replay and starts playback; DeactivateGhost hides
 * a car and stops it. Both replays are shared between these steps, so recording and playback are
 * stopped before anything is copied.
 */
#include "race/flow/CO_GhostCars.h"

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_TimetrialGhostDatabase.h"
#include "metagame/MG_Track.h"
#include "race/CO_RaceControlHooks.h"
#include "race/CO_RaceHooks.h"
#include "race/RE_CheckpointObserver.h"
#include "race/RE_Entrant.h"
#include "race/RE_ReplayManager.h"
#include "racerender/GX_CarModel.h"

coGhostCarManager* coGhostCarManager::s_instance = nullptr;

namespace {

const uint32_t c_shownBits = qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree;

// The race's session timer; with no race installed, the simulation clock.
reTime RaceTime() {
  if (coRaceHooks* race = coRaceHooks::Get()) return race->GetSessionTimer();
  return reSimulationTime::s_instance ? reTime(reSimulationTime::s_instance->Get(0.0f)) : reTime();
}

int32_t EntrantType(const reCar* car) {
  const reEntrant* e = coRaceControlHooks::GetEntrant(car);
  return e ? int32_t(e->GetType()) : int32_t(reEntrant::Type_Unset);
}

void RegisterLapHook(reCar* car, int32_t flags) {
  if (coGhostCarManager::s_instance) coGhostCarManager::s_instance->RegisterLap(car, flags);
}
bool LapSpoiledHook() { return coGhostCarManager::s_instance && coGhostCarManager::s_instance->IsLapInvalid(); }
void SetLapSpoiledHook(bool spoiled) {
  if (coGhostCarManager::s_instance) coGhostCarManager::s_instance->SetLapInvalid(spoiled);
}

}  // namespace

// The ghost replay is owned and deleted with the manager; the race replay is borrowed and must
// stay alive while laps are registered.
coGhostCarManager::coGhostCarManager(reReplayManager* raceReplay, bool checkReplaySync)
    : m_ghostReplay(new reReplayManager(c_ghostReplaySize, checkReplaySync)), m_raceReplay(raceReplay) {
  s_instance = this;
  coRaceControlHooks::s_ghostRegisterLap = RegisterLapHook;
  coRaceControlHooks::s_ghostLapSpoiled = LapSpoiledHook;
  coRaceControlHooks::s_setGhostLapSpoiled = SetLapSpoiledHook;
}

coGhostCarManager::~coGhostCarManager() {
  delete m_ghostReplay;
  // A newer manager may have taken over the hooks, in which case they are left to it.
  if (s_instance == this) {
    s_instance = nullptr;
    coRaceControlHooks::s_ghostRegisterLap = nullptr;
    coRaceControlHooks::s_ghostLapSpoiled = nullptr;
    coRaceControlHooks::s_setGhostLapSpoiled = nullptr;
  }
}

void coGhostCarManager::Add(reCar* car, mgCarModelData* carModelData, gxCarModel* model) {
  if (m_ghostCount >= c_maxGhosts) return;
  Slot& s = m_slots[m_ghostCount++];
  s.car = car;
  s.carModelData = carModelData;
  s.model = model;
  Deactivate();
}

void coGhostCarManager::DeactivateGhost(int slot) {
  if (slot < 0 || slot >= m_ghostCount) return;
  Slot& s = m_slots[slot];
  if (s.model) s.model->RemoveAttributes(c_shownBits);
  if (s.car) {
    s.car->SetDriveMode(reCar::DriveMode_Disabled);
    s.car->SetCarCarCollisions(false);
    s.car->SetCarWorldCollisions(false);
  }
  // The slots share one ghost replay, so switching off either of them stops the playback.
  m_ghostReplay->StopPlayback();
}

void coGhostCarManager::DeactivateAll() {
  for (int i = 0; i < m_ghostCount; ++i) DeactivateGhost(i);
}

reCar* coGhostCarManager::Activate() {
  if (!m_ghostReplay->CanPlayback() || m_ghostCount == 0 || !m_slots[0].car) return nullptr;
  Slot& s = m_slots[0];
  reCar* car = s.car;
  if (s.model) s.model->AddAttributes(c_shownBits);
  car->SetDriveMode(reCar::DriveMode_Normal);
  // RegisterLap measures from this moment to tell the end of the ghost's lap from the crossing at
  // its start.
  m_ghostStartTime = RaceTime();
  coRaceControlHooks::SetControllerType(car, reEntrant::Type_Ghost);
  m_ghostReplay->ClearTargetCars();
  m_ghostReplay->AddTargetCar(car);
  m_ghostReplay->StartPlayback();
  if (reCarRaceStatus* r = reGetCarRaceStatus(car)) r->m_inPitLane = false;
  // The ghost drives with the handling its lap was recorded with.
  if (!m_ghostHandling.empty()) car->SetHandlingName(m_ghostHandling);
  reCarPhysics* physics = car->GetPhysics();
  // Read after the handling is set and put back after the mode change, so SetPhysicsMode cannot
  // alter the limit.
  const float speedLimit = physics->m_speedLimit;
  car->SetPhysicsMode(reCar::PhysicsMode_Player, nullptr);
  physics->m_speedLimit = speedLimit;
  // Playback put the car where the lap began: the car, its AI telemetry and
  // its collision entity follow it there, with the state as it was read
  // (a full teleport would set the car on the ground afresh).
  car->m_position = physics->GetParticle()->GetPosition();
  car->CalculateVisualZOffset();
  car->TeleportUpdate();
  if (plCollisionEntity* e = physics->GetCollisionEntity()) e->Teleport();
  plCollisionManager::ZeroState();
  car->SetCarCarCollisions(false);
  car->SetCarWorldCollisions(true);
  return car;
}

void coGhostCarManager::StoreGhostRecord(reCar* car) {
  const reCarRaceStatus* r = reGetCarRaceStatus(car);
  mgMetaGame* game = mgMetaGame::s_instance;
  // No race to play (a bare harness) has no track record to update.
  if (!r || !game || !game->GetFirstAvailableMetaRace()) return;
  const mgTrack* track = game->GetMetaRace()->GetTrack();
  mgTimetrialGhostData* record = track ? mgTimetrialGhostDatabase::GetCurrentGhostData(track->GetID()) : nullptr;
  if (record) {
    record->m_weatherType = game->GetWeatherType();
    record->m_newGhost = true;
    if (const mgEntrant* player = game->GetPlayerEntrant(1)) record->SetEntrant(*player);
    record->m_lapTime = r->m_bestLap;
    // The lap's splits: the observer has cleared the running ones for the
    // lap that begins by the time it tells of the lap.
    for (int i = 0; i < reCarRaceStatus::c_splits; ++i) record->SetSplitTime(i, r->m_bestLapSplitTimes[i]);
  }
  // The ghost cars' status gets the same splits, because the console messages for a car driving
  // alone compare it with the ghost's m_bestLapSplitTimes. This happens even when there is no
  // record to fill.
  for (mgEntrant* e = game->BeginEntrants(); e && e != game->EndEntrants(); ++e) {
    if (e->GetType() != reEntrant::Type_Ghost) continue;
    if (reCarRaceStatus* g = reGetCarRaceStatus(e->GetCar()))
      for (int i = 0; i < reCarRaceStatus::c_splits; ++i) g->m_bestLapSplitTimes[i] = r->m_bestLapSplitTimes[i];
  }
}

void coGhostCarManager::RegisterLap(reCar* car, int32_t flags) {
  const int32_t type = EntrantType(car);
  // A ghost started at 100.0 s is left running by a crossing at 100.4 s and ended by one at 181.0
  // s.
  if (type == reEntrant::Type_Ghost) {
    // The ghost crossed the line at the end of its lap.
    if (RaceTime() - m_ghostStartTime > reTime(1.0f)) Deactivate();
    return;
  }
  if (type != reEntrant::Type_Player) return;
  const bool replaying = coRaceControlHooks::IsReplaying();
  reCarRaceStatus* r = reGetCarRaceStatus(car);
  if (r && r->m_bestLap > reTime() && r->m_lastLap > reTime()) {
    // Read before the recorder stops, because only a lap that was being recorded is committed.
    // Deactivate then ends the ghost's playback, so CopyTo does not overwrite a replay that is
    // being played.
    const bool wasRecording = m_raceReplay->IsRecording();
    if (wasRecording) m_raceReplay->StopRecording();
    if (m_raceReplay->IsPlaying()) m_raceReplay->StopPlayback();
    Deactivate();
    if (!replaying && wasRecording && !(flags & Lap_NoCommit)) {
      m_raceReplay->CommitRecording();
      // A last lap equal to the best marks the lap just driven as the best. The handling name
      // changes only after the copy succeeds, so it stays matched to the lap the ghost replay
      // holds.
      if (!(flags & Lap_NoNewGhost) && r->m_lastLap == r->m_bestLap && r->m_lastLapLegal &&
          m_raceReplay->CopyTo(m_ghostReplay)) {
        m_ghostHandling = car->GetHandlingName();
        StoreGhostRecord(car);
      }
    }
    // This also runs when the lap brought no new ghost: the lap kept earlier starts again. Flags
    // of 5, Lap_Activate with Lap_NoNewGhost, allow the commit but replay the old ghost.
    if (flags & Lap_Activate) Activate();
  }
  if ((flags & Lap_NoRecording) || replaying) return;
  m_raceReplay->ClearSourceCars();
  if (!r || r->m_finishedRace) return;
  // A lap begun in the pit lane is marked invalid, and no recording is started for it.
  if (r->m_inPitLane) {
    m_lapInvalid = true;
    return;
  }
  m_raceReplay->AddSourceCar(car);
  m_raceReplay->StartRecording();
  m_lapInvalid = false;
}
