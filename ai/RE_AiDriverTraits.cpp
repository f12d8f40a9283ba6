/*
 * Reads AI driver records from a text file into a table indexed by driver ID, and turns their
 * whole-number marks into the factors the driving code uses. LoadDatabase opens the file and
 * SerialiseDatabase reads record after record, each through the same Serialise that also writes
 * them. Later, GetDriverTrait picks a record and PopulateRawDriverTraits converts it for one
 * driver.
 */
#include "ai/RE_AiDriverTraits.h"

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"

// The order must match the pointers in Field and the index range in IsMarkOutOfTen, since all
// three share one field index.
const char* const reAiDriverTraits::c_labels[c_fieldCount] = {
    "DriverID",          "Aggressiveness",         "WetWeatherSmoothness",  "EarlyLateTurnIn",
    "EarlyLateBraking",  "LowSpeedCornerAbility",  "HighSpeedCornerAbility", "CrowdedRoadSmoothness",
    "CombatClearance",   "PitBias",                "RacePositionExpectation", "ChampionshipExpectation"};

int32_t* reAiDriverTraits::Field(int i) {
  int32_t* fields[c_fieldCount] = {&m_driverID,
                                   &m_aggressiveness,
                                   &m_wetWeatherSmoothness,
                                   &m_earlyLateTurnIn,
                                   &m_earlyLateBraking,
                                   &m_lowSpeedCornerAbility,
                                   &m_highSpeedCornerAbility,
                                   &m_crowdedRoadSmoothness,
                                   &m_combatClearance,
                                   &m_pitBias,
                                   &m_racePositionExpectation,
                                   &m_championshipExpectation};
  return fields[i];
}

namespace {
// The traits the raw values scale (0.1 x Aggressiveness is a fraction) are
// marks out of 10; outside them the raw factors turn over and, far enough,
// the arithmetic overflows. The id is checked against the slots later, the
// pit bias and the expectations feed no arithmetic.
bool IsMarkOutOfTen(int field) { return field >= 1 && field <= 8; }
}  // namespace

bqSerialiser& reAiDriverTraits::Serialise(bqSerialiser& s) {
  s.BeginBlock("DriverTraits");
  for (int i = 0; i < c_fieldCount; ++i) {
    s.TextLabel(c_labels[i]);
    // The value passes through a copy, so a failed read leaves the field as it was.
    int32_t v = *Field(i);
    s.Serialise(v);
    if (s.IsInput() && IsMarkOutOfTen(i)) s.InRange(c_labels[i], v, 0, 10);
    if (s.IsOutput() || s.Good()) *Field(i) = v;
    s.TextNewLine();
  }
  if (s.Good()) s.EndBlock();
  return s;
}

// Aggressiveness 7 gives a caution of 0.3 and an aggression of 0.7. Roughness runs the other way
// from smoothness: a mark of 10 gives 0, and 0 gives 0.05.
void reAiDriverTraits::PopulateRawDriverTraits(reAiRawDriverTraits& raw) const {
  raw.m_caution = 0.1f * static_cast<float>(10 - m_aggressiveness);
  raw.m_aggression = 0.1f * static_cast<float>(m_aggressiveness);
  raw.m_wetWeatherRoughness = 0.005f * static_cast<float>(10 - m_wetWeatherSmoothness);
  raw.m_wetWeatherRoughness2 = raw.m_wetWeatherRoughness;
  raw.m_crowdedRoadRoughness = 0.005f * static_cast<float>(10 - m_crowdedRoadSmoothness);
  raw.m_crowdedRoadRoughness2 = raw.m_crowdedRoadRoughness;
  // The two biases are centred on mark 5, which gives 0. Braking mark 0 gives +1.0 and mark 10
  // gives -1.0; turn-in spans +0.2 to -0.2.
  raw.m_turnInBias = 0.04f * static_cast<float>(5 - m_earlyLateTurnIn);
  raw.m_brakingBias = 0.2f * static_cast<float>(5 - m_earlyLateBraking);
  // Ability moves the corner factors by one percent at most, from 0.99 at mark 0 to 1.0 at mark
  // 10.
  raw.m_lowSpeedCornerFactor = 0.99f + 0.001f * static_cast<float>(m_lowSpeedCornerAbility);
  raw.m_highSpeedCornerFactor = 0.99f + 0.001f * static_cast<float>(m_highSpeedCornerAbility);
  raw.m_combatClearance = 0.001f * static_cast<float>(m_combatClearance);
  raw.m_combatClearance2 = raw.m_combatClearance;
  raw.m_racePositionExpectation = m_racePositionExpectation;
  raw.m_fuelReserveLaps = 2;
}

// ---------------------------------------------------------------------------

reAiDriverTraitsDatabase* reAiDriverTraitsDatabase::s_instance = nullptr;

reAiDriverTraitsDatabase::reAiDriverTraitsDatabase() {
  for (reAiDriverTraits*& r : m_records) r = nullptr;
}

reAiDriverTraitsDatabase::~reAiDriverTraitsDatabase() {
  for (reAiDriverTraits* r : m_records) delete r;
}

void reAiDriverTraitsDatabase::Startup() { s_instance = new reAiDriverTraitsDatabase(); }

void reAiDriverTraitsDatabase::Shutdown() {
  delete s_instance;
  s_instance = nullptr;
}

void reAiDriverTraitsDatabase::LoadDatabase() {
  const reGlobalSettings* settings = reGlobalSettings::GetInstance();
  const zorString path = (settings ? settings->m_physicsDirectory : zorString("Cars\\VehiclePhysics\\")) + "TRAITS.AI";
  bqTextFileInputStream stream(path);
  // A file that can't be opened leaves the table as it stands.
  if (!stream.Good()) return;
  bqSerialiser s(stream);
  if (!s.Good()) return;
  SerialiseDatabase(s);
}

void reAiDriverTraitsDatabase::SerialiseDatabase(bqSerialiser& s) {
  s.BeginBlock("DriverTraitsDatabase");
  if (s.IsOutput()) {
    // Empty slots are skipped, so records are written in order of driver ID.
    for (reAiDriverTraits* r : m_records)
      if (r) r->Serialise(s);
    s.EndBlock();
    return;
  }
  while (s.Good() && !s.BlockEnded()) {
    reAiDriverTraits* record = new reAiDriverTraits();
    record->Serialise(s);
    // A record cut short by an error is discarded, while those stored before it remain.
    if (!s.Good()) {
      delete record;
      break;
    }
    const int id = record->m_driverID;
    // The record has been read to its end by now, so dropping it lets the loop carry on with the
    // next one.
    if (id < 0 || id >= c_slots) {
      zorTraceOutput("reAiDriverTraitsDatabase -- DriverID %d is outside 0 to %d; record dropped\n", id, c_slots - 1);
      delete record;
      continue;
    }
    // When an ID appears twice, the later record replaces the earlier.
    delete m_records[id];
    m_records[id] = record;
  }
  if (s.Good()) s.EndBlock();
}

reAiDriverTraits* reAiDriverTraitsDatabase::GetDriverTrait(int driverID) const {
  // An unknown ID or empty slot falls back to the lowest-numbered record present, so null comes
  // back only from an empty table. With records 3 and 8 loaded, asking for 5 gives record 3.
  if (driverID >= 0 && driverID < c_slots && m_records[driverID]) return m_records[driverID];
  for (reAiDriverTraits* r : m_records)
    if (r) return r;
  return nullptr;
}
