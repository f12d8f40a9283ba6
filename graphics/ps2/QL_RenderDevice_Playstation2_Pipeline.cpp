// The console device's frame pipeline: BeginFrame and EndFrame, the two
// display lists and their terminator, DMA start, the waits, lock-up
// recovery, the interrupt handlers and deferred frees.
#include <cstring>
#include <vector>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "foundation/ZOR_Profiler.h"
#include "graphics/ps2/QL_PS2Capture.h"
#include "graphics/ps2/QL_PS2Diagnostics.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"
#include "graphics/ps2/QL_VisibilityManager.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_System.h"
#include "graphics/scene/QL_Validation.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/dma/dma.h"
#include "platform/ee/ee_hw.h"
#include "platform/ee/ee_kernel.h"
#include "platform/graph/libgraph.h"
#include "platform/mem/pf_arena.h"
#include "platform/vif/vif.h"

// One record per pipeline stage, indexed by status. A frame's record is copied along from Next to
// Building, Built, Drawing, Drawn and Shown.
qlPS2FrameStatusRecord g_ps2Internal_framePipelineStatusArray[6];
qlFramePipelineStatus g_ps2Internal_framePipelineStatus;

// The CPU fills one list while DMA reads the other; the low bit of FrameCount chooses which one is
// opened.
uint32_t* drawList0 = nullptr;
uint32_t* drawList1 = nullptr;
// Goes up in SwitchDisplayTarget, while g_newFrameCount goes up in EndFrame, so the two are not
// interchangeable. Its low bit also selects the deferred-free lists.
uint32_t FrameCount = 0;
// Main-thread state: a list was handed over and its frame has not yet been moved to Drawn.
// g_VIF1Finished is the interrupt handler's side of the same exchange.
std::atomic<bool> g_isDMAInProgress{false};
std::atomic<bool> g_VIF1Finished{true};
uint32_t g_dmaStartTime = 0;
std::atomic<uint32_t> g_dmaEndTime{0};
int g_lastDMABufferUsed = 0;
int g_lastDMABufferSize = 0;
int g_dmaBufferHighWaterMark = 0;
uint32_t* g_previousDMAListStart = nullptr;
uint32_t* g_previousDMAListEnd = nullptr;
int g_dmaMarkCount = 0;
qlSceneNode* g_dmaMarkArray[2][c_dmaMarkCapacity];

uint32_t g_newFrameCount = 0;
uint32_t g_previousRefreshFrame = 0;
uint32_t g_displayRefreshStart = 0;
bool g_tearOnDropFrames = false;
bool g_waitForEvenVsync = false;
bool g_force20Hz = false;
uint32_t g_fieldToWaitFor = 0;
bool g_invalidatePipelines = true;
bool g_enableSetHardwareDisplayEnvironment = true;

float g_dmaMaximumWaitTime = 3.0f;
bool g_qlPS2_ignoreLockups = false;
int g_qlPS2_avoidedLockupCount = 0;
int g_qlPS2_ignoredLockupCount = 0;
int g_qlPS2_handledLockupCount = 0;
int g_maxRetryCount = 0;
float g_newDMAWaitTime = 0.0f;

// A negative value means that no handler is installed.
int g_VIF1HandlerID = -1;
int g_VSyncHandlerID = -1;
std::atomic<uint32_t> g_qlPS2_interruptError{0};
std::atomic<uint32_t> g_qlPS2_interruptsIgnored{0};
void (*g_renderInterruptHandler)() = nullptr;
std::atomic<bool> g_qlPS2Internal_enableDisplayChangeOnVSync{false};
// Index of the next display environment for the vertical-blank handler to write; at 2 or more it
// writes none.
std::atomic<uint32_t> g_vsyncDisplayCounter{0};
qlGSDisplayEnvironment g_vsyncDisplayEnvironment[2];

bool g_dualFieldBlurEven = true;
bool g_qlPS2Internal_40HzEnabled = false;
bool g_control20Hz = false;

float g_renderTimeCPU, g_gameTimeCPU, g_renderTimeDMA, g_renderTimeGS, g_renderTimeWaitVsync, g_renderTotalTime,
    g_renderTimeEndFrame, g_DMARenderTime;
float g_PS2StripVertsPerSecond, g_PS2TrianglesPerSecond, g_PS2StripVertsPerFrame, g_PS2StripVertsPerSecondTheoretical,
    g_PS2TrianglesPerSecondTheoretical;

