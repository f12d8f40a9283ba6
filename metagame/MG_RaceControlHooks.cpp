/*
 * Hands race control seven plain functions that answer from the live meta-game, the current
 * meta-race and the player's car workshop. Installing stores their addresses in static hooks, and
 * each call looks its singleton up afresh, so a hook gives a fallback value while that object is
 * absent. Removal resets the hooks only while they still belong to this set.
 */
#include "metagame/MG_RaceControlHooks.h"

#include "car/RE_CarPhysicsWorkshop.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Track.h"
#include "race/CO_RaceControlHooks.h"

namespace {

int32_t GameType() { return mgMetaGame::s_instance ? mgMetaGame::s_instance->GetType() : -1; }

int32_t PlayerHandling() {
  reCarPhysicsWorkshopManager* m = reCarPhysicsWorkshopManager::s_instance;
  return m && m->GetPlayerCount() > 0 ? m->GetPlayerWorkshop(0)->m_handling : 3;
}

const mgTrack* CurrentTrack() { return mgRace::s_instance ? mgRace::s_instance->GetTrack() : nullptr; }

float ShortcutPointMax() {
  const mgTrack* t = CurrentTrack();
  return t ? t->GetShortcutPointMax() : 0.0f;
}

float ShortcutPointsDeductedPerLap() {
  const mgTrack* t = CurrentTrack();
  return t ? t->GetShortcutPointsDeductedPerLap() : 0.0f;
}

// The meta-game's own entrant of an id: the race may hold other copies.
mgEntrant* EntrantOf(const reEntrant* e) {
  mgMetaGame* game = mgMetaGame::s_instance;
  if (!game || !e) return nullptr;
  for (int32_t i = 0; i < game->GetEntrantCount(); ++i) {
    // Compares ids, not pointers, since a race's copy of an entrant has another address.
    mgEntrant* m = game->GetEntrant(i);
    if (m && m->GetID() == e->GetID()) return m;
  }
  return nullptr;
}

mgPitStops* PitStops(const reEntrant* e) {
  mgEntrant* m = EntrantOf(e);
  return m ? &m->GetPitStops() : nullptr;
}

int32_t HumanPlayerCount() { return mgMetaGame::s_instance ? mgMetaGame::s_instance->GetPlayerEntrantCount() : 1; }

int32_t PlayerIndex(const reEntrant* e) {
  mgMetaGame* game = mgMetaGame::s_instance;
  const mgEntrant* first = game ? game->GetPlayerEntrant(1) : nullptr;
  // 0 for the first player and also when the game, its first player or the entrant is missing; an
  // entrant with another id gives 1.
  return !first || !e || first->GetID() == e->GetID() ? 0 : 1;
}

}  // namespace

void mgInstallRaceControlHooks() {
  coRaceControlHooks::s_getGameType = &GameType;
  coRaceControlHooks::s_getPlayerHandling = &PlayerHandling;
  coRaceControlHooks::s_getShortcutPointMax = &ShortcutPointMax;
  coRaceControlHooks::s_getShortcutPointsDeductedPerLap = &ShortcutPointsDeductedPerLap;
  coRaceControlHooks::s_getPitStops = &PitStops;
  coRaceControlHooks::s_getHumanPlayerCount = &HumanPlayerCount;
  coRaceControlHooks::s_getPlayerIndex = &PlayerIndex;
}

void mgRemoveRaceControlHooks() {
  // The game-type hook stands for the whole set: once another owner has replaced it, a reset here
  // would wipe that owner's hooks.
  if (coRaceControlHooks::s_getGameType == &GameType) coRaceControlHooks::ResetMetaGame();
}
