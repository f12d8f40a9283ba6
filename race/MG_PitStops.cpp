/*
 * Keeps the plan as a packed array: entries below m_count are in use and the rest are blank.
 * Removal closes the gap, and the queries scan from the front for a stop not yet completed.
 */
#include "race/MG_PitStops.h"

mgPitStops::mgPitStops() : m_count(0) {
  for (Stop& s : m_stops) s = Stop{0, reTime(), 0};
}

bool mgPitStops::AddPitStop(int32_t lap) {
  if (m_count >= c_maxStops) return false;
  m_stops[m_count++] = Stop{lap, reTime(), 0};
  return true;
}

void mgPitStops::RemovePitStop(int32_t index) {
  if (index < 0 || index >= m_count) return;
  for (int32_t i = index; i + 1 < m_count; ++i) m_stops[i] = m_stops[i + 1];
  --m_count;
  m_stops[m_count] = Stop{0, reTime(), 0};
}

void mgPitStops::CleanUp() {
  int32_t lastKept = -1;
  int32_t i = 0;
  while (i < m_count) {
    // Laps 5, 6 and 8 keep 5, drop 6 and keep 8. The starting value of -1 means a kept lap is at
    // least 1.
    if (m_stops[i].lap > lastKept + 1) {
      lastKept = m_stops[i].lap;
      ++i;
    } else {
      // The index stays, since the next stop has moved into this slot.
      RemovePitStop(i);
    }
  }
}

void mgPitStops::PitStopsCompletedToLap(int32_t lap) {
  // The scan ends at the first later lap, so it relies on increasing lap order.
  for (int32_t i = 0; i < m_count && m_stops[i].lap <= lap; ++i) m_stops[i].completed = 1;
}

int32_t mgPitStops::GetFirstPittingLap() const {
  for (int32_t i = 0; i < m_count; ++i)
    if (!m_stops[i].completed) return m_stops[i].lap;
  return -1;
}

mgPitStops::Stop* mgPitStops::GetNext() {
  for (int32_t i = 0; i < m_count; ++i)
    if (!m_stops[i].completed) return &m_stops[i];
  return nullptr;
}

int32_t mgPitStops::GetNextPittingLap(int32_t lap) const {
  for (int32_t i = 0; i < m_count; ++i)
    if (!m_stops[i].completed && m_stops[i].lap > lap) return m_stops[i].lap;
  return -1;
}
