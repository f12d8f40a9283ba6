/*
 * Runs the physics of one car, from pedal and steering input to a moved rigid body. Update empties
 * the force slots, applies driver aids, gearbox and steering, then works out suspension, tyre,
 * drive and brake forces. These gather in m_forceSlots, which Integrate hands to m_particle before
 * ticking it, and wheel speeds follow from the result. PostCollisionUpdate then refreshes wheel
 * placement, contact velocities and slip angles from the body's new state. Initialise has to
 * succeed before any step, since the steps read m_staticData and m_workshop unchecked.
 */
#include "car/RE_CarPhysics.h"

#include <cmath>

#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "car/RE_CollisionManager.h"
#include "car/RE_TrackPhysicsData.h"
#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "shell/SH_VersionManager.h"

// RestClamp clamps once its count exceeds this, so at 0 the first step that counts as still
// already clamps the car.
int32_t reCarPhysics::s_wheelClampDelay = 0;

namespace {

float Abs(float x) { return x < 0.0f ? -x : x; }
// Three-valued: zero is a sign of its own.
int Sign3(float x) { return x < 0.0f ? -1 : (x > 0.0f ? 1 : 0); }

// So large that the overspeed test in DriverAids can't trigger; Reset and the gear changes put a
// real limit in its place.
const float c_noSpeedLimit = 1.7014117e37f;

// An installed version manager takes precedence; without one the number is parsed from the
// rePhysicsVersion banner.
int32_t CodePhysicsVersion() {
  if (reVersionManager::s_instance) return reVersionManager::s_instance->GetPhysicsVersionNumber();
  return shParseBannerRevision(rePhysicsVersion);
}

// Only an exact match passes, so data newer than the code is refused just like older data.
void CheckVersion(const char* what, int32_t data) {
  const int32_t code = CodePhysicsVersion();
  if (data != code)
    zorFATAL("Incompatible %s data: version mismatch.\n  \t\t\t\t\t\tCode version = %d, data version = %d\n", what, code,
             data);
}

}  // namespace

// ---------------------------------------------------------------------------

reCarPhysics::reCarPhysics()
    : m_staticData(nullptr),
      m_particle(new plPhysicsKinematicParticle()),
      m_collisionBox(new plCollisionModelBox()),
      m_collisionPath(nullptr),
      m_collisionEntity(nullptr),
      m_collisionEntityStart(0),
      m_tripComputer(new reCarPhysicsTripComputer()),
      m_workshop(nullptr) {
  // The path is built around the box, so the box has to exist first and the destructor deletes the
  // path before it.
  m_collisionPath = new plCollisionModelPath(m_collisionBox);
  // All four wheels share one array and m_wheels[0] is its base, which the destructor passes to
  // delete[]. Reordering the m_wheels pointers would therefore break the release.
  reCarWheelState* wheels = new reCarWheelState[4];
  for (int i = 0; i < 4; ++i) m_wheels[i] = &wheels[i];
  // Has to come last, because it writes through the particle, trip computer and wheel pointers
  // created above.
  SetZero();
}

// Frees what the constructor allocated. The handling data and workshop are borrowed and stay
// untouched. The collision entity goes before the path and particle it was created with.
reCarPhysics::~reCarPhysics() {
  delete m_tripComputer;
  DestroyCollisionEntity();
  delete m_collisionPath;
  delete m_collisionBox;
  delete m_particle;
  delete[] m_wheels[0];
}

// The start count recorded at creation is compared with the current one. After the manager has
// been stopped and started again the counts differ, so an old pointer is never followed.
bool reCarPhysics::EntityIsLive() const {
  return m_collisionEntity && plCollisionManager::IsRunning() &&
         m_collisionEntityStart == plCollisionManager::GetStartCount();
}

void reCarPhysics::DestroyCollisionEntity() {
  // An entity of an earlier start went with its manager's pools.
  if (EntityIsLive()) plCollisionManager::DestroyCollisionEntity(m_collisionEntity);
  // With the pointer null, EntityIsLive returns false and a second call does nothing.
  m_collisionEntity = nullptr;
}

// Stops at load time on handling values that would upset the step later. The wheel radii, for
// instance, are divisors in AutomaticGears and WheelSpeeds, where a zero would spread infinities
// through the car's state.
void reCarPhysics::CheckHandlingData() const {
  const reCarStaticData& d = *m_staticData;
  const carEngine& e = d.engine;
  struct Divisor {
    const char* key;
    float value;
  };
  const Divisor divisors[] = {
      {"frontWheels.radius", d.frontWheels.radius},
      {"rearWheels.radius", d.rearWheels.radius},
      {"frontWheels.weightShare", d.frontWheels.weightShare},
      {"rearWheels.weightShare", d.rearWheels.weightShare},
      {"engine.maxRPM", e.maxRPM},
      {"engine.engineInertia", e.engineInertia},
      {"engine.finalDriveRatio", e.finalDriveRatio},
      {"engine.finalDriveEfficiency", e.finalDriveEfficiency},
  };
  for (const Divisor& v : divisors)
    if (v.value == 0.0f) zorFATAL("reCarPhysics::Initialise -- %s of %s is 0\n", v.key, d.physicsKey.c_str());
  if (e.nGears < 1 || e.nGears > carEngine::c_maxGears)
    zorFATAL("reCarPhysics::Initialise -- engine.nGears of %s is %d\n", d.physicsKey.c_str(), e.nGears);
  // Runs from 0 up to and including nGears, so entry 0 needs a non-zero ratio and efficiency as
  // well as the forward gears.
  for (int g = 0; g <= e.nGears; ++g) {
    if (e.aGearRatios[g] == 0.0f) zorFATAL("reCarPhysics::Initialise -- engine.aGearRatios%d of %s is 0\n", g, d.physicsKey.c_str());
    if (e.aGearEfficiencies[g] == 0.0f)
      zorFATAL("reCarPhysics::Initialise -- engine.aGearEfficiencies%d of %s is 0\n", g, d.physicsKey.c_str());
  }
  // Summing absolute values keeps front and rear offsets of opposite sign from cancelling, so the
  // sum is zero only if every wheel centre has x = 0.
  float base = 0.0f;
  for (const carWheel& w : d.wheels) base += Abs(w.centre.x);
  if (base == 0.0f) zorFATAL("reCarPhysics::Initialise -- the wheelbase of %s is 0\n", d.physicsKey.c_str());
  // Equality fails too: with a fuel tank capacity of 100, a mass of 75 is refused and 76 passes.
  if (d.mass <= 0.75f * d.fuelTankCapacity)
    zorFATAL("reCarPhysics::Initialise -- mass %g of %s is not above 0.75 x fuelTankCapacity %g\n", double(d.mass),
             d.physicsKey.c_str(), double(d.fuelTankCapacity));
}

