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

// A rolling start of count entrants ("rollingStart.tep", what a challenge's
// CustomCarPlacements names): two abreast either side of the race line, the
// first row c_rollingFirstRow metres before the line, rows c_rollingRowGap
// apart, all at c_rollingSpeed m/s; entrant 0 is the player.
constexpr float c_rollingFirstRow = 150.0f;
constexpr float c_rollingRowGap = 16.0f;
constexpr float c_rollingHalfWidth = 2.5f;
constexpr float c_rollingSpeed = 30.0f;
std::string z8RollingStartBytes(const std::vector<mlVector3D>& raceLine, float lapLength, int count);
