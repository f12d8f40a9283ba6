#pragma once
// The harness's rumble: the player's car gets its pack as the race does when
// it adds a player entrant, switched on as a session start does (the
// player's "Vibration" option 0). Every frame the pads' motor changes print
// as "rumble F PORT SMALL LARGE" and the wheels' force operations, as the
// host records them, as "force F OP ID".
class reCar;
class reRumblePackHandler;
struct z8RaceRumble;

z8RaceRumble* z8RaceRumbleStart(reRumblePackHandler* handler, reCar* playerCar);
void z8RaceRumbleLines(z8RaceRumble* rumble, long frame);
void z8RaceRumbleStop(z8RaceRumble* rumble);
