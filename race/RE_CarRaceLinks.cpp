/*
 * Answers the cars' questions about the track from the sector manager, the race status and the
 * checkpoint manager. Each object remembers the instance it replaced and puts it back on
 * destruction, so nested objects must go in reverse order of creation. The sector manager is
 * borrowed and must outlive the object.
 */
#include "race/RE_CarRaceLinks.h"

#include "race/RE_CheckpointManager.h"
#include "race/RE_CheckpointObserver.h"
#include "race/RE_TrackSector.h"

reRaceCarLinks::reRaceCarLinks(const reTrackSectorManager* sectors)
    : m_sectors(sectors), m_previous(reCarRaceLinks::s_instance) {
  reCarRaceLinks::s_instance = this;
}

reRaceCarLinks::~reRaceCarLinks() {
  if (reCarRaceLinks::s_instance == this) reCarRaceLinks::s_instance = m_previous;
}

int reRaceCarLinks::LocateCar(const mlVector3D& position, int hint, reCarTrackPlace* place) {
  const int at = m_sectors->GetTrackSectorForWorldPosition(position, hint);
  const reTrackSector* s = m_sectors->GetSector(at);
  // Nothing has been written to place at this point, so a caller must test for c_end before
  // reading it.
  if (!s) return reTrackSectorManager::c_end;
  const mlVector2D p(position.x, position.y);
  place->sector = s;
  // Distance into the sector is a fraction: 300 before it and 0.25 of a 40 long sector give 310.
  place->trackDistance = s->m_totalPriorSectorDistance + s->GetDistanceIntoSector(p) * s->m_sectorDistance;
  place->sectorPosition = s->GetSectorPositionFromWorldSpacePosition(p);
  place->sectorWorldPosition = s->GetWorldPositionFromSectorSpacePosition(place->sectorPosition);
  place->shadowIntensity = s->GetShadowIntensity(place->sectorPosition);
  return at;
}

float reRaceCarLinks::GetTrackLength() { return m_sectors->GetTrackLength(); }

int reRaceCarLinks::GetLapCount(const reCar& car) {
  const reCarRaceStatus* status = reGetCarRaceStatus(&car);
  return status ? status->m_lapCount : 1;
}

void reRaceCarLinks::CalculateZone(reCar& car) {
  if (reCheckpointManager* checkpoints = reCheckpointManager::GetInstance()) checkpoints->CalculateZone(&car);
}
