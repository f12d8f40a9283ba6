/*
 * Times each frame against its target, draws the verdict over the picture, and gives fatal errors
 * a text screen. The counter update copies the pipeline's timings into globals and counters that
 * the profile record, the warning sign and the text lines read, so it has to run before them. The
 * overlay sets the device rectangle first, because the sign is placed from its bottom edge.
 * Judging a frame is a pure calculation; the drawing code then applies it to the 40 Hz mode and
 * the camera interpolation. The fatal-error path stands apart: a callback installed during static
 * initialisation starts a device if needed, loops, and exits.
 */
#include "graphics/ps2/QL_PS2Diagnostics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_Profiler.h"
#include "graphics/ps2/QLX_ConsoleText.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/scene/QL_System.h"
#include "platform/graph/libgraph.h"
#include "platform/host/pf_options.h"

bool g_showFrameRateIndicator = true;
bool g_forceFrameRateIndicator = false;
bool g_qlPS2_showDropFramesViaBorderColor = false;
// Alpha, red, green, blue from the top byte down. It is written only on frames that draw the sign,
// so it keeps the last cause in between.
uint32_t g_qlPS2_frameDropBorderColor = 0xFF000000u;
bool g_qlPS2_droppingFramesDueToCPU = false;
bool g_qlPS2_droppingFramesDueToGPU = false;
bool g_qlPS2_enable40HzDropFrameStrategy = false;
// The two margins leave a gap in which the mode stays as it is. At a 60 fps target (16.67 ms) the
// mode turns on once either time passes about 16.47 ms and off once both are under about 15.67 ms,
// so times near the limit don't toggle it every frame.
float g_qlPS2_40HzMarginOn = 0.0002f;
float g_qlPS2_40HzMarginOff = 0.001f;
bool g_qlPS2_disableDualFieldRenderingDuringDropFrames = true;
qlDeviceRect g_ps2DeviceInfoRect;
bool g_qlPS2_showResolutionTestPattern = false;
bool g_showResourceManagerInfo = false;
float g_cpuWaitForDMATime = 0.0f;
float g_gpuRenderTimeHistory[60];

bool g_qlPS2_loopInFatalError = true;
int g_qlPS2_fatalErrorScreenFields = 0;

namespace {

bool DiagnosticsSwitch(int s) { return qlPerformanceManagerInternal::g_performanceSwitchArray[s]; }

qlRenderDeviceBase* DiagnosticsDevice() { return qlRenderDeviceBase::s_instance; }

qlResourceStatus& Status(int type, int counter) {
  return *qlResourceManager::GetResourceStatus(static_cast<qlResourceType>(type),
                                               static_cast<qlResourceCounter>(counter));
}

float Counter(int c) { return qlPerformanceManager::GetCounter(static_cast<qlPerformanceCounter>(c)); }

// Returning false leaves the field count as it was.
bool OptFatalScreenFields(const char* value) {
  long n = 0;
  if (!hostParseInt(value, 0, 100000, &n)) return false;
  g_qlPS2_fatalErrorScreenFields = int(n);
  return true;
}
const HostOption s_fatalScreenOption("fatal-screen-fields", "N",
                                     "display fields a fatal error's screen is shown for before the program "
                                     "ends (default 0: not shown)",
                                     &OptFatalScreenFields);

// Set while the fatal-error screen is set up or shown: a fatal error then
// ends the program at once.
bool s_fatalErrorScreenActive = false;

// Every fatal error from before main on is shown by the renderer.
struct InstallFatalErrorScreen {
  InstallFatalErrorScreen() { zorDisplayFatalErrorSetCallback(&qlInternal_RenderFatalErrorScreen); }
} s_installFatalErrorScreen;

}  // namespace

// ---------------------------------------------------------------- counters and switches

uint32_t qlPS2Internal_VertexShaderDebugWord() {
  // All bits set stands for the whole vertex pipeline being off. Otherwise bit 1 means clipped
  // triangles are off and bit 0 unclipped ones, so 0 draws both and 3 draws neither.
  if (!DiagnosticsSwitch(qlPerformanceSwitch_VertexPipelineExecute)) return 0xFFFFFFFFu;
  uint32_t word = 0;
  if (!DiagnosticsSwitch(qlPerformanceSwitch_TriangleClippedRender)) word += 2;
  if (!DiagnosticsSwitch(qlPerformanceSwitch_TriangleUnclippedRender)) word += 1;
  return word;
}

