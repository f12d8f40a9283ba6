#pragma once
// The cars' rear-light coronas in z8tool race (race_coronas.cpp), made as
// the car models will make them: the corona manager (as the shell's
// preloading makes it, when the world environment has not), a car corona
// set per car through the car-effects link with its light placed and its
// car started, the trails of the enabled views; drawn in the late-track
// group while the track is wet.
#include <vector>

class reCar;
struct z8RaceCoronas;

// drawn: the race's pictures are drawn (the sets join their scene).
z8RaceCoronas* z8RaceCoronasStart(const std::vector<reCar*>& field, bool drawn);
// Before the frame's picture: the sets updated as the scene's update and the
// car models' drawing do it.
void z8RaceCoronasFrame(z8RaceCoronas* coronas);
// Glows drawn in the last picture (0 without pictures or before one).
int z8RaceCoronasCount(const z8RaceCoronas* coronas);
// Road reflections drawn in the last picture.
int z8RaceCoronasReflections(const z8RaceCoronas* coronas);
// Before the drawn scene goes: the sets, their trails and state blocks, and
// the manager.
void z8RaceCoronasStop(z8RaceCoronas* coronas);
