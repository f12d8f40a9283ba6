// The fast spans and decoded textures against the general pixel path: random
// register settings, primitives, uploads and palette loads over random local
// memory must leave the same memory, bit for bit, on one thread and on four,
// four pixels at a time and one at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gs_test_util.h"
#include "platform/gs/gs_raster.h"
#include "platform/gs/gs_state.h"

using namespace gstest;

namespace {

struct Rng {
  std::mt19937 g;
  explicit Rng(uint32_t seed) : g(seed) {}
  uint32_t u32() { return g(); }
  int in(int lo, int hi) { return lo + int(g() % uint32_t(hi - lo + 1)); }
  bool chance(int percent) { return in(0, 99) < percent; }
  float real(float lo, float hi) { return lo + (hi - lo) * float(g() % 100000) / 100000.0f; }
  template <size_t N>
  int pick(const int (&v)[N]) {
    return v[g() % N];
  }
};

const int kFramePsm[] = {GS_PSMCT32, GS_PSMCT32, GS_PSMCT32, GS_PSMCT24, GS_PSMCT16, GS_PSMCT16S};
const int kZPsm[] = {GS_PSMZ32, GS_PSMZ24, GS_PSMZ24, GS_PSMZ16, GS_PSMZ16S};
const int kTexPsm[] = {GS_PSMCT32, GS_PSMCT24, GS_PSMCT16, GS_PSMCT16S, GS_PSMT8,
                       GS_PSMT4,   GS_PSMT8H,  GS_PSMT4HL, GS_PSMT4HH};
const int kClutPsm[] = {0, 2, 10};
// What the console device draws with: 16-bit frames, 24- and 16-bit depth,
// indexed and 16/32-bit textures.
const int kDeviceFramePsm[] = {GS_PSMCT16S, GS_PSMCT16S, GS_PSMCT16};
const int kDeviceZPsm[] = {GS_PSMZ24, GS_PSMZ24, GS_PSMZ16, GS_PSMZ16S, GS_PSMZ32};
const int kDeviceTexPsm[] = {GS_PSMT8, GS_PSMT8, GS_PSMT4, GS_PSMT4, GS_PSMCT16, GS_PSMCT32, GS_PSMT8H};

// Everything a scene sends, so it can be played again.
struct Scene {
  std::vector<std::vector<uint64_t>> packets;
  std::vector<uint32_t> memory;  // initial local memory
};

void addRegs(Scene* s, std::initializer_list<std::pair<int, uint64_t>> regs) {
  std::vector<uint64_t> q = {giftag(uint32_t(regs.size()), true, 0, 1), 0xE};
  for (const auto& r : regs) {
    q.push_back(r.second);
    q.push_back(uint64_t(r.first));
  }
  s->packets.push_back(q);
}

// Narrow scenes keep frame and depth apart (so four pixels go at a time) and
// draw primitives a few pixels wide: spans of 1 to 7 pixels, odd widths and
// page column edges. Device scenes take the device's formats, mostly dithered.
struct Shape {
  bool narrow;
  bool device;
};

uint64_t randomTex0(Rng& r, Shape shape) {
  const int psm = shape.device ? r.pick(kDeviceTexPsm) : r.pick(kTexPsm);
  return tex0(uint32_t(r.in(0, 96 * 32)), uint32_t(r.in(1, 4)), psm, r.in(1, 7), r.in(1, 7),
              r.chance(50), r.in(0, 3), uint32_t(r.in(0, 96 * 32)), r.pick(kClutPsm), 0,
              r.in(0, 31), 1);
}

void randomState(Rng& r, Scene* s, Shape shape) {
  const uint64_t test = gstest::test(r.chance(40), r.in(0, 7), r.in(0, 255), r.in(0, 3),
                                     r.chance(15), r.chance(50), r.chance(85), r.in(0, 3));
  const uint64_t alpha = uint64_t(r.in(0, 3)) | (uint64_t(r.in(0, 3)) << 2) |
                         (uint64_t(r.in(0, 3)) << 4) | (uint64_t(r.in(0, 3)) << 6) |
                         (uint64_t(r.in(0, 255)) << 32);
  const uint64_t tex1 = uint64_t(r.chance(20)) | (uint64_t(r.in(0, 1)) << 5) |
                        (uint64_t(r.in(0, 5)) << 6) | (uint64_t(r.in(0, 3)) << 19) |
                        (uint64_t(r.in(0, 0xFFF)) << 32);
  uint64_t clamp = uint64_t(r.in(0, 3)) | (uint64_t(r.in(0, 3)) << 2);
  clamp |= (uint64_t(r.in(0, 127)) << 4) | (uint64_t(r.in(0, 127)) << 14) |
           (uint64_t(r.in(0, 127)) << 24) | (uint64_t(r.in(0, 127)) << 34);
  // FBMSK: none, random bits, or every colour bit of a 32- or 16-bit frame
  // kept (passes writing only alpha, where a blend changes nothing).
  const uint32_t fbmsk = r.chance(70) ? 0
                         : r.chance(20) ? (r.chance(50) ? 0x00FFFFFFu : 0x00F8F8F8u)
                                        : r.u32() & (r.chance(50) ? 0xFF000000u : 0xFFFFFFFFu);
  const uint32_t fbp = uint32_t(shape.narrow ? r.in(0, 40) : r.in(0, 90));
  const uint32_t zbp = uint32_t(shape.narrow ? r.in(100, 140) : r.in(0, 90));
  const int fpsm = shape.device ? r.pick(kDeviceFramePsm) : r.pick(kFramePsm);
  const int zpsm = shape.device ? r.pick(kDeviceZPsm) : r.pick(kZPsm);
  addRegs(s, {{GS_FRAME_1, frame(fbp, 2, fpsm, fbmsk)},
              {GS_ZBUF_1, zbuf(zbp, zpsm, r.chance(20))},
              {GS_TEST_1, test},
              // Opaque, the usual alpha blend (a loop of its own: a quarter of
              // the rest, chosen by FIX's low bits) or any.
              {GS_ALPHA_1, r.chance(20) ? 0x80000000A4ull : ((alpha >> 32 & 3) == 0 ? (alpha & ~0xFFull) | 0x44 : alpha)},
              {GS_TEX1_1, tex1},
              {GS_CLAMP_1, clamp},
              {GS_TEXA, uint64_t(r.in(0, 255)) | (uint64_t(r.chance(50)) << 15) |
                            (uint64_t(r.in(0, 255)) << 32)},
              {GS_PABE, uint64_t(r.chance(20))},
              {GS_FBA_1, uint64_t(r.chance(20))},
              {GS_COLCLAMP, uint64_t(r.chance(70))},
              {GS_DTHE, uint64_t(r.chance(shape.device ? 80 : 20))},
              {GS_DIMX, uint64_t(r.u32()) | (uint64_t(r.u32()) << 32)},
              {GS_FOGCOL, uint64_t(r.u32() & 0xFFFFFF)},
              {GS_SCANMSK, uint64_t(r.chance(80) ? 0 : r.in(0, 3))},
              {GS_SCISSOR_1, scissor(r.in(0, 40), r.in(60, 127), r.in(0, 40), r.in(60, 127))},
              {GS_XYOFFSET_1, 0},
              {GS_TEX0_1, randomTex0(r, shape)}});
}

uint64_t randomVertexZ(Rng& r) {
  static const uint32_t kZ[] = {0, 0x1000, 0xFFFFFF, 0x1000000, 0xFFFFFFFFu};
  return r.chance(60) ? r.u32() >> r.in(0, 16) : kZ[r.in(0, 4)];
}

uint32_t floatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// A run of vertices in PACKED mode (ST, RGBAQ, UV, XYZF2 or XYZ2), some with ADC.
void randomPrimitives(Rng& r, Scene* s, Shape shape) {
  const int types[] = {3, 3, 4, 5, 6, 6, 0, 1, 2};
  const int type = r.pick(types);
  const uint64_t p = prim(type, r.chance(60), r.chance(65), r.chance(20), r.chance(50),
                          r.chance(40));
  const int n = type == 0 ? 4 : (type >= 3 && type <= 5 ? r.in(3, 6) : 2 * r.in(1, 3));
  const bool fog = r.chance(50);
  // Narrow: every vertex within a few pixels of one corner.
  const int cx = r.in(-2, 130) * 16, cy = r.in(-2, 130) * 16, reach = r.in(1, 7) * 16;
  std::vector<uint64_t> q = {giftag(uint32_t(n), true, 0, 4, true, uint32_t(p)),
                             fog ? 0x4132u : 0x5132u};
  for (int i = 0; i < n; ++i) {
    const float qv = r.chance(10) ? 0.0f : r.real(0.25f, 2.0f);
    q.push_back(uint64_t(floatBits(r.real(-1.0f, 2.0f) * qv)) |
                (uint64_t(floatBits(r.real(-1.0f, 2.0f) * qv)) << 32));
    q.push_back(floatBits(qv));
    q.push_back(uint64_t(r.in(0, 255)) | (uint64_t(r.in(0, 255)) << 32));
    q.push_back(uint64_t(r.in(0, 255)) | (uint64_t(r.in(0, 255)) << 32));
    q.push_back((uint64_t(r.in(-320, 4800)) & 0x3FFF) | ((uint64_t(r.in(-320, 4800)) & 0x3FFF) << 32));
    q.push_back(0);
    const int px = shape.narrow ? cx + r.in(0, reach) : r.in(-256, 2304);
    const int py = shape.narrow ? cy + r.in(0, reach * 2) : r.in(-256, 2304);
    const uint64_t x = uint64_t(px) & 0xFFFF, y = uint64_t(py) & 0xFFFF;
    q.push_back(x | (y << 32));
    const uint64_t adc = r.chance(10) ? uint64_t(1) << 47 : 0;
    if (fog)
      q.push_back(((randomVertexZ(r) & 0xFFFFFF) << 4) | (uint64_t(r.in(0, 255)) << 36) | adc);
    else
      q.push_back(randomVertexZ(r) | adc);
  }
  s->packets.push_back(q);
}

void randomUpload(Rng& r, Scene* s) {
  const int w = r.in(1, 40), h = r.in(1, 40);
  const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
  const uint32_t qwc = uint32_t((bytes + 15) / 16);
  addRegs(s, {{GS_BITBLTBUF, (uint64_t(r.in(0, 96 * 32)) << 32) | (uint64_t(r.in(1, 4)) << 48)},
              {GS_TRXPOS, (uint64_t(r.in(0, 100)) << 32) | (uint64_t(r.in(0, 100)) << 48)},
              {GS_TRXREG, uint64_t(w) | (uint64_t(h) << 32)},
              {GS_TRXDIR, 0}});
  std::vector<uint64_t> q = {giftag(qwc, true, 2, 0), 0};
  for (uint32_t i = 0; i < qwc * 2; ++i) q.push_back(uint64_t(r.u32()) | (uint64_t(r.u32()) << 32));
  s->packets.push_back(q);
}

// Random data over the first 1.5 MB, where every buffer and texture lies.
Scene noisyScene(Rng& r) {
  Scene s;
  s.memory.assign(GS_LOCAL_MEMORY_BYTES / 4, 0);
  for (size_t i = 0; i < s.memory.size() * 3 / 8; ++i) s.memory[i] = r.u32();
  return s;
}

Scene makeScene(uint32_t seed, Shape shape) {
  Rng r(seed);
  Scene s = noisyScene(r);
  randomState(r, &s, shape);
  for (int i = 0; i < 40; ++i) {
    const int what = r.in(0, 99);
    if (what < 70) {
      randomPrimitives(r, &s, shape);
    } else if (what < 78) {
      randomUpload(r, &s);
    } else if (what < 86) {
      addRegs(&s, {{GS_TEX0_1, randomTex0(r, shape)}});
    } else {
      randomState(r, &s, shape);
    }
  }
  return s;
}

std::vector<uint32_t> play(const Scene& s, bool fast, int threads, bool fourWide = true) {
  gsReset();
  gsi::setFastPaths(fast);
  gsi::setFourPixelSpans(fourWide);
  gsSetDrawThreads(threads);
  std::memcpy(gsLocalMemory(), s.memory.data(), GS_LOCAL_MEMORY_BYTES);
  for (const auto& p : s.packets) gsGifWrite(3, p.data(), uint32_t(p.size() / 2));
  const uint32_t* m = reinterpret_cast<const uint32_t*>(gsLocalMemory());
  std::vector<uint32_t> out(m, m + GS_LOCAL_MEMORY_BYTES / 4);
  gsSetDrawThreads(1);
  gsi::setFastPaths(true);
  gsi::setFourPixelSpans(true);
  return out;
}

// (The test sources are built unoptimised: a plain pointer walk, after one
// memcmp for the usual case of no difference at all.)
size_t differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(uint32_t)) == 0) return 0;
  size_t n = 0;
  const uint32_t* pa = a.data();
  const uint32_t* pb = b.data();
  for (size_t i = 0, size = a.size(); i < size; ++i) n += pa[i] != pb[i];
  return n;
}

