// Fast span functions of the host GS whose texels are read from local memory
// as each pixel is drawn: copies within one buffer that read pixels they have
// just drawn (a blur reading behind itself), one pixel at a time.
#include <climits>

#include "platform/gs/gs_span_loops.h"

namespace gsi {
namespace raster {

namespace {
#if defined(__SSE2__)
// The bilinear weights of the fractions (fu, fv) over a pixel's four
// channels: (16 - fu)(16 - fv) then fu (16 - fv) for the first row's
// texels, (16 - fu) fv then fu fv for the second's.
struct alignas(16) Weights {
  int16_t w[2][8];
};
struct WeightTable {
  Weights at[16][16];
  WeightTable() {
    for (int fu = 0; fu < 16; ++fu)
      for (int fv = 0; fv < 16; ++fv) {
        const int w[4] = {(16 - fu) * (16 - fv), fu * (16 - fv), (16 - fu) * fv, fu * fv};
        for (int i = 0; i < 8; ++i) {
          at[fu][fv].w[0][i] = int16_t(w[i / 4]);
          at[fu][fv].w[1][i] = int16_t(w[2 + i / 4]);
        }
      }
  }
};
const WeightTable kWeights;

// One pixel's channels in the low four 16-bit lanes.
__attribute__((always_inline)) inline __m128i channels(uint32_t c) {
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), _mm_setzero_si128());
}
__attribute__((always_inline)) inline uint32_t bytesOf(__m128i c) {
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(c, c)));
}
#endif

