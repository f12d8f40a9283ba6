#pragma once
// The race objects of a Grand-Prix weekend and of a quick race: they own
// their sessions and register them under the fixed session ids; the rest is
// the race's. Register is called once the race is built (the harness and the
// meta-game's race maker), so a derived race's own session table sees it.
#include <cstdint>

#include "game/race/CO_Race.h"
#include "race/flow/MG_SessionKinds.h"

class coRaceWeekend : public coRace {
 public:
  coRaceWeekend();
  // The sessions under 1, 2, 9, 10, 11, 12, 13, (14,) 20, 21, in that order,
  // and the session-name report on states 2 and 1 for the race's life.
  void Register();
  // The race's shutdown, then the meta-game moves on to the next meta race
  // once the race session was started (else it stays on this one).
  void Shutdown() override;

  mgSessionPractice m_practice;
  mgSessionQualifying m_qualifying;
  mgSessionWarmup m_warmup;
  mgSessionParadeLap m_paradeLap;
  mgSessionRace m_race;
  mgSessionInterlude m_interlude;
  coSessionStateListenerReportSessionType m_reportSessionType;

 protected:
  // The race's own shutdown.
  virtual void RaceShutdown() { coRace::Shutdown(); }
};

class coQuickRace : public coRace {
 public:
  // The sessions under 10, 20 and 21.
  void Register();

  mgSessionUseRealGrid m_grid;
  mgSessionQuick m_race;
  mgSessionInterlude m_interlude;
};
