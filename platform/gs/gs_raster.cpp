// Software rasteriser and pixel pipeline of the host GS: points, lines,
// triangles and sprites in 12.4 window coordinates; texture lookup with CLUTs,
// TEXA expansion, wrap modes and filtering; fog; alpha, destination-alpha and
// depth tests; blending; dithering; masked frame and depth writes.
// Integer coverage rules and a fixed evaluation order keep it deterministic.
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gs/gs.h"
#include "platform/gs/gs_local.h"
#include "platform/gs/gs_state.h"
#if defined(__SSE2__)
#include "platform/gs/gs_simd.h"
#endif

namespace gsi {

namespace {

enum TexKind { TK_32, TK_24, TK_16, TK_IDX_32, TK_IDX_16 };

enum RawKind { RAW_32, RAW_16, RAW_8, RAW_4 };

bool s_fastPaths = true;
#if defined(__SSE2__)
bool s_fourWide = true;
#else
bool s_fourWide = false;
#endif
std::atomic<uint64_t> s_fastPrims{0}, s_decodedPrims{0}, s_fourWidePrims{0};

struct TexEnv {
  const GsLayoutInfo* layout;
  int raw;             // how the stored bits are read
  uint32_t rawMask;    // 32-bit layouts: the format's bits ...
  int rawShift;        // ... and where they sit
  uint32_t tbp, tbw;
  int psm;
  int kind;
  bool fourBit;
  uint32_t csa;
  int w, h;
  int wms, wmt, minu, maxu, minv, maxv;
  uint32_t ta0, ta1;
  bool aem;
  int tfx;
  bool tcc;
  bool magLinear, minLinear;
  float qMinify;  // |Q| below this is minification
  const uint16_t* clut;  // the palette as it was when the primitive was drawn
  int wrapW, wrapH;      // texels a lookup can reach across and down
  // The texture decoded to RGBA (texel (x, y) at dec[y * decW + x]) when the
  // cache holds it, else null; the fast spans then wrap coordinates as
  // ((clamp(i, lo, hi) & andMask) | orMask).
  const uint32_t* dec;
  int decW, decH;
  int uLo, uHi, uAnd, uOr, vLo, vHi, vAnd, vOr;
};

struct Env {
  int type;
  bool iip, tme, fge, abe, fst;
  int ctxt;
  int ofx, ofy;
  int scx0, scx1, scy0, scy1;
  int scanmsk;
  // frame
  const GsLayoutInfo* fLayout;
  bool f16;
  uint32_t fbp, fbw, fbmsk, fFormatMask;
  bool f24;
  // depth
  const GsLayoutInfo* zLayout;
  bool z16;
  uint32_t zbp, zmax;
  bool zmsk, zte;
  int ztst;
  bool z24;
  // tests
  bool ate, date, datm;
  int atst, afail;
  int aref;
  // blend
  int ba, bb, bc, bd;
  int aS, aD, bS, bD, dS, dD;  // blend inputs as 0/1 weights of source and destination
  int fix;
  bool pabe, fba, colclamp, dthe;
  int dimx[4][4];
  uint32_t fogcol;
  TexEnv tex;
  bool fastOk;  // the fast spans cover this state (textures: when decoded)
  bool fourWide;  // ... four pixels at a time: frame and depth do not meet
};

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
inline int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

void setupEnv(Env& e, int type) {
  const uint64_t* r = g_gs.reg;
  e.type = type;
  const uint64_t prim = r[GS_PRIM];
  const uint64_t attr = (r[GS_PRMODECONT] & 1) ? prim : r[GS_PRMODE];
  e.iip = bits(attr, 3, 1);
  e.tme = bits(attr, 4, 1);
  e.fge = bits(attr, 5, 1);
  e.abe = bits(attr, 6, 1);
  e.fst = bits(attr, 8, 1);
  e.ctxt = int(bits(attr, 9, 1));
  const int c = e.ctxt;

  const uint64_t xyoff = r[GS_XYOFFSET_1 + c];
  e.ofx = int(bits(xyoff, 0, 16));
  e.ofy = int(bits(xyoff, 32, 16));
  const uint64_t sc = r[GS_SCISSOR_1 + c];
  e.scx0 = int(bits(sc, 0, 11));
  e.scx1 = int(bits(sc, 16, 11));
  e.scy0 = int(bits(sc, 32, 11));
  e.scy1 = int(bits(sc, 48, 11));
  e.scanmsk = int(bits(r[GS_SCANMSK], 0, 2));

  const uint64_t frame = r[GS_FRAME_1 + c];
  int fpsm = int(bits(frame, 24, 6));
  const GsPsmInfo& fp = psmInfo(fpsm);
  if (fp.layout == LAYOUT_8 || fp.layout == LAYOUT_4 || fp.shift != 0) fpsm = GS_PSMCT32;
  const GsPsmInfo& fi = psmInfo(fpsm);
  e.fLayout = &layoutInfo(fi.layout);
  e.f16 = fi.bits == 16;
  e.f24 = fi.bits == 24;
  e.fFormatMask = fi.mask;
  e.fbp = bits(frame, 0, 9) * 32;
  e.fbw = bits(frame, 16, 6);
  e.fbmsk = uint32_t(frame >> 32);

  const uint64_t zbuf = r[GS_ZBUF_1 + c];
  const int zpsm = 0x30 | int(bits(zbuf, 24, 4));
  const GsPsmInfo& zi = psmInfo(zpsm == GS_PSMZ24 || zpsm == GS_PSMZ16 || zpsm == GS_PSMZ16S
                                    ? zpsm
                                    : GS_PSMZ32);
  e.zLayout = &layoutInfo(zi.layout);
  e.z16 = zi.bits == 16;
  e.z24 = zi.bits == 24;
  e.zmax = zi.bits == 16 ? 0xFFFFu : (zi.bits == 24 ? 0xFFFFFFu : 0xFFFFFFFFu);
  e.zbp = bits(zbuf, 0, 9) * 32;
  e.zmsk = bits(zbuf, 32, 1);

  const uint64_t test = r[GS_TEST_1 + c];
  e.ate = bits(test, 0, 1);
  e.atst = int(bits(test, 1, 3));
  e.aref = int(bits(test, 4, 8));
  e.afail = int(bits(test, 12, 2));
  e.date = bits(test, 14, 1);
  e.datm = bits(test, 15, 1);
  e.zte = bits(test, 16, 1);
  e.ztst = int(bits(test, 17, 2));
  if (!e.zte) e.ztst = 1;  // depth test off: every pixel passes
  if (e.atst == 1 || (e.atst == 5 && e.aref == 0)) e.ate = false;  // passes whatever the alpha

  const uint64_t alpha = r[GS_ALPHA_1 + c];
  e.ba = int(bits(alpha, 0, 2));
  e.bb = int(bits(alpha, 2, 2));
  e.bc = int(bits(alpha, 4, 2));
  e.bd = int(bits(alpha, 6, 2));
  e.fix = int(bits(alpha, 32, 8));
  e.aS = e.ba == 0;
  e.aD = e.ba == 1;
  e.bS = e.bb == 0;
  e.bD = e.bb == 1;
  e.dS = e.bd == 0;
  e.dD = e.bd == 1;
  // Cs x FIX 0x80 >> 7 (the renderer's opaque mode) leaves the source as it is.
  if (e.ba == 0 && e.bb == 2 && e.bc == 2 && e.fix == 0x80 && e.bd == 2) e.abe = false;
  e.pabe = bits(r[GS_PABE], 0, 1);
  e.fba = bits(r[GS_FBA_1 + c], 0, 1);
  e.colclamp = bits(r[GS_COLCLAMP], 0, 1);
  e.dthe = bits(r[GS_DTHE], 0, 1) && e.f16;
  const uint64_t dimx = r[GS_DIMX];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int v = int(bits(dimx, y * 16 + x * 4, 3));
      e.dimx[y][x] = v >= 4 ? v - 8 : v;
    }
  e.fogcol = uint32_t(r[GS_FOGCOL] & 0xFFFFFF);

