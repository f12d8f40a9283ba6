// Set-up of the host GS's primitives: the drawing state from the registers,
// points and lines pixel by pixel, and triangles and sprites made ready once
// (plane equations, edges, span function) and then drawn row by row.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/gs/gs.h"
#include "platform/gs/gs_pixel.h"
#include "platform/gs/gs_raster.h"

namespace gsi {
namespace raster {

bool g_fastPaths = true;

namespace {

// The scissor of e's context: taken per primitive, outside the states kept
// (the game's stream sets a scissor for nearly every primitive).
inline void scissorOf(Env& e) {
  const uint64_t sc = g_gs.reg[GS_SCISSOR_1 + e.ctxt];
  e.scx0 = int(bits(sc, 0, 11));
  e.scx1 = int(bits(sc, 16, 11));
  e.scy0 = int(bits(sc, 32, 11));
  e.scy1 = int(bits(sc, 48, 11));
}

void makeEnv(Env& e, int type) {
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
  scissorOf(e);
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
  e.tex.live = false;
  e.fourWide = false;
  // 32-bit frames with 32- or 24-bit depth and no destination alpha test; 16-bit
  // frames (any depth, dithering, DATE) four pixels at a time only.
  const bool frame32 = !e.f16 && !e.z16 && !(e.date && !e.f24);
  e.fastOk = g_fastPaths && e.ztst != 0 && (frame32 || (e.f16 && g_fourWide));
}

// The registers makeEnv reads but the scissor, both contexts', with the
// fast-path choice.
struct EnvKey {
  uint64_t regs[28];
  bool fast, four;
  bool operator==(const EnvKey& o) const {
    return fast == o.fast && four == o.four && std::memcmp(regs, o.regs, sizeof regs) == 0;
  }
};

void envKey(EnvKey* k) {
  static const int kRegs[] = {GS_PRIM,   GS_PRMODECONT, GS_PRMODE, GS_SCANMSK, GS_TEXA,     GS_FOGCOL,
                              GS_DIMX,   GS_DTHE,       GS_COLCLAMP, GS_PABE};
  static const int kPerContext[] = {GS_XYOFFSET_1, GS_FRAME_1, GS_ZBUF_1, GS_TEST_1, GS_ALPHA_1,
                                    GS_TEX0_1,     GS_TEX1_1,  GS_CLAMP_1, GS_FBA_1};
  static_assert(sizeof kRegs / sizeof kRegs[0] + 2 * sizeof kPerContext / sizeof kPerContext[0] == 28, "key size");
  const uint64_t* r = g_gs.reg;
  int n = 0;
  for (int a : kRegs) k->regs[n++] = r[a];
  for (int a : kPerContext) {
    k->regs[n++] = r[a];
    k->regs[n++] = r[a + 1];
  }
  k->fast = g_fastPaths;
  k->four = g_fourWide;
}

// States made lately, and the register generation the one in use was found
// at: primitives in a row under the same registers share it, and a stream
// going back and forth between a few states (a texture and its render
// states per part) finds them again without making them anew.
struct EnvSlot {
  EnvKey key;
  Env env;
  uint64_t lastUse = 0;
  bool made = false;
};
const int kEnvSlots = 8;
EnvSlot s_envSlots[kEnvSlots];
EnvSlot* s_envInUse = nullptr;
uint64_t s_lastGeneration = 0, s_envClock = 0;
bool s_lastFast = false, s_lastFour = false;
bool s_reuse = true;

}  // namespace

const Env& currentEnv(int type) {
  if (!s_reuse) {
    static Env s_fresh;
    s_fresh = Env{};
    makeEnv(s_fresh, type);
    return s_fresh;
  }
  if (!s_envInUse || s_lastGeneration != g_regGeneration || s_lastFast != g_fastPaths || s_lastFour != g_fourWide) {
    EnvKey key;
    envKey(&key);
    EnvSlot* found = nullptr;
    EnvSlot* oldest = &s_envSlots[0];
    for (EnvSlot& slot : s_envSlots) {
      if (slot.made && slot.key == key) {
        found = &slot;
        break;
      }
      if (slot.lastUse < oldest->lastUse) oldest = &slot;
    }
    if (!found) {
      found = oldest;
      found->env = Env{};
      makeEnv(found->env, type);
      found->key = key;
      found->made = true;
    }
    found->lastUse = ++s_envClock;
    s_envInUse = found;
    s_lastGeneration = g_regGeneration;
    s_lastFast = g_fastPaths;
    s_lastFour = g_fourWide;
  }
  // The kept state takes the primitive's type and scissor (neither is in
  // its key); primitives use copies of it.
  Env& e = s_envInUse->env;
  e.type = type;
  scissorOf(e);
  return e;
}

void setupEnv(Env& e, int type) { e = currentEnv(type); }

namespace {

inline bool rowVisible(const Env& e, int y) {
  if (y < e.scy0 || y > e.scy1) return false;
  if (e.scanmsk == 2 && !(y & 1)) return false;
  if (e.scanmsk == 3 && (y & 1)) return false;
  return true;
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

inline int64_t toFixed(double v) {
  const double lim = 9.0e15;  // keeps the conversion defined for any input
  v *= 65536.0;
  v = v < -lim ? -lim : v;
  v = v > lim ? lim : v;
  // Floored without a library call: the truncation is exact at this size.
  const int64_t i = int64_t(v);
  return i - int64_t(double(i) > v);
}

// The row addresses of frame and depth from one row to the next: stepped
// down a page's rows, made again at the top of each page row (and where the
// buffer wraps).
struct RowWalk {
  RowsPlan plan;
  Rows rows;
  int hmask, strideF, strideZ;
  RowWalk(const Env& e, int y) {
    planRows(e, &plan, &rows);
    moveRows(plan, y, &rows);
    hmask = plan.f.hmask & plan.z.hmask;
    strideF = 1 << plan.f.shiftW;
    strideZ = 1 << plan.z.shiftW;
  }
  __attribute__((always_inline)) void next(int y) {
    if ((y & hmask) == 0) {
      moveRows(plan, y, &rows);
    } else {
      rows.f.tab += strideF;
      rows.z.tab += strideZ;
      rows.y = y;
    }
  }
};

// SCANMSK 2 leaves out even rows, 3 odd ones: the parity of rows left out, or -1.
inline int skippedParity(const Env& e) { return e.scanmsk == 2 ? 0 : (e.scanmsk == 3 ? 1 : -1); }

void drawSpriteRows(const Env& e, const Prepared& p, int rowFirst, int rowLast) {
  int y0 = p.py0 > e.scy0 ? p.py0 : e.scy0, y1 = p.py1 < e.scy1 ? p.py1 : e.scy1;
  y0 = rowFirst > y0 ? rowFirst : y0;
  y1 = rowLast < y1 ? rowLast : y1;
  if (y0 > y1) return;
  Span s = p.s;
  RowWalk walk(e, y0);
  const int skipParity = skippedParity(e);
  // The walk moves to each next row (one past the last at the end).
  for (int y = y0; y <= y1; walk.next(++y)) {
    if ((y & 1) == skipParity) continue;
    const float oy = float(y * 16 - p.spriteY0);
    s.t = p.t0 + p.dtdy * oy;
    s.v = p.v0 + p.dvdy * oy;
    p.fn(e, &p.quad, walk.rows, p.px0, p.px1 - p.px0 + 1, s, p.flatColour, p.flatFog);
  }
}

// Edge i at row y: A > 0 bounds the row's pixels from below by q, A < 0
// from above; exact integer quotients.
inline void edgeAt(const Edge& in, int64_t rows, Edge* g) {
  *g = in;
  g->B = in.B + in.dB * rows;
  if (g->A > 0) {
    g->q = ceilDiv(-g->B, g->A);
    g->r = g->q * g->A + g->B;
  } else if (g->A < 0) {
    g->q = floorDiv(g->B, -g->A);
    g->r = g->B - g->q * -g->A;
  }
}

#if defined(__SSE2__)
// Two attributes of the plane equations at once, in the same operations and
// order as one at a time, so the same roundings.
__attribute__((always_inline)) inline __m128d plane2(const Prepared& p, int k, __m128d ox, __m128d oy) {
  return _mm_add_pd(_mm_add_pd(_mm_loadu_pd(p.a0 + k), _mm_mul_pd(_mm_loadu_pd(p.gx + k), ox)),
                    _mm_mul_pd(_mm_loadu_pd(p.gy + k), oy));
}

// toFixed of both lanes.
__attribute__((always_inline)) inline void toFixed2(__m128d v, int64_t* lo, int64_t* hi) {
  const __m128d lim = _mm_set1_pd(9.0e15);
  v = _mm_mul_pd(v, _mm_set1_pd(65536.0));
  // The second operand is kept when either is NaN, as the comparisons in toFixed do.
  v = _mm_max_pd(_mm_sub_pd(_mm_setzero_pd(), lim), v);
  v = _mm_min_pd(lim, v);
  const int64_t a = _mm_cvttsd_si64(v), b = _mm_cvttsd_si64(_mm_unpackhi_pd(v, v));
  const __m128i i = _mm_set_epi64x(b, a);
  // Floored: minus one where the truncation lies above the value.
  const __m128i above = _mm_castpd_si128(_mm_cmpgt_pd(_mm_set_pd(double(b), double(a)), v));
  alignas(16) int64_t out[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi64(i, above));
  *lo = out[0];
  *hi = out[1];
}
// toFixed of both lanes for values known to lie in [-2^31, 2^31) (in 16.16):
// the truncation and the floor then fit 32 bits, with the same results.
__attribute__((always_inline)) inline void toFixed2Narrow(__m128d v, int64_t* lo, int64_t* hi) {
  v = _mm_mul_pd(v, _mm_set1_pd(65536.0));
  const __m128i i = _mm_cvttpd_epi32(v);
  const __m128i above = _mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(i), v));
  const __m128i f = _mm_add_epi32(i, _mm_shuffle_epi32(above, _MM_SHUFFLE(3, 3, 2, 0)));
  *lo = _mm_cvtsi128_si32(f);
  *hi = _mm_cvtsi128_si32(_mm_srli_si128(f, 4));
}
#endif

// The values a row's span starts with, at offset (ox, oy) from the first
// vertex; only what the spans read.
// COL: 0 flat, 1 Gouraud colours, 2 and fog; TEX: 0 none, 1 ST and Q, 2 UV
// (what the spans read, known per primitive).
enum { COL_FLAT, COL_GOURAUD, COL_FOGGED };
enum { TEX_NONE, TEX_STQ, TEX_UV };

// FITS: the primitive is known to fit (its colours lie in 32 bits, its
// depth in [0, ZMAX]).
template <int COL, int TEX, bool FITS>
__attribute__((always_inline)) inline void startValues(const Env& e, const Prepared& p, double ox, double oy,
                                                       Span* s) {
#if defined(__SSE2__)
  (void)e;
  const __m128d x = _mm_set1_pd(ox), y = _mm_set1_pd(oy);
  if (COL != COL_FLAT && FITS) {
    toFixed2Narrow(plane2(p, AT_R, x, y), &s->r, &s->g);
    toFixed2Narrow(plane2(p, AT_B, x, y), &s->b, &s->a);
  } else if (COL != COL_FLAT) {
    toFixed2(plane2(p, AT_R, x, y), &s->r, &s->g);
    toFixed2(plane2(p, AT_B, x, y), &s->b, &s->a);
  }
  // Fog is read by fogged Gouraud spans alone.
  if (COL == COL_FOGGED)
    toFixed2(plane2(p, AT_F, x, y), &s->f, &s->z);
  else if (FITS)  // depth at least 0: truncated is floored
    s->z = _mm_cvttsd_si64(_mm_set_sd((p.a0[AT_Z] + p.gx[AT_Z] * ox + p.gy[AT_Z] * oy) * 65536.0));
  else
    s->z = toFixed(p.a0[AT_Z] + p.gx[AT_Z] * ox + p.gy[AT_Z] * oy);
  if (TEX == TEX_STQ) {
    const __m128 st = _mm_cvtpd_ps(plane2(p, AT_S, x, y));
    const __m128 q = _mm_cvtpd_ps(plane2(p, AT_Q, x, y));
    s->s = _mm_cvtss_f32(st);
    s->t = _mm_cvtss_f32(_mm_shuffle_ps(st, st, 1));
    s->q = _mm_cvtss_f32(q);
  }
  if (TEX == TEX_UV) {
    const __m128 uv = _mm_cvtpd_ps(plane2(p, AT_U, x, y));
    s->u = _mm_cvtss_f32(uv);
    s->v = _mm_cvtss_f32(_mm_shuffle_ps(uv, uv, 1));
  }
#else
  const double *a0 = p.a0, *gx = p.gx, *gy = p.gy;
  if (e.iip) {
    s->r = toFixed(a0[AT_R] + gx[AT_R] * ox + gy[AT_R] * oy);
    s->g = toFixed(a0[AT_G] + gx[AT_G] * ox + gy[AT_G] * oy);
    s->b = toFixed(a0[AT_B] + gx[AT_B] * ox + gy[AT_B] * oy);
    s->a = toFixed(a0[AT_A] + gx[AT_A] * ox + gy[AT_A] * oy);
    s->f = toFixed(a0[AT_F] + gx[AT_F] * ox + gy[AT_F] * oy);
  }
  s->z = toFixed(a0[AT_Z] + gx[AT_Z] * ox + gy[AT_Z] * oy);
  if (e.tme && !e.fst) {
    s->s = float(a0[AT_S] + gx[AT_S] * ox + gy[AT_S] * oy);
    s->t = float(a0[AT_T] + gx[AT_T] * ox + gy[AT_T] * oy);
    s->q = float(a0[AT_Q] + gx[AT_Q] * ox + gy[AT_Q] * oy);
  }
  if (e.tme && e.fst) {
    s->u = float(a0[AT_U] + gx[AT_U] * ox + gy[AT_U] * oy);
    s->v = float(a0[AT_V] + gx[AT_V] * ox + gy[AT_V] * oy);
  }
#endif
}

// Bounds from below (A > 0): -B' = -B - dB = (q + dq) A - (r - dr).
struct LeftEdge {
  int64_t q, r, A, dq, dr;
  __attribute__((always_inline)) void step() {
    q += dq;
    r -= dr;
    const bool carry = r < 0;
    r += carry ? A : 0;
    q += carry;
  }
};
// Bounds from above (A < 0, kept as -A here): B' = B + dB = (q + dq) (-A) + (r + dr).
struct RightEdge {
  int64_t q, r, negA, dq, dr;
  __attribute__((always_inline)) void step() {
    q += dq;
    r += dr;
    const bool carry = r >= negA;
    r -= carry ? negA : 0;
    q += carry;
  }
};

// The rows of a triangle bounded by NL edges from the left and NR from the
// right. Each bound is stepped from row to row as a quotient and remainder:
// exact integer arithmetic, the same as dividing on every row.
template <int NL, int NR, int COL, int TEX, bool FITS>
__attribute__((always_inline)) inline void walkRows(const Env& e, const Prepared& p, int y0, int y1,
                                                    LeftEdge l0, LeftEdge l1, RightEdge r0, RightEdge r1) {
  Span s = p.s;
  RowWalk walk(e, y0);
  const int64_t scx0 = e.scx0, scx1 = e.scx1;
  const int skipParity = skippedParity(e);
  const SpanFn fn = p.fn;
  const Quad* const quad = &p.quad;
  const uint32_t flatColour = p.flatColour;
  const int flatFog = p.flatFog;
  double oy = double(int64_t(y0) * 16 - p.Y0);
  // The walk moves to each next row (one past the last at the end).
  for (int y = y0; y <= y1; oy += 16.0, walk.next(++y)) {
    int64_t lo = l0.q > scx0 ? l0.q : scx0;
    if (NL == 2) lo = l1.q > lo ? l1.q : lo;
    int64_t hi = r0.q < scx1 ? r0.q : scx1;
    if (NR == 2) hi = r1.q < hi ? r1.q : hi;
    l0.step();
    if (NL == 2) l1.step();
    r0.step();
    if (NR == 2) r1.step();
    if (lo > hi || (y & 1) == skipParity) continue;
    startValues<COL, TEX, FITS>(e, p, double(lo * 16 - p.X0), oy, &s);
    fn(e, quad, walk.rows, int(lo), int(hi - lo) + 1, s, flatColour, flatFog);
  }
}

// Two edges from the left and one from the right, one and two, or one and
// one (and a level edge).
template <int COL, int TEX, bool FITS>
void walkEdges(const Env& e, const Prepared& p, int y0, int y1, const LeftEdge* left, const RightEdge* right,
               int nl, int nr) {
  if (nl == 2)
    walkRows<2, 1, COL, TEX, FITS>(e, p, y0, y1, left[0], left[1], right[0], right[0]);
  else if (nr == 2)
    walkRows<1, 2, COL, TEX, FITS>(e, p, y0, y1, left[0], left[0], right[0], right[1]);
  else
    walkRows<1, 1, COL, TEX, FITS>(e, p, y0, y1, left[0], left[0], right[0], right[0]);
}

template <int COL, int TEX>
void walkEdges(const Env& e, const Prepared& p, int y0, int y1, const LeftEdge* left, const RightEdge* right,
               int nl, int nr) {
#if defined(__SSE2__)
  if (p.s.fits) {
    walkEdges<COL, TEX, true>(e, p, y0, y1, left, right, nl, nr);
    return;
  }
#endif
  walkEdges<COL, TEX, false>(e, p, y0, y1, left, right, nl, nr);
}

void drawTriangleRows(const Env& e, const Prepared& p, int rowFirst, int rowLast) {
  int py0 = p.py0 > e.scy0 ? p.py0 : e.scy0, py1 = p.py1 < e.scy1 ? p.py1 : e.scy1;
  py0 = rowFirst > py0 ? rowFirst : py0;
  py1 = rowLast < py1 ? rowLast : py1;
  if (py0 > py1) return;
  // The edges sorted once into bounds from the left and from the right; a
  // level edge (A = 0) bounds the rows instead: B + dB (y - py0) >= 0.
  for (int i = 0; i < 3; ++i) {
    const Edge& in = p.ed[i];
    if (in.A != 0) continue;
    if (in.dB > 0) {
      const int64_t first = p.py0 + ceilDiv(-in.B, in.dB);
      if (first > py0) py0 = first > py1 ? py1 + 1 : int(first);
    } else if (in.dB < 0) {
      const int64_t last = p.py0 + floorDiv(in.B, -in.dB);
      if (last < py1) py1 = last < py0 ? py0 - 1 : int(last);
    } else if (in.B < 0) {
      return;
    }
  }
  if (py0 > py1) return;
  LeftEdge left[2] = {};
  RightEdge right[2] = {};
  int nl = 0, nr = 0;
  for (int i = 0; i < 3; ++i) {
    const Edge& in = p.ed[i];
    if (in.A == 0) continue;
    Edge g;
    edgeAt(in, py0 - p.py0, &g);
    if (g.A > 0)
      left[nl++] = LeftEdge{g.q, g.r, g.A, g.dq, g.dr};
    else
      right[nr++] = RightEdge{g.q, g.r, -g.A, g.dq, g.dr};
  }
  if (nl == 0 || nr == 0) return;
  const int col = e.iip ? (e.fge ? COL_FOGGED : COL_GOURAUD) : COL_FLAT;
  const int tex = e.tme ? (e.fst ? TEX_UV : TEX_STQ) : TEX_NONE;
  switch (col * 3 + tex) {
    case 0: walkEdges<COL_FLAT, TEX_NONE>(e, p, py0, py1, left, right, nl, nr); break;
    case 1: walkEdges<COL_FLAT, TEX_STQ>(e, p, py0, py1, left, right, nl, nr); break;
    case 2: walkEdges<COL_FLAT, TEX_UV>(e, p, py0, py1, left, right, nl, nr); break;
    case 3: walkEdges<COL_GOURAUD, TEX_NONE>(e, p, py0, py1, left, right, nl, nr); break;
    case 4: walkEdges<COL_GOURAUD, TEX_STQ>(e, p, py0, py1, left, right, nl, nr); break;
    case 5: walkEdges<COL_GOURAUD, TEX_UV>(e, p, py0, py1, left, right, nl, nr); break;
    case 6: walkEdges<COL_FOGGED, TEX_NONE>(e, p, py0, py1, left, right, nl, nr); break;
    case 7: walkEdges<COL_FOGGED, TEX_STQ>(e, p, py0, py1, left, right, nl, nr); break;
    default: walkEdges<COL_FOGGED, TEX_UV>(e, p, py0, py1, left, right, nl, nr); break;
  }
}

// Whether every span of the triangle has its depth inside [0, ZMAX] and (for
// what the spans read of them) its colours and fog inside [-2^31, 2^31) in
// 16.16 with steps below 2^40, so that no span needs to check. A drawn
// pixel's sample point lies in the closed triangle, where the exact plane
// value lies between the vertices' values; the stepped value differs from it
// by the floors of the start value and the step (down by at most 1 + i units
// after i steps) and by the roundings of the plane equations, bounded here
// far above what double precision can lose.
// How far a triangle's drawn sample points lie from its first vertex (1/16
// pixel), and the most steps along one of its spans.
struct Reach {
  double ox, oy, steps;
};

Reach reachOf(const int64_t* X, const int64_t* Y) {
  Reach r{0.0, 0.0, 0.0};
  for (int i = 1; i < 3; ++i) {
    const double dx = std::fabs(double(X[i] - X[0])), dy = std::fabs(double(Y[i] - Y[0]));
    r.ox = dx > r.ox ? dx : r.ox;
    r.oy = dy > r.oy ? dy : r.oy;
  }
  double steps = std::fabs(double(X[1] - X[2]));
  steps = r.ox > steps ? r.ox : steps;
  steps = steps / 16.0 + 2.0;
  r.steps = steps > 2048.0 ? 2048.0 : steps;
  return r;
}

bool triangleFits(const Env& e, const int64_t* X, const int64_t* Y, const Attr* at, const double* a0,
                  const double* gx, const double* gy, const Span& s) {
  // Offsets of sample points from the first vertex, and steps along a span.
  const Reach r = reachOf(X, Y);
  const double ox = r.ox, oy = r.oy, steps = r.steps;
  // Inside [lo, hi] in 16.16 at every drawn pixel (false for NaN too).
  auto inside = [&](int k, double v0, double v1, double v2, double lo, double hi) {
    double vmin = v0 < v1 ? v0 : v1, vmax = v0 < v1 ? v1 : v0;
    vmin = v2 < vmin ? v2 : vmin;
    vmax = v2 > vmax ? v2 : vmax;
    const double err =
        65536.0 * (std::fabs(a0[k]) + std::fabs(gx[k]) * (ox + 16.0 * steps) + std::fabs(gy[k]) * oy) * 0x1p-40 +
        2.0;
    return 65536.0 * vmin - (1.0 + steps) - err >= lo && 65536.0 * vmax + err <= hi;
  };
  auto stepFits = [](int64_t d) { return d >= -(int64_t(1) << 40) && d < (int64_t(1) << 40); };
  // One depth at every vertex: the plane has no gradient, so every pixel's is exact.
  const bool levelZ = at[0].z == at[1].z && at[1].z == at[2].z && gx[AT_Z] == 0.0 && gy[AT_Z] == 0.0 &&
                      s.dz == 0 && at[0].z <= double(e.zmax);
  if (!levelZ &&
      (!inside(AT_Z, at[0].z, at[1].z, at[2].z, 0.0, double(e.zmax) * 65536.0 + 65535.0) || !stepFits(s.dz)))
    return false;
  if (!e.iip) return true;
  // Colours and fog lie in [0, 255] at the vertices: with the plane terms
  // below 2^40 the error above stays far below the 2^31 - 2^24 of room.
  const int kEnd = e.fge ? AT_F : AT_A;
  double mx = 0.0, my = 0.0;
  for (int k = AT_R; k <= kEnd; ++k) {
    mx = std::fabs(gx[k]) > mx ? std::fabs(gx[k]) : mx;
    my = std::fabs(gy[k]) > my ? std::fabs(gy[k]) : my;
  }
  return mx * (ox + 16.0 * steps) + my * oy <= 0x1p40 && stepFits(s.dr) && stepFits(s.dg) && stepFits(s.db) &&
         stepFits(s.da) && (!e.fge || stepFits(s.df));
}

// How far attribute k as the spans compute it (the row's start value, in
// single precision for texture coordinates, plus i steps) can lie from the
// exact plane value at a drawn pixel, which lies between the vertices' values
// (*lo, *hi): the roundings of the plane equations, the conversions and the
// steps, generously.
double planeError(int k, const Reach& r, const Attr* at, const double* a0, const double* gx, const double* gy,
                  double* lo, double* hi) {
  const float Attr::*const field[AT_COUNT] = {&Attr::r, &Attr::g, &Attr::b, &Attr::a, &Attr::f, nullptr,
                                              &Attr::s, &Attr::t, &Attr::q, &Attr::u, &Attr::v};
  double vmin = at[0].*field[k], vmax = vmin;
  for (int i = 1; i < 3; ++i) {
    const double v = at[i].*field[k];
    vmin = v < vmin ? v : vmin;
    vmax = v > vmax ? v : vmax;
  }
  *lo = vmin;
  *hi = vmax;
  const double g = std::fabs(gx[k]);
  const double big = std::fabs(vmin) > std::fabs(vmax) ? std::fabs(vmin) : std::fabs(vmax);
  const double plane = std::fabs(a0[k]) + g * (r.ox + 16.0 * r.steps) + std::fabs(gy[k]) * r.oy;
  return 0x1p-20 * (big + 16.0 * g * r.steps) + 0x1p-38 * plane;
}

// What the spans of a textured triangle may skip, known for all of them:
// *qSafe, Q finite and of one sign at every drawn pixel; *inRange, the
// texel coordinates there (UV, or ST over Q) far inside the saturation of
// the float-to-int steps (1e9).
void coordinatesOf(const Env& e, const int64_t* X, const int64_t* Y, const Attr* at, const double* a0,
                   const double* gx, const double* gy, bool* qSafe, bool* inRange) {
  *qSafe = *inRange = false;
  const Reach r = reachOf(X, Y);
  const double kLimit = 5.0e8;
  double lo, hi;
  // NaN fails every comparison below.
  auto within = [&](int k, double scale) {
    const double err = planeError(k, r, at, a0, gx, gy, &lo, &hi);
    const double big = (std::fabs(lo) > std::fabs(hi) ? std::fabs(lo) : std::fabs(hi)) + err;
    return big * scale < kLimit;
  };
  if (e.fst) {
    *inRange = within(AT_U, 1.0) && within(AT_V, 1.0);
    return;
  }
  const double err = planeError(AT_Q, r, at, a0, gx, gy, &lo, &hi);
  if (!(std::fabs(lo) + err < 1.0e37 && std::fabs(hi) + err < 1.0e37)) return;
  const double qmin = lo > err ? lo - err : (hi < -err ? -hi - err : 0.0);  // smallest |Q|
  if (!(qmin > 0.0)) return;
  *qSafe = true;
  // |S| / |Q| in 1/16 texel, with the division's and products' roundings.
  const double w = double(e.tex.w * 16) / qmin * (1.0 + 0x1p-18), h = double(e.tex.h * 16) / qmin * (1.0 + 0x1p-18);
  *inRange = within(AT_S, w) && within(AT_T, h);
}

}  // namespace

bool coversNoPixel(const Env& e, int type, const Vertex* v, int* rowFirst, int* rowLast) {
  if (type == 6) {
    int X0 = v[0].x - e.ofx, X1 = v[1].x - e.ofx, Y0 = v[0].y - e.ofy, Y1 = v[1].y - e.ofy;
    if (X0 > X1) std::swap(X0, X1);
    if (Y0 > Y1) std::swap(Y0, Y1);
    int px0 = int(ceilDiv(X0, 16)), px1 = int(ceilDiv(X1, 16)) - 1;
    int py0 = int(ceilDiv(Y0, 16)), py1 = int(ceilDiv(Y1, 16)) - 1;
    if (px0 < e.scx0) px0 = e.scx0;
    if (px1 > e.scx1) px1 = e.scx1;
    if (py0 < e.scy0) py0 = e.scy0;
    if (py1 > e.scy1) py1 = e.scy1;
    if (rowFirst) {
      *rowFirst = py0;
      *rowLast = py1;
    }
    return px0 > px1 || py0 > py1;
  }
  if (type != 3) return false;
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = v[i].x - e.ofx;
    Y[i] = v[i].y - e.ofy;
  }
  if ((X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]) == 0) return true;
  const int64_t minY = std::min(Y[0], std::min(Y[1], Y[2])), maxY = std::max(Y[0], std::max(Y[1], Y[2]));
  int py0 = int(ceilDiv(minY, 16)), py1 = int(floorDiv(maxY, 16));
  if (py0 < e.scy0) py0 = e.scy0;
  if (py1 > e.scy1) py1 = e.scy1;
  if (rowFirst) {
    *rowFirst = py0;
    *rowLast = py1;
  }
  return py0 > py1;
}

