/*
 * Holds the adjustable setup of each car and turns it into the multipliers the physics reads.
 * Limits loaded from a text file are copied into a workshop when it is constructed, so the limit
 * data has to be loaded before the manager creates its workshops. Handling settings then pass
 * through SetValue, which keeps them inside those limits. SetReferenceData attaches the car's
 * static data, which the grip, drag, fuel and tyre distance getters dereference. Calls out to the
 * running game go through an optional hooks object, and saving and loading share the same
 * routines.
 */
#include "car/RE_CarPhysicsWorkshop.h"

#include "car/RE_CarStaticData.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"

// May stay null; every use below tests it and falls back to doing nothing or to a dry track.
reCarPhysicsWorkshopHooks* reCarPhysicsWorkshopHooks::s_instance = nullptr;
reCarPhysicsWorkshopData* reCarPhysicsWorkshopData::s_instance = nullptr;
reCarPhysicsWorkshopManager* reCarPhysicsWorkshopManager::s_instance = nullptr;

namespace {
const float c_workshopDegToRad = 0.017453292f;
const float c_radToDeg = 57.295776f;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

void Value(bqSerialiser& s, float& v) {
  s.Serialise(v);
  s.TextNewLine();
}
void Value(bqSerialiser& s, bool& v) {
  s.Serialise(v);
  // A text bool is read with the white space after it.
  if (!(s.IsInput() && s.IsText())) s.TextNewLine();
}
void Value(bqSerialiser& s, int32_t& v) {
  int i = v;
  s.Serialise(i);
  v = i;
  s.TextNewLine();
}

void CheckVersion(bqSerialiser& s) {
  int32_t version = c_reWorkshopDataVersion;
  Value(s, version);
  // Writing stores the code's own version; reading anything else is fatal, as the fields carry no
  // names to recover by.
  if (s.IsInput() && version != c_reWorkshopDataVersion)
    zorFATAL("reCarPhysicsWorkshopSerialise: data version %d, code version %d\n", version, c_reWorkshopDataVersion);
}

// The order is shared with limits[] and Parameter(): entries 0 and 1 are angles, and the first
// twelve are those a handling preset fills. The trailing space is part of each key.
const char* const c_limitKeys[reCarPhysicsWorkshopData::c_limitCount] = {
    "wingAngleFrontLimits ",
    "wingAngleRearLimits ",
    "brakeBalanceLimits ",
    "suspensionFrontStiffnessMultiplierLimits ",
    "suspensionRearStiffnessMultiplierLimits ",
    "suspensionFrontCompressionMultiplierLimits ",
    "suspensionRearCompressionMultiplierLimits ",
    "suspensionFrontReboundMultiplierLimits ",
    "suspensionRearReboundMultiplierLimits ",
    "suspensionFrontRollbarStiffnessMultiplierLimits ",
    "suspensionRearRollbarStiffnessMultiplierLimits ",
    "finalDriveRatioMultiplierLimits ",
    "engineTorqueMultiplierLimits ",
    "brakeDeaccelMultiplierLimits ",
    "gripMultiplierLimits ",
    "wingLiftDragRatioMultiplierLimits ",
    "launchControlLimits ",
};
}  // namespace

// ---------------------------------------------------------------------------

void reCarPhysicsTuneableParameter::SetLevel(float l) {
  // With limits 0.8 and 1.2, level 0.25 gives 0.9. The minimum may be the larger limit; level 0
  // still means the minimum.
  level = Clamp(l, 0.0f, 1.0f);
  value = minimum + level * (maximum - minimum);
}

// The inverse of SetLevel: clamps the value, then derives the level from it.
void reCarPhysicsTuneableParameter::SetValue(float v) {
  // Equal limits leave no range to divide by, so the value is pinned and the level set to the
  // middle.
  if (minimum == maximum) {
    value = maximum;
    level = 0.5f;
    return;
  }
  // Reversed limits are sorted for the clamp only. The level keeps their direction: with minimum
  // 1.2 and maximum 0.8, a value of 0.9 is level 0.75.
  const float lo = minimum < maximum ? minimum : maximum;
  const float hi = minimum < maximum ? maximum : minimum;
  value = Clamp(v, lo, hi);
  level = Clamp((value - minimum) / (maximum - minimum), 0.0f, 1.0f);
}

