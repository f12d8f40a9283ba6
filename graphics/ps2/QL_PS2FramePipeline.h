#pragma once
// The console device's frame pipeline and display: while frame N is built
// into one display list, frame N-1 is drawn from the other and frame N-2 is
// shown. Frame-status records follow each frame through the stages; the
// vertical-blank handler counts fields and applies deferred display
// registers, the VIF1 handler sees the end marker of a list. Words shared
// with the handlers are atomics (in real clock mode the vertical-blank
// handler runs on the field-clock thread); every wait calls the host's wait
// hook on each turn, so it ends in bounded time in both clock modes.
//
// Also here: display-mode codes and their information, the screen-to-device
// mapping, and the hooks through which the surfaces, render schemes, console
// text and diagnostics built elsewhere take part in start-up and frames.
#include <atomic>
#include <cstdint>

#include "graphics/ps2/QL_RenderDevice.h"

class qlxConsoleText;
class qlRenderDevice_PlayStation2;
class qlRenderScheme;
class qlSceneNode;
class qlVideoMemoryPartition;
class zorProfiler;

// ---------------------------------------------------------------- display environment

// The GS privileged registers a frame is shown with: dword 0 PMODE, 3
// DISPLAY2, 6 DISPLAY1 (the pipeline touches only these three).
struct qlGSDisplayEnvironment {
  uint64_t dword[7];
};

// ---------------------------------------------------------------- frame statuses

enum : int {
  qlFrameStatus_Next = 0,
  qlFrameStatus_Building = 1,
  qlFrameStatus_Built = 2,
  qlFrameStatus_Drawing = 3,
  qlFrameStatus_Drawn = 4,
  qlFrameStatus_Shown = 5,
};

struct qlPS2FrameStatusRecord {
  qlGSDisplayEnvironment displayEnvironment;
  bool hasDisplayEnvironment;
  qlFrameBuffer* displayTarget;
  int displayMode;
};
extern qlPS2FrameStatusRecord g_ps2Internal_framePipelineStatusArray[6];
extern qlFramePipelineStatus g_ps2Internal_framePipelineStatus;

void ChangeFramePipelineStatus(int from, int to);
void UpdateFramePipelineFromHardwareStatus();
void InitialiseFramePipeline();
bool IsDisplayListDmaComplete();
void GetDmaListUsage(int& used, int& size);

// ---------------------------------------------------------------- display lists

struct qlPS2_DMABufferConfiguration;
extern uint32_t* drawList0;
extern uint32_t* drawList1;
extern int g_dmaBufferWords;  // one list, in 32-bit words
extern int g_dmaBytesPerBuffer;
extern uint32_t FrameCount;
extern std::atomic<bool> g_isDMAInProgress;
extern std::atomic<bool> g_VIF1Finished;
extern uint32_t g_dmaStartTime;
extern std::atomic<uint32_t> g_dmaEndTime;
extern int g_lastDMABufferUsed;
extern int g_lastDMABufferSize;
extern int g_dmaBufferHighWaterMark;
extern uint32_t* g_previousDMAListStart;
extern uint32_t* g_previousDMAListEnd;
constexpr int c_dmaMarkCapacity = 256;
extern int g_dmaMarkCount;
extern qlSceneNode* g_dmaMarkArray[2][c_dmaMarkCapacity];

// Frees both display lists (shut-down).
void qlPS2Internal_ReleaseDMABuffers();
// Starts a chain transfer of a list on DMA channel 1.
void qlPS2Internal_ExecutePushBufferImmediately(const uint32_t* list);
// A zero-length CNT tag whose VIF codes are MARK mark and NOP.
void qlPS2Internal_SetVIFMark(uint16_t mark);

// ---------------------------------------------------------------- timing

extern uint32_t g_newFrameCount;
constexpr uint32_t g_ps2StartupSequenceFrameCount = 4;
extern uint32_t g_previousRefreshFrame;
extern uint32_t g_displayRefreshStart;
extern bool g_tearOnDropFrames;
extern bool g_waitForEvenVsync;
extern bool g_force20Hz;
extern uint32_t g_fieldToWaitFor;
extern bool g_invalidatePipelines;
extern bool g_enableSetHardwareDisplayEnvironment;
extern float g_ps2RefreshRate;
extern float g_ps2RefreshPeriod;

// Lock-up recovery.
extern float g_dmaMaximumWaitTime;  // seconds (3.0)
extern bool g_qlPS2_ignoreLockups;
extern int g_qlPS2_avoidedLockupCount;
extern int g_qlPS2_ignoredLockupCount;
extern int g_qlPS2_handledLockupCount;
extern int g_maxRetryCount;
extern float g_newDMAWaitTime;

