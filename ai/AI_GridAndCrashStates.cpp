#include "ai/AI_GridAndCrashStates.h"

#include <cmath>

#include "ai/AI_PittingStates.h"
#include "ai/AI_RacingStates.h"
#include "ai/AI_StateSpace.h"
#include "ai/RE_AiDriver.h"
#include "ai/RE_AiTrackData.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneDatabase.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "race/RE_TrackSector.h"

namespace {
aiStateSpace* AiCrashSpace(reAiStateSpace* s) { return static_cast<aiStateSpace*>(s); }
mlVector3D AiGround(mlVector3D v) {
  v.z = 0.0f;
  return v;
}
mlVector3D AiGroundUnit(mlVector3D v) {
  v.z = 0.0f;
  if (!v.NormaliseSafe()) v = mlVector3D(1.0f, 0.0f, 0.0f);
  return v;
}
bool AiReturnAllows(const reAiDriverStateBase* self, const reAiDriverStateBase* back, int key) {
  return !back || back == self || back->IsAnAllowedGraphKey(key);
}
// Off the racing line (in the pit lane) there is no race-line projection and
// the targets would point at the world's origin: aim at the projection onto
// the line the car may use instead.
void AiTargetsToProjections(reAiDriver& d) {
  d.SetTargetsToProjections();
  if (d.m_racelineProjectionIndex >= 0 || d.m_projectionSet.GetCount() == 0 || !d.GetTrackData()) return;
  const reHermiteCurveGraph* graph = d.GetTrackData()->GetRaceline();
  const reHermiteCurveGraphIndex& e = d.m_projectionSet[0];
  if (!e.m_from || !e.m_to) return;
  d.m_targetPoint = d.m_nearestPoint = graph->CalculatePoint(e);
  d.m_targetDirection = d.m_nearestVelocity = AiGroundUnit(graph->CalculateVelocity(e));
  d.m_targetLeft = d.m_nearestLeft = mlVector3D(-d.m_targetDirection.y, d.m_targetDirection.x, 0.0f);
}
// A wall between the car and its racing-line target with the pit lane nearer
// than that target: the car has been pushed off the track onto the pit-lane
// side, where the racing line can only be reached by way of the pit lane.
bool AiStrandedBesideThePitLane(reAiDriver& d, aiStateSpace* space) {
  const reAiTrackData* data = d.GetTrackData();
  if (!data || !data->GetRaceline()) return false;
  const mlVector3D c = d.GetCar()->GetPosition();
  // Low, where a pit wall stands; the bay check's 10 m passes over one.
  const mlVector3D up(0.0f, 0.0f, 0.5f);
  plSceneIntersectionResult hit;
  if (!plCollisionScene::GetIntersection(hit, c + up, d.m_targetPoint + up, 0x7000000)) return false;
  const reHermiteCurveGraph* graph = data->GetRaceline();
  const reHermiteCurveGraphIndex pit =
      graph->CalculateSplineTime(c, 10, space->GetState(aiStateSpace::State_DrivingToEnterPitBay));
  if (!pit.m_from || !pit.m_to) return false;
  return AiGround(graph->CalculatePoint(pit) - c).Magnitude() < AiGround(d.m_targetPoint - c).Magnitude();
}
// The recovery's targets; rejoining by the pit lane, from a car that stands
// on or beside it, the projection alone gives no direction to back away in,
// so the target lies ahead along it.
void AiRecoveryTargets(reAiDriver& d, const reAiDriverStateBase* back, const aiStateSpace* space) {
  AiTargetsToProjections(d);
  const int i = space->IndexOf(back);
  const bool racing = i == aiStateSpace::State_Racing && static_cast<const aiDriverStateRacing*>(back)->m_byPitLane;
  const reHermiteCurveGraphIndex* e = d.m_projectionSet.GetCount() > 0 ? &d.m_projectionSet[0] : nullptr;
  const bool pitting = i == aiStateSpace::State_DrivingToEnterPitLane && e && e->m_from && e->m_to &&
                       e->m_from->GetKey() == 1 && e->m_to->GetKey() == 1;
  if (racing || pitting) d.m_targetPoint = d.m_targetPoint + AiGroundUnit(d.m_targetDirection) * 15.0f;
}
// A wheel on the pit lane's surface.
bool AiOnPitSurface(const reCar* car) {
  for (int w = 0; w < 4; ++w)
    if (car->GetPhysics()->GetWheel(w)->m_surfaceType & 2) return true;
  return false;
}
int AiReturnPreferred(const reAiDriverStateBase* self, const reAiDriverStateBase* back) {
  return !back || back == self ? 0 : back->GetPreferredGraphKey();
}
}  // namespace

