// Decoded textures of the host GS: RGBA copies of the textures the fast
// spans read, kept until local memory under them is written.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gs/gs_pixel.h"
#include "platform/gs/gs_raster.h"

namespace gsi {
namespace raster {

namespace {

// Room for decoded texels, left uninitialised: every texel is decoded
// before any span reads it.
class TexelStore {
 public:
  uint32_t* data() { return m_data.get(); }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  size_t capacity() const { return m_capacity; }
  void resize(size_t n) {
    if (n > m_capacity) {
      m_data.reset(new uint32_t[n]);
      m_capacity = n;
    }
    m_size = n;
  }
  void clear() { m_size = 0; }

 private:
  std::unique_ptr<uint32_t[]> m_data;
  size_t m_size = 0, m_capacity = 0;
};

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
  uint64_t pixels;  // drawn since tiles it needed were last decoded
  // Texels are decoded in tiles of 32 x 32 as primitives reach them: bit c
  // of tiles[r] is the tile of columns 32c.. and rows 32r... A copy wider or
  // taller than 32 tiles is decoded whole (its first draw sets every tile).
  uint32_t tiles[32];
  bool complete;  // every tile decoded
  TexelStore texels;  // every texel's place, once any is decoded
};

const int kTileShift = 5;

const size_t kCacheTexels = size_t(8) << 20;  // 32 MB of decoded texels
const size_t kCacheEntries = 256;

std::vector<std::unique_ptr<DecodedTex>> s_cache;
std::vector<std::unique_ptr<DecodedTex>> s_retired;  // read by queued primitives
uint64_t s_cachePages[8] = {};
size_t s_cacheTexels = 0;
uint64_t s_useClock = 0;
uint64_t s_clutGeneration = 1;
size_t s_lastFound = 0;
// Changes whenever an entry comes or goes.
uint64_t s_cacheEpoch = 1;

// The decoded entry the last primitive was pointed at, with what it was
// found under: while the registers, the palette and the entries are
// unchanged, the search would find it again.
struct LastFound {
  uint64_t regGeneration = 0, clutGeneration = 0, cacheEpoch = 0;
  DecodedTex* d = nullptr;
  int uLo, uHi, uAnd, uOr, vLo, vHi, vAnd, vOr;
};
LastFound s_last;

void cacheRecountPages() {
  std::memset(s_cachePages, 0, sizeof s_cachePages);
  for (const auto& d : s_cache)
    for (int i = 0; i < 8; ++i) s_cachePages[i] |= d->pages[i];
}

// Texel stores of dropped copies, kept for the next: render surfaces
// sampled between draws into them come and go every few primitives, and
// fresh megabytes cost their page faults and clearing each time.
std::vector<TexelStore> s_spare;
const size_t kSpareStores = 4;

void keepStore(TexelStore* texels) {
  if (texels->capacity() == 0) return;
  if (s_spare.size() >= kSpareStores) s_spare.erase(s_spare.begin());
  s_spare.push_back(std::move(*texels));
  texels->clear();
}

// A store of n texels (the smallest spare that holds them).
void takeStore(TexelStore* texels, size_t n) {
  size_t best = s_spare.size();
  for (size_t i = 0; i < s_spare.size(); ++i)
    if (s_spare[i].capacity() >= n && (best == s_spare.size() || s_spare[i].capacity() < s_spare[best].capacity()))
      best = i;
  if (best < s_spare.size()) {
    *texels = std::move(s_spare[best]);
    s_spare.erase(s_spare.begin() + long(best));
  }
  texels->resize(n);
}

void cacheRetire(size_t index) {
  ++s_cacheEpoch;
  s_cacheTexels -= s_cache[index]->texels.size();
  if (drawsQueued())
    s_retired.push_back(std::move(s_cache[index]));
  else
    keepStore(&s_cache[index]->texels);
  s_cache[index] = std::move(s_cache.back());
  s_cache.pop_back();
}

}  // namespace

namespace {
bool tiled(const DecodedTex* d);

// With nothing queued, a copy decoded in tiles loses only its tile rows over
// the pages written (a strip written back leaves the rest of its source);
// false when it is none left. Where the rows written are those of the
// copy's own buffer (rows), only its tile rows meeting them go, but for
// tiles past the buffer's width, which lie in other rows' memory.
bool dropTileRows(DecodedTex* d, const uint64_t* pages, const WrittenRows* rows) {
  if (!tiled(d) || drawsQueued()) return false;
  const GsLayoutInfo& layout = layoutInfo(psmInfo(d->psm).layout);
  const bool own = rows && rows->layout == &layout && rows->bp == d->tbp && rows->bw == d->tbw &&
                   !overlaps(rows->otherPages, d->pages);
  const int widthTiles = int(d->tbw) * 64 >> kTileShift;
  const uint32_t inside = widthTiles >= 32 ? ~0u : (1u << widthTiles) - 1;
  std::memset(d->pages, 0, sizeof d->pages);
  bool any = false;
  for (int r = 0; r < 32; ++r) {
    if (!d->tiles[r]) continue;
    const int y0 = r << kTileShift, y1 = std::min(d->decH - 1, y0 + (1 << kTileShift) - 1);
    const int x1 = std::min(d->decW - 1, ((32 - __builtin_clz(d->tiles[r])) << kTileShift) - 1);
    uint64_t row[8] = {};
    markReach(row, layout, d->tbp, d->tbw, y0, y1, x1);
    uint32_t keep = d->tiles[r];
    if (!own) {
      if (overlaps(row, pages)) keep = 0;
    } else {
      if (y0 <= rows->y1 && rows->y0 <= y1) keep &= ~inside;
      if ((keep & ~inside) && overlaps(row, pages)) keep &= inside;
    }
    d->tiles[r] = keep;
    if (!keep) continue;
    for (int i = 0; i < 8; ++i) d->pages[i] |= row[i];
    any = true;
  }
  d->complete = false;
  return any;
}
}  // namespace

void cacheWritten(const uint64_t* pages, const WrittenRows* rows) {
  if (!overlaps(pages, s_cachePages)) return;
  for (size_t i = s_cache.size(); i-- > 0;)
    if (overlaps(pages, s_cache[i]->pages) && !dropTileRows(s_cache[i].get(), pages, rows)) cacheRetire(i);
  cacheRecountPages();
}

namespace {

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

// Layouts whose page rows fall into groups of texels stored as 64-bit word
// pairs four words apart (a 64-byte column's row): 8 texels of a 32-bit
// layout at words +0 1 4 5 8 9 12 13 of the first, 16 of a 16-bit layout
// with texels x and x + 8 in one word's halves. Checked on the tables.
struct GroupedLayouts {
  bool grouped[LAYOUT_COUNT];
  GroupedLayouts() {
    static const int kStep[8] = {0, 1, 4, 5, 8, 9, 12, 13};
    for (int li = 0; li < LAYOUT_COUNT; ++li) {
      const GsLayoutInfo& l = layoutInfo(li);
      const bool b16 = l.unitShift == 12;
      bool ok = l.unitShift == 11 || b16;
      const int w = 1 << l.pageShiftW, g = b16 ? 16 : 8;
      for (int i = 0; ok && i < (w << l.pageShiftH); i += g) {
        const uint32_t* o = l.offset + i;
        if (o[0] % (b16 ? 4 : 2)) ok = false;
        for (int k = 0; ok && k < 8; ++k) {
          if (!b16) ok = o[k] == o[0] + uint32_t(kStep[k]);
          else ok = o[k] == o[0] + 2 * uint32_t(kStep[k]) && o[k + 8] == o[k] + 1;
        }
      }
      grouped[li] = ok;
    }
  }
  bool of(const GsLayoutInfo* l) const {
    for (int li = 0; li < LAYOUT_COUNT; ++li)
      if (&layoutInfo(li) == l) return grouped[li];
    return false;
  }
};

}  // namespace

bool groupedLayout(const GsLayoutInfo* l) {
  static const GroupedLayouts s_grouped;
  return s_grouped.of(l);
}

namespace {

uint64_t s_decodes = 0;

#if defined(__SSE2__)
// Words w + 0 1 4 5 and w + 8 9 12 13 of local memory.
inline void loadGroup(uint32_t w, __m128i* a, __m128i* b) {
  auto pair = [&](uint32_t at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g_mem + at)); };
  *a = _mm_unpacklo_epi64(pair(w), pair(w + 4));
  *b = _mm_unpacklo_epi64(pair(w + 8), pair(w + 12));
}

