// Span functions of the host GS: the general per-pixel span, and the fast
// spans for the common states (32-bit frame, 32/24-bit depth, no destination
// alpha test) with the state's choices made once per primitive, textures
// read from their decoded copy, and four pixels per step where SSE2 is there.
#include <cstddef>

#include "platform/gs/gs_span_loops.h"

namespace gsi {
namespace raster {

// Counted by the thread feeding the GS alone; apart from what the band
// threads read on every span.
PrimCounts g_primCounts;
bool g_countPaths = false;
std::atomic<uint64_t> g_pathPrims[PATH_COUNT], g_pathPixels[PATH_COUNT];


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
  k->zWriteLanes = e.zmsk ? 0 : 15;
  k->modulateAll = k->tfx == 0 && k->tcc;
  k->ztst = e.ztst;
  const uint32_t fKeep = e.fbmsk | ~e.fFormatMask;
  k->readFrame = fKeep || (e.ate && e.afail == 3);
  k->keepBits = fKeep != 0;
  k->vFixed = s.dv == 0.0f;
  k->vFixedST = s.dt == 0.0f && s.dq == 0.0f;
  k->depthUsed = depthUsed(e);
  k->z16 = e.z16;
  if (e.z16) {
    k->zValue = _mm_set1_epi32(0xFFFF);
    k->zBias = _mm_setzero_si128();
  }
  // Read only when dithering a 16-bit frame.
  for (int y = 0; e.f16 && e.dthe && y < 4; ++y) {
    auto px = [&](int x) { return int16_t(e.dimx[y][x]); };
    k->dith[y][0] = _mm_set_epi16(0, px(1), px(1), px(1), 0, px(0), px(0), px(0));
    k->dith[y][1] = _mm_set_epi16(0, px(3), px(3), px(3), 0, px(2), px(2), px(2));
  }
  const uint32_t keep16 = mask16(e.fbmsk);
  k->fKeep16 = _mm_set1_epi32(int(keep16));
  if (e.f16) {
    k->readFrame = keep16 || (e.ate && e.afail == 3);
    k->keepBits = keep16 != 0;
  }
}
#else
void makeQuad(const Env&, const Span&, Quad*) {}
#endif

SpanFn flatSpans(const Env& e, bool iip, bool four) {
  return e.f16 ? pickIip<0, false, true>(e, iip, four) : pickIip<0, false, false>(e, iip, four);
}

void tallySpanChoice(const Env& e) {
  if (e.fastOk && (!e.tme || e.tex.dec) && (!e.f16 || e.fourWide)) {
    auto add = [](std::atomic<uint64_t>& n) { n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); };
    add(g_primCounts.fast);
    if (e.fourWide) add(g_primCounts.fourWide);
    if (e.f16) add(g_primCounts.frame16);
    if (e.tme) add(g_primCounts.decoded);
  }
}

SpanFn spanFunction(const Env& e, bool iip, bool fits, bool tally, int qFilter) {
  if (tally) tallySpanChoice(e);
  // One Q everywhere: one LOD, so the filter chosen per pixel is fixed.
  if (qFilter >= 0 && e.tme && !e.fst && e.tex.minLinear != e.tex.magLinear) {
    Env fixed = e;
    fixed.tex.minLinear = fixed.tex.magLinear = qFilter == 1;
    return spanFunction(fixed, iip, fits, false);
  }
  // 16-bit frames go four pixels at a time or by the general span.
  if (e.fastOk && (!e.tme || e.tex.dec) && (!e.f16 || e.fourWide)) {
    const bool four = fits && e.fourWide;
    if (!e.tme) return flatSpans(e, iip, four);
    const TexEnv& t = e.tex;
    // UV: the filter is the same for every pixel of the primitive.
    const bool fixed = t.minLinear == t.magLinear || e.fst;
    if (!fixed) return e.f16 ? filterByQSpans16(e, iip, four) : filterByQSpans(e, iip, four);
    const bool linear = t.minLinear == t.magLinear ? t.magLinear : (t.qMinify > 1.0f ? t.minLinear : t.magLinear);
    if (linear) return e.f16 ? bilinearSpans16(e, iip, e.fst, four) : bilinearSpans(e, iip, e.fst, four);
    return e.f16 ? nearestSpans16(e, iip, e.fst, four) : nearestSpans(e, iip, e.fst, four);
  }
  if (e.fastOk && e.tme && e.tex.live && !e.f16) return liveSpans(e, iip);
  if (e.tme) return iip ? runSpan<true, true> : runSpan<true, false>;
  return iip ? runSpan<false, true> : runSpan<false, false>;
}

int drawPathOf(const Env& e, bool fits) {
  if (e.fastOk && (!e.tme || e.tex.dec)) {
    if (!e.fourWide) return e.f16 ? PATH_GENERAL_MEET : PATH_FAST_ONE;
    return fits ? PATH_FOUR : PATH_FAST_CHECKED;
  }
  if (e.fastOk && e.tex.live && !e.f16) return PATH_FAST_LIVE;
  if (e.fastOk) return PATH_GENERAL_TEXTURE;
  if (!g_fastPaths) return PATH_GENERAL_OFF;
  if (e.ztst == 0) return PATH_GENERAL_NEVER;
  if (e.f16) return PATH_GENERAL_FRAME;
  if (e.z16) return PATH_GENERAL_DEPTH;
  if (e.date && !e.f24) return PATH_GENERAL_DATE;
  return PATH_GENERAL_TEXTURE;
}

namespace {
void countedSpan(const Env& e, const Quad* quad, const Rows& rows, int x0, int n, const Span& s,
                 uint32_t flatColour, int flatFog) {
  static_assert(offsetof(Prepared, quad) == 0, "the quad pointer is the Prepared's");
  const Prepared* p = reinterpret_cast<const Prepared*>(quad);
  g_pathPixels[p->path].fetch_add(uint64_t(n), std::memory_order_relaxed);
  p->countedFn(e, quad, rows, x0, n, s, flatColour, flatFog);
}
}  // namespace

void countPrepared(const Env& e, Prepared* p) {
  p->path = drawPathOf(e, p->s.fits);
  g_pathPrims[p->path].fetch_add(1, std::memory_order_relaxed);
  p->countedFn = p->fn;
  p->fn = countedSpan;
}

}  // namespace raster

const char* drawPathName(int path) {
  static const char* const kNames[PATH_COUNT] = {
      "four pixels, known to fit", "fast spans, checked per span", "fast, one pixel (frame meets depth)",
      "fast, one pixel, texels live",
      "general: fast paths off", "general: frame format", "general: depth format",
      "general: destination alpha test", "general: depth test NEVER", "general: texture not decoded",
      "general: point or line", "general: 16-bit frame meets depth",
      "general: 16-bit frame, span out of range"};
  return path >= 0 && path < PATH_COUNT ? kNames[path] : nullptr;
}

void setPathCounting(bool on) {
  flushDraws();
  raster::g_countPaths = on;
  for (int i = 0; i < PATH_COUNT; ++i) {
    raster::g_pathPrims[i] = 0;
    raster::g_pathPixels[i] = 0;
  }
}

void pathCounts(uint64_t* prims, uint64_t* pixels) {
  flushDraws();
  for (int i = 0; i < PATH_COUNT; ++i) {
    prims[i] = raster::g_pathPrims[i].load();
    pixels[i] = raster::g_pathPixels[i].load();
  }
}

}  // namespace gsi