// The usual such copy: bilinear, flat, neither fog nor alpha test, a 32- or
// 24-bit texture (KIND), depth unused or (DEPTH) a 32- or 24-bit depth the
// span's values reach without clamping. The general path's steps for
// exactly that state (sampleTexture, textureFunction, fragment), with what
// stays fixed along the span taken out of the pixel loop and the wrap by
// the constants of the decoded copies (the same texels as wrap()).
template <bool FST, int KIND, bool DEPTH>
__attribute__((noinline)) void liveCopyLoop(const Env& env, const Rows& rowsIn, int x0, int n, const Span& span,
                                            uint32_t flatColour) {
  const Env e = env;
  const Rows rows = rowsIn;
  const Span s = span;
  const TexEnv& t = e.tex;
  const GsLayoutInfo& l = *t.layout;
  const uint32_t across = t.tbw >> l.pageAcrossShift;
  const int hmask = (1 << l.pageShiftH) - 1, wmask = (1 << l.pageShiftW) - 1;
  const uint32_t base = t.tbp << (l.unitShift - 5);
  const uint32_t unitMask = l.unitMask, rawMask = t.rawMask;
  const int rawShift = t.rawShift, pageShiftW = l.pageShiftW, unitShift = l.unitShift;
  const uint32_t alpha24 = uint32_t(t.ta0) << 24;
  const bool aem = t.aem;
  auto texel = [&](uint32_t a) __attribute__((always_inline)) {
    const uint32_t raw = (g_mem[a & unitMask] & rawMask) >> rawShift;
    if (KIND == TK_32) return raw;
    return raw | ((aem && raw == 0) ? 0u : alpha24);
  };
  const float texW = float(t.w * 16), texH = float(t.h * 16);
  // Q the same at every pixel of the span: 1/Q once (the same division).
  const bool qFixed = !FST && s.dq == 0.0f;
  const float q0 = finiteQ(s.q) ? s.q : 1.0f;
  const float iq0 = 1.0f / q0;
  // V the same at every pixel: its rows once.
  const bool vFixed = FST ? s.dv == 0.0f : (qFixed && s.dt == 0.0f);
  const uint32_t fKeep = e.fbmsk | ~e.fFormatMask;
#if defined(__SSE2__)
  const __m128i vertex = channels(flatColour);
#endif
  const uint32_t fba = e.fba ? 0x80u : 0u;
  const uint32_t zKeep = e.z24 ? 0xFF000000u : 0u;
  const bool zWrite = !e.zmsk;
  const int ztst = e.ztst;
  // The texel rows of the last pixel (rows change only where v steps).
  int lastV = INT32_MIN, fv = 0;
  uint32_t b0 = 0, b1 = 0;
  const uint32_t *tab0 = l.offset, *tab1 = l.offset;
  int v = 0;
  if (vFixed) v = FST ? floorToInt(s.v) : floorToInt(s.t * iq0 * texH);
  for (int i = 0; i < n; ++i) {
    const float fi = float(i);
    int u;
    if (FST) {
      u = floorToInt(s.u + s.du * fi);
      if (!vFixed) v = floorToInt(s.v + s.dv * fi);
    } else {
      float iq = iq0;
      if (!qFixed) {
        const float qi = s.q + s.dq * fi;
        iq = 1.0f / (finiteQ(qi) ? qi : 1.0f);
      }
      u = floorToInt((s.s + s.ds * fi) * iq * texW);
      if (!vFixed) v = floorToInt((s.t + s.dt * fi) * iq * texH);
    }
    u -= 8;
    if (v - 8 != lastV) {
      lastV = v - 8;
      fv = lastV & 15;
      const int y0 = wrapFast(lastV >> 4, t.vLo, t.vHi, t.vAnd, t.vOr);
      const int y1 = wrapFast((lastV >> 4) + 1, t.vLo, t.vHi, t.vAnd, t.vOr);
      b0 = base + ((uint32_t((y0 & 2047) >> l.pageShiftH) * across) << unitShift);
      b1 = base + ((uint32_t((y1 & 2047) >> l.pageShiftH) * across) << unitShift);
      tab0 = l.offset + ((y0 & hmask) << pageShiftW);
      tab1 = l.offset + ((y1 & hmask) << pageShiftW);
    }
    const int fu = u & 15;
    const int xa = wrapFast(u >> 4, t.uLo, t.uHi, t.uAnd, t.uOr);
    const int xb = wrapFast((u >> 4) + 1, t.uLo, t.uHi, t.uAnd, t.uOr);
    const uint32_t cxa = uint32_t((xa & 2047) >> pageShiftW) << unitShift;
    const uint32_t cxb = uint32_t((xb & 2047) >> pageShiftW) << unitShift;
    const int ia = xa & wmask, ib = xb & wmask;
    const uint32_t c00 = texel(b0 + cxa + tab0[ia]);
    const uint32_t c10 = texel(b0 + cxb + tab0[ib]);
    // The second row weighs nothing when fv is 0: its texels leave the
    // sum as it is, so they are not read.
    uint32_t c01 = c00, c11 = c10;
    if (fv) {
      c01 = texel(b1 + cxa + tab1[ia]);
      c11 = texel(b1 + cxb + tab1[ib]);
    }
#if defined(__SSE2__)
    // The filter, texture function and blend in 16-bit lanes, a channel
    // each: the four-pixel steps on one pixel (the same sums, so the same
    // bytes as the one-channel-pair forms of the general path).
    const Weights& w = kWeights.at[fu][fv];
    const __m128i zero = _mm_setzero_si128();
    const __m128i r0 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(c00)), _mm_cvtsi32_si128(int(c10))), zero);
    const __m128i r1 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(c01)), _mm_cvtsi32_si128(int(c11))), zero);
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(r0, _mm_load_si128(reinterpret_cast<const __m128i*>(w.w[0]))),
                                _mm_mullo_epi16(r1, _mm_load_si128(reinterpret_cast<const __m128i*>(w.w[1]))));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_si128(sum, 8)), 8);
    const __m128i tc = simd::textureFunction2(vertex, sum, t.tfx, t.tcc);
    const uint32_t c = bytesOf(tc);
#else
    const uint32_t c = textureFunction(t, flatColour, filterTexels(c00, c10, c01, c11, fu, fv));
