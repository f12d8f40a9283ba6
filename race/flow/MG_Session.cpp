/*
 * Runs the life of a session. Start calls a fixed row of virtual steps (the kind's own start,
 * views, car placement, first state, car event listeners, time warp), Stop settles the flags and
 * the timer, and Simulate produces results without driving; the kinds override the steps, not
 * their order. The helpers reach the race through GetRace and do nothing without one. m_simulated
 * ties the three calls together: Start clears it, and Simulate or a finished run sets it.
 */
#include "race/flow/MG_Session.h"

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "input/RE_InputSystem.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_RaceHooks.h"
#include "race/MG_RaceStandings.h"
#include "race/flow/CO_RaceRules.h"
#include "shell/SH_GameConfig.h"

namespace {

const shGameConfigSetting& SeConfig() {
  static const shGameConfigSetting s_defaults;
  return shGameConfig::s_instance ? shGameConfig::s_instance->m_activeSetting : s_defaults;
}

}  // namespace

// A race given to SetRace wins over the global one. The result can still be null, so callers test
// it.
coRaceHooks* mgSession::GetRace() const { return m_race ? m_race : coRaceHooks::Get(); }

const mgEntrantPlaceComparator* mgSession::GetEntrantPlaceComparator() const { return &c_entrantPlaceComparatorBestTime; }

// Compares addresses, not orderings, so a kind must return this very comparator object to count as
// best-time.
bool mgSession::IsBestTimeSession() const { return GetEntrantPlaceComparator() == &c_entrantPlaceComparatorBestTime; }

// Reads the option directly, where -1 means no limit; overriding GetLapLimit alone does not change
// this answer.
bool mgSession::IsLapLimited() const { return mgOptions::GetRaceLapLimit() != -1; }

int32_t mgSession::GetLapLimit() const { return mgOptions::GetRaceLapLimit(); }

float mgSession::GetShortcutPenaltyMultiplier() const { return SeConfig().m_shortcutPenaltyMultiplier; }

// Dividing by 3.6 takes km/h to m/s: a setting of 90 gives 25.
float mgSession::GetShortcutMinimumSpeed() const { return SeConfig().m_shortcutMinimumSpeed / 3.6f; }

bool mgSession::RaceRulesConfigured() { return SeConfig().m_raceRules != 0; }

coRaceRules* mgSession::Rules() const {
  coRaceHooks* race = GetRace();
  return race ? race->GetRaceRules() : nullptr;
}

void mgSession::Subscribe(int state, coStateManager::TriggerType trigger, coStateListener* listener) {
  coRaceHooks* race = GetRace();
  if (coStateManager* states = race ? race->GetSessionStateManager() : nullptr) states->Subscribe(state, trigger, listener);
}

void mgSession::Unsubscribe(int state, coStateManager::TriggerType trigger, coStateListener* listener) {
  coRaceHooks* race = GetRace();
  if (coStateManager* states = race ? race->GetSessionStateManager() : nullptr)
    states->Unsubscribe(state, trigger, listener);
}

void mgSession::AddListener(int event, coCarEventListener* listener) {
  coRaceHooks* race = GetRace();
  if (coCarEventManager* events = race ? race->GetCarEventManager() : nullptr)
    events->AddListener(mgCarEventType(event), listener);
}

void mgSession::AddScript(coRaceScript* script) {
  if (coRaceHooks* race = GetRace()) race->AddRaceScript(script);
}

void mgSession::RemoveScript(coRaceScript* script) {
  if (coRaceHooks* race = GetRace()) race->RemoveRaceScript(script);
}

void mgSession::Start() {
  ++m_startCount;
  // Subscribed before DoSetInitialSessionState below, so the listener is in place when the session
  // enters green, which the core sets at once.
  Subscribe(SessionState_Green, coStateManager::OnEntry, &m_tellAiWhenGreen);
  AddListener(CarEvent_PostRaceShowFinished, &m_postRaceShow);
  if (coRaceRules* rules = Rules()) {
    rules->SetWrongWay(coRaceRules::WrongWay_On);
    rules->SetYellowFlag(coRaceRules::YellowFlag_On);
  }
  // The kind's own start comes before placement, so a grid worked out there, such as by simulating
  // qualifying, is ready when the cars are placed. It also follows the two rules set above, so a
  // kind can change them.
  DoStart();
  DoViewUpdate();
  DoCarPlacement();
  DoSetInitialSessionState();
  DoAddCarEventListeners();
  DoResetTimeWarp();
  m_simulated = false;
}

void mgSession::Stop() {
  Unsubscribe(SessionState_Green, coStateManager::OnEntry, &m_tellAiWhenGreen);
  DoStop();
  coRaceHooks* race = GetRace();
  if (race) race->StopSessionTimer();
  m_replaying = false;
  m_recording = true;
  // Only a session that reached Finished or a later state counts as having results. One left
  // earlier keeps the false set by Start, so Simulate can still run for it. The test relies on the
  // order of the state values.
  if (race && race->GetSessionState() >= SessionState_Finished) m_simulated = true;
}

