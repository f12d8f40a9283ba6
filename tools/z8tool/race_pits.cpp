/*
 * Runs the pit manager for the harness's race and prints the stops as text lines. z8RacePitsStart
 * installs the hooks, hands the entrants their cars and starts the manager. Each frame then acts
 * for the player before the manager's update, reads the gauge after it, and compares every car
 * slot with what was last seen, so a line appears only on a change. z8RacePitsCallPlayer is
 * optional and arms the player's stop. z8RacePitsStop gives the globals back and frees everything.
 */
#include "tools/z8tool/z8_race_pits.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "ai/RE_AiStateSpace.h"
#include "ai/RE_CarPositioner.h"
#include "car/RE_Car.h"
#include "car/RE_CarController.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_ReplayManager.h"
#include "race/flow/CO_GolfSwingController.h"
#include "racerender/RE_DisplayListManager.h"
#include "view/game/GX_View.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "race/flow/CO_PitHooks.h"
#include "race/flow/CO_PitManager.h"
#include "race/flow/CO_PitTeamCoordinator.h"
#include "tools/z8tool/z8_race_ai.h"
#include "tools/z8tool/z8_race_replay.h"

namespace {

class RacePitHooks : public coPitHooks {
 public:
  reCarPositioner* GetPitPositioner() override { return places; }
  bool IsReplayRecording() override { return z8RaceReplayIsRecording(); }
  bool IsReplayPlaying() override { return z8RaceReplayIsPlaying(); }
  reCarPositioner* places = nullptr;
};

// What was last printed of one car slot of one box.
struct SlotSeen {
  // The printing treats 1 and above as in the pits, 3 as the crew at work, 4 as done, and a return
  // to 0 as out.
  int phase = 0;
  bool jacked = false;
  // For each crew actor, the index of the first script event not yet looked at.
  int next[PitActor_Count] = {};
};

// The pad the harness presses for the gauge game: nothing but its word.
class GaugePad : public reCarController {
 public:
  void Update() override {}
  void PutLinkControllerMessage(unsigned char) override {}
  void OnLinkControllerMessage() override {}
  void UseLatestControllerInputs() override {}
  // Inputs are reset first, so the acceleration button is all the gauge ever sees, and
  // Press(false) is a full release.
  void Press(bool down) {
    ResetControllerInputs();
    SetAccelerationDigital(down);
  }
};

// The player's stop: called in on a lap, the pit menu left at once, the
// gauge played or left to time out.
struct PlayerStop {
  // 0 means no stop was asked for; z8RacePitsCallPlayer raises it to at least 1.
  int lap = 0;
  float fuel = 0.0f;
  float target = -1.0f;  // below 0: the gauge is not played
  bool called = false;
  bool menuLeft = false;
  bool reported = false;
  int lastState = -1;
  float lastPressure = 1.0f;
  // How much the pressure fell over the last frame, from which the next frame's fall is predicted.
  float lastDrop = 0.0f;
  reCar* car = nullptr;
  coPitTeamCoordinator* box = nullptr;
  GaugePad pad;
  // Without pictures the harness has no views: the gauge gets an undrawn one.
  reDisplayListManager lists{0, false};
  std::unique_ptr<gxView> ownView;
  // Declared after the pad and ownView, so it is destroyed before the controller and view it was
  // given.
  std::unique_ptr<coGolfSwingController> gauge;
};

const char* GaugeStateName(int s) {
  switch (s) {
    case coGolfSwingController::State_Start: return "start";
    case coGolfSwingController::State_WaitForRelease: return "wait-release";
    case coGolfSwingController::State_Countdown: return "countdown";
    case coGolfSwingController::State_Charging: return "charging";
    case coGolfSwingController::State_GaugeStarts: return "gauge-starts";
    case coGolfSwingController::State_GaugeFalls: return "gauge-falls";
    case coGolfSwingController::State_Result: return "result";
    case coGolfSwingController::State_Over: return "over";
    default: return "?";
  }
}

}  // namespace

