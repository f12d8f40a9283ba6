/*
 * Loads a car's fixed physics data from a text file or a database and derives the values the
 * simulation reads. One Serialise routine both reads and writes, choosing between two layouts by
 * physicsVersion. The data passes through stages whose order matters: file units, then
 * ConvertToInternalPhysicsFormat, which rescales fields in place, then Setup, which fits wheels
 * and collision box to the model and finishes with DoPrecalculations. A load from disk ends after
 * the conversion, while a load from the database goes on to Setup. The getters at the end look up
 * the finished tables and curves by a normalised position.
 */
#include "car/RE_CarStaticData.h"

#include <cmath>
#include <cstring>

#include "car/RE_CarModelGeometry.h"
#include "car/RE_CarStaticPhysicsDatabase.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"

namespace {
const float c_degToRad = 0.017453292f;
const float c_oldDownForceScale = 0.0012403124f;  // 9.8 / (320 / 3.6)^2

// Inverts a rate setting, so 0.25 becomes 4. Zero would give infinity, which is why Serialise
// replaces a zero analogue steering time before the conversion gets here.
float Reciprocal(float v) { return 1.0f / v; }

const char* const c_compoundBlocks[4] = {"SoftSlick", "HardSlick", "Intermediate", "Wet"};
// reTyreType of each block in file order: the file lists intermediate first.
const int c_compoundIndex[4] = {0, 1, 3, 2};

// Handles the entries from the first index to the last, both included: 0 to nGears therefore
// covers nGears + 1 entries. The index is printed into the key, so "aBrakeFactors%i " gives
// "aBrakeFactors3 " for entry 3. The caller must make sure the table reaches the last index.
void SerialiseTable(bqSerialiser& s, const char* pattern, float* table, int from, int to) {
  char key[64];
  for (int i = from; i <= to; ++i) {
    std::snprintf(key, sizeof key, pattern, i);
    reSerialiseValue(s, key, table[i]);
  }
}

// A count and its entries; a reading serialiser refills the table.
void SerialiseCounted(bqSerialiser& s, const char* countKey, const char* pattern, std::vector<float>& table) {
  int32_t count = int32_t(table.size());
  reSerialiseValue(s, countKey, count);
  char key[64];
  if (s.IsInput()) {
    if (count < 0) zorFATAL("Unable to load car physics file (%s).\n", s.FileName().c_str());
    table.clear();
    // The stream is tested on each turn so that a damaged file with a huge count stops at the
    // first failed read instead of growing the table to that count.
    for (int i = 0; i < count && s.Good(); ++i) {
      float v = 0.0f;
      std::snprintf(key, sizeof key, pattern, i);
      reSerialiseValue(s, key, v);
      table.push_back(v);
    }
  } else {
    for (int i = 0; i < count; ++i) {
      std::snprintf(key, sizeof key, pattern, i);
      reSerialiseValue(s, key, table[size_t(i)]);
    }
  }
}

// Falls back to the global settings object when no settings instance exists yet, so a folder is
// available either way.
const zorString& PhysicsFolder() {
  const reGlobalSettings* g = reGlobalSettings::GetInstance();
  return g ? g->m_physicsDirectory : g_globalRaceEngineSettings.m_physicsDirectory;
}
}  // namespace

// The value goes through a plain int because the serialiser takes its argument by reference, and
// int32_t need not be the same type as int on every platform. Copying back afterwards serves
// reading and changes nothing when writing.
void reSerialiseValue(bqSerialiser& s, const char* key, int32_t& value) {
  s.TextFormatting(key);
  int v = value;
  s.Serialise(v);
  value = v;
  s.TextNewLine();
}

namespace {
// A value that is not a number would spread through every step of the car.
// The text stream refuses such a token itself (the stream goes bad on it), a
// binary one may hand it over: either way the key is named.
void RefuseNotFinite(bqSerialiser& s, const char* key, float value, bool wasGood) {
  // Passes when writing, or when the value is finite and this read did not break the stream. A
  // stream that was already bad beforehand is not blamed on this key; LoadFromDisk catches that
  // case after the whole file has been read.
  if (!s.IsInput() || (std::isfinite(value) && (!wasGood || s.Good()))) return;
  // Keys are passed with a trailing space as separator, which is cut off so that the message shows
  // the bare name.
  std::string name = key;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  zorFATAL("Unable to load car physics file (%s): %s is not a finite number.\n", s.FileName().c_str(), name.c_str());
}
}  // namespace

void reSerialiseValue(bqSerialiser& s, const char* key, float& value) {
  s.TextFormatting(key);
  const bool wasGood = s.Good();
  s.Serialise(value);
  RefuseNotFinite(s, key, value, wasGood);
  s.TextNewLine();
}

void reSerialiseValue(bqSerialiser& s, const char* key, zorString& value) {
  s.TextFormatting(key);
  s.StringData(value);
  s.TextNewLine();
}

void reSerialiseValue(bqSerialiser& s, const char* key, mlVector3D& value) {
  s.TextFormatting(key);
  // Taken once before the three reads, so a failure on any of the components is reported under
  // this vector's key.
  const bool wasGood = s.Good();
  s.Serialise(value.x);
  s.Serialise(value.y);
  s.Serialise(value.z);
  for (float v : {value.x, value.y, value.z}) RefuseNotFinite(s, key, v, wasGood);
  s.TextNewLine();
}

void reSerialiseValue(bqSerialiser& s, const char* key, mlVector2D& value) {
  s.TextFormatting(key);
  s.Serialise(value.x);
  s.Serialise(value.y);
  s.TextNewLine();
}

void carWheelPair::Initialise() {
  // Clearing raw bytes works only while the type stays plain data: a container or a virtual method
  // added to it would be destroyed here.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  inlineFactor = 1.0f;
  // These defaults matter for old files, which have no inertia or stiffness entries. A stiffness
  // of 1 is neutral, because the conversion multiplies it by friction and wheel load; 0 would
  // leave the tyre without any stiffness.
  rotationalInertia = 1.24f;
  longitudinalStiffness = 1.0f;
  lateralStiffness = 1.0f;
}

