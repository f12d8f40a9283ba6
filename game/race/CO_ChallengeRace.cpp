/*
 * Judges one driven session by polling challenge scripts. Starting the session initialises the
 * scripts and sets the challenge state to in progress; each update then asks them until that state
 * becomes failed or passed, the two entries Register subscribes the outcome listeners to. A pass
 * also activates the rewards of the current meta race.
 */
#include "game/race/CO_ChallengeRace.h"

#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "race/CO_StateManager.h"
#include "race/MG_RaceStandings.h"

mgSessionChallenge::mgSessionChallenge() : m_comparator(&c_entrantPlaceComparatorLapCount) {}

void mgSessionChallenge::DoStart() {
  // A rolling start begins under green and needs no start script. DoStop tests the same flag, so
  // it must not change while the session runs.
  if (!m_rollingStart) AddScript(&m_startRace);
  AddScript(&m_finishRace);
}

void mgSessionChallenge::DoSetInitialSessionState() {
  coRaceHooks* race = GetRace();
  if (!race) return;
  // The race's own, which initialises the challenge scripts at every start.
  race->InitialiseStateManagers();
  race->SetSessionState(m_rollingStart ? SessionState_Green : SessionState_PreStart);
  if (coStateManager* challenge = race->GetChallengeStateManager()) challenge->SetState(ChallengeState_InProgress);
}

void mgSessionChallenge::DoCarPlacement() {
  if (coRaceHooks* race = GetRace()) race->PlaceAllCarsOnGrid();
}

void mgSessionChallenge::DoStop() {
  if (!m_rollingStart) RemoveScript(&m_startRace);
  RemoveScript(&m_finishRace);
}

void coChallengeRace::Register() {
  m_challenge.SetRace(this);
  m_interlude.SetRace(this);
  AddSession(20, &m_challenge);
  AddSession(21, &m_interlude);
  if (coStateManager* challenge = GetChallengeStateManager()) {
    challenge->Subscribe(ChallengeState_Failed, coStateManager::OnEntry, &m_reportOutcome);
    challenge->Subscribe(ChallengeState_Passed, coStateManager::OnEntry, &m_reportOutcome);
    challenge->Subscribe(ChallengeState_Failed, coStateManager::OnEntry, &m_outcomeForUI);
    challenge->Subscribe(ChallengeState_Passed, coStateManager::OnEntry, &m_outcomeForUI);
  }
}

void coChallengeRace::InitialiseStateManagers() {
  RaceInitialiseStateManagers();
  for (coChallengeScript* script : m_challengeScripts) script->Initialise();
}

void coChallengeRace::Update(float dt) {
  RaceUpdate(dt);
  coStateManager* challenge = GetChallengeStateManager();
  // Once the state has left in progress the scripts are not asked again, so one pass activates the
  // rewards once.
  if (!challenge || challenge->GetState() != ChallengeState_InProgress) return;
  // Passed until a script objects: a race with no scripts passes on its first update in progress.
  int32_t verdict = ChallengeState_Passed;
  for (coChallengeScript* script : m_challengeScripts) {
    const int32_t r = script->Execute();
    if (r == coChallengeScript::Result_Failed) {
      challenge->SetState(ChallengeState_Failed);
      return;
    }
    if (r == coChallengeScript::Result_Undecided) verdict = ChallengeState_InProgress;
  }
  if (verdict != ChallengeState_Passed) return;
  challenge->SetState(ChallengeState_Passed);
  if (mgMetaGame* meta = mgMetaGame::s_instance)
    if (mgRace* race = meta->GetMetaRaceCount() > 0 ? meta->GetMetaRace() : nullptr) race->GetRewardSet().ActivateRewards();
}
