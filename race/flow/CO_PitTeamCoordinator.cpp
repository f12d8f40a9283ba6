/*
 * Takes the two cars of one box through their stops, each as a small phase machine stepped by
 * Update. CarEntersPit sets phase 1; a race stop then waits for the car to stand and its menu to
 * close, PlanService turns the difference between the before and after readings into a script,
 * phase 3 plays it, and phase 4 waits for CarExitsPit. Practice and qualifying returns take a
 * shorter path without a script. The clocks, stop duration, visual crew and gauge-game flag belong
 * to the box, not to a car.
 */
#include "race/flow/CO_PitTeamCoordinator.h"

#include <algorithm>
#include <cmath>

#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "ai/RE_AiStateSpace.h"
#include "car/PH_CarDamageConstruct.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarWheel.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Team.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CheckpointObserver.h"
#include "race/RE_Entrant.h"
#include "race/flow/CO_GolfSwingController.h"
#include "race/flow/CO_PitHooks.h"
#include "race/flow/CO_PitManager.h"
#include "race/flow/GX_AnimationPitTeam.h"
#include "race/flow/GX_PitHUD.h"
#include "racerender/GX_CarModel.h"
#include "sound/SO_PitSoundManager.h"
#include "view/game/GX_PitCameraGroup.h"

reAiStateSpace* coPitHooks::GetAiStateSpace(const reCar* car) {
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  reAiDriver* d = m ? m->GetDriverOfCar(car) : nullptr;
  return d ? d->GetStateSpace() : nullptr;
}


