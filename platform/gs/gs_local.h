#pragma once
// Local memory of the host GS and its address swizzles (internal to platform/gs).
// Addresses are counted in the storage unit of a layout (32-bit words, 16-bit
// halves, bytes or nibbles) and always masked to the 4 MB, so no coordinate or
// base pointer can reach outside the memory.
#include <cstdint>

namespace gsi {

enum GsLayout {
  LAYOUT_32 = 0,  // PSMCT32/24, T8H, T4HL, T4HH
  LAYOUT_32Z,     // PSMZ32/24
  LAYOUT_16,      // PSMCT16
  LAYOUT_16S,     // PSMCT16S
  LAYOUT_16Z,     // PSMZ16
  LAYOUT_16SZ,    // PSMZ16S
  LAYOUT_8,       // PSMT8
  LAYOUT_4,       // PSMT4
  LAYOUT_COUNT
};

struct GsLayoutInfo {
  int pageShiftW;    // log2 page width in pixels
  int pageShiftH;    // log2 page height
  int unitShift;     // log2 of units per page (2048 words ... 16384 nibbles)
  int pageAcrossShift;  // buffer width (64-pixel units) >> this = pages across
  uint32_t unitMask;    // units in 4 MB, minus one
  const uint32_t* offset;  // unit offset inside a page, by (y % pageH) * pageW + x % pageW
};

extern uint32_t g_mem[];  // 4 MB
const GsLayoutInfo& layoutInfo(int layout);

// How a pixel format is stored.
struct GsPsmInfo {
  int layout;
  int bits;        // bits per pixel in transfers: 32, 24, 16, 8, 4
  uint32_t mask;   // bits of the 32-bit word the format owns (32-bit layouts)
  int shift;       // position of those bits
};
const GsPsmInfo& psmInfo(int psm);

inline uint32_t unitAddress(const GsLayoutInfo& l, uint32_t bp, uint32_t bw, int x, int y) {
  x &= 2047;
  y &= 2047;
  const uint32_t across = bw >> l.pageAcrossShift;
  const uint32_t page = uint32_t(y >> l.pageShiftH) * across + uint32_t(x >> l.pageShiftW);
  const uint32_t inPage =
      l.offset[((y & ((1 << l.pageShiftH) - 1)) << l.pageShiftW) + (x & ((1 << l.pageShiftW) - 1))];
  return ((bp << (l.unitShift - 5)) + (page << l.unitShift) + inPage) & l.unitMask;
}

// Stores one pixel's value at a unit address of its format's layout (the
// format's bits of a 32-bit word, a byte, a nibble or a 16-bit unit).
__attribute__((always_inline)) inline void storeUnit(const GsPsmInfo& p, uint32_t a, uint32_t value) {
  switch (p.layout) {
    case LAYOUT_32:
    case LAYOUT_32Z: g_mem[a] = (g_mem[a] & ~p.mask) | ((value << p.shift) & p.mask); break;
    case LAYOUT_8: reinterpret_cast<uint8_t*>(g_mem)[a] = uint8_t(value); break;
    case LAYOUT_4: {
      uint8_t& b = reinterpret_cast<uint8_t*>(g_mem)[a >> 1];
      const int s = (a & 1) * 4;
      b = uint8_t((b & ~(0xF << s)) | ((value & 0xF) << s));
      break;
    }
    default: reinterpret_cast<uint16_t*>(g_mem)[a] = uint16_t(value); break;
  }
}

uint32_t readPixel(int psm, uint32_t bp, uint32_t bw, int x, int y);
void writePixel(int psm, uint32_t bp, uint32_t bw, int x, int y, uint32_t value);

}  // namespace gsi
