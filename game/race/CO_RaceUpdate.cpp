// The race's frame and its sessions: the per-frame step, the scripts, the
// session table and the moves between sessions, replay record and playback.
#include <algorithm>

#include "ai/RE_AiDriverManager.h"
#include "car/PH_CarDamageConstruct.h"
#include "car/PH_Debris.h"
#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CollisionManager.h"
#include "environment/GX_Crowd.h"
#include "environment/GX_WorldEnvironment.h"
#include "environment/PH_Collidable.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "game/race/CO_Race.h"
#include "metagame/MG_MetaGame.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CarControllers.h"
#include "race/RE_CheckpointManager.h"
#include "race/RE_ReplayManager.h"
#include "race/flow/CO_GhostCars.h"
#include "race/flow/MG_Session.h"

// Null means no screen for this game type; Update's countdown then does not run at all.
const char* coRace::PostRaceScreenName(int32_t type) {
  if (type == mgMetaGame::GameType_TimeTrial) return "PostRaceTimeTrial";
  if (type == mgMetaGame::GameType_Quick || type == mgMetaGame::GameType_GrandPrix ||
      type == mgMetaGame::GameType_MultiPlayerGrandPrix)
    return "PostRace";
  if (type == mgMetaGame::GameType_Championship) return "PostRaceChampionship";
  if (type >= mgMetaGame::GameType_FirstChallenge && type <= mgMetaGame::GameType_LastChallenge)
    return "PostRaceZ8World";
  return nullptr;
}

// Checkpoints come before the scripts, so the scripts judge the crossings of this frame. A session
// change asked for by a script waits for the last line, and the rest of the frame still works with
// the session it began with.
void coRace::Update(float frameTime) {
  if (reCheckpointManager* checkpoints = reCheckpointManager::GetInstance())
    for (reCar* car : m_cars)
      if (car) checkpoints->UpdateForCar(car);
  ExecuteRaceScripts();
  // The countdown is set to 3 further down, after this test, so it goes 2, 1, 0 over the next
  // frames and the screen opens on the third Update after playback ended.
  if (m_postRaceScreen && --m_postRaceCountdown <= 0) {
    coRaceControlHooks::GoToScreen(m_postRaceScreen);
    m_postRaceScreen = nullptr;
  }
  if (reCarControllerManager* controllers = reCarControllerManager::GetInstance()) controllers->Update();
  if (m_replay) {
    const bool recording = m_replay->IsRecording();
    m_replay->Record();
    // Record may end the recording by itself, which shows only by comparing before and after. The
    // stop has to be forced, because IsRecording is already false and StopReplayRecording would
    // otherwise return at once.
    if (recording && !m_replay->IsRecording()) StopReplayRecording(true);
    m_replay->Playback();
    m_replay->UpdateCarSync();
    // The race's own flag is still set while the manager has stopped: playback has just run out.
    // The target cars are cleared here because StopReplayPlayback clears them only while the
    // manager is still playing.
    if (m_replayPlaying && !m_replay->IsPlaying()) {
      for (reCar* car : m_cars) SetControllerType(car, reEntrant::Type_AI);
      m_replay->ClearTargetCars();
      StopReplayPlayback();
      // The scripts have finished for this frame, so this change of session happens at once and is
      // not left pending.
      FadeToSession(21, true);
      const mgMetaGame* game = mgMetaGame::s_instance;
      m_postRaceScreen = PostRaceScreenName(game ? game->GetType() : mgMetaGame::GameType_None);
      m_postRaceCountdown = 3;
    }
  }
  // m_physicsFrames counts only the frames in which the cars are really simulated.
  if (!m_cars.empty() && m_useCars && m_carsRunning) {
    ++m_physicsFrames;
    reCarPhysicsManager* physics = reCarPhysicsManager::GetInstance();
    // Only weather type 2 changes during a session, so only it needs the track wetness set each
    // frame; ResetWeather sets it for the fixed types.
    if (physics && GetWeatherType() == 2)
      if (const reWorldEnvironment* world = reWorldEnvironment::s_instance) physics->SetWetTrack(world->GetSkyState());
    if (physics) physics->Update(frameTime);
    if (phDebrisManager* debris = phDebrisManager::GetInstance()) debris->Update(frameTime);
    if (reCollisionManager::IsRunning())
      if (reCollisionManager* collisions = reCollisionManager::GetInstance()) collisions->Update(frameTime);
    // Must follow the collision pass, whose results it completes. The AI logic comes later still
    // and sees the cars where physics and collisions have left them.
    if (physics) physics->PostCollisionUpdate();
    if (phDestructableSignManager* signs = phDestructableSignManager::s_instance) signs->Update(frameTime);
    if (reAiDriverManager* ai = reAiDriverManager::GetInstance()) {
      ai->PreCarUpdates();
      ai->RunDriverLogic();
    }
  }
  if (phCarDamageCoordinator* damage = phCarDamageCoordinator::GetInstance()) damage->Update(frameTime);
  if (coCrowdExcitementManager* crowd = coCrowdExcitementManager::s_instance) crowd->Update(frameTime);
  MakePendingSessionChange();
}

