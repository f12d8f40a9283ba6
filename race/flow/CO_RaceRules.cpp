/*
 * Judges the cars once per update and answers with events, messages, stop-go penalties and
 * disqualifications. Update sorts the cars by track distance, so that a car can be checked against
 * the one right behind it, and empties the list of yellow-flag cars; the retirement check refills
 * that list during the per-car pass, and the yellow-flag pass reads it afterwards. Timers and
 * states live in the cars' race status, where the shortcut timer and state serve both the shortcut
 * and the yellow-flag rules. Switches set at session start turn several of the rules on.
 */
#include "race/flow/CO_RaceRules.h"

#include <algorithm>
#include <cmath>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Utilities.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/CO_RaceHooks.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "race/RE_TrackSector.h"
#include "race/flow/CO_RaceText.h"
#include "race/flow/MG_Session.h"
#include "shell/SH_GameConfig.h"
#include "sound/SO_RadioSoundManager.h"

namespace {

constexpr uint32_t c_offTrackSurface = 0x400;
constexpr int c_radioOffTrack = 37;
constexpr int c_radioPenalty = 31;

const shGameConfigSetting& RrConfig() {
  static const shGameConfigSetting s_defaults;
  return shGameConfig::s_instance ? shGameConfig::s_instance->m_activeSetting : s_defaults;
}

int32_t RrRulesSetting() {
  if (mgGameModeOptions::s_instance) return mgOptions::GetRules();
  return RrConfig().m_raceRules;
}

bool RrCatchup() { return mgGameModeOptions::s_instance && mgOptions::GetCatchupEnabled(); }

float RrFrameTime() {
  coGameHooks* g = coGameHooks::Get();
  return g ? g->GetFrameTime() : 1.0f / 60.0f;
}

// Follows the simulation's time scale, so off-track time slows down with the simulation; the frame
// time is the fallback.
float RrTick() {
  const reSimulationTime* t = reSimulationTime::s_instance;
  return t ? t->GetTickDuration() * t->GetTimeScale() : RrFrameTime();
}

float RrSeconds(const reTimer& t) { return t.GetTime(0.0f).ConvertToSeconds(); }
bool RrRunning(const reTimer& t) { return t.GetState() == reTimer::State_Running; }
void RrRestart(reTimer& t) {
  t.SetTime(reTime(), 0.0f);
  t.Start(0.0f);
}

void RrRaise(mgCarEventType event, reCar* car, void* data) {
  if (coCarEventManager* m = coCarEventManager::GetInstance()) m->ExecuteScripts(event, car, data);
}

int32_t RrType(const reCar* car) {
  const reEntrant* e = coRaceControlHooks::GetEntrant(car);
  return e ? int32_t(e->GetType()) : int32_t(reEntrant::Type_Unset);
}

float RrSpeed(const reCar* car) {
  const reCarPhysics* p = car ? car->GetPhysics() : nullptr;
  const plPhysicsKinematicParticle* body = p ? p->GetParticle() : nullptr;
  return body ? body->GetVelocity().Magnitude() : 0.0f;
}

float RrProgress(const reCar* car) { return mgUtilities::TrackSectorsCompleted(car, false); }

bool RrShowRules(const reCar* car) {
  coRaceHooks* h = coRaceHooks::Get();
  return h && h->ShowRaceRules(car) && h->GetConsole(car);
}

const mgSession* RrSession() {
  coRaceHooks* h = coRaceHooks::Get();
  return h ? h->GetCurrentSession() : nullptr;
}

bool RrBestTimeSession() { return RrSession() && RrSession()->IsBestTimeSession(); }

// Stable, so cars level on the lap keep the order they were added in.
void RrSortByDistance(std::vector<reCar*>& cars) {
  std::stable_sort(cars.begin(), cars.end(),
                   [](const reCar* a, const reCar* b) { return a->m_trackDistance > b->m_trackDistance; });
}

// The limit is a lap number three laps on: with a lap count of 5 it is 8. UpdateCar disqualifies a
// human once the laps left drop below zero.
void RrPenalty(reCar* car, coCarRaceStatus* s, coStopGoReason reason) {
  s->AddStopGo(reason, s->m_lapCount + 3);
  RrRaise(CarEvent_StopGo, car, nullptr);
  soRadioSoundManager::PlayEvent(c_radioPenalty, -1, -1);
}

// Ends the overtaking case but leaves the shortcut points, which are judged separately.
void RrEndShortcut(coCarRaceStatus* s) {
  s->m_shortcutTimer.Stop(0.0f);
  s->RemoveAllIllegallyOvertakenCars();
  s->m_shortcutState = 0;
}

void RrClear(reCar* car, bool stopGoOn) {
  if (stopGoOn && RrShowRules(car)) coRaceText::Print(car, "KEY_HUD_CLEAR", 3.0f, 2, 1, 1, false);
}

}  // namespace

