#pragma once
// The race's answers to its cars: sector, distance round the lap and shade
// from the track sectors. Checkpoint zones and lap counts come with the
// checkpoint system; until then every car is on lap 1 and zones are left
// alone. Installs itself for the cars while it lives.
#include "car/RE_Car.h"

class reTrackSectorManager;

class reRaceCarLinks : public reCarRaceLinks {
 public:
  explicit reRaceCarLinks(const reTrackSectorManager* sectors);
  ~reRaceCarLinks() override;
  int LocateCar(const mlVector3D& position, int hint, reCarTrackPlace* place) override;
  float GetTrackLength() override;
  int GetLapCount(const reCar& car) override;
  void CalculateZone(reCar& car) override;

 private:
  const reTrackSectorManager* m_sectors;
  reCarRaceLinks* m_previous;
};