// expand16 of four 16-bit texels in 32-bit lanes.
inline __m128i expand16x4(__m128i c, __m128i ta0, __m128i ta1, __m128i aem) {
  const __m128i rgb = _mm_or_si128(
      _mm_or_si128(_mm_slli_epi32(_mm_and_si128(c, _mm_set1_epi32(0x1F)), 3),
                   _mm_slli_epi32(_mm_and_si128(c, _mm_set1_epi32(0x3E0)), 6)),
      _mm_slli_epi32(_mm_and_si128(c, _mm_set1_epi32(0x7C00)), 9));
  const __m128i top = _mm_cmpeq_epi32(_mm_and_si128(c, _mm_set1_epi32(0x8000)), _mm_set1_epi32(0x8000));
  const __m128i clear =
      _mm_and_si128(aem, _mm_cmpeq_epi32(_mm_and_si128(c, _mm_set1_epi32(0x7FFF)), _mm_setzero_si128()));
  const __m128i a = _mm_or_si128(_mm_and_si128(top, ta1), _mm_andnot_si128(top, _mm_andnot_si128(clear, ta0)));
  return _mm_or_si128(rgb, a);
}

// Texels x..end of a page column (column: its first unit) that lie in whole
// groups, converted four at a time; returns the first texel left.
template <int RAW, int KIND>
int decodeGroups(const TexEnv& t, uint32_t* out, const uint32_t* tab, uint32_t column, uint32_t mask, int wmask,
                 int x, int end) {
  const __m128i ta0 = _mm_set1_epi32(int(t.ta0 << 24)), ta1 = _mm_set1_epi32(int(t.ta1 << 24));
  const __m128i aem = _mm_set1_epi32(t.aem ? -1 : 0);
  if (RAW == RAW_32) {
    const __m128i rawMask = _mm_set1_epi32(int(t.rawMask));
    const __m128i shift = _mm_cvtsi32_si128(t.rawShift);
    auto convert = [&](__m128i w) {
      const __m128i raw = _mm_srl_epi32(_mm_and_si128(w, rawMask), shift);
      if (KIND == TK_32) return raw;
      const __m128i clear = _mm_and_si128(aem, _mm_cmpeq_epi32(raw, _mm_setzero_si128()));
      return _mm_or_si128(raw, _mm_andnot_si128(clear, ta0));
    };
    for (; x + 7 <= end; x += 8) {
      __m128i a, b;
      loadGroup((column + tab[x & wmask]) & mask, &a, &b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), convert(a));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), convert(b));
    }
  } else {
    const __m128i low = _mm_set1_epi32(0xFFFF);
    for (; x + 15 <= end; x += 16) {
      __m128i a, b;
      loadGroup(((column + tab[x & wmask]) & mask) >> 1, &a, &b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), expand16x4(_mm_and_si128(a, low), ta0, ta1, aem));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), expand16x4(_mm_and_si128(b, low), ta0, ta1, aem));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), expand16x4(_mm_srli_epi32(a, 16), ta0, ta1, aem));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 12), expand16x4(_mm_srli_epi32(b, 16), ta0, ta1, aem));
    }
  }
  return x;
}
#endif

// Texels (x0..x1, y0..y1) of the copy, per stored form and conversion.
template <int RAW, int KIND>
void decodeRect(const TexEnv& t0, uint32_t* dec, int decW, int x0, int x1, int y0, int y1) {
  TexEnv t = t0;
  t.raw = RAW;
  t.kind = KIND;
  const GsLayoutInfo& l = *t.layout;
#if defined(__SSE2__)
  // 32- and 24-bit texels eight at a time, 16-bit ones sixteen.
  const int group = RAW == RAW_32 && KIND <= TK_24 ? 8 : (RAW == RAW_16 && KIND == TK_16 ? 16 : 0);
  const bool grouped = group && groupedLayout(t.layout);
#endif
  for (int y = y0; y <= y1; ++y) {
    Row r;
    makeRow(&r, l, t.tbp, t.tbw, y);
    uint32_t* const out = dec + size_t(y) * size_t(decW);
    const uint32_t* const tab = r.tab;
    const uint32_t mask = r.mask;
    const int wmask = r.wmask;
    // A page column at a time: its base once (rowAddr's shifts per texel
    // cost more than the rest of the conversion).
    for (int x = x0; x <= x1;) {
      const int end = std::min(x1, x | wmask);
      const uint32_t column = r.base + (uint32_t((x & 2047) >> r.shiftW) << r.unitShift);
#if defined(__SSE2__)
      if (grouped) {
        for (; x <= end && (x & (group - 1)); ++x) out[x] = texelColour(t, rawTexel(t, (column + tab[x & wmask]) & mask));
        x = decodeGroups<RAW, KIND>(t, out, tab, column, mask, wmask, x, end);
      }
#endif
      for (; x <= end; ++x) out[x] = texelColour(t, rawTexel(t, (column + tab[x & wmask]) & mask));
    }
  }
}
typedef void (*RectFn)(const TexEnv&, uint32_t*, int, int, int, int, int);
const RectFn kRectFns[4][5] = {
    {decodeRect<RAW_32, TK_32>, decodeRect<RAW_32, TK_24>, decodeRect<RAW_32, TK_16>,
     decodeRect<RAW_32, TK_IDX_32>, decodeRect<RAW_32, TK_IDX_16>},
    {decodeRect<RAW_16, TK_32>, decodeRect<RAW_16, TK_24>, decodeRect<RAW_16, TK_16>,
     decodeRect<RAW_16, TK_IDX_32>, decodeRect<RAW_16, TK_IDX_16>},
    {decodeRect<RAW_8, TK_32>, decodeRect<RAW_8, TK_24>, decodeRect<RAW_8, TK_16>,
     decodeRect<RAW_8, TK_IDX_32>, decodeRect<RAW_8, TK_IDX_16>},
    {decodeRect<RAW_4, TK_32>, decodeRect<RAW_4, TK_24>, decodeRect<RAW_4, TK_16>,
     decodeRect<RAW_4, TK_IDX_32>, decodeRect<RAW_4, TK_IDX_16>}};