void carEngine::Initialise() {
  nGears = 0;
  maxRPM = maxRPMVisual = 0.0f;
  // The curve is emptied here; Serialise brings it back to its full table size before it reads or
  // writes the entries.
  torqueCurve.aValues.clear();
  torqueCurve.maxTorque = 0.0f;
  compressionTorque = 0.0f;
  for (int i = 0; i <= c_maxGears; ++i) {
    aGearRatios[i] = aGearInertias[i] = aGearEfficiencies[i] = 0.0f;
    aGearChangeUpVel[i] = aGearChangeDownVel[i] = 0.0f;
  }
  finalDriveRatio = finalDriveInertia = finalDriveEfficiency = 0.0f;
  engineInertia = engineEfficiency = engineFriction = 0.0f;
  gearChangeUpVel = gearChangeDownVel = idleVel = 0.0f;
  maxClutchTorque = 1.0f;
}

// Cuts the torque to nothing above x = 1. Without this test the table lookup would hold its last
// entry and the engine would go on pulling beyond the end of its curve. The table holds fractions,
// which maxTorque scales up.
float carEngine::GetPotentialTorque(float x) const {
  if (x > 1.0f) return 0.0f;
  return reCarStaticData::GetTableValue(torqueCurve.aValues, x) * torqueCurve.maxTorque;
}

// Initialise resets the physics values but not the two pointers and two flags below it, so these
// are set here. Calling Initialise again later leaves them as they are.
reCarStaticData::reCarStaticData() {
  physicsKey.reserve(20);
  carName.reserve(20);
  aMaxSteerAngles.reserve(20);
  engine.torqueCurve.aValues.reserve(c_torqueTableSize);
  aSteerAnalogStickMapping.reserve(11);
  Initialise();
  referenceData = nullptr;
  geometryInfo = nullptr;
  converted = false;
  differencesApplied = false;
}

reCarStaticData::~reCarStaticData() {}

// Gives every value a starting point before loading. This is more than tidiness: each file layout
// leaves out fields that the other has, and those keep the numbers set here.
void reCarStaticData::Initialise() {
  physicsVersion = 0;
  physicsKey.clear();
  carName.clear();
  ultimateMaxSpeed = maxReverseSpeed = mass = 1.0f;
  inertiaDimensions = mlVector3D(1.0f, 1.0f, 1.0f);
  unitInertia = mlVector3D();
  centreMassOffset = mlVector3D();
  centreOfMass = mlVector3D();
  brakeTravelRate = brakeMaxDeaccelFront = brakeMaxDeaccelRear = 0.0f;
  brakeGForce = 1.0f;
  brakeBalance = 0.5f;
  for (float& f : aBrakeFactors) f = 0.0f;
  maxSteerAngleScaleFactor = 1.0f;
  aMaxSteerAngles.clear();
  turnRate = 1.0f;
  maxSteerAngle = gripCircleOvershoot = brakeOverSteer = 0.0f;
  frontWheels.Initialise();
  rearWheels.Initialise();
  std::memset(static_cast<void*>(wheels), 0, sizeof wheels);
  accelTravelRate = 0.0f;
  engine.Initialise();
  windResistance = tyreRollResistance = downForceFront = downForceRear = 0.0f;
  bodyInlineDragCoef = bodySideDragCoef = bodyInlineLiftCoef = 0.0f;
  frontWingAttackAngle = frontWingLiftDragRatio = frontWingLiftDragScale = 0.0f;
  frontWingTableGain = 2.0f;
  // Serialise has no entry for the gain and angle of the wing tables, so these defaults survive a
  // file load. The angles are in degrees here and turn into radians in
  // ConvertToInternalPhysicsFormat.
  frontWingTableAngle = 15.0f;
  rearWingAttackAngle = rearWingLiftDragRatio = rearWingLiftDragScale = 0.0f;
  rearWingTableGain = 3.0f;
  rearWingTableAngle = 20.0f;
  for (int i = 0; i < c_wingTableSize; ++i) frontWingTable[i] = rearWingTable[i] = 0.0f;
  frontSuspensionStiffness = frontSuspensionDampingCompression = frontSuspensionDampingRebound = 0.0f;
  frontSuspensionRollBarStiffness = frontSuspensionAdjust = 0.0f;
  rearSuspensionStiffness = rearSuspensionDampingCompression = rearSuspensionDampingRebound = 0.0f;
  rearSuspensionRollBarStiffness = rearSuspensionAdjust = 0.0f;
  dragMultiplier = wetDragMultiplier = 1.0f;
  slipStreamWakeLength = slipStreamWakeDivergenceAngle = 0.0f;
  // The cosine of the zero divergence angle set above, so that the pair agrees until
  // DoPrecalculations works it out afresh.
  slipStreamWakeCosine = 1.0f;
  slipStreamWakeDragMultiplier = 1.0f;
  collisionBoxMin = mlVector3D(-0.5f, -0.5f, -0.5f);
  collisionBoxMax = mlVector3D(0.5f, 0.5f, 0.5f);
  collisionBoxMinScale = mlVector3D(1.0f, 1.0f, 1.0f);
  collisionBoxMaxScale = mlVector3D(1.0f, 1.0f, 1.0f);
  groundCoefRest = groundCoefFric = fuelTankCapacity = fuelEfficiency = 0.0f;
  steerRate = 1.0f;
  steerRateAtMaxSpeed = 0.15f * steerRate;
  steerReturnRate = steerReturnRateAtMaxSpeed = 1.0f;
  steerReturnRateTimeModifier = 0.0f;
  steerReturnRatePlayer = steerReturnRatePlayerAtMaxSpeed = 1.0f;
  steerAnalogTimeToNewPosition = steerAnalogTimeToNewPositionAtMaxSpeed = 0.5f;
  ABSminSpeedActive = ABSengageWheelSpeedRatio = ABSbrakeForceReductionFactor = 0.0f;
  TC1engineOutputScale = TC1allowableSlip = TC2engineOutputScale = TC2allowableSlip = 0.0f;
  LCmaxSpeed = 0.0f;
  LCeffectiveness = 1.0f;
  aSteerAnalogStickMapping.clear();
  wornTyreDistance = 0.0f;
  tyreSlipWearIncrease = grassGripMultiplier = 1.0f;
  std::memset(tyres, 0, sizeof tyres);
  gripLevelWhenCold = 1.0f;
  normalisedDistanceWhenWarm = 0.0f;
  wornGripCoefficients[0] = wornGripCoefficients[1] = wornGripCoefficients[2] = 0.0f;
}

// Takes the last folder of a path: "cars/red/" loses its trailing slash, the slash before "red" is
// found at index 4, and three characters from index 5 give "red". A name without a slash comes
// back whole. An empty path, or one made only of slashes, gives an empty name; the tests for end
// == 0 keep the start from passing the end.
zorString reCarStaticData::TeamNameFromDirectory(const zorString& directory) {
  size_t end = directory.size();
  while (end > 0 && directory[end - 1] == '/') --end;
  const size_t slash = directory.rfind('/', end == 0 ? 0 : end - 1);
  const size_t from = slash == zorString::npos || end == 0 ? 0 : slash + 1;
  return directory.substr(from, end - from);
}