// Sprites sampling the pages they draw into, as the passes copying a byte of
// each pixel into its alpha do: FBMSK mostly keeps the bytes the texture
// reads (the sprite's texels are then decoded for it), else not (read from
// memory as it goes); depth sometimes written over the texture too.
Scene selfSamplingScene(uint32_t seed) {
  Rng r(seed);
  Scene s = noisyScene(r);
  const int framePsm[] = {GS_PSMCT32, GS_PSMZ32, GS_PSMZ32, GS_PSMCT24, GS_PSMZ24};
  const int texPsm[] = {GS_PSMT8, GS_PSMT8, GS_PSMT4, GS_PSMT8H, GS_PSMT4HL, GS_PSMT4HH, GS_PSMCT32, GS_PSMCT16};
  const uint32_t keep[] = {0x00FFFFFFu, 0x00FFFFFFu, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u, 0};
  for (int k = 0; k < 6; ++k) {
    const uint32_t fbp = uint32_t(r.in(0, 40)), fbw = uint32_t(r.in(1, 4));
    const uint32_t fbmsk = r.chance(85) ? keep[r.in(0, 5)] : r.u32();
    const bool depthOver = r.chance(15);
    const int tpsm = r.pick(texPsm), twl = r.in(5, 10), thl = r.in(5, 10);
    const uint32_t tbp = fbp * 32 + uint32_t(r.chance(70) ? 0 : r.in(0, 40));
    const uint64_t clamp = r.chance(60) ? (3 | uint64_t(r.chance(50) ? 0xF7 : r.in(0, 255)) << 4 |
                                           uint64_t(r.chance(50) ? 8 : r.in(0, 255)) << 14)
                                        : uint64_t(r.in(0, 15)) | uint64_t(r.in(0, 127)) << 4 |
                                              uint64_t(r.in(0, 127)) << 14 | uint64_t(r.in(0, 127)) << 24 |
                                              uint64_t(r.in(0, 127)) << 34;
    addRegs(&s, {{GS_FRAME_1, frame(fbp, fbw, r.pick(framePsm), fbmsk)},
                 {GS_ZBUF_1, zbuf(depthOver ? fbp : uint32_t(r.in(100, 140)), GS_PSMZ24, !depthOver)},
                 {GS_TEST_1, gstest::test(r.chance(50), r.in(0, 7), r.in(0, 255), r.in(0, 3), false, false, true,
                                          r.chance(70) ? 1 : r.in(1, 3))},
                 {GS_ALPHA_1, r.chance(60) ? 0x8000000088ull : uint64_t(r.in(0, 255)) | uint64_t(r.in(0, 255)) << 32},
                 {GS_TEX1_1, uint64_t(r.chance(50)) | uint64_t(r.in(0, 1)) << 5 | uint64_t(r.in(0, 5)) << 6},
                 {GS_CLAMP_1, clamp},
                 {GS_TEXA, uint64_t(r.in(0, 255)) | uint64_t(r.in(0, 255)) << 32},
                 {GS_FBA_1, uint64_t(r.chance(20))},
                 {GS_DTHE, 0},
                 {GS_SCISSOR_1, scissor(0, 127, 0, 127)},
                 {GS_XYOFFSET_1, 0},
                 {GS_TEX0_1, tex0(tbp, uint32_t(r.in(1, 4)), tpsm, twl, thl, r.chance(80),
                                  r.in(0, 3), uint32_t(r.in(96 * 32, 100 * 32)), r.pick(kClutPsm), 0, r.in(0, 31),
                                  k == 0 || r.chance(20) ? 1 : 0)}});
    const int n = r.in(4, 24);
    // UV, or ST over Q (the second vertex's Q is the sprite's).
    const bool fst = r.chance(70);
    std::vector<uint64_t> q = {giftag(uint32_t(2 * n), true, 0, 3, true, uint32_t(prim(6, false, true, false, true, fst))),
                               0x532};
    for (int i = 0; i < n; ++i) {
      const int x = r.in(0, 60), y = r.in(0, 30), w = r.in(1, 20), h = r.in(1, 6);
      const int u = r.in(0, 200) * 8, v = r.in(0, 200) * 8, du = r.in(0, 3) * 8, dv = r.in(0, 3) * 8;
      const int corners[2][4] = {{x, y, u, v}, {x + w, y + h, u + w * du, v + h * dv}};
      const float qv = r.real(0.5f, 2.0f), tw = float(16 << twl), th = float(16 << thl);
      for (const auto& c : corners) {
        q.push_back(uint64_t(floatBits(float(c[2]) / tw * qv)) | uint64_t(floatBits(float(c[3]) / th * qv)) << 32);
        q.push_back(floatBits(qv));
        q.push_back(uint64_t(c[2] + r.in(0, 7)) | uint64_t(c[3] + r.in(0, 7)) << 32);
        q.push_back(0);
        q.push_back(uint64_t(c[0] * 16) | uint64_t(c[1] * 16) << 32);
        q.push_back(r.u32() >> 8);
      }
    }
    s.packets.push_back(q);
  }
  return s;
}

// Copies of render surfaces as full-screen passes draw them: columns of two
// triangles or a sprite whose texels lie a fraction of a pixel to a few
// pixels off the pixels drawn (ahead of them, behind them, or 2:1), taken
// from the buffer drawn, from the one ending where it starts (its last rows
// read, or one row too many), or from one elsewhere; 16-bit frames dithered.
Scene surfaceCopyScene(uint32_t seed) {
  Rng r(seed);
  Scene s = noisyScene(r);
  const int psms[] = {GS_PSMCT32, GS_PSMCT32, GS_PSMCT16S, GS_PSMCT16};
  for (int k = 0; k < 5; ++k) {
    const int fpsm = r.pick(psms);
    const bool f16 = fpsm != GS_PSMCT32;
    const int fbw = r.in(1, 2), pageH = f16 ? 64 : 32;
    const uint32_t fbp = uint32_t(r.in(8, 30));
    const int where = r.in(0, 2), before = r.in(1, 2);
    const uint32_t tbp = where == 0 ? fbp * 32 : (where == 1 ? (fbp - uint32_t(fbw * before)) * 32 : uint32_t(r.in(40, 60)) * 32);
    const int tpsm = fpsm == GS_PSMCT32 && r.chance(25) ? GS_PSMCT24 : fpsm;
    const int twl = r.chance(70) ? 10 : r.in(7, 9), thl = r.chance(70) ? 10 : r.in(7, 9);
    const double tw = double(1 << twl), th = double(1 << thl);
    // From the buffer before: into the first rows, which its last texel row meets.
    const int width = fbw * 64 - r.in(0, 8), y0 = where == 1 ? 0 : r.in(0, 20), height = r.in(4, 40);
    // Texel = pixel * scale + offset.
    const double fracs[] = {0.0, 0.25, 0.5, 0.75, 1.0 / 3.0};
    const double sx = r.chance(80) ? 1.0 : 2.0, sy = where == 1 || r.chance(20) ? 2.0 : 1.0;
    const double ox = r.in(-3, 3) + fracs[r.in(0, 4)];
    double oy = r.in(-3, 3) + fracs[r.in(0, 4)];
    // The rows just before the frame, the last of them at its first row's
    // sample (or past it).
    const double ends[] = {0.0, 0.5, 1.0, 1.5, 1.75, 2.25};
    if (where == 1) oy = before * pageH - sy * (y0 + height) + ends[r.in(0, 5)];
    const uint64_t clamp = uint64_t(r.in(0, 2)) | uint64_t(r.in(0, 2)) << 2 | uint64_t(r.in(0, 8)) << 4 |
                           uint64_t(r.in(width - 8, 1023)) << 14 | uint64_t(r.in(0, 8)) << 24 |
                           uint64_t(r.in(200, 1023)) << 34;
    const bool depthTest = r.chance(25);
    addRegs(&s, {{GS_FRAME_1, frame(fbp, uint32_t(fbw), fpsm, r.chance(85) ? 0 : r.u32() & 0x80F0F0F0u)},
                 {GS_ZBUF_1, zbuf(uint32_t(r.in(100, 140)), GS_PSMZ24, true)},
                 {GS_TEST_1, gstest::test(false, 0, 0, 0, false, false, true, depthTest ? 2 : 1)},
                 {GS_ALPHA_1, r.chance(60) ? 0x8000000044ull : 0x8000000048ull},
                 {GS_TEX1_1, uint64_t(r.chance(70)) << 5 | uint64_t(r.chance(70) ? 1 : 0) << 6},
                 {GS_CLAMP_1, clamp},
                 {GS_TEXA, 0x80ull << 32},
                 {GS_DTHE, uint64_t(f16 && r.chance(80))},
                 {GS_DIMX, uint64_t(r.u32()) | uint64_t(r.u32()) << 32},
                 {GS_COLCLAMP, 1},
                 {GS_SCISSOR_1, scissor(0, 127, 0, 255)},
                 {GS_XYOFFSET_1, 0},
                 // Alpha below 0x80 weighs the copy against what it draws over.
                 {GS_RGBAQ, rgbaq(0x80, 0x80, 0x80, r.chance(50) ? 0x80 : r.in(0x10, 0x7F))},
                 {GS_TEX0_1, tex0(tbp, uint32_t(fbw), tpsm, twl, thl, true, r.chance(60) ? 1 : 0, 0, 0, 0, 0, 0)}});
    const int type = r.chance(60) ? 3 : 6;
    const bool fst = r.chance(40), abe = r.chance(30);
    const float qv = r.chance(50) ? 1.0f : r.real(0.5f, 2.0f);
    const int colW = r.in(4, 32);
    std::vector<uint64_t> q;
    int verts = 0;
    auto vertex = [&](double x, double y) {
      const double u = x * sx + ox, v = y * sy + oy;
      q.push_back(uint64_t(floatBits(float(u / tw) * qv)) | uint64_t(floatBits(float(v / th) * qv)) << 32);
      q.push_back(floatBits(qv));
      q.push_back((uint64_t(std::max(0.0, u * 16.0)) & 0x3FFF) | (uint64_t(std::max(0.0, v * 16.0)) & 0x3FFF) << 32);
      q.push_back(0);
      q.push_back(uint64_t(std::lround(x * 16.0)) | uint64_t(std::lround(y * 16.0)) << 32);
      q.push_back(0x100);
      ++verts;
    };
    // Vertices on pixel centres or half a pixel off them.
    const double jitter = r.chance(50) ? 0.0 : -0.5;
    for (int x = 0; x < width; x += colW) {
      const double a = x + jitter, b = std::min(x + colW, width) + jitter, c = y0 + jitter, d = y0 + height + jitter;
      if (type == 3) {
        vertex(a, d), vertex(a, c), vertex(b, d);
        vertex(a, c), vertex(b, d), vertex(b, c);
      } else {
        vertex(a, c), vertex(b, d);
      }
    }
    std::vector<uint64_t> packet = {giftag(uint32_t(verts), true, 0, 3, true, uint32_t(prim(type, false, true, false, abe, fst))),
                                    0x532};
    packet.insert(packet.end(), q.begin(), q.end());
    s.packets.push_back(packet);
  }
  return s;
}

}  // namespace

