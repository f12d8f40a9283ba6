/*
 * Loads handling records into a map, hands out copies by name and scales those copies with
 * per-team factors. The mode, 0 unless changed, decides how a name leads to a record: mode 0 goes
 * from car name to physics name to record, mode 1 uses directory and name as the key. Set it
 * before loading, because loading and lookup both branch on it. A car's data then passes through
 * LoadAllCarStaticData, GetCarStaticData and ApplyDifferences in that order, with LoadDifferences
 * needed before the last step.
 */
#include "car/RE_CarStaticPhysicsDatabase.h"

#include "car/RE_CarStaticData.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

reCarStaticPhysicsDatabase* reCarStaticPhysicsDatabase::s_instance = nullptr;

bool reEqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
    // Both characters are equal here, so a zero means the strings ended together. "CarA" matches
    // "cara", while "Car" and "CarA" already part at the fourth character above. Neither pointer
    // may be null.
    if (x == 0) return true;
  }
}

// Scales of 1 leave a car unchanged; SerialiseDifferences replaces version 0 with the file's
// version.
reCarStaticDataDifferences::reCarStaticDataDifferences()
    : version(0),
      maxTorqueScale(1.0f),
      maxBrakeForceScale(1.0f),
      bodyDragScale(1.0f),
      bodyLiftScale(1.0f),
      fuelTankCapacityScale(1.0f),
      fuelEfficiencyScale(1.0f),
      launchEffectScale(1.0f),
      gripFrontScale(1.0f),
      gripRearScale(1.0f) {}

// The order of these calls is the file format, so moving one breaks existing files.
void reCarStaticDataDifferences::Serialise(bqSerialiser& s) {
  reSerialiseValue(s, "maxTorqueScale ", maxTorqueScale);
  reSerialiseValue(s, "maxBrakeForceScale ", maxBrakeForceScale);
  reSerialiseValue(s, "bodyDragScale ", bodyDragScale);
  reSerialiseValue(s, "bodyLiftScale ", bodyLiftScale);
  reSerialiseValue(s, "fuelTankCapacityScale ", fuelTankCapacityScale);
  reSerialiseValue(s, "fuelEfficiencyScale ", fuelEfficiencyScale);
  reSerialiseValue(s, "launchEffectScale ", launchEffectScale);
  reSerialiseValue(s, "gripFrontScale ", gripFrontScale);
  reSerialiseValue(s, "gripRearScale ", gripRearScale);
}

reCarStaticPhysicsDatabase::reCarStaticPhysicsDatabase() : m_mode(0) { s_instance = this; }

reCarStaticPhysicsDatabase::~reCarStaticPhysicsDatabase() {
  UnloadAllCarStaticData();
  // A database constructed later takes over the pointer, and it must then stay as it is.
  if (s_instance == this) s_instance = nullptr;
}

bool reCarStaticPhysicsDatabase::LoadAllCarStaticData(const std::list<reCarPhysicsInfo>& cars) {
  if (m_mode == 1) {
    for (const reCarPhysicsInfo& car : cars) {
      zorString key = car.directory;
      // empty() is tested first because back() needs a character. For a car "x", both "cars/a" and
      // "cars/a/" give the key "cars/a/x".
      if (key.empty() || (key.back() != '/' && key.back() != '\\')) key += "/";
      key += car.name;
      if (IsStaticDataInDatabase(key.c_str())) continue;
      reCarStaticData* record = new reCarStaticData();
      const bool ok = record->Load(car.name, car.name, car.directory, false, false);
      record->physicsKey = key;
      if (!ok) zorFATAL("Unable to load static physics file %s\n", key.c_str());
      if (!m_records.insert(RecordMap::value_type(key, record)).second) delete record;
    }
    return true;
  }
  if (m_mode != 0) zorFATAL("reCarStaticPhysicsDatabase::Load() - Unknown database mode.");
  for (const reCarPhysicsInfo& car : cars) {
    // A car "x" needs both x.txt and xAI.txt in its directory, since a file that cannot be opened
    // is fatal. Both variants load with the plain car name as model name.
    for (int variant = 0; variant < 2; ++variant) {
      const zorString carName = car.name + (variant ? "AI" : "");
      const zorString carFile = car.directory + "/" + carName + ".txt";
      zorString physicsName;
      GetPhysicsFileName(carFile, physicsName);
      // Entered before the duplicate check, so a second car naming the same handling file still
      // gets its name entry although no new record is loaded.
      m_physicsNames.insert(std::map<zorString, zorString>::value_type(carName, physicsName));
      if (IsStaticDataInDatabase(physicsName.c_str())) continue;
      reCarStaticData* record = new reCarStaticData();
      const bool ok = record->Load(physicsName, car.name, car.directory, false, false);
      record->physicsKey = physicsName;
      if (!ok) zorFATAL("Unable to load static physics file %s\n", physicsName.c_str());
      if (!m_records.insert(RecordMap::value_type(physicsName, record)).second) delete record;
    }
  }
  return true;
}

bool reCarStaticPhysicsDatabase::GetPhysicsFileName(const zorString& carFile, zorString& physicsName) {
  bqTextFileInputStream stream(carFile);
  if (!stream.Good()) zorFATAL("Unable to load car physics file (%s).\n", carFile.c_str());
  bqSerialiser s(stream);
  if (!s.Good()) zorFATAL("Unable to load car physics file (%s).\n", carFile.c_str());
  SerialiseCarFile(s, physicsName);
  return true;
}

