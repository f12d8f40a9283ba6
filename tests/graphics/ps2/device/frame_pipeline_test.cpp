// The frame pipeline on the host machine: statuses, display lists sent one
// frame late through DMA, VIF1 and the GS, overflow, lock-up recovery, the
// interrupt handlers and the frame history.
#include <cstring>

#include "device_test_util.h"
#include "platform/ee/ee_hw.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "platform/graph/libgraph.h"

namespace {

using Pipeline = StartedDeviceTest;

// The frames at whose BeginFrame a list reached VIF1's end marker: the
// device's own VIF1 handler runs after this one.
std::vector<uint32_t> s_sends;
int NoteSend(int) {
  if (s_sends.empty() || s_sends.back() != g_newFrameCount) s_sends.push_back(g_newFrameCount);
  return 0;
}

}  // namespace

class PipelineFromStartup : public StartedDeviceTest {
 protected:
  void SetUp() override {
    s_sends.clear();
    s_beforeStartup = [] { AddIntcHandler(INTC_VIF1, &NoteSend, 0); };
    StartedDeviceTest::SetUp();
    s_beforeStartup = nullptr;
  }
};

TEST_F(PipelineFromStartup, FirstTwoFramesSendNothing) {
  Frame();
  Frame();
  // Startup's four frames, then two more: lists go out from frame 2 on.
  const std::vector<uint32_t> expected = {2, 3, 4, 5};
  EXPECT_EQ(expected, s_sends);
}

TEST_F(Pipeline, AFrameIsShownTwoBeginFramesAfterItBegan) {
  std::vector<int> began;
  for (int i = 0; i < 5; ++i) {
    device->BeginFrame();
    const qlFramePipelineStatus s = device->GetFramePipelineStatus();
    began.push_back(s.frameIndex[qlFrameStatus_Building]);
    if (i >= 1) {
      // Sent at this BeginFrame and seen complete by the status call.
      EXPECT_EQ(began[i - 1], s.frameIndex[qlFrameStatus_Drawn]);
      EXPECT_EQ(qlFrameIndexNull, s.frameIndex[qlFrameStatus_Drawing]);
    }
    if (i >= 2) {
      EXPECT_EQ(began[i - 2], s.frameIndex[qlFrameStatus_Shown]);
    }
    EXPECT_EQ(g_displayRefreshCount.load(), s.refreshCount);
    device->EndFrame();
    const qlFramePipelineStatus e = device->GetFramePipelineStatus();
    EXPECT_EQ(began[i], e.frameIndex[qlFrameStatus_Built]);
    EXPECT_EQ(qlFrameIndexNull, e.frameIndex[qlFrameStatus_Building]);
    EXPECT_EQ(began[i] + 1, e.frameIndex[qlFrameStatus_Next]);
  }
  for (int i = 1; i < 5; ++i) EXPECT_EQ(began[i - 1] + 1, began[i]);
}

TEST_F(Pipeline, APacketOfFrameNReachesTheGSAtFrameNPlusOnesBeginFrame) {
  const uint32_t ignored = g_qlPS2_interruptsIgnored.load();  // counts over the program's life
  Frame();
  device->BeginFrame();
  qlRenderDevice_PlayStation2::SetGSRegister(qlGS_FOGCOL, 0x123456);
  device->EndFrame();
  EXPECT_NE(0x123456u, gsReadRegister(GS_FOGCOL));
  device->BeginFrame();
  EXPECT_EQ(0x123456u, gsReadRegister(GS_FOGCOL));
  EXPECT_TRUE(g_VIF1Finished.load());
  EXPECT_EQ(ignored, g_qlPS2_interruptsIgnored.load());
  // The list closed with its terminator and end marker.
  const uint32_t* end = g_previousDMAListEnd;
  EXPECT_EQ(0x70000004u, end[-28]);
  EXPECT_EQ(0x13000000u, end[-20]);
  EXPECT_EQ(0x80000000u, end[-16]);
  EXPECT_EQ(0xAAAAAAAAu, end[-8]);
  EXPECT_EQ(0x11111111u, end[-1]);
  device->EndFrame();
}

