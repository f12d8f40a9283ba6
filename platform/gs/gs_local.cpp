/*
 * Maps pixel coordinates to places in a 4 MB memory array and reads or writes single pixels there.
 * At start-up one static object fills a table per page layout with each pixel's offset inside a
 * page and publishes it through s_layouts. An access then gets its format from psmInfo, its layout
 * from that format and its address from unitAddress, counted in the layout's own unit.
 */
#include "platform/gs/gs_local.h"

#include "platform/gs/gs.h"

namespace gsi {

alignas(64) uint32_t g_mem[GS_LOCAL_MEMORY_BYTES / 4];

namespace {

// Block numbers at each block position of a page, row by row.
const uint8_t kBlocks32[32] = {0,  1,  4,  5,  16, 17, 20, 21, 2,  3,  6,  7,  18, 19, 22, 23,
                               8,  9,  12, 13, 24, 25, 28, 29, 10, 11, 14, 15, 26, 27, 30, 31};
const uint8_t kBlocks16[32] = {0,  2,  8,  10, 1,  3,  9,  11, 4,  6,  12, 14, 5,  7,  13, 15,
                               16, 18, 24, 26, 17, 19, 25, 27, 20, 22, 28, 30, 21, 23, 29, 31};
const uint8_t kBlocks16S[32] = {0, 2, 16, 18, 1, 3, 17, 19, 8,  10, 24, 26, 9,  11, 25, 27,
                                4, 6, 20, 22, 5, 7, 21, 23, 12, 14, 28, 30, 13, 15, 29, 31};

// Word of a 64-byte column holding 32-bit pixel (x, y), x < 8, y < 2.
inline uint32_t columnWord(int x, int y) { return (x & 1) + (y & 1) * 2 + ((x & 7) >> 1) * 4; }

uint32_t s_off32[2048], s_off32z[2048];
uint32_t s_off16[4096], s_off16s[4096], s_off16z[4096], s_off16sz[4096];
uint32_t s_off8[8192];
uint32_t s_off4[16384];
GsLayoutInfo s_layouts[LAYOUT_COUNT];

void build32(uint32_t* t, int zxor) {
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      // XOR with 24 flips bits 3 and 4, so block 0 becomes 24 and 31 becomes 7; the result stays
      // within 0 to 31, inside the page.
      const uint32_t block = kBlocks32[(y >> 3) * 8 + (x >> 3)] ^ zxor;
      // With zxor 0, pixel (9, 3) is in block 1, second column, word 3: 64 + 16 + 3 = 83.
      t[y * 64 + x] = block * 64 + ((y & 7) >> 1) * 16 + columnWord(x, y);
    }
}

void build16(uint32_t* t, const uint8_t* blocks, int zxor) {
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t block = blocks[(y >> 3) * 4 + (x >> 4)] ^ zxor;
      // Pixels 8 apart share a word, and the last term picks the half.
      t[y * 64 + x] = block * 128 + ((y & 7) >> 1) * 32 + columnWord(x, y) * 2 + ((x & 15) >> 3);
    }
}

// 8- and 4-bit columns are four rows high; every other column has its
// two row pairs shifted by half, so the pattern alternates down a block.
void build8() {
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      const uint32_t block = kBlocks32[(y >> 4) * 8 + (x >> 4)];
      const int column = (y & 15) >> 2, yy = y & 3, xx = x & 15;
      const int sel = ((yy >> 1) & 1) + ((xx >> 3) & 1) * 2;
      // Pixel (0, 2) gets x8 = 4, so word 8 and sel 1: byte 33. In the next column the first row
      // pair shifts instead: (0, 4) gives 64 + 32 = 96.
      const int x8 = (xx & 7) ^ ((((yy >> 1) ^ column) & 1) * 4);
      s_off8[y * 128 + x] = block * 256 + column * 64 + columnWord(x8, yy) * 4 + sel;
    }
}

void build4() {
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const uint32_t block = kBlocks16[(y >> 4) * 4 + (x >> 5)];
      const int column = (y & 15) >> 2, yy = y & 3, xx = x & 31;
      // Eight nibbles share a word: bit 0 is the row pair, the upper two bits the group of eight
      // pixels across the block.
      const int sel = ((yy >> 1) & 1) + ((xx >> 3) & 3) * 2;
      const int x8 = (xx & 7) ^ ((((yy >> 1) ^ column) & 1) * 4);
      s_off4[y * 128 + x] = block * 512 + column * 128 + columnWord(x8, yy) * 8 + sel;
    }
}