zorProfiler g_profiler(10);
qlPS2_FrameInfoHistory g_frameInfoHistory = {{}, 0};
bool g_outputQuenvarDeviceProfile = false;
qlPS2_PerformanceProfile::FrameInfo g_performanceInfo = {};
qlxConsoleText* g_consoleText = nullptr;
bool g_ps2UseAlphaGlobals = false;
float g_ps2GlobalAlphaFadeStart = 10.0f;
float g_ps2GlobalAlphaFadeEnd = 1000.0f;
bool g_ps2GlobalAlphaFadeEnabled = true;
bool g_ps2UseFogGlobals = false;
float g_ps2GlobalFogNear = 8.0f;
float g_ps2GlobalFogFar = 1000.0f;
uint32_t g_ps2GlobalFogColor = 0xFFFF0000u;

float g_newVSyncTime = 0.0f;
float g_qlPS2_cpuRenderTime = 0.0f, g_qlPS2_cpuGameTime = 0.0f, g_qlPS2_totalFrameTime = 0.0f;

namespace {

constexpr float c_clockPeriod = 1.0f / float(c_pfCyclesPerSecond);
// The VIF1 interrupt handler looks for this word at the DMA read address to recognise the end of a
// list.
constexpr uint32_t c_endMarker = 0xAAAAAAAAu;
constexpr uint32_t c_endFiller = 0x11111111u;

uint32_t s_previousBeginFrameClock = 0;
uint32_t s_previousVSyncCallClock = 0;
float g_newFrameTotalTime = 0.0f;
uint32_t g_qlPS2_cpuRenderStart = 0, g_qlPS2_cpuGameStart = 0, g_qlPS2_totalFrameStart = 0;

std::vector<qlPS2_PerformanceProfile::FrameInfo> s_profile;

bool Switch(qlPerformanceSwitch s) { return qlPerformanceManagerInternal::g_performanceSwitchArray[s]; }

uint64_t ReadUnaligned64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// DX (bits 0-11) gains dx x (MAGH + 1), DY (bits 12-22) gains dy; both wrap.
uint64_t OffsetDisplay(uint64_t display, int dx, int dy) {
  const uint64_t magh = (display >> 23) & 0xF;
  // The unsigned sum wraps, so negative offsets work. With MAGH 3, dx -2 moves DX by -8: 100
  // becomes 92, and 4 becomes 4092.
  const uint64_t x = (((display & 0xFFF) + uint64_t(int64_t(dx) * int64_t(magh + 1))) & 0xFFF);
  const uint64_t y = ((((display >> 12) & 0x7FF) + uint64_t(int64_t(dy))) & 0x7FF);
  // The cleared mask covers exactly DX and DY (23 bits), so magnification and size stay as they
  // were.
  return (display & ~0x7FFFFFull) | x | y << 12;
}

}  // namespace

// ---------------------------------------------------------------- records

void ChangeFramePipelineStatus(int from, int to) {
  // The record is copied, not moved, so the old slot keeps its contents; only its frame index
  // becomes null. Whatever the target slot held is overwritten.
  g_ps2Internal_framePipelineStatusArray[to] = g_ps2Internal_framePipelineStatusArray[from];
  g_ps2Internal_framePipelineStatus.frameIndex[to] = g_ps2Internal_framePipelineStatus.frameIndex[from];
  g_ps2Internal_framePipelineStatus.frameIndex[from] = qlFrameIndexNull;
}

void UpdateFramePipelineFromHardwareStatus() {
  // Both flags are needed: a list was handed over and it has ended. Clearing the first makes a
  // repeated call do nothing, so a frame advances once.
  if (g_isDMAInProgress.load() && g_VIF1Finished.load()) {
    ChangeFramePipelineStatus(qlFrameStatus_Drawing, qlFrameStatus_Drawn);
    g_isDMAInProgress = false;
  }
}

bool IsDisplayListDmaComplete() { return !g_isDMAInProgress.load() || g_VIF1Finished.load(); }

void GetDmaListUsage(int& used, int& size) {
  // The cursors point to 32-bit words, so differences are multiplied by 4 to give bytes: 1024
  // words are 4096 bytes.
  used = int((currentVU1Task - startVU1Task) * 4);
  size = int((currentVU1TaskEnd - startVU1Task) * 4);
}

void InitialiseFramePipeline() {
  for (int& index : g_ps2Internal_framePipelineStatus.frameIndex) index = qlFrameIndexNull;
  g_ps2Internal_framePipelineStatus.frameIndex[qlFrameStatus_Next] = int(g_newFrameCount);
  for (qlPS2FrameStatusRecord& r : g_ps2Internal_framePipelineStatusArray) r.displayMode = g_displayMode;
}

// ---------------------------------------------------------------- history and profile

void qlPS2_FrameInfoHistory::PushFrameInfo(const qlPS2_FrameInfo& info) {
  // The head moves backwards, so index 0 is the newest entry and 1 the one before it. From head 0
  // it wraps to c_size - 1, and once the ring is full each push overwrites the oldest entry.
  head = head == 0 ? c_size - 1 : head - 1;
  entries[head] = info;
}

