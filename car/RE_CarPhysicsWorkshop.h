/*
 * Declares the set-up side of a car: what the player or the game chooses, and the multipliers the
 * car physics reads back. A manager keeps an array of workshops, reached through separate player
 * and AI accessors. Each workshop holds its tuneable parameters by value and points to the shared
 * limits, to the car's static data and to its physics object, the last two handed in through
 * SetReferenceData. Handling settings are a plain snapshot that can be applied to a workshop or
 * kept as a preset. Hooks, limits and manager are each reached through a static s_instance
 * pointer.
 */
#pragma once
// A car's set-up: the player's adjustable settings, driving aids, tyres,
// fuel, handling presets and the race's performance multipliers, each
// tuneable value a level 0 ... 1 on the range of the workshop limits file.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;
class reCarStaticData;
class reCarPhysics;

typedef int32_t reTyreType;  // 0 soft slick, 1 hard slick, 2 wet, 3 intermediate
typedef int32_t reCarHandling;  // 0-2 player presets, 3 default without preset
typedef int32_t reFuelConsumption;  // 0 fuel not used up, 1 used up

const int c_reWorkshopDataVersion = 2;

// What the set-up asks of the race and its car that the car physics answers:
// the track's wetness, the pit-lane flag, the mass after a fuel change and
// fresh tyres on the wheels. Without hooks: dry, out of the pit lane, and
// nothing to tell the car.
class reCarPhysicsWorkshopHooks {
 public:
  // Virtual so that an implementation can be deleted through a pointer to this interface.
  virtual ~reCarPhysicsWorkshopHooks() {}
  virtual float GetTrackWetness() = 0;
  virtual bool IsInPitLane(reCarPhysics* car) = 0;
  virtual void SetCarMass(reCarPhysics* car) = 0;
  virtual void FitFreshTyres(reCarPhysics* car) = 0;

  static reCarPhysicsWorkshopHooks* s_instance;
};

// One adjustable quantity, kept both as a level and as the value that belongs to it between
// minimum and maximum. Change it through SetLevel or SetValue: writing one of the two fields
// directly leaves the other stale.
class reCarPhysicsTuneableParameter {
 public:
  reCarPhysicsTuneableParameter() { SetZero(); }
  void SetLevel(float l);
  void SetValue(float v);
  // Passes the stored level through SetLevel again. The level is the input here and the value is
  // what gets refreshed, which suits a parameter whose limits changed after its level was chosen.
  void CalculateValueFromLevel() { SetLevel(level); }
  void SetLimits(float minimum, float maximum);
  // A limit pair holds the minimum in x and the maximum in y.
  void SetLimits(const mlVector2D& limits) { SetLimits(limits.x, limits.y); }
  void SetPlayerUnitConversion(float f) { playerUnitConversion = f; }
  void SetZero();
  void Serialise(bqSerialiser& s);
  void SerialiseCurrentValue(bqSerialiser& s);

  float level;
  float value;
  float minimum;
  float maximum;
  float playerUnitConversion;
};

class reCarPhysicsWorkshopData {
 public:
  // Also the number of parameters that reCarPhysicsWorkshop::Parameter reaches. Both follow the
  // order of the limits file, so an entry inserted on one side alone would pair every later
  // parameter with the wrong limits.
  static const int c_limitCount = 17;

  reCarPhysicsWorkshopData();
  ~reCarPhysicsWorkshopData();
  void SetZero();
  bool Load(const zorString& name);
  bool Serialise(bqSerialiser& s);
  void ConvertToInternalPhysicsFormat();

  static const char* LimitKey(int i);

  int32_t version;
  mlVector2D limits[c_limitCount];  // in the file's order

  static reCarPhysicsWorkshopData* s_instance;
};

// Carries the twelve adjustable numbers that open the parameter list of reCarPhysicsWorkshop,
// under the same names, plus ABS and traction control. These are bare floats without limits, so a
// new handling item has to be added in both classes.
class reCarPhysicsWorkshopHandlingSettings {
 public:
  // Starts from handling 3, the default that belongs to no preset, instead of one of the player
  // presets 0 to 2.
  reCarPhysicsWorkshopHandlingSettings() { SetToDefaultHandling(3); }
  void SetToDefaultHandling(reCarHandling h);
  void Serialise(bqSerialiser& s);

  float brakeBalance;
  float wingAngleFront;
  float wingAngleRear;
  float suspensionFrontStiffnessMultiplier;
  float suspensionRearStiffnessMultiplier;
  float suspensionFrontCompressionMultiplier;
  float suspensionRearCompressionMultiplier;
  float suspensionFrontReboundMultiplier;
  float suspensionRearReboundMultiplier;
  float suspensionFrontRollbarStiffnessMultiplier;
  float suspensionRearRollbarStiffnessMultiplier;
  float finalDriveRatioMultiplier;
  bool abs;
  int32_t tractionControl;
};

class reCarPhysicsWorkshop {
 public:
  reCarPhysicsWorkshop();
  ~reCarPhysicsWorkshop();
  // Copying is barred because a member-by-member copy would leave two workshops pointing at the
  // same preset array.
  reCarPhysicsWorkshop(const reCarPhysicsWorkshop&) = delete;
  reCarPhysicsWorkshop& operator=(const reCarPhysicsWorkshop&) = delete;

