// Placing and holding the car (teleport, settling, rolling start, jacks,
// rest clamp), its collision records, the time warp, fuel, mass and tyre
// wear, the trip computer, and the car's serialised state.
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "car/RE_CollisionManager.h"
#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Matrix.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "game/RE_RegionAndBroadcast.h"
#include "shell/SH_VersionManager.h"

namespace {

float PlacementAbs(float x) { return x < 0.0f ? -x : x; }

// Settling passes before PutOnGround gives up on a car that keeps moving.
const int c_maxSettlePasses = 200;

int32_t PlacementPhysicsVersion() {
  if (reVersionManager::s_instance) return reVersionManager::s_instance->GetPhysicsVersionNumber();
  return shParseBannerRevision(rePhysicsVersion);
}

}  // namespace

void reCarCollisionInfo::SetZero() {
  m_worldCollision = m_objectCollision = false;
  m_impulse = m_headOnFactor = 0.0f;
  m_zone = 0;
  m_otherEntity = nullptr;
  m_normal = m_position = m_localPosition = m_velocity = mlVector3D();
  m_surfaceType = 1;
}

void reCarCollisionInfo::Serialise(bqSerialiser& s) {
  s.Serialise(m_worldCollision);
  s.Serialise(m_objectCollision);
  s.Serialise(m_impulse);
  s.Serialise(m_headOnFactor);
  // The zone goes through a signed copy that is written back after the call, so the same lines
  // serve saving and loading. The other entity, the velocity and the surface type are not stored
  // and keep their old values after a load.
  int32_t zone = int32_t(m_zone);
  s.Serialise(zone);
  m_zone = uint32_t(zone);
  reSerialiseVector(s, m_normal);
  reSerialiseVector(s, m_position);
  reSerialiseVector(s, m_localPosition);
}

void reCarPhysicsTripComputer::SetZero() {
  m_distance = m_fuelUsed = 0.0f;
  m_fuelEfficiency = 1000.0f;
  m_range = 0.0f;
}

void reCarPhysicsTripComputer::SetZeroState() { m_distance = m_fuelUsed = 0.0f; }

void reCarPhysicsTripComputer::Initialise(const reCarStaticData* data) { m_fuelEfficiency = data->fuelEfficiency; }

void reCarPhysicsTripComputer::Update(float distance, float fuel, float fuelRemaining) {
  m_distance += distance;
  m_fuelUsed += fuel;
  // Until fuel has been burnt the earlier efficiency stands, which also avoids a division by zero.
  // A distance of 5000 on 2 units gives 2500, and 40 units left then give a range of 100000.
  if (m_fuelUsed > 0.0f) m_fuelEfficiency = m_distance / m_fuelUsed;
  m_range = fuelRemaining * m_fuelEfficiency;
}

void reCarPhysicsTripComputer::Reset(float fuel) {
  m_distance = m_fuelUsed = 0.0f;
  m_range = (m_fuelEfficiency * fuel / 1000.0f) * 1000.0f;
}

void reCarPhysicsTripComputer::Serialise(bqSerialiser& s) {
  s.Serialise(m_distance);
  s.Serialise(m_fuelUsed);
  s.Serialise(m_fuelEfficiency);
  s.Serialise(m_range);
  s.TextNewLine();
}

// ---------------------------------------------------------------------------

float reCarPhysics::TrackWetness() {
  reCarPhysicsWorkshopHooks* hooks = reCarPhysicsWorkshopHooks::s_instance;
  return hooks ? hooks->GetTrackWetness() : 0.0f;
}

