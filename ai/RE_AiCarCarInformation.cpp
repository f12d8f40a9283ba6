/*
 * Sorts the cars near one AI driver by where they lie around it, then turns that picture into a
 * point to steer at and a speed multiplier. Generate fills the records, presence flags and nearest
 * or slowest indices, and PerformAvoidanceTargetTransform reads them, so the records have to be
 * current before it runs. The transform chooses between holding the present lane, easing back to
 * the racing line and aiming beside another car. Drivers read each other's state, above all the
 * avoidance targets, which are built on first request and then shared. m_trafficFraction carries
 * the place across the road from one update to the next, so changes of lane are gradual.
 */
#include "ai/RE_AiCarCarInformation.h"

#include <cmath>

#include "ai/RE_AiDriver.h"
#include "ai/RE_AiProximitySystem.h"
#include "ai/RE_RacelineDatabase.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "race/RE_Entrant.h"

const reAiCarCarInformation reAiCarCarInformationSet::s_nullCarInformation;

void reAiCarCarInformation::Clear() {
  m_self = m_other = nullptr;
  m_side = 0;
  m_lateral = 0.0f;
  m_distance = 0.0f;
  m_inOuter = m_inLateral = m_inInner = false;
  // A record counts as ignored until Generate has accepted its car.
  m_ignored = true;
}

void reAiCarCarInformationSet::ClearAll() {
  for (int i = 0; i < Index_Count; ++i) {
    // An index of -1 means no car was found for that role. The minima start far above real
    // distances and speeds, so the first candidate takes the role.
    m_indices[i] = -1;
    m_minima[i] = 1e10f;
  }
  m_side0Present = m_side1Present = m_outerPresent = m_innerPresent = false;
  m_mustStop = false;
  m_winCorner = false;
  // The line counts as clear until a car is found that takes it.
  m_lineClear = true;
  for (reAiCarCarInformation& r : m_records) r.Clear();
  m_recordCount = 0;
}

// Where the line through c along dc meets the line through p along dp, in
// the plane; the distance from c, at most 50 (also for parallel lines).
static float AiLateral(const mlVector3D& c, const mlVector3D& dc, const mlVector3D& p, const mlVector3D& dp) {
  // Solves c + s * dc = a point on the other line with plane cross products; den is zero when the
  // two are parallel. With c (3, 10), dc (1, 0), p (0, 0) and dp (0, 1), den is 1, s is -3 and the
  // result is 3.
  const float den = dc.x * dp.y - dc.y * dp.x;
  if (den == 0.0f) return 50.0f;
  const float s = ((p.x - c.x) * dp.y - (p.y - c.y) * dp.x) / den;
  const float dx = dc.x * s, dy = dc.y * s;
  const float l = std::sqrt(dx * dx + dy * dy);
  return l < 50.0f ? l : 50.0f;
}

