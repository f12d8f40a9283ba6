#pragma once
// z8tool race --race timetrial: the player against the ghost of the best lap
// driven so far in the run, through the race's replay manager (131072 bytes)
// and the ghost-car manager. The ghost car is made beside the field, outside
// the timing and the drawn cars. Lines: 'ghost F new|shown|hidden'. Null
// everywhere means no time trial.
#include <string>
#include <vector>

class mgEntrant;
class reCar;
class reCarPhysicsManager;
struct z8RaceGhost;

// --race timetrial: true when taken.
bool z8RaceGhostOption(const std::string& option, const std::vector<std::string>& args, size_t* i, bool* ok);
// The cars the time trial adds to the physics manager's field.
int z8RaceGhostCars();
// After the field is made: the ghost car, made as the player's (car
// playerIndex of the field). Null when
// there is no time trial; *failed set (printed) when it cannot run.
z8RaceGhost* z8RaceGhostStart(reCarPhysicsManager* manager, reCar* player, const mgEntrant* playerEntrant,
                              int playerIndex, int cars, bool withReplay, bool* failed);
// After the race's replay: record the lap, play the ghost.
void z8RaceGhostFrame(z8RaceGhost* g, long frame);
// After physics, collisions and damage: the custom data, and the ghost's
// pose against the player's on the kept lap ('ghost-trace F frames=N
// equal=E' when the ghost is hidden).
void z8RaceGhostAfterPhysics(z8RaceGhost* g, reCar* player);
// The run's end: the last trace.
void z8RaceGhostEnd(z8RaceGhost* g, long frame);
// After the physics manager has shut down (the ghost car's set-up lives
// as long as the car); g is deleted.
void z8RaceGhostStop(z8RaceGhost* g);
