#include "game/race/CO_RaceWeekend.h"

#include "foundation/ZOR_Debug.h"
#include "metagame/MG_MetaGame.h"
#include "race/CO_StateManager.h"
#include "shell/SH_GameConfig.h"

coRaceWeekend::coRaceWeekend() {
  m_paradeLap.m_carWorship.m_firstRun = true;
  m_reportSessionType.m_reportPending = true;
}

void coRaceWeekend::Register() {
  const shGameConfig* config = shGameConfig::s_instance;
  const bool parade = config && config->m_activeSetting.m_enableParadeLap;
  mgSession* const sessions[] = {&m_interlude, &m_practice, &m_interlude, &m_qualifying, &m_interlude,
                                 &m_warmup,    &m_interlude, &m_paradeLap, &m_race,       &m_interlude};
  const int32_t ids[] = {1, 2, 9, 10, 11, 12, 13, 14, 20, 21};
  for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i) {
    if (ids[i] == 14 && !parade) continue;
    sessions[i]->SetRace(this);
    AddSession(ids[i], sessions[i]);
  }
  if (coStateManager* states = GetSessionStateManager()) {
    states->Subscribe(SessionState_Green, coStateManager::OnEntry, &m_reportSessionType);
    states->Subscribe(SessionState_PreStart, coStateManager::OnEntry, &m_reportSessionType);
  }
}

void coRaceWeekend::Shutdown() {
  RaceShutdown();
  mgMetaGame* game = mgMetaGame::s_instance;
  if (!game) return;
  const int32_t c = game->GetMetaRaceCount();
  // Without a meta race there is nothing to advance to; the modulo would divide by zero.
  if (c <= 0) zorFATAL("coRaceWeekend::Shutdown -- game type %d has no meta race\n", int(game->GetType()));
  const int32_t k = game->GetCurrentMetaRaceIndex();
  const mgSession* race = GetSession(20);
  const bool raced = race && race->GetStartCount() >= 1;
  game->SetCurrentMetaRace((raced ? k + 1 : k) % c);
}

void coQuickRace::Register() {
  mgSession* const sessions[] = {&m_grid, &m_race, &m_interlude};
  const int32_t ids[] = {10, 20, 21};
  for (size_t i = 0; i < 3; ++i) {
    sessions[i]->SetRace(this);
    AddSession(ids[i], sessions[i]);
  }
}
