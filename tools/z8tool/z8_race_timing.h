#pragma once
// The race harness's timing: the track's checkpoint lines with the race and
// pit observers, a race status, zone and standings place for every car, the
// session-state and challenge managers and the car events, stepped in the
// race's order before the cars move each frame. It prints what a race shows
// of its timing: laps, splits, car events, finishes and the final standings.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class coStateManager;
class mgRaceStandings;
class reCar;
class reEntrant;

struct z8RaceTimingLog {
  bool cars = true;     // the per-frame car lines (printed by the harness)
  bool timing = true;   // laps, splits, finishes, standings
  bool events = true;   // every even car event and the session states
  // "cars,timing,events" in any order and number; false for another word.
  bool Parse(const std::string& kinds);
};

class z8RaceTiming {
 public:
  z8RaceTiming();
  ~z8RaceTiming();
  z8RaceTiming(const z8RaceTiming&) = delete;
  z8RaceTiming& operator=(const z8RaceTiming&) = delete;

  // The race session of a lap limit over the field (cars[i] driven by
  // entrants[i]); the checkpoints from the track folder in the form the
  // configuration asks for. False, having said why, when the track has no
  // checkpoints.
  bool Start(const std::string& folder, const std::string& model, const std::vector<reCar*>& cars,
             const std::vector<reEntrant*>& entrants, int laps, bool rollingStart, const z8RaceTimingLog& log);
  // Before Start: the race made the cars and registered them (their race
  // statuses, its standings, the car events, which must be the timing's);
  // the timing keeps no statuses or standings of its own.
  bool UseRaceRegistration(mgRaceStandings* standings);
  // The frame's timing before the cars move: clock, crossings, standings,
  // state managers, car events.
  void BeforeCars(long frame, float frameTime);
  bool AllFinished() const;
  // The race's scripts, run after the state managers and before the car
  // events' update; with them the race's own listeners finish the cars.
  void SetRaceScripts(std::function<void(long)> scripts);
  // Asked after the clock's tick; true: time is accelerated and the step
  // stood for the frame's crossings, standings, managers and scripts.
  void SetAcceleratedStep(std::function<bool(long)> step);
  // The session-state manager; driven by sessions, the timing no longer
  // turns it green on the first frame.
  coStateManager* GetSessionStates();
  void SetSessionsDriveStates(bool on);
  // Its log listener back on the car events after their lists were emptied.
  void SubscribeLog();
  // The final standings table.
  void PrintStandings() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};
