#include "foundation/ZOR_PlatformSupport_Playstation2.h"

#include <cstdlib>

#include "foundation/OS_IRXManager_PS2.h"
#include "foundation/OS_SNTunerSupport_PS2.h"
#include "foundation/ZOR_Clock.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "foundation/ZOR_PlatformSupport.h"
#include "platform/cd/pf_cd.h"
#include "platform/mem/pf_arena.h"
#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_rpc.h"

void zorInternal_DeleteFinalMediaIOPPath();
void zorInternal_ResetRunTimeEnvironment();

bool g_zorUseFinalMedia = true;
zorString g_Host0 = "host0:";
bool g_zorForceToolIopTo2MB = false;
bool g_zorPS2DebugStation = false;
bool g_zorStartupProDGProfiler = false;
bool g_zorProcessorCountersEnabled = false;

namespace {

bool s_platformStarted = false;
uint32_t s_reservedIopBlock = 0;

// Vector unit 0 is not used by this program; there is nothing to reset.
void Vpu0Reset() {}

void* ProbeAllocate(size_t bytes) { return zorPS2ProbeAllocate(bytes); }
void ProbeFree(void* block) { std::free(block); }

void ResetCounters() { zorProcessor::ResetCounters(); }
void SetCounterMode(int counter, int mode) {
  zorProcessor::SetCounterMode(counter, zorProcessorCounterMode(mode));
}

const zorPS2PlatformCalls s_defaults = {
    &sceSifInitRpc,        &sceCdInit,
    &sceCdMmode,           &sceSifRebootIop,
    &sceSifSyncIop,        &sceSifInitIopHeap,
    &sceSifAllocIopHeap,   &sceSifFreeIopHeap,
    &sceCdDiskReady,       &sceCdGetDiskType,
    &sceFsReset,           &Vpu0Reset,
    &osIRXManager_PS2_Startup, &osIRXManager_PS2_Shutdown,
    &zorLoadIrxModule_PlayStation2, &osSNTunerSupport_PS2::IsRunningUnderSNTuner,
    &ResetCounters,        &SetCounterMode,
    &ProbeAllocate,        &ProbeFree,
    &zorMemoryManager_Startup, &zorMemoryManager_Shutdown,
    nullptr,               nullptr,
};

zorPS2PlatformCalls s_calls = s_defaults;

}  // namespace

zorPS2PlatformCalls& zorPS2GetPlatformCalls() { return s_calls; }
const zorPS2PlatformCalls& zorPS2DefaultPlatformCalls() { return s_defaults; }

void* zorPS2ProbeAllocate(size_t bytes) {
  const uint32_t limit = pfArenaBase() ? pfArenaAvailable() : pfArenaConfiguredBytes();
  if (bytes == 0 || bytes > limit) return nullptr;
  return std::malloc(bytes);
}

uint32_t zorGetReservedIopBlock() { return s_reservedIopBlock; }

bool zorStartupPlatformEnvironment() {
  if (s_platformStarted) zorFATAL("zorStartupPlatformEnvironment() called, but platform already started\n");
  const zorPS2PlatformCalls& calls = s_calls;
  if (!zorGetFinalMediaIOPPath()) zorSetFinalMediaIOPPath("\\IOP\\");

  calls.sifInitRpc(0);
  calls.cdInit(0);
  calls.cdMmode(2);
  calls.sifInitRpc(0);

  const zorString image = g_zorUseFinalMedia
                              ? zorString("cdrom0:") + zorGetFinalMediaIOPPath() + "IOPRP254.IMG" + ";1"
                              : g_Host0 + "./IOP/" + "IOPRP254.IMG";
  // The console repeats these without limit; the host answers at once, so a
  // refusal here means the IOP is gone for good.
  int attempts = 0;
  while (!calls.sifRebootIop(image.c_str())) {
    if (++attempts >= 1000) zorFATAL("zorStartupPlatformEnvironment() -- IOP reboot from \"%s\" refused", image.c_str());
  }
  attempts = 0;
  while (!calls.sifSyncIop()) {
    if (++attempts >= 1000) zorFATAL("zorStartupPlatformEnvironment() -- IOP did not come back after its reboot");
  }

  calls.sifInitRpc(0);
  calls.sifInitIopHeap();
  if (g_zorForceToolIopTo2MB && !calls.isRunningUnderSNTuner() && !g_zorPS2DebugStation) {
    s_reservedIopBlock = calls.sifAllocIopHeap(c_zorToolIopReservation);
  }
  calls.cdInit(0);

  if (!g_zorPS2DebugStation && calls.cdDiskReady(1) == 2) {
    const int type = calls.cdGetDiskType();
    if (type == 0x14) {
      g_zorUseFinalMedia = true;
      calls.cdMmode(2);
      calls.fsReset();
    } else if (type == 0) {
      g_zorUseFinalMedia = false;
    } else {
      g_zorUseFinalMedia = true;
      calls.cdMmode(1);
      calls.fsReset();
    }
  } else {
    g_zorUseFinalMedia = false;
  }

  calls.sifInitRpc(0);
  calls.irxManagerStartup();
  calls.loadIrxModule("sio2man.irx", nullptr);
  if (g_zorStartupProDGProfiler) zorStartupProDGProfiler();
  s_platformStarted = true;

  if (g_zorProcessorCountersEnabled) {
    if (calls.isRunningUnderSNTuner()) zorFATAL("Performance counters should not be used when running with SN Tuner");
    calls.resetProcessorCounters();
    calls.setProcessorCounterMode(0, 2);
    calls.setProcessorCounterMode(1, 3);
  }
  return true;
}

void zorShutdownPlatformEnvironment() {
  if (!s_platformStarted) zorFATAL("zorShutdownPlatformEnvironment() called, but platform NOT started\n");
  if (g_zorForceToolIopTo2MB && s_reservedIopBlock) {
    s_calls.sifFreeIopHeap(s_reservedIopBlock);
    s_reservedIopBlock = 0;
  }
  s_calls.irxManagerShutdown();
  zorInternal_DeleteFinalMediaIOPPath();
  s_platformStarted = false;
}

bool zorIsPlatformEnvironmentStarted() { return s_platformStarted; }

void zorPS2ResetPlatformSupport() {
  s_calls = s_defaults;
  s_platformStarted = false;
  s_reservedIopBlock = 0;
  g_zorUseFinalMedia = true;
  g_zorForceToolIopTo2MB = false;
  g_zorPS2DebugStation = false;
  g_zorStartupProDGProfiler = false;
  g_zorProcessorCountersEnabled = false;
  zorInternal_ResetRunTimeEnvironment();
}
