#pragma once
// The PlayStation 2 side of the run-time and platform start-up: its settings
// (some set by the game before start-up), the module-loading entry, and the
// platform calls the start-up makes, gathered in one table so that the order
// of start-up can be watched.
#include <cstddef>
#include <cstdint>

#include "foundation/ZOR_String.h"

extern bool g_zorUseFinalMedia;             // running from a disc (updated by the disc test)
extern char* g_zorFinalMediaIOPPath;         // owned; set by zorSetFinalMediaIOPPath, null when not set
extern zorString g_Host0;                   // "host0:"
extern bool g_zorForceToolIopTo2MB;         // leave a development kit 2 MB of IOP memory
extern bool g_zorPS2DebugStation;           // no reservation, no disc test
extern bool g_zorStartupProDGProfiler;
extern bool g_zorProcessorCountersEnabled;  // program the performance counters at start-up

constexpr uint32_t c_zorToolIopReservation = 0x600000;
// The IOP block reserved for the 2 MB limit; 0 when none.
uint32_t zorGetReservedIopBlock();

// Loads one I/O-processor module; a directory given is searched first.
void zorLoadIrxModule_PlayStation2(const char* name, const char* directory);

// Every platform operation the start-ups and shut-downs call. The defaults
// are the host's services; a test may swap entries to record the calls.
struct zorPS2PlatformCalls {
  int (*sifInitRpc)(unsigned mode);
  int (*cdInit)(int mode);
  int (*cdMmode)(int media);
  int (*sifRebootIop)(const char* image);
  int (*sifSyncIop)();
  int (*sifInitIopHeap)();
  uint32_t (*sifAllocIopHeap)(uint32_t bytes);
  int (*sifFreeIopHeap)(uint32_t address);
  int (*cdDiskReady)(int mode);
  int (*cdGetDiskType)();
  int (*fsReset)();
  void (*vpu0Reset)();
  void (*irxManagerStartup)();
  void (*irxManagerShutdown)();
  void (*loadIrxModule)(const char* name, const char* directory);
  bool (*isRunningUnderSNTuner)();
  void (*resetProcessorCounters)();
  void (*setProcessorCounterMode)(int counter, int mode);
  // Run-time environment.
  void* (*probeAllocate)(size_t bytes);  // null when the bytes cannot be had
  void (*probeFree)(void* block);
  void (*memoryManagerStartup)();
  void (*memoryManagerShutdown)();
  // The static initialisers and destructors of the program. On this host the
  // language run-time has run the initialisers before main and runs the
  // destructors after it; null entries leave it at that.
  void (*runStaticInitialisers)();
  void (*runStaticDestructors)();
};

zorPS2PlatformCalls& zorPS2GetPlatformCalls();
const zorPS2PlatformCalls& zorPS2DefaultPlatformCalls();

// The probe's default allocation: the C library's malloc, refused above what
// the host arena (the console's main memory, sized by a host setting) can
// give the heap, so the result does not depend on the host's overcommit.
void* zorPS2ProbeAllocate(size_t bytes);

// Back to the state before any start-up (tests).
void zorPS2ResetPlatformSupport();
