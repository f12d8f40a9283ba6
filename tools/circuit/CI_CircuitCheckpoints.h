#pragma once
// The checkpoint lines of a circuit, barrier to barrier (the track sectors'
// width): 0 the start/finish line, reaching across the pit lane where the
// lane runs beside it; 1 and 2 the timing splits (the circuit's "split"s,
// else at thirds of the lap); 3 the pit entry and 4 the pit exit, across
// the lane where it has left the track, and 3 m past its far edge. Each
// line lists the lines that follow it in driving order, along the lap and
// along the lane.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/circuit/CI_Circuit.h"

struct ciCheckpointLine {
  mlVector3D start, end;
  int32_t observerWord = 0;  // slot bits 0-6, slot k's value at bits 8+3k
  float lapDistance = 0.0f;  // from the start line, along the lap
  std::vector<int> next;     // line numbers
};

// Observer words: the race observer (slot 0) with its split number, the
// pit observer (slot 1) with 0 for the entry and 1 for the exit.
inline int32_t ciRaceLineWord(int split) { return 1 | (split << 8); }
inline int32_t ciPitLineWord(int value) { return 2 | (value << 11); }

// Empty with *error when the circuit gives no sound lines.
std::vector<ciCheckpointLine> ciMakeCheckpoints(const ciCircuit& circuit, std::string* error);
