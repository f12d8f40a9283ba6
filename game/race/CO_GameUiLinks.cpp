#include "game/race/CO_GameUiLinks.h"

#include "environment/GX_WeatherScheduler.h"
#include "game/race/CO_Game.h"
#include "game/race/CO_Race.h"
#include "input/IL_Port.h"
#include "input/RE_InputSystem.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGameManager.h"
#include "metagame/MG_Utilities.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_World.h"
#include "metagame/MG_Track.h"
#include "race/CO_CarRaceStatus.h"
#include "race/MG_PitStops.h"
#include "race/MG_RaceStandings.h"
#include "sound/RE_MusicManager.h"
#include "sound/SO_MusicManager.h"
#include "view/GX_HeadsUpDisplay.h"
#include "race/RE_ReplayManager.h"
#include "race/flow/MG_Session.h"
#include "shell/SH_BootStrapDemo.h"

namespace {

coRace* Race() { return coGame::s_instance ? coGame::s_instance->GetRace() : nullptr; }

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

mgRace* CurrentMetaRace() {
  mgMetaGame* m = mgMetaGame::s_instance;
  return m && m->GetMetaRaceCount() > 0 ? m->GetMetaRace(m->GetCurrentMetaRaceIndex()) : nullptr;
}

// The player number (1 or 2) of a player entrant, 0 for the others.
int32_t PlayerOf(const reEntrant* e) {
  for (int32_t p = 1; p <= 2; ++p)
    if (e && e == PlayerEntrant(p)) return p;
  return 0;
}

}  // namespace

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

zorString coGameUiLinks::GetTrackName() {
  mgMetaGame* m = mgMetaGame::s_instance;
  if (!m || m->GetMetaRaceCount() == 0) return zorString();
  const mgRace* race = m->GetMetaRace(m->GetCurrentMetaRaceIndex());
  return race && race->GetTrack() ? race->GetTrack()->GetName().Get() : zorString();
}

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

void coGameUiLinks::GoToSession(int32_t id, bool simulateSkipped) {
  if (coRace* r = Race()) r->GoToSession(id, simulateSkipped);
}

bool coGameUiLinks::GetFuelOption() { return mgOptions::GetFuel() != 0; }

bool coGameUiLinks::GetTyreWearOption() { return mgOptions::GetTyreWear() != 0; }

bool coGameUiLinks::AddPitStop(int32_t player, int32_t lap) {
  mgEntrant* e = PlayerEntrant(player);
  return e && e->GetPitStops().AddPitStop(lap);
}

void coGameUiLinks::RemovePitStop(int32_t player, int32_t lap) {
  mgEntrant* e = PlayerEntrant(player);
  if (!e) return;
  mgPitStops& plan = e->GetPitStops();
  for (int32_t i = 0; i < plan.GetCount(); ++i)
    if (plan.GetStop(i).lap == lap) {
      plan.RemovePitStop(i);
      return;
    }
}

int32_t coGameUiLinks::GetCarCount() { return Race() ? Race()->GetStandings()->GetCount() : 0; }

bool coGameUiLinks::GetStandingsEntry(int32_t place, StandingsEntry& entry) {
  coRace* r = Race();
  if (!r || place < 0 || place >= r->GetStandings()->GetCount()) return false;
  const reEntrant* e = r->GetStandings()->GetEntrant(place);
  if (!e) return false;
  entry = StandingsEntry();
  const mgEntrant* m = static_cast<const mgEntrant*>(e);
  if (m->GetDriver()) entry.name = m->GetDriver()->GetName().GetLong();
  entry.player = PlayerOf(e);
  if (const coCarRaceStatus* s = coGetCarRaceStatus(e->GetCar())) {
    entry.bestLap = s->m_bestLap.ConvertToSeconds();
    entry.raceTime = s->m_raceTime.ConvertToSeconds();
    entry.penalty = s->m_timePenalty.ConvertToSeconds();
    entry.lap = s->m_lapProgress;
    entry.finished = s->m_finishedRace;
    entry.disqualified = s->IsDisqualified();
    entry.retired = s->HasRetired();
  }
  return true;
}

int32_t coGameUiLinks::GetCurrentLap() {
  return Race() ? int32_t(Race()->GetStandings()->GetLeaderProgress()) + 1 : 0;
}

bool coGameUiLinks::IsBestLapSession() {
  const mgSession* s = Race() ? Race()->GetCurrentSession() : nullptr;
  return s && s->GetEntrantPlaceComparator() == &c_entrantPlaceComparatorBestTime;
}

int32_t coGameUiLinks::GetNextSessionID() {
  coRace* r = Race();
  return r ? r->GetNextSessionID(r->GetCurrentSessionID()) : -1;
}

int32_t coGameUiLinks::GetSessionState() { return Race() ? Race()->GetSessionState() : 0; }

float coGameUiLinks::GetRemainingSessionTime() { return Race() ? Race()->GetRemainingSessionTime() : 0.0f; }

float coGameUiLinks::GetLapLength() {
  const mgRace* race = CurrentMetaRace();
  return race && race->GetTrack() ? race->GetTrack()->GetLength() : 0.0f;
}

float coGameUiLinks::GetSimulationTime() {
  return utFrequencyPhaseHelper::s_instance ? utFrequencyPhaseHelper::s_instance->GetPhase() : 0.0f;
}

bool coGameUiLinks::FrequencyPhase(int32_t n) { return mgUtilities::FrequencyPhase(n); }

