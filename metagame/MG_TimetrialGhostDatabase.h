#pragma once
// The time trial's ghost record of each track: what the best lap driven
// there was (weather, entrant, lap and split times) and whether it is new
// since the records were last saved. The time-trial mode owns the database;
// the race reaches it through s_instance (null: there is no record).
#include <cstdint>
#include <vector>

#include "game/RE_Time.h"
#include "metagame/MG_Entrant.h"

class mgTimetrialGhostData {
 public:
  static const int c_splits = 8;
  static constexpr int32_t c_noGhostWeather = 3;
  int32_t m_weatherType = c_noGhostWeather;
  reTime m_lapTime;
  bool m_newGhost = false;

  const reTime& GetSplitTime(int i) const { return m_splitTimes[i]; }
  void SetSplitTime(int i, const reTime& t) { m_splitTimes[i] = t; }
  // A copy of the entrant that races as a ghost.
  void SetEntrant(const mgEntrant& e) {
    m_entrant = e;
    m_entrant.SetType(reEntrant::Type_Ghost);
  }
  const mgEntrant& GetEntrant() const { return m_entrant; }

 private:
  reTime m_splitTimes[c_splits];
  mgEntrant m_entrant;
};

class mgTimetrialGhostDatabase {
 public:
  typedef mgTimetrialGhostData GhostData;
  explicit mgTimetrialGhostDatabase(int32_t records) : m_records(static_cast<size_t>(records)) {}
  // No range check: the time trial holds one record per world track.
  GhostData* GetGhostData(int32_t trackID) { return &m_records[static_cast<size_t>(trackID)]; }
  int32_t GetRecordCount() const { return static_cast<int32_t>(m_records.size()); }

  // The record of a track in the live database; null without one or for a
  // track id it has no record of.
  static GhostData* GetCurrentGhostData(int32_t trackID) {
    mgTimetrialGhostDatabase* d = s_instance;
    return d && trackID >= 0 && trackID < d->GetRecordCount() ? d->GetGhostData(trackID) : nullptr;
  }
  static mgTimetrialGhostDatabase* s_instance;

 private:
  std::vector<GhostData> m_records;
};
