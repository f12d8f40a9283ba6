#pragma once
// z8tool race's start lights (race_startlights.cpp), made as the race's
// start-up will make them: the track's start-light sets and animated
// textures into the environment animation manager, and the floating gantry
// in the late group (order 25) with its own set. The race's start script
// (--race) drives them through the calls below; without a race, --countdown
// stands in for it: every set shown and lit one light a second while the
// cars wait on the grid, then all out and the gantry tipping away at the
// green. Either way a line "lights F lit=N display=hidden|shown|tipping" on
// each change. Without pictures there is no scene: only the lines.
struct z8RaceEnvAnim;
class z8RaceRender;
struct z8RaceStartLights;

// The countdown's length: the lights go out on this frame (the cars' grid hold).
z8RaceStartLights* z8RaceStartLightsStart(z8RaceEnvAnim* env, z8RaceRender* render, bool countdown, long goFrame,
                                          float frameTime);
void z8RaceStartLightsFrame(z8RaceStartLights* lights, long frame);
void z8RaceStartLightsStop(z8RaceStartLights* lights);

// The race-start script's calls: the gantry shown, n lights on every set,
// the gantry tipping away. Once called, the script alone drives the lights.
void z8RaceStartLightsShow(z8RaceStartLights* lights);
void z8RaceStartLightsIlluminate(z8RaceStartLights* lights, int n);
void z8RaceStartLightsRotateOff(z8RaceStartLights* lights);