coRaceRules::coRaceRules() : m_data(new InternalData) {
  m_data->yellowFlags.reserve(22);
  Initialise();
}

coRaceRules::~coRaceRules() { delete m_data; }

void coRaceRules::Initialise() {
  m_data->blueFlag = BlueFlag_Off;
  m_data->shortCut = ShortCut_Off;
  m_data->wrongWay = WrongWay_Off;
  m_data->disqualification = Disqualification_Off;
  m_data->stopGo = StopGo_Off;
  m_data->raceFinishRules = RaceFinishRules_Off;
  m_data->yellowFlag = YellowFlag_Off;
  m_data->firstFinisher = nullptr;
}

void coRaceRules::AddCar(reCar* car) { m_data->cars.push_back(car); }

// Apart from the quick-race branch this turns switches on and none off, so those of an earlier
// session stay unless Initialise runs first. A quick race in session 20 keeps the wrong-way,
// yellow-flag and race finish rules.
void coRaceRules::SetSessionStartSwitches(int32_t sessionID, bool quickRace, bool timeTrial) {
  SetWrongWay(WrongWay_On);
  SetYellowFlag(YellowFlag_On);
  if (sessionID == 20) {
    SetBlueFlag(BlueFlag_On);
    SetShortCut(ShortCut_On);
    SetDisqualification(Disqualification_On);
    SetStopGo(StopGo_On);
    SetRaceFinishRules(RaceFinishRules_On);
    if (quickRace) {
      SetShortCut(ShortCut_Off);
      SetDisqualification(Disqualification_Off);
      SetStopGo(StopGo_Off);
      SetBlueFlag(BlueFlag_Off);
    }
  } else if (timeTrial || sessionID == 2 || sessionID == 4 || sessionID == 6 || sessionID == 8 || sessionID == 10) {
    SetShortCut(ShortCut_On);
  }
}

void coRaceRules::SetEntrantHasFinished(reEntrant*) {
  if (m_data->firstFinisher) return;
  const mgRaceStandings* standings = coRaceControlHooks::GetStandings();
  m_data->firstFinisher = standings ? standings->GetEntrant(0) : nullptr;
  RrRestart(m_data->finishTimer);
}

void coRaceRules::Update() {
  std::vector<reCar*>& cars = m_data->cars;
  RrSortByDistance(cars);
  m_data->yellowFlags.clear();
  for (size_t i = 0; i < cars.size(); ++i) UpdateCar(cars[i], i + 1 < cars.size() ? cars[i + 1] : nullptr);
  if (RrRulesSetting() == 2 && m_data->yellowFlag == YellowFlag_On) UpdateYellowFlags();
}