  if (e.tme) {
    TexEnv& t = e.tex;
    const uint64_t tex0 = r[GS_TEX0_1 + c], tex1 = r[GS_TEX1_1 + c], clamp = r[GS_CLAMP_1 + c];
    const uint64_t texa = r[GS_TEXA];
    t.psm = int(bits(tex0, 20, 6));
    const GsPsmInfo& ti = psmInfo(t.psm);
    t.layout = &layoutInfo(ti.layout);
    t.raw = ti.layout == LAYOUT_8 ? RAW_8
                                  : (ti.layout == LAYOUT_4 ? RAW_4
                                                           : (ti.bits == 16 ? RAW_16 : RAW_32));
    t.rawMask = ti.mask;
    t.rawShift = ti.shift;
    t.tbp = bits(tex0, 0, 14);
    t.tbw = bits(tex0, 14, 6);
    const int tw = int(bits(tex0, 26, 4)), th = int(bits(tex0, 30, 4));
    t.w = 1 << (tw > 10 ? 10 : tw);
    t.h = 1 << (th > 10 ? 10 : th);
    t.tcc = bits(tex0, 34, 1);
    t.tfx = int(bits(tex0, 35, 2));
    const int cpsm = int(bits(tex0, 51, 4));
    t.csa = bits(tex0, 56, 5);
    const bool indexed = ti.bits <= 8;
    t.fourBit = ti.bits == 4;
    if (indexed)
      t.kind = (cpsm == 0 || cpsm == 1) ? TK_IDX_32 : TK_IDX_16;
    else
      t.kind = ti.bits == 32 ? TK_32 : (ti.bits == 24 ? TK_24 : TK_16);
    t.clut = g_gs.clut;
    t.wms = int(bits(clamp, 0, 2));
    t.wmt = int(bits(clamp, 2, 2));
    t.minu = int(bits(clamp, 4, 10));
    t.maxu = int(bits(clamp, 14, 10));
    t.minv = int(bits(clamp, 24, 10));
    t.maxv = int(bits(clamp, 34, 10));
    t.wrapW = t.wms >= 2 ? 1024 : t.w;
    t.wrapH = t.wmt >= 2 ? 1024 : t.h;
    t.ta0 = bits(texa, 0, 8);
    t.aem = bits(texa, 15, 1);
    t.ta1 = bits(texa, 32, 8);
    const int mmag = int(bits(tex1, 5, 1)), mmin = int(bits(tex1, 6, 3));
    t.magLinear = mmag == 1;
    t.minLinear = mmin == 1 || mmin == 4 || mmin == 5;
    const bool lcm = bits(tex1, 0, 1);
    const int l = int(bits(tex1, 19, 2));
    int k = int(bits(tex1, 32, 12));
    if (k & 0x800) k -= 0x1000;
    // LOD = log2(1/|Q|) * 2^L + K (or K alone); minification when LOD > 0.
    if (lcm || e.fst)
      t.qMinify = k > 0 ? INFINITY : 0.0f;
    else
      t.qMinify = std::exp2(float(k) / 16.0f / float(1 << l));
  }
  e.tex.dec = nullptr;
  e.fourWide = false;
  // 16-bit frames and depth, dithering and the destination alpha test stay on
  // the general path.
  e.fastOk = s_fastPaths && !e.f16 && !e.z16 && !(e.date && !e.f24) && e.ztst != 0;
}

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
  const int w00 = (16 - fu) * (16 - fv), w10 = fu * (16 - fv), w01 = (16 - fu) * fv, w11 = fu * fv;
  // Two channels at a time: each 16-bit lane holds at most 255 x 256.
  const uint32_t m = 0x00FF00FFu;
  const uint32_t rb = (((c00 & m) * uint32_t(w00) + (c10 & m) * uint32_t(w10) +
                        (c01 & m) * uint32_t(w01) + (c11 & m) * uint32_t(w11)) >> 8) & m;
  const uint32_t ga = (((c00 >> 8) & m) * uint32_t(w00) + ((c10 >> 8) & m) * uint32_t(w10) +
                       ((c01 >> 8) & m) * uint32_t(w01) + ((c11 >> 8) & m) * uint32_t(w11)) & ~m;
  return rb | ga;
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

// --- pixel pipeline -------------------------------------------------------------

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

inline uint32_t toFrame16(uint32_t c) {
  return ((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10) |
         ((c >> 31) << 15);
}
inline uint32_t mask16(uint32_t m) {
  return ((m >> 3) & 0x1F) | ((m >> 6) & 0x3E0) | ((m >> 9) & 0x7C00) | ((m >> 16) & 0x8000);
}

// Addressing along one row of a buffer: what unitAddress computes, with the
// row's part done once.
struct Row {
  uint32_t base;
  const uint32_t* tab;
  int shiftW, unitShift, wmask;
  uint32_t mask;
};

inline void makeRow(Row* r, const GsLayoutInfo& l, uint32_t bp, uint32_t bw, int y) {
  y &= 2047;
  r->base = (bp << (l.unitShift - 5)) +
            ((uint32_t(y >> l.pageShiftH) * (bw >> l.pageAcrossShift)) << l.unitShift);
  r->tab = l.offset + ((y & ((1 << l.pageShiftH) - 1)) << l.pageShiftW);
  r->shiftW = l.pageShiftW;
  r->unitShift = l.unitShift;
  r->wmask = (1 << l.pageShiftW) - 1;
  r->mask = l.unitMask;
}

inline uint32_t rowAddr(const Row& r, int x) {
  x &= 2047;
  return (r.base + (uint32_t(x >> r.shiftW) << r.unitShift) + r.tab[x & r.wmask]) & r.mask;
}

struct Rows {
  Row f, z;
  int y;
};

inline void makeRows(const Env& e, int y, Rows* r) {
  makeRow(&r->f, *e.fLayout, e.fbp, e.fbw, y);
  makeRow(&r->z, *e.zLayout, e.zbp, e.fbw, y);
  r->y = y;
}

// The rows of a primitive: what makeRow computes per row, with the parts
// that do not depend on the row done once.
struct RowPlan {
  uint32_t base, across;  // the buffer's first unit; units per row of pages
  const uint32_t* offset;
  int shiftH, hmask, shiftW;
};
struct RowsPlan {
  RowPlan f, z;
};

inline void planRow(RowPlan* p, const GsLayoutInfo& l, uint32_t bp, uint32_t bw) {
  p->base = bp << (l.unitShift - 5);
  p->across = (bw >> l.pageAcrossShift) << l.unitShift;
  p->offset = l.offset;
  p->shiftH = l.pageShiftH;
  p->hmask = (1 << l.pageShiftH) - 1;
  p->shiftW = l.pageShiftW;
}

inline void planRows(const Env& e, RowsPlan* p, Rows* r) {
  planRow(&p->f, *e.fLayout, e.fbp, e.fbw);
  planRow(&p->z, *e.zLayout, e.zbp, e.fbw);
  makeRows(e, 0, r);
}

inline void moveRow(const RowPlan& p, Row* r, int y) {
  y &= 2047;
  r->base = p.base + uint32_t(y >> p.shiftH) * p.across;
  r->tab = p.offset + ((y & p.hmask) << p.shiftW);
}

inline void moveRows(const RowsPlan& p, int y, Rows* r) {
  moveRow(p.f, &r->f, y);
  moveRow(p.z, &r->z, y);
  r->y = y;
}

// One fragment: colour c (RGBA after texture and fog) at pixel x of the row, depth z.
__attribute__((always_inline)) inline void fragment(const Env& e, const Rows& rows, int x, uint32_t z, uint32_t c) {
  bool writeFrame = true, writeZ = !e.zmsk, writeAlpha = true;
  if (e.ate && !alphaPasses(e, int(c >> 24))) {
    switch (e.afail) {
      case 0: return;
      case 1: writeZ = false; break;
      case 2: writeFrame = false; break;
      default: writeZ = false; writeAlpha = false; break;
    }
  }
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
      if (e.ztst == 2 ? z < zd : z <= zd) return;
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
  if (!writeFrame) return;

  const int as = int(c >> 24);
  int rgb[3] = {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
  const bool blend = e.abe && (!e.pabe || (as & 0x80));
  if (blend || e.dthe) {
    int cd[3], ad;
    if (e.f16) {
      const uint32_t h = *fh;
      cd[0] = int((h & 0x1F) << 3);
      cd[1] = int(((h >> 5) & 0x1F) << 3);
      cd[2] = int(((h >> 10) & 0x1F) << 3);
      ad = (h & 0x8000) ? 0x80 : 0;
    } else {
      const uint32_t w = *fw;
      cd[0] = int(w & 0xFF);
      cd[1] = int((w >> 8) & 0xFF);
      cd[2] = int((w >> 16) & 0xFF);
      ad = e.f24 ? 0x80 : int(w >> 24);
    }
    if (blend) {
      // Inputs by selector: 0 source, 1 destination, 2 (and 3) zero.
      const uint32_t cs = uint32_t(rgb[0]) | (uint32_t(rgb[1]) << 8) | (uint32_t(rgb[2]) << 16);
      const uint32_t cdw = uint32_t(cd[0]) | (uint32_t(cd[1]) << 8) | (uint32_t(cd[2]) << 16);
      const uint32_t sel[4] = {cs, cdw, 0, 0};
      const uint32_t A = sel[e.ba], B = sel[e.bb], D = sel[e.bd];
      const int k = e.bc == 0 ? as : (e.bc == 1 ? ad : e.fix);
      for (int i = 0; i < 3; ++i) {
        const int sh = i * 8;
        rgb[i] = (((int((A >> sh) & 0xFF) - int((B >> sh) & 0xFF)) * k) >> 7) + int((D >> sh) & 0xFF);
      }
    }
    if (e.dthe) {
      const int d = e.dimx[rows.y & 3][x & 3];
      rgb[0] += d;
      rgb[1] += d;
      rgb[2] += d;
    }
    for (int i = 0; i < 3; ++i) rgb[i] = e.colclamp ? clamp255(rgb[i]) : (rgb[i] & 0xFF);
  }
  const uint32_t a = (uint32_t(as) | (e.fba ? 0x80u : 0u)) & 0xFF;
  const uint32_t out = uint32_t(rgb[0]) | (uint32_t(rgb[1]) << 8) | (uint32_t(rgb[2]) << 16) | (a << 24);
  const uint32_t msk = e.fbmsk | (writeAlpha ? 0u : 0xFF000000u);
  if (e.f16) {
    const uint32_t m = mask16(msk);
    *fh = uint16_t((*fh & m) | (toFrame16(out) & ~m));
  } else {
    const uint32_t keep = msk | ~e.fFormatMask;
    *fw = (*fw & keep) | (out & ~keep);
  }
}

inline bool rowVisible(const Env& e, int y) {
  if (y < e.scy0 || y > e.scy1) return false;
  if (e.scanmsk == 2 && !(y & 1)) return false;
  if (e.scanmsk == 3 && (y & 1)) return false;
  return true;
}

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

// Interpolated values at one pixel.
struct Attr {
  float r, g, b, a, f;
  double z;
  float s, t, q, u, v;
};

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

inline void attrOf(const Vertex& v, Attr* a) {
  a->r = float(v.rgba & 0xFF);
  a->g = float((v.rgba >> 8) & 0xFF);
  a->b = float((v.rgba >> 16) & 0xFF);
  a->a = float(v.rgba >> 24);
  a->f = float(v.f);
  a->z = double(v.z);
  a->s = v.s;
  a->t = v.t;
  a->q = v.q;
  a->u = float(v.u);
  a->v = float(v.v);
}

inline bool finiteQ(float q) { return std::isfinite(q) && q != 0.0f; }

// Guards perspective division against the undefined inputs a stream may carry.
inline void sanitise(Attr* a) {
  if (!std::isfinite(a->s)) a->s = 0.0f;
  if (!std::isfinite(a->t)) a->t = 0.0f;
  if (!finiteQ(a->q)) a->q = 1.0f;
  const float lim = 1.0e6f;
  if (std::fabs(a->s / a->q) > lim || std::fabs(a->t / a->q) > lim) {
    a->s = 0.0f;
    a->t = 0.0f;
    a->q = 1.0f;
  }
}

inline uint32_t clampZ(double z) {
  return z <= 0.0 ? 0u : (z >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(z));
}

void drawPoint(const Env& e, const Vertex& v) {
  const int x = (v.x - e.ofx + 8) >> 4, y = (v.y - e.ofy + 8) >> 4;
  if (x < e.scx0 || x > e.scx1 || !rowVisible(e, y)) return;
  Attr a;
  attrOf(v, &a);
  sanitise(&a);
  Rows rows;
  makeRows(e, y, &rows);
  fragment(e, rows, x, v.z, shade(e, a, v.rgba, int(v.f)));
}

void drawLine(const Env& e, const Vertex& v0, const Vertex& v1) {
  const int x0 = (v0.x - e.ofx + 8) >> 4, y0 = (v0.y - e.ofy + 8) >> 4;
  const int x1 = (v1.x - e.ofx + 8) >> 4, y1 = (v1.y - e.ofy + 8) >> 4;
  const int dx = x1 - x0, dy = y1 - y0;
  const int steps = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
  if (steps == 0) return;
  Attr a0, a1;
  attrOf(v0, &a0);
  attrOf(v1, &a1);
  sanitise(&a0);
  sanitise(&a1);
  Rows rows;
  // The end point is left out, so the vertices of a strip are drawn once.
  for (int i = 0; i < steps; ++i) {
    const int x = x0 + int(floorDiv(int64_t(dx) * i * 2 + steps, int64_t(steps) * 2));
    const int y = y0 + int(floorDiv(int64_t(dy) * i * 2 + steps, int64_t(steps) * 2));
    if (x < e.scx0 || x > e.scx1 || !rowVisible(e, y)) continue;
    const float k = float(i) / float(steps);
    Attr a;
    a.r = a0.r + (a1.r - a0.r) * k;
    a.g = a0.g + (a1.g - a0.g) * k;
    a.b = a0.b + (a1.b - a0.b) * k;
    a.a = a0.a + (a1.a - a0.a) * k;
    a.f = a0.f + (a1.f - a0.f) * k;
    a.z = a0.z + (a1.z - a0.z) * double(k);
    a.s = a0.s + (a1.s - a0.s) * k;
    a.t = a0.t + (a1.t - a0.t) * k;
    a.q = a0.q + (a1.q - a0.q) * k;
    if (!finiteQ(a.q)) a.q = 1.0f;
    a.u = a0.u + (a1.u - a0.u) * k;
    a.v = a0.v + (a1.v - a0.v) * k;
    makeRows(e, y, &rows);
    const uint32_t c = e.iip ? packColour(a) : v1.rgba;
    fragment(e, rows, x, clampZ(a.z), shade(e, a, c, e.iip ? toByte(a.f) : int(v1.f)));
  }
}

// Values stepped along a span: colours, fog and depth in 16.16 fixed point,
// texture coordinates as floats.
struct Span {
  int64_t r, g, b, a, f, z;
  int64_t dr, dg, db, da, df, dz;
  float s, t, q, u, v;
  float ds, dt, dq, du, dv;
};

inline int fixByte(int64_t v) {
  const int64_t i = v >> 16;
  return i < 0 ? 0 : (i > 255 ? 255 : int(i));
}

inline int64_t toFixed(double v) {
  const double lim = 9.0e15;  // keeps the conversion defined for any input
  v *= 65536.0;
  v = v < -lim ? -lim : v;
  v = v > lim ? lim : v;
  // Floored without a library call: the truncation is exact at this size.
  const int64_t i = int64_t(v);
  return i - int64_t(double(i) > v);
}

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

struct Quad;  // constants of the four-pixel spans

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

typedef void (*SpanFn)(const Env&, const Quad*, const Rows&, int, int, const Span&, uint32_t, int);


// --- fast spans -------------------------------------------------------------------
// The same pixels as runSpan for the common states (32-bit frame, 32/24-bit
// depth, no destination alpha test), with the state's choices made once per
// primitive and textures read from their decoded copy.

inline int wrapFast(int i, int lo, int hi, int andMask, int orMask) {
  i = i < lo ? lo : i;
  i = i > hi ? hi : i;
  return (i & andMask) | orMask;
}

// CLAMPS: some axis clamps (else both repeat by masks alone).
template <bool CLAMPS>
__attribute__((always_inline)) inline int wrapAxis(int i, int lo, int hi, int andMask, int orMask) {
  return CLAMPS ? wrapFast(i, lo, hi, andMask, orMask) : ((i & andMask) | orMask);
}

template <bool CLAMPS>
__attribute__((always_inline)) inline uint32_t sampleDecoded(const TexEnv& t, int u, int v,
                                                             bool linear) {
  if (!linear) {
    const int x = wrapAxis<CLAMPS>(u >> 4, t.uLo, t.uHi, t.uAnd, t.uOr);
    const int y = wrapAxis<CLAMPS>(v >> 4, t.vLo, t.vHi, t.vAnd, t.vOr);
    return t.dec[y * t.decW + x];
  }
  u -= 8;
  v -= 8;
  const int fu = u & 15, fv = v & 15;
  const int x0 = wrapAxis<CLAMPS>(u >> 4, t.uLo, t.uHi, t.uAnd, t.uOr);
  const int x1 = wrapAxis<CLAMPS>((u >> 4) + 1, t.uLo, t.uHi, t.uAnd, t.uOr);
  const uint32_t* r0 = t.dec + wrapAxis<CLAMPS>(v >> 4, t.vLo, t.vHi, t.vAnd, t.vOr) * t.decW;
  const uint32_t* r1 = t.dec + wrapAxis<CLAMPS>((v >> 4) + 1, t.vLo, t.vHi, t.vAnd, t.vOr) * t.decW;
  const uint32_t c00 = r0[x0], c10 = r0[x1], c01 = r1[x0], c11 = r1[x1];
  const int w00 = (16 - fu) * (16 - fv), w10 = fu * (16 - fv), w01 = (16 - fu) * fv, w11 = fu * fv;
  const uint32_t m = 0x00FF00FFu;
  const uint32_t rb = (((c00 & m) * uint32_t(w00) + (c10 & m) * uint32_t(w10) +
                        (c01 & m) * uint32_t(w01) + (c11 & m) * uint32_t(w11)) >> 8) & m;
  const uint32_t ga = (((c00 >> 8) & m) * uint32_t(w00) + ((c10 >> 8) & m) * uint32_t(w10) +
                       ((c01 >> 8) & m) * uint32_t(w01) + ((c11 >> 8) & m) * uint32_t(w11)) & ~m;
  return rb | ga;
}

// The colour channels R, G, B of c in 21-bit lanes (bits 0, 21, 42).
inline uint64_t lanes(uint32_t c) {
  return uint64_t(c & 0xFF) | (uint64_t(c & 0xFF00) << 13) | (uint64_t(c & 0xFF0000) << 26);
}
const int64_t kLane = 1 | (int64_t(1) << 21) | (int64_t(1) << 42);

// True when v + i * d stays inside [lo, hi] for i in [0, n).
inline bool linearInside(int64_t v, int64_t d, int n, int64_t lo, int64_t hi) {
  if (d > (int64_t(1) << 40) || d < -(int64_t(1) << 40)) return false;
  const int64_t last = v + d * (n - 1);
  return v >= lo && v <= hi && last >= lo && last <= hi;
}

// TEX: 0 none, 1 nearest, 2 bilinear, 3 chosen per pixel by Q. ZT: depth is
// read or written (else the test always passes and depth is masked). INSIDE:
// colours, fog and depth need no clamping anywhere on the span.
template <int TEX, bool FST, bool IIP, bool BLEND, bool ZT, bool INSIDE, bool CLAMPS>
__attribute__((always_inline)) inline void fastLoop(const Env& e, const Rows& rows, int x0, int n,
                                                    Span s, uint32_t flatColour, int flatFog) {
  const TexEnv& t = e.tex;
  const uint32_t zmax = e.zmax, zKeep = e.z24 ? 0xFF000000u : 0u;
  const uint32_t fKeep = e.fbmsk | ~e.fFormatMask;
  const uint32_t fba = e.fba ? 0x80u : 0u;
  const bool zWrite = !e.zmsk;
  const int ztst = e.ztst;
  // Blend: ((A - B) * C >> 7) + D with A - B = pc Cs + pd Cd and D = ds Cs + dd Cd.
  const int pc = e.aS - e.bS, pd = e.aD - e.bD, ds = e.dS, dd = e.dD;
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
        c = textureFunction(t, c, sampleDecoded<CLAMPS>(t, tu[k], tv[k], TEX == 3 ? tlin[k] : TEX == 2));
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
      bool writeZ = zWrite, writeFrame = true;
      uint32_t keep = fKeep;
      if (e.ate && !alphaPasses(e, int(c >> 24))) {
        switch (e.afail) {
          case 0: continue;
          case 1: writeZ = false; break;
          case 2: writeFrame = false; break;
          default: writeZ = false; keep |= 0xFF000000u; break;
        }
      }
      if (ZT) {
        uint32_t* const zw = g_mem + ((zcol + ztab[x & wmask]) & rows.z.mask);
        const uint32_t zd = *zw;
        if (ztst == 2 ? z < (zd & ~zKeep) : (ztst == 3 && z <= (zd & ~zKeep))) continue;
        if (writeZ) *zw = (zd & zKeep) | z;
      }
      if (!writeFrame) continue;
      uint32_t* const fw = g_mem + ((fcol + ftab[x & wmask]) & rows.f.mask);
      const uint32_t as = c >> 24;
      uint32_t out = c & 0xFFFFFFu;
      if (BLEND && (!e.pabe || (as & 0x80))) {
        // Three channels in 21-bit lanes of one word. A - B lies in
        // [-255, 255], so A - B + 256 and then (A - B) * C + 65536 are
        // positive in every lane, and shifting the sum by 7 floors
        // (A - B) * C / 128 plus 512 exactly.
        const uint32_t w = *fw;
        const int64_t k = e.bc == 0 ? int64_t(as) : (e.bc == 1 ? (e.f24 ? 0x80 : int64_t(w >> 24)) : e.fix);
        const int64_t cs = int64_t(lanes(c)), cd = int64_t(lanes(w));
        const uint64_t d = uint64_t(kLane * 256 + pc * cs + pd * cd);
        const uint64_t x = d * uint64_t(k) + uint64_t(65536 - 256 * k) * uint64_t(kLane);
        const uint64_t r = ((x >> 7) & (uint64_t(kLane) * 0x7FF)) + uint64_t(ds * cs + dd * cd);
        const int r0 = int(r & 0x7FF) - 512, r1 = int((r >> 21) & 0x7FF) - 512,
                  r2 = int((r >> 42) & 0x7FF) - 512;
        if (e.colclamp)
          out = uint32_t(clamp255(r0)) | (uint32_t(clamp255(r1)) << 8) | (uint32_t(clamp255(r2)) << 16);
        else
          out = uint32_t(r0 & 0xFF) | (uint32_t(r1 & 0xFF) << 8) | (uint32_t(r2 & 0xFF) << 16);
      }
      out |= ((as | fba) & 0xFF) << 24;
      *fw = (*fw & keep) | (out & ~keep);
    }
  }
}

#if defined(__SSE2__)
// Constants of the four-pixel spans, made once per primitive.
struct alignas(16) Quad {
  __m128i aref, fba, fixK, fogcol, zValue, fKeep, decW;
  __m128i uLo, uHi, uAnd, uOr, vLo, vHi, vAnd, vOr;
  __m128i dr, dg, db, da, df;       // colour and fog steps times 0, 1, 2, 3 (low 32 bits)
  __m128i dr4, dg4, db4, da4, df4;  // ... and per four pixels
  __m128i dz01, dz23, dz4;          // depth steps in 64-bit lanes
  __m128 texW, texH, dS, dT, dQ, dU, dV;
  int tfx;
  bool tcc, zWrite, readFrame;
};

void makeQuad(const Env& e, const Span& s, Quad* k) {
  const TexEnv& t = e.tex;
  const bool tex = e.tme;  // untextured primitives leave the texture fields unset
  k->aref = _mm_set1_epi32(e.aref);
  k->fba = _mm_set1_epi32(e.fba ? int(0x80000000u) : 0);
  k->fixK = _mm_set1_epi16(int16_t(e.fix));
  k->fogcol = _mm_unpacklo_epi8(_mm_set1_epi32(int(e.fogcol)), _mm_setzero_si128());
  k->zValue = _mm_set1_epi32(e.z24 ? 0xFFFFFF : -1);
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
  auto steps = [](int64_t d, __m128i* across, __m128i* four) {
    *across = _mm_set_epi32(int(uint32_t(3 * d)), int(uint32_t(2 * d)), int(uint32_t(d)), 0);
    *four = _mm_set1_epi32(int(uint32_t(4 * d)));
  };
  steps(s.dr, &k->dr, &k->dr4);
  steps(s.dg, &k->dg, &k->dg4);
  steps(s.db, &k->db, &k->db4);
  steps(s.da, &k->da, &k->da4);
  steps(s.df, &k->df, &k->df4);
  k->dz01 = _mm_set_epi64x(s.dz, 0);
  k->dz23 = _mm_set_epi64x(3 * s.dz, 2 * s.dz);
  k->dz4 = _mm_set1_epi64x(4 * s.dz);
  k->texW = _mm_set1_ps(tex ? float(t.w * 16) : 0.0f);
  k->texH = _mm_set1_ps(tex ? float(t.h * 16) : 0.0f);
  k->dS = _mm_set1_ps(s.ds);
  k->dT = _mm_set1_ps(s.dt);
  k->dQ = _mm_set1_ps(s.dq);
  k->dU = _mm_set1_ps(s.du);
  k->dV = _mm_set1_ps(s.dv);
  k->tfx = tex ? t.tfx : 0;
  k->tcc = tex && t.tcc;
  k->zWrite = !e.zmsk;
  const uint32_t fKeep = e.fbmsk | ~e.fFormatMask;
  k->readFrame = fKeep || (e.ate && e.afail == 3);
}

// Four pixels per step, for spans whose colours, fog and depth need no
// clamping and whose frame and depth do not meet in memory: each group of
// four reads its depths, then its frame pixels, as the pixels one by one
// would. Nearest or bilinear filtering fixed for the primitive.
//
// Groups are aligned to four pixels, so each holds two pairs of neighbouring
// words in the 32-bit layouts (pixels 2i and 2i + 1 of a column are adjacent)
// and is read and written as two 64-bit halves. Lanes outside the span, and
// pixels the tests reject, get back the value just read: the pixels of a row
// belong to one thread.
template <int TEX, bool FST, bool IIP, bool BLEND, bool ZT, bool CLAMPS>
__attribute__((always_inline)) inline void fastLoop4(const Env& e, const Quad& k, const Rows& rows, int x0,
                                                     int n, const Span& s, uint32_t flatColour, int flatFog) {
  using namespace simd;
  const TexEnv& t = e.tex;
  // Read where they are used: the loop needs more values than registers.
  const bool &zWrite = k.zWrite, &ate = e.ate, &fge = e.fge, &colclamp = e.colclamp, &pabe = e.pabe;
  const int &ztst = e.ztst, &afail = e.afail, &atst = e.atst, &bc = e.bc, &tfx = k.tfx;
  const bool &tcc = k.tcc, &f24 = e.f24;
  const bool readFrame = BLEND || k.readFrame;
  // Blend selectors: 0 source, 1 destination, 2 and 3 zero.
  const int &ba = e.ba, &bb = e.bb, &bd = e.bd;
  const int shiftW = rows.f.shiftW, wmask = rows.f.wmask;
  const int fShift = rows.f.unitShift, zShift = rows.z.unitShift;
  const uint32_t fBase = rows.f.base, zBase = rows.z.base;
  const uint32_t* const ftab = rows.f.tab;
  const uint32_t* const ztab = rows.z.tab;
  const uint32_t fmask = rows.f.mask, zmask = rows.z.mask;
  uint32_t* const mem = g_mem;
  const uint32_t* const dec = TEX ? t.dec : nullptr;
  const int g0 = x0 & ~3, end = x0 + n;
  const int i0 = g0 - x0;  // pixel of the span in lane 0 of the first group: 0 to -3
  const __m128i lane = _mm_set_epi32(3, 2, 1, 0);
  // Colours and fog in 16.16, low 32 bits: exact wherever the span is inside.
  auto lanesOf = [&](int64_t v, int64_t d, __m128i across) {
    return _mm_add_epi32(_mm_set1_epi32(int(uint32_t(v + i0 * d))), across);
  };
  __m128i rV = _mm_setzero_si128(), gV = rV, bV = rV, aV = rV, fV = rV;
  if (IIP) {
    rV = lanesOf(s.r, s.dr, k.dr);
    gV = lanesOf(s.g, s.dg, k.dg);
    bV = lanesOf(s.b, s.db, k.db);
    aV = lanesOf(s.a, s.da, k.da);
    fV = lanesOf(s.f, s.df, k.df);
  }
  const __m128i flatC = _mm_set1_epi32(int(flatColour));
  const __m128i flatF = _mm_set1_epi16(int16_t(flatFog));
  __m128 fi = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(i0), lane));
  const __m128 sS = _mm_set1_ps(s.s), sT = _mm_set1_ps(s.t), sQ = _mm_set1_ps(s.q);
  const __m128 sU = _mm_set1_ps(s.u), sV = _mm_set1_ps(s.v);
  // Depth in 16.16, two pixels to a register.
  const __m128i z0 = _mm_set1_epi64x(s.z + i0 * s.dz);
  __m128i zA = _mm_add_epi64(z0, k.dz01), zB = _mm_add_epi64(z0, k.dz23);
  alignas(16) uint32_t idx[16];
  // Lanes of the first and the last group inside the span.
  const int firstLive = 0xF & ~((1 << (x0 - g0)) - 1), lastLive = 0xF >> ((g0 - end) & 3);
  for (int g = g0; g < end;) {
    // One page column at a time: its base, and the offsets of its groups.
    const int columnEnd = (g | wmask) + 1 < end ? (g | wmask) + 1 : end;
    const uint32_t column = uint32_t(g >> shiftW);
    const uint32_t fb = fBase + (column << fShift), zb = zBase + (column << zShift);
    const uint32_t* ft = ftab + (g & wmask);
    const uint32_t* zt = ztab + (g & wmask);
    for (; g < columnEnd; g += 4, ft += 4, zt += 4) {
      int live = 15;
      if (g == g0) live = firstLive;
      if (g + 4 > end) live &= lastLive;
      // Vertex colours (RGBAQ or the stepped ones) and fog coefficients.
      __m128i col = flatC, fogLo = flatF, fogHi = flatF;
      if (IIP) {
        col = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(rV, 16), _mm_slli_epi32(_mm_srli_epi32(gV, 16), 8)),
                           _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(bV, 16), 16),
                                        _mm_slli_epi32(_mm_srli_epi32(aV, 16), 24)));
        if (fge) spread4(_mm_srli_epi32(fV, 16), &fogLo, &fogHi);
      }
      __m128i lo, hi;
      unpackTexels(col, &lo, &hi);
      if (TEX) {
        // Texel coordinates in 1/16 texel: UV, or ST over Q.
        __m128i u, v;
        if (FST) {
          u = floorToInt4(_mm_add_ps(sU, _mm_mul_ps(k.dU, fi)));
          v = floorToInt4(_mm_add_ps(sV, _mm_mul_ps(k.dV, fi)));
        } else {
          const __m128 q = safeQ4(_mm_add_ps(sQ, _mm_mul_ps(k.dQ, fi)));
          const __m128 iq = _mm_div_ps(_mm_set1_ps(1.0f), q);
          const __m128 ss = _mm_add_ps(sS, _mm_mul_ps(k.dS, fi));
          const __m128 tt = _mm_add_ps(sT, _mm_mul_ps(k.dT, fi));
          u = floorToInt4(_mm_mul_ps(_mm_mul_ps(ss, iq), k.texW));
          v = floorToInt4(_mm_mul_ps(_mm_mul_ps(tt, iq), k.texH));
        }
        // CLAMP: wrap modes as clamps and masks; every result lies in the decoded copy.
        auto wrapU = [&](__m128i i4) {
          if (CLAMPS) i4 = clamp32(i4, k.uLo, k.uHi);
          return _mm_or_si128(_mm_and_si128(i4, k.uAnd), k.uOr);
        };
        auto wrapV = [&](__m128i i4) {
          if (CLAMPS) i4 = clamp32(i4, k.vLo, k.vHi);
          return _mm_or_si128(_mm_and_si128(i4, k.vAnd), k.vOr);
        };
        __m128i tl, th;
        if (TEX == 2) {
          const __m128i eight = _mm_set1_epi32(8), one = _mm_set1_epi32(1), fifteen = _mm_set1_epi32(15);
          u = _mm_sub_epi32(u, eight);
          v = _mm_sub_epi32(v, eight);
          const __m128i fu = _mm_and_si128(u, fifteen), fv = _mm_and_si128(v, fifteen);
          u = _mm_srai_epi32(u, 4);
          v = _mm_srai_epi32(v, 4);
          const __m128i xa = wrapU(u), xb = wrapU(_mm_add_epi32(u, one));
          const __m128i ya = rowOffsets(wrapV(v), k.decW), yb = rowOffsets(wrapV(_mm_add_epi32(v, one)), k.decW);
          __m128i c00, c10, c01, c11;
          _mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm_add_epi32(ya, xa));
          _mm_store_si128(reinterpret_cast<__m128i*>(idx + 4), _mm_add_epi32(yb, xa));
          if (_mm_movemask_epi8(_mm_cmpeq_epi32(xb, _mm_add_epi32(xa, one))) == 0xFFFF) {
            // No wrap between the columns: each pixel's two texels of a row are neighbours.
            gatherPairs4(dec, idx, &c00, &c10);
            gatherPairs4(dec, idx + 4, &c01, &c11);
          } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(idx + 8), _mm_add_epi32(ya, xb));
            _mm_store_si128(reinterpret_cast<__m128i*>(idx + 12), _mm_add_epi32(yb, xb));
            c00 = gather4(dec, idx);
            c01 = gather4(dec, idx + 4);
            c10 = gather4(dec, idx + 8);
            c11 = gather4(dec, idx + 12);
          }
          bilinear4(c00, c10, c01, c11, fu, fv, &tl, &th);
        } else {
          _mm_store_si128(reinterpret_cast<__m128i*>(idx),
                          _mm_add_epi32(rowOffsets(wrapV(_mm_srai_epi32(v, 4)), k.decW), wrapU(_mm_srai_epi32(u, 4))));
          unpackTexels(gather4(dec, idx), &tl, &th);
        }
        lo = textureFunction2(lo, tl, tfx, tcc);
        hi = textureFunction2(hi, th, tfx, tcc);
      }
      if (fge) {
        lo = fog2(lo, fogLo, k.fogcol);
        hi = fog2(hi, fogHi, k.fogcol);
      }
      const __m128i src = packTexels(lo, hi);
      const __m128i as = _mm_srli_epi32(src, 24);
      // TEST: the alpha test as a mask of passing pixels.
      int pass = live;
      if (ate) pass = alphaTest4(as, k.aref, atst) & live;
      // AFAIL: which of depth and frame a failing pixel still writes.
      int zTest = live, zWriteLanes = zWrite ? live : 0, frameLanes = live, keepAlpha = 0;
      if (pass != live) {
        switch (afail) {
          case 0: zTest = pass; zWriteLanes &= pass; frameLanes = pass; break;
          case 1: zWriteLanes &= pass; break;
          case 2: frameLanes = pass; break;
          default: zWriteLanes &= pass; keepAlpha = live & ~pass; break;
        }
      }
      // Addresses: the page column's base plus the row's offsets of the two pairs.
      // ZTST: depth test and write.
      if (ZT) {
        uint32_t* const zp0 = mem + ((zb + zt[0]) & zmask);
        uint32_t* const zp1 = mem + ((zb + zt[2]) & zmask);
        const __m128i zd = loadPairs(zp0, zp1);
        const __m128i zk = _mm_unpacklo_epi64(_mm_shuffle_epi32(_mm_srli_epi64(zA, 16), _MM_SHUFFLE(3, 1, 2, 0)),
                                              _mm_shuffle_epi32(_mm_srli_epi64(zB, 16), _MM_SHUFFLE(3, 1, 2, 0)));
        if (ztst >= 2) {
          const int zPass = depthTest4(zk, _mm_and_si128(zd, k.zValue), ztst) | ~zTest;
          frameLanes &= zPass;
          zWriteLanes &= zPass;
        }
        if (zWriteLanes) {
          // Z24 keeps the top byte of the word.
          const __m128i nz = _mm_or_si128(_mm_andnot_si128(k.zValue, zd), zk);
          storePairs(zp0, zp1, zWriteLanes == 15 ? nz : select(laneMask(zWriteLanes), nz, zd));
        }
        zA = _mm_add_epi64(zA, k.dz4);
        zB = _mm_add_epi64(zB, k.dz4);
      }
      if (frameLanes) {
        uint32_t* const fp0 = mem + ((fb + ft[0]) & fmask);
        uint32_t* const fp1 = mem + ((fb + ft[2]) & fmask);
        const bool whole = frameLanes == 15;
        const __m128i old = readFrame || !whole ? loadPairs(fp0, fp1) : _mm_setzero_si128();
        __m128i o = src;
        if (BLEND) {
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
        // FBA sets the alpha's top bit; FBMSK and the format keep bits.
        o = _mm_or_si128(_mm_or_si128(_mm_and_si128(o, _mm_set1_epi32(0xFFFFFF)), _mm_slli_epi32(as, 24)), k.fba);
        if (readFrame) o = select(k.fKeep, old, o);
        // AFAIL 3 (RGB only): failing pixels keep their alpha.
        if (keepAlpha) o = select(_mm_and_si128(laneMask(keepAlpha), _mm_set1_epi32(int(0xFF000000u))), old, o);
        storePairs(fp0, fp1, whole ? o : select(laneMask(frameLanes), o, old));
      }
      fi = _mm_add_ps(fi, _mm_set1_ps(4.0f));
      if (IIP) {
        rV = _mm_add_epi32(rV, k.dr4);
        gV = _mm_add_epi32(gV, k.dg4);
        bV = _mm_add_epi32(bV, k.db4);
        aV = _mm_add_epi32(aV, k.da4);
        fV = _mm_add_epi32(fV, k.df4);
      }
    }
  }
}
#else
struct Quad {};
#endif

