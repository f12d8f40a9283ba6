// The device's diagnostics: the frame-rate monitor and its sign, the 40 Hz
// hysteresis, the switches' debug word, counters and the profile record,
// the overlay's lines, and the fatal-error screen's lines and its bounded
// loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QLX_ConsoleText.h"
#include "graphics/ps2/QL_PS2Diagnostics.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/text/recording_device.h"
#include "tests/z8_fatal.h"

namespace {

// Console text that keeps what it is asked to print; with `echo` it also
// writes each line to standard error.
struct RecordingText : qlxConsoleText {
  explicit RecordingText(bool echo = false) : echo(echo) {}
  void SetColor(uint32_t c) override { colour = c; }
  void Print(int column, int row, const char* format, ...) override {
    // Longer text is cut at 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    lines.push_back(std::to_string(column) + "," + std::to_string(row) + ":" + text);
    // The fatal-error test matches this form on standard error, because the program ends before
    // the lines vector could be checked.
    if (echo) std::fprintf(stderr, "[%d,%d|%s]\n", column, row, text);
  }
  void PrintAtPixel(int, int, const char*, ...) override {}
  void GetFontInfo(int* w, int* h) override { *w = *h = 8; }
  bool echo;
  uint32_t colour = 0;
  std::vector<std::string> lines;
};

class DiagnosticsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    qlPerformanceManager::Startup();
    qlResourceManager::Startup();
    // The strategy, the 40 Hz mode and the times are globals that outlive a test, so each test
    // starts with them off and at zero.
    g_qlPS2_enable40HzDropFrameStrategy = false;
    Disable40HzMode();
    g_gameTimeCPU = g_renderTimeCPU = g_DMARenderTime = 0.0f;
    g_consoleText = nullptr;
    device.mode.refreshRate = 59.94f;
  }
  void TearDown() override { g_consoleText = nullptr; }
  // Entry 1 of the history is the one the indicator judges, so tests set the field count there.
  void SetLastFrameFields(uint32_t fields) { g_frameInfoHistory.GetFrameInfo(1).fieldCount = fields; }
  RecordingDevice device;
};

// With two fields expected, a frame of 2 hides the sign, 1 gives green, 3 yellow, 4 orange and 5
// red. A refresh start of 32 turns the border white, 31 leaves it black. The cause stays black
// while both times are 0.01 s, below the period of 0.0333 s, and takes a colour once either is
// 0.05 s.
TEST_F(DiagnosticsTest, FrameRateJudgementAgainstTheExpectedFields) {
  struct Case {
    float target, refresh;
    int fields;
    float cpu, gpu;
    uint32_t frame, refreshStart;
    int n;
    bool show;
    uint32_t fill, border, cause;
  } cases[] = {
      // 30 frames a second on 59.94 Hz: two fields a frame.
      {30, 59.94f, 2, 0.01f, 0.01f, 0, 0, 2, false, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u},
      {30, 59.94f, 3, 0.01f, 0.01f, 0, 0, 2, true, 0x80B0B000u, 0xFF000000u, 0xFF000000u},
      {30, 59.94f, 1, 0.01f, 0.01f, 0, 0, 2, true, 0xFF20A020u, 0xFF000000u, 0xFF000000u},
      {30, 59.94f, 4, 0.01f, 0.01f, 0, 32, 2, true, 0xFFF08000u, 0xFFFFFFFFu, 0xFF000000u},
      {30, 59.94f, 5, 0.01f, 0.01f, 0, 31, 2, true, 0xFFFF0000u, 0xFF000000u, 0xFF000000u},
      // A refresh rate of 0 reads as 59.94 Hz; a target of 0 expects one field.
      {30, 0.0f, 2, 0.01f, 0.01f, 0, 0, 2, false, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u},
      {0, 50.0f, 1, 0.0f, 0.0f, 0, 0, 1, false, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u},
      {25, 50.0f, 2, 0.01f, 0.01f, 0, 0, 2, false, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u},
      // The cause: the CPU flashes every 8 frames, the GPU yellow, both white.
      {30, 59.94f, 3, 0.05f, 0.01f, 8, 0, 2, true, 0x80B0B000u, 0xFF000000u, 0xFF0000FFu},
      {30, 59.94f, 3, 0.05f, 0.01f, 0, 0, 2, true, 0x80B0B000u, 0xFF000000u, 0xFFFF0000u},
      {30, 59.94f, 3, 0.01f, 0.05f, 0, 0, 2, true, 0x80B0B000u, 0xFF000000u, 0xFFFFFF00u},
      {30, 59.94f, 3, 0.05f, 0.05f, 0, 0, 2, true, 0x80B0B000u, 0xFF000000u, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " " << c.fields << " " << c.cpu << " " << c.gpu);
    const qlPS2FrameRateJudgement j =
        qlPS2Internal_JudgeFrameRate(c.target, c.refresh, c.fields, c.cpu, c.gpu, c.frame, c.refreshStart, true);
    EXPECT_EQ(c.n, j.expectedFields);
    EXPECT_EQ(c.show, j.show);
    EXPECT_EQ(c.fill, j.fill);
    EXPECT_EQ(c.border, j.border);
    EXPECT_EQ(c.cause, j.cause);
  }
  // A CPU time exactly the frame period does not drop frames.
  const float period = 1.0f / 30.0f;
  EXPECT_FALSE(qlPS2Internal_JudgeFrameRate(30, 59.94f, 2, period, 0, 0, 0, true).droppingForCPU);
  // Three fields show the sign in the table above; with the last argument false they do not.
  EXPECT_FALSE(qlPS2Internal_JudgeFrameRate(30, 59.94f, 3, 0, 0, 0, 0, false).show);
}

