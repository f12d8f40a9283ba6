/*
 * Drives an AI car through a race, practice or qualifying by setting fields of its reAiDriver:
 * target point, target speed override, throttle and lane widths. The racing state holds the car
 * until m_go, pulls away in phase 0 and races in phase 1. The other sessions alternate between
 * sitting in the pit, where FixTheCar services the car, and a stint that ends with a drive back to
 * the bay. Two shared initialisers put the car into the drive mode that fits.
 */
#include "ai/AI_RacingStates.h"

#include "ai/AI_PittingStates.h"

#include "ai/AI_StateSpace.h"
#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_Entrant.h"
#include "race/RE_ReplayRandom.h"

float g_z8AiLetsRaceSpeed = 30.0f;
float g_z8AiBlueFlagMinRaceSpeed = 10.0f;
float g_z8AiBlueFlagRaceSpeedDiminisher = 1.0f;

namespace {
aiStateSpace* AiSpace(reAiStateSpace* s) { return static_cast<aiStateSpace*>(s); }
// The car that is to pass this one (blue flag), or null.
reCar* AiBlueFlagCar(const reAiDriver* d) {
  const coCarRaceStatus* s = coGetCarRaceStatus(d->GetCar());
  return s ? s->m_blueFlagCar : nullptr;
}
}  // namespace

bool aiHasOvertakingBan(const reAiDriver* d) {
  return aiRaceHooks::s_hasOvertakingBan && aiRaceHooks::s_hasOvertakingBan(d->GetCar());
}

void aiInitialiseSitting(reAiStateSpace* space, reAiDriver* d) {
  aiStateUtility::SetCarMode(d->GetCar(), reCar::DriveMode_Disabled, false, false, false);
  d->EnableOverridingTargetSpeed(0.0f);
  d->m_speedMultiplier = 1.0f;
  AiSpace(space)->FixTheCar();
}

// Leaves a target speed override in place: the stints clear it right after this call, the racing
// state in the first Update that finds m_go set.
void aiInitialiseOnTrack(reAiDriver* d) {
  aiStateUtility::SetCarMode(d->GetCar(), reCar::DriveMode_Normal, true, true, true);
  d->m_speedMultiplier = 1.0f;
}

// ---- Racing.

void aiDriverStateRacing::Initialise() {
  aiInitialiseOnTrack(m_driver);
  m_phase = 0;
  m_startCounter = 0;
}

int aiDriverStateRacing::GetPreferredGraphKey() const { return AiBlueFlagCar(m_driver) ? 2 : 0; }
bool aiDriverStateRacing::DoesOvertaking() const { return !aiHasOvertakingBan(m_driver); }

