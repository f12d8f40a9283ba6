/*
 * Turns line crossings into laps, splits and pit events. The race observer takes slot 0 and the
 * pit observer slot 1, and the manager calls their CheckpointCrossed with the line and the place
 * in the step where it was met. The race observer normally counts lines only in the repeating
 * value order 0, 1, 2, sending the start line to UpdateCarLap and the others to UpdateSplitTime.
 * The pit observer takes value 0 as the entry and other values as the exit. Both keep their
 * results in the car's race status.
 */
#include "race/RE_CheckpointObserver.h"

#include <algorithm>

#include "car/RE_CarPhysics.h"
#include "foundation/ZOR_Debug.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/MG_PitStops.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "race/RE_TrackSector.h"
#include "shell/SH_GameConfig.h"

namespace {

void RaiseCarEvent(mgCarEventType e, reCar* car, void* data = nullptr) {
  if (coCarEventManager* m = coCarEventManager::GetInstance()) m->ExecuteScripts(e, car, data);
}

int32_t EntrantType(const reCar* car) {
  const reEntrant* e = coRaceControlHooks::GetEntrant(car);
  return e ? e->GetType() : reEntrant::Type_Unset;
}

// Out-of-order start-line crossings count as laps (a development switch).
bool shGameConfigCanCheat() { return shGameConfig::s_instance && shGameConfig::s_instance->m_activeSetting.m_canCheat; }

}  // namespace

// ---------------------------------------------------------------- coCPRaceObserver

coCPRaceObserver::coCPRaceObserver(reCheckpointManager* manager)
    : reCheckpointObserver(0), m_rollingStart(false), m_lastLine(nullptr), m_raceFinished(false) {
  m_checker = manager;
  m_raceClock.Start(0.0f);
}

// The change in track distance is taken as a share of the lap, so passing the lap's end still
// reads right. On a length of 1000, going from 990 to 10 gives -0.98, forwards, and from 10 to 990
// gives 0.98, backwards. Without a known length the answer is forwards.
bool coCPRaceObserver::MovingForwards(const reCar* car) {
  const reTrackSectorManager* sectors = reTrackSectorManager::GetInstance();
  const float length = sectors ? sectors->GetTrackLength() : 0.0f;
  if (!(length > 0.0f)) return true;
  const float d = (car->m_trackDistance - car->m_previousTrackDistance) / length;
  return (d >= 0.0f && d < 0.5f) || d < -0.5f;
}

// Nothing counts until the start line, id 0, is first crossed. If value 1 is then missed, 2 is
// refused and so, without the cheat switch, is the start line; m_lastCounted stays at value 0, so
// the car must pass 1 and 2 in order before a lap counts.
void coCPRaceObserver::CheckpointCrossed(reCheckpoint* line, reCar* car, float, float stepFraction) {
  reCarRaceStatus* race = reGetCarRaceStatus(car);
  if (!race) return;
  reCheckpointStatus& s = race->m_checkpointStatus;
  const int v = GetMyCheckpointValue(line);
  const bool isStart = m_checker && line == m_checker->FindCheckpoint(0);
  const bool forwards = MovingForwards(car);
  if (!s.m_lapCountingStarted) {
    if (isStart) {
      UpdateCarLap(true, stepFraction, car, !forwards);
      s.m_lapCountingStarted = true;
      s.m_lastCounted = line;
    }
  } else {
    const int w = s.m_lastCounted ? GetMyCheckpointValue(s.m_lastCounted) : 0;
    if (v == (w + 1) % 3 && forwards) {
      if (isStart) {
        UpdateCarLap(false, stepFraction, car, false);
      } else {
        UpdateSplitTime(race, v, stepFraction, car);
        RaiseCarEvent(CarEvent_Checkpoint, car);
      }
      s.m_lastCounted = line;
    } else if (isStart) {
      if (shGameConfigCanCheat()) {
        UpdateCarLap(false, stepFraction, car, !forwards);
      } else {
        // A refused start line still corrects the progress: with a lap count of 5, reversing over
        // it gives 4 and driving forwards again gives 5, so no lap is gained.
        race->SetLapProgress(forwards ? race->m_lapCount : race->m_lapCount - 1);
      }
    }
  }
  m_lastLine = line;
}

