#pragma once
// Writes texture files (".dtf") in any of the 16 format codes, in natural or
// byte-swapped order: the tools' side of qlxDressilTextureFormat. Input is a
// picture of 0xAARRGGBB colours, or palette indices with their palette for
// the indexed codes.
#include <cstdint>
#include <string>
#include <vector>

struct qlDTFPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> colours;   // width * height, 0xAARRGGBB (direct codes)
  std::vector<uint8_t> indices;    // width * height (indexed codes)
  std::vector<uint32_t> palette;   // 0xAARRGGBB, at most 16 or 256 entries
};

// The header flags a picture earns: opaque when every alpha is 0xFF, alpha
// threshold when every alpha is 0 or 0xFF and some are 0.
uint32_t qlDTFPictureFlags(const qlDTFPicture& picture, bool indexed);

// False (with *error set) when the code is unknown, the picture does not
// fit the code (no palette, an index past 16 for a 4-bit code, a twiddled
// code of a size that is not whole tiles) or the size is out of range.
bool qlDTFWrite(const qlDTFPicture& picture, uint32_t code, bool swap, std::string* out, std::string* error);
