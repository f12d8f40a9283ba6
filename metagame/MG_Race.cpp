#include "metagame/MG_Race.h"

#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_World.h"
#include "race/CO_RaceControlHooks.h"
#include "shell/SH_GameConfig.h"

mgRace* mgRace::s_instance = nullptr;

mgRace::mgRace(Type type)
    : m_track(nullptr), m_enabled(true), m_index(-1), m_raceObject(nullptr), m_type(type), m_firstSessionID(0) {}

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
  if (s_instance == this) s_instance = nullptr;
}

bool mgRace::SetTrack(mgTrack* track) {
  m_track = track;
  return true;
}

zorString mgRace::GetKey() const {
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
  return base + (1.0f - base) * GetTeamRating(team ? team->GetID() : -1);
}

float mgRace::GetRaceStartTimeWarp(int32_t entrantIndex) const {
  mgMetaGame* game = mgMetaGame::s_instance;
  const int32_t n = game ? game->GetEntrantCount() : 0;
  const bool valid = entrantIndex >= 0 && entrantIndex < n;
  const int32_t place = valid ? game->GetEntrant(entrantIndex)->GetStartingPlace() : 0;
  const float warp = m_track ? m_track->GetTimeWarp(MgrGameType(), mgOptions::GetAIDifficulty()) : 1.0f;
  const float top = 1.0f + ((m_track ? m_track->GetTimeWarpGridStart() : 1.0f) - 1.0f) * warp;
  // A lone car has no spread to share: it starts at the top.
  if (n < 2) return top;
  const float step = (top - 0.92f * GetRaceTimeWarp()) / static_cast<float>(n - 1);
  return top - step * static_cast<float>(place);
}
