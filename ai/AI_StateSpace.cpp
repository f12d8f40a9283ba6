/*
 * Decides what an AI driver does next by owning its fourteen driving states and switching between
 * them. Update runs the current state first, then handles garage placing, crash detection, the
 * finish and damage, and lets one entrant per frame consider a pit stop. Reset plans fuel and
 * tyres for the session and picks the opening state; FixTheCar later uses that plan at a stop.
 * Race facts arrive through static hooks that may be null. CreateStates has to run before Reset,
 * which writes into two of the states.
 */
#include "ai/AI_StateSpace.h"

#include <cmath>

#include "ai/AI_GridAndCrashStates.h"
#include "ai/AI_PittingStates.h"
#include "ai/AI_RacingStates.h"
#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "collision/PL_CollisionEntity.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CheckpointObserver.h"
#include "race/RE_Entrant.h"
#include "race/RE_ReplayRandom.h"
#include "race/RE_TrackSector.h"

// A null hook means nobody answers that question. The callers test for it and fall back, for
// example to option 0, place 0 or no team mate.
bool (*aiRaceHooks::s_isCarInGarage)(const reCar*) = nullptr;
void (*aiRaceHooks::s_setCarInGarage)(reCar*, bool) = nullptr;
void (*aiRaceHooks::s_placeCarInGarage)(reCar*, bool) = nullptr;
reCar* (*aiRaceHooks::s_getTeamMateCar)(const reCar*) = nullptr;
int32_t (*aiRaceHooks::s_getTeamID)(const reCar*) = nullptr;
float (*aiRaceHooks::s_getTimeLimit)() = nullptr;
int32_t (*aiRaceHooks::s_getEntrantCount)() = nullptr;
int32_t (*aiRaceHooks::s_getPlace)(const reCar*) = nullptr;
int32_t (*aiRaceHooks::s_getFuelOption)() = nullptr;
int32_t (*aiRaceHooks::s_getTyreWearOption)() = nullptr;
int32_t (*aiRaceHooks::s_getDamageOption)() = nullptr;
int32_t (*aiRaceHooks::s_getWeatherType)() = nullptr;
float (*aiRaceHooks::s_getTrackLengthKm)() = nullptr;
bool (*aiRaceHooks::s_hasOvertakingBan)(const reCar*) = nullptr;
bool aiRaceHooks::s_pitEveryLap = false;
float (*aiFuelHooks::s_getFuelForOneLap)(const reCar*) = nullptr;
float (*aiFuelHooks::s_getFuelForRaceRemainder)(const reCar*) = nullptr;
float (*aiWorldWetnessHooks::s_getGroundWetness)() = nullptr;
void (*aiStateSpace::s_stateChanged)(aiStateSpace*, int, int) = nullptr;

// Puts the fallbacks back in force. The s_stateChanged callback belongs to aiStateSpace and is not
// touched here.
void aiRaceHooks::Reset() {
  s_isCarInGarage = nullptr;
  s_setCarInGarage = nullptr;
  s_placeCarInGarage = nullptr;
  s_getTeamMateCar = nullptr;
  s_getTeamID = nullptr;
  s_getTimeLimit = nullptr;
  s_getEntrantCount = nullptr;
  s_getPlace = nullptr;
  s_getFuelOption = s_getTyreWearOption = s_getDamageOption = s_getWeatherType = nullptr;
  s_getTrackLengthKm = nullptr;
  s_hasOvertakingBan = nullptr;
  s_pitEveryLap = false;
}
void aiFuelHooks::Reset() { s_getFuelForOneLap = s_getFuelForRaceRemainder = nullptr; }
void aiWorldWetnessHooks::Reset() { s_getGroundWetness = nullptr; }

namespace {
int32_t AiOption(int32_t (*hook)()) { return hook ? hook() : 0; }
float AiWetness() { return aiWorldWetnessHooks::s_getGroundWetness ? aiWorldWetnessHooks::s_getGroundWetness() : 0.0f; }
// A negative lap limit means the session is not bounded by laps.
bool AiLapLimited() { return coRaceControlHooks::GetLapLimit() >= 0; }
float AiFuelForOneLap(const reCar* car) {
  return aiFuelHooks::s_getFuelForOneLap ? aiFuelHooks::s_getFuelForOneLap(car) : 0.0f;
}
// Falls back to a full tank, unlike the one-lap figure, which falls back to 0.
float AiFuelForRaceRemainder(const reCar* car) {
  return aiFuelHooks::s_getFuelForRaceRemainder ? aiFuelHooks::s_getFuelForRaceRemainder(car)
                                                : aiStateUtility::FuelCapacity(car);
}
// A wheel knocked off the car by the damage model.
bool AiWheelLost(const reCarWheelState* w) { return w->m_damaged; }
}  // namespace

