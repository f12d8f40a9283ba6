#pragma once
// The race harness's AI: the track's AI data and partitions loaded as the
// race executor loads them, one driver per AI car made as the race makes it,
// the drivers stepped where the race steps them, and per lap a line per AI
// car (time, frames off the road, largest body slip, contacts), a line per
// place gained on track, per state change, per pit stop, per car put in
// its garage and per car retired.
#include <memory>
#include <string>
#include <vector>

class mgEntrant;
class reAiCarController;
class reCar;
class reCarPositioner;
class reTrackSectorManager;

class z8RaceAi {
 public:
  z8RaceAi();
  ~z8RaceAi();
  // The track's AI data, partitions, global tuning and traits; false (with a
  // message) when the disc lacks them.
  bool Startup(const std::string& track, const std::string& folder, reTrackSectorManager* sectors);
  // An AI driver for car i of the field.
  void AddCar(int i, reCar* car, mgEntrant& entrant, reAiCarController* controller);
  // After every car is on the grid: reset for a race, re-locate every
  // driver on the race line, green.
  void Go();
  // A session placed the cars on the grid (--race): every AI driver starts
  // the race afresh and waits there until the session's green tells them
  // to go; the harness's own 6 s hold no longer releases them.
  void SessionPlaced();
  // Once a frame after the post-collision car update.
  void Frame(long frame);
  // Every AI car has done the laps or retired (or the frame cap has been
  // reached).
  bool Done(long frame) const;
  void SetLaps(int laps) { m_laps = laps; }
  void SetLogCar(int car) { m_logCar = car; }
  // Before Startup: the cars leave from the parade places, drive to their
  // grid places and wait there (a line "grid C D" each); the run ends once
  // all wait.
  void SetParadeStart(bool on);
  // The in-race fuel, tyre-wear and damage options (0 off, 1 on).
  void SetOptions(int fuel, int tyreWear, int damage);
  // At the frame, turns the car against the race line ("spin") or nose to
  // the nearest barrier ("wall"), at rest; false for another kind.
  bool SetEvent(const std::string& kind, int car, long frame);
  // The closing lines: laps done and best lap per car.
  void Finish(long frame);
  // The track's pit places (after Startup).
  const reCarPositioner& GetPitPlaces() const;
  // Off while the race's pit crew releases the cars; on, a car standing in
  // its bay is let go after 6 s.
  static bool s_pitCrewStandIn;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
  int m_laps;
  int m_logCar;
};