void coRaceRules::UpdateCar(reCar* car, reCar* behind) {
  coCarRaceStatus* s = coGetCarRaceStatus(car);
  if (!s) return;
  const int32_t type = RrType(car);
  const bool human = type == reEntrant::Type_Player;
  const bool rulesActive = RrRulesSetting() == 2 && !s->m_finishedRace;

  if (human && m_data->wrongWay == WrongWay_On) {
    const float d = mgUtilities::TrackSectorsCompleted(car, false) - mgUtilities::TrackSectorsCompleted(car, true);
    // A small step backwards counts as the wrong way: at 1/60 s the limit is about -0.00002 of a
    // lap. A drop of half a lap or more, such as -0.98 when the count wraps at the line, is left
    // out.
    if (d > -0.5f && d < -0.00125f * RrFrameTime()) {
      RrRaise(CarEvent_WrongWay, car, nullptr);
      if (RrRunning(s->m_wrongWayTimer)) {
        if (RrSeconds(s->m_wrongWayTimer) > 10.0f && !s->IsDisqualified() && RrConfig().m_enableDisqualification &&
            m_data->disqualification == Disqualification_On && rulesActive) {
          s->AddDisqualification(coCarRaceStatus::Disqualified_WrongWay);
          RrRaise(CarEvent_Disqualification, car, nullptr);
          RrRaise(CarEvent_RaceComplete, car, nullptr);
          s->m_wrongWayTimer.Stop(0.0f);
        }
      } else {
        RrRestart(s->m_wrongWayTimer);
      }
    } else {
      // One update without a backward step stops the timer, and RrRestart begins again at zero, so
      // the ten seconds must be unbroken.
      s->m_wrongWayTimer.Stop(0.0f);
    }
  }

  if (m_data->blueFlag == BlueFlag_On && rulesActive) {
    const coCarRaceStatus* bs = behind ? coGetCarRaceStatus(behind) : nullptr;
    const float vb = behind ? RrSpeed(behind) : 0.0f;
    // The reach grows with the speed of the car behind: 14 up to a speed of 50, and 14 * 75 / 50 =
    // 21 at 75.
    const float gap = behind ? std::max(14.0f, 14.0f * vb / 50.0f) : 14.0f;
    const bool caught = bs && car->m_trackDistance - behind->m_trackDistance < gap && s->m_lapCount < bs->m_lapCount &&
                        !s->m_inPitLane && vb > 10.0f && !bs->m_finishedRace;
    if (caught) {
      // State 1 is a grace of 10 seconds, state 2 the raised flag with 20 more to yield. After
      // that a car not driven by the AI gets a stop-go, and state 0 lets the round start again if
      // the faster car is still close behind.
      if (s->m_blueFlagState == 0) {
        s->m_blueFlagState = 1;
        s->m_blueFlagCar = behind;
        RrRestart(s->m_blueFlagTimer);
      } else if (s->m_blueFlagState == 1) {
        if (RrSeconds(s->m_blueFlagTimer) > 10.0f) {
          s->m_blueFlagState = 2;
          s->m_blueFlagCar = behind;
          RrRestart(s->m_blueFlagTimer);
          RrRaise(CarEvent_BlueFlag, car, behind);
        }
      } else if (s->m_blueFlagState == 2 && RrSeconds(s->m_blueFlagTimer) > 20.0f) {
        s->m_blueFlagState = 0;
        s->m_blueFlagCar = behind;
        s->m_blueFlagTimer.Stop(0.0f);
        if (type != reEntrant::Type_AI) {
          s->AddStopGo(StopGoReason_BlueFlagsIgnored, s->m_lapCount + 3);
          RrRaise(CarEvent_StopGo, car, s->m_blueFlagCar);
        }
      }
    } else if (s->m_blueFlagCar) {
      // m_blueFlagCar marks a running case, so clearing it makes the off event fire once.
      s->m_blueFlagTimer.Stop(0.0f);
      s->m_blueFlagState = 0;
      reCar* flagged = s->m_blueFlagCar;
      RrRaise(CarEvent_BlueFlagOff, car, flagged);
      s->m_blueFlagCar = nullptr;
    }
  }

  if (human) {
    if (m_data->shortCut == ShortCut_On && rulesActive) UpdateShortcuts(car);
    // Looks at the first waiting penalty. It is removed along with the disqualification so that it
    // can't trigger again on the next update.
    if (m_data->stopGo == StopGo_On && rulesActive && s->GetStopGoCount() > 0 && s->GetMaxLapsUntilStopGo(0) < 0 &&
        type != reEntrant::Type_AI) {
      s->AddDisqualification(coCarRaceStatus::Disqualified_StopGoNotServed);
      s->RemoveStopGo();
      RrRaise(CarEvent_Disqualification, car, nullptr);
      RrRaise(CarEvent_RaceComplete, car, nullptr);
    }
    if (RrCatchup()) UpdateCatchup(car);
  }
  // Runs whatever the switches say, and has to come before the yellow-flag pass, whose list it
  // fills.
  UpdateRetirement(car);
}

