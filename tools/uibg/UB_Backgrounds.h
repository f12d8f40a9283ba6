#pragma once
// The front end's 3D backgrounds, our own: the quick-race steering wheel,
// the grand-prix start gantry, the championship globe, the time-trial
// clock, the multiplayer helmets, the options cogs (two models), the
// challenge wreath and the records trophy; their textures, the faint
// vignette laid under them, and the camera files that film them and the
// team-selection cars. Building needs the scene-node classes started.
#include <string>
#include <utility>
#include <vector>

struct ubFile {
  std::string path;   // the game's path
  std::string bytes;
};

// Every file, in a fixed order; false with *error when one does not build.
bool ubBuildBackgrounds(std::vector<ubFile>* files, std::string* error);