struct z8RacePits {
  PlayerStop player;
  RacePitHooks hooks;
  coPitHooks* savedHooks = nullptr;
  reCarPositioner places;
  coPitManager manager;
  std::vector<reCar*> field;
  SlotSeen seen[coPitManager::c_teams][2];
  // Gives the car's number in the printed lines, or -1 for a car outside the field.
  int IndexOf(const reCar* car) const {
    for (size_t i = 0; i < field.size(); ++i)
      if (field[i] == car) return int(i);
    return -1;
  }
};

z8RacePits* z8RacePitsStart(const z8RaceAi& ai, const std::vector<reCar*>& field) {
  z8RacePits* p = new z8RacePits();
  p->places = ai.GetPitPlaces();
  // The hooks point at the member held here, which lives as long as they are installed.
  p->hooks.places = &p->places;
  // Read before installing ours, so the stop can put the earlier hooks back.
  p->savedHooks = coPitHooks::Get();
  coPitHooks::Install(&p->hooks);
  p->field = field;
  // The race's entrants hold their cars, as the race sets them up.
  mgMetaGame* game = mgMetaGame::s_instance;
  // Entrants and cars are paired by index, so the field must be in entrant order. The shorter list
  // ends the loop: with 4 cars only the first 4 entrants get one.
  for (int i = 0; game && i < game->GetEntrantCount() && i < int(field.size()); ++i)
    if (mgEntrant* e = game->GetEntrant(i)) e->SetCar(field[size_t(i)]);
  p->manager.Startup();
  p->manager.InitialiseCarPointers();
  coInstallPitManagerHooks(true);
  z8RaceAi::s_pitCrewStandIn = false;
  return p;
}

// Lap 0 is raised to 1 and negative fuel to 0. A negative gauge value is kept, and means the gauge
// is left to time out.
void z8RacePitsCallPlayer(z8RacePits* p, int lap, float fuel, float gauge) {
  if (!p) return;
  p->player.lap = std::max(1, lap);
  p->player.fuel = std::max(0.0f, fuel);
  p->player.target = gauge;
}

