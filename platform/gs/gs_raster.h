#pragma once
// Inside the host GS rasteriser: the drawing state of a primitive, buffer row
// addressing, span values and span functions, and the primitives made ready
// for drawing (internal to platform/gs).
#include <atomic>
#include <cstdint>

#include "platform/gs/gs_local.h"
#include "platform/gs/gs_state.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gsi {
namespace raster {

enum TexKind { TK_32, TK_24, TK_16, TK_IDX_32, TK_IDX_16 };

enum RawKind { RAW_32, RAW_16, RAW_8, RAW_4 };

extern bool g_fastPaths;  // the fast spans may be chosen
extern bool g_fourWide;   // ... and four pixels at a time
// Primitives by the span functions chosen (drawStats). Counted by the
// thread feeding the GS alone, on a line apart from what band threads read.
struct alignas(64) PrimCounts {
  std::atomic<uint64_t> fast{0}, decoded{0}, fourWide{0}, frame16{0};
};
extern PrimCounts g_primCounts;
extern bool g_countPaths;
extern std::atomic<uint64_t> g_pathPrims[PATH_COUNT], g_pathPixels[PATH_COUNT];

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
  // Not decoded, but read from local memory as each pixel is drawn by the
  // one-pixel fast loop (a copy reading pixels it has just drawn).
  bool live;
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

// The state of the primitive about to be drawn, from the registers.
void setupEnv(Env& e, int type);
// The drawing state for the registers as they are, valid until the next call
// (setupEnv copies it).
const Env& currentEnv(int type);

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
inline int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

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

// Whether the layout's page rows fall into groups stored as 64-bit word pairs
// four words apart (eight 32-bit units at +0 1 4 5 8 9 12 13, or sixteen
// 16-bit ones with x and x + 8 in one word's halves), checked on its tables.
bool groupedLayout(const GsLayoutInfo* l);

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

// The parts of a row that no row changes (moveRows makes the others).
inline void rowConstants(Row* r, const GsLayoutInfo& l) {
  r->shiftW = l.pageShiftW;
  r->unitShift = l.unitShift;
  r->wmask = (1 << l.pageShiftW) - 1;
  r->mask = l.unitMask;
}

inline void planRows(const Env& e, RowsPlan* p, Rows* r) {
  planRow(&p->f, *e.fLayout, e.fbp, e.fbw);
  planRow(&p->z, *e.zLayout, e.zbp, e.fbw);
  rowConstants(&r->f, *e.fLayout);
  rowConstants(&r->z, *e.zLayout);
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

// Values stepped along a span: colours, fog and depth in 16.16 fixed point,
// texture coordinates as floats.
struct Span {
  int64_t r, g, b, a, f, z;
  int64_t dr, dg, db, da, df, dz;
  float s, t, q, u, v;
  float ds, dt, dq, du, dv;
  // Known for every span of the primitive when it is prepared: depth inside
  // [0, ZMAX] without clamping, colours and fog inside [-2^31, 2^31) with
  // steps below 2^40 (what four pixels at a time need). False: each span checks.
  bool fits;
  // Q finite and not zero at every drawn pixel as the spans compute it (else
  // each span checks).
  bool qSafe;
  // The texel coordinates at every drawn pixel far inside the float-to-int
  // saturation (with qSafe for ST).
  bool coordsInRange;
};

#if defined(__SSE2__)
// Constants of the four-pixel spans, made once per primitive.
struct alignas(16) Quad {
  __m128i aref, fba, fixK, fogcol, zValue, zBias, fKeep, decW;
  __m128i uLo, uHi, uAnd, uOr, vLo, vHi, vAnd, vOr;
  // Gouraud colours travel as R G B A of one pixel per register (16.16, low
  // 32 bits): the step across one pixel and four, and the start of a group
  // that begins m pixels before the span (-m steps), m = 0 to 3.
  __m128i dC, dC2, dC3, dC4, cBack[4];
  __m128i df, df4, fBack[4];        // fog: pixels 0-3 of a group (0, 1, 2, 3 steps) and per four
  __m128i dz01[4], dz2, dz4;        // depth, 64-bit lanes: pixels 0, 1 of a group that begins
                                    // m pixels before the span; two pixels on; four
  __m128 texW, texH, dS, dT, dQ, dU, dV;
  // Constants read from here: kept in registers across the loop they would
  // be saved and reloaded around it for every span.
  __m128 floorLo, floorHi, one, four;
  __m128i eight, oneI, fifteen, top;
  // 16-bit frames: DIMX by row of four (R G B of pixels 0, 1 and 2, 3 in
  // 16-bit channels, alpha 0), and FBMSK as 16-bit bits.
  __m128i dith[4][2], fKeep16;
  int tfx, ztst;
  int zWriteLanes;    // 15 when depth is written, else 0
  bool z16;           // 16-bit depth
  bool modulateAll;   // MODULATE with TCC
  bool tcc, zWrite, readFrame, keepBits, vFixed, vFixedST;  // vFixedST: T and Q do not change along a row  // vFixed: V does not change along a row  // keepBits: FBMSK or the format keeps bits of the frame
  bool depthUsed;  // depth is read or written
};
#else
struct Quad {};
#endif
// Fills k for a primitive drawn four pixels at a time (e.fourWide) with the steps of s.
void makeQuad(const Env& e, const Span& s, Quad* k);

// Draws n pixels of a row from pixel x0: s holds the values at x0 and their
// steps; flat colour and fog serve primitives without Gouraud shading.
typedef void (*SpanFn)(const Env&, const Quad*, const Rows&, int x0, int n, const Span& s,
                       uint32_t flatColour, int flatFog);
// The span function of a primitive, chosen once for it; fits: its Span's
// fits (its spans then go four pixels at a time without checks).
// tally: counted in drawStats (band threads leave it to the queuing thread,
// which counts each primitive once with tallySpanChoice).
// qFilter: the filter every pixel of an ST primitive takes when its Q is
// the same at every pixel (0 nearest, 1 bilinear), -1 when it may vary.
SpanFn spanFunction(const Env& e, bool iip, bool fits = false, bool tally = true, int qFilter = -1);
void tallySpanChoice(const Env& e);
// The DrawPath a primitive takes with its span function chosen for fits.
int drawPathOf(const Env& e, bool fits);

// Interpolated values at one pixel.
struct Attr {
  float r, g, b, a, f;
  double z;
  float s, t, q, u, v;
};

// A triangle edge on the rows: E(px) = A px + B, stepped per row.
struct Edge {
  int64_t A;
  int64_t q, r;    // A > 0: -B = q A - r; A < 0: B = q (-A) + r; 0 <= r < |A|
  int64_t dq, dr;  // the change of -B (A > 0) or B (A < 0) per row: dq |A| + dr
  int64_t B, dB;   // B at the first row, and per row
};

enum { AT_R, AT_G, AT_B, AT_A, AT_F, AT_Z, AT_S, AT_T, AT_Q, AT_U, AT_V, AT_COUNT };

// A triangle or sprite made ready once, whatever rows of it are drawn later
// (each band of rows draws its own part of it).
struct Prepared {
  Quad quad;  // first: a counting span finds its Prepared from it
  SpanFn fn;
  SpanFn countedFn;  // while counting paths, fn counts and calls this
  int path;
  Span s;  // the steps across a row; start values are made per row
  int py0, py1;
  uint32_t flatColour;
  int flatFog;
  // Triangles: a(P) = a0 + gx (Px - X0) + gy (Py - Y0), P in 1/16 pixel.
  int64_t X0, Y0;
  double a0[AT_COUNT], gx[AT_COUNT], gy[AT_COUNT];
  Edge ed[3];
  // Sprites: texture coordinates at the first column and row, and their steps.
  int px0, px1;
  int32_t spriteY0;
  float t0, v0, dtdy, dvdy;
};

// While paths are counted: the primitive counted, and its spans too.
void countPrepared(const Env& e, Prepared* p);

// A triangle (type 3) or sprite (6) whose set-up finds no pixel to draw:
// what prepareTriangle and prepareSprite reject before any set-up. Else the
// rows it can draw go to *rowFirst, *rowLast (when given).
bool coversNoPixel(const Env& e, int type, const Vertex* v, int* rowFirst = nullptr, int* rowLast = nullptr);
// False when the primitive covers no pixel. tally: counted (drawStats,
// path counts); band threads preparing their copy of a queued one do not.
bool prepareTriangle(const Env& e, const Vertex* v, Prepared* p, bool tally = true);
bool prepareSprite(const Env& e, const Vertex& v0, const Vertex& v1, Prepared* p, bool tally = true);
// Draws the rows y0..y1 of a prepared triangle (type 3) or sprite (6) inside e's scissor.
void drawPrepared(const Env& e, int type, const Prepared& p, int y0, int y1);
// Draws a primitive of type 0 (point), 1 (line), 3 (triangle) or 6 (sprite).
void drawNow(const Env& e, int type, const Vertex* v);

// Page maps: a bit for each of the 512 pages of local memory.
void markPages(uint64_t* map, uint32_t first, uint32_t count);
// Pages of a buffer that rows y0..y1 touch (whole rows of pages).
void markRows(uint64_t* map, const GsLayoutInfo& l, uint32_t bp, uint32_t bw, int y0, int y1);
// Pages a buffer's rows y0..y1 can reach with x up to xMax.
// spare: one page more (for a buffer that need not start on a page).
void markReach(uint64_t* map, const GsLayoutInfo& l, uint32_t bp, uint32_t bw, int y0, int y1, int xMax,
               bool spare = true);
// Pages of a buffer's pixels x0..x1 on rows y0..y1, page row by page row.
void markRect(uint64_t* map, const GsLayoutInfo& l, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1,
              bool spare);
// Whether two page maps share a page. Asked about ten times a queued
// primitive: inline and without a branch a word.
inline bool overlaps(const uint64_t* a, const uint64_t* b) {
#if defined(__SSE2__)
  const __m128i* const x = reinterpret_cast<const __m128i*>(a);
  const __m128i* const y = reinterpret_cast<const __m128i*>(b);
  const __m128i m = _mm_or_si128(
      _mm_or_si128(_mm_and_si128(_mm_loadu_si128(x), _mm_loadu_si128(y)),
                   _mm_and_si128(_mm_loadu_si128(x + 1), _mm_loadu_si128(y + 1))),
      _mm_or_si128(_mm_and_si128(_mm_loadu_si128(x + 2), _mm_loadu_si128(y + 2)),
                   _mm_and_si128(_mm_loadu_si128(x + 3), _mm_loadu_si128(y + 3))));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(m, _mm_setzero_si128())) != 0xFFFF;
#else
  uint64_t any = 0;
  for (int i = 0; i < 8; ++i) any |= a[i] & b[i];
  return any != 0;
#endif
}

// Decoded textures.
// Points the primitive's texture at its decoded copy when the cache has it,
// decoding it once enough pixels have used it to pay for the decoding.
// windowTexels: the texels of the window a sprite drawn at once would decode
// instead (sampledWindowTexels), 0 for none; a small one goes first while
// the texture has been drawn from less than its size.
// type, v: the primitive (triangle or sprite), null for any: only the tiles
// of the copy under the texels it can sample (texelBox) are decoded for it.
struct TexelBox {
  int i0, i1, j0, j1;  // texel indices before wrapping
};
void attachDecoded(Env* e, uint64_t pixels, uint64_t windowTexels = 0, int type = 0, const Vertex* v = nullptr);
// The texels a triangle (type 3) or sprite (6) of e can sample at its drawn
// pixels, before wrapping; false when any may be.
bool texelBox(const Env& e, int type, const Vertex* v, TexelBox* box);
// A UV sprite sampling pages it draws into (it reads memory as it goes):
// when none of the texels it can reach lie in bits it writes (frame bytes
// under FBMSK on framePages, anything on depthPages, null when depth is not
// written), they are decoded for it alone and the texture pointed there.
// False (nothing changed) otherwise.
bool attachSampledWindow(Env* e, const Vertex* v, const uint64_t* framePages, const uint64_t* depthPages);
// A triangle or sprite sampling the buffer it draws into where every texel
// a pixel reads is drawn after it (a copy shifted right or down): the
// texels it reaches are decoded for it alone before it draws (pixels: the
// most it can draw). False (nothing changed) otherwise.
bool attachLeadingWindow(Env* e, int type, const Vertex* v, uint64_t pixels);
// The pages the texels a triangle or sprite can sample lie in; false when
// they are not known more closely than the texture's.
bool texelPages(const Env& e, int type, const Vertex* v, uint64_t* pages);
// A textured triangle or sprite on a 32-bit frame left without a decoded
// copy reads its texels from memory as it draws, on the one-pixel fast loop
// (the general path's pixels: each texel is read when the general path reads
// it). False when the fast spans do not cover it.
bool attachLive(Env* e, int type);
uint64_t livePrimitives();  // primitives attachLive took

// Texels of the window attachSampledWindow would decode, 0 when it would not.
uint64_t sampledWindowTexels(const Env& e, const Vertex* v);
// Sprites drawn so since start-up.
uint64_t sampledWindows();
// Drops the copies of textures under the written pages.
// The rows a primitive drew of its frame buffer (its pixels inside the
// buffer's width), and the other pages it wrote (depth).
struct WrittenRows {
  const GsLayoutInfo* layout;
  uint32_t bp, bw;
  int y0, y1;
  const uint64_t* otherPages;
};
void cacheWritten(const uint64_t* pages, const WrittenRows* rows = nullptr);
// Textures decoded since start-up: pages announced since this last changed
// hold no decoded copy.
uint64_t cacheDecodes();
// The palette contents may have changed.
void cacheClutChanged();
// The queue was drawn: copies dropped while queued primitives read them go now.
void cacheQueueDrawn();
// Queued primitives exist (copies dropped meanwhile are kept until they are drawn).
bool drawsQueued();

}  // namespace raster
}  // namespace gsi
