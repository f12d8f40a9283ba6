/*
 * Fills in the steps of mgSession for each logic: race, qualifying, practice, time trial, parade
 * lap and interlude. DoStart hooks the kind's listeners and scripts to the race and sets its
 * rules, and DoStop unhooks the state listeners and scripts, so an addition to one needs its
 * counterpart in the other. Qualifying feeds the rest: its DoStop turns the standings into
 * starting places, and the race and the parade lap have it simulated from their own DoStart if it
 * has no results yet, before Start places the cars.
 */
#include "race/flow/MG_SessionKinds.h"

#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "ai/RE_AiStateSpace.h"
#include "car/RE_Car.h"
#include "foundation/ML_Random.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_World.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceHooks.h"
#include "race/MG_PitStops.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_ReplayRandom.h"
#include "race/flow/CO_RaceRules.h"
#include "race/flow/MG_SessionSimulator.h"
#include "shell/SH_BootStrapDemo.h"
#include "shell/SH_GameConfig.h"
#include "sound/race/SO_CarSoundManager.h"

namespace {

mgTrack* SkTrack() { return mgRace::s_instance ? mgRace::s_instance->GetTrack() : nullptr; }

coCarRaceStatus* SkStatus(const mgEntrant* e) { return e ? coGetCarRaceStatus(e->GetCar()) : nullptr; }

reTime SkRemaining(coRaceHooks* race) { return reTime(race ? race->GetRemainingSessionTime() : 0.0f); }

// The lap limit of the race's current session (-1: none).
int32_t SkCurrentLapLimit(coRaceHooks* race) {
  // This is the limit of the session the race is now running, which need not be the session being
  // simulated.
  const mgSession* current = race ? race->GetCurrentSession() : nullptr;
  return current ? current->GetLapLimit() : -1;
}

// A qualifying that was finished or simulated earlier is left alone, so its results stand.
void SkSimulateQualifyingIfNotRun(coRaceHooks* race) {
  if (mgSession* q = race ? race->GetSession(10) : nullptr)
    if (!q->IsSimulated()) q->Simulate();
}

void SkPlayersController(coRaceHooks* race, int32_t type) {
  mgMetaGame* meta = mgMetaGame::s_instance;
  for (int32_t port = 1; race && meta && port <= 4; ++port)
    if (mgEntrant* p = meta->GetPlayerEntrant(port))
      if (p->GetCar()) race->SetControllerType(p->GetCar(), type);
}

void SkReplayVolume(bool on) {
  if (soCarSoundManager* sounds = soCarSoundManager::s_instance) sounds->SetReplayVolumeMode(on);
}

}  // namespace

// ---- Race logic.

reTime mgSessionRaceLogic::GetTimeLimit() const {
  return reTime(float(shBootStrapDemo::GetInstance()->m_gamePlayTimeout));
}

int32_t mgSessionRaceLogic::GetLapLimit() const {
  const shGameConfig* config = shGameConfig::s_instance;
  // A lap count in the configuration, when not 0, overrides the option: 5 there beats 3 in the
  // options, while 0 leaves the 3.
  const int32_t laps = config ? config->m_activeSetting.m_raceLaps : 0;
  return laps != 0 ? laps : mgOptions::GetRaceLapLimit();
}

const mgEntrantPlaceComparator* mgSessionRaceLogic::GetEntrantPlaceComparator() const {
  return &c_entrantPlaceComparatorLapCount;
}

