/*
 * Simulates one tyre on the road, step by step, through values kept in the wheel state.
 * GenerateWheelState finds the ground and builds heading and lateral axes,
 * CalculateWheelSlipAngles measures the contact velocity against them, CalculateGripCircle turns
 * load into a force limit, the tyre force step spends that limit, and CalculateVelocity feeds the
 * longitudinal force back into wheel spin. Each step reads what the earlier ones stored, so their
 * order matters. InitialiseInternalPointers has to come first, because the steps dereference the
 * axle, wheel, static data and workshop without testing them.
 */
#include "car/RE_CarPhysicsWheel.h"

#include <cmath>

#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "car/RE_TrackPhysicsData.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"

namespace {

float WheelAbs(float x) { return x < 0.0f ? -x : x; }

// The largest surface mask a scene may carry; anything above is no surface.
const int32_t c_maxSurfaceType = 16384;

}  // namespace

void reSerialiseVector(bqSerialiser& s, mlVector3D& v) {
  s.Serialise(v.x);
  s.Serialise(v.y);
  s.Serialise(v.z);
  s.TextNewLine();
}

// A zero vector has no direction and gives 0. The clamp keeps rounding from pushing the cosine
// outside the arc-cosine's domain, and the sign comes from the sine: (-1, 0) gives -pi/2.
float reFastAtan2(float sine, float cosine) {
  const float r2 = sine * sine + cosine * cosine;
  if (r2 == 0.0f) return 0.0f;
  float c = cosine / std::sqrt(r2);
  c = mlClamp(c, -1.0f, 1.0f);
  const float a = mlArcCosFast(c);
  return sine < 0.0f ? -a : a;
}

reCarWheelState::reCarWheelState() { SetZero(); }

// Also drops the four pointers, so InitialiseInternalPointers is needed again afterwards;
// SetZeroState keeps them.
void reCarWheelState::SetZero() {
  m_axle = nullptr;
  m_wheel = nullptr;
  m_staticData = nullptr;
  m_workshop = nullptr;
  SetZeroState();
}

void reCarWheelState::InitialiseInternalPointers(const carWheel* wheel, const carWheelPair* axle,
                                                 const reCarStaticData* data, reCarPhysicsWorkshop* workshop) {
  m_wheel = wheel;
  m_axle = axle;
  m_staticData = data;
  m_workshop = workshop;
}

void reCarWheelState::SetZeroState() {
  m_contactVelocity = m_centre = m_contactPoint = m_groundNormal = m_lateral = m_heading = mlVector3D();
  // -1 means no area hint for the next height lookup.
  m_heightCache = -1;
  m_surfaceType = m_previousSurfaceType = 1;
  m_inContact = m_bottomedOut = m_locked = m_damaged = false;
  m_height = m_groundZ = m_suspensionPosition = m_rideHeightOffset = m_suspensionForce = 0.0f;
  m_rollAngle = m_spare0 = m_skid = m_gripCoefficient = 0.0f;
  m_angularVelocity = m_previousAngularVelocity = 0.0f;
  // The slip angle is held as sine and cosine, so (0, 1) is zero slip.
  m_slipAngle = mlAngleVector(0.0f, 1.0f);
  m_slipRatio = m_wear = m_longitudinalForce = m_spare1 = 0.0f;
  m_brakeScale = 1.0f;
  m_load = m_lateralForce = m_maxForce = m_rollingResistance = m_aeroLoad = 0.0f;
  m_driveTorque = m_brakeTorque = m_staticLoad = m_deterioration = 0.0f;
}

// Stops the wheel's motion and slip but leaves contact, load, wear and the stored forces as they
// were.
void reCarWheelState::SetDisabledState() {
  m_contactVelocity = mlVector3D();
  m_locked = false;
  m_skid = 0.0f;
  m_angularVelocity = m_previousAngularVelocity = 0.0f;
  m_slipAngle = mlAngleVector(0.0f, 1.0f);
  m_slipRatio = 0.0f;
}

const reTrackPhysicsData& reCarWheelState::Track() const {
  const reTrackPhysicsData* t = reTrackPhysicsData::s_instance;
  if (!t) zorFATAL("reCarWheelState -- no track physics data loaded\n");
  return *t;
}