// Interrupts.
extern int g_VIF1HandlerID;
extern int g_VSyncHandlerID;
extern std::atomic<uint32_t> g_qlPS2_interruptError;
extern std::atomic<uint32_t> g_qlPS2_interruptsIgnored;
extern void (*g_renderInterruptHandler)();
extern std::atomic<bool> g_qlPS2Internal_enableDisplayChangeOnVSync;
extern std::atomic<uint32_t> g_vsyncDisplayCounter;
extern qlGSDisplayEnvironment g_vsyncDisplayEnvironment[2];

// 40 Hz mode.
extern bool g_dualFieldBlurEven;
extern bool g_qlPS2Internal_40HzEnabled;
extern bool g_control20Hz;
void Enable40HzMode();
void Disable40HzMode();

// Render-time statistics.
extern float g_renderTimeCPU, g_gameTimeCPU, g_renderTimeDMA, g_renderTimeGS, g_renderTimeWaitVsync,
    g_renderTotalTime, g_renderTimeEndFrame, g_DMARenderTime;
extern float g_PS2StripVertsPerSecond, g_PS2TrianglesPerSecond, g_PS2StripVertsPerFrame,
    g_PS2StripVertsPerSecondTheoretical, g_PS2TrianglesPerSecondTheoretical;
// Measured by the pipeline for the counter update and the profile record.
extern float g_newVSyncTime;
extern float g_qlPS2_cpuRenderTime, g_qlPS2_cpuGameTime, g_qlPS2_totalFrameTime;
void InitialiseTimingGlobals();
float qlPS2Internal_GetSecondsSinceClockCycle(uint32_t start);

int WaitForVSync();
int qlPS2_WaitForVSync();
void WaitForDisplayListDmaToFinish();
void HandleDMALockup();
int qlPS2Internal_VSyncCallback(int cause);
int qlPS2Internal_VIF1InterruptHandler(int cause);
void qlPS2InstallIntcHandler(int* id, int cause, int (*handler)(int));
void qlPS2RemoveIntcHandler(int* id, int cause);

// The renderer's profiler (10 task slots).
extern zorProfiler g_profiler;

// Frame-timing history: a ring of 20, index 0 the newest.
struct qlPS2_FrameInfo {
  uint32_t refreshCount;
  uint32_t fieldCount;
};
struct qlPS2_FrameInfoHistory {
  static constexpr int c_size = 20;
  qlPS2_FrameInfo entries[c_size];
  int head;
  void PushFrameInfo(const qlPS2_FrameInfo& info);
  qlPS2_FrameInfo& GetFrameInfo(int i);
};
extern qlPS2_FrameInfoHistory g_frameInfoHistory;

// The per-frame profile kept while g_outputQuenvarDeviceProfile is set.
struct qlPS2_PerformanceProfile {
  struct FrameInfo {
    float values[9];
  };
  static void Startup();
  static void Shutdown();
  static void AddFrame(const FrameInfo& info);
  static int GetFrameCount();
};
extern bool g_outputQuenvarDeviceProfile;

// ---------------------------------------------------------------- display modes

int EncodeDisplayMode(int widthIndex, int heightIndex, int signal, int field);
// Pixel width, lines, libgraph mode (2 NTSC, 3 PAL) and the field bit. A code
// with no table entry (width index 5-7, height index 10-15) is fatal.
void DecodeDisplayMode(int code, int& width, int& height, int& signal, int& field);
qlDisplayModeInfo ConvertDisplayModeIndexToInfo(int code);

extern const int qlPS2DisplayMode_Default;
extern const int qlPS2DisplayMode_640x448_NTSC;
extern const int qlPS2DisplayMode_640x448_PAL;
extern const int qlPS2DisplayMode_640x224_NTSC;
extern const int qlPS2DisplayMode_512x448_NTSC;
extern int g_displayMode;
extern int g_defaultPALDisplayMode;
extern int g_forceDisplayMode;  // -1: none
extern bool g_isWidescreen;
extern bool g_enablePALTest;
extern uint32_t g_frameOfLastDisplayModeChange;
extern qlDisplayModeInfo g_ps2DisplayModeInfo;
bool DetectPal();

// Screen-to-device mapping (GS primitive coordinates, 12.4 fixed point).
extern float g_renderPrimitiveScaleX, g_renderPrimitiveScaleY;
extern float g_renderPrimitiveOffsetX, g_renderPrimitiveOffsetY;
extern float g_renderPrimitiveOffsetX_snap, g_renderPrimitiveOffsetY_snap;
// The supersampled capture's sub-pixel offsets.
extern float g_ps2SupersampleOffsetX, g_ps2SupersampleOffsetY;
void SetupScreenToDeviceCoordinateOffsets();
int qlPS2_ConvertScreenXToNative(float x);
int qlPS2_ConvertScreenYToNative(float y);
void qlPS2Internal_SetDepthBufferPrecision(int bits);

// ---------------------------------------------------------------- hardware