void mgSessionRaceLogic::DoStart() {
  AddListener(CarEvent_Checkpoint, &m_pitStopWarning);
  AddListener(CarEvent_StandingsSorted, &m_illegalOvertake);
  AddListener(CarEvent_SubjectPitEntry, &m_keepCameraOutOfPits);
  Subscribe(SessionState_Finished, coStateManager::OnEntry, &m_stateConsole);
  Subscribe(SessionState_PostRaceShowOver, coStateManager::OnEntry, &m_stateUI);
  Subscribe(SessionState_Finished, coStateManager::OnEntry, &m_awardPoints);
  Subscribe(SessionState_Green, coStateManager::EveryUpdate, &m_countdown);
  Subscribe(SessionState_Green, coStateManager::OnEntry, &m_timeWarp);
  AddScript(&m_startRace);
  AddScript(&m_finishRace);
  if (coRaceRules* rules = Rules()) {
    rules->SetBlueFlag(coRaceRules::BlueFlag_On);
    // Shortcut, disqualification and stop-go rules depend on the configuration; the blue flag and
    // the finish rules do not.
    if (RaceRulesConfigured()) {
      rules->SetShortCut(coRaceRules::ShortCut_On);
      rules->SetDisqualification(coRaceRules::Disqualification_On);
      rules->SetStopGo(coRaceRules::StopGo_On);
    }
    rules->SetRaceFinishRules(coRaceRules::RaceFinishRules_On);
  }
  SkSimulateQualifyingIfNotRun(GetRace());
}

void mgSessionRaceLogic::DoSetInitialSessionState() {
  coRaceHooks* race = GetRace();
  if (!race) return;
  race->InitialiseStateManagers();
  // A race waits in PreStart rather than going green at once, so the countdown and time warp
  // listeners subscribed on green stay idle until then.
  race->SetSessionState(SessionState_PreStart);
}

void mgSessionRaceLogic::DoAddCarEventListeners() {
  mgSession::DoAddCarEventListeners();
  AddListener(CarEvent_SubjectLapCompleted, &m_pitRadio);
  AddListener(CarEvent_StandingsSorted, &m_leadChange);
}

void mgSessionRaceLogic::DoStop() {
  coRaceHooks* race = GetRace();
  coCarEventManager* events = race ? race->GetCarEventManager() : nullptr;
  mgMetaGame* meta = mgMetaGame::s_instance;
  for (int32_t i = 0; events && meta && i < meta->GetEntrantCount(); ++i) {
    mgEntrant* e = meta->GetEntrant(i);
    const coCarRaceStatus* s = SkStatus(e);
    // Cars still running when the session stops are reported as complete, so the listeners of that
    // event handle them too. The m_finishedRace test keeps a car that already finished from being
    // reported again.
    if (s && !s->m_finishedRace) events->ExecuteScripts(CarEvent_RaceComplete, e->GetCar(), nullptr);
  }
  Unsubscribe(SessionState_Finished, coStateManager::OnEntry, &m_stateConsole);
  Unsubscribe(SessionState_PostRaceShowOver, coStateManager::OnEntry, &m_stateUI);
  Unsubscribe(SessionState_Finished, coStateManager::OnEntry, &m_awardPoints);
  Unsubscribe(SessionState_Green, coStateManager::EveryUpdate, &m_countdown);
  Unsubscribe(SessionState_Green, coStateManager::OnEntry, &m_timeWarp);
  RemoveScript(&m_startRace);
  RemoveScript(&m_finishRace);
}

void mgSessionRaceLogic::DoSimulate() {
  coRaceHooks* race = GetRace();
  if (!race || race->IsGoingBack()) return;
  mgSessionSimulator_Race(race->GetStandings(), SkTrack(), SkRemaining(race), SkCurrentLapLimit(race)).Execute(false);
}

void mgSessionQuick::DoStart() {
  // The base must run first, since it turns on rules that are switched off here. Wrong way, yellow
  // flag and race finish rules stay on.
  mgSessionRaceLogic::DoStart();
  if (coRaceRules* rules = Rules()) {
    rules->SetShortCut(coRaceRules::ShortCut_Off);
    rules->SetDisqualification(coRaceRules::Disqualification_Off);
    rules->SetStopGo(coRaceRules::StopGo_Off);
    rules->SetBlueFlag(coRaceRules::BlueFlag_Off);
  }
}

// ---- Qualifying logic.

reTime mgSessionQualifyingLogic::GetTimeLimit() const {
  // The time goes in steps by race length: 5 laps give 15 minutes, 10 give 30 and 11 give an hour.
  // A race without a limit has -1 and so falls in the first step.
  const int32_t laps = mgOptions::GetRaceLapLimit();
  if (laps < 6) return reTime(0, 15, 0, 0);
  if (laps <= 10) return reTime(0, 30, 0, 0);
  return reTime(1, 0, 0, 0);
}

