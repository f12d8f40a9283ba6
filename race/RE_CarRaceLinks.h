#pragma once
// The race's answers to its cars: sector, distance round the lap and shade
// from the track sectors; the lap count from the car's race status; the
// checkpoint zone from the checkpoint manager, when the track has lines.
// Installs itself for the cars while it lives.
#include "car/RE_Car.h"

class reTrackSectorManager;

class reRaceCarLinks : public reCarRaceLinks {
 public:
  explicit reRaceCarLinks(const reTrackSectorManager* sectors);
  ~reRaceCarLinks() override;
  int LocateCar(const mlVector3D& position, int hint, reCarTrackPlace* place) override;
  float GetTrackLength() override;
  // The race status's lap count; 1 for a car without one.
  int GetLapCount(const reCar& car) override;
  void CalculateZone(reCar& car) override;

 private:
  const reTrackSectorManager* m_sectors;
  reCarRaceLinks* m_previous;
};