void ApplyPerformanceSwitches() {
  qlPS2Internal_SetDefaultRegisters_PRMODE_PRMODECONT();
  g_qlShaderManagerInternal_vertexShaderDebugMode = qlPS2Internal_VertexShaderDebugWord();
}

// Call this before RecordPerformanceInfo and the overlay in a frame: they read g_renderTimeCPU,
// g_DMARenderTime and counters 0 and 1 as set here, and would otherwise show older values.
void UpdatePerformanceCounters(float gpuTime) {
  g_renderTimeEndFrame = g_profiler.GetTaskProfile(4, zorProfiler::LAST);
  g_renderTimeGS = g_profiler.GetTaskProfile(3, zorProfiler::LAST);
  g_cpuWaitForDMATime = g_renderTimeGS;
  g_renderTimeWaitVsync = g_profiler.GetTaskProfile(6, zorProfiler::LAST);
  g_gameTimeCPU = g_qlPS2_cpuGameTime;
  g_renderTimeCPU = g_qlPS2_cpuRenderTime;
  g_renderTotalTime = g_qlPS2_totalFrameTime;
  g_DMARenderTime = gpuTime;
  qlPerformanceManager::SetCounter(static_cast<qlPerformanceCounter>(0), g_qlPS2_cpuRenderTime);
  qlPerformanceManager::SetCounter(static_cast<qlPerformanceCounter>(1), gpuTime);
  // A ring of 60 indexed by frame count: frame 125 writes slot 5, over the time of frame 65.
  g_gpuRenderTimeHistory[std::abs(int(g_newFrameCount)) % 60] = gpuTime;
}

// Fills words 0 to 4 of a copy of the saved record; words 5 to 8 pass through as the caller
// captured them.
void RecordPerformanceInfo(qlPS2_PerformanceProfile::FrameInfo saved, int fieldCount, float frameTime) {
  qlPS2_PerformanceProfile::FrameInfo info = saved;
  info.values[0] = frameTime;
  info.values[1] = g_renderTimeCPU;
  info.values[2] = g_newDMAWaitTime;
  info.values[3] = g_newVSyncTime;
  // Word 4 holds an integer, not a float.
  const int32_t fields = fieldCount;
  // Copying bytes keeps the integer's bit pattern. A plain assignment would convert 2 to 2.0f,
  // which reads back as 0x40000000, so a reader has to copy this word out the same way.
  std::memcpy(&info.values[4], &fields, 4);
  qlPS2_PerformanceProfile::AddFrame(info);
}

// ---------------------------------------------------------------- frame-rate monitor

namespace {
// No target is no limit: a frame of any length keeps up with it.
float FramePeriod(float target) { return target != 0.0f ? 1.0f / target : INFINITY; }
}  // namespace

