// The driver's target speed from the telemetry and its three control values.
#include <cmath>

#include "ai/RE_AiDriver.h"
#include "ai/RE_AiTrackData.h"
#include "ai/RE_RacelineDatabase.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ML_Scalar.h"
#include "race/RE_TrackSector.h"

// Whether any of the driver's target indices lies on a node of the key.
static bool AiTargetsOnKey(const reAiHermiteCurveGraphIndexSet& set, int key) {
  for (int i = 0; i < set.GetCount(); ++i) {
    const reHermiteCurveGraphIndex& e = set[i];
    if ((e.m_from && e.m_from->GetKey() == key) || (e.m_to && e.m_to->GetKey() == key)) return true;
  }
  return false;
}

// The speed a car turns round at when driving away from its target.
static const float c_reAiWrongWaySpeed = 6.0f;
// Below this, off the road, the spin-out throttle cap no longer holds.
static const float c_reAiCrawlSpeed = 10.0f;
// Faster than this backwards the car has been knocked round.
static const float c_reAiSlidingBackwards = 1.0f;

void reAiDriver::UpdateTargetVelocity() {
  reAiTelemetryData* telemetry = m_trackData->GetTelemetry();
  if (!m_currentTelemetryPoint || !telemetry || telemetry->GetPoints().empty()) return;
  // On the pit lane's speeds with its targets run on past the pit lane's
  // point, none of them in the pit lane (pushed past the branch after the
  // choice was made): the car reads the speeds of the line it is on again.
  if (m_currentTelemetryPoint->m_segmentKey == 1 && m_nearestLineIndex >= 0 &&
      m_nearestLineIndex < m_targetSet.GetCount() && !AiTargetsOnKey(m_targetSet, 1)) {
    const reAiTelemetryPoint& pit = *m_currentTelemetryPoint;
    const mlVector3D beyond = m_targetPoint - pit.m_point;
    if (beyond.x * pit.m_direction.x + beyond.y * pit.m_direction.y > 0.0f) {
      reAiTelemetryPoint* behind = nullptr;
      reAiTelemetryPoint* ahead = nullptr;
      telemetry->FindTelmetryPointsEnclosing(GetCurrentState(), m_targetSet[m_nearestLineIndex],
                                             m_trackData->GetRaceline(), &behind, &ahead);
      if (ahead && ahead->m_segmentKey != 1) m_currentTelemetryPoint = ahead;
    }
  }
  const mlVector3D p = m_car->GetPosition();
  UpdateTelemetryQuads(p);
  const float d = m_currentTelemetryPoint->m_distance;
  const float c = m_car->m_trackDistance;
  const reTrackSectorManager* sectors = reTrackSectorManager::GetInstance();
  const float t = sectors ? sectors->GetTrackLength() : 0.0f;
  const bool passed = std::fabs(d - c) <= 0.5f * t ? d < c : d + t < c;
  if (!m_telemetryQuads[0].Contains(p) && !m_telemetryQuads[1].Contains(p) && !passed) return;
  m_telemetrySpeed = m_currentTelemetryPoint->m_speed;
  const std::vector<reAiTelemetryPoint*>& next = m_currentTelemetryPoint->GetJoinedPoints();
  if (next.empty()) {
    m_currentTelemetryPoint = nullptr;
    return;
  }
  reAiTelemetryPoint* chosen = next[0];
  const reAiDriverStateBase* state = GetCurrentState();
  if (next.size() >= 2 && state) {
    int key = state->GetPreferredGraphKey();
    // A car whose targets have run on past the pit branch (it came to the
    // branch too fast, or was called in too late) keeps the speeds of the
    // line it is on, not the pit lane's crawl on the racing line.
    if (key == 1 && m_targetIndex >= 0 && m_targetIndex < m_targetSet.GetCount()) {
      const reAiTelemetryPoint& fork = *m_currentTelemetryPoint;
      const mlVector3D beyond = m_targetPoint - fork.m_point;
      const bool onPit = AiTargetsOnKey(m_targetSet, 1);
      const reHermiteCurveGraphNode* to = m_targetSet[m_targetIndex].m_to;
      if (!onPit && to && beyond.x * fork.m_direction.x + beyond.y * fork.m_direction.y > 0.0f) key = to->GetKey();
    }
    for (reAiTelemetryPoint* n : next)
      if (n != next[0] && n->m_segmentKey == key) chosen = n;
  }
  m_currentTelemetryPoint = chosen;
}