namespace {

// Before the pit manager's update: the call-in, the pit menu and the
// harness's thumb on the gauge.
void PlayerBeforeUpdate(z8RacePits* p, long f, float dt) {
  PlayerStop& ps = p->player;
  if (ps.lap < 1) return;
  // The race's entrants answer once the race runs.
  for (size_t i = 0; !ps.car && i < p->field.size(); ++i) {
    // Asked again on each frame until a player is found; the first one in field order is taken.
    const reEntrant* e = coRaceControlHooks::GetEntrant(p->field[i]);
    if (e && e->GetType() == reEntrant::Type_Player) ps.car = p->field[i];
  }
  if (ps.car && !ps.box) ps.box = p->manager.GetCoordinatorOfCar(ps.car);
  if (!ps.car || !ps.box) return;
  // The distance is measured in laps from 0, so a call for lap 3 goes out once it reaches 2.0.
  if (!ps.called && ps.car->m_lapDistance >= float(ps.lap - 1)) {
    coPitHooks* hooks = coPitHooks::Get();
    // Without a state space the call is not marked as made and is tried again on the next frame.
    if (reAiStateSpace* space = hooks ? hooks->GetAiStateSpace(ps.car) : nullptr) {
      space->DoPitting();
      ps.called = true;
      std::printf("pit %ld %d call lap=%d\n", f, p->IndexOf(ps.car), ps.lap);
    }
  }
  const coPitTeamCoordinator::CarState* s = nullptr;
  for (int k = 0; k < 2; ++k)
    if (ps.box->GetCarState(k).m_car == ps.car) s = &ps.box->GetCarState(k);
  if (!s) return;
  // menuLeft lets this run for one frame only, so the fuel is not added twice.
  if (s->m_phase == 1 && s->m_subPhase >= 1 && !ps.menuLeft) {
    // The pit screen's choices, taken at once: fuel and a fresh set. A
    // replay brings back the recorded set-up and leaves the menu itself.
    reCarPhysicsWorkshop* w = ps.car->GetPhysics()->m_workshop;
    if (w && !z8RaceReplayIsPlaying()) {
      // Added to what is already set: 20 with a call for 30 becomes 50.
      w->m_fuel.SetValue(w->m_fuel.value + ps.fuel);
      w->m_newTyres = true;
      ps.car->m_setupChanged = true;
    }
    gxView* view = gxViewState::s_viewForIndex ? gxViewState::s_viewForIndex(0) : nullptr;
    if (!view) {
      ps.ownView.reset(new gxView(nullptr, ps.lists));
      view = ps.ownView.get();
    }
    // The gauge of the player's view, read from the harness's pad.
    ps.gauge.reset(new coGolfSwingController(view, 0));
    ps.gauge->SetController(&ps.pad);
    ps.box->SetGolfSwingController(ps.car, ps.gauge.get());
    if (!z8RaceReplayIsPlaying()) g_pitMenuExited_Player1 = true;
    ps.menuLeft = true;
  }
  // With no target the pad is never pressed.
  if (!ps.gauge || ps.target < 0.0f) return;
  const int st = ps.gauge->GetState();
  bool down = false;
  if (st == coGolfSwingController::State_Countdown || st == coGolfSwingController::State_Charging) {
    // Held through the countdown and the charging, and let go once the power reaches 1.
    down = st == coGolfSwingController::State_Countdown || ps.gauge->GetPower() < 1.0f;
  } else if (st == coGolfSwingController::State_GaugeFalls) {
    // The next frame's pressure: it falls faster every frame.
    const float power = std::min(0.98f, std::max(0.0f, ps.gauge->GetPower()));
    // The fall grows by dt * (power + 0.02)^2 * 0.25 each frame. At power 0.98 and dt 0.02 that is
    // 0.005, so a pressure of 0.50 after a drop of 0.02 is expected at 0.475.
    const float next = ps.gauge->GetPressure() - (ps.lastDrop + dt * (power + 0.02f) * (power + 0.02f) * 0.25f);
    // Judged on the predicted pressure, not the present one: with a target of 0.48 the example
    // above presses now.
    down = ps.lastState == coGolfSwingController::State_GaugeFalls && next <= ps.target;
  }
  ps.pad.Press(down);
  (void)f;
}

void PlayerAfterUpdate(z8RacePits* p, long f) {
  PlayerStop& ps = p->player;
  if (!ps.gauge) return;
  const int st = ps.gauge->GetState();
  if (st == coGolfSwingController::State_GaugeFalls) {
    // The first falling frame has no earlier pressure to compare with, so its drop is 0.
    ps.lastDrop = ps.lastState == coGolfSwingController::State_GaugeFalls ? ps.lastPressure - ps.gauge->GetPressure()
                                                                          : 0.0f;
    ps.lastPressure = ps.gauge->GetPressure();
  }
  if (st != ps.lastState) std::printf("gauge %ld 0 %s\n", f, GaugeStateName(st));
  // Printed once, in whichever of the two states is seen first.
  if ((st == coGolfSwingController::State_Result || st == coGolfSwingController::State_Over) && !ps.reported) {
    std::printf("gauge %ld 0 diff=%.2f\n", f, double(ps.gauge->GetPitTimeDifference()));
    ps.reported = true;
  }
  // Stored last, because the tests above need the previous frame's state.
  ps.lastState = st;
}

}  // namespace

