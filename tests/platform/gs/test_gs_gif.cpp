// GIF tags and paths, register side effects, CLUT loading, primitive coverage.
#include <gtest/gtest.h>
#include <unistd.h>

#include "gs_test_util.h"

using namespace gstest;

namespace {

float regQ(uint64_t rgbaq) {
  const uint32_t b = uint32_t(rgbaq >> 32);
  float q;
  std::memcpy(&q, &b, 4);
  return q;
}

int countPixels(int size, uint32_t colour) {
  int n = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) n += framePixel(x, y, size) == colour;
  return n;
}

}  // namespace

// PACKED RGBAQ takes the Q that the last PACKED ST carried; A+D RGBAQ its own.
TEST(GsGif, PackedRgbaqTakesTheLatchedQ) {
  gsReset();
  Gif g;
  g.tag(1, true, 0, 2, 0x12);  // ST, RGBAQ
  g.qw(st(0.25f, 0.75f), 0x3F000000);  // Q = 0.5
  g.qw(10 | (20ull << 32), 30 | (40ull << 32));
  g.send();
  EXPECT_EQ(gsReadRegister(GS_RGBAQ) & 0xFFFFFFFF, 0x281E140Au);
  EXPECT_EQ(regQ(gsReadRegister(GS_RGBAQ)), 0.5f);
  EXPECT_EQ(gsReadRegister(GS_ST), st(0.25f, 0.75f));
  setRegs({{GS_RGBAQ, rgbaq(1, 2, 3, 4, 2.0f)}});
  EXPECT_EQ(regQ(gsReadRegister(GS_RGBAQ)), 2.0f);
}

// REGLIST: registers in 64-bit entries; with an odd count the last half
// quadword is padding. A+D and NOP descriptors write nothing.
TEST(GsGif, ReglistEntriesAndPadding) {
  gsReset();
  Gif g;
  g.tag(1, true, 1, 3, 0x0E3 | (0ull << 12));  // UV, A+D(skipped), then PRIM
  g.qw(uv(3, 4), 0x1234);
  g.qw(0x5, 0xFFFFFFFFFFFFFFFFull);  // PRIM = 5; the padding must not be taken as anything
  g.tag(1, true, 2, 0, 0);  // an IMAGE tag follows to show the parser stayed in step
  g.qw(0, 0);
  g.send();
  EXPECT_EQ(gsReadRegister(GS_UV), uv(3, 4));
  EXPECT_EQ(gsReadRegister(GS_PRIM), 5u);
  EXPECT_EQ(gsReadRegister(0x0E), 0u);
}