template <int TEX, bool FST, bool IIP, bool BLEND, bool ZT, bool CLAMPS>
void fastSpan(const Env& env, const Quad* quad, const Rows& rowsIn, int x0, int n, const Span& s,
              uint32_t flatColour, int flatFog) {
  const int64_t top = (int64_t(256) << 16) - 1;
  bool inside = linearInside(s.z, s.dz, n, 0, (int64_t(env.zmax) << 16) | 0xFFFF);
  if (IIP)
    inside = inside && linearInside(s.r, s.dr, n, 0, top) && linearInside(s.g, s.dg, n, 0, top) &&
             linearInside(s.b, s.db, n, 0, top) && linearInside(s.a, s.da, n, 0, top) &&
             linearInside(s.f, s.df, n, 0, top);
#if defined(__SSE2__)
  if (inside && TEX != 3 && env.fourWide) {
    fastLoop4<TEX, FST, IIP, BLEND, ZT, CLAMPS>(env, *quad, rowsIn, x0, n, s, flatColour, flatFog);
    return;
  }
#else
  (void)quad;
#endif
  // Local copies: stores into local memory cannot change them.
  const Env e = env;
  const Rows rows = rowsIn;
  if (inside)
    fastLoop<TEX, FST, IIP, BLEND, ZT, true, CLAMPS>(e, rows, x0, n, s, flatColour, flatFog);
  else
    fastLoop<TEX, FST, IIP, BLEND, ZT, false, CLAMPS>(e, rows, x0, n, s, flatColour, flatFog);
}

