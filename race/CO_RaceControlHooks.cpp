/*
 * Defines the function pointers through which race control reaches the rest of the game, and the
 * calls that clear them. A hook is installed by assigning its pointer, and the wrappers in the
 * header test it before calling, so hooks can be set in any number and order. The pointers are
 * static: the whole program shares one set, and a hook stays until it is replaced or reset.
 */
#include "race/CO_RaceControlHooks.h"

#include "race/MG_RaceStandings.h"

// Null is a constant initialiser, so these are ready before any static constructor runs and cannot
// overwrite a hook installed by one.
const mgEntrantPlaceComparator* (*coRaceControlHooks::s_getEntrantPlaceComparator)() = nullptr;
int32_t (*coRaceControlHooks::s_getLapLimit)() = nullptr;
bool (*coRaceControlHooks::s_isTimed)() = nullptr;
// Belongs with s_isTimed: if only that one is set, a timed session reads as having 0 seconds left.
float (*coRaceControlHooks::s_getRemainingTime)() = nullptr;
int32_t (*coRaceControlHooks::s_getSessionID)() = nullptr;
bool (*coRaceControlHooks::s_isRollingStart)() = nullptr;
bool (*coRaceControlHooks::s_isReplaying)() = nullptr;
reEntrant* (*coRaceControlHooks::s_getEntrant)(const reCar*) = nullptr;
mgRaceStandings* (*coRaceControlHooks::s_getStandings)() = nullptr;
void (*coRaceControlHooks::s_setControllerType)(reCar*, int32_t) = nullptr;
int32_t (*coRaceControlHooks::s_getShortCut)() = nullptr;
void (*coRaceControlHooks::s_doPittingForCar)(reCar*) = nullptr;
void (*coRaceControlHooks::s_driveAwayFromPitBay)(reCar*) = nullptr;
void (*coRaceControlHooks::s_carEntersPit)(reCar*, int32_t, float) = nullptr;
void (*coRaceControlHooks::s_carExitsPit)(reCar*) = nullptr;
void (*coRaceControlHooks::s_printConsole)(reCar*, const char*, float, int32_t, int32_t, int32_t, bool) = nullptr;
int32_t (*coRaceControlHooks::s_getHudMode)(reCar*) = nullptr;
void (*coRaceControlHooks::s_setHudMode)(reCar*, int32_t) = nullptr;
void (*coRaceControlHooks::s_goToScreen)(const char*) = nullptr;
void (*coRaceControlHooks::s_setMPPitMenuMode)(int32_t, int32_t) = nullptr;
void (*coRaceControlHooks::s_setMPCarSetUpMode)(int32_t, int32_t) = nullptr;
// GhostManagerExists tests this pointer alone, so the other two ghost hooks do not make a manager
// count as present.
void (*coRaceControlHooks::s_ghostRegisterLap)(reCar*, int32_t) = nullptr;
bool (*coRaceControlHooks::s_ghostLapSpoiled)() = nullptr;
void (*coRaceControlHooks::s_setGhostLapSpoiled)(bool) = nullptr;
// View 0 is a valid answer and -1 means none, so compare the result with 0 and do not use it as a
// truth value.
int32_t (*coRaceControlHooks::s_hasView)(const reCar*) = nullptr;
int32_t (*coRaceControlHooks::s_getGameType)() = nullptr;
int32_t (*coRaceControlHooks::s_getPlayerHandling)() = nullptr;
float (*coRaceControlHooks::s_getShortcutPointMax)() = nullptr;
float (*coRaceControlHooks::s_getShortcutPointsDeductedPerLap)() = nullptr;
mgPitStops* (*coRaceControlHooks::s_getPitStops)(const reEntrant*) = nullptr;
int32_t (*coRaceControlHooks::s_getHumanPlayerCount)() = nullptr;
int32_t (*coRaceControlHooks::s_getPlayerIndex)(const reEntrant*) = nullptr;

const mgEntrantPlaceComparator* coRaceControlHooks::GetEntrantPlaceComparator() {
  // Covers both a missing hook and a hook that returns null, so callers get a usable comparator
  // either way.
  const mgEntrantPlaceComparator* c = s_getEntrantPlaceComparator ? s_getEntrantPlaceComparator() : nullptr;
  return c ? c : &c_entrantPlaceComparatorLapCount;
}

void coRaceControlHooks::ResetMetaGame() {
  s_getGameType = nullptr;
  s_getPlayerHandling = nullptr;
  s_getShortcutPointMax = nullptr;
  s_getShortcutPointsDeductedPerLap = nullptr;
  s_getPitStops = nullptr;
  s_getHumanPlayerCount = nullptr;
  s_getPlayerIndex = nullptr;
}

// The list is kept by hand: a new hook needs a line here or in ResetMetaGame, or it would stay
// installed from one test to the next.
void coRaceControlHooks::Reset() {
  s_getEntrantPlaceComparator = nullptr;
  s_getLapLimit = nullptr;
  s_isTimed = nullptr;
  s_getRemainingTime = nullptr;
  s_getSessionID = nullptr;
  s_isRollingStart = nullptr;
  s_isReplaying = nullptr;
  s_getEntrant = nullptr;
  s_getStandings = nullptr;
  s_setControllerType = nullptr;
  s_getShortCut = nullptr;
  s_doPittingForCar = nullptr;
  s_driveAwayFromPitBay = nullptr;
  s_carEntersPit = nullptr;
  s_carExitsPit = nullptr;
  s_printConsole = nullptr;
  s_getHudMode = nullptr;
  s_setHudMode = nullptr;
  s_goToScreen = nullptr;
  s_setMPPitMenuMode = nullptr;
  s_setMPCarSetUpMode = nullptr;
  s_ghostRegisterLap = nullptr;
  s_ghostLapSpoiled = nullptr;
  s_setGhostLapSpoiled = nullptr;
  s_hasView = nullptr;
  ResetMetaGame();
}