void reCarWheelState::GenerateWheelState(const mlMatrix3x4& m, float steer) {
  m_previousSurfaceType = m_surfaceType;
  m_centre = m.TransformPoint(m_wheel->contactPoint);
  plHeightMapResult r;
  r.m_height = 0.0f;
  r.m_material = nullptr;
  r.m_surfaceType = 0;
  r.m_areaHint = -1;
  if (plCollisionScene::GetHeightMapData(r, m_centre, m_heightCache)) {
    m_height = r.m_height;
    m_groundNormal = r.m_normal;
    // The area found now is the starting hint for the next lookup.
    m_heightCache = r.m_areaHint;
    m_groundZ = m_centre.z - r.m_height;
    m_surfaceType = r.m_surfaceType;
  }
  // The type is a bit mask used for the track lookups below; a value out of range falls back to 1.
  if (m_surfaceType > c_maxSurfaceType || m_surfaceType < 0) m_surfaceType = 1;
  const reTrackPhysicsData& track = Track();
  const reSurfaceType surface = reSurfaceType(m_surfaceType);
  m_height += track.SurfaceTypeHeightTrue(surface);
  // Bumps count only above 10 radians per second, so a nearly still wheel is not shaken. A damaged
  // wheel gets twice the sand bump on whatever surface it is.
  if (WheelAbs(m_angularVelocity) > 10.0f)
    m_height += m_damaged ? 2.0f * track.SurfaceTypeBump(reSurfaceBit_Sand, m_centre) : track.SurfaceTypeBump(surface, m_centre);
  m_contactPoint = m_centre;
  m_contactPoint.z -= m_height;
  // With an offset of 0.3 and a lower limit of -0.05, the wheel touches while the height is below
  // 0.35.
  m_inContact = m_height < m_rideHeightOffset - m_axle->spring.lowerLimit;

  // Both axes lie in the ground plane. Turning them together by steer plus toe keeps them
  // perpendicular; at angle 0 the heading is f and the lateral is l.
  mlVector3D f = mlVectorCross(m.row[1], m_groundNormal);
  f.NormaliseSafe();
  const mlVector3D l = mlVectorCross(m_groundNormal, f);
  float s, c;
  mlSinCosFast(mlAngleNormalise(steer + m_wheel->toe), &s, &c);
  m_heading = f * c + l * s;
  m_lateral = l * c - f * s;

  m_skid = 0.0f;
  if (g_globalRaceEngineSettings.m_tyreFrictionModel == 2) {
    // The larger of the two slips wins. A slip ratio of 0.2 and a slip sine of 0.3 give 0.2 and
    // 0.9 / 1.571 = 0.573, so m_skid is 0.573.
    const float a = mlClamp(WheelAbs(m_slipRatio), 0.0f, 1.0f);
    const float b = mlClamp(3.0f * WheelAbs(m_slipAngle.s) / mlHalfPi, 0.0f, 1.0f);
    m_skid = a > b ? a : b;
  }
}

void reCarWheelState::CalculateWheelSlipAngles() {
  const mlVector3D& v = m_contactVelocity;
  const float v2 = v.MagnitudeSquared();
  mlAngleVector target(0.0f, 1.0f);
  // At or below a squared speed of 0.1 the direction means little, so the target stays at zero
  // slip and the old angle fades out.
  if (v2 > 0.1f) {
    const mlVector3D u = v * (1000.0f / std::sqrt(v2));
    const float d = u * m_heading;
    if (WheelAbs(d) < 0.0001f) {
      target = mlAngleVector(d < 0.0f ? -1.0f : 1.0f, 0.0f);
    } else {
      target = mlAngleVector(-(u * m_lateral), WheelAbs(d));
    }
  }
  // Takes five sixths of the target and one sixth of the old pair. From (0.6, 0.8) towards (0, 1)
  // this gives (0.1, 0.967), which must be brought back to unit length.
  m_slipAngle.s = target.s + (m_slipAngle.s - target.s) / 6.0f;
  m_slipAngle.c = target.c + (m_slipAngle.c - target.c) / 6.0f;
  m_slipAngle.Normalise();

  const float g = v * m_heading;
  const float w = m_angularVelocity * m_axle->radius;
  // A ground speed of 20 with a tyre surface speed of 22 gives 0.1, and a stopped wheel gives -1.
  // Near standstill 0.1 replaces the ground speed, which avoids dividing by almost zero.
  float k = 0.0f;
  if (WheelAbs(g) > 0.1f) {
    k = (w - g) / WheelAbs(g);
  } else if (WheelAbs(w) > 0.1f) {
    k = (w - 0.1f * (g < 0.0f ? -1.0f : 1.0f)) / 0.1f;
  }
  // Two thirds of the old ratio remain, so a jump from 0 to 0.1 first shows as 0.033.
  m_slipRatio = (k + 2.0f * m_slipRatio) / 3.0f;
}