// One-time set-up. The data is checked before wheels and engine receive pointers into it, and the
// workshop gets its reference data before ReInitialise computes the mass. Both arguments are kept
// by pointer, so they have to outlive the car's use of them.
void reCarPhysics::Initialise(reCarStaticData* data, bool, const zorString& materialName,
                              reCarPhysicsWorkshop* workshop) {
  if (!data || !workshop) zorFATAL("reCarPhysics::Initialise -- no handling data or set-up\n");
  m_staticData = data;
  m_workshop = workshop;
  CheckHandlingData();
  InitialiseInternalPointers();
  m_workshop->SetReferenceData(data, this);
  m_tripComputer->Initialise(data);
  m_particle->SetMaximumAngularVelocity(3.0f);
  ReInitialise(data, materialName);
  const reCarPhysicsWorkshopData* limits = reCarPhysicsWorkshopData::s_instance;
  const reTrackPhysicsData* track = reTrackPhysicsData::s_instance;
  if (!limits || !track) zorFATAL("reCarPhysics::Initialise -- workshop or track physics data not loaded\n");
  CheckVersion("car workshop", limits->version);
  CheckVersion("track physics", track->version);
  m_launchControlActive = false;
  m_raceStartWarp = 1.0f;
  m_raceStartWarpTime = 15.0f;
  m_timeWarpTarget = 1.0f;
  m_timeWarpScale = 1.0f;
  m_currentTimeWarp = 1.0f;
  m_timeWarpEnabled = true;
  float track2 = 0.0f, base = 0.0f;
  for (const carWheel& w : data->wheels) {
    track2 += Abs(w.centre.y);
    base += Abs(w.centre.x);
  }
  // Half the sum over four wheels gives the distance between the two sides. Wheels at y = ±0.8 sum
  // to 3.2, a track of 1.6; wheels at x = ±1.5 sum to 6, a base of 3.
  m_wheelTrack = 0.5f * track2;
  m_wheelBase = 0.5f * base;
  m_bodyHeight = 0.4f;
  m_frontWingChord = 0.42f;
  m_frontWingThickness = 0.1f;
  m_frontWingSpan = 1.4f;
  m_rearWingChord = 0.36f;
  m_rearWingThickness = 0.1f;
  m_rearWingSpan = 1.0f;
}

// Loads handling data into a car that already has its workshop, and rebuilds the collision entity
// around the new box. A live entity hands its material on to the new one, so materialName matters
// only when there is no live entity.
void reCarPhysics::ReInitialise(reCarStaticData* data, const zorString& materialName) {
  CheckVersion("car physics", data->physicsVersion);
  m_staticData = data;
  m_workshop->SetReferenceData(data, this);
  m_tripComputer->Initialise(data);
  SetCarMass();
  m_particle->SetCenterOfMassOffset(data->centreOfMass);
  m_particle->SetMaximumVelocity(data->ultimateMaxSpeed);
  m_engineState.ReInitialise();
  m_collisionBox->RebuildData(data->collisionBoxMin, data->collisionBoxMax);
  m_collisionPath->SetSourceModel(m_collisionBox);
  plCollisionMaterial* material = nullptr;
  if (EntityIsLive()) {
    // The material has to be fetched before the entity is destroyed, as the pointer is read from
    // the entity.
    material = m_collisionEntity->GetMaterial();
    plCollisionManager::DestroyCollisionEntity(m_collisionEntity);
  } else {
    material = reCollisionManager::GetInstance()->CreateCarMaterial(materialName, data->physicsKey, this);
  }
  m_collisionEntity = plCollisionManager::CreateCollisionEntity(m_particle, m_collisionPath, material);
  // Recorded together with the entity; EntityIsLive relies on the two belonging to the same
  // manager start.
  m_collisionEntityStart = plCollisionManager::GetStartCount();
  material->SetNormaliseDirectionScale(mlVector3D(1.0f, 1.0f, 0.1f));
  m_collisionEntity->SetTorqueAttenuation(0.1f);
}

void reCarPhysics::InitialiseInternalPointers() {
  reCarStaticData* d = m_staticData;
  // Wheels 0 and 1 take the front axle data, 2 and 3 the rear. The same numbering is assumed
  // wherever an axle or side is picked by index.
  for (int i = 0; i < 4; ++i) m_wheels[i]->InitialiseInternalPointers(&d->wheels[i], i < 2 ? &d->frontWheels : &d->rearWheels, d, m_workshop);
  m_engineState.InitialiseInternalPointers(&d->engine, m_workshop, &d->rearWheels, m_wheels[2], m_wheels[3]);
}

// Returns an initialised car to its starting state while keeping its handling data. SetZeroState
// comes first because it also wipes the engine state and sets the speed limit to its unlimited
// value, both of which are then filled in again from the data.
void reCarPhysics::Reset() {
  SetZeroState();
  m_engineState.CalculateGearBoxSettings();
  SetCarMass();
  m_speedLimit = m_staticData->ultimateMaxSpeed;
  AccessoryUpdate(m_timeStep);
}

// Also forgets the handling data and body dimensions, so Initialise is needed afterwards. Reset is
// the call that keeps them.
void reCarPhysics::SetZero() {
  m_staticData = nullptr;
  m_aiDrivingAids = false;
  m_launchControlActive = false;
  m_aiSteerBoost = false;
  m_wheelTrack = m_wheelBase = m_bodyHeight = 0.0f;
  m_frontWingChord = m_frontWingThickness = m_frontWingSpan = 0.0f;
  m_rearWingChord = m_rearWingThickness = m_rearWingSpan = 0.0f;
  SetZeroState();
}