void reCarPhysics::CollisionCallback(void* data) {
  reCarPhysics* car = static_cast<reCarPhysics*>(data);
  if (!car || !car->m_collisionEntity) return;
  const plCollisionEvent* e = car->m_collisionEntity->GetFirstEvent(-1);
  if (!e) return;
  const plPhysicsKinematicParticle& p = *car->m_particle;
  reCarCollisionInfo info;
  info.m_otherEntity = e->GetOtherEntity();
  info.m_worldCollision = info.m_otherEntity == nullptr;
  info.m_objectCollision = !info.m_worldCollision;
  info.m_impulse = e->GetImpulse();
  // For unit vectors this is 1 for a hit straight along the normal and 0 for a scrape along the
  // surface.
  info.m_headOnFactor = PlacementAbs(e->GetNormal() * p.GetVelocityDirection());
  info.m_normal = e->GetNormal();
  info.m_position = e->GetPosition();
  info.m_localPosition = p.GetTransform().TransformPointByTranspose(info.m_position);
  const mlVector3D& lo = car->m_staticData->collisionBoxMin;
  const mlVector3D& hi = car->m_staticData->collisionBoxMax;
  const mlVector3D& q = info.m_localPosition;
  // The contact is placed by the outer fifth of the box: with hi.x at 2, anything beyond 1.6 is
  // front. Front and rear are tested before the sides, so a corner hit counts as front or rear.
  if (q.x > 0.8f * hi.x) {
    info.m_zone = reCarCollisionZone_Front;
  } else if (q.x < 0.8f * lo.x) {
    info.m_zone = reCarCollisionZone_Rear;
  } else if (q.y > 0.8f * hi.y) {
    info.m_zone = reCarCollisionZone_Left;
  } else if (q.y < 0.8f * lo.y) {
    info.m_zone = reCarCollisionZone_Right;
  }
  info.m_surfaceType = uint32_t(e->GetSurfaceType());
  info.m_velocity = p.GetVelocity();
  car->AddCollisionInfo(&info);
}

// Copies the record, so the caller's may be a local. When the list is full, further hits are
// dropped.
void reCarPhysics::AddCollisionInfo(const reCarCollisionInfo* info) {
  if (m_collisionInfoCount >= c_collisionInfoCount) return;
  m_collisionInfo[m_collisionInfoCount] = *info;
  ++m_collisionInfoCount;
}

const reCarCollisionInfo* reCarPhysics::GetCollisionInfo(int i) const {
  // Checked against the capacity and not the current count, so a slot past the count may hold an
  // old record.
  return i >= 0 && i < c_collisionInfoCount ? &m_collisionInfo[i] : nullptr;
}

void reCarPhysics::TeleportCar(const mlVector3D& position, const mlQuaternion& orientation) {
  m_particle->SetOrientation(orientation);
  m_particle->SetPosition(position);
  // Moved with the car, since ClampCarPosition pulls the car back to this point.
  m_lastPosition = position;
  if (EntityIsLive()) m_collisionEntity->Teleport();
  m_teleportFrames += 1;
}

// Places the car just above the ground and runs its own physics until the height has settled. If
// no ground is found the car stays where it was.
void reCarPhysics::PutOnGround() {
  mlVector3D out;
  if (!reCollisionManager::GetInstance()->CalculateGroundPosition(m_particle->GetPosition(), out)) return;
  out.z += 0.06f;
  m_particle->SetPosition(out);
  if (EntityIsLive()) m_collisionEntity->Teleport();
  const float dt = reRegionAndBroadcast::s_instance ? reRegionAndBroadcast::s_instance->m_frameTime : 0.02f;
  m_timeStep = dt;
  // Both step values must agree, because the suspension turns movement into speed with the
  // inverse.
  m_inverseTimeStep = 1.0f / dt;
  for (reCarWheelState* w : m_wheels) {
    w->m_angularVelocity = 0.0f;
    w->m_contactVelocity = mlVector3D();
  }
  m_engineState.MatchEngineToWheelVelocity(0.0f, dt);
  float previous = m_particle->GetPosition().z;
  int passes = 0;
  for (;;) {
    m_launchControlActive = false;
    Update(dt);
    PostCollisionUpdate();
    for (reCarWheelState* w : m_wheels) w->m_slipRatio = 0.0f;
    ++passes;
    const float z = m_particle->GetPosition().z;
    const bool settled = PlacementAbs(z - previous) <= 0.02f;
    previous = z;
    // At least 14 passes are made even if the height is steady, 0.28 seconds at a step of 0.02.
    // After that a change of 0.02 or less between two passes ends the loop.
    if (passes >= 14 && settled) break;
    if (passes >= c_maxSettlePasses) {
      zorTraceOutput("reCarPhysics::PutOnGround -- the car did not settle in %d passes\n", passes);
      break;
    }
  }
  m_lastPosition = m_particle->GetPosition();
  ClearCorePhysicsState();
}