// Each path keeps its own place in a packet: an image split over calls on
// path 2 is not disturbed by a whole packet on path 3 between the pieces.
TEST(GsGif, PathsKeepTheirOwnPacketState) {
  gsReset();
  setRegs({{GS_BITBLTBUF, (uint64_t(100) << 32) | (1ull << 48)}, {GS_TRXPOS, 0},
           {GS_TRXREG, 8 | (4ull << 32)}, {GS_TRXDIR, 0}}, 2);
  std::vector<uint64_t> image(2 + 16);
  image[0] = giftag(8, true, 2, 0);
  for (int i = 0; i < 16; ++i) image[size_t(2 + i)] = uint64_t(2 * i) | (uint64_t(2 * i + 1) << 32);
  gsGifWrite(2, image.data(), 4);  // tag and three quadwords
  setRegs({{GS_FOGCOL, 0x123456}}, 3);
  gsGifWrite(2, image.data() + 8, 5);
  EXPECT_EQ(gsReadRegister(GS_FOGCOL), 0x123456u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(gsReadPixel(GS_PSMCT32, 100, 1, i % 8, i / 8), uint32_t(i));
  // A tag of NLOOP 0 carries no data.
  Gif g;
  g.tag(0, false, 0, 1, 0xE);
  g.tag(1, true, 0, 1, 0xE);
  g.qw(7, GS_FOGCOL);
  g.send(1);
  EXPECT_EQ(gsReadRegister(GS_FOGCOL), 7u);
}

TEST(GsGif, AddressesAbove0x7FAreIgnored) {
  gsReset();
  setRegs({{0x80, 0xDEAD}, {0xC1, 0xBEEF}});
  for (int r = 0; r < 0x80; ++r) EXPECT_EQ(gsReadRegister(r), r == GS_PRMODECONT ? 1u : 0u) << r;
}

TEST(GsGif, PathOutsideOneToThreeIsFatal) {
  const uint64_t q[2] = {0, 0};
  EXPECT_EXIT({ dup2(2, 1); gsGifWrite(4, q, 1); }, testing::ExitedWithCode(1),
              "no GIF path 4");
  EXPECT_EXIT({ dup2(2, 1); gsGifWrite(0, q, 1); }, testing::ExitedWithCode(1),
              "no GIF path 0");
}

// FINISH and SIGNAL raise their CSR bits.
TEST(GsGif, FinishAndSignalSetCsr) {
  gsReset();
  gsPriv().CSR = 0;
  setRegs({{GS_FINISH, 0}});
  EXPECT_EQ(gsPriv().CSR & 3, 2u);
  setRegs({{GS_SIGNAL, 0}});
  EXPECT_EQ(gsPriv().CSR & 3, 3u);
}

// CLD 4 and 5 reload the palette only when CBP differs from the one kept;
// TEX2 changes the palette fields of TEX0 and loads as TEX0 would.
TEST(GsGif, ClutLoadControl) {
  standardSetup(64);
  std::vector<uint8_t> idx(16 * 16 / 2, 0);  // every texel index 0
  upload(0x1000, 2, GS_PSMT4, 0, 0, 16, 16, idx);
  auto palette = [](uint32_t cbp, uint8_t red) {
    std::vector<uint8_t> p(16 * 4, 0);
    p[0] = red;
    p[3] = 128;
    upload(cbp, 1, GS_PSMCT32, 0, 0, 8, 2, p);
  };
  auto draw = [](uint64_t t0) {
    setRegs({{GS_TEX0_1, t0}, {GS_PRIM, prim(6, false, true, false, false, true)},
             {GS_UV, uv(0, 0)}, {GS_XYZ2, xyz(0, 0)}, {GS_UV, uv(1, 1)}, {GS_XYZ2, xyz(1, 1)}});
    return framePixel(0, 0) & 0xFF;
  };
  palette(0x1200, 10);
  EXPECT_EQ(draw(tex0(0x1000, 2, GS_PSMT4, 4, 4, true, 1, 0x1200, 0, 0, 0, 4)), 10u);
  palette(0x1200, 20);  // same CBP: CLD 4 keeps the loaded palette
  EXPECT_EQ(draw(tex0(0x1000, 2, GS_PSMT4, 4, 4, true, 1, 0x1200, 0, 0, 0, 4)), 10u);
  palette(0x1240, 30);
  EXPECT_EQ(draw(tex0(0x1000, 2, GS_PSMT4, 4, 4, true, 1, 0x1240, 0, 0, 0, 4)), 30u);
  EXPECT_EQ(draw(tex0(0x1000, 2, GS_PSMT4, 4, 4, true, 1, 0x1200, 0, 0, 0, 5)), 20u);
  EXPECT_EQ(draw(tex0(0x1000, 2, GS_PSMT4, 4, 4, true, 1, 0x1200, 0, 0, 0, 0)), 20u);
  palette(0x1280, 40);
  setRegs({{GS_TEX2_1, tex0(0, 0, GS_PSMT4, 0, 0, false, 0, 0x1280, 0, 0, 0, 1)}});
  EXPECT_EQ((gsReadRegister(GS_TEX0_1) >> 37) & 0x3FFF, 0x1280u);
  setRegs({{GS_PRIM, prim(6, false, true, false, false, true)}, {GS_UV, uv(0, 0)},
           {GS_XYZ2, xyz(0, 0)}, {GS_UV, uv(1, 1)}, {GS_XYZ2, xyz(1, 1)}});
  EXPECT_EQ(framePixel(0, 0) & 0xFF, 40u);
}

// With the renderer's half-pixel offset (OFX = OFY = 8), a sprite from 10.0 to
// 110.0 covers pixels 10 to 109; triangles sharing an edge cover each pixel
// once; a line strip leaves its end point out; a point covers one pixel.
TEST(GsGif, CoverageRules) {
  standardSetup(128);
  setRegs({{GS_XYOFFSET_1, 8 | (8ull << 32)}});
  setRegs({{GS_PRIM, prim(6, false, false, false, false, false)}, {GS_RGBAQ, rgbaq(255, 0, 0, 128)},
           {GS_XYZ2, xyz(10, 20)}, {GS_XYZ2, xyz(110, 21)}});
  EXPECT_EQ(countPixels(128, 0x800000FFu), 100);
  EXPECT_EQ(framePixel(10, 20, 128), 0x800000FFu);
  EXPECT_EQ(framePixel(109, 20, 128), 0x800000FFu);
  // Additive blending shows any pixel drawn twice.
  standardSetup(128);
  setRegs({{GS_ALPHA_1, 0x8000000068ull}});
  setRegs({{GS_PRIM, prim(4, false, false, false, true, false)}, {GS_RGBAQ, rgbaq(0, 10, 0, 128)},
           {GS_XYZ2, xyz(3.3, 5.1)}, {GS_XYZ2, xyz(100.7, 9.9)}, {GS_XYZ2, xyz(7.5, 90.2)},
           {GS_XYZ2, xyz(120.1, 111.6)}, {GS_XYZ2, xyz(40.25, 127)}});
  int twice = 0, once = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const uint32_t g = (framePixel(x, y, 128) >> 8) & 0xFF;
      twice += g == 20;
      once += g == 10;
    }
  EXPECT_EQ(twice, 0);
  EXPECT_GT(once, 3000);
  standardSetup(64);
  setRegs({{GS_PRIM, prim(2, false, false, false, false, false)}, {GS_RGBAQ, rgbaq(0, 0, 255, 128)},
           {GS_XYZ2, xyz(2, 2)}, {GS_XYZ2, xyz(12, 2)}, {GS_XYZ2, xyz(12, 7)}});
  EXPECT_EQ(countPixels(64, 0x80FF0000u), 15);
  EXPECT_EQ(framePixel(12, 2), 0x80FF0000u);
  EXPECT_NE(framePixel(12, 7), 0x80FF0000u);
  setRegs({{GS_PRIM, prim(0, false, false, false, false, false)}, {GS_XYZ2, xyz(40, 40)}});
  EXPECT_EQ(framePixel(40, 40), 0x80FF0000u);
  EXPECT_EQ(countPixels(64, 0x80FF0000u), 16);
}

