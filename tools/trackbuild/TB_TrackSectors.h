#pragma once
// A circuit's track sectors built into a sector manager as the race holds
// them (written and read back through the sector file's form, fully lit).
#include <string>
#include <vector>

class ciCircuit;
class reTrackSectorManager;
struct ciSectorQuad;

// Adds a sector per quad, fully lit.
void tbFillSectors(const std::vector<ciSectorQuad>& quads, reTrackSectorManager* manager);

// False with a message when the circuit's sectors fail their checks. The
// sector manager that was current stays current.
bool tbMakeTrackSectors(const ciCircuit& circuit, reTrackSectorManager* manager, std::string* error);
