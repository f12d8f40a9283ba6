#pragma once
// Cars driven by a script on a circuit, as the race runs them: the race's
// collision managers on the circuit's scene, its track sectors, the
// car-physics manager with its race cars behind the start line, and per
// frame the wetness, the cars' step, the collision step and the
// post-collision update. Each car's script becomes a packed input word a
// frame, fed to the car's ghost controller as a replay feeds one (so the
// pedals have the word's 16 levels). Used by z8tool car-drive and car-pad
// and by the car benchmark.
//
// Script: one "FRAME WORD [VALUE]" a line, "#" comments; from that frame on
//   throttle V, brake V     analogue pedals 0..1
//   steer V                 analogue steering -1 (left) .. 1 (right)
//   button accel|brake|left|right 0|1
//                           digital buttons
//   gear up|down            one manual gear change (automatic gears off)
//   hold KMH                pedals hold this speed (negative: off)
//   circle R                steering holds a left-hand circle of R metres
//                           (0: off)
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsInput.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "tools/circuit/CI_Circuit.h"

class cdPathFollower;
class phCollisionManager;
class reCarControllerManager;
class reCarPhysicsManager;
class reGhostCarController;
class reRaceCarLinks;
class reTrackSectorManager;

struct cdScriptEvent {
  int frame = 0;
  std::string word;
  std::string argument;
  float value = 0.0f;
};

// A circuit named on the command line: a description's path, else a
// description of that name or of that track name (its "name" line) in
// data/src/circuits under the current folder. False with a message.
bool cdFindCircuit(const std::string& name, std::string* path, std::string* error);

// False with a message naming the line when the text is not a script.
bool cdParseScript(const std::string& text, std::vector<cdScriptEvent>* events, std::string* error);

// One car of the drive world and its script's controls.
class cdDriveCar {
 public:
  cdDriveCar();
  void Apply(const cdScriptEvent& e);
  // This frame's word from the controls and the car's state (the hold, the
  // circle and the follower close their loops on it).
  uint32_t Word();

  reCarPhysics& Physics() const { return *m_car->GetPhysics(); }
  const reCarStaticData& Data() const { return *m_car->GetStaticData(); }
  const mlVector3D& Position() const { return m_car->GetPosition(); }
  // Distance round the lap from the start line, by the track's sectors.
  float TrackDistance() const { return m_car->m_trackDistance; }

  reCar* m_car;
  reGhostCarController* m_controller;
  reCarPhysicsWorkshop m_workshop;
  // The script's controls.
  float m_throttle, m_brake, m_steer;
  bool m_buttons[4];  // accel, brake, left, right
  int m_gearRequest;  // +1 up, -1 down, 0 none
  float m_holdKmh;
  float m_circleRadius;
  // Drives the car along a line when set (not owned).
  cdPathFollower* m_follower;
};

struct cdDriveOptions {
  std::string circuitPath;
  std::string handling = "z8int";
  std::string model = "T00";
  // The car model geometry's record (the installed lookup's name).
  std::string geometryModel = "TestCar";
  int preset = 1;
  bool ai = false;
  int cars = 1;
  float gap = 8.0f;
  bool ntsc = false;
};

// Expects the physics preload done (database, workshop limits, track
// surfaces) and a car model geometry lookup installed.
class cdDriveWorld {
 public:
  cdDriveWorld();
  ~cdDriveWorld();

  bool Start(const cdDriveOptions& options, std::string* error);
  void Frame(float weather = 0.0f);
  int CarCount() const { return m_carCount; }
  cdDriveCar& Car(int i) { return m_cars[size_t(i)]; }
  float FrameTime() const { return m_frameTime; }
  const ciCircuit& Circuit() const { return m_circuit; }
  // Runs the collision step or not (the benchmark measures both).
  void SetCollisionStep(bool on) { m_collisionStep = on; }

  // "F C kmh=... gear=... rpm=... pos=x,y,z tow=... state=CRC" of a car.
  std::string LogLine(int frame, int car);
  // The frame, each car's input filter and its full state.
  std::string SaveState(int frame);
  bool LoadState(const std::string& bytes, int* frame);

  // Lateral distance of p from the centre line (left positive).
  float CentreOffset(const mlVector3D& p) const;
  // Distance round the centre line of the sample nearest to p.
  float TrackDistance(const mlVector3D& p, int* hint) const;

 private:
  void Place(int car, float distance);

  ciCircuit m_circuit;
  std::vector<ciSample> m_samples;
  phCollisionManager* m_collision;
  reTrackSectorManager* m_sectors;
  reRaceCarLinks* m_links;
  reCarPhysicsManager* m_manager;
  reCarControllerManager* m_controllers;
  std::unique_ptr<cdDriveCar[]> m_cars;  // each car's set-up stays where its car points
  int m_carCount;
  float m_frameTime;
  bool m_collisionStep;
};
