#pragma once
// A small PNG writer and reader for pictures of the host GS (frames written
// by the PNG presenter, z8tool gs-replay and golden images of tests).
// Writes 8-bit RGBA, non-interlaced; reads 8-bit RGB or RGBA, non-interlaced,
// any filter. Pixels are 32-bit words R | G << 8 | B << 16 | A << 24.
#include <cstdint>
#include <vector>

// False when the file cannot be written. Deflated at the level set (host
// option --png-level, default 1).
bool gsPngWrite(const char* path, const uint32_t* rgba, int width, int height);

// False when the file cannot be read or is not a PNG of the kinds above.
bool gsPngRead(const char* path, std::vector<uint32_t>* rgba, int* width, int* height);

// The deflate level of gsPngWrite, 0-9 (clamped).
void gsPngSetLevel(int level);
int gsPngLevel();