// With PRMODECONT AC = 0 the attributes come from PRMODE; the type from PRIM.
TEST(GsGif, PrmodeReplacesPrimAttributes) {
  standardSetup(64, 0xFF000000u);
  setRegs({{GS_ALPHA_1, 0x8000000068ull}, {GS_PRMODECONT, 0}, {GS_PRMODE, 1 << 6}});
  setRegs({{GS_PRIM, prim(6, false, false, false, false, false)}, {GS_RGBAQ, rgbaq(0, 50, 0, 128)},
           {GS_XYZ2, xyz(0, 0)}, {GS_XYZ2, xyz(4, 4)}});
  setRegs({{GS_PRIM, prim(6, false, false, false, false, false)}, {GS_XYZ2, xyz(0, 0)},
           {GS_XYZ2, xyz(4, 4)}});
  EXPECT_EQ((framePixel(1, 1) >> 8) & 0xFF, 100u);  // blended twice although PRIM says no
}

// The renderer's blue-to-alpha copy: each page of a 32-bit surface read as an
// 8-bit texture through a palette whose entry i has alpha 255 - i, with
// region repeat picking the blue bytes. Every pixel's alpha becomes 255 - blue.
TEST(GsGif, CopyBlueToAlphaThroughTheT8View) {
  gsReset();
  const int width = 128, height = 64;
  uint32_t seed = 99;
  std::vector<uint32_t> before(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      before[size_t(y * width + x)] = seed;
      gsWritePixel(GS_PSMCT32, 0, 2, x, y, seed);
    }
  std::vector<uint8_t> pal(256 * 4, 0);
  for (int i = 0; i < 256; ++i) {
    const int pos = (i & 0xE7) | ((i & 8) << 1) | ((i & 16) >> 1);
    pal[size_t(pos) * 4 + 3] = uint8_t(255 - i);
  }
  const uint32_t cbp = 0x2000;
  upload(cbp, 1, GS_PSMCT32, 0, 0, 16, 16, pal);
  setRegs({{GS_RGBAQ, 0x3F80000080808080ull}, {GS_CLAMP_1, 0x20F73}, {GS_FBA_1, 0}, {GS_PABE, 0},
           {GS_TEST_1, 0x30003}, {GS_TEX1_1, 1}, {GS_ALPHA_1, 0x8000000088ull}, {GS_DTHE, 0},
           {GS_ZBUF_1, 0x100000000ull}, {GS_TEXA, 0}, {GS_XYOFFSET_1, 0},
           {GS_SCISSOR_1, scissor(0, width - 1, 0, height - 1)}, {GS_PRIM, 0x156}});
  // The prebuilt sprite list: 96 sprites, UV and XYZ2 twice each, REGLIST.
  Gif list;
  list.tag(96, true, 1, 4, 0x5353);
  for (int k = 0; k < 16; ++k) {
    const int n = (k & 1) ? 8 : 4, w = (k & 1) ? 8 : 16;
    for (int j = 0; j < n; ++j) {
      const int u0 = (k & 1) ? 16 * j + 4 : 32 * j + 8, u1 = u0 + w;
      list.q.push_back(uint64_t(u0 * 16 + 8) | (uint64_t(4 * k * 16 + 8) << 16));
      list.q.push_back(uint64_t(j * w * 16) | (uint64_t(2 * k * 16) << 16));
      list.q.push_back(uint64_t(u1 * 16 + 8) | (uint64_t((4 * k + 2) * 16 + 8) << 16));
      list.q.push_back(uint64_t((j + 1) * w * 16) | (uint64_t((2 * k + 2) * 16) << 16));
    }
  }
  ASSERT_EQ(list.q.size() / 2, 193u);
  for (uint32_t p = 0; p < 4; ++p) {
    setRegs({{GS_FRAME_1, frame(p, width / 64, 0, 0x00FFFFFF)},
             {GS_TEX0_1, tex0(32 * p, 2, GS_PSMT8, 10, 10, true, 1, cbp, 0, 0, 0, p == 0 ? 1 : 0)}});
    gsGifWrite(2, list.q.data(), 193);
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t was = before[size_t(y * width + x)];
      const uint32_t now = gsReadPixel(GS_PSMCT32, 0, 2, x, y);
      ASSERT_EQ(now & 0xFFFFFF, was & 0xFFFFFF) << x << "," << y;
      ASSERT_EQ(now >> 24, 255 - ((was >> 16) & 0xFF)) << x << "," << y;
    }
}