// ---- Helpers.

int aiStateUtility::EntrantType(const reAiDriver* d) {
  const reEntrant* e = d ? d->GetEntrant() : nullptr;
  return e ? int(e->GetType()) : -1;
}
int aiStateUtility::EntrantID(const reAiDriver* d) {
  const reEntrant* e = d ? d->GetEntrant() : nullptr;
  return e ? int(e->GetID()) : -1;
}
int aiStateUtility::CurrentLap(const reCar* car) {
  const reCarRaceStatus* s = reGetCarRaceStatus(car);
  return s ? int(s->m_lapCount) : 0;
}
bool aiStateUtility::FinishedRace(const reAiDriver* d) { return d && d->m_finished; }
bool aiStateUtility::InPitLane(const reCar* car) {
  const reCarRaceStatus* s = reGetCarRaceStatus(car);
  return s && s->m_inPitLane;
}
// With equal false this asks whether some target starts on a different key, which is not the
// opposite of the first question: a mixed set answers true to both, and an empty set false to
// both. Targets without a start node are skipped.
bool aiStateUtility::AnyIndexStartsOnKey(const reAiDriver* d, int key, bool equal) {
  for (int i = 0; i < d->m_targetSet.GetCount(); ++i) {
    const reHermiteCurveGraphNode* from = d->m_targetSet[i].m_from;
    if (from && (from->GetKey() == key) == equal) return true;
  }
  return false;
}
float aiStateUtility::BodySpeed(const reCar* car) { return car->GetPhysics()->GetParticle()->GetSpeed(); }
mlVector3D aiStateUtility::CarForward(const reCar* car) {
  return car->GetPhysics()->GetParticle()->GetTransform().row[0];
}
// The drive mode is set only when it differs, while the collision and time warp flags are written
// on each call.
void aiStateUtility::SetCarMode(reCar* car, int driveMode, bool worldCollisions, bool carCarCollisions, bool timeWarp) {
  if (car->GetDriveMode() != reCar::DriveMode(driveMode)) car->SetDriveMode(reCar::DriveMode(driveMode));
  car->SetCarWorldCollisions(worldCollisions);
  car->SetCarCarCollisions(carCarCollisions);
  car->GetPhysics()->m_timeWarpEnabled = timeWarp;
}
float aiStateUtility::FuelRemaining(const reCar* car) {
  const reCarPhysicsWorkshop* w = car->GetPhysics()->m_workshop;
  return w ? w->m_fuel.value : 0.0f;
}
float aiStateUtility::FuelCapacity(const reCar* car) {
  const reCarPhysicsWorkshop* w = car->GetPhysics()->m_workshop;
  return w ? w->m_fuelTankCapacity : 0.0f;
}

// ---- The state space.

aiStateSpace::aiStateSpace()
    : m_crashSphere(mlVector3D(), 1.0f), m_stationaryCounter(0), m_teamMate(nullptr), m_plannedFuel(0.0f),
      m_recoveryGrace(0), m_previousState(nullptr) {
  for (reAiDriverStateBase*& s : m_states) s = nullptr;
}

aiStateSpace::~aiStateSpace() { DeleteStates(); }

void aiStateSpace::DeleteStates() {
  for (reAiDriverStateBase*& s : m_states) {
    delete s;
    s = nullptr;
  }
  // Both pointers refer to entries of m_states, so they must not outlive the deletion.
  m_currentState = m_previousState = nullptr;
}

// May be called again, since the old states are deleted first. The order must match the State_
// constants: Reset and DoCarCrashHandling cast entries to concrete types by those constants, and
// the queries below compare bare indices.
void aiStateSpace::CreateStates(reAiDriver* driver) {
  DeleteStates();
  m_driver = driver;
  m_states[0] = new aiDriverStateRacing(this, driver);
  m_states[1] = new aiDriverStateQualifyingSittingInPit(this, driver);
  m_states[2] = new aiDriverStateQualifyingDoingQualifyStint(this, driver);
  m_states[3] = new aiDriverStatePracticingSittingInPit(this, driver);
  m_states[4] = new aiDriverStatePracticingDoingStint(this, driver);
  m_states[5] = new aiDriverStateDrivingToEnterPitLane(this, driver);
  m_states[6] = new aiDriverStateDrivingToEnterPitBay(this, driver);
  m_states[7] = new aiDriverStateDrivingDirectlyTowardPitBay(this, driver);
  m_states[8] = new aiDriverStateBrakingToStopInPitBay(this, driver);
  m_states[9] = new aiDriverStateStoppedInPitBay(this, driver);
  m_states[10] = new aiDriverStateDrivingAwayFromPitLane(this, driver);
  m_states[11] = new aiDriverStateDriveToGridPosition(this, driver);
  m_states[12] = new aiDriverStateReverseFromCrash(this, driver);
  m_states[13] = new aiDriverStateDriveToProjectedPointAfterCrash(this, driver);
  m_currentState = m_states[0];  // without its Initialise
}