struct Init {
  Init() {
    build32(s_off32, 0);
    build32(s_off32z, 24);
    build16(s_off16, kBlocks16, 0);
    build16(s_off16s, kBlocks16S, 0);
    build16(s_off16z, kBlocks16, 24);
    build16(s_off16sz, kBlocks16S, 24);
    build8();
    build4();
    s_layouts[LAYOUT_32] = {6, 5, 11, 0, (1u << 20) - 1, s_off32};
    s_layouts[LAYOUT_32Z] = {6, 5, 11, 0, (1u << 20) - 1, s_off32z};
    s_layouts[LAYOUT_16] = {6, 6, 12, 0, (1u << 21) - 1, s_off16};
    s_layouts[LAYOUT_16S] = {6, 6, 12, 0, (1u << 21) - 1, s_off16s};
    s_layouts[LAYOUT_16Z] = {6, 6, 12, 0, (1u << 21) - 1, s_off16z};
    s_layouts[LAYOUT_16SZ] = {6, 6, 12, 0, (1u << 21) - 1, s_off16sz};
    // A page 128 pixels wide spans two buffer-width units, hence the shift of 1: bw = 10 gives 5
    // pages across, while bw = 1 gives 0 and every page row falls on the same pages.
    s_layouts[LAYOUT_8] = {7, 6, 13, 1, (1u << 22) - 1, s_off8};
    s_layouts[LAYOUT_4] = {7, 7, 14, 1, (1u << 23) - 1, s_off4};
  }
};
// Until this constructor has run the table pointers are null, so static initialisers in other
// source files cannot count on pixel access.
const Init s_init;

const GsPsmInfo kCT32 = {LAYOUT_32, 32, 0xFFFFFFFFu, 0};
const GsPsmInfo kCT24 = {LAYOUT_32, 24, 0x00FFFFFFu, 0};
const GsPsmInfo kCT16 = {LAYOUT_16, 16, 0xFFFF, 0};
const GsPsmInfo kCT16S = {LAYOUT_16S, 16, 0xFFFF, 0};
const GsPsmInfo kT8 = {LAYOUT_8, 8, 0xFF, 0};
const GsPsmInfo kT4 = {LAYOUT_4, 4, 0xF, 0};
// This format and the next two use only the top byte that kCT24 leaves out, so both kinds can
// share the same words.
const GsPsmInfo kT8H = {LAYOUT_32, 8, 0xFF000000u, 24};
const GsPsmInfo kT4HL = {LAYOUT_32, 4, 0x0F000000u, 24};
const GsPsmInfo kT4HH = {LAYOUT_32, 4, 0xF0000000u, 28};
const GsPsmInfo kZ32 = {LAYOUT_32Z, 32, 0xFFFFFFFFu, 0};
const GsPsmInfo kZ24 = {LAYOUT_32Z, 24, 0x00FFFFFFu, 0};
const GsPsmInfo kZ16 = {LAYOUT_16Z, 16, 0xFFFF, 0};
const GsPsmInfo kZ16S = {LAYOUT_16SZ, 16, 0xFFFF, 0};

}  // namespace

const GsLayoutInfo& layoutInfo(int layout) { return s_layouts[layout]; }

const GsPsmInfo& psmInfo(int psm) {
  switch (psm) {
    case GS_PSMCT24: return kCT24;
    case GS_PSMCT16: return kCT16;
    case GS_PSMCT16S: return kCT16S;
    case GS_PSMT8: return kT8;
    case GS_PSMT4: return kT4;
    case GS_PSMT8H: return kT8H;
    case GS_PSMT4HL: return kT4HL;
    case GS_PSMT4HH: return kT4HH;
    case GS_PSMZ32: return kZ32;
    case GS_PSMZ24: return kZ24;
    case GS_PSMZ16: return kZ16;
    case GS_PSMZ16S: return kZ16S;
    default: return kCT32;  // undefined formats behave as PSMCT32
  }
}

uint32_t readPixel(int psm, uint32_t bp, uint32_t bw, int x, int y) {
  const GsPsmInfo& p = psmInfo(psm);
  const GsLayoutInfo& l = s_layouts[p.layout];
  const uint32_t a = unitAddress(l, bp, bw, x, y);
  switch (p.layout) {
    case LAYOUT_32:
    case LAYOUT_32Z: return (g_mem[a] & p.mask) >> p.shift;
    case LAYOUT_8: return reinterpret_cast<const uint8_t*>(g_mem)[a];
    // Here a counts nibbles: a >> 1 is the byte, and an odd a takes its upper four bits.
    case LAYOUT_4: return (reinterpret_cast<const uint8_t*>(g_mem)[a >> 1] >> ((a & 1) * 4)) & 0xF;
    default: return reinterpret_cast<const uint16_t*>(g_mem)[a];
  }
}

void writePixel(int psm, uint32_t bp, uint32_t bw, int x, int y, uint32_t value) {
  const GsPsmInfo& p = psmInfo(psm);
  const GsLayoutInfo& l = s_layouts[p.layout];
  const uint32_t a = unitAddress(l, bp, bw, x, y);
  // Excess bits of value are dropped: 0x1A written as PSMT4HL puts 0xA in bits 24 to 27 and keeps
  // the rest of the word.
  storeUnit(p, a, value);
}

}  // namespace gsi
