// Span functions of the host GS: the general per-pixel span, and the fast
// spans for the common states (32-bit frame, 32/24-bit depth, no destination
// alpha test) with the state's choices made once per primitive, textures
// read from their decoded copy, and four pixels per step where SSE2 is there.
#include "platform/gs/gs_span_loops.h"

namespace gsi {
namespace raster {

std::atomic<uint64_t> g_fastPrims{0}, g_decodedPrims{0}, g_fourWidePrims{0};

namespace {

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

}  // namespace

#if defined(__SSE2__)
void makeQuad(const Env& e, const Span& s, Quad* k) {
  const TexEnv& t = e.tex;
  const bool tex = e.tme;  // untextured primitives leave the texture fields unset
  k->aref = _mm_set1_epi32(e.aref);
  k->fba = _mm_set1_epi32(e.fba ? int(0x80000000u) : 0);
  k->fixK = _mm_set1_epi16(int16_t(e.fix));
  k->fogcol = _mm_unpacklo_epi8(_mm_set1_epi32(int(e.fogcol)), _mm_setzero_si128());
  k->zValue = _mm_set1_epi32(e.z24 ? 0xFFFFFF : -1);
  k->zBias = _mm_set1_epi32(e.z24 ? 0 : int(0x80000000u));  // 24-bit depths compare as they are
  k->fKeep = _mm_set1_epi32(int(e.fbmsk | ~e.fFormatMask));
  k->decW = _mm_set1_epi32(tex ? t.decW : 0);
  k->uLo = _mm_set1_epi32(tex ? t.uLo : 0);
  k->uHi = _mm_set1_epi32(tex ? t.uHi : 0);
  k->uAnd = _mm_set1_epi32(tex ? t.uAnd : 0);
  k->uOr = _mm_set1_epi32(tex ? t.uOr : 0);
  k->vLo = _mm_set1_epi32(tex ? t.vLo : 0);
  k->vHi = _mm_set1_epi32(tex ? t.vHi : 0);
  k->vAnd = _mm_set1_epi32(tex ? t.vAnd : 0);
  k->vOr = _mm_set1_epi32(tex ? t.vOr : 0);
  auto lo32 = [](int64_t v) { return int(uint32_t(v)); };
  // Steps back over the pixels of a group before the span, built by
  // subtraction (modulo 2^32 and 2^64, as the lanes step).
  const __m128i dC = _mm_set_epi32(lo32(s.da), lo32(s.db), lo32(s.dg), lo32(s.dr));
  const __m128i df = _mm_set1_epi32(lo32(s.df)), dz = _mm_set1_epi64x(s.dz);
  k->dC = dC;
  k->dC2 = _mm_slli_epi32(dC, 1);
  k->dC3 = _mm_add_epi32(k->dC2, dC);
  k->dC4 = _mm_slli_epi32(dC, 2);
  k->df4 = _mm_slli_epi32(df, 2);
  k->dz2 = _mm_slli_epi64(dz, 1);
  k->dz4 = _mm_slli_epi64(dz, 2);
  k->cBack[0] = _mm_setzero_si128();
  k->fBack[0] = _mm_set_epi32(lo32(3 * s.df), lo32(2 * s.df), lo32(s.df), 0);
  k->dz01[0] = _mm_set_epi64x(s.dz, 0);
  for (int m = 1; m < 4; ++m) {
    k->cBack[m] = _mm_sub_epi32(k->cBack[m - 1], dC);
    k->fBack[m] = _mm_sub_epi32(k->fBack[m - 1], df);
    k->dz01[m] = _mm_sub_epi64(k->dz01[m - 1], dz);
  }
  k->texW = _mm_set1_ps(tex ? float(t.w * 16) : 0.0f);
  k->texH = _mm_set1_ps(tex ? float(t.h * 16) : 0.0f);
  k->dS = _mm_set1_ps(s.ds);
  k->dT = _mm_set1_ps(s.dt);
  k->dQ = _mm_set1_ps(s.dq);
  k->dU = _mm_set1_ps(s.du);
  k->dV = _mm_set1_ps(s.dv);
  k->floorLo = _mm_set1_ps(-1.0e9f);
  k->floorHi = _mm_set1_ps(1.0e9f);
  k->one = _mm_set1_ps(1.0f);
  k->four = _mm_set1_ps(4.0f);
  k->eight = _mm_set1_epi32(8);
  k->oneI = _mm_set1_epi32(1);
  k->fifteen = _mm_set1_epi32(15);
  k->top = _mm_set1_epi16(255);
  k->tfx = tex ? t.tfx : 0;
  k->tcc = tex && t.tcc;
  k->zWrite = !e.zmsk;
  const uint32_t fKeep = e.fbmsk | ~e.fFormatMask;
  k->readFrame = fKeep || (e.ate && e.afail == 3);
  k->keepBits = fKeep != 0;
  k->vFixed = s.dv == 0.0f;
}
#else
void makeQuad(const Env&, const Span&, Quad*) {}
#endif

SpanFn flatSpans(const Env& e, bool iip, bool four) { return pickIip<0, false>(e, iip, four); }

SpanFn spanFunction(const Env& e, bool iip, bool fits) {
  if (e.fastOk && (!e.tme || e.tex.dec)) {
    g_fastPrims.fetch_add(1, std::memory_order_relaxed);
    if (e.fourWide) g_fourWidePrims.fetch_add(1, std::memory_order_relaxed);
    const bool four = fits && e.fourWide;
    if (!e.tme) return flatSpans(e, iip, four);
    g_decodedPrims.fetch_add(1, std::memory_order_relaxed);
    const TexEnv& t = e.tex;
    if (t.minLinear == t.magLinear)
      return t.magLinear ? bilinearSpans(e, iip, e.fst, four) : nearestSpans(e, iip, e.fst, four);
    // UV: the filter is the same for every pixel of the primitive.
    if (e.fst)
      return (t.qMinify > 1.0f ? t.minLinear : t.magLinear) ? bilinearSpans(e, iip, true, four)
                                                             : nearestSpans(e, iip, true, four);
    return filterByQSpans(e, iip, four);
  }
  if (e.tme) return iip ? runSpan<true, true> : runSpan<true, false>;
  return iip ? runSpan<false, true> : runSpan<false, false>;
}

}  // namespace raster
}  // namespace gsi