int tileCount(int texels) { return (texels + (1 << kTileShift) - 1) >> kTileShift; }
bool tiled(const DecodedTex* d) { return tileCount(d->decW) <= 32 && tileCount(d->decH) <= 32; }
uint32_t allTiles(int texels) { return tileCount(texels) >= 32 ? ~0u : (1u << tileCount(texels)) - 1; }

// The tiles along one axis that wrapped indices i0..i1 fall in: a clamp
// keeps the range, a repeat by mask folds it (all when it spans the size),
// a region repeat may reach any.
uint32_t axisTiles(int i0, int i1, int lo, int hi, int andMask, int orMask, int reach) {
  const uint32_t all = allTiles(reach);
  if (orMask != 0 || (andMask != -1 && andMask != reach - 1)) return all;
  int a = i0 < lo ? lo : (i0 > hi ? hi : i0), b = i1 < lo ? lo : (i1 > hi ? hi : i1);
  if (andMask != -1) {
    if (int64_t(b) - int64_t(a) + 1 >= reach) return all;
    a &= andMask;
    b &= andMask;
  }
  auto range = [](int x0, int x1) {
    const int t0 = x0 >> kTileShift, t1 = x1 >> kTileShift;
    return (t1 >= 31 ? ~0u : (1u << (t1 + 1)) - 1) & ~((1u << t0) - 1);
  };
  if (a <= b) return range(a, b) & all;
  return (range(a, reach - 1) | range(0, b)) & all;
}

// Texels of the tiles (columns cols, rows rows) not decoded yet.
uint64_t missingTexels(const DecodedTex* d, uint32_t cols, uint32_t rows) {
  uint64_t n = 0;
  for (int r = 0; r < 32; ++r)
    if (rows >> r & 1) n += uint64_t(__builtin_popcount(cols & ~d->tiles[r]));
  return n << (2 * kTileShift);
}

void decodeTiles(DecodedTex* d, const TexEnv& t, uint32_t cols, uint32_t rows) {
  ++s_decodes;
  const RectFn fn = kRectFns[t.raw][t.kind];
  uint32_t* const dec = d->texels.data();
  for (int r = 0; r < 32; ++r) {
    if (!(rows >> r & 1)) continue;
    uint32_t need = cols & ~d->tiles[r];
    d->tiles[r] |= need;
    const int y0 = r << kTileShift, y1 = std::min(d->decH - 1, y0 + (1 << kTileShift) - 1);
    while (need) {
      // A run of neighbouring tiles at once.
      const int c0 = __builtin_ctz(need);
      const int c1 = c0 + __builtin_ctzll(~uint64_t(need >> c0)) - 1;
      need &= c1 >= 31 ? 0u : ~0u << (c1 + 1);
      const int x1 = std::min(d->decW - 1, ((c1 + 1) << kTileShift) - 1);
      fn(t, dec, d->decW, c0 << kTileShift, x1, y0, y1);
      markReach(d->pages, *t.layout, t.tbp, t.tbw, y0, y1, x1);
    }
  }
}

}  // namespace

namespace {
// The tiles of d a primitive reaching box needs (columns, rows).
void boxTiles(const DecodedTex* d, const TexEnv& t, const TexelBox* box, uint32_t* cols, uint32_t* rows) {
  if (!box || !tiled(d)) {
    *cols = allTiles(d->decW);
    *rows = allTiles(d->decH);
    return;
  }
  *cols = axisTiles(box->i0, box->i1, t.uLo, t.uHi, t.uAnd, t.uOr, d->decW);
  *rows = axisTiles(box->j0, box->j1, t.vLo, t.vHi, t.vAnd, t.vOr, d->decH);
}
bool hasTiles(const DecodedTex* d, uint32_t cols, uint32_t rows) {
  if (d->texels.empty()) return false;
  for (; rows; rows &= rows - 1)
    if (cols & ~d->tiles[__builtin_ctz(rows)]) return false;
  return true;
}
}  // namespace

namespace {
bool drawnTexelBox(const Env& e, int type, const Vertex* v, TexelBox* b);
}  // namespace

