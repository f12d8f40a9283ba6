/*
 * Runs a raised car event through the listeners subscribed to its number, then through those of
 * the next odd number when a view follows the car. Listeners and cars are plain pointers that are
 * not deleted here. During a walk, removal only nulls a slot, and the outermost ExecuteScripts
 * closes the gaps at its end.
 */
#include "race/CO_CarEventManager.h"

#include <algorithm>

#include "foundation/ZOR_Debug.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"

coCarEventManager* coCarEventManager::s_instance = nullptr;

coCarEventManager::coCarEventManager() : m_data(new InternalData()), m_walkDepth(0), m_holes(false) {
  for (auto& list : m_data->listeners) list.reserve(16);
  s_instance = this;
}

coCarEventManager::~coCarEventManager() {
  delete m_data;
  if (s_instance == this) s_instance = nullptr;
}

void coCarEventManager::AddCar(reCar* car) { m_data->cars.push_back(InternalData::CarData{car}); }

void coCarEventManager::Initialise() {
  if (m_walkDepth > 0) {
    // Clearing would shrink a list Walk is still indexing, so the sizes stay and only the slots
    // are nulled.
    for (auto& list : m_data->listeners) std::fill(list.begin(), list.end(), nullptr);
    m_holes = true;
    return;
  }
  for (auto& list : m_data->listeners) list.clear();
}

void coCarEventManager::CheckEvent(const char* operation, int event, bool raising) {
  if (event < 0 || event >= CarEvent_Count)
    zorFATAL("coCarEventManager::%s -- event %d is outside 0 to %d\n", operation, event, CarEvent_Count - 1);
  if (raising && (event & 1))
    zorFATAL("coCarEventManager::%s -- event %d is odd: events are raised by their even number\n", operation,
             event);
}

void coCarEventManager::AddListener(mgCarEventType event, coCarEventListener* listener) {
  CheckEvent("AddListener", event, false);
  m_data->listeners[event].push_back(listener);
  if (listener) listener->Initialise();
}

void coCarEventManager::RemoveListener(mgCarEventType event, coCarEventListener* listener) {
  CheckEvent("RemoveListener", event, false);
  auto& list = m_data->listeners[event];
  // Finds the first match only, so a listener added twice needs two removals.
  auto it = std::find(list.begin(), list.end(), listener);
  if (it == list.end() || !listener) return;
  if (m_walkDepth > 0) {
    *it = nullptr;
    m_holes = true;
  } else {
    list.erase(it);
  }
}

void coCarEventManager::Walk(int event, reCar* car, void* data) {
  // The count is fixed first, so a listener added to this list mid-walk waits for the next walk.
  // The list is indexed afresh each step because push_back may move its storage.
  const size_t count = m_data->listeners[event].size();
  for (size_t i = 0; i < count; ++i)
    if (coCarEventListener* l = m_data->listeners[event][i]) l->Execute(mgCarEventType(event), car, data);
}

void coCarEventManager::ExecuteScripts(mgCarEventType event, reCar* car, void* data) {
  CheckEvent("ExecuteScripts", event, true);
  ++m_walkDepth;
  Walk(event, car, data);
  if (coRaceControlHooks::HasView(car) >= 0) Walk(event + 1, car, data);
  // Execute may raise another event; compacting in that nested call would shift slots under the
  // outer walk.
  if (--m_walkDepth == 0 && m_holes) {
    for (auto& list : m_data->listeners) list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
    m_holes = false;
  }
}

void coCarEventManager::Update() {
  for (const InternalData::CarData& c : m_data->cars)
    if (coCarRaceStatus* status = coGetCarRaceStatus(c.car)) status->m_previousUpdateLapCount = status->m_lapCount;
}

int coCarEventManager::GetListenerCount(mgCarEventType event) const {
  if (event < 0 || event >= CarEvent_Count) return 0;
  const auto& list = m_data->listeners[event];
  return int(list.size() - size_t(std::count(list.begin(), list.end(), nullptr)));
}
