#include "game/race/CO_AttractRace.h"

#include "foundation/ZOR_Debug.h"
#include "metagame/MG_MetaGame.h"

void coAttractRace::Register() {
  m_qualifying.SetRace(this);
  m_attract.SetRace(this);
  AddSession(10, &m_qualifying);
  AddSession(20, &m_attract);
}

void coAttractRace::Shutdown() {
  RaceShutdown();
  mgMetaGame* game = mgMetaGame::s_instance;
  if (!game) return;
  const int32_t c = game->GetMetaRaceCount();
  // Without a meta race there is nothing to cycle to; the modulo would divide by zero.
  if (c <= 0) zorFATAL("coAttractRace::Shutdown -- game type %d has no meta race\n", int(game->GetType()));
  game->SetCurrentMetaRace((game->GetCurrentMetaRaceIndex() + 1) % c);
}
