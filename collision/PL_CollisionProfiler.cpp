/*
 * Keeps statistics of named timers and counters over the frames of the collision step. StartOfTick
 * folds the amounts added so far and swaps the contents of front and back timers, and EndOfTick
 * swaps them back. One set thus gathers time added inside a tick and the other time added between
 * ticks, which holds only while the two calls come in pairs. A non-null s_counters marks the
 * profiler as running; without it the tick calls do nothing.
 */
#include "collision/PL_CollisionProfiler.h"

#include <utility>

namespace {

const float c_profilerMaxFloat = 3.4028235e37f;

// Matched to plCollisionProfilerTimer by position, so a new enum value needs its name at the same
// place; too short a list would end in null pointers.
const char* const c_timerNames[plCollisionProfilerTimer_Count] = {
    "Setup",          "SceneTest",     "PairSetup",         "PairEarlyOut",   "PairTotal",      "SceneTest",
    "PairGeoTest",    "Callbacks",     "CreateEntity",      "DestroyEntity",  "TestRay",        "SceneIntersection",
    "SceneCollision", "SceneRayTest",  "SceneCylinderTest", "GetHeightMapData", "Tick"};

const char* const c_counterNames[plCollisionProfilerCounter_Count] = {
    "Entities",        "Pairs",        "PairsWithinRange", "PairsTested",           "PairsCollided",
    "SceneTests",      "EntitiesCreated", "EntitiesDestroyed", "RaysTested",        "SceneTestCalls",
    "GetHeightMapDataCalls", "EventsDropped", "PairsDropped"};

// Swaps contents and leaves both objects where they are, so a pointer got from GetTimer keeps
// naming the front record. A field added to the record must be swapped here too.
void Exchange(plCollisionProfilerRecordTimer& a, plCollisionProfilerRecordTimer& b) {
  std::swap(a.m_name, b.m_name);
  std::swap(a.m_reserved, b.m_reserved);
  std::swap(a.m_current, b.m_current);
  std::swap(a.m_minimum, b.m_minimum);
  std::swap(a.m_maximum, b.m_maximum);
  std::swap(a.m_average, b.m_average);
  std::swap(a.m_total, b.m_total);
  std::swap(a.m_frames, b.m_frames);
}

}  // namespace

plCollisionProfilerRecordTimer** plCollisionProfiler::s_timers = nullptr;
plCollisionProfilerRecordTimer** plCollisionProfiler::s_otherTimers = nullptr;
plCollisionProfilerRecordCounter** plCollisionProfiler::s_counters = nullptr;
int plCollisionProfiler::s_framesBeforeReset = 0;
int plCollisionProfiler::s_tickCount = 0;
plCollisionEventDescription* plCollisionProfiler::s_eventDescriptions = nullptr;
int plCollisionProfiler::s_maxEventDescriptions = 0;
int plCollisionProfiler::s_eventDescriptionCount = 0;
int plCollisionProfiler::s_eventDescriptionGetCount = 0;
float plCollisionProfiler::s_eventColourIntensity = 0.5f;

plCollisionProfilerRecordTimer::plCollisionProfilerRecordTimer(const zorString& name) : m_name(name) { Reset(); }

void plCollisionProfilerRecordTimer::Reset() {
  m_reserved[0] = m_reserved[1] = 0;
  m_current = 0.0f;
  m_minimum = c_profilerMaxFloat;
  m_maximum = m_average = m_total = 0.0f;
  m_frames = 0;
}

// Closes a frame. Frames of 2, 4 and 6 give total 12, minimum 2, maximum 6 and average 4. m_frames
// is raised first, so the first division is by 1.
void plCollisionProfilerRecordTimer::NewFrame() {
  ++m_frames;
  m_total += m_current;
  if (m_current < m_minimum) m_minimum = m_current;
  if (m_current > m_maximum) m_maximum = m_current;
  m_average = m_total / float(m_frames);
  m_current = 0.0f;
}

plCollisionProfilerRecordCounter::plCollisionProfilerRecordCounter(const zorString& name) : m_name(name) { Reset(); }

void plCollisionProfilerRecordCounter::Reset() { m_current = m_total = m_maximum = m_frames = 0; }

