#pragma once
// The GS arrangement of texture memory: pixel formats (PSM codes), how many
// 256-byte blocks an image takes from a page boundary, and the "twiddled"
// byte orders in which 8-bit and 4-bit images are stored so that they upload
// as direct-colour images of half width and half height. Pure functions.
#include <cstdint>

enum qlPS2PSM : int {
  qlPSMCT32 = 0,
  qlPSMCT24 = 1,
  qlPSMCT16 = 2,
  qlPSMCT16S = 10,
  qlPSMT8 = 0x13,
  qlPSMT4 = 0x14,
  qlPSMT8H = 0x1B,
  qlPSMT4HL = 0x24,
  qlPSMT4HH = 0x2C,
};

struct qlFormat {
  int32_t psm;
  int32_t storageBits;
  int32_t dataBits;
  int32_t blockWidth, blockHeight;
  int32_t pageWidth, pageHeight;
  int32_t blocksPerPageRow, blocksPerPageColumn;
  const int32_t* blockOrder;         // block number at each page position, row by row
  const int32_t* reverseBlockOrder;  // position of each block number
};

extern const int32_t qlBlockArray_CT32_CT24_T8[32];
extern const int32_t qlBlockArrayReverse_CT32_CT24_T8[32];
extern const int32_t qlBlockArray_CT16_T4[32];
extern const int32_t qlBlockArrayReverse_CT16_T4[32];

extern const qlFormat format32;
extern const qlFormat format24;
extern const qlFormat format16;
extern const qlFormat format8;
extern const qlFormat format4;

// The arrangement a PSM code is stored in (the high formats as their 24-bit
// host, PSMCT16S as PSMCT16); null for a code that is none of these.
const qlFormat* qlGetFormat(int psm);

// Blocks taken by a width x height image stored from a page boundary; 0 for
// an empty image.
int GetGSMemBlocks(const qlFormat* format, int width, int height);

extern const uint8_t (&twiddleTable8BitXferAs32)[8][16];
extern const uint8_t (&twiddleTable4BitXferAs16)[8][32];

// Byte of pixel (x, y) in a twiddled 8-bit image of the given width.
int qlTwiddledOffset8(int x, int y, int width);
// Byte of pixel (x, y) in a twiddled 4-bit image; *highNibble tells which half.
int qlTwiddledOffset4(int x, int y, int width, bool* highNibble);

// Twiddled images need whole 16 x 4 (8-bit) or 32 x 4 (4-bit) tiles.
bool qlTwiddleFits(int depth, int width, int height);

// Index p of a 256-entry palette in CLUT order: bits 3 and 4 exchanged.
inline int qlClutPosition(int index) {
  return (index & ~0x18) | ((index & 0x08) << 1) | ((index & 0x10) >> 1);
}

// GS colour (R in bits 0-7, alpha 0-0x80) and library colour 0xAARRGGBB.
uint32_t qlGSColourToLibrary(uint32_t gs);  // alpha scaled up, 0x80 -> 0xFF
uint32_t qlLibraryColourToGS(uint32_t c);   // alpha (A >> 1) + (A >> 7)