// Fills the object by one of two routes. The database route looks up folder plus name without an
// extension, adds the team's differences unless generic data is wanted, and finishes with Setup.
// The disk route adds ".txt", reads and converts, but does not call Setup, so wheel positions,
// effective masses and wing tables still have to be derived with a geometry.
bool reCarStaticData::Load(const zorString& name, const zorString& modelName, const zorString& directory,
                           bool fromDatabase, bool useGenericData) {
  if (fromDatabase) {
    const zorString key = PhysicsFolder() + name;
    reCarStaticPhysicsDatabase* db = reCarStaticPhysicsDatabase::s_instance;
    // A missing database makes this false without touching the pointer, and the && on the next
    // test then keeps ApplyDifferences from being reached as well.
    bool ok = db && db->GetCarStaticData(key.c_str(), this);
    if (ok && !useGenericData) {
      ok = db->ApplyDifferences(TeamNameFromDirectory(directory), this);
      differencesApplied = true;
    }
    if (!ok) zorFATAL("Unable to load static physics from DB <%s>\n", key.c_str());
    reCarPhysicsGeometryDatabase* models = reCarPhysicsGeometryDatabase::GetInstance();
    const reCarPhysicsGeometry* geometry = models ? models->GetCarModelGeometryInfo(modelName, directory) : nullptr;
    if (!geometry) {
      zorFATAL("Failed to find Model Geometry Info for <%s>\n", modelName.c_str());
      // Keeps a null geometry away from Setup, which dereferences it at once.
      return false;
    }
    // Only the pointer is kept, so the geometry must outlive this object's use of it.
    geometryInfo = geometry;
    Setup(geometry);
    return true;
  }
  zorString path;
  if (useGenericData) {
    path = PhysicsFolder() + name + ".txt";
  } else {
    path = directory;
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += "/";
    path += name + ".txt";
  }
  const bool ok = LoadFromDisk(path);
  ConvertToInternalPhysicsFormat();
  return ok;
}

bool reCarStaticData::LoadFromDisk(const zorString& path) {
  bqTextFileInputStream stream(path);
  if (!stream.Good()) zorFATAL("Unable to load car physics file (%s).\n", path.c_str());
  bqSerialiser s(stream);
  if (!s.Good()) zorFATAL("Unable to load car physics file (%s).\n", path.c_str());
  const bool ok = Serialise(s);
  // Tested once more after reading, since a file may open properly and still end early or hold a
  // bad token halfway through.
  if (!s.Good()) zorFATAL("Unable to load car physics file (%s).\n", path.c_str());
  return ok;
}

