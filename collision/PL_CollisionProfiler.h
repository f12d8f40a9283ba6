#pragma once
// Instrumentation of the collision step: named timers and counters with
// per-frame minimum, maximum, average and total. Timers are double-buffered
// so the last completed frame can be read while the next one runs. The
// manager feeds the tick time, the entity and pair counts and the events and
// pairs its full pools dropped, so scenarios can check that nothing was lost.
#include "foundation/ZOR_String.h"

class plCollisionProfilerRecordTimer {
 public:
  explicit plCollisionProfilerRecordTimer(const zorString& name);
  void Reset();
  void NewFrame();

  zorString m_name;
  int m_reserved[2];
  float m_current;
  float m_minimum;
  float m_maximum;
  float m_average;
  float m_total;
  int m_frames;
};

class plCollisionProfilerRecordCounter {
 public:
  explicit plCollisionProfilerRecordCounter(const zorString& name);
  void Reset();
  void NewFrame();

  int m_current;
  int m_total;
  int m_maximum;
  int m_frames;
  zorString m_name;
};

struct plCollisionEventDescription {
  plCollisionEventDescription() : m_words{0, 0}, m_colour{1.0f, 1.0f, 1.0f, 1.0f} {}
  int m_words[2];
  float m_colour[4];  // r, g, b, a
};

enum plCollisionProfilerTimer {
  plCollisionProfilerTimer_Setup,
  plCollisionProfilerTimer_SceneTest,
  plCollisionProfilerTimer_PairSetup,
  plCollisionProfilerTimer_PairEarlyOut,
  plCollisionProfilerTimer_PairTotal,
  plCollisionProfilerTimer_PairSceneTest,
  plCollisionProfilerTimer_PairGeoTest,
  plCollisionProfilerTimer_Callbacks,
  plCollisionProfilerTimer_CreateEntity,
  plCollisionProfilerTimer_DestroyEntity,
  plCollisionProfilerTimer_TestRay,
  plCollisionProfilerTimer_SceneIntersection,
  plCollisionProfilerTimer_SceneCollision,
  plCollisionProfilerTimer_SceneRayTest,
  plCollisionProfilerTimer_SceneCylinderTest,
  plCollisionProfilerTimer_GetHeightMapData,
  plCollisionProfilerTimer_Tick,
  plCollisionProfilerTimer_Count
};

enum plCollisionProfilerCounter {
  plCollisionProfilerCounter_Entities,
  plCollisionProfilerCounter_Pairs,
  plCollisionProfilerCounter_PairsWithinRange,
  plCollisionProfilerCounter_PairsTested,
  plCollisionProfilerCounter_PairsCollided,
  plCollisionProfilerCounter_SceneTests,
  plCollisionProfilerCounter_EntitiesCreated,
  plCollisionProfilerCounter_EntitiesDestroyed,
  plCollisionProfilerCounter_RaysTested,
  plCollisionProfilerCounter_SceneTestCalls,
  plCollisionProfilerCounter_GetHeightMapDataCalls,
  // Losses of the silent pools.
  plCollisionProfilerCounter_EventsDropped,
  plCollisionProfilerCounter_PairsDropped,
  plCollisionProfilerCounter_Count
};

class plCollisionProfiler {
 public:
  static const int c_framesBeforeReset = 240;

  static void Startup(int maxEventDescriptions);
  static void Shutdown();
  static bool IsRunning() { return s_counters != nullptr; }
  static void StartOfTick();
  static void EndOfTick();
  static void Reset();

  // The record the running frame adds to; between ticks, GetLastTimer holds
  // the frame that ended last.
  static plCollisionProfilerRecordTimer* GetTimer(int i) { return s_timers ? s_timers[i] : nullptr; }
  static plCollisionProfilerRecordTimer* GetLastTimer(int i) { return s_otherTimers ? s_otherTimers[i] : nullptr; }
  static plCollisionProfilerRecordCounter* GetCounter(int i) { return s_counters ? s_counters[i] : nullptr; }
  static void AddToCounter(int i, int n) {
    if (s_counters) s_counters[i]->m_current += n;
  }
  static void AddToTimer(int i, float seconds) {
    if (s_timers) s_timers[i]->m_current += seconds;
  }
  static int GetTickCount() { return s_tickCount; }
  static int GetEventDescriptionCount() { return s_eventDescriptionCount; }
  static float GetEventColourIntensity() { return s_eventColourIntensity; }

 private:
  static plCollisionProfilerRecordTimer** s_timers;
  static plCollisionProfilerRecordTimer** s_otherTimers;
  static plCollisionProfilerRecordCounter** s_counters;
  static int s_framesBeforeReset;
  static int s_tickCount;
  static plCollisionEventDescription* s_eventDescriptions;
  static int s_maxEventDescriptions;
  static int s_eventDescriptionCount;
  static int s_eventDescriptionGetCount;
  static float s_eventColourIntensity;
};
