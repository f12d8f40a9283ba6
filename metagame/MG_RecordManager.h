#pragma once
// Per-track tables of the best lap times with the entrant who set each. The
// tables live in memory only: the default records fill them at start-up and
// name entry adds to them during play.
#include <cstdint>
#include <vector>

#include "game/RE_Time.h"
#include "metagame/MG_Entrant.h"
#include "metagame/UT_Configuration.h"

class mgRecord {
 public:
  mgRecord() {}
  mgRecord(const reTime& time, const mgEntrant& entrant) : m_time(time), m_entrant(entrant) {}

  const reTime& GetTime() const { return m_time; }
  const mgEntrant& GetEntrant() const { return m_entrant; }
  void SetEntrant(const mgEntrant& entrant) { m_entrant = entrant; }
  // A zero time marks an empty record.
  bool IsEmpty() const { return m_time == reTime(); }

 private:
  reTime m_time;
  mgEntrant m_entrant;
};

class mgRecordManager {
 public:
  mgRecordManager(int32_t recordsPerTrack, int32_t trackCount);
  ~mgRecordManager();

  // Filled records of a track; 0 for an id outside the tables.
  int32_t GetRecordCount(int32_t trackID) const;
  // Null when the record is empty or the id or index is outside the tables.
  const mgRecord* GetRecord(int32_t trackID, int32_t index) const;
  // Enters a player's lap where it beats a record (an equal time goes
  // after); false for other entrant types, a lap not good enough or an id
  // outside the tables.
  bool UpdateRecord(int32_t trackID, const mgEntrant& entrant, const reTime& time);
  // Inserts at the index, dropping the slowest; an index past the table or
  // a bad id changes nothing.
  void SetRecord(int32_t trackID, int32_t index, const mgEntrant& entrant, const reTime& time);

  int32_t GetRecordsPerTrack() const { return m_recordsPerTrack; }
  int32_t GetTrackCount() const { return static_cast<int32_t>(m_tables.size()); }

  static mgRecordManager* s_instance;

 private:
  mgRecordManager(const mgRecordManager&) = delete;
  mgRecordManager& operator=(const mgRecordManager&) = delete;
  bool ValidTrack(int32_t trackID) const { return trackID >= 0 && trackID < GetTrackCount(); }

  std::vector<std::vector<mgRecord>> m_tables;
  int32_t m_recordsPerTrack;
};

// The default records file: "Track" objects ("Abbreviation") holding
// "Record" objects ("Name", "Time" in seconds, "Team" id).
class utObject_Record : public utObject {
 public:
  utObject_Record();
};
class utObject_Track : public utObject {
 public:
  utObject_Track();
};
class utDictionary_Records : public utDictionary {
 public:
  utDictionary_Records();
};
class utDatabase_Records : public utConfiguration {
 public:
  utDatabase_Records() : utConfiguration(new utDictionary_Records()) {}
};