void reCarPhysics::SetXYPositionOrientation(mlVector3D position, mlVector3D direction) {
  const mlMatrix3x4& m = m_particle->GetTransform();
  mlVector3D x(direction.x, direction.y, m.row[0].z);
  x.NormaliseSafe();
  mlQuaternion q = mlQuaternionFromRotationMatrix(mlMatrix3x3(x, m.row[1], m.row[2]));
  q.Normalise();
  const mlVector3D old = m_particle->GetPosition();
  m_particle->SetOrientation(q);
  const mlVector3D now(position.x, position.y, old.z);
  m_particle->SetPosition(now);
  // The velocity is raised by the jump over one step, so a shift of 0.1 at an inverse step of 50
  // adds 5. The height is kept, so the vertical speed gets nothing.
  m_particle->SetVelocity(m_particle->GetVelocity() + (now - old) * m_inverseTimeStep);
  m_localVelocity = ToLocal(m_particle->GetVelocity());
}

void reCarPhysics::InitiateRollingStart(float speed) {
  const mlVector3D v = m_particle->GetTransform().row[0] * speed;
  m_particle->SetVelocity(v);
  m_localVelocity = ToLocal(v);
  for (reCarWheelState* w : m_wheels) {
    w->m_angularVelocity = speed / w->m_axle->radius;
    w->m_contactVelocity = v;
  }
  // Closed, as the slave step closes it, so the engine turns with the wheels:
  // an open clutch left the engine idling, which dropped first gear to
  // neutral (and the rest clamp then stopped the car) or, at the next shift,
  // dragged the rear wheels down to the idling engine.
  m_engineState.SetClutchState(3);
  m_engineState.MatchEngineToWheelVelocity(m_wheels[2]->m_angularVelocity, m_timeStep);
  for (int i = 0; i < 5; ++i) {
    Update(m_timeStep);
    PostCollisionUpdate();
  }
}

void reCarPhysics::CarJack(float height) {
  if (height == 0.0f) {
    m_onJacks = false;
    return;
  }
  if (!m_onJacks) {
    // Taken once, when the car is first lifted, so heights do not add up: 0.1 and then 0.2 leaves
    // the car 0.2 above its start. A height of 0 ends the hold and leaves the car where it is.
    m_jackPosition = m_particle->GetPosition();
    m_onJacks = true;
  }
  m_lastPosition = m_jackPosition + mlVector3D(0.0f, 0.0f, height);
  m_particle->SetPosition(m_lastPosition);
}

// Holds x and y at the last position but leaves height and vertical speed free, so the suspension
// can still move. Wheels and drive train are stopped together so that they agree.
void reCarPhysics::ClampCarPosition() {
  const mlVector3D p = m_particle->GetPosition();
  m_particle->SetPosition(mlVector3D(m_lastPosition.x, m_lastPosition.y, p.z));
  m_particle->SetVelocity(mlVector3D(0.0f, 0.0f, m_particle->GetVelocity().z));
  for (reCarWheelState* w : m_wheels) {
    w->m_angularVelocity = 0.0f;
    w->m_contactVelocity = mlVector3D();
    w->m_slipRatio = 0.0f;
    w->m_slipAngle = mlAngleVector(0.0f, 1.0f);
  }
  m_engineState.SetDriveTrainVelocity(0.0f);
}