TEST(GsFastPath, SpritesSamplingWhatTheyDrawMatchTheGeneralPath) {
  const uint64_t before = gsi::drawStats().windowPrims;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const Scene s = selfSamplingScene(seed);
    const std::vector<uint32_t> general = play(s, false, 1);
    EXPECT_EQ(differences(play(s, true, 1), general), 0u) << "seed " << seed;
    EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << "seed " << seed << ", one pixel at a time";
    EXPECT_EQ(differences(play(s, true, 4), general), 0u) << "seed " << seed << ", 4 threads";
  }
  EXPECT_GT(gsi::drawStats().windowPrims - before, 500u) << "sprites drawn from texels decoded for them";
}

TEST(GsFastPath, RandomScenesMatchTheGeneralPath) {
  const gsi::DrawStats before = gsi::drawStats();
  for (const Shape shape : {Shape{false, false}, Shape{true, false}, Shape{false, true}, Shape{true, true}}) {
    for (uint32_t seed = 1; seed <= (shape.device ? 20u : 60u); ++seed) {
      const Scene s = makeScene(seed, shape);
      const std::vector<uint32_t> general = play(s, false, 1);
      const char* what = shape.device ? (shape.narrow ? "narrow device seed " : "device seed ")
                                      : (shape.narrow ? "narrow seed " : "seed ");
      EXPECT_EQ(differences(play(s, true, 1), general), 0u) << what << seed;
      EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << what << seed << ", one pixel at a time";
      EXPECT_EQ(differences(play(s, true, 4), general), 0u) << what << seed << ", 4 threads";
      EXPECT_EQ(differences(play(s, false, 4), general), 0u) << what << seed << ", 4 threads general";
    }
  }
  // The scenes reach the fast spans, textured ones included.
  const gsi::DrawStats after = gsi::drawStats();
  EXPECT_GT(after.fastPrims - before.fastPrims, 1000u);
  EXPECT_GT(after.decodedPrims - before.decodedPrims, 200u);
  EXPECT_GT(after.fourWidePrims - before.fourWidePrims, 500u);
  EXPECT_GT(after.frame16Prims - before.frame16Prims, 300u) << "16-bit frames four pixels at a time";
}

TEST(GsFastPath, CopiesOfRenderSurfacesMatchTheGeneralPath) {
  const gsi::DrawStats before = gsi::drawStats();
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const Scene s = surfaceCopyScene(seed);
    const std::vector<uint32_t> general = play(s, false, 1);
    EXPECT_EQ(differences(play(s, true, 1), general), 0u) << "seed " << seed;
    EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << "seed " << seed << ", one pixel at a time";
    EXPECT_EQ(differences(play(s, true, 4), general), 0u) << "seed " << seed << ", 4 threads";
  }
  // Copies within a buffer reading ahead of their pixels, and copies from
  // the buffer just before the one drawn, take the fast spans; so do copies
  // reading behind their pixels on 32-bit frames, their texels read as drawn.
  const gsi::DrawStats after = gsi::drawStats();
  EXPECT_GT(after.windowPrims - before.windowPrims, 300u);
  EXPECT_GT(after.decodedPrims - before.decodedPrims, 1500u);
  EXPECT_GT(after.livePrims - before.livePrims, 300u);
}

// A copy within a 32-bit buffer whose texels lie behind its pixels (to the
// left on its own row, or on the row above): each pixel takes pixels the
// copy has just drawn, so it smears the picture along the row. Columns of
// two triangles (ST, one Q) or sprites (UV), as the blur between frames
// draws them, blended by the vertex alpha or not.
struct BehindCopy {
  const char* what;
  double ox, oy;
  int type;
  bool fst, abe;
  int magMin;  // TEX1 MMAG | MMIN << 1 (1: bilinear)
  float q;
  // Depth over noise: tested (ZTST) and written unless zmsk, at z.
  int ztst = 1;
  bool zmsk = true;
  int zpsm = GS_PSMZ24;
  uint32_t z = 0x100;
};

Scene behindCopyScene(const BehindCopy& c, uint32_t seed) {
  Rng r(seed);
  Scene s = noisyScene(r);
  const uint32_t fbp = 8;
  addRegs(&s, {{GS_FRAME_1, frame(fbp, 2, GS_PSMCT32)},
               {GS_ZBUF_1, zbuf(120, c.zpsm, c.zmsk)},
               {GS_TEST_1, gstest::test(false, 0, 0, 0, false, false, true, c.ztst)},
               {GS_ALPHA_1, 0x8000000044ull},
               {GS_TEX1_1, uint64_t(c.magMin & 1) << 5 | uint64_t(c.magMin >> 1) << 6},
               {GS_CLAMP_1, 1 | 1 << 2},
               {GS_COLCLAMP, 1},
               {GS_SCISSOR_1, scissor(0, 127, 0, 63)},
               {GS_XYOFFSET_1, 0},
               {GS_RGBAQ, rgbaq(0x80, 0x80, 0x80, c.abe ? 0x50 : 0x80)},
               {GS_TEX0_1, tex0(fbp * 32, 2, GS_PSMCT32, 10, 10, true, 0, 0, 0, 0, 0, 0)}});
  std::vector<uint64_t> q;
  int verts = 0;
  auto vertex = [&](double x, double y) {
    const double u = x + c.ox, v = y + c.oy;
    q.push_back(uint64_t(floatBits(float(u / 1024.0) * c.q)) | uint64_t(floatBits(float(v / 1024.0) * c.q)) << 32);
    q.push_back(floatBits(c.q));
    q.push_back((uint64_t(std::max(0.0, u * 16.0)) & 0x3FFF) | (uint64_t(std::max(0.0, v * 16.0)) & 0x3FFF) << 32);
    q.push_back(0);
    q.push_back(uint64_t(std::lround(x * 16.0)) | uint64_t(std::lround(y * 16.0)) << 32);
    q.push_back(c.z);
    ++verts;
  };
  for (int x = 0; x < 128; x += 32) {
    const double a = x - 0.5, b = x + 31.5, top = 2 - 0.5, bottom = 50 - 0.5;
    if (c.type == 3) {
      vertex(a, bottom), vertex(a, top), vertex(b, bottom);
      vertex(a, top), vertex(b, bottom), vertex(b, top);
    } else {
      vertex(a, top), vertex(b, bottom);
    }
  }
  std::vector<uint64_t> packet = {giftag(uint32_t(verts), true, 0, 3, true, uint32_t(prim(c.type, false, true, false, c.abe, c.fst))),
                                  0x532};
  packet.insert(packet.end(), q.begin(), q.end());
  s.packets.push_back(packet);
  return s;
}

TEST(GsFastPath, CopiesReadingBehindThemselvesMatchTheGeneralPath) {
  const BehindCopy cases[] = {
      {"1.3 pixels left, blended, triangles", -0.8, 0.5, 3, false, true, 3, 1.0f},
      {"a quarter pixel left, triangles", -0.25, 0.5, 3, false, false, 3, 1.0f},
      {"half a pixel left and up, sprites", -0.5, -0.5, 6, true, true, 3, 1.0f},
      {"the row above, sprites", 0.5, -0.5, 6, true, false, 3, 1.0f},
      {"two rows up and a pixel left, triangles, Q 0.5", -1.0, -2.0, 3, false, true, 3, 0.5f},
      {"filter by Q: minified, one Q", -0.8, 0.5, 3, false, true, 2, 2.0f},
      {"filter by Q: magnified, one Q", -0.8, 0.5, 3, false, true, 2, 0.5f},
      {"nearest, a pixel left", -1.0, 0.5, 3, false, true, 0, 1.0f},
      {"depth GEQUAL, written, Z24", -0.8, 0.5, 3, false, true, 3, 1.0f, 2, false, GS_PSMZ24, 0x800000},
      {"depth GREATER, kept, Z32", -0.5, -0.5, 6, true, true, 3, 1.0f, 3, true, GS_PSMZ32, 0x80000000u},
      {"depth ALWAYS, written, Z32", -0.8, 0.5, 3, false, false, 3, 1.0f, 1, false, GS_PSMZ32, 0x12345678u},
  };
  for (const BehindCopy& c : cases) {
    const uint64_t before = gsi::drawStats().livePrims;
    const Scene s = behindCopyScene(c, 7);
    const std::vector<uint32_t> general = play(s, false, 1);
    EXPECT_EQ(differences(play(s, true, 1), general), 0u) << c.what;
    EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << c.what << ", one pixel at a time";
    EXPECT_EQ(differences(play(s, true, 4), general), 0u) << c.what << ", 4 threads";
    EXPECT_GT(gsi::drawStats().livePrims - before, 0u) << c.what << ": texels read as drawn";
  }
}