void aiDriverStateRacing::Update() {
  reAiDriver& d = *m_driver;
  // The rejoin along the pit lane is over once the current target starts on a node with key 0.
  if (m_byPitLane && d.m_targetIndex >= 0 && d.m_targetIndex < d.m_targetSet.GetCount()) {
    const reHermiteCurveGraphNode* from = d.m_targetSet[d.m_targetIndex].m_from;
    if (from && from->GetKey() == 0) m_byPitLane = false;
  }
  if (m_byPitLane) {
    // A negative speed means not known yet, so it is asked for again. The cap has to be written on
    // each update, because aiStateSpace::Update sets it back to -1 before the state runs.
    if (m_pitLaneSpeed < 0.0f) m_pitLaneSpeed = aiPitLaneSpeed(&d);
    if (m_pitLaneSpeed >= 0.0f) d.m_stateSpeedCap = m_pitLaneSpeed;
  }
  const reCarPhysics* physics = d.GetCar()->GetPhysics();
  d.m_lateralBehindOverride = false;
  d.m_innerWidthOverride = false;
  if (!m_stateSpace->m_go) {
    d.EnableOverridingTargetSpeed(0.0f);
    if (aiStateUtility::EntrantType(&d) == reEntrant::Type_AI) {
      // Revs rise in bursts under a ramp that climbs with the counter: at 29 it is 29 / 145 = 0.2,
      // and from 146 the throttle stays full. With the pedal up, a burst starts only at or below
      // the ramp; once down, it holds until the revs reach 0.975. Pedal strength differs by
      // entrant: id 7 gives 7 % 5 = 2, so 0.9.
      ++m_startCounter;
      if (m_startCounter >= 146) {
        d.m_accelerator = 1.0f;
      } else {
        const float ramp = float(m_startCounter) / 145.0f;
        const float revs = physics->m_engineState.m_normalisedRPM;
        const float throttle = physics->m_accelPosition;
        const int id = aiStateUtility::EntrantID(&d);
        if ((revs <= ramp && throttle < 0.05f) || (revs < 0.975f && throttle > 0.05f))
          d.m_accelerator = 1.0f - 0.05f * float((id < 0 ? 0 : id) % 5);
        else
          d.m_accelerator = 0.0f;
      }
    } else {
      d.m_accelerator = 1.0f;
    }
    return;
  }
  d.DisableOverridingTargetSpeed();
  const float speed = aiStateUtility::BodySpeed(d.GetCar());
  // Pulling away: the target stays on the nearest point until the car is fast enough, unless it is
  // overtaking. Only Initialise and Reset bring phase 0 back, and DoesQueuing stays false until
  // phase 1.
  if (m_phase == 0) {
    if (d.m_trackFlag) {
      d.m_lateralWidthOverride = true;
      d.m_lateralWidthValue = 14.0f;
      if (!d.m_overtaking) d.m_targetPoint = d.m_nearestPoint;
      if (speed > 60.0f) m_phase = 1;
    } else {
      if (d.m_overtaking)
        m_phase = 1;
      else
        d.m_targetPoint = d.m_nearestPoint;
      if (speed > g_z8AiLetsRaceSpeed) m_phase = 1;
    }
    return;
  }
  d.m_lateralWidthOverride = false;
  if (reCar* passing = AiBlueFlagCar(&d)) {
    d.DisableOverridingTargetSpeed();
    // The car slows only while its throttle is on. With an own target of 80 and the passing car at
    // 50, the override is the lower of 79 and 49, so 49. A passing car at 5 is raised from 4 to
    // the floor of 10; the own target has no floor.
    if (physics->m_accelPosition > 0.01f) {
      const float own = d.GetCurrentTargetSpeed() - g_z8AiBlueFlagRaceSpeedDiminisher;
      float other = aiStateUtility::BodySpeed(passing) - g_z8AiBlueFlagRaceSpeedDiminisher;
      if (other < g_z8AiBlueFlagMinRaceSpeed) other = g_z8AiBlueFlagMinRaceSpeed;
      d.EnableOverridingTargetSpeed(own < other ? own : other);
    }
  }
}

// ---- Practice.

void aiDriverStatePracticingSittingInPit::Initialise() { aiInitialiseSitting(m_stateSpace, m_driver); }

void aiDriverStatePracticingSittingInPit::Update() {
  m_driver->EnableOverridingTargetSpeed(0.0f);
  if (aiStateUtility::EntrantType(m_driver) <= 0) return;
  aiStateSpace* mate = AiSpace(m_stateSpace)->GetTeamMateSpace();
  const int mateState = mate ? mate->GetCurrentStateIndex() : -1;
  const bool mateOut = mateState == aiStateSpace::State_DrivingAwayFromPitLane ||
                       mateState == aiStateSpace::State_PractisingDoingStint;
  const reAiDriverManager* m = reAiDriverManager::GetInstance();
  // A release needs at least 20 cars stopped, at most one driving away, none leaving, and the team
  // mate not out on track.
  if (!m || m->m_pitCounters[reAiDriverManager::PitCounter_Stopped] < 20 ||
      m->m_pitCounters[reAiDriverManager::PitCounter_DrivingAway] >= 2 ||
      m->m_pitCounters[reAiDriverManager::PitCounter_Leaving] > 0 || mateOut)
    return;
  reReplayRandom* random = reReplayRandom::GetInstance();
  // Draws up to 546 pass (546 * 120 = 65520), about one in 120 for a 16-bit draw, which spreads
  // the departures. The draw comes after the other tests, so moving it would change the sequence
  // of random numbers.
  if (!random || (random->Advance() * 120u) / 65536u != 0) return;
  if (aiRaceHooks::s_setCarInGarage) aiRaceHooks::s_setCarInGarage(m_driver->GetCar(), false);
  m_stateSpace->SetCurrentState(AiSpace(m_stateSpace)->GetState(aiStateSpace::State_DrivingAwayFromPitLane));
}