// Leaves level and value as they were, so the caller has to set or recalculate one of them
// afterwards.
void reCarPhysicsTuneableParameter::SetLimits(float lo, float hi) {
  minimum = lo;
  maximum = hi;
}

void reCarPhysicsTuneableParameter::SetZero() {
  level = value = minimum = maximum = playerUnitConversion = 0.0f;
}

void reCarPhysicsTuneableParameter::Serialise(bqSerialiser& s) {
  Value(s, level);
  Value(s, value);
  Value(s, minimum);
  Value(s, maximum);
  Value(s, playerUnitConversion);
}

// Writes value before level, the reverse of Serialise, and omits the limits, so the reader must
// already hold the same ones.
void reCarPhysicsTuneableParameter::SerialiseCurrentValue(bqSerialiser& s) {
  Value(s, value);
  Value(s, level);
}

// ---------------------------------------------------------------------------

reCarPhysicsWorkshopData::reCarPhysicsWorkshopData() {
  SetZero();
  // The newest object becomes the current one; the destructor clears the pointer only if it is
  // still its own.
  s_instance = this;
}

reCarPhysicsWorkshopData::~reCarPhysicsWorkshopData() {
  if (s_instance == this) s_instance = nullptr;
}

void reCarPhysicsWorkshopData::SetZero() {
  version = 0;
  for (mlVector2D& l : limits) l.SetZero();
}

const char* reCarPhysicsWorkshopData::LimitKey(int i) {
  return i >= 0 && i < c_limitCount ? c_limitKeys[i] : nullptr;
}

bool reCarPhysicsWorkshopData::Load(const zorString& name) {
  const reGlobalSettings* g = reGlobalSettings::GetInstance();
  // Directory and name are joined as they are, so the directory has to end with its separator.
  const zorString path = (g ? g->m_physicsDirectory : g_globalRaceEngineSettings.m_physicsDirectory) + name;
  bqTextFileInputStream stream(path);
  if (!stream.Good()) zorFATAL("Unable to load car physics workshop file (%s).  Bad Stream.\n", path.c_str());
  bqSerialiser s(stream);
  if (!s.Good()) zorFATAL("Unable to load car physics workshop file (%s).  Bad Serialiser.\n", path.c_str());
  const bool ok = Serialise(s);
  // Checked again after parsing, since a bad field shows up only while reading.
  if (!s.Good()) zorFATAL("Unable to load car physics workshop file (%s).  Bad Serialiser.\n", path.c_str());
  // Must run once per load: the file holds degrees, and a second pass would scale the angles
  // again.
  ConvertToInternalPhysicsFormat();
  return ok;
}

bool reCarPhysicsWorkshopData::Serialise(bqSerialiser& s) {
  reSerialiseValue(s, "version ", version);
  for (int i = 0; i < c_limitCount; ++i) reSerialiseValue(s, c_limitKeys[i], limits[i]);
  return true;
}

void reCarPhysicsWorkshopData::ConvertToInternalPhysicsFormat() {
  // Only the two wing entries are angles; a limit of 20 degrees becomes 0.349 radians, at both
  // ends of the range.
  limits[0] *= c_workshopDegToRad;
  limits[1] *= c_workshopDegToRad;
}

// ---------------------------------------------------------------------------

void reCarPhysicsWorkshopHandlingSettings::SetToDefaultHandling(reCarHandling h) {
  brakeBalance = 0.54f;
  // Radians, like the converted limits: -20 degrees.
  wingAngleFront = wingAngleRear = -0.3490658f;
  // Handling 3 leaves the suspension unscaled; the others run it at 0.955.
  const float m = h == 3 ? 1.0f : 0.955f;
  suspensionFrontStiffnessMultiplier = suspensionRearStiffnessMultiplier = m;
  suspensionFrontCompressionMultiplier = suspensionRearCompressionMultiplier = m;
  suspensionFrontReboundMultiplier = suspensionRearReboundMultiplier = m;
  suspensionFrontRollbarStiffnessMultiplier = suspensionRearRollbarStiffnessMultiplier = m;
  finalDriveRatioMultiplier = 1.0f;
  // Only handling 2 starts without ABS.
  abs = h != 2;
  tractionControl = 2;
}