// Texels past a buffer's width lie in the memory of later rows. Two cases
// over a 64-pixel-wide 32-bit buffer F: (tiles) a 128-texel-wide texture at
// F's base is decoded for a copy into G, rows 32-63 of F are drawn (over its
// texels 64-119 of rows 0-31), and the copy is drawn again; (wrap) a copy
// into F's rows 72-95 from the texture one page row into F (its rows 2-26,
// F's 34-58), whose first column's bilinear neighbour wraps to column 127:
// memory of F 6 rows up, which the copy itself has drawn.
Scene aliasedTexelScene(bool wrapCase, uint32_t seed) {
  Rng r(seed);
  Scene s = noisyScene(r);
  const uint32_t fbp = 8, gbp = 100;
  auto vertex = [](std::vector<uint64_t>* q, double x, double y, double u, double v) {
    q->push_back(uint64_t(floatBits(float(u / 128.0))) | uint64_t(floatBits(float(v / 64.0))) << 32);
    q->push_back(floatBits(1.0f));
    q->push_back((uint64_t(std::max(0.0, u * 16.0)) & 0x3FFF) | (uint64_t(std::max(0.0, v * 16.0)) & 0x3FFF) << 32);
    q->push_back(0);
    q->push_back(uint64_t(std::lround(x * 16.0)) | uint64_t(std::lround(y * 16.0)) << 32);
    q->push_back(0x100);
  };
  // A sprite from (x0, y0) to (x1, y1) reading texels from (u0, v0), 1:1.
  auto copy = [&](bool fst, bool linear, double x0, double y0, double x1, double y1, double u0, double v0) {
    std::vector<uint64_t> q = {giftag(2, true, 0, 3, true, uint32_t(prim(6, false, true, false, false, fst))), 0x532};
    vertex(&q, x0, y0, u0, v0);
    vertex(&q, x1, y1, u0 + (x1 - x0), v0 + (y1 - y0));
    addRegs(&s, {{GS_TEX1_1, uint64_t(linear) << 5 | uint64_t(linear) << 6}});
    s.packets.push_back(q);
  };
  addRegs(&s, {{GS_ZBUF_1, zbuf(300, GS_PSMZ24, true)},
               {GS_TEST_1, gstest::test(false, 0, 0, 0, false, false, true, 1)},
               {GS_CLAMP_1, 0},
               {GS_COLCLAMP, 1},
               {GS_SCISSOR_1, scissor(0, 127, 0, 127)},
               {GS_XYOFFSET_1, 0},
               {GS_RGBAQ, rgbaq(0x80, 0x80, 0x80, 0x80)}});
  if (!wrapCase) {
    addRegs(&s, {{GS_FRAME_1, frame(gbp, 2, GS_PSMCT32)}, {GS_TEX0_1, tex0(fbp * 32, 1, GS_PSMCT32, 7, 6, true, 1)}});
    copy(true, false, 0, 0, 64, 32, 64, 0);
    addRegs(&s, {{GS_FRAME_1, frame(fbp, 1, GS_PSMCT32)}});
    s.packets.push_back({giftag(1, true, 0, 3, true, uint32_t(prim(6, false, false, false, false, false))), 0x551,
                         rgbaq(r.in(0, 255), r.in(0, 255), r.in(0, 255), 0x80), 0, uint64_t(32 * 16) << 32, 0,
                         uint64_t(56 * 16) | uint64_t(64 * 16) << 32, 0});
    addRegs(&s, {{GS_FRAME_1, frame(gbp, 2, GS_PSMCT32)}});
    copy(true, false, 0, 32, 64, 64, 64, 0);
  } else {
    addRegs(&s, {{GS_FRAME_1, frame(fbp, 1, GS_PSMCT32)}, {GS_TEX0_1, tex0((fbp + 1) * 32, 1, GS_PSMCT32, 7, 6, true, 1)}});
    copy(false, true, 0, 72, 64, 96, -0.25, 2.5);
  }
  return s;
}

TEST(GsFastPath, CopiesWhoseTexelsLiePastTheWidthMatchTheGeneralPath) {
  for (const bool wrapCase : {false, true}) {
    const Scene s = aliasedTexelScene(wrapCase, 11);
    const std::vector<uint32_t> general = play(s, false, 1);
    const char* what = wrapCase ? "a neighbour wrapping past the width" : "tiles past the width";
    EXPECT_EQ(differences(play(s, true, 1), general), 0u) << what;
    EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << what << ", one pixel at a time";
    EXPECT_EQ(differences(play(s, true, 4), general), 0u) << what << ", 4 threads";
  }
}

// A buffer copied into the one right after it in memory, as the picture is
// copied out: A (16-bit, 128 x 128, pages 8-11) halved down into B (pages
// 12-13) by columns of two triangles, bilinear, through a 256-texel repeat.
// The first column's left neighbour wraps to texel column 255 and the last
// column's right neighbour is column 128: both lie past A's width, over B's
// pages of the other columns (11 and 13, 10 and 12), never over the pages
// the column draws.
Scene pictureCopyScene(uint32_t seed) {
  Rng r(seed);
  Scene s = noisyScene(r);
  addRegs(&s, {{GS_FRAME_1, frame(12, 2, GS_PSMCT16S)},
               {GS_ZBUF_1, zbuf(300, GS_PSMZ24, true)},
               {GS_TEST_1, gstest::test(false, 0, 0, 0, false, false, true, 1)},
               {GS_TEX0_1, tex0(8 * 32, 2, GS_PSMCT16S, 8, 8, true, 1)},
               {GS_TEX1_1, 1u << 5 | 1u << 6},
               {GS_CLAMP_1, 0},
               {GS_TEXA, 0x80ull << 32},
               {GS_DTHE, 1},
               {GS_DIMX, uint64_t(r.u32()) | uint64_t(r.u32()) << 32},
               {GS_COLCLAMP, 1},
               {GS_SCISSOR_1, scissor(0, 127, 0, 63)},
               {GS_XYOFFSET_1, 256 | 256ull << 32},
               {GS_RGBAQ, rgbaq(0x80, 0x80, 0x80, 0x80)}});
  std::vector<uint64_t> q;
  int verts = 0;
  // Pixel edges at half pixels: each pixel samples its texel's centre.
  auto vertex = [&](int x, int y) {
    q.push_back(uint64_t(floatBits(float(x) / 256.0f)) | uint64_t(floatBits(float(2 * y) / 256.0f)) << 32);
    q.push_back(floatBits(1.0f));
    q.push_back(uint64_t(x * 16 + 248) | uint64_t(y * 16 + 248) << 32);
    q.push_back(0x100);
    ++verts;
  };
  for (int x = 0; x < 128; x += 16) {
    vertex(x, 64), vertex(x, 0), vertex(x + 16, 64);
    vertex(x, 0), vertex(x + 16, 64), vertex(x + 16, 0);
  }
  std::vector<uint64_t> packet = {giftag(uint32_t(verts), true, 0, 2, true, uint32_t(prim(3, false, true, false, false, false))),
                                  0x52};
  packet.insert(packet.end(), q.begin(), q.end());
  s.packets.push_back(packet);
  return s;
}

TEST(GsFastPath, PictureCopyEdgesReadingPastTheWidthTakeTheFastSpans) {
  const Scene s = pictureCopyScene(5);
  const std::vector<uint32_t> general = play(s, false, 1);
  gsi::setPathCounting(true);
  const std::vector<uint32_t> fast = play(s, true, 1);
  uint64_t prims[gsi::PATH_COUNT], pixels[gsi::PATH_COUNT];
  gsi::pathCounts(prims, pixels);
  gsi::setPathCounting(false);
  EXPECT_EQ(differences(fast, general), 0u);
  EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << "one pixel at a time";
  EXPECT_EQ(differences(play(s, true, 4), general), 0u) << "4 threads";
  EXPECT_EQ(pixels[gsi::PATH_FOUR], 128u * 64u) << "every pixel four at a time";
}

// A decoded copy of a texture lying one page into a 256-pixel-wide 32-bit
// buffer F (its texel (x, y) on F's page 1 + 4 (y / 32) + x / 64), copied
// into G, then a flat sprite drawn into F over some of its pages, then the
// copy again: every page the sprite covers must drop the copy's texels over
// it, however few of a page row's pages it covers.
struct PagesDrawn {
  const char* what;
  int x0, y0, x1, y1;
};

Scene pagesDrawnScene(const PagesDrawn& c, uint32_t seed) {
  Rng r(seed);
  Scene s = noisyScene(r);
  const uint32_t fbp = 8, gbp = 200;
  auto sprite = [&](bool tme, int x0, int y0, int x1, int y1, int u0, int v0) {
    addRegs(&s, {{GS_PRIM, prim(6, false, tme, false, false, true)},
                 {GS_RGBAQ, rgbaq(r.in(0, 255), r.in(0, 255), r.in(0, 255), 0x80)}});
    s.packets.push_back({giftag(1, true, 1, 4), 0x5353,
                         uv(u0, v0), xyz(x0, y0, 0x100), uv(u0 + x1 - x0, v0 + y1 - y0), xyz(x1, y1, 0x100)});
  };
  addRegs(&s, {{GS_ZBUF_1, zbuf(300, GS_PSMZ24, true)},
               {GS_TEST_1, gstest::test(false, 0, 0, 0, false, false, true, 1)},
               {GS_TEX0_1, tex0((fbp + 1) * 32, 4, GS_PSMCT32, 8, 6, true, 1)},
               {GS_TEX1_1, 0},
               {GS_CLAMP_1, 0},
               {GS_SCISSOR_1, scissor(0, 255, 0, 127)},
               {GS_XYOFFSET_1, 0},
               {GS_FRAME_1, frame(gbp, 4, GS_PSMCT32)}});
  // Decoded once the first has drawn.
  sprite(true, 0, 0, 256, 32, 0, 0);
  sprite(true, 0, 32, 256, 64, 0, 32);
  addRegs(&s, {{GS_FRAME_1, frame(fbp, 4, GS_PSMCT32)}});
  sprite(false, c.x0, c.y0, c.x1, c.y1, 0, 0);
  addRegs(&s, {{GS_FRAME_1, frame(gbp, 4, GS_PSMCT32)}});
  sprite(true, 0, 64, 256, 128, 0, 0);
  return s;
}

TEST(GsFastPath, DecodedCopiesFollowDrawingOnEveryPageItCovers) {
  const PagesDrawn cases[] = {
      {"the first pages of a row", 0, 0, 120, 32},
      {"the last pages of a row", 136, 0, 256, 32},
      {"the middle pages across two rows", 70, 20, 180, 50},
      {"one page", 70, 2, 120, 30},
  };
  for (const PagesDrawn& c : cases) {
    const Scene s = pagesDrawnScene(c, 3);
    const std::vector<uint32_t> general = play(s, false, 1);
    EXPECT_EQ(differences(play(s, true, 1), general), 0u) << c.what;
    EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << c.what << ", one pixel at a time";
    EXPECT_EQ(differences(play(s, true, 4), general), 0u) << c.what << ", 4 threads";
  }
}

