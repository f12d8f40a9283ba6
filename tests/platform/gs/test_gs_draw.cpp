// Drawing through GIF packets, compared with golden pictures (tests/platform/gs/golden).
// Register values of the blend, test and clamp cases are those the renderer writes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "gs_test_util.h"
#include "platform/gs/gs_local.h"
#include "platform/gs/gs_raster.h"
#include "platform/gs/gs_state.h"

using namespace gstest;

namespace {

const uint64_t kOpaque = 0x80000000A8ull;     // Cs * FIX(0x80) >> 7
const uint64_t kAlpha = 0x44ull;              // (Cs - Cd) * As >> 7 + Cd
const uint64_t kAdditive = 0x8000000068ull;   // Cs * FIX + Cd
const uint64_t kAddBySrcAlpha = 0x8000000048ull;  // Cs * As + Cd

// Vertex colour, then position, through A+D (the REGLIST/PACKED paths are tested apart).
void vtx(int r, int g, int b, int a, double x, double y, uint32_t z = 0, bool kick = true) {
  setRegs({{GS_RGBAQ, rgbaq(r, g, b, a)}, {kick ? GS_XYZ2 : GS_XYZ3, xyz(x, y, z)}});
}

void sprite(double x0, double y0, double x1, double y1, int r, int g, int b, int a, bool abe) {
  setRegs({{GS_PRIM, prim(6, false, false, false, abe, false)}});
  vtx(r, g, b, a, x0, y0);
  vtx(r, g, b, a, x1, y1);
}

// A 16 x 16 checker of two colours in a 32-bit texture at block 0x1000.
void checkerTexture() {
  std::vector<uint8_t> t(16 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool on = ((x >> 2) ^ (y >> 2)) & 1;
      uint8_t* p = &t[size_t(y * 16 + x) * 4];
      p[0] = on ? 255 : 30;
      p[1] = on ? 200 : 60;
      p[2] = on ? 40 : 220;
      p[3] = uint8_t(x * 16 + 8);
    }
  upload(0x1000, 1, GS_PSMCT32, 0, 0, 16, 16, t);
}

void backgroundStripes(int size) {
  for (int i = 0; i < size; i += 8) sprite(i, 0, i + 4, size, 0, 0, 128, 128, false);
}

}  // namespace

TEST(GsDraw, FlatAndGouraudTriangles) {
  standardSetup(64);
  setRegs({{GS_PRIM, prim(3, false, false, false, false, false)}});
  vtx(255, 0, 0, 128, 2, 2);
  vtx(0, 255, 0, 128, 30, 4);
  vtx(40, 80, 255, 128, 6, 30);  // flat: the last vertex's colour
  setRegs({{GS_PRIM, prim(3, true, false, false, false, false)}});
  vtx(255, 0, 0, 128, 60, 10.5);
  vtx(0, 255, 0, 128, 20.25, 62);
  vtx(0, 0, 255, 128, 62, 62);
  showFrame(64);
  expectGolden("triangles");
}

// Strips and fans from PACKED XYZF2 with the "no drawing kick" bit: the strip
// skips the triangle closed by the ADC vertex, as VU1 output drops clipped ones.
TEST(GsDraw, StripsAndFansWithAdc) {
  standardSetup(64);
  Gif g;
  const int n = 8;
  g.tag(n, true, 0, 2, 0x41, true, uint32_t(prim(4, true, false, false, false, false)));
  for (int i = 0; i < n; ++i) {
    const int x = 4 + (i / 2) * 18, y = (i & 1) ? 28 : 4;
    g.qw(uint64_t(i * 30) | (uint64_t(255 - i * 30) << 32), uint64_t(128) | (128ull << 32));
    const bool adc = i == 4;
    g.qw(uint64_t(x * 16) | (uint64_t(y * 16) << 32), uint64_t(0) | (uint64_t(adc) << 47));
  }
  g.send();
  g.tag(6, true, 0, 2, 0x41, true, uint32_t(prim(5, true, false, false, false, false)));
  const int fx[6] = {32, 4, 20, 44, 60, 56}, fy[6] = {48, 40, 62, 62, 44, 34};
  for (int i = 0; i < 6; ++i) {
    g.qw(uint64_t(200) | (uint64_t(i * 40) << 32), uint64_t(i * 50) | (128ull << 32));
    g.qw(uint64_t(fx[i] * 16) | (uint64_t(fy[i] * 16) << 32), uint64_t(0));
  }
  g.send();
  showFrame(64);
  expectGolden("strip_fan_adc");
}

// Sprites as the renderer's rectangle packet sends them: PRE tag, PACKED ST,
// RGBAQ, XYZ2, bottom-right corner first with the ADC bit, then top-left.
TEST(GsDraw, SpritesFromRectanglePackets) {
  standardSetup(64);
  Gif g;
  const struct { int x0, y0, x1, y1; uint32_t r, gg, b; } rects[] = {
      {2, 2, 30, 20, 128, 20, 20}, {34, 2, 62, 40, 20, 128, 40}, {6, 26, 28, 60, 30, 60, 128},
      {40, 46, 41, 47, 128, 128, 128}, {52, 50, 70, 80, 128, 128, 0}};
  for (const auto& r : rects) {
    g.tag(2, true, 0, 3, 0x512, true, uint32_t(prim(6, false, false, false, true, false)));
    g.qw(st(1, 1), 0x3F800000);
    g.qw(r.r | (uint64_t(r.gg) << 32), r.b | (128ull << 32));
    g.qw(uint64_t(r.x1 * 16) | (uint64_t(r.y1 * 16) << 32), uint64_t(1) << 47);
    g.qw(st(0, 0), 0x3F800000);
    g.qw(r.r | (uint64_t(r.gg) << 32), r.b | (128ull << 32));
    g.qw(uint64_t(r.x0 * 16) | (uint64_t(r.y0 * 16) << 32), 0);
  }
  g.send(2);
  showFrame(64);
  expectGolden("sprites");
}