// Reads or writes the whole car, depending on the serialiser. The order of the calls is the order
// of the file, so moving a line changes the format. Values pass in file units: writing an object
// that has already been converted would store radians and reciprocals where a later load expects
// degrees and plain rates.
bool reCarStaticData::Serialise(bqSerialiser& s) {
  const bool reading = s.IsInput();
  reSerialiseValue(s, "physicsVersion ", physicsVersion);
  reSerialiseValue(s, "carName ", carName);
  // Must come after physicsVersion has gone through the serialiser, because a read has only just
  // filled it in. When writing, the object's own version chooses the layout.
  const bool current = physicsVersion >= c_reCurrentLayoutVersion;
  if (current) {
    reSerialiseValue(s, "ultimateMaxSpeed ", ultimateMaxSpeed);
    reSerialiseValue(s, "maxReverseSpeed ", maxReverseSpeed);
  }
  reSerialiseValue(s, "mass ", mass);
  reSerialiseValue(s, "inertiaDimensions ", inertiaDimensions);
  reSerialiseValue(s, "centreMassOffset ", centreMassOffset);
  reSerialiseValue(s, "accelTravelRate ", accelTravelRate);
  if (current) {
    reSerialiseValue(s, "bodyInlineDragCoef ", bodyInlineDragCoef);
    reSerialiseValue(s, "bodySideDragCoef ", bodySideDragCoef);
    reSerialiseValue(s, "bodyInlineLiftCoef ", bodyInlineLiftCoef);
    reSerialiseValue(s, "frontWingAttackAngle ", frontWingAttackAngle);
    reSerialiseValue(s, "frontWingLiftDragRatio ", frontWingLiftDragRatio);
    reSerialiseValue(s, "frontWingLiftDragScale ", frontWingLiftDragScale);
    reSerialiseValue(s, "rearWingAttackAngle ", rearWingAttackAngle);
    reSerialiseValue(s, "rearWingLiftDragRatio ", rearWingLiftDragRatio);
    reSerialiseValue(s, "rearWingLiftDragScale ", rearWingLiftDragScale);
    reSerialiseValue(s, "tyreRollResistance ", tyreRollResistance);
    reSerialiseValue(s, "dragMultiplier ", dragMultiplier);
    reSerialiseValue(s, "wetDragMultiplier ", wetDragMultiplier);
    reSerialiseValue(s, "slipStreamWakeLength ", slipStreamWakeLength);
    reSerialiseValue(s, "slipStreamWakeDivergenceAngle ", slipStreamWakeDivergenceAngle);
    reSerialiseValue(s, "slipStreamWakeDragMultiplier ", slipStreamWakeDragMultiplier);
    reSerialiseValue(s, "ABSminSpeedActive ", ABSminSpeedActive);
    reSerialiseValue(s, "ABSengageWheelSpeedRatio ", ABSengageWheelSpeedRatio);
    reSerialiseValue(s, "ABSbrakeForceReductionFactor ", ABSbrakeForceReductionFactor);
    reSerialiseValue(s, "TC1engineOutputScale ", TC1engineOutputScale);
    reSerialiseValue(s, "TC1allowableSlip ", TC1allowableSlip);
    reSerialiseValue(s, "TC2engineOutputScale ", TC2engineOutputScale);
    reSerialiseValue(s, "TC2allowableSlip ", TC2allowableSlip);
    reSerialiseValue(s, "LCmaxSpeed ", LCmaxSpeed);
    reSerialiseValue(s, "LCeffectiveness ", LCeffectiveness);
  } else {
    // The old layout describes the air with two downforce figures and one wind resistance, in
    // place of the separate body and wing coefficients above.
    reSerialiseValue(s, "downForceFront ", downForceFront);
    reSerialiseValue(s, "downForceRear ", downForceRear);
    reSerialiseValue(s, "tyreRollResistance ", tyreRollResistance);
    reSerialiseValue(s, "windResistance ", windResistance);
  }
  reSerialiseValue(s, "collisionBoxMinScale ", collisionBoxMinScale);
  reSerialiseValue(s, "collisionBoxMaxScale ", collisionBoxMaxScale);
  reSerialiseValue(s, "groundCoefRest ", groundCoefRest);
  reSerialiseValue(s, "groundCoefFric ", groundCoefFric);
  reSerialiseValue(s, "fuelTankCapacity ", fuelTankCapacity);
  reSerialiseValue(s, "fuelEfficiency ", fuelEfficiency);
  if (current) {
    reSerialiseValue(s, "steerRate ", steerRate);
  } else {
    reSerialiseValue(s, "turnRate ", turnRate);
  }
  if (current) {
    reSerialiseValue(s, "steerRateAtMaxSpeed ", steerRateAtMaxSpeed);
    reSerialiseValue(s, "steerReturnRatePlayer ", steerReturnRatePlayer);
    reSerialiseValue(s, "steerReturnRatePlayerAtMaxSpeed ", steerReturnRatePlayerAtMaxSpeed);
    reSerialiseValue(s, "steerReturnRate ", steerReturnRate);
    reSerialiseValue(s, "steerReturnRateAtMaxSpeed ", steerReturnRateAtMaxSpeed);
    reSerialiseValue(s, "steerReturnRateTimeModifier ", steerReturnRateTimeModifier);
    reSerialiseValue(s, "steerAnalogTimeToNewPosition ", steerAnalogTimeToNewPosition);
    reSerialiseValue(s, "steerAnalogTimeToNewPositionAtMaxSpeed ", steerAnalogTimeToNewPositionAtMaxSpeed);
    if (reading) {
      if (steerAnalogTimeToNewPosition == 0.0f) steerAnalogTimeToNewPosition = 0.0001f;
      if (steerAnalogTimeToNewPositionAtMaxSpeed == 0.0f) steerAnalogTimeToNewPositionAtMaxSpeed = 0.0001f;
    }
    reSerialiseValue(s, "maxSteerAngleScaleFactor ", maxSteerAngleScaleFactor);
    SerialiseCounted(s, "nMaxSteerAngles ", "aMaxSteerAngles%i ", aMaxSteerAngles);
  } else {
    reSerialiseValue(s, "maxSteerAngle ", maxSteerAngle);
    reSerialiseValue(s, "gripCircleOvershoot ", gripCircleOvershoot);
    reSerialiseValue(s, "brakeOverSteer ", brakeOverSteer);
  }
  for (int axle = 0; axle < 2; ++axle) {
    carWheelPair& w = axle == 0 ? frontWheels : rearWheels;
    const char* p = axle == 0 ? "frontWheels." : "rearWheels.";
    char key[96];
    // Builds names such as "frontWheels.radius " in one shared buffer. Each call overwrites the
    // previous result, so a key has to be used before the next one is made.
    auto Key = [&](const char* field) {
      std::snprintf(key, sizeof key, "%s%s ", p, field);
      return key;
    };
    reSerialiseValue(s, Key("frictionCoef"), w.frictionCoef);
    if (current) {
      reSerialiseValue(s, Key("frictionCoefLateral"), w.frictionCoefLateral);
    } else if (reading) {
      // Old files have a single friction figure for both directions. Without the copy the lateral
      // value would stay 0, and so would the lateral stiffness that the conversion multiplies by
      // it.
      w.frictionCoefLateral = w.frictionCoef;
    }
    reSerialiseValue(s, Key("slideCoef"), w.slideCoef);
    if (!current) {
      reSerialiseValue(s, Key("inlineFactor"), w.inlineFactor);
      reSerialiseValue(s, Key("lateralSlipCoef"), w.lateralSlipCoef);
      reSerialiseValue(s, Key("inlineSlipCoef"), w.inlineSlipCoef);
    }
    reSerialiseValue(s, Key("radius"), w.radius);
    reSerialiseValue(s, Key("width"), w.width);
    if (current) reSerialiseValue(s, Key("toeIn"), w.toeIn);
    if (!current) {
      reSerialiseValue(s, Key("dynamicFrictionLossThrottle"), w.dynamicFrictionLossThrottle);
      reSerialiseValue(s, Key("dynamicFrictionLossBrake"), w.dynamicFrictionLossBrake);
    }
    reSerialiseValue(s, Key("camber"), w.camber);
    if (current) {
      reSerialiseValue(s, Key("rotationalInertia"), w.rotationalInertia);
      reSerialiseValue(s, Key("longitudinalStiffness"), w.longitudinalStiffness);
      reSerialiseValue(s, Key("lateralStiffness"), w.lateralStiffness);
    }
  }
  reSerialiseValue(s, "frontSuspensionStiffness ", frontSuspensionStiffness);
  reSerialiseValue(s, "frontSuspensionDampingCompression ", frontSuspensionDampingCompression);
  reSerialiseValue(s, "frontSuspensionDampingRebound ", frontSuspensionDampingRebound);
  reSerialiseValue(s, "frontSuspensionAdjust ", frontSuspensionAdjust);
  reSerialiseValue(s, "frontWheels.spring.upperLimit ", frontWheels.spring.upperLimit);
  reSerialiseValue(s, "frontWheels.spring.lowerLimit ", frontWheels.spring.lowerLimit);
  reSerialiseValue(s, "frontWheels.rollCentreHeight ", frontWheels.rollCentreHeight);
  reSerialiseValue(s, "frontSuspensionRollBarStiffness ", frontSuspensionRollBarStiffness);
  reSerialiseValue(s, "rearSuspensionStiffness ", rearSuspensionStiffness);
  reSerialiseValue(s, "rearSuspensionDampingCompression ", rearSuspensionDampingCompression);
  reSerialiseValue(s, "rearSuspensionDampingRebound ", rearSuspensionDampingRebound);
  reSerialiseValue(s, "rearSuspensionAdjust ", rearSuspensionAdjust);
  reSerialiseValue(s, "rearWheels.spring.upperLimit ", rearWheels.spring.upperLimit);
  reSerialiseValue(s, "rearWheels.spring.lowerLimit ", rearWheels.spring.lowerLimit);
  reSerialiseValue(s, "rearWheels.rollCentreHeight ", rearWheels.rollCentreHeight);
  reSerialiseValue(s, "rearSuspensionRollBarStiffness ", rearSuspensionRollBarStiffness);
  reSerialiseValue(s, "brakeTravelRate ", brakeTravelRate);
  if (current) {
    reSerialiseValue(s, "brakeGForce ", brakeGForce);
    reSerialiseValue(s, "brakeBalance ", brakeBalance);
  } else {
    reSerialiseValue(s, "brakeMaxDeaccelFront ", brakeMaxDeaccelFront);
    reSerialiseValue(s, "brakeMaxDeaccelRear ", brakeMaxDeaccelRear);
  }
  SerialiseTable(s, "aBrakeFactors%i ", aBrakeFactors, 0, c_brakeFactors - 1);
  reSerialiseValue(s, "engine.nGears ", engine.nGears);
  // The gear tables hold nine entries: a count outside them is a damaged file.
  if (engine.nGears < 0 || engine.nGears > carEngine::c_maxGears)
    zorFATAL("Unable to load car physics file (%s).\n", s.FileName().c_str());
  reSerialiseValue(s, "engine.maxRPM ", engine.maxRPM);
  reSerialiseValue(s, "engine.maxRPMVisual ", engine.maxRPMVisual);
  if (current) reSerialiseValue(s, "engine.compressionTorque ", engine.compressionTorque);
  reSerialiseValue(s, "engine.torqueCurve.maxTorque ", engine.torqueCurve.maxTorque);
  {
    std::vector<float>& t = engine.torqueCurve.aValues;
    // A read starts from a curve of exactly the table size. When writing, the next line pads a
    // curve that is too short, such as the empty one left by Initialise, so that SerialiseTable
    // does not run past its end.
    if (reading) t.assign(c_torqueTableSize, 0.0f);
    if (t.size() < size_t(c_torqueTableSize)) t.resize(c_torqueTableSize, 0.0f);
    SerialiseTable(s, "engine.torqueCurve.aValues%i ", t.data(), 0, c_torqueTableSize - 1);
  }
  SerialiseTable(s, "engine.aGearRatios%i ", engine.aGearRatios, 0, engine.nGears);
  SerialiseTable(s, "engine.aGearInertias%i ", engine.aGearInertias, 0, engine.nGears);
  SerialiseTable(s, "engine.aGearEfficiencies%i ", engine.aGearEfficiencies, 0, engine.nGears);
  reSerialiseValue(s, "engine.finalDriveRatio ", engine.finalDriveRatio);
  reSerialiseValue(s, "engine.finalDriveInertia ", engine.finalDriveInertia);
  reSerialiseValue(s, "engine.finalDriveEfficiency ", engine.finalDriveEfficiency);
  reSerialiseValue(s, "engine.engineInertia ", engine.engineInertia);
  reSerialiseValue(s, "engine.engineEfficiency ", engine.engineEfficiency);
  reSerialiseValue(s, "engine.engineFriction ", engine.engineFriction);
  if (current) {
    // The ranges are fixed and do not depend on nGears: up-shift points exist for gears 1 to 7 and
    // down-shift points for 2 to 8, since first gear has nothing below it and eighth nothing
    // above. Entries outside these ranges keep the 0 from Initialise.
    SerialiseTable(s, "engine.aGearChangeUpVel%i ", engine.aGearChangeUpVel, 1, 7);
    SerialiseTable(s, "engine.aGearChangeDownVel%i ", engine.aGearChangeDownVel, 2, 8);
  } else {
    reSerialiseValue(s, "engine.gearChangeUpVel ", engine.gearChangeUpVel);
    reSerialiseValue(s, "engine.gearChangeDownVel ", engine.gearChangeDownVel);
  }
  reSerialiseValue(s, "engine.idleVel ", engine.idleVel);
  if (current) {
    reSerialiseValue(s, "engine.maxClutchTorque ", engine.maxClutchTorque);
    SerialiseCounted(s, "nSteerAnalogTablePoints ", "aSteerAnalogStickMapping%i ", aSteerAnalogStickMapping);
    reSerialiseValue(s, "wornTyreDistance ", wornTyreDistance);
    reSerialiseValue(s, "gripLevelWhenCold ", gripLevelWhenCold);
    reSerialiseValue(s, "normalisedDistanceWhenWarm ", normalisedDistanceWhenWarm);
    // The wear curve divides by 1 - this value.
    if (reading && !(normalisedDistanceWhenWarm < 1.0f))
      zorFATAL("Unable to load car physics file (%s).\n", s.FileName().c_str());
    reSerialiseValue(s, "tyreSlipWearIncrease ", tyreSlipWearIncrease);
    reSerialiseValue(s, "grassGripMultiplier ", grassGripMultiplier);
    // Stops on a damaged stream here, before the nested tyre blocks are opened on it.
    if (reading && !s.Good()) zorFATAL("Unable to load car physics file (%s).\n", s.FileName().c_str());
    s.BeginBlock("Tyres");
    for (int b = 0; b < 4; ++b) {
      reTyreCompound& c = tyres[c_compoundIndex[b]];
      s.BeginBlock(c_compoundBlocks[b]);
      reSerialiseValue(s, "gripDry ", c.gripDry);
      reSerialiseValue(s, "gripWet ", c.gripWet);
      reSerialiseValue(s, "gripWornDry ", c.gripWornDry);
      reSerialiseValue(s, "gripWornWet ", c.gripWornWet);
      reSerialiseValue(s, "wornDistanceDry ", c.wornDistanceDry);
      reSerialiseValue(s, "wornDistanceWet ", c.wornDistanceWet);
      s.EndBlock("");
    }
    s.EndBlock("");
  }
  return true;
}

