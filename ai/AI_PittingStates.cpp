#include "ai/AI_PittingStates.h"

#include <cmath>

#include "ai/AI_GridAndCrashStates.h"
#include "ai/AI_RacingStates.h"
#include "ai/AI_StateSpace.h"
#include "ai/RE_AiCarCarInformation.h"
#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "ai/RE_AiTrackData.h"
#include "car/RE_Car.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "car/RE_CarPhysics.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/RE_CheckpointManager.h"
#include "race/RE_CheckpointObserver.h"
#include "race/RE_Entrant.h"
#include "race/RE_TrackSector.h"

namespace {
aiStateSpace* AiPitSpace(reAiStateSpace* s) { return static_cast<aiStateSpace*>(s); }
bool AiOnPitLane(const reAiDriver* d) { return aiStateUtility::AnyIndexStartsOnKey(d, 1, true); }
// Slow to a crawl behind a car close ahead in the pit lane.
void AiTrafficCrawl(reAiDriver* d) {
  const reAiCarCarInformationSet& info = d->m_carCarInformation;
  if (info.m_indices[reAiCarCarInformationSet::Index_NearestAny] >= 0 &&
      info.Get(reAiCarCarInformationSet::Index_NearestAny).m_distance < 15.0f)
    d->EnableOverridingTargetSpeed(5.0f);
}
mlVector3D AiFlat(mlVector3D v) {
  v.z = 0.0f;
  return v;
}
mlVector3D AiFlatUnit(mlVector3D v) {
  v.z = 0.0f;
  if (!v.NormaliseSafe()) v = mlVector3D(1.0f, 0.0f, 0.0f);
  return v;
}
}  // namespace

mlVector3D aiPitForward(const reAiStateSpace* space) {
  return reAiUtility::QuaternionToForwardVector(space->m_firstPlaceOrientation);
}

mlVector3D aiRacelineDirection(const reAiDriver* d) {
  const reAiTrackData* data = d->GetTrackData();
  if (data && d->m_targetIndex >= 0 && d->m_targetIndex < d->m_targetSet.GetCount())
    return AiFlatUnit(data->GetRaceline()->CalculateVelocity(d->m_targetSet[d->m_targetIndex]));
  return AiFlatUnit(aiStateUtility::CarForward(d->GetCar()));
}

// ---- 5: to the pit-lane entry.

float aiDriverStateDrivingToEnterPitLane::BrakingSpeed(float pitLaneSpeed, float metresToBranch) {
  const float room = metresToBranch > c_branchMargin ? metresToBranch - c_branchMargin : 0.0f;
  return std::sqrt(pitLaneSpeed * pitLaneSpeed + 2.0f * c_brakingRate * room);
}

// The pit lane's telemetry speed nearest its first node.
float aiPitLaneSpeed(const reAiDriver* d) {
  const reAiTrackData* data = d->GetTrackData();
  const reAiTelemetryData* telemetry = data ? data->GetTelemetry() : nullptr;
  if (!telemetry || !data->GetPitEntry().m_to) return -1.0f;
  const reHermiteCurveGraphIndex& entry = data->GetPitEntry();
  float best = -1.0f, nearest = 0.0f;
  for (const reAiTelemetryPoint* p : telemetry->GetPoints()) {
    if (p->m_segmentKey != 1) continue;
    const float away = (p->m_point - entry.m_to->m_point).Magnitude();
    if (best < 0.0f || away < nearest) {
      best = p->m_speed;
      nearest = away;
    }
  }
  return best;
}

