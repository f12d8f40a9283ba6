/*
 * Keeps entrants in running order by exchanging neighbours until the comparator accepts each pair,
 * and mirrors every position in a table indexed by entrant id. Update sorts first, then raises the
 * leader's progress from whoever now leads, and finally lets later sorts report their exchanges as
 * events. Order and table must change together, or GetPlace and GetEntrant would disagree.
 */
#include "race/MG_RaceStandings.h"

#include "car/RE_Car.h"
#include "foundation/ZOR_Debug.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_Entrant.h"
#include "race/RE_TrackSector.h"

const mgEntrantPlaceComparatorBestTime c_entrantPlaceComparatorBestTime;
const mgEntrantPlaceComparatorLapCount c_entrantPlaceComparatorLapCount;

namespace {

const coCarRaceStatus* StatusOf(const reEntrant* e) { return e ? coGetCarRaceStatus(e->GetCar()) : nullptr; }

float LapFraction(const reCar* car) {
  const reTrackSectorManager* sectors = reTrackSectorManager::GetInstance();
  const float length = sectors ? sectors->GetTrackLength() : 0.0f;
  // Without a car or a positive track length the fraction is 0, which also keeps the division away
  // from zero.
  return car && length > 0.0f ? car->m_trackDistance / length : 0.0f;
}

}  // namespace

float mgEntrantRaceProgress(const reEntrant* e) {
  const coCarRaceStatus* s = StatusOf(e);
  if (!s) return 0.0f;
  if (s->HasRetired()) return s->m_retirementLocation;
  // Lap progress 3 with a quarter of the lap covered gives 3 - 1 + 0.25 = 2.25 laps.
  return float(s->m_lapProgress - 1) + LapFraction(e->GetCar());
}

bool mgEntrantPlaceComparatorBestTime::operator()(const reEntrant* a, const reEntrant* b) const {
  const coCarRaceStatus* sa = StatusOf(a);
  const coCarRaceStatus* sb = StatusOf(b);
  // A best lap counts only when it is above a default-constructed time. An entrant with one goes
  // ahead of an entrant without, and two without are ordered by id.
  const bool ta = sa && sa->m_bestLap > reTime();
  const bool tb = sb && sb->m_bestLap > reTime();
  if (!ta && !tb) return a->GetID() <= b->GetID();
  if (ta != tb) return ta;
  // Equal laps answer true, so the pair is left alone instead of being exchanged back and forth.
  return !(sb->m_bestLap < sa->m_bestLap);
}

bool mgEntrantPlaceComparatorLapCount::operator()(const reEntrant* a, const reEntrant* b) const {
  const coCarRaceStatus* sa = StatusOf(a);
  const coCarRaceStatus* sb = StatusOf(b);
  // An entrant with a status goes ahead of one without; two without keep their order.
  if (!sa || !sb) return sa != nullptr || sb == nullptr;
  const bool da = sa->IsDisqualified(), db = sb->IsDisqualified();
  if (da != db) return db;
  // Between two finishers more laps win, then the lower race time with penalties added. If only
  // one has finished, progress decides below.
  if (sa->m_finishedRace && sb->m_finishedRace) {
    if (sa->m_lapCount != sb->m_lapCount) return sa->m_lapCount > sb->m_lapCount;
    return !(sb->m_raceTime + sb->m_timePenalty < sa->m_raceTime + sa->m_timePenalty);
  }
  const float pa = mgEntrantRaceProgress(a), pb = mgEntrantRaceProgress(b);
  const float gap = pa - pb;
  // With a at 2.00000 and b at 2.00005 laps the gap is inside the tie range, so b does not pass
  // yet.
  return pa > pb || (gap < c_tie && gap > -c_tie);
}

mgRaceStandings::mgRaceStandings()
    : m_places(c_places, 0), m_leaderProgress(0.0f), m_eventsSuppressed(true), m_leadingAI(nullptr) {
  m_order.reserve(c_places);
}

void mgRaceStandings::Add(reEntrant* e) {
  m_order.push_back(e);
  AssignPlace(e, int(m_order.size()) - 1);
}

reEntrant* mgRaceStandings::GetEntrant(int place) const {
  return place >= 0 && place < int(m_order.size()) ? m_order[size_t(place)] : nullptr;
}

int mgRaceStandings::GetPlace(const reEntrant* e) const {
  const int id = e ? e->GetID() : -1;
  return id >= 0 && id < int(m_places.size()) ? m_places[size_t(id)] : -1;
}

void mgRaceStandings::AssignPlace(const reEntrant* e, int place) {
  const int id = e ? e->GetID() : -1;
  if (id < 0 || id >= int(m_places.size()))
    zorFATAL("mgRaceStandings::AssignPlace -- entrant id %d is outside 0 to %d\n", id, int(m_places.size()) - 1);
  m_places[size_t(id)] = place;
}

void mgRaceStandings::SortNow(const mgEntrantPlaceComparator* comparator) {
  const mgEntrantPlaceComparator& less = comparator ? *comparator : *coRaceControlHooks::GetEntrantPlaceComparator();
  // A comparator mixing keys (finished and running cars) need not be an
  // order: the number of exchanges is bounded so the sort always ends.
  const size_t bound = 4 * m_order.size() * m_order.size();
  // For 22 entrants the bound is 4 * 22 * 22 = 1936.
  size_t exchanges = 0;
  for (size_t i = 0; i + 1 < m_order.size() && exchanges <= bound;) {
    if (less(m_order[i], m_order[i + 1])) {
      ++i;
      continue;
    }
    ++exchanges;
    std::swap(m_order[i], m_order[i + 1]);
    // Both places are written before the event goes out, so a script that asks for them gets the
    // new order. After the swap, index i holds the entrant that moved up.
    AssignPlace(m_order[i + 1], int(i + 1));
    AssignPlace(m_order[i], int(i));
    if (!m_eventsSuppressed)
      if (coCarEventManager* events = coCarEventManager::GetInstance())
        events->ExecuteScripts(CarEvent_StandingsSorted, m_order[i]->GetCar(), m_order[i + 1]->GetCar());
    // The entrant that moved up may also have to pass the one now directly ahead of it.
    i = 0;  // the pass starts again from the front
  }
  // Cleared first, so an order with no AI entrant leaves null.
  m_leadingAI = nullptr;
  for (reEntrant* e : m_order)
    if (e->GetType() == reEntrant::Type_AI) {
      m_leadingAI = e;
      break;
    }
}

void mgRaceStandings::UpdateCurrentLap() {
  const reEntrant* leader = GetEntrant(0);
  const coCarRaceStatus* s = StatusOf(leader);
  if (!s) return;
  const float progress = float(s->m_lapCount) + LapFraction(leader->GetCar());
  // The value only rises: a new leader with less progress does not lower it.
  if (progress > m_leaderProgress) m_leaderProgress = progress;
}

void mgRaceStandings::Update() {
  SortNow(nullptr);
  UpdateCurrentLap();
  // Set after the sort, so the exchanges that build the first order raise no events.
  m_eventsSuppressed = false;
}