bool prepareSprite(const Env& e, const Vertex& v0, const Vertex& v1, Prepared* p, bool tally) {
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
  if (px0 > px1 || py0 > py1) return false;
  // Sprites take colour, depth and fog from their second vertex; only the
  // texture coordinates change across them.
  const float dw = float(X1 - X0), dh = float(Y1 - Y0);
  const float dsdx = (a1.s - a0.s) / dw, dudx = (a1.u - a0.u) / dw;
  p->dtdy = (a1.t - a0.t) / dh;
  p->dvdy = (a1.v - a0.v) / dh;
  p->t0 = a0.t;
  p->v0 = a0.v;
  p->spriteY0 = Y0;
  p->px0 = px0;
  p->px1 = px1;
  p->py0 = py0;
  p->py1 = py1;
  p->flatColour = v1.rgba;
  p->flatFog = int(v1.f);
  Span& s = p->s;
  s = Span{};
  s.z = int64_t(v1.z) << 16;
  s.q = a1.q;
  s.ds = dsdx * 16.0f;
  s.du = dudx * 16.0f;
  const float ox = float(px0 * 16 - X0);
  s.s = a0.s + dsdx * ox;
  s.u = a0.u + dudx * ox;
  // Depth is constant and colours flat.
  s.fits = e.fourWide && v1.z <= e.zmax;
  // The same Q across the sprite; the coordinates run between the two vertices'.
  s.qSafe = finiteQ(s.q);
  {
    const double uMax = std::fmax(std::fabs(a0.u), std::fabs(a1.u)), vMax = std::fmax(std::fabs(a0.v), std::fabs(a1.v));
    const double sMax = std::fmax(std::fabs(a0.s), std::fabs(a1.s)), tMax = std::fmax(std::fabs(a0.t), std::fabs(a1.t));
    const double slack = 1.0 + 0x1p-16, q = std::fabs(double(s.q));
    s.coordsInRange = e.fst ? (uMax * slack + 1.0 < 5.0e8 && vMax * slack + 1.0 < 5.0e8)
                            : (s.qSafe && (sMax * slack + 1e-30) * double(e.tex.w * 16) / q * slack < 5.0e8 &&
                               (tMax * slack + 1e-30) * double(e.tex.h * 16) / q * slack < 5.0e8);
  }
  // Sprites take the second vertex's Q at every pixel.
  const float q = finiteQ(s.q) ? s.q : 1.0f;
  const int qFilter = e.fst ? -1 : (std::fabs(q) < e.tex.qMinify ? e.tex.minLinear : e.tex.magLinear);
  p->fn = spanFunction(e, false, s.fits, tally, qFilter);
  if (e.fourWide) makeQuad(e, s, &p->quad);
  if (tally && g_countPaths) countPrepared(e, p);
  return true;
}

