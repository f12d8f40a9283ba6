#pragma once
// The track sectors of a circuit: one quad about every 10 m of centre line
// from the start line, each cross-section reaching out to the barriers (the
// run-off's edge where there is none; on the pit side past the lane and
// the garages), never past halfway to another part of the lap, and on the
// inside of a bend no further than 0.9 of its radius, so every quad stays
// convex and neighbours share their edges exactly.
#include <string>
#include <vector>

#include "tools/circuit/CI_Circuit.h"

// Corners in the race's order: 0 entry left, 1 exit left, 2 exit right,
// 3 entry right (clockwise seen from above).
struct ciSectorQuad {
  mlVector2D corner[4];
  float height[4];
  float length;  // along the centre line
  float prior;   // the lengths of the quads before it
};

const float c_ciSectorLength = 10.0f;

std::vector<ciSectorQuad> ciMakeSectors(const ciCircuit& circuit);

// What the race relies on: each quad strictly convex, each exit edge the
// next quad's entry edge (the last closing on the first), the lengths
// adding up to the circuit's and the priors to the lengths before. Empty
// when it holds, else what fails and where.
std::string ciCheckSectors(const std::vector<ciSectorQuad>& quads, float circuitLength);
// The first quad holding p in plan, -1 for none.
int ciSectorHolding(const std::vector<ciSectorQuad>& quads, const mlVector2D& p);