void coRace::MakePendingSessionChange() {
  if (m_pendingSession == c_noSession) return;
  const int32_t id = m_pendingSession;
  // Cleared before the change is made, so a request raised during the change is kept for the next
  // call and not wiped out.
  m_pendingSession = c_noSession;
  DoGoToSession(id, m_pendingSimulate);
}

// The walk covers a copy of the list, so a script removed by an earlier one still gets its Update
// in this pass and its object must live until the pass ends.
void coRace::UpdateRaceScripts(bool accelerated) {
  const bool was = m_executingScripts;
  m_executingScripts = true;
  // A script may add or remove scripts: the walk is over the list it began with.
  for (coRaceScript* script : std::vector<coRaceScript*>(m_scripts))
    if (!accelerated || script->IsAccelerationCompatible()) script->Update();
  // Restored, not cleared: when called from ExecuteRaceScripts the flag must stay set for the
  // state managers and rules that run afterwards.
  m_executingScripts = was;
}

void coRace::InitialiseRaceScripts() {
  // A script added by another's Initialise is not initialised in this pass.
  for (coRaceScript* script : std::vector<coRaceScript*>(m_scripts)) script->Initialise();
}

// In accelerated time only the scripts that declare themselves compatible run; standings, state
// managers, rules and car events stand still. Otherwise the standings come first, so that
// everything after them works with the places of this frame.
void coRace::ExecuteRaceScripts() {
  // While this is set, GoToSession only notes its request, so nothing called from here can change
  // the session under the code still running.
  m_executingScripts = true;
  const coGameHooks* game = coGameHooks::Get();
  const bool accelerated = game && const_cast<coGameHooks*>(game)->IsTimeAccelerated();
  if (!accelerated) m_standings.Update();
  UpdateRaceScripts(accelerated);
  if (!accelerated) {
    m_sessionStates.Update();
    m_outcomeStates.Update();
    m_rules.Update();
    if (coCarEventManager* events = GetCarEventManager()) events->Update();
  }
  m_executingScripts = false;
}

// There is no check for duplicates: a script added twice is updated twice a frame, and each
// removal takes out one entry. The list holds plain pointers and deletes nothing.
void coRace::AddRaceScript(coRaceScript* script) { m_scripts.push_back(script); }

void coRace::RemoveRaceScript(coRaceScript* script) {
  auto it = std::find(m_scripts.begin(), m_scripts.end(), script);
  if (it != m_scripts.end()) m_scripts.erase(it);
}

