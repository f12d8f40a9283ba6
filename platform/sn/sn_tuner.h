#pragma once
// Hooks of the SN Tuner / ProDG profiler. No profiler attaches to this host:
// the program never runs under it, and the end-of-frame marker and the
// profiler start-up have nothing to tell. Safe from anywhere.

bool snIsProfilerAttached();  // false
void snEndOfFrameMarker();    // does nothing
void snStartProfiler();       // does nothing
