#pragma once
// The race harness's view: one camera tree under a view's camera-mode
// manager over the subject car (the player's, else the pole sitter), updated
// once a frame as a game view updates it, with a line a frame and the
// picture's camera placed from it.
#include <string>
#include <vector>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"

class reCar;
class z8RaceCamera;
class z8RaceRender;

// "chase", "cockpit", "tv", "intro", "heli" or "orbit"; false for another.
bool z8RaceCameraKnown(const std::string& kind);
// The tree for the kind over the car; the track-side and intro sets from
// the track's folder in the archive. Null after saying why.
z8RaceCamera* z8RaceCameraStart(const std::string& kind, const std::string& folder, reCar* subject);
// Frame F: the teleport counter stepped, the tree updated, then
// 'camera F mode=CLASS pos=x,y,z fov=V cut=0|1 cam=I dist=D car=SX,SY'
// (I: the shown camera of a set, else -1; SX,SY: the subject car on the
// 640x448 picture) and, with a picture, its camera placed.
void z8RaceCameraFrame(z8RaceCamera* camera, long frame, float dt, z8RaceRender* render);
// What the view draws over the scene (the intro's fades).
void z8RaceCameraRender(z8RaceCamera* camera);
void z8RaceCameraStop(z8RaceCamera* camera);
// Where the camera is and how it faces, as its last frame left it.
void z8RaceCameraPose(z8RaceCamera* camera, mlVector3D* position, mlQuaternion* orientation);
