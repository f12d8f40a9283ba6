#pragma once
// Four-pixel steps of the fast spans in SSE2 (always present on x86-64).
// Colours travel as 16-bit channels, two pixels to a register (R G B A of
// pixel 0, then of pixel 1); every step gives, lane by lane, exactly what the
// scalar pixel steps give.
#include <emmintrin.h>

#include <cstdint>

namespace gsi {
namespace simd {

__attribute__((always_inline)) inline __m128i select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
__attribute__((always_inline)) inline __m128i clamp32(__m128i v, __m128i lo, __m128i hi) {
  v = select(_mm_cmplt_epi32(v, lo), lo, v);
  return select(_mm_cmpgt_epi32(v, hi), hi, v);
}

// Lane masks of four 32-bit pixels: bit i of m sets lane i.
__attribute__((always_inline)) inline __m128i laneMask(int m) {
  return _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(m), _mm_set_epi32(8, 4, 2, 1)), _mm_set_epi32(8, 4, 2, 1));
}

// Four pixels stored as two pairs of neighbouring words (p0[0], p0[1], p1[0], p1[1]).
__attribute__((always_inline)) inline __m128i loadPairs(const uint32_t* p0, const uint32_t* p1) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1)));
}
__attribute__((always_inline)) inline void storePairs(uint32_t* p0, uint32_t* p1, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p0), v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p1), _mm_unpackhi_epi64(v, v));
}

// Texel rows: y times the decoded width (both below 32768) per lane.
__attribute__((always_inline)) inline __m128i rowOffsets(__m128i y, __m128i width) { return _mm_madd_epi16(y, width); }
// The indices as stored: read back from memory one by one, which costs
// fewer instructions than taking them out of the register.
__attribute__((always_inline)) inline void storeIndices(uint32_t* i, __m128i v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(i), v);
  asm("" : "+m"(*reinterpret_cast<uint32_t(*)[4]>(i)));
}
// The texels at four indices.
__attribute__((always_inline)) inline __m128i gather4(const uint32_t* texels, const uint32_t* i) {
  return _mm_set_epi32(int(texels[i[3]]), int(texels[i[2]]), int(texels[i[1]]), int(texels[i[0]]));
}
// The texels at four indices and their right-hand neighbours: *left and *right.
__attribute__((always_inline)) inline void gatherPairs4(const uint32_t* texels, const uint32_t* i, __m128i* left, __m128i* right) {
  const __m128i p01 = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + i[0])),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + i[1])));
  const __m128i p23 = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + i[2])),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + i[3])));
  *left = _mm_unpacklo_epi64(p01, p23);
  *right = _mm_unpackhi_epi64(p01, p23);
}

// TEST ATST: the pixels whose alpha a passes against AREF, as a 4-bit mask.
__attribute__((always_inline)) inline int alphaTest4(__m128i a, __m128i aref, int atst) {
  const __m128i all = _mm_set1_epi32(-1);
  __m128i p;
  switch (atst) {
    case 0: p = _mm_setzero_si128(); break;  // NEVER
    case 1: p = all; break;                  // ALWAYS
    case 2: p = _mm_cmplt_epi32(a, aref); break;
    case 3: p = _mm_andnot_si128(_mm_cmpgt_epi32(a, aref), all); break;
    case 4: p = _mm_cmpeq_epi32(a, aref); break;
    case 5: p = _mm_andnot_si128(_mm_cmplt_epi32(a, aref), all); break;
    case 6: p = _mm_cmpgt_epi32(a, aref); break;
    default: p = _mm_andnot_si128(_mm_cmpeq_epi32(a, aref), all); break;
  }
  return _mm_movemask_ps(_mm_castsi128_ps(p));
}

// TEST ZTST 2 (GEQUAL) and 3 (GREATER): the pixels whose depth passes
// against the stored one, as a 4-bit mask. Both come biased so that a signed
// comparison orders them as unsigned.
__attribute__((always_inline)) inline int depthTest4(__m128i z, __m128i stored, int ztst) {
  if (ztst == 2) return 15 & ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(stored, z)));
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(z, stored)));
}