// Clears the running state without reading m_staticData, which lets the constructor use it while
// that pointer is still null. The particle loses its motion but keeps its position and
// orientation.
void reCarPhysics::SetZeroState() {
  ClearCorePhysicsState();
  m_launchControlActive = false;
  m_timeWarpEnabled = true;
  m_raceStartWarp = 1.0f;
  m_raceStartWarpTime = 15.0f;
  m_timeWarpTarget = 1.0f;
  m_timeWarpScale = 1.0f;
  m_currentTimeWarp = 1.0f;
  m_timeStep = 1.0f / 60.0f;
  m_inverseTimeStep = 60.0f;
  m_physicsEnabled = true;
  m_steerInput = m_accelPosition = m_brakePosition = m_pitchInput = 0.0f;
  m_steerAngle = m_smoothedSteerAngle = 0.0f;
  m_groundedWheelCount = 0;
  m_holdInNeutral = false;
  m_speedLimit = c_noSpeedLimit;
  m_tractionControlActive = false;
  m_tractionCutSmoothed = 0.0f;
  m_spareOne = 1.0f;
  m_absActive = false;
  m_slipStreamAmount = 0.0f;
  m_slipStreamDragFactor = 1.0f;
  m_rearTorqueScale = 1.0f;
  m_collisionInfoCount = 0;
  // A unit vector rather than zero, because UpsideDownRecovery crosses it with the ground normal
  // to find a heading.
  m_lastForward = mlVector3D(1.0f, 0.0f, 0.0f);
  m_normalisedSpeed = 0.0f;
  m_skidHysteresis = true;
  m_skidLevel = 0.0f;
  for (mlVector3D& f : m_forceSlots) f = mlVector3D();
  m_restFrames = 0;
  m_upsideDownTime = 0.0f;
  m_onJacks = false;
  m_jackPosition = mlVector3D();
  m_spareFlag = false;
  m_retired = false;
  m_inPitLane = false;
  m_slipMagnitude = 0.0f;
  m_frontLongSlip = m_frontLatSlip = m_rearLongSlip = m_rearLatSlip = 0.0f;
  m_lastPosition = mlVector3D();
  m_teleportFrames = 0;
  m_totalForce = m_totalTorque = m_acceleration = m_localAcceleration = m_localVelocity = mlVector3D();
  m_assistActive = false;
  m_engineState.SetZeroState();
  for (reCarCollisionInfo& c : m_collisionInfo) c.SetZero();
  m_tripComputer->SetZeroState();
  m_frontWingDamage = reCarPhysicsWingDamage();
  m_rearWingDamage = reCarPhysicsWingDamage();
  for (reCarWheelState* w : m_wheels) w->SetZeroState();
}

void reCarPhysics::SetDisabledState() {
  m_steerAngle = m_smoothedSteerAngle = 0.0f;
  for (reCarWheelState* w : m_wheels) w->SetDisabledState();
  m_engineState.SetDisabledState();
}

void reCarPhysics::ClearCorePhysicsState() {
  m_particle->SetVelocity(mlVector3D());
  m_particle->SetAngularVelocity(mlVector3D());
  m_particle->SetAngularMomentum(mlVector3D());
}

// Slots 0 to 3 act at the wheel centres and slot 4 at the centre of mass. Forces add up within a
// step, and count only if added after ClearStep empties the slots and before Integrate reads them.
void reCarPhysics::ApplyForce(const mlVector3D& force, int slot) { m_forceSlots[slot] += force; }

void reCarPhysics::AccessoryUpdate(float dt) {
  CalculateTyreWear(dt);
  UpdateFuelUse(dt);
}

// For a pure rotation the transpose is the inverse, so this turns a world vector into car axes
// without a matrix inversion.
mlVector3D reCarPhysics::ToLocal(const mlVector3D& v) const {
  return m_particle->GetTransform().TransformVectorByTranspose(v);
}

bool reCarPhysics::AnyWheelGrounded() const {
  for (const reCarWheelState* w : m_wheels)
    if (w->m_inContact) return true;
  return false;
}

bool reCarPhysics::DamageOn() const { return m_workshop->m_damage; }

// ---------------------------------------------------------------------------
// The step.

void reCarPhysics::ClearStep(float dt) {
  m_currentTimeWarp = m_timeWarpEnabled ? CalculateTimeWarp(dt) : 1.0f;
  m_timeStep = dt * m_currentTimeWarp;
  m_inverseTimeStep = 1.0f / m_timeStep;
  for (mlVector3D& f : m_forceSlots) f = mlVector3D();
  m_collisionInfoCount = 0;
  // A value of 1 becomes 2 on this step and 0 on the next, while any other value drops straight to
  // 0. A mark of 1 thus lasts through one further step.
  m_teleportFrames = m_teleportFrames == 1 ? 2 : 0;
  // With damage switched off, wings and wheels are restored every step, so damage picked up in
  // between doesn't persist.
  if (!DamageOn()) {
    m_frontWingDamage = reCarPhysicsWingDamage();
    m_rearWingDamage = reCarPhysicsWingDamage();
    for (reCarWheelState* w : m_wheels) {
      w->m_damaged = false;
      w->m_deterioration = 0.0f;
    }
  }
}

// Alters the pedal values before anything turns them into torque. The order matters: traction
// control reads the ABS flag and the driver's own throttle, then the speed limiter may override
// both pedals, and spin assist works on whatever is left.
void reCarPhysics::DriverAids() {
  const reCarStaticData& d = *m_staticData;
  if (m_aiDrivingAids || m_workshop->m_abs) {
    m_absActive = false;
    if (m_brakePosition < 0.1f) {
      for (reCarWheelState* w : m_wheels) w->m_brakeScale = 1.0f;
    } else {
      // Insertion sort, ascending, so sorted[2] is the second fastest wheel. From 10, 50, 52 and
      // 55 the reference is 52, which neither one locking wheel nor one spinning wheel can drag
      // away.
      float sorted[4];
      for (int i = 0; i < 4; ++i) {
        const float v = m_wheels[i]->m_angularVelocity;
        int j = i;
        while (j > 0 && sorted[j - 1] > v) {
          sorted[j] = sorted[j - 1];
          --j;
        }
        sorted[j] = v;
      }
      const float ref = sorted[2];
      const bool slow = m_aiDrivingAids ? ref < d.ABSminSpeedActive / d.frontWheels.radius
                                        : m_localVelocity.x < d.ABSminSpeedActive;
      for (reCarWheelState* w : m_wheels) {
        if (slow) {
          w->m_brakeScale = 1.0f;
        } else if (w->m_angularVelocity == 0.0f) {
          // A locked wheel gets no brake torque at all until it turns again.
          w->m_brakeScale = 0.0f;
          m_absActive = true;
        } else if (w->m_angularVelocity / ref < d.ABSengageWheelSpeedRatio) {
          // The reduction compounds on each step the wheel stays too slow. A factor of 0.8 gives
          // 0.8, then 0.64, and the scale jumps back to 1 once the ratio recovers.
          w->m_brakeScale *= d.ABSbrakeForceReductionFactor;
          m_absActive = true;
        } else {
          w->m_brakeScale = 1.0f;
        }
      }
    }
  }
  TractionControl();
  const float over = Abs(m_localVelocity.x) - m_speedLimit;
  if (over > 0.0f) {
    // Throttle is cut at any overspeed, but braking starts only 3 above the limit and is full at
    // 25 above: 14 over gives (14 - 3) / 22 = 0.5.
    m_brakePosition = mlClamp((over - 3.0f) / 22.0f, 0.0f, 1.0f);
    m_accelPosition = 0.0f;
  }
  if (!m_aiDrivingAids && m_workshop->m_spinAssist) SpinAssist();
}