// Drawing turned off draws no pixel but keeps the registers and uploads; a
// reset leaves it off; turned on again, the same sprite draws.
TEST(GsDraw, DrawingOffLeavesPixelsButKeepsRegistersAndUploads) {
  standardSetup(64, 0xFF102030u);
  gsSetDrawing(false);
  struct DrawingOn {
    ~DrawingOn() { gsSetDrawing(true); }
  } restore;
  sprite(4, 4, 20, 20, 200, 0, 0, 128, false);
  EXPECT_EQ(framePixel(10, 10), 0xFF102030u);
  EXPECT_EQ(gsReadRegister(GS_PRIM), prim(6, false, false, false, false, false));
  const std::vector<uint8_t> block(8 * 8 * 4, 0x5A);
  upload(0x1000, 1, GS_PSMCT32, 0, 0, 8, 8, block);
  EXPECT_EQ(download(0x1000, 1, GS_PSMCT32, 0, 0, 8, 8), block);
  standardSetup(64, 0xFF102030u);
  sprite(4, 4, 20, 20, 200, 0, 0, 128, false);
  EXPECT_EQ(framePixel(10, 10), 0xFF102030u) << "still off after a reset";
  gsSetDrawing(true);
  standardSetup(64, 0xFF102030u);
  sprite(4, 4, 20, 20, 200, 0, 0, 128, false);
  EXPECT_EQ(framePixel(10, 10), 0x800000C8u);
  EXPECT_EQ(framePixel(30, 30), 0xFF102030u);
}

// Indexed textures with each palette format: T8 with a CT32 and a CT16
// palette (CSM1, 256 entries), T4 with CT32 and CT16 palettes at CSA offsets.
TEST(GsDraw, TexturedWithEachClutFormat) {
  standardSetup(64);
  std::vector<uint8_t> t8(16 * 16), t4(16 * 16 / 2);
  for (int i = 0; i < 256; ++i) t8[size_t(i)] = uint8_t(i);
  for (int i = 0; i < 128; ++i) t4[size_t(i)] = uint8_t(((i * 2) & 15) | (((i * 2 + 1) & 15) << 4));
  upload(0x1000, 2, GS_PSMT8, 0, 0, 16, 16, t8);
  upload(0x1100, 2, GS_PSMT4, 0, 0, 16, 16, t4);
  // 256-entry palettes: entry i is a gradient, laid out as 16 x 16 pixels with
  // index bits 3 and 4 exchanged, as the console stores CSM1 palettes.
  std::vector<uint8_t> p32(256 * 4), p16(256 * 2);
  for (int i = 0; i < 256; ++i) {
    const int pos = (i & 0xE7) | ((i & 8) << 1) | ((i & 16) >> 1);
    p32[size_t(pos) * 4 + 0] = uint8_t(i);
    p32[size_t(pos) * 4 + 1] = uint8_t(255 - i);
    p32[size_t(pos) * 4 + 2] = uint8_t((i & 15) * 16);
    p32[size_t(pos) * 4 + 3] = 128;
    const uint16_t c = uint16_t((i >> 3) | (((i & 15) * 2) << 5) | ((31 - (i >> 3)) << 10) | 0x8000);
    p16[size_t(pos) * 2] = uint8_t(c);
    p16[size_t(pos) * 2 + 1] = uint8_t(c >> 8);
  }
  upload(0x1200, 1, GS_PSMCT32, 0, 0, 16, 16, p32);
  upload(0x1210, 1, GS_PSMCT16, 0, 0, 16, 16, p16);
  // 16-entry palettes at CSA 2 (CT32) and CSA 5 (CT16): 8 x 2 pixels each.
  std::vector<uint8_t> q32(16 * 4), q16(16 * 2);
  for (int i = 0; i < 16; ++i) {
    q32[size_t(i) * 4] = uint8_t(i * 16);
    q32[size_t(i) * 4 + 1] = 64;
    q32[size_t(i) * 4 + 2] = uint8_t(255 - i * 16);
    q32[size_t(i) * 4 + 3] = 128;
    const uint16_t c = uint16_t(31 | ((i * 2) << 5) | ((i * 2) << 10));
    q16[size_t(i) * 2] = uint8_t(c);
    q16[size_t(i) * 2 + 1] = uint8_t(c >> 8);
  }
  upload(0x1220, 1, GS_PSMCT32, 0, 0, 8, 2, q32);
  upload(0x1224, 1, GS_PSMCT16, 0, 0, 8, 2, q16);
  setRegs({{GS_TEXA, 0x80ull << 32}, {GS_TEX1_1, 0}, {GS_CLAMP_1, 0}});
  struct Quad { uint64_t tex0; int x, y; } quads[] = {
      {tex0(0x1000, 2, GS_PSMT8, 4, 4, true, 1, 0x1200, 0, 0, 0, 1), 0, 0},
      {tex0(0x1000, 2, GS_PSMT8, 4, 4, true, 1, 0x1210, 2, 0, 0, 1), 32, 0},
      {tex0(0x1100, 2, GS_PSMT4, 4, 4, true, 1, 0x1220, 0, 0, 2, 1), 0, 32},
      {tex0(0x1100, 2, GS_PSMT4, 4, 4, true, 1, 0x1224, 2, 0, 5, 1), 32, 32}};
  for (const Quad& q : quads) {
    // The palette is loaded when TEX0 arrives (CLD 1); CSA selects the entries.
    setRegs({{GS_TEX0_1, q.tex0}, {GS_PRIM, prim(6, false, true, false, false, true)},
             {GS_RGBAQ, rgbaq(128, 128, 128, 128)}, {GS_UV, uv(0, 0)}, {GS_XYZ2, xyz(q.x, q.y)},
             {GS_UV, uv(16, 16)}, {GS_XYZ2, xyz(q.x + 32, q.y + 32)}});
  }
  showFrame(64);
  expectGolden("clut_formats");
}