void coGameUiLinks::AccelerateTime(float factor) {
  if (coGame::s_instance) coGame::s_instance->AccelerateTime(factor);
}

bool coGameUiLinks::IsTimeAccelerated() { return coGame::s_instance && coGame::s_instance->IsTimeAccelerated(); }

int32_t coGameUiLinks::GetHudMode(int32_t view) {
  gxHeadsUpDisplayManager* huds = gxHeadsUpDisplayManager::s_instance;
  const gxHeadsUpDisplay* hud = huds && view >= 0 && view < 2 ? huds->GetHeadsUpDisplayOfPlayer(view) : nullptr;
  return hud ? hud->GetMode() : 0;
}

void coGameUiLinks::HideHuds() {
  if (gxHeadsUpDisplayManager* huds = gxHeadsUpDisplayManager::s_instance)
    for (int v = 0; v < 2; ++v)
      if (gxHeadsUpDisplay* hud = huds->GetHeadsUpDisplayOfPlayer(v)) hud->SetVisibility(false);
}

int32_t coGameUiLinks::GetSpeedometerOption(int32_t player) {
  return mgOptions::GetPlayerOptions(player).m_speedometer;
}

mgRewardSet* coGameUiLinks::GetRewardSet() {
  mgRace* race = CurrentMetaRace();
  return race ? &race->GetRewardSet() : nullptr;
}

bool coGameUiLinks::FindRaceTrack(const zorString& race, int32_t gameType, zorString& track, int32_t& index) {
  mgMetaGameManager* manager = mgMetaGameManager::s_instance;
  mgRace* found = manager ? manager->FindRace(race, gameType) : nullptr;
  if (!found || !found->GetTrack()) return false;
  track = found->GetTrack()->GetName().Get();
  index = found->GetTrack()->GetID();
  return true;
}

void coGameUiLinks::PlayRewardTheme() {
  if (!soMusicManager::s_instance) return;
  soMusicManager::s_instance->LoadRewardTheme();
  reMusicManager::Play(false);
}

int32_t coGameUiLinks::GetDriverStandingsCount() {
  mgMetaGame* m = mgMetaGame::s_instance;
  return m ? int32_t(m->EndEntrantStandings() - m->BeginEntrantStandings()) : 0;
}

bool coGameUiLinks::GetDriverStanding(int32_t i, SeriesEntry& entry) {
  mgMetaGame* m = mgMetaGame::s_instance;
  if (!m || i < 0 || i >= GetDriverStandingsCount()) return false;
  const mgEntrant* e = *(m->BeginEntrantStandings() + i);
  if (!e) return false;
  entry = SeriesEntry();
  if (e->GetDriver()) entry.name = e->GetDriver()->GetName().GetLong();
  if (e->GetTeam()) entry.team = e->GetTeam()->GetName().GetLong();
  entry.points = e->GetPoints();
  const int32_t p = PlayerOf(e);
  entry.players = p == 0 ? 0 : 1 << (p - 1);
  return true;
}

int32_t coGameUiLinks::GetTeamStandingsCount() {
  mgMetaGame* m = mgMetaGame::s_instance;
  return m ? int32_t(m->EndTeamStandings() - m->BeginTeamStandings()) : 0;
}

bool coGameUiLinks::GetTeamStanding(int32_t i, SeriesEntry& entry) {
  mgMetaGame* m = mgMetaGame::s_instance;
  if (!m || i < 0 || i >= GetTeamStandingsCount()) return false;
  const mgTeam* t = *(m->BeginTeamStandings() + i);
  if (!t) return false;
  entry = SeriesEntry();
  entry.name = t->GetName().GetLong();
  entry.points = mgUtilities::GetPoints(t);
  for (int32_t p = 1; p <= 2; ++p)
    if (const mgEntrant* e = PlayerEntrant(p))
      if (e->GetTeam() == t) entry.players |= 1 << (p - 1);
  return true;
}

int32_t coGameUiLinks::GetWorldTeamCount() { return mgWorld::s_instance ? mgWorld::s_instance->GetTeamCount() : 0; }

int32_t coGameUiLinks::GetMetaRaceIndex() {
  return mgMetaGame::s_instance ? mgMetaGame::s_instance->GetCurrentMetaRaceIndex() : 0;
}

namespace {

const coCarRaceStatus* PlayerCarStatus(int32_t player) {
  const mgEntrant* e = PlayerEntrant(player);
  return e ? coGetCarRaceStatus(e->GetCar()) : nullptr;
}

}  // namespace

int32_t coGameUiLinks::GetArchivedLapCount() {
  const coCarRaceStatus* s = PlayerCarStatus(1);
  return s ? s->GetArchivedLapTimeCount() : 0;
}

bool coGameUiLinks::GetArchivedLap(int32_t lap, ArchivedLap& out) {
  const coCarRaceStatus* s = PlayerCarStatus(1);
  if (!s || lap < 1 || lap > s->GetArchivedLapTimeCount()) return false;
  out.sector1 = s->GetArchivedSector1Time(lap).ConvertToSeconds();
  out.sector2 = s->GetArchivedSector2Time(lap).ConvertToSeconds();
  out.lap = s->GetArchivedLapTime(lap).ConvertToSeconds();
  out.legal = s->IsArchivedLapTimeLegal(lap);
  return true;
}

zorString coGameUiLinks::GetPlayerDriverName(int32_t player) {
  const mgEntrant* e = PlayerEntrant(player);
  return e && e->GetDriver() ? e->GetDriver()->GetName().GetLong() : zorString();
}