void reCarPhysicsWorkshopHandlingSettings::Serialise(bqSerialiser& s) {
  Value(s, abs);
  Value(s, tractionControl);
  Value(s, brakeBalance);
  Value(s, wingAngleFront);
  Value(s, wingAngleRear);
  Value(s, suspensionFrontStiffnessMultiplier);
  Value(s, suspensionRearStiffnessMultiplier);
  Value(s, suspensionFrontCompressionMultiplier);
  Value(s, suspensionRearCompressionMultiplier);
  Value(s, suspensionFrontReboundMultiplier);
  Value(s, suspensionRearReboundMultiplier);
  Value(s, suspensionFrontRollbarStiffnessMultiplier);
  Value(s, suspensionRearRollbarStiffnessMultiplier);
  Value(s, finalDriveRatioMultiplier);
}

// ---------------------------------------------------------------------------

reCarPhysicsWorkshop::reCarPhysicsWorkshop() : m_handlingPresets(nullptr) {
  // SetZero deletes the preset array, which is why the initialiser list has to null it first. It
  // also clears m_data, so the assignment comes after.
  SetZero();
  m_data = reCarPhysicsWorkshopData::s_instance;
  // Limits must be in place before the defaults are applied at the end, because SetValue clamps to
  // them. Without limit data they stay 0 and 0, and each default is pinned to 0.
  for (int i = 0; i < reCarPhysicsWorkshopData::c_limitCount; ++i)
    if (m_data) Parameter(i).SetLimits(m_data->limits[i]);
  // Angles are kept in radians and shown to the player in degrees.
  wingAngleFront.SetPlayerUnitConversion(c_radToDeg);
  wingAngleRear.SetPlayerUnitConversion(c_radToDeg);
  brakeBalance.SetPlayerUnitConversion(1.0f);
  SetPlayerTuneableParametersToDefault();
}

reCarPhysicsWorkshop::~reCarPhysicsWorkshop() { delete[] m_handlingPresets; }

reCarPhysicsTuneableParameter& reCarPhysicsWorkshop::Parameter(int i) {
  // Must list the parameters in the order of c_limitKeys; a swap here would give a parameter
  // another one's limits and change the saved format.
  reCarPhysicsTuneableParameter* const p[reCarPhysicsWorkshopData::c_limitCount] = {
      &wingAngleFront,
      &wingAngleRear,
      &brakeBalance,
      &suspensionFrontStiffnessMultiplier,
      &suspensionRearStiffnessMultiplier,
      &suspensionFrontCompressionMultiplier,
      &suspensionRearCompressionMultiplier,
      &suspensionFrontReboundMultiplier,
      &suspensionRearReboundMultiplier,
      &suspensionFrontRollbarStiffnessMultiplier,
      &suspensionRearRollbarStiffnessMultiplier,
      &finalDriveRatioMultiplier,
      &engineTorqueMultiplier,
      &brakeDeaccelMultiplier,
      &gripMultiplier,
      &wingLiftDragRatioMultiplier,
      &launchControl,
  };
  if (i < 0 || i >= reCarPhysicsWorkshopData::c_limitCount) zorFATAL("reCarPhysicsWorkshop::Parameter(%d)\n", i);
  return *p[i];
}

void reCarPhysicsWorkshop::SetZero() {
  m_initialised = false;
  m_storeInPreset = true;
  for (int i = 0; i < reCarPhysicsWorkshopData::c_limitCount; ++i) Parameter(i).SetZero();
  m_abs = true;
  m_tractionControl = 2;
  m_spinAssist = false;
  m_automaticGears = true;
  m_tyreType = 0;
  m_newTyres = false;
  m_fuel.SetZero();
  m_fuelTankCapacity = 0.0f;
  // 3 is the handling without a stored preset; only 0 to 2 have one.
  m_handling = 3;
  delete[] m_handlingPresets;
  m_handlingPresets = nullptr;
  for (float& r : m_reserved) r = 1.0f;
  m_damage = m_cannotFlip = m_tyreWear = false;
  m_wornTyreDistanceScale = 1.0f;
  m_fuelConsumption = 0;
  m_fuelEfficiencyScale = 1.0f;
  m_data = nullptr;
  m_staticData = nullptr;
  m_carPhysics = nullptr;
}

