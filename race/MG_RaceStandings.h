#pragma once
// The running order of the race's entrants: places from 0 (the leader), the
// place of every entrant id, and the leader's lap progress. Sorted every
// update by the session's comparator (laps and distance in races, best lap
// elsewhere) with a restarting exchange sort, each exchange an overtake
// (car event 6) once the first sort after the entrants were added is done.
#include <cstdint>
#include <vector>

class reEntrant;

class mgEntrantPlaceComparator {
 public:
  virtual ~mgEntrantPlaceComparator() {}
  // True when a may stay directly ahead of b.
  virtual bool operator()(const reEntrant* a, const reEntrant* b) const = 0;
};

class mgEntrantPlaceComparatorBestTime : public mgEntrantPlaceComparator {
 public:
  bool operator()(const reEntrant* a, const reEntrant* b) const override;
};

class mgEntrantPlaceComparatorLapCount : public mgEntrantPlaceComparator {
 public:
  // Cars closer than this many laps keep their order.
  static constexpr float c_tie = 0.00008f;
  bool operator()(const reEntrant* a, const reEntrant* b) const override;
};

extern const mgEntrantPlaceComparatorBestTime c_entrantPlaceComparatorBestTime;
extern const mgEntrantPlaceComparatorLapCount c_entrantPlaceComparatorLapCount;

// An entrant's race progress in laps: (lap progress - 1) + distance along
// the lap / track length, or where it retired once it is in its garage.
float mgEntrantRaceProgress(const reEntrant* e);

class mgRaceStandings {
 public:
  static constexpr int c_places = 22;

  mgRaceStandings();

  void Add(reEntrant* e);
  reEntrant* GetEntrant(int place) const;
  int GetPlace(const reEntrant* e) const;
  // An id outside the place table is fatal.
  void AssignPlace(const reEntrant* e, int place);
  // Null: the current session's comparator.
  void SortNow(const mgEntrantPlaceComparator* comparator);
  void UpdateCurrentLap();
  void Update();

  int GetCount() const { return int(m_order.size()); }
  float GetLeaderProgress() const { return m_leaderProgress; }
  reEntrant* GetLeadingAIEntrant() const { return m_leadingAI; }
  bool EventsSuppressed() const { return m_eventsSuppressed; }

 private:
  std::vector<reEntrant*> m_order;
  std::vector<int> m_places;
  float m_leaderProgress;
  bool m_eventsSuppressed;
  reEntrant* m_leadingAI;
};
