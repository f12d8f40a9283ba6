#pragma once
// The fast span functions of the host GS as templates, for the sources that
// instantiate them: one per texture filter and frame depth, as they take long
// to compile (internal to platform/gs).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/gs/gs_pixel.h"
#include "platform/gs/gs_raster.h"
#if defined(__SSE2__)
#include "platform/gs/gs_simd.h"
#endif

namespace gsi {
namespace raster {

// The fast span function of a primitive without texture (flat), and with
// nearest or bilinear filtering (UV or ST over Q) or the filter chosen per
// pixel by Q (ST only), for 32-bit frames and (16) for 16-bit frames; four:
// every span fits the four-pixel steps. One source each, built side by side.
SpanFn flatSpans(const Env& e, bool iip, bool four);
SpanFn nearestSpans(const Env& e, bool iip, bool fst, bool four);
SpanFn nearestSpans16(const Env& e, bool iip, bool fst, bool four);
SpanFn bilinearSpans(const Env& e, bool iip, bool fst, bool four);
SpanFn bilinearSpans16(const Env& e, bool iip, bool fst, bool four);
SpanFn filterByQSpans(const Env& e, bool iip, bool four);
SpanFn filterByQSpans16(const Env& e, bool iip, bool four);
// One pixel at a time on 32-bit frames, texels read from local memory as
// each pixel is drawn (TexEnv::live).
SpanFn liveSpans(const Env& e, bool iip);

namespace {

#if defined(__SSE2__)
// Pixel numbers of a group's lanes from the span's first pixel, for a group
// that begins m pixels before it.
alignas(16) const float kLanesFrom[4][4] = {{0, 1, 2, 3}, {-1, 0, 1, 2}, {-2, -1, 0, 1}, {-3, -2, -1, 0}};
#endif

// --- fast spans -------------------------------------------------------------------
// The same pixels as runSpan for the common states (32-bit frame, 32/24-bit
// depth, no destination alpha test), with the state's choices made once per
// primitive and textures read from their decoded copy.

inline int wrapFast(int i, int lo, int hi, int andMask, int orMask) {
  i = i < lo ? lo : i;
  i = i > hi ? hi : i;
  return (i & andMask) | orMask;
}

// clamps: some axis clamps (else both repeat by masks alone).
__attribute__((always_inline)) inline int wrapAxis(bool clamps, int i, int lo, int hi, int andMask, int orMask) {
  return clamps ? wrapFast(i, lo, hi, andMask, orMask) : ((i & andMask) | orMask);
}

__attribute__((always_inline)) inline uint32_t sampleDecoded(const TexEnv& t, bool clamps, int u, int v,
                                                             bool linear) {
  if (!linear) {
    const int x = wrapAxis(clamps, u >> 4, t.uLo, t.uHi, t.uAnd, t.uOr);
    const int y = wrapAxis(clamps, v >> 4, t.vLo, t.vHi, t.vAnd, t.vOr);
    return t.dec[y * t.decW + x];
  }
  u -= 8;
  v -= 8;
  const int fu = u & 15, fv = v & 15;
  const int x0 = wrapAxis(clamps, u >> 4, t.uLo, t.uHi, t.uAnd, t.uOr);
  const int x1 = wrapAxis(clamps, (u >> 4) + 1, t.uLo, t.uHi, t.uAnd, t.uOr);
  const uint32_t* r0 = t.dec + wrapAxis(clamps, v >> 4, t.vLo, t.vHi, t.vAnd, t.vOr) * t.decW;
  const uint32_t* r1 = t.dec + wrapAxis(clamps, (v >> 4) + 1, t.vLo, t.vHi, t.vAnd, t.vOr) * t.decW;
  const uint32_t c00 = r0[x0], c10 = r0[x1], c01 = r1[x0], c11 = r1[x1];
  return filterTexels(c00, c10, c01, c11, fu, fv);
}

// Whether v + i d stays inside [0, 2^b) for i in [0, n): the bits of both
// ends above the bound are added to *outside. A step of 2^40 or more always
// counts as outside, so the ends are exact.
__attribute__((always_inline)) inline void addOutside(int64_t v, int64_t d, int n, uint64_t* outside) {
  const uint64_t last = uint64_t(v) + uint64_t(d) * uint64_t(n - 1);
  *outside |= uint64_t(v) | last | ((uint64_t(d) + (uint64_t(1) << 40)) >> 41 << 63);
}
// Whether v + i d stays inside [-2^31, 2^31) for i in [0, n): the ends
// offset by 2^31 go into *wide, the step offset by 2^40 into *step; the span
// fits when both stay below 2^32 and 2^41. 32-bit lanes then hold every value
// of the span exactly.
__attribute__((always_inline)) inline void addWide(int64_t v, int64_t d, int n, uint64_t* wide, uint64_t* step) {
  const uint64_t last = uint64_t(v) + uint64_t(d) * uint64_t(n - 1);
  *wide |= (uint64_t(v) + (uint64_t(1) << 31)) | (last + (uint64_t(1) << 31));
  *step |= uint64_t(d) + (uint64_t(1) << 40);
}

// Whether a primitive reads or writes depth (else the test always passes and
// depth is masked), and whether its texture clamps on some axis (else both
// repeat by masks alone): choices the spans make at run time.
inline bool depthUsed(const Env& e) { return !(e.ztst == 1 && e.zmsk); }
inline bool wrapClamps(const Env& e) {
  const TexEnv& t = e.tex;
  return e.tme && (t.wms == 1 || t.wms == 2 || t.wmt == 1 || t.wmt == 2);
}

// TEX: 0 none, 1 nearest, 2 bilinear, 3 chosen per pixel by Q. INSIDE:
// colours, fog and depth need no clamping anywhere on the span. LIVE: texels
// read from local memory at each pixel, after the pixels before it are
// written, as the general path reads them.
template <int TEX, bool FST, bool IIP, bool INSIDE, bool LIVE = false>
__attribute__((noinline)) void fastLoop(const Env& env, const Rows& rowsIn, int x0, int n, const Span& span,
                                        uint32_t flatColour, int flatFog) {
  // Local copies: stores into local memory cannot change them, so their
  // fields stay in registers through the loop.
  const Env e = env;
  const Rows rows = rowsIn;
  Span s = span;
  const TexEnv& t = e.tex;
  const bool blend = e.abe, useDepth = depthUsed(e), clamps = wrapClamps(e);
  const uint32_t zmax = e.zmax, zKeep = e.z24 ? 0xFF000000u : 0u;
  const uint32_t fKeep = e.fbmsk | ~e.fFormatMask;
  const uint32_t fba = e.fba ? 0x80u : 0u;
  const bool zWrite = !e.zmsk;
  const int ztst = e.ztst;
  const bool fixedLinear = FST ? (t.qMinify > 1.0f ? t.minLinear : t.magLinear) : false;
  // Frame and depth share the page width of the 32-bit layouts: addresses
  // are a page column's base plus the row's offset table.
  const int shiftW = rows.f.shiftW, wmask = rows.f.wmask;
  const uint32_t* const ftab = rows.f.tab;
  const uint32_t* const ztab = rows.z.tab;
  // Clamp-free colours step two channels to a word: each lane stays inside
  // [0, 2^24), so the sums modulo 2^64 hold both exactly.
  uint64_t rg = 0, ba = 0, drg = 0, dba = 0;
  if (IIP && INSIDE) {
    rg = uint64_t(s.r) + (uint64_t(s.g) << 32);
    ba = uint64_t(s.b) + (uint64_t(s.a) << 32);
    drg = uint64_t(s.dr) + (uint64_t(s.dg) << 32);
    dba = uint64_t(s.db) + (uint64_t(s.da) << 32);
  }
  for (int i = 0; i < n;) {
    const int xc = x0 + i;
    const int end = i + ((wmask + 1) - (xc & wmask)) < n ? i + ((wmask + 1) - (xc & wmask)) : n;
    const uint32_t fcol = rows.f.base + (uint32_t(xc >> shiftW) << rows.f.unitShift);
    const uint32_t zcol = rows.z.base + (uint32_t(xc >> shiftW) << rows.z.unitShift);
    // Texel coordinates of the chunk first: the divisions of neighbouring
    // pixels then overlap instead of each pixel waiting for its own.
    int tu[64], tv[64];
    bool tlin[64];
    if (TEX) {
      for (int k = i; k < end; ++k) {
        const float fi = float(k);
        if (FST) {
          tu[k - i] = floorToInt(s.u + s.du * fi);
          tv[k - i] = floorToInt(s.v + s.dv * fi);
          tlin[k - i] = TEX == 3 ? fixedLinear : TEX == 2;
        } else {
          const float qi = s.q + s.dq * fi;
          const float q = finiteQ(qi) ? qi : 1.0f;
          const float iq = 1.0f / q;
          tu[k - i] = floorToInt((s.s + s.ds * fi) * iq * float(t.w * 16));
          tv[k - i] = floorToInt((s.t + s.dt * fi) * iq * float(t.h * 16));
          tlin[k - i] = TEX == 3 ? (std::fabs(q) < t.qMinify ? t.minLinear : t.magLinear) : TEX == 2;
        }
      }
    }
    const int first = i;
    for (; i < end; ++i, s.z += s.dz) {
      if (IIP && i) {
        if (INSIDE) {
          rg += drg;
          ba += dba;
        } else {
          s.r += s.dr;
          s.g += s.dg;
          s.b += s.db;
          s.a += s.da;
        }
        s.f += s.df;
      }
      const int x = x0 + i;
      uint32_t c = flatColour;
      int fog = flatFog;
      if (IIP) {
        if (INSIDE) {
          c = (uint32_t(rg >> 16) & 0xFF) | (uint32_t(rg >> 48) << 8) |
              ((uint32_t(ba >> 16) & 0xFF) << 16) | (uint32_t(ba >> 48) << 24);
          fog = int(s.f >> 16);
        } else {
          c = uint32_t(fixByte(s.r)) | (uint32_t(fixByte(s.g)) << 8) |
              (uint32_t(fixByte(s.b)) << 16) | (uint32_t(fixByte(s.a)) << 24);
          fog = fixByte(s.f);
        }
      }
      if (TEX) {
        const int k = i - first;
        const bool linear = TEX == 3 ? tlin[k] : TEX == 2;
        c = textureFunction(t, c, LIVE ? sampleTexture(t, tu[k], tv[k], linear)
                                       : sampleDecoded(t, clamps, tu[k], tv[k], linear));
      }
      if (e.fge) c = applyFog(e, c, fog);

      uint32_t z;
      if (INSIDE) {
        z = uint32_t(s.z >> 16);
      } else {
        const int64_t zi = s.z >> 16;
        z = zi < 0 ? 0u : (zi > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(zi));
        if (z > zmax) z = zmax;
      }
      const int w = alphaTest(e, int(c >> 24));
      if (!w) continue;
      if (useDepth) {
        uint32_t* const zw = g_mem + ((zcol + ztab[x & wmask]) & rows.z.mask);
        const uint32_t zd = *zw;
        if (!depthPasses(ztst, z, zd & ~zKeep)) continue;
        if (zWrite && (w & W_Z)) *zw = (zd & zKeep) | z;
      }
      if (!(w & W_RGB)) continue;
      uint32_t* const fw = g_mem + ((fcol + ftab[x & wmask]) & rows.f.mask);
      const uint32_t as = c >> 24;
      uint32_t out = c & 0xFFFFFFu;
      if (blend && blends(e, as)) {
        const uint32_t old = *fw;
        const int k = blendFactor(e, int(as), e.f24 ? 0x80 : int(old >> 24));
        out = laneBytes(e.colclamp, blendLanes(e, out, old & 0xFFFFFFu, k));
      }
      out |= ((as | fba) & 0xFF) << 24;
      *fw = maskedWrite(*fw, out, (w & W_ALPHA) ? fKeep : fKeep | 0xFF000000u);
    }
  }
}

#if defined(__SSE2__)

// A row of a flat 16-bit clear, pixels x0 to end - 1: the frame's pixel for
// each x & 3 (lanes), depth (Z: 0 none, 1 16-bit, 2 32-bit, 3 kept bits
// zKeep) the same everywhere. A page column at a time, four pixels a step.
template <int Z>
inline void clearRow16(const Rows& rows, int x0, int end, const uint32_t* lanes, uint32_t zk, uint32_t zKeep) {
  uint16_t* const mem16 = reinterpret_cast<uint16_t*>(g_mem);
  uint32_t* const mem = g_mem;
  const uint16_t p0 = uint16_t(lanes[0]), p1 = uint16_t(lanes[1]), p2 = uint16_t(lanes[2]), p3 = uint16_t(lanes[3]);
  const uint16_t pattern[4] = {p0, p1, p2, p3};
  const uint64_t zk2 = uint64_t(zk) | uint64_t(zk) << 32, keep2 = uint64_t(zKeep) | uint64_t(zKeep) << 32;
  const uint32_t* const ft = rows.f.tab;
  const uint32_t* const zt = rows.z.tab;
  for (int x = x0; x < end;) {
    const int columnEnd = (x | 63) + 1 < end ? (x | 63) + 1 : end;
    const uint32_t column = uint32_t(x >> 6) << 11;
    uint16_t* const f = mem16 + ((rows.f.base + (column << 1)) & 0x1FFFFF);
    uint16_t* const z16 = mem16 + ((rows.z.base + (column << 1)) & 0x1FFFFF);
    uint32_t* const z32 = mem + ((rows.z.base + column) & 0xFFFFF);
    auto one = [&](int i) __attribute__((always_inline)) {
      f[ft[i]] = pattern[i & 3];
      if (Z == 1) z16[zt[i]] = uint16_t(zk);
      if (Z == 2) z32[zt[i]] = zk;
      if (Z == 3) z32[zt[i]] = (z32[zt[i]] & zKeep) | zk;
    };
    auto pair = [&](int i) __attribute__((always_inline)) {
      uint64_t w = zk2;
      if (Z == 3) {
        std::memcpy(&w, z32 + zt[i], 8);
        w = (w & keep2) | zk2;
      }
      std::memcpy(z32 + zt[i], &w, 8);
    };
    int i = x & 63;
    const int c1 = i + (columnEnd - x);
    for (; i < c1 && (i & 3); ++i) one(i);
    for (; i + 4 <= c1; i += 4) {
      f[ft[i]] = p0;
      f[ft[i + 1]] = p1;
      f[ft[i + 2]] = p2;
      f[ft[i + 3]] = p3;
      if (Z == 1) {
        z16[zt[i]] = uint16_t(zk);
        z16[zt[i + 1]] = uint16_t(zk);
        z16[zt[i + 2]] = uint16_t(zk);
        z16[zt[i + 3]] = uint16_t(zk);
      }
      // 32-bit layouts: pixels 2j and 2j + 1 are neighbouring words.
      if (Z >= 2) {
        pair(i);
        pair(i + 2);
      }
    }
    for (; i < c1; ++i) one(i);
    x = columnEnd;
  }
}
// Four pixels per step, for spans whose depth needs no clamping, whose
// colours and fog fit 32-bit lanes (they are clamped there) and whose frame
// and depth do not meet in memory: each group of four reads its depths, then
// its frame pixels, as the pixels one by one would. Nearest or bilinear
// filtering, fixed for the primitive or chosen per pixel.
//
// Groups are aligned to four pixels, so each holds two pairs of neighbouring
// words in the 32-bit layouts (pixels 2i and 2i + 1 of a column are adjacent)
// and is read and written as two 64-bit halves. Lanes outside the span, and
// pixels the tests reject, get back the value just read: the pixels of a row
// belong to one thread.
// BLEND: 0 none, 1 as ALPHA and COLCLAMP say, 2 the usual alpha blend
// ((Cs - Cd) As >> 7) + Cd clamped, without PABE. PLAIN: neither alpha test nor fog.
// ZT: depth is read or written (else the test always passes and depth is
// masked; textured spans test this at run time). CLAMPS: some axis clamps
// (else both repeat by masks alone).
// F16: a 16-bit frame (PSMCT16, PSMCT16S), with dithering, the destination
// alpha test and 16-bit depth as the state says; its pixels and 16-bit depths
// are read and written one by one through the row's offsets.
template <int TEX, bool FST, bool IIP, int BLEND, bool ZT, bool CLAMPS, bool PLAIN, bool F16>
__attribute__((always_inline)) inline void fastLoop4(const Env& e, const Quad& k, const Rows& rows, int x0,
                                                     int n, const Span& s, uint32_t flatColour, int flatFog) {
  using namespace simd;
  const TexEnv& t = e.tex;
  // Read where they are used: the loop needs more values than registers.
  const bool &colclamp = e.colclamp, &pabe = e.pabe;
  const bool &ateIn = e.ate, &fgeIn = e.fge;
  auto ate = [&] { return !PLAIN && ateIn; };
  auto fge = [&] { return !PLAIN && fgeIn; };
  const int &ztst = k.ztst, &afail = e.afail, &atst = e.atst, &bc = e.bc, &tfx = k.tfx;
  const bool &tcc = k.tcc, &f24 = e.f24;
  const bool readFrame = BLEND || k.readFrame;
  const bool clamps = CLAMPS;
  // Textured spans test at run time whether depth is used (ZT is true for them).
  const bool useDepth = TEX ? k.depthUsed : ZT;
  const bool dither = F16 && e.dthe, date = F16 && e.date, z16 = F16 && k.z16;
  const bool readOld16 = F16 && (readFrame || date);
  const __m128i* const dith = k.dith[rows.y & 3];
  uint16_t* const mem16 = reinterpret_cast<uint16_t*>(g_mem);
  // Blend selectors: 0 source, 1 destination, 2 and 3 zero.
  const int &ba = e.ba, &bb = e.bb, &bd = e.bd;
  // Frame and depth are in the 32-bit layouts: pages of 64 x 32 pixels, 2048
  // words, memory of 2^20 words.
  const int wmask = 63;
  uint32_t* const mem = g_mem;
  const uint32_t* const dec = TEX ? t.dec : nullptr;
  const int g0 = x0 & ~3, end = x0 + n;
  const int m = x0 - g0;  // pixels of the first group before the span: 0 to 3
  // Colours in 16.16, one pixel's R G B A to a register, and fog: exact on
  // the span, whose values fit 32-bit lanes.
  // Only lane 0's colour and the first pair's depth are carried from group
  // to group; the others follow from them (fewer registers held).
  __m128i c0 = _mm_setzero_si128(), fV = c0;
  if (IIP) {
    c0 = _mm_add_epi32(_mm_set_epi32(int(uint32_t(s.a)), int(uint32_t(s.b)), int(uint32_t(s.g)), int(uint32_t(s.r))),
                       k.cBack[m]);
    if (fge()) fV = _mm_add_epi32(_mm_set1_epi32(int(uint32_t(s.f))), k.fBack[m]);
  }
  const __m128i flatC = _mm_set1_epi32(int(flatColour));
  // Flat, untextured, unfogged and unblended 16-bit pixels (the clears): a
  // group's value depends on its row alone (the dither), so it is made once.
  constexpr bool kFlat16 = F16 && !IIP && !TEX && !BLEND;
  __m128i flat16 = _mm_setzero_si128();
  if (kFlat16 && !fge()) {
    __m128i o = flatC;
    if (dither) {
      __m128i lo, hi;
      unpackTexels(flatC, &lo, &hi);
      o = packTexels(clampOrWrap(_mm_add_epi16(lo, dith[0]), colclamp),
                     clampOrWrap(_mm_add_epi16(hi, dith[1]), colclamp));
      o = _mm_or_si128(_mm_and_si128(o, _mm_set1_epi32(0xFFFFFF)), _mm_slli_epi32(_mm_srli_epi32(flatC, 24), 24));
    }
    flat16 = packFrame16(_mm_or_si128(o, k.fba));
  }
  // The clears themselves (no tests, no kept bits, depth written as it is
  // or not at all, the same along the row): stores alone.
  if (kFlat16 && !fge() && !ate() && !date && !k.keepBits &&
      (!useDepth || (ztst < 2 && _mm_movemask_epi8(_mm_cmpeq_epi32(k.dz01[1], _mm_setzero_si128())) == 0xFFFF))) {
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), flat16);
    const uint32_t zk = uint32_t(uint64_t(s.z) >> 16);
    const uint32_t zKeep = uint32_t(_mm_cvtsi128_si32(_mm_andnot_si128(k.zValue, _mm_set1_epi32(-1))));
    if (!useDepth || !k.zWriteLanes)
      clearRow16<0>(rows, x0, end, lanes, zk, zKeep);
    else if (z16)
      clearRow16<1>(rows, x0, end, lanes, zk, zKeep);
    else if (zKeep)
      clearRow16<3>(rows, x0, end, lanes, zk, zKeep);
    else
      clearRow16<2>(rows, x0, end, lanes, zk, zKeep);
    return;
  }
  const __m128i flatF = _mm_set1_epi16(int16_t(flatFog));
  // Pixel numbers of the lanes, from the span's first pixel.
  __m128 fi = _mm_load_ps(kLanesFrom[m]);
  const __m128 sS = _mm_set1_ps(s.s), sT = _mm_set1_ps(s.t), sQ = _mm_set1_ps(s.q);
  const __m128 sU = _mm_set1_ps(s.u), sV = _mm_set1_ps(s.v);
  // Depth in 16.16, two pixels to a register.
  const __m128i z0 = _mm_set1_epi64x(s.z);
  __m128i zA = _mm_add_epi64(z0, k.dz01[m]);
  alignas(16) uint32_t idx[16];
  // Lanes of the first and the last group inside the span.
  const int lastLive = 0xF >> ((g0 - end) & 3);
  int live = 0xF & ~((1 << m) - 1);
  // Q of every pixel finite and not zero: Q steps monotonically, so its ends say it.
  bool qSafe = s.qSafe;
  const bool coordsNear = s.coordsInRange;
  if (TEX && !FST && !qSafe) {
    const float qa = s.q + s.dq * 0.0f, qb = s.q + s.dq * float(n - 1);
    qSafe = (qa > 0.0f && qb > 0.0f && qa <= FLT_MAX && qb <= FLT_MAX) ||
            (qa < 0.0f && qb < 0.0f && qa >= -FLT_MAX && qb >= -FLT_MAX);
  }
  // CLAMP: wrap modes as clamps and masks; every result lies in the decoded copy.
  auto wrapU = [&](__m128i i4) __attribute__((always_inline)) {
    if (clamps) i4 = clamp32(i4, k.uLo, k.uHi);
    return _mm_or_si128(_mm_and_si128(i4, k.uAnd), k.uOr);
  };
  auto wrapV = [&](__m128i i4) __attribute__((always_inline)) {
    if (clamps) i4 = clamp32(i4, k.vLo, k.vHi);
    return _mm_or_si128(_mm_and_si128(i4, k.vAnd), k.vOr);
  };
  // The texel rows of V (1/16 texel): the bilinear filter's two rows and
  // their weight, and the nearest row.
  auto texRows = [&](__m128i v, __m128i* fv, __m128i* ya, __m128i* yb, __m128i* yn) __attribute__((always_inline)) {
    if (TEX >= 2) {
      const __m128i v8 = _mm_sub_epi32(v, k.eight);
      *fv = _mm_and_si128(v8, k.fifteen);
      const __m128i row = _mm_srai_epi32(v8, 4);
      *ya = rowOffsets(wrapV(row), k.decW);
      *yb = rowOffsets(wrapV(_mm_add_epi32(row, k.oneI)), k.decW);
    }
    if (TEX == 1 || TEX == 3) *yn = rowOffsets(wrapV(_mm_srai_epi32(v, 4)), k.decW);
  };
  // V fixed along the row (every UV sprite; ST with T and Q fixed, as a
  // copy drawn by triangles has): its rows once for the span, from the
  // values every lane would compute.
  const bool vFixed = TEX && (FST ? k.vFixed : k.vFixedST);
  __m128i spanFv = _mm_setzero_si128(), spanYa = spanFv, spanYb = spanFv, spanYn = spanFv;
  if (vFixed) {
    if (FST) {
      texRows(floorToInt4(sV, k.floorLo, k.floorHi), &spanFv, &spanYa, &spanYb, &spanYn);
    } else {
      const __m128 q = coordsNear || qSafe ? sQ : safeQ4(sQ, k.one);
      const __m128 t = _mm_mul_ps(_mm_mul_ps(sT, _mm_div_ps(k.one, q)), k.texH);
      texRows(coordsNear ? floorToInt4(t) : floorToInt4(t, k.floorLo, k.floorHi), &spanFv, &spanYa, &spanYb, &spanYn);
    }
  }
  for (int g = g0; g < end;) {
    // One page column at a time: its base, and the offsets of its groups.
    const int columnEnd = (g | wmask) + 1 < end ? (g | wmask) + 1 : end;
    const uint32_t column = uint32_t(g >> 6) << 11;
    // Buffers start on page boundaries, so a page's words never wrap past the
    // end of memory: the page's first word plus the row's offsets.
    uint32_t* const fpage = mem + ((rows.f.base + column) & 0xFFFFF);
    uint32_t* const zpage = mem + ((rows.z.base + column) & 0xFFFFF);
    // 16-bit layouts: pages of 64 x 64 pixels, 4096 units, 2^21 units.
    uint16_t* const fpage16 = mem16 + ((rows.f.base + (column << 1)) & 0x1FFFFF);
    uint16_t* const zpage16 = mem16 + ((rows.z.base + (column << 1)) & 0x1FFFFF);
    const uint32_t* ft = rows.f.tab + (g & wmask);
    const uint32_t* zt = rows.z.tab + (g & wmask);
    for (; g < columnEnd; g += 4, ft += 4, zt += 4, live = 15) {
      if (g + 4 > end) live &= lastLive;
      // Vertex colours (RGBAQ or the stepped ones) and fog coefficients.
      __m128i col = flatC, fogLo = flatF, fogHi = flatF;
      if (IIP) {
        col = colourBytes4(c0, _mm_add_epi32(c0, k.dC), _mm_add_epi32(c0, k.dC2), _mm_add_epi32(c0, k.dC3));
        if (fge()) fogBytes4(fV, &fogLo, &fogHi);
      }
      // Untextured, unfogged and unblended: the vertex colour is the source as it is.
      const bool asIs = !TEX && !BLEND && !fge() && !dither;
      __m128i lo = col, hi = col;
      if (!asIs) unpackTexels(col, &lo, &hi);
      if (TEX) {
        // Texel coordinates in 1/16 texel: UV, or ST over Q.
        __m128i u, v;
        __m128 q4 = _mm_setzero_ps();
        // Q made safe and the coordinates saturated at +-1e9 unless known not to be needed.
        auto coords = [&](bool safeQ, bool saturate) __attribute__((always_inline)) {
          auto toTexel = [&](__m128 f) __attribute__((always_inline)) {
            return saturate ? floorToInt4(f, k.floorLo, k.floorHi) : floorToInt4(f);
          };
          if (FST) {
            u = toTexel(_mm_add_ps(sU, _mm_mul_ps(k.dU, fi)));
            v = vFixed ? _mm_setzero_si128() : toTexel(_mm_add_ps(sV, _mm_mul_ps(k.dV, fi)));
          } else {
            __m128 q = _mm_add_ps(sQ, _mm_mul_ps(k.dQ, fi));
            if (safeQ) q = safeQ4(q, k.one);
            q4 = q;
            const __m128 iq = _mm_div_ps(k.one, q);
            const __m128 ss = _mm_add_ps(sS, _mm_mul_ps(k.dS, fi));
            u = toTexel(_mm_mul_ps(_mm_mul_ps(ss, iq), k.texW));
            if (vFixed) {
              v = _mm_setzero_si128();
            } else {
              const __m128 tt = _mm_add_ps(sT, _mm_mul_ps(k.dT, fi));
              v = toTexel(_mm_mul_ps(_mm_mul_ps(tt, iq), k.texH));
            }
          }
        };
        if (coordsNear)
          coords(false, false);
        else if (FST || qSafe)
          coords(false, true);
        else
          coords(true, true);
        // Lanes outside the span take a drawn lane's coordinates: theirs may
        // fall in tiles of the decoded copy that the queuing thread decodes
        // meanwhile (their values would be thrown away, but not their reads).
        if (live != 15) {
          const __m128i dead = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(live), _mm_set_epi32(8, 4, 2, 1)),
                                               _mm_setzero_si128());
          auto fromLive = [&](__m128i a) __attribute__((always_inline)) {
            __m128i b;
            switch (__builtin_ctz(unsigned(live))) {
              case 0: b = _mm_shuffle_epi32(a, 0x00); break;
              case 1: b = _mm_shuffle_epi32(a, 0x55); break;
              case 2: b = _mm_shuffle_epi32(a, 0xAA); break;
              default: b = _mm_shuffle_epi32(a, 0xFF); break;
            }
            return _mm_or_si128(_mm_and_si128(dead, b), _mm_andnot_si128(dead, a));
          };
          u = fromLive(u);
          if (!vFixed) v = fromLive(v);
        }
        // MMAG and MMIN: bilinear (four texels) or nearest.
        __m128i fv = spanFv, ya = spanYa, yb = spanYb, yn = spanYn;
        if (!vFixed) texRows(v, &fv, &ya, &yb, &yn);
        auto bilinear = [&](__m128i u, __m128i* tlo, __m128i* thi) __attribute__((always_inline)) {
          const __m128i &one = k.oneI;
          u = _mm_sub_epi32(u, k.eight);
          const __m128i fu = _mm_and_si128(u, k.fifteen);
          u = _mm_srai_epi32(u, 4);
          const __m128i xa = wrapU(u), xb = wrapU(_mm_add_epi32(u, one));
          __m128i c00, c10, c01, c11;
          storeIndices(idx, _mm_add_epi32(ya, xa));
          storeIndices(idx + 4, _mm_add_epi32(yb, xa));
          if (_mm_movemask_epi8(_mm_cmpeq_epi32(xb, _mm_add_epi32(xa, one))) == 0xFFFF) {
            // No wrap between the columns: each pixel's two texels of a row are neighbours.
            gatherPairs4(dec, idx, &c00, &c10);
            gatherPairs4(dec, idx + 4, &c01, &c11);
          } else {
            storeIndices(idx + 8, _mm_add_epi32(ya, xb));
            storeIndices(idx + 12, _mm_add_epi32(yb, xb));
            c00 = gather4(dec, idx);
            c01 = gather4(dec, idx + 4);
            c10 = gather4(dec, idx + 8);
            c11 = gather4(dec, idx + 12);
          }
          bilinear4(c00, c10, c01, c11, fu, fv, tlo, thi);
        };
        auto nearest = [&](__m128i u, __m128i* tlo, __m128i* thi) __attribute__((always_inline)) {
          storeIndices(idx, _mm_add_epi32(yn, wrapU(_mm_srai_epi32(u, 4))));
          unpackTexels(gather4(dec, idx), tlo, thi);
        };
        __m128i tl, th;
        int linear = TEX == 2 ? 15 : 0;
        if (TEX == 3) {
          // TEX1 LCM, L and K: |Q| below the bound minifies (UV spans have a fixed filter).
          static_assert(TEX != 3 || !FST, "");
          const __m128 absQ = _mm_andnot_ps(_mm_set1_ps(-0.0f), q4);
          const int minify = _mm_movemask_ps(_mm_cmplt_ps(absQ, _mm_set1_ps(t.qMinify)));
          linear = (t.minLinear ? minify : 0) | (t.magLinear ? 15 & ~minify : 0);
        }
        // Each filter is written out once (it is large): the pixels of a
        // group whose filters differ take both, then each pixel its own.
        if (linear) bilinear(u, &tl, &th);
        if (linear != 15) {
          __m128i nl, nh;
          nearest(u, &nl, &nh);
          if (linear) {
            const __m128i m = laneMask(linear);
            tl = select(_mm_unpacklo_epi32(m, m), tl, nl);
            th = select(_mm_unpackhi_epi32(m, m), th, nh);
          } else {
            tl = nl;
            th = nh;
          }
        }
        if (k.modulateAll) {
          // MODULATE with TCC, the usual case, without the choices.
          lo = modulate2(lo, tl, k.top);
          hi = modulate2(hi, th, k.top);
        } else {
          lo = textureFunction2(lo, tl, tfx, tcc);
          hi = textureFunction2(hi, th, tfx, tcc);
        }
      }
      if (fge()) {
        lo = fog2(lo, fogLo, k.fogcol);
        hi = fog2(hi, fogHi, k.fogcol);
      }
      const __m128i src = asIs ? col : packTexels(lo, hi);
      const __m128i as = _mm_srli_epi32(src, 24);
      // TEST: the alpha test as a mask of passing pixels.
      int pass = live;
      if (ate()) pass = alphaTest4(as, k.aref, atst) & live;
      // AFAIL: which of depth and frame a failing pixel still writes.
      int zTest = live, zWriteLanes = live & k.zWriteLanes, frameLanes = live, keepAlpha = 0;
      if (pass != live) {
        switch (afail) {
          case 0: zTest = pass; zWriteLanes &= pass; frameLanes = pass; break;
          case 1: zWriteLanes &= pass; break;
          case 2: frameLanes = pass; break;
          default: zWriteLanes &= pass; keepAlpha = live & ~pass; break;
        }
      }
      // 16-bit frames: the pixels before the depth test (DATE reads them).
      __m128i old16 = _mm_setzero_si128();
      if (readOld16) old16 = gather16(fpage16, ft);
      if (date) {
        // DATE and DATM: pixels whose stored alpha bit differs write nothing.
        const int bit = _mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(old16, 16)));
        const int datePass = e.datm ? bit : 15 & ~bit;
        zWriteLanes &= datePass;
        frameLanes &= datePass;
        keepAlpha &= datePass;
      }
      // Addresses: the page column's base plus the row's offsets of the two pairs.
      // ZTST: depth test and write.
      if (useDepth) {
        uint32_t* const zp0 = zpage + zt[0];
        uint32_t* const zp1 = zpage + zt[2];
        const __m128i zd = z16 ? gather16(zpage16, zt) : loadPairs(zp0, zp1);
        // Bits 16-47 of each 64-bit depth: the low words after the shifts.
        const __m128i zk = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(_mm_srli_epi64(zA, 16)),
                                                           _mm_castsi128_ps(_mm_srli_epi64(_mm_add_epi64(zA, k.dz2), 16)),
                                                           _MM_SHUFFLE(2, 0, 2, 0)));
        if (ztst >= 2) {
          const __m128i stored = _mm_xor_si128(_mm_and_si128(zd, k.zValue), k.zBias);
          // Pixels the alpha test failed without testing depth (AFAIL) pass it;
          // without an alpha test every pixel tests depth.
          const int zPass = depthTest4(_mm_xor_si128(zk, k.zBias), stored, ztst) | (PLAIN ? 0 : ~zTest);
          frameLanes &= zPass;
          zWriteLanes &= zPass;
        }
        if (zWriteLanes && z16) {
          scatter16(zpage16, zt, zk, zWriteLanes);
        } else if (zWriteLanes) {
          // Z24 keeps the top byte of the word.
          const __m128i nz = _mm_or_si128(_mm_andnot_si128(k.zValue, zd), zk);
          storePairs(zp0, zp1, zWriteLanes == 15 ? nz : select(laneMask(zWriteLanes), nz, zd));
        }
        zA = _mm_add_epi64(zA, k.dz4);
      }
      if (frameLanes) {
        uint32_t* const fp0 = fpage + ft[0];
        uint32_t* const fp1 = fpage + ft[2];
        const bool whole = frameLanes == 15;
        const __m128i old = F16 ? expandFrame16(old16)
                                : (readFrame || !whole ? loadPairs(fp0, fp1) : _mm_setzero_si128());
        __m128i o = src;
        if (dither) {
          // DTHE: the blend (or the colour) plus DIMX before COLCLAMP.
          __m128i rl = lo, rh = hi;
          if (BLEND) {
            __m128i dl, dh, kl, kh;
            unpackTexels(old, &dl, &dh);
            if (BLEND == 2) {
              spread4(_mm_slli_epi32(as, 7), &kl, &kh);
              rl = blend2Raw(lo, dl, kl, dl);
              rh = blend2Raw(hi, dh, kh, dh);
            } else {
              if (bc == 0)
                spread4(as, &kl, &kh);
              else if (bc == 1)
                spread4(_mm_srli_epi32(old, 24), &kl, &kh);
              else
                kl = kh = k.fixK;
              const __m128i z16v = _mm_setzero_si128();
              const __m128i al = ba == 0 ? lo : (ba == 1 ? dl : z16v), ah = ba == 0 ? hi : (ba == 1 ? dh : z16v);
              const __m128i bl = bb == 0 ? lo : (bb == 1 ? dl : z16v), bh = bb == 0 ? hi : (bb == 1 ? dh : z16v);
              const __m128i el = bd == 0 ? lo : (bd == 1 ? dl : z16v), eh = bd == 0 ? hi : (bd == 1 ? dh : z16v);
              rl = blend2Raw(al, bl, _mm_slli_epi16(kl, 7), el);
              rh = blend2Raw(ah, bh, _mm_slli_epi16(kh, 7), eh);
              if (pabe) {
                __m128i ml, mh;
                spread4(_mm_cmpgt_epi32(as, _mm_set1_epi32(0x7F)), &ml, &mh);
                rl = select(ml, rl, lo);
                rh = select(mh, rh, hi);
              }
            }
          }
          o = packTexels(clampOrWrap(_mm_add_epi16(rl, dith[0]), colclamp),
                         clampOrWrap(_mm_add_epi16(rh, dith[1]), colclamp));
          o = _mm_or_si128(_mm_and_si128(o, _mm_set1_epi32(0xFFFFFF)), _mm_slli_epi32(as, 24));
        } else if (BLEND == 2) {
          __m128i dl, dh, kl, kh;
          unpackTexels(old, &dl, &dh);
          spread4(_mm_slli_epi32(as, 7), &kl, &kh);  // As 128
          o = packTexels(blend2Shifted(lo, dl, kl, dl, true), blend2Shifted(hi, dh, kh, dh, true));
        } else if (BLEND) {
          __m128i dl, dh;
          unpackTexels(old, &dl, &dh);
          __m128i kl, kh;
          if (bc == 0)
            spread4(as, &kl, &kh);
          else if (bc == 1)
            spread4(f24 ? _mm_set1_epi32(0x80) : _mm_srli_epi32(old, 24), &kl, &kh);
          else
            kl = kh = k.fixK;
          const __m128i z16 = _mm_setzero_si128();
          const __m128i al = ba == 0 ? lo : (ba == 1 ? dl : z16), ah = ba == 0 ? hi : (ba == 1 ? dh : z16);
          const __m128i bl = bb == 0 ? lo : (bb == 1 ? dl : z16), bh = bb == 0 ? hi : (bb == 1 ? dh : z16);
          const __m128i el = bd == 0 ? lo : (bd == 1 ? dl : z16), eh = bd == 0 ? hi : (bd == 1 ? dh : z16);
          const __m128i blended = packTexels(blend2(al, bl, kl, el, colclamp), blend2(ah, bh, kh, eh, colclamp));
          // PABE: only pixels whose alpha has its top bit set are blended.
          o = pabe ? select(_mm_cmpgt_epi32(as, _mm_set1_epi32(0x7F)), blended, src) : blended;
        }
        // FBA sets the alpha's top bit (a blended colour takes the source alpha);
        // FBMSK and the format keep bits.
        if (BLEND && !dither) o = _mm_or_si128(_mm_and_si128(o, _mm_set1_epi32(0xFFFFFF)), _mm_slli_epi32(as, 24));
        o = _mm_or_si128(o, k.fba);
        if (F16) {
          __m128i o16 = kFlat16 && !fge() ? flat16 : packFrame16(o);
          if (k.keepBits) o16 = select(k.fKeep16, old16, o16);
          if (keepAlpha) o16 = select(_mm_and_si128(laneMask(keepAlpha), _mm_set1_epi32(0x8000)), old16, o16);
          scatter16(fpage16, ft, o16, frameLanes);
          goto next;
        }
        if (readFrame && k.keepBits) o = select(k.fKeep, old, o);
        // AFAIL 3 (RGB only): failing pixels keep their alpha.
        if (keepAlpha) o = select(_mm_and_si128(laneMask(keepAlpha), _mm_set1_epi32(int(0xFF000000u))), old, o);
        storePairs(fp0, fp1, whole ? o : select(laneMask(frameLanes), o, old));
      }
    next:
      fi = _mm_add_ps(fi, k.four);
      if (IIP) {
        c0 = _mm_add_epi32(c0, k.dC4);
        if (fge()) fV = _mm_add_epi32(fV, k.df4);
      }
    }
  }
}
#endif

