/*
 * Keeps a registry of live counters and, for each display list, reads one renderer resource before
 * and after a subtree is drawn. PreRenderTree stores the start value and PostRenderTree the
 * difference, so the two must run in that order with the same list current.
 */
#include "racerender/RE_SceneResourceCounter.h"

#include <algorithm>

#include "foundation/ZOR_String.h"
#include "graphics/ps2/QL_RenderStates.h"
#include "graphics/ps2/QL_SceneDisplay.h"

namespace {
// Built on first use, so counters made by other files' static objects find it.
std::vector<reSceneResourceCounter*>& LiveCounters() {
  static std::vector<reSceneResourceCounter*> counters;
  return counters;
}
}  // namespace

reSceneResourceCounter::reSceneResourceCounter() : m_startCounts{}, m_usedCounts{} {
  AddAttributes(qlSceneNodeAttribute_Visible);
  LiveCounters().push_back(this);
}

reSceneResourceCounter::~reSceneResourceCounter() {
  std::vector<reSceneResourceCounter*>& live = LiveCounters();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

const std::vector<reSceneResourceCounter*>& reSceneResourceCounter::GetResourceCounters() { return LiveCounters(); }

// A null name counts as empty on both sides, so a null argument finds the first unnamed counter.
reSceneResourceCounter* reSceneResourceCounter::FindResourceCounterByName(const char* name) {
  for (reSceneResourceCounter* counter : LiveCounters())
    if (zorStringCompareNoCase(counter->GetName() ? counter->GetName() : "", name ? name : "") == 0) return counter;
  return nullptr;
}

int reSceneResourceCounter::CurrentList() const {
  const qlSceneDisplay* display = qlGetSceneDisplay();
  return display ? display->GetCurrentDisplayListIndex() : GetDisplayListIndex();
}

int reSceneResourceCounter::CounterNow() {
  return qlResourceManager::GetResourceStatus(qlResourceType(c_resourceType), qlResourceCounter(c_resourceCounter))
      ->current;
}

void reSceneResourceCounter::PreRenderTree() {
  const int list = CurrentList();
  if (InRange(list)) m_startCounts[list] = CounterNow();
}

void reSceneResourceCounter::PostRenderTree() {
  const int list = CurrentList();
  // Replaces the previous figure instead of adding to it: a start of 120 and a reading of 150 give
  // 30.
  if (InRange(list)) m_usedCounts[list] = CounterNow() - m_startCounts[list];
}