// Sets the engine output scale from how much the rear axle slips beyond the front. The axle slip
// values are stored on the car even when the aid is off; only an empty tank returns before that.
void reCarPhysics::TractionControl() {
  const reCarStaticData& d = *m_staticData;
  reCarEngineState& e = m_engineState;
  m_tractionControlActive = false;
  if (m_workshop->m_fuel.value == 0.0f) {
    // An empty tank leaves a tenth of the output.
    e.m_outputScale = 0.1f;
    m_tractionCutSmoothed = 0.0f;
    return;
  }
  float longSlip[2], latSlip[2];
  for (int axle = 0; axle < 2; ++axle) {
    const reCarWheelState& l = *m_wheels[2 * axle];
    const reCarWheelState& r = *m_wheels[2 * axle + 1];
    const float radius = axle ? d.rearWheels.radius : d.frontWheels.radius;
    // Rim speed minus ground speed along the wheel, averaged over the axle. Radius 0.33 at 100
    // rad/s gives 33; against a ground speed of 30 the slip is 3.
    longSlip[axle] = radius * (l.m_angularVelocity + r.m_angularVelocity) * 0.5f -
                     (l.m_contactVelocity * l.m_heading + r.m_contactVelocity * r.m_heading) * 0.5f;
    latSlip[axle] = (l.m_contactVelocity * l.m_lateral + r.m_contactVelocity * r.m_lateral) * 0.5f;
  }
  m_frontLongSlip = longSlip[0];
  m_frontLatSlip = latSlip[0];
  m_rearLongSlip = longSlip[1];
  m_rearLatSlip = latSlip[1];
  // Only slip beyond the front axle's counts, so slip common to both axles isn't taken for
  // wheelspin. An excess of 3 with a lateral slip of 4 gives a magnitude of 5.
  float excess = Abs(m_rearLongSlip) - Abs(m_frontLongSlip);
  if (excess < 0.0f) excess = 0.0f;
  m_slipMagnitude = std::sqrt(excess * excess + m_rearLatSlip * m_rearLatSlip);
  const int mode = m_aiDrivingAids ? 2 : m_workshop->m_tractionControl;
  float output = e.m_outputScale;
  if (mode == 0 || m_accelPosition < 0.1f || m_absActive) {
    output = 1.0f;
  } else {
    const float scale = mode == 2 ? d.TC2engineOutputScale : d.TC1engineOutputScale;
    const float allowed = mode == 2 ? d.TC2allowableSlip : d.TC1allowableSlip;
    const float f = mlClamp(m_particle->GetSpeed() / 50.0f, 0.0f, 1.0f);
    // Three bands. With 2 allowed, a slip above 3 takes off another 0.1 each step, down to 0.
    // Between 2 and 3 the output is set directly: a scale of 0.6 at speed 25 gives 0.6 + 0.5 * 0.4
    // = 0.8. At or below 2, full output returns at once.
    if (m_slipMagnitude > 1.5f * allowed) {
      output -= 0.1f;
      if (output < 0.0f) output = 0.0f;
    } else if (m_slipMagnitude > allowed) {
      output = scale + f * (1.0f - scale);
    } else {
      output = 1.0f;
    }
  }
  e.m_outputScale = output;
  m_tractionControlActive = output < 1.0f;
  // Moves 5% of the remaining gap per call, so the smoothed cut trails the real one.
  m_tractionCutSmoothed += ((1.0f - output) - m_tractionCutSmoothed) * 0.05f;
}

// Compares the mean front and rear slip angles and takes over the pedals when either is large.
// Equal signs with the rear larger count as oversteer, and differing signs as a spin. Because
// Sign3 gives zero its own sign, a zero on one axle only also counts as a spin.
void reCarPhysics::SpinAssist() {
  const float F = 0.5f * (m_wheels[0]->m_slipAngle.s + m_wheels[1]->m_slipAngle.s);
  const float R = 0.5f * (m_wheels[2]->m_slipAngle.s + m_wheels[3]->m_slipAngle.s);
  if (!(Abs(F) > 0.275f || Abs(R) > 0.275f)) return;
  const bool same = Sign3(F) == Sign3(R);
  const bool oversteer = same && Abs(F) < Abs(R);
  const bool spin = !same;
  float amount;
  if (oversteer) {
    amount = Abs(F - R) / 0.25f;
  } else if (same) {
    amount = Abs(F + R);
  } else {
    // If the front slips more than the rear this is negative, the clamp makes it 0 and the pedals
    // are left alone.
    amount = (Abs(R) - Abs(F)) / 0.25f;
  }
  amount = mlClamp(amount, 0.0f, 2.0f);
  if (amount == 0.0f) return;
  m_accelPosition -= amount;
  // Whatever the throttle can't absorb becomes braking: throttle 0.3 less an amount of 0.8 leaves
  // -0.5, which adds 0.5 to the brake. This has to happen before the throttle is clamped.
  if (m_accelPosition < 0.0f) m_brakePosition -= m_accelPosition;
  m_accelPosition = mlClamp(m_accelPosition, 0.0f, 1.0f);
  m_brakePosition = mlClamp(m_brakePosition, 0.0f, 1.0f);
  if (oversteer || spin) {
    m_accelPosition = 0.0f;
    m_brakePosition = m_brakePosition > 0.5f ? m_brakePosition : 0.5f;
  }
  // Undoes the minimum brake just set, so a spinning car rolls with both pedals released, while
  // oversteer keeps at least half brake.
  if (spin) m_brakePosition = 0.0f;
  m_assistActive = true;
}

void reCarPhysics::GearboxStep() {
  reCarEngineState& e = m_engineState;
  if (m_holdInNeutral || m_retired) {
    e.m_gear = 0;
    e.SetClutchState(0);
    return;
  }
  e.GearboxClutch(m_timeStep, m_accelPosition);
  // In clutch states 1 and 2 the drive still passes through the clutch, so no further shift is
  // considered until that change is over.
  if (e.m_clutchState != 1 && e.m_clutchState != 2) AutomaticGears();
}