// Turns file units into the ones the simulation works with, in place. Run it exactly once per
// load: the converted flag is set but not tested here, and a second pass would invert the rates
// back and scale the angles twice. It has to precede Setup, whose sines and cosines need radians.
void reCarStaticData::ConvertToInternalPhysicsFormat() {
  const int v = physicsVersion;
  converted = true;
  brakeTravelRate = Reciprocal(brakeTravelRate);
  accelTravelRate = Reciprocal(accelTravelRate);
  turnRate = Reciprocal(turnRate);
  steerRate = Reciprocal(steerRate);
  // Scaled without a version test because only the old layout reads it; in the current one it is
  // still 0.
  maxSteerAngle *= c_degToRad;
  if (v >= c_reCurrentLayoutVersion) {
    steerRateAtMaxSpeed = Reciprocal(steerRateAtMaxSpeed);
    steerReturnRate = Reciprocal(steerReturnRate);
    steerReturnRateAtMaxSpeed = Reciprocal(steerReturnRateAtMaxSpeed);
    steerReturnRatePlayer = Reciprocal(steerReturnRatePlayer);
    steerReturnRatePlayerAtMaxSpeed = Reciprocal(steerReturnRatePlayerAtMaxSpeed);
    steerAnalogTimeToNewPosition = Reciprocal(steerAnalogTimeToNewPosition);
    steerAnalogTimeToNewPositionAtMaxSpeed = Reciprocal(steerAnalogTimeToNewPositionAtMaxSpeed);
    for (float& a : aMaxSteerAngles) a *= c_degToRad;
    // From km/h to m/s: 324 becomes 90.
    ultimateMaxSpeed /= 3.6f;
    maxReverseSpeed /= 3.6f;
    frontSuspensionStiffness *= 9800.0f;
    rearSuspensionStiffness *= 9800.0f;
    frontSuspensionRollBarStiffness *= 9800.0f;
    frontWingAttackAngle *= c_degToRad;
    frontWingTableAngle *= c_degToRad;
    rearWingAttackAngle *= c_degToRad;
    rearWingTableAngle *= c_degToRad;
    slipStreamWakeDivergenceAngle *= c_degToRad;
    ABSminSpeedActive /= 3.6f;
    LCmaxSpeed /= 3.6f;
  }
  // The downforce figures come only from old files and toeIn below only from current ones. Where a
  // field was not read it is 0, so scaling it needs no version test.
  downForceFront *= c_oldDownForceScale;
  downForceRear *= c_oldDownForceScale;
  for (carWheelPair* w : {&frontWheels, &rearWheels}) {
    w->toeIn *= c_degToRad;
    w->camber *= c_degToRad;
  }
  // The weight resting on one wheel if the car's mass were spread evenly: 600 kg gives 9.8 x 0.25
  // x 600 = 1470 N.
  const float load = 9.8f * 0.25f * mass;
  for (carWheelPair* w : {&frontWheels, &rearWheels}) {
    w->longitudinalStiffness *= w->frictionCoef * load;
    // The file's stiffness is a factor per degree of slip angle. Dividing by the degree-to-radian
    // factor makes it per radian, about 57.3 times larger, while the longitudinal one above needs
    // no such step.
    w->lateralStiffness *= w->frictionCoefLateral * load / c_degToRad;
  }
  if (v >= c_reCurrentLayoutVersion) {
    for (int i = 0; i <= engine.nGears && i <= carEngine::c_maxGears; ++i) {
      // Shift points become fractions of the maximum revs, as idleVel does below: 17100 at a
      // maximum of 18000 gives 0.95. maxRPM must therefore not be 0.
      engine.aGearChangeUpVel[i] /= engine.maxRPM;
      engine.aGearChangeDownVel[i] /= engine.maxRPM;
    }
  } else {
    engine.gearChangeUpVel /= engine.maxRPM;
    engine.gearChangeDownVel /= engine.maxRPM;
  }
  engine.idleVel /= engine.maxRPM;
  if (v < c_reCurrentLayoutVersion) engine.engineInertia *= 0.01125f;
  if (v >= c_reCurrentLayoutVersion) {
    fuelEfficiency *= 1000.0f;
    wornTyreDistance *= 1000.0f;
  } else {
    const int g = engine.nGears < 0 ? 0 : (engine.nGears > carEngine::c_maxGears ? carEngine::c_maxGears : engine.nGears);
    // Top gear ratio times final drive, divided by the rear wheel's circumference, is the number
    // of engine turns per metre, which ties the old consumption figure to distance. It uses the
    // radius from the file, as Setup may replace that only later. The gear index is clamped above
    // so that it stays inside the table.
    fuelEfficiency = fuelEfficiency * (engine.aGearRatios[g] * engine.finalDriveRatio /
                                       (6.2831855f * rearWheels.radius)) / 1000.0f;
  }
}