qlPS2_FrameInfo& qlPS2_FrameInfoHistory::GetFrameInfo(int i) { return entries[(head + i) % c_size]; }

void qlPS2_PerformanceProfile::Startup() {
  // Room for 1800 frames is taken up front, so recording does not reallocate the vector during
  // those frames.
  if (g_outputQuenvarDeviceProfile) s_profile.reserve(1800);
}
void qlPS2_PerformanceProfile::Shutdown() {
  s_profile.clear();
  s_profile.shrink_to_fit();
}
void qlPS2_PerformanceProfile::AddFrame(const FrameInfo& info) { s_profile.push_back(info); }
int qlPS2_PerformanceProfile::GetFrameCount() { return int(s_profile.size()); }
const qlPS2_PerformanceProfile::FrameInfo& qlPS2_PerformanceProfile::GetFrame(int i) { return s_profile[size_t(i)]; }

// ---------------------------------------------------------------- timing

void InitialiseTimingGlobals() {
  g_renderTimeCPU = g_gameTimeCPU = g_renderTimeDMA = g_renderTimeGS = 0.0f;
  g_renderTimeWaitVsync = g_renderTotalTime = g_renderTimeEndFrame = g_DMARenderTime = 0.0f;
  g_PS2StripVertsPerSecond = g_PS2TrianglesPerSecond = g_PS2StripVertsPerFrame = 1.0f;
  g_PS2StripVertsPerSecondTheoretical = g_PS2TrianglesPerSecondTheoretical = 1.0f;
  // Keeps only the parity, so the choice of draw list and free lists does not change when timing
  // is reset.
  FrameCount &= 1;
}

float qlPS2Internal_GetSecondsSinceClockCycle(uint32_t start) {
  // The signed difference stays right across a wrap of the counter, provided that the interval is
  // below 2^31 cycles. From 0xFFFFFFF0 to 0x10 gives 32 cycles.
  return float(int32_t(pfReadCycleCounter() - start)) * c_clockPeriod;
}

void Enable40HzMode() {
  g_dualFieldBlurEven = false;
  g_qlPS2Internal_40HzEnabled = true;
  g_control20Hz = true;
  g_qlPS2Internal_enableDisplayChangeOnVSync = true;
  g_force20Hz = true;
}

void Disable40HzMode() {
  g_qlPS2Internal_40HzEnabled = false;
  g_control20Hz = false;
  g_dualFieldBlurEven = true;
  g_qlPS2Internal_enableDisplayChangeOnVSync = false;
  g_force20Hz = false;
  g_fieldToWaitFor = 0;
}

// ---------------------------------------------------------------- DMA

void qlPS2Internal_ExecutePushBufferImmediately(const uint32_t* list) {
  // Must be cleared before the channel starts; done afterwards, it could wipe out a completion
  // that the interrupt handler had already reported.
  g_VIF1Finished = false;
  // Writing a 1 to this status bit clears it, which removes the end state left by the previous
  // transfer.
  eeHwWrite32(D_STAT, D_STAT_CIS1);
  // With a zero count the channel begins by fetching the tag at TADR instead of first moving data
  // left over from before.
  eeHwWrite32(D1_QWC, 0);
  eeHwWrite32(D1_TADR, GetAddressForDMA(list));
  // The start bit is in this value, so it is written last, after the addresses are in place. The
  // other bits select memory to VIF1, chain mode and sending the tags' upper halves to the VIF.
  eeHwWrite32(D1_CHCR, 0x145);
}

// The VIF keeps the last mark it reached in VIF1_MARK, where HandleDMALockup reads it to find the
// scene node being drawn.
void qlPS2Internal_SetVIFMark(uint16_t mark) { qlPS2Internal_AppendQuadword(0x10000000u, 0, 0x07000000u | mark, 0); }