// ---- 11: the parade lap to the grid place.

aiDriverStateDriveToGridPosition::aiDriverStateDriveToGridPosition(reAiStateSpace* s, reAiDriver* d)
    : reAiDriverStateBase(s, d),
      m_phase(Phase_ParadeLap),
      m_curve("EaseInAndOut"),
      m_curveParameter(0.0f),
      m_outerSphere(s->m_secondPlacePosition, 30.0f),
      m_innerSphere(s->m_secondPlacePosition, 20.0f),
      m_paradeThrottle(0.5f),
      m_previousSpeed(0.0f) {}

void aiDriverStateDriveToGridPosition::Initialise() {
  aiStateUtility::SetCarMode(m_driver->GetCar(), reCar::DriveMode_Normal, true, true, false);
  m_phase = Phase_ParadeLap;
  m_driver->m_speedMultiplier = 0.7f;
  m_stateSpace->m_go = false;
  m_paradeThrottle = 0.5f;
  m_previousSpeed = 0.0f;
}

void aiDriverStateDriveToGridPosition::Reset() {
  m_phase = Phase_ParadeLap;
  m_outerSphere = reAiSphere(m_stateSpace->m_secondPlacePosition, 100.0f);
  m_innerSphere = reAiSphere(m_stateSpace->m_secondPlacePosition, 20.0f);
  m_paradeThrottle = 0.5f;
  m_previousSpeed = 0.0f;
}

void aiDriverStateDriveToGridPosition::Update() {
  reAiDriver& d = *m_driver;
  reCar* car = d.GetCar();
  aiStateUtility::SetCarMode(car, reCar::DriveMode_Normal, true, true, car->GetPhysics()->m_timeWarpEnabled);
  const float speed = aiStateUtility::BodySpeed(car);
  const mlVector3D grid = m_stateSpace->m_secondPlacePosition;
  const mlVector3D gridForward = reAiUtility::QuaternionToForwardVector(m_stateSpace->m_secondPlaceOrientation);
  switch (m_phase) {
    case Phase_ParadeLap: {
      d.m_innerWidthOverride = true;
      d.m_innerWidthValue = 20.0f;
      d.EnableOverridingTargetSpeed(20.0f);
      if (speed <= m_previousSpeed && speed < 20.0f) {
        m_paradeThrottle += 0.01f;
        if (m_paradeThrottle > 0.5f) m_paradeThrottle = 0.5f;
      } else if (speed > m_previousSpeed && speed > 20.0f) {
        m_paradeThrottle -= 0.01f;
        if (m_paradeThrottle < 0.0f) m_paradeThrottle = 0.0f;
      }
      d.m_accelerator = m_paradeThrottle;
      d.m_brake = 0.0f;
      const reTrackSectorManager* sectors = reTrackSectorManager::GetInstance();
      if (sectors && reAiUtility::LoopingPointsInRange(car->m_trackDistance, sectors->GetDistanceAroundTrack(grid),
                                                       50.0f, sectors->GetTrackLength())) {
        m_phase = Phase_Approach;
        m_curve.Clear();
        m_curve.GetPoints().push_back(new reHermiteCurvePoint(car->GetPosition(), aiRacelineDirection(&d) * 5.0f));
        m_curve.GetPoints().push_back(new reHermiteCurvePoint(grid - gridForward * 10.0f, gridForward * 10.0f));
        m_curve.GetPoints().push_back(new reHermiteCurvePoint(grid, gridForward * 10.0f));
        m_curveParameter = 0.0f;
      }
      break;
    }
    case Phase_Approach: {
      d.m_innerWidthOverride = false;
      mlVector3D p = AiGround(m_curve.CalculatePoint(m_curveParameter));
      const mlVector3D v = AiGroundUnit(m_curve.CalculateVelocity(m_curveParameter));
      const mlVector3D c = AiGround(car->GetPosition());
      reAiQuad quad(p + v * 20.0f, -v, 150.0f, 27.0f);
      while (quad.Contains(c) && m_curveParameter < 1.95f) {
        m_curveParameter += 0.05f;
        if (m_curveParameter > 1.98f) m_curveParameter = 1.98f;
        p = AiGround(m_curve.CalculatePoint(m_curveParameter));
        quad.Generate(p + v * 20.0f, -v, 150.0f, 27.0f);
      }
      d.m_targetPoint = p;
      // Slowing only once past the place leaves the car metres beyond it, and
      // a long crawl trips the still-car count: slow steadily to the crawl a
      // metre before it, then brake to a stop when it lies within the
      // stopping distance.
      const float toGo = (grid - car->GetPosition()) * gridForward;
      const float slowing = std::sqrt(2.0f * c_gridSlowing * (toGo > 1.0f ? toGo - 1.0f : 0.0f));
      d.EnableOverridingTargetSpeed(mlClamp(slowing, 2.0f, 15.0f));
      if (reAiQuad(grid, gridForward, 150.0f, 6.0f).Contains(car->GetPosition()) ||
          (toGo > 0.0f && speed < 3.0f && toGo <= speed * speed / (2.0f * c_gridBraking) + 0.25f))
        m_phase = Phase_Braking;
      break;
    }
    case Phase_Braking:
    case Phase_Waiting:
      d.m_innerWidthOverride = false;
      d.EnableOverridingTargetSpeed(0.0f);
      d.m_targetPoint = grid;
      if (m_phase == Phase_Braking && speed < 1.0f) m_phase = Phase_Waiting;
      break;
    default:
      break;
  }
  m_previousSpeed = speed;
}

