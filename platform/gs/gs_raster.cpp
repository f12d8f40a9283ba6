// Software rasteriser and pixel pipeline of the host GS: points, lines,
// triangles and sprites in 12.4 window coordinates; texture lookup with CLUTs,
// TEXA expansion, wrap modes and filtering; fog; alpha, destination-alpha and
// depth tests; blending; dithering; masked frame and depth writes.
// Integer coverage rules and a fixed evaluation order keep it deterministic.
#include <cmath>
#include <cstring>

#include "platform/gs/gs.h"
#include "platform/gs/gs_local.h"
#include "platform/gs/gs_state.h"

namespace gsi {

namespace {

enum TexKind { TK_32, TK_24, TK_16, TK_IDX_32, TK_IDX_16 };

struct TexEnv {
  const GsLayoutInfo* layout;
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
  int fix;
  bool pabe, fba, colclamp, dthe;
  int dimx[4][4];
  uint32_t fogcol;
  TexEnv tex;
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

  const uint64_t alpha = r[GS_ALPHA_1 + c];
  e.ba = int(bits(alpha, 0, 2));
  e.bb = int(bits(alpha, 2, 2));
  e.bc = int(bits(alpha, 4, 2));
  e.bd = int(bits(alpha, 6, 2));
  e.fix = int(bits(alpha, 32, 8));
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
    t.wms = int(bits(clamp, 0, 2));
    t.wmt = int(bits(clamp, 2, 2));
    t.minu = int(bits(clamp, 4, 10));
    t.maxu = int(bits(clamp, 14, 10));
    t.minv = int(bits(clamp, 24, 10));
    t.maxv = int(bits(clamp, 34, 10));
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

inline uint32_t fetchTexel(const TexEnv& t, int x, int y) {
  const uint32_t a = unitAddress(*t.layout, t.tbp, t.tbw, x, y);
  const GsPsmInfo& pi = psmInfo(t.psm);
  uint32_t raw;
  switch (pi.layout) {
    case LAYOUT_32:
    case LAYOUT_32Z: raw = (g_mem[a] & pi.mask) >> pi.shift; break;
    case LAYOUT_8: raw = reinterpret_cast<const uint8_t*>(g_mem)[a]; break;
    case LAYOUT_4: raw = (reinterpret_cast<const uint8_t*>(g_mem)[a >> 1] >> ((a & 1) * 4)) & 0xF; break;
    default: raw = reinterpret_cast<const uint16_t*>(g_mem)[a]; break;
  }
  switch (t.kind) {
    case TK_32: return raw;
    case TK_24: return raw | (((t.aem && raw == 0) ? 0 : t.ta0) << 24);
    case TK_16: return expand16(raw, t);
    case TK_IDX_32: {
      const uint32_t i = t.fourBit ? (((t.csa & 15) * 16 + raw) & 255) : raw;
      return g_gs.clut[i] | (uint32_t(g_gs.clut[i + 256]) << 16);
    }
    default: {
      const uint32_t i = t.fourBit ? ((t.csa * 16 + raw) & 511) : raw;
      return expand16(g_gs.clut[i], t);
    }
  }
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
inline uint32_t sampleTexture(const TexEnv& t, int u, int v, bool linear) {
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
  const uint32_t c00 = fetchTexel(t, x0, y0), c10 = fetchTexel(t, x1, y0);
  const uint32_t c01 = fetchTexel(t, x0, y1), c11 = fetchTexel(t, x1, y1);
  const int w00 = (16 - fu) * (16 - fv), w10 = fu * (16 - fv), w01 = (16 - fu) * fv, w11 = fu * fv;
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    const int c = int((c00 >> s) & 0xFF) * w00 + int((c10 >> s) & 0xFF) * w10 +
                  int((c01 >> s) & 0xFF) * w01 + int((c11 >> s) & 0xFF) * w11;
    out |= uint32_t(c >> 8) << s;
  }
  return out;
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

// One fragment: colour c (RGBA after texture and fog) at pixel (x, y) with depth z.
void fragment(const Env& e, int x, int y, uint32_t z, uint32_t c) {
  bool writeFrame = true, writeZ = !e.zmsk, writeAlpha = true;
  if (e.ate && !alphaPasses(e, int(c >> 24))) {
    switch (e.afail) {
      case 0: return;
      case 1: writeZ = false; break;
      case 2: writeFrame = false; break;
      default: writeZ = false; writeAlpha = false; break;
    }
  }
  uint32_t* fw = nullptr;
  uint16_t* fh = nullptr;
  {
    const uint32_t fa = unitAddress(*e.fLayout, e.fbp, e.fbw, x, y);
    if (e.f16)
      fh = reinterpret_cast<uint16_t*>(g_mem) + fa;
    else
      fw = g_mem + fa;
  }
  if (e.date && !e.f24) {
    const bool bit = e.f16 ? (*fh >> 15) != 0 : (*fw >> 31) != 0;
    if (bit != e.datm) return;
  }
  if (e.ztst != 1) {
    if (e.ztst == 0) return;
    if (z > e.zmax) z = e.zmax;
    const uint32_t za = unitAddress(*e.zLayout, e.zbp, e.fbw, x, y);
    uint32_t zd;
    if (e.z16)
      zd = reinterpret_cast<const uint16_t*>(g_mem)[za];
    else
      zd = e.z24 ? (g_mem[za] & 0xFFFFFF) : g_mem[za];
    if (e.ztst == 2 ? z < zd : z <= zd) return;
  }
  if (writeZ) {
    if (z > e.zmax) z = e.zmax;
    const uint32_t za = unitAddress(*e.zLayout, e.zbp, e.fbw, x, y);
    if (e.z16)
      reinterpret_cast<uint16_t*>(g_mem)[za] = uint16_t(z);
    else if (e.z24)
      g_mem[za] = (g_mem[za] & 0xFF000000u) | z;
    else
      g_mem[za] = z;
  }
  if (!writeFrame) return;

  const int as = int(c >> 24);
  int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
  const bool blend = e.abe && (!e.pabe || (as & 0x80));
  if (blend || e.dthe) {
    uint32_t cd;
    int ad;
    if (e.f16) {
      const uint32_t h = *fh;
      cd = ((h & 0x1F) << 3) | (((h >> 5) & 0x1F) << 11) | (((h >> 10) & 0x1F) << 19);
      ad = (h & 0x8000) ? 0x80 : 0;
    } else {
      cd = *fw;
      ad = e.f24 ? 0x80 : int(cd >> 24);
    }
    if (blend) {
      const int cdr = int(cd & 0xFF), cdg = int((cd >> 8) & 0xFF), cdb = int((cd >> 16) & 0xFF);
      const int k = e.bc == 0 ? as : (e.bc == 1 ? ad : e.fix);
      const int ar = e.ba == 0 ? r : (e.ba == 1 ? cdr : 0), ag = e.ba == 0 ? g : (e.ba == 1 ? cdg : 0),
                ab = e.ba == 0 ? b : (e.ba == 1 ? cdb : 0);
      const int br = e.bb == 0 ? r : (e.bb == 1 ? cdr : 0), bg = e.bb == 0 ? g : (e.bb == 1 ? cdg : 0),
                bb = e.bb == 0 ? b : (e.bb == 1 ? cdb : 0);
      const int dr = e.bd == 0 ? r : (e.bd == 1 ? cdr : 0), dg = e.bd == 0 ? g : (e.bd == 1 ? cdg : 0),
                db = e.bd == 0 ? b : (e.bd == 1 ? cdb : 0);
      r = (((ar - br) * k) >> 7) + dr;
      g = (((ag - bg) * k) >> 7) + dg;
      b = (((ab - bb) * k) >> 7) + db;
    }
    if (e.dthe) {
      const int d = e.dimx[y & 3][x & 3];
      r += d;
      g += d;
      b += d;
    }
    if (e.colclamp) {
      r = clamp255(r);
      g = clamp255(g);
      b = clamp255(b);
    } else {
      r &= 0xFF;
      g &= 0xFF;
      b &= 0xFF;
    }
  }
  const uint32_t a = uint32_t(as) | (e.fba ? 0x80u : 0u);
  const uint32_t out = uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | ((a & 0xFF) << 24);
  uint32_t msk = e.fbmsk | (writeAlpha ? 0u : 0xFF000000u);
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
  if (!e.fge) return c;
  uint32_t out = c & 0xFF000000u;
  for (int s = 0; s < 24; s += 8) {
    const int cs = int((c >> s) & 0xFF), fc = int((e.fogcol >> s) & 0xFF);
    out |= uint32_t((f * cs + (255 - f) * fc) >> 8) << s;
  }
  return out;
}

// Interpolated attributes at one point, as floats.
struct Attr {
  float r, g, b, a, f;
  double z;
  float s, t, q, u, v;
};

inline uint32_t shade(const Env& e, const Attr& at, uint32_t flatColour, int flatFog) {
  uint32_t c;
  if (e.iip) {
    c = uint32_t(clamp255(int(at.r))) | (uint32_t(clamp255(int(at.g))) << 8) |
        (uint32_t(clamp255(int(at.b))) << 16) | (uint32_t(clamp255(int(at.a))) << 24);
  } else {
    c = flatColour;
  }
  if (e.tme) {
    const TexEnv& t = e.tex;
    int u, v;
    bool linear;
    if (e.fst) {
      u = int(std::floor(at.u));
      v = int(std::floor(at.v));
      linear = t.qMinify > 1.0f ? t.minLinear : t.magLinear;
    } else {
      const float iq = 1.0f / at.q;
      u = int(std::floor(at.s * iq * float(t.w) * 16.0f));
      v = int(std::floor(at.t * iq * float(t.h) * 16.0f));
      linear = std::fabs(at.q) < t.qMinify ? t.minLinear : t.magLinear;
    }
    c = textureFunction(t, c, sampleTexture(t, u, v, linear));
  }
  return applyFog(e, c, e.iip ? clamp255(int(at.f)) : flatFog);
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

void drawPoint(const Env& e, const Vertex& v) {
  const int x = (v.x - e.ofx + 8) >> 4, y = (v.y - e.ofy + 8) >> 4;
  if (x < e.scx0 || x > e.scx1 || !rowVisible(e, y)) return;
  Attr a;
  attrOf(v, &a);
  sanitise(&a);
  fragment(e, x, y, v.z, shade(e, a, v.rgba, int(v.f)));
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
    fragment(e, x, y, uint32_t(a.z), shade(e, a, v1.rgba, int(v1.f)));
  }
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
  // Sprites take colour, depth and fog from their second vertex.
  Attr a = a1;
  const uint32_t z = v1.z;
  const float dw = float(X1 - X0), dh = float(Y1 - Y0);
  const float dsdx = (a1.s - a0.s) / dw, dudx = (a1.u - a0.u) / dw;
  const float dtdy = (a1.t - a0.t) / dh, dvdy = (a1.v - a0.v) / dh;
  Env flat = e;
  flat.iip = false;
  for (int y = py0; y <= py1; ++y) {
    if (!rowVisible(e, y)) continue;
    const float oy = float(y * 16 - Y0);
    a.t = a0.t + dtdy * oy;
    a.v = a0.v + dvdy * oy;
    for (int x = px0; x <= px1; ++x) {
      const float ox = float(x * 16 - X0);
      a.s = a0.s + dsdx * ox;
      a.u = a0.u + dudx * ox;
      fragment(e, x, y, z, shade(flat, a, v1.rgba, int(v1.f)));
    }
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
  auto grad = [&](double a0, double a1, double a2, double* dx, double* dy) {
    *dx = ((a1 - a0) * ey2 - (a2 - a0) * ey1) * inv;
    *dy = ((a2 - a0) * ex1 - (a1 - a0) * ex2) * inv;
  };
  double g[11][2];
  const double base[11] = {at[0].r, at[0].g, at[0].b, at[0].a, at[0].f, at[0].z,
                           at[0].s, at[0].t, at[0].q, at[0].u, at[0].v};
  grad(at[0].r, at[1].r, at[2].r, &g[0][0], &g[0][1]);
  grad(at[0].g, at[1].g, at[2].g, &g[1][0], &g[1][1]);
  grad(at[0].b, at[1].b, at[2].b, &g[2][0], &g[2][1]);
  grad(at[0].a, at[1].a, at[2].a, &g[3][0], &g[3][1]);
  grad(at[0].f, at[1].f, at[2].f, &g[4][0], &g[4][1]);
  grad(at[0].z, at[1].z, at[2].z, &g[5][0], &g[5][1]);
  grad(at[0].s, at[1].s, at[2].s, &g[6][0], &g[6][1]);
  grad(at[0].t, at[1].t, at[2].t, &g[7][0], &g[7][1]);
  grad(at[0].q, at[1].q, at[2].q, &g[8][0], &g[8][1]);
  grad(at[0].u, at[1].u, at[2].u, &g[9][0], &g[9][1]);
  grad(at[0].v, at[1].v, at[2].v, &g[10][0], &g[10][1]);
  const float sx[11] = {float(g[0][0] * 16), float(g[1][0] * 16), float(g[2][0] * 16),
                        float(g[3][0] * 16), float(g[4][0] * 16), 0.0f,
                        float(g[6][0] * 16), float(g[7][0] * 16), float(g[8][0] * 16),
                        float(g[9][0] * 16), float(g[10][0] * 16)};
  const double zdx = g[5][0] * 16;

  // Flat shading takes the colour and fog of the last vertex.
  const uint32_t flatColour = pv[2].rgba;
  const int flatFog = int(pv[2].f);

  // Edges i -> j; a pixel on an edge belongs to the triangle only on top and left edges.
  struct Edge {
    int64_t xi, yi, dx, dy;
    int64_t bias;
  } ed[3];
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    ed[i].xi = X[i];
    ed[i].yi = Y[i];
    ed[i].dx = X[j] - X[i];
    ed[i].dy = Y[j] - Y[i];
    const bool topLeft = ed[i].dy < 0 || (ed[i].dy == 0 && ed[i].dx > 0);
    ed[i].bias = topLeft ? 0 : -1;
  }
  for (int y = py0; y <= py1; ++y) {
    if (!rowVisible(e, y)) continue;
    int64_t lo = e.scx0, hi = e.scx1;
    const int64_t py = int64_t(y) * 16;
    for (int i = 0; i < 3 && lo <= hi; ++i) {
      // E(px) = dx (py - yi) - dy (16 px - xi) + bias >= 0
      const int64_t A = -ed[i].dy * 16;
      const int64_t B = ed[i].dx * (py - ed[i].yi) + ed[i].dy * ed[i].xi + ed[i].bias;
      if (A > 0) {
        const int64_t m = ceilDiv(-B, A);
        if (m > lo) lo = m;
      } else if (A < 0) {
        const int64_t m = floorDiv(B, -A);
        if (m < hi) hi = m;
      } else if (B < 0) {
        lo = hi + 1;
      }
    }
    if (lo > hi) continue;
    const double ox = double(lo * 16 - X[0]), oy = double(py - Y[0]);
    float cur[11];
    for (int k = 0; k < 11; ++k) cur[k] = float(base[k] + g[k][0] * ox + g[k][1] * oy);
    double z = base[5] + g[5][0] * ox + g[5][1] * oy;
    for (int64_t x = lo; x <= hi; ++x) {
      Attr a;
      a.r = cur[0];
      a.g = cur[1];
      a.b = cur[2];
      a.a = cur[3];
      a.f = cur[4];
      a.s = cur[6];
      a.t = cur[7];
      a.q = finiteQ(cur[8]) ? cur[8] : 1.0f;
      a.u = cur[9];
      a.v = cur[10];
      const uint32_t zi = z <= 0.0 ? 0u : (z >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(z));
      fragment(e, int(x), y, zi, shade(e, a, flatColour, flatFog));
      for (int k = 0; k < 11; ++k) cur[k] += sx[k];
      z += zdx;
    }
  }
}

}  // namespace

void drawPrimitive(int type, const Vertex* v) {
  Env e;
  setupEnv(e, type);
  switch (type) {
    case 0: drawPoint(e, v[0]); break;
    case 1: drawLine(e, v[0], v[1]); break;
    case 3: drawTriangle(e, v); break;
    case 6: drawSprite(e, v[0], v[1]); break;
    default: break;
  }
}

}  // namespace gsi