template <int TEX, bool FST, bool IIP, bool BLEND, bool ZT>
SpanFn pickWrap(const Env& e) {
  const TexEnv& t = e.tex;
  if (TEX && (t.wms == 1 || t.wms == 2 || t.wmt == 1 || t.wmt == 2))
    return fastSpan<TEX, FST, IIP, BLEND, ZT, true>;
  return fastSpan<TEX, FST, IIP, BLEND, ZT, false>;
}

template <int TEX, bool FST, bool IIP, bool BLEND>
SpanFn pickZ(const Env& e) {
  if (e.ztst == 1 && e.zmsk) return pickWrap<TEX, FST, IIP, BLEND, false>(e);
  return pickWrap<TEX, FST, IIP, BLEND, true>(e);
}

template <int TEX, bool FST, bool IIP>
SpanFn pickBlend(const Env& e) {
  return e.abe ? pickZ<TEX, FST, IIP, true>(e) : pickZ<TEX, FST, IIP, false>(e);
}

template <int TEX, bool FST>
SpanFn pickIip(const Env& e, bool iip) {
  return iip ? pickBlend<TEX, FST, true>(e) : pickBlend<TEX, FST, false>(e);
}

template <int TEX>
SpanFn pickFst(const Env& e, bool iip) {
  return e.fst ? pickIip<TEX, true>(e, iip) : pickIip<TEX, false>(e, iip);
}

