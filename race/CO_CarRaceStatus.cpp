/*
 * Keeps one car's race record in two layers: laps, times and checkpoints in the base, with
 * penalties, flags, shortcut totals and a lap archive on top. ResetStatus clears the base first
 * and then the upper layer. The archive stands apart from both: it exists once
 * CreateLapTimeArchive has run, survives ResetStatus and is emptied by its own call.
 */
#include "race/CO_CarRaceStatus.h"

#include <algorithm>

// ---------------------------------------------------------------- reCarRaceStatus

reCarRaceStatus::reCarRaceStatus()
    : m_lapProgress(0), m_inPitLane(false), m_startsFromPitExit(false), m_finishedRace(false), m_startingLap(0),
      m_lapCount(0), m_lastLapLegal(false) {
  for (int32_t& l : m_checkpointLaps) l = 0;
}

void reCarRaceStatus::SetBestLapTime(const reTime& t, bool overall) {
  m_bestLap = t;
  // An overall best not above a default reTime counts as unset, so the first lap is taken whatever
  // its time. The resets below leave this value alone.
  if (overall && (t < m_overallBestLap || !(m_overallBestLap > reTime()))) m_overallBestLap = t;
}

void reCarRaceStatus::SetCheckpointTime(int i, const reTime& t) {
  m_checkpointTimes[i] = t;
  m_checkpointLaps[i] = m_lapCount;
}

void reCarRaceStatus::ResetTimers() {
  m_bestLap = reTime();
  m_lastLap = reTime();
  m_raceTime = reTime();
  m_lapTimer = reTimer();
}

void reCarRaceStatus::ResetStatus() {
  ResetTimers();
  for (int i = 0; i < c_splits; ++i) {
    m_splitTimes[i] = reTime();
    m_bestLapSplitTimes[i] = reTime();
    m_checkpointTimes[i] = reTime();
    m_checkpointLaps[i] = 0;
  }
  // Both go back to the starting lap, not to 0, so m_startingLap must be set before the reset.
  m_lapProgress = m_startingLap;
  m_lapCount = m_startingLap;
  m_inPitLane = false;
  m_startsFromPitExit = false;
  m_finishedRace = false;
  m_lastLapLegal = false;
}

// ---------------------------------------------------------------- coCarRaceStatus

coCarRaceStatus::coCarRaceStatus() : m_archive(nullptr), m_archiveCapacity(0) {
  m_stopGos.reserve(4);
  m_disqualifications.reserve(1);
  DoResetStatus();
}

coCarRaceStatus::~coCarRaceStatus() { delete m_archive; }

void coCarRaceStatus::ResetStatus() {
  reCarRaceStatus::ResetStatus();
  DoResetStatus();
}

// Also runs from the constructor, where most plain members have no value yet, so a new one needs a
// line here or its own initialiser.
void coCarRaceStatus::DoResetStatus() {
  m_stopGos.clear();
  m_disqualifications.clear();
  m_blueFlagState = 0;
  m_blueFlagCar = nullptr;
  m_blueFlagTimer = reTimer();
  m_wrongWayTimer = reTimer();
  m_shortcutTimer = reTimer();
  m_retirementTimer = reTimer();
  RemoveAllIllegallyOvertakenCars();
  m_placeAtShortcutStart = -1;
  m_previousUpdateLapCount = 0;
  m_offTrackTime = 0.0f;
  m_shortcutPoints = 0.0f;
  m_totalShortcutPoints = 0.0f;
  m_shortcutState = 0;
  m_shortcutWarningShown = false;
  m_timePenalty = reTime();
  m_retirementLocation = 0.0f;
  m_retired = false;
  m_underInvestigationShown = false;
  m_yellowFlagShown = false;
}

void coCarRaceStatus::AddStopGo(coStopGoReason reason, int32_t deadlineLap) {
  if (int(m_stopGos.size()) < c_maxStopGos) m_stopGos.push_back(StopGo{reason, deadlineLap});
}

void coCarRaceStatus::RemoveStopGo() {
  // The oldest penalty goes first and the others move down one index, so index 0 is the next to
  // go.
  if (!m_stopGos.empty()) m_stopGos.erase(m_stopGos.begin());
}

void coCarRaceStatus::AddDisqualification(DisqualificationReason r) {
  if (m_disqualifications.empty()) m_disqualifications.push_back(r);
}

bool coCarRaceStatus::AddIllegallyOvertakenCar(reCar* car) {
  // Takes the first free slot; a fifth car while four are held is refused. Removal leaves a gap,
  // so readers must look at all four slots and not just the first m_overtakenCount.
  for (reCar*& slot : m_overtaken)
    if (!slot) {
      slot = car;
      ++m_overtakenCount;
      return true;
    }
  return false;
}

bool coCarRaceStatus::RemoveIllegallyOvertakenCar(reCar* car) {
  for (reCar*& slot : m_overtaken)
    if (car && slot == car) {
      slot = nullptr;
      --m_overtakenCount;
      return true;
    }
  return false;
}

void coCarRaceStatus::RemoveAllIllegallyOvertakenCars() {
  for (reCar*& slot : m_overtaken) slot = nullptr;
  m_overtakenCount = 0;
}

void coCarRaceStatus::CreateLapTimeArchive(int capacity) {
  delete m_archive;
  m_archive = new std::vector<SplitTimes>();
  m_archive->reserve(size_t(std::max(capacity, 0)));
  // Kept separately because reserve may allocate more than was asked for, and SetArchivedLapTime
  // needs the exact limit.
  m_archiveCapacity = std::max(capacity, 0);
}

void coCarRaceStatus::ClearArchivedLapTimes() {
  if (m_archive) m_archive->clear();
}

const coCarRaceStatus::SplitTimes* coCarRaceStatus::Archived(int lap) const {
  if (!m_archive || lap < 1 || lap > int(m_archive->size())) return nullptr;
  return &(*m_archive)[size_t(lap - 1)];
}

reTime coCarRaceStatus::GetArchivedLapTime(int lap) const {
  const SplitTimes* s = Archived(lap);
  return s ? reTime(s->lap) : reTime();
}

reTime coCarRaceStatus::GetArchivedSector1Time(int lap) const {
  const SplitTimes* s = Archived(lap);
  return s ? reTime(s->sector1) : reTime();
}

reTime coCarRaceStatus::GetArchivedSector2Time(int lap) const {
  const SplitTimes* s = Archived(lap);
  return s ? reTime(s->sector2) : reTime();
}

bool coCarRaceStatus::IsArchivedLapTimeLegal(int lap) const {
  const SplitTimes* s = Archived(lap);
  return s && s->legal;
}

void coCarRaceStatus::SetArchivedLapTime(int32_t lapCount, const reTime& sector1, const reTime& sector2,
                                         const reTime& lap, bool legal) {
  if (!m_archive) return;
  const int done = lapCount - 1;
  // With a capacity of 10, lap 8 is the last one stored: lapCount 10 gives done 9, which is
  // refused.
  if (done < 1 || done >= m_archiveCapacity - 1) return;
  // Makes the count equal the laps done, both ways: skipped laps become zero times marked not
  // legal, and entries after this lap are dropped. When lapCount reaches 4, lap 3 goes to index 2.
  m_archive->resize(size_t(done));
  (*m_archive)[size_t(done - 1)] =
      SplitTimes{sector1.ConvertToSeconds(), sector2.ConvertToSeconds(), lap.ConvertToSeconds(), legal};
}