// The pixel blends of the renderer over blue stripes: opaque, alpha, additive,
// additive by source alpha; each a sprite of half alpha.
TEST(GsDraw, BlendModes) {
  standardSetup(64, 0xFF202020u);
  backgroundStripes(64);
  const uint64_t modes[4] = {kOpaque, kAlpha, kAdditive, kAddBySrcAlpha};
  for (int i = 0; i < 4; ++i) {
    setRegs({{GS_ALPHA_1, modes[i]}});
    sprite(2, 2 + i * 15, 62, 14 + i * 15, 200, 90, 20, 64, true);
  }
  showFrame(64);
  expectGolden("blend_modes");
}

// Depth GEQUAL (larger is nearer) between crossing triangles, then alpha tests
// on a textured sprite whose texel alpha rises left to right: GEQUAL 0x40 keeps
// the right half; GREATER with AFAIL FB_ONLY writes the frame but not depth.
TEST(GsDraw, AlphaAndDepthTests) {
  standardSetup(64);
  setRegs({{GS_TEST_1, test(false, 1, 0, 0, false, false, true, 2)}});
  setRegs({{GS_PRIM, prim(3, true, false, false, false, false)}});
  vtx(200, 0, 0, 128, 2, 2, 1000);
  vtx(200, 0, 0, 128, 62, 2, 1000);
  vtx(200, 0, 0, 128, 2, 30, 1000);
  vtx(0, 200, 0, 128, 2, 2, 200);     // far at this corner ...
  vtx(0, 200, 0, 128, 62, 2, 2000);   // ... near at that one
  vtx(0, 200, 0, 128, 62, 30, 2000);
  checkerTexture();
  setRegs({{GS_TEX0_1, tex0(0x1000, 1, GS_PSMCT32, 4, 4, true, 1)}, {GS_TEX1_1, 0},
           {GS_CLAMP_1, 0}});
  setRegs({{GS_TEST_1, test(true, 5, 0x40, 0, false, false, true, 2)}});
  setRegs({{GS_PRIM, prim(6, false, true, false, false, true)}, {GS_UV, uv(0, 0)},
           {GS_XYZ2, xyz(2, 34, 500)}, {GS_UV, uv(16, 16)}, {GS_XYZ2, xyz(30, 62, 500)}});
  setRegs({{GS_TEST_1, test(true, 6, 0x80, 1, false, false, true, 2)}});
  setRegs({{GS_PRIM, prim(6, false, true, false, false, true)}, {GS_UV, uv(0, 0)},
           {GS_XYZ2, xyz(34, 34, 3000)}, {GS_UV, uv(16, 16)}, {GS_XYZ2, xyz(62, 62, 3000)}});
  // Depth was kept where FB_ONLY failed: a far sprite still shows through there.
  setRegs({{GS_TEST_1, test(false, 1, 0, 0, false, false, true, 2)}});
  sprite(34, 56, 62, 60, 255, 255, 255, 128, false);
  showFrame(64);
  expectGolden("alpha_depth_tests");
  EXPECT_EQ(gsReadPixel(GS_PSMZ32, 256 * 32, 1, 40, 58), 0u);      // FB_ONLY: no depth
  EXPECT_EQ(gsReadPixel(GS_PSMZ32, 256 * 32, 1, 60, 58), 3000u);   // passed: depth written
}

// Scissor, frame write mask (FBMSK keeps green) and scan mask (odd lines skipped).
TEST(GsDraw, ScissorWriteMaskAndScanMask) {
  standardSetup(64, 0xFF00A000u);
  // Coordinates are unsigned: an offset of 1024 pixels lets the triangle
  // reach past the top-left corner, as the renderer's offset does.
  setRegs({{GS_SCISSOR_1, scissor(8, 55, 4, 27)}, {GS_XYOFFSET_1, 16384 | (16384ull << 32)}});
  setRegs({{GS_PRIM, prim(3, true, false, false, false, false)}});
  vtx(255, 0, 0, 128, 1024 - 20, 1024 - 10);
  vtx(0, 0, 255, 128, 1024 + 90, 1024);
  vtx(255, 0, 255, 128, 1024 + 30, 1024 + 40);
  setRegs({{GS_SCISSOR_1, scissor(0, 63, 0, 63)}, {GS_XYOFFSET_1, 0},
           {GS_FRAME_1, frame(0, 1, GS_PSMCT32, 0x0000FF00u)}});
  sprite(4, 32, 30, 60, 255, 40, 255, 128, false);
  setRegs({{GS_FRAME_1, frame(0, 1, GS_PSMCT32)}, {GS_SCANMSK, 3}});
  sprite(34, 32, 60, 60, 255, 255, 255, 128, false);
  setRegs({{GS_SCANMSK, 0}});
  showFrame(64);
  expectGolden("scissor_fbmsk_scanmsk");
}