#if defined(__SSE2__)
// Kept out of line: the spans known to fit come here straight away.
template <int TEX, bool FST, bool IIP, int BLEND, bool ZT, bool CLAMPS, bool PLAIN, bool F16>
__attribute__((noinline)) void fourSpan(const Env& env, const Quad* quad, const Rows& rows, int x0, int n,
                                        const Span& s, uint32_t flatColour, int flatFog) {
  fastLoop4<TEX, FST, IIP, BLEND, ZT, CLAMPS, PLAIN, F16>(env, *quad, rows, x0, n, s, flatColour, flatFog);
}

// The four-pixel span function of a primitive: with or without alpha test and
// fog (and, for 16-bit frames, the destination alpha test).
template <int TEX, bool FST, bool IIP, int BLEND, bool ZT, bool F16>
inline SpanFn fourSpanOf(const Env& e) {
  constexpr bool zt = TEX ? true : ZT;
  if (TEX && wrapClamps(e))
    return e.ate || e.fge || (F16 && e.date) ? fourSpan<TEX, FST, IIP, BLEND, zt, true, false, F16>
                                             : fourSpan<TEX, FST, IIP, BLEND, zt, true, true, F16>;
  return e.ate || e.fge || (F16 && e.date) ? fourSpan<TEX, FST, IIP, BLEND, zt, false, false, F16>
                                           : fourSpan<TEX, FST, IIP, BLEND, zt, false, true, F16>;
}
#endif

