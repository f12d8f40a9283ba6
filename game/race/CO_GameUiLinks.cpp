/*
 * Answers the race menus' questions and passes their commands to the running game, its race, the
 * meta-game, the options and the input system. Nothing is cached: each call looks its target up
 * afresh, so the links can be used before a race exists or after it has gone. Where a target is
 * looked up and absent, commands do nothing and queries return a neutral value such as false, 0,
 * -1 or an empty string.
 */
#include "game/race/CO_GameUiLinks.h"

#include "environment/GX_WeatherScheduler.h"
#include "game/race/CO_Game.h"
#include "game/race/CO_Race.h"
#include "input/IL_Port.h"
#include "input/RE_InputSystem.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Track.h"
#include "race/MG_PitStops.h"
#include "race/RE_ReplayManager.h"
#include "race/flow/MG_Session.h"
#include "shell/SH_BootStrapDemo.h"

namespace {

// Null both without a game and with a game that has no race yet, so callers need only one test.
coRace* Race() { return coGame::s_instance ? coGame::s_instance->GetRace() : nullptr; }

// Player numbers start at 1 and count only player entrants, in list order: if entrants 0 and 3 are
// players, player 2 is entrant 3. Null for a number that is not reached.
mgEntrant* PlayerEntrant(int32_t player) {
  mgMetaGame* m = mgMetaGame::s_instance;
  if (!m) return nullptr;
  int32_t n = 0;
  for (int32_t i = 0; i < m->GetEntrantCount(); ++i) {
    mgEntrant* e = m->GetEntrant(i);
    if (e && e->GetType() == reEntrant::Type_Player && ++n == player) return e;
  }
  return nullptr;
}

}  // namespace

// -1 stands for no race.
int32_t coGameUiLinks::GetCurrentSessionID() { return Race() ? Race()->GetCurrentSessionID() : -1; }

bool coGameUiLinks::HasSession(int32_t id) { return Race() && Race()->GetSession(id) != nullptr; }

void coGameUiLinks::FadeToSession(int32_t id, bool simulateSkipped) {
  if (coRace* r = Race()) r->FadeToSession(id, simulateSkipped);
}

bool coGameUiLinks::IsSessionReplaying() {
  const mgSession* s = Race() ? Race()->GetCurrentSession() : nullptr;
  return s && s->IsReplaying();
}

bool coGameUiLinks::CanPlayback() {
  coRace* r = Race();
  return r && r->GetReplayManager() && r->GetReplayManager()->CanPlayback();
}

void coGameUiLinks::StopReplayPlayback() {
  if (coRace* r = Race()) r->StopReplayPlayback();
}

void coGameUiLinks::StopReplayRecording(bool keep) {
  if (coRace* r = Race()) r->StopReplayRecording(keep);
}

void coGameUiLinks::RestartRace() {
  if (coRace* r = Race()) r->Restart();
}

float coGameUiLinks::GetSessionForecastMax(int32_t session) {
  coRace* r = Race();
  return r ? r->GetWeatherForecast(session).GetMaxValue() : 0.0f;
}

// An empty meta-game is ruled out first, as its current index would have no race to point to.
zorString coGameUiLinks::GetTrackName() {
  mgMetaGame* m = mgMetaGame::s_instance;
  if (!m || m->GetMetaRaceCount() == 0) return zorString();
  const mgRace* race = m->GetMetaRace(m->GetCurrentMetaRaceIndex());
  return race && race->GetTrack() ? race->GetTrack()->GetName().Get() : zorString();
}

// The game applies its own rule on who may resume, so a call for the wrong player has no effect.
void coGameUiLinks::UnPause(int32_t player, int32_t reason) {
  if (coGame::s_instance) coGame::s_instance->UnPause(player, reason);
}

bool coGameUiLinks::IsPaused() { return coGame::s_instance && coGame::s_instance->IsPaused(); }

void coGameUiLinks::TriggerAutoSaveAndQuit() {
  if (coGame::s_instance) coGame::s_instance->TriggerAutoSaveAndQuit();
}