// Float to int, floored, saturating at lo = -1e9 and hi = 1e9 (NaN gives -1e9).
__attribute__((always_inline)) inline __m128i floorToInt4(__m128 f, __m128 lo, __m128 hi) {
  f = _mm_max_ps(f, lo);  // a NaN takes the second operand
  f = _mm_min_ps(f, hi);
  const __m128i i = _mm_cvttps_epi32(f);
  return _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(f, _mm_cvtepi32_ps(i))));
}

// The same for values known to lie inside +-1e9, where it saturates nothing.
__attribute__((always_inline)) inline __m128i floorToInt4(__m128 f) {
  const __m128i i = _mm_cvttps_epi32(f);
  return _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(f, _mm_cvtepi32_ps(i))));
}

// Q of four pixels as the division takes it: zero or not finite counts as 1 (one).
__attribute__((always_inline)) inline __m128 safeQ4(__m128 q, __m128 one) {
  const __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(q, q), _mm_setzero_ps());
  const __m128 usable = _mm_and_ps(finite, _mm_cmpneq_ps(q, _mm_setzero_ps()));
  return _mm_or_ps(_mm_and_ps(usable, q), _mm_andnot_ps(usable, one));
}

// RGBA8 of four pixels to 16-bit channels: pixels 0, 1 and pixels 2, 3.
__attribute__((always_inline)) inline void unpackTexels(__m128i c, __m128i* lo, __m128i* hi) {
  *lo = _mm_unpacklo_epi8(c, _mm_setzero_si128());
  *hi = _mm_unpackhi_epi8(c, _mm_setzero_si128());
}
__attribute__((always_inline)) inline __m128i packTexels(__m128i lo, __m128i hi) { return _mm_packus_epi16(lo, hi); }

// A 32-bit value per pixel (below 32768) repeated over its four channels.
__attribute__((always_inline)) inline void spread4(__m128i w, __m128i* lo, __m128i* hi) {
  const __m128i p = _mm_packs_epi32(w, w);
  const __m128i d = _mm_unpacklo_epi16(p, p);
  *lo = _mm_unpacklo_epi32(d, d);
  *hi = _mm_unpackhi_epi32(d, d);
}
// The alpha channel of each pixel repeated over its four channels.
__attribute__((always_inline)) inline __m128i alphaOver(__m128i c) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}
const int kAlphaLanes = 0x88;  // 16-bit lanes 3 and 7
__attribute__((always_inline)) inline __m128i alphaMask() { return _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0); }

// RGBAQ as the fixed-point colours of four pixels give it (R G B A of one
// pixel a register): each channel's integer part (v >> 16) clamped to 0-255,
// packed R G B A per pixel.
__attribute__((always_inline)) inline __m128i colourBytes4(__m128i c0, __m128i c1, __m128i c2, __m128i c3) {
  // Saturating to 16 bits, then to 8 without sign, clamps to 0-255.
  return _mm_packus_epi16(_mm_packs_epi32(_mm_srai_epi32(c0, 16), _mm_srai_epi32(c1, 16)),
                          _mm_packs_epi32(_mm_srai_epi32(c2, 16), _mm_srai_epi32(c3, 16)));
}
// The fog coefficient in the same way, repeated over each pixel's channels.
__attribute__((always_inline)) inline void fogBytes4(__m128i f, __m128i* lo, __m128i* hi) {
  const __m128i w = _mm_srai_epi32(f, 16);
  const __m128i p = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(w, w), _mm_setzero_si128()), _mm_set1_epi16(255));
  const __m128i d = _mm_unpacklo_epi16(p, p);
  *lo = _mm_unpacklo_epi32(d, d);
  *hi = _mm_unpackhi_epi32(d, d);
}

// The 16-bit values of lanes 0-3 (or 4-7 with HIGH) of w, one per pixel,
// over each pixel's four channels: pixels 0, 1 and pixels 2, 3.
template <bool HIGH>
__attribute__((always_inline)) inline void spreadWords(__m128i w, __m128i* lo, __m128i* hi) {
  const __m128i d = HIGH ? _mm_unpackhi_epi16(w, w) : _mm_unpacklo_epi16(w, w);
  *lo = _mm_unpacklo_epi32(d, d);
  *hi = _mm_unpackhi_epi32(d, d);
}

