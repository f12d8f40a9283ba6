/*
 * Groups one car's tuning values into a record that plain assignment can copy: axles, wheels,
 * engine and tyres are nested by value, and only two pointers lead outside it. A record counts as
 * loaded once physicsVersion is non-zero, and a team's differences are matched against that same
 * number. The database holds one converted record per key and gives each car its own copy, which
 * remembers its source through referenceData. The reSerialiseValue overloads at the end also serve
 * the database's difference file, so a change to them alters both formats.
 */
#pragma once
// One car's handling: the record of a handling-parameter file, the database
// keeps one per file (in internal units), every car a copy placed on its
// model's geometry. The file is read positionally, key after key in the
// order of Serialise; the same routine writes it.
#include <cstdint>
#include <vector>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

// These two appear here only by reference or pointer, so a declaration is enough; code that calls
// into them must include their own headers.
class bqSerialiser;
class reCarPhysicsGeometry;

// Where a version stops being the old layout.
const int c_reCurrentLayoutVersion = 15;

struct carSpring {
  float upperLimit;
  float lowerLimit;
};

// One axle; the record holds a front and a rear one beside the four carWheel entries. There is no
// constructor, so the floats are indeterminate until Initialise, a read or a copy fills them.
struct carWheelPair {
  mlVector3D centre;
  float radius;
  float inverseRadius;
  float width;
  mlVector3D contactPoint;
  float effectiveMass;
  float springStiffness;
  float compressionDamping;
  float reboundDamping;
  carSpring spring;
  float staticLoad;
  float rollBarStiffness;
  float suspensionAdjust;
  // A team's grip scale multiplies this value alone, gripFrontScale on the front axle and
  // gripRearScale on the rear; frictionCoefLateral keeps its value.
  float frictionCoef;
  float frictionCoefLateral;
  float inlineFactor;
  float dynamicFrictionLossThrottle;
  float dynamicFrictionLossBrake;
  float slideCoef;
  float lateralSlipCoef;
  float inlineSlipCoef;
  float reserved[2];
  float longitudinalStiffness;
  float lateralStiffness;
  float camber;
  float toeIn;
  float wheelLoad;
  float longitudinalLoadTransfer;
  float lateralLoadTransfer;
  float weightShare;
  float reserved2;
  mlVector3D reactance;
  float rollCentreHeight;
  float rotationalInertia;

  void Initialise();
};

struct carWheel {
  mlVector3D centre;
  mlVector3D contactPoint;
  float width;
  float toe;
  float sinCamber;
  float cosCamber;
  mlQuaternion camberRotation;
};

struct carTorqueCurve {
  std::vector<float> aValues;
  // Team differences scale this and leave aValues untouched: 300 with a scale of 1.1 becomes 330.
  float maxTorque;
};

class carEngine {
 public:
  // The per-gear arrays have one slot more than this, so their valid indices run from 0 to 8.
  static const int c_maxGears = 8;

  carEngine() { Initialise(); }
  void Initialise();
  // 0 above full engine speed.
  float GetPotentialTorque(float normalisedEngineSpeed) const;

  int32_t nGears;
  float maxRPM;
  float maxRPMVisual;
  carTorqueCurve torqueCurve;
  float compressionTorque;
  float aGearRatios[c_maxGears + 1];
  float aGearInertias[c_maxGears + 1];
  float aGearEfficiencies[c_maxGears + 1];
  float finalDriveRatio;
  float finalDriveInertia;
  float finalDriveEfficiency;
  float engineInertia;
  float engineEfficiency;
  float engineFriction;
  float aGearChangeUpVel[c_maxGears + 1];
  float aGearChangeDownVel[c_maxGears + 1];
  float gearChangeUpVel;
  float gearChangeDownVel;
  float idleVel;
  float maxClutchTorque;
};

// One tyre compound; the record holds them in reTyreType order.
struct reTyreCompound {
  float gripDry;
  float gripWet;
  float gripWornDry;
  float gripWornWet;
  float wornDistanceDry;
  float wornDistanceWet;
};

class reCarStaticData {
 public:
  static const int c_wingTableSize = 45;
  static const int c_torqueTableSize = 32;
  static const int c_brakeFactors = 8;

  reCarStaticData();
  ~reCarStaticData();
  // Memberwise copying duplicates the vectors and nested structures, but referenceData and
  // geometryInfo are copied as bare addresses. Both targets must therefore outlive every copy that
  // still uses them.
  reCarStaticData(const reCarStaticData&) = default;
  reCarStaticData& operator=(const reCarStaticData&) = default;

  void Initialise();
  // A database copy set up on its model (fromDatabase), or a file read and
  // converted (the database's own records).
  bool Load(const zorString& name, const zorString& modelName, const zorString& directory, bool fromDatabase,
            bool useGenericData);
  bool LoadFromDisk(const zorString& path);
  // Reads or writes every key in file order; a damaged file read is fatal.
  bool Serialise(bqSerialiser& s);
  // Version 0 is the mark for "not loaded", so a record with that version reads as absent even if
  // its other fields were filled.
  bool Loaded() const { return physicsVersion != 0; }

  void ConvertToInternalPhysicsFormat();
  void Setup(const reCarPhysicsGeometry* geometry);
  void DoPrecalculations();
  void PreCalculateAerodynamicTables();