  void SetZero();
  void CreatePlayerHandlingSettings();
  void SetCurrentCarHandling(const reCarPhysicsWorkshopHandlingSettings& s);
  void SetToDefaultCarHandling(reCarHandling h);
  void SetCarHandling(reCarHandling h);
  void SetPlayerTuneableParametersToDefault();
  void SetReferenceData(reCarStaticData* data, reCarPhysics* physics);
  void SetUnInitialised();
  void SetFuelRemaining(float f);
  void SetTyreType(reTyreType t);

  float GetEngineTorqueMultiplier() const { return engineTorqueMultiplier.value; }
  float GetBrakeDeaccelMultipler() const { return brakeDeaccelMultiplier.value; }
  float GetFuelEfficiency() const;
  float GetDragMultiplier() const;
  float GetWornTyreDistance() const;
  float GetGripMultiplier(float normalisedDistance) const;

  void Serialise(bqSerialiser& s);
  void SerialiseSmall(bqSerialiser& s);
  void SerialiseRaceStart(bqSerialiser& s);
  static int GetSerialiseRaceStartSize();

  // A null preset pointer is a normal state: it marks a workshop without player presets, so test
  // this before relying on one.
  bool HasPresets() const { return m_handlingPresets != nullptr; }
  reCarPhysicsWorkshopHandlingSettings* GetPreset(int i);
  // The seventeen parameters in the limits file's order.
  reCarPhysicsTuneableParameter& Parameter(int i);

  bool m_initialised;
  bool m_storeInPreset;
  reCarPhysicsTuneableParameter wingAngleFront;
  reCarPhysicsTuneableParameter wingAngleRear;
  reCarPhysicsTuneableParameter brakeBalance;
  reCarPhysicsTuneableParameter suspensionFrontStiffnessMultiplier;
  reCarPhysicsTuneableParameter suspensionRearStiffnessMultiplier;
  reCarPhysicsTuneableParameter suspensionFrontCompressionMultiplier;
  reCarPhysicsTuneableParameter suspensionRearCompressionMultiplier;
  reCarPhysicsTuneableParameter suspensionFrontReboundMultiplier;
  reCarPhysicsTuneableParameter suspensionRearReboundMultiplier;
  reCarPhysicsTuneableParameter suspensionFrontRollbarStiffnessMultiplier;
  reCarPhysicsTuneableParameter suspensionRearRollbarStiffnessMultiplier;
  reCarPhysicsTuneableParameter finalDriveRatioMultiplier;
  bool m_abs;
  int32_t m_tractionControl;
  bool m_spinAssist;
  bool m_automaticGears;
  reTyreType m_tyreType;
  bool m_newTyres;
  reCarPhysicsTuneableParameter m_fuel;
  float m_fuelTankCapacity;
  reCarHandling m_handling;
  // Besides holding the presets, this pointer decides PlayerBonus: null means no bonus.
  reCarPhysicsWorkshopHandlingSettings* m_handlingPresets;
  float m_reserved[4];
  reCarPhysicsTuneableParameter engineTorqueMultiplier;
  reCarPhysicsTuneableParameter brakeDeaccelMultiplier;
  reCarPhysicsTuneableParameter gripMultiplier;
  reCarPhysicsTuneableParameter wingLiftDragRatioMultiplier;
  reCarPhysicsTuneableParameter launchControl;
  bool m_damage;
  bool m_cannotFlip;
  bool m_tyreWear;
  float m_wornTyreDistanceScale;
  reFuelConsumption m_fuelConsumption;
  float m_fuelEfficiencyScale;
  reCarPhysicsWorkshopData* m_data;
  reCarStaticData* m_staticData;
  reCarPhysics* m_carPhysics;

 private:
  // A workshop with presets gets 6 per cent on top, so a figure of 100 becomes 106; without
  // presets the factor 1 leaves it unchanged.
  float PlayerBonus() const { return m_handlingPresets ? 1.06f : 1.0f; }
  float Wetness() const;
  void SerialiseState(bqSerialiser& s, bool small);
};

class reCarPhysicsWorkshopManager {
 public:
  reCarPhysicsWorkshopManager(int playerCount, int aiCount);
  ~reCarPhysicsWorkshopManager();

  reCarPhysicsWorkshop* GetPlayerWorkshop(int i);
  reCarPhysicsWorkshop* GetAIWorkshop(int i);
  int GetCount() const { return m_count; }
  int GetPlayerCount() const { return m_playerCount; }

  void SetUnInitialised();
  void SetDamage(bool on);
  void SetCannotFlip(bool on);
  void SetTyreWear(bool on);
  void SetWornTyreDistanceScale(float scale);
  void SetFuelLevel(float level);
  void SetFuelEfficiencyScale(float scale);
  void SetFuelConsumption(reFuelConsumption consumption);

  static reCarPhysicsWorkshopManager* s_instance;

 private:
  int32_t m_playerCount;
  int32_t m_count;
  reCarPhysicsWorkshop* m_workshops;
};
