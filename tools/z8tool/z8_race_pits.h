#pragma once
// z8tool race's pit stops: the race's pit manager made, started, given its
// cars, updated once a frame, reset and shut down as the game does it, and a
// line per step of every stop: "pit F C in MODE", "pit F C plan fuel=T
// tyres=ABCD wings=FR stop=S", "pit F C jacks up|down", "pit F C crew
// fuel-on|pump|fuel-off|wheel-gun", "pit F C done t=S" (the pit time shown)
// and "pit F C out".
#include <vector>

class reCar;
class z8RaceAi;
struct z8RacePits;

// After the entrants' cars and the AI exist; takes the pit crew's release
// over from the AI's stand-in.
z8RacePits* z8RacePitsStart(const z8RaceAi& ai, const std::vector<reCar*>& field);
// The player entrant's car (on its AI driver) is called in during lap
// `lap`; in its box the harness leaves the pit menu at once with `fuel`
// added and fresh tyres. With `gauge` >= 0 the harness plays the pressure
// gauge (full power, release, press once the pressure is at most `gauge`);
// below 0 nobody touches it and it times out. Lines "gauge F V STATE" and
// "gauge F V diff=D".
void z8RacePitsCallPlayer(z8RacePits* pits, int lap, float fuel, float gauge);
void z8RacePitsFrame(z8RacePits* pits, long frame, float dt);
void z8RacePitsStop(z8RacePits* pits);