void reAiCarCarInformationSet::Generate() {
  ClearAll();
  reAiDriver* d = m_driver;
  const reAiProximityDataForDriver* prox = d->m_proximityData;
  // No proximity data gives no records, and entries beyond c_maxRecords are dropped.
  m_recordCount = prox ? (prox->m_count < c_maxRecords ? prox->m_count : c_maxRecords) : 0;

  // The corner state outlasts the corner: a line angle above the limit sets the countdown to 25,
  // and it takes 25 calls below the limit to reach 0. The line angle is in radians and the
  // identification angle in degrees, hence the conversion.
  if (std::fabs(d->m_lineAngle) <= c_reAiDegreesToRadians * d->CalculateCornerIdentificationAngle()) {
    if (m_cornerCountdown > 0) --m_cornerCountdown;
  } else {
    m_cornerCountdown = 25;
  }

  const mlVector3D& mine = d->GetPredictedPosition();
  const mlVector3D left = d->GetLeftAxis();
  for (int k = 0; k < m_recordCount; ++k) {
    reAiCarCarInformation& r = m_records[k];
    r.Clear();
    r.m_self = d;
    r.m_other = prox->m_records[k].m_driver;
    const reAiDriver* o = r.m_other;
    const reEntrant* e = o ? o->GetEntrant() : nullptr;
    // Entries without a driver, on the same car or belonging to a ghost keep their slot, so k
    // still matches the proximity record, but no flag or index refers to them.
    if (!o || o->GetCar() == d->GetCar() || (e && e->GetType() == reEntrant::Type_Ghost)) continue;
    r.m_ignored = false;
    const mlVector3D& theirs = o->GetPredictedPosition();
    r.m_inOuter = d->m_outerQuad.Contains(theirs);
    r.m_inLateral = d->m_lateralQuad.Contains(theirs);
    r.m_inInner = d->m_innerQuad.Contains(theirs);
    r.m_distance = (mine - theirs).Magnitude();
    // Side 0 is the direction of the driver's left axis; a car exactly in line falls to side 1.
    r.m_side = (theirs - mine) * left > 0.0f ? 0 : 1;
    // How far the other car stands from this driver's projected path, measured along the other
    // car's own sideways direction and capped at 50.
    r.m_lateral = AiLateral(o->GetCar()->GetPosition(), o->m_projectionLeft, mine, d->m_projectionDirection);

    // A car outside all three quads keeps its measurements but has no influence on the flags or
    // minima.
    if (!r.m_inOuter && !r.m_inLateral && !r.m_inInner) continue;
    // One brake-dodging car in any of the quads is enough; the speed step then cuts this driver to
    // a tenth.
    if (o->m_brakeDodge) m_mustStop = true;
    if (r.m_distance < m_minima[Index_NearestAny]) {
      m_minima[Index_NearestAny] = r.m_distance;
      m_indices[Index_NearestAny] = k;
    }
    if (r.m_lateral < m_minima[Index_SmallestLateral]) {
      m_minima[Index_SmallestLateral] = r.m_lateral;
      m_indices[Index_SmallestLateral] = k;
    }
    // Outer wins over lateral: a car in both quads counts as ahead, not beside, and leaves the
    // side flags alone. The inner quad is tested separately, so a car can be both outer and inner.
    if (r.m_inOuter) {
      m_outerPresent = true;
      if (r.m_distance < m_minima[Index_NearestOuter]) {
        m_minima[Index_NearestOuter] = r.m_distance;
        m_indices[Index_NearestOuter] = k;
      }
    } else if (r.m_inLateral) {
      const Index side = r.m_side == 0 ? Index_NearestSide0 : Index_NearestSide1;
      (r.m_side == 0 ? m_side0Present : m_side1Present) = true;
      if (r.m_distance < m_minima[side]) {
        m_minima[side] = r.m_distance;
        m_indices[side] = k;
      }
      if (r.m_distance < m_minima[Index_NearestLateral]) {
        m_minima[Index_NearestLateral] = r.m_distance;
        m_indices[Index_NearestLateral] = k;
      }
      // Outside corners, a car beside that is nearer the racing line than this one takes the line;
      // at equal distance it stays clear. In corners the block after the loop decides instead.
      if (m_cornerCountdown == 0 && std::fabs(o->m_distanceToRaceline) < std::fabs(d->m_distanceToRaceline))
        m_lineClear = false;
    }
    if (r.m_inInner) {
      m_innerPresent = true;
      if (r.m_distance < m_minima[Index_NearestInner]) {
        m_minima[Index_NearestInner] = r.m_distance;
        m_indices[Index_NearestInner] = k;
      }
      const float speed = o->GetSpeed();
      // The minimum for this index is a speed, not a distance as in the other nearest-car roles.
      if (speed < m_minima[Index_SlowestInner]) {
        m_minima[Index_SlowestInner] = speed;
        m_indices[Index_SlowestInner] = k;
      }
    }
  }

  m_winCorner = false;
  // In a corner the sign of the line angle picks the one side that matters, and the line is lost
  // only if this driver is beside the nearest car there. With an angle of 0.2 and a car on side 0
  // alone, side 1 is empty, so the line is clear and m_winCorner becomes true.
  if (m_cornerCountdown > 0) {
    const int side = d->m_lineAngle <= 0.0f ? 0 : 1;
    const bool present = side == 0 ? m_side0Present : m_side1Present;
    if (present) {
      // The side's presence flag and its index are set together, so the index is not -1 here.
      reAiDriver* beside = m_records[m_indices[side == 0 ? Index_NearestSide0 : Index_NearestSide1]].m_other;
      m_lineClear = !beside->GetMyAvoidanceTargets().DriverIsBeside(d);
    } else {
      m_lineClear = true;
    }
    m_winCorner = m_lineClear && (m_side0Present || m_side1Present);
  }
}

