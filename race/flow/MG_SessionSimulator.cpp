/*
 * Fills in results for cars that are not being driven, either in one go or step by step. The
 * Execute methods write generated lap or race times into each computer car's race status, then
 * sort the standings, from which grid places are set or points awarded. The real-time simulator
 * works from a table indexed by entrant id: Startup predicts each computer car's current lap, Tick
 * compares those predictions with the running lap timers, and Shutdown tidies up cars left in the
 * pits. Startup has to succeed before Tick has entries to work on. Lap times mostly come from
 * GenerateLapTime, which advances the shared random generator once per call.
 */
#include "race/flow/MG_SessionSimulator.h"

#include "ai/AI_StateSpace.h"
#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "car/RE_Car.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_Debug.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_Utilities.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceHooks.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_TrackSector.h"
#include "race/flow/MG_Session.h"

namespace {

// Below this the lap-time factor would make laps absurdly short, and at zero
// or less the real-time simulator's lap loop could never end.
constexpr float c_minLapFactor = 0.5f;

mlRandom& GameRandom() {
  // The result of new is dropped, so the constructor itself has to set s_instance, which the next
  // line dereferences.
  if (!mlRandom::s_instance) new mlRandom();
  return *mlRandom::s_instance;
}

// Null for a null entrant, so callers test the returned status rather than the entrant.
coCarRaceStatus* StatusOf(const reEntrant* e) { return e ? coGetCarRaceStatus(e->GetCar()) : nullptr; }

// Link slaves count as human, so no lap times are generated for them. The entrant must not be
// null.
bool IsHuman(const reEntrant* e) {
  return e->GetType() == reEntrant::Type_Player || e->GetType() == reEntrant::Type_LinkSlave;
}

// Prefers the race's own event manager and falls back to the global one. With no manager or no car
// the event is dropped.
void RaiseEvent(mgCarEventType event, reCar* car) {
  coRaceHooks* race = coRaceHooks::Get();
  coCarEventManager* events = race ? race->GetCarEventManager() : nullptr;
  if (!events) events = coCarEventManager::GetInstance();
  if (events && car) events->ExecuteScripts(event, car, nullptr);
}

// Player entrants of ports 1 to 4 that exist.
template <class F>
void ForEachPlayer(mgMetaGame* game, F f) {
  for (int32_t port = 1; game && port <= 4; ++port)
    if (mgEntrant* p = game->GetPlayerEntrant(port)) f(p);
}

int32_t AICount(mgMetaGame* game) {
  int32_t n = 0;
  for (int32_t i = 0; game && i < game->GetEntrantCount(); ++i) n += game->GetEntrant(i)->GetType() == reEntrant::Type_AI;
  return n;
}

// Seconds into the reference lap at the car's distance round the track.
float ExpectedElapsed(const mgCarTransforms& transforms, float distance) {
  // Samples are a fixed interval apart in time, so the index of the sample behind the car plus a
  // fraction gives the time. With samples at 0, 10 and 30, an interval of 0.5 s and a distance of
  // 15, k is 1 and the fraction 5/20, giving 0.5 * 1.25 = 0.625 s. The list must not be empty;
  // LapSamples rejects that case.
  const std::vector<mgCarTransforms::Transform>& t = transforms.GetTransforms();
  const size_t n = t.size();
  size_t i = 0;
  while (i < n && t[i].sector < distance) ++i;
  size_t k, next;
  float to;
  if (i == n) {
    // Past the last sample the lap closes on the first one a lap further on.
    k = n - 1;
    next = 0;
    const reTrackSectorManager* sectors = reTrackSectorManager::GetInstance();
    // Without a sector manager the closing distance is not beyond the last sample, so the fraction
    // becomes 0 and the car counts as being at that sample.
    to = t[next].sector + (sectors ? sectors->GetTrackLength() : 0.0f);
  } else {
    // At or before the first sample there is nothing behind the car, so the first pair is used. A
    // single sample pairs with itself, and the zero span is caught below.
    k = i > 0 ? i - 1 : 0;
    next = k + 1 < n ? k + 1 : 0;
    to = t[next].sector;
  }
  const float span = to - t[k].sector;
  // Two samples at one distance: the car is at the first.
  const float fraction = span > 0.0f ? (distance - t[k].sector) / span : 0.0f;
  return transforms.GetInterval().ConvertToSeconds() * (float(k) + fraction);
}

}  // namespace