void coRaceRules::UpdateShortcuts(reCar* car) {
  coCarRaceStatus* s = coGetCarRaceStatus(car);
  const bool stopGoOn = m_data->stopGo == StopGo_On;
  const bool bestTime = RrBestTimeSession();
  const reCarPhysics* physics = car->GetPhysics();
  bool offTrack = physics != nullptr;
  // One wheel on another surface, or missing, is enough for the car to count as on track.
  for (int w = 0; offTrack && w < 4; ++w) {
    const reCarWheelState* wheel = physics->GetWheel(w);
    offTrack = wheel && (uint32_t(wheel->m_surfaceType) & c_offTrackSurface) != 0;
  }
  const float tick = RrTick();
  if (offTrack) {
    soRadioSoundManager::RemoveMessageIfPossible(c_radioOffTrack);
    const float before = s->m_offTrackTime;
    s->m_offTrackTime += tick;
    if (s->m_offTrackTime > 0.1f) {
      // The first update past 0.1 s, judged by the time before it (a sum of
      // ticks compared with 0.1 + tick can miss it by a rounding).
      if (before <= 0.1f && s->m_shortcutState != 2) {
        const mgRaceStandings* standings = coRaceControlHooks::GetStandings();
        if (standings) s->m_placeAtShortcutStart = standings->GetPlace(coRaceControlHooks::GetEntrant(car));
        s->m_shortcutState = 1;
        RrRaise(CarEvent_OffTrack, car, nullptr);
      } else {
        RrRaise(CarEvent_StillOffTrack, car, nullptr);
      }
      if (RrConfig().m_enableShortcutWarning && stopGoOn && RrShowRules(car))
        coRaceText::Print(car, "KEY_HUD_SHORTCUTWARN", RrFrameTime(), 7, 1, 1, false);
      // v in m/s (the configuration's km/h / 3.6 without a session), as is
      // 30 x the distance of one update.
      const mgSession* session = RrSession();
      const float m = session ? session->GetShortcutPenaltyMultiplier() : RrConfig().m_shortcutPenaltyMultiplier;
      const float v = session ? session->GetShortcutMinimumSpeed() : RrConfig().m_shortcutMinimumSpeed / 3.6f;
      // 30 times the update's distance stands for the speed, and the part above the minimum costs
      // points: 2 m with a minimum of 20 and a multiplier of 1 gives (60 - 20) / 60 = 0.67. Where
      // the track distance wraps at the line the difference is negative, which the max turns into
      // 0.
      const float p = m * std::max(0.0f, 30.0f * (car->m_trackDistance - car->m_previousTrackDistance) - v) * RrFrameTime();
      s->m_shortcutPoints += p;
      s->m_totalShortcutPoints += p;
    }
  } else if (s->m_offTrackTime > 0.0f) {
    // A timer already running goes on, so leaving the track again doesn't put off the check on
    // overtakes.
    if (!RrRunning(s->m_shortcutTimer)) RrRestart(s->m_shortcutTimer);
    RrRaise(CarEvent_BackOnTrack, car, nullptr);
    s->m_offTrackTime = 0.0f;
  }

  const bool running = RrRunning(s->m_shortcutTimer);
  // Once three seconds have passed, any overtaken cars on record move the case to state 2 with a
  // fresh timer; with none it is closed.
  if (running && s->m_shortcutState == 1 && RrSeconds(s->m_shortcutTimer) > 3.0f) {
    if (s->GetOvertakenCount() > 0) {
      s->m_shortcutState = 2;
      RrRestart(s->m_shortcutTimer);
    } else {
      RrEndShortcut(s);
    }
  }
  if (RrRunning(s->m_shortcutTimer) && s->m_shortcutState == 2 && s->GetOvertakenCount() == 0) {
    RrClear(car, stopGoOn);
    RrEndShortcut(s);
  }
  bool warned = false;
  if (stopGoOn && s->m_shortcutState == 2 && RrShowRules(car)) {
    // Printed again on each update for one frame time, so the text lasts as long as the state
    // does.
    coRaceText::PrintTwoLines(car, "KEY_HUD_ILLOVER", "KEY_HUD_EASE", RrFrameTime(), 0, 1, 1, false);
    warned = true;
  }
  if (RrRunning(s->m_shortcutTimer) && s->m_shortcutState == 2 && s->GetOvertakenCount() > 0) {
    const float mine = RrProgress(car);
    bool reach = false;
    for (int i = 0; i < s->GetOvertakenCount(); ++i) {
      const reCar* victim = s->m_overtaken[i];
      const coCarRaceStatus* vs = coGetCarRaceStatus(victim);
      // A victim is within reach while it is ahead or less than 0.09 of a lap behind, and not in
      // the pit lane: 0.50 against 0.45 counts, 0.50 against 0.40 doesn't. With none in reach the
      // case is dropped without a penalty.
      if (victim && mine - RrProgress(victim) < 0.09f && !(vs && vs->m_inPitLane)) reach = true;
    }
    if (!reach) {
      RrClear(car, stopGoOn);
      RrEndShortcut(s);
    } else if (RrSeconds(s->m_shortcutTimer) > 17.0f) {
      if (stopGoOn) {
        RrPenalty(car, s, StopGoReason_IllegalOvertake);
        if (!bestTime) s->m_shortcutPoints = 0.0f;
      }
      RrEndShortcut(s);
    }
  }

  float allowance = coRaceControlHooks::GetShortcutPointMax();
  if (bestTime) {
    switch (coRaceControlHooks::GetPlayerHandling()) {
      case 2: allowance = 6.0f; break;
      case 1: allowance = 15.0f; break;
      case 0: allowance = 30.0f; break;
      default: break;
    }
  }
  // With handling 1 in a best-time session the allowance is 15, and warnings start above 0.3 * 15
  // = 4.5 points.
  const float floor = (bestTime ? 0.3f : 0.4f) * allowance;
  const float points = s->m_shortcutPoints;
  if (points <= floor) return;
  // A best-time session leaves through this branch however many points there are, so it gets no
  // points penalty.
  if (points < allowance || bestTime) {
    bool warn = bestTime ? false : stopGoOn;
    if (bestTime) {
      const coCarRaceStatus* leader = nullptr;
      if (const mgRaceStandings* st = coRaceControlHooks::GetStandings())
        if (const reEntrant* e = st->GetEntrant(0)) leader = coGetCarRaceStatus(e->GetCar());
      const reTime best = leader ? leader->m_bestLap : reTime();
      const reTime diff = mgUtilities::EstimateLapTimeDifferential(mgUtilities::GetNormalisedPosition(car),
                                                                   s->m_lapTimer.GetTime(0.0f), best);
      // In a best-time session the warning is kept for a lap estimated to end less than 10 seconds
      // behind the leader's best.
      warn = diff.ConvertToSeconds() < 10.0f;
    }
    if (warn && !warned && RrShowRules(car) && !s->m_underInvestigationShown) {
      // Shown once; the flag comes down again with a points penalty below.
      coRaceText::Print(car, "KEY_HUD_UNDERINV", 10.0f, 7, 1, 1, true);
      s->m_underInvestigationShown = true;
    }
    return;
  }
  if (stopGoOn) RrPenalty(car, s, StopGoReason_ShortcutPoints);
  s->RemoveAllIllegallyOvertakenCars();
  s->m_shortcutState = 0;
  s->m_shortcutPoints = 0.0f;
  s->m_underInvestigationShown = false;
}

