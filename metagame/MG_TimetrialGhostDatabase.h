#pragma once
// The time trial's ghost record of each track: what the best lap driven
// there was (weather, entrant, lap and split times) and whether it is new
// since the records were last saved. The database itself is reached through
// one hook until the meta-game keeps it; with none installed there is no
// record to update.
#include <cstdint>

#include "game/RE_Time.h"
#include "metagame/MG_Entrant.h"

class mgTimetrialGhostData {
 public:
  static const int c_splits = 8;
  int32_t m_weatherType = 0;
  reTime m_lapTime;
  bool m_newGhost = false;

  const reTime& GetSplitTime(int i) const { return m_splitTimes[i]; }
  void SetSplitTime(int i, const reTime& t) { m_splitTimes[i] = t; }
  void SetEntrant(const mgEntrant& e) { m_entrant = e; }
  const mgEntrant& GetEntrant() const { return m_entrant; }

 private:
  reTime m_splitTimes[c_splits];
  mgEntrant m_entrant;
};

class mgTimetrialGhostDatabase {
 public:
  // The record of a track, null when there is none.
  static mgTimetrialGhostData* GetGhostData(int32_t trackID) { return s_getGhostData ? s_getGhostData(trackID) : nullptr; }
  static mgTimetrialGhostData* (*s_getGhostData)(int32_t trackID);
};