// ---- 12: backing away from a crash.

aiDriverStateReverseFromCrash::aiDriverStateReverseFromCrash(reAiStateSpace* s, reAiDriver* d)
    : reAiDriverStateBase(s, d),
      m_startSphere(d ? d->GetCar()->GetPosition() : mlVector3D(), 5.0f),
      m_returnState(nullptr),
      m_retarget(false) {}

bool aiDriverStateReverseFromCrash::IsAnAllowedGraphKey(int key) const { return AiReturnAllows(this, m_returnState, key); }
int aiDriverStateReverseFromCrash::GetPreferredGraphKey() const { return AiReturnPreferred(this, m_returnState); }

void aiDriverStateReverseFromCrash::Initialise() {
  reAiDriver& d = *m_driver;
  reCar* car = d.GetCar();
  aiStateUtility::SetCarMode(car, reCar::DriveMode_Normal, true, true, true);
  m_startSphere = reAiSphere(car->GetPosition(), 1.0f);
  AiTargetsToProjections(d);
  m_retarget = true;
  aiStateSpace* space = AiCrashSpace(m_stateSpace);
  if (space->IndexOf(m_returnState) == aiStateSpace::State_Racing) {
    aiDriverStateRacing* racing = static_cast<aiDriverStateRacing*>(m_returnState);
    if (!racing->m_byPitLane && AiStrandedBesideThePitLane(d, space)) {
      racing->m_byPitLane = true;
      d.TeleportUpdate();
    }
    AiRecoveryTargets(d, m_returnState, space);
  } else if (space->IndexOf(m_returnState) == aiStateSpace::State_DrivingToEnterPitLane &&
             AiStrandedBesideThePitLane(d, space)) {
    // Called in while pushed onto the pit lane: it carries on along it.
    d.TeleportUpdate();
    AiRecoveryTargets(d, m_returnState, space);
  }
  // Fallen through a gap in the world's ground: no driving brings it back up,
  // so it is put back on its line, as the game teleports a car.
  const reAiTrackData* data = d.GetTrackData();
  if (data && d.m_projectionSet.GetCount() > 0 && d.m_projectionSet[0].m_from && d.m_projectionSet[0].m_to) {
    const reHermiteCurveGraphIndex& e = d.m_projectionSet[0];
    const mlVector3D at = data->GetRaceline()->CalculatePoint(e);
    if (car->GetPosition().z < at.z - c_fallenDepth) {
      const mlVector3D along = AiGroundUnit(data->GetRaceline()->CalculateVelocity(e));
      car->TeleportCar(at, mlQuaternion(mlAxis_Z, std::atan2(along.y, along.x)));
      d.TeleportUpdate();
      space->m_stationaryCounter = 0;
      space->SetCurrentState(m_returnState ? m_returnState : space->GetState(aiStateSpace::State_Racing));
      return;
    }
  }
  // Past the pit entry's line a car may still stand on the grass beside the
  // lane's wall, with the lane behind the wall: only a car on the lane's own
  // surface keeps to it.
  if (space->IndexOf(m_returnState) != aiStateSpace::State_DrivingToEnterPitBay ||
      (aiStateUtility::InPitLane(car) && AiOnPitSurface(car)))
    return;
  const mlVector3D up(0.0f, 0.0f, 10.0f);
  plSceneIntersectionResult hit;
  // Low as well: a pit wall stands well below the 10 m line.
  const mlVector3D low(0.0f, 0.0f, 0.5f);
  if (plCollisionScene::GetIntersection(hit, car->GetPosition() + up, d.m_targetPoint + up, 0x7000000) ||
      plCollisionScene::GetIntersection(hit, car->GetPosition() + low, d.m_targetPoint + low, 0x7000000)) {
    // A wall between the car and the bay: back to the pit-lane entry.
    space->m_stationaryCounter = 0;
    space->SetCurrentState(space->GetState(aiStateSpace::State_Racing));
    d.TeleportUpdate();
    space->SetCurrentState(space->GetState(aiStateSpace::State_DrivingToEnterPitLane));
  }
}

