#pragma once
// A small per-task profiler: time is accumulated per task between switches
// and folded into last, minimum, maximum, average and an exponentially
// weighted recent value at each sampling period. A task index outside the
// profiler's tasks is a fatal error. Main thread only.
#include <cstdint>

class zorProfiler {
 public:
  enum ProfileType { LAST = 0, MINIMUM = 1, MAXIMUM = 2, AVERAGE = 3, RECENT = 4 };

  typedef void (*OverBudgetCallback)(zorProfiler* profiler, int task);

  struct TaskRecord {
    float last;
    float minimum;
    float maximum;
    float average;
    float recent;
    int32_t count;
    float total;
    float start;
    float accumulated;
    OverBudgetCallback overBudgetCallback;
    float budget;
  };

  explicit zorProfiler(int taskCount);
  ~zorProfiler();

  void Reset();
  void SetRecentProfileWeighting(float periods);
  void StartTask(int task, float time);
  void StopTask(int task, float time);
  void SwitchToTask(int task);  // -1: no task
  void StartSamplingPeriod();
  float GetTaskProfile(int task, int type) const;

  // A callback for a task, called when a period's time exceeds budget seconds.
  void SetOverBudgetCallback(int task, OverBudgetCallback callback, float budget);

  int GetTaskCount() const { return m_taskCount; }
  int GetCurrentTask() const { return m_currentTask; }
  float GetRecentWeighting() const { return m_recentWeighting; }
  const TaskRecord& GetTaskRecord(int task) const { return m_tasks[task]; }
  bool UsesInlineRecords() const { return m_tasks == m_inlineTasks; }

  static float GetCurrentTime();
  static uint32_t GetCurrentMicros();

 private:
  zorProfiler(const zorProfiler&) = delete;
  void CheckTask(int task) const;
  zorProfiler& operator=(const zorProfiler&) = delete;

  TaskRecord* m_tasks;
  int m_taskCount;
  int m_currentTask;
  float m_recentWeighting;
  TaskRecord m_inlineTasks[4];
};