void reCarPhysicsWorkshop::CreatePlayerHandlingSettings() {
  // Replaces any earlier set, so pointers from GetPreset do not survive this call.
  delete[] m_handlingPresets;
  m_handlingPresets = new reCarPhysicsWorkshopHandlingSettings[3];
  for (int i = 0; i < 3; ++i) m_handlingPresets[i].SetToDefaultHandling(i);
}

reCarPhysicsWorkshopHandlingSettings* reCarPhysicsWorkshop::GetPreset(int i) {
  if (!m_handlingPresets) zorFATAL("reCarPhysicsWorkshop::GetPreset(%d) -- no presets\n", i);
  if (i < 0 || i > 2) zorFATAL("reCarPhysicsWorkshop::GetPreset(%d) -- preset out of range\n", i);
  return &m_handlingPresets[i];
}

// Copies the twelve tuneable values through SetValue, so a preset outside the limits is clamped
// here. Tyres, fuel, spin assist and gears are not part of a preset.
void reCarPhysicsWorkshop::SetCurrentCarHandling(const reCarPhysicsWorkshopHandlingSettings& s) {
  m_abs = s.abs;
  m_tractionControl = s.tractionControl;
  wingAngleFront.SetValue(s.wingAngleFront);
  wingAngleRear.SetValue(s.wingAngleRear);
  brakeBalance.SetValue(s.brakeBalance);
  suspensionFrontStiffnessMultiplier.SetValue(s.suspensionFrontStiffnessMultiplier);
  suspensionRearStiffnessMultiplier.SetValue(s.suspensionRearStiffnessMultiplier);
  suspensionFrontCompressionMultiplier.SetValue(s.suspensionFrontCompressionMultiplier);
  suspensionRearCompressionMultiplier.SetValue(s.suspensionRearCompressionMultiplier);
  suspensionFrontReboundMultiplier.SetValue(s.suspensionFrontReboundMultiplier);
  suspensionRearReboundMultiplier.SetValue(s.suspensionRearReboundMultiplier);
  suspensionFrontRollbarStiffnessMultiplier.SetValue(s.suspensionFrontRollbarStiffnessMultiplier);
  suspensionRearRollbarStiffnessMultiplier.SetValue(s.suspensionRearRollbarStiffnessMultiplier);
  finalDriveRatioMultiplier.SetValue(s.finalDriveRatioMultiplier);
}

// Applies built-in defaults without reading or changing the stored presets, and also chooses the
// driving aids.
void reCarPhysicsWorkshop::SetToDefaultCarHandling(reCarHandling h) {
  reCarPhysicsWorkshopHandlingSettings preset;
  preset.SetToDefaultHandling(h);
  SetCurrentCarHandling(preset);
  m_handling = h;
  if (h == 0) {
    m_spinAssist = true;
    m_automaticGears = true;
  } else if (h != 2) {
    m_spinAssist = false;
    m_automaticGears = true;
  } else {
    // Handling 2 leaves the gearbox choice as it was.
    m_spinAssist = false;
  }
}

// Applies the stored preset, with any changes made to it. Unlike SetToDefaultCarHandling, it
// leaves spin assist and automatic gears alone.
void reCarPhysicsWorkshop::SetCarHandling(reCarHandling h) {
  if (!m_handlingPresets) zorFATAL("reCarPhysicsWorkshop::SetCarHandling(%d) -- no presets\n", h);
  if (h < 0 || h > 2) zorFATAL("reCarPhysicsWorkshop::SetCarHandling(%d) -- preset out of range\n", h);
  m_handling = h;
  SetCurrentCarHandling(m_handlingPresets[h]);
}

