#pragma once
// The time trial's ghost: each lap of the player is recorded through the
// race's replay manager; the best valid lap is kept in the ghost's own
// replay and in the meta-game's ghost record, and shown on the next lap by
// a car that replays it and meets the scene only. There is one manager, and
// only in time-trial races; race control reaches it through its ghost hooks,
// which the manager installs while it lives.
#include <cstdint>
#include <string>

#include "game/RE_Time.h"

class gxCarModel;
class mgCarModelData;
class reCar;
class reReplayManager;

class coGhostCarManager {
 public:
  static const int c_maxGhosts = 2;
  static const int c_ghostReplaySize = 10208;
  // RegisterLap's flags.
  enum : int32_t {
    Lap_Activate = 1,
    Lap_NoCommit = 2,
    Lap_NoNewGhost = 4,
    Lap_NoRecording = 8,
  };

  // raceReplay: the race's own replay manager, which records the laps.
  coGhostCarManager(reReplayManager* raceReplay, bool checkReplaySync);
  ~coGhostCarManager();
  coGhostCarManager(const coGhostCarManager&) = delete;
  coGhostCarManager& operator=(const coGhostCarManager&) = delete;

  static coGhostCarManager* s_instance;

  void Add(reCar* car, mgCarModelData* carModelData, gxCarModel* model);
  // The shown ghost replaying the kept lap from its start; null (and nothing
  // changed) when no lap is kept.
  reCar* Activate();
  void Deactivate() { DeactivateGhost(0); }
  void DeactivateGhost(int slot);
  void DeactivateAll();
  void RegisterLap(reCar* car, int32_t flags);

  bool IsLapInvalid() const { return m_lapInvalid; }
  void SetLapInvalid(bool invalid) { m_lapInvalid = invalid; }
  int GetGhostCount() const { return m_ghostCount; }
  reCar* GetGhostCar(int slot) const { return m_slots[slot].car; }
  // The race plays it back after its own replay, every frame.
  reReplayManager* GetGhostReplay() const { return m_ghostReplay; }
  const reTime& GetGhostStartTime() const { return m_ghostStartTime; }

 private:
  struct Slot {
    reCar* car = nullptr;
    mgCarModelData* carModelData = nullptr;
    gxCarModel* model = nullptr;
  };
  void StoreGhostRecord(reCar* car);

  Slot m_slots[c_maxGhosts];
  int m_ghostCount = 0;
  reTime m_ghostStartTime;
  reReplayManager* m_ghostReplay;
  bool m_lapInvalid = false;
  reReplayManager* m_raceReplay;
  // The handling file of the car whose lap the ghost replay holds.
  std::string m_ghostHandling;
};
