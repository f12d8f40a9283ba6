// Local memory layout: swizzles, transfers in every format, aliased formats.
#include <gtest/gtest.h>

#include "gs_test_util.h"

using namespace gstest;

namespace {

uint32_t lcg(uint32_t* s) {
  *s = *s * 1664525u + 1013904223u;
  return *s >> 8;
}

struct FormatCase {
  int psm;
  int bpp;
  uint32_t bw;
};

const FormatCase kFormats[] = {
    {GS_PSMCT32, 32, 2},  {GS_PSMCT24, 24, 2}, {GS_PSMCT16, 16, 2}, {GS_PSMCT16S, 16, 2},
    {GS_PSMT8, 8, 4},     {GS_PSMT4, 4, 4},    {GS_PSMT8H, 8, 2},   {GS_PSMT4HL, 4, 2},
    {GS_PSMT4HH, 4, 2},   {GS_PSMZ32, 32, 2},  {GS_PSMZ24, 24, 2},  {GS_PSMZ16, 16, 2},
    {GS_PSMZ16S, 16, 2},
};

uint32_t unpack(const std::vector<uint8_t>& b, int bpp, size_t i) {
  const size_t bit = i * size_t(bpp);
  uint32_t v = 0;
  for (int k = 0; k < bpp; k += 4) {
    const size_t nb = bit + size_t(k);
    v |= uint32_t((b[nb / 8] >> (nb % 8)) & 0xF) << k;
  }
  return v;
}

}  // namespace

// Upload then read back is the identity in every format, and each pixel lands
// where the format's own pixel access finds it: rows starting at an odd
// pixel, at an even one short of a group of eight, at a group across a page
// column's edge, and a row too short for a group; and rows of whole groups:
// one 8 x 8 block, blocks across a page row's edge, and rows before and
// after the blocks of a rectangle not starting on a block's row.
TEST(GsMemory, TransfersRoundTripInEveryFormat) {
  struct Rect {
    int x0, y0, w, h;
  };
  const Rect kRects[] = {{5, 3, 75, 41}, {6, 2, 90, 9}, {56, 33, 24, 5}, {8, 1, 6, 3},
                         {64, 8, 8, 8},  {8, 24, 48, 40}, {16, 4, 16, 13}};
  for (const Rect& rc : kRects)
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.psm);
    SCOPED_TRACE(rc.x0);
    gsReset();
    const int x0 = rc.x0, y0 = rc.y0, w = rc.w, h = rc.h;
    std::vector<uint8_t> data((size_t(w) * h * f.bpp + 7) / 8);
    uint32_t seed = uint32_t(f.psm) * 77u + 1u;
    for (uint8_t& b : data) b = uint8_t(lcg(&seed));
    if ((size_t(w) * h * f.bpp) % 8) data.back() &= 0x0F;  // half a byte past the last pixel
    upload(40, f.bw, f.psm, x0, y0, w, h, data);
    EXPECT_EQ(download(40, f.bw, f.psm, x0, y0, w, h), data);
    int wrong = 0;
    for (int i = 0; i < w * h; ++i)
      wrong += gsReadPixel(f.psm, 40, f.bw, x0 + i % w, y0 + i / w) != unpack(data, f.bpp, size_t(i));
    EXPECT_EQ(wrong, 0);
    // Nothing around the rectangle is written.
    int outside = 0;
    for (int x = x0 - 1; x <= x0 + w; ++x)
      for (const int y : {y0 - 1, y0 + h}) outside += x >= 0 && y >= 0 && gsReadPixel(f.psm, 40, f.bw, x, y) != 0;
    for (int y = y0; y < y0 + h; ++y)
      for (const int x : {x0 - 1, x0 + w}) outside += x >= 0 && gsReadPixel(f.psm, 40, f.bw, x, y) != 0;
    EXPECT_EQ(outside, 0);
  }
}