// Region repeat with the values of the interleaved-field downsample
// (CLAMP 0x3FE00000C: even rows only; 0x7FE00000C: odd rows only), and region
// clamp; point sampling of a texture with one colour per row.
TEST(GsDraw, RegionRepeatAndClamp) {
  standardSetup(64);
  std::vector<uint8_t> t(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &t[size_t(y * 64 + x) * 4];
      p[0] = uint8_t(y * 4);
      p[1] = (y & 1) ? 255 : 0;
      p[2] = uint8_t(x * 4);
      p[3] = 128;
    }
  upload(0x1000, 1, GS_PSMCT32, 0, 0, 64, 64, t);
  setRegs({{GS_TEX0_1, tex0(0x1000, 1, GS_PSMCT32, 6, 6, true, 1)}, {GS_TEX1_1, 0}});
  const uint64_t clamps[3] = {0x3FE00000Cull, 0x7FE00000Cull,
                              2 | (8ull << 4) | (40ull << 14) | (2ull << 2) | (10ull << 24) | (20ull << 34)};
  for (int i = 0; i < 3; ++i) {
    setRegs({{GS_CLAMP_1, clamps[i]}, {GS_PRIM, prim(6, false, true, false, false, true)},
             {GS_UV, uv(0, 0)}, {GS_XYZ2, xyz(i * 21, 0)}, {GS_UV, uv(64, 64)},
             {GS_XYZ2, xyz(i * 21 + 20, 64)}});
  }
  showFrame(64);
  expectGolden("region_repeat");
  // Region repeat of v keeps the row's parity whatever row is asked for.
  for (int y = 0; y < 64; ++y) {
    EXPECT_EQ((framePixel(5, y) >> 8) & 0xFF, 0u) << y;
    EXPECT_EQ((framePixel(26, y) >> 8) & 0xFF, 255u) << y;
  }
}

// Bilinear, perspective-correct ST/Q, modulated by Gouraud colour and alpha blended.
TEST(GsDraw, BilinearPerspectiveModulated) {
  standardSetup(64, 0xFF402000u);
  checkerTexture();
  setRegs({{GS_TEX0_1, tex0(0x1000, 1, GS_PSMCT32, 4, 4, true, 0)},
           {GS_TEX1_1, (1ull << 5) | (1ull << 6)}, {GS_CLAMP_1, 0}, {GS_ALPHA_1, kAlpha}});
  setRegs({{GS_PRIM, prim(4, true, true, false, true, false)}});
  struct V { double x, y; float s, t, q; int r, g, b; } vs[4] = {
      {4, 60, 0.0f, 2.0f, 1.0f, 128, 128, 128}, {60, 60, 2.0f, 2.0f, 1.0f, 128, 128, 128},
      {22, 8, 0.0f, 0.0f * 0.25f, 0.25f, 255, 128, 64}, {42, 8, 2.0f * 0.25f, 0.0f, 0.25f, 64, 128, 255}};
  for (const V& v : vs) {
    setRegs({{GS_ST, st(v.s, v.t)}, {GS_RGBAQ, rgbaq(v.r, v.g, v.b, 128, v.q)},
             {GS_XYZ2, xyz(v.x, v.y)}});
  }
  showFrame(64);
  expectGolden("bilinear_perspective");
}

// Fog towards FOGCOL by the per-vertex coefficient (255 = no fog).
TEST(GsDraw, FogAndDither16Bit) {
  standardSetup(64);
  setRegs({{GS_FOGCOL, 0x00C0C0C0}});
  Gif g;
  g.tag(4, true, 0, 2, 0x41, true, uint32_t(prim(4, true, false, true, false, false)));
  const int xs[4] = {2, 2, 62, 62}, ys[4] = {2, 30, 2, 30}, fs[4] = {255, 255, 0, 0};
  for (int i = 0; i < 4; ++i) {
    g.qw(200 | (40ull << 32), 40 | (128ull << 32));
    g.qw(uint64_t(xs[i] * 16) | (uint64_t(ys[i] * 16) << 32), uint64_t(fs[i]) << 36);
  }
  g.send();
  // A 16-bit frame in the lower half, drawn with the renderer's default dither.
  setRegs({{GS_FRAME_1, frame(8, 1, GS_PSMCT16)}, {GS_DTHE, 1}, {GS_DIMX, 0x2435607135247160ull}});
  setRegs({{GS_PRIM, prim(4, true, false, false, false, false)}});
  vtx(0, 0, 0, 128, 0, 0);
  vtx(0, 0, 0, 128, 0, 32);
  vtx(255, 128, 60, 128, 64, 0);
  vtx(255, 128, 60, 128, 64, 32);
  setRegs({{GS_DTHE, 0}});
  // Show the 32-bit half through circuit 1 and the 16-bit half through circuit 2.
  GsPrivRegs& p = gsPriv();
  p.PMODE = 0x3 | (1 << 5) | (0xFF << 8);
  p.SMODE2 = 0;
  p.DISPFB1 = 1ull << 9;
  p.DISPLAY1 = uint64_t(255) << 32 | uint64_t(31) << 44 | uint64_t(3) << 23;
  p.DISPFB2 = 8 | 1ull << 9 | uint64_t(GS_PSMCT16) << 15;
  p.DISPLAY2 = uint64_t(255) << 32 | uint64_t(31) << 44 | uint64_t(3) << 23 | uint64_t(32) << 12;
  expectGolden("fog_dither16");
}

// Both read circuits as the full-height display modes set them: circuit 2 one
// line lower (DBY 1), mixed half and half (ALP 0x80), over the background.
TEST(GsDraw, BothReadCircuitsMerged) {
  standardSetup(64);
  for (int y = 0; y < 64; y += 4) sprite(0, y, 64, y + 2, 255, 255, 255, 128, false);
  sprite(16, 16, 48, 48, 255, 0, 0, 128, false);
  GsPrivRegs& p = gsPriv();
  p.PMODE = 0x3 | (1 << 5) | (0x80 << 8);
  p.SMODE2 = 1;  // interlaced, field mode
  p.DISPFB1 = 1ull << 9;
  p.DISPLAY1 = 638 | 50ull << 12 | 3ull << 23 | uint64_t(255) << 32 | uint64_t(63) << 44;
  p.DISPFB2 = 1ull << 9 | 1ull << 43;
  p.DISPLAY2 = 638 | 50ull << 12 | 3ull << 23 | uint64_t(255) << 32 | uint64_t(62) << 44;
  p.BGCOLOR = 0x004000;
  expectGolden("read_circuits_merged");
  int w, h;
  const std::vector<uint32_t> px = picture(&w, &h);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 64);
  EXPECT_EQ(px[0] & 0xFFFFFF, 0xFFFFFFu);            // white lines 0 and 1
  EXPECT_EQ(px[64] & 0xFFFFFF, 0x808080u);           // white line 1 with black line 2
  EXPECT_EQ(px[63 * 64] & 0xFFFFFF, 0x002000u);      // last line: black over the background
}