void coRace::AddSession(int32_t id, mgSession* session) {
  // c_noSession asks for the slot after the highest filled one: with 2 and 10 filled the new
  // session becomes 11. Slot 0 is not looked at, and an empty table gives 1.
  if (id == c_noSession) {
    id = 1;
    for (int32_t k = c_sessionCount - 1; k >= 1; --k)
      if (m_sessions[k]) {
        id = k + 1;
        break;
      }
  }
  // One past slot 31 would write outside the table.
  if (id < 0 || id >= c_sessionCount) zorFATAL("coRace::AddSession -- session id %d outside the table\n", int(id));
  m_sessions[id] = session;
  // A null session simply empties the slot.
  if (session) session->SetRace(this);
}

// An id outside the table is fatal, but an empty slot returns null, so callers have to test the
// result.
mgSession* coRace::GetSession(int32_t id) {
  if (id < 0 || id >= c_sessionCount) zorFATAL("coRace::GetSession -- session id %d out of range\n", int(id));
  return m_sessions[id];
}

mgSession* coRace::GetCurrentSession() { return GetSession(m_currentSession); }

// Returns id itself when no later slot is filled, and callers compare the two to notice the end.
// Passing -1 searches from slot 0, as Restart does.
int32_t coRace::GetNextSessionID(int32_t id) const {
  for (int32_t k = std::max(id + 1, 0); k < c_sessionCount; ++k)
    if (m_sessions[k]) return k;
  return id;
}

// Moves on to the first filled slot: asking for 3 with only 2 and 10 filled selects 10. It only
// selects the session and does not begin it.
void coRace::SetFirstSession(int32_t id) {
  int32_t k = std::max(id, 0);
  while (k < c_sessionCount && !m_sessions[k]) ++k;
  if (k >= c_sessionCount) zorFATAL("coRace::SetFirstSession -- no session at or after id %d\n", int(id));
  m_currentSession = k;
}

void coRace::GoToSession(int32_t id, bool simulateSkipped) {
  // Changing session here would end and begin sessions in the middle of the script walk. Only one
  // request is held, so a later one in the same frame replaces it.
  if (m_executingScripts) {
    m_pendingSession = id;
    m_pendingSimulate = simulateSkipped;
    return;
  }
  DoGoToSession(id, simulateSkipped);
}

void coRace::FadeToSession(int32_t id, bool simulateSkipped) {
  // The fade is the executor's; its end is the session change.
  GoToSession(id, simulateSkipped);
}

// On the last session the next id is the current one, so that session ends and begins again.
void coRace::FadeToNextSession() { FadeToSession(GetNextSessionID(m_currentSession), true); }

// Ends the current session, optionally simulates the mandatory ones passed over, then begins the
// target. An empty target slot moves forward to the next filled one.
void coRace::DoGoToSession(int32_t target, bool simulateSkipped) {
  if (target < 0 || target >= c_sessionCount)
    zorFATAL("coRace::DoGoToSession -- session id %d outside the table\n", int(target));
  if (!m_sessions[target]) {
    const int32_t next = GetNextSessionID(target);
    // The walk would pass the table's end looking for a session.
    if (next == target) zorFATAL("coRace::DoGoToSession -- no session at or after id %d\n", int(target));
    target = next;
  }
  // Going to the current session again counts as going back too.
  m_goingBack = m_currentSession >= target;
  m_previousSession = m_currentSession;
  m_changingSession = true;
  // Works on m_currentSession, so it has to run before that is moved.
  EndSession();
  if (mgSession* s = GetCurrentSession()) s->ResetReplayRecordStatus();
  // Going from 2 to 12 with 10 filled and mandatory simulates 10 on the way, while 12 itself is
  // left to be begun normally. m_currentSession moves with each step because InitialiseCarStatus
  // reads it. Going back skips the loop.
  while (simulateSkipped && m_currentSession < target) {
    const int32_t next = GetNextSessionID(m_currentSession);
    if (next == m_currentSession) break;
    m_currentSession = next;
    mgSession* s = m_sessions[m_currentSession];
    if (m_currentSession != target && s->IsMandatory()) {
      InitialiseCarStatus();
      s->Simulate();
    }
  }
  m_currentSession = std::min(target, c_sessionCount - 1);
  BeginSession();
  m_changingSession = false;
  m_goingBack = false;
}