template <bool TME, bool IIP>
__attribute__((always_inline)) inline uint32_t spanColour(const Env& e, const Span& s, float fi,
                                                           uint32_t flatColour, int flatFog) {
  uint32_t c = flatColour;
  int fog = flatFog;
  if (IIP) {
    c = uint32_t(fixByte(s.r)) | (uint32_t(fixByte(s.g)) << 8) | (uint32_t(fixByte(s.b)) << 16) |
        (uint32_t(fixByte(s.a)) << 24);
    fog = fixByte(s.f);
  }
  if (TME) {
    const TexEnv& t = e.tex;
    int u, v;
    bool linear;
    if (e.fst) {
      u = floorToInt(s.u + s.du * fi);
      v = floorToInt(s.v + s.dv * fi);
      linear = t.qMinify > 1.0f ? t.minLinear : t.magLinear;
    } else {
      const float qi = s.q + s.dq * fi;
      const float q = finiteQ(qi) ? qi : 1.0f;
      const float iq = 1.0f / q;
      u = floorToInt((s.s + s.ds * fi) * iq * float(t.w * 16));
      v = floorToInt((s.t + s.dt * fi) * iq * float(t.h * 16));
      linear = std::fabs(q) < t.qMinify ? t.minLinear : t.magLinear;
    }
    c = textureFunction(t, c, sampleTexture(t, u, v, linear));
  }
  return e.fge ? applyFog(e, c, fog) : c;
}