// Works from its arguments alone and touches no global, so the same inputs give the same verdict.
// Field counts decide whether the sign shows and how it is filled; the CPU and GPU times decide
// only the cause colour.
qlPS2FrameRateJudgement qlPS2Internal_JudgeFrameRate(float target, float refreshRate, int fields, float cpu,
                                                     float gpu, uint32_t frameCount, uint32_t refreshStart,
                                                     bool indicatorWanted) {
  qlPS2FrameRateJudgement j;
  const float period = FramePeriod(target);
  const float rate = refreshRate == 0.0f ? 59.940056f : refreshRate;
  // Rounds to the nearest whole field: 59.94 / 60 + 0.5 gives 1, and 59.94 / 30 + 0.5 gives 2.
  // Without the 0.5 a 30 fps target would truncate to 1 and every on-time frame would be flagged.
  j.expectedFields = target != 0.0f ? int(rate / target + 0.5f) : 1;
  j.fields = fields;
  // Written as a negated "keeps up" test, so a NaN time counts as dropping.
  j.droppingForCPU = !(cpu <= period);
  j.droppingForGPU = !(gpu <= period);
  j.show = indicatorWanted && fields != j.expectedFields;
  // Bit 3 of the frame count swaps blue and red every 8 frames. The order of these tests matters:
  // yellow for the GPU replaces the CPU colour, and white for both replaces either.
  if (j.droppingForCPU) j.cause = (frameCount & 8u) ? 0xFF0000FFu : 0xFFFF0000u;
  if (j.droppingForGPU) j.cause = 0xFFFFFF00u;
  if (j.droppingForCPU && j.droppingForGPU) j.cause = 0xFFFFFFFFu;
  // Bit 5 changes every 32 refreshes, so the border switches between white and black about every
  // half second at 59.94 Hz.
  const uint32_t blink = (refreshStart & 32u) ? 0xFFFFFFFFu : 0xFF000000u;
  const int n = j.expectedFields;
  // Green means the frame took fewer fields than expected, which also shows the sign. One field
  // over is yellow; two over is orange and three or more red, both with the blinking border. An
  // exact match keeps the default fill, which is not drawn.
  if (fields < n) {
    j.fill = 0xFF20A020u;
  } else if (fields == n + 1) {
    j.fill = 0x80B0B000u;
  } else if (fields == n + 2) {
    j.fill = 0xFFF08000u;
    j.border = blink;
  } else if (fields > n + 2) {
    j.fill = 0xFFFF0000u;
    j.border = blink;
  }
  return j;
}

void RenderRectangle(float x0, float y0, float x1, float y1, uint32_t colour) {
  qlRenderDeviceUtility::RenderRect(qlDeviceRect(x0, y0, x1, y1), colour);
}

// The four strips lie inside the rectangle and overlap at the corners, so a translucent colour
// would blend twice there.
void RenderRectangleOutline(const qlDeviceRect& r, float t, uint32_t colour) {
  RenderRectangle(r.x0, r.y0, r.x0 + t, r.y1, colour);
  RenderRectangle(r.x0, r.y0, r.x1, r.y0 + t, colour);
  RenderRectangle(r.x1 - t, r.y0, r.x1, r.y1, colour);
  RenderRectangle(r.x0, r.y1 - t, r.x1, r.y1, colour);
}

void RenderFlatTriangle(const mlVector2D& a, const mlVector2D& b, const mlVector2D& c, uint32_t colour) {
  qlRenderDeviceBase* d = DiagnosticsDevice();
  if (!d) return;
  qlScreenVertex v[3];
  const mlVector2D* p[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    v[i].x = p[i]->x;
    v[i].y = p[i]->y;
    v[i].colour = colour;
  }
  d->RenderTriangle2D(v[0], v[1], v[2]);
}

