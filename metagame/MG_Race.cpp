/*
 * Describes one race of a game mode and computes the time-warp factors and fuel amounts that
 * depend on it. The live coRace is made on demand through mgRaceLink and deleted with its mgRace.
 * The warp methods combine the track's factors with the options, the current session and the
 * entrant's team or grid place. The fuel functions work on the track of mgRace::s_instance, and
 * each builds on the amount for one lap.
 */
#include "metagame/MG_Race.h"

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "race/RE_CheckpointObserver.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_RaceLink.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_World.h"
#include "race/CO_RaceControlHooks.h"
#include "shell/SH_GameConfig.h"

mgRace* mgRace::s_instance = nullptr;
mgRaceLink* mgRaceLink::s_instance = nullptr;

mgRace::mgRace(Type type)
    : m_track(nullptr), m_enabled(true), m_index(-1), m_raceObject(nullptr), m_type(type), m_firstSessionID(0) {}

// The live race object is not shared: each mgRace deletes its own, so a copied pointer would be
// deleted twice.
mgRace::mgRace(const mgRace& o)
    : m_key(o.m_key),
      m_track(o.m_track),
      m_enabled(o.m_enabled),
      m_index(o.m_index),
      m_raceObject(nullptr),
      m_type(o.m_type),
      m_firstSessionID(o.m_firstSessionID),
      m_firstSessionElapsedTime(o.m_firstSessionElapsedTime),
      m_scenarioFilename(o.m_scenarioFilename),
      m_rewardSet(o.m_rewardSet) {}

mgRace& mgRace::operator=(const mgRace& o) {
  if (this == &o) return *this;
  m_key = o.m_key;
  m_track = o.m_track;
  m_enabled = o.m_enabled;
  m_index = -1;
  m_type = o.m_type;
  m_firstSessionID = o.m_firstSessionID;
  m_firstSessionElapsedTime = o.m_firstSessionElapsedTime;
  m_scenarioFilename = o.m_scenarioFilename;
  m_rewardSet = o.m_rewardSet;
  return *this;
}

mgRace::~mgRace() {
  DeleteRace();
  if (s_instance == this) s_instance = nullptr;
}

// The first call creates the object and later calls return the same one. The first-session values
// are handed over only at creation, so a change to them takes effect after DeleteRace and a new
// GetRace.
coRace* mgRace::GetRace() {
  if (m_raceObject) return m_raceObject;
  mgRaceLink* link = mgRaceLink::s_instance;
  if (m_type < Type_TimeTrial || m_type > Type_QuickRace || !link)
    zorFATAL("mgRaceWeekend::GetRace -- unknown race type %d\n", static_cast<int>(m_type));
  m_raceObject = link->CreateRace(m_type);
  if (!m_raceObject) zorFATAL("mgRaceWeekend::GetRace -- unknown race type %d\n", static_cast<int>(m_type));
  link->SetFirstSession(m_raceObject, m_firstSessionID, m_firstSessionElapsedTime);
  return m_raceObject;
}

void mgRace::DeleteRace() {
  if (!m_raceObject) return;
  coRace* race = m_raceObject;
  // Cleared before the link is called, so a nested DeleteRace finds nothing left to delete.
  m_raceObject = nullptr;
  if (mgRaceLink::s_instance) mgRaceLink::s_instance->DeleteRace(race);
}

bool mgRace::SetTrack(mgTrack* track) {
  m_track = track;
  return true;
}

zorString mgRace::GetKey() const {
  // The race's own key wins over the track's abbreviation; with neither, the key is empty.
  if (!m_key.empty()) return m_key;
  return m_track ? m_track->GetAbbreviation() : zorString();
}

bool mgRace::Serialise(bqSerialiser& s) {
  s.BeginBlock("mgr");
  int version = 2;
  qlSerialise(s, version, "Version");
  zorString abbreviation = m_track ? m_track->GetAbbreviation() : zorString();
  qlSerialise(s, abbreviation, "Track");
  mgWorld* world = mgWorld::s_instance;
  // The track is stored by abbreviation and looked up again on writing as well as reading, so the
  // world and its tracks must exist before this runs.
  m_track = world && !abbreviation.empty() ? world->GetTrack(abbreviation) : nullptr;
  qlSerialise(s, m_enabled, "Linked");
  int type = m_type;
  qlSerialise(s, type, "Type");
  m_type = static_cast<Type>(type);
  qlSerialise(s, m_firstSessionID, "FirstSessionID");
  s.TextLabel("FirstSessionElapsedTime");
  m_firstSessionElapsedTime.Serialise(s);
  s.TextNewLine();
  s.EndBlock();
  return true;
}

// IDs outside 0 to 11 rate 0, including the -1 that GetTeamTimeWarp passes for an entrant without
// a team.
float GetTeamRating(int32_t teamID) {
  static const float c_rating[12] = {0.2f, 0.4f, 0.6f, 1.0f, 0.2f, 0.4f, 0.8f, 0.0f, 0.0f, 0.4f, 0.4f, 1.0f};
  return teamID >= 0 && teamID < 12 ? c_rating[teamID] : 0.0f;
}

namespace {

// Practice and qualifying sessions: the race weekend runs 2 and 10.
bool MgrIsPracticeOrQualifying(int32_t session) {
  return session == 2 || session == 4 || session == 6 || session == 8 || session == 10;
}

int32_t MgrGameType() { return mgMetaGame::s_instance ? mgMetaGame::s_instance->GetType() : 0; }

}  // namespace