SpanFn spanFunction(const Env& e, bool iip) {
  if (e.fastOk && (!e.tme || e.tex.dec)) {
    s_fastPrims.fetch_add(1, std::memory_order_relaxed);
    if (e.fourWide) s_fourWidePrims.fetch_add(1, std::memory_order_relaxed);
    if (!e.tme) return pickIip<0, false>(e, iip);
    s_decodedPrims.fetch_add(1, std::memory_order_relaxed);
    const TexEnv& t = e.tex;
    if (t.minLinear == t.magLinear) return t.magLinear ? pickFst<2>(e, iip) : pickFst<1>(e, iip);
    return pickFst<3>(e, iip);
  }
  if (e.tme) return iip ? runSpan<true, true> : runSpan<true, false>;
  return iip ? runSpan<false, true> : runSpan<false, false>;
}

void drawSprite(const Env& e, const Vertex& v0, const Vertex& v1) {
  int X0 = v0.x - e.ofx, X1 = v1.x - e.ofx, Y0 = v0.y - e.ofy, Y1 = v1.y - e.ofy;
  Attr a0, a1;
  attrOf(v0, &a0);
  attrOf(v1, &a1);
  sanitise(&a0);
  sanitise(&a1);
  if (X0 > X1) {
    std::swap(X0, X1);
    std::swap(a0.s, a1.s);
    std::swap(a0.u, a1.u);
  }
  if (Y0 > Y1) {
    std::swap(Y0, Y1);
    std::swap(a0.t, a1.t);
    std::swap(a0.v, a1.v);
  }
  int px0 = int(ceilDiv(X0, 16)), px1 = int(ceilDiv(X1, 16)) - 1;
  int py0 = int(ceilDiv(Y0, 16)), py1 = int(ceilDiv(Y1, 16)) - 1;
  if (px0 < e.scx0) px0 = e.scx0;
  if (px1 > e.scx1) px1 = e.scx1;
  if (py0 < e.scy0) py0 = e.scy0;
  if (py1 > e.scy1) py1 = e.scy1;
  if (px0 > px1 || py0 > py1) return;
  // Sprites take colour, depth and fog from their second vertex; only the
  // texture coordinates change across them.
  const float dw = float(X1 - X0), dh = float(Y1 - Y0);
  const float dsdx = (a1.s - a0.s) / dw, dudx = (a1.u - a0.u) / dw;
  const float dtdy = (a1.t - a0.t) / dh, dvdy = (a1.v - a0.v) / dh;
  Span s = {};
  s.z = int64_t(v1.z) << 16;
  s.q = a1.q;
  s.ds = dsdx * 16.0f;
  s.du = dudx * 16.0f;
  const SpanFn fn = spanFunction(e, false);
  Quad quad;
#if defined(__SSE2__)
  if (e.fourWide) makeQuad(e, s, &quad);
#endif
  Rows rows;
  RowsPlan plan;
  planRows(e, &plan, &rows);
  const float ox = float(px0 * 16 - X0);
  for (int y = py0; y <= py1; ++y) {
    if (!rowVisible(e, y)) continue;
    moveRows(plan, y, &rows);
    const float oy = float(y * 16 - Y0);
    s.t = a0.t + dtdy * oy;
    s.v = a0.v + dvdy * oy;
    s.s = a0.s + dsdx * ox;
    s.u = a0.u + dudx * ox;
    fn(e, &quad, rows, px0, px1 - px0 + 1, s, v1.rgba, int(v1.f));
  }
}