void attachDecoded(Env* e, uint64_t pixels, uint64_t windowTexels, int type, const Vertex* v) {
  if (!e->fastOk) return;
  TexEnv& t = e->tex;
  uint32_t cols = 0, rows = 0;
  // The texels the primitive reaches, worked out when some tiles are missing.
  TexelBox boxValue;
  bool boxMade = false;
  const TexelBox* box = nullptr;
  auto tilesFor = [&](const DecodedTex* d) {
    if (!boxMade) {
      boxMade = true;
      if (v && texelBox(*e, type, v, &boxValue)) {
        box = &boxValue;
        // Affine coordinates: no tile beyond the texels the drawn pixels
        // read (a copy's slack would reach the buffer after its source,
        // whose writes would then drop the copy).
        TexelBox drawn;
        if (drawnTexelBox(*e, type, v, &drawn)) {
          boxValue.i0 = std::max(boxValue.i0, drawn.i0);
          boxValue.i1 = std::min(boxValue.i1, drawn.i1);
          boxValue.j0 = std::max(boxValue.j0, drawn.j0);
          boxValue.j1 = std::min(boxValue.j1, drawn.j1);
          if (boxValue.i0 > boxValue.i1 || boxValue.j0 > boxValue.j1) box = nullptr;
        }
      }
    }
    boxTiles(d, t, box, &cols, &rows);
  };
  if (s_last.regGeneration == g_regGeneration && s_last.clutGeneration == s_clutGeneration &&
      s_last.cacheEpoch == s_cacheEpoch) {
    DecodedTex* const d = s_last.d;
    t.uLo = s_last.uLo;
    t.uHi = s_last.uHi;
    t.uAnd = s_last.uAnd;
    t.uOr = s_last.uOr;
    t.vLo = s_last.vLo;
    t.vHi = s_last.vHi;
    t.vAnd = s_last.vAnd;
    t.vOr = s_last.vOr;
    if (!d->complete) tilesFor(d);
    if (d->complete || hasTiles(d, cols, rows)) {
      d->lastUse = ++s_useClock;
      t.dec = d->texels.data();
      t.decW = d->decW;
      t.decH = d->decH;
      return;
    }
  }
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
    ++s_cacheEpoch;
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
    std::memset(d->tiles, 0, sizeof d->tiles);
    d->complete = false;
    // Its pages are those under the texels decoded so far: memory written
    // elsewhere is read when the tiles over it are decoded.
    std::memset(d->pages, 0, sizeof d->pages);
  }
  d->lastUse = ++s_useClock;
  if (!d->complete) tilesFor(d);
  if (!d->complete && !hasTiles(d, cols, rows)) {
    // Decoded once the primitives needing the tiles have drawn enough to pay for them.
    d->pixels += pixels;
    const uint64_t texels = missingTexels(d, cols, rows);
    if (d->pixels * 16 < texels) return;
    // A sprite reaching a small part of a texture little drawn from yet
    // decodes its own window rather than the whole (tiles, kept for the
    // sprites after it, are worth more than its window).
    const uint64_t whole = uint64_t(d->decW) * uint64_t(d->decH);
    if (windowTexels && (!box || !tiled(d)) && windowTexels * 2 < texels && d->pixels < whole) return;
    if (d->texels.empty()) {
      while (s_cacheTexels + whole > kCacheTexels && s_cache.size() > 1) {
        size_t oldest = s_cache[0].get() == d ? 1 : 0;
        for (size_t i = 0; i < s_cache.size(); ++i)
          if (s_cache[i].get() != d && s_cache[i]->lastUse < s_cache[oldest]->lastUse) oldest = i;
        cacheRetire(oldest);
      }
      takeStore(&d->texels, size_t(whole));
      s_cacheTexels += d->texels.size();
    }
    if (tiled(d)) {
      decodeTiles(d, t, cols, rows);
    } else {
      ++s_decodes;
      kRectFns[t.raw][t.kind](t, d->texels.data(), d->decW, 0, d->decW - 1, 0, d->decH - 1);
      std::memset(d->tiles, 0xFF, sizeof d->tiles);
      markReach(d->pages, *t.layout, t.tbp, t.tbw, 0, d->decH - 1, d->decW - 1);
    }
    cacheRecountPages();
    d->pixels = 0;
    d->complete = hasTiles(d, allTiles(d->decW), allTiles(d->decH));
  }
  t.dec = d->texels.data();
  t.decW = d->decW;
  t.decH = d->decH;
  s_last = LastFound{g_regGeneration, s_clutGeneration, s_cacheEpoch, d,
                     t.uLo, t.uHi, t.uAnd, t.uOr, t.vLo, t.vHi, t.vAnd, t.vOr};
}