int aiStateSpace::IndexOf(const reAiDriverStateBase* state) const {
  for (int i = 0; i < State_Count; ++i)
    if (state && m_states[i] == state) return i;
  return -1;
}

void aiStateSpace::SetCurrentState(reAiDriverStateBase* state) {
  // Asking for the state already in force changes nothing and makes no callback. Update and
  // DoPitStrategy can therefore call DoPitting repeatedly without restarting the drive to the pit
  // lane.
  if (state == m_currentState) return;
  // The old index is taken before the switch and the callback runs after it, so a listener sees
  // the new state in place. A null state is reported as -1.
  const int from = IndexOf(m_currentState);
  m_previousState = m_currentState;
  reAiStateSpace::SetCurrentState(state);
  if (s_stateChanged) s_stateChanged(this, from, IndexOf(state));
}

void aiStateSpace::Reset(reAiDriver* driver, ResetType type) {
  m_go = false;
  m_pitRelease = false;
  m_stationaryCounter = 0;
  m_recoveryGrace = 0;
  m_wedged = false;
  m_driver = driver;
  // Needs m_driver, which is why the driver is stored first. The result is kept until the next
  // Reset.
  m_teamMate = FindTeamMate();
  for (reAiDriverStateBase* s : m_states)
    if (s) s->Reset();
  // The plan comes before the opening state is set, because the sitting states' Initialise calls
  // FixTheCar, which fills the tank from m_plannedFuel.
  ResetPitStrategy(type);
  auto* stopped = static_cast<aiDriverStateStoppedInPitBay*>(m_states[State_StoppedInPitBay]);
  auto* away = static_cast<aiDriverStateDrivingAwayFromPitLane*>(m_states[State_DrivingAwayFromPitLane]);
  switch (type) {
    case ResetType_ParadeLap:
      SetCurrentState(m_states[State_DriveToGridPosition]);
      break;
    case ResetType_WarmUp:
    case ResetType_Practice:
      SetCurrentState(m_states[State_PractisingSittingInPit]);
      // These two links close the practice circuit: sitting, driving away, stint, pit lane,
      // stopped, sitting again. Qualifying is linked the same way, and in a race driving away
      // leads back to racing.
      away->m_nextState = m_states[State_PractisingDoingStint];
      stopped->m_nextState = m_states[State_PractisingSittingInPit];
      break;
    case ResetType_Qualifying:
      SetCurrentState(m_states[State_QualifyingSittingInPit]);
      away->m_nextState = m_states[State_QualifyingDoingStint];
      stopped->m_nextState = m_states[State_QualifyingSittingInPit];
      break;
    case ResetType_Race:
      SetCurrentState(m_states[State_Racing]);
      away->m_nextState = m_states[State_Racing];
      stopped->m_nextState = nullptr;
      break;
    default:
      break;
  }
}

bool aiStateSpace::IsInAPitState() const {
  const int i = GetCurrentStateIndex();
  // Covers the two sitting states and everything from entering the bay to driving away. Index 5,
  // the drive to the pit lane, is left out and has its own query in IsPittingThisLap.
  return i == 1 || i == 3 || (i >= 6 && i <= 10);
}
bool aiStateSpace::IsStoppedInPitPosition() {
  const int i = GetCurrentStateIndex();
  return i == 9 || i == 3 || i == 1;
}
bool aiStateSpace::IsLeavingPits() { return GetCurrentStateIndex() == 10; }
bool aiStateSpace::IsPittingThisLap() const { return GetCurrentStateIndex() == 5; }
bool aiStateSpace::IsHandlingCarCrash() {
  const int i = GetCurrentStateIndex();
  return i == 12 || i == 13;
}
bool aiStateSpace::IsWaitingAtGridPosition() {
  // The index test must come first, as it is what makes the cast valid.
  return GetCurrentStateIndex() == State_DriveToGridPosition &&
         static_cast<aiDriverStateDriveToGridPosition*>(m_currentState)->IsWaitingAtGridPosition();
}