void qlRenderDevice_PlayStation2::BeginDisplayListDmaTransfer(bool execute) {
  // Closes the list that was being written, starts it if allowed, then opens the other one. With
  // no list open there is nothing to close or start, but the frame status still moves on.
  if (startVU1Task) {
    // The terminator and end marker (seven quadwords) were kept free when the
    // list was opened, so closing never runs past the list.
    uint32_t* const room = currentVU1TaskEnd;
    currentVU1TaskEnd += 28;
    // A writer that moved the cursor on by itself, past the room it had.
    if (currentVU1Task > room) {
      GetDmaListUsage(g_lastDMABufferUsed, g_lastDMABufferSize);
      zorFATAL("DMA list overflow: used %dK maximum %dK\n", g_lastDMABufferUsed / 1024, g_lastDMABufferSize / 1024);
    }
    uint32_t* q = qlPS2Internal_AppendToDisplayList(7);
    // The end tag sends the four quadwords after it, q[4] to q[19], so the DMA read address comes
    // to rest at q[20], where the marker goes. Among them are a wait for the drawing path to go
    // idle and a VIF code with the interrupt bit set. Moving the marker or changing the tag's
    // count breaks completion detection.
    const uint32_t terminator[20] = {0x70000004u, 0, 0, 0,  0, 0, 0, 0,  0x13000000u, 0, 0, 0,
                                     0x80000000u, 0, 0, 0,  0, 0, 0, 0};
    std::memcpy(q, terminator, sizeof(terminator));
    q[20] = c_endMarker;
    for (int i = 21; i < 28; ++i) q[i] = c_endFiller;
  }
  GetDmaListUsage(g_lastDMABufferUsed, g_lastDMABufferSize);
  if (g_lastDMABufferUsed > g_dmaBufferHighWaterMark) g_dmaBufferHighWaterMark = g_lastDMABufferUsed;
  // Writes the data cache back to memory. DMA reads memory and not the cache, so this must come
  // before the transfer starts.
  FlushCache(0);
  if (g_lastDMABufferUsed > g_lastDMABufferSize)
    zorFATAL("DMA list overflow: used %dK maximum %dK\n", g_lastDMABufferUsed / 1024, g_lastDMABufferSize / 1024);
  g_dmaStartTime = pfReadCycleCounter();
  // When the transfer is skipped, g_VIF1Finished stays as it was, normally true, so the next wait
  // ends at once.
  if (execute && startVU1Task && Switch(qlPerformanceSwitch_PushBufferExecute)) {
    g_previousDMAListStart = startVU1Task;
    g_previousDMAListEnd = currentVU1Task;
    qlPS2Internal_ExecutePushBufferImmediately(startVU1Task);
  }
  // BeginFrame has already advanced FrameCount through SwitchDisplayTarget, so this picks the list
  // that was not just started: odd gives drawList0, even gives drawList1.
  uint32_t* next = (FrameCount & 1) ? drawList0 : drawList1;
  if (next) {
    // Seven quadwords stay free for the terminator.
    qlPS2Internal_OpenDisplayList(next, uint32_t(g_dmaBytesPerBuffer));
    currentVU1TaskEnd -= 28;
  } else {
    qlPS2Internal_OpenDisplayList(nullptr, 0);
  }
  // Set even if nothing was started, so that UpdateFramePipelineFromHardwareStatus still carries
  // the frame from Drawing to Drawn.
  g_isDMAInProgress = true;
  ChangeFramePipelineStatus(qlFrameStatus_Built, qlFrameStatus_Drawing);
}

// ---------------------------------------------------------------- waits

int qlPS2_WaitForVSync() {
  if (Switch(qlPerformanceSwitch_WaitForVerticalBlank)) {
    // Normally waits for at least one more blank from now. With g_tearOnDropFrames the target
    // counts from g_previousRefreshFrame, so a late frame does not wait: with 100 stored and a
    // count of 103, the target 101 has already passed.
    uint32_t target = g_displayRefreshCount.load() + 1;
    if (g_tearOnDropFrames) target = g_previousRefreshFrame + (g_waitForEvenVsync ? 2 : 1);
    // The signed difference keeps the comparison right when the refresh counter wraps.
    while (int32_t(g_displayRefreshCount.load() - target) < 0 ||
           (g_waitForEvenVsync && g_displayFieldType.load() != g_fieldToWaitFor))
      eeWaitHook("qlPS2_WaitForVSync");
    eeWaitDone();
  }
  // Flipping the wanted field makes successive frames land on opposite fields, an odd number of
  // blanks apart. Shown at 100 with the next wait starting at 101, the target is 102, but that is
  // the wrong field, so the wait ends at 103.
  if (g_waitForEvenVsync && g_force20Hz) g_fieldToWaitFor ^= 1;
  return int(g_displayRefreshCount.load());
}

int WaitForVSync() {
  g_profiler.SwitchToTask(6);
  const uint32_t start = pfReadCycleCounter();
  g_displayRefreshStart = uint32_t(qlPS2_WaitForVSync());
  // This is the time spent waiting, while g_newFrameTotalTime below runs from the end of the
  // previous wait to the end of this one.
  g_newVSyncTime = qlPS2Internal_GetSecondsSinceClockCycle(start);
  const uint32_t now = pfReadCycleCounter();
  g_newFrameTotalTime = float(int32_t(now - s_previousVSyncCallClock)) * c_clockPeriod;
  s_previousVSyncCallClock = now;
  return int(g_displayRefreshStart);
}

