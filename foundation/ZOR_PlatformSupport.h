#pragma once
// Run-time and platform environments: what the support library brings up
// before the game's own start-up (scratchpad image, memory size, memory
// manager, static objects; then the I/O processor, disc and module loader),
// and their shut-downs. System start-up calls them in a fixed order.
#include <cstdint>

// Idempotent: a second call returns true at once.
bool zorStartupRunTimeEnvironment();
void zorShutdownRunTimeEnvironment();
bool zorIsRunTimeEnvironmentStarted();

// Once only; fatal when called again before its shut-down.
bool zorStartupPlatformEnvironment();
void zorShutdownPlatformEnvironment();
bool zorIsPlatformEnvironmentStarted();

// The disc directory of the I/O-processor image and modules; once, before the
// platform starts; must begin and end with a backslash.
void zorSetFinalMediaIOPPath(const char* path);
const char* zorGetFinalMediaIOPPath();  // null when not set

void zorStartupProDGProfiler();

// Main-memory bytes the probe finds allocatable (1 KB steps from 129 MB
// down), as the run-time start-up measures it; the probe's allocations go
// through the start-up's platform calls.
uint32_t zorProbeMemorySize();

// The scratchpad's initial image, copied in at run-time start-up, and later
// the save area of SaveToMainMemory.
constexpr uint32_t c_zorScratchPadSize = 16384;
extern uint8_t g_zorScratchPadSaveBuffer[c_zorScratchPadSize];
extern bool g_zorScratchPatcherWasntHere;

// zorScratchPad::SaveToMainMemory / RestoreFromMainMemory (declared with the
// memory manager) keep the scratchpad's static data and pool safe across code
// that takes the whole scratchpad; they are defined with the run-time start-up.