// An upload whose image data comes in two packets lands as one does, the
// split inside a row, inside a block's rows, or between rows; data past its
// rectangle (the tag holding more) is dropped.
TEST(GsMemory, UploadSplitBetweenPacketsLandsWhole) {
  const int x0 = 8, y0 = 8, w = 32, h = 20;  // whole groups from a block's row (16 words a row), the last block half used
  const int kSplits[] = {1, 7, 8, 40, 64, 63, 150};  // quadwords in the first packet
  for (const int psm : {GS_PSMCT32, GS_PSMZ32})
    for (const int split : kSplits) {
      SCOPED_TRACE(testing::Message() << psm << " split " << split);
      gsReset();
      std::vector<uint32_t> pixels(size_t(w) * h);
      uint32_t seed = uint32_t(split) * 31u + uint32_t(psm);
      for (uint32_t& p : pixels) p = lcg(&seed) * 2654435761u;
      setRegs({{GS_BITBLTBUF, (40ull << 32) | (2ull << 48) | (uint64_t(psm) << 56)},
               {GS_TRXPOS, (uint64_t(x0) << 32) | (uint64_t(y0) << 48)},
               {GS_TRXREG, uint64_t(w) | (uint64_t(h) << 32)},
               {GS_TRXDIR, 0}});
      const uint32_t qwc = uint32_t(pixels.size() / 4);
      const uint32_t extra = 64;  // quadwords past the rectangle: eight more rows
      std::vector<uint64_t> first(2 + size_t(split) * 2), second(size_t(qwc + extra - uint32_t(split)) * 2, ~0ull);
      first[0] = giftag(qwc + extra, true, 2, 0);
      std::memcpy(&first[2], pixels.data(), size_t(split) * 16);
      std::memcpy(second.data(), pixels.data() + size_t(split) * 4, (size_t(qwc) - size_t(split)) * 16);
      gsGifWrite(3, first.data(), uint32_t(split) + 1);
      gsGifWrite(3, second.data(), qwc + extra - uint32_t(split));
      int wrong = 0;
      for (int i = 0; i < w * h; ++i) wrong += gsReadPixel(psm, 40, 2, x0 + i % w, y0 + i / w) != pixels[size_t(i)];
      EXPECT_EQ(wrong, 0);
      int below = 0;
      for (int y = y0 + h; y < y0 + h + 8; ++y)
        for (int x = x0; x < x0 + w; ++x) below += gsReadPixel(psm, 40, 2, x, y) != 0;
      EXPECT_EQ(below, 0);
    }
}

// A 24-bit read whose last pixel straddles two quadwords delivers every
// byte, the rest of the last quadword zero.
TEST(GsMemory, ReadBackKeepsTheTailOfAStraddlingPixel) {
  const struct { int psm, w, h; } cases[] = {
      {GS_PSMCT24, 6, 1}, {GS_PSMZ24, 11, 1}, {GS_PSMCT24, 11, 2}, {GS_PSMZ24, 9, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.psm << " " << c.w << "x" << c.h);
    gsReset();
    const size_t bytes = size_t(c.w) * c.h * 3;
    ASSERT_NE((bytes - 3) / 16, (bytes - 1) / 16);  // the last pixel straddles
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(0xA0 + i);
    upload(20, 1, c.psm, 3, 2, c.w, c.h, data);
    setRegs({{GS_BITBLTBUF, 20 | (1ull << 16) | (uint64_t(c.psm) << 24)},
             {GS_TRXPOS, 3 | (2ull << 16)},
             {GS_TRXREG, uint64_t(c.w) | (uint64_t(c.h) << 32)},
             {GS_TRXDIR, 1}});
    const uint32_t qwc = uint32_t((bytes + 15) / 16);
    std::vector<uint64_t> q(size_t(qwc) * 2 + 2, ~0ull);
    EXPECT_EQ(gsReadImage(q.data(), qwc + 1), qwc);
    const uint8_t* got = reinterpret_cast<const uint8_t*>(q.data());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got));
    for (size_t i = bytes; i < size_t(qwc + 1) * 16; ++i) EXPECT_EQ(got[i], 0) << i;
  }
}

