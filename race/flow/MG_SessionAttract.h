#pragma once
// The attract race's session: an AI-only race from the grid, watched by
// the director's cut, ended by the game once two minutes have run.
#include <cstdint>

#include "race/flow/MG_Session.h"

class mgSessionAttract : public mgSessionStartingOnGrid {
 public:
  bool IsTimed() const override { return true; }
  reTime GetTimeLimit() const override { return reTime(0, 2, 0, 0); }
  const char* GetName() const override { return "SessionAttract"; }
  int32_t GetDay() const override { return 0; }
  int32_t GetWhen() const override { return When_Race; }

  coRaceScript_FinishAttractRace m_finishAttract;
  coRaceScriptFinishRace m_ownFinish;
  coSessionStateListener_DirectorsCut m_directorsCut;

 protected:
  // The two scripts, the director's cut on every green update, the time
  // warp on green, and the grid from qualifying simulated if nobody ran it.
  void DoStart() override;
  // The core's views, then view 0 watches the car starting mid-grid
  // (place n / 2, else the entrant of that index) with the replay camera.
  void DoViewUpdate() override;
  void DoStop() override;
};