// 8- and 4-bit textures kept in the top bits of 24-bit pixels are sampled
// through their palettes while the 24-bit picture stays as it was.
TEST(GsGif, HighBitTexturesInside24BitPixels) {
  standardSetup(64);
  std::vector<uint8_t> rgb(16 * 16 * 3, 0x5A), idx8(16 * 16), idx4(16 * 16 / 2);
  for (int i = 0; i < 256; ++i) idx8[size_t(i)] = uint8_t(255 - i);
  for (int i = 0; i < 128; ++i) idx4[size_t(i)] = uint8_t((i & 15) | ((15 - (i & 15)) << 4));
  upload(0x2000, 1, GS_PSMCT24, 0, 0, 16, 16, rgb);
  upload(0x2000, 1, GS_PSMT8H, 0, 0, 16, 16, idx8);
  upload(0x2040, 1, GS_PSMCT24, 0, 0, 16, 16, rgb);
  upload(0x2040, 1, GS_PSMT4HH, 0, 0, 16, 16, idx4);
  std::vector<uint8_t> pal(256 * 4);
  for (int i = 0; i < 256; ++i) {
    const int pos = (i & 0xE7) | ((i & 8) << 1) | ((i & 16) >> 1);
    pal[size_t(pos) * 4] = uint8_t(i);
    pal[size_t(pos) * 4 + 1] = uint8_t(i ^ 0x33);
    pal[size_t(pos) * 4 + 3] = 0x80;
  }
  upload(0x2100, 1, GS_PSMCT32, 0, 0, 16, 16, pal);
  setRegs({{GS_TEX1_1, 0}, {GS_CLAMP_1, 0},
           {GS_TEX0_1, tex0(0x2000, 1, GS_PSMT8H, 4, 4, true, 1, 0x2100, 0, 0, 0, 1)},
           {GS_PRIM, prim(6, false, true, false, false, true)}, {GS_UV, uv(0, 0)},
           {GS_XYZ2, xyz(0, 0)}, {GS_UV, uv(16, 16)}, {GS_XYZ2, xyz(16, 16)},
           {GS_TEX0_1, tex0(0x2040, 1, GS_PSMT4HH, 4, 4, true, 1, 0x2100, 0, 0, 3, 1)},
           {GS_UV, uv(0, 0)}, {GS_XYZ2, xyz(20, 0)}, {GS_UV, uv(16, 16)}, {GS_XYZ2, xyz(36, 16)}});
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint32_t i8 = uint32_t(255 - (y * 16 + x));
      EXPECT_EQ(framePixel(x, y), 0x80000000u | (i8 ^ 0x33) << 8 | i8);
      // T4HH: 16 entries (the palette's first 8 x 2 pixels) loaded at CSA 3.
      const int n = y * 16 + x;
      const uint32_t nib = uint32_t((n & 1) ? (idx4[size_t(n) / 2] >> 4) : (idx4[size_t(n) / 2] & 15));
      EXPECT_EQ(framePixel(20 + x, y) & 0xFF, nib) << x << "," << y;
      EXPECT_EQ(gsReadPixel(GS_PSMCT24, 0x2000, 1, x, y), 0x5A5A5Au);
    }
}