// Picks shifts from speed and revs. A manual box comes through here as well, but only for moving
// into and out of neutral; the two ordinary shift branches are closed to it.
void reCarPhysics::AutomaticGears() {
  const reCarStaticData& d = *m_staticData;
  reCarEngineState& e = m_engineState;
  e.m_autoNeutral = false;
  const bool manual = !m_aiDrivingAids && !m_workshop->m_automaticGears;
  const int g = e.m_gear;
  // Reverse has no shift points: the tables hold forward gears only.
  const float up = g >= 1 ? e.Omega(d.engine.aGearChangeUpVel[g]) : 0.0f;
  const float down = g >= 1 ? e.Omega(d.engine.aGearChangeDownVel[g]) : 0.0f;
  const float wheel = m_localVelocity.x / d.rearWheels.radius;
  const float speed = m_particle->GetSpeed();
  // Road speed and engine speed both have to agree. With a shift point of 1000 and a total ratio
  // of 10, the wheel figure must pass 80 and the engine 1000. The wheel figure comes from body
  // speed, so wheelspin alone can't cause an upshift.
  if (!manual && g >= 1 && wheel > 0.8f * up / e.m_totalRatio && e.m_engineVelocity > up) {
    if (g < d.engine.nGears) AutoGearShift(g + 1);
  } else if (!manual && g >= 2 && wheel < 1.2f * down / e.m_totalRatio && e.m_engineVelocity < down) {
    AutoGearShift(g - 1);
  } else if (g == 0 && m_accelPosition > 0.0f && m_brakePosition <= 0.0f) {
    AutoGearShift(1);
    // Leaving neutral forwards lifts the limit that selecting reverse put in place.
    m_speedLimit = d.ultimateMaxSpeed;
  } else if (e.m_normalisedRPM == d.engine.idleVel) {
    if ((g == 1 || g == -1) && m_accelPosition == 0.0f) {
      AutoGearShift(0);
    } else if (g == 0 && m_brakePosition > 0.0f && m_accelPosition == 0.0f && speed < 0.5f) {
      // Reverse needs the brake held at near standstill for half a second in neutral, about 30
      // steps of 1/60. GearShift sets the timer back to zero.
      e.m_neutralTime += m_timeStep;
      if (e.m_neutralTime >= 0.5f) {
        AutoGearShift(-1);
        m_speedLimit = d.maxReverseSpeed;
      }
    } else if (manual && g != 0 && speed < 1.0f) {
      AutoGearShift(0);
    }
  }
}

// Turns the input into a front wheel angle. One sound front wheel is enough to steer; with both
// damaged the input is dropped too.
void reCarPhysics::Steering() {
  if (m_wheels[0]->m_damaged && m_wheels[1]->m_damaged) {
    m_steerInput = 0.0f;
    m_steerAngle = 0.0f;
    return;
  }
  const reCarStaticData& d = *m_staticData;
  const float speed = m_particle->GetSpeed();
  const bool useTable = m_aiDrivingAids || m_workshop->m_handling == 2;
  float max = d.GetMaxSteerAngle(speed / d.ultimateMaxSpeed, useTable);
  // The boost doubles the lock at standstill and fades out by speed 15; at 7.5 the factor is 1.5.
  if (m_aiDrivingAids && m_aiSteerBoost) max *= 2.0f - (speed / 15.0f < 1.0f ? speed / 15.0f : 1.0f);
  // The sign flips here: positive input produces a negative angle.
  m_steerAngle = mlClamp(-m_steerInput * max, -max, max);
  // For AI drivers a third of the gap closes per step: from 0 towards 0.3 it goes 0.1, then 0.167.
  // PostCollisionUpdate turns the wheels by this smoothed angle.
  m_smoothedSteerAngle = m_aiDrivingAids ? (m_steerAngle + 2.0f * m_smoothedSteerAngle) / 3.0f : m_steerAngle;
}

// Sends engine torque to the rear wheels through the differential. During a shift the clutch
// torque is used, in state 0 nothing is passed on, and otherwise the propulsion value goes through
// directly, each multiplied by the total ratio.
void reCarPhysics::DriveTorque() {
  reCarEngineState& e = m_engineState;
  const float F = e.CalculatePropulsionForce(m_accelPosition, m_timeStep);
  switch (e.m_clutchState) {
    case 1:
    case 2:
      e.m_differential.ApplyTorque(e.CalculateClutchTorque() * e.m_totalRatio);
      break;
    case 0:
      e.m_differential.ApplyTorque(0.0f);
      break;
    default:
      e.m_differential.ApplyTorque(F * e.m_totalRatio);
      break;
  }
  m_wheels[0]->m_driveTorque = m_wheels[1]->m_driveTorque = 0.0f;
  m_wheels[2]->m_driveTorque = e.m_differential.m_output[0].m_torque * m_rearTorqueScale;
  m_wheels[3]->m_driveTorque = e.m_differential.m_output[1].m_torque * m_rearTorqueScale;
}

void reCarPhysics::Brakes() {
  for (reCarWheelState* w : m_wheels) w->m_brakeTorque = 0.0f;
  if (m_brakePosition <= 0.0f) return;
  const reCarStaticData& d = *m_staticData;
  const float p = d.GetPotentialBrakeForceNormalised(m_particle->GetSpeed() / 120.0f);
  const float b = m_workshop->brakeBalance.value;
  const float mass = m_particle->GetMass();
  for (int i = 0; i < 4; ++i) {
    reCarWheelState& w = *m_wheels[i];
    const float share = i < 2 ? b : 1.0f - b;
    // The balance is split per axle and halved per wheel, so the shares add up to 1: a balance of
    // 0.6 gives 0.3 to each front wheel and 0.2 to each rear.
    const float T = w.m_axle->radius * d.brakeGForce * 0.5f * share * m_workshop->GetBrakeDeaccelMultipler() *
                    m_brakePosition * p * mass * 9.8f;
    w.m_brakeTorque = -reCarPhysicsSign(w.m_angularVelocity) * T * w.m_brakeScale;
  }
  // Torque opposing a tiny speed could push the car back and forth, so a braked car in neutral
  // below speed 1 is stopped outright. Wheels, slip values and drive train are zeroed with it so
  // that none of them sets it moving again.
  if (m_engineState.m_gear == 0 && Abs(m_localVelocity.x) < 1.0f) {
    m_particle->SetVelocity(mlVector3D());
    for (reCarWheelState* w : m_wheels) {
      w->m_angularVelocity = 0.0f;
      w->m_brakeTorque = 0.0f;
      w->m_slipRatio = 0.0f;
      w->m_slipAngle = mlAngleVector(0.0f, 1.0f);
    }
    m_engineState.SetDriveTrainVelocity(0.0f);
  }
}

void reCarPhysics::RollingResistance() {
  for (reCarWheelState* w : m_wheels) w->m_rollingResistance = 0.0f;
  if (!AnyWheelGrounded() || m_accelPosition > 0.0f || m_brakePosition > 0.0f) return;
  const float r = mlClamp((m_localVelocity.x - 0.1f) * 0.1f, 0.0f, 1.0f) * m_staticData->tyreRollResistance *
                  m_particle->GetMass() * 0.25f * 9.8f;
  for (reCarWheelState* w : m_wheels) w->m_rollingResistance = r;
}

