#pragma once
// The teams' cars (tools/cars): built from data/src/cars/car.def and
// liveries.def, named after the world's car models (data/src/world/world.def).
#include <string>
#include <vector>

#include "tools/z8tool/z8_files.h"

class reCarModelGeometryInfoDatabase;

struct z8TeamCarModel {
  int team;
  std::string file;       // the car model's file name, e.g. "AURAVEL"
  std::string directory;  // "Teams/Tnn"
};

// The world's car models in team order; false (said on stderr) without them.
bool z8ReadTeamCarModels(const std::string& worldDef, std::vector<z8TeamCarModel>* models);

// Writes every team's models and textures, the shared car textures, the
// shadow and dirt textures to out, and adds each model's geometry record to
// db (which the caller writes). Nothing without data/src/cars/car.def or
// without the world's data/src/world/world.def.
// Prints a line per team when verbose.
bool z8BuildTeamCars(const char* sourceDir, z8BuildDataOutput& out, reCarModelGeometryInfoDatabase* db, bool verbose);
