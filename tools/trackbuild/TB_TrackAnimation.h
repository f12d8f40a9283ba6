#pragma once
// The track's moving scenery under its "Animation" group: the blimp, the
// television helicopter with its two rotors, and "CollisionObjects" with
// the circuit's knock-over signs (foam blocks "FOAM_n", braking boards
// "COLSIGN_n", marker poles "POLE_n"), each a node standing on the ground
// at its place with a box mesh of its collision box's size. They wear the
// track's own textures (the boards' adverts, the kerb's stripes).
#include <string>
#include <vector>

class ciCircuit;
class qlSceneNode;
class qlTexture;
struct tbTexture;

// False with a message when the circuit's objects need a texture the track
// does not ship. New texture references are appended to sceneTextures.
bool tbAddTrackAnimation(const ciCircuit& circuit, const std::vector<tbTexture>& shipped, qlSceneNode* scene,
                         std::vector<qlTexture*>* sceneTextures, std::string* error);