// Starts the whole race over from its first filled slot, not just the current session.
void coRace::Restart() {
  m_changingSession = true;
  EndSession();
  m_currentSession = GetNextSessionID(-1);
  BeginSession();
  m_changingSession = false;
}

void coRace::InitialiseStateManagers() {
  m_sessionStates.Initialise(SessionState_None);
  m_outcomeStates.Initialise(ChallengeState_None);
}

void coRace::InitialiseCarStatus() {
  const mgSession* s = GetCurrentSession();
  // A session may keep best laps over a restart. ResetStatus would lose them, so the best lap and
  // its splits are saved first and put back at the end.
  const bool keep = s && !s->IsBestLapTimeResetOnSessionRestart();
  const bool pitExit = reCheckpointManager::GetInstance() != nullptr;
  for (size_t i = 0; i < m_cars.size(); ++i) {
    coCarRaceStatus& status = m_statuses[i];
    const reTime best = status.m_bestLap;
    reTime splits[reCarRaceStatus::c_splits];
    for (int k = 0; k < reCarRaceStatus::c_splits; ++k) splits[k] = status.m_bestLapSplitTimes[k];
    status.ResetStatus();
    if (!keep) status.ClearArchivedLapTimes();
    status.m_lapTimer.Stop(0.0f);
    status.m_lapTimer.Start(0.0f);
    // The start location decides the pit and garage flags only when there is a checkpoint manager;
    // otherwise they are left as the reset leaves them.
    if (pitExit && s) {
      status.m_inPitLane = s->GetStartLocation() == mgSession::Start_PitLane;
      m_inGarage[i] = s->GetStartLocation() == mgSession::Start_Garage;
    }
    if (keep) {
      status.SetBestLapTime(best, false);
      for (int k = 0; k < reCarRaceStatus::c_splits; ++k) status.m_bestLapSplitTimes[k] = splits[k];
    }
  }
}

// m_currentSession must already be the new one. The order matters: weather is reset before the car
// set-up, which reads the wetness, and replay source cars are registered before recording starts.
// Scripts are initialised once the session has been started.
void coRace::BeginSession() {
  mgSession* s = GetCurrentSession();
  m_carsRunning = true;
  if (reSimulationTime* clock = reSimulationTime::s_instance) clock->Reset();
  m_sessionTimer.Stop(0.0f);
  m_sessionTimer.Start(0.0f);
  InitialiseStateManagers();
  InitialiseCarStatus();
  ResetWeather();
  if (reCarControllerManager* controllers = reCarControllerManager::GetInstance()) controllers->Reset();
  // A loaded replay plays from the seed it was saved with.
  if (!m_loadingReplay) m_replayRandom.SetSeed(m_seeds[m_currentSession]);
  if (m_replay) m_replay->ClearSourceCars();
  for (size_t i = 0; i < m_cars.size(); ++i) {
    const mgEntrant* e = m_entrants[i];
    const int32_t type = e ? int32_t(e->GetType()) : int32_t(reEntrant::Type_AI);
    // A slot without an entrant counts as AI and is left alone here. Ghosts get their controller
    // but are not recorded.
    if (type == reEntrant::Type_Player || type == reEntrant::Type_LinkSlave || type == reEntrant::Type_Ghost) {
      SetControllerType(m_cars[i], type);
      if (m_replay && type != reEntrant::Type_Ghost) m_replay->AddSourceCar(m_cars[i]);
    }
  }
  InitialiseCarSetup();
  if (reCheckpointManager* checkpoints = reCheckpointManager::GetInstance()) checkpoints->InitialiseObservers();
  if (coCarEventManager* events = GetCarEventManager()) events->Initialise();
  // The rules keep the cars AddCar gave them: adding them again each session
  // would judge every car twice, and against itself as the car behind.
  m_rules.Initialise();
  if (s) s->Start();
  if (s && (s->IsRecording() || m_currentSession == 20)) m_lastRecordedSession = m_currentSession;
  InitialiseRaceScripts();
  if (coGhostCarManager* ghosts = coGhostCarManager::s_instance) ghosts->DeactivateAll();
  if (m_replay && s) {
    if (s->IsRecording()) m_replay->StartRecording();
  }
  if (s && s->IsReplaying()) StartReplayPlayback();
  m_day = s ? s->GetDay() : 7;
  m_timeOfDay = s ? s->GetWhen() : 0;
  m_sessionRunning = true;
}

