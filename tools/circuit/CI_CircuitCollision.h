#pragma once
// Makes a track's static collision from its circuit description: height-map
// areas for the road, kerbs, run-off and pit lane (each with its surface
// kind), barrier edges and wall faces facing the track, and their grids.
#include <string>

class ciCircuit;

// Fills the started collision scene's databases (replacing their content)
// and makes a scene material per surface kind. False, saying why, when the
// circuit makes more elements than a database can hold.
bool ciBuildCollisionScene(const ciCircuit& circuit, std::string* error);

// The thickness given to wall faces.
const float c_ciWallThickness = 0.1f;
// Pit lanes lie this much above what they cross, so a wheel finds them first.
const float c_ciPitRaise = 0.02f;