void coCPRaceObserver::UpdateCarLap(bool first, float f, reCar* car, bool backwards) {
  coCarRaceStatus* r = coGetCarRaceStatus(car);
  if (!r || r->m_finishedRace) return;
  const float at = reCrossingClockFraction(f);
  const reTime lapTime = r->m_lapTimer.GetTime(at);
  const reTime keptBest = r->m_bestLap;
  // Kept because the splits are cleared below, before the lap is archived.
  const reTime keptSplit1 = r->m_splitTimes[1];
  const reTime keptSplit2 = r->m_splitTimes[2];
  ++r->m_lapCount;
  r->SetLapProgress(backwards ? r->m_lapCount - 1 : r->m_lapCount);
  const int32_t entrantType = EntrantType(car);
  if (first) {
    // With a rolling start the lap timer restarts at the line, and the time before it goes only
    // into the race time. Otherwise the timer keeps running, so that time becomes part of the
    // first lap.
    if (m_rollingStart) {
      r->m_lapTimer.Start(at);
      r->m_raceTime += lapTime;
      for (reTime& t : r->m_splitTimes) t = reTime();
    }
  } else {
    r->m_raceTime += lapTime;
    const bool bestTimeSession = coRaceControlHooks::GetEntrantPlaceComparator() == &c_entrantPlaceComparatorBestTime;
    const float pointMax = coRaceControlHooks::GetShortcutPointMax();
    float allowance = pointMax;
    if (bestTimeSession) {
      switch (coRaceControlHooks::GetPlayerHandling()) {
        case 2: allowance = 6.0f; break;
        case 1: allowance = 15.0f; break;
        case 0: allowance = 30.0f; break;
        default: break;
      }
    }
    bool legal = true;
    // Outside game type 0, too many points alone do not cancel the lap: it must also beat the
    // car's own best or come in under the leader's best plus 10 seconds. With a leader on 80 s, 88
    // s is refused, while 95 s stands if it is no personal best.
    if (bestTimeSession && coRaceControlHooks::GetShortCut() == 0 && r->m_shortcutPoints > allowance) {
      const mgRaceStandings* standings = coRaceControlHooks::GetStandings();
      const reEntrant* leader = standings ? standings->GetEntrant(0) : nullptr;
      const reCarRaceStatus* leaderStatus = leader ? reGetCarRaceStatus(leader->GetCar()) : nullptr;
      const reTime leaderBest = leaderStatus ? leaderStatus->m_bestLap : reTime();
      if (lapTime < keptBest && keptBest > reTime())
        legal = false;
      else if (lapTime < leaderBest + reTime(10.0f))
        legal = false;
      else if (coRaceControlHooks::GetGameType() == 0)
        legal = false;
      if (!legal) coRaceControlHooks::PrintConsole(car, "KEY_SHORTCUT_ILLEGAL", 15.0f, 5, 1, 1, true);
      r->m_shortcutPoints = 0.0f;
    }
    if (coRaceControlHooks::GhostManagerExists() && coRaceControlHooks::GhostLapSpoiled()) legal = false;
    r->m_lastLapLegal = legal;
    if (legal) r->m_lastLap = lapTime;
    // Split 0 holds the full lap time. It has to be stored before the lap timer restarts and
    // before the splits are copied as the best lap's.
    UpdateSplitTime(r, 0, f, car);
    if ((lapTime < keptBest || !(keptBest > reTime())) && legal && entrantType != reEntrant::Type_Ghost) {
      r->SetBestLapTime(lapTime, true);
      std::copy(std::begin(r->m_splitTimes), std::end(r->m_splitTimes), std::begin(r->m_bestLapSplitTimes));
    }
    r->m_lapTimer.Start(at);
    for (reTime& t : r->m_splitTimes) t = reTime();
    float& points = r->m_shortcutPoints;
    // Points above 80% of the maximum shrink by 30%, lower ones by a fixed amount down to 0: with
    // a maximum of 100 and a deduction of 10, 90 becomes 63 and 50 becomes 40.
    if (points > 0.8f * pointMax)
      points *= 0.7f;
    else
      points = std::max(0.0f, points - coRaceControlHooks::GetShortcutPointsDeductedPerLap());
    if (points <= allowance * (bestTimeSession ? 0.3f : 0.4f)) r->m_shortcutWarningShown = false;
    r->SetArchivedLapTime(r->m_lapCount, keptSplit1, keptSplit2, lapTime, legal);
    if (mgRaceStandings* standings = coRaceControlHooks::GetStandings()) standings->Update();
    RaiseCarEvent(CarEvent_Checkpoint, car);
    RaiseCarEvent(CarEvent_LapCompleted, car);
  }
  const bool timed = coRaceControlHooks::IsTimed();
  const bool timeUp = timed && !(coRaceControlHooks::GetRemainingTime() > 0.0f);
  const int32_t limit = coRaceControlHooks::GetLapLimit();
  // The count includes the crossing that opened the first lap, so a limit of 3 is passed at 4. In
  // an untimed session, once one car has finished, other cars that are not ghosts finish at their
  // next counted start line crossing.
  if ((m_raceFinished && !timed) || (limit > 0 && r->m_lapCount > limit) || timeUp) {
    if (entrantType != reEntrant::Type_Ghost) {
      RaiseCarEvent(CarEvent_RaceComplete, car);
      m_raceFinished = true;
    }
  }
  coRaceControlHooks::GhostRegisterLap(car, 1);
}