bool prepareTriangle(const Env& e, const Vertex* pv, Prepared* p, bool tally) {
  const Vertex* v[3] = {&pv[0], &pv[1], &pv[2]};
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = v[i]->x - e.ofx;
    Y[i] = v[i]->y - e.ofy;
  }
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return false;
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
  if (py0 > py1) return false;
  p->py0 = py0;
  p->py1 = py1;

  Attr at[3];
  for (int i = 0; i < 3; ++i) {
    attrOf(*v[i], &at[i]);
    if (e.tme) sanitise(&at[i]);
  }
  // Plane equations: a(P) = a0 + dadx (Px - X0) + dady (Py - Y0), P in 1/16 pixel.
  const double ex1 = double(X[1] - X[0]), ey1 = double(Y[1] - Y[0]);
  const double ex2 = double(X[2] - X[0]), ey2 = double(Y[2] - Y[0]);
  const double inv = 1.0 / double(area);
  const double a1[AT_COUNT] = {at[1].r, at[1].g, at[1].b, at[1].a, at[1].f, at[1].z,
                               at[1].s, at[1].t, at[1].q, at[1].u, at[1].v};
  const double a2[AT_COUNT] = {at[2].r, at[2].g, at[2].b, at[2].a, at[2].f, at[2].z,
                               at[2].s, at[2].t, at[2].q, at[2].u, at[2].v};
  double* const a0 = p->a0;
  const double first[AT_COUNT] = {at[0].r, at[0].g, at[0].b, at[0].a, at[0].f, at[0].z,
                                  at[0].s, at[0].t, at[0].q, at[0].u, at[0].v};
  double *gx = p->gx, *gy = p->gy;
  // Only what the spans read: colours and fog when Gouraud shaded, texture
  // coordinates when textured (the others stay zero).
  const int kFirst = e.iip ? AT_R : AT_Z, kLast = e.tme ? AT_COUNT : AT_S;
  for (int k = 0; k < kFirst; ++k) a0[k] = gx[k] = gy[k] = 0.0;
  for (int k = kLast; k < AT_COUNT; ++k) a0[k] = gx[k] = gy[k] = 0.0;
  for (int k = kFirst; k < kLast; ++k) {
    a0[k] = first[k];
    gx[k] = ((a1[k] - a0[k]) * ey2 - (a2[k] - a0[k]) * ey1) * inv;
    gy[k] = ((a2[k] - a0[k]) * ex1 - (a1[k] - a0[k]) * ex2) * inv;
  }
  p->X0 = X[0];
  p->Y0 = Y[0];
  Span& s = p->s;
  s = Span{};
  s.dr = toFixed(gx[AT_R] * 16);
  s.dg = toFixed(gx[AT_G] * 16);
  s.db = toFixed(gx[AT_B] * 16);
  s.da = toFixed(gx[AT_A] * 16);
  s.df = toFixed(gx[AT_F] * 16);
  s.dz = toFixed(gx[AT_Z] * 16);
  s.ds = float(gx[AT_S] * 16);
  s.dt = float(gx[AT_T] * 16);
  s.dq = float(gx[AT_Q] * 16);
  s.du = float(gx[AT_U] * 16);
  s.dv = float(gx[AT_V] * 16);

  s.fits = e.fourWide && triangleFits(e, X, Y, at, a0, gx, gy, s);
  if (e.tme) coordinatesOf(e, X, Y, at, a0, gx, gy, &s.qSafe, &s.coordsInRange);

  // Flat shading takes the colour and fog of the last vertex.
  p->flatColour = pv[2].rgba;
  p->flatFog = int(pv[2].f);
  // Q the same at every vertex: no gradient, so every pixel's Q is a0's.
  int qFilter = -1;
  if (e.tme && !e.fst && gx[AT_Q] == 0.0 && gy[AT_Q] == 0.0) {
    const float q0 = float(a0[AT_Q]), q = finiteQ(q0) ? q0 : 1.0f;
    qFilter = std::fabs(q) < e.tex.qMinify ? e.tex.minLinear : e.tex.magLinear;
  }
  p->fn = spanFunction(e, e.iip, s.fits, tally, qFilter);
  if (e.fourWide) makeQuad(e, s, &p->quad);
  if (tally && g_countPaths) countPrepared(e, p);

  // Edges i -> j; a pixel on an edge belongs to the triangle only on top and
  // left edges. E(px) = dx (py - yi) - dy (16 px - xi) + bias >= 0, solved for
  // px on each row.
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    const int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    Edge& g = p->ed[i];
    g = Edge{};
    g.A = -dy * 16;
    g.B = dx * (int64_t(py0) * 16 - Y[i]) + dy * X[i] + (topLeft ? 0 : -1);
    g.dB = dx * 16;
    if (g.A > 0) {
      g.dq = floorDiv(-g.dB, g.A);
      g.dr = -g.dB - g.dq * g.A;
    } else if (g.A < 0) {
      g.dq = floorDiv(g.dB, -g.A);
      g.dr = g.dB - g.dq * -g.A;
    }
  }
  return true;
}

