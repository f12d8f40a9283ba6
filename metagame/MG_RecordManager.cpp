/*
 * Keeps one fixed-length table of lap records per track, fastest first, with zero-time records
 * filling the unused tail. A new lap goes through UpdateRecord, which finds its position, and
 * SetRecord, which shifts the slower records down and drops the last. The utObject classes at the
 * end describe the fields and defaults of the records file.
 */
#include "metagame/MG_RecordManager.h"

#include "metagame/MG_Serialisation.h"

mgRecordManager* mgRecordManager::s_instance = nullptr;

// Each table starts at full length with empty records; negative counts become 0.
mgRecordManager::mgRecordManager(int32_t recordsPerTrack, int32_t trackCount)
    : m_tables(static_cast<size_t>(trackCount > 0 ? trackCount : 0),
               std::vector<mgRecord>(static_cast<size_t>(recordsPerTrack > 0 ? recordsPerTrack : 0))),
      m_recordsPerTrack(recordsPerTrack > 0 ? recordsPerTrack : 0) {
  s_instance = this;
}

mgRecordManager::~mgRecordManager() {
  if (s_instance == this) s_instance = nullptr;
}

int32_t mgRecordManager::GetRecordCount(int32_t trackID) const {
  if (!ValidTrack(trackID)) return 0;
  int32_t n = 0;
  for (const mgRecord& r : m_tables[static_cast<size_t>(trackID)]) {
    // Filled records sit before the empty ones, so the first empty one ends the count.
    if (r.IsEmpty()) break;
    ++n;
  }
  return n;
}

const mgRecord* mgRecordManager::GetRecord(int32_t trackID, int32_t index) const {
  if (!ValidTrack(trackID)) return nullptr;
  const std::vector<mgRecord>& table = m_tables[static_cast<size_t>(trackID)];
  if (index < 0 || static_cast<size_t>(index) >= table.size()) return nullptr;
  const mgRecord& r = table[static_cast<size_t>(index)];
  return r.IsEmpty() ? nullptr : &r;
}

bool mgRecordManager::UpdateRecord(int32_t trackID, const mgEntrant& entrant, const reTime& time) {
  if (entrant.GetType() != reEntrant::Type_Player || !ValidTrack(trackID)) return false;
  const std::vector<mgRecord>& table = m_tables[static_cast<size_t>(trackID)];
  for (size_t i = 0; i < table.size(); ++i) {
    // With laps of 60 s and 62 s and an empty third record, 61 s lands at index 1 and 62 s moves
    // to index 2.
    if (table[i].IsEmpty() || table[i].GetTime() > time) {
      SetRecord(trackID, static_cast<int32_t>(i), entrant, time);
      return true;
    }
  }
  return false;
}

void mgRecordManager::SetRecord(int32_t trackID, int32_t index, const mgEntrant& entrant, const reTime& time) {
  if (!ValidTrack(trackID) || index < 0 || index >= m_recordsPerTrack) return;
  std::vector<mgRecord>& table = m_tables[static_cast<size_t>(trackID)];
  // Dropping the last record first keeps the length constant; at the last index the insertion then
  // falls exactly at the end.
  if (static_cast<int32_t>(table.size()) >= m_recordsPerTrack) table.pop_back();
  table.insert(table.begin() + index, mgRecord(time, entrant));
}

// ---------------------------------------------------------------------------

utObject_Record::utObject_Record() : utObject(zorString(mgSerialisation::c_record)) {
  AddString(mgSerialisation::c_name, "Bozo");
  AddFloat(mgSerialisation::c_time, 120.0f);
  AddInt(mgSerialisation::c_team, 0);
}

utObject_Track::utObject_Track() : utObject(zorString(mgSerialisation::c_track)) {
  AddString(mgSerialisation::c_abbreviation, "");
}

utDictionary_Records::utDictionary_Records() {
  Add(new utObject_Record());
  Add(new utObject_Track());
}