TEST_F(DiagnosticsTest, TheSignIsDrawnAboveTheBottomOfTheOverlay) {
  g_forceFrameRateIndicator = true;
  g_ps2DeviceInfoRect = qlDeviceRect(0, 0, 640, 448);
  SetLastFrameFields(3);
  RenderFrameRateIndicatorIfNecessary();
  g_forceFrameRateIndicator = false;
  // The black border is drawn first and the fill over it, in the colour the table gives for three
  // fields where two are expected.
  ASSERT_EQ(2u, device.triangles.size());
  EXPECT_EQ(0xFF000000u, device.triangles[0].v[0].colour);
  EXPECT_EQ(0x80B0B000u, device.triangles[1].v[0].colour);
  // These positions hold for the 640 x 448 rectangle set above; 358 is 90 pixels above its bottom
  // edge.
  EXPECT_FLOAT_EQ(358.0f - 7.2f, device.triangles[0].v[0].y);
  EXPECT_FLOAT_EQ(67.2f, device.triangles[0].v[1].x);
  ASSERT_EQ(3u, device.rects.size());
  EXPECT_EQ(72.0f, device.rects[2].x0);
  EXPECT_EQ(362.0f, device.rects[2].y1);
  // A dropped frame shows no interpolated camera.
  EXPECT_EQ(1.0f, g_cameraInterpolationRatio);
  // The device goes on adding to its list, so the first sign must go before the check that nothing
  // more is drawn.
  device.triangles.clear();
  SetLastFrameFields(2);
  RenderFrameRateIndicatorIfNecessary();
  EXPECT_TRUE(device.triangles.empty());
  // A frame that took its two expected fields interpolates the camera halfway.
  EXPECT_EQ(0.5f, g_cameraInterpolationRatio);
}