// Texture functions on one texel (R 200, G 100, B 40, A 0x60) and vertex
// colour (R 64, G 128, B 255, A 0x50): modulate, decal, highlight, highlight 2,
// with and without the texture's alpha (TCC).
TEST(GsGif, TextureFunctions) {
  struct Case {
    int tfx;
    bool tcc;
    uint32_t want;
  };
  const Case cases[] = {
      {0, true, 0x3C4F6464u},   // (Cf x Ct) >> 7 per channel; A (Af x At) >> 7
      {0, false, 0x504F6464u},  // alpha from the vertex
      {1, true, 0x602864C8u},   // the texel as it is
      {2, true, 0xB09FB4B4u},   // (Cf x Ct) >> 7 + Af; A At + Af
      {3, true, 0x609FB4B4u},   // (Cf x Ct) >> 7 + Af; A At
      {3, false, 0x509FB4B4u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tfx " << c.tfx << " tcc " << c.tcc);
    standardSetup(64);
    upload(0x1000, 1, GS_PSMCT32, 0, 0, 1, 1, {200, 100, 40, 0x60});
    setRegs({{GS_TEX1_1, 0}, {GS_CLAMP_1, 1 | (1 << 2)},
             {GS_TEX0_1, tex0(0x1000, 1, GS_PSMCT32, 0, 0, c.tcc, c.tfx)},
             {GS_PRIM, prim(6, false, true, false, false, true)}, {GS_RGBAQ, rgbaq(64, 128, 255, 0x50)},
             {GS_UV, uv(0, 0)}, {GS_XYZ2, xyz(0, 0)}, {GS_UV, uv(1, 1)}, {GS_XYZ2, xyz(2, 2)}});
    EXPECT_EQ(framePixel(1, 1), c.want);
  }
}

// Destination alpha test, per-pixel blend enable (PABE) and FBA.
TEST(GsGif, DestinationAlphaPabeAndFba) {
  standardSetup(64, 0x00000000u);
  for (int x = 0; x < 8; ++x) gsWritePixel(GS_PSMCT32, 0, 1, x, 0, (x & 1) ? 0x80102030u : 0x00102030u);
  // DATE with DATM 0 draws only where the frame's alpha bit 7 is clear.
  setRegs({{GS_TEST_1, test(false, 1, 0, 0, true, false, true, 1)}});
  setRegs({{GS_PRIM, prim(6, false, false, false, false, false)}, {GS_RGBAQ, rgbaq(255, 255, 255, 0x40)},
           {GS_XYZ2, xyz(0, 0)}, {GS_XYZ2, xyz(8, 1)}});
  for (int x = 0; x < 8; ++x)
    EXPECT_EQ(framePixel(x, 0), (x & 1) ? 0x80102030u : 0x40FFFFFFu) << x;
  // PABE: alpha blending only for source alpha with bit 7 set; FBA sets bit 7 of what is written.
  setRegs({{GS_TEST_1, test(false, 1, 0, 0, false, false, true, 1)}, {GS_ALPHA_1, 0x44},
           {GS_PABE, 1}, {GS_FBA_1, 1}});
  gsWritePixel(GS_PSMCT32, 0, 1, 0, 2, 0x00000000u);
  gsWritePixel(GS_PSMCT32, 0, 1, 1, 2, 0x00000000u);
  setRegs({{GS_PRIM, prim(0, false, false, false, true, false)}, {GS_RGBAQ, rgbaq(200, 100, 50, 0x40)},
           {GS_XYZ2, xyz(0, 2)}, {GS_RGBAQ, rgbaq(200, 100, 50, 0xC0)}, {GS_XYZ2, xyz(1, 2)}});
  EXPECT_EQ(framePixel(0, 2), 0xC03264C8u);  // not blended; A 0x40 | 0x80
  EXPECT_EQ(framePixel(1, 2), 0xC04B96FFu);  // blended by As 0xC0 (x 1.5, red clamped)
}