void coRaceRules::UpdateCatchup(reCar* car) {
  const mgRaceStandings* standings = coRaceControlHooks::GetStandings();
  const reEntrant* first = standings ? standings->GetEntrant(0) : nullptr;
  reCar* leader = first ? first->GetCar() : nullptr;
  const reTrackSectorManager* sectors = reTrackSectorManager::GetInstance();
  if (!leader || !sectors) return;
  const float km = sectors->GetTrackLength() / 1000.0f;
  // Turns the progress difference from laps into metres, with the first 100 m free. At 300 m
  // behind, k is 0.005 * 200 = 1, so the car runs at 1.15 and the leader at 0.95; at 200 m k is
  // 0.5. For the leader itself the gap is -100, so k is 0 and its scale 1.
  const float gap = (mgEntrantRaceProgress(first) - mgEntrantRaceProgress(coRaceControlHooks::GetEntrant(car))) *
                        1000.0f * km - 100.0f;
  const float k = std::min(1.0f, 0.005f * std::max(0.0f, gap));
  if (reCarPhysics* p = car->GetPhysics()) p->m_timeWarpScale = 1.0f + 0.14999998f * k;
  if (reCarPhysics* p = leader->GetPhysics()) p->m_timeWarpScale = 1.0f - 0.050000012f * k;
}