void mgSessionQualifyingLogic::DoStart() {
  AddScript(&m_ownFinish);
  Subscribe(SessionState_PostRaceShowOver, coStateManager::OnEntry, &m_stateUI);
  Subscribe(SessionState_Green, coStateManager::EveryUpdate, &m_countdown);
  AddListener(CarEvent_SubjectPitEntry, &m_keepCameraOutOfPits);
  coRaceRules* rules = Rules();
  if (rules && RaceRulesConfigured()) rules->SetShortCut(coRaceRules::ShortCut_On);
  if (!IsShortened()) return;
  coRaceHooks* race = GetRace();
  // A shortened session has its beginning simulated, with 2 laps as the limit in place of the
  // session's own.
  mgSessionSimulator_Qualifying(race ? race->GetStandings() : nullptr, SkTrack(), SkRemaining(race), 2).Execute(false);
  mgMetaGame* meta = mgMetaGame::s_instance;
  reReplayRandom* random = reReplayRandom::GetInstance();
  for (int32_t i = 0; meta && random && i < meta->GetEntrantCount(); ++i) {
    mgEntrant* e = meta->GetEntrant(i);
    if (e->GetType() != reEntrant::Type_AI) continue;
    // Multiplying before the integer division keeps the fraction: a draw of 32768 gives 163840 /
    // 65536 = 2 laps above the minimum, and draws from 0 to 65535 give 0 to 4. The draw is made
    // before the status is looked up, so a car without one does not shift the sequence for those
    // after it.
    const int32_t n = int32_t(random->Advance()) * 5 / 65536 + c_minStartingLaps;
    if (coCarRaceStatus* s = SkStatus(e)) {
      s->m_startingLap = n;
      s->SetLapProgress(n);
      s->m_lapCount = n;
    }
  }
}

void mgSessionQualifyingLogic::DoStop() {
  RemoveScript(&m_ownFinish);
  Unsubscribe(SessionState_PostRaceShowOver, coStateManager::OnEntry, &m_stateUI);
  Unsubscribe(SessionState_Green, coStateManager::EveryUpdate, &m_countdown);
  coRaceHooks* race = GetRace();
  const mgRaceStandings* standings = race ? race->GetStandings() : nullptr;
  mgMetaGame* meta = mgMetaGame::s_instance;
  for (int32_t place = 0; standings && meta && place < meta->GetEntrantCount() && place < standings->GetCount();
       ++place) {
    // The standings hand out reEntrant objects, so each is matched to its metagame entrant by ID.
    // The index in the standings becomes the starting place, with 0 at the front.
    const reEntrant* e = standings->GetEntrant(place);
    for (int32_t k = 0; e && k < meta->GetEntrantCount(); ++k)
      if (meta->GetEntrant(k)->GetID() == e->GetID()) meta->GetEntrant(k)->SetStartingPlace(place);
  }
  // The starting laps given by DoStart are cleared below, so IsShortened has to answer the same at
  // both ends of the session.
  if (!IsShortened()) return;
  for (int32_t i = 0; meta && i < meta->GetEntrantCount(); ++i)
    if (coCarRaceStatus* s = SkStatus(meta->GetEntrant(i))) s->m_startingLap = 0;
}

void mgSessionQualifyingLogic::DoSimulate() {
  coRaceHooks* race = GetRace();
  mgSessionSimulator_Qualifying(race ? race->GetStandings() : nullptr, SkTrack(), SkRemaining(race),
                                SkCurrentLapLimit(race))
      .Execute(false);
}