// Primitives under a random state, then under the same state with one
// register changed (each the drawing state reads, in both contexts), then
// under the first again: a state taken again from those made lately must
// be the one the registers make.
TEST(GsFastPath, StatesTakenAgainMatchStatesMadeAnew) {
  const int regs[] = {GS_PRMODECONT, GS_PRMODE,   GS_SCANMSK,   GS_TEXA,      GS_FOGCOL,    GS_DIMX,
                      GS_DTHE,       GS_COLCLAMP, GS_PABE,      GS_XYOFFSET_1, GS_XYOFFSET_2, GS_SCISSOR_1,
                      GS_SCISSOR_2,  GS_FRAME_1,  GS_FRAME_2,   GS_ZBUF_1,    GS_ZBUF_2,    GS_TEST_1,
                      GS_TEST_2,     GS_ALPHA_1,  GS_ALPHA_2,   GS_TEX0_1,    GS_TEX0_2,    GS_TEX1_1,
                      GS_TEX1_2,     GS_CLAMP_1,  GS_CLAMP_2,   GS_FBA_1,     GS_FBA_2};
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    Rng r(seed);
    // Small primitives here and there: a later one seldom covers an earlier.
    const Shape shape{true, seed % 2 == 0};
    Scene s = noisyScene(r);
    randomState(r, &s, shape);
    // The second context drawing as the first.
    std::vector<uint64_t> state = s.packets.back();
    for (size_t k = 2, n = state.size(); k + 1 < n; k += 2)
      for (int c1 : {GS_XYOFFSET_1, GS_SCISSOR_1, GS_FRAME_1, GS_ZBUF_1, GS_TEST_1, GS_ALPHA_1, GS_TEX0_1,
                     GS_TEX1_1, GS_CLAMP_1, GS_FBA_1})
        if (int(state[k + 1]) == c1) {
          state.push_back(state[k]);
          state.push_back(uint64_t(c1 + 1));
        }
    state[0] = giftag(uint32_t(state.size() / 2 - 1), true, 0, 1);
    s.packets.push_back(state);
    for (int reg : regs) {
      // The register's value under the state (0 when it sets none).
      uint64_t now = 0;
      for (size_t k = 2; k + 1 < state.size(); k += 2)
        if (int(state[k + 1]) == reg) now = state[k];
      const uint64_t other = reg == GS_TEX0_1 || reg == GS_TEX0_2 ? randomTex0(r, shape)
                                                                  : now ^ (uint64_t(r.u32()) | uint64_t(r.u32()) << 32);
      // At times the attributes of PRMODE, in either context; always in the
      // context of a register of the second, fogged for FOGCOL.
      bool second = false;
      for (int c2 : {GS_XYOFFSET_2, GS_SCISSOR_2, GS_FRAME_2, GS_ZBUF_2, GS_TEST_2, GS_ALPHA_2, GS_TEX0_2,
                     GS_TEX1_2, GS_CLAMP_2, GS_FBA_2})
        second = second || reg == c2;
      const bool own = second || reg == GS_FOGCOL;
      addRegs(&s, {{GS_PRMODECONT, uint64_t(!own && r.chance(60))},
                   {GS_PRMODE, uint64_t(r.in(0, 0x7F)) << 3 | uint64_t(reg == GS_FOGCOL) << 5 |
                                   uint64_t(second || (!own && r.chance(50))) << 9}});
      // Primitives of one PRIM setting (a tag's PRIM is part of the state).
      const uint64_t primBits = uint64_t(0x7FF) << 47;
      uint64_t tagPrim = 0;
      auto draw = [&] {
        randomPrimitives(r, &s, shape);
        uint64_t& tag = s.packets.back()[0];
        if (!tagPrim) tagPrim = tag & primBits;
        tag = (tag & ~primBits) | tagPrim;
      };
      draw();
      for (int k = 0; k < 3; ++k) {
        addRegs(&s, {{reg, other}});
        draw();
        addRegs(&s, {{reg, now}});
        draw();
      }
    }
    gsi::setStateReuse(false);
    const std::vector<uint32_t> anew = play(s, true, 1);
    gsi::setStateReuse(true);
    EXPECT_EQ(differences(play(s, true, 1), anew), 0u) << "seed " << seed;
    EXPECT_EQ(differences(play(s, true, 4), anew), 0u) << "seed " << seed << ", 4 threads";
  }
}

// A 256 x 256 texture drawn by small triangles and sprites reaching a few
// texels each, here and there over it (across tile edges, past its edges
// under repeat and clamp): its decoded copy is made a part at a time, and
// every pixel must still be the general path's.
Scene partlyDecodedScene(uint32_t seed) {
  Rng r(seed);
  Scene s = noisyScene(r);
  const int texPsm[] = {GS_PSMCT32, GS_PSMT8, GS_PSMCT16, GS_PSMT4};
  const int framePsm[] = {GS_PSMCT32, GS_PSMCT16S};
  const uint64_t clamp = uint64_t(r.in(0, 2)) | (uint64_t(r.in(0, 2)) << 2) | (uint64_t(r.in(0, 60)) << 4) |
                         (uint64_t(r.in(100, 255)) << 14) | (uint64_t(r.in(0, 60)) << 24) |
                         (uint64_t(r.in(100, 255)) << 34);
  addRegs(&s, {{GS_FRAME_1, frame(0, 2, r.pick(framePsm))},
               {GS_ZBUF_1, zbuf(100, GS_PSMZ24, true)},
               {GS_TEST_1, gstest::test(false, 1, 0, 0, false, false, true, 1)},
               {GS_TEX1_1, (uint64_t(r.in(0, 1)) << 5) | (uint64_t(r.in(0, 1)) << 6) |
                               (uint64_t(r.in(0, 0x3FF)) << 32)},
               {GS_CLAMP_1, clamp},
               {GS_DTHE, uint64_t(r.chance(50))},
               {GS_DIMX, uint64_t(r.u32()) | (uint64_t(r.u32()) << 32)},
               {GS_SCISSOR_1, scissor(0, 127, 0, 127)},
               {GS_XYOFFSET_1, 0},
               {GS_TEX0_1, tex0(2048, 4, r.pick(texPsm), 8, 8, true, 1, 5000, 0)}});
  for (int i = 0; i < 60; ++i) {
    const int type = r.chance(50) ? 3 : 6;
    const bool fst = r.chance(50);
    std::vector<uint64_t> q = {giftag(type == 3 ? 3 : 2, true, 0, 4, true, uint32_t(prim(type, false, true, false, false, fst))),
                               0x5132u};
    const int cx = r.in(0, 120) * 16, cy = r.in(0, 120) * 16;
    const double u0 = r.in(fst ? 0 : -40, 300), v0 = r.in(fst ? 0 : -40, 300);
    for (int k = 0; k < (type == 3 ? 3 : 2); ++k) {
      const double u = u0 + r.real(0.0f, 40.0f), v = v0 + r.real(0.0f, 40.0f);
      const float qv = r.real(0.5f, 2.0f);
      q.push_back(uint64_t(floatBits(float(u / 256.0) * qv)) | (uint64_t(floatBits(float(v / 256.0) * qv)) << 32));
      q.push_back(floatBits(qv));
      q.push_back((uint64_t(int64_t(u * 16)) & 0x3FFF) | ((uint64_t(int64_t(v * 16)) & 0x3FFF) << 32));
      q.push_back(0);
      q.push_back(0x80 | (uint64_t(0x80) << 32));
      q.push_back(0x80 | (uint64_t(0x80) << 32));
      q.push_back(uint64_t(cx + r.in(0, 160)) | (uint64_t(cy + r.in(0, 160)) << 32));
      q.push_back(0);
    }
    s.packets.push_back(q);
  }
  return s;
}

TEST(GsFastPath, TexturesDecodedAPartAtATimeMatchTheGeneralPath) {
  const uint64_t before = gsi::drawStats().decodedPrims;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    const Scene s = partlyDecodedScene(seed);
    const std::vector<uint32_t> general = play(s, false, 1);
    EXPECT_EQ(differences(play(s, true, 1), general), 0u) << "seed " << seed;
    EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << "seed " << seed << ", one pixel at a time";
    EXPECT_EQ(differences(play(s, true, 4), general), 0u) << "seed " << seed << ", 4 threads";
  }
  EXPECT_GT(gsi::drawStats().decodedPrims - before, 2000u) << "primitives drawn from the decoded copy";
}

// Texels of 32-, 24- and 16-bit textures as the decoded copy converts them
// (several at a time): memory dense with the values the alpha rules single
// out (black, black with the top bit, AEM on and off), copied 1:1 by UV
// sprites from every column alignment into a 32-bit frame, each texel as it
// is (DECAL), against the general path.
TEST(GsFastPath, DecodedTexelsOfEveryAlphaRuleMatchTheGeneralPath) {
  const int texPsm[] = {GS_PSMCT32, GS_PSMCT24, GS_PSMCT16, GS_PSMCT16S};
  const uint64_t before = gsi::drawStats().decodedPrims;
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    Rng r(seed);
    Scene s;
    s.memory.assign(GS_LOCAL_MEMORY_BYTES / 4, 0);
    const uint16_t halves[] = {0, 0x8000, 0x7FFF, 0xFFFF, 0x0001};
    for (size_t i = 0; i < s.memory.size() * 3 / 8; ++i) {
      uint32_t w = r.u32();
      if (r.chance(30)) w &= 0xFF000000u;  // 24-bit black under any top byte
      if (r.chance(30)) w = (w & 0xFFFF0000u) | halves[r.in(0, 4)];
      if (r.chance(30)) w = (w & 0xFFFFu) | (uint32_t(halves[r.in(0, 4)]) << 16);
      s.memory[i] = w;
    }
    const int psm = texPsm[(seed - 1) % 4];
    addRegs(&s, {{GS_FRAME_1, frame(0, 4, GS_PSMCT32)},
                 {GS_ZBUF_1, zbuf(200, GS_PSMZ24, true)},
                 {GS_TEST_1, gstest::test(false, 1, 0, 0, false, false, true, 1)},
                 {GS_TEX1_1, 0},
                 {GS_CLAMP_1, 0},
                 {GS_TEXA, uint64_t(r.in(0, 255)) | (uint64_t(seed % 8 < 4) << 15) | (uint64_t(r.in(0, 255)) << 32)},
                 {GS_SCISSOR_1, scissor(0, 255, 0, 255)},
                 {GS_XYOFFSET_1, 0},
                 {GS_TEX0_1, tex0(2048, 4, psm, 8, 8, true, 1)}});
    for (int i = 0; i < 6; ++i) {
      std::vector<uint64_t> q = {giftag(2, true, 0, 2, true, uint32_t(prim(6, false, true, false, false, true))), 0x53u};
      const int u0 = r.in(0, 40), v0 = r.in(0, 40), x0 = r.in(0, 40), y0 = r.in(0, 40);
      const int w = r.in(100, 200), h = r.in(20, 160);
      q.push_back(uint64_t(u0 * 16) | (uint64_t(v0 * 16) << 32));
      q.push_back(uint64_t(x0 * 16) | (uint64_t(y0 * 16) << 32));
      q.push_back(uint64_t((u0 + w) * 16) | (uint64_t((v0 + h) * 16) << 32));
      q.push_back(uint64_t((x0 + w) * 16) | (uint64_t((y0 + h) * 16) << 32));
      s.packets.push_back(q);
    }
    const std::vector<uint32_t> general = play(s, false, 1);
    EXPECT_EQ(differences(play(s, true, 1), general), 0u) << "seed " << seed;
    EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << "seed " << seed << ", one pixel at a time";
  }
  EXPECT_GT(gsi::drawStats().decodedPrims - before, 16u) << "sprites drawn from the decoded copy";
}

