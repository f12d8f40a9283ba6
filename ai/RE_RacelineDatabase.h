#pragma once
// The loaded tracks' AI data, keyed by track name (case matters), and the
// AI's global tuning values, 45 of which "GLOBALS.AI" overwrites at start-up.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"

class bqSerialiser;
class reAiTrackData;

class reRacelineDatabaseEntry {
 public:
  reRacelineDatabaseEntry(const zorString& name, const zorString& secondName, reAiTrackData* data);
  ~reRacelineDatabaseEntry();

  zorString m_name;
  zorString m_secondName;
  reAiTrackData* m_trackData;  // owned

 private:
  reRacelineDatabaseEntry(const reRacelineDatabaseEntry&) = delete;
  reRacelineDatabaseEntry& operator=(const reRacelineDatabaseEntry&) = delete;
};

class reRacelineDatabase {
 public:
  static void Startup();
  static void Shutdown();
  static reRacelineDatabase* GetInstance() { return s_instance; }
  // Reads the physics folder's "GLOBALS.AI"; without it the defaults stay.
  static void LoadGlobalData();
  // The one routine that reads and writes the file's block (the angle
  // tolerance in degrees); a value is taken only while the serialiser is good.
  static void SerialiseGlobalData(bqSerialiser& s);
  // Every read value back to its built-in default.
  static void ResetGlobalData();

  void LoadTrackData(const zorString& name);
  // "tracks/NAME.AIB", else "tracks/NAME.AI"; reloading keeps the entry and
  // its data object. A file that cannot be read whole is a fatal error.
  void LoadTrackData(const zorString& secondName, const zorString& name);
  void UnloadTrackData(const zorString& name);
  reAiTrackData* GetTrackData(const zorString& name) const;
  reRacelineDatabaseEntry* GetEntry(const zorString& name) const;
  reRacelineDatabaseEntry* GetEntry(int index) const;
  int GetEntryIndex(const zorString& name) const;
  int GetNumberOfEntries() const { return static_cast<int>(m_entries.size()); }

  virtual ~reRacelineDatabase();

 private:
  reRacelineDatabase();
  std::vector<reRacelineDatabaseEntry*> m_entries;
  static reRacelineDatabase* s_instance;
};

// One value of "GLOBALS.AI", in file order.
struct reAiGlobalValue {
  enum Kind { Kind_Float, Kind_Int, Kind_Bool };
  const char* name;
  Kind kind;
  void* value;
};
constexpr int c_reAiGlobalValueCount = 45;
extern const reAiGlobalValue c_reAiGlobalValues[c_reAiGlobalValueCount];
constexpr float c_reAiDegreesToRadians = 0.017453292f;

extern float g_reAiDriverTargetSpeedMultiplier;
extern float g_reAiDriverTargetQuadWidth;
extern float g_reAiDriverSpeedMultiplerForTargetLine;
extern float g_reAiDriverSpeedMultiplierForChangeLaneTargetLine;
extern float g_reAiDriverMinimumDistanceToTarget;
extern float g_reAiDriverTelemetryQuadLengthFromSpeedMultiplier;
extern float g_reAiDriverSteerDampingRate;
extern float g_reAiDriverAngleDifferenceTolerance;
extern float g_reAiDriverSpeedDifferenceTolerance;
extern float g_reAiDriverBrakingSpeedDifferenceTolerance;
extern float g_reAiDriverSlipTolerance;
extern float g_reAiDriverOversteerRange;
extern float g_reAiDriverUndersteerRange;
extern float g_reAiDriverMinimumOvertakingClearance;
extern float g_reAiDriverOvertakingClearanceSpeedDifferenceMultiplier;
extern float g_reAiDriverMinimumSlowLineOvertakingClearance;
extern float g_reAiDriverSlowLineOvertakingClearanceSpeedDifferenceMultiplier;
extern float g_reAiDriverMinimumTailgatingClearance;
extern float g_reAiDriverTailgatingClearanceSpeedDifferenceMultiplier;
extern float g_reAiDriverCornerIdentificationAngle;
extern float g_reAiDriverInterpolationDamper;
extern float g_reAiDistanceToRacelineSpeedDiminisher;
extern float g_reAiDriverBrakeDodgeThreshold;
extern float g_reAiDriverTrafficQuadCorneringAngleLengthShortener;
extern float g_reAiDriverOffRacelineSpeedMultiplier;
extern float g_reAiDriverAvoidanceQueuingSpeedMultiplier;
extern float g_reAiDriverLateralClearance;
extern float g_reAiDriverSpinOutSteering;
extern float g_reAiDriverSpinOutGripLoss;
extern float g_reAiDriverNonSpinOutAccelerating;
extern float g_reAiDriverInnerQuadMininumLength;
extern float g_reAiDriverInnerProximityQuadLengthMultiplier;
extern float g_reAiDriverInnerProximityQuadWidth;
extern float g_reAiDriverOuterQuadMininumLength;
extern float g_reAiDriverOuterProximityQuadLengthMultiplier;
extern float g_reAiDriverOuterProximityQuadWidth;
extern float g_reAiDriverLateralQuadLengthSpeedMultiplier;
extern float g_reAiDriverLateralQuadLengthBehindCar;
extern float g_reAiDriverLateralProximityQuadLength;
extern float g_reAiDriverLateralProximityQuadWidth;
extern float g_reAiPredictionNumberOfFrames;
extern float g_reAiPredictionMaxAcceleration;
extern float g_reAiProximityTrackingDistance;
extern int32_t g_reAiProximityMaxOtherCars;
extern bool g_reAiDriverUsingGlobalData;
// Halved when prediction data is made at 30 frames/s or less; never set back.
extern float g_reAiPredictionTCurveMultiplier;

// Fixed in the program, never read.
extern const float g_reAiCarLengthSquared;
extern const float g_reAiDriverAfterRaceSlowdownModifier;
extern const float g_reAiDriverBasicQueueingDriverLateralClearance;
extern const float g_reAiDriverBasicQueueingMinimumTailgatingClearance;
extern const float g_reAiDriverCornerGoForItAngleModifier;
extern const float g_reAiDriverCornerIdentificationAngleRoadWidthScaler;
extern const float g_reAiDriverGripLossTelemetryQuadLengthModifier;
extern const float g_reAiDriverMinimumSlipstreamSpeed;
extern const float g_reAiDriverOversteerMultiplier;
extern const float g_reAiDriverOversteerSpinOutBrakeModifier;
extern const float g_reAiDriverTelemetryQuadLengthModifier;
extern const float g_reAiOvertakeAnywaySlightCornerAngleSpeedThreshHold;
extern const float g_reAiPureStraightAngle;
extern const float g_reAiSlightCornerConstant;
extern const float g_reAiWinCornerSpeedIncrease;