reTime GenerateLapTime(const mgEntrant* entrant, const mgTrack* track) {
  float team = 0.0f;
  if (const mgTeam* t = entrant ? entrant->GetTeam() : nullptr) {
    const mgTeamDevelopmentStatus& d = t->GetDevelopmentStatus();
    // The weighting shares one unit between values 1 and 2, while value 0 counts in full. With all
    // three at 102 and a weighting of 0.5, team is 0.02 + 0.01 + 0.01 = 0.04, taking 4% off the
    // lap.
    const float w = track ? track->GetWeighting() : 0.5f;
    team = (d.GetValue(0) / 100.0f - 1.0f) + (d.GetValue(2) / 100.0f - 1.0f) * (1.0f - w) +
           (d.GetValue(1) / 100.0f - 1.0f) * w;
  }
  float talent = 0.0f, concentration = 0.0f;
  if (const mgDriver* driver = entrant ? entrant->GetDriver() : nullptr) {
    talent = driver->GetPersonality().m_talent - 1.0f;
    concentration = driver->GetPersonality().m_concentration - 1.0f;
  }
  coRaceHooks* race = coRaceHooks::Get();
  const float weather = race && race->GetWeatherForecastMax() > 0.5f ? 1.045f : 1.0f;
  // Drawn even when there is no driver to apply it to, so each call advances the generator
  // equally.
  const uint32_t r = GameRandom().Advance();
  const float random = concentration * float(r) * mlRandomGeneratorRange::s_reciprocalMax;
  const mgCarTransforms* transforms = track ? track->GetCarTransforms() : nullptr;
  const float reference = transforms ? transforms->GetLapTime().ConvertToSeconds() : 0.0f;
  const float warp = mgRace::s_instance ? mgRace::s_instance->GetRaceTimeWarp() : 1.0f;
  // A reference lap of 80 s at warp 1 gives 84 s, or 87.78 s with the wet factor. A higher warp
  // shortens the lap in proportion.
  const float base = reference * (1.0f / warp) * 1.05f * weather;
  float factor = 1.0f - team - talent - random;
  if (factor < c_minLapFactor) {
    zorTraceOutput("GenerateLapTime -- lap factor %g kept at %g\n", double(factor), double(c_minLapFactor));
    factor = c_minLapFactor;
  }
  return reTime(base * factor);
}

mgSessionSimulator::mgSessionSimulator(mgRaceStandings* standings, mgTrack* track, const reTime& remaining,
                                       int32_t lapLimit)
    : m_standings(standings), m_track(track), m_remainingTime(remaining), m_lapLimit(lapLimit), m_scale(1.0f) {}

void mgSessionSimulator::Execute(bool) {
  if (!m_standings) return;
  const float par = m_track ? m_track->GetParLapTime().ConvertToSeconds() : 0.0f;
  for (int place = 0; place < m_standings->GetCount(); ++place) {
    reEntrant* e = m_standings->GetEntrant(place);
    if (!e || IsHuman(e)) continue;
    const uint32_t r = GameRandom().Advance();
    if (coCarRaceStatus* s = StatusOf(e))
      s->SetBestLapTime(reTime(par * (1.0f + 0.07f * float(r) * mlRandomGeneratorRange::s_reciprocalMax)), true);
  }
  m_standings->Update();
}