// Counters have no back record: a tick's count stays readable in m_current until the next
// StartOfTick folds it.
void plCollisionProfilerRecordCounter::NewFrame() {
  m_total += m_current;
  if (m_current > m_maximum) m_maximum = m_current;
  m_current = 0;
  ++m_frames;
}

void plCollisionProfiler::Startup(int maxEventDescriptions) {
  if (s_counters) Shutdown();
  // The front records are the program's own objects; the back ones live on
  // the heap.
  static plCollisionProfilerRecordTimer* s_static[plCollisionProfilerTimer_Count];
  // The front records are made once and outlive Shutdown; a later Startup reuses and resets them.
  static bool s_built = false;
  if (!s_built) {
    for (int i = 0; i < plCollisionProfilerTimer_Count; ++i)
      s_static[i] = new plCollisionProfilerRecordTimer(zorString(c_timerNames[i]));
    s_built = true;
  }
  s_timers = new plCollisionProfilerRecordTimer*[plCollisionProfilerTimer_Count];
  s_otherTimers = new plCollisionProfilerRecordTimer*[plCollisionProfilerTimer_Count];
  for (int i = 0; i < plCollisionProfilerTimer_Count; ++i) {
    s_timers[i] = s_static[i];
    s_timers[i]->m_name = zorString(c_timerNames[i]);
    s_timers[i]->Reset();
    s_otherTimers[i] = new plCollisionProfilerRecordTimer(zorString(c_timerNames[i]));
  }
  s_counters = new plCollisionProfilerRecordCounter*[plCollisionProfilerCounter_Count];
  for (int i = 0; i < plCollisionProfilerCounter_Count; ++i)
    s_counters[i] = new plCollisionProfilerRecordCounter(zorString(c_counterNames[i]));
  s_framesBeforeReset = c_framesBeforeReset;
  s_maxEventDescriptions = maxEventDescriptions;
  // A zero or negative maximum still allocates one entry.
  s_eventDescriptions = new plCollisionEventDescription[maxEventDescriptions > 0 ? maxEventDescriptions : 1];
  s_eventDescriptionCount = 0;
  s_eventColourIntensity = 0.5f;
  s_eventDescriptionGetCount = 0;
  s_tickCount = 0;
}

void plCollisionProfiler::Shutdown() {
  if (!s_counters) return;
  for (int i = 0; i < plCollisionProfilerTimer_Count; ++i) delete s_otherTimers[i];
  for (int i = 0; i < plCollisionProfilerCounter_Count; ++i) delete s_counters[i];
  // Frees only the array of pointers, not the front records it points to.
  delete[] s_timers;
  delete[] s_otherTimers;
  delete[] s_counters;
  delete[] s_eventDescriptions;
  s_timers = s_otherTimers = nullptr;
  s_counters = nullptr;
  s_eventDescriptions = nullptr;
  s_maxEventDescriptions = s_eventDescriptionCount = 0;
}

void plCollisionProfiler::StartOfTick() {
  if (!s_counters) return;
  for (int i = 0; i < plCollisionProfilerCounter_Count; ++i) s_counters[i]->NewFrame();
  for (int i = 0; i < plCollisionProfilerTimer_Count; ++i) {
    s_timers[i]->NewFrame();
    s_otherTimers[i]->NewFrame();
    Exchange(*s_timers[i], *s_otherTimers[i]);
  }
  // With the limit of 240, the 241st call clears the statistics and restarts the count.
  if (++s_tickCount > s_framesBeforeReset) {
    Reset();
    s_tickCount = 0;
  }
}

void plCollisionProfiler::EndOfTick() {
  if (!s_counters) return;
  // Leaves the tick's times in the back record with m_current not yet folded, where GetLastTimer
  // finds them until the next StartOfTick.
  for (int i = 0; i < plCollisionProfilerTimer_Count; ++i) Exchange(*s_timers[i], *s_otherTimers[i]);
  s_eventDescriptionGetCount = s_eventDescriptionCount;
  s_eventColourIntensity = 0.5f;
}

// Clears m_current as well, so a call in mid-tick discards what the tick has added so far.
void plCollisionProfiler::Reset() {
  if (!s_counters) return;
  for (int i = 0; i < plCollisionProfilerCounter_Count; ++i) s_counters[i]->Reset();
  for (int i = 0; i < plCollisionProfilerTimer_Count; ++i) {
    s_timers[i]->Reset();
    s_otherTimers[i]->Reset();
  }
}