void z8RacePitsFrame(z8RacePits* p, long f, float dt) {
  if (!p) return;
  PlayerBeforeUpdate(p, f, dt);
  p->manager.Update(dt);
  PlayerAfterUpdate(p, f);
  for (int t = 0; t < coPitManager::c_teams; ++t) {
    coPitTeamCoordinator* box = p->manager.GetPitTeam(t);
    for (int k = 0; k < 2; ++k) {
      const coPitTeamCoordinator::CarState& s = box->GetCarState(k);
      SlotSeen& seen = p->seen[t][k];
      const int c = p->IndexOf(s.m_car);
      // An empty slot, or a car outside the field, prints nothing and keeps its old record.
      if (!s.m_car || c < 0) continue;
      if (s.m_phase >= 1 && seen.phase == 0) std::printf("pit %ld %d in %d\n", f, c, int(s.m_mode));
      // Testing for a crossing of 3 still catches a phase that was passed between two frames. The
      // event counters restart here for the new stop.
      if (s.m_phase >= 3 && seen.phase < 3 && (s.m_mode == 1 || s.m_mode == 2)) {
        std::printf("pit %ld %d plan fuel=%.2f tyres=%d%d%d%d wings=%d%d stop=%.2f\n", f, c,
                    double(s.GetFuelingTime()), s.GetPitTyreOption(0), s.GetPitTyreOption(1), s.GetPitTyreOption(2),
                    s.GetPitTyreOption(3), int(s.GetPitWingOption(0)), int(s.GetPitWingOption(1)),
                    double(box->GetStopDuration()));
        for (int& n : seen.next) n = 0;
      }
      if (s.m_phase == 3) {
        coTelekineticPitTeam& crew = box->GetInvisibleCrew();
        const bool jacked = crew.GetJackLevel() > 0.0f;
        if (jacked != seen.jacked) std::printf("pit %ld %d jacks %s\n", f, c, jacked ? "up" : "down");
        seen.jacked = jacked;
        for (int a = 0; a < PitActor_Count; ++a) {
          // Catches up on all events since the last frame, so several in one frame are each looked
          // at. States without a name in the list print nothing.
          for (; seen.next[a] < crew.GetNextEvent(a); ++seen.next[a]) {
            const int state = crew.GetScript().GetEvent(a, seen.next[a]).m_state;
            const char* sound = state == FTeam_InsertHose      ? "fuel-on"
                                : state == FTeam_FillingLow    ? "pump"
                                : state == FTeam_RemoveHose    ? "fuel-off"
                                : state == TTeam_C_ChangingTyre || state == TTeam_R_RepairingTyre ? "wheel-gun"
                                                                                                  : nullptr;
            if (sound) std::printf("pit %ld %d crew %s\n", f, c, sound);
          }
        }
      }
      if (s.m_phase == 4 && seen.phase != 4) {
        // Crew events are followed in phase 3 only, so jacks still recorded as up get their "down"
        // line here.
        if (seen.jacked) std::printf("pit %ld %d jacks down\n", f, c);
        seen.jacked = false;
        // Waiting counts towards the time: 8.0 elapsed and 2.5 waiting print 10.50.
        std::printf("pit %ld %d done t=%.2f\n", f, c, double(box->GetElapsedTime() + s.m_waitingTime));
      }
      if (s.m_phase == 0 && seen.phase != 0) std::printf("pit %ld %d out\n", f, c);
      // Updated after all the tests, which compare with the phase of the frame before.
      seen.phase = s.m_phase;
    }
  }
}

void z8RacePitsStop(z8RacePits* p) {
  if (!p) return;
  coInstallPitManagerHooks(false);
  z8RaceAi::s_pitCrewStandIn = true;
  // The gauge belongs to p, so the box must let go of it before the delete below.
  if (p->player.box && p->player.car) p->player.box->SetGolfSwingController(p->player.car, nullptr);
  // A global flag; left set, it would still read as a menu already left in the next race.
  g_pitMenuExited_Player1 = false;
  // Reset and shut down while our hooks are still installed; the earlier ones return afterwards.
  p->manager.Reset();
  p->manager.Shutdown();
  coPitHooks::Install(p->savedHooks);
  delete p;
}
