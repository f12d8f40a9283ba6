#include "foundation/ZOR_Profiler.h"

#include <cmath>

#include "foundation/ZOR_Clock.h"
#include "foundation/ZOR_Debug.h"

namespace {
bool s_anyProfilerConstructed = false;
// The last weighting computed; profilers mostly ask for the same one.
float s_cachedPeriods = -1.0f;
float s_cachedWeighting = 0.0f;
const float c_largestFloat = 3.4028235e38f;
}  // namespace

zorProfiler::zorProfiler(int taskCount)
    : m_tasks(nullptr), m_taskCount(taskCount < 0 ? 0 : taskCount), m_currentTask(-1), m_recentWeighting(0.0f) {
  m_tasks = m_taskCount >= 5 ? new TaskRecord[m_taskCount] : m_inlineTasks;
  if (!s_anyProfilerConstructed) {
    s_anyProfilerConstructed = true;
    PS2TimerInit();
  }
  SetRecentProfileWeighting(20.0f);
  for (int i = 0; i < m_taskCount; ++i) m_tasks[i].start = 0.0f;
  Reset();
}

zorProfiler::~zorProfiler() {
  if (m_tasks != m_inlineTasks) delete[] m_tasks;
}

void zorProfiler::Reset() {
  for (int i = 0; i < m_taskCount; ++i) {
    TaskRecord& t = m_tasks[i];
    t.last = 0.0f;
    t.minimum = c_largestFloat;
    t.maximum = 0.0f;
    t.average = 0.0f;
    t.recent = 0.0f;
    t.count = 0;
    t.total = 0.0f;
    t.accumulated = 0.0f;
    t.overBudgetCallback = nullptr;
    t.budget = 0.0f;
  }
}

void zorProfiler::SetRecentProfileWeighting(float periods) {
  if (periods != s_cachedPeriods) {
    s_cachedPeriods = periods;
    s_cachedWeighting = 1.0f - std::exp(-1.0f / periods);
  }
  m_recentWeighting = s_cachedWeighting;
}

void zorProfiler::CheckTask(int task) const {
  if (task < 0 || task >= m_taskCount)
    zorFATAL("zorProfiler -- task %d is not one of its %d tasks", task, m_taskCount);
}

void zorProfiler::StartTask(int task, float time) {
  CheckTask(task);
  m_tasks[task].start = time;
}

void zorProfiler::StopTask(int task, float time) {
  CheckTask(task);
  m_tasks[task].accumulated += time - m_tasks[task].start;
}

void zorProfiler::SwitchToTask(int task) {
  if (task != -1) CheckTask(task);
  const float now = GetCurrentTime();
  if (m_currentTask >= 0) StopTask(m_currentTask, now);
  if (task >= 0) StartTask(task, now);
  m_currentTask = task;
}

void zorProfiler::StartSamplingPeriod() {
  if (m_currentTask >= 0) SwitchToTask(-1);
  for (int i = 0; i < m_taskCount; ++i) {
    TaskRecord& t = m_tasks[i];
    t.last = t.accumulated;
    t.total += t.last;
    t.count += 1;
    t.average = t.total / float(t.count);
    t.recent = t.recent + m_recentWeighting * (t.last - t.recent);
    if (t.last < t.minimum) t.minimum = t.last;
    if (t.last > t.maximum) t.maximum = t.last;
    if (t.overBudgetCallback && t.last > t.budget) t.overBudgetCallback(this, i);
    t.accumulated = 0.0f;
  }
}

float zorProfiler::GetTaskProfile(int task, int type) const {
  CheckTask(task);
  const TaskRecord& t = m_tasks[task];
  switch (type) {
    case LAST: return t.last;
    case MINIMUM: return t.minimum;
    case MAXIMUM: return t.maximum;
    case AVERAGE: return t.average;
    case RECENT: return t.recent;
    default: return 0.0f;
  }
}

void zorProfiler::SetOverBudgetCallback(int task, OverBudgetCallback callback, float budget) {
  CheckTask(task);
  m_tasks[task].overBudgetCallback = callback;
  m_tasks[task].budget = budget;
}

float zorProfiler::GetCurrentTime() { return PS2ReadTimerSeconds(); }
uint32_t zorProfiler::GetCurrentMicros() { return PS2ReadTimerMicros(); }