float reCarWheelState::GetGripMultiplier() const {
  const float grass = (m_surfaceType & int32_t(reSurfaceBit_Grass)) ? m_staticData->grassGripMultiplier : 1.0f;
  const float g = grass * m_workshop->GetGripMultiplier(m_wear) * Track().SurfaceTypeGrip(reSurfaceType(m_surfaceType));
  // Capped at 1: tyre, surface and grass can only take grip away from the axle's friction.
  return g < 1.0f ? g : 1.0f;
}

void reCarWheelState::CalculateGripCircle() {
  const float mu = m_axle->frictionCoef * GetGripMultiplier();
  float f = 1.0f;
  // Grip per unit of load falls as load rises. At twice the static load f is 0.9, so the force
  // limit grows 1.8 times rather than 2; a lightly loaded wheel stays at 1.
  if (m_staticLoad != 0.0f) f = 1.0f - 0.1f * (m_load - m_staticLoad) / m_staticLoad;
  f = mlClamp(f, 0.5f, 1.0f);
  m_gripCoefficient = mu * f;
  m_maxForce = m_load * m_gripCoefficient;
}

// Rises to about 0.998 at pi, where the two cubics meet, then falls slowly to the flat 0.82 of a
// full slide. At s = 1 it gives 0.745.
float reCarWheelState::ForceCurve(float s) {
  if (s < mlPi) return s * (1.10196f + s * (-0.407011f + s * 0.050078f));
  if (s < 53.141594f) return 1.04677f + s * (-0.0170224f + s * (0.000449437f - 3.89559e-6f * s));
  return 0.82f;
}

void reCarWheelState::TyreForcesMagicFormula(plPhysicsKinematicParticle* body, float dt) {
  if (!m_inContact) {
    // Off the ground the last forces fade per call, not per second: to 8/9 with spin assist, to
    // 2/3 without.
    const float k = m_workshop->m_spinAssist ? 8.0f : 2.0f;
    const float decay = k / (1.0f + k);
    m_lateralForce *= decay;
    m_longitudinalForce *= decay;
    return;
  }
  float cx = m_axle->longitudinalStiffness * GetGripMultiplier();
  float cy = m_axle->lateralStiffness;
  if (m_load > m_staticLoad) {
    const float r = m_load / m_staticLoad;
    cx *= r;
    cy *= r;
  }
  // Relies on CalculateGripCircle having set m_gripCoefficient for this load.
  const float fMax = m_gripCoefficient * m_load;
  const float tanA = m_slipAngle.s / m_slipAngle.c;
  const float sx = cx * m_slipRatio / fMax;
  const float sy = cy * tanA / fMax;
  const float s = std::sqrt(sx * sx + sy * sy);
  const float F = ForceCurve(s);
  const float r = cy / cx;
  float b = 1.0f;
  // Moves the lateral weight from the stiffness ratio r at s = 0, through (1 + r) / 2 at pi, to 1
  // at two pi, where stiffness no longer decides the direction of the force.
  if (s <= mlTwoPi) b = 0.5f * ((1.0f + r) - (1.0f - r) * mlCosFast(mlAngleNormalise(0.5f * s)));
  const float k = m_slipRatio;
  const float D = std::sqrt(k * k + b * b * tanA * tanA);
  float lateral, longitudinal;
  // Avoids dividing by a vanishing slip; at exactly zero slip F is 0, so both forces are 0 too.
  if (D <= 1e-6f) {
    lateral = b * F;
    longitudinal = F;
  } else {
    lateral = b * F * tanA / D;
    longitudinal = F * k / D;
  }
  m_lateralForce = lateral * fMax;
  m_longitudinalForce = longitudinal * fMax;
  // At a crawl the lateral force comes from the body's stopping force instead of the curve, still
  // held within fMax.
  if (m_contactVelocity.Magnitude() < 7.0f && WheelAbs(m_angularVelocity) < 20.0f)
    m_lateralForce = mlClamp(0.5f * body->GetForceToStopPointInPlane(m_centre, m_lateral, dt), -fMax, fMax);
}