void reCarPhysicsWorkshop::SetPlayerTuneableParametersToDefault() {
  SetTyreType(0);
  // With presets, the current one is reset and then applied, so m_handling must be 0 to 2 or
  // GetPreset is fatal. Without them the defaults go straight to the car.
  if (m_handlingPresets) {
    GetPreset(m_handling)->SetToDefaultHandling(m_handling);
    SetCarHandling(m_handling);
  } else {
    SetToDefaultCarHandling(m_handling);
  }
}

// Attaches the workshop to a car; data is dereferenced at once and must not be null.
void reCarPhysicsWorkshop::SetReferenceData(reCarStaticData* data, reCarPhysics* physics) {
  m_staticData = data;
  m_carPhysics = physics;
  m_fuel.SetLimits(0.0f, data->fuelTankCapacity);
  m_fuel.SetPlayerUnitConversion(1.0f);
  m_fuelTankCapacity = data->fuelTankCapacity;
  // The new tank size leaves the fuel level in place, so a level chosen before the car was known
  // now becomes an amount.
  m_fuel.CalculateValueFromLevel();
  // Only the twelve preset parameters are recalculated; the last five keep their values.
  for (int i = 0; i < 12; ++i) Parameter(i).CalculateValueFromLevel();
  m_initialised = true;
}

// Lets go of the car but keeps the tuning. The getters that read static data must wait for the
// next SetReferenceData.
void reCarPhysicsWorkshop::SetUnInitialised() {
  m_initialised = false;
  m_staticData = nullptr;
  m_carPhysics = nullptr;
}

void reCarPhysicsWorkshop::SetFuelRemaining(float f) {
  // SetValue also caps the amount at the tank's capacity. In a fresh workshop both fuel limits are
  // 0, so the result is 0.
  m_fuel.SetValue(f < 0.0f ? 0.0f : f);
  // Fuel has weight, so the car's mass has to follow the new amount.
  if (m_carPhysics && reCarPhysicsWorkshopHooks::s_instance)
    reCarPhysicsWorkshopHooks::s_instance->SetCarMass(m_carPhysics);
}

// With a car and hooks attached, this fits fresh tyres even when the type does not change.
void reCarPhysicsWorkshop::SetTyreType(reTyreType t) {
  m_tyreType = t;
  if (m_carPhysics && reCarPhysicsWorkshopHooks::s_instance)
    reCarPhysicsWorkshopHooks::s_instance->FitFreshTyres(m_carPhysics);
}

// Serves as the blend weight below: 0 takes the dry figure, 1 the wet one.
float reCarPhysicsWorkshop::Wetness() const {
  return reCarPhysicsWorkshopHooks::s_instance ? reCarPhysicsWorkshopHooks::s_instance->GetTrackWetness() : 0.0f;
}

float reCarPhysicsWorkshop::GetFuelEfficiency() const {
  return PlayerBonus() * m_staticData->fuelEfficiency * m_fuelEfficiencyScale;
}

float reCarPhysicsWorkshop::GetDragMultiplier() const {
  const float w = Wetness();
  // With wetness 0.5 and a wet multiplier of 1.1, the static drag multiplier is scaled by 1.05.
  return (1.0f + w * (m_staticData->wetDragMultiplier - 1.0f)) * m_staticData->dragMultiplier;
}

float reCarPhysicsWorkshop::GetWornTyreDistance() const {
  const float w = Wetness();
  // The mask keeps the index within the first four compounds.
  const reTyreCompound& c = m_staticData->tyres[m_tyreType & 3];
  // A dry factor of 1, a wet factor of 0.5 and wetness 0.4 give a distance factor of 0.8.
  return m_staticData->wornTyreDistance * (c.wornDistanceDry + w * (c.wornDistanceWet - c.wornDistanceDry)) *
         m_wornTyreDistanceScale * PlayerBonus();
}