void aiDriverStateDrivingToEnterPitLane::Initialise() {
  m_pitLaneSpeed = aiPitLaneSpeed(m_driver);
  const aiStateSpace* space = AiPitSpace(m_stateSpace);
  const int from = space->IndexOf(space->GetPreviousState());
  m_afterRecovery = from == aiStateSpace::State_ReverseFromCrash || from == aiStateSpace::State_DriveToProjectedPointAfterCrash;
  aiStateUtility::SetCarMode(m_driver->GetCar(), reCar::DriveMode_Normal, true, true,
                             !aiStateUtility::FinishedRace(m_driver));
}
int aiDriverStateDrivingToEnterPitLane::GetSecondaryPreferredGraphKey() const {
  return AiPitSpace(m_stateSpace)->IsDamaged() ? 2 : 0;
}
bool aiDriverStateDrivingToEnterPitLane::DoesOvertaking() const { return !aiHasOvertakingBan(m_driver); }
void aiDriverStateDrivingToEnterPitLane::Update() {
  m_driver->DisableOverridingTargetSpeed();
  // The racing line's speeds ignore the pit lane: brake for its entry ahead
  // of the branch, as nothing slows the car once it is on the pit lane.
  const reAiTrackData* data = m_driver->GetTrackData();
  const reTrackSectorManager* sectors = reTrackSectorManager::GetInstance();
  if (m_pitLaneSpeed >= 0.0f && data && data->GetPitEntry().m_from && sectors && sectors->GetTrackLength() > 0.0f) {
    const float length = sectors->GetTrackLength();
    float ahead = std::fmod(sectors->GetDistanceAroundTrack(data->GetPitEntry().m_from->m_point) -
                                m_driver->GetCar()->m_trackDistance,
                            length);
    if (ahead < 0.0f) ahead += length;
    if (ahead < c_brakingZone) m_driver->m_stateSpeedCap = BrakingSpeed(m_pitLaneSpeed, ahead);
  }
  if (AiOnPitLane(m_driver))
    m_stateSpace->SetCurrentState(AiPitSpace(m_stateSpace)->GetState(aiStateSpace::State_DrivingToEnterPitBay));
}

// ---- 6: along the pit lane to the bay entry.

aiDriverStateDrivingToEnterPitBay::aiDriverStateDrivingToEnterPitBay(reAiStateSpace* s, reAiDriver* d)
    : aiPitLaneState(s, d) {
  m_secondQuad.Generate(s->m_firstPlacePosition, aiPitForward(s), 150.0f, 30.0f);
}

void aiDriverStateDrivingToEnterPitBay::Initialise() {
  m_pitLaneSpeed = aiPitLaneSpeed(m_driver);
  reCar* car = m_driver->GetCar();
  aiStateUtility::SetCarMode(car, reCar::DriveMode_Normal, true, true, false);
  // Only a car coming off the track can face the wrong way here: crash
  // recovery, straight back to this state or by way of the pit-lane entry,
  // leaves the car turned either way.
  aiStateSpace* space = AiPitSpace(m_stateSpace);
  if (space->IndexOf(space->GetPreviousState()) != aiStateSpace::State_DrivingToEnterPitLane) return;
  if (static_cast<const aiDriverStateDrivingToEnterPitLane*>(space->GetPreviousState())->m_afterRecovery) return;
  if (aiStateUtility::CarForward(car) * m_driver->m_targetDirection >= 0.0f) return;
  // A car hit from behind under braking for the lane spins into it, and
  // slides or comes to rest there facing backwards: only one going forwards
  // against the line is driving the wrong way.
  const mlVector3D velocity = car->GetPhysics()->GetParticle()->GetVelocity();
  if (velocity * m_driver->m_targetDirection > -c_wrongWayMoving) return;
  if (velocity * aiStateUtility::CarForward(car) < c_wrongWayDriving * velocity.Magnitude()) return;
  if (coCarRaceStatus* status = coGetCarRaceStatus(car)) status->AddDisqualification(coCarRaceStatus::Disqualified_WrongWay);
  if (coCarEventManager* events = coCarEventManager::GetInstance()) {
    events->ExecuteScripts(CarEvent_Disqualification, car, nullptr);
    events->ExecuteScripts(CarEvent_RaceComplete, car, nullptr);
  }
}