void aiDriverStateReverseFromCrash::Update() {
  reAiDriver& d = *m_driver;
  reCar* car = d.GetCar();
  const reCarPhysics* physics = car->GetPhysics();
  const mlVector3D forward = aiStateUtility::CarForward(car);
  mlVector3D f = AiGround(forward), t = AiGround(d.m_targetPoint - car->GetPosition());
  float sine = 0.0f;
  if (f.NormaliseSafe() && t.NormaliseSafe()) sine = std::fabs(f.x * t.y - f.y * t.x);
  const bool aligned = sine < 0.5f;
  bool rearHit = false;
  for (int i = 0; i < physics->m_collisionInfoCount; ++i) {
    const reCarCollisionInfo* c = physics->GetCollisionInfo(i);
    if (c && c->m_worldCollision && (c->m_position - car->GetPosition()) * forward < 0.0f) rearHit = true;
  }
  const float forwardSpeed = d.GetForwardSpeed();
  const bool inside = m_startSphere.Contains(car->GetPosition());
  if (rearHit || forwardSpeed > 2.0f || (aligned && !inside)) {
    aiStateSpace* space = AiCrashSpace(m_stateSpace);
    space->m_wedged = rearHit && inside;
    space->m_stationaryCounter = 0;
    space->SetCurrentState(m_returnState ? m_returnState : space->GetState(aiStateSpace::State_Racing));
    return;
  }
  if (m_retarget) AiRecoveryTargets(d, m_returnState, AiCrashSpace(m_stateSpace));
  if (forwardSpeed < -20.0f) {
    d.m_accelerator = d.m_brake = 0.0f;
  } else {
    d.m_brake = 0.5f;
    d.m_accelerator = 0.0f;
  }
}

// ---- 13: to the race-line projection.

bool aiDriverStateDriveToProjectedPointAfterCrash::IsAnAllowedGraphKey(int key) const {
  return AiReturnAllows(this, m_returnState, key);
}
int aiDriverStateDriveToProjectedPointAfterCrash::GetPreferredGraphKey() const {
  return AiReturnPreferred(this, m_returnState);
}

void aiDriverStateDriveToProjectedPointAfterCrash::Initialise() {
  aiStateUtility::SetCarMode(m_driver->GetCar(), reCar::DriveMode_Normal, true, true, true);
  AiTargetsToProjections(*m_driver);
}

void aiDriverStateDriveToProjectedPointAfterCrash::Update() {
  if (!m_returnState) zorFATAL("[AI] DriveToProjectedPointAfterCrash: no state to return to\n");
  reCar* car = m_driver->GetCar();
  if (aiStateUtility::BodySpeed(car) > 10.0f) m_driver->m_accelerator = 0.0f;
  if ((m_driver->m_targetPoint - car->GetPosition()).Magnitude() < 5.0f) {
    AiCrashSpace(m_stateSpace)->m_stationaryCounter = 0;
    m_stateSpace->SetCurrentState(m_returnState);
  }
}