namespace {
std::vector<uint32_t> s_window;  // texels of the last self-sampling sprite, at dec[y * decW + x]
uint64_t s_windowPrims = 0;

// The 32-bit word and its bytes (a bit each) that a texel at unit address a is read from.
inline void texelBytes(const TexEnv& t, uint32_t a, uint32_t* word, uint32_t* bytes) {
  switch (t.raw) {
    case RAW_32: {
      *word = a;
      uint32_t m = 0;
      for (int k = 0; k < 4; ++k) m |= ((t.rawMask >> (8 * k)) & 0xFF) ? 1u << k : 0u;
      *bytes = m;
      return;
    }
    case RAW_16: *word = a >> 1; *bytes = 3u << ((a & 1) * 2); return;
    case RAW_8: *word = a >> 2; *bytes = 1u << (a & 3); return;
    default: *word = a >> 3; *bytes = 1u << ((a >> 1) & 3); return;
  }
}

// Texel indices a sprite's spans can reach along one axis: c0, c1 the
// vertices' coordinates (1/16 texel) at p0, p1 (1/16 pixel). The sample
// points are the drawn pixels', from the first to the last (the slack
// covers the float steps). Filter: 0 nearest, 1 bilinear, 2 either (chosen
// by Q). False when no pixel is drawn or the coordinates are far outside.
inline bool axisReach(double c0, double c1, int p0, int p1, int filter, int* lo, int* hi) {
  if (p0 > p1) {
    std::swap(p0, p1);
    std::swap(c0, c1);
  }
  const int64_t first = ceilDiv(p0, 16), last = ceilDiv(p1, 16) - 1;
  if (last < first || !(std::fabs(c0) < 1.0e6 && std::fabs(c1) < 1.0e6)) return false;
  const double k = (c1 - c0) / double(p1 - p0);
  const double a = c0 + k * double(first * 16 - p0), b = c0 + k * double(last * 16 - p0);
  const double slack = 3.0, mn = a < b ? a : b, mx = a < b ? b : a;
  *lo = int(std::floor((mn - slack - (filter ? 8.0 : 0.0)) / 16.0));
  *hi = int(std::floor((mx + slack - (filter == 1 ? 8.0 : 0.0)) / 16.0)) + (filter ? 1 : 0);
  return true;
}
struct WindowBox {
  int i0, i1, j0, j1;
  int uLo, uHi, uAnd, uOr, vLo, vHi, vAnd, vOr;
  int decW;
};
typedef bool (*WindowFn)(const TexEnv&, const WindowBox&, uint32_t*, const uint64_t*, const uint64_t*, uint32_t);

// The window's texels into dec, per stored form and conversion; false at
// the first texel in bits the sprite writes (it reads its own drawing).
template <int RAW, int KIND>
bool decodeWindow(const TexEnv& t0, const WindowBox& b, uint32_t* dec, const uint64_t* framePages,
                  const uint64_t* depthPages, uint32_t frameBytes) {
  TexEnv t = t0;
  t.raw = RAW;
  t.kind = KIND;
  const GsLayoutInfo& l = *t.layout;
  // The bytes of a page's words that must not be read: all under written
  // depth, the written ones under the frame.
  auto forbidden = [&](uint32_t page) {
    const uint64_t bit = uint64_t(1) << (page & 63);
    return (depthPages && (depthPages[page >> 6] & bit)) ? 15u
                                                         : ((framePages && (framePages[page >> 6] & bit)) ? frameBytes : 0u);
  };
  // Columns the wrap leaves as they are (the usual window): taken a page
  // column at a time, the page checked once for the bytes read in it.
  const bool plainU = b.i0 >= b.uLo && b.i1 <= b.uHi && b.uOr == 0 &&
                      (b.uAnd == -1 || (b.i0 >= 0 && b.i1 <= b.uAnd && (b.uAnd & (b.uAnd + 1)) == 0));
  for (int j = b.j0; j <= b.j1; ++j) {
    const int y = ((j < b.vLo ? b.vLo : (j > b.vHi ? b.vHi : j)) & b.vAnd) | b.vOr;
    Row r;
    makeRow(&r, l, t.tbp, t.tbw, y);
    uint32_t* const out = dec + size_t(y) * size_t(b.decW);
    if (plainU) {
      for (int x = b.i0; x <= b.i1;) {
        const int end = std::min(b.i1, x | r.wmask);
        const uint32_t column = r.base + (uint32_t((x & 2047) >> r.shiftW) << r.unitShift);
        uint32_t word, bytes, seen = 0;
        texelBytes(t, (column + r.tab[x & r.wmask]) & r.mask, &word, &bytes);
        const uint32_t page = (word >> 11) & 511;
        for (; x <= end; ++x) {
          const uint32_t a = (column + r.tab[x & r.wmask]) & r.mask;
          texelBytes(t, a, &word, &bytes);
          seen |= bytes;
          out[x] = texelColour(t, rawTexel(t, a));
        }
        if (seen & forbidden(page)) return false;
      }
      continue;
    }
    // The pages' verdicts change seldom along a row: the last one is kept.
    uint32_t lastPage = ~0u, pageBytes = 0;
    for (int i = b.i0; i <= b.i1; ++i) {
      const int x = ((i < b.uLo ? b.uLo : (i > b.uHi ? b.uHi : i)) & b.uAnd) | b.uOr;
      const uint32_t a = rowAddr(r, x);
      uint32_t word, bytes;
      texelBytes(t, a, &word, &bytes);
      const uint32_t page = (word >> 11) & 511;
      if (page != lastPage) {
        lastPage = page;
        pageBytes = forbidden(page);
      }
      if (bytes & pageBytes) return false;
      out[x] = texelColour(t, rawTexel(t, a));
    }
  }
  return true;
}

const WindowFn kWindowFns[4][5] = {
    {decodeWindow<RAW_32, TK_32>, decodeWindow<RAW_32, TK_24>, decodeWindow<RAW_32, TK_16>,
     decodeWindow<RAW_32, TK_IDX_32>, decodeWindow<RAW_32, TK_IDX_16>},
    {decodeWindow<RAW_16, TK_32>, decodeWindow<RAW_16, TK_24>, decodeWindow<RAW_16, TK_16>,
     decodeWindow<RAW_16, TK_IDX_32>, decodeWindow<RAW_16, TK_IDX_16>},
    {decodeWindow<RAW_8, TK_32>, decodeWindow<RAW_8, TK_24>, decodeWindow<RAW_8, TK_16>,
     decodeWindow<RAW_8, TK_IDX_32>, decodeWindow<RAW_8, TK_IDX_16>},
    {decodeWindow<RAW_4, TK_32>, decodeWindow<RAW_4, TK_24>, decodeWindow<RAW_4, TK_16>,
     decodeWindow<RAW_4, TK_IDX_32>, decodeWindow<RAW_4, TK_IDX_16>}};

}  // namespace

namespace {
// The texel window of a UV sprite: index ranges before wrapping; false when
// it draws nothing or the window is not worth decoding (much larger than
// what the sprite draws).
bool windowOf(const Env& e, const Vertex* v, int* i0, int* i1, int* j0, int* j1) {
  if (!e.fastOk || !e.tme) return false;
  const TexEnv& t = e.tex;
  double u0 = v[0].u, u1 = v[1].u, w0 = v[0].v, w1 = v[1].v;
  int filter;
  if (e.fst) {
    // UV sprites keep one filter (as their span function chooses it).
    filter = (t.minLinear == t.magLinear ? t.magLinear : (t.qMinify > 1.0f ? t.minLinear : t.magLinear)) ? 1 : 0;
  } else {
    // ST over the second vertex's Q, as the spans take it; inputs the set-up
    // would replace are left to the general path.
    const float q = v[1].q;
    if (!finiteQ(q) || !finiteQ(v[0].q)) return false;
    for (int i = 0; i < 2; ++i)
      if (!std::isfinite(v[i].s) || !std::isfinite(v[i].t) || std::fabs(v[i].s / v[i].q) > 1.0e6f ||
          std::fabs(v[i].t / v[i].q) > 1.0e6f)
        return false;
    const double sw = double(t.w) * 16.0 / double(q), th = double(t.h) * 16.0 / double(q);
    u0 = double(v[0].s) * sw;
    u1 = double(v[1].s) * sw;
    w0 = double(v[0].t) * th;
    w1 = double(v[1].t) * th;
    filter = t.minLinear == t.magLinear ? (t.magLinear ? 1 : 0) : 2;
  }
  if (!axisReach(u0, u1, v[0].x - e.ofx, v[1].x - e.ofx, filter, i0, i1) ||
      !axisReach(w0, w1, v[0].y - e.ofy, v[1].y - e.ofy, filter, j0, j1))
    return false;
  const int64_t texels = int64_t(*i1 - *i0 + 1) * int64_t(*j1 - *j0 + 1);
  const int64_t covered = int64_t(std::abs(v[1].x - v[0].x) / 16 + 1) * int64_t(std::abs(v[1].y - v[0].y) / 16 + 1);
  return *i1 - *i0 < 1024 && *j1 - *j0 < 1024 && texels <= 4 * covered + 256;
}
}  // namespace

