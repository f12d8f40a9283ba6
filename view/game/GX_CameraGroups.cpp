/*
 * Holds the hooks through which the camera groups ask about the race, and supplies answers where a
 * hook is not installed. Pit state falls back on the car's own race status; the neighbour search
 * needs all three standings hooks and gives null without them.
 */
#include "view/game/GX_CameraGroups.h"

#include "race/RE_CheckpointObserver.h"

zorString gxCameraGroupHooks::s_trackDataDirectory;
bool (*gxCameraGroupHooks::s_isReplaying)() = nullptr;
bool (*gxCameraGroupHooks::s_pitBox)(const reCar*, mlVector3D*, mlQuaternion*) = nullptr;
bool (*gxCameraGroupHooks::s_carInPits)(const reCar*) = nullptr;
int (*gxCameraGroupHooks::s_entrantCount)() = nullptr;
int (*gxCameraGroupHooks::s_placeOf)(const reCar*) = nullptr;
reCar* (*gxCameraGroupHooks::s_carAtPlace)(int) = nullptr;

void gxCameraGroupHooks::Reset() {
  s_trackDataDirectory = zorString();
  s_isReplaying = nullptr;
  s_pitBox = nullptr;
  s_carInPits = nullptr;
  s_entrantCount = nullptr;
  s_placeOf = nullptr;
  s_carAtPlace = nullptr;
}

bool gxCameraGroupHooks::CarInPits(const reCar* car) {
  if (!car) return false;
  if (s_carInPits) return s_carInPits(car);
  const reCarRaceStatus* status = reGetCarRaceStatus(car);
  return status && status->m_inPitLane;
}

reCar* gxCameraGroupHooks::Neighbour(const reCar* car, int step) {
  if (!s_entrantCount || !s_placeOf || !s_carAtPlace) return nullptr;
  const int count = s_entrantCount();
  const int place = s_placeOf(car);
  if (count <= 0 || place < 0) return nullptr;
  // With 20 entrants, place 0 and step -1 give 19, and place 19 and step +1 give 0. A step of 0
  // counts as behind.
  const int next = step < 0 ? (place == 0 ? count - 1 : place - 1) : (place + 1) % count;
  return s_carAtPlace(next);
}