// Multiplies the launch, race start, wet track and general factors. It has side effects: it can
// end launch control, and it moves the race start timer on by dt, so call it once a step.
float reCarPhysics::CalculateTimeWarp(float dt) {
  float w = 1.0f;
  if (m_launchControlActive) {
    // Launch control fades with speed: at 10 of a maximum of 40, w is 0.75, and with a setting of
    // 1 and an effectiveness of 1.1 the factor becomes 1.075.
    w = 1.0f - PlacementAbs(m_localVelocity.x) / m_staticData->LCmaxSpeed;
    if (w > 0.0f) {
      w = w * m_workshop->launchControl.value * (m_staticData->LCeffectiveness - 1.0f) + 1.0f;
    } else {
      m_launchControlActive = false;
      w = 1.0f;
    }
  }
  float r;
  if (m_raceStartWarpTime < 15.0f) {
    // Halfway through the 15 seconds, a start of 0.8 and a target of 1 give 0.9.
    r = m_raceStartWarp + m_raceStartWarpTime / 15.0f * (m_timeWarpTarget - m_raceStartWarp);
    m_raceStartWarpTime += dt;
  } else {
    r = m_timeWarpTarget;
    m_raceStartWarpTime = 15.0f;
  }
  w *= r;
  // Full wetness slows these cars by about 4.7 percent.
  if (m_aiDrivingAids) w *= 1.0f - 0.04699999f * TrackWetness();
  return w * m_timeWarpScale;
}

void reCarPhysics::UpdateFuelUse(float dt) {
  const float distance = dt * m_particle->GetSpeed();
  float fuel = 0.0f;
  if (m_workshop->m_fuelConsumption != 0) {
    // The efficiency is distance per unit of fuel: 100 at 2500 burns 0.04. With consumption off
    // the trip computer still counts the distance.
    fuel = distance / m_workshop->GetFuelEfficiency();
    m_workshop->SetFuelRemaining(m_workshop->m_fuel.value - fuel);
  }
  m_tripComputer->Update(distance, fuel, m_workshop->m_fuel.value);
  SetCarMass();
}

void reCarPhysics::SetCarMass() {
  const reCarStaticData& d = *m_staticData;
  // Counted down from a full tank: a handling mass of 600, a tank of 100 and 60 left give 110 +
  // 600 - 30 = 680.
  const float mass = 110.0f + d.mass - 0.75f * (m_workshop->m_fuel.maximum - m_workshop->m_fuel.value);
  m_particle->SetMass(mass);
  m_particle->SetAngularMass(d.unitInertia * mass);
  // The 110 is taken off again, so the static loads leave that part of the mass out.
  for (int i = 0; i < 4; ++i)
    m_wheels[i]->m_staticLoad = 0.5f * 9.8f * (i < 2 ? d.frontWheels.weightShare : d.rearWheels.weightShare) * (mass - 110.0f);
}

void reCarPhysics::CalculateTyreWear(float dt) {
  if (!m_workshop->m_tyreWear) {
    for (reCarWheelState* w : m_wheels) w->m_wear = 0.0f;
    return;
  }
  const float distance = m_workshop->GetWornTyreDistance();
  float D = 0.0f;
  for (const reCarWheelState* w : m_wheels) {
    float d = w->m_axle->radius * PlacementAbs(w->m_angularVelocity) * dt / distance;
    const float s = w->SkiddingRate();
    // Skidding up to 0.5 costs nothing extra; at 0.75 half of the handling record's increase is
    // added, and at 1 all of it.
    if (s > 0.5f) d *= 1.0f + m_staticData->tyreSlipWearIncrease * 2.0f * (s - 0.5f);
    D += d;
  }
  // The wear of the four wheels is pooled and shared out, 0.275 to each front and 0.225 to each
  // rear, which adds up to 1. One skidding wheel thus wears all four tyres. A pool of 0.004 adds
  // 0.0011 to a front tyre and 0.0009 to a rear one.
  for (int i = 0; i < 4; ++i) {
    reCarWheelState& w = *m_wheels[i];
    w.m_wear += (i < 2 ? 0.275f : 0.225f) * D;
    if (w.m_wear > 1.0f) w.m_wear = 1.0f;
  }
}

void reCarPhysics::FitFreshTyres() {
  for (reCarWheelState* w : m_wheels) {
    w->m_wear = 0.0f;
    w->SetDeterioration(0.0f);
    w->m_damaged = false;
  }
}

