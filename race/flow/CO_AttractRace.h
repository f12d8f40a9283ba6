#pragma once
// The self-running demonstration race: a simulated qualifying, then the
// attract session. Until the race object exists it derives from race
// control's race interface, as the weekend does.
#include "race/CO_RaceHooks.h"
#include "race/flow/MG_SessionAttract.h"
#include "race/flow/MG_SessionKinds.h"

class coAttractRace : public coRaceHooks {
 public:
  // Qualifying under 10, the attract session under 20.
  void Register();
  // The race's shutdown, then the meta-game moves to the next meta race so
  // successive demonstrations cycle through them.
  void Shutdown() override;

  mgSessionQualifying m_qualifying;
  mgSessionAttract m_attract;

 protected:
  virtual void RaceShutdown() = 0;
};