// Fits the data to the car's model. Wheel centres and boxes come in the order front pair, rear
// pair; only the first of each pair is used, and DoPrecalculations mirrors it to the other side.
void reCarStaticData::Setup(const reCarPhysicsGeometry* geometry) {
  mlVector3D c[4];
  geometry->GetWheelCentres(c);
  for (const mlVector3D& p : c)
    if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) zorFATAL("Car model has no wheels - using default positions.\n");
  reBoundingBox box;
  reBoundingBox wheelBoxes[4];
  geometry->GetModelBoundingBox(&box);
  geometry->GetWheelBoundingBoxes(wheelBoxes);
  // The underside is put at a fixed height of 0.2 instead of the model's own lowest point. The
  // current layout also takes 0.2 off the top and then scales each corner about the origin, so a
  // top at 1.0 with a scale of 1 ends at 0.8.
  collisionBoxMin = mlVector3D(box.min.x, box.min.y, 0.2f);
  collisionBoxMax = mlVector3D(box.max.x, box.max.y, box.max.z);
  if (physicsVersion >= c_reCurrentLayoutVersion) {
    collisionBoxMax.z = box.max.z - 0.2f;
    collisionBoxMin = mlVector3D(collisionBoxMin.x * collisionBoxMinScale.x, collisionBoxMin.y * collisionBoxMinScale.y,
                                 collisionBoxMin.z * collisionBoxMinScale.z);
    collisionBoxMax = mlVector3D(collisionBoxMax.x * collisionBoxMaxScale.x, collisionBoxMax.y * collisionBoxMaxScale.y,
                                 collisionBoxMax.z * collisionBoxMaxScale.z);
  }
  auto IsZero = [](const mlVector3D& p) { return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; };
  for (int axle = 0; axle < 2; ++axle) {
    const reBoundingBox& b = wheelBoxes[axle == 0 ? 0 : 2];
    carWheelPair& w = axle == 0 ? frontWheels : rearWheels;
    // A box with a corner exactly at the origin counts as not supplied, and the radius and width
    // from the file stay in force.
    if (!IsZero(b.min) && !IsZero(b.max)) {
      const float lx = b.max.x - b.min.x;
      const float lz = b.max.z - b.min.z;
      // Half the larger of length and height: a box of 0.66 by 0.64 gives a radius of 0.33.
      w.radius = 0.5f * (lx > lz ? lx : lz);
      w.width = b.max.y - b.min.y;
    }
  }
  frontWheels.centre = mlVector3D(c[0].x, c[0].y, c[0].z - frontSuspensionAdjust);
  rearWheels.centre = mlVector3D(c[2].x, c[2].y, c[2].z - rearSuspensionAdjust);
  DoPrecalculations();
}