float reCarPhysicsWorkshop::GetGripMultiplier(float d) const {
  const float w = Wetness();
  const reTyreCompound& c = m_staticData->tyres[m_tyreType & 3];
  // Fresh and worn grip are both blended by wetness first, so wear then moves between two figures
  // for the current weather.
  const float fresh = c.gripDry + w * (c.gripWet - c.gripDry);
  const float worn = c.gripWornDry + w * (c.gripWornWet - c.gripWornDry);
  float g = fresh;
  if (m_tyreWear) {
    const float k = m_staticData->ComputeColdGrip(d);
    // Cold grip decides while it is below 1; once the tyre is warm, the worn curve takes over.
    // With fresh 1, worn 0.8 and k 0.5, the grip is 0.9.
    if (k < 1.0f) {
      g = worn + k * (fresh - worn);
    } else {
      g = worn + m_staticData->ComputeWornGrip(d) * (fresh - worn);
    }
  }
  // In the pit lane compound, wear and weather do not count, but the workshop's own grip
  // multiplier still does.
  if (m_carPhysics && reCarPhysicsWorkshopHooks::s_instance &&
      reCarPhysicsWorkshopHooks::s_instance->IsInPitLane(m_carPhysics))
    g = 1.0f;
  return g * gripMultiplier.value;
}

// The small form leaves out the limits and unit conversions of fuel and parameters. It has no
// marker in the data, so reader and writer must agree on the form.
void reCarPhysicsWorkshop::SerialiseState(bqSerialiser& s, bool small) {
  CheckVersion(s);
  Value(s, m_storeInPreset);
  if (small) {
    m_fuel.SerialiseCurrentValue(s);
    // The fuel amount may just have changed, so the mass is brought into line with it.
    if (m_carPhysics && reCarPhysicsWorkshopHooks::s_instance)
      reCarPhysicsWorkshopHooks::s_instance->SetCarMass(m_carPhysics);
  } else {
    m_fuel.Serialise(s);
  }
  Value(s, m_fuelTankCapacity);
  for (int i = 0; i < reCarPhysicsWorkshopData::c_limitCount; ++i) {
    if (small) {
      Parameter(i).SerialiseCurrentValue(s);
    } else {
      Parameter(i).Serialise(s);
    }
  }
  Value(s, m_abs);
  Value(s, m_tractionControl);
  Value(s, m_automaticGears);
  Value(s, m_damage);
  Value(s, m_cannotFlip);
  Value(s, m_spinAssist);
  Value(s, m_tyreWear);
  Value(s, m_wornTyreDistanceScale);
  Value(s, m_fuelConsumption);
  Value(s, m_fuelEfficiencyScale);
  // These three are read into locals so that the range check comes before the members change.
  reTyreType tyreType = m_tyreType;
  Value(s, tyreType);
  bool newTyres = m_newTyres;
  Value(s, newTyres);
  reCarHandling handling = m_handling;
  Value(s, handling);
  if (s.IsInput()) {
    // Both index tables of the handling data and the presets.
    if (tyreType < 0 || tyreType > 3 || handling < 0 || handling > 3)
      zorFATAL("reCarPhysicsWorkshopSerialise: tyre type %d, handling %d out of range\n", tyreType, handling);
    m_tyreType = tyreType;
    m_newTyres = newTyres;
    m_handling = handling;
    // Uses the setter for its side effect of fitting fresh tyres on the attached car.
    if (m_newTyres) SetTyreType(m_tyreType);
  }
  // Whether presets follow is not recorded, so the reader must have created them exactly when the
  // writer had.
  if (m_handlingPresets)
    for (int i = 0; i < 3; ++i) m_handlingPresets[i].Serialise(s);
  for (float& r : m_reserved) Value(s, r);
}

void reCarPhysicsWorkshop::Serialise(bqSerialiser& s) { SerialiseState(s, false); }

void reCarPhysicsWorkshop::SerialiseSmall(bqSerialiser& s) { SerialiseState(s, true); }

// Sends just the twelve preset parameters and three driving aids; both sides need the same limits,
// because only values and levels are included.
void reCarPhysicsWorkshop::SerialiseRaceStart(bqSerialiser& s) {
  CheckVersion(s);
  for (int i = 0; i < 12; ++i) Parameter(i).SerialiseCurrentValue(s);
  Value(s, m_abs);
  Value(s, m_tractionControl);
  Value(s, m_automaticGears);
}