void mgSessionSimulator_Race::Execute(bool) {
  mgMetaGame* game = mgMetaGame::s_instance;
  for (int32_t i = 0; game && i < game->GetEntrantCount(); ++i) {
    mgEntrant* e = game->GetEntrant(i);
    // Drawn for every entrant so the replay generator steps alike whoever drives.
    const float f = 1.0f + mgUtilities::GenerateGaussianlikeRandomNumber(0.0f, -2.0f, 2.0f, 0.12f) / 20.0f;
    coCarRaceStatus* s = StatusOf(e);
    if (IsHuman(e) || !s) continue;
    // Laps already counted keep their race time and only the rest up to c_laps are added, so a car
    // on lap 20 gets 40 more. One factor f scales all of them.
    for (int32_t lap = s->m_lapCount; lap < c_laps; ++lap) s->m_raceTime += GenerateLapTime(e, m_track) * f;
  }
  for (int32_t i = 0; game && i < game->GetEntrantCount(); ++i)
    if (coCarRaceStatus* s = StatusOf(game->GetEntrant(i))) s->SetFinishedRace();
  // Players are marked finished like everyone else, then not classified, since no laps were
  // generated for them. This precedes the sort and the points.
  ForEachPlayer(game, [](mgEntrant* p) {
    if (coCarRaceStatus* s = StatusOf(p)) s->AddDisqualification(coCarRaceStatus::Disqualified_NotClassified);
  });
  if (m_standings) {
    m_standings->UpdateCurrentLap();
    m_standings->SortNow(&c_entrantPlaceComparatorLapCount);
  }
  mgUtilities::AwardAllPoints();
}

void mgSessionSimulator_Qualifying::Execute(bool) {
  mgMetaGame* game = mgMetaGame::s_instance;
  for (int32_t i = 0; game && i < game->GetEntrantCount(); ++i) {
    mgEntrant* e = game->GetEntrant(i);
    coCarRaceStatus* s = StatusOf(e);
    if (IsHuman(e) || !s) continue;
    // A car that starts with 3 laps counted gets 9 generated ones; at 12 or more it gets none.
    for (int32_t lap = s->m_lapCount; lap < c_laps; ++lap) s->SetBestLapTime(GenerateLapTime(e, m_track), true);
  }
  if (!m_standings) return;
  m_standings->UpdateCurrentLap();
  m_standings->SortNow(&c_entrantPlaceComparatorBestTime);
  // The standings hold base entrants, so each is matched by id to the game's own entrant, which
  // takes the zero-based place as its grid slot.
  for (int place = 0; game && place < m_standings->GetCount(); ++place) {
    const reEntrant* e = m_standings->GetEntrant(place);
    for (int32_t i = 0; e && i < game->GetEntrantCount(); ++i)
      if (game->GetEntrant(i)->GetID() == e->GetID()) game->GetEntrant(i)->SetStartingPlace(place);
  }
}

namespace {

mgTrack* MetaRaceTrack() { return mgRace::s_instance ? mgRace::s_instance->GetTrack() : nullptr; }

// Turns an empty sample list into null, so one test covers a missing race, track or samples.
const mgCarTransforms* LapSamples() {
  const mgTrack* track = MetaRaceTrack();
  const mgCarTransforms* t = track ? track->GetCarTransforms() : nullptr;
  return t && !t->GetTransforms().empty() ? t : nullptr;
}

const mgSession* Current(coRaceHooks* race) { return race ? race->GetCurrentSession() : nullptr; }
// With no session the limit is -1, which LapLimited reads as unlimited.
int32_t LapLimit(coRaceHooks* race) { return Current(race) ? Current(race)->GetLapLimit() : -1; }
bool LapLimited(coRaceHooks* race) { return LapLimit(race) >= 0; }

}  // namespace