// The sign is the only optional part. The dropping flags, the 40 Hz mode and the interpolation
// ratio are updated on each call that finds a device, so skipping the call while the sign is
// hidden would leave them stale.
void RenderFrameRateIndicatorIfNecessary() {
  qlRenderDeviceBase* d = DiagnosticsDevice();
  if (!d) return;
  d->SetTexture(0, nullptr);
  qlRenderDeviceUtility::SetTransparencyEnabled(false);
  const float target = qlPerformanceManager::GetTarget(qlPerformanceTarget_FrameRate);
  const float period = FramePeriod(target);
  const float cpu = g_gameTimeCPU + g_renderTimeCPU, gpu = g_DMARenderTime;
  const bool wanted = (qlPerformanceManager::GetMode() == zorPerformanceMode_RealTime && g_showFrameRateIndicator) ||
                      g_forceFrameRateIndicator;
  const qlPS2FrameRateJudgement j =
      qlPS2Internal_JudgeFrameRate(target, d->GetDisplayModeInfo(-1).refreshRate,
                                   int(g_frameInfoHistory.GetFrameInfo(1).fieldCount), cpu, gpu, g_newFrameCount,
                                   g_displayRefreshStart, wanted);
  g_qlPS2_droppingFramesDueToCPU = j.droppingForCPU;
  g_qlPS2_droppingFramesDueToGPU = j.droppingForGPU;

  if (g_qlPS2_enable40HzDropFrameStrategy) {
    // Either time being too long turns the mode on, but both must be short to turn it off. With no
    // target the period is infinite, so the mode goes off.
    if (cpu + g_qlPS2_40HzMarginOn > period || gpu + g_qlPS2_40HzMarginOn > period) Enable40HzMode();
    if (cpu + g_qlPS2_40HzMarginOff < period && gpu + g_qlPS2_40HzMarginOff < period) Disable40HzMode();
  } else {
    Disable40HzMode();
  }

  if (j.show) {
    g_qlPS2_frameDropBorderColor = j.cause;
    if (g_qlPS2_showDropFramesViaBorderColor) {
      const uint32_t c = j.cause;
      // The register wants red in the low byte, so red and blue change places: red 0xFFFF0000 is
      // written as 0xFF0000FF.
      sceGsWritePrivileged(GS_PRIV_BGCOLOR,
                           (c & 0xFF000000u) | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu));
    }
    const float y = g_ps2DeviceInfoRect.y1 - 90.0f;
    // The larger triangle goes first in the border colour; the smaller one drawn over it leaves a
    // rim. The black bar and dot that follow form an exclamation mark, and the square to the right
    // carries the cause colour.
    RenderFlatTriangle(mlVector2D(60.0f, y - 7.2f), mlVector2D(67.2f, y + 7.2f), mlVector2D(52.8f, y + 7.2f),
                       j.border);
    RenderFlatTriangle(mlVector2D(60.0f, y - 5.8f), mlVector2D(65.8f, y + 5.8f), mlVector2D(54.2f, y + 5.8f),
                       j.fill);
    RenderRectangle(59.0f, y - 2.0f, 61.0f, y + 2.0f, 0xFF000000u);
    RenderRectangle(59.0f, y + 3.0f, 61.0f, y + 4.0f, 0xFF000000u);
    RenderRectangle(72.0f, y - 4.0f, 80.0f, y + 4.0f, j.cause);
  }

  bool dual = !DiagnosticsSwitch(qlPerformanceSwitch_WireframeSceneNodeAxes);
  // A frame that took too many fields gives up dual-field rendering, so the ratio becomes 1
  // instead of 0.5.
  if (j.fields > j.expectedFields && g_qlPS2_disableDualFieldRenderingDuringDropFrames) dual = false;
  g_cameraInterpolationRatio = dual ? 0.5f : 1.0f;
  // In 40 Hz mode the ratio is 0.5 whatever was decided above. The decision instead controls
  // whether the vertical blank may change the display and, if g_control20Hz allows, whether 20 Hz
  // is forced.
  if (g_qlPS2Internal_40HzEnabled) {
    g_cameraInterpolationRatio = 0.5f;
    g_qlPS2Internal_enableDisplayChangeOnVSync = !dual;
    if (g_control20Hz) g_force20Hz = !dual;
  }
}

// ---------------------------------------------------------------- overlay

void qlPS2Internal_FormatTimingLine(char* out, int capacity) {
  const float v = float(Status(0, 5).previous);
  const int geo = Status(5, 5).previous, tform = Status(13, 5).previous;
  const float gpu = Counter(1);
  // Millions of vertices per second: 50000 vertices in 0.01 s give 5.00, or 10.00 with dual-field
  // rendering. A zero GPU time prints 0 rather than dividing by it.
  float vr = gpu != 0.0f ? v / gpu * 0.000001f : 0.0f;
  if (g_qlInternal_dualFieldRenderingEnabled) vr *= 2.0f;
  std::snprintf(out, size_t(capacity), "CPU %5.2f GPU %5.2f V=%4.1fK VR=%5.2fM/s GEO=%d TFORM=%d",
                double(Counter(0) * 1000.0f), double(gpu * 1000.0f), double(v / 1000.0f), double(vr), geo, tform);
}

// Reads task 0 of the performance manager's own profiler, not g_profiler, and converts seconds to
// milliseconds.
void qlPS2Internal_FormatCullLine(char* out, int capacity) {
  std::snprintf(out, size_t(capacity), "cull: %6.3f",
                double(1000.0f * qlPerformanceManager::s_profiler.GetTaskProfile(0, zorProfiler::LAST)));
}