void coCPRaceObserver::UpdateSplitTime(reCarRaceStatus* status, int split, float f, reCar*) {
  if (status->m_finishedRace) return;
  UpdateCarSplitInTimeTrial(status, split, f);
}

void coCPRaceObserver::UpdateCarSplitInTimeTrial(reCarRaceStatus* status, int split, float f) {
  const float at = reCrossingClockFraction(f);
  status->m_splitTimes[split] = status->m_lapTimer.GetTime(at);
  status->SetCheckpointTime(split, m_raceClock.GetTime(at));
}

// ---------------------------------------------------------------- coCPPitObserver

coCPPitObserver::coCPPitObserver(reCheckpointManager* manager) : reCheckpointObserver(1) { m_checker = manager; }

// m_inPitLane decides which lines matter: an entry crossed inside the lane or an exit crossed
// outside it changes nothing. A car that has finished the race still gets the flags, collision
// settings and event, but no pit service.
void coCPPitObserver::CheckpointCrossed(reCheckpoint* line, reCar* car, float, float) {
  coCarRaceStatus* r = coGetCarRaceStatus(car);
  if (!r) return;
  const int v = GetMyCheckpointValue(line);
  reEntrant* entrant = coRaceControlHooks::GetEntrant(car);
  const int32_t type = entrant ? entrant->GetType() : reEntrant::Type_Unset;
  reCarPhysics* physics = car->GetPhysics();
  if (!r->m_inPitLane && v == 0) {
    r->m_inPitLane = true;
    car->SetCarCarCollisions(false);
    car->SetCarWorldCollisions(true);
    if (physics) physics->m_inPitLane = true;
    RaiseCarEvent(CarEvent_PitEntry, car);
    const int32_t hud = coRaceControlHooks::GetHudMode(car);
    if (hud >= 0 && hud != 16) coRaceControlHooks::SetHudMode(car, 2);
    if (!r->m_finishedRace) {
      // A stop-go visit uses up one penalty and skips both CarEntersPit and the menus.
      if (r->GetStopGoCount() > 0) {
        coRaceControlHooks::DriveAwayFromPitBay(car);
        coRaceControlHooks::SetControllerType(car, reEntrant::Type_AI);
        r->RemoveStopGo();
      } else {
        if (type == reEntrant::Type_Player) {
          coRaceControlHooks::DoPittingForCar(car);
          coRaceControlHooks::SetControllerType(car, reEntrant::Type_AI);
          const int32_t limit = coRaceControlHooks::GetLapLimit();
          // Looks a tenth of the race ahead, but at least 3 laps: a limit of 55 gives 5 and a
          // limit of 20 gives 3. At lap count 12 of 55 the plan is told lap 17.
          const int32_t ahead = limit > 0 ? std::max(3, int32_t(0.1f * float(limit))) : 3;
          if (mgPitStops* plan = coRaceControlHooks::GetPitStops(entrant)) plan->PitStopsCompletedToLap(r->m_lapCount + ahead);
        }
        if (coRaceControlHooks::IsReplaying()) {
          coRaceControlHooks::CarEntersPit(car, 1, 0.0f);
        } else {
          const int32_t session = coRaceControlHooks::GetSessionID();
          const bool twoPlayers = coRaceControlHooks::GetHumanPlayerCount() >= 2;
          const int32_t player = coRaceControlHooks::GetPlayerIndex(entrant);
          if (session == 20 && coRaceControlHooks::GetGameType() != 0) {
            if (type == reEntrant::Type_Player) {
              if (twoPlayers)
                coRaceControlHooks::SetMPPitMenuMode(player, 0);
              else
                coRaceControlHooks::GoToScreen("PitStop");
            }
            coRaceControlHooks::CarEntersPit(car, 1, 0.0f);
          } else {
            if (type == reEntrant::Type_Player) {
              if (twoPlayers)
                coRaceControlHooks::SetMPCarSetUpMode(player, 0);
              else
                coRaceControlHooks::GoToScreen("PitMenu");
            }
            const int32_t mode = session == 10 ? 5 : (session == 8 || session == 6 || session == 4 || session == 2) ? 4 : 0;
            coRaceControlHooks::CarEntersPit(car, mode, 0.0f);
          }
        }
      }
    }
    coRaceControlHooks::GhostRegisterLap(car, 12);
  } else if (r->m_inPitLane && v != 0) {
    r->m_inPitLane = false;
    car->SetCarCarCollisions(true);
    car->SetCarWorldCollisions(true);
    if (physics) physics->m_inPitLane = false;
    RaiseCarEvent(CarEvent_PitExit, car);
    const int32_t hud = coRaceControlHooks::GetHudMode(car);
    if (hud >= 0 && hud != 16) coRaceControlHooks::SetHudMode(car, 1);
    if (type == reEntrant::Type_Player) coRaceControlHooks::SetControllerType(car, reEntrant::Type_Player);
    coRaceControlHooks::CarExitsPit(car);
    coRaceControlHooks::SetGhostLapSpoiled(true);
  }
}