TEST_F(DiagnosticsTest, FortyHertzModeHasHysteresisBetweenItsMargins) {
  const float period = 1.0f / 30.0f;
  SetLastFrameFields(2);
  g_qlPS2_enable40HzDropFrameStrategy = true;
  // The steps share one state and must run in this order. The first and third give the same CPU
  // time, about 0.03283 s, yet expect off and on: the mode turns on above about 0.03313, turns off
  // below about 0.03233 and in between keeps what it was.
  struct Step {
    float cpu;
    bool on;
  } steps[] = {
      {period - 0.0005f, false},  // between the margins: stays off
      {period - 0.0001f, true},   // within 0.0002 of the period: on
      {period - 0.0005f, true},   // between the margins: stays on
      {period - 0.002f, false},   // clear of 0.001: off
  };
  for (const Step& s : steps) {
    g_gameTimeCPU = s.cpu;
    RenderFrameRateIndicatorIfNecessary();
    EXPECT_EQ(s.on, g_qlPS2Internal_40HzEnabled) << s.cpu;
  }
  // Turns the mode on again and leaves the CPU time at a value that keeps it on, so that switching
  // off below can only come from the strategy flag.
  g_gameTimeCPU = period - 0.0001f;
  RenderFrameRateIndicatorIfNecessary();
  ASSERT_TRUE(g_qlPS2Internal_40HzEnabled);
  g_qlPS2_enable40HzDropFrameStrategy = false;
  RenderFrameRateIndicatorIfNecessary();
  EXPECT_FALSE(g_qlPS2Internal_40HzEnabled);
}

// Without a frame-rate target no frame is late: nothing drops and the
// drop-frame strategy leaves the 40 Hz mode off.
TEST_F(DiagnosticsTest, NoTargetDropsNothing) {
  const qlPS2FrameRateJudgement j = qlPS2Internal_JudgeFrameRate(0, 59.94f, 1, 0.2f, 0.3f, 0, 0, true);
  EXPECT_FALSE(j.droppingForCPU);
  EXPECT_FALSE(j.droppingForGPU);
  qlPerformanceManager::SetTarget(qlPerformanceTarget_FrameRate, 0.0f);
  g_qlPS2_enable40HzDropFrameStrategy = true;
  SetLastFrameFields(1);
  // With a target of 30 frames a second, 0.2 s would be far over the period; here it must count as
  // on time.
  for (const float cpu : {0.0f, 0.01f, 0.2f}) {
    g_gameTimeCPU = cpu;
    g_DMARenderTime = cpu;
    RenderFrameRateIndicatorIfNecessary();
    EXPECT_FALSE(g_qlPS2Internal_40HzEnabled) << cpu;
    EXPECT_FALSE(g_qlPS2_droppingFramesDueToCPU) << cpu;
    EXPECT_FALSE(g_qlPS2_droppingFramesDueToGPU) << cpu;
  }
  g_qlPS2_enable40HzDropFrameStrategy = false;
  g_gameTimeCPU = g_DMARenderTime = 0.0f;
}

TEST_F(DiagnosticsTest, SwitchesGiveTheVertexShaderDebugWord) {
  struct Case {
    bool clipped, unclipped, pipeline;
    uint32_t word;
  } cases[] = {{true, true, true, 0},   {false, true, true, 2},   {true, false, true, 1},
               {false, false, true, 3}, {false, false, false, 0xFFFFFFFFu}, {true, true, false, 0xFFFFFFFFu}};
  // Bit 0 is set when unclipped triangles are off and bit 1 when clipped ones are, so both off
  // gives 3. With the vertex pipeline off the word is all ones, whatever the other two say.
  for (const Case& c : cases) {
    qlPerformanceManager::SetSwitch(qlPerformanceSwitch_TriangleClippedRender, c.clipped);
    qlPerformanceManager::SetSwitch(qlPerformanceSwitch_TriangleUnclippedRender, c.unclipped);
    qlPerformanceManager::SetSwitch(qlPerformanceSwitch_VertexPipelineExecute, c.pipeline);
    EXPECT_EQ(c.word, qlPS2Internal_VertexShaderDebugWord()) << c.clipped << c.unclipped << c.pipeline;
  }
}