int32_t coGameUiLinks::GetNumPlayers() {
  reInputSystem* in = reInputSystem::GetInstance();
  return in ? in->GetNumPlayers() : 0;
}

uint32_t coGameUiLinks::GetButtonsDown(int32_t player) {
  reInputSystem* in = reInputSystem::GetInstance();
  if (!in) return 0;
  uint32_t down = 0;
  // Ports are numbered from 1, and the buttons of all the player's ports are merged, so a press on
  // any of them counts.
  for (int n = 1; n <= in->GetNumPorts(player); ++n)
    if (const ilPort* port = in->GetPort(player, n)) down |= port->ButtonDown();
  return down;
}

int32_t coGameUiLinks::GetMetaGameType() {
  return mgMetaGame::s_instance ? mgMetaGame::s_instance->GetType() : int32_t(mgMetaGame::GameType_None);
}

bool coGameUiLinks::IsRaceSeries() { return mgMetaGame::s_instance && mgMetaGame::s_instance->IsRaceSeries(); }

zorString coGameUiLinks::GetPostRaceScreenName() {
  return mgMetaGame::s_instance ? mgMetaGame::s_instance->GetPostRaceScreenName() : zorString();
}

int32_t coGameUiLinks::GetPlayerEntrantCount() {
  return mgMetaGame::s_instance ? mgMetaGame::s_instance->GetPlayerEntrantCount() : 0;
}

bool coGameUiLinks::IsLastMetaRace() {
  mgMetaGame* m = mgMetaGame::s_instance;
  // The index starts at 0: with 5 races, index 4 is the last.
  return m && m->GetMetaRaceCount() == m->GetCurrentMetaRaceIndex() + 1;
}

bool coGameUiLinks::IsParadeLapEnabled() {
  return coGame::s_instance && coGame::s_instance->GetConfig().m_enableParadeLap;
}

void coGameUiLinks::EnableQuitAfterFadeOut() {
  if (shBootStrapDemo* demo = shBootStrapDemo::GetInstance()) demo->EnableQuitAfterFadeOut();
}

int32_t coGameUiLinks::GetSessionLapCount() {
  const mgSession* s = Race() ? Race()->GetCurrentSession() : nullptr;
  // A limit of zero or below is reported as 0, so menus never see a negative count.
  return s && s->GetLapLimit() > 0 ? s->GetLapLimit() : 0;
}

int32_t coGameUiLinks::GetSessionLapLimit(int32_t session) {
  coRace* r = Race();
  const mgSession* s = r ? r->GetSession(session) : nullptr;
  return s && s->GetLapLimit() > 0 ? s->GetLapLimit() : 0;
}

void coGameUiLinks::SetSessionState(int32_t state) {
  if (coRace* r = Race()) r->SetSessionState(state);
}

// Jumps at once, whereas FadeToSession goes through the race's fade.
void coGameUiLinks::GoToSession(int32_t id, bool simulateSkipped) {
  if (coRace* r = Race()) r->GoToSession(id, simulateSkipped);
}

bool coGameUiLinks::GetFuelOption() { return mgOptions::GetFuel() != 0; }

bool coGameUiLinks::GetTyreWearOption() { return mgOptions::GetTyreWear() != 0; }

bool coGameUiLinks::AddPitStop(int32_t player, int32_t lap) {
  mgEntrant* e = PlayerEntrant(player);
  // False for an unknown player as well as for a lap the plan does not accept.
  return e && e->GetPitStops().AddPitStop(lap);
}

void coGameUiLinks::RemovePitStop(int32_t player, int32_t lap) {
  mgEntrant* e = PlayerEntrant(player);
  if (!e) return;
  mgPitStops& plan = e->GetPitStops();
  // Stops are found by lap but removed by index, so the lap is searched for first. Only the first
  // match goes, and a lap without a stop leaves the plan as it was.
  for (int32_t i = 0; i < plan.GetCount(); ++i)
    if (plan.GetStop(i).lap == lap) {
      plan.RemovePitStop(i);
      // Leaving here matters, because the removal changes the list the loop is walking.
      return;
    }
}