namespace {

reAiStateSpace* StateSpace(const reCar* car) {
  coPitHooks defaults;
  coPitHooks* hooks = coPitHooks::Get() ? coPitHooks::Get() : &defaults;
  return hooks->GetAiStateSpace(car);
}
bool StoppedInPitPosition(const reCar* car) {
  reAiStateSpace* s = StateSpace(car);
  return s && s->IsStoppedInPitPosition();
}
bool LeavingPits(const reCar* car) {
  reAiStateSpace* s = StateSpace(car);
  return s && s->IsLeavingPits();
}
bool FinishedRace(const reCar* car) {
  const reCarRaceStatus* st = reGetCarRaceStatus(car);
  return st && st->m_finishedRace;
}
// The particle's speed is used when there is one, otherwise the length of the local velocity. No
// physics reads as 0, which passes the standstill test of a race stop.
float BodySpeed(const reCar* car) {
  const reCarPhysics* p = car->GetPhysics();
  if (!p) return 0.0f;
  if (p->GetParticle()) return p->GetParticle()->GetSpeed();
  const mlVector3D& v = p->m_localVelocity;
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
// The car raised on its jacks; 0 puts it down.
void Jack(reCar* car, float height) {
  if (car && car->GetPhysics()) car->GetPhysics()->CarJack(height);
}
void SetCameraMode(gxPitCameraGroup* camera, int mode) {
  if (camera) camera->SetMode(gxPitCameraGroup::PitCameraMode(mode));
}
int32_t PlayerEntrantID(int port) {
  mgMetaGame* game = mgMetaGame::s_instance;
  const mgEntrant* e = game ? game->GetPlayerEntrant(port) : nullptr;
  return e ? e->GetID() : -1;
}
bool IsHuman(const reEntrant* e) { return e && e->GetType() == reEntrant::Type_Player; }

}  // namespace

// ---- coTelekineticPitTeam

coTelekineticPitTeam::coTelekineticPitTeam() : m_jackLevel(0.0f) {
  m_scripter.CheckTables();
  m_scripter.ClearScript();
  Reset();
}

void coTelekineticPitTeam::Reset() {
  for (int& n : m_next) n = 0;
  m_jackLevel = 0.0f;
}

void coTelekineticPitTeam::CreateScript(const gxPitScripterOptions& options) {
  Reset();
  m_scripter.CreateScript(options);
}

// Each actor has a cursor into its own event list, and one call fires at most one event per actor.
// An event is due when its start lies before time + step, so the caller passes the script time
// from before the step and advances it afterwards.
void coTelekineticPitTeam::Update(reCar* car, float time, float step) {
  soPitSoundManager* sounds = soPitSoundManager::s_instance;
  const mlVector3D at = car ? car->GetPosition() : mlVector3D();
  for (int a = 0; a < PitActor_Count; ++a) {
    if (m_next[a] >= m_scripter.GetEventCount(a)) continue;
    const gxPitScripter::Event& e = m_scripter.GetEvent(a, m_next[a]);
    // Due this frame; an event left behind by a zero-length one before it
    // fires a frame late rather than never (the actor would stall there).
    if (e.m_start < time + step) {
      // The cursor moves before the sound check, so the script also runs to its end without a
      // sound manager.
      ++m_next[a];
      if (!sounds) continue;
      switch (e.m_state) {
        case FTeam_InsertHose: sounds->PlayFuelOnSound(at); break;
        case FTeam_FillingLow: sounds->PlayFuelPumpingSound(at); break;
        case FTeam_RemoveHose: sounds->PlayFuelOffSound(at); break;
        case TTeam_C_ChangingTyre:
        case TTeam_R_RepairingTyre: sounds->PlayWheelGunSound(at); break;
        default: break;
      }
      continue;
    }
    // The pending event tells what the jack team is doing now.
    switch (e.m_state) {
      case JTeam_JacksUp:
      case JTeam_BackAway:
        // The level moves by 2 a second, so a full lift takes half a second, and the clamp keeps
        // it between 0 and 1. Squaring it makes the lift start gently: level 0.5 gives 0.25 * 0.4
        // = 0.1 m.
        m_jackLevel += (e.m_state == JTeam_JacksUp ? 2.0f : -2.0f) * step;
        m_jackLevel = std::min(1.0f, std::max(0.0f, m_jackLevel));
        Jack(car, m_jackLevel * m_jackLevel * c_jackHeight);
        break;
      case JTeam_JackingUp: m_jackLevel = 0.0f; break;
      default: break;
    }
  }
}

void coTelekineticPitTeam::ForceEndOfPit(reCar* car) {
  m_jackLevel = 0.0f;
  Jack(car, 0.0f);
}

// ---- coPitTeamCoordinator::CarState

void coPitTeamCoordinator::CarState::ClearPitSettings() {
  m_fuelBefore = m_setupBefore = 0.0f;
  m_fuelAfter = m_setupAfter = 0.0f;
  m_newTyresAfter = false;
  for (int i = 0; i < 4; ++i) m_wheelBefore[i] = m_wearBefore[i] = m_wearAfter[i] = 0.0f;
  m_wingBefore[0] = m_wingBefore[1] = 0.0f;
}

// Keeps the car, display, gauge, camera and waiting time, and clears the progress and readings of
// a stop. It also runs on empty slots, which Jack allows by checking for a null car.
void coPitTeamCoordinator::CarState::Reset() {
  m_mode = PitMode_None;
  m_waitingForPitTime = false;
  m_phase = 0;
  m_subPhase = 0;
  ClearPitSettings();
  Jack(m_car, 0.0f);
}

// A damaged wheel or lost wing is stored as exactly 1.0, whatever its deterioration, and
// GetPitTyreOption tests for that value. Without physics the cleared zeros remain, which ask for
// no service.
void coPitTeamCoordinator::CarState::CapturePrePitSettings() {
  const reCarPhysics* p = m_car ? m_car->GetPhysics() : nullptr;
  if (!p) return;
  const reCarPhysicsWorkshop* w = p->m_workshop;
  m_fuelBefore = w ? w->m_fuel.value : 0.0f;
  m_setupBefore = w ? w->wingAngleFront.value : 0.0f;
  for (int i = 0; i < 4; ++i) {
    const reCarWheelState* wheel = p->GetWheel(i);
    m_wheelBefore[i] = wheel ? (wheel->m_damaged ? 1.0f : wheel->m_deterioration) : 0.0f;
    m_wearBefore[i] = wheel ? wheel->m_wear : 0.0f;
  }
  m_wingBefore[0] = p->m_frontWingDamage.m_lost ? 1.0f : p->m_frontWingDamage.m_deterioration;
  m_wingBefore[1] = p->m_rearWingDamage.m_lost ? 1.0f : p->m_rearWingDamage.m_deterioration;
}

void coPitTeamCoordinator::CarState::CapturePostPitSettings() {
  const reCarPhysics* p = m_car ? m_car->GetPhysics() : nullptr;
  if (!p) return;
  const reCarPhysicsWorkshop* w = p->m_workshop;
  m_fuelAfter = w ? w->m_fuel.value : 0.0f;
  m_setupAfter = w ? w->wingAngleFront.value : 0.0f;
  m_newTyresAfter = w && w->m_newTyres;
  for (int i = 0; i < 4; ++i) m_wearAfter[i] = p->GetWheel(i) ? p->GetWheel(i)->m_wear : 0.0f;
}

// Fuel added divided by the rate: from 20 to 56 is 36 / 12 = 3 seconds. A load that stays equal or
// drops costs no time.
float coPitTeamCoordinator::CarState::GetFuelingTime() const {
  const float added = m_fuelAfter - m_fuelBefore;
  return added > 0.0f ? added / c_fuelRate : 0.0f;
}

// Repair is tested first because a wheel at 1.0 would also pass the 0.75 test and be planned as a
// change. Wear that fell since entry counts as fresh tyres: 0.6 before and 0.0 after gives a
// change.
int32_t coPitTeamCoordinator::CarState::GetPitTyreOption(int wheel) const {
  if (m_wheelBefore[wheel] == 1.0f) return PitTyre_Repair;
  if (m_wheelBefore[wheel] > 0.75f || m_newTyresAfter || m_wearAfter[wheel] < m_wearBefore[wheel])
    return PitTyre_Change;
  return PitTyre_None;
}

bool coPitTeamCoordinator::CarState::GetPitWingOption(int wing) const { return m_wingBefore[wing] > 0.75f; }

// Puts the model's wheels back on and ends their repair state, wherever the script stood. A model
// of another type is skipped, but the car still comes down off its jacks.
void coPitTeamCoordinator::CarState::ForceEndOfPittingSequence() {
  if (!m_car) return;
  if (gxCarModel* model = dynamic_cast<gxCarModel*>(m_car->GetCarModel())) {
    for (int i = 0; i < 4; ++i) {
      if (reCarWheel* w = model->GetCarWheel(i)) {
        w->SetAttachedToCar(true);
        w->SetRepairing(false);
      }
    }
  }
  Jack(m_car, 0.0f);
}

// ---- coPitTeamCoordinator

gxPitScripter& coPitTeamCoordinator::DefaultScripter() {
  static gxPitScripter* s_scripter = [] {
    gxPitScripter* s = new gxPitScripter();
    s->CheckTables();
    s->ClearScript();
    return s;
  }();
  return *s_scripter;
}

coPitTeamCoordinator::coPitTeamCoordinator()
    : m_boxPosition(0.0f, 0.0f, 0.0f), m_boxOrientation(1.0f, 0.0f, 0.0f, 0.0f), m_visualCrew(nullptr) {
  Reset();
}

void coPitTeamCoordinator::Reset() {
  m_stopDuration = c_defaultDuration;
  m_timeModifier = 0.0f;
  m_elapsedTime = 0.0f;
  m_scriptTime = 0.0f;
  m_timeScale = 1.0f;
  m_active = false;
  for (CarState& s : m_cars) s.Reset();
  m_golfSwingRunning = false;
  m_invisibleCrew.Reset();
}

// Null is turned away first, since an unused slot holds a null car and would match it.
coPitTeamCoordinator::CarState* coPitTeamCoordinator::Find(const reCar* car) {
  if (!car) return nullptr;
  for (CarState& s : m_cars)
    if (s.m_car == car) return &s;
  return nullptr;
}
const coPitTeamCoordinator::CarState* coPitTeamCoordinator::Find(const reCar* car) const {
  return const_cast<coPitTeamCoordinator*>(this)->Find(car);
}

// Takes the first free slot; with both filled the car is ignored. Nothing looks for duplicates, so
// a car must be added once.
void coPitTeamCoordinator::SetupCarPointer(reCar* car) {
  for (CarState& s : m_cars) {
    if (s.m_car) continue;
    s.m_car = car;
    s.Reset();
    return;
  }
}

// Does nothing for a car the box doesn't hold. Old readings are cleared so that they can't enter
// the new plan. A visual crew is requested for a human's race stop, and one serves the whole box:
// if the other car already brought one in, it stays.
void coPitTeamCoordinator::CarEntersPit(reCar* car, PitMode mode, float value) {
  CarState* s = Find(car);
  if (!s) return;
  s->m_mode = mode;
  s->m_phase = 1;
  s->m_subPhase = 0;
  s->m_value = value;
  s->ClearPitSettings();
  m_active = true;
  const int visibility = mode == PitMode_Race ? 2 : mode == PitMode_Race2 ? 1 : 0;
  if (visibility == 0 || m_visualCrew || !IsHuman(coRaceControlHooks::GetEntrant(car))) return;
  coPitManager* manager = coPitManager::s_instance;
  m_visualCrew = manager ? manager->RequestVisualCrew() : nullptr;
  if (!m_visualCrew) return;
  const mgEntrant* entrant = dynamic_cast<const mgEntrant*>(coRaceControlHooks::GetEntrant(car));
  const mgTeam* team = entrant ? entrant->GetTeamForPitting() : nullptr;
  const mlVector3D at = m_boxPosition + m_boxOrientation.TransformVector(mlVector3D(-1.5f, 0.0f, 0.0f));
  m_visualCrew->AssembleCrew(visibility, at, m_boxOrientation, car, team ? team->GetID() : 0);
}

void coPitTeamCoordinator::CarExitsPit(reCar* car) {
  CarState* s = Find(car);
  if (s) s->Reset();
  // Phases 0 and 4 both count as done, 4 being a car serviced and released. With one car out and
  // the other still in phase 3, the crew and the active flag stay. Once both are done the crew is
  // disbanded first and then handed back to the manager.
  const bool firstDone = m_cars[0].m_phase == 0 || m_cars[0].m_phase == 4;
  if (firstDone) m_cars[0].m_phase = 0;
  if (m_cars[1].m_phase != 0 && m_cars[1].m_phase != 4) return;
  m_cars[1].m_phase = 0;
  if (!firstDone) return;
  if (m_visualCrew) {
    m_visualCrew->DisbandCrew();
    if (coPitManager::s_instance) coPitManager::s_instance->ReleaseVisualCrew(m_visualCrew);
    m_visualCrew = nullptr;
  }
  m_active = false;
}

void coPitTeamCoordinator::Update(float dt) {
  UpdateForCar(m_cars[0], dt);
  UpdateForCar(m_cars[1], dt);
}

gxPitHUD* coPitTeamCoordinator::GetPitHUD(const reCar* car) {
  CarState* s = Find(car);
  return s ? s->m_hud : nullptr;
}
void coPitTeamCoordinator::SetPitHUD(const reCar* car, gxPitHUD* hud) {
  CarState* s = Find(car);
  if (!s) return;
  s->m_hud = hud;
  // The crew gets the display only if it is already assembled, so CarEntersPit has to come before
  // this call.
  if (m_visualCrew) m_visualCrew->SetPitHUD(hud);
}
void coPitTeamCoordinator::SetGolfSwingController(const reCar* car, coGolfSwingController* gauge) {
  if (CarState* s = Find(car)) s->m_gauge = gauge;
}
void coPitTeamCoordinator::SetPitCamera(const reCar* car, gxPitCameraGroup* camera) {
  CarState* s = Find(car);
  if (!s) return;
  s->m_camera = camera;
  if (camera) camera->SetPitPosition(m_boxPosition);
}

bool coPitTeamCoordinator::IsReadyForGolfSwing(const reCar& car) const {
  const reEntrant* e = coRaceControlHooks::GetEntrant(&car);
  if (!IsHuman(e)) return false;
  if (g_pitMenuExited_Player1 && e->GetID() == PlayerEntrantID(1)) return true;
  mgMetaGame* game = mgMetaGame::s_instance;
  return game && game->GetPlayerEntrantCount() >= 2 && g_pitMenuExited_Player2 && e->GetID() == PlayerEntrantID(2);
}

void coPitTeamCoordinator::StartGolfSwing(CarState* s) {
  // UpdateRaceStop calls this on each update while the menu flag is up, so a gauge outside its
  // start state or a game already running must be left alone.
  if (!s->m_gauge || s->m_gauge->GetState() != coGolfSwingController::State_Start || m_golfSwingRunning) return;
  m_golfSwingRunning = true;
  if (s->m_hud) {
    s->m_hud->SetPressure(0.0f);
    s->m_hud->SetPower(0.0f);
    s->m_hud->SetPitTime(0.0f);
    s->m_hud->SetRenderMode(gxPitHUD::RenderMode_Gauge);
  }
  s->m_gauge->SetHUD(s->m_hud);
  s->m_gauge->SetActive(true);
}

void coPitTeamCoordinator::StopGolfSwing(CarState* s) {
  if (!m_golfSwingRunning) return;
  m_golfSwingRunning = false;
  if (s->m_gauge) {
    s->m_gauge->SetActive(false);
    s->m_gauge->SetHUD(nullptr);
  }
}

void coPitTeamCoordinator::UpdateForCar(CarState& s, float dt) {
  if (!s.m_car) return;
  switch (s.m_mode) {
    case PitMode_Race:
    case PitMode_Race2: UpdateRaceStop(s, dt); break;
    case PitMode_ReturnPractice:
    case PitMode_ReturnQualifying: UpdatePitReturn(s); break;
    default: break;
  }
}

// Sub-phase 2: the service planned from what the car needs. False while a
// replayed human's stop waits for its recorded pit time.
bool coPitTeamCoordinator::PlanService(CarState& s, float dt) {
  // Runs again on each update while a replayed stop waits, so the clocks stay at zero until the
  // plan is made.
  m_elapsedTime = 0.0f;
  m_scriptTime = 0.0f;
  s.m_car->GetPhysics()->SetHoldInNeutral(true);
  s.CapturePostPitSettings();
  m_timeModifier = c_baseModifier;
  // The gauge can move the base of 4 by up to 4 either way, giving 0 to 8: a difference of -1.5
  // gives 2.5. Without a gauge it stays 4.
  if (s.m_gauge) m_timeModifier += std::min(4.0f, std::max(-4.0f, s.m_gauge->GetPitTimeDifference()));
  if (IsHuman(coRaceControlHooks::GetEntrant(s.m_car))) {
    coPitHooks* hooks = coPitHooks::Get();
    // The replay records the pending pit time and plays it back.
    if (hooks && hooks->IsReplayRecording()) s.m_car->m_pitTime = m_timeModifier;
    if (hooks && hooks->IsReplayPlaying()) {
      if (s.m_car->m_pitTime == reCar::c_PitTime_NotSet) {
        s.m_waitingForPitTime = true;
        return false;
      }
      m_timeModifier = s.m_car->m_pitTime;
      // Used once and cleared, so the car's next replayed stop waits for its own time.
      s.m_car->m_pitTime = reCar::c_PitTime_NotSet;
    } else if (s.m_waitingForPitTime) {
      // The replay ended before its pit time came: the neutral stop.
      m_timeModifier = c_baseModifier;
    }
  }
  s.m_waitingForPitTime = false;
  gxPitScripterOptions o;
  o.m_timeModifier = m_timeModifier;
  o.m_fuelTime = s.GetFuelingTime();
  for (int w = 0; w < 4; ++w) o.m_tyreOption[w] = s.GetPitTyreOption(w);
  o.m_wingOption[0] = s.GetPitWingOption(0);
  o.m_wingOption[1] = s.GetPitWingOption(1);
  o.m_frameTime = dt;
  gxPitScripter& scripter = DefaultScripter();
  // This script supplies the stop's length and the crew's copy supplies the events; both are built
  // from the same options so that they match.
  scripter.CreateScript(o);
  m_stopDuration = scripter.GetTotalTime();
  m_invisibleCrew.CreateScript(o);
  return true;
}

void coPitTeamCoordinator::Release(CarState& s) {
  if (StateSpace(s.m_car) && !FinishedRace(s.m_car)) StateSpace(s.m_car)->m_pitRelease = true;
}

void coPitTeamCoordinator::UpdateRaceStop(CarState& s, float dt) {
  reCar* car = s.m_car;
  const reEntrant* entrant = coRaceControlHooks::GetEntrant(car);
  switch (s.m_phase) {
    case 1:
      if (s.m_subPhase == 0) {
        SetCameraMode(s.m_camera, 0);
        s.CapturePrePitSettings();
        s.m_subPhase = 1;
        s.m_waitingTime = 0.0f;
      } else if (s.m_subPhase == 1) {
        if (m_visualCrew) m_visualCrew->InitialisePitCrewPoses();
        if (IsReadyForGolfSwing(*car)) StartGolfSwing(&s);
        if (s.m_gauge && m_golfSwingRunning) {
          s.m_gauge->Update(dt);
          if (s.m_gauge->GetState() == coGolfSwingController::State_Over) StopGolfSwing(&s);
        }
        if (!StoppedInPitPosition(car)) break;
        // Standing in position ends the game even when it is unfinished, before PlanService reads
        // the gauge.
        if (m_golfSwingRunning) StopGolfSwing(&s);
        s.m_waitingTime += dt;
        SetCameraMode(s.m_camera, 1);
        const bool still = BodySpeed(car) < 0.2f;
        if (IsHuman(entrant)) {
          bool* exited = entrant->GetInputPortID() == 1   ? &g_pitMenuExited_Player1
                         : entrant->GetInputPortID() == 2 ? &g_pitMenuExited_Player2
                                                          : nullptr;
          // The flag is taken down here so that the next stop needs the menu closed again. A
          // non-human car has no menu to wait for and goes on once it stands still.
          if (exited && still && *exited) {
            *exited = false;
            s.m_subPhase = 2;
            if (s.m_hud) s.m_hud->SetRenderMode(gxPitHUD::RenderMode_PitTime);
          }
        } else if (entrant && still) {
          s.m_subPhase = 2;
        }
      } else if (s.m_subPhase == 2) {
        if (PlanService(s, dt)) s.m_phase = 2;
      }
      break;
    case 2:
      if (entrant && entrant->GetID() == PlayerEntrantID(1)) g_pitMenuExited_Player1 = false;
      if (entrant && entrant->GetID() == PlayerEntrantID(2)) g_pitMenuExited_Player2 = false;
      if (s.m_hud) s.m_hud->SetExpectedTime(m_stopDuration);
      s.m_phase = 3;
      break;
    case 3: {
      const float step = dt * m_timeScale;
      m_invisibleCrew.Update(car, m_scriptTime, step);
      m_scriptTime += step;
      m_elapsedTime += dt;
      if (s.m_hud) s.m_hud->SetPitTime(m_elapsedTime + s.m_waitingTime);
      // A car already driving off ends the script at once, so the closing steps below still run.
      if (LeavingPits(car)) m_scriptTime = m_stopDuration;
      if (m_scriptTime < m_stopDuration) break;
      // The car comes down and gets its wheels back before Release lets the driver go. Repair,
      // controller change and the end of the neutral hold follow in the same call.
      m_invisibleCrew.ForceEndOfPit(car);
      s.ForceEndOfPittingSequence();
      s.m_phase = 4;
      Release(s);
      SetCameraMode(s.m_camera, 2);
      if (phCarDamageCoordinator* damage = phCarDamageCoordinator::GetInstance()) damage->RepairCar(car);
      coRaceControlHooks::SetControllerType(car, 1);
      car->GetPhysics()->SetHoldInNeutral(false);
      if (s.m_hud) s.m_hud->SetRenderMode(gxPitHUD::RenderMode_FinalPitTime);
      break;
    }
    default: break;
  }
}

// Needs no script: the car is repaired on the update that finds it stopped, the next one passes
// through phase 2 and the third releases it.
void coPitTeamCoordinator::UpdatePitReturn(CarState& s) {
  switch (s.m_phase) {
    case 1:
      if (!StoppedInPitPosition(s.m_car)) break;
      if (phCarDamageCoordinator* damage = phCarDamageCoordinator::GetInstance()) damage->RepairCar(s.m_car);
      s.m_phase = 2;
      break;
    case 2: s.m_phase = 3; break;
    case 3:
      Release(s);
      s.m_phase = 4;
      break;
    default: break;
  }
}