void reAiDriver::UpdateTelemetryQuads(const mlVector3D& position) {
  if (!m_currentTelemetryPoint || !m_trackData->GetTelemetry() || m_trackData->GetTelemetry()->GetPoints().empty())
    return;
  const float length = (m_finished ? 10.0f : 0.0f) + CalculateTelemetryQuadLength();
  const reAiTelemetryPoint& tp = *m_currentTelemetryPoint;
  const mlVector3D x = tp.m_point;
  const mlVector3D dir(tp.m_direction.x, tp.m_direction.y, 0.0f);
  m_telemetryQuads[0].Generate(x, -dir, tp.m_quadWidth, length);
  mlVector3D toCar = position - x;
  if (!toCar.NormaliseSafe()) toCar = mlVectorX;
  m_telemetryQuads[1].Generate(x, toCar, tp.m_quadWidth, length);
}

float reAiDriver::CalculateTelemetryQuadLength() const {
  float l = 5.0f;
  const reCarPhysics* p = m_car->GetPhysics();
  if (m_currentTelemetryPoint && m_currentTelemetryPoint->m_quadType == reAiTelemetryPoint::QuadType_SpeedDifference) {
    const float warp = p->m_currentTimeWarp > 1.0f ? p->m_currentTimeWarp : 1.0f;
    float v = GetSpeed() * warp;
    if (m_finished) v += g_reAiDriverTelemetryQuadLengthModifier;
    if (m_nearestLineIndex >= 0) {
      float s = m_currentTelemetryPoint->m_speed;
      const reHermiteCurveGraphIndex& e = m_targetSet[m_nearestLineIndex];
      if (e.m_to && e.m_to->GetKey() == 2 && !m_onRacelineSpeeds) s *= g_reAiDriverOffRacelineSpeedMultiplier;
      l = g_reAiDriverTelemetryQuadLengthFromSpeedMultiplier * std::fabs(v - s);
    }
  }
  const float g1 = p->GetWheel(0)->GetGripMultiplier(), g2 = p->GetWheel(1)->GetGripMultiplier();
  l += g_reAiDriverGripLossTelemetryQuadLengthModifier * (1.0f - 0.5f * (g1 + g2));
  l = mlClamp(l, 5.0f, 1000.0f);
  if (!g_reAiDriverUsingGlobalData) {
    l += m_rawTraits.m_brakingBias;
    if (l < 5.0f) l = 5.0f;
  }
  // The car's assisted speed limit looks further ahead through this.
  return l + m_extraLookAhead;
}

float reAiDriver::GetCurrentTargetSpeed() const {
  if (m_nearestLineIndex < 0) return 0.0f;
  float s = m_telemetrySpeed * m_speedMultiplier * m_frameSpeedMultiplier * g_reAiDriverTargetSpeedMultiplier;
  const reHermiteCurveGraphIndex& e = m_targetSet[m_nearestLineIndex];
  if (((e.m_from && e.m_from->GetKey() == 2) || (e.m_to && e.m_to->GetKey() == 2)) && !m_onRacelineSpeeds)
    s *= g_reAiDriverOffRacelineSpeedMultiplier;
  if (m_finished) s -= g_reAiDriverAfterRaceSlowdownModifier;
  if (m_overrideFlag) {
    if (m_frameSpeedMultiplier == 1.0f)
      s = m_overrideSpeed < s ? m_overrideSpeed : s;
    else
      s = 0.0f;
  }
  if (m_stateSpeedCap >= 0.0f && s > m_stateSpeedCap) s = m_stateSpeedCap;
  // At full lock any faster runs wide off the road.
  if (m_wrongWay && s > c_reAiWrongWaySpeed) s = c_reAiWrongWaySpeed;
  s -= g_reAiDistanceToRacelineSpeedDiminisher * std::fabs(m_distanceToRaceline);
  if (s < 0.0f) s = 0.0f;
  if (m_speedMultiplier < 1.0f && s > 0.0f && s < 10.0f) s = 10.0f;
  if (m_carCarInformation.m_winCorner) s += g_reAiWinCornerSpeedIncrease * m_rawTraits.m_highSpeedCornerFactor;
  return s;
}