// Alpha ramps across the thresholds the tests and PABE compare with, over
// spans of every length from 1 to 9: each state on the three paths.
TEST(GsFastPath, AlphaThresholdsMatchTheGeneralPath) {
  struct Case {
    int atst, afail;
    bool pabe, fba, colclamp;
    int alpha;  // ALPHA register, low byte
  };
  const Case cases[] = {
      {5, 0, true, false, true, 0x44},  {2, 1, false, true, true, 0x48},
      {3, 2, true, false, false, 0x44}, {4, 3, false, false, true, 0x64},
      {6, 3, true, true, false, 0x58},  {7, 1, false, false, true, 0x86},
  };
  Rng r(7);
  for (const Case& c : cases) {
    Scene s = noisyScene(r);
    addRegs(&s, {{GS_FRAME_1, frame(0, 2, GS_PSMCT32, 0)},
                 {GS_ZBUF_1, zbuf(100, GS_PSMZ24, false)},
                 {GS_TEST_1, gstest::test(true, c.atst, 0x80, c.afail, false, false, true, 2)},
                 {GS_ALPHA_1, uint64_t(c.alpha) | (0x80ull << 32)},
                 {GS_PABE, uint64_t(c.pabe)},
                 {GS_FBA_1, uint64_t(c.fba)},
                 {GS_COLCLAMP, uint64_t(c.colclamp)},
                 {GS_SCISSOR_1, scissor(0, 127, 0, 127)},
                 {GS_XYOFFSET_1, 0}});
    // Gouraud triangles 1 to 9 pixels wide whose alpha steps by one per pixel
    // through 0x7C-0x84.
    for (int w = 1; w <= 9; ++w) {
      const int x = 3 + w * 11, y = w * 12;
      std::vector<uint64_t> q = {giftag(3, true, 0, 2, true, uint32_t(prim(3, true, false, false, true, false))),
                                 0x51};
      const int xs[3] = {x, x + w, x};
      const int ys[3] = {y, y, y + 8};
      const int as[3] = {0x7C, 0x7C + w, 0x7C};
      for (int k = 0; k < 3; ++k) {
        q.push_back(uint64_t(r.in(0, 255)) | (uint64_t(r.in(0, 255)) << 32));
        q.push_back(uint64_t(r.in(0, 255)) | (uint64_t(as[k]) << 32));
        q.push_back(uint64_t(xs[k] * 16) | (uint64_t(ys[k] * 16) << 32));
        q.push_back(uint64_t(r.u32() >> 8));
      }
      s.packets.push_back(q);
    }
    const std::vector<uint32_t> general = play(s, false, 1);
    EXPECT_EQ(differences(play(s, true, 1), general), 0u) << "atst " << c.atst << " afail " << c.afail;
    EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << "atst " << c.atst << ", one pixel";
  }
}

// Textured, blended, depth-tested spans of 1 to 9 pixels starting at every
// pixel of two four-pixel groups, on both sides of a page column edge (x = 64),
// over stored depths and texel alphas that pass and fail: each state on the
// three paths.
TEST(GsFastPath, SpansAtEveryAlignmentMatchTheGeneralPath) {
  struct Case {
    int zpsm, ztst, afail;
    uint32_t fbmsk;
  };
  const Case cases[] = {
      {GS_PSMZ24, 3, 0, 0},
      {GS_PSMZ32, 2, 1, 0x00FF00FFu},
      {GS_PSMZ24, 2, 3, 0},
      {GS_PSMZ32, 3, 2, 0xFF000000u},
  };
  Rng r(11);
  const gsi::DrawStats before = gsi::drawStats();
  for (const Case& c : cases) {
    Scene s = noisyScene(r);
    addRegs(&s, {{GS_FRAME_1, frame(0, 2, GS_PSMCT32, c.fbmsk)},
                 {GS_ZBUF_1, zbuf(100, c.zpsm, false)},
                 {GS_TEST_1, gstest::test(true, 5, 0x80, c.afail, false, false, true, c.ztst)},
                 {GS_ALPHA_1, 0x44},
                 {GS_COLCLAMP, 1},
                 {GS_TEX0_1, tex0(3000, 1, GS_PSMCT32, 3, 3, true, 0)},
                 {GS_TEX1_1, (1 << 5) | (1 << 6)},
                 {GS_CLAMP_1, 0},
                 {GS_SCISSOR_1, scissor(0, 127, 0, 127)},
                 {GS_XYOFFSET_1, 0},
                 {GS_PRIM, prim(6, false, true, false, true, true)}});
    for (int w = 1; w <= 9; ++w)
      for (int start = 0; start < 8; ++start) {
        const int x = 56 + start, y = w * 8 + start;
        s.packets.push_back({giftag(1, true, 1, 5), 0x53531,
                             rgbaq(r.in(0, 255), r.in(0, 255), r.in(0, 255), r.in(0x70, 0xFF)),
                             uv(r.in(0, 63) / 4.0, r.in(0, 63) / 4.0), xyz(x, y),
                             uv(r.in(0, 63) / 4.0, r.in(0, 63) / 4.0), xyz(x + w, y + 1, r.u32() >> 8), 0});
      }
    const std::vector<uint32_t> general = play(s, false, 1);
    EXPECT_EQ(differences(play(s, true, 1), general), 0u) << "ztst " << c.ztst << " afail " << c.afail;
    EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << "ztst " << c.ztst << ", one pixel";
  }
  EXPECT_GT(gsi::drawStats().fourWidePrims - before.fourWidePrims, 200u);
}

// Perspective triangles whose |Q| crosses the minification bound inside
// four-pixel groups, so the filter changes from pixel to pixel: nearest when
// magnified and bilinear when minified, and the other way round.
TEST(GsFastPath, FilterChosenPerPixelMatchesTheGeneralPath) {
  Rng r(13);
  const gsi::DrawStats before = gsi::drawStats();
  for (const bool minLinear : {true, false}) {
    Scene s = noisyScene(r);
    // MMAG bit 5, MMIN bits 6-8; LCM 0, L 0, K 0: minified when |Q| < 1.
    const uint64_t tex1 = minLinear ? (1u << 6) : (1u << 5);
    addRegs(&s, {{GS_FRAME_1, frame(0, 2, GS_PSMCT32, 0)},
                 {GS_ZBUF_1, zbuf(100, GS_PSMZ24, false)},
                 {GS_TEST_1, gstest::test(false, 0, 0, 0, false, false, true, 2)},
                 {GS_TEX0_1, tex0(3000, 1, GS_PSMCT32, 4, 4, true, 0)},
                 {GS_TEX1_1, tex1},
                 {GS_CLAMP_1, 0},
                 {GS_SCISSOR_1, scissor(0, 127, 0, 127)},
                 {GS_XYOFFSET_1, 0},
                 {GS_PRIM, prim(3, false, true, false, false, false)}});
    // Q from 0.5 to 2 across 20 to 27 pixels: the crossing moves through
    // every lane of a group from one triangle to the next.
    for (int k = 0; k < 8; ++k) {
      const int x = 3 + k, y = k * 14, w = 20 + k;
      std::vector<uint64_t> q = {giftag(1, true, 1, 9), 0x512512512};
      const double xs[3] = {double(x), double(x + w), double(x)};
      const double ys[3] = {double(y), double(y), double(y + 12)};
      const float qs[3] = {0.5f, 2.0f, 0.5f};
      for (int v = 0; v < 3; ++v) {
        const float su = r.real(0.0f, 1.0f), tv = r.real(0.0f, 1.0f);
        q.push_back(st(su * qs[v], tv * qs[v]));
        q.push_back(rgbaq(r.in(0, 255), r.in(0, 255), r.in(0, 255), 0x80, qs[v]));
        q.push_back(xyz(xs[v], ys[v], r.u32() >> 8));
      }
      q.push_back(0);
      s.packets.push_back(q);
    }
    const std::vector<uint32_t> general = play(s, false, 1);
    EXPECT_EQ(differences(play(s, true, 1), general), 0u) << "min linear " << minLinear;
    EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << "min linear " << minLinear << ", one pixel";
    EXPECT_EQ(differences(play(s, true, 4), general), 0u) << "min linear " << minLinear << ", 4 threads";
  }
  EXPECT_GT(gsi::drawStats().fourWidePrims - before.fourWidePrims, 8u);
}

