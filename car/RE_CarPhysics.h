/*
 * Gathers the whole state of one car in a single object. The drive train sits by value in
 * m_engineState, while the wheels, handling data, collision objects and workshop are reached
 * through pointers. Pedal, steering and pitch inputs are stored in plain members first and are
 * there for the step to read. Collision records go into a fixed array inside the car, and wing
 * damage is kept apart for the front and the rear.
 */
#pragma once
// One car's dynamics: a rigid body on four wheel states, an engine and
// gearbox driving a rear differential, suspension, load transfer and
// aerodynamics, and the driver aids (ABS, traction control, speed limiter,
// spin assist). The step runs once a frame before the collision step and
// PostCollisionUpdate after it. The step allocates nothing, takes no order
// from addresses and calls nothing of libm but sqrt, so replays and linked
// consoles re-run it bit for bit.
#include <cstdint>

#include "car/RE_CarPhysicsEngine.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;
class plCollisionEntity;
class plCollisionModelBox;
class plCollisionModelPath;
class plPhysicsKinematicParticle;
class reCarPhysicsWorkshop;
class reCarStaticData;
class reCarWheelState;

// -1 below zero, else 1 (zero has sign +1).
inline float reCarPhysicsSign(float x) { return x < 0.0f ? -1.0f : 1.0f; }

// Each zone is its own bit, so one value can name several: front and left together are 2 | 4 = 6.
// Test with &, not with ==.
enum : uint32_t {
  reCarCollisionZone_Front = 2,
  reCarCollisionZone_Left = 4,
  reCarCollisionZone_Rear = 8,
  reCarCollisionZone_Right = 16,
};

class reCarCollisionInfo {
 public:
  // The plain fields have no initialisers, so a field added below must also be set in SetZero or
  // it starts undefined.
  reCarCollisionInfo() { SetZero(); }
  virtual ~reCarCollisionInfo() {}
  void SetZero();
  void Serialise(bqSerialiser& s);

  bool m_worldCollision;
  bool m_objectCollision;
  float m_impulse;
  float m_headOnFactor;
  uint32_t m_zone;
  // Not owned: the empty destructor releases nothing, so the pointer is of use only while the
  // other entity lives.
  plCollisionEntity* m_otherEntity;
  mlVector3D m_normal;
  mlVector3D m_position;
  mlVector3D m_localPosition;
  uint32_t m_surfaceType;
  mlVector3D m_velocity;
};

class reCarPhysicsTripComputer {
 public:
  // As in reCarCollisionInfo, SetZero is the one place that gives the fields their first values.
  reCarPhysicsTripComputer() { SetZero(); }
  void SetZero();
  void SetZeroState();
  void Initialise(const reCarStaticData* data);
  void Update(float distance, float fuel, float fuelRemaining);
  void Reset(float fuel);
  void Serialise(bqSerialiser& s);

  float m_distance;
  float m_fuelUsed;
  float m_fuelEfficiency;
  float m_range;
};

class reCarPhysics {
 public:
  // Size of m_collisionInfo, which is held by value, so raising it makes each car larger.
  // m_collisionInfoCount must not go past it.
  static const int c_collisionInfoCount = 10;
  static const int c_stateVersion = 8;

  struct reCarPhysicsWingDamage {
    reCarPhysicsWingDamage() : m_deterioration(0.0f), m_lost(false) {}
    void Serialise(bqSerialiser& s);
    float m_deterioration;
    bool m_lost;
  };

  // The suspension methods take this by plain reference together with a wheel index, and
  // ResolveSuspensionBottomOut takes it const with no index. One record can therefore gather
  // several wheels before it is resolved as a whole.
  struct WheelBottomOutInfo {
    WheelBottomOutInfo() { Clear(); }
    void Clear();
    int32_t m_count;
    float m_depth;
    mlVector3D m_impulse;
    mlVector3D m_torque;
  };

  reCarPhysics();
  ~reCarPhysics();
  // Copying is off because the car holds raw pointers, and m_engineState holds more of them to the
  // rear wheels. A member by member copy would leave two cars driving the same wheel and collision
  // objects.
  reCarPhysics(const reCarPhysics&) = delete;
  reCarPhysics& operator=(const reCarPhysics&) = delete;