TEST_F(Pipeline, ListOverflowIsFatalBeforeAnyWritePastTheEnd) {
  EXPECT_FATAL(
      {
        device->BeginFrame();
        for (;;) qlPS2Internal_AppendToDisplayList(64);
      },
      "BeginDisplayListDmaTransfer\\(\\) -- DMA list overflow");
  // A writer that moved the cursor on by itself is caught when the list
  // closes (a scheme that draws nothing, so nothing else writes first).
  EXPECT_FATAL(
      {
        qlRenderScheme quiet;
        device->SetRenderScheme(&quiet);
        device->BeginFrame();
        currentVU1Task = currentVU1TaskEnd + 4;
        device->EndFrame();
        device->BeginFrame();
      },
      "DMA list overflow: used 127K maximum 128K");
}

TEST_F(Pipeline, ATransferThatNeverEndsIsRecoveredAfterThreeSecondsOfVirtualTime) {
  struct Case {
    const char* name;
    bool channelBusy;
  };
  for (const Case c : {Case{"busy", true}, Case{"idle", false}}) {
    SCOPED_TRACE(c.name);
    const int handled = g_qlPS2_handledLockupCount, avoided = g_qlPS2_avoidedLockupCount;
    device->BeginFrame();
    if (c.channelBusy)
      DisableIntc(INTC_VIF1);  // the end interrupt stays pending: VIF1 stalls, the channel keeps running
    else
      qlPS2Internal_AppendQuadword(0x70000000u, 0, 0, 0);  // the chain ends before the terminator
    device->EndFrame();
    device->BeginFrame();  // sends the list
    device->EndFrame();
    const uint32_t fieldsBefore = g_displayRefreshCount.load();
    device->BeginFrame();  // waits for it
    // Given up at 3 s of the virtual clock, however few turns that took.
    const float waited = float(g_displayRefreshCount.load() - fieldsBefore) * g_ps2RefreshPeriod;
    EXPECT_GT(waited, 3.0f);
    EXPECT_LT(waited, 3.0f + 4 * g_ps2RefreshPeriod);
    EXPECT_NEAR(3.0f, g_newDMAWaitTime, 2 * g_ps2RefreshPeriod);
    EXPECT_EQ(handled + (c.channelBusy ? 1 : 0), g_qlPS2_handledLockupCount);
    EXPECT_EQ(avoided + (c.channelBusy ? 0 : 1), g_qlPS2_avoidedLockupCount);
    // The next list (sent by the same BeginFrame) stalls the same way until
    // the interrupt is delivered again.
    if (c.channelBusy) EnableIntc(INTC_VIF1);
    EXPECT_TRUE(IsDisplayListDmaComplete());
    EXPECT_EQ(0u, eeHwRead32(D1_CHCR) & D_CHCR_STR);
    device->EndFrame();
    Frame();
    Frame();
  }
}

TEST_F(Pipeline, AVIF1InterruptWithoutTheEndMarkerIsIgnoredAndCounted) {
  const uint32_t ignored = g_qlPS2_interruptsIgnored.load();
  g_qlPS2_interruptError = 0;
  device->BeginFrame();
  qlPS2Internal_AppendQuadword(0x10000000u, 0, 0x80000000u, 0);  // a NOP with the interrupt bit mid-list
  device->EndFrame();
  device->BeginFrame();
  EXPECT_EQ(ignored + 1, g_qlPS2_interruptsIgnored.load());
  EXPECT_TRUE(g_VIF1Finished.load()) << "the list still ran to its end marker";
  EXPECT_EQ(0u, g_qlPS2_interruptError.load()) << "the interrupt bit was seen: no error colour";
  device->EndFrame();
}

// Frame buffers told apart by where they lie: the page DISPFB2 shows.
qlFrameBuffer* NewFrameBuffer(qlRenderDevice_PlayStation2* device) {
  return static_cast<qlFrameBuffer*>(device->CreateRenderSurface(64, 32, 32, qlRenderSurfaceType_FrameBuffer, nullptr));
}
uint64_t ShownPage() { return sceGsReadPrivileged(GS_PRIV_DISPFB2) & 0x1FF; }
uint64_t FramePage(qlFrameBuffer* fb) { return uint64_t(fb->GetMemoryRange().start / 8192); }