void aiDriverStateDrivingToEnterPitBay::Update() {
  aiStateSpace* space = AiPitSpace(m_stateSpace);
  if (!AiOnPitLane(m_driver)) space->SetCurrentState(space->GetState(aiStateSpace::State_DrivingToEnterPitLane));
  m_driver->DisableOverridingTargetSpeed();
  // The target set reaches the pit lane before the car does, and the racing
  // line's speed there would send it on past the entry at full throttle.
  if (m_pitLaneSpeed >= 0.0f) m_driver->m_stateSpeedCap = m_pitLaneSpeed;
  AiTrafficCrawl(m_driver);
  m_bayEntryQuad.Generate(m_stateSpace->m_firstPlacePosition, -aiPitForward(m_stateSpace), 150.0f, 30.0f);
  // The brake is held off along the pit lane, but a car that comes in well
  // over its speed would run on past the lane into the garages.
  if (m_pitLaneSpeed < 0.0f || aiStateUtility::BodySpeed(m_driver->GetCar()) <= m_pitLaneSpeed + c_overSpeed)
    m_driver->m_brake = 0.0f;
  if (!m_bayEntryQuad.Contains(m_driver->GetCar()->GetPosition())) return;
  aiStateSpace* mate = space->GetTeamMateSpace();
  const int mateState = mate ? mate->GetCurrentStateIndex() : -1;
  const bool taken = mateState >= aiStateSpace::State_DrivingDirectlyTowardPitBay &&
                     mateState <= aiStateSpace::State_DrivingAwayFromPitLane && !space->IsTeamMateInGarage() &&
                     !aiStateUtility::FinishedRace(m_driver);
  if (taken && aiStateUtility::EntrantType(m_driver) == reEntrant::Type_AI)
    space->SetCurrentState(space->GetState(aiStateSpace::State_DrivingAwayFromPitLane));
  else
    space->SetCurrentState(space->GetState(aiStateSpace::State_DrivingDirectlyTowardPitBay));
}

// ---- 7: placed along the curve into the bay.

void aiDriverStateDrivingDirectlyTowardPitBay::Initialise() {
  reCar* car = m_driver->GetCar();
  aiStateUtility::SetCarMode(car, reCar::DriveMode_Slave, false, false, false);
  const mlVector3D pit = m_stateSpace->m_firstPlacePosition;
  const mlVector3D forward = aiPitForward(m_stateSpace);
  m_curve.Clear();
  m_curve.GetPoints().push_back(new reHermiteCurvePoint(car->GetPosition(), aiRacelineDirection(m_driver) * 10.0f));
  m_curve.GetPoints().push_back(new reHermiteCurvePoint(pit, forward * 10.0f));
  m_curve.GetPoints().push_back(new reHermiteCurvePoint(pit, forward * 10.0f));
  m_placement = 0.0f;
  m_target = 0.05f;
  // Race control hands a car to its crew when it crosses the pit entry line;
  // one that came down the pit lane past the line's end, or spun across it,
  // would wait in its bay for a crew that never comes. Its entry is given
  // now, before the bay, so the crew sees the car as it arrives.
  if (reCheckpointManager* lines = reCheckpointManager::GetInstance())
    if (coCPPitObserver* pits = dynamic_cast<coCPPitObserver*>(lines->GetObserver(1))) pits->CarReachedPitBay(car);
}

void aiDriverStateDrivingDirectlyTowardPitBay::Update() {
  aiStateSpace* space = AiPitSpace(m_stateSpace);
  if (aiStateUtility::EntrantType(m_driver) == reEntrant::Type_Player && !aiStateUtility::FinishedRace(m_driver)) {
    aiStateSpace* mate = space->GetTeamMateSpace();
    const int s = mate ? mate->GetCurrentStateIndex() : -1;
    if (mate && s >= 7 && s <= 9 && !mate->IsInGarage() &&
        aiStateUtility::EntrantType(space->GetTeamMate()) != reEntrant::Type_Player)
      mate->DriveAwayFromPitBay();
  }
  reCar* car = m_driver->GetCar();
  const mlVector3D point = AiFlat(m_curve.CalculatePoint(m_target));
  const mlVector3D direction = AiFlatUnit(m_curve.CalculateVelocity(m_target));
  if (car->GetDriveMode() == reCar::DriveMode_Slave) car->GetPhysics()->SetXYPositionOrientation(point, direction);
  m_target += 0.02f;
  if (m_target < 0.0f) m_target = 0.0f;
  if (m_target > 0.9999f) m_target = 0.9999f;
  m_driver->m_targetPoint = m_curve.CalculatePoint(m_placement);
  m_driver->m_brake = 0.0f;
  if (m_target >= 0.9999f) space->SetCurrentState(space->GetState(aiStateSpace::State_BrakingToStopInPitBay));
}

// ---- 8: braking in the bay.

void aiDriverStateBrakingToStopInPitBay::Initialise() {
  aiStateUtility::SetCarMode(m_driver->GetCar(), reCar::DriveMode_Slave, false, false, false);
}