void aiStateSpace::DoRacing() { SetCurrentState(m_states[State_Racing]); }
void aiStateSpace::DoPitting() { SetCurrentState(m_states[State_DrivingToEnterPitLane]); }
void aiStateSpace::DriveCarToPitBay() { SetCurrentState(m_states[State_DrivingToEnterPitLane]); }
void aiStateSpace::StopAndWaitInPits() { SetCurrentState(m_states[State_StoppedInPitBay]); }
void aiStateSpace::DoWarmUpLap() { SetCurrentState(m_states[State_DriveToGridPosition]); }
void aiStateSpace::DriveAwayFromPitBay() {
  SetCurrentState(m_states[State_DrivingAwayFromPitLane]);
  if (aiRaceHooks::s_setCarInGarage) aiRaceHooks::s_setCarInGarage(m_driver->GetCar(), false);
  m_driver->TeleportUpdate();
}

void aiStateSpace::DoCarCrashHandling() {
  const int i = GetCurrentStateIndex();
  // Cars close to their bay or standing in it do not start a recovery.
  if (i == 7 || i == 8 || i == 9 || i == 3 || i == 1) return;
  // The return state is handed over before the switch, while m_currentState is still the
  // interrupted one.
  static_cast<aiDriverStateReverseFromCrash*>(m_states[State_ReverseFromCrash])->SetStateToReturnTo(m_currentState);
  SetCurrentState(m_states[State_ReverseFromCrash]);
}

bool aiStateSpace::IsInGarage() const {
  return aiRaceHooks::s_isCarInGarage && m_driver && aiRaceHooks::s_isCarInGarage(m_driver->GetCar());
}

// Gives null when the hook is not set, when there is no team mate, or when no manager exists to
// look up the driver.
reAiDriver* aiStateSpace::FindTeamMate() const {
  if (!m_driver || !aiRaceHooks::s_getTeamMateCar) return nullptr;
  const reCar* mate = aiRaceHooks::s_getTeamMateCar(m_driver->GetCar());
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  return mate && m ? m->GetDriverOfCar(mate) : nullptr;
}

aiStateSpace* aiStateSpace::GetTeamMateSpace() const {
  // The cast gives null when the team mate runs some other kind of state space; the queries below
  // then answer false.
  return m_teamMate ? dynamic_cast<aiStateSpace*>(m_teamMate->GetStateSpace()) : nullptr;
}
bool aiStateSpace::IsTeamMateInGarage() const {
  aiStateSpace* s = GetTeamMateSpace();
  return s && s->IsInGarage();
}
bool aiStateSpace::IsTeamMateInPits() const {
  aiStateSpace* s = GetTeamMateSpace();
  return s && s->IsInAPitState();
}
bool aiStateSpace::IsTeamMatePittingThisLap() const {
  aiStateSpace* s = GetTeamMateSpace();
  return s && s->IsPittingThisLap();
}

bool aiStateSpace::IsDamaged() const {
  const reCarPhysics* p = m_driver->GetCar()->GetPhysics();
  // Wings count as damaged above 0.85, wheels above 0.9 or when knocked off. One such part is
  // enough.
  if (p->m_frontWingDamage.m_deterioration > 0.85f || p->m_rearWingDamage.m_deterioration > 0.85f) return true;
  for (int i = 0; i < 4; ++i) {
    const reCarWheelState* w = p->GetWheel(i);
    if (w && (w->m_deterioration > 0.9f || AiWheelLost(w))) return true;
  }
  return false;
}

void aiStateSpace::BlueFlagUp() {
  // In the racing state this lasts only until the next update, which clears the override.
  m_driver->m_lateralBehindOverride = true;
  m_driver->m_lateralBehindValue = 20.0f;
}
void aiStateSpace::BlueFlagDown() { m_driver->m_lateralBehindOverride = false; }

