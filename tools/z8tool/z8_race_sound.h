#pragma once
// The race's sound in the harness, set up as the race sets it up: the sound
// system with the race's tone library and the track's, the reverb (on from
// the configuration, off when the track has no map), the track's sound
// placements, microphone 0 on the harness camera or at a fixed place; every
// frame the reverb follows the subject car round the lap and the
// environmental sounds update. Lines 'F reverb=%.3f' when the reverb's level
// moves by 0.01 or more and 'F crowd P A' when the crowd's passive and
// aggressive targets change.
#include <string>
#include <vector>

class qlSceneNode;
class reCar;
class z8RaceCamera;
struct z8RaceCarSound;
struct z8RaceSound;

// Whether the run asked for sound: --audio wav|sdl, --audio-log, --listener.
bool z8RaceSoundRequested(int argc, char** argv);
// --listener camera|X,Y,Z; false for anything else.
bool z8RaceSoundParseListener(const std::string& value);
// Before the disc is read: the I/O processor the sound module runs on (a
// race with a player starts it already).
void z8RaceSoundPrepare(bool ioStarted);
// Null when the run asked for no sound. subject: the car whose place round
// the lap sets the reverb; camera: the listener with --listener camera
// (null: the origin).
z8RaceSound* z8RaceSoundStart(const std::string& track, reCar* subject, z8RaceCamera* camera);
void z8RaceSoundFrame(z8RaceSound* sound, long frame, float frameTime);
void z8RaceSoundStop(z8RaceSound* sound);
// The node microphone 0 hangs under; whether --listener placed it.
qlSceneNode* z8RaceSoundListenerNode(z8RaceSound* sound);
bool z8RaceSoundListenerGiven();
// The cars' sounds: updated in each frame (their reverb car then the nearest
// car's) and stopped with the race's sound.
void z8RaceSoundAttachCars(z8RaceSound* sound, z8RaceCarSound* cars);
