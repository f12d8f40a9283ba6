#pragma once
// The renderer's default texture-region size by game phase: the front end
// needs a large round-robin region, the race keeps video memory for its
// texture-group regions.
enum reVideoMemoryPhase : int {
  reVideoMemoryPhase_Race = 0,
  reVideoMemoryPhase_SecondaryTrackTextures = 1,
  reVideoMemoryPhase_FrontEnd = 2,
  reVideoMemoryPhase_FrontEndModel = 3,
  reVideoMemoryPhase_Startup = 4,
};

// The size a phase sets; 0 for a value outside 0-4.
int reVideoMemoryPhaseSize(reVideoMemoryPhase phase);
void reSetVideoMemoryPhase(reVideoMemoryPhase phase);