bool mgRealTimeSessionSimulator::Startup() {
  const mgCarTransforms* transforms = LapSamples();
  // Refuses before anything is changed, so a failed start retires no player and leaves the table
  // as it was.
  if (!transforms) return false;
  mgMetaGame* game = mgMetaGame::s_instance;
  coRaceHooks* race = coRaceHooks::Get();
  ForEachPlayer(game, [](mgEntrant* p) {
    coCarRaceStatus* s = StatusOf(p);
    if (s && !s->m_finishedRace && !s->IsDisqualified()) s->SetHasRetired(true);
  });
  const int32_t count = game ? game->GetEntrantCount() : 0;
  // Slots are indexed by entrant id, not list position. Those left without an entrant, such as the
  // players', are skipped by Tick.
  m_entrants.assign(size_t(count), EntrantData());
  m_finishedAI = 0;
  m_referenceFinish = reTime();
  for (int32_t i = 0; i < count; ++i) {
    mgEntrant* e = game->GetEntrant(i);
    coCarRaceStatus* s = StatusOf(e);
    if (!s) continue;
    // Keeps the latest race time among entrants already finished, players included. It stays zero
    // if nobody has finished or laps are unlimited.
    if (s->m_finishedRace && LapLimited(race) && m_referenceFinish < s->m_raceTime) m_referenceFinish = s->m_raceTime;
    if (e->GetType() != reEntrant::Type_AI) continue;
    // Cars already home are counted here because UpdateLapCount counts only those that finish
    // later, and Tick compares the total with all computer cars.
    if (s->m_finishedRace) ++m_finishedAI;
    const reTime generated = GenerateLapTime(e, MetaRaceTrack());
    reTime predicted = generated;
    reCar* car = e->GetCar();
    const bool inGarage = aiRaceHooks::s_isCarInGarage && aiRaceHooks::s_isCarInGarage(car);
    // Corrects the prediction by how far the car is behind or ahead of the reference: a generated
    // 90 s with 40 s on the timer where the reference needs 35 s becomes 95 s. In the pits a flat
    // 120 s is added instead, making 210 s.
    if (s->m_inPitLane || inGarage)
      predicted += reTime(c_pitPenalty);
    else
      predicted += s->m_lapTimer.GetTime(0.0f) - reTime(ExpectedElapsed(*transforms, car->m_trackDistance));
    // A car still short of the line on its first lap (its distance near the
    // lap's end, its timer only seconds old) is far behind the reference's
    // time for its place: the lap would never end, nor would the race.
    if (!(predicted > reTime())) {
      zorTraceOutput("mgRealTimeSessionSimulator -- entrant %d's first lap kept at the generated time\n", int(e->GetID()));
      predicted = generated;
    }
    const int32_t id = e->GetID();
    if (id < 0 || id >= count) continue;
    m_entrants[size_t(id)].entrant = e;
    m_entrants[size_t(id)].predicted = predicted;
  }
  return true;
}

void mgRealTimeSessionSimulator::UpdateLapCount(EntrantData& entry) {
  coCarRaceStatus* s = StatusOf(entry.entrant);
  if (!s) return;
  coRaceHooks* race = coRaceHooks::Get();
  mgRaceStandings* standings = race ? race->GetStandings() : nullptr;
  reTime t = s->m_lapTimer.GetTime(0.0f);
  // One step can complete several laps, and the overrun carries into the next: 95 s on the timer
  // against a predicted 90 s leaves 5 s. The test for a positive prediction keeps the loop from
  // running forever.
  while (entry.predicted > reTime() && t > entry.predicted) {
    t -= entry.predicted;
    if (!s->m_finishedRace) {
      ++s->m_lapCount;
      s->SetLapProgress(s->m_lapCount);
    }
    if (s->m_lapCount > 0) {
      s->m_lapTimer.SetTime(t, 0.0f);
      if (!s->m_finishedRace) {
        s->m_lastLap = entry.predicted;
        // A best lap of zero means none has been set, so the first lap is taken whatever its time.
        if (entry.predicted < s->m_bestLap || s->m_bestLap == reTime()) {
          s->SetBestLapTime(entry.predicted, true);
          for (int k = 0; k < reCarRaceStatus::c_splits; ++k) s->m_bestLapSplitTimes[k] = s->m_splitTimes[k];
        }
      }
      RaiseEvent(CarEvent_LapCompleted, entry.entrant->GetCar());
    }
    if (s->m_lapCount == s->m_startingLap) s->m_checkpointStatus.m_lapCountingStarted = true;
    if (!s->m_finishedRace) {
      s->m_raceTime += entry.predicted;
      const bool limited = LapLimited(race);
      const int32_t limit = LapLimit(race);
      const bool timed = Current(race) && Current(race)->IsTimed();
      const reEntrant* leader = standings ? standings->GetEntrant(0) : nullptr;
      const coCarRaceStatus* ls = StatusOf(leader);
      // Once the leader has finished, a car whose race time is equal or later ends at its next
      // line crossing, however many laps it is down.
      const bool behindFinishedLeader = limited && !timed && ls && ls->m_finishedRace && ls->m_lapCount > limit &&
                                        !(ls->m_raceTime > s->m_raceTime);
      // The count must exceed the limit: with a limit of 60 the car finishes when its count
      // reaches 61.
      const bool lapsDone = limited && s->m_lapCount > limit;
      // Tested only at a completed lap, so a lap under way when time runs out is still finished.
      const bool timeUp = timed && race->GetRemainingSessionTime() <= 0.0f;
      if (behindFinishedLeader || lapsDone || timeUp) {
        // If even another lap would leave the car short of the reference finish, its total would
        // rank it too early, so it is moved behind. With a reference of 5400 s, a car at 5300 s
        // predicting 90 s and holding id 4 gets 5400.65 s. The id keeps such times distinct.
        if (limited && m_referenceFinish != reTime() && s->m_raceTime + entry.predicted < m_referenceFinish)
          s->m_raceTime = m_referenceFinish + reTime(c_lappedGap * float(entry.entrant->GetID() + 1));
        s->SetFinishedRace();
        RaiseEvent(CarEvent_RaceComplete, entry.entrant->GetCar());
        ++m_finishedAI;
      }
    }
    // Finished cars get a new prediction too, so they keep lapping and raising lap events.
    entry.predicted = GenerateLapTime(entry.entrant, MetaRaceTrack());
  }
}

