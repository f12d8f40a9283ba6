/*
 * Sets up a race to be watched: DoStart adds the scripts and listeners and sees that qualifying
 * has results, DoViewUpdate then aims view 0, and DoStop takes the scripts and state listeners
 * down again.
 */
#include "race/flow/MG_SessionAttract.h"

#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "race/CO_RaceHooks.h"
#include "race/CO_StateManager.h"

void mgSessionAttract::DoStart() {
  AddScript(&m_finishAttract);
  AddScript(&m_ownFinish);
  Subscribe(SessionState_Green, coStateManager::EveryUpdate, &m_directorsCut);
  Subscribe(SessionState_Green, coStateManager::OnEntry, &m_timeWarp);
  coRaceHooks* race = GetRace();
  mgSession* qualifying = race ? race->GetSession(10) : nullptr;
  if (qualifying && !qualifying->IsSimulated()) qualifying->Simulate();
}

void mgSessionAttract::DoViewUpdate() {
  mgSession::DoViewUpdate();
  coGameHooks* game = coGameHooks::Get();
  mgMetaGame* meta = mgMetaGame::s_instance;
  if (!game || !meta) return;
  game->SetReplayCamera(0);
  const int32_t n = meta->GetEntrantCount();
  const int32_t middle = n / 2;
  // With 20 entrants middle is 10, and an entrant with that starting place replaces this pick by
  // index in the loop. With no entrants 0 < 0 fails and the view gets no subject.
  mgEntrant* followed = middle < n ? meta->GetEntrant(middle) : nullptr;
  for (int32_t i = 0; i < n; ++i)
    if (meta->GetEntrant(i)->GetStartingPlace() == middle) {
      followed = meta->GetEntrant(i);
      break;
    }
  game->SetViewSubject(0, followed ? followed->GetCar() : nullptr);
  game->SetViewPlayerIndex(0, 1);
}

void mgSessionAttract::DoStop() {
  // Clears the race's whole script list, not just the two scripts added by DoStart.
  if (coRaceHooks* race = GetRace()) race->ClearRaceScripts();
  Unsubscribe(SessionState_Green, coStateManager::EveryUpdate, &m_directorsCut);
  Unsubscribe(SessionState_Green, coStateManager::OnEntry, &m_timeWarp);
}
