#pragma once
// The cars' sounds in the harness: the car sound manager made for the
// field's entrants at the session's start, updated every frame in the
// race's sound frame, and told the subject car. What it reads of the views
// comes from the game views where the race has them (--camera racing[:N],
// replay, pit, prerace; --views 2), else from the harness's camera: one view
// in use, on board with --camera N (the listener then rides the subject
// car's camera N), outside otherwise.
#include <vector>

class mlQuaternion;
class mlVector3D;
class reCar;
class reEntrant;
struct z8RaceCarSound;
struct z8RaceRender;
struct z8RaceSound;

// Null without the race's sound. carCamera: --camera N, or -1.
z8RaceCarSound* z8RaceCarSoundStart(z8RaceSound* sound, const std::vector<reCar*>& field,
                                    const std::vector<reEntrant*>& entrants, reCar* subject, int carCamera,
                                    z8RaceRender* drawn);
// The listener's pose for this frame when it rides the subject car; false: leave it.
bool z8RaceCarSoundListener(z8RaceCarSound* cars, mlVector3D* position, mlQuaternion* orientation);
// Inside the frame's audio bracket; a line 'F crash car C TONE' for each
// crash that starts to sound (C the car's place in the field).
void z8RaceCarSoundFrame(z8RaceCarSound* cars, long frame, float frameTime);
// Before the in-game sound shuts down (the race's sound stop does it).
void z8RaceCarSoundStop(z8RaceCarSound* cars);
