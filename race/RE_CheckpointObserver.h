#pragma once
// The two checkpoint observers and the car's race status they write. The
// race observer (slot 0) reads its 3-bit value of a line as a split number
// (0 the start/finish line, then 1 and 2 round the lap): it counts laps,
// takes split and lap times, judges a lap's legality and ends a car's race.
// The pit observer (slot 1) reads 0 as the pit entry, anything else as the
// exit, and hands the car to the pit machinery. What they need of sessions,
// rules, AI, pits, HUD, screens and ghosts comes through coRaceControlHooks.
//
// Times of a crossing are read where it happened: the checkpoint test runs
// after the clock moved on to the coming step, and the step fraction is the
// share of the step just run that lies after the crossing, so the clock is
// read that share of a tick before the coming step starts.
#include <cstdint>

#include "car/RE_Car.h"
#include "game/RE_Time.h"
#include "race/RE_CheckpointManager.h"

class reCar;

class reCarRaceStatus {
 public:
  static constexpr int c_splits = 8;
  reCarRaceStatus();
  virtual ~reCarRaceStatus() {}
  virtual void ResetStatus();

  void SetBestLapTime(const reTime& t, bool overall);
  void SetLapProgress(int32_t lap) { m_lapProgress = lap; }
  void SetFinishedRace() { m_finishedRace = true; }
  void SetCheckpointTime(int i, const reTime& t);
  const reTime& GetCheckpointTime(int i) const { return m_checkpointTimes[i]; }
  void ResetTimers();

  int32_t m_lapProgress;
  bool m_inPitLane;
  bool m_startsFromPitExit;
  bool m_finishedRace;
  int32_t m_checkpointLaps[c_splits];
  int32_t m_startingLap;
  int32_t m_lapCount;
  reTimer m_lapTimer;
  reTime m_bestLap;
  reTime m_overallBestLap;
  reTime m_raceTime;
  reTime m_lastLap;
  bool m_lastLapLegal;
  reTime m_splitTimes[c_splits];
  reTime m_bestLapSplitTimes[c_splits];
  reTime m_checkpointTimes[c_splits];
  // Where the car is among the checkpoint lines (the car layer cannot
  // name it, so the race status carries it for the car).
  reCheckpointStatus m_checkpointStatus;
};

// The race status attached to a car (always a coCarRaceStatus, attached
// by coAttachCarRaceStatus), null when it has none.
inline reCarRaceStatus* reGetCarRaceStatus(const reCar* car) {
  return car ? static_cast<reCarRaceStatus*>(car->m_raceStatus) : nullptr;
}

// The clock fraction a crossing at step fraction u is read at.
inline float reCrossingClockFraction(float u) { return -u; }

class coCPRaceObserver : public reCheckpointObserver {
 public:
  explicit coCPRaceObserver(reCheckpointManager* manager);
  void CheckpointCrossed(reCheckpoint* c, reCar* car, float lineFraction, float stepFraction) override;
  void Reset() override { m_raceFinished = false; }

  void UpdateCarLap(bool first, float stepFraction, reCar* car, bool backwards);
  void UpdateSplitTime(reCarRaceStatus* status, int split, float stepFraction, reCar* car);
  void UpdateCarSplitInTimeTrial(reCarRaceStatus* status, int split, float stepFraction);
  // Whether the car moved forwards round the lap in its last step.
  static bool MovingForwards(const reCar* car);

  reTimer m_raceClock;
  bool m_rollingStart;
  reCheckpoint* m_lastLine;
  bool m_raceFinished;
};

class coCPPitObserver : public reCheckpointObserver {
 public:
  explicit coCPPitObserver(reCheckpointManager* manager);
  void CheckpointCrossed(reCheckpoint* c, reCar* car, float lineFraction, float stepFraction) override;
  // A car at rest in its pit bay that race control never saw enter the pit
  // lane (it passed beyond the entry line's end, or spun across it): the
  // entry crossing is delivered now, so the crew comes and the car is
  // released, and the exit line is looked for next. A car already in the
  // pit lane, or a course without an entry line, changes nothing.
  void CarReachedPitBay(reCar* car);
};