// Bilinear filter: sum of the four texels by (16 - fu or fu) (16 - fv or fv),
// over 256, per channel; fu, fv in 1/16 texel. The four weights add up to
// 256, so every product and the sum stay below 65536 in unsigned 16-bit lanes.
__attribute__((always_inline)) inline void bilinear4(__m128i c00, __m128i c10, __m128i c01, __m128i c11, __m128i fu, __m128i fv,
                      __m128i* lo, __m128i* hi) {
  // Words: fu of the four pixels, then fv; 16 minus them; and both halves swapped.
  const __m128i f = _mm_packs_epi32(fu, fv);
  const __m128i g = _mm_sub_epi16(_mm_set1_epi16(16), f);
  const __m128i w00 = _mm_mullo_epi16(g, _mm_shuffle_epi32(g, _MM_SHUFFLE(1, 0, 3, 2)));   // (16 - fu)(16 - fv)
  const __m128i w11 = _mm_mullo_epi16(f, _mm_shuffle_epi32(f, _MM_SHUFFLE(1, 0, 3, 2)));   // fu fv
  const __m128i wx = _mm_mullo_epi16(f, _mm_shuffle_epi32(g, _MM_SHUFFLE(1, 0, 3, 2)));    // fu (16 - fv), fv (16 - fu)
  __m128i al, ah, bl, bh, sl, sh;
  spreadWords<false>(w00, &al, &ah);
  unpackTexels(c00, &bl, &bh);
  sl = _mm_mullo_epi16(bl, al);
  sh = _mm_mullo_epi16(bh, ah);
  spreadWords<false>(wx, &al, &ah);
  unpackTexels(c10, &bl, &bh);
  sl = _mm_add_epi16(sl, _mm_mullo_epi16(bl, al));
  sh = _mm_add_epi16(sh, _mm_mullo_epi16(bh, ah));
  spreadWords<true>(wx, &al, &ah);
  unpackTexels(c01, &bl, &bh);
  sl = _mm_add_epi16(sl, _mm_mullo_epi16(bl, al));
  sh = _mm_add_epi16(sh, _mm_mullo_epi16(bh, ah));
  spreadWords<false>(w11, &al, &ah);
  unpackTexels(c11, &bl, &bh);
  *lo = _mm_srli_epi16(_mm_add_epi16(sl, _mm_mullo_epi16(bl, al)), 8);
  *hi = _mm_srli_epi16(_mm_add_epi16(sh, _mm_mullo_epi16(bh, ah)), 8);
}

// TFX MODULATE with TCC: f t >> 7 per channel, at most top (255), two pixels.
__attribute__((always_inline)) inline __m128i modulate2(__m128i f, __m128i t, __m128i top) {
  return _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(f, t), 7), top);
}

// TEX0 TFX and TCC: vertex colour f with texel t, two pixels.
__attribute__((always_inline)) inline __m128i textureFunction2(__m128i f, __m128i t, int tfx, bool tcc) {
  const __m128i top = _mm_set1_epi16(255);
  const __m128i amask = alphaMask();
  if (tfx == 1) return tcc ? t : select(amask, f, t);  // DECAL
  if (tfx == 0 && tcc) return modulate2(f, t, top);  // MODULATE
  const __m128i mod = _mm_srli_epi16(_mm_mullo_epi16(f, t), 7);
  if (tfx == 0) return _mm_min_epi16(select(amask, f, mod), top);
  // HIGHLIGHT (2) and HIGHLIGHT2 (3): the vertex alpha added to the colour.
  const __m128i fa = alphaOver(f);
  const __m128i rgb = _mm_min_epi16(_mm_add_epi16(mod, fa), top);
  const __m128i a = !tcc ? f : (tfx == 2 ? _mm_min_epi16(_mm_add_epi16(t, f), top) : t);
  return select(amask, a, rgb);
}

// FOGCOL: (f Cs + (255 - f) Cfog) >> 8 per colour channel; alpha as it is.
// fog: the coefficient of each pixel over its four channels.
__attribute__((always_inline)) inline __m128i fog2(__m128i c, __m128i fog, __m128i fogcol) {
  const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(255), fog);
  const __m128i m = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(fog, c), _mm_mullo_epi16(inv, fogcol)), 8);
  return select(alphaMask(), c, m);
}