// ---------------------------------------------------------------------------

reAiCarAvoidanceResults::reAiCarAvoidanceResults(reAiDriver* driver) : m_driver(driver) {
  // The two targets are the points where another car could pass this one: one lateral clearance to
  // either side of its predicted position, along the projection line.
  const mlVector3D p = driver->GetPredictedPosition();
  const mlVector3D n = driver->m_projectionLine.m_unitSpan;
  const float c = g_reAiDriverLateralClearance;
  m_targets[0].m_position = p + n * c;
  m_targets[1].m_position = p - n * c;
  // The ground is probed beyond each target, so that there is road for more than the car's centre.
  // With a clearance of 2 the probes lie 4.4 from the car in a corner and 3.5 on a straight.
  const float k = driver->m_carCarInformation.m_cornerCountdown > 0 ? 1.2f : 0.75f;
  const mlVector3D probes[2] = {m_targets[0].m_position + n * (k * c), m_targets[1].m_position - n * (k * c)};
  for (int i = 0; i < 2; ++i) {
    plHeightMapResult ground;
    ground.m_surfaceType = 0;
    // The area hint is kept on the driver for each side, so the next build starts its lookup from
    // the area last found.
    ground.m_areaHint = driver->m_heightMapHints[i];
    const bool found = plCollisionScene::GetHeightMapData(ground, probes[i], driver->m_heightMapHints[i]);
    if (found) driver->m_heightMapHints[i] = ground.m_areaHint;
    // The surface type was preset to 0, which is itself accepted, so a failed lookup has to be
    // excluded through found.
    m_targets[i].m_valid = found && (ground.m_surfaceType == 0 || ground.m_surfaceType == 8);
  }
}

// Gives -1 when the nearer target is invalid; it does not fall back to the other one. On a tie
// both this and GetFurthestTarget choose target 1.
int reAiCarAvoidanceResults::GetNearestTarget(const reAiDriver* x) const {
  const mlVector3D& at = x->GetCar()->GetPosition();
  const int i = (m_targets[0].m_position - at).MagnitudeSquared() < (m_targets[1].m_position - at).MagnitudeSquared() ? 0 : 1;
  return m_targets[i].m_valid ? i : -1;
}

int reAiCarAvoidanceResults::GetFurthestTarget(const reAiDriver* x) const {
  const mlVector3D& at = x->GetCar()->GetPosition();
  const int i = (m_targets[0].m_position - at).MagnitudeSquared() <= (m_targets[1].m_position - at).MagnitudeSquared() ? 1 : 0;
  return m_targets[i].m_valid ? i : -1;
}

// Finds where x's heading line crosses the line drawn sideways through the owner. x is beside when
// it is within a car length of that crossing and the crossing is more than 2 from the owner. With
// the owner at (0, 0) and x at (3, -2) heading along y, the crossing is (3, 0): x is 2 away and
// the owner 3, so x is beside if a car is longer than 2.
bool reAiCarAvoidanceResults::DriverIsBeside(const reAiDriver* x) const {
  if (!m_driver) return false;
  const mlVector3D& dp = m_driver->GetCar()->GetPosition();
  const mlVector3D& xp = x->GetCar()->GetPosition();
  const mlVector3D c =
      reAiLine(dp, dp + m_driver->m_projectionLeft).ShortestLineToLine(reAiLine(xp, xp + x->m_targetDirection)).m_a;
  return (xp - c).MagnitudeSquared() < g_reAiCarLengthSquared && (dp - c).MagnitudeSquared() > 4.0f;
}

// ---------------------------------------------------------------------------
// The driver's side of it.

reAiCarAvoidanceResults& reAiDriver::GetMyAvoidanceTargets() {
  // The targets are fixed by the driver's state at the first request; later callers get the same
  // ones while m_targetsBuilt stays true, even if that state has changed since.
  if (!m_targetsBuilt) m_avoidanceResults = reAiCarAvoidanceResults(this);
  m_targetsBuilt = true;
  return m_avoidanceResults;
}