// Word, half-word, byte and nibble addresses of chosen pixels, from the
// console's block and column arrangements.
TEST(GsMemory, SwizzleAddresses) {
  struct Case {
    int psm;
    uint32_t bw;
    int x, y;
    uint32_t unit;  // index in the format's storage unit
  };
  const Case cases[] = {
      {GS_PSMCT32, 1, 0, 0, 0},      {GS_PSMCT32, 1, 1, 0, 1},       {GS_PSMCT32, 1, 2, 0, 4},
      {GS_PSMCT32, 1, 0, 1, 2},      {GS_PSMCT32, 1, 0, 2, 16},      {GS_PSMCT32, 1, 8, 0, 64},
      {GS_PSMCT32, 1, 0, 8, 128},    {GS_PSMCT32, 1, 16, 0, 256},    {GS_PSMCT32, 1, 0, 32, 2048},
      {GS_PSMCT32, 2, 64, 0, 2048},  {GS_PSMZ32, 1, 0, 0, 24 * 64},  {GS_PSMCT16, 1, 8, 0, 1},
      {GS_PSMCT16, 1, 1, 0, 2},      {GS_PSMCT16, 1, 16, 0, 256},    {GS_PSMCT16, 1, 0, 8, 128},
      {GS_PSMCT16S, 1, 32, 0, 2048}, {GS_PSMZ16, 1, 0, 0, 24 * 128}, {GS_PSMT8, 2, 0, 2, 33},
      {GS_PSMT8, 2, 8, 0, 2},        {GS_PSMT8, 2, 0, 4, 64 + 32},   {GS_PSMT8, 2, 16, 0, 256},
      {GS_PSMT4, 2, 0, 2, 65},       {GS_PSMT4, 2, 16, 0, 4},        {GS_PSMT4, 2, 0, 4, 128 + 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "psm " << c.psm << " (" << c.x << ", " << c.y << ")");
    gsReset();
    gsWritePixel(c.psm, 0, c.bw, c.x, c.y, 0xF);
    const uint8_t* m = gsLocalMemory();
    size_t nonzero = 0, where = 0;
    for (size_t i = 0; i < GS_LOCAL_MEMORY_BYTES; ++i)
      if (m[i]) {
        ++nonzero;
        where = i;
      }
    ASSERT_EQ(nonzero, 1u);
    switch (c.psm) {
      case GS_PSMCT32: case GS_PSMZ32: EXPECT_EQ(where / 4, c.unit); break;
      case GS_PSMT8: EXPECT_EQ(where, c.unit); break;
      case GS_PSMT4: EXPECT_EQ(where * 2 + (m[where] == 0xF0 ? 1 : 0), c.unit); break;
      default: EXPECT_EQ(where / 2, c.unit); break;
    }
  }
}

// The blue byte of a 32-bit pixel read through the 8-bit view of its page:
// the arrangement the blue-to-alpha copy of the supersampling scheme relies on.
TEST(GsMemory, Ct32ReadAsT8GivesTheConsoleByteOrder) {
  gsReset();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      gsWritePixel(GS_PSMCT32, 64, 1, x, y, uint32_t(x) | uint32_t(y) << 8 | uint32_t(x ^ y) << 16 | 0xA5u << 24);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const int u = (x / 8) * 16 + 8 + ((x % 8) ^ (((y >> 1) & 1) * 4));
      const int v = (y / 8) * 16 + ((y % 8) >> 1) * 4 + (y & 1);
      ASSERT_EQ(gsReadPixel(GS_PSMT8, 64, 2, u, v), uint32_t(x ^ y)) << x << "," << y;
      // Red sits eight texels to the left, alpha two rows further down.
      ASSERT_EQ(gsReadPixel(GS_PSMT8, 64, 2, u - 8, v), uint32_t(x));
      ASSERT_EQ(gsReadPixel(GS_PSMT8, 64, 2, u, v + 2), 0xA5u);
    }
}

// High-bit formats live in the top byte of 24-bit pixels; 24-bit writes keep it.
TEST(GsMemory, HighFormatsAliasTheTopOf24BitPixels) {
  gsReset();
  std::vector<uint8_t> rgb(32 * 16 * 3), idx8(32 * 16), idx4(32 * 16 / 2);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + 1);
  for (size_t i = 0; i < idx8.size(); ++i) idx8[i] = uint8_t(0xC3 ^ i);
  for (size_t i = 0; i < idx4.size(); ++i) idx4[i] = uint8_t(i * 13);
  upload(0, 1, GS_PSMT8H, 0, 0, 32, 16, idx8);
  upload(0, 1, GS_PSMCT24, 0, 0, 32, 16, rgb);
  for (int i = 0; i < 32 * 16; ++i) {
    const uint32_t w = gsReadPixel(GS_PSMCT32, 0, 1, i % 32, i / 32);
    const uint32_t want = rgb[size_t(i) * 3] | rgb[size_t(i) * 3 + 1] << 8 | rgb[size_t(i) * 3 + 2] << 16;
    ASSERT_EQ(w & 0xFFFFFF, want);
    ASSERT_EQ(w >> 24, idx8[size_t(i)]);
  }
  upload(0, 1, GS_PSMT4HH, 0, 0, 32, 16, idx4);
  upload(0, 1, GS_PSMT4HL, 0, 0, 32, 16, std::vector<uint8_t>(idx4.size(), 0x21));
  for (int i = 0; i < 32 * 16; ++i) {
    const uint32_t w = gsReadPixel(GS_PSMCT32, 0, 1, i % 32, i / 32);
    ASSERT_EQ((w >> 28) & 0xF, uint32_t(idx4[size_t(i) / 2] >> ((i & 1) * 4)) & 0xF);
    ASSERT_EQ((w >> 24) & 0xF, (i & 1) ? 2u : 1u);
    ASSERT_EQ(w & 0xFFFFFF, uint32_t(rgb[size_t(i) * 3] | rgb[size_t(i) * 3 + 1] << 8 | rgb[size_t(i) * 3 + 2] << 16));
  }
}