void drawTriangle(const Env& e, const Vertex* pv) {
  const Vertex* v[3] = {&pv[0], &pv[1], &pv[2]};
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = v[i]->x - e.ofx;
    Y[i] = v[i]->y - e.ofy;
  }
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return;
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
    area = -area;
  }
  int64_t minY = Y[0], maxY = Y[0];
  for (int i = 1; i < 3; ++i) {
    if (Y[i] < minY) minY = Y[i];
    if (Y[i] > maxY) maxY = Y[i];
  }
  int py0 = int(ceilDiv(minY, 16)), py1 = int(floorDiv(maxY, 16));
  if (py0 < e.scy0) py0 = e.scy0;
  if (py1 > e.scy1) py1 = e.scy1;
  if (py0 > py1) return;

  Attr at[3];
  for (int i = 0; i < 3; ++i) {
    attrOf(*v[i], &at[i]);
    sanitise(&at[i]);
  }
  // Plane equations: a(P) = a0 + dadx (Px - X0) + dady (Py - Y0), P in 1/16 pixel.
  const double ex1 = double(X[1] - X[0]), ey1 = double(Y[1] - Y[0]);
  const double ex2 = double(X[2] - X[0]), ey2 = double(Y[2] - Y[0]);
  const double inv = 1.0 / double(area);
  enum { R, G, B, A, F, Z, S, T, Q, U, V, N };
  const double a0[N] = {at[0].r, at[0].g, at[0].b, at[0].a, at[0].f, at[0].z,
                        at[0].s, at[0].t, at[0].q, at[0].u, at[0].v};
  const double a1[N] = {at[1].r, at[1].g, at[1].b, at[1].a, at[1].f, at[1].z,
                        at[1].s, at[1].t, at[1].q, at[1].u, at[1].v};
  const double a2[N] = {at[2].r, at[2].g, at[2].b, at[2].a, at[2].f, at[2].z,
                        at[2].s, at[2].t, at[2].q, at[2].u, at[2].v};
  double gx[N], gy[N];
  for (int k = 0; k < N; ++k) {
    gx[k] = ((a1[k] - a0[k]) * ey2 - (a2[k] - a0[k]) * ey1) * inv;
    gy[k] = ((a2[k] - a0[k]) * ex1 - (a1[k] - a0[k]) * ex2) * inv;
  }
  Span s = {};
  s.dr = toFixed(gx[R] * 16);
  s.dg = toFixed(gx[G] * 16);
  s.db = toFixed(gx[B] * 16);
  s.da = toFixed(gx[A] * 16);
  s.df = toFixed(gx[F] * 16);
  s.dz = toFixed(gx[Z] * 16);
  s.ds = float(gx[S] * 16);
  s.dt = float(gx[T] * 16);
  s.dq = float(gx[Q] * 16);
  s.du = float(gx[U] * 16);
  s.dv = float(gx[V] * 16);

  // Flat shading takes the colour and fog of the last vertex.
  const uint32_t flatColour = pv[2].rgba;
  const int flatFog = int(pv[2].f);
  const SpanFn fn = spanFunction(e, e.iip);
  Quad quad;
#if defined(__SSE2__)
  if (e.fourWide) makeQuad(e, s, &quad);
#endif

  // Edges i -> j; a pixel on an edge belongs to the triangle only on top and
  // left edges. E(px) = dx (py - yi) - dy (16 px - xi) + bias >= 0, solved for
  // px on each row; the quotients are exact in double precision at these sizes.
  // Each bound is stepped from row to row as a quotient and remainder:
  // exact integer arithmetic, the same as dividing on every row.
  struct Edge {
    int64_t A;      // E(px) = A px + B
    int64_t q, r;   // A > 0: -B = q A - r; A < 0: B = q (-A) + r; 0 <= r < |A|
    int64_t dq, dr; // the change of -B (A > 0) or B (A < 0) per row: dq |A| + dr
    int64_t B, dB;  // A = 0: E itself
  } ed[3];
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    const int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    Edge& g = ed[i];
    g.A = -dy * 16;
    g.B = dx * (int64_t(py0) * 16 - Y[i]) + dy * X[i] + (topLeft ? 0 : -1);
    g.dB = dx * 16;
    if (g.A > 0) {
      g.q = ceilDiv(-g.B, g.A);
      g.r = g.q * g.A + g.B;
      g.dq = floorDiv(-g.dB, g.A);
      g.dr = -g.dB - g.dq * g.A;
    } else if (g.A < 0) {
      g.q = floorDiv(g.B, -g.A);
      g.r = g.B - g.q * -g.A;
      g.dq = floorDiv(g.dB, -g.A);
      g.dr = g.dB - g.dq * -g.A;
    }
  }
  Rows rows;
  RowsPlan plan;
  planRows(e, &plan, &rows);
  for (int y = py0; y <= py1; ++y) {
    int64_t lo = e.scx0, hi = e.scx1;
    for (int i = 0; i < 3; ++i) {
      const Edge& g = ed[i];
      if (g.A > 0) {
        if (g.q > lo) lo = g.q;
      } else if (g.A < 0) {
        if (g.q < hi) hi = g.q;
      } else if (g.B < 0) {
        lo = hi + 1;
      }
    }
    for (int i = 0; i < 3; ++i) {
      Edge& g = ed[i];
      if (g.A > 0) {
        // -B' = -B - dB = (q + dq) A - (r - dr)
        g.q += g.dq;
        g.r -= g.dr;
        if (g.r < 0) {
          g.r += g.A;
          g.q += 1;
        }
      } else if (g.A < 0) {
        g.q += g.dq;
        g.r += g.dr;
        if (g.r >= -g.A) {
          g.r += g.A;
          g.q += 1;
        }
      } else {
        g.B += g.dB;
      }
    }
    if (lo > hi || !rowVisible(e, y)) continue;
    moveRows(plan, y, &rows);
    const double ox = double(lo * 16 - X[0]), oy = double(int64_t(y) * 16 - Y[0]);
    // Only what the spans read.
    if (e.iip) {
      s.r = toFixed(a0[R] + gx[R] * ox + gy[R] * oy);
      s.g = toFixed(a0[G] + gx[G] * ox + gy[G] * oy);
      s.b = toFixed(a0[B] + gx[B] * ox + gy[B] * oy);
      s.a = toFixed(a0[A] + gx[A] * ox + gy[A] * oy);
      s.f = toFixed(a0[F] + gx[F] * ox + gy[F] * oy);
    }
    s.z = toFixed(a0[Z] + gx[Z] * ox + gy[Z] * oy);
    if (e.tme && !e.fst) {
      s.s = float(a0[S] + gx[S] * ox + gy[S] * oy);
      s.t = float(a0[T] + gx[T] * ox + gy[T] * oy);
      s.q = float(a0[Q] + gx[Q] * ox + gy[Q] * oy);
    }
    if (e.tme && e.fst) {
      s.u = float(a0[U] + gx[U] * ox + gy[U] * oy);
      s.v = float(a0[V] + gx[V] * ox + gy[V] * oy);
    }
    fn(e, &quad, rows, int(lo), int(hi - lo) + 1, s, flatColour, flatFog);
  }
}

}  // namespace