// Mixes live values (the first two numbers) with previous ones (the last three). Sizes are cut to
// whole K, so 1535 bytes print as 1K.
void qlPS2Internal_FormatResourceLine(char* out, int capacity, qlResourceType type) {
  std::snprintf(out, size_t(capacity), "%-25s %6d %6dK %6d %6d %6dK", qlResourceManager::GetResourceName(type),
                Status(type, 2).current, Status(type, 0).current / 1024, Status(type, 4).previous,
                Status(type, 5).previous, Status(type, 1).previous / 1024);
}

// Can return null, so callers must check the result.
qlxConsoleText* qlPS2Internal_GetConsoleText(qlRenderDeviceBase* device) {
  if (qlRenderDevice_PlayStation2* ps2 = dynamic_cast<qlRenderDevice_PlayStation2*>(device))
    if (ps2->GetConsoleText()) return ps2->GetConsoleText();
  return g_consoleText;
}

void RenderResourceInfo(int column, int row, qlResourceType type) {
  qlxConsoleText* text = g_consoleText;
  if (!text) return;
  char line[qlxConsoleText::c_textCapacity];
  qlPS2Internal_FormatResourceLine(line, int(sizeof line), type);
  text->SetColor(0xFF0000FFu);
  // The line goes in as an argument, so a percent sign in a resource name is not taken as a
  // format.
  text->Print(column, row, "%s", line);
}

void RenderResourceManagerInfo() {
  // This is the print order, from row 3 to row 18, below the two timing lines. The loop's 16 must
  // change along with the array.
  static const int c_types[16] = {0, 1, 6, 3, 4, 5, 2, 17, 20, 22, 11, 8, 16, 14, 13, 23};
  qlRenderDeviceUtility::SetTransparencyEnabled(true);
  for (int i = 0; i < 16; ++i) RenderResourceInfo(1, 3 + i, static_cast<qlResourceType>(c_types[i]));
}

void RenderResolutionTestPattern() {
  qlRenderDeviceBase* d = DiagnosticsDevice();
  if (!d) return;
  d->SetTexture(0, nullptr);
  qlRenderDeviceUtility::SetTransparencyEnabled(false);
  qlRenderSurface* target = d->GetRenderTarget();
  const float w = target ? float(target->GetWidth()) : 0.0f, h = target ? float(target->GetHeight()) : 0.0f;
  // A 640 by 448 target gets vertical lines at 0 to 576 and horizontal ones at 0 to 384. The white
  // outline comes last, so it covers the grid at the edges.
  for (float x = 0.0f; x < w; x += 64.0f) RenderRectangle(x, 0.0f, x + 1.0f, h, 0xFF808080u);
  for (float y = 0.0f; y < h; y += 64.0f) RenderRectangle(0.0f, y, w, y + 1.0f, 0xFF808080u);
  RenderRectangleOutline(qlDeviceRect(0.0f, 0.0f, w, h), 1.0f, 0xFFFFFFFFu);
}

void RenderDeviceInformation() {
  qlRenderDeviceBase* d = DiagnosticsDevice();
  if (!d || g_newFrameCount < g_ps2StartupSequenceFrameCount) return;
  qlRenderSurface* target = d->GetRenderTarget();
  const qlDisplayModeInfo info = d->GetDisplayModeInfo(-1);
  const float tw = target ? float(target->GetWidth()) : 0.0f, th = target ? float(target->GetHeight()) : 0.0f;
  // The smaller of target and display in each direction, set before the sign is drawn because the
  // sign sits 90 pixels above y1.
  g_ps2DeviceInfoRect = qlDeviceRect(0.0f, 0.0f, tw < float(info.width) ? tw : float(info.width),
                                     th < float(info.height) ? th : float(info.height));
  qlPS2Internal_SetImmediateDepthConstant(1.0f);
  RenderFrameRateIndicatorIfNecessary();
  if (g_qlPS2_showResolutionTestPattern) RenderResolutionTestPattern();
  // This switch hides only the text; the monitor above has already run. The resource table needs
  // both this switch and its own flag.
  if (!DiagnosticsSwitch(qlPerformanceSwitch_TimingTextRender)) return;
  qlRenderDeviceUtility::SetTransparencyEnabled(true);
  qlxConsoleText* text = g_consoleText;
  if (!text) return;
  char line[qlxConsoleText::c_textCapacity];
  text->SetColor(0xFFFFFFFFu);
  qlPS2Internal_FormatTimingLine(line, int(sizeof line));
  text->Print(0, 0, "%s", line);
  qlPS2Internal_FormatCullLine(line, int(sizeof line));
  text->Print(0, 1, "%s", line);
  if (g_showResourceManagerInfo) RenderResourceManagerInfo();
}