TEST_F(Pipeline, ASchemeChangeDropsTheDisplayEnvironmentsOfFramesInFlight) {
  qlFrameBuffer* fb[5];
  for (qlFrameBuffer*& f : fb) f = NewFrameBuffer(device);
  qlRenderScheme quiet;  // leaves the display target to the test
  device->SetRenderScheme(&quiet);
  for (int i = 0; i < 4; ++i) {
    device->BeginFrame();
    device->SetDisplayTarget(fb[i]);
    device->EndFrame();
  }
  device->BeginFrame();  // shows frame 2 of the four
  EXPECT_EQ(FramePage(fb[2]), ShownPage());
  device->SetDisplayTarget(fb[4]);
  qlRenderScheme other;
  device->SetRenderScheme(&other);  // frame 3 is being drawn: it loses its environment
  device->EndFrame();
  device->BeginFrame();
  // The blank environment: the last picture's timings, only the background shown.
  const sceGsPmode blank = qlPS2ConvertRegister_IntegerToStruct<sceGsPmode>(sceGsReadPrivileged(GS_PRIV_PMODE));
  EXPECT_EQ(1u, uint32_t(blank.SLBG));
  EXPECT_EQ(0u, uint32_t(blank.ALP));
  EXPECT_EQ(FramePage(fb[2]), ShownPage());
  device->EndFrame();
  device->BeginFrame();
  EXPECT_EQ(FramePage(fb[4]), ShownPage());
  device->EndFrame();
  device->SetRenderScheme(nullptr);
  for (qlFrameBuffer* f : fb) device->DeleteRenderSurface(f);
  device->SetRenderScheme(nullptr);
}

TEST_F(Pipeline, SetDisplayTargetAddsTheOffsetWithinTheDisplayFields) {
  qlFrameBuffer* fb = NewFrameBuffer(device);
  fb->SetDisplayOffset(mlVector2D(1.0f, 2.0f));
  const uint64_t own = static_cast<qlFrameBuffer_PlayStation2*>(fb)->GetHardwareDisplayEnvironment()->dword[3];
  device->BeginFrame();
  device->SetDisplayTarget(fb);
  const qlPS2FrameStatusRecord& r = g_ps2Internal_framePipelineStatusArray[qlFrameStatus_Building];
  EXPECT_TRUE(r.hasDisplayEnvironment);
  // DX gains 1 x (MAGH + 1) video clocks, DY 2 lines; MAGH is kept.
  const sceGsDisplay a = qlPS2ConvertRegister_IntegerToStruct<sceGsDisplay>(own);
  const sceGsDisplay b = qlPS2ConvertRegister_IntegerToStruct<sceGsDisplay>(r.displayEnvironment.dword[3]);
  EXPECT_EQ(a.DX + a.MAGH + 1, b.DX);
  EXPECT_EQ(a.DY + 2, b.DY);
  EXPECT_EQ(a.MAGH, b.MAGH);
  EXPECT_EQ(fb, r.displayTarget);
  device->SetDisplayTarget(nullptr);
  EXPECT_FALSE(r.hasDisplayEnvironment);
  device->EndFrame();
  device->DeleteRenderSurface(fb);
}

TEST(FrameInfoHistory, KeepsTwentyEntriesNewestFirst) {
  qlPS2_FrameInfoHistory h = {{}, 0};
  for (uint32_t i = 1; i <= 21; ++i) h.PushFrameInfo(qlPS2_FrameInfo{i, i * 10});
  EXPECT_EQ(21u, h.GetFrameInfo(0).refreshCount);
  EXPECT_EQ(2u, h.GetFrameInfo(19).refreshCount) << "the 21st push overwrote the oldest";
  EXPECT_EQ(21u, h.GetFrameInfo(20).refreshCount) << "indices wrap";
}

TEST_F(Pipeline, EachFrameRecordsTheFieldsItLasted) {
  g_waitForEvenVsync = false;
  Frame();
  const uint32_t v0 = g_frameInfoHistory.GetFrameInfo(0).refreshCount;
  eeFieldClockAdvance(3);  // a slow frame
  Frame();
  const qlPS2_FrameInfo newest = g_frameInfoHistory.GetFrameInfo(0);
  const qlPS2_FrameInfo previous = g_frameInfoHistory.GetFrameInfo(1);
  EXPECT_EQ(v0, previous.refreshCount);
  EXPECT_EQ(newest.refreshCount - v0, previous.fieldCount);
  EXPECT_EQ(4u, previous.fieldCount) << "three fields late plus the one waited for";
  EXPECT_EQ(0u, newest.fieldCount) << "filled by the next BeginFrame";
}