void coRaceRules::UpdateRetirement(reCar* car) {
  coCarRaceStatus* s = coGetCarRaceStatus(car);
  const bool human = RrType(car) == reEntrant::Type_Player;
  reCarPhysics* physics = car->GetPhysics();
  // Two damaged wheels retire any car; for one that isn't human a single rear wheel, index 2 or 3,
  // is enough.
  if (!s->HasRetired() && !RrRunning(s->m_retirementTimer)) {
    int off = 0;
    bool rear = false;
    for (int w = 0; physics && w < 4; ++w) {
      const reCarWheelState* wheel = physics->GetWheel(w);
      if (!wheel || !wheel->m_damaged) continue;
      ++off;
      rear = rear || w >= 2;
    }
    if (off >= 2 || (rear && !human)) {
      mgUtilities::RetireCar(car);
      if (physics) physics->m_retired = true;
    }
  } else if (s->HasRetired() && RrRunning(s->m_retirementTimer)) {
    // Added afresh on each update, as Update empties the list, so the car drops off it once its
    // timer stops.
    if (!s->m_inPitLane && !s->m_startsFromPitExit) m_data->yellowFlags.push_back(car);
    if (RrSeconds(s->m_retirementTimer) > (human ? 10.0f : 30.0f)) {
      s->m_retirementTimer.Stop(0.0f);
      // Comes to lap progress minus lap count plus the fraction of the lap: 5, 5 and 0.3 give 0.3.
      s->SetRetirementLocation(float(s->m_lapProgress - 1) + mgUtilities::TrackSectorsCompleted(car, false) -
                               float(s->m_lapCount - 1));
      if (physics) physics->SetHoldInNeutral(true);
      if (!human)
        if (coRaceHooks* h = coRaceHooks::Get()) h->PlaceCarInGarage(car, false);
      RrRaise(CarEvent_RetiredCarRemoved, car, nullptr);
    }
  }
}

void coRaceRules::UpdateYellowFlags() {
  for (reCar* car : m_data->cars) {
    coCarRaceStatus* s = coGetCarRaceStatus(car);
    if (!s) continue;
    const float mine = RrProgress(car);
    bool near = false;
    for (reCar* y : m_data->yellowFlags) {
      const coCarRaceStatus* ys = coGetCarRaceStatus(y);
      if (ys && ys->m_startsFromPitExit) continue;
      const float d = mine - RrProgress(y);
      // Drops whole laps but keeps the sign, so -1.25 becomes -0.25 and cars laps apart are
      // compared by their place on the track.
      const float f = d - std::trunc(d);
      if (f > c_yellowAhead || f < c_yellowBehind) {
        near = true;
        // Puts the car into the state a shortcut starts with, so for a human UpdateShortcuts
        // checks for overtakes three seconds after the timer restart below.
        if (s->m_shortcutState == 0) s->m_shortcutState = 1;
      }
    }
    // The shown flag gives one event on coming near and one on leaving, and keeps the shared timer
    // from restarting on each update in between.
    if (near && !s->m_yellowFlagShown) {
      RrRaise(CarEvent_YellowFlag, car, nullptr);
      RrRestart(s->m_shortcutTimer);
      s->m_yellowFlagShown = true;
    } else if (!near && s->m_yellowFlagShown) {
      RrRaise(CarEvent_YellowFlagOff, car, nullptr);
      s->m_yellowFlagShown = false;
    }
  }
}