#endif
    // fragment() with the alpha test passing: depth after the texels, as
    // it reads and writes them, then the frame.
    if (DEPTH) {
      const uint32_t z = uint32_t((s.z + s.dz * i) >> 16);
      uint32_t* const zw = g_mem + rowAddr(rows.z, x0 + i);
      const uint32_t zd = *zw;
      if (!depthPasses(ztst, z, zd & ~zKeep)) continue;
      if (zWrite) *zw = (zd & zKeep) | z;
    }
    uint32_t* const fw = g_mem + rowAddr(rows.f, x0 + i);
    const uint32_t as = c >> 24;
    uint32_t rgb = c & 0xFFFFFFu;
    if (blends(e, as)) {
      const uint32_t old = *fw;
#if defined(__SSE2__)
      // The source alpha as the factor straight from its lane: the smears
      // wait on each pixel's result, and a trip through a general register
      // would lengthen that wait.
      const __m128i d = channels(old);
      const __m128i k128 =
          e.bc == 0 ? _mm_slli_epi16(_mm_shufflelo_epi16(tc, _MM_SHUFFLE(3, 3, 3, 3)), 7)
                    : _mm_set1_epi16(int16_t(blendFactor(e, int(as), e.f24 ? 0x80 : int(old >> 24)) << 7));
      const __m128i a = e.ba == 0 ? tc : (e.ba == 1 ? d : zero);
      const __m128i b = e.bb == 0 ? tc : (e.bb == 1 ? d : zero);
      const __m128i dd = e.bd == 0 ? tc : (e.bd == 1 ? d : zero);
      rgb = bytesOf(simd::blend2Shifted(a, b, k128, dd, e.colclamp)) & 0xFFFFFFu;
#else
      rgb = laneBytes(e.colclamp, blendLanes(e, rgb, old & 0xFFFFFFu, blendFactor(e, int(as), e.f24 ? 0x80 : int(old >> 24))));
#endif
    }
    *fw = maskedWrite(*fw, rgb | (((as | fba) & 0xFF) << 24), fKeep);
  }
}

template <int TEX, bool FST, bool IIP>
void liveSpan(const Env& env, const Quad*, const Rows& rows, int x0, int n, const Span& s, uint32_t flatColour,
              int flatFog) {
  // The range checks of fastSpan's one-pixel branch.
  uint64_t zOut = 0, cOut = 0;
  addOutside(s.z, s.dz, n, &zOut);
  const bool zInside = (zOut & ~((uint64_t(env.zmax) << 16) | 0xFFFF)) == 0;
  if (TEX == 2 && !IIP && !env.fge && !env.ate && env.tex.raw == RAW_32 &&
      (env.tex.kind == TK_32 || env.tex.kind == TK_24)) {
    const bool k32 = env.tex.kind == TK_32;
    if (!depthUsed(env))
      return k32 ? liveCopyLoop<FST, TK_32, false>(env, rows, x0, n, s, flatColour)
                 : liveCopyLoop<FST, TK_24, false>(env, rows, x0, n, s, flatColour);
    if (zInside && !env.z16 && env.ztst != 0)
      return k32 ? liveCopyLoop<FST, TK_32, true>(env, rows, x0, n, s, flatColour)
                 : liveCopyLoop<FST, TK_24, true>(env, rows, x0, n, s, flatColour);
  }
  if (IIP) {
    addOutside(s.r, s.dr, n, &cOut);
    addOutside(s.g, s.dg, n, &cOut);
    addOutside(s.b, s.db, n, &cOut);
    addOutside(s.a, s.da, n, &cOut);
    if (env.fge) addOutside(s.f, s.df, n, &cOut);
  }
  const bool inside = zInside && (cOut >> 24) == 0;
  if (inside)
    fastLoop<TEX, FST, IIP, true, true>(env, rows, x0, n, s, flatColour, flatFog);
  else
    fastLoop<TEX, FST, IIP, false, true>(env, rows, x0, n, s, flatColour, flatFog);
}

template <int TEX, bool FST>
SpanFn liveIip(bool iip) {
  return iip ? liveSpan<TEX, FST, true> : liveSpan<TEX, FST, false>;
}
}  // namespace

SpanFn liveSpans(const Env& e, bool iip) {
  const TexEnv& t = e.tex;
  // The filter as spanFunction chooses it for decoded textures.
  const bool fixed = t.minLinear == t.magLinear || e.fst;
  if (!fixed) return liveIip<3, false>(iip);
  const bool linear = t.minLinear == t.magLinear ? t.magLinear : (t.qMinify > 1.0f ? t.minLinear : t.magLinear);
  if (linear) return e.fst ? liveIip<2, true>(iip) : liveIip<2, false>(iip);
  return e.fst ? liveIip<1, true>(iip) : liveIip<1, false>(iip);
}

}  // namespace raster
}  // namespace gsi