TEST_F(DiagnosticsTest, CountersAndTheProfileRecord) {
  g_qlPS2_cpuRenderTime = 0.0125f;
  g_qlPS2_cpuGameTime = 0.004f;
  g_newFrameCount = 61;
  UpdatePerformanceCounters(0.02f);
  EXPECT_EQ(0.0125f, qlPerformanceManager::GetCounter(static_cast<qlPerformanceCounter>(0)));
  EXPECT_EQ(0.02f, qlPerformanceManager::GetCounter(static_cast<qlPerformanceCounter>(1)));
  EXPECT_EQ(0.02f, g_gpuRenderTimeHistory[1]);
  // These two globals are the times the frame-rate indicator judges, so the update has to copy
  // them for the 40 Hz decision to see new values.
  EXPECT_EQ(0.004f, g_gameTimeCPU);
  EXPECT_EQ(0.02f, g_DMARenderTime);
  // The profile's frame count is not reset here, so only its growth by one is checked.
  const int before = qlPS2_PerformanceProfile::GetFrameCount();
  qlPS2_PerformanceProfile::FrameInfo saved = {{9, 9, 9, 9, 9, 5, 6, 7, 8}};
  RecordPerformanceInfo(saved, 3, 0.05f);
  EXPECT_EQ(before + 1, qlPS2_PerformanceProfile::GetFrameCount());
  g_newFrameCount = 0;
}

TEST_F(DiagnosticsTest, OverlayLines) {
  qlPerformanceManager::SetCounter(static_cast<qlPerformanceCounter>(0), 0.0125f);
  qlPerformanceManager::SetCounter(static_cast<qlPerformanceCounter>(1), 0.02f);
  qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(0), static_cast<qlResourceCounter>(5))->previous =
      12345;
  qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(5), static_cast<qlResourceCounter>(5))->previous = 7;
  qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(13), static_cast<qlResourceCounter>(5))->previous =
      9;
  char line[256];
  qlPS2Internal_FormatTimingLine(line, int(sizeof line));
  // Times are kept in seconds and printed in milliseconds: 0.0125 gives 12.50. The vertex count
  // 12345 prints as 12.3K, and over 0.02 s of GPU time it makes 617250 a second, or 0.62M.
  EXPECT_STREQ("CPU 12.50 GPU 20.00 V=12.3K VR= 0.62M/s GEO=7 TFORM=9", line);
  g_qlInternal_dualFieldRenderingEnabled = true;
  qlPS2Internal_FormatTimingLine(line, int(sizeof line));
  g_qlInternal_dualFieldRenderingEnabled = false;
  // Dual-field rendering doubles the rate to 1234500 a second; the vertex count stays as it was.
  EXPECT_STREQ("CPU 12.50 GPU 20.00 V=12.3K VR= 1.23M/s GEO=7 TFORM=9", line);
  const qlResourceType tform = static_cast<qlResourceType>(13);
  qlResourceManager::GetResourceStatus(tform, static_cast<qlResourceCounter>(0))->current = 2047;
  qlResourceManager::GetResourceStatus(tform, static_cast<qlResourceCounter>(2))->current = 12;
  qlResourceManager::GetResourceStatus(tform, static_cast<qlResourceCounter>(4))->previous = 3;
  qlResourceManager::GetResourceStatus(tform, static_cast<qlResourceCounter>(1))->previous = 4096;
  qlPS2Internal_FormatResourceLine(line, int(sizeof line), tform);
  // The columns show counters 2, 0, 4, 5 and 1 in that order; the 9 was set for the timing line
  // above. Values in K are rounded down: 2047 gives 1K and 4096 gives 4K.
  EXPECT_STREQ("SceneNodeTransform            12      1K      3      9      4K", line);
  qlPS2Internal_FormatCullLine(line, int(sizeof line));
  EXPECT_STREQ("cull:  0.000", line);
  // A size of 12 leaves room for 11 characters and the terminator, so a short buffer cuts the line
  // and is not overrun.
  qlPS2Internal_FormatTimingLine(line, 12);
  EXPECT_STREQ("CPU 12.50 G", line);
}

