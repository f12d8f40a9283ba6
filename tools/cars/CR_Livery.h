#pragma once
// The teams' paint and the textures every car shares, painted in code as
// 8-bit indexed texture files ("liveries.def" holds the colours, stripe
// style, race number and invented marks of each of the twelve teams). The
// body texture is the car seen from the left, from the right and from above
// (crBodyMapping); tyres, rims and brake disc have their own.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cars/CR_RacingCar.h"

struct crLivery {
  int team = -1;
  uint8_t base[3] = {}, second[3] = {}, accent[3] = {}, rim[3] = {};
  int number = 0;
  int style = 0;  // 0 two-tone, 1 sweeping band, 2 centre stripe, 3 cover in the second colour
  std::string marks[2];
};

// False with *error (naming the line) on a bad entry; teams 0-11 each once.
bool crReadLiveries(const std::string& text, std::vector<crLivery>* liveries, std::string* error);

struct crTextureFile {
  std::string name;  // the texture's name (capitals)
  std::string dtf;   // the file's bytes
  int width = 0, height = 0;
  bool indexed = false;
  // Video memory the texture takes: its pixels and palette.
  int VideoBytes() const;
};

// An 8-bit indexed texture file of a picture of 0xAARRGGBB pixels, row by
// row; false with *error when it does not write.
bool crIndexedTexture(int width, int height, const std::vector<uint32_t>& argb, const std::string& name,
                      crTextureFile* out, std::string* error);

// The team prefix of texture names: "T" and two digits.
std::string crTeamTexturePrefix(int team);
// The names a team's car is drawn with: its own body, every team's wheels.
crCarTextures crTeamTextureNames(int team);

// A team's body texture and its "BLUR" variant. Empty with *error on a fault.
std::vector<crTextureFile> crPaintTeam(const crLivery& livery, const crCarShape& shape, std::string* error);
// The wheels' tread, wall and hub textures, each followed by its "BLUR"
// variant, then DISC, WETTREAD, WETBLUR and DIRTYWET.
std::vector<crTextureFile> crPaintSharedCarTextures(std::string* error);
// The texture shadow: the body, wheel and wing areas of the shadow layout,
// the car's plan seen from above; and the dirty tread.
crTextureFile crPaintShadow(const crCarShape& shape, std::string* error);
crTextureFile crPaintDirty(std::string* error);
