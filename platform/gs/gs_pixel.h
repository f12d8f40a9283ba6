#pragma once
// Pixel steps of the host GS, shared by every drawing path: texel lookup and
// conversion, wrap modes and filtering, the texture function, fog, the alpha
// test, the depth test, blending and the masked frame write. The general
// per-pixel path (fragment) and the fast one-pixel spans call these; the
// four-pixel spans are their vector form (gs_simd.h).
#include <cmath>
#include <cstdint>

#include "platform/gs/gs_raster.h"

namespace gsi {
namespace raster {

// --- texture lookup -------------------------------------------------------------

inline uint32_t expand16(uint32_t c, const TexEnv& t) {
  const uint32_t r = (c & 0x1F) << 3, g = ((c >> 5) & 0x1F) << 3, b = ((c >> 10) & 0x1F) << 3;
  uint32_t a;
  if (c & 0x8000)
    a = t.ta1;
  else
    a = (t.aem && (c & 0x7FFF) == 0) ? 0 : t.ta0;
  return r | (g << 8) | (b << 16) | (a << 24);
}

__attribute__((always_inline)) inline uint32_t rawTexel(const TexEnv& t, uint32_t a) {
  switch (t.raw) {
    case RAW_32: return (g_mem[a] & t.rawMask) >> t.rawShift;
    case RAW_8: return reinterpret_cast<const uint8_t*>(g_mem)[a];
    case RAW_4: return (reinterpret_cast<const uint8_t*>(g_mem)[a >> 1] >> ((a & 1) * 4)) & 0xF;
    default: return reinterpret_cast<const uint16_t*>(g_mem)[a];
  }
}

__attribute__((always_inline)) inline uint32_t texelColour(const TexEnv& t, uint32_t raw) {
  switch (t.kind) {
    case TK_32: return raw;
    case TK_24: return raw | (((t.aem && raw == 0) ? 0 : t.ta0) << 24);
    case TK_16: return expand16(raw, t);
    case TK_IDX_32: {
      const uint32_t i = t.fourBit ? (((t.csa & 15) * 16 + raw) & 255) : raw;
      return t.clut[i] | (uint32_t(t.clut[i + 256]) << 16);
    }
    default: {
      const uint32_t i = t.fourBit ? ((t.csa * 16 + raw) & 511) : raw;
      return expand16(t.clut[i], t);
    }
  }
}

__attribute__((always_inline)) inline uint32_t fetchTexel(const TexEnv& t, int x, int y) {
  return texelColour(t, rawTexel(t, unitAddress(*t.layout, t.tbp, t.tbw, x, y)));
}

inline int wrap(int i, int mode, int size, int mn, int mx) {
  switch (mode) {
    case 0: return i & (size - 1);
    case 1: return i < 0 ? 0 : (i >= size ? size - 1 : i);
    case 2: return i < mn ? mn : (i > mx ? mx : i);
    default: return (i & mn) | mx;
  }
}

// Bilinear filter of four texels by the fractions fu, fv (1/16): two channels
// at a time, each 16-bit lane holding at most 255 x 256.
__attribute__((always_inline)) inline uint32_t filterTexels(uint32_t c00, uint32_t c10, uint32_t c01,
                                                            uint32_t c11, int fu, int fv) {
  const int w00 = (16 - fu) * (16 - fv), w10 = fu * (16 - fv), w01 = (16 - fu) * fv, w11 = fu * fv;
  const uint32_t m = 0x00FF00FFu;
  const uint32_t rb = (((c00 & m) * uint32_t(w00) + (c10 & m) * uint32_t(w10) +
                        (c01 & m) * uint32_t(w01) + (c11 & m) * uint32_t(w11)) >> 8) & m;
  const uint32_t ga = (((c00 >> 8) & m) * uint32_t(w00) + ((c10 >> 8) & m) * uint32_t(w10) +
                       ((c01 >> 8) & m) * uint32_t(w01) + ((c11 >> 8) & m) * uint32_t(w11)) & ~m;
  return rb | ga;
}

// u, v in 1/16 texel.
__attribute__((always_inline)) inline uint32_t sampleTexture(const TexEnv& t, int u, int v, bool linear) {
  if (!linear) {
    return fetchTexel(t, wrap(u >> 4, t.wms, t.w, t.minu, t.maxu),
                      wrap(v >> 4, t.wmt, t.h, t.minv, t.maxv));
  }
  u -= 8;
  v -= 8;
  const int fu = u & 15, fv = v & 15;
  const int x0 = wrap(u >> 4, t.wms, t.w, t.minu, t.maxu);
  const int x1 = wrap((u >> 4) + 1, t.wms, t.w, t.minu, t.maxu);
  const int y0 = wrap(v >> 4, t.wmt, t.h, t.minv, t.maxv);
  const int y1 = wrap((v >> 4) + 1, t.wmt, t.h, t.minv, t.maxv);
  // Two rows of the texture: the page row part of each address once.
  const GsLayoutInfo& l = *t.layout;
  const uint32_t across = t.tbw >> l.pageAcrossShift;
  const int hmask = (1 << l.pageShiftH) - 1, wmask = (1 << l.pageShiftW) - 1;
  const uint32_t base = t.tbp << (l.unitShift - 5);
  const uint32_t b0 = base + ((uint32_t((y0 & 2047) >> l.pageShiftH) * across) << l.unitShift);
  const uint32_t b1 = base + ((uint32_t((y1 & 2047) >> l.pageShiftH) * across) << l.unitShift);
  const uint32_t* tab0 = l.offset + ((y0 & hmask) << l.pageShiftW);
  const uint32_t* tab1 = l.offset + ((y1 & hmask) << l.pageShiftW);
  const uint32_t cx0 = uint32_t((x0 & 2047) >> l.pageShiftW) << l.unitShift;
  const uint32_t cx1 = uint32_t((x1 & 2047) >> l.pageShiftW) << l.unitShift;
  const int ix0 = x0 & wmask, ix1 = x1 & wmask;
  const uint32_t c00 = texelColour(t, rawTexel(t, (b0 + cx0 + tab0[ix0]) & l.unitMask));
  const uint32_t c10 = texelColour(t, rawTexel(t, (b0 + cx1 + tab0[ix1]) & l.unitMask));
  const uint32_t c01 = texelColour(t, rawTexel(t, (b1 + cx0 + tab1[ix0]) & l.unitMask));
  const uint32_t c11 = texelColour(t, rawTexel(t, (b1 + cx1 + tab1[ix1]) & l.unitMask));
  return filterTexels(c00, c10, c01, c11, fu, fv);
}

// Texture function: vertex colour f with texel t.
inline uint32_t textureFunction(const TexEnv& te, uint32_t f, uint32_t t) {
  const int fr = f & 0xFF, fg = (f >> 8) & 0xFF, fb = (f >> 16) & 0xFF, fa = f >> 24;
  const int tr = t & 0xFF, tg = (t >> 8) & 0xFF, tb = (t >> 16) & 0xFF, ta = t >> 24;
  int r, g, b, a;
  switch (te.tfx) {
    case 0:
      r = (fr * tr) >> 7;
      g = (fg * tg) >> 7;
      b = (fb * tb) >> 7;
      a = te.tcc ? (fa * ta) >> 7 : fa;
      break;
    case 1:
      r = tr;
      g = tg;
      b = tb;
      a = te.tcc ? ta : fa;
      break;
    default:
      r = ((fr * tr) >> 7) + fa;
      g = ((fg * tg) >> 7) + fa;
      b = ((fb * tb) >> 7) + fa;
      a = te.tcc ? (te.tfx == 2 ? ta + fa : ta) : fa;
      break;
  }
  r = r > 255 ? 255 : r;
  g = g > 255 ? 255 : g;
  b = b > 255 ? 255 : b;
  a = a > 255 ? 255 : a;
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

inline bool finiteQ(float q) { return std::isfinite(q) && q != 0.0f; }

// FOGCOL: (f Cs + (255 - f) Cfog) >> 8 per colour channel; alpha as it is.
inline uint32_t applyFog(const Env& e, uint32_t c, int f) {
  uint32_t out = c & 0xFF000000u;
  for (int s = 0; s < 24; s += 8) {
    const int cs = int((c >> s) & 0xFF), fc = int((e.fogcol >> s) & 0xFF);
    out |= uint32_t((f * cs + (255 - f) * fc) >> 8) << s;
  }
  return out;
}

inline int toByte(float f) { return !(f > 0.0f) ? 0 : (f >= 255.0f ? 255 : int(f)); }

// Float to int, floored, for texel coordinates; out-of-range and undefined
// values saturate, so no conversion is undefined.
inline int floorToInt(float f) {
  if (!(f > -1.0e9f)) return -1000000000;
  if (f > 1.0e9f) return 1000000000;
  const int i = int(f);
  return f < float(i) ? i - 1 : i;
}

// A 16.16 value to a byte, clamped.
inline int fixByte(int64_t v) {
  const int64_t i = v >> 16;
  return i < 0 ? 0 : (i > 255 ? 255 : int(i));
}

inline uint32_t packColour(const Attr& at) {
  return uint32_t(toByte(at.r)) | (uint32_t(toByte(at.g)) << 8) | (uint32_t(toByte(at.b)) << 16) |
         (uint32_t(toByte(at.a)) << 24);
}

// Texture and fog applied to the vertex colour c.
inline uint32_t shade(const Env& e, const Attr& at, uint32_t c, int fog) {
  if (e.tme) {
    const TexEnv& t = e.tex;
    int u, v;
    bool linear;
    if (e.fst) {
      u = floorToInt(at.u);
      v = floorToInt(at.v);
      linear = t.qMinify > 1.0f ? t.minLinear : t.magLinear;
    } else {
      const float iq = 1.0f / at.q;
      u = floorToInt(at.s * iq * float(t.w * 16));
      v = floorToInt(at.t * iq * float(t.h * 16));
      linear = std::fabs(at.q) < t.qMinify ? t.minLinear : t.magLinear;
    }
    c = textureFunction(t, c, sampleTexture(t, u, v, linear));
  }
  return e.fge ? applyFog(e, c, fog) : c;
}

// --- tests and blending -----------------------------------------------------------

// TEST ATST and AREF.
inline bool alphaPasses(const Env& e, int a) {
  switch (e.atst) {
    case 0: return false;
    case 1: return true;
    case 2: return a < e.aref;
    case 3: return a <= e.aref;
    case 4: return a == e.aref;
    case 5: return a >= e.aref;
    case 6: return a > e.aref;
    default: return a != e.aref;
  }
}

// What a pixel still writes: bits of the frame's colour, its alpha, and depth.
enum { W_RGB = 1, W_ALPHA = 2, W_Z = 4, W_ALL = 7 };

// TEST ATE and AFAIL: the alpha test of a pixel with alpha a, as what the
// pixel still writes (W_ALL when it passes, 0 when it writes nothing).
inline int alphaTest(const Env& e, int a) {
  if (!e.ate || alphaPasses(e, a)) return W_ALL;
  switch (e.afail) {
    case 0: return 0;                  // KEEP
    case 1: return W_RGB | W_ALPHA;    // FB_ONLY
    case 2: return W_Z;                // ZB_ONLY
    default: return W_RGB;             // RGB_ONLY
  }
}

// TEST ZTST 1 (ALWAYS), 2 (GEQUAL) and 3 (GREATER): depth z against the stored zd.
inline bool depthPasses(int ztst, uint32_t z, uint32_t zd) {
  return ztst == 2 ? z >= zd : (ztst != 3 || z > zd);
}

// ALPHA and PABE: whether a source pixel of alpha as is blended.
inline bool blends(const Env& e, uint32_t as) { return e.abe && (!e.pabe || (as & 0x80)); }

// ALPHA C: source alpha, destination alpha or FIX.
inline int blendFactor(const Env& e, int as, int ad) { return e.bc == 0 ? as : (e.bc == 1 ? ad : e.fix); }

// The colour channels R, G, B of c in 21-bit lanes (bits 0, 21, 42).
inline uint64_t lanes(uint32_t c) {
  return uint64_t(c & 0xFF) | (uint64_t(c & 0xFF00) << 13) | (uint64_t(c & 0xFF0000) << 26);
}
const int64_t kLane = 1 | (int64_t(1) << 21) | (int64_t(1) << 42);
const int kLaneBias = 512;

// ALPHA: ((A - B) C >> 7) + D per channel of source cs and destination cd,
// with A, B, D each the source, the destination or zero; the three results
// unclamped, plus 512, in 21-bit lanes. A - B lies in [-255, 255], so
// A - B + 256 and then (A - B) C + 65536 are positive in every lane, and
// shifting the sum by 7 floors (A - B) C / 128 plus 512 exactly.
__attribute__((always_inline)) inline uint64_t blendLanes(const Env& e, uint32_t cs, uint32_t cd, int k) {
  const int pc = e.aS - e.bS, pd = e.aD - e.bD;  // A - B = pc Cs + pd Cd
  const int64_t s = int64_t(lanes(cs)), d = int64_t(lanes(cd));
  const uint64_t ab = uint64_t(kLane * 256 + pc * s + pd * d);
  const uint64_t x = ab * uint64_t(k) + uint64_t(65536 - 256 * k) * uint64_t(kLane);
  return ((x >> 7) & (uint64_t(kLane) * 0x7FF)) + uint64_t(e.dS * s + e.dD * d);
}

// COLCLAMP: lanes (plus 512) to RGB bytes, clamped to 0-255 or wrapped.
__attribute__((always_inline)) inline uint32_t laneBytes(bool colclamp, uint64_t r) {
  const int r0 = int(r & 0x7FF) - kLaneBias, r1 = int((r >> 21) & 0x7FF) - kLaneBias,
            r2 = int((r >> 42) & 0x7FF) - kLaneBias;
  if (colclamp) return uint32_t(clamp255(r0)) | (uint32_t(clamp255(r1)) << 8) | (uint32_t(clamp255(r2)) << 16);
  return uint32_t(r0 & 0xFF) | (uint32_t(r1 & 0xFF) << 8) | (uint32_t(r2 & 0xFF) << 16);
}

// FBMSK (and the format's bits): the frame word with out written where keep is clear.
inline uint32_t maskedWrite(uint32_t old, uint32_t out, uint32_t keep) { return (old & keep) | (out & ~keep); }

inline uint32_t toFrame16(uint32_t c) {
  return ((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10) |
         ((c >> 31) << 15);
}
inline uint32_t mask16(uint32_t m) {
  return ((m >> 3) & 0x1F) | ((m >> 6) & 0x3E0) | ((m >> 9) & 0x7C00) | ((m >> 16) & 0x8000);
}

// One fragment: colour c (RGBA after texture and fog) at pixel x of the row, depth z.
__attribute__((always_inline)) inline void fragment(const Env& e, const Rows& rows, int x, uint32_t z, uint32_t c) {
  const int w = alphaTest(e, int(c >> 24));
  if (!w) return;
  const bool writeZ = !e.zmsk && (w & W_Z);
  const uint32_t fa = rowAddr(rows.f, x);
  uint32_t* const fw = g_mem + fa;
  uint16_t* const fh = reinterpret_cast<uint16_t*>(g_mem) + fa;
  if (e.date && !e.f24) {
    const bool bit = e.f16 ? (*fh >> 15) != 0 : (*fw >> 31) != 0;
    if (bit != e.datm) return;
  }
  if (z > e.zmax) z = e.zmax;
  if (e.ztst != 1 || writeZ) {
    const uint32_t za = rowAddr(rows.z, x);
    if (e.ztst != 1) {
      if (e.ztst == 0) return;
      uint32_t zd;
      if (e.z16)
        zd = reinterpret_cast<const uint16_t*>(g_mem)[za];
      else
        zd = e.z24 ? (g_mem[za] & 0xFFFFFF) : g_mem[za];
      if (!depthPasses(e.ztst, z, zd)) return;
    }
    if (writeZ) {
      if (e.z16)
        reinterpret_cast<uint16_t*>(g_mem)[za] = uint16_t(z);
      else if (e.z24)
        g_mem[za] = (g_mem[za] & 0xFF000000u) | z;
      else
        g_mem[za] = z;
    }
  }
  if (!(w & W_RGB)) return;

  const uint32_t as = c >> 24;
  uint32_t rgb = c & 0xFFFFFFu;
  const bool blend = blends(e, as);
  if (blend || e.dthe) {
    uint32_t cd;
    int ad;
    if (e.f16) {
      const uint32_t h = *fh;
      cd = ((h & 0x1F) << 3) | (((h >> 5) & 0x1F) << 11) | (((h >> 10) & 0x1F) << 19);
      ad = (h & 0x8000) ? 0x80 : 0;
    } else {
      cd = *fw & 0xFFFFFFu;
      ad = e.f24 ? 0x80 : int(*fw >> 24);
    }
    uint64_t r = blend ? blendLanes(e, rgb, cd, blendFactor(e, int(as), ad))
                       : lanes(rgb) + uint64_t(kLane * kLaneBias);
    // DTHE and DIMX: the dither offset (-4 to 3) on every channel.
    if (e.dthe) r += uint64_t(int64_t(e.dimx[rows.y & 3][x & 3]) * kLane);
    rgb = laneBytes(e.colclamp, r);
  }
  const uint32_t out = rgb | (((as | (e.fba ? 0x80u : 0u)) & 0xFF) << 24);
  const uint32_t msk = e.fbmsk | ((w & W_ALPHA) ? 0u : 0xFF000000u);
  if (e.f16) {
    const uint32_t m = mask16(msk);
    *fh = uint16_t(maskedWrite(*fh, toFrame16(out), m));
  } else {
    *fw = maskedWrite(*fw, out, msk | ~e.fFormatMask);
  }
}

}  // namespace raster
}  // namespace gsi