// Has to run after the tyre forces and RollingResistance, whose results it scales and adds to, and
// before WheelForces collects them.
void reCarPhysics::WheelDamage() {
  if (!DamageOn()) return;
  for (reCarWheelState* w : m_wheels) w->m_rideHeightOffset = 0.0f;
  for (int i = 0; i < 4; ++i) {
    if (!m_wheels[i]->m_damaged) continue;
    // Each damaged wheel lowers the whole car and tips it towards that corner; 3 - i is the
    // diagonally opposite wheel. With only wheel 0 damaged the offsets are -0.07, -0.02, -0.02 and
    // +0.03.
    for (reCarWheelState* w : m_wheels) w->m_rideHeightOffset -= 0.02f;
    m_wheels[i]->m_rideHeightOffset -= 0.05f;
    m_wheels[3 - i]->m_rideHeightOffset += 0.05f;
  }
  if (m_inPitLane) return;
  // Extra drag fades in between speeds 1 and 11, so a damaged car at rest isn't pushed by its own
  // resistance.
  const float f = mlClamp((Abs(m_localVelocity.x) - 1.0f) * 0.1f, 0.0f, 1.0f);
  for (reCarWheelState* w : m_wheels) {
    if (!w->m_damaged) continue;
    w->SetDeterioration(1.0f);
    w->m_lateralForce *= 0.3f;
    w->m_longitudinalForce *= 0.3f;
    w->m_rollingResistance += 0.2f * w->m_load * f;
  }
}

void reCarPhysics::WheelForces() {
  for (int i = 0; i < 4; ++i) {
    const reCarWheelState& w = *m_wheels[i];
    float lon = w.m_longitudinalForce;
    // Longitudinal force counts at the front only under braking, and at the rear only in gear.
    // Rolling resistance is subtracted in either case.
    if (i < 2 && m_brakePosition <= 0.0f) lon = 0.0f;
    if (i >= 2 && m_engineState.m_gear == 0) lon = 0.0f;
    m_forceSlots[i] += w.m_heading * (lon - w.m_rollingResistance) + w.m_lateral * w.m_lateralForce +
                       w.m_groundNormal * w.m_suspensionForce;
  }
}

// Each wheel on a viscous surface adds its own share of drag. At mass 600 and speed 20 that is 36
// per unit of viscosity, so four wheels on the same surface give 144.
void reCarPhysics::ViscousSurfaces() {
  const float mass = m_particle->GetMass();
  const mlVector3D d = m_particle->GetVelocityDirection() * (-m_particle->GetSpeed() * mass * 0.003f);
  const reTrackPhysicsData* track = reTrackPhysicsData::s_instance;
  for (const reCarWheelState* w : m_wheels) {
    if (!w->m_inContact) continue;
    const float v = track->SurfaceTypeViscosity(reSurfaceType(w->m_surfaceType));
    if (v > 0.0f) m_forceSlots[4] += d * v;
  }
}

void reCarPhysics::UpsideDownDrag() {
  // The z part of the up axis is the cosine of the tilt, so 0.76 means about 40 degrees; a car
  // tilted less than that gets no scraping drag.
  if (m_particle->GetTransform().row[2].z >= 0.76f) return;
  const float speed = m_particle->GetSpeed();
  m_forceSlots[4] -= m_particle->GetVelocityDirection() * mlClamp(speed * 300.0f, 0.0f, 10000.0f);
  const mlVector3D& w = m_particle->GetAngularVelocity();
  const float wm = w.Magnitude();
  if (wm != 0.0f) m_forceSlots[4] -= w * (mlClamp(20.0f * wm, 0.0f, 100.0f) / wm);
}

// Applies the gathered forces and advances the body. On jacks it returns at once, and the next
// ClearStep discards the slots.
void reCarPhysics::Integrate() {
  if (m_onJacks) return;
  for (int i = 0; i < 4; ++i) m_particle->ApplyForceAt(m_forceSlots[i], m_wheels[i]->m_centre);
  m_particle->ApplyForceAt(m_forceSlots[4], m_particle->GetWorldCenterOfMass());
  m_lastPosition = m_particle->GetPosition();
  // Read after all five slots are applied and before Tick, so the stored acceleration belongs to
  // this step's forces, while the velocities below are those after the move.
  m_totalForce = m_particle->GetForce();
  m_totalTorque = m_particle->GetTorque();
  m_acceleration = m_totalForce * m_particle->GetInverseMass();
  m_localAcceleration = ToLocal(m_acceleration);
  m_particle->Tick(m_timeStep);
  m_localVelocity = ToLocal(m_particle->GetVelocity());
  m_normalisedSpeed = m_particle->GetSpeed() / 120.0f;
}

// Holds a stationary car still so that small leftover forces don't make it creep. Off the jacks
// this needs neutral and at least three wheels on the ground; otherwise the count starts again.
void reCarPhysics::RestClamp() {
  int grounded = 0;
  for (const reCarWheelState* w : m_wheels) grounded += w->m_inContact ? 1 : 0;
  if (!m_onJacks && (m_engineState.m_gear != 0 || grounded < 3)) {
    m_restFrames = 0;
    return;
  }
  const float wm = m_particle->GetAngularVelocity().Magnitude();
  // Past the delay the car is clamped on every step without testing its speed again, until a gear
  // is engaged or too few wheels touch.
  if (m_restFrames > s_wheelClampDelay) {
    ClampCarPosition();
  } else if (m_retired && Abs(m_localVelocity.x) < 0.15f) {
    ClampCarPosition();
  } else if (Abs(m_localVelocity.y) <= 0.02f && Abs(m_localVelocity.x) <= 0.02f && wm <= 0.4f) {
    m_restFrames += 1;
    if (m_restFrames > s_wheelClampDelay) {
      ClampCarPosition();
    } else {
      m_restFrames += 1;
    }
  }
}

