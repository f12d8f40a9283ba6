#pragma once
// Hooks of the SN Tuner profiler. The renderer calls EndOfFrameMarker at the
// start of each frame; the profiler, when attached, patches it.

class osSNTunerSupport_PS2 {
 public:
  static bool IsRunningUnderSNTuner();
  static void EndOfFrameMarker();
};