void aiStateSpace::Update() {
  // Read before the state runs, so that a recovery ending inside this update can be noticed
  // afterwards.
  const bool recovering = IsHandlingCarCrash();
  m_driver->m_stateSpeedCap = -1.0f;  // a state that wants one sets it again
  reAiStateSpace::Update();
  // The contact that ended a recovery (a wall behind, the car still at rest)
  // would otherwise start it again in this very update, frame after frame.
  if (recovering && !IsHandlingCarCrash()) m_recoveryGrace = c_recoveryGrace;
  reCar* car = m_driver->GetCar();
  reCarPhysics* physics = car->GetPhysics();
  const plPhysicsKinematicParticle* body = physics->GetParticle();
  const mlVector3D forward = body->GetTransform().row[0];
  const float speed = body->GetSpeed();
  const bool stopped = IsStoppedInPitPosition();
  if (stopped) {
    // After the race each of a team's cars has its own garage place, so the
    // second car to finish goes in beside its team mate.
    const bool race = coRaceControlHooks::GetSessionID() == 20;
    // Outside a race the car goes into the garage only while its team mate is not there. In a race
    // it goes in only once finished, so an ordinary stop leaves it in the bay. m_finished still
    // holds the previous update's result here, as it is worked out again further down.
    if ((!race || m_driver->m_finished) && !IsInGarage() && (!IsTeamMateInGarage() || (race && m_driver->m_finished))) {
      if (aiRaceHooks::s_placeCarInGarage) aiRaceHooks::s_placeCarInGarage(car, false);
      m_driver->TeleportUpdate();
    }
    // A target straight ahead of the nose keeps a standing car from steering towards its line.
    m_driver->m_targetPoint = car->GetPosition() + forward * 10.0f;
    m_driver->m_steering = 0.0f;
  }
  // Cars without driving aids normally stop here. Those with m_recoversWithoutAids go on to the
  // crash checks, but leave before the race logic.
  if (!physics->m_aiDrivingAids && !m_recoversWithoutAids) return;

  // Rolling back off the end of a recovery the car needs most of the count
  // to stop and pull away, and is sent back again as it does: it counts as
  // still only from where it stops going backwards.
  const bool rollingBack = !IsHandlingCarCrash() && m_driver->GetForwardSpeed() < -c_rollingBack;
  // The sphere marks where the car last made progress. Updates count while the car stays inside it
  // and wants to move; a target speed of 0 pauses the count without clearing it. Leaving the
  // sphere, being stopped in the pit or rolling back centres it on the car again and starts from
  // 0.
  if (m_crashSphere.Contains(car->GetPosition()) && !stopped && !rollingBack) {
    if (m_driver->GetCurrentTargetSpeed() > 0.0f) ++m_stationaryCounter;
  } else {
    m_crashSphere = reAiSphere(car->GetPosition(), 5.0f);
    m_stationaryCounter = 0;
  }

  if (!IsHandlingCarCrash()) {
    bool crash = false;
    // Not in the update that ended the recovery; for a while after it a
    // contact behind the car no longer counts it as stuck.
    const bool ended = m_recoveryGrace == c_recoveryGrace;
    const bool grace = m_recoveryGrace > 0;
    // Counting down here makes the full value last for a single update, which is how the end of a
    // recovery is recognised.
    if (grace) --m_recoveryGrace;
    if (!grace) m_wedged = false;
    // Skipping the contacts does not switch recovery off: the stationary count below can still
    // start one.
    const int records = ended || (grace && m_wedged) ? 0 : physics->m_collisionInfoCount;
    for (int i = 0; i < records; ++i) {
      const reCarCollisionInfo* c = physics->GetCollisionInfo(i);
      if (!c) continue;
      // A positive dot product puts the contact in front of the car's position.
      const bool ahead = (c->m_position - car->GetPosition()) * forward > 0.0f;
      if (speed < 1.0f && ahead) {
        if (c->m_worldCollision) crash = true;
        const plPhysicsKinematicParticle* other = c->m_otherEntity ? c->m_otherEntity->GetParticle() : nullptr;
        // Another car counts only if it points across or against this one. Standing nose to tail
        // behind a car facing the same way is queuing, not a crash.
        if (!c->m_worldCollision && other && other->GetTransform().row[0] * forward <= 0.0f) crash = true;
      }
      // Almost at rest in a gear above 0, a contact of either kind counts. One behind the car does
      // so only when the grace period is over.
      if (speed < 0.2f && physics->GetGear() > 0 && (ahead || !grace)) crash = true;
    }
    // At 76 counted updates the car is taken to be stuck even without a contact.
    if (crash || (m_stationaryCounter >= 76 && !stopped)) {
      DoCarCrashHandling();
      return;
    }
  }
  if (!physics->m_aiDrivingAids) return;

  // Worked out afresh on each update that gets this far, so nothing here relies on an older value.
  m_driver->m_finished = false;
  const int32_t laps = coRaceControlHooks::GetLapLimit();
  // A car that has taken the flag stays finished when it stops in a bay
  // just past the line.
  const reCarRaceStatus* status = reGetCarRaceStatus(car);
  // m_lapDistance is measured in laps: with a limit of 5 the car counts as finished beyond 5.05,
  // or earlier if its race status says so.
  if (AiLapLimited() && (car->m_lapDistance > float(laps) + 0.05f || (status && status->m_finishedRace))) {
    m_driver->m_finished = true;
    if (!IsInAPitState() && !IsHandlingCarCrash()) DoPitting();
  }

  if (AiOption(aiRaceHooks::s_getDamageOption) != 0 && IsDamaged()) {
    int lost = 0;
    float skid = 0.0f;
    for (int i = 0; i < 4; ++i) {
      const reCarWheelState* w = physics->GetWheel(i);
      if (!w) continue;
      if (AiWheelLost(w)) ++lost;
      skid += w->SkiddingRate();
    }
    // Averages over four wheels; one without data adds 0. With a wing lost and an average of 0.5,
    // the multiplier is 1 - 0.4 * 0.5 = 0.8. Damage that fits none of the cases leaves the
    // multiplier alone.
    skid *= 0.25f;
    if (lost >= 2)
      m_driver->m_speedMultiplier = 0.0f;
    else if (lost == 1)
      m_driver->m_speedMultiplier = 0.3f;
    else if (physics->m_frontWingDamage.m_lost || physics->m_rearWingDamage.m_lost)
      m_driver->m_speedMultiplier = 1.0f * (1.0f - 0.4f * skid);
  }

  reAiDriverManager* manager = reAiDriverManager::GetInstance();
  const int32_t count = aiRaceHooks::s_getEntrantCount ? aiRaceHooks::s_getEntrantCount()
                                                       : (manager ? manager->GetNumberOfDrivers() : 0);
  // Entrants take turns: with 20 of them, id 7 considers its strategy on frames 7, 27, 47 and so
  // on. The count test also keeps the modulo from dividing by 0.
  if (manager && count > 0 && aiStateUtility::EntrantID(m_driver) == manager->m_frameCounter % count) DoPitStrategy();

  // Has to follow the damage step, whose slowdown would otherwise hold while the car enters its
  // bay.
  if (GetCurrentStateIndex() == State_DrivingToEnterPitBay) m_driver->m_speedMultiplier = 1.0f;
}