// Stands in for a missed entry crossing by reporting one on the first line of value 0 that
// InitialiseObservers delivered; without such a line nothing happens. m_inPitLane must still be
// false when CheckpointCrossed runs, as that selects its entry branch, which then sets the flag
// and makes a repeated call return early.
void coCPPitObserver::CarReachedPitBay(reCar* car) {
  reCarRaceStatus* r = reGetCarRaceStatus(car);
  if (!r || r->m_inPitLane) return;
  reCheckpoint* entry = nullptr;
  for (reCheckpoint* c : m_checkpoints)
    if (GetMyCheckpointValue(c) == 0) {
      entry = c;
      break;
    }
  if (!entry) return;
  const reEntrant* who = coRaceControlHooks::GetEntrant(car);
  zorTraceOutput("[Race] entrant %d reached its pit bay without crossing the pit entry line: taken in there\n",
                 who ? int(who->GetID()) : -1);
  // As a crossing would: the car's zone moves onto the line, and every
  // observer of the line hears of it.
  r->m_checkpointStatus.m_current = entry;
  r->m_checkpointStatus.m_crossedBackwards = false;
  if (m_checker)
    m_checker->NotifyObservers(entry, car, 0.5f, 0.0f);
  else
    CheckpointCrossed(entry, car, 0.5f, 0.0f);
}
