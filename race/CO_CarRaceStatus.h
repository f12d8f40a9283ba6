#pragma once
// The race-control record of one car on top of its laps and times: the
// lap-time archive the screens show, stop-go penalties and disqualification,
// cars passed illegally, shortcut bookkeeping, blue-flag and wrong-way
// timers and retirement. The race keeps one per car slot and attaches it to
// the car (coAttachCarRaceStatus).
#include <cstdint>
#include <vector>

#include "race/RE_CheckpointObserver.h"

enum coStopGoReason : int32_t {
  StopGoReason_IllegalOvertake = 2,
  StopGoReason_BlueFlagsIgnored = 3,
  StopGoReason_ShortcutPoints = 4,
};

class coCarRaceStatus : public reCarRaceStatus {
 public:
  struct StopGo {
    coStopGoReason reason;
    int32_t deadlineLap;
  };
  // Not classified: a player whose race was simulated without them.
  enum DisqualificationReason : int32_t {
    Disqualified_WrongWay = 0,
    Disqualified_StopGoNotServed = 1,
    Disqualified_NotClassified = 3,
  };
  struct SplitTimes {
    float sector1;
    float sector2;
    float lap;
    bool legal;
  };
  static constexpr int c_maxStopGos = 3;
  static constexpr int c_overtakenSlots = 4;

  coCarRaceStatus();
  ~coCarRaceStatus() override;
  coCarRaceStatus(const coCarRaceStatus&) = delete;
  coCarRaceStatus& operator=(const coCarRaceStatus&) = delete;

  void ResetStatus() override;
  void DoResetStatus();

  // A fourth penalty while three are held is dropped.
  void AddStopGo(coStopGoReason reason, int32_t deadlineLap);
  void RemoveStopGo();
  int GetStopGoCount() const { return int(m_stopGos.size()); }
  const StopGo& GetStopGo(int i) const { return m_stopGos[size_t(i)]; }
  // Laps left to serve penalty i (negative once its deadline has passed).
  int32_t GetMaxLapsUntilStopGo(int i) const { return m_stopGos[size_t(i)].deadlineLap - m_lapCount; }
  void AddDisqualification(DisqualificationReason r);
  bool IsDisqualified() const { return !m_disqualifications.empty(); }
  bool AddIllegallyOvertakenCar(reCar* car);
  bool RemoveIllegallyOvertakenCar(reCar* car);
  void RemoveAllIllegallyOvertakenCars();
  int GetOvertakenCount() const { return m_overtakenCount; }
  void SetHasRetired(bool r) { m_retired = r; }
  bool HasRetired() const { return m_retired; }
  void SetRetirementLocation(float laps) { m_retirementLocation = laps; }

  void CreateLapTimeArchive(int capacity);
  void ClearArchivedLapTimes();
  int GetArchivedLapTimeCount() const { return m_archive ? int(m_archive->size()) : 0; }
  // Laps 1 .. count.
  reTime GetArchivedLapTime(int lap) const;
  reTime GetArchivedSector1Time(int lap) const;
  reTime GetArchivedSector2Time(int lap) const;
  bool IsArchivedLapTimeLegal(int lap) const;
  // Called right after the lap count went up: lapCount - 1 is the lap done.
  void SetArchivedLapTime(int32_t lapCount, const reTime& sector1, const reTime& sector2, const reTime& lap,
                          bool legal);

  std::vector<StopGo> m_stopGos;
  std::vector<DisqualificationReason> m_disqualifications;
  int32_t m_blueFlagState;
  reCar* m_blueFlagCar;
  reTimer m_blueFlagTimer;
  reTimer m_wrongWayTimer;
  reCar* m_overtaken[c_overtakenSlots];
  int32_t m_overtakenCount;
  reTimer m_shortcutTimer;
  int32_t m_placeAtShortcutStart;
  int32_t m_previousUpdateLapCount;
  float m_offTrackTime;
  float m_shortcutPoints;
  float m_totalShortcutPoints;
  int32_t m_shortcutState;
  bool m_shortcutWarningShown;
  reTime m_timePenalty;
  reTimer m_retirementTimer;
  float m_retirementLocation;
  bool m_retired;
  // Placed in its garage (the pit lane flag is set too).
  bool m_inGarage = false;
  bool m_underInvestigationShown;
  bool m_yellowFlagShown;

 private:
  const SplitTimes* Archived(int lap) const;
  std::vector<SplitTimes>* m_archive;
  int m_archiveCapacity;
};

// The car's record; null when it has none.
inline coCarRaceStatus* coGetCarRaceStatus(const reCar* car) {
  return static_cast<coCarRaceStatus*>(reGetCarRaceStatus(car));
}
inline void coAttachCarRaceStatus(reCar* car, coCarRaceStatus* status) {
  car->m_raceStatus = static_cast<reCarRaceStatus*>(status);
}