void aiDriverStateBrakingToStopInPitBay::Update() {
  reCar* car = m_driver->GetCar();
  const mlVector3D forward = aiPitForward(m_stateSpace);
  // Placed by its plan position only, a car that fell through a gap in the
  // ground on its way in would go on falling under the bay, never at rest.
  if (car->GetPosition().z < m_stateSpace->m_firstPlacePosition.z - aiDriverStateReverseFromCrash::c_fallenDepth)
    car->TeleportCar(m_stateSpace->m_firstPlacePosition, mlQuaternion(mlAxis_Z, std::atan2(forward.y, forward.x)));
  if (car->GetDriveMode() == reCar::DriveMode_Slave)
    car->GetPhysics()->SetXYPositionOrientation(m_stateSpace->m_firstPlacePosition, forward);
  m_driver->m_targetPoint = m_stateSpace->m_firstPlacePosition + forward * 20.0f;
  m_driver->EnableOverridingTargetSpeed(0.0f);
  if (aiStateUtility::BodySpeed(car) < 1.0f)
    m_stateSpace->SetCurrentState(m_nextState ? m_nextState
                                              : AiPitSpace(m_stateSpace)->GetState(aiStateSpace::State_StoppedInPitBay));
}

// ---- 9: stopped while the crew works.

void aiDriverStateStoppedInPitBay::Initialise() {
  reCar* car = m_driver->GetCar();
  aiStateUtility::SetCarMode(car, reCar::DriveMode_Disabled, false, false, false);
  // The braking state lets a car in below 1 m/s and a disabled car keeps the
  // speed it had; the crew starts only on a car below 0.2 m/s, so one still
  // creeping would wait in its bay for ever.
  if (plPhysicsKinematicParticle* body = car->GetPhysics()->GetParticle()) {
    body->SetVelocity(mlVector3D());
    body->SetAngularVelocity(mlVector3D());
  }
  m_stateSpace->m_pitRelease = false;
  AiPitSpace(m_stateSpace)->FixTheCar();
}

void aiDriverStateStoppedInPitBay::Update() {
  m_driver->m_targetPoint = m_stateSpace->m_firstPlacePosition + aiStateUtility::CarForward(m_driver->GetCar()) * 20.0f;
  m_driver->EnableOverridingTargetSpeed(0.0f);
  if (m_stateSpace->m_pitRelease)
    m_stateSpace->SetCurrentState(
        m_nextState ? m_nextState : AiPitSpace(m_stateSpace)->GetState(aiStateSpace::State_DrivingAwayFromPitLane));
}

// ---- 10: out of the bay to the racing line.

void aiDriverStateDrivingAwayFromPitLane::Initialise() {
  reCar* car = m_driver->GetCar();
  aiStateUtility::SetCarMode(car, reCar::DriveMode_Normal, true, !aiStateUtility::InPitLane(car), false);
  if (reAiDriverManager* m = reAiDriverManager::GetInstance()) ++m->m_pitCounters[reAiDriverManager::PitCounter_DrivingAway];
}

void aiDriverStateDrivingAwayFromPitLane::Update() {
  reAiDriver& d = *m_driver;
  reCar* car = d.GetCar();
  d.DisableOverridingTargetSpeed();
  if (aiStateUtility::BodySpeed(car) < d.GetCurrentTargetSpeed()) {
    const float away = (car->GetPosition() - m_stateSpace->m_firstPlacePosition).Magnitude();
    if (away < 5.0f) {
      d.m_accelerator = 1.0f;
    } else {
      if (d.m_accelerator < 0.0f) d.m_accelerator = 0.0f;
      if (d.m_accelerator > 0.2f) d.m_accelerator = 0.2f;
    }
    d.m_brake = 0.0f;
  } else {
    d.m_accelerator = d.m_brake = 0.0f;
  }
  d.DisableOverridingTargetSpeed();
  AiTrafficCrawl(&d);
  if (aiStateUtility::AnyIndexStartsOnKey(&d, 1, false))
    m_stateSpace->SetCurrentState(m_nextState ? m_nextState
                                              : AiPitSpace(m_stateSpace)->GetState(aiStateSpace::State_Racing));
}
