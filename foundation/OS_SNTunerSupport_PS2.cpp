#include "foundation/OS_SNTunerSupport_PS2.h"

#include "platform/sn/sn_tuner.h"

// The console tests whether the profiler patched the marker's first
// instruction; here the host says whether a profiler is attached.
bool osSNTunerSupport_PS2::IsRunningUnderSNTuner() { return snIsProfilerAttached(); }

void osSNTunerSupport_PS2::EndOfFrameMarker() { snEndOfFrameMarker(); }