void mgSessionUseRealGrid::DoSimulate() {
  mgTrack* track = SkTrack();
  mgMetaGame* meta = mgMetaGame::s_instance;
  mgWorld* world = mgWorld::s_instance;
  // Remembers whether the grid was there beforehand, so that only a grid loaded here is unloaded,
  // at the end or on the fallback to simulated qualifying.
  const bool loaded = track && track->GetRealGrid();
  if (track && !loaded) track->LoadRealGrid(c_gridSeason);
  const std::vector<int32_t>* grid = track ? track->GetRealGrid() : nullptr;
  if (!grid || !meta || !world) {
    if (track && !loaded) track->UnloadRealGrid();
    return mgSessionQualifyingLogic::DoSimulate();
  }
  const int32_t n = meta->GetEntrantCount();
  const int32_t p = meta->GetPlayerEntrantCount();
  // Players go behind everyone else: with 20 entrants and 1 player, the others take places from 0
  // and the player takes 19. The counters move only on a match, so a grid driver who is not in
  // this race leaves no gap.
  int32_t front = 0, back = n - p;
  for (size_t i = 0; int32_t(i) < n && i < grid->size(); ++i) {
    const mgDriver* driver = world->GetDriver((*grid)[i]);
    for (int32_t k = 0; driver && k < n; ++k) {
      mgEntrant* e = meta->GetEntrant(k);
      if (e->GetDriver() != driver) continue;
      e->SetStartingPlace(e->GetType() == reEntrant::Type_Player ? back++ : front++);
      break;
    }
  }
  if (!loaded) track->UnloadRealGrid();
}

// ---- Practice logic.

void mgSessionPracticeLogic::DoStart() {
  AddScript(&m_ownFinish);
  Subscribe(SessionState_PostRaceShowOver, coStateManager::OnEntry, &m_stateUI);
  Subscribe(SessionState_Green, coStateManager::EveryUpdate, &m_countdown);
  AddListener(CarEvent_SubjectPitEntry, &m_keepCameraOutOfPits);
  coRaceRules* rules = Rules();
  if (rules && RaceRulesConfigured()) rules->SetShortCut(coRaceRules::ShortCut_On);
}

void mgSessionPracticeLogic::DoStop() {
  RemoveScript(&m_ownFinish);
  Unsubscribe(SessionState_PostRaceShowOver, coStateManager::OnEntry, &m_stateUI);
  Unsubscribe(SessionState_Green, coStateManager::EveryUpdate, &m_countdown);
}

// ---- Time trial.

void mgSessionTimetrial::DoStart() {
  AddListener(CarEvent_LapCompleted, &m_checkRewards);
  Subscribe(SessionState_PostRaceShowOver, coStateManager::OnEntry, &m_stateUI);
  AddScript(&m_finishRace);
  AddListener(CarEvent_SubjectPitEntry, &m_keepCameraOutOfPits);
  mgMetaGame* meta = mgMetaGame::s_instance;
  for (int32_t i = 0; meta && i < meta->GetEntrantCount(); ++i)
    if (coCarRaceStatus* s = SkStatus(meta->GetEntrant(i))) s->m_checkpointStatus.m_lapCountingStarted = true;
  coRaceRules* rules = Rules();
  if (rules && RaceRulesConfigured()) rules->SetShortCut(coRaceRules::ShortCut_On);
}

void mgSessionTimetrial::DoCarPlacement() {
  if (coRaceHooks* race = GetRace()) race->PlaceAllCarsOnGrid();
}

void mgSessionTimetrial::DoViewUpdate() {
  mgSession::DoViewUpdate();
  coGameHooks* game = coGameHooks::Get();
  mgMetaGame* meta = mgMetaGame::s_instance;
  // Only a replay takes over view 0, with the first entrant as its subject; a driven time trial
  // keeps the core's views.
  if (!game || !IsReplaying()) return;
  game->SetReplayCamera(0);
  if (meta && meta->GetEntrantCount() > 0) game->SetViewSubject(0, meta->GetEntrant(0)->GetCar());
}

void mgSessionTimetrial::DoStop() {
  Unsubscribe(SessionState_PostRaceShowOver, coStateManager::OnEntry, &m_stateUI);
  RemoveScript(&m_finishRace);
}

// ---- Parade lap.