// ---------------------------------------------------------------- fatal-error screen

const char* qlPS2Internal_NextFatalErrorLine(const char* text, char* line, int capacity) {
  int n = 0;
  // The newline counts towards the 50 and stays in the line. A 60-character line comes out as 50
  // and then 10; 50 characters plus a newline leave the newline to a piece of its own, which takes
  // an extra row. Capacity must be at least 2, or the returned pointer does not advance.
  const int limit = capacity - 1 < 50 ? capacity - 1 : 50;
  while (text[n] && n < limit) {
    ++n;
    if (text[n - 1] == '\n') break;
  }
  if (capacity > 0) {
    std::memcpy(line, text, size_t(n));
    line[n] = '\0';
  }
  return text + n;
}

void qlPS2_RenderFatalErrorScreen(const char* message) {
  // Nothing would be shown: leave the device alone and let the fatal error
  // end the program.
  if (g_qlPS2_fatalErrorScreenFields <= 0 || s_fatalErrorScreenActive) return;
  // Set before start-up, so a fatal error raised while the device comes up returns at the guard
  // instead of starting again.
  s_fatalErrorScreenActive = true;
  if (!qlSystem::IsRunning()) {
    qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
    qlSystem::StartupInternal();
  }
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) device = qlRenderDeviceManager::CreateDevice();
  if (device && !device->IsRunning()) device->Startup();
  if (device && device->IsRunning()) qlPS2_FatalErrorLoop(message, device);
  // Reached only when no device could be started, since the loop never returns; the caller then
  // ends the program.
  s_fatalErrorScreenActive = false;
}

void qlPS2_FatalErrorLoop(const char* message, qlRenderDeviceBase* device) {
  static bool s_loopRunning = false;
  // The error may strike in the middle of a frame, which has to be closed before the loop begins
  // its own.
  if (device->IsRendering()) device->EndFrame();
  zorPerformanceManagerSetMode(zorPerformanceMode_NotRealTime);
  qlxConsoleText* text = qlPS2Internal_GetConsoleText(device);
  // The console exits with 911 here; as a process status that would read as
  // a killed process, so it ends like every other fatal error.
  if (!text || s_loopRunning) zorInternal_ExitApplication();
  s_loopRunning = true;
  s_fatalErrorScreenActive = true;
  g_hackDisableClear = false;
  g_ps2ScreenBackgroundColor = 0xFF000000u;
  const char* body = message ? message : "";
  for (int field = 0; g_qlPS2_loopInFatalError && field < g_qlPS2_fatalErrorScreenFields; ++field) {
    device->BeginFrame();
    // Black text would vanish on the black screen.
    text->SetColor(0xFFFFFFFFu);
    device->SetRenderState(static_cast<qlRenderState>(8), 2);
    device->SetRenderState(static_cast<qlRenderState>(4), 2);
    int row = 2;
    // The body moves p on and the loop header only counts rows, so each piece of a split line gets
    // its own row. The 64-byte buffer leaves the 50-character limit in charge.
    for (const char* p = body; *p; ++row) {
      char line[64];
      p = qlPS2Internal_NextFatalErrorLine(p, line, int(sizeof line));
      text->Print(1, row, "%s", line);
    }
    device->EndFrame();
    // Waits for a vertical blank, so the loop count is paced by display fields rather than by
    // drawing speed.
    sceGsSyncV(0);
  }
  zorInternal_ExitApplication();
}