// The general span: the per-pixel path for every state.
template <bool TME, bool IIP>
void runSpan(const Env& env, const Quad*, const Rows& rowsIn, int x0, int n, const Span& span,
             uint32_t flatColour, int flatFog) {
  Span s = span;
  // Local copies: stores into local memory cannot change them, so their
  // fields stay in registers through the loop.
  const Env e = env;
  const Rows rows = rowsIn;
  for (int i = 0; i < n; ++i) {
    const int64_t zi = s.z >> 16;
    const uint32_t z = zi < 0 ? 0u : (zi > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(zi));
    fragment(e, rows, x0 + i, z, spanColour<TME, IIP>(e, s, float(i), flatColour, flatFog));
    if (IIP) {
      s.r += s.dr;
      s.g += s.dg;
      s.b += s.db;
      s.a += s.da;
      s.f += s.df;
    }
    s.z += s.dz;
  }
}

// F16: spans that do not fit the four-pixel steps take the general span.
template <int TEX, bool FST, bool IIP, int BLEND, bool ZT, bool F16>
void fastSpan(const Env& env, const Quad* quad, const Rows& rowsIn, int x0, int n, const Span& s,
              uint32_t flatColour, int flatFog) {
#if defined(__SSE2__)
  if (s.fits && env.fourWide) return fourSpanOf<TEX, FST, IIP, BLEND, ZT, F16>(env)(env, quad, rowsIn, x0, n, s, flatColour, flatFog);
#endif
  // Depth at most ZMAX and (one pixel at a time without clamps) colours and
  // fog in 16.16 below 256: both bounds are masks of low bits.
  uint64_t zOut = 0;
  addOutside(s.z, s.dz, n, &zOut);
  const bool zInside = (zOut & ~((uint64_t(env.zmax) << 16) | 0xFFFF)) == 0;
#if defined(__SSE2__)
  // Four at a time clamps colours and fog in 32-bit lanes; depth must need no clamping.
  if (zInside && env.fourWide) {
    uint64_t wide = 0, step = 0;
    if (IIP) {
      addWide(s.r, s.dr, n, &wide, &step);
      addWide(s.g, s.dg, n, &wide, &step);
      addWide(s.b, s.db, n, &wide, &step);
      addWide(s.a, s.da, n, &wide, &step);
      if (env.fge) addWide(s.f, s.df, n, &wide, &step);  // unfogged spans never read it
    }
    if ((wide >> 32 | step >> 41) == 0) return fourSpanOf<TEX, FST, IIP, BLEND, ZT, F16>(env)(env, quad, rowsIn, x0, n, s, flatColour, flatFog);
  }
#else
  (void)quad;
#endif
  if constexpr (F16) {
    if (g_countPaths) {
      g_pathPixels[PATH_FAST_CHECKED].fetch_sub(uint64_t(n), std::memory_order_relaxed);
      g_pathPixels[PATH_GENERAL_SPAN].fetch_add(uint64_t(n), std::memory_order_relaxed);
    }
    return runSpan<TEX != 0, IIP>(env, quad, rowsIn, x0, n, s, flatColour, flatFog);
  } else {
  uint64_t cOut = 0;
  if (IIP) {
    addOutside(s.r, s.dr, n, &cOut);
    addOutside(s.g, s.dg, n, &cOut);
    addOutside(s.b, s.db, n, &cOut);
    addOutside(s.a, s.da, n, &cOut);
    if (env.fge) addOutside(s.f, s.df, n, &cOut);
  }
  const bool inside = zInside && (cOut >> 24) == 0;
  if (inside)
    fastLoop<TEX, FST, IIP, true>(env, rowsIn, x0, n, s, flatColour, flatFog);
  else
    fastLoop<TEX, FST, IIP, false>(env, rowsIn, x0, n, s, flatColour, flatFog);
  }
}