namespace {

struct Queued {
  Env e;
  int type;
  int y0, y1;  // rows the primitive can touch
  Vertex v[3];
};

// Drawing may be spread over threads, each owning a band of rows: every
// pixel is then written by one thread in primitive order, so the picture is
// the same whatever the thread count. Primitives are queued until something
// reads or writes local memory outside drawing (transfers, palette loads,
// pixel access, the read circuits), or until a primitive would sample pages
// that queued primitives write (it is then drawn alone, after the queue).
struct Batch {
  std::vector<Queued> prims;
  std::deque<std::array<uint16_t, 512>> cluts;  // palettes the queued primitives use
  uint64_t dirty[8] = {};                        // pages (of 512) the queue writes
  uint64_t dirtyF[8] = {}, dirtyZ[8] = {};       // ... as frame and as depth
  uint64_t reads[8] = {};                        // pages the queue samples from memory
  const GsLayoutInfo* fLayout = nullptr;         // the one frame and depth buffer of the queue
  const GsLayoutInfo* zLayout = nullptr;
  uint32_t fbp = 0, zbp = 0, fbw = 0;
  bool clutSnapped = false;
  int y0 = 2048, y1 = -1;                        // rows the queue touches
};

Batch s_batch;
int s_threads = 1;

std::mutex s_mutex;
std::condition_variable s_wake, s_done;
uint64_t s_generation = 0;
int s_pending = 0;
std::vector<std::thread> s_workers;
bool s_stop = false;

void drawNow(const Env& e, int type, const Vertex* v) {
  switch (type) {
    case 0: drawPoint(e, v[0]); break;
    case 1: drawLine(e, v[0], v[1]); break;
    case 3: drawTriangle(e, v); break;
    case 6: drawSprite(e, v[0], v[1]); break;
    default: break;
  }
}

// Bands split the rows the queue touches evenly.
void drawBand(int band, int bands) {
  const int span = s_batch.y1 - s_batch.y0 + 1;
  const int y0 = s_batch.y0 + span * band / bands, y1 = s_batch.y0 + span * (band + 1) / bands - 1;
  for (const Queued& q : s_batch.prims) {
    if (q.y1 < y0 || q.y0 > y1) continue;
    Env e = q.e;
    if (e.scy0 < y0) e.scy0 = y0;
    if (e.scy1 > y1) e.scy1 = y1;
    if (e.scy0 > e.scy1) continue;
    drawNow(e, q.type, q.v);
  }
}

void workerLoop(int index, uint64_t seen) {
  for (;;) {
    int bands;
    {
      std::unique_lock<std::mutex> lock(s_mutex);
      s_wake.wait(lock, [&] { return s_stop || s_generation != seen; });
      if (s_stop) return;
      seen = s_generation;
      bands = s_threads;
    }
    drawBand(index, bands);
    {
      std::lock_guard<std::mutex> lock(s_mutex);
      if (--s_pending == 0) s_done.notify_one();
    }
  }
}

void stopWorkers() {
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_stop = true;
  }
  s_wake.notify_all();
  for (std::thread& t : s_workers) t.join();
  s_workers.clear();
  s_stop = false;
}

struct WorkerShutdown {
  ~WorkerShutdown() { stopWorkers(); }
} s_shutdown;

void markPages(uint64_t* map, uint32_t first, uint32_t count) {
  if (count > 512) count = 512;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t p = (first + i) & 511;
    map[p >> 6] |= uint64_t(1) << (p & 63);
  }
}

// Pages of a buffer that rows y0..y1 touch (whole rows of pages).
void markRows(uint64_t* map, const GsLayoutInfo& l, uint32_t bp, uint32_t bw, int y0, int y1) {
  const uint32_t across = (bw >> l.pageAcrossShift) ? (bw >> l.pageAcrossShift) : 1;
  const uint32_t r0 = uint32_t(y0 & 2047) >> l.pageShiftH, r1 = uint32_t(y1 & 2047) >> l.pageShiftH;
  markPages(map, (bp >> 5) + r0 * across, (r1 - r0 + 1) * across + ((bp & 31) ? 1 : 0));
}

// Pages a buffer's rows y0..y1 can reach with x up to xMax: one run of pages,
// so coordinates past the buffer width (which land in later rows) are in it.
void markReach(uint64_t* map, const GsLayoutInfo& l, uint32_t bp, uint32_t bw, int y0, int y1,
               int xMax) {
  const uint32_t across = bw >> l.pageAcrossShift;
  const uint32_t r0 = uint32_t(y0 & 2047) >> l.pageShiftH, r1 = uint32_t(y1 & 2047) >> l.pageShiftH;
  const uint32_t last = r1 * across + (uint32_t(xMax & 2047) >> l.pageShiftW) + 1;
  markPages(map, (bp >> 5) + r0 * across, last - r0 * across + 1);
}

void primitiveWrites(const Env& e, int y0, int y1, int xMax, uint64_t* frame, uint64_t* depth) {
  markReach(frame, *e.fLayout, e.fbp, e.fbw, y0, y1, xMax);
  if (!e.zmsk) markReach(depth, *e.zLayout, e.zbp, e.fbw, y0, y1, xMax);
}

bool overlaps(const uint64_t* a, const uint64_t* b) {
  for (int i = 0; i < 8; ++i)
    if (a[i] & b[i]) return true;
  return false;
}

// Decoded textures: RGBA texels of a texture as the lookup would convert
// them, keyed on everything the conversion reads. An entry is dropped when
// local memory under it is written; entries queued primitives still read are
// kept until the queue is drawn.
struct DecodedTex {
  int psm, kind;
  uint32_t tbp, tbw, csa, ta0, ta1;
  bool aem;
  int w, h, decW, decH;
  bool indexed;
  uint16_t clut[512];
  uint64_t clutSeen;  // palette generation the copy was last found equal at
  uint64_t pages[8];
  uint64_t lastUse;
  uint64_t pixels;  // drawn while not decoded yet
  std::vector<uint32_t> texels;
};

const size_t kCacheTexels = size_t(8) << 20;  // 32 MB of decoded texels
const size_t kCacheEntries = 256;

std::vector<std::unique_ptr<DecodedTex>> s_cache;
std::vector<std::unique_ptr<DecodedTex>> s_retired;  // read by queued primitives
uint64_t s_cachePages[8] = {};
size_t s_cacheTexels = 0;
uint64_t s_useClock = 0;
uint64_t s_clutGeneration = 1;
size_t s_lastFound = 0;

void cacheRecountPages() {
  std::memset(s_cachePages, 0, sizeof s_cachePages);
  for (const auto& d : s_cache)
    for (int i = 0; i < 8; ++i) s_cachePages[i] |= d->pages[i];
}

void cacheRetire(size_t index) {
  s_cacheTexels -= s_cache[index]->texels.size();
  if (!s_batch.prims.empty()) s_retired.push_back(std::move(s_cache[index]));
  s_cache[index] = std::move(s_cache.back());
  s_cache.pop_back();
}

void cacheWritten(const uint64_t* pages) {
  if (!overlaps(pages, s_cachePages)) return;
  for (size_t i = s_cache.size(); i-- > 0;)
    if (overlaps(pages, s_cache[i]->pages)) cacheRetire(i);
  cacheRecountPages();
}

// Wrap constants of one axis; false when the fast form cannot express it.
bool wrapConstants(int mode, int size, int mn, int mx, int* lo, int* hi, int* andMask, int* orMask,
                   int* reach) {
  const int big = 1 << 30;
  *lo = -big;
  *hi = big;
  *andMask = -1;
  *orMask = 0;
  switch (mode) {
    case 0: *andMask = size - 1; *reach = size; return true;
    case 1: *lo = 0; *hi = size - 1; *reach = size; return true;
    case 2:
      if (mn > mx) return false;
      *lo = mn;
      *hi = mx;
      *reach = mx + 1;
      return true;
    default: *andMask = mn; *orMask = mx; *reach = (mn | mx) + 1; return true;
  }
}

void decode(DecodedTex* d, const TexEnv& t) {
  d->texels.resize(size_t(d->decW) * size_t(d->decH));
  uint32_t* out = d->texels.data();
  const GsLayoutInfo& l = *t.layout;
  for (int y = 0; y < d->decH; ++y) {
    Row r;
    makeRow(&r, l, t.tbp, t.tbw, y);
    for (int x = 0; x < d->decW; ++x) *out++ = texelColour(t, rawTexel(t, rowAddr(r, x)));
  }
}

// Points the primitive's texture at its decoded copy when the cache has it,
// decoding it once enough pixels have used it to pay for the decoding.
void attachDecoded(Env* e, uint64_t pixels) {
  if (!e->fastOk) return;
  TexEnv& t = e->tex;
  int reachU, reachV;
  if (!wrapConstants(t.wms, t.w, t.minu, t.maxu, &t.uLo, &t.uHi, &t.uAnd, &t.uOr, &reachU) ||
      !wrapConstants(t.wmt, t.h, t.minv, t.maxv, &t.vLo, &t.vHi, &t.vAnd, &t.vOr, &reachV))
    return;
  const bool indexed = t.kind >= TK_IDX_32;
  const bool usesTexa = t.kind == TK_24 || t.kind == TK_16 || t.kind == TK_IDX_16;
  const uint32_t csa = indexed && t.fourBit ? t.csa : 0;
  const uint32_t ta0 = usesTexa ? t.ta0 : 0, ta1 = usesTexa ? t.ta1 : 0;
  const bool aem = usesTexa && t.aem;
  DecodedTex* d = nullptr;
  // The entry found last is tried first: primitives come in runs of one texture.
  if (s_lastFound < s_cache.size()) std::swap(s_cache[0], s_cache[s_lastFound]);
  for (size_t i = 0; i < s_cache.size(); ++i) {
    DecodedTex* c = s_cache[i].get();
    if (c->psm != t.psm || c->tbp != t.tbp || c->tbw != t.tbw || c->kind != t.kind ||
        c->w != t.w || c->h != t.h || c->decW != reachU || c->decH != reachV || c->csa != csa ||
        c->ta0 != ta0 || c->ta1 != ta1 || c->aem != aem)
      continue;
    if (indexed && c->clutSeen != s_clutGeneration) {
      if (std::memcmp(c->clut, t.clut, sizeof c->clut) != 0) continue;
      c->clutSeen = s_clutGeneration;
    }
    d = c;
    s_lastFound = i;
    break;
  }
  if (!d) {
    if (s_cache.size() >= kCacheEntries) {
      size_t oldest = 0;
      for (size_t i = 1; i < s_cache.size(); ++i)
        if (s_cache[i]->lastUse < s_cache[oldest]->lastUse) oldest = i;
      cacheRetire(oldest);
    }
    s_cache.emplace_back(new DecodedTex());
    s_lastFound = s_cache.size() - 1;
    d = s_cache.back().get();
    d->psm = t.psm;
    d->kind = t.kind;
    d->tbp = t.tbp;
    d->tbw = t.tbw;
    d->csa = csa;
    d->ta0 = ta0;
    d->ta1 = ta1;
    d->aem = aem;
    d->w = t.w;
    d->h = t.h;
    d->decW = reachU;
    d->decH = reachV;
    d->indexed = indexed;
    std::memcpy(d->clut, t.clut, sizeof d->clut);
    d->clutSeen = s_clutGeneration;
    d->pixels = 0;
    std::memset(d->pages, 0, sizeof d->pages);
    markReach(d->pages, *t.layout, t.tbp, t.tbw, 0, reachV - 1, reachU - 1);
    cacheRecountPages();
  }
  d->lastUse = ++s_useClock;
  if (d->texels.empty()) {
    d->pixels += pixels;
    const uint64_t texels = uint64_t(d->decW) * uint64_t(d->decH);
    if (d->pixels * 16 < texels) return;
    while (s_cacheTexels + texels > kCacheTexels && s_cache.size() > 1) {
      size_t oldest = s_cache[0].get() == d ? 1 : 0;
      for (size_t i = 0; i < s_cache.size(); ++i)
        if (s_cache[i].get() != d && s_cache[i]->lastUse < s_cache[oldest]->lastUse) oldest = i;
      cacheRetire(oldest);
    }
    decode(d, t);
    s_cacheTexels += d->texels.size();
    cacheRecountPages();
  }
  t.dec = d->texels.data();
  t.decW = d->decW;
  t.decH = d->decH;
}

}  // namespace

