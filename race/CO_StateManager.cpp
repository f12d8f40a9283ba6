/*
 * Holds one state value and, for each trigger and state, a list of listeners that InvokeListeners
 * runs in subscription order. SetState walks the entry list of a new value, while Update walks the
 * per-update list of the current one. Because a listener may change the lists while they are
 * walked, an unsubscription during a walk only blanks its slot, and Compact closes the gaps once
 * no walk is left.
 */
#include "race/CO_StateManager.h"

#include <algorithm>

#include "foundation/ZOR_Debug.h"

coStateManager::coStateManager() : m_listeners(2), m_state(0), m_walkDepth(0), m_holes(false) {}

void coStateManager::Initialise(int state) {
  m_state = state;
  for (const auto& row : m_listeners)
    for (const auto& list : row)
      for (coStateListener* l : list)
        if (l) l->Initialise();
}

void coStateManager::SetState(int state) {
  if (state == m_state) return;
  // Stored before the walk, so a listener that asks GetState already sees the new value.
  m_state = state;
  InvokeListeners(OnEntry, state);
}

void coStateManager::Subscribe(int state, TriggerType trigger, coStateListener* listener) {
  if (state < 0) zorFATAL("coStateManager::Subscribe -- state %d is negative\n", state);
  auto& row = m_listeners[trigger];
  // Rows are indexed directly by state: subscribing to state 7 on an empty row creates eight
  // lists, seven of them empty.
  if (state >= int(row.size())) row.resize(size_t(state) + 1);
  row[size_t(state)].push_back(listener);
}

void coStateManager::Unsubscribe(int state, TriggerType trigger, coStateListener* listener) {
  auto& row = m_listeners[trigger];
  // The cast turns a negative state into a very large number, so one test rejects both ends.
  if (unsigned(state) >= row.size()) return;
  auto& list = row[size_t(state)];
  auto it = std::find(list.begin(), list.end(), listener);
  if (it == list.end() || !listener) return;
  if (m_walkDepth > 0) {
    *it = nullptr;  // indices of the walk in progress stay valid
    m_holes = true;
  } else {
    list.erase(it);
  }
}

void coStateManager::InvokeListeners(TriggerType trigger, int state) {
  if (unsigned(state) >= m_listeners[trigger].size()) return;
  // Fixed before the walk: with three listeners at the start, one appended meanwhile lands at
  // index 3 and is not reached.
  const size_t count = m_listeners[trigger][size_t(state)].size();
  if (count == 0) return;
  ++m_walkDepth;
  // Indexed afresh each time: a subscription may grow the row or the list.
  for (size_t i = 0; i < count; ++i)
    if (coStateListener* l = m_listeners[trigger][size_t(state)][i]) l->Execute(state);
  // A nested walk must not erase, because the outer one still counts on its indices.
  if (--m_walkDepth == 0 && m_holes) Compact();
}

int coStateManager::GetListenerCount(int state, TriggerType trigger) const {
  if (unsigned(state) >= m_listeners[trigger].size()) return 0;
  const auto& list = m_listeners[trigger][size_t(state)];
  return int(list.size() - size_t(std::count(list.begin(), list.end(), nullptr)));
}

void coStateManager::Compact() {
  for (auto& row : m_listeners)
    for (auto& list : row) list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
  m_holes = false;
}