// Without a line across the road (a single line ahead) there is nowhere to
// move the target along, so it stays on that line.
void reAiDriver::EaseBackOntoRaceline() {
  if (!m_targetLine.m_valid) {
    m_easing = false;
    return;
  }
  m_easing = true;
  // Each call closes 4% of the remaining gap, so 0.5 on the way to 0.9 becomes 0.516. With a
  // steady target a gap of 0.4 takes 51 calls to fall below 0.05, where easing ends.
  m_trafficFraction += 0.04f * (m_targetFraction - m_trafficFraction);
  m_targetPoint = m_targetLine.m_left + m_targetLine.m_span * m_trafficFraction;
  if (std::fabs(m_trafficFraction - m_targetFraction) < 0.05f) m_easing = false;
}

void reAiDriver::HoldCurrentTrafficLine() {
  const reAiCarCarInformationSet& info = m_carCarInformation;
  // In a corner with a clear line the lane is held only when the line angle and the distance to
  // the racing line have matching signs. Otherwise the call returns with the target point,
  // fraction and m_holding unchanged.
  if (info.m_cornerCountdown > 0 && info.m_lineClear &&
      !((m_lineAngle > 0.0f && m_distanceToRaceline > 0.0f) || (m_lineAngle <= 0.0f && m_distanceToRaceline < 0.0f)))
    return;
  if (!m_targetLine.m_valid || !m_projectionLine.m_valid) return;
  const mlVector3D c0 = m_car->GetPosition();
  const mlVector3D c = reAiLine(m_projectionLine.m_left, m_projectionLine.m_right)
                           .ShortestLineToLine(reAiLine(c0, c0 + m_projectionDirection))
                           .m_a;
  const float f =
      m_projectionLine.m_spread > 0.0f ? mlClamp((c - m_projectionLine.m_left).Magnitude() / m_projectionLine.m_spread, 0.0f, 1.0f) : 0.0f;
  // The fraction moves towards the car's present lane, not towards m_targetFraction, and the same
  // fraction is then applied to the target line further on.
  m_trafficFraction += g_reAiDriverInterpolationDamper * (f - m_trafficFraction);
  m_easing = true;
  m_targetPoint = m_targetLine.m_left + m_targetLine.m_span * m_trafficFraction;
  m_holding = true;
}

void reAiDriver::SetAvoidanceTargetWithTargetLineProjection(const mlVector3D& y) {
  const mlVector3D c =
      reAiLine(m_targetLine.m_left, m_targetLine.m_right).ShortestLineToLine(reAiLine(y, y + m_projectionDirection)).m_a;
  const float f =
      m_targetLine.m_spread > 0.0f ? mlClamp((c - m_targetLine.m_left).Magnitude() / m_targetLine.m_spread, 0.0f, 1.0f) : 0.0f;
  // The target point jumps to y at once, while the fraction only follows it with damping; a later
  // hold or ease then starts from near the avoiding lane instead of the old one.
  m_trafficFraction += g_reAiDriverInterpolationDamper * (f - m_trafficFraction);
  m_easing = true;
  m_targetPoint = y;
}

static bool AiShowsDamage(const reAiDriver* d) {
  const reCarPhysics* p = d->GetCar()->GetPhysics();
  const reCarStaticData* s = p->m_staticData;
  // A roll bar stiffness of zero or less counts as damage, as does either wing lost. Without
  // static data only the wings are judged.
  return (s && s->frontSuspensionRollBarStiffness <= 0.0f) || p->m_frontWingDamage.m_lost || p->m_rearWingDamage.m_lost;
}

static bool AiHasBrokenWheel(const reAiDriver* d) {
  const reCarPhysics* p = d->GetCar()->GetPhysics();
  for (int w = 0; w < 4; ++w)
    if (p->GetWheel(w)->m_damaged) return true;
  return false;
}

void reAiDriver::ApplyOvertakingFlagRule(bool corner) {
  // Only ever sets the flag; PerformAvoidanceTargetTransform clears it at the start of each pass.
  // In a corner it is set only below the speed threshold.
  if (!corner || GetSpeed() < g_reAiOvertakeAnywaySlightCornerAngleSpeedThreshHold) m_overtaking = true;
}