void aiDriverStatePracticingDoingStint::Initialise() {
  aiInitialiseOnTrack(m_driver);
  m_driver->DisableOverridingTargetSpeed();
  m_startLap = aiStateUtility::CurrentLap(m_driver->GetCar());
}
bool aiDriverStatePracticingDoingStint::DoesOvertaking() const { return !aiHasOvertakingBan(m_driver); }

void aiDriverStatePracticingDoingStint::Update() {
  if (!m_driver->GetCar()->GetPhysics()->m_aiDrivingAids) return;
  // A stint begun on lap 2 can end from lap 6 on.
  if (aiStateUtility::CurrentLap(m_driver->GetCar()) - m_startLap >= 4 && !AiSpace(m_stateSpace)->IsTeamMateInPits())
    AiSpace(m_stateSpace)->DriveCarToPitBay();
}

// ---- Qualifying.

void aiDriverStateQualifyingSittingInPit::Initialise() { aiInitialiseSitting(m_stateSpace, m_driver); }

void aiDriverStateQualifyingSittingInPit::Update() {
  m_driver->EnableOverridingTargetSpeed(0.0f);
  if (aiStateUtility::EntrantType(m_driver) <= 0) return;
  const float remaining = coRaceControlHooks::GetRemainingTime();
  const float limit = aiRaceHooks::s_getTimeLimit ? aiRaceHooks::s_getTimeLimit() : 0.0f;
  float e = float(m_driver->m_rawTraits.m_racePositionExpectation);
  if (e < 1.0f) e = 1.0f;
  if (e > 9.5f) e = 9.5f;
  // A lower expected place means a later run: with a limit of 900 and e = 3 the car may go in the
  // last 270, while e above 8 allows it from 895. A first run is also allowed below 200, and no
  // run starts at 20 or less.
  const float threshold = e <= 8.0f ? limit * 0.1f * e : limit - 5.0f;
  const bool mayGo = remaining < threshold || (!m_hasRun && remaining < 200.0f);
  if (!mayGo || remaining <= 20.0f) return;
  if (m_hasRun) {
    const int32_t place = aiRaceHooks::s_getPlace ? aiRaceHooks::s_getPlace(m_driver->GetCar()) : 0;
    // Another run is made only when the car is placed worse than expected: with e = 3, place 4
    // goes out again and place 3 stays in.
    if (!(float(place) > e)) return;
  }
  const reAiDriverManager* m = reAiDriverManager::GetInstance();
  if (m && (m->m_pitCounters[reAiDriverManager::PitCounter_Leaving] > 0 ||
            m->m_pitCounters[reAiDriverManager::PitCounter_DrivingAway] > 0))
    return;
  if (aiRaceHooks::s_setCarInGarage) aiRaceHooks::s_setCarInGarage(m_driver->GetCar(), false);
  m_stateSpace->SetCurrentState(AiSpace(m_stateSpace)->GetState(aiStateSpace::State_DrivingAwayFromPitLane));
  // Survives the return to the pit, since only Reset clears it.
  m_hasRun = true;
}

void aiDriverStateQualifyingDoingQualifyStint::Initialise() {
  aiInitialiseOnTrack(m_driver);
  m_driver->DisableOverridingTargetSpeed();
  m_startLap = m_previousLap = aiStateUtility::CurrentLap(m_driver->GetCar());
}
bool aiDriverStateQualifyingDoingQualifyStint::DoesOvertaking() const { return !aiHasOvertakingBan(m_driver); }

void aiDriverStateQualifyingDoingQualifyStint::Update() {
  if (!m_driver->GetCar()->GetPhysics()->m_aiDrivingAids) return;
  const float remaining = coRaceControlHooks::GetRemainingTime();
  const int lap = aiStateUtility::CurrentLap(m_driver->GetCar());
  aiStateSpace* space = AiSpace(m_stateSpace);
  // From lap 13 the car comes in even if the team mate is in the pits.
  if ((lap - m_startLap >= 3 && !space->IsTeamMateInPits()) || lap >= 13) {
    space->DriveCarToPitBay();
  } else if (remaining <= 2.0f && m_startLap > m_previousLap) {
    // Kept as the game has it: the start lap never passes the previous lap.
    space->DriveCarToPitBay();
  }
  m_previousLap = lap;
}