void drawPrepared(const Env& e, int type, const Prepared& p, int y0, int y1) {
  if (type == 3)
    drawTriangleRows(e, p, y0, y1);
  else
    drawSpriteRows(e, p, y0, y1);
}

void drawNow(const Env& e, int type, const Vertex* v) {
  Prepared p;
  switch (type) {
    case 0:
    case 1:
      if (g_countPaths) {
        // Covered pixels: the point, or the line's steps.
        uint64_t n = 1;
        if (type == 1) {
          const int dx = std::abs((v[1].x - v[0].x) >> 4), dy = std::abs((v[1].y - v[0].y) >> 4);
          n = uint64_t(dx > dy ? dx : dy);
        }
        g_pathPrims[PATH_GENERAL_POINT_LINE].fetch_add(1, std::memory_order_relaxed);
        g_pathPixels[PATH_GENERAL_POINT_LINE].fetch_add(n, std::memory_order_relaxed);
      }
      if (type == 0)
        drawPoint(e, v[0]);
      else
        drawLine(e, v[0], v[1]);
      break;
    case 3:
      if (prepareTriangle(e, v, &p)) drawTriangleRows(e, p, 0, 2047);
      break;
    case 6:
      if (prepareSprite(e, v[0], v[1], &p)) drawSpriteRows(e, p, 0, 2047);
      break;
    default: break;
  }
}

}  // namespace raster

void setStateReuse(bool on) {
  flushDraws();
  raster::s_reuse = on;
  raster::s_envInUse = nullptr;
}

}  // namespace gsi
