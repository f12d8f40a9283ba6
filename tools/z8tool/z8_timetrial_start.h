#pragma once
// A track's time-trial starting places ("timetrialStart.tep"): the player and
// the ghost rolling towards the start line along the race line.
#include <string>
#include <vector>

#include "foundation/ML_Vector.h"

// The race line's nodes, node 0 on the start line, evenly spaced over the
// lap's length (m). The file's text: the meta-game's custom placements of
// two entrants, 300 m and 330 m before the line, heading along it at 40 m/s.
std::string z8TimetrialStartBytes(const std::vector<mlVector3D>& raceLine, float lapLength);
