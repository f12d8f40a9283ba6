/*
 * Gives each registered driver a list of all the others, holding pointers to live car positions
 * rather than copies. Adding a driver builds the lists again; Update then refreshes the squared
 * distances, sorts each list nearest first and counts the cars in range. Between updates the order
 * and stored distances are a snapshot, while the positions move on.
 */
#include "ai/RE_AiProximitySystem.h"

#include "ai/RE_AiDriver.h"
#include "ai/RE_RacelineDatabase.h"
#include "car/RE_Car.h"
#include "foundation/ZOR_Debug.h"

reAiProximityDataForDriver::reAiProximityDataForDriver(reAiDriver* driver)
    : m_recordCount(0), m_count(0), m_driver(driver), m_position(nullptr) {}

const reAiProximityDataForDriver::ProximityData& reAiProximityDataForDriver::GetNearestProximityData() const {
  // The stored distances date from the last Update, so the cars counted in range are measured
  // afresh from their live positions.
  int best = 0;
  float bestSquared = 1e7f;
  for (int k = 0; k < m_count; ++k) {
    const float d = (*m_records[k].m_position - *m_position).MagnitudeSquared();
    if (d < bestSquared) {
      bestSquared = d;
      best = k;
    }
  }
  return m_records[best];
}

reAiProximitySystem::reAiProximitySystem()
    : m_trackingDistanceSquared(g_reAiProximityTrackingDistance * g_reAiProximityTrackingDistance) {}

reAiProximitySystem::~reAiProximitySystem() {
  for (reAiProximityDataForDriver* d : m_data) delete d;
}

void reAiProximitySystem::AddDriverToProximitySystem(reAiDriver* driver) {
  // A list leaves out its own driver, so 24 records serve 25 drivers.
  if (int(m_data.size()) >= reAiProximityDataForDriver::c_maxRecords + 1)
    zorFATAL("[AI] Proximity system full: a driver beyond %d\n", reAiProximityDataForDriver::c_maxRecords + 1);
  reAiProximityDataForDriver* mine = new reAiProximityDataForDriver(driver);
  m_data.push_back(mine);
  driver->m_proximityData = mine;
  mine->m_position = &driver->GetCar()->m_position;
  // Every list is refilled, as each driver gains a neighbour. The new car's position pointer must
  // be set by now, because the other lists copy it.
  for (reAiProximityDataForDriver* d : m_data) {
    d->m_recordCount = 0;
    for (reAiProximityDataForDriver* other : m_data) {
      if (other == d) continue;
      reAiProximityDataForDriver::ProximityData& r = d->m_records[d->m_recordCount++];
      r.m_driver = other->m_driver;
      r.m_distanceSquared = 0.0f;
      r.m_position = other->m_position;
    }
  }
}

void reAiProximitySystem::Update() {
  m_trackingDistanceSquared = g_reAiProximityTrackingDistance * g_reAiProximityTrackingDistance;
  for (reAiProximityDataForDriver* d : m_data) {
    int counted = 0;
    for (int k = 0; k < d->m_recordCount; ++k) {
      reAiProximityDataForDriver::ProximityData& r = d->m_records[k];
      r.m_distanceSquared = (*r.m_position - *d->m_position).MagnitudeSquared();
      if (r.m_distanceSquared < m_trackingDistanceSquared) ++counted;
      // Records before k already carry this frame's distances, so record k sinks to its place
      // among them: after 4, 9, 25, a 16 swaps once with 25 and stops at 9.
      for (int j = k; j > 0 && !(d->m_records[j - 1].m_distanceSquared < d->m_records[j].m_distanceSquared); --j) {
        const reAiProximityDataForDriver::ProximityData t = d->m_records[j - 1];
        d->m_records[j - 1] = d->m_records[j];
        d->m_records[j] = t;
      }
    }
    // Nearest first order puts the cars in range at the front, so the cap drops the farthest of
    // them.
    d->m_count = counted < g_reAiProximityMaxOtherCars ? counted : g_reAiProximityMaxOtherCars;
  }
}

void reAiProximitySystem::Reset() {
  for (reAiProximityDataForDriver* d : m_data) d->Reset();
}

reAiProximityDataForDriver* reAiProximitySystem::GetProximityDataForDriver(const reAiDriver* driver) const {
  for (reAiProximityDataForDriver* d : m_data)
    if (d->m_driver == driver) return d;
  return nullptr;
}
