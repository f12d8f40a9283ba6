/*
 * Works out where GS texture data lies in memory: which block of a page holds which part of an
 * image, how many blocks an image spans, and which byte holds a pixel of a twiddled image.
 * qlGetFormat picks one of five constant descriptions, and GetGSMemBlocks measures with it. The
 * offset functions add the position of a tile to an entry of a table built at compile time. Two
 * more functions convert packed colours.
 */
#include "graphics/assets/QL_GSTextureLayout.h"

// Eight blocks to a page row. The reverse table undoes this one: position 8, the start of the
// second row, holds block 2, and entry 2 of the reverse is 8.
const int32_t qlBlockArray_CT32_CT24_T8[32] = {0,  1,  4,  5,  16, 17, 20, 21, 2,  3,  6,  7,  18, 19, 22, 23,
                                               8,  9,  12, 13, 24, 25, 28, 29, 10, 11, 14, 15, 26, 27, 30, 31};
const int32_t qlBlockArrayReverse_CT32_CT24_T8[32] = {0,  1,  8,  9,  2,  3,  10, 11, 16, 17, 24, 25, 18, 19, 26, 27,
                                                      4,  5,  12, 13, 6,  7,  14, 15, 20, 21, 28, 29, 22, 23, 30, 31};
const int32_t qlBlockArray_CT16_T4[32] = {0,  2,  8,  10, 1,  3,  9,  11, 4,  6,  12, 14, 5,  7,  13, 15,
                                          16, 18, 24, 26, 17, 19, 25, 27, 20, 22, 28, 30, 21, 23, 29, 31};
const int32_t qlBlockArrayReverse_CT16_T4[32] = {0,  4,  1,  5,  8,  12, 9,  13, 2,  6,  3,  7,  10, 14, 11, 15,
                                                 16, 20, 17, 21, 24, 28, 25, 29, 18, 22, 19, 23, 26, 30, 27, 31};

const qlFormat format32 = {qlPSMCT32, 32, 32, 8, 8, 64, 32, 8, 4, qlBlockArray_CT32_CT24_T8,
                           qlBlockArrayReverse_CT32_CT24_T8};
const qlFormat format24 = {qlPSMCT24, 32, 24, 8, 8, 64, 32, 8, 4, qlBlockArray_CT32_CT24_T8,
                           qlBlockArrayReverse_CT32_CT24_T8};
const qlFormat format16 = {qlPSMCT16, 16, 16, 16, 8, 64, 64, 4, 8, qlBlockArray_CT16_T4, qlBlockArrayReverse_CT16_T4};
const qlFormat format8 = {qlPSMT8, 8, 8, 16, 16, 128, 64, 8, 4, qlBlockArray_CT32_CT24_T8,
                          qlBlockArrayReverse_CT32_CT24_T8};
const qlFormat format4 = {qlPSMT4, 4, 4, 32, 16, 128, 128, 4, 8, qlBlockArray_CT16_T4, qlBlockArrayReverse_CT16_T4};

const qlFormat* qlGetFormat(int psm) {
  switch (psm) {
    case qlPSMCT32: return &format32;
    case qlPSMCT24:
    case qlPSMT8H:
    case qlPSMT4HL:
    case qlPSMT4HH: return &format24;
    case qlPSMCT16:
    case qlPSMCT16S: return &format16;
    case qlPSMT8: return &format8;
    case qlPSMT4: return &format4;
    default: return nullptr;
  }
}

int GetGSMemBlocks(const qlFormat* format, int width, int height) {
  if (!format || width <= 0 || height <= 0) return 0;
  // Rounds up to whole pages; only the last page may be partly used, and its bottom-right block
  // has the highest number. A 32 x 32 image in format32 has c = 3 and r = 3, position 27 holds
  // block 15, so the answer is 16.
  const int pagesAcross = (width + format->pageWidth - 1) / format->pageWidth;
  const int pagesDown = (height + format->pageHeight - 1) / format->pageHeight;
  const int c = ((width - 1) - (pagesAcross - 1) * format->pageWidth) / format->blockWidth;
  const int r = ((height - 1) - (pagesDown - 1) * format->pageHeight) / format->blockHeight;
  return (pagesAcross * pagesDown - 1) * 32 + format->blockOrder[c + r * format->blocksPerPageRow] + 1;
}

namespace {
struct TwiddleTables {
  uint8_t t8[8][16];
  uint8_t t4[8][32];
};
constexpr TwiddleTables MakeTwiddleTables() {
  TwiddleTables t{};
  for (int r = 0; r < 8; ++r) {
    // Rows 2 to 5 of each eight start four columns further on, so t8[2][0] is 4 * 4 + 1 = 17.
    const int s = ((r + 2) / 4) % 2;
    for (int c = 0; c < 16; ++c)
      t.t8[r][c] = uint8_t(32 * (r % 2) + 4 * ((c + 4 * s) % 8) + 2 * ((c / 8) % 2) + (r / 2) % 2);
    for (int c = 0; c < 32; ++c)
      t.t4[r][c] = uint8_t(32 * (r % 2) + 16 * ((c / 16) % 2) + 2 * ((c + 4 * s) % 8) + (c / 8) % 2);
  }
  return t;
}
constexpr TwiddleTables s_tables = MakeTwiddleTables();
}  // namespace

const uint8_t (&twiddleTable8BitXferAs32)[8][16] = s_tables.t8;
const uint8_t (&twiddleTable4BitXferAs16)[8][32] = s_tables.t4;

int qlTwiddledOffset8(int x, int y, int width) {
  // A 16 x 4 tile fills two 32-byte rows. The table counts its second row as 32 bytes further on,
  // and the last term widens that to the image's real row of 2 * width. For width 32, pixel (16,
  // 1) is 32 + 32 + 0 + 32 = 96.
  return twiddleTable8BitXferAs32[y % 8][x % 16] + 2 * (x - x % 16) + width * (y - y % 4) + (y % 2) * (2 * width - 32);
}

int qlTwiddledOffset4(int x, int y, int width, bool* highNibble) {
  *highNibble = (y % 4) >= 2;
  return twiddleTable4BitXferAs16[y % 8][x % 32] + (x - x % 32) + 2 * (y / 4) * (width - width % 32) +
         (y % 2) * 32 * (width / 32 - 1);
}

bool qlTwiddleFits(int depth, int width, int height) {
  if (height <= 0 || height % 4 != 0 || width <= 0) return false;
  if (depth == 8) return width % 16 == 0;
  if (depth == 4) return width % 32 == 0;
  return false;
}

uint32_t qlGSColourToLibrary(uint32_t gs) {
  const uint32_t a = gs >> 24;
  // Adding 64 rounds to nearest: 0x40 gives 16384 / 128 = 0x80.
  const uint32_t alpha = ((64 + 255 * a) / 128) & 0xFF;
  return (alpha << 24) | ((gs & 0xFF) << 16) | (gs & 0xFF00) | ((gs >> 16) & 0xFF);
}

uint32_t qlLibraryColourToGS(uint32_t c) {
  const uint32_t a = c >> 24;
  return (((a >> 1) + (a >> 7)) << 24) | ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
}