// One routine both saves and loads, so the order of the calls is the format: adding, removing or
// moving one needs a new c_stateVersion.
void reCarPhysics::Serialise(bqSerialiser& s, bool full) {
  int32_t version = c_stateVersion;
  s.Serialise(version);
  if (s.IsInput() && version != c_stateVersion)
    zorFATAL("reCarPhysics: data version %d, code version %d\n", version, int(c_stateVersion));
  int32_t physics = PlacementPhysicsVersion();
  // Kept aside, since loading overwrites physics with the stored number.
  const int32_t expected = physics;
  s.Serialise(physics);
  if (s.IsInput() && physics != expected)
    zorFATAL("reCarPhysics::Serialise - Version number mismatch, serialise version = %d, expected = %d\n", physics,
             expected);
  s.TextNewLine();
  reSerialiseVector(s, m_lastPosition);
  s.Serialise(m_teleportFrames);
  reSerialiseVector(s, m_totalForce);
  reSerialiseVector(s, m_totalTorque);
  reSerialiseVector(s, m_acceleration);
  reSerialiseVector(s, m_localAcceleration);
  reSerialiseVector(s, m_localVelocity);
  for (reCarWheelState* w : m_wheels) w->Serialise(s);
  m_particle->Serialise(s);
  m_workshop->Serialise(s);
  s.Serialise(m_aiDrivingAids);
  // Nothing in the stream records this flag, so loading must pass the value used for saving.
  if (full) {
    s.Serialise(m_launchControlActive);
    s.Serialise(m_timeWarpEnabled);
    for (float* f : {&m_raceStartWarp, &m_timeWarpTarget, &m_raceStartWarpTime, &m_timeWarpScale, &m_currentTimeWarp,
                     &m_timeStep, &m_inverseTimeStep})
      s.Serialise(*f);
    s.Serialise(m_physicsEnabled);
    s.Serialise(m_steerInput);
    s.Serialise(m_accelPosition);
    s.Serialise(m_brakePosition);
  }
  s.Serialise(m_steerAngle);
  s.Serialise(m_smoothedSteerAngle);
  if (full) s.Serialise(m_groundedWheelCount);
  s.TextNewLine();
  m_engineState.Serialise(s);
  s.Serialise(m_holdInNeutral);
  s.Serialise(m_speedLimit);
  s.Serialise(m_tractionControlActive);
  s.Serialise(m_tractionCutSmoothed);
  s.Serialise(m_spareOne);
  s.Serialise(m_absActive);
  s.Serialise(m_slipStreamAmount);
  s.Serialise(m_slipStreamDragFactor);
  s.Serialise(m_rearTorqueScale);
  s.Serialise(m_collisionInfoCount);
  // Checked before the count is used as an index into the fixed array.
  if (s.IsInput() && (m_collisionInfoCount < 0 || m_collisionInfoCount > c_collisionInfoCount))
    zorFATAL("reCarPhysics::Serialise -- collision record count %d out of range\n", m_collisionInfoCount);
  s.TextNewLine();
  // All slots are stored, not just those in use, so the length does not depend on the count.
  for (reCarCollisionInfo& c : m_collisionInfo) c.Serialise(s);
  m_tripComputer->Serialise(s);
  reSerialiseVector(s, m_lastForward);
  s.Serialise(m_normalisedSpeed);
  s.Serialise(m_skidHysteresis);
  s.Serialise(m_skidLevel);
  if (full)
    for (mlVector3D& f : m_forceSlots) reSerialiseVector(s, f);
  s.Serialise(m_restFrames);
  s.Serialise(m_upsideDownTime);
  s.Serialise(m_onJacks);
  reSerialiseVector(s, m_jackPosition);
  s.Serialise(m_spareFlag);
  s.Serialise(m_retired);
  s.Serialise(m_aiSteerBoost);
  for (float* f : {&m_wheelTrack, &m_wheelBase, &m_bodyHeight, &m_frontWingChord, &m_frontWingThickness,
                   &m_frontWingSpan, &m_rearWingChord, &m_rearWingThickness, &m_rearWingSpan})
    s.Serialise(*f);
  s.Serialise(m_inPitLane);
  m_frontWingDamage.Serialise(s);
  m_rearWingDamage.Serialise(s);
  for (float* f : {&m_slipMagnitude, &m_frontLongSlip, &m_frontLatSlip, &m_rearLongSlip, &m_rearLatSlip}) s.Serialise(*f);
  s.Serialise(m_assistActive);
  s.TextNewLine();
}
