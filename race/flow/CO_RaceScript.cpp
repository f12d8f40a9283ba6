/*
 * Drives the start countdown, the end of a session and spells of AI control over the players'
 * cars, and gives the verdicts of challenge races. The helpers in the unnamed namespace fetch the
 * race, entrants, cars and standings afresh on every call, and give a neutral answer when one is
 * absent. The race scripts are small state machines stepped by Update; they act on the session
 * state, which the place-based challenge tests then read. Initialise has to come first where a
 * script keeps a timer or remembered flags, since it resets them.
 */
#include "race/flow/CO_RaceScript.h"

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "environment/GX_Crowd.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/CO_RaceHooks.h"
#include "race/MG_RaceStandings.h"
#include "ai/AI_StateSpace.h"
#include "race/flow/CO_CarEventListener.h"
#include "race/flow/CO_GhostCars.h"
#include "race/flow/MG_Session.h"

bool coRaceScript::GhostCarManagerExists() { return coGhostCarManager::s_instance != nullptr; }

namespace {

coCarRaceStatus* RsStatus(const reEntrant* e) { return e ? coGetCarRaceStatus(e->GetCar()) : nullptr; }

// The race's own event manager comes first; the global instance is used only when there is no race
// or it has none.
void RsRaise(mgCarEventType event, reCar* car) {
  coRaceHooks* race = coRaceHooks::Get();
  coCarEventManager* events = race ? race->GetCarEventManager() : nullptr;
  if (!events) events = coCarEventManager::GetInstance();
  if (events && car) events->ExecuteScripts(event, car, nullptr);
}

template <class F>
void RsForEachPlayer(F f) {
  mgMetaGame* game = mgMetaGame::s_instance;
  for (int32_t port = 1; game && port <= 4; ++port)
    if (mgEntrant* p = game->GetPlayerEntrant(port)) f(port, p);
}

// Takes a plain function pointer, so only lambdas without captures can be passed.
void RsEachCar(void (*f)(reCar*)) {
  coRaceHooks* race = coRaceHooks::Get();
  for (int32_t i = 0; race && i < race->GetNumCars(); ++i)
    if (reCar* car = race->GetCar(i)) f(car);
}

// A negative hudMode changes the controller and leaves the HUD alone. Players without a car are
// skipped.
void RsPlayersController(int32_t type, int32_t hudMode) {
  coRaceHooks* race = coRaceHooks::Get();
  if (!race) return;
  RsForEachPlayer([&](int32_t, mgEntrant* p) {
    if (!p->GetCar()) return;
    race->SetControllerType(p->GetCar(), type);
    if (hudMode >= 0) coRaceControlHooks::SetHudMode(p->GetCar(), hudMode);
  });
}

int32_t RsState() {
  coRaceHooks* race = coRaceHooks::Get();
  return race ? race->GetSessionState() : 0;
}

// -1 means there is no race, standings or entrant, so callers must not take it for a leading
// place.
int32_t RsPlace(const reEntrant* e) {
  coRaceHooks* race = coRaceHooks::Get();
  const mgRaceStandings* standings = race ? race->GetStandings() : nullptr;
  return standings && e ? standings->GetPlace(e) : -1;
}

const mgEntrant* RsPlayer1() { return mgMetaGame::s_instance ? mgMetaGame::s_instance->GetPlayerEntrant(1) : nullptr; }

bool RsReplayingWithGhosts() {
  coRaceHooks* race = coRaceHooks::Get();
  const mgSession* current = race ? race->GetCurrentSession() : nullptr;
  return current && current->IsReplaying() && coRaceScript::GhostCarManagerExists();
}

}  // namespace