  // Lifecycle.
  void Initialise(reCarStaticData* data, bool, const zorString& materialName, reCarPhysicsWorkshop* workshop);
  void ReInitialise(reCarStaticData* data, const zorString& materialName);
  void InitialiseInternalPointers();
  void Reset();
  void SetZero();
  void SetZeroState();
  void SetDisabledState();

  // Steps, by drive mode.
  void Update(float dt);
  void UpdateFly(float dt);
  void UpdateDisabled(float dt);
  void UpdateSlave(float dt);
  void PostCollisionUpdate();
  void AccessoryUpdate(float dt);
  void ApplyForce(const mlVector3D& force, int slot);
  void ValidateInternalState() {}

  // Inputs.
  void SetAccelPosition(float v) { m_accelPosition = v; }
  // Stored without a clamp, so the range is up to the caller. reCarPhysicsInput passes 0 to 1, and
  // in reverse gear it passes the accelerator pedal here.
  void SetBrakePosition(float v) { m_brakePosition = v; }
  void EnableAIDrivingAids(bool on) { m_aiDrivingAids = on; }

  // Gears.
  int GetGear() const { return m_engineState.m_gear; }
  void SetGear(int g);
  void GearUp(bool fromAnyGear);
  void GearDown(bool fromAnyGear);
  void GearShift(int g);
  void AutoGearShift(int g);
  void SetHoldInNeutral(bool hold);

  // Suspension, load transfer and aerodynamics.
  void Suspension(int wheel, WheelBottomOutInfo& info);
  float GetSuspensionForce(int wheel, float position, float maxForce);
  void SuspensionBottomOut(int wheel, WheelBottomOutInfo& info);
  void ResolveSuspensionBottomOut(const WheelBottomOutInfo& info);
  void RollBars();
  void Aerodynamics();
  void TyreLoads();
  float GetFrontWingInlineCl(float angle) const;
  float GetRearWingInlineCl(float angle) const;
  float GetFrontWingInlineCd(float angle) const;
  float GetRearWingInlineCd(float angle) const;
  float WingInlineCd(float angle, float scale, float ratio, const reCarPhysicsWingDamage& damage) const;
  static float NormaliseAngleToHalfPi(float a);
  static float WingLiftCurve(float angle);
  // All or nothing: a lost wing gives 1 and a fitted one gives 0. The pointer is read without a
  // test, so it must not be null.
  static float DetermineDeterioration(const reCarPhysicsWingDamage* wing) { return wing->m_lost ? 1.0f : 0.0f; }
  // Leaves m_lost as it is, so losing or refitting a wing takes a separate write.
  void SetFrontWingDeterioration(float d) { m_frontWingDamage.m_deterioration = d; }
  void SetRearWingDeterioration(float d) { m_rearWingDamage.m_deterioration = d; }

  // Placement, collision records and running totals.
  static void CollisionCallback(void* physics);
  void AddCollisionInfo(const reCarCollisionInfo* info);
  const reCarCollisionInfo* GetCollisionInfo(int i) const;
  void TeleportCar(const mlVector3D& position, const mlQuaternion& orientation);
  void PutOnGround();
  void SetXYPositionOrientation(mlVector3D position, mlVector3D direction);
  void InitiateRollingStart(float speed);
  void CarJack(float height);
  void ClampCarPosition();
  void ClearCorePhysicsState();
  float CalculateTimeWarp(float dt);
  // The clock restarts with each new warp. Writing m_raceStartWarp alone would leave the new value
  // paired with the time already run under the old one.
  void SetRaceStartTimeWarp(float warp) {
    m_raceStartWarp = warp;
    m_raceStartWarpTime = 0.0f;
  }
  void UpdateFuelUse(float dt);
  void SetCarMass();
  void CalculateTyreWear(float dt);
  void FitFreshTyres();
  void Serialise(bqSerialiser& s, bool full);

  plPhysicsKinematicParticle* GetParticle() const { return m_particle; }
  plCollisionEntity* GetCollisionEntity() const { return m_collisionEntity; }
  // The index is not tested: it must be 0 to 3.
  reCarWheelState* GetWheel(int i) const { return m_wheels[i]; }
  // The track wetness the car physics reads (the manager's, dry without one).
  static float TrackWetness();