// Perspective triangles whose Q runs close to zero, crosses it, or is huge:
// whether Q keeps its sign is worked out once per triangle when that is
// sure, else per span; either way the pixels are the general path's.
TEST(GsFastPath, QNearZeroMatchesTheGeneralPath) {
  Rng r(19);
  const float cases[][3] = {{1e-30f, 1.0f, 1.0f},  {1e-6f, 2.0f, 2.0f},   {-1.0f, -2.0f, -1e-7f},
                            {1.0f, 1.0f, 3e38f},   {0.5f, -0.5f, 1.0f},   {1.0f, 1e-3f, 1.0f},
                            {-3e38f, -1.0f, -1.0f}, {2.0f, 2.0f, 2.0f}};
  for (const auto& qs : cases) {
    Scene s = noisyScene(r);
    addRegs(&s, {{GS_FRAME_1, frame(0, 2, GS_PSMCT32, 0)},
                 {GS_ZBUF_1, zbuf(100, GS_PSMZ24, false)},
                 {GS_TEST_1, gstest::test(false, 0, 0, 0, false, false, true, 1)},  // depth always passes
                 {GS_TEX0_1, tex0(3000, 1, GS_PSMCT32, 4, 4, true, 0)},
                 {GS_TEX1_1, (1u << 5) | (1u << 6)},
                 {GS_CLAMP_1, uint64_t(r.in(0, 1)) | (uint64_t(r.in(0, 1)) << 2)},
                 {GS_SCISSOR_1, scissor(0, 127, 0, 127)},
                 {GS_XYOFFSET_1, 0},
                 {GS_PRIM, prim(3, true, true, false, false, false)}});
    for (int k = 0; k < 4; ++k) {
      std::vector<uint64_t> q = {giftag(1, true, 1, 9), 0x512512512};
      const double xs[3] = {double(2 + k), double(120 - k), double(10 + 20 * k)};
      const double ys[3] = {double(2 + 30 * k), double(8 + 30 * k), double(28 + 30 * k)};
      for (int v = 0; v < 3; ++v) {
        const float su = r.real(-2.0f, 2.0f), tv = r.real(-2.0f, 2.0f);
        q.push_back(st(su * qs[v], tv * qs[v]));
        q.push_back(rgbaq(r.in(0, 255), r.in(0, 255), r.in(0, 255), 0x80, qs[v]));
        q.push_back(xyz(xs[v], ys[v], r.u32() >> 8));
      }
      q.push_back(0);
      s.packets.push_back(q);
    }
    // Q 1 to -1 over 16 pixels in steps of 1/8: exactly zero at pixel 8, which
    // then divides by 1 on every path (S and T are not zero there); and over
    // 16 rows, T fixed along them: zero on row 108, or a tiny Q there (its
    // texel rows saturate).
    for (const float bottomQ : {0.0f, -1.0f, -1.0f + 0x1p-23f}) {
      const bool down = bottomQ != 0.0f;
      std::vector<uint64_t> z = {giftag(1, true, 1, 9), 0x512512512};
      const float zq[3] = {1.0f, down ? 1.0f : -1.0f, down ? bottomQ : 1.0f};
      // Side by side: none draws over another.
      const double x0 = !down ? 0.0 : (bottomQ == -1.0f ? 20.0 : 40.0);
      const double zx[3] = {x0, x0 + 16.0, x0}, zy[3] = {100.0, 100.0, 116.0};
      for (int v = 0; v < 3; ++v) {
        z.push_back(down ? st(v == 1 ? 0.9f : 0.3f, v == 2 ? -0.4f : 0.7f) : st(0.3f, 0.7f));
        z.push_back(rgbaq(200, 100, 50, 0x80, zq[v]));
        z.push_back(xyz(zx[v], zy[v], 1000));
      }
      z.push_back(0);
      s.packets.push_back(z);
    }
    const std::vector<uint32_t> general = play(s, false, 1);
    EXPECT_EQ(differences(play(s, true, 1), general), 0u) << "Q " << qs[0] << " " << qs[1] << " " << qs[2];
    EXPECT_EQ(differences(play(s, true, 4), general), 0u) << "Q " << qs[0] << " " << qs[1] << " " << qs[2]
                                                          << ", 4 threads";
  }
  // ST sprites: one Q for the sprite, T fixed along each row (their texel
  // rows made once a span), coordinates saturating or not.
  const float spriteQ[] = {1e-30f, 1e-7f, 1e30f, -0.75f};
  for (const float qv : spriteQ) {
    Scene s = noisyScene(r);
    addRegs(&s, {{GS_FRAME_1, frame(0, 2, GS_PSMCT32, 0)},
                 {GS_ZBUF_1, zbuf(100, GS_PSMZ24, true)},
                 {GS_TEST_1, gstest::test(false, 0, 0, 0, false, false, true, 1)},
                 {GS_TEX0_1, tex0(3000, 1, GS_PSMCT32, 4, 4, true, 0)},
                 {GS_TEX1_1, (1u << 5) | (1u << 6)},
                 {GS_CLAMP_1, uint64_t(r.in(0, 1)) | (uint64_t(r.in(0, 1)) << 2)},
                 {GS_SCISSOR_1, scissor(0, 127, 0, 127)},
                 {GS_XYOFFSET_1, 0},
                 {GS_PRIM, prim(6, false, true, false, false, false)}});
    for (int k = 0; k < 3; ++k) {
      std::vector<uint64_t> q = {giftag(1, true, 1, 6), 0x512512};
      for (int v = 0; v < 2; ++v) {
        const float su = r.real(-2.0f, 2.0f), tv = r.real(-2.0f, 2.0f);
        q.push_back(st(su * qv, tv * qv));
        q.push_back(rgbaq(r.in(0, 255), r.in(0, 255), r.in(0, 255), 0x80, qv));
        q.push_back(xyz(v ? 100 - 10 * k : 3 + k, v ? 40 * k + 37 : 40 * k + 1, 1000));
      }
      s.packets.push_back(q);
    }
    const std::vector<uint32_t> general = play(s, false, 1);
    EXPECT_EQ(differences(play(s, true, 1), general), 0u) << "sprite Q " << qv;
    EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << "sprite Q " << qv << ", one pixel at a time";
  }
}

// Gouraud triangles whose colours, alpha and fog run between the ends of
// their range (0, 1, 254, 255 at the vertices): the floored steps carry the
// values just past 0 and 255 near the edges, where they must be clamped, not
// wrapped. Fogged and unfogged, blended and opaque, on the three paths.
TEST(GsFastPath, ColoursNeedingClampsMatchTheGeneralPath) {
  Rng r(17);
  const int kEnds[] = {0, 1, 254, 255};
  const gsi::DrawStats before = gsi::drawStats();
  for (const bool fog : {false, true})
    for (const bool blend : {false, true}) {
      Scene s = noisyScene(r);
      addRegs(&s, {{GS_FRAME_1, frame(0, 2, GS_PSMCT32, 0)},
                   {GS_ZBUF_1, zbuf(100, GS_PSMZ24, false)},
                   {GS_TEST_1, gstest::test(false, 0, 0, 0, false, false, true, 1)},
                   {GS_ALPHA_1, 0x44},
                   {GS_COLCLAMP, 1},
                   {GS_FOGCOL, 0x405060},
                   {GS_SCISSOR_1, scissor(0, 127, 0, 127)},
                   {GS_XYOFFSET_1, 0},
                   {GS_PRIM, prim(3, true, false, fog, blend, false)}});
      // Right-angled triangles on whole pixels: rows start and end on the
      // edges, where the values are the vertices' own.
      for (int k = 0; k < 80; ++k) {
        const int x = r.in(37, 90), y = r.in(0, 90), w = r.in(1, 37) * (r.chance(50) ? 1 : -1), h = r.in(1, 37);
        const int xs[3] = {x, x + w, r.chance(50) ? x : x + w}, ys[3] = {y, y, y + h};
        std::vector<uint64_t> q = {giftag(1, true, 1, 6), 0x414141};
        for (int v = 0; v < 3; ++v) {
          q.push_back(rgbaq(r.pick(kEnds), r.pick(kEnds), r.pick(kEnds), r.pick(kEnds)));
          // XYZF2: X, Y in 1/16 pixel, Z 24 bits, F.
          q.push_back(uint64_t(xs[v] * 16) | (uint64_t(ys[v] * 16) << 16) | (uint64_t(r.u32() >> 8) << 32) |
                      (uint64_t(r.pick(kEnds)) << 56));
        }
        s.packets.push_back(q);
      }
      const std::vector<uint32_t> general = play(s, false, 1);
      EXPECT_EQ(differences(play(s, true, 1), general), 0u) << "fog " << fog << " blend " << blend;
      EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << "fog " << fog << ", one pixel";
      EXPECT_EQ(differences(play(s, true, 4), general), 0u) << "fog " << fog << ", 4 threads";
    }
  EXPECT_GT(gsi::drawStats().fourWidePrims - before.fourWidePrims, 200u);
}

// A decoded texture follows writes to the memory under it: by a transfer, by
// drawing into it, and through the raw memory pointer.
TEST(GsFastPath, DecodedTexturesFollowMemoryWrites) {
  standardSetup(64);
  // An 8 x 8 texture at block 0x2000 of one colour, drawn over the frame.
  const uint32_t tbp = 0x3000;
  auto fill = [&](uint32_t colour) {
    std::vector<uint8_t> px(8 * 8 * 4);
    for (size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], &colour, 4);
    upload(tbp, 1, GS_PSMCT32, 0, 0, 8, 8, px);
  };
  auto spriteVertices = [](Gif& g) {
    g.tag(1, true, 1, 4, 0x5353);
    g.q.push_back(uv(0, 0));
    g.q.push_back(xyz(0, 0));
    g.q.push_back(uv(8, 8));
    g.q.push_back(xyz(64, 64));
  };
  auto draw = [&]() {
    Gif g;
    g.tag(1, true, 0, 1, 0xE);
    g.qw(prim(6, false, true, false, false, true), GS_PRIM);
    spriteVertices(g);
    g.send();
  };
  setRegs({{GS_TEX0_1, tex0(tbp, 1, GS_PSMCT32, 3, 3, true, 1)}, {GS_TEX1_1, 0}, {GS_CLAMP_1, 0}});
  const gsi::DrawStats before = gsi::drawStats();
  fill(0xFF112233u);
  draw();
  draw();  // by now decoded
  EXPECT_EQ(framePixel(10, 10), 0xFF112233u);
  EXPECT_GT(gsi::drawStats().decodedPrims, before.decodedPrims);
  fill(0xFF445566u);
  draw();
  EXPECT_EQ(framePixel(10, 10), 0xFF445566u);
  uint32_t* mem = reinterpret_cast<uint32_t*>(gsLocalMemory());
  for (int i = 0; i < 64; ++i) mem[tbp * 64 + i] = 0xFF778899u;  // the texture's first block
  draw();
  EXPECT_EQ(framePixel(10, 10), 0xFF778899u);
  // Drawing into the texture's page with a flat sprite.
  setRegs({{GS_FRAME_1, frame(tbp / 32, 1, GS_PSMCT32)}});
  Gif g;
  g.tag(1, true, 0, 1, 0xE);
  g.qw(prim(6, false, false, false, false, false), GS_PRIM);
  g.tag(1, true, 1, 3, 0x551);
  g.q.push_back(rgbaq(1, 2, 3, 0xFF));
  g.q.push_back(xyz(0, 0));
  g.q.push_back(xyz(8, 8));
  g.q.push_back(0);
  g.send();
  setRegs({{GS_FRAME_1, frame(0, 1, GS_PSMCT32)}});
  draw();
  EXPECT_EQ(framePixel(10, 10), 0xFF030201u);
  // Between two sprites of unchanged state (only vertex registers written).
  fill(0xFF102030u);
  draw();
  draw();
  mem = reinterpret_cast<uint32_t*>(gsLocalMemory());
  for (int i = 0; i < 64; ++i) mem[tbp * 64 + i] = 0xFF405060u;
  Gif v;
  spriteVertices(v);
  v.send();
  EXPECT_EQ(framePixel(10, 10), 0xFF405060u);
}