extern bool g_ps2GraphicsHardwareStateUnknown;
extern int g_ps2PreviousDisplaySignal;
extern bool g_ps2ResetHardwareEachStartup;
extern bool g_clearVideoMemoryOnStartup;
extern bool g_clearVideoMemoryFirstTimeOnly;
extern int GSbugflg;
void InitialiseGraphicsHardware(int signal);
void qlPS2Internal_SwitchDisplaySignalIfNecessary(int signal);
void ApplyHardwareMagicFix();
void qlPS2Internal_ClearVideoMemory(int firstBlock, int endBlock);
void WaitForOddDisplayField();

// ---------------------------------------------------------------- video memory

extern qlVideoMemoryPartition* g_videoMemoryRoot;
extern qlVideoMemoryPartition* g_videoMemoryUserPartition;
extern qlVideoMemoryPartition* g_videoMemorySystemPartition;
extern int g_qlPS2_DefaultTextureRegionSizeOverride;  // -1: none
void qlPS2Internal_SetDefaultTextureRegionSize(int bytes);
void qlPS2Internal_TraceVideoMemoryLayout();

// ---------------------------------------------------------------- shaders

extern qlShader* g_defaultTransformClipShader;
extern qlShader* g_defaultLightShader;
extern qlShader* g_instanceGroupShader;
extern qlShader* g_diffuseLightingQuadric;
extern qlShaderGroup* g_defaultShaderGroup;
extern uint32_t g_shadersForDualPCT, g_shadersForPNT, g_shadersForDualPNT, g_shadersForMeshEnvelopePNT,
    g_shadersForMeshVertexTweenPNT, g_shadersForPCT, g_shadersForDualPCTT, g_shadersForDualPNTT;
extern uint32_t g_shadersForTrackDualPCT, g_shadersForTrackDualPNT, g_shadersForTrackDualPCTT,
    g_shadersForTrackDualPNTT, g_shadersForTrackPCT, g_shadersForTrackPNT;

// ---------------------------------------------------------------- hooks

// What the device asks of the console text and the diagnostics built
// beside it. Each hook may be null: the device then does without (no
// console text, no diagnostics), which is how it runs in tests.
struct qlPS2DeviceHooks {
  // Diagnostics: capture at BeginFrame, counters with the DMA time, the
  // profile record, the performance switches, the information overlay.
  void (*beginFrameCapture)();
  void (*updatePerformanceCounters)(float dmaTime);
  void (*recordProfile)(float frameTime, uint32_t fields);
  void (*applyPerformanceSwitches)();
};
extern qlPS2DeviceHooks g_qlPS2DeviceHooks;
// Forced into each frame when the flags are set (both off by default).
extern bool g_ps2UseAlphaGlobals;
extern float g_ps2GlobalAlphaFadeStart, g_ps2GlobalAlphaFadeEnd;
extern bool g_ps2GlobalAlphaFadeEnabled;
extern bool g_ps2UseFogGlobals;
extern float g_ps2GlobalFogNear, g_ps2GlobalFogFar;
extern uint32_t g_ps2GlobalFogColor;

// The current viewport (the null viewport until the display starts).
extern qlDeviceViewport g_currentViewport;
extern const qlDeviceViewport g_nullViewport;

// Depth layers: the 24-bit depth range shared among the enabled layers by weight.
struct qlDeviceDepthLayer {
  bool enabled;
  float weight;
};
struct qlPS2DepthLayer {
  bool enabled;
  float weight;
  int lowest, highest;
};
extern qlPS2DepthLayer g_depthLayerArray[8];
extern bool g_depthLayersChanged;
extern int g_depthConstant;  // depth of screen-space primitives
extern const float g_hwDepthMax;
void qlPS2Internal_SetImmediateDepthConstant(float t);

// Transforms and the projection-to-device mapping.
extern mlMatrix4x4 g_cameraToProjection;
extern mlMatrix4x4 g_projectionToScreen;
extern mlMatrix4x4 g_cameraToScreen;
extern mlMatrix4x4 g_camera1ToCamera2;
extern float g_clipSpaceToGuardbandClipSpaceScale[4];
extern float g_qlPS2_viewportDebugMatrixScale;
extern float g_defaultImmediateDepthConstant;
extern bool g_qlEnableSetViewportOptimisation;
extern bool g_scissorEnable;
extern int g_scissorOffset;
void SetViewportMatrix(mlMatrix4x4& m, float x0, float y0, float x1, float y1, float s);
qlDeviceRect ConvertDeviceViewportToRect(const qlDeviceViewport& vp);

// Where render surfaces being constructed take their video memory.
extern qlVideoObjectAllocationContext* g_videoAllocationContext;
extern bool g_useLargeConsoleFont;
extern uint32_t g_ps2StartupScreenColor;

// The console text the last EndFrame drew with.
extern qlxConsoleText* g_consoleText;