void coRaceScriptParadeLapEnd::Update() {
  coRaceHooks* race = coRaceHooks::Get();
  const reAiDriverManager* drivers = reAiDriverManager::GetInstance();
  // The state test lets the ending happen once. The test for no cars is needed because the loop
  // below would otherwise pass with nothing checked and end the lap at once.
  if (!race || !drivers || race->GetSessionState() >= SessionState_PlayersFinished || race->GetNumCars() == 0) return;
  for (int32_t i = 0; i < race->GetNumCars(); ++i) {
    const reAiDriver* d = drivers->GetDriverOfCar(race->GetCar(i));
    reAiStateSpace* states = d ? d->GetStateSpace() : nullptr;
    // One car not yet waiting, or without a driver or state space, is enough to keep the lap
    // going.
    if (!states || !states->IsWaitingAtGridPosition()) return;
  }
  // The session passes through PlayersFinished on its way to Finished, where the car worship
  // listener gets its updates.
  race->SetSessionState(SessionState_PlayersFinished);
  race->SetSessionState(SessionState_Finished);
}

void mgSessionParadeLap::DoStart() {
  coRaceHooks* race = GetRace();
  SkPlayersController(race, 1);
  Subscribe(SessionState_Finished, coStateManager::EveryUpdate, &m_carWorship);
  AddScript(&m_lapEnd);
  SkReplayVolume(true);
  SkSimulateQualifyingIfNotRun(race);
  mgMetaGame* meta = mgMetaGame::s_instance;
  // Each entrant's pit stops are replaced with a fresh object, so nothing recorded before the
  // parade lap carries over.
  for (int32_t i = 0; meta && i < meta->GetEntrantCount(); ++i) meta->GetEntrant(i)->GetPitStops() = mgPitStops();
}

void mgSessionParadeLap::DoCarPlacement() {
  if (coRaceHooks* race = GetRace()) race->PlaceAllCarsOnParadeLap();
}

void mgSessionParadeLap::DoViewUpdate() {
  mgSession::DoViewUpdate();
  coGameHooks* game = coGameHooks::Get();
  for (int32_t v = 0; game && v < game->GetViewCount(); ++v) game->SetReplayCamera(v);
}

void mgSessionParadeLap::DoStop() {
  Unsubscribe(SessionState_Finished, coStateManager::EveryUpdate, &m_carWorship);
  RemoveScript(&m_lapEnd);
  SkReplayVolume(false);
}

// ---- Interlude.

int32_t mgSessionInterlude::GetDay() const {
  coRaceHooks* race = GetRace();
  return race ? race->GetDay() : 7;
}

int32_t mgSessionInterlude::GetWhen() const {
  coRaceHooks* race = GetRace();
  if (!race) return 0;
  // The next session that exists answers: with 9 running and 10 present, session 10 does. The
  // search ends at ID 31, and with none left the race's own day time is used.
  for (int32_t id = race->GetCurrentSessionID() + 1; id < 32; ++id)
    if (const mgSession* next = race->GetSession(id)) return next->GetWhen();
  return race->GetDayTime();
}

void mgSessionInterlude::DoStart() {
  AddScript(&m_cycleCamera);
  coRaceHooks* race = GetRace();
  // Of the interludes, only the one with ID 21 turns the cars off. DoStop switches them on
  // whatever the ID, so the next session has them.
  if (race && race->GetCurrentSessionID() == 21) race->SetUseCars(false);
  if (coGameHooks* game = coGameHooks::Get()) game->UnPause(-1, 1);
}

void mgSessionInterlude::DoViewUpdate() {
  coGameHooks* game = coGameHooks::Get();
  if (!game) return;
  // The core's version is not called, so view 0 shows the track with no car as its subject, and
  // view 1 is shut down when there are two or more players.
  game->SetTrackIntroCamera(0, false);
  game->SetViewSubject(0, nullptr);
  game->SetViewPlayerIndex(0, 1);
  game->ActivateView(0);
  const mgMetaGame* meta = mgMetaGame::s_instance;
  if (meta && meta->GetPlayerEntrantCount() >= 2) game->DeactivateView(1);
}

void mgSessionInterlude::DoStop() {
  RemoveScript(&m_cycleCamera);
  if (coRaceHooks* race = GetRace()) race->SetUseCars(true);
}
