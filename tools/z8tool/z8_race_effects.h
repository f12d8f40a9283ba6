#pragma once
// The race's effects in the tools, made as the race's start-up makes them:
// the effects group and its managers, the crowd points of the track, the
// crowd's excitement (level 3 at the start, locked for a minute), the camera
// flasher and the track-side flares; the car effects (the mark sets, each
// car's mark maker, contrails, wet trail and shadow through the car effects
// link, the cars read from their car models when drawn, else from their
// physics). Hung in the drawn scene when
// there is one, in the race's groups and places; every frame the wheels'
// sources fed from each car's physics wheels (smoke and dust when they
// slide, spray when the track is wet), and a line each second: "effects t=%d particles=%d skids=%d trails=%d flashes=%d crowd=%d".
#include <string>
#include <vector>

class reCar;
class z8RaceRender;
struct z8RaceEffects;

// --particles on|off: whether the drawn scene shows them (off by default);
// false for any other word.
bool z8RaceEffectsParse(const std::string& word);
// wetOption: the race's weather option is "wet": the stand-in sprays from the
// start, before the environment's ground is wet. raceScripts: the race's start
// script runs (--race) and raises the crowd itself at the green; without it the
// crowd is on its feet from the start.
z8RaceEffects* z8RaceEffectsStart(const std::string& track, const std::vector<reCar*>& field, z8RaceRender* render,
                                  bool wetOption, bool raceScripts);
void z8RaceEffectsFrame(z8RaceEffects* fx, long frame, float frameTime);
void z8RaceEffectsStop(z8RaceEffects* fx);
