// PACKED vertex triples (ST, RGBAQ, XYZF2) take their own loop: random
// streams mixing them with other register lists, cut into calls at random
// places, must leave local memory and the vertex registers exactly as the
// register-by-register decode does.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gs_test_util.h"

using namespace gstest;

namespace {

struct FastPathsRestore {
  ~FastPathsRestore() { gsSetGifFastPaths(true); }
};

struct Outcome {
  std::vector<uint8_t> memory;
  std::vector<uint64_t> regs;
};

const int kVertexRegs[] = {GS_ST, GS_RGBAQ, GS_UV, GS_XYZF2, GS_XYZF3, GS_XYZ2, GS_PRIM};

// A stream of packets: vertex triples (some with the drawing-off bit, junk in
// the bits the decode drops, registers above NREG set), the same registers in
// other lists, and A+D writes of UV, RGBAQ and PRIM between them (some to
// addresses past 0x7F, which are dropped).
std::vector<uint64_t> makeStream(std::mt19937& rng) {
  auto in = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  auto real = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 10000) / 10000.0f; };
  auto stq = [&](std::vector<uint64_t>& q) {
    uint32_t qb;
    const float qf = real(0.5f, 2.0f);
    std::memcpy(&qb, &qf, 4);
    q.push_back(st(real(-0.2f, 1.2f), real(-0.2f, 1.2f)));
    q.push_back(qb | (uint64_t(rng()) << 32));
  };
  auto colour = [&](std::vector<uint64_t>& q) {
    // Only the low byte of each word is the channel.
    q.push_back(uint64_t(rng()) | (uint64_t(rng()) << 32));
    q.push_back(uint64_t(rng()) | (uint64_t(rng()) << 32));
  };
  auto position = [&](std::vector<uint64_t>& q, bool packedXyzf) {
    const uint64_t x = uint64_t(in(-8, 72) * 16 + in(0, 15)) & 0xFFFF;
    const uint64_t y = uint64_t(in(-8, 72) * 16 + in(0, 15)) & 0xFFFF;
    const bool adc = in(0, 9) == 0;
    const uint64_t junk = uint64_t(rng() & 0xFFFF0000u);
    q.push_back(x | junk | (y << 32) | (junk << 32));
    if (packedXyzf)
      q.push_back(uint64_t(in(0, 15)) | (uint64_t(rng() & 0xFFFFFF) << 4) |
                  (uint64_t(in(0, 255)) << 36) | (uint64_t(adc) << 47));
    else
      q.push_back(uint64_t(rng()) | (uint64_t(adc) << 47));
  };
  std::vector<uint64_t> q;
  const int packets = in(60, 90);
  for (int p = 0; p < packets; ++p) {
    const int kind = in(0, 9);
    const uint64_t primBits = prim(in(0, 6), in(0, 1), in(0, 2) != 0, in(0, 1), in(0, 1), in(0, 2) == 0);
    if (kind <= 4) {
      const uint32_t nloop = uint32_t(in(1, 9));
      const uint64_t regs = 0x412 | (uint64_t(rng()) << 12) | (uint64_t(rng()) << 44);
      const uint64_t t = giftag(nloop, true, 0, 3, in(0, 2) != 0, uint32_t(primBits));
      q.push_back(t);
      q.push_back(regs);
      for (uint32_t v = 0; v < nloop; ++v) {
        stq(q);
        colour(q);
        position(q, true);
      }
    } else if (kind <= 7) {
      // Lists the triple loop must leave to the general decode.
      static const struct { int nreg; uint64_t regs; } kLists[] = {
          {6, 0x412412}, {4, 0x4123}, {3, 0x512}, {3, 0x413}, {2, 0x12}, {1, 0x4}};
      const auto& l = kLists[rng() % 6];
      const uint32_t nloop = uint32_t(in(1, 6));
      q.push_back(giftag(nloop, true, 0, l.nreg, true, uint32_t(primBits)));
      q.push_back(l.regs);
      for (uint32_t v = 0; v < nloop; ++v)
        for (int r = 0; r < l.nreg; ++r) {
          switch ((l.regs >> (4 * r)) & 0xF) {
            case 0x1: colour(q); break;
            case 0x2: stq(q); break;
            case 0x3:
              q.push_back(uint64_t(in(0, 511)) | (uint64_t(in(0, 511)) << 32));
              q.push_back(0);
              break;
            case 0x4: position(q, true); break;
            default: position(q, false); break;
          }
        }
    } else {
      const int nregs = in(1, 3);
      q.push_back(giftag(uint32_t(nregs), true, 0, 1));
      q.push_back(0xE);
      for (int r = 0; r < nregs; ++r) {
        switch (in(0, 3)) {
          case 0: q.push_back(uv(in(0, 31), in(0, 31))); q.push_back(GS_UV); break;
          case 3: q.push_back(primBits ^ 7); q.push_back(0x80 | GS_PRIM); break;
          case 1: q.push_back(rgbaq(in(0, 255), in(0, 255), in(0, 255), in(0, 255), 1.5f)); q.push_back(GS_RGBAQ); break;
          default: q.push_back(primBits); q.push_back(GS_PRIM); break;
        }
      }
    }
  }
  return q;
}

Outcome play(const std::vector<uint64_t>& stream, uint32_t seed, bool fast) {
  gsSetGifFastPaths(fast);
  standardSetup(64, 0xFF203040u);
  // A textured, fogged, blended set-up so s, t, q, fog and colour all show.
  std::mt19937 rng(seed);
  std::vector<uint8_t> texels(32 * 32 * 4);
  for (auto& b : texels) b = uint8_t(rng());
  upload(16384, 1, GS_PSMCT32, 0, 0, 32, 32, texels);
  setRegs({{GS_TEX0_1, tex0(16384, 1, GS_PSMCT32, 5, 5, true, 0)},
           {GS_TEX1_1, 0},
           {GS_FOGCOL, 0x80C0E0},
           {GS_ALPHA_1, 0x44},
           {GS_UV, 0}});
  const uint32_t total = uint32_t(stream.size() / 2);
  for (uint32_t at = 0; at < total;) {
    uint32_t n = 1 + rng() % 11;  // cuts inside tags and triples
    if (n > total - at) n = total - at;
    gsGifWrite(3, stream.data() + 2 * at, n);
    at += n;
  }
  Outcome o;
  const uint8_t* m = gsLocalMemory();
  o.memory.assign(m, m + GS_LOCAL_MEMORY_BYTES);
  for (int r : kVertexRegs) o.regs.push_back(gsReadRegister(r));
  return o;
}

}  // namespace

TEST(GsGifVertices, TripleLoopMatchesTheGeneralDecode) {
  FastPathsRestore restore;
  for (uint32_t seed : {1u, 7u, 2024u}) {
    std::mt19937 rng(seed);
    const std::vector<uint64_t> stream = makeStream(rng);
    const Outcome general = play(stream, seed, false);
    const Outcome fast = play(stream, seed, true);
    // Not a comparison of two blank frames.
    int drawn = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) drawn += framePixel(x, y) != 0xFF203040u;
    EXPECT_GT(drawn, 500) << "seed " << seed;
    EXPECT_EQ(fast.regs, general.regs) << "seed " << seed;
    size_t firstDiff = 0;
    while (firstDiff < fast.memory.size() && fast.memory[firstDiff] == general.memory[firstDiff])
      ++firstDiff;
    EXPECT_EQ(firstDiff, fast.memory.size()) << "seed " << seed << ": local memory differs at byte " << firstDiff;
  }
}