// Depth formats use the colour layouts with their blocks moved: a Z32/Z24
// pixel appears as PSMCT32 at (x XOR 32, y XOR 16), a Z16 pixel as PSMCT16 at
// (x XOR 32, y XOR 32).
TEST(GsMemory, DepthFormatsReadAsColour) {
  gsReset();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) gsWritePixel(GS_PSMZ24, 32, 1, x, y, uint32_t(x * 1000 + y));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(gsReadPixel(GS_PSMCT32, 32, 1, x ^ 32, y ^ 16) & 0xFFFFFF, uint32_t(x * 1000 + y));
  gsReset();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) gsWritePixel(GS_PSMZ16, 32, 1, x, y, uint32_t(x * 64 + y));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(gsReadPixel(GS_PSMCT16, 32, 1, x ^ 32, y ^ 32), uint32_t(x * 64 + y));
}

// Addresses wrap at 4 MB: a buffer near the top of memory spills into the start.
TEST(GsMemory, AddressesWrapAtFourMegabytes) {
  gsReset();
  gsWritePixel(GS_PSMCT32, 16383, 1, 8, 0, 0x12345678);  // block 16383 + 1
  uint32_t first;
  std::memcpy(&first, gsLocalMemory(), 4);
  EXPECT_EQ(first, 0x12345678u);
}

// A local-to-local copy moves pixels between formats of the same size.
TEST(GsMemory, LocalToLocalCopy) {
  gsReset();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) gsWritePixel(GS_PSMCT32, 0, 1, x, y, uint32_t(y * 100 + x));
  setRegs({{GS_BITBLTBUF, 0 | (1ull << 16) | (uint64_t(96) << 32) | (2ull << 48)},
           {GS_TRXPOS, 2 | (3ull << 16) | (70ull << 32) | (5ull << 48)},
           {GS_TRXREG, 10 | (7ull << 32)},
           {GS_TRXDIR, 2}});
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x)
      ASSERT_EQ(gsReadPixel(GS_PSMCT32, 96, 2, 70 + x, 5 + y), uint32_t((y + 3) * 100 + x + 2));
}

// An overlapping copy moves the rectangle intact only when DIR reads each
// pixel before it is overwritten. The orders: 0 upper-left to lower-right,
// 1 lower-left to upper-right, 2 upper-right to lower-left, 3 lower-right to
// upper-left; a copy one row down needs the rows from the bottom (1, 3), one
// column right the columns from the right (2, 3).
TEST(GsMemory, OverlappingLocalCopiesInEachDirection) {
  const struct { int dx, dy; const char* intact; } cases[] = {
      {0, -1, "1010"}, {0, 1, "0101"}, {-1, 0, "1100"}, {1, 0, "0011"}};
  const int x0 = 8, y0 = 8, w = 6, h = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift " << c.dx << "," << c.dy);
    for (int order = 0; order < 4; ++order) {
      gsReset();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) gsWritePixel(GS_PSMCT32, 0, 1, x0 + x, y0 + y, uint32_t(y * 16 + x + 1));
      setRegs({{GS_BITBLTBUF, (1ull << 16) | (1ull << 48)},
               {GS_TRXPOS, uint64_t(x0) | (uint64_t(y0) << 16) | (uint64_t(x0 + c.dx) << 32) |
                               (uint64_t(y0 + c.dy) << 48) | (uint64_t(order) << 59)},
               {GS_TRXREG, uint64_t(w) | (uint64_t(h) << 32)},
               {GS_TRXDIR, 2}});
      bool intact = true;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          intact = intact && gsReadPixel(GS_PSMCT32, 0, 1, x0 + c.dx + x, y0 + c.dy + y) ==
                                 uint32_t(y * 16 + x + 1);
      EXPECT_EQ(intact, c.intact[order] == '1') << "order " << order;
    }
  }
}
