#pragma once
// z8tool race: car damage as the race object runs it. The debris pools and
// the coordinator of the first player's handling preset are made at the
// start, every car is registered as it is made, damage is restarted before
// the first frame, the debris steps before the collision step and damage
// after it. A car without a drawn model gets one of bare scene nodes (the
// wings and wheels where the car's handling puts them), so the physics side
// runs with or without pictures. Prints "F C damage R hp=H" when a region's
// hit points change and "F C debris R state=S" when a detached part's piece
// changes state.
#include <string>

class reCar;
class reCarWheelModel;
struct z8RaceDamage;

// "0", "1" or "2" (none, AI cars only, all cars); "off" and "on" stand for 0
// and 2.
bool z8RaceDamageParse(const std::string& text, int* setting);
z8RaceDamage* z8RaceDamageStart(int setting, int handlingPreset);
// drawn: the car's drawn model, or null for the bare one.
void z8RaceDamageRegister(z8RaceDamage* d, reCar* car, bool ai, reCarWheelModel* drawn);
void z8RaceDamageRestart(z8RaceDamage* d);
void z8RaceDamageBeforeCollision(z8RaceDamage* d, float dt);
void z8RaceDamageFrame(z8RaceDamage* d, long frame, float dt);
void z8RaceDamageStop(z8RaceDamage* d);