// Whether the driver should go for the gap past the outer car.
static bool AiGo(reAiDriver* me, const reAiCarCarInformation& c, bool corner) {
  const float v = me->GetSpeed();
  const float cs = c.m_other->GetSpeed();
  const float d = v - cs;
  // Any one of three reasons will do: a large speed surplus, a small surplus at close range, or a
  // slow car ahead. The multiplier constant is used here directly as a speed difference, but as a
  // factor in AiOvertakingDistance.
  bool overtake = d > g_reAiDriverOvertakingClearanceSpeedDifferenceMultiplier ||
                  (c.m_distance < g_reAiDriverMinimumOvertakingClearance && d > 0.0f) ||
                  cs < g_reAiDriverMinimumSlipstreamSpeed;
  if (corner) overtake = false;
  // A crippled car is passed even in a corner, since the corner test above cancels only the
  // ordinary reasons. Damage counts only if this car shows none itself; a speed below 21 counts
  // regardless.
  const bool crippled = (!AiShowsDamage(me) && (AiShowsDamage(c.m_other) || AiHasBrokenWheel(c.m_other))) || cs < 21.0f;
  const reAiCarCarInformation& n = me->m_carCarInformation.Get(reAiCarCarInformationSet::Index_NearestAny);
  const bool nearestStraight = n.m_other && n.m_other->m_carCarInformation.m_cornerCountdown == 0;
  // An ordinary pass also needs the nearest car to be out of its corner countdown, or this driver
  // to be braking hard. The nearest car need not be the outer car c.
  return (overtake && (nearestStraight || me->m_brake > g_reAiDriverBrakeDodgeThreshold)) || crippled;
}

static float AiOvertakingDistance(float closing) {
  // The distance at which to pull out grows with the closing speed and has the minimum clearance
  // as its floor. With a clearance of 10 and a factor of 0.5, closing at 8 gives 14.
  const float a = g_reAiDriverMinimumOvertakingClearance;
  const float b = g_reAiDriverMinimumOvertakingClearance + closing * g_reAiDriverOvertakingClearanceSpeedDifferenceMultiplier;
  return a > b ? a : b;
}

// The outcome lies in the target point and flags; the return value is true on every path.
// forcedSide is read only when sideCase is true and must then be 0 or 1.
bool reAiDriver::OvertakingDecision(const reAiCarCarInformation& c, bool corner, int forcedSide, bool sideCase) {
  const float v = GetSpeed();
  const float closing = v - c.m_other->GetSpeed();
  const bool go = AiGo(this, c, corner);
  if (sideCase) {
    // Past the outer car on the side away from the car beside.
    if (!go || m_finished) {
      HoldCurrentTrafficLine();
      return true;
    }
    reAiCarAvoidanceResults& theirs = c.m_other->GetMyAvoidanceTargets();
    m_resultsInUse = &theirs;
    // The caller has already checked the other car's target; this asks for room beside this car
    // too, a demand dropped below the speed threshold.
    if (!GetMyAvoidanceTargets().m_targets[forcedSide].m_valid && v >= g_reAiOvertakeAnywaySlightCornerAngleSpeedThreshHold) {
      HoldCurrentTrafficLine();
      return true;
    }
    // While the car ahead is still far off and not slow, the lane is held, yet the pass is already
    // flagged, which affects queuing later on.
    if (c.m_other->GetSpeed() >= g_reAiDriverMinimumSlipstreamSpeed && c.m_distance >= AiOvertakingDistance(closing))
      HoldCurrentTrafficLine();
    else
      SetAvoidanceTargetWithTargetLineProjection(theirs.m_targets[forcedSide].m_position);
    ApplyOvertakingFlagRule(corner);
    return true;
  }
  if (!go || m_finished) {
    EaseBackOntoRaceline();
    return true;
  }
  const reAiCarCarInformationSet& info = m_carCarInformation;
  // From here the side and target point come from the nearest car, while the distance and speed
  // tests still use the outer car c.
  const reAiCarCarInformation& n = info.Get(reAiCarCarInformationSet::Index_NearestAny);
  if (!n.m_other) {
    EaseBackOntoRaceline();
    return true;
  }
  // The present path already misses the nearest car by enough, so keeping the lane completes the
  // pass.
  if (n.m_lateral > CalculateLateralClearance()) {
    HoldCurrentTrafficLine();
    ApplyOvertakingFlagRule(corner);
    return true;
  }
  reAiCarAvoidanceResults& theirs = n.m_other->GetMyAvoidanceTargets();
  m_resultsInUse = &theirs;
  // The larger and smaller of both drivers' line angles are compared, so a bend seen by either one
  // decides. With t at 4, angles of 1 and 6 try side 0, and -5 and 1 try side 1; in a bend the
  // opposite side is not tried.
  const float mineDeg = m_lineAngle / c_reAiDegreesToRadians, theirDeg = n.m_other->m_lineAngle / c_reAiDegreesToRadians;
  const float a = mineDeg > theirDeg ? mineDeg : theirDeg, b = mineDeg > theirDeg ? theirDeg : mineDeg;
  const float t = g_reAiSlightCornerConstant * CalculateCornerIdentificationAngle();
  int side = -1;
  if (a > t) {
    if (theirs.m_targets[0].m_valid) side = 0;
  } else if (b < -t) {
    if (theirs.m_targets[1].m_valid) side = 1;
  } else if (GetForward() * n.m_other->GetForward() > g_reAiPureStraightAngle) {
    // Almost directly behind, m_side says little, so the racing line picks the side first. If that
    // target is invalid, the side the car lies on is tried.
    if (n.m_lateral < 1.0f) {
      const int s = m_distanceToRaceline <= 0.0f ? 1 : 0;
      if (theirs.m_targets[s].m_valid) side = s;
    }
    if (side < 0 && theirs.m_targets[n.m_side].m_valid) side = n.m_side;
  }
  if (side < 0) {
    // With no usable side, the driver keeps its lane when close and drifts back to the racing line
    // when there is space.
    if (c.m_distance < (info.m_cornerCountdown > 0 ? 7.5f : 25.0f))
      HoldCurrentTrafficLine();
    else
      EaseBackOntoRaceline();
    return true;
  }
  if (!GetMyAvoidanceTargets().m_targets[side].m_valid && v >= g_reAiOvertakeAnywaySlightCornerAngleSpeedThreshHold) {
    HoldCurrentTrafficLine();
    return true;
  }
  if (c.m_other->GetSpeed() >= g_reAiDriverMinimumSlipstreamSpeed && c.m_distance >= AiOvertakingDistance(closing))
    HoldCurrentTrafficLine();
  else
    SetAvoidanceTargetWithTargetLineProjection(theirs.m_targets[side].m_position);
  ApplyOvertakingFlagRule(corner);
  return true;
}