void flushDraws() {
  if (s_batch.prims.empty()) return;
  if (s_threads <= 1) {
    drawBand(0, 1);
  } else {
    {
      std::lock_guard<std::mutex> lock(s_mutex);
      s_pending = s_threads - 1;
      ++s_generation;
    }
    s_wake.notify_all();
    drawBand(s_threads - 1, s_threads);
    std::unique_lock<std::mutex> lock(s_mutex);
    s_done.wait(lock, [] { return s_pending == 0; });
  }
  s_batch.prims.clear();
  s_batch.cluts.clear();
  s_batch.clutSnapped = false;
  s_batch.y0 = 2048;
  s_batch.y1 = -1;
  std::memset(s_batch.dirty, 0, sizeof s_batch.dirty);
  std::memset(s_batch.dirtyF, 0, sizeof s_batch.dirtyF);
  std::memset(s_batch.dirtyZ, 0, sizeof s_batch.dirtyZ);
  std::memset(s_batch.reads, 0, sizeof s_batch.reads);
  s_batch.fLayout = nullptr;
  s_retired.clear();
}

bool pageDirty(uint32_t blockAddress) {
  uint64_t m[8] = {};
  markPages(m, blockAddress >> 5, 2);
  return overlaps(m, s_batch.dirty);
}

void clutChanged() {
  s_batch.clutSnapped = false;
  ++s_clutGeneration;
}

void setDrawThreads(int n) {
  flushDraws();
  stopWorkers();
  s_threads = n < 1 ? 1 : (n > 16 ? 16 : n);
  for (int i = 0; i + 1 < s_threads; ++i) s_workers.emplace_back(workerLoop, i, s_generation);
}

void drawPrimitive(int type, const Vertex* v) {
  Queued q;
  setupEnv(q.e, type);
  const int n = type == 0 ? 1 : (type == 3 ? 3 : 2);
  int vy0 = v[0].y, vy1 = v[0].y, vx0 = v[0].x, vx1 = v[0].x;
  for (int i = 1; i < n; ++i) {
    if (v[i].y < vy0) vy0 = v[i].y;
    if (v[i].y > vy1) vy1 = v[i].y;
    if (v[i].x < vx0) vx0 = v[i].x;
    if (v[i].x > vx1) vx1 = v[i].x;
  }
  q.y0 = ((vy0 - q.e.ofy) >> 4) - 1;
  q.y1 = ((vy1 - q.e.ofy) >> 4) + 1;
  if (q.y0 < q.e.scy0) q.y0 = q.e.scy0;
  if (q.y1 > q.e.scy1) q.y1 = q.e.scy1;
  if (q.y0 > q.y1) return;  // wholly outside the scissor rows: draws nothing
  int x0 = ((vx0 - q.e.ofx) >> 4) - 1, x1 = ((vx1 - q.e.ofx) >> 4) + 1;
  if (x0 < q.e.scx0) x0 = q.e.scx0;
  if (x1 > q.e.scx1) x1 = q.e.scx1;
  if (x0 > x1) return;  // nor outside the scissor columns
  // Everything the primitive can write, for the texture cache.
  uint64_t reach[8] = {};
  markReach(reach, *q.e.fLayout, q.e.fbp, q.e.fbw, q.y0, q.y1, x1);
  if (!q.e.zmsk) markReach(reach, *q.e.zLayout, q.e.zbp, q.e.fbw, q.y0, q.y1, x1);
  if (q.e.fastOk && s_fourWide) {
    // Four pixels at a time read their depths before their frame pixels.
    uint64_t f[8] = {}, z[8] = {};
    markReach(f, *q.e.fLayout, q.e.fbp, q.e.fbw, q.y0, q.y1, x1);
    markReach(z, *q.e.zLayout, q.e.zbp, q.e.fbw, q.y0, q.y1, x1);
    q.e.fourWide = (q.e.ztst == 1 && q.e.zmsk) || !overlaps(f, z);
  }
  const uint64_t pixels = uint64_t(x1 - x0 + 1) * uint64_t(q.y1 - q.y0 + 1);
  uint64_t reads[8] = {};
  if (q.e.tme) {
    const TexEnv& t = q.e.tex;
    markRows(reads, *t.layout, t.tbp, t.tbw, 0, t.wrapH - 1);
    markReach(reads, *t.layout, t.tbp, t.tbw, 0, t.wrapH - 1, t.wrapW - 1);
  }
  // A primitive sampling what it draws reads local memory as it goes.
  const bool selfSampling = q.e.tme && overlaps(reads, reach);
  if (s_threads <= 1) {
    if (q.e.tme && !selfSampling) attachDecoded(&q.e, pixels);
    drawNow(q.e, type, v);
    cacheWritten(reach);
    return;
  }
  uint64_t wf[8] = {}, wz[8] = {}, writes[8];
  primitiveWrites(q.e, q.y0, q.y1, x1, wf, wz);
  for (int i = 0; i < 8; ++i) writes[i] = wf[i] | wz[i];
  // Bands keep each buffer's pixels apart, not two buffers sharing memory:
  // a primitive whose frame and depth meet (in it or with the queue) is drawn
  // alone, and so is one drawing into other buffers over the queue's pages.
  const bool sameBuffers = s_batch.fLayout == q.e.fLayout && s_batch.zLayout == q.e.zLayout &&
                           s_batch.fbp == q.e.fbp && s_batch.zbp == q.e.zbp &&
                           s_batch.fbw == q.e.fbw;
  // So is one writing pages that queued primitives sample from memory, and
  // one reaching past the buffer's width (into rows of other bands).
  if (overlaps(wf, wz) || overlaps(wf, s_batch.dirtyZ) || overlaps(wz, s_batch.dirtyF) ||
      (!sameBuffers && overlaps(writes, s_batch.dirty)) || overlaps(writes, s_batch.reads) ||
      x1 >= int(q.e.fbw) * 64) {
    flushDraws();
    if (q.e.tme && !selfSampling) attachDecoded(&q.e, pixels);
    drawNow(q.e, type, v);
    cacheWritten(reach);
    return;
  }
  if (q.e.tme) {
    if (overlaps(reads, s_batch.dirty) || overlaps(reads, writes) || selfSampling) {
      // It samples what the queue (or it itself) draws: keep the console's order.
      flushDraws();
      if (!selfSampling) attachDecoded(&q.e, pixels);
      drawNow(q.e, type, v);
      cacheWritten(reach);
      return;
    }
    const TexEnv& t = q.e.tex;
    if (t.kind >= TK_IDX_32) {
      if (!s_batch.clutSnapped) {
        s_batch.cluts.emplace_back();
        std::memcpy(s_batch.cluts.back().data(), g_gs.clut, sizeof g_gs.clut);
        s_batch.clutSnapped = true;
      }
      q.e.tex.clut = s_batch.cluts.back().data();
    }
    // Memory under the texture is as the queue will find it: decode now.
    attachDecoded(&q.e, pixels);
    if (!q.e.tex.dec)
      for (int i = 0; i < 8; ++i) s_batch.reads[i] |= reads[i];
  }
  for (int i = 0; i < 8; ++i) {
    s_batch.dirty[i] |= writes[i];
    s_batch.dirtyF[i] |= wf[i];
    s_batch.dirtyZ[i] |= wz[i];
  }
  if (!sameBuffers) {
    s_batch.fLayout = q.e.fLayout;
    s_batch.zLayout = q.e.zLayout;
    s_batch.fbp = q.e.fbp;
    s_batch.zbp = q.e.zbp;
    s_batch.fbw = q.e.fbw;
  }
  q.type = type;
  for (int i = 0; i < n; ++i) q.v[i] = v[i];
  if (q.y0 < s_batch.y0) s_batch.y0 = q.y0;
  if (q.y1 > s_batch.y1) s_batch.y1 = q.y1;
  s_batch.prims.push_back(q);
  cacheWritten(reach);
  if (s_batch.prims.size() >= 8192) flushDraws();
}

void markWrites(uint64_t* pages, int psm, uint32_t bp, uint32_t bw, int y0, int y1) {
  if (y1 - y0 >= 2047) y1 = y0 - 1;  // every row
  markReach(pages, layoutInfo(psmInfo(psm).layout), bp, bw, y0, y1, 2047);
}

void localWritten(const uint64_t* pages) { cacheWritten(pages); }

void localWrittenAll() {
  uint64_t pages[8];
  std::memset(pages, 0xFF, sizeof pages);
  cacheWritten(pages);
}

DrawStats drawStats() {
  return {s_fastPrims.load(std::memory_order_relaxed), s_decodedPrims.load(std::memory_order_relaxed),
          s_fourWidePrims.load(std::memory_order_relaxed)};
}

void setFastPaths(bool on) {
  flushDraws();
  s_fastPaths = on;
}

bool setFourPixelSpans(bool on) {
  flushDraws();
#if defined(__SSE2__)
  s_fourWide = on;
  return true;
#else
  return !on;
#endif
}

}  // namespace gsi
