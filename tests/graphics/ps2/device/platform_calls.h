#pragma once
// The console services the device calls at start-up and shut-down, recorded
// in order while a recording is on. The test program is linked with these
// services wrapped (tests/CMakeLists.txt); each wrapper notes the call and
// runs the real one.
#include <string>
#include <vector>

void pfCallsStartRecording();
// The calls since the recording started, each run of one call noted once;
// the recording stops.
std::vector<std::string> pfCallsStopRecording();