namespace {

// A busy scene: depth-tested Gouraud triangles, palette changes between
// textured sprites, a copy that samples the frame being drawn, and a depth
// buffer lying over the frame.
void busyScene() {
  standardSetup(128);
  setRegs({{GS_ZBUF_1, zbuf(256, 1, false)}, {GS_TEST_1, test(false, 1, 0, 0, false, false, true, 2)}});
  uint32_t seed = 7;
  auto rnd = [&seed](int n) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(n));
  };
  setRegs({{GS_PRIM, prim(3, true, false, false, false, false)}});
  for (int i = 0; i < 300; ++i)
    vtx(rnd(256), rnd(256), rnd(256), 128, rnd(140) - 6, rnd(140) - 6, uint32_t(rnd(100000)));
  std::vector<uint8_t> idx(16 * 16);
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i);
  upload(0x3000, 2, GS_PSMT8, 0, 0, 16, 16, idx);
  for (int p = 0; p < 6; ++p) {
    std::vector<uint8_t> pal(256 * 4);
    for (size_t i = 0; i < pal.size(); ++i) pal[i] = uint8_t(i * (p + 3));
    upload(0x3100, 1, GS_PSMCT32, 0, 0, 16, 16, pal);
    setRegs({{GS_TEX0_1, tex0(0x3000, 2, GS_PSMT8, 4, 4, true, 1, 0x3100, 0, 0, 0, 1)},
             {GS_TEX1_1, 0}, {GS_CLAMP_1, 0}, {GS_PRIM, prim(6, false, true, false, false, true)},
             {GS_UV, uv(0, 0)}, {GS_XYZ2, xyz(p * 20, p * 20, 200000)}, {GS_UV, uv(16, 16)},
             {GS_XYZ2, xyz(p * 20 + 24, p * 20 + 24, 200000)}});
  }
  // The frame read as a texture and blended onto itself, moved by a pixel.
  setRegs({{GS_TEX0_1, tex0(0, 2, GS_PSMCT32, 7, 7, true, 0)}, {GS_TEX1_1, 0x60},
           {GS_ALPHA_1, 0x44}, {GS_PRIM, prim(6, false, true, false, true, true)},
           {GS_RGBAQ, rgbaq(128, 128, 128, 64)}, {GS_UV, uv(0, 1)}, {GS_XYZ2, xyz(0, 0, 300000)},
           {GS_UV, uv(128, 129)}, {GS_XYZ2, xyz(128, 128, 300000)}});
  // Depth written into the lower half of the frame's own memory.
  setRegs({{GS_ZBUF_1, zbuf(4, 0, false)}, {GS_TEST_1, test(false, 1, 0, 0, false, false, true, 1)},
           {GS_PRIM, prim(3, true, false, false, false, false)}});
  for (int i = 0; i < 60; ++i)
    vtx(rnd(256), rnd(256), rnd(256), 128, rnd(128), rnd(64), 0xA5A5A5A5u);
}

}  // namespace

// Drawing in bands over threads gives the same memory, bit for bit, as one thread.
TEST(GsDraw, ThreadedDrawingMatchesOneThread) {
  busyScene();
  std::vector<uint8_t> one(gsLocalMemory(), gsLocalMemory() + GS_LOCAL_MEMORY_BYTES);
  for (int threads : {2, 4}) {
    gsSetDrawThreads(threads);
    busyScene();
    const uint8_t* m = gsLocalMemory();
    gsSetDrawThreads(1);
    size_t diff = 0;
    for (size_t i = 0; i < one.size(); ++i) diff += one[i] != m[i];
    EXPECT_EQ(diff, 0u) << threads << " threads";
  }
}

// A state register written between two triangles of one strip applies to the
// second: the frame mask, the scissor, the depth test and the offset.
TEST(GsDraw, StateWrittenInsideAStripAppliesToTheNextTriangle) {
  struct Case {
    const char* what;
    int reg;
    uint64_t value;
    uint32_t second;  // pixel (28, 28), in the second triangle
  };
  const Case cases[] = {
      {"frame mask", GS_FRAME_1, frame(0, 1, GS_PSMCT32, 0x00FFFFFFu), 0x80000000u},
      {"scissor", GS_SCISSOR_1, scissor(0, 15, 0, 63), 0xFF000000u},
      {"depth test never", GS_TEST_1, test(false, 1, 0, 0, false, false, true, 0), 0xFF000000u},
      {"offset", GS_XYOFFSET_1, uint64_t(32 * 16) | (uint64_t(32 * 16) << 32), 0xFF000000u},
  };
  for (const Case& c : cases) {
    standardSetup(64);
    setRegs({{GS_PRIM, prim(4, false, false, false, false, false)}});
    vtx(10, 20, 30, 128, 0, 0);
    vtx(10, 20, 30, 128, 32, 0);
    vtx(10, 20, 30, 128, 0, 32);
    setRegs({{c.reg, c.value}});
    vtx(10, 20, 30, 128, 32, 32);
    EXPECT_EQ(framePixel(4, 4), 0x801E140Au) << c.what;
    EXPECT_EQ(framePixel(28, 28), c.second) << c.what;
  }
}

