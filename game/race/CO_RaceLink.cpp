/*
 * Builds race objects from a numeric type and turns the meta-game's challenge settings into
 * changes on the running race. Creating a race needs no race to exist, but AddScript and the
 * session setters look the current race up on each call and do nothing without one, so they have
 * to come after the race is in place. The scripts are members of the link and the race is handed
 * pointers to them, so a target can be set before or after its script is added.
 */
#include "game/race/CO_RaceLink.h"

#include "game/race/CO_AttractRace.h"
#include "game/race/CO_ChallengeRace.h"
#include "game/race/CO_Game.h"
#include "game/race/CO_RaceWeekend.h"
#include "game/race/CO_TimetrialRace.h"
#include "metagame/MG_Entrant.h"
#include "race/CO_CarRaceStatus.h"
#include "race/MG_RaceStandings.h"

// Keeps the link that was installed before, so that the destructor can put it back. The two place
// scripts are of one class, and the waiting flag is the difference set between them here.
coRaceLink::coRaceLink() : m_previous(mgRaceLink::s_instance) {
  m_finishPlace.m_waitForPlayers = true;
  m_racePlace.m_waitForPlayers = false;
  mgRaceLink::s_instance = this;
}

coRaceLink::~coRaceLink() {
  // Restores the earlier link only while this one is still installed; a link installed later stays
  // where it is.
  if (mgRaceLink::s_instance == this) mgRaceLink::s_instance = m_previous;
}

// The caller owns the race and hands it back through DeleteRace. An unknown type gives null.
coRace* coRaceLink::CreateRace(int32_t raceType) {
  switch (raceType) {
    case 0: return new coTimetrialRace();
    case 1: {
      coRaceWeekend* race = new coRaceWeekend();
      race->Register();
      return race;
    }
    case 2: {
      coChallengeRace* race = new coChallengeRace();
      race->Register();
      return race;
    }
    case 3: {
      coAttractRace* race = new coAttractRace();
      race->Register();
      return race;
    }
    case 4: {
      coQuickRace* race = new coQuickRace();
      race->Register();
      return race;
    }
    default: return nullptr;
  }
}

void coRaceLink::DeleteRace(coRace* race) { delete race; }

void coRaceLink::SetFirstSession(coRace* race, int32_t sessionID, const reTime& elapsed) {
  // The race must already have its sessions: the call ends in a fatal error when no slot at or
  // after sessionID is filled.
  race->SetFirstSession(sessionID);
  race->SetRaceTime(elapsed);
}

bool coRaceLink::InGame() { return coGame::s_instance && coGame::s_instance->GetRace(); }

void coRaceLink::SetStartingLap(mgEntrant* entrant, int32_t lap) {
  // A null entrant, or a car without a race status, is skipped silently.
  if (coCarRaceStatus* status = entrant ? coGetCarRaceStatus(entrant->GetCar()) : nullptr) status->m_startingLap = lap;
}

namespace {
coRace* Running() { return coRace::GetInstance(); }
}  // namespace

int32_t coRaceLink::GetSessionLapLimit() {
  coRace* race = Running();
  const mgSession* s = race ? race->GetCurrentSession() : nullptr;
  // -1 stands for no lap limit, and also for no race or no current session.
  return s && s->IsLapLimited() ? s->GetLapLimit() : -1;
}

// The two AI-control scripts go in as race scripts, the others as challenge scripts.
void coRaceLink::AddScript(Script script) {
  coRace* race = Running();
  if (!race) return;
  switch (script) {
    case Script_StayOnTrack: race->AddChallengeScript(&m_stayOnTrack); break;
    case Script_BeatTime: race->AddChallengeScript(&m_beatTime); break;
    case Script_CompleteLaps: race->AddChallengeScript(&m_completeLaps); break;
    case Script_AIControlUntilStartLine: race->AddRaceScript(&m_aiUntilStartLine); break;
    case Script_AIControlPeriod: race->AddRaceScript(&m_aiPeriod); break;
    case Script_FinishPlace: race->AddChallengeScript(&m_finishPlace); break;
    case Script_RacePlace: race->AddChallengeScript(&m_racePlace); break;
    case Script_BeatDriver: race->AddChallengeScript(&m_beatDriver); break;
    case Script_TimeLimit: race->AddChallengeScript(&m_timeLimit); break;
    default:
      // The four team-driver values are consecutive, so the offset is the array index:
      // Script_BeatTeamDriver0 + 2 picks m_beatTeamDriver[2]. Other values are ignored.
      if (script >= Script_BeatTeamDriver0 && script < Script_BeatTeamDriver0 + 4)
        race->AddChallengeScript(&m_beatTeamDriver[script - Script_BeatTeamDriver0]);
      break;
  }
}

void coRaceLink::SetBeatDriverTarget(Script script, mgEntrant* entrant) {
  if (script == Script_BeatDriver)
    m_beatDriver.m_rival = entrant;
  else if (script >= Script_BeatTeamDriver0 && script < Script_BeatTeamDriver0 + 4)
    m_beatTeamDriver[script - Script_BeatTeamDriver0].m_rival = entrant;
}

void coRaceLink::SetChallengeLapLimited(bool limited) {
  coRace* race = Running();
  // The cast gives null for a session of another class, which is then left unchanged.
  if (mgSessionChallenge* s = race ? dynamic_cast<mgSessionChallenge*>(race->GetCurrentSession()) : nullptr)
    s->m_lapLimited = limited;
}

void coRaceLink::SetChallengeLapLimit(int32_t laps) {
  coRace* race = Running();
  if (mgSessionChallenge* s = race ? dynamic_cast<mgSessionChallenge*>(race->GetCurrentSession()) : nullptr)
    s->m_lapLimit = laps;
}

void coRaceLink::SetSessionTimeLimit(const reTime& limit) {
  coRace* race = Running();
  if (mgSession* s = race ? race->GetCurrentSession() : nullptr) {
    // The limit counts only on a timed session (InitialiseWeather, for one, tests IsTimed before
    // reading it), so both are set together.
    s->SetTimed(true);
    s->SetTimeLimit(limit);
  }
}

void coRaceLink::SetRollingStart() {
  coRace* race = Running();
  if (mgSession* s = race ? race->GetCurrentSession() : nullptr) s->SetIsRollingStart(true);
}

void coRaceLink::SetRanking(Ranking ranking) {
  coRace* race = Running();
  mgSession* s = race ? race->GetCurrentSession() : nullptr;
  if (!s) return;
  if (ranking == Ranking_BestTime)
    s->SetEntrantPlaceComparator(&c_entrantPlaceComparatorBestTime);
  else
    s->SetEntrantPlaceComparator(&c_entrantPlaceComparatorLapCount);
}
