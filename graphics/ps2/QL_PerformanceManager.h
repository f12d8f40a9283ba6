#pragma once
// qlPerformanceManager: the renderer's registry of performance counters
// (timings the device measures), targets (the frame rate aimed at) and twenty
// named switches that cut pieces of the pipeline out, plus the processor
// counter it reads and the renderer's profiler. Switches are read directly
// from g_performanceSwitchArray across the renderer. An index outside a
// table is a fatal error. Main thread only.
#include <cstdint>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_Profiler.h"

enum qlPerformanceCounter : int { qlPerformanceCounter_Count = 9 };
enum qlPerformanceTarget : int { qlPerformanceTarget_FrameRate = 0, qlPerformanceTarget_Count = 2 };
enum qlPerformanceSwitch : int {
  qlPerformanceSwitch_SceneDisplayRender = 0,
  qlPerformanceSwitch_DisplayListRender = 1,
  qlPerformanceSwitch_SceneNodeClippedRender = 2,
  qlPerformanceSwitch_SceneNodeUnclippedRender = 3,
  qlPerformanceSwitch_TriangleClippedRender = 4,
  qlPerformanceSwitch_TriangleUnclippedRender = 5,
  qlPerformanceSwitch_OptimisedUnclippedPipeline = 6,
  qlPerformanceSwitch_VertexPipelineExecute = 7,
  qlPerformanceSwitch_PushBufferExecute = 8,
  qlPerformanceSwitch_WaitForVerticalBlank = 9,
  qlPerformanceSwitch_TextureTransfer = 10,
  qlPerformanceSwitch_TextureGroupTransfer = 11,
  qlPerformanceSwitch_TextureRender = 12,
  qlPerformanceSwitch_StaticSceneNodeGroupEnable = 13,
  qlPerformanceSwitch_TimingTextRender = 14,
  qlPerformanceSwitch_TimingGraphRender = 15,
  qlPerformanceSwitch_WireframeSceneNodeAxes = 16,
  qlPerformanceSwitch_WireframeSceneNodeTree = 17,
  qlPerformanceSwitch_WireframeBoundingVolume = 18,
  qlPerformanceSwitch_WireframeBoundingVolumeTree = 19,
  qlPerformanceSwitch_Count = 20,
};
enum qlProcessorCounterSource : int {
  qlProcessorCounterSource_Clock = 1,
  qlProcessorCounterSource_Counter0 = 2,
  qlProcessorCounterSource_Counter1 = 3,
};

struct qlPerformanceManagerInternal {
  static float g_performanceCounterArray[qlPerformanceCounter_Count];
  static float g_performanceTargetArray[qlPerformanceTarget_Count];
  static bool g_performanceSwitchArray[qlPerformanceSwitch_Count];
  static const char* g_performanceSwitchNameArray[qlPerformanceSwitch_Count];
  static qlProcessorCounterSource g_processorCounter;
  static uint32_t (*g_performanceCounterFunctionPtr)();
};

class qlPerformanceManager {
 public:
  // Counters and targets 0, every switch on and named, then 14 and 16-19
  // off, target 0 = 30 frames per second, the processor clock selected.
  static void Startup();
  static void Shutdown() {}

  // Counter 6 is not stored: it reads the display refresh count.
  static float GetCounter(qlPerformanceCounter counter);
  static void SetCounter(qlPerformanceCounter counter, float value);
  static float GetTarget(qlPerformanceTarget target);
  static void SetTarget(qlPerformanceTarget target, float value);
  static void SetSwitch(qlPerformanceSwitch s, bool on);
  static bool GetSwitch(qlPerformanceSwitch s);
  static const char* GetSwitchName(qlPerformanceSwitch s);
  static zorPerformanceMode GetMode();
  // 1 the clock, 2 and 3 the processor's counters 0 and 1; any other reads 0.
  static void SetProcessorCounter(qlProcessorCounterSource source);
  static qlProcessorCounterSource GetProcessorCounter();
  static uint32_t ReadProcessorCounter();

  // Tasks: 0 culling, 1 rendering, 2 the end of rendering.
  static zorProfiler s_profiler;
};
