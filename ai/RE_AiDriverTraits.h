#pragma once
// Each computer driver's personality: small integer traits per driver id from
// "TRAITS.AI", turned into the floating-point factors the driving code uses.
#include <cstdint>

class bqSerialiser;

// The factors a driver drives by; without a traits record they keep these
// defaults.
class reAiRawDriverTraits {
 public:
  virtual ~reAiRawDriverTraits() {}

  float m_caution = 0.0f;                  // 0.1 (10 - Aggressiveness)
  float m_aggression = 0.0f;               // 0.1 Aggressiveness
  float m_wetWeatherRoughness = 0.0f;      // 0.005 (10 - WetWeatherSmoothness)
  float m_wetWeatherRoughness2 = 0.0f;     // the same
  float m_crowdedRoadRoughness = 0.0f;     // 0.005 (10 - CrowdedRoadSmoothness)
  float m_crowdedRoadRoughness2 = 0.0f;    // the same
  float m_turnInBias = 0.0f;               // 0.04 (5 - EarlyLateTurnIn)
  float m_brakingBias = 0.0f;              // 0.2 (5 - EarlyLateBraking)
  float m_lowSpeedCornerFactor = 1.0f;     // 0.99 + 0.001 LowSpeedCornerAbility
  float m_highSpeedCornerFactor = 1.0f;    // 0.99 + 0.001 HighSpeedCornerAbility
  float m_combatClearance = 0.0f;          // 0.001 CombatClearance
  float m_combatClearance2 = 0.0f;         // the same
  int32_t m_racePositionExpectation = 1;   // RacePositionExpectation
  int32_t m_fuelReserveLaps = 5;           // 2 for every driver with a record
};

class reAiDriverTraits {
 public:
  static constexpr int c_fieldCount = 12;
  static const char* const c_labels[c_fieldCount];

  bqSerialiser& Serialise(bqSerialiser& s);
  void PopulateRawDriverTraits(reAiRawDriverTraits& raw) const;

  int32_t m_driverID = 0;
  int32_t m_aggressiveness = 10;
  int32_t m_wetWeatherSmoothness = 10;
  int32_t m_earlyLateTurnIn = 5;
  int32_t m_earlyLateBraking = 5;
  int32_t m_lowSpeedCornerAbility = 10;
  int32_t m_highSpeedCornerAbility = 10;
  int32_t m_crowdedRoadSmoothness = 10;
  int32_t m_combatClearance = 5;
  int32_t m_pitBias = 1;
  int32_t m_racePositionExpectation = 1;
  int32_t m_championshipExpectation = 1;

  int32_t* Field(int i);
};

class reAiDriverTraitsDatabase {
 public:
  static constexpr int c_slots = 30;

  static void Startup();
  static void Shutdown();
  static reAiDriverTraitsDatabase* GetInstance() { return s_instance; }

  // Reads the physics folder's "TRAITS.AI"; nothing when it cannot be read.
  void LoadDatabase();
  // Reads the "DriverTraitsDatabase" block; records outside the slots are
  // dropped with a warning, a later record replaces an earlier one.
  void SerialiseDatabase(bqSerialiser& s);
  // The id's record; for an empty slot (or an id outside the slots) the
  // first filled slot's; null when none is filled.
  reAiDriverTraits* GetDriverTrait(int driverID) const;

  virtual ~reAiDriverTraitsDatabase();

 private:
  reAiDriverTraitsDatabase();
  reAiDriverTraits* m_records[c_slots];
  static reAiDriverTraitsDatabase* s_instance;
};