void reCarStaticPhysicsDatabase::SerialiseCarFile(bqSerialiser& s, zorString& physicsName) {
  s.TextFormatting("physicsName");
  s.StringData(physicsName);
  if (s.IsOutput()) s.TextNewLine();
}

// A scan instead of find, because the names may differ from the stored keys in letter case.
bool reCarStaticPhysicsDatabase::IsStaticDataInDatabase(const char* key) const {
  for (const auto& e : m_records)
    if (reEqualNoCase(e.first.c_str(), key)) return true;
  return false;
}

// Returns the shared record itself, so a write through it reaches every later copy. In mode 0 null
// means either an unknown car name or a physics name without a record.
reCarStaticData* reCarStaticPhysicsDatabase::GetReferenceToCarStaticData(const char* name) {
  if (m_mode == 0) {
    for (const auto& p : m_physicsNames) {
      if (!reEqualNoCase(p.first.c_str(), name)) continue;
      for (const auto& e : m_records)
        if (reEqualNoCase(e.first.c_str(), p.second.c_str())) return e.second;
      return nullptr;
    }
    return nullptr;
  }
  if (m_mode == 1) {
    for (const auto& e : m_records)
      if (reEqualNoCase(e.first.c_str(), name)) return e.second;
    return nullptr;
  }
  zorFATAL("reCarStaticPhysicsDatabase::GetCarStaticData() - Unknown database mode.");
  return nullptr;
}

bool reCarStaticPhysicsDatabase::GetCarStaticData(const char* name, reCarStaticData* destination) {
  const reCarStaticData* source = GetReferenceToCarStaticData(name);
  if (!source) return false;
  *destination = *source;
  // Has to follow the assignment, which overwrites this pointer with the source's own. When the
  // name is not found, the destination stays untouched.
  destination->referenceData = source;
  return true;
}

void reCarStaticPhysicsDatabase::UnloadAllCarStaticData() {
  for (auto& e : m_records) {
    delete e.second;
    e.second = nullptr;
  }
  m_physicsNames.clear();
}

void reCarStaticPhysicsDatabase::SerialiseDifferences(bqSerialiser& s, int32_t* version,
                                                      DifferenceMap* differences) {
  reSerialiseValue(s, "version ", *version);
  s.TextNewLine();
  // Written as it is on output; on input the value read replaces it.
  int32_t count = int32_t(differences->size());
  reSerialiseValue(s, "numberCars ", count);
  if (!s.IsInput()) {
    for (auto& e : *differences) {
      s.TextNewLine();
      zorString name = e.first;
      s.Word(name);
      s.TextNewLine();
      e.second.Serialise(s);
    }
    return;
  }
  if (count < 0) zorFATAL("Unable to load car physics file (%s).\n", s.FileName().c_str());
  // The Good test stops a truncated file from running through the rest of a large count;
  // LoadDifferences then reports the failure.
  for (int i = 0; i < count && s.Good(); ++i) {
    s.TextNewLine();
    zorString name;
    s.Word(name);
    s.TextNewLine();
    reCarStaticDataDifferences d;
    d.Serialise(s);
    // Every entry carries the head version, since ApplyDifferences sees only the single entry.
    d.version = *version;
    // insert keeps an existing entry, so the first of two identical names wins, also across
    // several loaded files.
    differences->insert(DifferenceMap::value_type(name, d));
  }
}

void reCarStaticPhysicsDatabase::LoadDifferences(const zorString& file) {
  bqTextFileInputStream stream(file);
  if (!stream.Good()) zorFATAL("Unable to load car physics file (%s).\n", file.c_str());
  bqSerialiser s(stream);
  if (!s.Good()) zorFATAL("Unable to load car physics file (%s).\n", file.c_str());
  int32_t version = 0;
  SerialiseDifferences(s, &version, &m_differences);
  if (!s.Good()) zorFATAL("Unable to load car physics file (%s).\n", file.c_str());
}

const reCarStaticDataDifferences* reCarStaticPhysicsDatabase::GetDifferences(const zorString& team) const {
  for (const auto& e : m_differences)
    if (reEqualNoCase(e.first.c_str(), team.c_str())) return &e.second;
  return nullptr;
}

// Expects a car's private copy, since a shared record would pass the scales on to later copies.
// Without an entry for the team it returns false and changes nothing.
bool reCarStaticPhysicsDatabase::ApplyDifferences(const zorString& team, reCarStaticData* data) {
  const reCarStaticDataDifferences* d = GetDifferences(team);
  if (!d) return false;
  if (d->version != data->physicsVersion)
    zorFATAL("Incompatible data versions.\n  \t\t\t\t\t\t\tStatic data version = %d, Difference data version = %d\n",
             data->physicsVersion, d->version);
  data->carName = team;
  // The factors multiply in place, so apply them once per fresh copy: a scale of 1.1 applied twice
  // gives 1.21.
  data->engine.torqueCurve.maxTorque *= d->maxTorqueScale;
  data->brakeGForce *= d->maxBrakeForceScale;
  data->bodyInlineDragCoef *= d->bodyDragScale;
  data->bodyInlineLiftCoef *= d->bodyLiftScale;
  data->fuelTankCapacity *= d->fuelTankCapacityScale;
  data->fuelEfficiency *= d->fuelEfficiencyScale;
  data->LCeffectiveness *= d->launchEffectScale;
  data->frontWheels.frictionCoef *= d->gripFrontScale;
  data->rearWheels.frictionCoef *= d->gripRearScale;
  return true;
}
