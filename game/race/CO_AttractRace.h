#pragma once
// The self-running demonstration race: a simulated qualifying, then the
// attract session; Register is called once the race is built.
#include "game/race/CO_Race.h"
#include "race/flow/MG_SessionAttract.h"
#include "race/flow/MG_SessionKinds.h"

class coAttractRace : public coRace {
 public:
  // Qualifying under 10, the attract session under 20.
  void Register();
  // The race's shutdown, then the meta-game moves to the next meta race so
  // successive demonstrations cycle through them.
  void Shutdown() override;

  mgSessionQualifying m_qualifying;
  mgSessionAttract m_attract;

 protected:
  // The race object's own part (tests replace it to watch the order).
  virtual void RaceShutdown() { coRace::Shutdown(); }
};