bool texelBox(const Env& e, int type, const Vertex* v, TexelBox* b) {
  if (!e.tme || (type != 3 && type != 6)) return false;
  const int n = type == 3 ? 3 : 2;
  const TexEnv& t = e.tex;
  double u[3], w[3];
  for (int i = 0; i < n; ++i) {
    if (e.fst) {
      u[i] = v[i].u;
      w[i] = v[i].v;
      continue;
    }
    // ST over Q: s/q keeps to the vertices' range while Q keeps its sign
    // (sprites take the second vertex's Q, as their spans do).
    const float q = type == 6 ? v[1].q : v[i].q;
    if (!finiteQ(q) || !std::isfinite(v[i].s) || !std::isfinite(v[i].t)) return false;
    if ((q > 0.0f) != ((type == 6 ? v[1].q : v[0].q) > 0.0f)) return false;
    u[i] = double(v[i].s) / double(q) * double(t.w) * 16.0;
    w[i] = double(v[i].t) / double(q) * double(t.h) * 16.0;
  }
  double u0 = u[0], u1 = u[0], w0 = w[0], w1 = w[0];
  for (int i = 1; i < n; ++i) {
    u0 = std::min(u0, u[i]);
    u1 = std::max(u1, u[i]);
    w0 = std::min(w0, w[i]);
    w1 = std::max(w1, w[i]);
  }
  if (!(std::fabs(u0) < 1.0e7 && std::fabs(u1) < 1.0e7 && std::fabs(w0) < 1.0e7 && std::fabs(w1) < 1.0e7))
    return false;
  // A texel of slack and more for the float steps; the bilinear filter's
  // second texel; either filter (in 1/16 texel).
  const double su = 16.0 + 1.0e-4 * std::max(std::fabs(u0), std::fabs(u1));
  const double sw = 16.0 + 1.0e-4 * std::max(std::fabs(w0), std::fabs(w1));
  b->i0 = int(std::floor((u0 - su - 8.0) / 16.0));
  b->i1 = int(std::floor((u1 + su) / 16.0)) + 1;
  b->j0 = int(std::floor((w0 - sw - 8.0) / 16.0));
  b->j1 = int(std::floor((w1 + sw) / 16.0)) + 1;
  return true;
}

namespace {
// The texels i0..i1 land on after the wrap, when they are one run [a, b].
bool wrappedRun(int i0, int i1, int lo, int hi, int andMask, int orMask, int* a, int* b) {
  if (orMask != 0 || i0 > i1) return false;
  *a = i0 < lo ? lo : (i0 > hi ? hi : i0);
  *b = i1 < lo ? lo : (i1 > hi ? hi : i1);
  if (andMask == -1) return true;
  return *a >= 0 && *b <= andMask && (andMask & (andMask + 1)) == 0;
}

// Lower bounds of (texel index - pixel index) along x and y over the
// pixels of a triangle or sprite whose texel coordinates are affine in the
// pixel's position (the extremes sit at its vertices); false otherwise.
bool texelLead(const Env& e, int type, const Vertex* v, int* leadX, int* leadY) {
  const int n = type == 3 ? 3 : 2;
  const TexEnv& t = e.tex;
  double mnU = 1e30, mnV = 1e30, mag = 0;
  for (int i = 0; i < n; ++i) {
    double u, w;
    if (e.fst) {
      u = double(v[i].u) / 16.0;
      w = double(v[i].v) / 16.0;
    } else {
      // One Q for every vertex (sprites take the second's): s/q stays affine.
      const float q = type == 6 ? v[1].q : v[i].q;
      if (type == 3 && std::memcmp(&v[i].q, &v[0].q, sizeof(float)) != 0) return false;
      if (!finiteQ(q) || !std::isfinite(v[i].s) || !std::isfinite(v[i].t)) return false;
      u = double(v[i].s) / double(q) * double(t.w);
      w = double(v[i].t) / double(q) * double(t.h);
    }
    if (!(std::fabs(u) < 1.0e5 && std::fabs(w) < 1.0e5)) return false;
    const double x = double(v[i].x - e.ofx) / 16.0, y = double(v[i].y - e.ofy) / 16.0;
    mag = std::max(mag, std::max(std::fabs(u), std::fabs(w)));
    mnU = std::min(mnU, u - x);
    mnV = std::min(mnV, w - y);
  }
  if (!(mag < 1.0e5)) return false;
  // The filter's half texel, the 1/16 texel steps, and the float steps.
  const double slack = 0.5 + 1.0 / 16.0 + 1.0e-4 * mag;
  *leadX = int(std::floor(mnU - slack));
  *leadY = int(std::floor(mnV - slack));
  return true;
}
}  // namespace

