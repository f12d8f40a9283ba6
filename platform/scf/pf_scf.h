#pragma once
// The system-configuration library: what the console's owner set up in its
// browser. Here the answer comes from the host option --console-aspect.
// Main thread only.

// The television aspect: 0 "4:3", 1 "full", 2 "16:9" (default 0).
int sceScfGetAspect();

// Sets the answer (the host option's handler; tests).
void pfScfSetAspect(int aspect);