// Triangles whose depth, colours and fog run to the ends of their ranges, and
// steep thin ones whose gradients are huge: where a primitive is known to fit
// the four-pixel steps without per-span checks and where it is not, the
// pixels are those of the general path.
TEST(GsFastPath, RangeEndsMatchTheGeneralPath) {
  struct Case {
    const char* what;
    int zpsm;
    uint32_t z[3];
    bool thin, fog;
  };
  const Case cases[] = {
      {"depth to 0", GS_PSMZ24, {0, 0, 0x800}, false, false},
      {"depth from 0 to 1", GS_PSMZ32, {0, 1, 0}, false, true},
      {"depth to Z24 max", GS_PSMZ24, {0xFFFFFF, 0xFFFFFF, 0xFFF000}, false, false},
      {"depth to Z32 max", GS_PSMZ32, {0xFFFFFFFFu, 0xFFFFFFFFu, 0x12345678}, false, true},
      {"depth past Z24 max", GS_PSMZ24, {0x1000100, 0xFFFF00, 0xFFFFFE}, false, false},
      {"whole Z32 range, thin", GS_PSMZ32, {0, 0xFFFFFFFFu, 0}, true, false},
      {"Z24 max, thin", GS_PSMZ24, {0xFFFFFF, 0, 0xFFFFFF}, true, true},
      {"middle depth, thin", GS_PSMZ24, {0x800000, 0x7FFFFF, 0x800001}, true, true},
  };
  const int kEnds[] = {0, 1, 254, 255};
  Rng r(23);
  for (const Case& c : cases) {
    Scene s = noisyScene(r);
    addRegs(&s, {{GS_FRAME_1, frame(0, 2, GS_PSMCT32, 0)},
                 {GS_ZBUF_1, zbuf(100, c.zpsm, false)},
                 {GS_TEST_1, gstest::test(false, 0, 0, 0, false, false, true, 2)},
                 {GS_ALPHA_1, 0x44},
                 {GS_COLCLAMP, 1},
                 {GS_FOGCOL, 0x405060},
                 {GS_SCISSOR_1, scissor(0, 127, 0, 127)},
                 {GS_XYOFFSET_1, 0},
                 {GS_PRIM, prim(3, true, false, c.fog, true, false)}});
    for (int k = 0; k < 60; ++k) {
      // XYZ2 carries 32-bit depth; fog comes from FOG.
      std::vector<uint64_t> q = {giftag(1, true, 1, 9), 0x5a15a15a1};
      int xs[3], ys[3];
      if (c.thin) {
        // A sixteenth of a pixel to a few pixels wide, up to 100 rows high.
        const int x = r.in(0, 120 * 16), y = r.in(0, 20 * 16);
        xs[0] = x;
        ys[0] = y;
        xs[1] = x + r.in(1, 40);
        ys[1] = y + r.in(16, 1600);
        xs[2] = x + r.in(-8, 8);
        ys[2] = y + r.in(1, 1600);
      } else if (k % 2) {
        for (int v = 0; v < 3; ++v) {
          xs[v] = r.in(0, 127 * 16);
          ys[v] = r.in(0, 127 * 16);
        }
      } else {
        // Right-angled on whole pixels: rows start and end on the edges,
        // where the values are the vertices' own.
        const int x = r.in(37, 90), y = r.in(0, 90), w = r.in(1, 37) * (r.chance(50) ? 1 : -1), h = r.in(1, 37);
        const int px[3] = {x, x + w, r.chance(50) ? x : x + w}, py[3] = {y, y, y + h};
        for (int v = 0; v < 3; ++v) {
          xs[v] = px[v] * 16;
          ys[v] = py[v] * 16;
        }
      }
      for (int v = 0; v < 3; ++v) {
        q.push_back(rgbaq(r.pick(kEnds), r.pick(kEnds), r.pick(kEnds), r.pick(kEnds)));
        q.push_back(uint64_t(r.pick(kEnds)) << 56);
        q.push_back(uint64_t(xs[v] & 0xFFFF) | (uint64_t(ys[v] & 0xFFFF) << 16) | (uint64_t(c.z[v]) << 32));
      }
      q.push_back(0);
      s.packets.push_back(q);
    }
    const std::vector<uint32_t> general = play(s, false, 1);
    EXPECT_EQ(differences(play(s, true, 1), general), 0u) << c.what;
    EXPECT_EQ(differences(play(s, true, 1, false), general), 0u) << c.what << ", one pixel";
    EXPECT_EQ(differences(play(s, true, 4), general), 0u) << c.what << ", 4 threads";
    EXPECT_EQ(differences(play(s, true, 3), general), 0u) << c.what << ", 3 threads";
  }
}

// Which triangles are known to fit: ordinary ones do (so their spans skip
// the checks), and so do those touching ZMAX from below, as the steps only
// round down; those touching 0 or passing ZMAX, or whose gradients make the
// roundings too large to bound, do not.
TEST(GsFastPath, OrdinaryTrianglesFitWithoutSpanChecks) {
  struct Case {
    const char* what;
    int zpsm;
    bool iip, fog;
    int x[3], y[3];  // 1/16 pixel
    uint32_t z[3];
    uint32_t f[3];
    bool fits;
  };
  const Case cases[] = {
      {"ordinary", GS_PSMZ24, true, false, {8, 520, 8}, {8, 8, 520}, {1000, 1032, 1032}, {0, 0, 0}, true},
      {"ordinary, fogged", GS_PSMZ24, true, true, {8, 520, 8}, {8, 8, 520}, {1000, 1032, 1032}, {0, 128, 255}, true},
      {"flat", GS_PSMZ32, false, true, {8, 520, 8}, {8, 8, 520}, {5, 7, 9}, {0, 0, 0}, true},
      {"Z24 max", GS_PSMZ24, true, false, {8, 520, 8}, {8, 8, 520}, {0xFFFFFF, 0xFFFF00, 0xFFFFFF}, {0, 0, 0}, true},
      {"Z32 max", GS_PSMZ32, true, false, {8, 520, 8}, {8, 8, 520}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0x10000}, {0, 0, 0},
       true},
      {"Z32 max to 0", GS_PSMZ32, true, false, {8, 520, 8}, {8, 8, 520}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0}, {0, 0, 0},
       false},
      {"depth 0", GS_PSMZ24, true, false, {8, 520, 8}, {8, 8, 520}, {0, 100, 100}, {0, 0, 0}, false},
      {"past Z24 max", GS_PSMZ24, false, false, {8, 520, 8}, {8, 8, 520}, {0x1000000, 5, 5}, {0, 0, 0}, false},
      {"thin, whole Z32 range", GS_PSMZ32, true, false, {8, 9, 8}, {8, 1600, 1601}, {0, 0xFFFFFFFFu, 0}, {0, 0, 0},
       false},
  };
  for (const Case& c : cases) {
    gsReset();
    setRegs({{GS_FRAME_1, frame(0, 2, GS_PSMCT32)},
             {GS_ZBUF_1, zbuf(100, c.zpsm, false)},
             {GS_TEST_1, gstest::test(false, 0, 0, 0, false, false, true, 2)},
             {GS_SCISSOR_1, scissor(0, 127, 0, 127)},
             {GS_XYOFFSET_1, 0},
             {GS_PRIM, prim(3, c.iip, false, c.fog, false, false)}});
    gsi::raster::Env e;
    gsi::raster::setupEnv(e, 3);
    ASSERT_TRUE(e.fastOk) << c.what;
    e.fourWide = true;  // as drawing decides for frame and depth apart
    gsi::Vertex v[3] = {};
    for (int i = 0; i < 3; ++i) {
      v[i].x = c.x[i];
      v[i].y = c.y[i];
      v[i].z = c.z[i];
      v[i].f = c.f[i];
      v[i].rgba = 0x80FF0040u + uint32_t(i);
      v[i].q = 1.0f;
    }
    gsi::raster::Prepared p;
    ASSERT_TRUE(gsi::raster::prepareTriangle(e, v, &p)) << c.what;
    EXPECT_EQ(p.s.fits, c.fits) << c.what;
  }
}

// Primitives dropped before queuing as covering no pixel are those the set-up
// finds empty: random triangles and sprites, most of them thin, tiny, off the
// pixel centres or outside the scissor.
TEST(GsFastPath, NoPixelPrimitivesAreThoseTheSetUpFindsEmpty) {
  gsReset();
  setRegs({{GS_FRAME_1, frame(0, 2, GS_PSMCT32)},
           {GS_ZBUF_1, zbuf(100, GS_PSMZ32, false)},
           {GS_TEST_1, gstest::test(false, 0, 0, 0, false, false, true, 1)},
           {GS_SCISSOR_1, scissor(20, 90, 10, 100)},
           {GS_XYOFFSET_1, uint64_t(0x100) | uint64_t(0x80) << 32},
           {GS_PRIM, prim(3, true, false, false, false, false)}});
  gsi::raster::Env e;
  gsi::raster::setupEnv(e, 3);
  Rng r(11);
  int empty[2] = {}, drawn[2] = {};
  for (int k = 0; k < 4000; ++k) {
    const int type = k % 2 ? 6 : 3;
    gsi::Vertex v[3] = {};
    const int x = r.in(0, 110 * 16) + 0x100, y = r.in(0, 120 * 16) + 0x80, size = k % 3 ? 24 : 400;
    for (int i = 0; i < 3; ++i) {
      v[i].x = x + r.in(0, size);
      v[i].y = y + r.in(0, size);
      v[i].q = 1.0f;
    }
    if (k % 7 == 0) v[2] = v[1];  // degenerate
    gsi::raster::Prepared p;
    const bool prepared =
        type == 3 ? gsi::raster::prepareTriangle(e, v, &p, false) : gsi::raster::prepareSprite(e, v[0], v[1], &p, false);
    ASSERT_EQ(gsi::raster::coversNoPixel(e, type, v), !prepared) << "case " << k;
    ++(prepared ? drawn : empty)[type == 6];
  }
  for (int t = 0; t < 2; ++t) {
    EXPECT_GT(empty[t], 200) << t;
    EXPECT_GT(drawn[t], 200) << t;
  }
}

// What drew the pixels, as gs-bench --dump reports it: each primitive under
// its path, with the pixels it covers, and nothing under any other.
TEST(GsFastPath, PathsAreCountedByWhatDrewThePixels) {
  struct Case {
    const char* what;
    int fpsm, zpsm;
    uint32_t zbp;
    bool date, fast;
    int type;  // 6 sprite, 1 line
    int path;
    uint64_t pixels;
  } cases[] = {
      {"16-bit frame, 24-bit depth", GS_PSMCT16S, GS_PSMZ24, 100, false, true, 6, gsi::PATH_FOUR, 32 * 16},
      {"16-bit frame and 16-bit depth", GS_PSMCT16, GS_PSMZ16S, 100, false, true, 6, gsi::PATH_FOUR, 32 * 16},
      {"32-bit frame, destination alpha test", GS_PSMCT32, GS_PSMZ24, 100, true, true, 6, gsi::PATH_GENERAL_DATE, 32 * 16},
      {"16-bit frame over its depth", GS_PSMCT16S, GS_PSMZ24, 0, false, true, 6, gsi::PATH_GENERAL_MEET, 32 * 16},
      {"fast paths off", GS_PSMCT16S, GS_PSMZ24, 100, false, false, 6, gsi::PATH_GENERAL_OFF, 32 * 16},
      {"line", GS_PSMCT16S, GS_PSMZ24, 100, false, true, 1, gsi::PATH_GENERAL_POINT_LINE, 32},
  };
  for (const Case& c : cases) {
    gsReset();
    gsi::setFastPaths(c.fast);
    setRegs({{GS_FRAME_1, frame(0, 2, c.fpsm)},
             {GS_ZBUF_1, zbuf(c.zbp, c.zpsm, false)},
             {GS_TEST_1, gstest::test(false, 0, 0, 0, c.date, false, true, 2)},
             {GS_SCISSOR_1, scissor(0, 127, 0, 127)},
             {GS_XYOFFSET_1, 0},
             {GS_DTHE, 1},
             {GS_PRIM, prim(c.type, false, false, false, false, false)}});
    gsi::setPathCounting(true);
    setRegs({{GS_RGBAQ, rgbaq(200, 100, 50, 128)}, {GS_XYZ2, xyz(8, 4, 1000)},
             {GS_XYZ2, c.type == 1 ? xyz(40, 4, 1000) : xyz(40, 20, 1000)}});
    uint64_t prims[gsi::PATH_COUNT], pixels[gsi::PATH_COUNT];
    gsi::pathCounts(prims, pixels);
    gsi::setPathCounting(false);
    gsi::setFastPaths(true);
    for (int i = 0; i < gsi::PATH_COUNT; ++i) {
      EXPECT_EQ(prims[i], i == c.path ? 1u : 0u) << c.what << ": " << gsi::drawPathName(i);
      EXPECT_EQ(pixels[i], i == c.path ? c.pixels : 0u) << c.what << ": " << gsi::drawPathName(i);
    }
  }
}