namespace {
// The texels a triangle or sprite with affine texel coordinates can read at
// the pixels it draws: the coordinates' extremes over the primitive clipped
// to the rows and columns of its drawn pixels (tighter than the vertices'
// at an edge left undrawn, where a copy's source meets the buffer drawn).
bool drawnTexelBox(const Env& e, int type, const Vertex* v, TexelBox* b) {
  const TexEnv& t = e.tex;
  double px[4], py[4], pu[4], pv[4];
  int n = type == 3 ? 3 : 2;
  for (int i = 0; i < n; ++i) {
    px[i] = double(v[i].x - e.ofx) / 16.0;
    py[i] = double(v[i].y - e.ofy) / 16.0;
    if (e.fst) {
      pu[i] = double(v[i].u) / 16.0;
      pv[i] = double(v[i].v) / 16.0;
    } else {
      const float q = type == 6 ? v[1].q : v[i].q;
      if (type == 3 && std::memcmp(&v[i].q, &v[0].q, sizeof(float)) != 0) return false;
      if (!finiteQ(q) || !std::isfinite(v[i].s) || !std::isfinite(v[i].t)) return false;
      pu[i] = double(v[i].s) / double(q) * double(t.w);
      pv[i] = double(v[i].t) / double(q) * double(t.h);
    }
    if (!(std::fabs(pu[i]) < 1.0e5 && std::fabs(pv[i]) < 1.0e5)) return false;
  }
  double x0 = px[0], x1 = px[0], y0 = py[0], y1 = py[0];
  for (int i = 1; i < n; ++i) {
    x0 = std::min(x0, px[i]);
    x1 = std::max(x1, px[i]);
    y0 = std::min(y0, py[i]);
    y1 = std::max(y1, py[i]);
  }
  // Drawn sample points: the first column and row at or after the low
  // bound, the last before the high one.
  const double cx0 = std::ceil(x0), cx1 = std::ceil(x1) - 1, cy0 = std::ceil(y0), cy1 = std::ceil(y1) - 1;
  if (cx0 > cx1 || cy0 > cy1) return false;
  double mnU, mxU, mnV, mxV, mag = 0;
  if (type == 6) {
    // u runs with x only, v with y only.
    auto at = [](double a0, double a1, double c0, double c1, double c) {
      return c1 == c0 ? a0 : a0 + (a1 - a0) * (c - c0) / (c1 - c0);
    };
    const double ua = at(pu[0], pu[1], px[0], px[1], cx0), ub = at(pu[0], pu[1], px[0], px[1], cx1);
    const double va = at(pv[0], pv[1], py[0], py[1], cy0), vb = at(pv[0], pv[1], py[0], py[1], cy1);
    mnU = std::min(ua, ub), mxU = std::max(ua, ub), mnV = std::min(va, vb), mxV = std::max(va, vb);
    mag = std::max({std::fabs(pu[0]), std::fabs(pu[1]), std::fabs(pv[0]), std::fabs(pv[1])});
  } else {
    // The plane of each coordinate, and the triangle clipped to the box.
    const double ax = px[1] - px[0], ay = py[1] - py[0], bx = px[2] - px[0], by = py[2] - py[0];
    const double det = ax * by - ay * bx;
    if (!(std::fabs(det) > 1e-9)) return false;
    auto plane = [&](const double* c, double* gx, double* gy) {
      const double da = c[1] - c[0], db = c[2] - c[0];
      *gx = (da * by - db * ay) / det;
      *gy = (db * ax - da * bx) / det;
    };
    double ugx, ugy, vgx, vgy;
    plane(pu, &ugx, &ugy);
    plane(pv, &vgx, &vgy);
    double poly[16][2], next[16][2];
    int m = 3;
    for (int i = 0; i < 3; ++i) poly[i][0] = px[i], poly[i][1] = py[i];
    const double bounds[4] = {cx0, cx1, cy0, cy1};
    for (int k = 0; k < 4 && m > 0; ++k) {
      const int axis = k >> 1;
      const bool low = (k & 1) == 0;
      int o = 0;
      for (int i = 0; i < m; ++i) {
        const double* a = poly[i];
        const double* c = poly[(i + 1) % m];
        const bool ina = low ? a[axis] >= bounds[k] : a[axis] <= bounds[k];
        const bool inc = low ? c[axis] >= bounds[k] : c[axis] <= bounds[k];
        if (ina) next[o][0] = a[0], next[o][1] = a[1], ++o;
        if (ina != inc) {
          const double f = (bounds[k] - a[axis]) / (c[axis] - a[axis]);
          next[o][0] = a[0] + (c[0] - a[0]) * f;
          next[o][1] = a[1] + (c[1] - a[1]) * f;
          ++o;
        }
      }
      m = o;
      std::memcpy(poly, next, sizeof poly);
    }
    if (m == 0) return false;
    mnU = mnV = 1e300;
    mxU = mxV = -1e300;
    for (int i = 0; i < m; ++i) {
      const double dx = poly[i][0] - px[0], dy = poly[i][1] - py[0];
      const double u = pu[0] + ugx * dx + ugy * dy, w = pv[0] + vgx * dx + vgy * dy;
      mnU = std::min(mnU, u), mxU = std::max(mxU, u), mnV = std::min(mnV, w), mxV = std::max(mxV, w);
    }
    for (int i = 0; i < 3; ++i) mag = std::max({mag, std::fabs(pu[i]), std::fabs(pv[i])});
  }
  if (!(mag < 1.0e5) || !(std::fabs(mnU) < 1.0e6 && std::fabs(mxU) < 1.0e6 && std::fabs(mnV) < 1.0e6 &&
                           std::fabs(mxV) < 1.0e6))
    return false;
  // Either filter (bilinear's half texel and second texel), the 1/16
  // texel steps and the float steps.
  const double slack = 1.0 / 16.0 + 1.0e-4 * mag + 1.0e-6;
  b->i0 = int(std::floor(mnU - 0.5 - slack));
  b->i1 = int(std::floor(mxU + 0.5 + slack));
  b->j0 = int(std::floor(mnV - 0.5 - slack));
  b->j1 = int(std::floor(mxV + 0.5 + slack));
  return true;
}
}  // namespace

bool texelPages(const Env& e, int type, const Vertex* v, uint64_t* pages) {
  TexelBox b;
  if (!drawnTexelBox(e, type, v, &b)) return false;
  const TexEnv& t = e.tex;
  int lo, hi, andMask, orMask, reach;
  // The texels of each axis after the wrap, as one or two runs: a repeat
  // may fold the run in two (a copy's edge whose bilinear neighbour wraps
  // to the far side).
  auto runs = [](int i0, int i1, int lo, int hi, int andMask, int orMask, int* r) {
    if (wrappedRun(i0, i1, lo, hi, andMask, orMask, &r[0], &r[1])) return 1;
    if (orMask != 0 || andMask < 0 || (andMask & (andMask + 1)) != 0 || lo > 0 || hi < andMask || i0 > i1) return 0;
    if (int64_t(i1) - int64_t(i0) >= andMask) {
      r[0] = 0;
      r[1] = andMask;
      return 1;
    }
    r[0] = i0 & andMask;
    r[1] = andMask;
    r[2] = 0;
    r[3] = i1 & andMask;
    return r[3] < r[0] ? 2 : 0;
  };
  int cols[4], rows[4];
  if (!wrapConstants(t.wms, t.w, t.minu, t.maxu, &lo, &hi, &andMask, &orMask, &reach)) return false;
  const int nc = runs(b.i0, b.i1, lo, hi, andMask, orMask, cols);
  if (!wrapConstants(t.wmt, t.h, t.minv, t.maxv, &lo, &hi, &andMask, &orMask, &reach)) return false;
  const int nr = runs(b.j0, b.j1, lo, hi, andMask, orMask, rows);
  if (!nc || !nr) return false;
  for (int k = 0; k < 2 * nc; ++k)
    if (cols[k] < 0 || cols[k] > 2047) return false;
  for (int k = 0; k < 2 * nr; ++k)
    if (rows[k] < 0 || rows[k] > 2047) return false;
  std::memset(pages, 0, 8 * sizeof(uint64_t));
  // Each piece's own pages: a copy's edge texel wrapped to the far side
  // lies past the width, over other buffers' pages than the copy's.
  for (int k = 0; k < nr; ++k)
    for (int j = 0; j < nc; ++j)
      markRect(pages, *t.layout, t.tbp, t.tbw, cols[2 * j], cols[2 * j + 1], rows[2 * k], rows[2 * k + 1],
               (t.tbp & 31) != 0);
  return true;
}