TEST_F(Pipeline, InstallingAHandlerTwiceIsFatal) {
  EXPECT_FATAL(device->InitialiseInterruptCallbacks(), "ERROR: Interrupt handler 5 already installed!");
}

TEST_F(Pipeline, FortyHertzModeDefersDisplayRegistersToTheVerticalBlank) {
  Enable40HzMode();
  g_vsyncDisplayCounter = 0;
  for (int i = 0; i < 2; ++i) {
    std::memset(&g_vsyncDisplayEnvironment[i], 0, sizeof(qlGSDisplayEnvironment));
    g_vsyncDisplayEnvironment[i].dword[0] = 0x21 + i;      // PMODE
    g_vsyncDisplayEnvironment[i].dword[3] = 0x1000 + i;    // DISPLAY2
    g_vsyncDisplayEnvironment[i].dword[6] = 0x2000 + i;    // DISPLAY1
  }
  eeFieldClockAdvance(1);
  EXPECT_EQ(0x1000u, sceGsReadPrivileged(GS_PRIV_DISPLAY2));
  eeFieldClockAdvance(1);
  EXPECT_EQ(0x2001u, sceGsReadPrivileged(GS_PRIV_DISPLAY1));
  EXPECT_EQ(0x22u, sceGsReadPrivileged(GS_PRIV_PMODE));
  eeFieldClockAdvance(1);
  EXPECT_EQ(2u, g_vsyncDisplayCounter.load()) << "two deferred set-ups at most";
  Disable40HzMode();
  EXPECT_FALSE(g_force20Hz);
  EXPECT_EQ(0u, g_fieldToWaitFor);
}

TEST_F(Pipeline, TearingOnDroppedFramesDoesNotWaitWhenAlreadyLate) {
  Frame();
  eeFieldClockAdvance(3);  // the frame is late
  const uint32_t before = g_displayRefreshCount.load();
  g_tearOnDropFrames = true;
  EXPECT_EQ(int(before), qlPS2_WaitForVSync());
  g_tearOnDropFrames = false;
  EXPECT_EQ(int(before + 1), qlPS2_WaitForVSync()) << "otherwise the next field is waited for";
}

TEST_F(Pipeline, EachFrameAppliesTheSwitchesAndKeepsTheProfile) {
  // Texture rendering off: PRMODECONT 0 once the frame's list has run.
  qlPerformanceManager::SetSwitch(static_cast<qlPerformanceSwitch>(12), false);
  qlPerformanceManager::SetSwitch(qlPerformanceSwitch_VertexPipelineExecute, false);
  g_outputQuenvarDeviceProfile = true;
  zorPerformanceManagerSetMode(zorPerformanceMode_RealTime);
  const int profiled = qlPS2_PerformanceProfile::GetFrameCount();
  Frame();
  EXPECT_EQ(0xFFFFFFFFu, g_qlShaderManagerInternal_vertexShaderDebugMode);
  device->BeginFrame();
  EXPECT_EQ(0u, gsReadRegister(GS_PRMODECONT));
  EXPECT_EQ(0x48u, gsReadRegister(GS_PRMODE));
  device->EndFrame();
  qlPerformanceManager::SetSwitch(static_cast<qlPerformanceSwitch>(12), true);
  qlPerformanceManager::SetSwitch(qlPerformanceSwitch_VertexPipelineExecute, true);
  Frame();
  EXPECT_EQ(0u, g_qlShaderManagerInternal_vertexShaderDebugMode);
  device->BeginFrame();
  EXPECT_EQ(1u, gsReadRegister(GS_PRMODECONT));
  device->EndFrame();
  g_outputQuenvarDeviceProfile = false;
  // One record a frame, its word 4 the frame's field count.
  ASSERT_EQ(profiled + 4, qlPS2_PerformanceProfile::GetFrameCount());
  int32_t recorded = -1;
  std::memcpy(&recorded, &qlPS2_PerformanceProfile::GetFrame(profiled + 3).values[4], 4);
  EXPECT_EQ(int32_t(g_frameInfoHistory.GetFrameInfo(1).fieldCount), recorded);
  EXPECT_GT(recorded, 0);
  // The length of the last frame: its fields at the refresh period.
  const float fields = qlPerformanceManager::GetCounter(static_cast<qlPerformanceCounter>(7)) / g_ps2RefreshPeriod;
  EXPECT_NEAR(float(g_frameInfoHistory.GetFrameInfo(1).fieldCount), fields, 1e-3f);
}
