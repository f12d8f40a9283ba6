#pragma once
// What a circuit's sound is made from: the reverb map (a point about every
// 100 m from the start line, its level from the walls, stands and pit
// building within 30 m), the heard grandstands' and ambient places' boxes,
// and the pit siren at the pit building.
#include <string>
#include <vector>

#include "foundation/ML_Vector.h"

class ciCircuit;

struct tbSoundBox {
  std::string tone, aggressiveTone;  // the cheer: crowd zones only
  mlVector3D centre;
  float yaw = 0.0f;  // radians about z, the box's x axis along the lap
  mlVector3D radii;
  float minDistance = 0.0f;
};

struct tbReverbPoint {
  mlVector3D position;
  float distance;  // from the start line, as the sectors measure it
  float level;
};

struct tbTrackSound {
  std::vector<tbReverbPoint> reverb;
  std::vector<tbSoundBox> crowd, ambient;
  bool hasPitSiren = false;
  mlVector3D pitSiren;
  float pitSirenMinDistance = 0.0f;
};

// The reverb's range of levels: the open country and the most enclosed.
const float c_tbReverbOpen = 0.1f;
const float c_tbReverbEnclosed = 0.6f;

tbTrackSound tbBuildTrackSound(const ciCircuit& circuit);
// Whether the circuit is heard at all: a heard grandstand or an ambient place.
bool tbCircuitHasSound(const ciCircuit& circuit);