void WaitForDisplayListDmaToFinish() {
  // Game time runs from the end of EndFrame to this point, before any waiting is counted.
  g_qlPS2_cpuGameTime = qlPS2Internal_GetSecondsSinceClockCycle(g_qlPS2_cpuGameStart);
  g_profiler.SwitchToTask(3);
  const uint32_t start = pfReadCycleCounter();
  // Time waited summed turn by turn, so a wrap of the 32-bit counter during a
  // long wait does not hide the limit.
  double waited = 0.0;
  uint32_t last = start;
  int spins = 0;
  while (!IsDisplayListDmaComplete()) {
    ++spins;
    eeWaitHook("WaitForDisplayListDmaToFinish");
    const uint32_t now = pfReadCycleCounter();
    waited += double(int32_t(now - last)) * double(c_clockPeriod);
    last = now;
    // Time, not turns: a turn of the virtual clock is a whole field.
    if (waited > double(g_dmaMaximumWaitTime)) {
      // A stopped channel means that the transfer ended without its completion being seen, so no
      // report is needed. A channel still running is either counted and ignored or reported in
      // full.
      if ((eeHwRead32(D1_CHCR) & D_CHCR_STR) == 0)
        ++g_qlPS2_avoidedLockupCount;
      else if (g_qlPS2_ignoreLockups)
        ++g_qlPS2_ignoredLockupCount;
      else
        HandleDMALockup();
      // All three outcomes mark the list as finished, which ends the loop and lets the frame go
      // on.
      g_VIF1Finished = true;
      g_dmaEndTime = pfReadCycleCounter();
      // Releases a VIF that is stalled on an interrupt or error, so that it can take the next
      // list.
      eeHwWrite32(VIF1_FBRST, VIF_FBRST_STC);
    }
  }
  eeWaitDone();
  if (spins > g_maxRetryCount) g_maxRetryCount = spins;
  g_newDMAWaitTime = float(waited);
  UpdateFramePipelineFromHardwareStatus();
}

void HandleDMALockup() {
  ++g_qlPS2_handledLockupCount;
  zorInternal_SetBorderColorToFatalError();
  // The registers are copied before the tracing and heap check, so the report shows them as they
  // were when the lock-up was found.
  const uint32_t chcr = eeHwRead32(D1_CHCR), madr = eeHwRead32(D1_MADR), qwc = eeHwRead32(D1_QWC),
                 tadr = eeHwRead32(D1_TADR), asr0 = eeHwRead32(D1_ASR0), asr1 = eeHwRead32(D1_ASR1);
  const uint32_t num = eeHwRead32(VIF1_NUM), code = eeHwRead32(VIF1_CODE), stat = eeHwRead32(VIF1_STAT),
                 err = eeHwRead32(VIF1_ERR), mark = eeHwRead32(VIF1_MARK), gif = eeHwRead32(GIF_STAT);
  zorTraceOutput(
      "DMA lock-up: D1_CHCR %08x MADR %08x QWC %08x TADR %08x ASR0 %08x ASR1 %08x\n"
      "VIF1 NUM %08x CODE %08x STAT %08x ERR %08x MARK %08x GIF_STAT %08x\n",
      chcr, madr, qwc, tadr, asr0, asr1, num, code, stat, err, mark, gif);
  qlSystemInternal_TraceVersionInfo();
  zorMemoryManager::VerifyHeap();
  // BeginFrame sets mark 0xFFFF, which stands for no node. Only marks inside the array are looked
  // up, and an empty slot traces nothing.
  if ((mark & 0xFFFF) != 0xFFFF && int(mark & 0xFFFF) < c_dmaMarkCapacity) {
    qlSceneNode* node = g_dmaMarkArray[FrameCount & 1][mark & 0xFFFF];
    if (node) {
      zorTraceOutput("%s", qlSceneUtil::TraceSceneNode(node).c_str());
      zorTraceOutput("%s", qlSceneUtil::TraceSceneNodeAncestors(node).c_str());
      qlValidationManager::ValidateSceneGraph(node, 0x7FFFFFFF);
    }
  }
}

// ---------------------------------------------------------------- interrupts