// Puts a car back on its wheels after more than 5 seconds overturned. The timer starts only when
// the car is slow and well over, but once started it also runs while the car lies on its side at
// any speed.
void reCarPhysics::UpsideDownRecovery() {
  const float upZ = m_particle->GetTransform().row[2].z;
  if (m_particle->GetSpeed() < 4.0f && upZ < -0.4f) {
    m_upsideDownTime += m_timeStep;
  } else if (upZ >= 0.76f) {
    // Upright again: a brief flip must not right the car seconds later.
    m_upsideDownTime = 0.0f;
  } else if (m_upsideDownTime > 0.0f) {
    m_upsideDownTime += m_timeStep;
  }
  if (m_upsideDownTime <= 5.0f) return;
  mlVector3D position = m_particle->GetPosition();
  plHeightMapResult r;
  // Defaults describe flat ground at no offset, so a failed lookup leaves the position as it is
  // and simply levels the car.
  r.m_height = 0.0f;
  r.m_normal = mlVector3D(0.0f, 0.0f, 1.0f);
  r.m_material = nullptr;
  r.m_surfaceType = 0;
  r.m_areaHint = -1;
  if (!plCollisionScene::GetHeightMapData(r, position, -1)) {
    r.m_height = 0.0f;
    r.m_normal = mlVector3D(0.0f, 0.0f, 1.0f);
  }
  const mlVector3D N = r.m_normal;
  // Two cross products build axes square to the ground normal while keeping the last heading.
  // Normal (0,0,1) and forward (1,0,0) give y = (0,1,0), then x = (1,0,0).
  mlVector3D y = mlVectorCross(N, m_lastForward);
  y.NormaliseSafe();
  mlVector3D x = mlVectorCross(y, N);
  x.NormaliseSafe();
  mlQuaternion q = mlQuaternionFromRotationMatrix(mlMatrix3x3(x, y, N));
  q.Normalise();
  m_particle->SetOrientation(q);
  position.z -= r.m_height;
  m_particle->SetPosition(position);
  m_particle->SetVelocity(mlVector3D());
  m_particle->SetAngularVelocity(mlVector3D());
  m_particle->SetAngularMomentum(mlVector3D());
  m_upsideDownTime = 0.0f;
}

// Front wheels turn freely and update themselves. The rear pair is coupled through the
// differential, so their torques and speeds are copied in, solved together with the engine, and
// copied back.
void reCarPhysics::WheelSpeeds() {
  m_wheels[0]->CalculateVelocity(m_timeStep);
  m_wheels[1]->CalculateVelocity(m_timeStep);
  reCarPhysicsDifferential& diff = m_engineState.m_differential;
  const float radius = m_staticData->rearWheels.radius;
  for (int side = 0; side < 2; ++side) {
    const reCarWheelState& w = *m_wheels[2 + side];
    reCarPhysicsTorqueAxis& a = diff.m_wheel[side];
    a.m_torque = w.m_brakeTorque - w.m_longitudinalForce * radius;
    a.m_angularVelocity = w.m_angularVelocity;
    a.m_brakeTorque = w.m_brakeTorque;
    // Divided by the radius to turn ground speed into an angular speed comparable with the wheel's
    // own.
    a.m_groundVelocity = (w.m_contactVelocity * w.m_heading) / radius;
  }
  m_engineState.CalculateVelocity(m_timeStep);
  for (int side = 0; side < 2; ++side) {
    reCarWheelState& w = *m_wheels[2 + side];
    // The old speed has to be saved before the differential's result overwrites it.
    w.m_previousAngularVelocity = w.m_angularVelocity;
    w.m_angularVelocity = diff.m_output[side].m_angularVelocity;
  }
}

// One full step; the order carries the data. Tyre loads precede the grip circles, drive and brake
// torques precede the tyre forces, and every force must be in its slot before Integrate. Wheel
// speeds come last, from the torques and tyre forces of this same step.
void reCarPhysics::Update(float dt) {
  ValidateInternalState();
  ClearStep(dt);
  DriverAids();
  GearboxStep();
  Steering();
  WheelBottomOutInfo info;
  for (int i = 0; i < 4; ++i) Suspension(i, info);
  // All four wheels report into one record first, so bottoming out is resolved for the car as a
  // whole and not wheel by wheel.
  if (info.m_count > 0) ResolveSuspensionBottomOut(info);
  RollBars();
  Aerodynamics();
  TyreLoads();
  for (reCarWheelState* w : m_wheels) w->CalculateGripCircle();
  DriveTorque();
  Brakes();
  const bool grounded = AnyWheelGrounded();
  if (grounded)
    for (reCarWheelState* w : m_wheels) w->TyreForcesMagicFormula(m_particle, m_timeStep);
  RollingResistance();
  WheelDamage();
  if (grounded) WheelForces();
  // Gravity goes in whether or not a wheel touches, so an airborne car still falls.
  m_forceSlots[4] += mlVector3D(0.0f, 0.0f, -9.8f * m_particle->GetMass());
  if (grounded) ViscousSurfaces();
  UpsideDownDrag();
  Integrate();
  RestClamp();
  UpsideDownRecovery();
  WheelSpeeds();
  for (reCarWheelState* w : m_wheels) w->CalculateWheelRollAngles(m_timeStep);
  AccessoryUpdate(m_timeStep);
}

// Free flight without gravity, tyres or time warp. Each term is an acceleration towards a target
// rate: full steering aims for a yaw rate of 2, and full throttle for a velocity of 100 along the
// car's forward axis.
void reCarPhysics::UpdateFly(float dt) {
  const mlMatrix3x4& m = m_particle->GetTransform();
  const mlVector3D& w = m_particle->GetAngularVelocity();
  const mlVector3D &X = m.row[0], &Y = m.row[1], &Z = m.row[2];
  const mlVector3D yaw = Z * (-2.0f * m_steerInput - Z * w);
  const mlVector3D pitch = Y * (-2.0f * m_pitchInput - Y * w);
  const mlVector3D roll = X * (16.0f * -X.z - 16.0f * (X * w));
  const mlVector3D thrust = X * ((m_accelPosition - m_brakePosition) * 100.0f) - m_particle->GetVelocity();
  m_particle->ApplyForceAt(thrust * m_particle->GetMass(), m_particle->GetWorldCenterOfMass());
  m_particle->AccelerateAngular(yaw + pitch + roll);
  m_particle->Tick(dt);
  m_teleportFrames = 2;
}

void reCarPhysics::UpdateDisabled(float) {
  ValidateInternalState();
  Steering();
}