// ALPHA and COLCLAMP: ((A - B) C >> 7) + D per channel, clamped to 0-255 or
// wrapped; a, b, d already chosen, k128 the factor (0-255) times 128 over
// each pixel's channels.
// COLCLAMP: 16-bit channels to 0-255, clamped or wrapped.
__attribute__((always_inline)) inline __m128i clampOrWrap(__m128i r, bool colclamp) {
  if (colclamp) return _mm_min_epi16(_mm_max_epi16(r, _mm_setzero_si128()), _mm_set1_epi16(255));
  return _mm_and_si128(r, _mm_set1_epi16(255));
}
// The blend before COLCLAMP (dithering comes between them).
__attribute__((always_inline)) inline __m128i blend2Raw(__m128i a, __m128i b, __m128i k128, __m128i d) {
  // (A - B) 4 times K 128 over 65536 floors (A - B) K / 128; neither factor
  // leaves the signed 16-bit range.
  const __m128i diff = _mm_slli_epi16(_mm_sub_epi16(a, b), 2);
  return _mm_add_epi16(_mm_mulhi_epi16(diff, k128), d);
}
__attribute__((always_inline)) inline __m128i blend2Shifted(__m128i a, __m128i b, __m128i k128, __m128i d, bool colclamp) {
  return clampOrWrap(blend2Raw(a, b, k128, d), colclamp);
}
// The same with the factor k (0-255) as it is.
__attribute__((always_inline)) inline __m128i blend2(__m128i a, __m128i b, __m128i k, __m128i d, bool colclamp) {
  return blend2Shifted(a, b, _mm_slli_epi16(k, 7), d, colclamp);
}

// 16-bit frame pixels (one per 32-bit lane) as RGBA8: channels << 3, alpha
// 0x80 where bit 15 is set.
__attribute__((always_inline)) inline __m128i expandFrame16(__m128i h) {
  const __m128i r = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x1F)), 3);
  const __m128i g = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x3E0)), 6);
  const __m128i b = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7C00)), 9);
  const __m128i a = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
  return _mm_or_si128(_mm_or_si128(r, g), _mm_or_si128(b, a));
}
// RGBA8 to 16-bit frame pixels: the top five bits of each colour, alpha's top bit.
__attribute__((always_inline)) inline __m128i packFrame16(__m128i c) {
  const __m128i r = _mm_and_si128(_mm_srli_epi32(c, 3), _mm_set1_epi32(0x1F));
  const __m128i g = _mm_and_si128(_mm_srli_epi32(c, 6), _mm_set1_epi32(0x3E0));
  const __m128i b = _mm_and_si128(_mm_srli_epi32(c, 9), _mm_set1_epi32(0x7C00));
  const __m128i a = _mm_and_si128(_mm_srli_epi32(c, 16), _mm_set1_epi32(0x8000));
  return _mm_or_si128(_mm_or_si128(r, g), _mm_or_si128(b, a));
}
// Four 16-bit units at offsets o[0..3] of p, one per 32-bit lane.
__attribute__((always_inline)) inline __m128i gather16(const uint16_t* p, const uint32_t* o) {
  return _mm_set_epi32(p[o[3]], p[o[2]], p[o[1]], p[o[0]]);
}
// The low halves of v's lanes to p at offsets o[0..3], where lanes has the lane's bit.
__attribute__((always_inline)) inline void scatter16(uint16_t* p, const uint32_t* o, __m128i v, int lanes) {
  alignas(16) uint32_t w[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), v);
  if (lanes == 15) {
    p[o[0]] = uint16_t(w[0]);
    p[o[1]] = uint16_t(w[1]);
    p[o[2]] = uint16_t(w[2]);
    p[o[3]] = uint16_t(w[3]);
    return;
  }
  for (int i = 0; i < 4; ++i)
    if (lanes & (1 << i)) p[o[i]] = uint16_t(w[i]);
}

}  // namespace simd
}  // namespace gsi