void coRaceScriptStartRace::Update() {
  coRaceHooks* race = coRaceHooks::Get();
  coGameHooks* game = coGameHooks::Get();
  switch (m_phase) {
    case 0: {
      // The cast to int truncates towards zero, so this small negative start still counts as zero
      // lights.
      m_timer = -0.001f;
      m_phase = 2;
      RsEachCar([](reCar* car) { car->GetPhysics()->SetHoldInNeutral(true); });
      const mgRaceStandings* standings = race ? race->GetStandings() : nullptr;
      const reEntrant* pole = standings && standings->GetCount() > 0 ? standings->GetEntrant(0) : nullptr;
      if (game && pole && pole->GetCar()) game->AimHelicopterCamera(pole->GetCar());
      break;
    }
    case 2: {
      if (game) game->ShowStartLights();
      if (race) race->SetCarSimulation(true);
      const float frame = game ? game->GetFrameTime() : 1.0f / 50.0f;
      // Warp scales the countdown: at 1 the lights go out after about six seconds, at 2 after
      // about three.
      const float timer = m_timer + mgOptions::GetStartWarp() * frame;
      const int32_t n = int32_t(timer), p = int32_t(m_timer);
      if (n < c_lightsOut) {
        if (game) game->IlluminateStartLights(n);
        // Sounds once per whole second, when the count changes: going from 0.99 to 1.01 gives p =
        // 0 and n = 1. The sixth change takes the other branch, with its own sound.
        if (n != p) coListenerSounds::StartSound(false);
      } else {
        coListenerSounds::StartSound(true);
        if (race) race->SetSessionState(2);
        if (game) {
          game->IlluminateStartLights(0);
          game->RotateOffStartLights();
        }
        if (coCrowdExcitementManager* crowd = coCrowdExcitementManager::s_instance) {
          crowd->SetCrowdLevel(3, 0.5f);
          crowd->DisableCrowdLevelChangesForTimePeriod(60.0f);
        }
        // The cars are released on the next update, one after the session state changes to 2.
        // Phase 4 then matches no working case, so the script idles until Initialise.
        m_phase = 3;
      }
      m_timer = timer;
      break;
    }
    case 3:
      RsEachCar([](reCar* car) {
        car->GetPhysics()->m_launchControlActive = true;
        car->GetPhysics()->SetHoldInNeutral(false);
      });
      coListenerSounds::Radio(1);
      if (game) game->IlluminateStartLights(0);
      m_phase = 4;
      break;
    default: break;
  }
}

void coRaceScriptFinishRace::Update() {
  coRaceHooks* race = coRaceHooks::Get();
  mgMetaGame* game = mgMetaGame::s_instance;
  // Past 7 (the post-race show over) the session never goes back to 6 or 7.
  if (!race || !game || race->GetSessionState() >= 7) return;
  const mgSession* current = race->GetCurrentSession();
  const bool expired = current && current->IsTimed() && race->GetRemainingSessionTime() == 0.0f;
  int32_t done = 0, humans = 0, humansDone = 0;
  const int32_t count = game->GetEntrantCount();
  for (int32_t i = 0; i < count; ++i) {
    const mgEntrant* e = game->GetEntrant(i);
    const coCarRaceStatus* s = RsStatus(e);
    const bool human = e->GetType() == reEntrant::Type_Player || e->GetType() == reEntrant::Type_LinkSlave;
    const bool inGarage = aiRaceHooks::s_isCarInGarage && e->GetCar() && aiRaceHooks::s_isCarInGarage(e->GetCar());
    // Once a timed session has expired, being in the pit lane or garage counts as done without
    // finishing. An entrant with no race status is never done, and so holds back state 7.
    const bool isDone = s && (s->m_finishedRace || (expired && (s->m_inPitLane || inGarage)));
    humans += human;
    done += isDone;
    humansDone += human && isDone;
  }
  const auto raiseUnfinished = [&](bool playersOnly) {
    for (int32_t i = 0; i < count; ++i) {
      mgEntrant* e = game->GetEntrant(i);
      const coCarRaceStatus* s = RsStatus(e);
      if (playersOnly && e->GetType() != reEntrant::Type_Player) continue;
      if (s && !s->m_finishedRace) RsRaise(CarEvent_RaceComplete, e->GetCar());
    }
  };
  // The test for state 6 makes this run once, although the humans stay done on later updates. With
  // no humans it is skipped, and state 6 is set below instead.
  if (humans > 0 && humansDone == humans && race->GetSessionState() != 6) {
    race->SetSessionState(6);
    raiseUnfinished(true);
    race->StopReplayRecording(false);
  }
  if (done == count) {
    race->SetSessionState(6);
    race->SetSessionState(7);
    // Covers those who count as done only through the pit lane or garage, as they have not
    // finished the race.
    raiseUnfinished(false);
  }
}

void coRaceScript_PlayerCarsAIControlledUntilStartLine::Initialise() {
  const mgMetaGame* game = mgMetaGame::s_instance;
  // In a link game, or a replay with ghosts, control is never taken, so Update hands none back
  // either.
  if ((game && game->GetLink()) || RsReplayingWithGhosts()) return;
  for (bool& p : m_previous) p = false;
  RsPlayersController(1, 32);
}