// The band threads draw queued primitives while the queue is still open:
// after 64 queued sprites (rows 0 to 127, so every band has rows) and large
// ones that draw nothing (depth test NEVER; enough work to hand the queue
// over) they have drawn all they were handed, and memory already holds those
// sprites before anything flushes. Sprites queued after that go over them in order.
TEST(GsDraw, BandThreadsDrawWhileTheQueueIsOpen) {
  standardSetup(128);
  gsSetDrawThreads(4);
  auto rowSprite = [](int row, int colour) {
    setRegs({{GS_RGBAQ, rgbaq(colour, 255 - colour, row, 128)}, {GS_XYZ2, xyz(0, row * 2)},
             {GS_XYZ2, xyz(128, row * 2 + 2)}});
  };
  setRegs({{GS_PRIM, prim(6, false, false, false, false, false)}});
  for (int row = 0; row < 64; ++row) rowSprite(row, 10);
  setRegs({{GS_TEST_1, test(false, 1, 0, 0, false, false, true, 0)}});
  for (int i = 0; i < 8; ++i) setRegs({{GS_XYZ2, xyz(0, 0)}, {GS_XYZ2, xyz(128, 128)}});
  setRegs({{GS_TEST_1, test(false, 1, 0, 0, false, false, true, 1)}});
  gsi::waitForBands();
  EXPECT_TRUE(gsi::raster::drawsQueued());
  size_t drawn = 0;
  for (int row = 0; row < 64; ++row)
    drawn += gsi::readPixel(GS_PSMCT32, 0, 2, row * 2 % 128, row * 2 + 1) == (0x80000000u | (uint32_t(row) << 16) | (245u << 8) | 10u);
  EXPECT_EQ(drawn, 64u);
  for (int row = 0; row < 64; row += 2) rowSprite(row, 20);
  for (int row = 0; row < 64; ++row) {
    const uint32_t colour = row % 2 ? 10u : 20u;
    EXPECT_EQ(framePixel(row * 2 % 128, row * 2 + 1, 128), 0x80000000u | (uint32_t(row) << 16) | ((255u - colour) << 8) | colour) << row;
  }
  gsSetDrawThreads(1);
}

// Band threads reading a decoded texture while the queuing thread decodes
// more tiles of it: a narrow sprite stepping 32 texels a pixel (its span's
// groups have lanes outside it that would reach tiles it does not need) is
// handed out, then a wide sprite decodes those tiles. The texels each thread
// touches never meet (a thread sanitizer build checks it), and the result is
// the one thread's.
TEST(GsDraw, BandThreadsAndTilesDecodedMeanwhile) {
  auto scene = [](int threads) {
    standardSetup(128);
    gsSetDrawThreads(threads);
    std::vector<uint8_t> t(256 * 256 * 4);
    for (size_t i = 0; i < t.size(); ++i) t[i] = uint8_t(i * 7 + (i >> 10) * 13);
    upload(0x400, 4, GS_PSMCT32, 0, 0, 256, 256, t);
    setRegs({{GS_TEX0_1, tex0(0x400, 4, GS_PSMCT32, 8, 8, true, 1)}, {GS_TEX1_1, 0}, {GS_CLAMP_1, 0}});
    const uint64_t texSprite = prim(6, false, true, false, false, true);
    setRegs({{GS_PRIM, texSprite}, {GS_UV, uv(160, 8)}, {GS_XYZ2, xyz(7, 0)}, {GS_UV, uv(224, 24)},
             {GS_XYZ2, xyz(9, 128)}});
    // Work enough to hand the queue over, drawing nothing.
    setRegs({{GS_PRIM, prim(6, false, false, false, false, false)},
             {GS_TEST_1, test(false, 1, 0, 0, false, false, true, 0)}});
    for (int i = 0; i < 8; ++i) setRegs({{GS_XYZ2, xyz(0, 0)}, {GS_XYZ2, xyz(128, 128)}});
    setRegs({{GS_TEST_1, test(false, 1, 0, 0, false, false, true, 1)}, {GS_PRIM, texSprite},
             {GS_UV, uv(0, 8)}, {GS_XYZ2, xyz(0, 64)}, {GS_UV, uv(128, 24)}, {GS_XYZ2, xyz(128, 128)}});
    std::vector<uint8_t> m(gsLocalMemory(), gsLocalMemory() + 128 * 128 * 4);
    gsSetDrawThreads(1);
    return m;
  };
  const uint64_t decodesBefore = gsi::raster::cacheDecodes();
  const std::vector<uint8_t> one = scene(1);
  EXPECT_EQ(gsi::raster::cacheDecodes() - decodesBefore, 2u) << "both sprites draw from decoded tiles";
  EXPECT_NE(framePixel(7, 3, 128), 0xFF000000u);
  EXPECT_NE(framePixel(64, 70, 128), 0xFF000000u);
  EXPECT_TRUE(scene(4) == one);
}