bool attachLeadingWindow(Env* e, int type, const Vertex* v, uint64_t pixels) {
  if (!e->fastOk || !e->tme || (type != 3 && type != 6)) return false;
  // The last column and row it can draw.
  int x1 = v[0].x, y1 = v[0].y;
  for (int i = 1; i < (type == 3 ? 3 : 2); ++i) {
    x1 = std::max(x1, v[i].x);
    y1 = std::max(y1, v[i].y);
  }
  x1 = std::min(int(ceilDiv(x1 - e->ofx, 16)) - 1, e->scx1);
  y1 = std::min(int(ceilDiv(y1 - e->ofy, 16)) - 1, e->scy1);
  TexEnv& t = e->tex;
  // Texel (i, j) is frame pixel (i, j): one buffer, read as drawn.
  if (t.layout != e->fLayout || t.tbp != e->fbp || t.tbw != e->fbw || (t.raw != RAW_32 && t.raw != RAW_16))
    return false;
  TexelBox b;
  if (!texelBox(*e, type, v, &b)) return false;
  int uLo, uHi, uAnd, uOr, vLo, vHi, vAnd, vOr, reachU, reachV, a0, a1, c0, c1;
  if (!wrapConstants(t.wms, t.w, t.minu, t.maxu, &uLo, &uHi, &uAnd, &uOr, &reachU) ||
      !wrapConstants(t.wmt, t.h, t.minv, t.maxv, &vLo, &vHi, &vAnd, &vOr, &reachV) ||
      !wrappedRun(b.i0, b.i1, uLo, uHi, uAnd, uOr, &a0, &a1) || !wrappedRun(b.j0, b.j1, vLo, vHi, vAnd, vOr, &c0, &c1))
    return false;
  // The wrap may only raise indices (a clamp at the low end): the upper
  // bounds are not reached. Texels and pixels stay inside the buffer's width
  // and clear of the end of memory, so distinct ones never share a word.
  const int width = int(t.tbw) * 64;
  if (b.i1 > uHi || b.j1 > vHi || a1 >= width || x1 >= width || width == 0) return false;
  const uint64_t rowWords = uint64_t(width) * (t.raw == RAW_32 ? 4 : 2) / 4;
  if (uint64_t(t.tbp) * 64 + uint64_t(std::max(c1, y1) + 64) * rowWords > (uint64_t(1) << 20)) return false;
  // Pixels are drawn row by row, left to right: every texel a pixel reads
  // lies on a later row, or on its own row at or right of it, so none has
  // been drawn yet and the memory before the primitive is what it reads.
  int leadX, leadY;
  if (!texelLead(*e, type, v, &leadX, &leadY) || !(leadY >= 1 || (leadY >= 0 && leadX >= 0))) return false;
  const int64_t texels = int64_t(b.i1 - b.i0 + 1) * int64_t(b.j1 - b.j0 + 1);
  if (b.i1 - b.i0 >= 1024 || b.j1 - b.j0 >= 1024 || uint64_t(texels) > 4 * pixels + 256) return false;
  const size_t size = size_t(reachU) * size_t(reachV);
  if (s_window.size() < size) s_window.resize(size);
  uint32_t* const dec = s_window.data();
  // Both runs are the wrapped indices themselves. The columns widen to
  // whole groups of eight, which the decoding loop takes at once (a copy in
  // 32-pixel columns starts and ends inside groups); the texels added lie in
  // the buffer's width and are never sampled.
  const int g0 = a0 & ~7, g1 = std::min({a1 | 7, width - 1, reachU - 1});
  kRectFns[t.raw][t.kind](t, dec, reachU, g0, std::max(a1, g1), c0, c1);
  t.uLo = uLo;
  t.uHi = uHi;
  t.uAnd = uAnd;
  t.uOr = uOr;
  t.vLo = vLo;
  t.vHi = vHi;
  t.vAnd = vAnd;
  t.vOr = vOr;
  t.dec = dec;
  t.decW = reachU;
  t.decH = reachV;
  ++s_windowPrims;
  return true;
}

uint64_t sampledWindowTexels(const Env& e, const Vertex* v) {
  int i0, i1, j0, j1;
  if (!windowOf(e, v, &i0, &i1, &j0, &j1)) return 0;
  return uint64_t(i1 - i0 + 1) * uint64_t(j1 - j0 + 1);
}

bool attachSampledWindow(Env* e, const Vertex* v, const uint64_t* framePages, const uint64_t* depthPages) {
  int i0, i1, j0, j1;
  if (!windowOf(*e, v, &i0, &i1, &j0, &j1)) return false;
  TexEnv& t = e->tex;
  int reachU, reachV;
  int uLo, uHi, uAnd, uOr, vLo, vHi, vAnd, vOr;
  if (!wrapConstants(t.wms, t.w, t.minu, t.maxu, &uLo, &uHi, &uAnd, &uOr, &reachU) ||
      !wrapConstants(t.wmt, t.h, t.minv, t.maxv, &vLo, &vHi, &vAnd, &vOr, &reachV))
    return false;
  // 16-bit frames: any byte of the pages they write.
  const uint32_t writtenBits = e->f16 ? ~0u : ~e->fbmsk & e->fFormatMask;
  uint32_t frameBytes = 0;
  for (int k = 0; k < 4; ++k) frameBytes |= ((writtenBits >> (8 * k)) & 0xFF) ? 1u << k : 0u;
  const size_t size = size_t(reachU) * size_t(reachV);
  if (s_window.size() < size) s_window.resize(size);
  uint32_t* const dec = s_window.data();
  const WindowBox box = {i0, i1, j0, j1, uLo, uHi, uAnd, uOr, vLo, vHi, vAnd, vOr, reachU};
  if (!kWindowFns[t.raw][t.kind](t, box, dec, framePages, depthPages, frameBytes)) return false;
  t.uLo = uLo;
  t.uHi = uHi;
  t.uAnd = uAnd;
  t.uOr = uOr;
  t.vLo = vLo;
  t.vHi = vHi;
  t.vAnd = vAnd;
  t.vOr = vOr;
  t.dec = dec;
  t.decW = reachU;
  t.decH = reachV;
  ++s_windowPrims;
  return true;
}

namespace {
uint64_t s_livePrims = 0;  // counted by the thread feeding the GS
}  // namespace

bool attachLive(Env* e, int type) {
  if (!e->fastOk || !e->tme || e->tex.dec || e->f16 || (type != 3 && type != 6)) return false;
  // The wrap as the decoded copies take it, for the copy loop.
  TexEnv& t = e->tex;
  int reachU, reachV;
  if (!wrapConstants(t.wms, t.w, t.minu, t.maxu, &t.uLo, &t.uHi, &t.uAnd, &t.uOr, &reachU) ||
      !wrapConstants(t.wmt, t.h, t.minv, t.maxv, &t.vLo, &t.vHi, &t.vAnd, &t.vOr, &reachV))
    return false;
  e->tex.live = true;
  e->fourWide = false;
  ++s_livePrims;
  return true;
}

uint64_t livePrimitives() { return s_livePrims; }

uint64_t sampledWindows() { return s_windowPrims; }

void cacheClutChanged() { ++s_clutGeneration; }

uint64_t cacheDecodes() { return s_decodes; }

void cacheQueueDrawn() {
  for (auto& d : s_retired) keepStore(&d->texels);
  s_retired.clear();
}

}  // namespace raster
}  // namespace gsi