// FOUR: every span fits the four-pixel steps, so they are called directly.
// Textured spans test at run time whether depth is used (a branch per group
// costs little, and it halved their functions to compile); untextured ones,
// the clears among them, keep a function for each.
template <int TEX, bool FST, bool IIP, int BLEND, bool ZT, bool F16>
SpanFn pickFour(const Env& e, bool four) {
#if defined(__SSE2__)
  if (four) return fourSpanOf<TEX, FST, IIP, BLEND, ZT, F16>(e);
#else
  (void)e;
  (void)four;
#endif
  return fastSpan<TEX, FST, IIP, BLEND, ZT, F16>;
}

template <int TEX, bool FST, bool IIP, int BLEND, bool F16>
SpanFn pickZ(const Env& e, bool four) {
  if (TEX) return pickFour<TEX, FST, IIP, BLEND, true, F16>(e, four);
  return depthUsed(e) ? pickFour<TEX, FST, IIP, BLEND, true, F16>(e, four) : pickFour<TEX, FST, IIP, BLEND, false, F16>(e, four);
}

template <int TEX, bool FST, bool IIP, bool F16>
SpanFn pickBlend(const Env& e, bool four) {
  // A blend changes colour bits only: where FBMSK keeps them all, the pixels
  // are the unblended ones (the passes writing only alpha).
  const bool rgbKept = F16 ? (mask16(e.fbmsk) & 0x7FFF) == 0x7FFF : ((e.fbmsk | ~e.fFormatMask) & 0xFFFFFF) == 0xFFFFFF;
  if (!e.abe || rgbKept) return pickZ<TEX, FST, IIP, 0, F16>(e, four);
  // The usual alpha blend has a four-pixel loop of its own.
  if (e.ba == 0 && e.bb == 1 && e.bc == 0 && e.bd == 1 && e.colclamp && !e.pabe) return pickZ<TEX, FST, IIP, 2, F16>(e, four);
  return pickZ<TEX, FST, IIP, 1, F16>(e, four);
}

// F16: 16-bit frames have span functions of their own.
template <int TEX, bool FST, bool F16>
SpanFn pickIip(const Env& e, bool iip, bool four) {
  return iip ? pickBlend<TEX, FST, true, F16>(e, four) : pickBlend<TEX, FST, false, F16>(e, four);
}

}  // namespace
}  // namespace raster
}  // namespace gsi
