#pragma once
// The world source (data/src/world/world.def) and the game files made from
// it. Shared by z8tool world-build and its build-data step.
//
// The source is text, one statement a line; "#" outside quotes runs to the
// end of the line. A statement is a key and its values, separated by white
// space; a value holding blanks is written in double quotes (no escapes).
// A record begins with a header at the start of a line and takes the field
// lines below it (indented by convention):
//
//   Country ID       a country; fields of the "Country" type (ShortName is
//                    its abbreviation)
//   Team ID          a team; fields of the "Team" type, and
//                      CarModel NAME FILE   its car model's name and file name
//                      Colour R G B         its car reflections' tint, 0-255
//                                           (read by the track step)
//                    The car model takes the team's id and the
//                    directory Teams/Tnn (nn the id, two digits). "Type" (0) and
//                    "PitPositionIndex" (the id) are filled in when left out.
//   Driver ID        a driver; fields of the "Driver" type but
//                    "CarModelName", which is the car model of the team
//                    naming the driver. "LongName" is "Name" when left out.
//   Track ID         a track; fields of the "Track" type but "Length", and
//                      Circuit NAME         the circuit description in
//                                           data/src/circuits (beside the
//                                           source's folder) whose centre line
//                                           gives "Length", and whose racing
//                                           line and its speeds the reference
//                                           lap; "ParLapTime" must be that
//                                           line's lap time rounded up to
//                                           0.1 s
//                      Grid ID...           the 2002 starting grid
//                      Record NAME TEAM SECONDS
//                                           a default lap record (up to
//                                           five, fastest first): holder's
//                                           name, a world team, 1.01 to 1.06
//                                           times "ParLapTime"
//   Order ID...      the driver selection order (a statement of its own)
//
// A field takes one value, read as the field's kind (integer, float or
// string). The build refuses a source that breaks the season's rules (every
// refusal names the line or the record): teams 0-11 of type 0, each last
// season result 1-12 once, pit position index = id, ratings 90-110, tyre
// maker 0 or 1, two drivers each, unique names and file names of car
// models; drivers 0-23, each in one team, plain names "First Surname",
// short names of letters and digits and unique (team short names too: both
// build text labels); every country named exists; the one track RSM at id
// 8, type 3, model RSM; grids of 22 racing drivers; an order naming each
// driver once, the racing drivers first, the default driver leading.
#include <string>
#include <vector>

// Team 8 never races: no grid holds its drivers and the order lists them last.
const int c_z8WorldUnracedTeam = 8;

struct z8WorldFile {
  std::string gamePath;  // as the game opens it, e.g. "Metagame/Env1.tdb"
  std::string bytes;
};

// The world's game files from the source at sourcePath: "Metagame/World.tmd",
// "Metagame/Env1.tdb" to "Env4.tdb", "metagame/driverSelectionOrder.txt",
// "metagame/scenario.tmd", "metagame/defaultRecords.txt", and per track "Tracks/ABBR/2002grid.txt" and
// "Tracks/ABBR/SimulationTransforms.sim". False with *error when the source
// is refused. Leaves no dictionary loaded.
bool z8WorldBuild(const std::string& sourcePath, std::vector<z8WorldFile>* files, std::string* error);