  reCarStaticData* m_staticData;
  plPhysicsKinematicParticle* m_particle;
  plCollisionModelBox* m_collisionBox;
  plCollisionModelPath* m_collisionPath;
  plCollisionEntity* m_collisionEntity;
  // The collision manager's start count when the entity was made: the race's
  // manager stops after each race while cars live on.
  int32_t m_collisionEntityStart;
  bool m_aiDrivingAids;
  bool m_launchControlActive;
  bool m_timeWarpEnabled;
  float m_raceStartWarp;
  float m_raceStartWarpTime;
  float m_timeWarpTarget;
  float m_timeWarpScale;
  float m_currentTimeWarp;
  float m_timeStep;
  float m_inverseTimeStep;
  bool m_physicsEnabled;
  // Written straight from reCarPhysicsInput::Update, as is m_pitchInput. Neither has a setter.
  float m_steerInput;
  // Demand for drive, not the position of one pedal: in reverse the input class swaps the two
  // before they get here.
  float m_accelPosition;
  float m_brakePosition;
  float m_pitchInput;
  float m_steerAngle;
  float m_smoothedSteerAngle;
  int32_t m_groundedWheelCount;
  // Reads engine, workshop and rear axle data through its own pointers, so
  // InitialiseInternalPointers must have run on it before a gear ratio or clutch state is worked
  // out.
  reCarEngineState m_engineState;
  bool m_holdInNeutral;
  float m_speedLimit;
  bool m_tractionControlActive;
  float m_tractionCutSmoothed;
  float m_spareOne;
  bool m_absActive;
  float m_slipStreamAmount;
  float m_slipStreamDragFactor;
  float m_rearTorqueScale;
  int32_t m_collisionInfoCount;
  // The records live in the car itself, so filling one needs no allocation.
  reCarCollisionInfo m_collisionInfo[c_collisionInfoCount];
  reCarPhysicsTripComputer* m_tripComputer;
  mlVector3D m_lastForward;
  float m_normalisedSpeed;
  bool m_skidHysteresis;
  float m_skidLevel;
  mlVector3D m_forceSlots[5];
  int32_t m_restFrames;
  float m_upsideDownTime;
  bool m_onJacks;
  mlVector3D m_jackPosition;
  bool m_spareFlag;
  bool m_retired;
  bool m_aiSteerBoost;
  float m_wheelTrack;
  float m_wheelBase;
  float m_bodyHeight;
  float m_frontWingChord;
  float m_frontWingThickness;
  float m_frontWingSpan;
  float m_rearWingChord;
  float m_rearWingThickness;
  float m_rearWingSpan;
  bool m_inPitLane;
  reCarPhysicsWingDamage m_frontWingDamage;
  reCarPhysicsWingDamage m_rearWingDamage;
  reCarPhysicsWorkshop* m_workshop;
  float m_slipMagnitude;
  float m_frontLongSlip;
  float m_frontLatSlip;
  float m_rearLongSlip;
  float m_rearLatSlip;
  mlVector3D m_lastPosition;
  int32_t m_teleportFrames;
  mlVector3D m_totalForce;
  mlVector3D m_totalTorque;
  mlVector3D m_acceleration;
  mlVector3D m_localAcceleration;
  mlVector3D m_localVelocity;
  // m_engineState keeps its own pointers to the two rear wheel states. They do not follow a change
  // made here and have to be passed in again.
  reCarWheelState* m_wheels[4];
  bool m_assistActive;

  // Frames at rest before the car is clamped.
  static int32_t s_wheelClampDelay;

 private:
  // The steps from here to WheelSpeeds take no arguments and return nothing. They can hand results
  // on only through members or the objects these point to, so a change in their order can change
  // what a later step reads.
  void Steering();
  void DriverAids();
  void TractionControl();
  void SpinAssist();
  void GearboxStep();
  void AutomaticGears();
  void DriveTorque();
  void Brakes();
  void RollingResistance();
  void WheelDamage();
  void WheelForces();
  void ViscousSurfaces();
  void UpsideDownDrag();
  void Integrate();
  void RestClamp();
  void UpsideDownRecovery();
  void WheelSpeeds();
  void ClearStep(float dt);
  bool AnyWheelGrounded() const;
  bool DamageOn() const;
  bool EntityIsLive() const;
  void DestroyCollisionEntity();
  void CheckHandlingData() const;
  mlVector3D ToLocal(const mlVector3D& v) const;
};