void aiStateSpace::DoPitStrategy() {
  reCar* car = m_driver->GetCar();
  const reCarPhysics* physics = car->GetPhysics();
  if (!physics->m_aiDrivingAids || aiStateUtility::EntrantType(m_driver) == reEntrant::Type_Player) return;
  if (aiRaceHooks::s_pitEveryLap) {
    if (!IsHandlingCarCrash()) DoPitting();
    return;
  }
  const int32_t session = coRaceControlHooks::GetSessionID();
  const float laps = float(coRaceControlHooks::GetLapLimit());
  const float distance = car->m_lapDistance;
  const bool raceLimited = session == 20 && AiLapLimited();
  // With a limit of 10 laps, no stop is called beyond 8.85.
  const bool late = raceLimited && distance > laps - 1.15f;
  aiStateSpace* mate = GetTeamMateSpace();
  // Team mates are kept from stopping together: one on its way in, or in a pit state outside the
  // garage, blocks the call. One parked in the garage does not.
  const bool mateBusy = mate && ((mate->IsInAPitState() && !mate->IsInGarage()) || mate->IsPittingThisLap());
  if (IsInAPitState() || IsPittingThisLap() || IsHandlingCarCrash() || late || mateBusy) return;

  if (AiOption(aiRaceHooks::s_getDamageOption) != 0) {
    bool call = physics->m_frontWingDamage.m_lost || physics->m_rearWingDamage.m_lost;
    for (int i = 0; i < 4; ++i) {
      const reCarWheelState* w = physics->GetWheel(i);
      if (w && (w->m_deterioration > 0.9f || AiWheelLost(w))) call = true;
    }
    // The checks below still run after a call; a second DoPitting has no effect.
    if (call) DoPitting();
  }
  if (AiOption(aiRaceHooks::s_getFuelOption) != 0 && physics->m_tripComputer) {
    float km = aiRaceHooks::s_getTrackLengthKm ? aiRaceHooks::s_getTrackLengthKm() : 0.0f;
    if (!aiRaceHooks::s_getTrackLengthKm && reTrackSectorManager::GetInstance())
      km = reTrackSectorManager::GetInstance()->GetTrackLength() * 0.001f;
    if (km > 0.0f) {
      // The factor turns metres into kilometres: a range of 12000 on a 5 km track is 2.4 laps.
      const float fuelLaps = physics->m_tripComputer->m_range * 0.001f / km;
      const int lap = aiStateUtility::CurrentLap(car);
      if (session == 2 || session == 4 || session == 6 || session == 8 || session == 10) {
        if (fuelLaps <= 1.0f) DoPitting();
      } else {
        reAiDriverManager* m = reAiDriverManager::GetInstance();
        const float sessionLaps = m ? float(m->m_sessionLapCount) : 0.0f;
        // Stops only if the fuel is below the driver's own reserve and will not last. On lap 10
        // with 2.4 laps of fuel, 2.4 + 10 + 0.3 = 12.7, so a 20-lap session needs a stop and a
        // 12-lap one does not.
        if (lap > 2 && fuelLaps < float(m_driver->m_rawTraits.m_fuelReserveLaps) &&
            fuelLaps + float(lap) + 0.3f < sessionLaps)
          DoPitting();
      }
    }
  }
  const int32_t weather = AiOption(aiRaceHooks::s_getWeatherType);
  const bool tyreWear = AiOption(aiRaceHooks::s_getTyreWearOption) == 1;
  if (weather == 2 || tyreWear) {
    bool need = false;
    const reCarPhysicsWorkshop* w = physics->m_workshop;
    if (weather == 2 && w) {
      const float wet = AiWetness();
      const reTyreType t = w->m_tyreType;
      // The gap between 0.45 and 0.7 keeps a car from being called back and forth as the wetness
      // wavers. Tyre type 3 never triggers a stop here.
      if ((wet > 0.7f && (t == 0 || t == 1)) || (wet < 0.45f && t == 2)) need = true;
    }
    if (tyreWear) {
      float wear = 0.0f;
      for (int i = 0; i < 4; ++i)
        if (const reCarWheelState* wh = physics->GetWheel(i)) wear += wh->m_wear;
      if (wear * 0.25f > 0.95f) need = true;
    }
    // Tyre stops end sooner than others: with 10 laps, beyond 7.8 instead of 8.85.
    const bool deadline = raceLimited && distance > laps - 2.2f;
    if (need && !deadline) DoPitting();
  }
}