// Measures the binary size by writing a fresh workshop once and caching the result. This works
// because SerialiseRaceStart writes the same fields whatever the settings; a field added there is
// counted automatically, within the 2048-byte buffer.
int reCarPhysicsWorkshop::GetSerialiseRaceStartSize() {
  static int s_size = -1;
  if (s_size < 0) {
    reCarPhysicsWorkshop fresh;
    char buffer[2048];
    bqBinaryMemoryOutputStream stream(buffer, sizeof buffer);
    {
      bqSerialiser s(stream);
      fresh.SerialiseRaceStart(s);
    }
    s_size = stream.Tell();
  }
  return s_size;
}

// ---------------------------------------------------------------------------

reCarPhysicsWorkshopManager::reCarPhysicsWorkshopManager(int playerCount, int aiCount)
    : m_playerCount(playerCount), m_count(playerCount + aiCount), m_workshops(nullptr) {
  s_instance = this;
  // Players come first, then the AI cars. Each constructor copies the current limit data, so that
  // must exist by now.
  m_workshops = new reCarPhysicsWorkshop[size_t(m_count)];
  for (int i = 0; i < playerCount; ++i) {
    m_workshops[i].CreatePlayerHandlingSettings();
    // The workshop still has handling 3, which has no preset; moving to 1 makes later preset
    // lookups valid. AI workshops keep 3 and get no presets.
    m_workshops[i].SetToDefaultCarHandling(1);
  }
}

reCarPhysicsWorkshopManager::~reCarPhysicsWorkshopManager() {
  if (s_instance == this) s_instance = nullptr;
  delete[] m_workshops;
}

reCarPhysicsWorkshop* reCarPhysicsWorkshopManager::GetPlayerWorkshop(int i) {
  if (i < 0 || i >= m_playerCount) zorFATAL("reCarPhysicsWorkshopManager::GetPlayerWorkshop(%d) -- no such workshop\n", i);
  return &m_workshops[i];
}

reCarPhysicsWorkshop* reCarPhysicsWorkshopManager::GetAIWorkshop(int i) {
  if (i < 0 || i >= m_count - m_playerCount)
    zorFATAL("reCarPhysicsWorkshopManager::GetAIWorkshop(%d) -- no such workshop\n", i);
  // With two players, AI index 3 is slot 5.
  return &m_workshops[m_playerCount + i];
}

void reCarPhysicsWorkshopManager::SetUnInitialised() {
  for (int i = 0; i < m_count; ++i) m_workshops[i].SetUnInitialised();
}
void reCarPhysicsWorkshopManager::SetDamage(bool on) {
  for (int i = 0; i < m_count; ++i) m_workshops[i].m_damage = on;
}
void reCarPhysicsWorkshopManager::SetCannotFlip(bool on) {
  for (int i = 0; i < m_count; ++i) m_workshops[i].m_cannotFlip = on;
}
void reCarPhysicsWorkshopManager::SetTyreWear(bool on) {
  for (int i = 0; i < m_count; ++i) m_workshops[i].m_tyreWear = on;
}
void reCarPhysicsWorkshopManager::SetWornTyreDistanceScale(float scale) {
  for (int i = 0; i < m_count; ++i) m_workshops[i].m_wornTyreDistanceScale = scale;
}
void reCarPhysicsWorkshopManager::SetFuelLevel(float level) {
  // Sets a share of the tank, not an amount: level 0.5 of a tank of 100 is 50. Before a car is
  // attached the value stays 0, but the level is kept for SetReferenceData. The mass hook is not
  // called here.
  for (int i = 0; i < m_count; ++i) m_workshops[i].m_fuel.SetLevel(level);
}
void reCarPhysicsWorkshopManager::SetFuelEfficiencyScale(float scale) {
  for (int i = 0; i < m_count; ++i) m_workshops[i].m_fuelEfficiencyScale = scale;
}
void reCarPhysicsWorkshopManager::SetFuelConsumption(reFuelConsumption consumption) {
  for (int i = 0; i < m_count; ++i) m_workshops[i].m_fuelConsumption = consumption;
}