// Derives everything that depends on both the data and the wheel positions. The steps build on
// each other: contact points give the centre of mass, this gives the effective masses at the
// wheels, and those give the spring and damper values. It must run again after a change to mass,
// wheel centres or suspension settings.
void reCarStaticData::DoPrecalculations() {
  const bool current = physicsVersion >= c_reCurrentLayoutVersion;
  for (carWheelPair* w : {&frontWheels, &rearWheels}) {
    w->contactPoint = w->centre;
    w->contactPoint.z -= w->radius;
    // Camber lifts the contact point by half the tyre width times the sine of the angle, whichever
    // way the wheel leans: a width of 0.3 at 3 degrees gives about 0.008.
    w->contactPoint.z += 0.5f * w->width * std::sin(std::fabs(w->camber));
    // Guards the division on the next line. The contact point above has already been worked out
    // with the radius as it was.
    if (w->radius == 0.0f) w->radius = 0.1f;
    w->inverseRadius = 1.0f / w->radius;
  }
  for (int axle = 0; axle < 2; ++axle) {
    const carWheelPair& a = axle == 0 ? frontWheels : rearWheels;
    for (int side = 0; side < 2; ++side) {
      // Indices 0 and 1 are the front wheels, 2 and 3 the rear. Side 0 keeps the axle's y and side
      // 1 gets its mirror image, with toe and camber changing sign along with it.
      carWheel& w = wheels[axle * 2 + side];
      const float sign = side == 0 ? 1.0f : -1.0f;
      w.centre = mlVector3D(a.centre.x, a.centre.y * sign, a.centre.z);
      w.contactPoint = mlVector3D(a.contactPoint.x, a.contactPoint.y * sign, a.contactPoint.z);
      w.width = a.width;
      w.toe = -a.toeIn * sign;
      const float camber = mlAngleNormalise(a.camber * sign);
      w.sinCamber = mlSinFast(camber);
      w.cosCamber = mlCosFast(camber);
      w.camberRotation = mlQuaternion(mlAxis_X, a.camber * sign);
    }
  }
  mlVector3D sum = wheels[0].contactPoint + wheels[1].contactPoint + wheels[2].contactPoint + wheels[3].contactPoint;
  // The average of the four contact points is the middle of the wheels at ground level, so
  // centreMassOffset is measured from there. The mirrored sides cancel out in y, which leaves only
  // the offset's own y.
  centreOfMass = sum * 0.25f + centreMassOffset;
  const mlVector3D& d = inertiaDimensions;
  // The inertia of a solid box with a mass of 1. Dimensions of 4, 2 and 1 give 5/12, 17/12 and
  // 20/12 about x, y and z. It is multiplied by the mass where the body below is set up.
  unitInertia = mlVector3D((d.y * d.y + d.z * d.z) / 12.0f, (d.x * d.x + d.z * d.z) / 12.0f,
                           (d.x * d.x + d.y * d.y) / 12.0f);

  // A temporary body used only to ask how the car responds at the wheels. Mass, inertia and centre
  // of mass have to be set before the first GetReactance call.
  plPhysicsKinematicParticle body;
  body.Initialise();
  body.SetMass(mass);
  body.SetAngularMass(unitInertia * mass);
  body.SetCenterOfMassOffset(centreOfMass);
  // The stored reactances are taken on the car's centre line, with y at 0. The effective masses
  // below use the wheel's real y instead, so the two sets are not interchangeable.
  body.GetReactance(frontWheels.reactance, mlVector3D(frontWheels.centre.x, 0.0f, 0.0f));
  body.GetReactance(rearWheels.reactance, mlVector3D(rearWheels.centre.x, 0.0f, 0.0f));
  mlVector3D r;
  body.GetReactance(r, mlVector3D(frontWheels.centre.x, frontWheels.centre.y, 0.0f));
  const float rf = r.z;
  body.GetReactance(r, mlVector3D(rearWheels.centre.x, rearWheels.centre.y, 0.0f));
  const float rr = r.z;
  frontWheels.effectiveMass = 1.0f / rf;
  rearWheels.effectiveMass = 1.0f / rr;

  struct Axle {
    carWheelPair* w;
    float R, stiffness, compression, rebound, rollBar, adjust;
  };
  const Axle axles[2] = {
      {&frontWheels, rf, frontSuspensionStiffness, frontSuspensionDampingCompression, frontSuspensionDampingRebound,
       frontSuspensionRollBarStiffness, frontSuspensionAdjust},
      {&rearWheels, rr, rearSuspensionStiffness, rearSuspensionDampingCompression, rearSuspensionDampingRebound,
       rearSuspensionRollBarStiffness, rearSuspensionAdjust}};
  for (const Axle& a : axles) {
    carWheelPair& w = *a.w;
    if (current) {
      w.springStiffness = a.stiffness;
      w.compressionDamping = a.compression * std::sqrt(4.0f * a.R * w.springStiffness);
      // Dividing by the compression setting takes it out again, so rebound becomes its own setting
      // times the same square root. The compression setting must not be 0 in the current layout.
      w.reboundDamping = w.compressionDamping * a.rebound / a.compression;
      w.rollBarStiffness = a.rollBar;
      w.suspensionAdjust = a.adjust;
    } else {
      // In old files stiffness and roll bar are squared and scaled by the wheel's response,
      // whereas the current layout gives them directly. Loading a value under the wrong version
      // would change the springs completely.
      w.springStiffness = a.R * a.stiffness * a.stiffness;
      w.compressionDamping = w.reboundDamping = a.compression * std::sqrt(4.0f * a.R * w.springStiffness);
      w.rollBarStiffness = a.R * a.rollBar * a.rollBar;
    }
  }

  float frontTrack = std::fabs(wheels[0].centre.y - wheels[1].centre.y);
  float rearTrack = std::fabs(wheels[2].centre.y - wheels[3].centre.y);
  // A model whose left and right wheels share y: guarded like the distances.
  if (frontTrack == 0.0f) frontTrack = 0.01f;
  if (rearTrack == 0.0f) rearTrack = 0.01f;
  float a = rearWheels.centre.x - centreOfMass.x;
  float b = frontWheels.centre.x - centreOfMass.x;
  float L = frontWheels.centre.x - rearWheels.centre.x;
  // Small distances replace zeros: the wheelbase is a divisor, and a zero arm would leave the
  // opposite axle's share without any load.
  if (a == 0.0f) a = 0.01f;
  if (b == 0.0f) b = 0.01f;
  if (L == 0.0f) L = 0.01f;
  // The front share is the distance from the centre of mass to the rear axle over the wheelbase.
  // With axles at 1.6 and -1.4 and the centre at 0 it is 1.4 / 3 = 0.467, and the rear gets 0.533.
  // At 600 kg this makes 1372 N on each front wheel and 1568 N on each rear one, together the full
  // weight.
  frontWheels.weightShare = std::fabs(a / L);
  frontWheels.wheelLoad = frontWheels.staticLoad = 0.5f * 9.8f * mass * frontWheels.weightShare;
  // Front and rear get the same size with opposite signs, so what one axle loses the other gains.
  // A centre height of 0.3 over a wheelbase of 3 gives -0.05 and 0.05 per wheel.
  frontWheels.longitudinalLoadTransfer = 0.5f * (-centreOfMass.z / L);
  frontWheels.lateralLoadTransfer = 0.5f * frontWheels.rollCentreHeight / frontTrack;
  rearWheels.weightShare = std::fabs(b / L);
  rearWheels.wheelLoad = rearWheels.staticLoad = 0.5f * 9.8f * mass * rearWheels.weightShare;
  rearWheels.longitudinalLoadTransfer = 0.5f * (centreOfMass.z / L);
  rearWheels.lateralLoadTransfer = 0.5f * rearWheels.rollCentreHeight / rearTrack;

  if (current) {
    PreCalculateAerodynamicTables();
    // Needs the divergence angle in radians, so the conversion must have run.
    slipStreamWakeCosine = std::cos(slipStreamWakeDivergenceAngle);
    const float c = normalisedDistanceWhenWarm;
    const float f = 1.0f / ((1.0f - c) * (1.0f - c));
    wornGripCoefficients[0] = -f;
    wornGripCoefficients[1] = 2.0f * f * c;
    wornGripCoefficients[2] = 1.0f - c * c;
  }
}

