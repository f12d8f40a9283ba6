/*
 * Stores the renderer's counters, targets and switches in plain static arrays and guards the
 * accessors with one index check. A static object fills the arrays with defaults and hooks the
 * profiler into the device's frame end before normal use begins. Reading the processor counter
 * goes through a function pointer, which SetProcessorCounter changes together with the recorded
 * source.
 */
#include "graphics/ps2/QL_PerformanceManager.h"

#include "foundation/ZOR_Clock.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"

float qlPerformanceManagerInternal::g_performanceCounterArray[qlPerformanceCounter_Count];
float qlPerformanceManagerInternal::g_performanceTargetArray[qlPerformanceTarget_Count];
bool qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_Count];
const char* qlPerformanceManagerInternal::g_performanceSwitchNameArray[qlPerformanceSwitch_Count];
qlProcessorCounterSource qlPerformanceManagerInternal::g_processorCounter = qlProcessorCounterSource_Clock;
// Starts out pointing at a real function, and every branch of SetProcessorCounter stores another,
// so ReadProcessorCounter can call it without a null test.
uint32_t (*qlPerformanceManagerInternal::g_performanceCounterFunctionPtr)() = &zorProcessor::GetClock;

// Must stay above s_installProfilerHook: objects in one file are constructed in order of
// definition, so the profiler exists before the hook that reaches it is installed.
zorProfiler qlPerformanceManager::s_profiler(3);

namespace {

typedef qlPerformanceManagerInternal Internal;

uint32_t ReadNothing() { return 0; }

// Hands a valid index back unchanged so the check can sit inside a subscript. With 20 switches, 19
// passes, while 20 and -1 are fatal.
int Checked(int index, int count, const char* what) {
  if (index < 0 || index >= count) zorFATAL("qlPerformanceManager -- %s %d out of range", what, index);
  return index;
}

// A plain function, because the hook slot holds an ordinary function pointer. The base EndFrame
// calls it, so one sampling period runs from one frame end to the next.
void EndProfilerSamplingPeriod() { qlPerformanceManager::s_profiler.StartSamplingPeriod(); }

// The device base ends the profiler's period at every frame end. The
// registry starts with its defaults, so switches read before the library's
// start-up already say what they say after it.
struct InstallProfilerHook {
  InstallProfilerHook() {
    qlPerformanceManager::Startup();
    g_qlRenderDeviceBaseHooks.endProfilerSamplingPeriod = &EndProfilerSamplingPeriod;
  }
} s_installProfilerHook;

}  // namespace

void qlPerformanceManager::Startup() {
  // The position in this list is the only link between a name and its switch, so it must follow
  // the enum order: entry 9, WaitForVerticalBlank, names switch 9.
  static const char* const c_names[qlPerformanceSwitch_Count] = {
      "SceneDisplayRender",         "DisplayListRender",        "SceneNodeClippedRender",
      "SceneNodeUnclippedRender",   "TriangleClippedRender",    "TriangleUnclippedRender",
      "OptimisedUnclippedPipeline", "VertexPipelineExecute",    "PushBufferExecute",
      "WaitForVerticalBlank",       "TextureTransfer",          "TextureGroupTransfer",
      "TextureRender",              "StaticSceneNodeGroupEnable", "TimingTextRender",
      "TimingGraphRender",          "WireframeSceneNodeAxes",   "WireframeSceneNodeTree",
      "WireframeBoundingVolume",    "WireframeBoundingVolumeTree"};
  for (float& c : Internal::g_performanceCounterArray) c = 0.0f;
  for (float& t : Internal::g_performanceTargetArray) t = 0.0f;
  for (int i = 0; i < qlPerformanceSwitch_Count; ++i) {
    Internal::g_performanceSwitchArray[i] = true;
    Internal::g_performanceSwitchNameArray[i] = c_names[i];
  }
  // Has to follow the loop above, which turns everything on. Calling Startup again therefore
  // discards any switch changes made since.
  for (int off : {14, 16, 17, 18, 19}) Internal::g_performanceSwitchArray[off] = false;
  Internal::g_performanceTargetArray[qlPerformanceTarget_FrameRate] = 30.0f;
  SetProcessorCounter(qlProcessorCounterSource_Clock);
}

float qlPerformanceManager::GetCounter(qlPerformanceCounter counter) {
  const int c = Checked(counter, qlPerformanceCounter_Count, "counter");
  // A value stored in slot 6 through SetCounter is never returned here.
  if (c == 6) return static_cast<float>(g_displayRefreshCount);
  return Internal::g_performanceCounterArray[c];
}

void qlPerformanceManager::SetCounter(qlPerformanceCounter counter, float value) {
  Internal::g_performanceCounterArray[Checked(counter, qlPerformanceCounter_Count, "counter")] = value;
}

float qlPerformanceManager::GetTarget(qlPerformanceTarget target) {
  return Internal::g_performanceTargetArray[Checked(target, qlPerformanceTarget_Count, "target")];
}

void qlPerformanceManager::SetTarget(qlPerformanceTarget target, float value) {
  Internal::g_performanceTargetArray[Checked(target, qlPerformanceTarget_Count, "target")] = value;
}

void qlPerformanceManager::SetSwitch(qlPerformanceSwitch s, bool on) {
  Internal::g_performanceSwitchArray[Checked(s, qlPerformanceSwitch_Count, "switch")] = on;
}

bool qlPerformanceManager::GetSwitch(qlPerformanceSwitch s) {
  return Internal::g_performanceSwitchArray[Checked(s, qlPerformanceSwitch_Count, "switch")];
}

const char* qlPerformanceManager::GetSwitchName(qlPerformanceSwitch s) {
  const char* name = Internal::g_performanceSwitchNameArray[Checked(s, qlPerformanceSwitch_Count, "switch")];
  // The name table is all null until Startup fills it, so the fallback keeps callers from printing
  // a null string.
  return name ? name : "<unknown>";
}

zorPerformanceMode qlPerformanceManager::GetMode() { return zorPerformanceManagerGetMode(); }

void qlPerformanceManager::SetProcessorCounter(qlProcessorCounterSource source) {
  Internal::g_processorCounter = source;
  switch (source) {
    case qlProcessorCounterSource_Clock: Internal::g_performanceCounterFunctionPtr = &zorProcessor::GetClock; break;
    case qlProcessorCounterSource_Counter0: Internal::g_performanceCounterFunctionPtr = &zorProcessor::GetCounter0; break;
    case qlProcessorCounterSource_Counter1: Internal::g_performanceCounterFunctionPtr = &zorProcessor::GetCounter1; break;
    // An unknown source is still recorded and reported by GetProcessorCounter, but reads go to
    // ReadNothing and give 0.
    default: Internal::g_performanceCounterFunctionPtr = &ReadNothing; break;
  }
}

qlProcessorCounterSource qlPerformanceManager::GetProcessorCounter() { return Internal::g_processorCounter; }

uint32_t qlPerformanceManager::ReadProcessorCounter() { return Internal::g_performanceCounterFunctionPtr(); }
