#pragma once
// A circuit's track sectors, built into a sector manager as the race holds
// them (fully lit): what build-data writes as "sectors.bin" and what the AI
// generator partitions its race line by.
#include <string>

class ciCircuit;
class reTrackSectorManager;

// False with a message when the circuit's sectors fail their checks.
bool z8MakeTrackSectors(const ciCircuit& circuit, reTrackSectorManager* manager, std::string* error);