void coRaceScript_PlayerCarsAIControlledUntilStartLine::Update() {
  if (RsReplayingWithGhosts()) return;
  coRaceHooks* race = coRaceHooks::Get();
  const mgMetaGame* game = mgMetaGame::s_instance;
  for (int32_t port = 1; game && port <= 4; ++port) {
    mgEntrant* p = const_cast<mgMetaGame*>(game)->GetPlayerEntrant(port);
    const coCarRaceStatus* s = RsStatus(p);
    if (!s) continue;
    const bool started = s->m_checkpointStatus.m_lapCountingStarted;
    // Acts only on the update where lap counting begins, so a controller type set later is not
    // overwritten.
    if (started && !m_previous[port - 1]) {
      if (game->GetLink()) break;
      if (race) race->SetControllerType(p->GetCar(), 0);
      coRaceControlHooks::SetHudMode(p->GetCar(), 1);
    }
    m_previous[port - 1] = started;
  }
}

void coRaceScript_PlayerCarsAIControlPeriod::Initialise() {
  RsPlayersController(1, -1);
  m_timer.Stop(0.0f);
  m_timer.Start(0.0f);
}

void coRaceScript_PlayerCarsAIControlPeriod::Update() {
  if (m_timer.GetState() != reTimer::State_Running || !(m_timer.GetTime(0.0f) > m_period)) return;
  RsPlayersController(0, -1);
  // Stopping the timer makes the hand-back happen once; later updates return at the state test.
  m_timer.Stop(0.0f);
}

void coRaceScript_FinishAttractRace::Update() {
  coRaceHooks* race = coRaceHooks::Get();
  coGameHooks* game = coGameHooks::Get();
  const mgSession* current = race ? race->GetCurrentSession() : nullptr;
  if (current && game && race->GetSessionTimer() > current->GetTimeLimit()) game->FinishGame();
}

void coChallengeScript_TimeLimit::Initialise() {
  m_timer.Stop(0.0f);
  m_timer.Start(0.0f);
}

int32_t coChallengeScript_TimeLimit::Execute() {
  const reTime elapsed = m_timer.GetTime(0.0f);
  int32_t result = Result_Undecided;
  if (m_minimum != reTime() && elapsed > m_minimum) result = Result_Passed;
  // A maximum, when set, decides alone: elapsed time equal to it still passes. A default reTime
  // means that bound is unset, and with neither set the result stays undecided.
  if (m_maximum != reTime()) result = elapsed > m_maximum ? Result_Failed : Result_Passed;
  return result;
}

int32_t coChallengeScript_BeatDriver::Execute() {
  if (RsState() != 6) return Result_Undecided;
  const int32_t mine = RsPlace(RsPlayer1()), theirs = RsPlace(m_rival);
  // Without the test for mine >= 0, an unplaced player's -1 would beat any placed rival.
  return mine >= 0 && mine < theirs ? Result_Passed : Result_Failed;
}

int32_t coChallengeScript_EntrantPlaceLogic::Execute() {
  if (m_waitForPlayers && RsState() != 6) return Result_Undecided;
  const int32_t q = RsPlace(RsPlayer1());
  // -1 switches a bound off. The worst place is inclusive and the place to beat is strict: with
  // both at 3, place 3 meets the first but not the second.
  const bool worstOk = m_worstPlace == -1 || q <= m_worstPlace;
  const bool beatOk = m_placeToBeat == -1 || q < m_placeToBeat;
  return worstOk && beatOk ? Result_Passed : Result_Failed;
}

int32_t coChallengeScriptBeatTime::Execute() {
  coRaceHooks* race = coRaceHooks::Get();
  return race && race->GetRemainingSessionTime() > 0.0f ? Result_Passed : Result_Failed;
}

int32_t coChallengeScriptCompleteLaps::Execute() {
  const coCarRaceStatus* s = RsStatus(RsPlayer1());
  const int32_t laps = s ? s->m_lapCount : 0;
  // The count must exceed the limit by one: with a limit of 3, a count of 3 gives 2 < 3,
  // undecided, and 4 passes.
  return laps - 1 < mgOptions::GetRaceLapLimit() ? Result_Undecided : Result_Passed;
}

int32_t coChallengeScriptStayOnTrack::Execute() {
  const mgEntrant* p = RsPlayer1();
  bool onTrack = p && p->GetCar();
  // One wheel on any other surface puts the whole car off track, as does having no player or car.
  for (int w = 0; onTrack && w < 4; ++w) {
    const int32_t t = p->GetCar()->GetPhysics()->GetWheel(w)->m_surfaceType;
    onTrack = t == 0 || t == 1 || t == 2 || t == 4 || t == 8;
  }
  // A single update on track clears the count, so separate excursions don't add up. Thirty in a
  // row still pass; the thirty-first fails.
  m_offTrack = onTrack ? 0 : m_offTrack + 1;
  return m_offTrack < c_offTrackLimit ? Result_Passed : Result_Failed;
}