// Workshop and trip computer are set together, because DoPitStrategy reads the remaining range
// from the trip computer.
void aiStateSpace::SetFuel(float amount) {
  reCarPhysics* physics = m_driver->GetCar()->GetPhysics();
  if (physics->m_workshop) physics->m_workshop->SetFuelRemaining(amount);
  if (physics->m_tripComputer) physics->m_tripComputer->Reset(amount);
}

// Chooses the strategy, then the starting fuel, then the tyres, for Type_AI entrants only.
// Strategy 0 starts with fuel for the whole distance, 1 and 2 with part of a tank, 2 with the
// least.
void aiStateSpace::ResetPitStrategy(ResetType type) {
  if (!m_driver || aiStateUtility::EntrantType(m_driver) != reEntrant::Type_AI) return;
  reCar* car = m_driver->GetCar();
  const int32_t game = coRaceControlHooks::GetGameType();
  const int32_t laps = AiLapLimited() ? coRaceControlHooks::GetLapLimit() : 0;
  const bool fuel = AiOption(aiRaceHooks::s_getFuelOption) != 0;
  const bool tyres = AiOption(aiRaceHooks::s_getTyreWearOption) != 0;
  const int32_t team = aiRaceHooks::s_getTeamID ? aiRaceHooks::s_getTeamID(car) : -1;
  reReplayRandom* random = reReplayRandom::GetInstance();
  int strategy;
  if (game == 0 || game == 1 || game == 3 || game == 15)
    strategy = 0;
  else if (type != ResetType_Race || laps < 8 || (!fuel && !tyres))
    strategy = 0;
  else if (laps == 10 || !tyres || team == 2 || team == 3 || team == 6 || team == 10 || team == 11)
    strategy = 1;
  else
    strategy = (random ? random->GetRandomInRange(0.0f, 1.0f) : 0.0f) < 0.3f ? 1 : 2;
  SetRaceStrategy(strategy);

  const float capacity = aiStateUtility::FuelCapacity(car);
  float amount = capacity;
  // This is a range test, so it depends on the order of the ResetType values.
  if (type >= ResetType_WarmUp && type <= ResetType_ParadeLap) {
    amount = 6.0f * AiFuelForOneLap(car);
  } else if (type == ResetType_Race && AiOption(aiRaceHooks::s_getFuelOption) == 1) {
    if (strategy == 0) {
      amount = AiFuelForRaceRemainder(car);
      if (amount > capacity) amount = capacity;
    } else if (strategy == 1) {
      const float r = random ? random->GetRandomInRange(0.0f, 1.0f) : 0.0f;
      // A draw of 0.5 gives 75% of a tank in races under 20 laps and 55% in longer ones. Strategy
      // 2 below stays between 30% and 45%.
      const float lo = laps < 20 ? 0.55f : 0.4f, hi = laps < 20 ? 0.95f : 0.7f;
      amount = capacity * (lo + r * (hi - lo));
    } else {
      const float r = random ? random->GetRandomInRange(0.0f, 1.0f) : 0.0f;
      amount = capacity * (0.3f + 0.14999998f * r);
    }
  }
  // Kept for FixTheCar, which refuels by it at later stops.
  m_plannedFuel = amount;
  SetFuel(amount);
  // Must follow SetFuel, since the choice looks at how full the tank is. A threshold of 0 lets
  // slight wetness select type 3 when the weather option allows it.
  ChooseTyres(0.0f);
}

