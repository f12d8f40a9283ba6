#pragma once
// The time trial: one driver against the clock on an empty track, rolling
// from the track's custom places, with the best lap so far as a ghost car
// when one player drives. Its session is 20, the interlude after it 21.
#include <memory>

#include "game/race/CO_Race.h"
#include "race/flow/CO_GhostCars.h"
#include "race/flow/MG_SessionKinds.h"

class coTimetrialRace : public coRace {
 public:
  // Reads the entrants' custom places from the track's "timetrialStart.tep"
  // (none: they stay as they were); the session rolls either way.
  coTimetrialRace();
  ~coTimetrialRace() override;

  // The first begin hands the stored ghost lap to the player's and the
  // ghost's race status.
  void BeginSession() override;
  void EndSession() override;
  void StartReplayPlayback() override;
  // A new ghost that cannot be kept is no ghost.
  void InvalidateNewGhost();

  coGhostCarManager* GetGhostCarManager() const { return m_ghosts.get(); }
  bool IsFirstBegin() const { return m_firstBegin; }
  // The file the custom places are read from ("" without a track).
  static std::string CustomPlacesName();

  mgSessionTimetrial m_timetrial;
  mgSessionInterlude m_interlude;

 private:
  void HandOverGhost();

  std::unique_ptr<coGhostCarManager> m_ghosts;
  bool m_firstBegin = true;
};
