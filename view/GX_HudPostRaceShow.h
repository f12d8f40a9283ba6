#pragma once
// After the finish: the result (disqualified, retired, winner, or the place
// with its ordinal), the move to the finish or replay camera, and the
// post-race-show car event (30) once the show is over or skipped. It runs
// in Render, so it advances only while it is drawn.
#include "game/RE_Time.h"
#include "race/CO_CarEventManager.h"
#include "view/GX_HudComponent.h"

class gxHudComponent_PostRaceShow : public gxHeadsUpDisplayComponent, public coCarEventListener {
 public:
  static constexpr int c_postRaceShowEvent = 30;
  enum Phase : int { Phase_Result = 0, Phase_ResultHeld = 1, Phase_Waiting = 4, Phase_Over = 5 };

  gxHudComponent_PostRaceShow() : m_phase(Phase_Over) {}
  ~gxHudComponent_PostRaceShow() override {}
  void Initialise() override { m_timer.Stop(0.0f); }
  bool RenderInReplay() const override { return false; }
  void Execute(mgCarEventType, reCar*, void*) override {}
  int GetPhase() const { return m_phase; }

 protected:
  reTimer m_timer;
  int m_phase;
};

class gxHudComponent_PostRaceShow_GrandPrixRace : public gxHudComponent_PostRaceShow {
 public:
  void Initialise() override;
  void Render() override;
};