void aiStateSpace::FixTheCar() {
  if (!m_driver || aiStateUtility::EntrantType(m_driver) != reEntrant::Type_AI) return;
  reCar* car = m_driver->GetCar();
  if (AiOption(aiRaceHooks::s_getFuelOption) != 0) {
    const float remaining = aiStateUtility::FuelRemaining(car);
    float amount = m_plannedFuel;
    if (coRaceControlHooks::GetSessionID() == 20) {
      const float rest = AiFuelForRaceRemainder(car);
      const float capacity = aiStateUtility::FuelCapacity(car);
      // Fuel is added only when the tank will not last to the end; otherwise the amount stays as
      // it is.
      if (remaining < rest) {
        const int strategy = GetRaceStrategy();
        if (strategy == 0) {
          amount = m_plannedFuel;
        } else if (strategy == 1) {
          amount = rest < capacity ? rest : capacity;
        } else {
          const int32_t laps = coRaceControlHooks::GetLapLimit();
          // Without a positive lap limit the race counts as fully run, which leads to filling for
          // the remainder.
          const float done = laps > 0 ? float(aiStateUtility::CurrentLap(car)) / float(laps) : 1.0f;
          // In the first half, a remainder above twice the plan is met halfway: a plan of 30 and a
          // remainder of 80 give 55, while a remainder of 50 gives the planned 30. Later the car
          // takes all it needs to finish.
          if (done < 0.5f)
            amount = rest > 2.0f * m_plannedFuel ? 0.5f * (m_plannedFuel + rest) : m_plannedFuel;
          else
            amount = rest;
        }
      } else {
        amount = remaining;
      }
    }
    if (amount < remaining) amount = remaining;  // never taken out
    SetFuel(amount);
  }
  // Comes after refuelling for the same reason as at Reset. The 0.45 matches the limit in
  // DoPitStrategy, so a car called in on type 2 because the track dried does not get type 3.
  ChooseTyres(0.45f);
}

void aiStateSpace::ChooseTyres(float threshold) {
  reCar* car = m_driver->GetCar();
  reCarPhysicsWorkshop* w = car->GetPhysics()->m_workshop;
  if (!w) return;
  const int32_t weather = AiOption(aiRaceHooks::s_getWeatherType);
  reTyreType tyre = 0;
  // Weather 1 means type 2 whatever the wetness, and weather 0 ignores wetness altogether. Other
  // values go by the measured wetness.
  if (weather == 1) {
    tyre = 2;
  } else if (weather != 0 && AiWetness() > 0.7f) {
    tyre = 2;
  } else if (weather != 0 && AiWetness() > threshold) {
    tyre = 3;
  } else {
    const int32_t laps = AiLapLimited() ? coRaceControlHooks::GetLapLimit() : 0;
    const float capacity = aiStateUtility::FuelCapacity(car);
    const float fraction = capacity > 0.0f ? aiStateUtility::FuelRemaining(car) / capacity : 0.0f;
    // Type 1 is for a car with much fuel on strategy 1: in a 20-lap race, 60% of a tank gives type
    // 1 and 45% gives type 0. At exactly 10 laps the dividing line is 75%.
    if (GetRaceStrategy() == 1 && laps >= 10 && AiOption(aiRaceHooks::s_getTyreWearOption) != 0)
      tyre = fraction < (laps == 10 ? 0.75f : 0.5f) ? 0 : 1;
  }
  w->SetTyreType(tyre);
}