float mgRace::GetRaceTimeWarp() const {
  const shGameConfig* config = shGameConfig::s_instance;
  if (config && !config->m_activeSetting.m_enableGamePlayTimeWarp) return 1.0f;
  if (!m_track) return 1.0f;
  const int32_t gameType = MgrGameType();
  const float t = m_track->GetTimeWarp(gameType, mgOptions::GetAIDifficulty());
  int32_t laps;
  // The full and half settings are tested before the session, so practice for a full-length race
  // uses 60 and not 3. The 60 and 30 are fixed and do not follow the track's own lap count.
  if (mgOptions::IsRaceLapLimitReal())
    laps = 60;
  else if (mgOptions::IsRaceLapLimitHalf())
    laps = 30;
  else if (MgrIsPracticeOrQualifying(coRaceControlHooks::GetSessionID()))
    laps = 3;
  else
    laps = mgOptions::GetRaceLapLimit();
  return m_track->GetTimeWarpRaceMode(m_type) * (t * m_track->GetTimeWarpLapCount(laps, gameType));
}

float mgRace::GetTeamTimeWarp(int32_t entrantIndex) const {
  const int32_t session = coRaceControlHooks::GetSessionID();
  if (session == 14) return 1.0f;  // the parade lap
  const float base = MgrIsPracticeOrQualifying(session) ? 0.965f : 0.995f;
  mgMetaGame* game = mgMetaGame::s_instance;
  const bool valid = game && entrantIndex >= 0 && entrantIndex < game->GetEntrantCount();
  const mgTeam* team = valid ? game->GetEntrant(entrantIndex)->GetTeam() : nullptr;
  // The rating closes part of the gap between base and 1. A rating of 0.4 gives 0.995 + 0.005 *
  // 0.4 = 0.997 in a race and 0.965 + 0.035 * 0.4 = 0.979 in practice; a rating of 1 gives 1 in
  // both.
  return base + (1.0f - base) * GetTeamRating(team ? team->GetID() : -1);
}

float mgRace::GetRaceStartTimeWarp(int32_t entrantIndex) const {
  mgMetaGame* game = mgMetaGame::s_instance;
  const int32_t n = game ? game->GetEntrantCount() : 0;
  const bool valid = entrantIndex >= 0 && entrantIndex < n;
  // An index that matches no entrant is treated as place 0, the front of the grid.
  const int32_t place = valid ? game->GetEntrant(entrantIndex)->GetStartingPlace() : 0;
  const float warp = m_track ? m_track->GetTimeWarp(MgrGameType(), mgOptions::GetAIDifficulty()) : 1.0f;
  const float top = 1.0f + ((m_track ? m_track->GetTimeWarpGridStart() : 1.0f) - 1.0f) * warp;
  // A lone car has no spread to share: it starts at the top.
  if (n < 2) return top;
  // Spreads the warp evenly from top at place 0 down to 0.92 of the race warp at place n - 1. With
  // top 1.1, race warp 1 and 20 entrants, the step is 0.18 / 19, about 0.0095, and place 19 gets
  // 0.92.
  const float step = (top - 0.92f * GetRaceTimeWarp()) / static_cast<float>(n - 1);
  return top - step * static_cast<float>(place);
}

float GetFuelForOneLap(const reCarPhysicsWorkshop* w) {
  const mgTrack* track = mgRace::s_instance ? mgRace::s_instance->GetTrack() : nullptr;
  const float efficiency = w ? w->GetFuelEfficiency() : 0.0f;
  // No track or an engine that burns nothing: no fuel is needed.
  if (!track || !(efficiency > 0.0f)) return 0.0f;
  // A length of 5 and an efficiency of 2000 give 1070 * 5 / 2000 = 2.675.
  return 1.07f * 1000.0f * track->GetLength() / efficiency;
}

namespace {
// Null when the car or its physics is missing; the fuel functions accept that and count it as no
// capacity and no consumption.
const reCarPhysicsWorkshop* MgrSetup(const reCar* c) {
  const reCarPhysics* physics = c ? c->GetPhysics() : nullptr;
  return physics ? physics->m_workshop : nullptr;
}
float MgrMaximumFuel(const reCarPhysicsWorkshop* w) { return w ? w->m_fuel.maximum : 0.0f; }
}  // namespace

int GetLapsWithFullFuel(const reCar* c) {
  const reCarPhysicsWorkshop* w = MgrSetup(c);
  const float oneLap = GetFuelForOneLap(w);
  // Also prevents a division by zero, so 0 here can mean that no lap amount is known as well as a
  // tank too small for one lap.
  if (!(oneLap > 0.0f)) return 0;
  return static_cast<int>(MgrMaximumFuel(w) / oneLap);
}

float GetFuelForRaceRemainder(const reCar* c) {
  const reCarPhysicsWorkshop* w = MgrSetup(c);
  const float maximum = MgrMaximumFuel(w);
  mgRaceLink* link = mgRaceLink::s_instance;
  const int32_t lapCount = link ? link->GetSessionLapLimit() : -1;
  if (lapCount < 0) return maximum;  // a timed session
  const reCarRaceStatus* status = reGetCarRaceStatus(c);
  // A limit of 50 with a count of 10 leaves 41 laps. A car without a status counts as 0, and a
  // count beyond the limit is held at 0 laps below.
  int32_t laps = lapCount + 1 - (status ? static_cast<int32_t>(status->m_lapCount) : 0);
  if (laps < 0) laps = 0;
  const float fuel = static_cast<float>(laps) * GetFuelForOneLap(w);
  // Never more than the tank holds, even when the remaining laps need more.
  return fuel < maximum ? fuel : maximum;
}