TEST_F(DiagnosticsTest, OverlayPrintsItsLinesOnceTheDeviceHasStarted) {
  RecordingText text;
  g_consoleText = &text;
  qlPerformanceManager::SetSwitch(qlPerformanceSwitch_TimingTextRender, true);
  // Frame count 3 still prints nothing and 4 is the first that does, so the two calls stand on
  // either side of the limit.
  g_newFrameCount = 3;
  RenderDeviceInformation();
  EXPECT_TRUE(text.lines.empty());
  g_newFrameCount = 4;
  g_showResourceManagerInfo = true;
  RenderDeviceInformation();
  g_showResourceManagerInfo = false;
  // Two overlay lines at rows 0 and 1, then sixteen resource lines at rows 3 to 18, with row 2
  // left blank.
  ASSERT_EQ(18u, text.lines.size());
  // Finding the text at position 0 checks only how the line begins, as the figures after it are
  // not fixed by this test.
  EXPECT_EQ(0u, text.lines[0].find("0,0:CPU "));
  EXPECT_EQ(0u, text.lines[1].find("0,1:cull: "));
  EXPECT_EQ(0u, text.lines[2].find("1,3:Vertex "));
  EXPECT_EQ(0u, text.lines[17].find("1,18:StaticSceneNodeGroup "));
  EXPECT_EQ(0xFF0000FFu, text.colour);
  text.lines.clear();
  qlPerformanceManager::SetSwitch(qlPerformanceSwitch_TimingTextRender, false);
  // The frame count is still 4, so the silence comes from the switch.
  RenderDeviceInformation();
  EXPECT_TRUE(text.lines.empty());
  g_newFrameCount = 0;
}

// ---------------------------------------------------------------- fatal-error screen

TEST(FatalErrorScreenTest, MessageLinesEndAtNewlinesOrFiftyCharacters) {
  // A newline stays at the end of its line. When fifty characters fill a line just before a
  // newline, the newline becomes a line of its own.
  struct Case {
    std::string message;
    std::vector<std::string> lines;
  } cases[] = {
      {std::string(120, 'x'), {std::string(50, 'x'), std::string(50, 'x'), std::string(20, 'x')}},
      {"short\nsecond line\n", {"short\n", "second line\n"}},
      {std::string(50, 'a') + "\nb", {std::string(50, 'a'), "\n", "b"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    char line[64];
    // The function returns where the next line begins, so it must move on by at least one
    // character or this loop would not end. An empty message gives no lines, as the loop body is
    // never entered.
    for (const char* p = c.message.c_str(); *p;) {
      p = qlPS2Internal_NextFatalErrorLine(p, line, int(sizeof line));
      lines.push_back(line);
    }
    EXPECT_EQ(c.lines, lines) << c.message;
  }
}

TEST(FatalErrorScreenTest, NothingIsShownInHeadlessRuns) {
  // The test registers nothing itself, so the callback must already be in place when the program
  // starts.
  EXPECT_EQ(&qlInternal_RenderFatalErrorScreen, g_DisplayFatalErrorCallback);
  // With a field count of zero the call returns, and the checks after it can run.
  g_qlPS2_fatalErrorScreenFields = 0;
  qlRenderDeviceBase* before = qlRenderDeviceBase::s_instance;
  qlPS2_RenderFatalErrorScreen("message");
  EXPECT_EQ(before, qlRenderDeviceBase::s_instance);
}

TEST(FatalErrorScreenTest, ScreenIsShownForTheSetFieldsThenTheProgramEnds) {
  auto show = [] {
    zorMemoryManager_Startup();
    RecordingDevice device;
    device.Startup();
    RecordingText text(true);
    g_consoleText = &text;
    g_qlPS2_fatalErrorScreenFields = 2;
    qlPS2_FatalErrorLoop((std::string(60, 'm') + "\nend").c_str(), &device);
  };
  // The 60 letters split into 50 on row 2 and 10 with their newline on row 3, and "end" follows on
  // row 4. Row 2 then appears again because two fields were asked for, and the program ends after
  // that.
  EXPECT_FATAL(show(), "\\[1,2\\|m{50}\\]\n\\[1,3\\|m{10}\n\\]\n\\[1,4\\|end\\]\n\\[1,2\\|m{50}\\].*ExitApplication");
}

TEST(FatalErrorScreenTest, WithoutConsoleTextTheProgramEndsAtOnce) {
  auto show = [] {
    zorMemoryManager_Startup();
    RecordingDevice device;
    device.Startup();
    g_consoleText = nullptr;
    // The count is not zero, so the missing console text is the only reason not to show the
    // screen.
    g_qlPS2_fatalErrorScreenFields = 5;
    qlPS2_FatalErrorLoop("message", &device);
  };
  EXPECT_FATAL(show(), "zorInternal_ExitApplication");
}

}  // namespace