// Uploads while primitives are queued: one to pages nothing queued touches
// leaves the queue drawing; one over a texture a queued sprite samples from
// memory, or over frame pixels a queued sprite draws, comes after them as on
// one thread.
TEST(GsDraw, UploadsComeAfterQueuedDrawingOfTheirPages) {
  auto fill = [](int w, int h, int seed) {
    std::vector<uint8_t> t(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < t.size(); ++i) t[i] = uint8_t(i * 5 + size_t(seed) * 77 + (i >> 9));
    return t;
  };
  auto scene = [&](int threads) {
    standardSetup(128);
    gsSetDrawThreads(threads);
    upload(0x400, 4, GS_PSMCT32, 0, 0, 256, 256, fill(256, 256, 1));
    setRegs({{GS_TEX0_1, tex0(0x400, 4, GS_PSMCT32, 8, 8, true, 1)}, {GS_TEX1_1, 0}, {GS_CLAMP_1, 0}});
    // Two pixels of a 256 x 256 texture: too little to decode, sampled from memory.
    setRegs({{GS_PRIM, prim(6, false, true, false, false, true)}, {GS_UV, uv(3, 3)}, {GS_XYZ2, xyz(4, 4)},
             {GS_UV, uv(5, 4)}, {GS_XYZ2, xyz(6, 5)}});
    setRegs({{GS_PRIM, prim(6, false, false, false, false, false)}, {GS_RGBAQ, rgbaq(200, 30, 90, 128)},
             {GS_XYZ2, xyz(0, 64)}, {GS_XYZ2, xyz(64, 128)}});
    // Pages no queued primitive reads or writes.
    upload(0x3000, 1, GS_PSMCT32, 0, 0, 16, 16, fill(16, 16, 2));
    const bool stillQueued = gsi::raster::drawsQueued();
    upload(0x400, 4, GS_PSMCT32, 0, 0, 16, 16, fill(16, 16, 3));
    upload(0, 2, GS_PSMCT32, 16, 80, 16, 16, fill(16, 16, 4));
    std::vector<uint8_t> m(gsLocalMemory(), gsLocalMemory() + GS_LOCAL_MEMORY_BYTES);
    gsSetDrawThreads(1);
    return std::make_pair(stillQueued, m);
  };
  const auto one = scene(1), four = scene(4);
  EXPECT_TRUE(four.first);
  EXPECT_NE(framePixel(5, 4, 128), 0xFF000000u);
  EXPECT_TRUE(four.second == one.second);
}

// Triangle coverage against the edge functions evaluated at every pixel (a
// pixel is inside when its sample point is, top and left edges included):
// random triangles on whole pixels (many with level edges on a pixel row,
// above and below) and on sixteenths, thin and wide, on one thread and on
// four (bands of rows).
TEST(GsDraw, TriangleCoverageMatchesTheEdgeFunctions) {
  std::mt19937 rng(5);
  auto in = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  for (const int threads : {1, 4}) {
    standardSetup(64);
    gsSetDrawThreads(threads);
    size_t wrong = 0, covered = 0;
    for (int k = 0; k < 120; ++k) {
      int x[3], y[3];
      for (int i = 0; i < 3; ++i) {
        x[i] = k % 3 == 2 ? in(0, 1060) : in(0, 66) * 16;
        y[i] = k % 3 == 2 ? in(0, 1060) : in(0, 66) * 16;
      }
      if (k % 3 == 0) y[in(1, 2)] = y[0];  // a level edge
      sprite(0, 0, 64, 64, 0, 0, 0, 0, false);
      setRegs({{GS_PRIM, prim(3, false, false, false, false, false)}});
      for (int i = 0; i < 3; ++i)
        setRegs({{GS_RGBAQ, rgbaq(255, 255, 255, 255)},
                 {GS_XYZ2, uint64_t(x[i] & 0xFFFF) | (uint64_t(y[i] & 0xFFFF) << 16)}});
      // The reference: counter-clockwise order, then E >= 0 (> 0 off top and left edges).
      int64_t X[3] = {x[0], x[1], x[2]}, Y[3] = {y[0], y[1], y[2]};
      const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
      if (area < 0) {
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
      }
      for (int py = 0; py < 64; ++py)
        for (int px = 0; px < 64; ++px) {
          bool inside = area != 0;
          for (int i = 0; i < 3 && inside; ++i) {
            const int j = (i + 1) % 3;
            const int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
            const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
            const int64_t e = dx * (int64_t(py) * 16 - Y[i]) - dy * (int64_t(px) * 16 - X[i]);
            inside = topLeft ? e >= 0 : e > 0;
          }
          covered += inside;
          wrong += inside != (framePixel(px, py) == 0xFFFFFFFFu);
        }
    }
    gsSetDrawThreads(1);
    EXPECT_EQ(wrong, 0u) << threads << " threads";
    EXPECT_GT(covered, 20000u);
  }
}

// A thin triangle lies between two rows of pixel centres or across one by
// the offset of the context its attributes name (PRIM, or PRMODE when
// PRMODECONT is 0): here it crosses row 1 only through context 1's offset,
// context 2's leaving it between rows 1 and 2.
TEST(GsDraw, ThinTrianglesMeetRowsThroughTheirOwnContextsOffset) {
  for (const bool fromPrmode : {false, true}) {
    SCOPED_TRACE(fromPrmode ? "PRMODE" : "PRIM");
    standardSetup(64);
    setRegs({{GS_XYOFFSET_1, 8ull << 32}, {GS_XYOFFSET_2, 0}, {GS_PRMODECONT, fromPrmode ? 0u : 1u},
             {GS_PRMODE, prim(0, false, false, false, false, false, 0)}});
    // With PRMODE in force, PRIM's own context bit (2) is not the one used.
    setRegs({{GS_PRIM, prim(3, false, false, false, false, false, fromPrmode ? 1 : 0)}});
    const int ys[3] = {20, 20, 28};  // 12.4: rows 1.25 to 1.75, or 0.75 to 1.25 after the offset
    const int xs[3] = {0, 1024, 0};
    for (int i = 0; i < 3; ++i)
      setRegs({{GS_RGBAQ, rgbaq(255, 255, 255, 255)}, {GS_XYZ2, uint64_t(xs[i]) | (uint64_t(ys[i]) << 16)}});
    int row1 = 0, others = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 64; ++x) (y == 1 ? row1 : others) += framePixel(x, y) == 0xFFFFFFFFu;
    EXPECT_EQ(row1, 32);
    EXPECT_EQ(others, 0);
  }
}