void coRace::EndSession() {
  mgSession* s = GetCurrentSession();
  // A mandatory session left before its end is simulated, so it is not passed over without being
  // run.
  if (s && GetSessionState() != SessionState_Finished && s->IsMandatory()) s->Simulate();
  if (s) s->Stop();
  if (m_replay) {
    if (m_replay->IsPlaying()) StopReplayPlayback();
    if (m_replay->IsRecording()) StopReplayRecording(false);
  }
  m_sessionRunning = false;
}

void coRace::StopReplayRecording(bool force) {
  // Forcing lets the clean-up below run after the recorder has already stopped by itself.
  if (!m_replay || (!m_replay->IsRecording() && !force)) return;
  m_replay->StopRecording();
  // With a ghost manager present the recording is not committed here.
  if (!coGhostCarManager::s_instance) m_replay->CommitRecording();
  m_replay->ClearSourceCars();
}

void coRace::StartReplayPlayback() {
  if (!m_replay) return;
  if (m_replayPlaying) StopReplayPlayback();
  m_replay->ClearTargetCars();
  // Picks the same kinds of entrant, in the same car order, as BeginSession does for the recorded
  // cars, so each recording meets its own car. This relies on m_entrants and m_cars sharing their
  // indices.
  for (size_t i = 0; i < m_cars.size(); ++i) {
    const mgEntrant* e = m_entrants[i];
    if (e && (e->GetType() == reEntrant::Type_Player || e->GetType() == reEntrant::Type_LinkSlave))
      m_replay->AddTargetCar(m_cars[i]);
  }
  m_replay->StartPlayback();
  m_replayPlaying = true;
}

void coRace::StopReplayPlayback() {
  if (m_replay && m_replay->IsPlaying()) {
    m_replay->StopPlayback();
    m_replay->ClearTargetCars();
  }
  // Cleared even if the manager had already stopped, which is the case when Update calls this at
  // the end of a replay.
  m_replayPlaying = false;
}

bool coRace::IsReplayPlaying() { return m_replay && m_replay->IsPlaying(); }
bool coRace::IsReplayRecording() { return m_replay && m_replay->IsRecording(); }

// Saving and loading share this path, so the order of id, replay data and seed is the stored
// format. False is returned only when loading.
bool coRace::SerialiseReplay(bqSerialiser& s) {
  int32_t id = m_currentSession;
  s.Serialise(id);
  if (s.IsInput() && (id < 0 || id >= c_sessionCount || !m_sessions[id])) {
    // Outside input: a replay of a session this race does not have is refused
    // like a damaged one, before anything is changed.
    zorTraceOutput("coRace::SerialiseReplay -- replay of session %d refused: no such session\n", int(id));
    return false;
  }
  if (m_replay) m_replay->Serialise(s);
  // A damaged replay stops here, before the seed or the session is touched.
  if (s.IsInput() && m_replay && !m_replay->GetLoadFault().what.empty()) return false;
  // When saving, the seed is written and set back unchanged; when loading, Serialise replaces it
  // with the stored one.
  uint32_t seed = m_replayRandom.GetSeed();
  s.Serialise(seed);
  m_replayRandom.SetSeed(seed);
  if (s.IsInput()) {
    mgSession* session = m_sessions[id];
    session->SetIsRecording(false);
    session->SetIsReplaying(true);
    // Keeps BeginSession from reseeding over the seed just loaded. It relies on GoToSession acting
    // at once, so loading belongs outside script execution.
    m_loadingReplay = true;
    GoToSession(id, false);
    m_loadingReplay = false;
  }
  return true;
}
