#include "platform/sn/sn_tuner.h"

bool snIsProfilerAttached() { return false; }
void snEndOfFrameMarker() {}
void snStartProfiler() {}