void mgRealTimeSessionSimulator::Tick() {
  if (!LapSamples()) return;
  coRaceHooks* race = coRaceHooks::Get();
  mgRaceStandings* standings = race ? race->GetStandings() : nullptr;
  // Going by place handles the leader first, so cars behind can see a finish made in this same
  // step.
  for (int place = 0; standings && place < standings->GetCount() && place < int(m_entrants.size()); ++place) {
    const reEntrant* e = standings->GetEntrant(place);
    const int32_t id = e ? e->GetID() : -1;
    if (id >= 0 && id < int32_t(m_entrants.size()) && m_entrants[size_t(id)].entrant) UpdateLapCount(m_entrants[size_t(id)]);
  }
  if (standings) standings->Update();
  mgMetaGame* game = mgMetaGame::s_instance;
  // When the last computer car is home, players still unfinished have their race completed as
  // well.
  if (m_finishedAI == AICount(game))
    ForEachPlayer(game, [](mgEntrant* p) {
      const coCarRaceStatus* s = StatusOf(p);
      if (s && !s->m_finishedRace) RaiseEvent(CarEvent_RaceComplete, p->GetCar());
    });
  // Runs after laps and standings are brought up to date, so the session state tested next
  // reflects this step.
  if (race) race->ExecuteRaceScripts();
  if (race && race->GetSessionState() == 7)
    if (coGameHooks* g = coGameHooks::Get()) g->NormalTime();
}

void mgRealTimeSessionSimulator::Shutdown() {
  mgMetaGame* game = mgMetaGame::s_instance;
  reAiDriverManager* drivers = reAiDriverManager::GetInstance();
  coRaceHooks* race = coRaceHooks::Get();
  for (int32_t i = 0; game && drivers && race && i < game->GetEntrantCount(); ++i) {
    mgEntrant* e = game->GetEntrant(i);
    if (e->GetType() != reEntrant::Type_AI || !e->GetCar()) continue;
    reAiDriver* d = drivers->GetDriverOfCar(e->GetCar());
    aiStateSpace* states = d ? dynamic_cast<aiStateSpace*>(d->GetStateSpace()) : nullptr;
    // Computer cars caught in a pit state are put straight into the garage. Drivers with another
    // kind of state space fail the cast and are left where they are.
    if (states && states->IsInAPitState()) race->PlaceCarInGarage(e->GetCar(), true);
  }
}

// A fixed minute and a half, whoever the entrant is.
reTime mgRealTimeSessionSimulator::CreateLapTime(const mgEntrant*) { return reTime(0, 1, 30, 0); }