void reCarWheelState::CalculateVelocity(float dt) {
  m_previousAngularVelocity = m_angularVelocity;
  const float radius = m_axle->radius;
  const float ground = (m_contactVelocity * m_heading) / radius;
  // A locked wheel stays locked until the brake torque is exactly zero; until then its speed is
  // left alone.
  if (m_locked && m_brakeTorque == 0.0f) m_locked = false;
  if (m_locked) return;
  const float delta = dt * (m_brakeTorque - m_longitudinalForce * radius) / (m_axle->rotationalInertia + 0.04f);
  m_angularVelocity += delta;
  // Here the torque pushes the wheel towards the direction of rolling. It may catch up with the
  // ground speed but not pass it, and on reaching it the slip is cleared.
  if (ground * delta > 0.0f) {
    if (WheelAbs(m_angularVelocity) > WheelAbs(ground)) {
      m_angularVelocity = ground;
      m_slipRatio = 0.0f;
    }
  } else if (ground == 0.0f || m_previousAngularVelocity * m_angularVelocity >= 0.0f || m_brakeTorque == 0.0f) {
    if (WheelAbs(m_angularVelocity) > WheelAbs(ground)) {
      m_angularVelocity = ground;
      m_slipRatio = 0.0f;
    }
  } else {
    // The brake carried the spin through zero while the car still moves: from 1 with a delta of -3
    // the result would be -2, so the wheel locks instead of turning backwards.
    m_angularVelocity = 0.0f;
    m_locked = true;
  }
}

void reCarWheelState::CalculateWheelRollAngles(float dt) {
  m_rollAngle -= m_angularVelocity * dt;
  // A step past fifty turns starts again from 0 instead of being normalised.
  if (WheelAbs(m_rollAngle) > 314.15927f) {
    m_rollAngle = 0.0f;
  } else {
    m_rollAngle = mlAngleNormalise(m_rollAngle);
  }
}

float reCarWheelState::SkiddingRate() const {
  if (m_staticLoad == 0.0f) return 0.0f;
  // The first tenth is ignored and the rest stretched to 0..1: at static load a skid of 0.55 gives
  // 0.5.
  return mlClamp((m_load * m_skid / m_staticLoad - 0.1f) / 0.9f, 0.0f, 1.0f);
}

float reCarWheelState::GetColdGripNormalised() const {
  const float cold = m_staticData->gripLevelWhenCold;
  // Tyres that lose almost nothing when cold report 0, which also keeps the divisor away from
  // zero. With a cold level of 0.8, a current grip of 0.9 gives 0.5.
  if (cold > 0.99f) return 0.0f;
  return (1.0f - m_staticData->ComputeColdGrip(m_wear)) / (1.0f - cold);
}

float reCarWheelState::GetWornGripNormalised() const { return m_staticData->ComputeWornGrip(m_wear); }

float reCarWheelState::GetSuspensionPosition() const {
  if (!m_axle) return m_suspensionPosition;
  // A damaged wheel is reported at its lower spring limit.
  return (m_damaged ? m_axle->spring.lowerLimit : m_suspensionPosition) - m_axle->suspensionAdjust;
}

// One routine reads and writes, so the order of calls is the data format. Pointers are not stored,
// and the area hint is dropped because it may not fit the restored position.
void reCarWheelState::Serialise(bqSerialiser& s) {
  m_heightCache = -1;
  reSerialiseVector(s, m_contactVelocity);
  reSerialiseVector(s, m_centre);
  reSerialiseVector(s, m_contactPoint);
  reSerialiseVector(s, m_groundNormal);
  reSerialiseVector(s, m_lateral);
  reSerialiseVector(s, m_heading);
  s.Serialise(m_surfaceType);
  s.Serialise(m_previousSurfaceType);
  if (s.IsInput()) {
    for (int32_t t : {m_surfaceType, m_previousSurfaceType})
      if (t < 0 || t > c_maxSurfaceType) zorFATAL("reCarWheelState::Serialise -- surface type %d out of range\n", t);
  }
  s.Serialise(m_inContact);
  s.Serialise(m_bottomedOut);
  s.Serialise(m_locked);
  s.Serialise(m_damaged);
  for (float* f : {&m_height, &m_groundZ, &m_suspensionPosition, &m_rideHeightOffset, &m_suspensionForce,
                   &m_rollAngle, &m_spare0, &m_skid, &m_gripCoefficient, &m_angularVelocity,
                   &m_previousAngularVelocity})
    s.Serialise(*f);
  // The pair travels as one angle and is rebuilt when writing too, so the writer goes on with the
  // same rounded values a reader gets.
  float angle = reFastAtan2(m_slipAngle.s, m_slipAngle.c);
  s.Serialise(angle);
  mlSinCosFast(mlAngleNormalise(angle), &m_slipAngle.s, &m_slipAngle.c);
  for (float* f : {&m_slipRatio, &m_wear, &m_longitudinalForce, &m_spare1, &m_brakeScale, &m_load, &m_lateralForce,
                   &m_maxForce, &m_rollingResistance, &m_aeroLoad, &m_driveTorque, &m_brakeTorque, &m_staticLoad,
                   &m_deterioration})
    s.Serialise(*f);
  s.TextNewLine();
}
