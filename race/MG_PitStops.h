#pragma once
// The pit stops an entrant plans: up to six, in the order added.
#include <cstdint>

#include "game/RE_Time.h"

class mgPitStops {
 public:
  static const int32_t c_maxStops = 6;

  struct Stop {
    int32_t lap;
    reTime time;
    int32_t completed;
  };

  mgPitStops();

  // A seventh stop is refused (false): the plan has room for six.
  bool AddPitStop(int32_t lap);
  // An index outside the plan changes nothing.
  void RemovePitStop(int32_t index);
  // Leaves stops at least two laps apart, in increasing lap order.
  void CleanUp();
  void PitStopsCompletedToLap(int32_t lap);
  int32_t GetFirstPittingLap() const;
  Stop* GetNext();
  int32_t GetNextPittingLap(int32_t lap) const;

  int32_t GetCount() const { return m_count; }
  const Stop& GetStop(int32_t index) const { return m_stops[index]; }

 private:
  Stop m_stops[c_maxStops];
  int32_t m_count;
};