// A reduced step that leaves out driver aids, engine drive, brakes and aerodynamics. Suspension
// and tyres still act on the body, but wheel and engine speeds are derived from its motion and not
// from torques.
void reCarPhysics::UpdateSlave(float dt) {
  ValidateInternalState();
  ClearStep(dt);
  m_absActive = false;
  m_tractionControlActive = false;
  GearboxStep();
  Steering();
  WheelBottomOutInfo info;
  for (int i = 0; i < 4; ++i) Suspension(i, info);
  if (info.m_count > 0) ResolveSuspensionBottomOut(info);
  RollBars();
  TyreLoads();
  for (reCarWheelState* w : m_wheels) w->CalculateGripCircle();
  const bool grounded = AnyWheelGrounded();
  if (grounded) {
    for (reCarWheelState* w : m_wheels) w->TyreForcesMagicFormula(m_particle, m_timeStep);
    WheelForces();
  }
  m_forceSlots[4] += mlVector3D(0.0f, 0.0f, -9.8f * m_particle->GetMass());
  Integrate();
  RestClamp();
  const mlVector3D& X = m_particle->GetTransform().row[0];
  for (reCarWheelState* w : m_wheels) {
    // Forward speed projected on the wheel's heading and divided by its radius, which is the rate
    // of a wheel rolling without slip.
    w->m_angularVelocity = m_localVelocity.x * (X * w->m_heading) / w->m_axle->radius;
    w->m_contactVelocity = m_particle->GetPointVelocity(w->m_centre);
  }
  // State 3 counts as fully engaged in DriveTorque's terms, and the engine then follows rear wheel
  // 2.
  m_engineState.SetClutchState(3);
  m_engineState.MatchEngineToWheelVelocity(m_wheels[2]->m_angularVelocity, m_timeStep);
  for (reCarWheelState* w : m_wheels) w->CalculateWheelRollAngles(m_timeStep);
  AccessoryUpdate(m_timeStep);
}

// Runs on the body as collision handling left it. Wheel placement comes first, then contact
// velocities at the new centres, then the slip angles.
void reCarPhysics::PostCollisionUpdate() {
  const float s = m_smoothedSteerAngle;
  // The two front wheels follow different radii in a turn, so one gets the full angle and the
  // other three quarters: -0.2 gives -0.15 and -0.2, while +0.2 gives 0.2 and 0.15.
  const float angles[4] = {s < 0.0f ? 0.75f * s : s, s < 0.0f ? s : 0.75f * s, 0.0f, 0.0f};
  const mlMatrix3x4& m = m_particle->GetTransform();
  for (int i = 0; i < 4; ++i) m_wheels[i]->GenerateWheelState(m, angles[i]);
  m_groundedWheelCount = 0;
  for (reCarWheelState* w : m_wheels) {
    w->m_contactVelocity = m_particle->GetPointVelocity(w->m_centre);
    if (w->m_inContact) ++m_groundedWheelCount;
  }
  for (reCarWheelState* w : m_wheels) w->CalculateWheelSlipAngles();
  // Hysteresis against flicker. The level rises from speed 21 and is full at 24; the threshold
  // then drops to 16 until the level is back at 0. Speed 22.5 thus gives 0.5 on the way up but 1
  // on the way down. The clamp yields exact 0 and 1, so the equality tests hold.
  if (m_skidLevel == 0.0f) m_skidHysteresis = true;
  if (m_skidLevel == 1.0f) m_skidHysteresis = false;
  const float threshold = m_skidHysteresis ? 21.0f : 16.0f;
  const float planar =
      std::sqrt(m_localVelocity.x * m_localVelocity.x + m_localVelocity.y * m_localVelocity.y);
  float level = (planar - threshold) / 3.0f;
  for (const reCarWheelState* w : m_wheels)
    if (w->m_skid > level) level = w->m_skid;
  m_skidLevel = mlClamp(level, 0.0f, 1.0f);
}

// ---------------------------------------------------------------------------
// Gears.

void reCarPhysics::SetGear(int g) {
  const int n = m_staticData->engine.nGears;
  if (g > n) g = n;
  if (g < -1) g = -1;
  m_engineState.m_gear = g;
}

// Performs the change without checking the range of g, so callers have to keep it valid. A retired
// car always ends up in neutral with the drive disconnected.
void reCarPhysics::GearShift(int g) {
  reCarEngineState& e = m_engineState;
  if (m_retired) {
    e.m_previousGear = e.m_gear;
    e.m_gear = 0;
    e.SetClutchState(0);
    return;
  }
  e.m_previousGear = e.m_gear;
  e.m_gear = g;
  e.m_neutralTime = 0.0f;
  if (e.m_previousGear != 0) {
    e.m_standingStart = e.m_rollingStart = false;
  } else if (g == 1 || g == -1) {
    // Only a move from neutral into first or reverse counts as a start, standing at half of
    // normalised revs or below and rolling above that.
    e.m_standingStart = e.m_normalisedRPM <= 0.5f;
    e.m_rollingStart = !e.m_standingStart;
  } else {
    e.m_standingStart = e.m_rollingStart = false;
  }
  const int state = (e.m_standingStart || e.m_rollingStart || g != 0) ? 1 : 0;
  e.SetClutchState(state);
  // Has to follow the change of m_gear, as the settings depend on the gear now selected.
  e.CalculateGearBoxSettings();
  e.m_gearChanged = true;
}

// With fromAnyGear set, the shift ignores the automatic setting and may leave neutral, and it goes
// from reverse straight to first once revs are down to idle. Without it, only a manual box already
// in a forward gear below the top responds.
void reCarPhysics::GearUp(bool fromAnyGear) {
  const reCarEngineState& e = m_engineState;
  const int n = m_staticData->engine.nGears;
  const int g = e.m_gear;
  if (fromAnyGear) {
    if (g == -1) {
      if (e.m_normalisedRPM <= m_staticData->engine.idleVel) GearShift(1);
    } else if (g < n) {
      GearShift(g + 1);
    }
  } else if (!m_workshop->m_automaticGears && g >= 1 && g <= n - 1) {
    GearShift(g + 1);
  }
}

// Mirrors GearUp: with fromAnyGear set, first goes straight to reverse at idle revs, skipping
// neutral. From neutral or reverse nothing happens.
void reCarPhysics::GearDown(bool fromAnyGear) {
  const reCarEngineState& e = m_engineState;
  const int g = e.m_gear;
  if (fromAnyGear) {
    if (g == 1) {
      if (e.m_normalisedRPM <= m_staticData->engine.idleVel) GearShift(-1);
    } else if (g >= 2) {
      GearShift(g - 1);
    }
  } else if (!m_workshop->m_automaticGears && g >= 2) {
    GearShift(g - 1);
  }
}

// A manual box refuses automatic changes except into neutral, or from neutral into first or
// reverse, so pulling away and stopping work without a shift command.
void reCarPhysics::AutoGearShift(int g) {
  const int current = m_engineState.m_gear;
  if (m_aiDrivingAids || m_workshop->m_automaticGears || g == 0 || (current == 0 && (g == 1 || g == -1))) GearShift(g);
}

void reCarPhysics::SetHoldInNeutral(bool hold) {
  // While this is set, GearboxStep forces neutral and disconnects the clutch on every step.
  m_holdInNeutral = hold;
  if (hold) {
    m_engineState.m_gear = 0;
  } else if (m_engineState.m_gear == 0) {
    GearUp(false);
  } else {
    m_engineState.m_gear = 0;
  }
}
