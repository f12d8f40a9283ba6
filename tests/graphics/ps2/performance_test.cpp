// The performance registry and the resource counters, and how the device
// base drives their sampling periods.
#include "foundation/ZOR_Clock.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderStates.h"
#include "ps2_test_util.h"

namespace {

TEST(PerformanceManager, StartupNamesAndSwitches) {
  qlPerformanceManager::SetCounter(static_cast<qlPerformanceCounter>(3), 4.0f);
  qlPerformanceManager::SetSwitch(qlPerformanceSwitch_PushBufferExecute, false);
  qlPerformanceManager::Startup();
  const struct {
    int index;
    const char* name;
    bool on;
  } switches[] = {{0, "SceneDisplayRender", true},      {4, "TriangleClippedRender", true},
                  {8, "PushBufferExecute", true},       {9, "WaitForVerticalBlank", true},
                  {12, "TextureRender", true},          {13, "StaticSceneNodeGroupEnable", true},
                  {14, "TimingTextRender", false},      {15, "TimingGraphRender", true},
                  {16, "WireframeSceneNodeAxes", false}, {17, "WireframeSceneNodeTree", false},
                  {18, "WireframeBoundingVolume", false}, {19, "WireframeBoundingVolumeTree", false}};
  for (const auto& s : switches) {
    const qlPerformanceSwitch sw = static_cast<qlPerformanceSwitch>(s.index);
    EXPECT_STREQ(s.name, qlPerformanceManager::GetSwitchName(sw));
    EXPECT_EQ(s.on, qlPerformanceManager::GetSwitch(sw)) << s.name;
    EXPECT_EQ(s.on, qlPerformanceManagerInternal::g_performanceSwitchArray[s.index]);
  }
  EXPECT_EQ(0.0f, qlPerformanceManager::GetCounter(static_cast<qlPerformanceCounter>(3)));
  EXPECT_EQ(30.0f, qlPerformanceManager::GetTarget(qlPerformanceTarget_FrameRate));
  EXPECT_EQ(0.0f, qlPerformanceManager::GetTarget(static_cast<qlPerformanceTarget>(1)));

  g_displayRefreshCount = 1234;  // counter 6 follows the refresh count, nothing sets it
  EXPECT_EQ(1234.0f, qlPerformanceManager::GetCounter(static_cast<qlPerformanceCounter>(6)));
  qlPerformanceManager::SetCounter(static_cast<qlPerformanceCounter>(6), 9.0f);
  EXPECT_EQ(1234.0f, qlPerformanceManager::GetCounter(static_cast<qlPerformanceCounter>(6)));
  g_displayRefreshCount = 0;
}

TEST(PerformanceManager, ProcessorCounterSources) {
  const struct {
    int source;
    uint32_t (*reader)();
  } sources[] = {{1, &zorProcessor::GetClock}, {2, &zorProcessor::GetCounter0}, {3, &zorProcessor::GetCounter1}};
  for (const auto& s : sources) {
    qlPerformanceManager::SetProcessorCounter(static_cast<qlProcessorCounterSource>(s.source));
    EXPECT_EQ(s.reader, qlPerformanceManagerInternal::g_performanceCounterFunctionPtr) << s.source;
    EXPECT_EQ(s.source, qlPerformanceManager::GetProcessorCounter());
  }
  qlPerformanceManager::SetProcessorCounter(static_cast<qlProcessorCounterSource>(7));
  EXPECT_EQ(0u, qlPerformanceManager::ReadProcessorCounter());
  qlPerformanceManager::SetProcessorCounter(qlProcessorCounterSource_Clock);
}

TEST(PerformanceManager, IndicesAreChecked) {
  EXPECT_FATAL(qlPerformanceManager::SetSwitch(static_cast<qlPerformanceSwitch>(20), true), "switch 20 out of range");
  EXPECT_FATAL(qlPerformanceManager::GetCounter(static_cast<qlPerformanceCounter>(-1)), "counter -1 out of range");
  EXPECT_FATAL(qlPerformanceManager::SetTarget(static_cast<qlPerformanceTarget>(2), 1.0f), "target 2 out of range");
}

TEST(ResourceManager, NamesCountersAndSampling) {
  qlResourceManager::Startup();
  const struct {
    int type;
    const char* name;
  } names[] = {{0, "Vertex"}, {3, "StateBlock"}, {13, "SceneNodeTransform"}, {19, "Light"}, {28, "SceneStreamConnection"}};
  for (const auto& n : names) EXPECT_STREQ(n.name, qlResourceManager::GetResourceName(static_cast<qlResourceType>(n.type)));
  EXPECT_STREQ("<unknown>", qlResourceManager::GetCounterName(static_cast<qlResourceCounter>(1)));
  EXPECT_STREQ("Cull", qlResourceManager::GetCounterName(static_cast<qlResourceCounter>(4)));

  const qlResourceCounter cull = static_cast<qlResourceCounter>(4), memory = static_cast<qlResourceCounter>(0);
  for (int t = 0; t < 29; ++t) {
    qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(t), cull)->current = t + 1;
    qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(t), memory)->current = 100;
  }
  qlResourceManager::BeginSamplingPeriod(cull);
  for (int t = 0; t < 29; ++t) {
    const qlResourceStatus* s = qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(t), cull);
    EXPECT_EQ(t + 1, s->previous);
    EXPECT_EQ(0, s->current);
    EXPECT_EQ(100, qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(t), memory)->current);
  }
  qlResourceManager::ResetCounter(static_cast<qlResourceType>(5), cull);
  EXPECT_EQ(0, qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(5), cull)->previous);
  EXPECT_EQ(7, qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(6), cull)->previous);
  EXPECT_FATAL(qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(29), cull), "resource type 29");
  EXPECT_FATAL(qlResourceManager::BeginSamplingPeriod(static_cast<qlResourceCounter>(7)), "resource counter 7");
}

TEST(ResourceManager, DeviceFramesSampleThePerFrameCountersAndTheProfiler) {
  qlResourceManager::Startup();
  for (int counter : {0, 1, 4, 5})
    qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(2), static_cast<qlResourceCounter>(counter))
        ->current = 10 + counter;
  const int periods = qlPerformanceManager::s_profiler.GetTaskRecord(0).count;
  qlRenderDeviceBase device;
  device.BeginFrame();
  for (int counter : {1, 4, 5})
    EXPECT_EQ(10 + counter, qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(2),
                                                                 static_cast<qlResourceCounter>(counter))
                                ->previous);
  EXPECT_EQ(10, qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(2), static_cast<qlResourceCounter>(0))
                    ->current);  // a running total
  device.EndFrame();
  EXPECT_EQ(periods + 1, qlPerformanceManager::s_profiler.GetTaskRecord(0).count);
}

}  // namespace