float reAiDriver::CalculateInterceptionSteeringStrength(float angle) {
  return mlClamp(angle / g_reAiDriverAngleDifferenceTolerance, -1.0f, 1.0f);
}

float reAiDriver::CalculateAccelerationStrength(float d) {
  if (d <= 0.0f) return mlClamp(-d / g_reAiDriverSpeedDifferenceTolerance, 0.0f, 1.0f);
  return -mlClamp(d / g_reAiDriverBrakingSpeedDifferenceTolerance, 0.0f, 1.0f);
}

static int AiSign(float x) { return x > 0.0f ? 1 : (x < 0.0f ? -1 : 0); }

// A wheel's slip angle in radians from its sine and cosine.
static float AiSlipAngle(const reCarWheelState* w) { return mlArcSinFast(mlClamp(w->m_slipAngle.s, -1.0f, 1.0f)); }

void reAiDriver::SetController() {
  reCarPhysics* p = m_car->GetPhysics();
  const float v = GetSpeed();
  const float u = GetForwardSpeed();
  UpdateAngles();
  m_steering += g_reAiDriverSteerDampingRate * (CalculateInterceptionSteeringStrength(m_targetAngle) - m_steering);
  const float t = GetCurrentTargetSpeed();
  m_targetSpeed = t;
  const float a = CalculateAccelerationStrength(v - t);
  const reAiCarCarInformationSet& info = m_carCarInformation;
  const reAiDriverStateBase* state = GetCurrentState();
  if (a > 0.0f) {
    m_brake = 0.0f;
    m_accelerator = a;
    bool sliding = false;
    for (int w = 0; w < 4; ++w)
      if (p->GetWheel(w)->m_skid > g_reAiDriverSpinOutGripLoss) sliding = true;
    // On the grass every wheel skids: a car stopped there with the road off
    // to one side, held to the cap at full lock, circles where it stands.
    const bool crawlingOffRoad = m_wheelsOnRoad < 2 && v < c_reAiCrawlSpeed;
    if (sliding && !crawlingOffRoad && std::fabs(m_steering) > g_reAiDriverSpinOutSteering &&
        m_accelerator > g_reAiDriverNonSpinOutAccelerating)
      m_accelerator = g_reAiDriverNonSpinOutAccelerating;
  } else {
    m_brake = -a;
    if (!m_understeer && !m_oversteer && !m_spin) {
      const bool carNear = info.m_indices[reAiCarCarInformationSet::Index_NearestInner] >= 0 ||
                           info.m_indices[reAiCarCarInformationSet::Index_NearestOuter] >= 0;
      if (!carNear)
        m_brake = 1.0f;
      else if (m_brake < 1.0f)
        m_brake = 0.0f;
    }
    m_accelerator = 0.0f;
  }
  if (u <= 0.0f) m_steering = -m_steering;
  if (v == 0.0f) m_steering = 0.975f * p->m_steerInput;
  if (t == 0.0f) {
    m_brake = 1.0f;
    if (p->GetGear() != 0 && p->m_aiDrivingAids) p->SetHoldInNeutral(true);
  } else if (p->GetGear() == 0 && p->m_aiDrivingAids) {
    p->SetHoldInNeutral(false);
  }

  // Slip: the axles' mean slip angles.
  const float f = 0.5f * (AiSlipAngle(p->GetWheel(0)) + AiSlipAngle(p->GetWheel(1)));
  const float r = 0.5f * (AiSlipAngle(p->GetWheel(2)) + AiSlipAngle(p->GetWheel(3)));
  m_understeer = m_oversteer = m_spin = false;
  float k = 0.0f;
  if (!(std::fabs(f) < g_reAiDriverSlipTolerance && std::fabs(r) < g_reAiDriverSlipTolerance)) {
    if (AiSign(f) == AiSign(r)) {
      if (std::fabs(f) < std::fabs(r)) {
        m_oversteer = true;
        k = std::fabs(f - r) / g_reAiDriverOversteerRange;
      } else {
        m_understeer = true;
        k = std::fabs(f + r) / g_reAiDriverUndersteerRange;
      }
    } else {
      m_spin = true;
      k = (std::fabs(r) - std::fabs(f)) / g_reAiDriverOversteerRange;
    }
    k = mlClamp(k, 0.0f, 2.0f);
    if (m_understeer) k = -k;
  }
  // Both axles past the tolerance the same way round, the front the more:
  // the whole car is sliding, not the front washing wide. More lock and
  // throttle there wound the slide into a spin, so it takes neither.
  const bool drifting = m_understeer && std::fabs(r) >= g_reAiDriverSlipTolerance;
  if (drifting) k = 0.0f;
  if (k != 0.0f) {
    if (m_steering > 0.0f)
      m_steering -= k;
    else if (m_steering < 0.0f)
      m_steering += k;
    m_steering = mlClamp(m_steering, -1.0f, 1.0f);
    m_accelerator -= k;
    if (m_accelerator < 0.0f) m_brake -= m_accelerator;
    m_accelerator = mlClamp(m_accelerator, 0.0f, 1.0f);
    m_brake = mlClamp(m_brake, 0.0f, 1.0f);
    // On the grass every wheel slides: lifting for it there leaves the car
    // coasting across the grass until it stops, so only on the road.
    if ((m_oversteer || m_spin) && m_wheelsOnRoad >= 2) m_accelerator *= g_reAiDriverOversteerMultiplier;
    if (m_spin && m_brake < g_reAiDriverOversteerSpinOutBrakeModifier) m_brake = g_reAiDriverOversteerSpinOutBrakeModifier;
  }

  const bool fl = p->GetWheel(0)->m_inContact, fr = p->GetWheel(1)->m_inContact;
  if (fl != fr) m_steering = mlClamp(2.0f * m_steering, -1.0f, 1.0f);

  for (int i = 0; i < p->m_collisionInfoCount && i < reCarPhysics::c_collisionInfoCount; ++i) {
    const reCarCollisionInfo* c = p->GetCollisionInfo(i);
    if (!c || !(c->m_worldCollision || c->m_objectCollision)) continue;
    if ((c->m_zone & reCarCollisionZone_Front) && u > 0.0f) m_brake = m_brake + 0.25f > 1.0f ? 1.0f : m_brake + 0.25f;
    if (c->m_zone & reCarCollisionZone_Left) m_steering = m_steering + 0.1f > 1.0f ? 1.0f : m_steering + 0.1f;
    if (c->m_zone & reCarCollisionZone_Right) m_steering = m_steering - 0.1f < -1.0f ? -1.0f : m_steering - 0.1f;
  }

  const bool frontWing = p->m_frontWingDamage.m_lost, rearWing = p->m_rearWingDamage.m_lost;
  if (frontWing) m_accelerator *= 0.75f;
  if (rearWing) {
    m_accelerator *= 0.725f;
    if (!frontWing) {
      if (m_steering > 0.25f) m_accelerator *= 0.25f;
      if (v > 37.5f) {
        m_steering *= 0.5f;
        m_accelerator *= 0.35f;
      }
    }
  }
  if (m_finished) m_accelerator *= 0.75f;
  if (!p->GetWheel(2)->m_inContact || !p->GetWheel(3)->m_inContact) {
    m_accelerator = 0.0f;
    m_steering *= 0.5f;
  }
  // Knocked round and sliding backwards out of reverse gear, throttle only
  // spins the wheels against the slide: the car brakes to a stop first, and
  // then turns round (a recovery reverses on purpose and is left alone).
  if (u < -c_reAiSlidingBackwards && p->GetGear() >= 0 && (!state || state->FollowsRacelineGraph())) {
    m_accelerator = 0.0f;
    m_brake = 1.0f;
  }
  if ((info.m_mustStop || m_brakeDodge) && u > 5.0f) {
    m_accelerator = 0.0f;
    m_brake = 1.0f;
  }
}