  // The raw pointer carries no length, so count must not exceed the entries behind it, for example
  // c_wingTableSize (45) for a wing table. The vector overload knows its own size.
  static float GetTableValue(int count, const float* table, float x);
  static float GetTableValue(const std::vector<float>& table, float x);
  float GetMaxSteerAngle(float normalisedSpeed, bool useTable) const;
  float GetPotentialBrakeForceNormalised(float normalisedSpeed) const;
  float ComputeColdGrip(float normalisedDistance) const;
  float ComputeWornGrip(float normalisedDistance) const;

  // The team name: the last component of a model directory.
  static zorString TeamNameFromDirectory(const zorString& directory);

  // Must equal the version at the head of the difference file, otherwise ApplyDifferences ends in
  // zorFATAL.
  int32_t physicsVersion;
  // The database sets this after Load to the key it stores the record under: the physics name in
  // mode 0, directory, slash and name in mode 1.
  zorString physicsKey;
  // Applying team differences overwrites this with the team's name.
  zorString carName;

  float ultimateMaxSpeed;
  float maxReverseSpeed;
  float mass;
  mlVector3D inertiaDimensions;
  mlVector3D unitInertia;
  mlVector3D centreMassOffset;
  mlVector3D centreOfMass;

  float brakeTravelRate;
  float brakeMaxDeaccelFront;
  float brakeMaxDeaccelRear;
  float brakeGForce;
  float brakeBalance;
  float aBrakeFactors[c_brakeFactors];

  float maxSteerAngleScaleFactor;
  std::vector<float> aMaxSteerAngles;
  float turnRate;
  float maxSteerAngle;
  float gripCircleOvershoot;
  float brakeOverSteer;

  carWheelPair frontWheels;
  carWheelPair rearWheels;
  carWheel wheels[4];

  float accelTravelRate;
  carEngine engine;

  float windResistance;
  float tyreRollResistance;
  float downForceFront;
  float downForceRear;
  float bodyInlineDragCoef;
  float bodySideDragCoef;
  float bodyInlineLiftCoef;

  float frontWingAttackAngle;
  float frontWingLiftDragRatio;
  float frontWingLiftDragScale;
  float frontWingTableGain;
  float frontWingTableAngle;
  float frontWingTable[c_wingTableSize];
  float rearWingAttackAngle;
  float rearWingLiftDragRatio;
  float rearWingLiftDragScale;
  float rearWingTableGain;
  float rearWingTableAngle;
  float rearWingTable[c_wingTableSize];

  float frontSuspensionStiffness;
  float frontSuspensionDampingCompression;
  float frontSuspensionDampingRebound;
  float frontSuspensionRollBarStiffness;
  float frontSuspensionAdjust;
  float rearSuspensionStiffness;
  float rearSuspensionDampingCompression;
  float rearSuspensionDampingRebound;
  float rearSuspensionRollBarStiffness;
  float rearSuspensionAdjust;

  float dragMultiplier;
  float wetDragMultiplier;
  float slipStreamWakeLength;
  float slipStreamWakeDivergenceAngle;
  float slipStreamWakeCosine;
  float slipStreamWakeDragMultiplier;

  mlVector3D collisionBoxMin;
  mlVector3D collisionBoxMax;
  mlVector3D collisionBoxMinScale;
  mlVector3D collisionBoxMaxScale;

  float groundCoefRest;
  float groundCoefFric;
  float fuelTankCapacity;
  float fuelEfficiency;

  float steerRate;
  float steerRateAtMaxSpeed;
  float steerReturnRate;
  float steerReturnRateAtMaxSpeed;
  float steerReturnRateTimeModifier;
  float steerReturnRatePlayer;
  float steerReturnRatePlayerAtMaxSpeed;
  float steerAnalogTimeToNewPosition;
  float steerAnalogTimeToNewPositionAtMaxSpeed;

  float ABSminSpeedActive;
  float ABSengageWheelSpeedRatio;
  float ABSbrakeForceReductionFactor;
  float TC1engineOutputScale;
  float TC1allowableSlip;
  float TC2engineOutputScale;
  float TC2allowableSlip;
  float LCmaxSpeed;
  float LCeffectiveness;

  std::vector<float> aSteerAnalogStickMapping;

  float wornTyreDistance;
  float tyreSlipWearIncrease;
  float grassGripMultiplier;
  reTyreCompound tyres[4];
  float gripLevelWhenCold;
  float normalisedDistanceWhenWarm;
  float wornGripCoefficients[3];

  // The shared database record this copy was taken from. Team scales change only the copy, so the
  // unscaled values can still be read here, but only while the database keeps its records.
  const reCarStaticData* referenceData;
  const reCarPhysicsGeometry* geometryInfo;
  // A bool cannot bind to the int32_t or float references of reSerialiseValue, so neither this
  // flag nor the next can pass through the key layout as it stands.
  bool converted;
  bool differencesApplied;
};

// Key text, value, line break: the one layout of the positional files.
void reSerialiseValue(bqSerialiser& s, const char* key, int32_t& value);
// The field's type picks the overload. The value is a non-const reference because one call both
// fills it on reading and emits it on writing.
void reSerialiseValue(bqSerialiser& s, const char* key, float& value);
void reSerialiseValue(bqSerialiser& s, const char* key, zorString& value);
void reSerialiseValue(bqSerialiser& s, const char* key, mlVector3D& value);
void reSerialiseValue(bqSerialiser& s, const char* key, mlVector2D& value);
