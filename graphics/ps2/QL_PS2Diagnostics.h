#pragma once
// The console device's per-frame diagnostics: the counter update and the
// profile record of BeginFrame, the performance switches applied to the
// hardware, the frame-rate monitor (its warning sign and the 40 Hz
// drop-frame strategy), the device-information overlay of EndFrame, and
// the fatal-error screen. Timings come from the pipeline's clock, which is
// the virtual field clock in tests and headless runs, so the overlay and
// the sign repeat run for run. Main thread only.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderStates.h"
#include "graphics/scene/QL_Viewport.h"

class qlRenderDeviceBase;
class qlxConsoleText;

// Frame-rate monitor state.
extern bool g_showFrameRateIndicator;
extern bool g_forceFrameRateIndicator;
extern bool g_qlPS2_showDropFramesViaBorderColor;
extern uint32_t g_qlPS2_frameDropBorderColor;
extern bool g_qlPS2_droppingFramesDueToCPU;
extern bool g_qlPS2_droppingFramesDueToGPU;
extern bool g_qlPS2_enable40HzDropFrameStrategy;
extern float g_qlPS2_40HzMarginOn;   // seconds
extern float g_qlPS2_40HzMarginOff;  // seconds
extern bool g_qlPS2_disableDualFieldRenderingDuringDropFrames;
extern qlDeviceRect g_ps2DeviceInfoRect;
extern bool g_qlPS2_showResolutionTestPattern;
extern bool g_showResourceManagerInfo;
// Frame timings written by the counter update.
extern float g_cpuWaitForDMATime;
extern float g_gpuRenderTimeHistory[60];

// What the frame-rate monitor makes of one frame.
struct qlPS2FrameRateJudgement {
  int expectedFields = 1;  // N
  int fields = 0;          // F
  bool droppingForCPU = false;
  bool droppingForGPU = false;
  bool show = false;          // the sign is drawn
  uint32_t cause = 0xFF000000u;   // C
  uint32_t fill = 0xFFFFFFFFu;    // I
  uint32_t border = 0xFF000000u;  // B
};
// target frames per second, refresh rate (0: 59.94 Hz), the last complete
// frame's field count, the CPU and GPU times in seconds; the frame count
// flashes the CPU cause, the refresh count blinks the border.
qlPS2FrameRateJudgement qlPS2Internal_JudgeFrameRate(float target, float refreshRate, int fields, float cpu,
                                                     float gpu, uint32_t frameCount, uint32_t refreshStart,
                                                     bool indicatorWanted);

void RenderDeviceInformation();
void RenderFrameRateIndicatorIfNecessary();
void RenderResolutionTestPattern();
void RenderResourceManagerInfo();
void RenderResourceInfo(int column, int row, qlResourceType type);
void RenderRectangleOutline(const qlDeviceRect& rect, float thickness, uint32_t colour);
void RenderRectangle(float x0, float y0, float x1, float y1, uint32_t colour);
void RenderFlatTriangle(const mlVector2D& a, const mlVector2D& b, const mlVector2D& c, uint32_t colour);

// The overlay's lines, formatted into out (cut to capacity).
void qlPS2Internal_FormatTimingLine(char* out, int capacity);
void qlPS2Internal_FormatCullLine(char* out, int capacity);
void qlPS2Internal_FormatResourceLine(char* out, int capacity, qlResourceType type);

// PRMODE and PRMODECONT as switch 12 asks (into the display list being
// built), then the vertex-shader debug word.
void ApplyPerformanceSwitches();
// The vertex-shader debug word the switches ask for.
uint32_t qlPS2Internal_VertexShaderDebugWord();
void UpdatePerformanceCounters(float gpuTime);
void RecordPerformanceInfo(qlPS2_PerformanceProfile::FrameInfo savedInfo, int fieldCount, float frameTime);

// The console text diagnostics print with: the console device's own, else
// the one the last frame drew with.
qlxConsoleText* qlPS2Internal_GetConsoleText(qlRenderDeviceBase* device);

// The fatal-error screen. The console would show it until a debugger clears
// g_qlPS2_loopInFatalError; this host shows it for a bounded number of
// fields (host option --fatal-screen-fields, 0 by default: headless and
// test runs show nothing) and then ends the process with status 1, as every
// fatal error does. A fatal error raised while the screen is being set up
// or shown, or a device without console text, ends it at once.
extern bool g_qlPS2_loopInFatalError;
extern int g_qlPS2_fatalErrorScreenFields;
void qlPS2_RenderFatalErrorScreen(const char* message);
[[noreturn]] void qlPS2_FatalErrorLoop(const char* message, qlRenderDeviceBase* device);
// The message's next line from `text`: up to and including the next newline
// (or the end), at most 50 characters; returns where the following line
// starts (the end of the text when none is left).
const char* qlPS2Internal_NextFatalErrorLine(const char* text, char* line, int capacity);
