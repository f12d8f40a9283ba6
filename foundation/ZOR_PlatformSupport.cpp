#include "foundation/ZOR_PlatformSupport.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "platform/cpu/pf_scratchpad.h"
#include "platform/sn/sn_tuner.h"

uint8_t g_zorScratchPadSaveBuffer[c_zorScratchPadSize];
bool g_zorScratchPatcherWasntHere = false;
uint8_t* zorScratchPad::s_saveBuffer = g_zorScratchPadSaveBuffer;

char* g_zorFinalMediaIOPPath = nullptr;

namespace {
bool s_runTimeStarted = false;

constexpr uint32_t c_megabyte = 1024 * 1024;
constexpr uint32_t c_kilobyte = 1024;

bool TryAllocate(uint32_t bytes) {
  const zorPS2PlatformCalls& calls = zorPS2GetPlatformCalls();
  void* block = calls.probeAllocate(bytes);
  if (!block) return false;
  calls.probeFree(block);
  return true;
}
}  // namespace

uint32_t zorProbeMemorySize() {
  g_zorMemoryManager_ignoreOutOfMemoryErrors = true;
  uint32_t megabytes = 128;
  while (megabytes > 0 && !TryAllocate(megabytes * c_megabyte)) --megabytes;
  uint32_t bytes = (megabytes + 1) * c_megabyte;
  while (bytes > 0 && !TryAllocate(bytes)) bytes -= c_kilobyte;
  g_zorMemoryManager_ignoreOutOfMemoryErrors = false;
  return bytes;
}

bool zorStartupRunTimeEnvironment() {
  if (s_runTimeStarted) return true;
  const zorPS2PlatformCalls& calls = zorPS2GetPlatformCalls();
  // The scratchpad's initial image; not over a pool that is already in use.
  if (!g_zorScratchPatcherWasntHere && !zorMemoryManager::IsRunning()) {
    std::memcpy(pfScratchpadBase(), g_zorScratchPadSaveBuffer, c_zorScratchPadSize);
    g_zorScratchPatcherWasntHere = true;
  }
  zorPS2TotalMemory = zorProbeMemorySize();
  calls.memoryManagerStartup();
  if (calls.runStaticInitialisers) calls.runStaticInitialisers();
  calls.vpu0Reset();
  s_runTimeStarted = true;
  return true;
}

void zorShutdownRunTimeEnvironment() {
  if (!s_runTimeStarted) {
    zorFATAL("zorShutdownRunTimeEnvironment() called, but RunTimeEnvironment NOT started\n");
  }
  const zorPS2PlatformCalls& calls = zorPS2GetPlatformCalls();
  if (calls.runStaticDestructors) calls.runStaticDestructors();
  calls.memoryManagerShutdown();
  s_runTimeStarted = false;
}

bool zorIsRunTimeEnvironmentStarted() { return s_runTimeStarted; }

void zorSetFinalMediaIOPPath(const char* path) {
  if (g_zorFinalMediaIOPPath) {
    zorFATAL("zorSetFinalMediaIOPPath() -- Path has already been set: you're not calling me twice "
             "or calling me after zorStartupPlatformEnvironment() are you?");
  }
  if (!path || !*path) zorFATAL("zorSetFinalMediaIOPPath() -- Empty path not valid: did you mean \"\\\"?");
  if (path[0] != '\\') zorFATAL("zorSetFinalMediaIOPPath() -- Absolute path must begin with \"\\\"");
  if (path[std::strlen(path) - 1] != '\\') zorFATAL("zorSetFinalMediaIOPPath() -- Path must end with \"\\\"");
  const size_t length = std::strlen(path);
  g_zorFinalMediaIOPPath = new char[length + 1];
  std::memcpy(g_zorFinalMediaIOPPath, path, length + 1);
}

const char* zorGetFinalMediaIOPPath() { return g_zorFinalMediaIOPPath; }

// Used by the platform shut-down: a later start-up may set a new path.
void zorInternal_DeleteFinalMediaIOPPath() {
  delete[] g_zorFinalMediaIOPPath;
  g_zorFinalMediaIOPPath = nullptr;
}

void zorInternal_ResetRunTimeEnvironment() {
  s_runTimeStarted = false;
  zorInternal_DeleteFinalMediaIOPPath();
}

void zorStartupProDGProfiler() { snStartProfiler(); }

void zorScratchPad::SaveToMainMemory() {
  std::memcpy(s_saveBuffer, pfScratchpadBase(), g_zorScratchPadStaticDataSize);
  if (s_alloc) s_alloc->BackupPool(s_saveBuffer + g_zorScratchPadStaticDataSize);
}

void zorScratchPad::RestoreFromMainMemory() {
  if (s_alloc) s_alloc->RestorePool(s_saveBuffer + g_zorScratchPadStaticDataSize);
  std::memcpy(pfScratchpadBase(), s_saveBuffer, g_zorScratchPadStaticDataSize);
}