void mgSession::Simulate() {
  if (m_simulated) return;
  DoSimulate();
  m_simulated = true;
}

void mgSession::SetIsReplaying(bool replaying) {
  m_replaying = replaying;
  if (reInputSystem* input = reInputSystem::GetInstance()) input->SetPeripheralConfig(6, 0);
}

void mgSession::DoViewUpdate() {
  coGameHooks* game = coGameHooks::Get();
  mgMetaGame* meta = mgMetaGame::s_instance;
  if (!game || !meta) return;
  const int32_t players = meta->GetPlayerEntrantCount();
  for (int32_t i = 0; i < 2; ++i) {
    if (i >= players) {
      game->DeactivateView(i);
      continue;
    }
    game->ActivateView(i);
    game->SetPlayerCamera(i);
    // Views count from 0 and player entrants from 1, so view 0 shows player 1. A missing entrant
    // leaves the view without a subject and on player index 1.
    mgEntrant* p = meta->GetPlayerEntrant(i + 1);
    game->SetViewSubject(i, p ? p->GetCar() : nullptr);
    game->SetViewPlayerIndex(i, p ? p->GetInputPortID() : 1);
  }
  for (int32_t i = 0; i < players && i < 2; ++i) {
    mgEntrant* p = meta->GetPlayerEntrant(i + 1);
    game->NotifyCarChanged(i, p ? p->GetCar() : nullptr);
  }
  // With neither players nor link slaves, view 0 follows the car starting last: with 20 entrants,
  // the one at place 19. If no entrant has that place, entrant 0 is used, and with no entrants
  // there is no subject.
  if (meta->GetEntrantCount(reEntrant::Type_Player) == 0 && meta->GetEntrantCount(reEntrant::Type_LinkSlave) == 0) {
    game->ActivateView(0);
    const int32_t n = meta->GetEntrantCount();
    mgEntrant* last = n > 0 ? meta->GetEntrant(0) : nullptr;
    for (int32_t i = 0; i < n; ++i)
      if (meta->GetEntrant(i)->GetStartingPlace() == n - 1) last = meta->GetEntrant(i);
    game->SetViewSubject(0, last ? last->GetCar() : nullptr);
    game->SetViewPlayerIndex(0, 1);
  }
}

void mgSession::DoCarPlacement() {
  if (coRaceHooks* race = GetRace()) race->PlaceAllCarsInPits();
}

void mgSession::DoSetInitialSessionState() {
  coRaceHooks* race = GetRace();
  if (!race) return;
  race->InitialiseStateManagers();
  race->SetSessionState(SessionState_Green);
}

void mgSession::DoAddCarEventListeners() {
  AddListener(CarEvent_Checkpoint, &m_console);
  AddListener(CarEvent_SubjectWrongWay, &m_wrongWay);
  AddListener(CarEvent_SubjectLapCompleted, &m_subjectCompleteLap);
  AddListener(CarEvent_LapCompleted, &m_updateLapRecords);
  AddListener(CarEvent_Disqualification, &m_disqualification);
  AddListener(CarEvent_StopGo, &m_stopGo);
  AddListener(CarEvent_SubjectStopGo, &m_stopGo);
  AddListener(CarEvent_BlueFlag, &m_blueFlag);
  AddListener(CarEvent_BlueFlagOff, &m_blueFlagOff);
  AddListener(CarEvent_RaceComplete, &m_completeRace);
  AddListener(CarEvent_Disqualification, &m_disqualification);  // a second time, as the race has it
}

void mgSession::DoResetTimeWarp() {
  mgMetaGame* meta = mgMetaGame::s_instance;
  const mgRace* race = mgRace::s_instance;
  for (int32_t i = 0; meta && i < meta->GetEntrantCount(); ++i) {
    const mgEntrant* e = meta->GetEntrant(i);
    reCar* car = e->GetCar();
    if (!car) continue;
    // AI cars are warped by the race's factor times the one for the entrant's index: 0.98 and 1.01
    // give 0.9898. Other entrants, and AI cars when there is no race, get 1.
    const float warp =
        e->GetType() == reEntrant::Type_AI && race ? race->GetRaceTimeWarp() * race->GetTeamTimeWarp(i) : 1.0f;
    car->GetPhysics()->SetRaceStartTimeWarp(warp);
    car->GetPhysics()->m_timeWarpTarget = warp;
  }
}

void mgSessionStartingOnGrid::DoCarPlacement() {
  if (coRaceHooks* race = GetRace()) race->PlaceAllCarsOnGrid();
}

void mgSessionStartingInGarage::DoCarPlacement() {
  coRaceHooks* race = GetRace();
  if (!race) return;
  if (SeConfig().m_saveSimulationData || SeConfig().m_fmvAutomaticCapture)
    race->PlaceAllCarsOnGrid();
  else
    race->PlaceAllCarsInGarage();
}

void mgSessionStartingOnCustom::DoCarPlacement() {
  if (coRaceHooks* race = GetRace()) race->PlaceAllCarsOnCustom();
}