void reAiDriver::PerformAvoidanceTargetTransform() {
  const float v = GetSpeed();
  // Almost at rest, the method leaves before any reset, so the flags and speed multiplier keep
  // their last values.
  if (v < 0.1f) return;
  m_overtaking = false;
  m_holding = false;
  m_resultsInUse = &m_avoidanceResults;
  reAiCarCarInformationSet& info = m_carCarInformation;
  typedef reAiCarCarInformationSet S;
  // With a clear line the current angle decides, against a limit shifted by the go-for-it
  // modifier; with the line taken, the slower countdown decides.
  const bool corner = info.m_lineClear
                          ? std::fabs(m_lineAngle) > c_reAiDegreesToRadians * (g_reAiDriverCornerGoForItAngleModifier +
                                                                              CalculateCornerIdentificationAngle())
                          : info.m_cornerCountdown > 0;

  // Brake-dodge a car nearly stopped or facing the wrong way.
  m_brakeDodge = false;
  const reAiCarCarInformation* dodged = nullptr;
  if (v > 25.0f && GetForward() * m_projectionDirection > 0.0f) {
    // The slowest inner car is looked at before the nearest outer one, and the first that
    // qualifies is the one dodged.
    const reAiCarCarInformation* look[2] = {info.m_innerPresent ? &info.Get(S::Index_SlowestInner) : nullptr,
                                            info.m_outerPresent ? &info.Get(S::Index_NearestOuter) : nullptr};
    for (const reAiCarCarInformation* r : look) {
      if (!r || !r->m_other || m_brakeDodge) continue;
      if (r->m_other->m_wheelsOnRoad < 1) continue;
      // At 40 this catches cars slower than about 10.8, since 3 * (2.5 + 10.8) is about 40. A car
      // facing the other way qualifies at any speed.
      if (v > 3.0f * (2.5f + r->m_other->GetSpeed()) || r->m_other->GetForward() * GetForward() < 0.0f) {
        m_brakeDodge = true;
        dodged = r;
      }
    }
  }

  const bool l = info.m_side0Present, r = info.m_side1Present, o = info.m_outerPresent;
  const reAiDriverStateBase* state = GetCurrentState();
  const reAiCarCarInformation& outer = info.Get(S::Index_NearestOuter);
  const reAiCarCarInformation& lateral = info.Get(S::Index_NearestLateral);
  if (m_brakeDodge) {
    reAiCarAvoidanceResults& theirs = dodged->m_other->GetMyAvoidanceTargets();
    m_resultsInUse = &theirs;
    const int s = dodged->m_side;
    mlVector3D y = theirs.m_targets[s].m_position;
    // Within 10 the sideways offset is doubled, so the aim is two clearances from the other car's
    // predicted position.
    if (dodged->m_distance < 10.0f) {
      const mlVector3D& p = dodged->m_other->GetPredictedPosition();
      y = p + (theirs.m_targets[s].m_position - p) * 2.0f;
    }
    SetAvoidanceTargetWithTargetLineProjection(y);
  } else if (m_car->GetPhysics()->m_collisionInfoCount > 0 && !info.m_lineClear) {
    HoldCurrentTrafficLine();
  } else if (m_finished) {
    HoldCurrentTrafficLine();
  } else if (state && !state->DoesOvertaking()) {
    // A state that does not overtake gets no avoidance steering here, but the speed part below
    // still applies to it.
    m_easing = false;
  } else if (l && r && o) {
    const reAiCarCarInformation& s0 = info.Get(S::Index_NearestSide0);
    const reAiCarCarInformation& s1 = info.Get(S::Index_NearestSide1);
    const bool b0 = s0.m_other && s0.m_other->GetMyAvoidanceTargets().DriverIsBeside(this);
    const bool b1 = s1.m_other && s1.m_other->GetMyAvoidanceTargets().DriverIsBeside(this);
    // Hemmed in on three sides, the driver holds only if it is beside the car on the side that
    // matches the sign of its racing line distance; at zero it eases back.
    if ((b0 && m_distanceToRaceline > 0.0f) || (b1 && m_distanceToRaceline < 0.0f))
      HoldCurrentTrafficLine();
    else
      EaseBackOntoRaceline();
  } else if (l && r) {
    HoldCurrentTrafficLine();
  } else if (o && !l && !r) {
    OvertakingDecision(outer, corner, -1, false);
  } else if ((l != r) && !o) {
    if (lateral.m_distance < (info.m_cornerCountdown > 0 ? 6.0f : 25.0f))
      HoldCurrentTrafficLine();
    else
      EaseBackOntoRaceline();
    // Unlike ApplyOvertakingFlagRule, this flags the pass in corners at any speed.
    m_overtaking = true;
  } else if (l != r) {
    const int side = l ? 0 : 1;
    const reAiCarCarInformation& beside = info.Get(side == 0 ? S::Index_NearestSide0 : S::Index_NearestSide1);
    const bool b = beside.m_other && beside.m_other->GetMyAvoidanceTargets().DriverIsBeside(this);
    const bool sideHold = b && (side == 0 ? m_distanceToRaceline > 0.0f : m_distanceToRaceline < 0.0f);
    // Whichever is closer, the car beside or the one ahead, decides what is dealt with first.
    if (lateral.m_distance < outer.m_distance) {
      if (sideHold)
        HoldCurrentTrafficLine();
      else
        EaseBackOntoRaceline();
      if (!(lateral.m_lateral < CalculateLateralClearance())) ApplyOvertakingFlagRule(corner);
    } else {
      reAiCarAvoidanceResults& theirs = outer.m_other->GetMyAvoidanceTargets();
      m_resultsInUse = &theirs;
      // The outer car is passed on its target furthest from the car beside, to avoid squeezing
      // that car; -1 means that target has no valid ground.
      const int f = lateral.m_other ? theirs.GetFurthestTarget(lateral.m_other) : -1;
      if (f == -1) {
        if (sideHold)
          HoldCurrentTrafficLine();
        else
          EaseBackOntoRaceline();
      } else {
        OvertakingDecision(outer, corner, f, true);
      }
    }
  } else {
    // Nobody is beside or in the outer quad: within 3 of the racing line easing simply ends,
    // beyond that the car is brought back gradually.
    if (std::fabs(m_distanceToRaceline) <= 3.0f)
      m_easing = false;
    else
      EaseBackOntoRaceline();
  }

  // Speed: queue behind a slower car close ahead.
  m_queuing = false;
  m_frameSpeedMultiplier = 1.0f;
  // This overrides both the queue and any pass chosen above.
  if (info.m_mustStop || m_brakeDodge) {
    m_overtaking = false;
    m_queuing = true;
    m_frameSpeedMultiplier = 0.1f;
    return;
  }
  // A slower car ahead half a car aside lies outside the narrow inner quad;
  // not passing it on a straight, the car would run into its side: it queues
  // behind it.
  const reAiCarCarInformation& inner = info.Get(S::Index_NearestInner);
  const bool overlapping = !inner.m_other && !m_overtaking && !corner && outer.m_other &&
                           outer.m_lateral < g_reAiDriverBasicQueueingDriverLateralClearance;
  const reAiCarCarInformation& q = overlapping ? outer : inner;
  if (!q.m_other) return;
  float s = q.m_other->GetSpeed();
  // A target speed below the present speed means the car is about to slow, so the lowest of both
  // is used, and the slowest inner car can lower it further.
  const float qTarget = q.m_other->GetCurrentTargetSpeed();
  if (qTarget < s) s = qTarget;
  const reAiCarCarInformation& slowest = info.Get(S::Index_SlowestInner);
  if (slowest.m_other) {
    const float st = slowest.m_other->GetCurrentTargetSpeed(), ss = slowest.m_other->GetSpeed();
    if (st < s) s = st;
    if (ss < s) s = ss;
  }
  const float closing = v - s;
  const float gap = (GetPredictedPosition() - q.m_other->GetPredictedPosition()).Magnitude();
  const float own = GetCurrentTargetSpeed();
  // An overtaking driver skips the queue on a straight, but queues again if either car is in a
  // corner or its own race is finished.
  if ((!state || state->DoesQueuing()) &&
      (!m_overtaking || corner || q.m_other->m_carCarInformation.m_cornerCountdown > 0 || m_finished)) {
    const float b = g_reAiDriverMinimumTailgatingClearance + (m_finished ? 5.0f : 0.0f);
    // Not closing is not enough inside the tailgating clearance: at the same
    // speed the cars would stay nose to tail, touching at every lift.
    if (closing <= 0.0f && gap >= b) return;
    m_queuing = true;
    const float span = m_innerQuad.m_length - b;
    // Blends from the other car's speed at clearance b to the driver's own target at the end of
    // the inner quad. With own 60, s 40, b 5, a quad length of 25 and a gap of 15, k is 0.5 and s2
    // is 50. Inside b, k falls to -0.01 at most, giving 39.8, so the gap slowly reopens.
    const float k = span != 0.0f ? mlClamp((gap - b) / span, -0.01f, 1.0f) : -0.01f;
    float s2 = s + k * (own - s);
    if (s2 < 5.0f) s2 = 5.0f;
    const float m = own > 0.0f ? g_reAiDriverAvoidanceQueuingSpeedMultiplier * s2 / own : 1.0f;
    // The cap at 1 means queuing can only slow the car, even when the car ahead is faster than
    // this driver's own target.
    m_frameSpeedMultiplier = m < 1.0f ? m : 1.0f;
    return;
  }
  // Reached when the queue does not apply, as in a pass on a straight: a last guard for a car
  // close behind, nearly in line and still closing.
  if (v > 4.0f && q.m_lateral < g_reAiDriverBasicQueueingDriverLateralClearance &&
      q.m_distance < g_reAiDriverBasicQueueingMinimumTailgatingClearance && closing > 0.0f) {
    reAiCarAvoidanceResults& theirs = q.m_other->GetMyAvoidanceTargets();
    m_resultsInUse = &theirs;
    // Once alongside there is nothing to run into, so the pass continues at full speed.
    if (theirs.DriverIsBeside(this)) return;
    m_queuing = true;
    // Aims at 2 below the slower speed so that the gap opens: with s 40 and own 60 the multiplier
    // is 38 / 60, about 0.63.
    const float m = own > 0.0f ? (s - 2.0f) / own : 1.0f;
    m_frameSpeedMultiplier = m < 1.0f ? m : 1.0f;
  }
}
