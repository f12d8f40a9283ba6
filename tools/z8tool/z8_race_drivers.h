#pragma once
// The race harness's car models and drivers, as the game shell will set
// them up: the car-model archive (one model per file name, handed out
// reset), the animation manager with the driver figure and its clone data
// loaded from the disc ("Teams/Driver/"), each car's driver dressed in its
// team's clone map, and the animation stepped once a simulation step.
// Needs the data archive in use and the scene and texture libraries up.
#include "foundation/ZOR_String.h"

class gxAnimationManager;
class gxCarModel;
class gxCarModelArchive;

class z8RaceDrivers {
 public:
  z8RaceDrivers() = default;
  ~z8RaceDrivers() { Shutdown(); }

  // The archive and the manager; false (said on stderr) when the disc has
  // no driver: the cars then race without one.
  bool Startup();
  // The team's car model from the archive (reset), its driver, when it has
  // one, recoloured as driver (0 or 1) of team.
  gxCarModel* GetCarModel(const zorString& fileName, const zorString& directory, int team, int driver);
  // Once a simulation step, not paused.
  void Step(float seconds);
  // The car models first (their drivers play the figure's animations), then
  // the figure.
  void Shutdown();

  gxCarModelArchive* GetArchive() const { return m_archive; }
  gxAnimationManager* GetAnimationManager() const { return m_animation; }

 private:
  z8RaceDrivers(const z8RaceDrivers&) = delete;
  z8RaceDrivers& operator=(const z8RaceDrivers&) = delete;

  gxCarModelArchive* m_archive = nullptr;
  gxAnimationManager* m_animation = nullptr;
};
