#pragma once
// z8tool race's replay: the race's replay manager (131072 bytes) recording
// the player's car, or playing a saved replay onto it through a ghost
// controller, in the race frame's order; the whole harness run is the
// session. Null everywhere means no replay.
#include <string>
#include <vector>

class reCar;
struct z8RaceReplay;

// --record FILE, --replay FILE, --sync, --state-hashes: true when taken;
// *ok false when the option's value is wrong.
bool z8RaceReplayOption(const std::string& option, const std::vector<std::string>& args, size_t* i, bool* ok);
// Made after the options; with --replay the file is read and checked as far
// as no car is needed, and *seed becomes the seed it was recorded with.
// Null with *failed set when the file is refused (the refusal printed).
z8RaceReplay* z8RaceReplayPrepare(long* seed, bool* failed);
// The cars made: the recorded car is the player's. False (printed) when a
// replay does not fit them.
bool z8RaceReplayStart(z8RaceReplay* r, const std::vector<reCar*>& field, reCar* player, long frames);
// After the controllers' update: record or play the frame.
void z8RaceReplayFrame(z8RaceReplay* r, long frame);
// After physics, collisions and damage: the custom data, the state hashes.
void z8RaceReplayAfterPhysics(z8RaceReplay* r, long frame);
// Whether the race's replay manager plays now (the race's answer to the
// post-race screens and the HUD); false without a replay.
bool z8RaceReplayIsPlaying();
// Whether it records now; false without a replay.
bool z8RaceReplayIsRecording();
// The run's end (r is deleted): with write, a recording is committed and
// written. False when writing failed.
bool z8RaceReplayStop(z8RaceReplay* r, long frame, bool write);
