#pragma once
// The race drawn on the headless GS: the track (its collision scene's
// meshes) and the test car for every car of the field, each under a
// level-of-detail switcher at its car's place, drawn by the fast-cars list,
// from a fixed camera behind the leader; each frame's picture written as
// DIR/frameNNN.png and a line of what was drawn.
#include <string>
#include <vector>

class reCar;
class z8RaceRender;

// Before the field clock starts: the pictures are drawn on the virtual clock.
void z8RaceRenderPrepare();
// The device started and a car model loaded per car; null after saying why.
z8RaceRender* z8RaceRenderStart(const std::string& outDir, int cars);
// Draws frame F of the field; false when its picture cannot be written.
bool z8RaceRenderFrame(z8RaceRender* render, long frame, const std::vector<reCar*>& field);
// Shows the last two frames, writes their pictures and shuts the device down.
bool z8RaceRenderStop(z8RaceRender* render);