// A depth test reads memory where a frame is written (rows of other bands:
// the depth buffer at page 4 puts its rows 0-31 in the frame's rows 64-95).
// On four threads a primitive whose depth reads meet a frame written by it
// or by the queue, or whose frame meets depth the queue reads, is drawn alone,
// in order, and memory ends as on one thread.
TEST(GsDraw, DepthReadWhereAFrameIsWrittenIsDrawnInOrder) {
  struct Step {
    int ztst, y0, y1;
  };
  struct Case {
    const char* what;
    Step first, second;
  };
  const Case cases[] = {
      {"depth read over its own frame", {1, 68, 96}, {2, 0, 96}},
      {"depth read over the queue's frame", {1, 68, 96}, {2, 0, 28}},
      {"frame written over the queue's depth reads", {2, 0, 28}, {1, 68, 96}},
  };
  // Sprites write 0x8000281E or 0x800028C8; read as depth they pass GEQUAL
  // 0x80400000, where the cleared frame's 0xFF000000 fails: each outcome shows
  // whether the write came first.
  auto draw = [](const Step& s, int shade) {
    setRegs({{GS_TEST_1, test(false, 1, 0, 0, false, false, true, s.ztst)},
             {GS_PRIM, prim(6, false, false, false, false, false)}});
    vtx(shade, 40, 0, 128, 0, s.y0, 0x80400000u);
    vtx(shade, 40, 0, 128, 128, s.y1, 0x80400000u);
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> memory[2];
    for (const int threads : {1, 4}) {
      standardSetup(128);
      gsSetDrawThreads(threads);
      setRegs({{GS_ZBUF_1, zbuf(4, 0, true)}});
      draw(c.first, 30);
      draw(c.second, 200);
      if (threads > 1) {
        EXPECT_FALSE(gsi::raster::drawsQueued()) << c.what;
      }
      memory[threads > 1].assign(gsLocalMemory(), gsLocalMemory() + 8 * 8192);  // the frame's pages
      gsSetDrawThreads(1);
    }
    size_t diff = 0;
    for (size_t i = 0; i < memory[0].size(); ++i) diff += memory[0][i] != memory[1][i];
    EXPECT_EQ(diff, 0u) << c.what;
  }
}

// Queued primitives of other buffers: a frame or depth buffer whose pixels
// lie in memory apart from the queue's is queued beside them (the device
// draws into two frames over one depth buffer), while one whose rows lie
// over the queue's memory at other rows (so other bands) is drawn after the
// queue. Memory after is the one thread's either way.
TEST(GsDraw, OtherBuffersShareTheQueueUnlessTheirMemoryMeets) {
  struct Step {
    uint32_t fbp, zbp;
    int y0, y1;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool queued;  // after the last step
  };
  // 128 x 128 32-bit buffers are 2 x 4 pages; page 2 is the first frame's rows 32-63.
  const Case cases[] = {
      {"a second frame beside the first, one depth buffer", {{0, 256, 0, 60}, {16, 256, 0, 60}}, true},
      {"back to the first frame after the second", {{0, 256, 0, 60}, {16, 256, 0, 60}, {0, 256, 40, 100}}, true},
      {"a frame over the queue's frame rows 32-63", {{0, 256, 32, 63}, {2, 256, 0, 31}}, false},
      {"a depth buffer over the queue's depth rows 32-63", {{0, 256, 32, 63}, {16, 258, 0, 31}}, false},
      {"a frame over the queue's depth", {{0, 256, 0, 60}, {258, 512, 0, 31}}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> memory[2];
    for (const int threads : {1, 4}) {
      standardSetup(128);
      gsSetDrawThreads(threads);
      int shade = 20;
      for (const Step& s : c.steps) {
        setRegs({{GS_FRAME_1, frame(s.fbp, 2, GS_PSMCT32)}, {GS_ZBUF_1, zbuf(s.zbp, 0, false)},
                 {GS_PRIM, prim(6, false, false, false, false, false)}});
        vtx(shade, 255 - shade, 90, 128, 0, s.y0, 0x1000u + uint32_t(shade));
        vtx(shade, 255 - shade, 90, 128, 128, s.y1 + 1, 0x1000u + uint32_t(shade));
        shade += 70;
      }
      if (threads > 1) {
        EXPECT_EQ(gsi::raster::drawsQueued(), c.queued) << c.what;
      }
      gsFlush();
      memory[threads > 1].assign(gsLocalMemory(), gsLocalMemory() + GS_LOCAL_MEMORY_BYTES);
      gsSetDrawThreads(1);
    }
    EXPECT_TRUE(memory[0] == memory[1]) << c.what;
  }
}

// The queue's page maps: a shared page is found in every word of the map, a
// neighbouring page is not, and runs wrap at the end of memory.
TEST(GsDraw, PageMapsMeetOnlyOnASharedPage) {
  for (const uint32_t page : {0u, 1u, 63u, 64u, 127u, 128u, 200u, 255u, 256u, 319u, 320u, 383u, 448u, 510u, 511u}) {
    uint64_t a[8] = {}, same[8] = {}, next[8] = {}, all[8];
    gsi::raster::markPages(a, page, 1);
    gsi::raster::markPages(same, page, 1);
    gsi::raster::markPages(next, (page + 1) & 511, 1);
    std::memset(all, 0xFF, sizeof all);
    EXPECT_TRUE(gsi::raster::overlaps(a, same)) << page;
    EXPECT_TRUE(gsi::raster::overlaps(all, a)) << page;
    EXPECT_FALSE(gsi::raster::overlaps(a, next)) << page;
    uint64_t others[8];
    for (int w = 0; w < 8; ++w) others[w] = ~a[w];
    EXPECT_FALSE(gsi::raster::overlaps(others, a)) << page;
  }
  uint64_t run[8] = {}, one[8] = {}, two[8] = {};
  gsi::raster::markPages(run, 510, 4);  // 510, 511, 0, 1
  gsi::raster::markPages(one, 1, 1);
  gsi::raster::markPages(two, 2, 1);
  EXPECT_TRUE(gsi::raster::overlaps(run, one));
  EXPECT_FALSE(gsi::raster::overlaps(run, two));
}
