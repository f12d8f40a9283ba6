/*
 * Converts a phase to a region size by using its enum value as a table index, then hands that to
 * the PS2 pipeline.
 */
#include "racerender/RE_VideoMemoryPhase.h"

#include "graphics/ps2/QL_PS2FramePipeline.h"

int reVideoMemoryPhaseSize(reVideoMemoryPhase phase) {
  static const int c_sizes[] = {97280, 24576, 665600, 97280, 97280};
  const int i = int(phase);
  return i >= 0 && i < int(sizeof c_sizes / sizeof c_sizes[0]) ? c_sizes[i] : 0;
}

void reSetVideoMemoryPhase(reVideoMemoryPhase phase) { qlPS2Internal_SetDefaultTextureRegionSize(reVideoMemoryPhaseSize(phase)); }