int qlPS2Internal_VSyncCallback(int) {
  g_displayRefreshCount.fetch_add(1);
  // Bit 13 of CSR is the field being displayed. The start value 2 matches neither field, so it
  // shows that no blank has been handled yet.
  g_displayFieldType = (sceGsReadPrivileged(GS_PRIV_CSR) & (1u << 13)) ? 1u : 0u;
  if (g_renderInterruptHandler) g_renderInterruptHandler();
  const uint32_t n = g_vsyncDisplayCounter.load();
  // Two successive blanks write environments 0 and 1, then the counter stays at 2 and nothing is
  // written until it is reset.
  if (g_qlPS2Internal_enableDisplayChangeOnVSync.load() && n < 2) {
    const qlGSDisplayEnvironment& env = g_vsyncDisplayEnvironment[n];
    sceGsWritePrivileged(GS_PRIV_DISPLAY1, ReadUnaligned64(&env.dword[6]));
    sceGsWritePrivileged(GS_PRIV_DISPLAY2, ReadUnaligned64(&env.dword[3]));
    sceGsWritePrivileged(GS_PRIV_PMODE, ReadUnaligned64(&env.dword[0]));
    g_vsyncDisplayCounter = n + 1;
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return 0;
}

int qlPS2Internal_VIF1InterruptHandler(int) {
  // Address and status are read before the stall is cancelled at the end, while they still
  // describe the point of the interrupt.
  const uint32_t madr = eeHwRead32(D1_MADR);
  const uint32_t stat = eeHwRead32(VIF1_STAT);
  if ((stat & VIF_STAT_INT) == 0) {
    sceGsWritePrivileged(GS_PRIV_BGCOLOR, 0x5555);
    g_qlPS2_interruptError = 0xFF005555u;
  }
  if (stat & (VIF_STAT_ER0 | VIF_STAT_ER1)) {
    sceGsWritePrivileged(GS_PRIV_BGCOLOR, 0xAA5500);
    g_qlPS2_interruptError = 0xFFAA5500u;
  }
  // The word at the read address, through the arena (nothing outside it is read).
  uint32_t word = 0;
  if (madr % 4 == 0 && madr + 4 <= pfArenaSize()) std::memcpy(&word, pfArenaPointer(madr, 4), 4);
  // Only the end marker completes a list, and only once. Other VIF interrupts are counted and
  // leave the flag alone, so they cannot release the main thread early.
  if (word == c_endMarker && !g_VIF1Finished.load()) {
    g_VIF1Finished = true;
    g_dmaEndTime = pfReadCycleCounter();
  } else {
    g_qlPS2_interruptsIgnored.fetch_add(1);
  }
  // The VIF stays stalled after its interrupt until this is written, so it is done for ignored
  // interrupts as well.
  eeHwWrite32(VIF1_FBRST, VIF_FBRST_STC);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return 0;
}

void qlPS2InstallIntcHandler(int* id, int cause, int (*handler)(int)) {
  if (*id >= 0) zorFATAL("ERROR: Interrupt handler %d already installed!", cause);
  *id = AddIntcHandler(cause, handler, -1);
  if (*id < 0) zorFATAL("ERROR: Failed to add interrupt handler %d", cause);
  // The cause is enabled only after its handler is registered.
  EnableIntc(cause);
}

void qlPS2RemoveIntcHandler(int* id, int cause) {
  // Can be called with nothing installed: the handler removal is skipped and the cause is still
  // disabled.
  if (*id >= 0) {
    RemoveIntcHandler(cause, *id);
    *id = -1;
  }
  DisableIntc(cause);
}

void qlRenderDevice_PlayStation2::InitialiseInterruptCallbacks() {
  // Reset before the handlers go in, so that blanks they count are not lost.
  g_displayRefreshCount = 0;
  g_displayFieldType = 2;
  qlPS2InstallIntcHandler(&g_VIF1HandlerID, INTC_VIF1, &qlPS2Internal_VIF1InterruptHandler);
  qlPS2InstallIntcHandler(&g_VSyncHandlerID, INTC_VBLANK_S, &qlPS2Internal_VSyncCallback);
  WaitForOddDisplayField();
}

void qlRenderDevice_PlayStation2::RemoveInterruptCallbacks() {
  qlPS2RemoveIntcHandler(&g_VIF1HandlerID, INTC_VIF1);
  qlPS2RemoveIntcHandler(&g_VSyncHandlerID, INTC_VBLANK_S);
}

// ---------------------------------------------------------------- display targets and schemes

qlFramePipelineStatus qlRenderDevice_PlayStation2::GetFramePipelineStatus() {
  // Done first so that a list which ended since the last check is reported as Drawn. The caller
  // gets a copy that does not follow later changes.
  UpdateFramePipelineFromHardwareStatus();
  qlFramePipelineStatus s = g_ps2Internal_framePipelineStatus;
  s.flag = false;
  s.refreshCount = g_displayRefreshCount.load();
  s.fieldType = g_displayFieldType.load();
  return s;
}

void qlRenderDevice_PlayStation2::SetRenderScheme(qlRenderScheme* scheme) {
  // Null selects the default scheme. On a real change the frames already built, drawing or drawn
  // lose their display environment, so SwitchDisplayTarget passes null for them instead of
  // registers meant for the old scheme.
  if (!scheme) scheme = m_defaultRenderScheme;
  if (scheme != m_currentRenderScheme) {
    ++m_renderSchemeSwitchCount;
    if (g_invalidatePipelines)
      for (int status : {qlFrameStatus_Built, qlFrameStatus_Drawing, qlFrameStatus_Drawn})
        g_ps2Internal_framePipelineStatusArray[status].hasDisplayEnvironment = false;
  }
  m_currentRenderScheme = scheme;
  if (scheme) SetDisplayMode(scheme->GetDisplayMode());
}

qlRenderScheme* qlRenderDevice_PlayStation2::GetRenderScheme() { return m_currentRenderScheme; }

void qlRenderDevice_PlayStation2::SetDisplayTarget(qlFrameBuffer* fb) {
  qlRenderDeviceBase::SetDisplayTarget(fb);
  // Writes to the frame being built. BeginFrame copies the Next record over this slot, so an entry
  // made before BeginFrame does not survive into that frame.
  qlPS2FrameStatusRecord& r = g_ps2Internal_framePipelineStatusArray[qlFrameStatus_Building];
  if (fb) {
    // Only a console frame buffer carries read-circuit registers.
    const qlFrameBuffer_PlayStation2* ps2 = dynamic_cast<const qlFrameBuffer_PlayStation2*>(fb);
    if (ps2)
      r.displayEnvironment = *ps2->GetHardwareDisplayEnvironment();
    else
      std::memset(&r.displayEnvironment, 0, sizeof r.displayEnvironment);
    const int dx = int(fb->GetDisplayOffset().x), dy = int(fb->GetDisplayOffset().y);
    r.hasDisplayEnvironment = ps2 != nullptr;
    // Both display entries get the same offset, so the two read circuits move together.
    for (int d : {3, 6}) r.displayEnvironment.dword[d] = OffsetDisplay(r.displayEnvironment.dword[d], dx, dy);
    r.displayTarget = fb;
  } else {
    r.hasDisplayEnvironment = false;
  }
  r.displayMode = g_displayMode;
}

void qlRenderDevice_PlayStation2::SwitchDisplayTarget() {
  // Displays the frame in the Drawn slot with the mode recorded while it was built, which can
  // differ from the current mode.
  qlPS2FrameStatusRecord& r = g_ps2Internal_framePipelineStatusArray[qlFrameStatus_Drawn];
  int width, height, signal, field;
  DecodeDisplayMode(r.displayMode, width, height, signal, field);
  if (signal != g_ps2PreviousDisplaySignal) qlPS2Internal_SwitchDisplaySignalIfNecessary(signal);
  if (g_enableSetHardwareDisplayEnvironment)
    qlPS2Internal_SetHardwareDisplayEnvironment(r.hasDisplayEnvironment ? &r.displayEnvironment : nullptr);
  // Flips the parity, so this must run before BeginFrame frees deferred memory and opens the next
  // list.
  ++FrameCount;
  ChangeFramePipelineStatus(qlFrameStatus_Drawn, qlFrameStatus_Shown);
}

// ---------------------------------------------------------------- frames

void qlRenderDevice_PlayStation2::BeginFrame() {
  qlRenderDeviceBase::BeginFrame();
  const uint32_t now = pfReadCycleCounter();
  const float frameTime = float(int32_t(now - s_previousBeginFrameClock)) * c_clockPeriod;
  s_previousBeginFrameClock = now;
  // Copied before some values are zeroed, so that RecordPerformanceInfo below gets the previous
  // frame's figures.
  const qlPS2_PerformanceProfile::FrameInfo savedInfo = g_performanceInfo;
  for (int w = 5; w < 9; ++w) g_performanceInfo.values[w] = 0.0f;
  // The previous list must end before its frame is shown, its memory is freed or its buffer is
  // written again. Everything below relies on this wait.
  WaitForDisplayListDmaToFinish();
  // Must be worked out before BeginDisplayListDmaTransfer below overwrites the start time.
  const float dmaTime = float(int32_t(g_dmaEndTime.load() - g_dmaStartTime)) * c_clockPeriod;
  qlPS2Internal_BeginFrameCapture();
  qlPS2Internal_TransferVisibilityTestBuffer();
  const uint32_t v = uint32_t(WaitForVSync());
  SwitchDisplayTarget();
  const uint32_t p = g_frameInfoHistory.GetFrameInfo(0).refreshCount;
  g_previousRefreshFrame = p;
  const uint32_t fields = v - p;
  // A frame's length is known only when the next one is shown, so the new entry starts at 0 and
  // the previous one, now index 1, is filled in. Shown at 100 and replaced at 103, it gets 3
  // fields.
  g_frameInfoHistory.PushFrameInfo(qlPS2_FrameInfo{v, 0});
  g_frameInfoHistory.GetFrameInfo(1).fieldCount = fields;
  if (g_outputQuenvarDeviceProfile && qlPerformanceManager::GetMode() == zorPerformanceMode_RealTime)
    RecordPerformanceInfo(savedInfo, int(fields), frameTime);
  // The parity has just flipped, so these lists hold what was released two frames ago, and the
  // list that could read it has finished.
  FreeDeferredMemory(int(FrameCount & 1));
  ChangeFramePipelineStatus(qlFrameStatus_Next, qlFrameStatus_Building);
  qlPerformanceManager::SetCounter(static_cast<qlPerformanceCounter>(7), float(fields) * g_ps2RefreshPeriod);
  UpdatePerformanceCounters(dmaTime);
  g_profiler.StartSamplingPeriod();
  // Starts the list built during the previous frame, except for the first two frames, and opens
  // the one for this frame. State written from here on goes into the new list, so the set-up below
  // cannot move above this call.
  BeginDisplayListDmaTransfer(g_newFrameCount >= 2);
  g_profiler.SwitchToTask(2);
  g_qlPS2_cpuRenderStart = pfReadCycleCounter();
  g_qlPS2_totalFrameTime = qlPS2Internal_GetSecondsSinceClockCycle(g_qlPS2_totalFrameStart);
  g_qlPS2_totalFrameStart = pfReadCycleCounter();
  InitialiseRenderStateArray();
  SetAlphaEnv();
  // State 16 chooses the texture stage, so the order of the entries matters: stage 0 is set up
  // here, and the second table switches to stage 1 and back to 0 at its end.
  static const int c_before[6][2] = {{16, 0}, {24, 0}, {15, -1}, {4, 0}, {7, 1}, {8, 0}};
  for (const auto& s : c_before) SetRenderState(static_cast<qlRenderState>(s[0]), s[1]);
  SetGSRegister(qlGS_COLCLAMP, 0);
  SetGSRegister(qlGS_COLCLAMP, 1);
  static const int c_after[5][2] = {{16, 1}, {7, 0}, {7, 1}, {15, -1}, {16, 0}};
  for (const auto& s : c_after) SetRenderState(static_cast<qlRenderState>(s[0]), s[1]);
  if (m_currentRenderScheme) m_currentRenderScheme->BeginFrame();
  if (g_newFrameCount >= g_ps2StartupSequenceFrameCount) ClearViewport(3, g_ps2ScreenBackgroundColor, 1.0f, 0);
  // Applied after the scheme's BeginFrame, so the global fade and fog settings replace what the
  // scheme has set.
  if (g_ps2UseAlphaGlobals) {
    SetRenderValue(static_cast<qlRenderValue>(11), g_ps2GlobalAlphaFadeStart);
    SetRenderValue(static_cast<qlRenderValue>(12), g_ps2GlobalAlphaFadeEnd);
    SetRenderOption(static_cast<qlRenderOption>(13), g_ps2GlobalAlphaFadeEnabled);
  }
  if (g_ps2UseFogGlobals) {
    SetRenderValue(static_cast<qlRenderValue>(1), g_ps2GlobalFogNear);
    SetRenderValue(static_cast<qlRenderValue>(2), g_ps2GlobalFogFar);
    SetRenderState(static_cast<qlRenderState>(2), int(g_ps2GlobalFogColor));
  }
  ApplyPerformanceSwitches();
  // Until a node sets its own mark, a lock-up in this list is reported without a scene node.
  qlPS2Internal_SetVIFMark(0xFFFF);
  g_dmaMarkCount = 0;
}

void qlRenderDevice_PlayStation2::EndFrame() {
  if (m_currentRenderScheme) m_currentRenderScheme->EndFrame();
  g_profiler.SwitchToTask(4);
  g_currentViewport.depthLayer = 0;
  qlPS2FrameStatusRecord& r = g_ps2Internal_framePipelineStatusArray[qlFrameStatus_Building];
  // The on-screen information is drawn while the frame is still in the Building slot, so it goes
  // into the same display list as the frame.
  if (r.displayTarget) {
    r.displayTarget->BeginFrame();
    g_consoleText = m_consoleText;
    RenderDeviceInformation();
    r.displayTarget->EndFrame();
  }
  // The record is complete from here on; the next BeginFrame moves it to Drawing when it hands
  // over the list.
  ChangeFramePipelineStatus(qlFrameStatus_Building, qlFrameStatus_Built);
  g_ps2Internal_framePipelineStatus.frameIndex[qlFrameStatus_Next] = int(g_newFrameCount);
  qlRenderDeviceBase::EndFrame();
  RestoreRenderStateArray();
  g_qlPS2_cpuRenderTime = qlPS2Internal_GetSecondsSinceClockCycle(g_qlPS2_cpuRenderStart);
  // Render time ends and game time starts here; WaitForDisplayListDmaToFinish in the next
  // BeginFrame closes the game time.
  g_qlPS2_cpuGameStart = pfReadCycleCounter();
  g_profiler.SwitchToTask(0);
  ++g_newFrameCount;
}