namespace {
// Fills 45 entries, each standing for 2 degrees. Below the given angle the entries rise along a
// smooth curve from 0.01 towards gain x sin(angle); from there on they hold the larger of that
// peak and 1.4. With gain 3 and 20 degrees, the peak is 1.026 and n is 9, so entry 3 has t = 1/3
// and becomes about 0.273. With n = 0 the second loop does not run, so there is no division by
// zero.
void WingTable(float gain, float angle, float* table) {
  const float peak = gain * std::sin(angle);
  const float beyond = 1.4f < peak ? peak : 1.4f;
  // 45 x (angle / (pi/2)): the rear default gives 9.999999, so n = 9.
  float nf = 45.0f * (angle / 1.5707964f);
  // The angle comes from a file: clamped before it is made whole.
  int n = nf > 45.0f ? 45 : nf > 0.0f ? int(nf) : 0;
  for (int i = n; i < 45; ++i) table[i] = beyond;
  for (int i = 0; i < n; ++i) {
    const float t = float(i) / float(n);
    table[i] = 0.01f + (peak - 0.01f) * (3.0f * t * t - 2.0f * t * t * t);
  }
}
}  // namespace

// Expects the wing-table angles in radians and has to be called again if a gain or an angle
// changes.
void reCarStaticData::PreCalculateAerodynamicTables() {
  WingTable(frontWingTableGain, frontWingTableAngle, frontWingTable);
  WingTable(rearWingTableGain, rearWingTableAngle, rearWingTable);
}

// Blends linearly between neighbouring entries, with x = 0 at the first and x = 1 at the last.
// Five entries and x = 0.3 give position 1.2, so the result is 0.8 of entry 1 plus 0.2 of entry 2.
// An x of 1 or more gives the last entry, and an empty table gives 0. A single entry is returned
// directly, without the division by m.
float reCarStaticData::GetTableValue(int count, const float* table, float x) {
  if (count <= 0) return 0.0f;
  const int m = count - 1;
  const float fi = x * float(m);
  // Far outside the table the index would not fit an int.
  const int i = fi >= float(count) ? count : (fi <= -1.0f ? -1 : int(fi));
  if (i >= 0 && i < m) {
    const float t = float(m) * (x - float(i) / float(m));
    return (1.0f - t) * table[i] + t * table[i + 1];
  }
  return table[i < 0 ? 0 : (i > m ? m : i)];
}

float reCarStaticData::GetTableValue(const std::vector<float>& table, float x) {
  return GetTableValue(int(table.size()), table.data(), x);
}

// Here s is a fraction of the top speed. The table route interpolates and applies the scale
// factor. The other takes only the first entry, unscaled, and reduces it with speed: at a top
// speed of 90 m/s, s = 0.5 means v = 45 and a divisor of 1 + 0.002 x 2025 = 5.05. An empty table
// gives 0 either way.
float reCarStaticData::GetMaxSteerAngle(float s, bool useTable) const {
  if (useTable) return GetTableValue(aMaxSteerAngles, s) * maxSteerAngleScaleFactor;
  if (aMaxSteerAngles.empty()) return 0.0f;
  const float v = ultimateMaxSpeed * s;
  return aMaxSteerAngles[0] / (1.0f + 0.002f * v * v);
}

float reCarStaticData::GetPotentialBrakeForceNormalised(float s) const {
  return GetTableValue(c_brakeFactors, aBrakeFactors, s);
}

// Grip climbs in a straight line from gripLevelWhenCold to 1 as d approaches the warm distance: a
// cold level of 0.8, a warm distance of 0.1 and d = 0.05 give 0.9. A warm distance of 0 means the
// tyre starts warm, and testing it first avoids the division. The final cap holds the result at 1
// even if the cold level is set higher.
float reCarStaticData::ComputeColdGrip(float d) const {
  const float c = normalisedDistanceWhenWarm;
  if (c == 0.0f || d > c) return 1.0f;
  const float g = gripLevelWhenCold + d * (1.0f - gripLevelWhenCold) / c;
  return g < 1.0f ? g : 1.0f;
}

// Evaluates a quadratic in d. The coefficients are stored with the highest power first, so index 2
// is the constant term. DoPrecalculations fills them for the current layout only.
float reCarStaticData::ComputeWornGrip(float d) const {
  return wornGripCoefficients[2] + d * (wornGripCoefficients[1] + wornGripCoefficients[0] * d);
}
