// GIF packet parsing, register writes, vertex kicks, CLUT loads and image
// transfers of the host GS.
#include <cstring>

#include "platform/console/pf_console.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_local.h"
#include "platform/gs/gs_priv.h"
#include "platform/gs/gs_raster.h"
#include "platform/gs/gs_record.h"
#include "platform/gs/gs_state.h"

namespace gsi {

State g_gs;
uint64_t g_regGeneration = 1;

namespace {

bool isIndexed(int psm) {
  return psm == GS_PSMT8 || psm == GS_PSMT8H || psm == GS_PSMT4 || psm == GS_PSMT4HL ||
         psm == GS_PSMT4HH;
}

bool is8Bit(int psm) { return psm == GS_PSMT8 || psm == GS_PSMT8H; }

void loadClut(uint64_t tex0) {
  clutChanged();
  const uint32_t cbp = bits(tex0, 37, 14);
  if (pageDirty(cbp)) flushDraws();  // a palette drawn by queued primitives
  const int cpsm = int(bits(tex0, 51, 4));
  const bool csm2 = bits(tex0, 55, 1) != 0;
  const uint32_t csa = bits(tex0, 56, 5);
  const int psm = int(bits(tex0, 20, 6));
  const bool ct32 = cpsm == 0 || cpsm == 1;  // CT24 palettes are read as CT32 entries
  const int cpsmRead = ct32 ? GS_PSMCT32 : (cpsm == 0xA ? GS_PSMCT16S : GS_PSMCT16);
  const int count = is8Bit(psm) ? 256 : 16;
  uint32_t base = 0;
  if (count == 16) base = ct32 ? (csa & 15) * 16 : csa * 16;
  const uint64_t texclut = g_gs.reg[GS_TEXCLUT];
  for (int i = 0; i < count; ++i) {
    int x, y;
    uint32_t bw = 1;
    if (csm2) {
      x = int(bits(texclut, 6, 6)) * 16 + i;
      y = int(bits(texclut, 12, 10));
      bw = bits(texclut, 0, 6);
    } else if (count == 256) {
      const int p = (i & 0xE7) | ((i & 0x08) << 1) | ((i & 0x10) >> 1);  // bits 3 and 4 exchanged
      x = p & 15;
      y = p >> 4;
    } else {
      x = i & 7;
      y = i >> 3;
    }
    const uint32_t c = readPixel(cpsmRead, cbp, bw, x, y);
    const uint32_t slot = (base + uint32_t(i)) & (ct32 ? 255u : 511u);
    g_gs.clut[slot] = uint16_t(c);
    if (ct32) g_gs.clut[slot + 256] = uint16_t(c >> 16);
  }
}

void tex0Written(uint64_t tex0) {
  const int psm = int(bits(tex0, 20, 6));
  if (!isIndexed(psm)) return;
  const uint32_t cbp = bits(tex0, 37, 14);
  switch (bits(tex0, 61, 3)) {
    case 1: loadClut(tex0); break;
    case 2: loadClut(tex0); g_gs.cbp0 = cbp; break;
    case 3: loadClut(tex0); g_gs.cbp1 = cbp; break;
    case 4:
      if (cbp != g_gs.cbp0) loadClut(tex0);
      g_gs.cbp0 = cbp;
      break;
    case 5:
      if (cbp != g_gs.cbp1) loadClut(tex0);
      g_gs.cbp1 = cbp;
      break;
    default: break;
  }
}

// --- image transfers --------------------------------------------------------

void localToLocal() {
  const uint64_t blt = g_gs.reg[GS_BITBLTBUF], pos = g_gs.reg[GS_TRXPOS], rg = g_gs.reg[GS_TRXREG];
  const uint32_t sbp = bits(blt, 0, 14), sbw = bits(blt, 16, 6), dbp = bits(blt, 32, 14),
                 dbw = bits(blt, 48, 6);
  const int spsm = int(bits(blt, 24, 6)), dpsm = int(bits(blt, 56, 6));
  const int sx = int(bits(pos, 0, 11)), sy = int(bits(pos, 16, 11)), dx = int(bits(pos, 32, 11)),
            dy = int(bits(pos, 48, 11)), dir = int(bits(pos, 59, 2));
  const int w = int(bits(rg, 0, 12)), h = int(bits(rg, 32, 12));
  if (w > 0 && h > 0) {
    uint64_t pages[8] = {};
    markWrites(pages, dpsm, dbp, dbw, dy, dy + h - 1);
    localWritten(pages);
  }
  // DIR picks the copy order so that overlapping rectangles copy as the
  // console does: bit 0 runs the rows from the bottom, bit 1 the columns from
  // the right (0 upper-left first, 1 lower-left, 2 upper-right, 3 lower-right).
  for (int j = 0; j < h; ++j) {
    const int yy = (dir & 1) ? h - 1 - j : j;
    for (int i = 0; i < w; ++i) {
      const int xx = (dir & 2) ? w - 1 - i : i;
      writePixel(dpsm, dbp, dbw, dx + xx, dy + yy, readPixel(spsm, sbp, sbw, sx + xx, sy + yy));
    }
  }
}

// Host-to-local pixels are written a row at a time: the row's address part
// once, and the decoded textures told of the written pages once (again only
// after a texture has been decoded since).
struct TransferRow {
  int y = -1;
  raster::Row row;
  uint64_t announcedAt = ~uint64_t(0);
  const GsPsmInfo* psm = nullptr;
  bool grouped = false;  // the layout stores groups of eight 32-bit pixels as word pairs
  bool wholeGroups = false;  // 32-bit pixels, grouped, rows of whole groups from a group's start
};
TransferRow s_xferRow;

void startTransfer(int dir) {
  // Uploads leave the queue drawing unless they write pages it reads or
  // writes (decoded copies it reads stay as they are until it is drawn).
  if (dir != 0) flushDraws();
  TransferState& t = g_gs.xfer;
  t = TransferState();
  s_xferRow = TransferRow();
  t.dir = dir;
  if (dir == 2) {
    localToLocal();
    return;
  }
  if (dir == 3) return;
  const uint64_t blt = g_gs.reg[GS_BITBLTBUF], pos = g_gs.reg[GS_TRXPOS], rg = g_gs.reg[GS_TRXREG];
  if (dir == 0) {
    t.bp = bits(blt, 32, 14);
    t.bw = bits(blt, 48, 6);
    t.psm = int(bits(blt, 56, 6));
    t.x0 = int(bits(pos, 32, 11));
    t.y0 = int(bits(pos, 48, 11));
  } else {
    t.bp = bits(blt, 0, 14);
    t.bw = bits(blt, 16, 6);
    t.psm = int(bits(blt, 24, 6));
    t.x0 = int(bits(pos, 0, 11));
    t.y0 = int(bits(pos, 16, 11));
  }
  t.w = int(bits(rg, 0, 12));
  t.h = int(bits(rg, 32, 12));
  t.active = t.w > 0 && t.h > 0;
  if (t.active && dir == 0) {
    markWrites(t.pages, t.psm, t.bp, t.bw, t.y0, t.y0 + t.h - 1);
    if (queueTouches(t.pages)) flushDraws();
  }
}

inline void advance(TransferState& t) {
  if (++t.x == t.w) {
    t.x = 0;
    if (++t.y == t.h) t.active = false;
  }
}

// writePixel for the transfer's next pixel.
__attribute__((always_inline)) inline void transferPixel(const TransferState& t, const GsPsmInfo& p, uint32_t value) {
  TransferRow& r = s_xferRow;
  if (__builtin_expect(r.y != t.y, 0)) {
    raster::makeRow(&r.row, layoutInfo(p.layout), t.bp, t.bw, t.y0 + t.y);
    r.y = t.y;
  }
  const uint32_t a = raster::rowAddr(r.row, t.x0 + t.x);
  storeUnit(p, a, value);
}

// One 64-bit word of image data into the transfer under way.
__attribute__((always_inline)) inline void feedWord(TransferState& t, uint64_t word) {
  const GsPsmInfo& p = *s_xferRow.psm;
  const int bpp = p.bits;
  if (t.accBits == 0 && p.layout == LAYOUT_32 && p.mask == 0xFFFFFFFFu) {
    // PSMCT32 (memory clears, most textures): two whole pixels.
    transferPixel(t, p, uint32_t(word));
    advance(t);
    if (!t.active) return;
    transferPixel(t, p, uint32_t(word >> 32));
    advance(t);
    return;
  }
  if (t.accBits == 0 && bpp != 24) {
    // Whole pixels in the word, lowest first.
    const uint64_t mask = bpp == 32 ? 0xFFFFFFFFu : (uint64_t(1) << bpp) - 1;
    for (int i = 0; i < 64 / bpp && t.active; ++i, word >>= bpp) {
      transferPixel(t, p, uint32_t(word & mask));
      advance(t);
    }
    return;
  }
  for (int b = 0; b < 8 && t.active; ++b) {
    t.acc |= ((word >> (b * 8)) & 0xFF) << t.accBits;
    t.accBits += 8;
    while (t.accBits >= bpp && t.active) {
      transferPixel(t, p, uint32_t(t.acc & ((1u << bpp) - 1)));
      t.acc >>= bpp;
      t.accBits -= bpp;
      advance(t);
    }
  }
}

// Whole words of whole pixels that end inside the transfer's current row
// (the most of an upload): the row's place in memory worked out once.
// Returns the words taken, 0 when the next word reaches the row's end.
template <int BPP>
uint32_t feedRun(TransferState& t, const GsPsmInfo& p, const uint64_t* words, uint32_t count) {
  const int per = 64 / BPP;
  uint32_t n = uint32_t((t.w - t.x) / per);
  if (n > count) n = count;
  if (n == 0) return 0;
  TransferRow& r = s_xferRow;
  if (r.y != t.y) {
    raster::makeRow(&r.row, layoutInfo(p.layout), t.bp, t.bw, t.y0 + t.y);
    r.y = t.y;
  }
  const raster::Row row = r.row;
  const uint64_t mask = BPP == 32 ? 0xFFFFFFFFu : (uint64_t(1) << BPP) - 1;
  int x = t.x0 + t.x;
  if (BPP == 32 && p.mask == 0xFFFFFFFFu) {
    // Whole words (PSMCT32): plain stores, a page column's base once. In a
    // grouped layout eight pixels from a multiple of 8 are the word pairs
    // +0, +4, +8 and +12 of one column: four words stored as they came.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const bool grouped = (x & 1) == 0 && n >= 4 && r.grouped;
#else
    const bool grouped = false;
#endif
    for (uint32_t i = 0; i < n;) {
      if (grouped && (x & 7) == 0 && i + 4 <= n) {
        const uint32_t column = row.base + (uint32_t((x & 2047) >> row.shiftW) << row.unitShift);
        uint32_t* const at = g_mem + ((column + row.tab[x & row.wmask]) & row.mask);
        std::memcpy(at, words + i, 8);
        std::memcpy(at + 4, words + i + 1, 8);
        std::memcpy(at + 8, words + i + 2, 8);
        std::memcpy(at + 12, words + i + 3, 8);
        i += 4;
        x += 8;
        continue;
      }
      const uint64_t word = words[i++];
      for (int k = 0; k < 2; ++k, ++x) {
        const uint32_t column = row.base + (uint32_t((x & 2047) >> row.shiftW) << row.unitShift);
        g_mem[(column + row.tab[x & row.wmask]) & row.mask] = uint32_t(word >> (32 * k));
      }
    }
  } else if (BPP == 16 && p.layout != LAYOUT_32 && p.layout != LAYOUT_32Z && p.layout != LAYOUT_8 && p.layout != LAYOUT_4) {
    uint16_t* const m16 = reinterpret_cast<uint16_t*>(g_mem);
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t word = words[i];
      for (int k = 0; k < 4; ++k, ++x, word >>= 16) m16[raster::rowAddr(row, x)] = uint16_t(word);
    }
  } else if (BPP == 8 && p.layout == LAYOUT_8) {
    uint8_t* const m8 = reinterpret_cast<uint8_t*>(g_mem);
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t word = words[i];
      for (int k = 0; k < 8; ++k, ++x, word >>= 8) m8[raster::rowAddr(row, x)] = uint8_t(word);
    }
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t word = words[i];
      for (int k = 0; k < per; ++k, ++x, word >>= (BPP & 63)) storeUnit(p, raster::rowAddr(row, x), uint32_t(word & mask));
    }
  }
  t.x += int(n) * per;
  if (t.x == t.w) {
    t.x = 0;
    if (++t.y == t.h) t.active = false;
  }
  return n;
}

// Layouts whose 8 x 8 blocks of 32-bit units lie as 64 words from a multiple
// of 64, each row of a block at the same offsets from the block's start (every
// 32-bit layout), checked on their tables: the rows of such a block are
// stored from one address.
struct BlockRows {
  bool ok[LAYOUT_COUNT];
  uint32_t row[LAYOUT_COUNT][8];  // each row's first word from the block's start
  BlockRows() {
    for (int li = 0; li < LAYOUT_COUNT; ++li) {
      const GsLayoutInfo& l = layoutInfo(li);
      const int w = 1 << l.pageShiftW, h = 1 << l.pageShiftH;
      bool good = l.unitShift == 11 && raster::groupedLayout(&l) && w % 8 == 0 && h % 8 == 0;
      for (int r = 0; good && r < 8; ++r) row[li][r] = l.offset[r * w] - l.offset[0];
      for (int by = 0; good && by < h; by += 8)
        for (int bx = 0; good && bx < w; bx += 8) {
          const uint32_t start = l.offset[by * w + bx];
          good = start % 64 == 0;
          for (int r = 0; good && r < 8; ++r) good = l.offset[(by + r) * w + bx] == start + row[li][r];
        }
      ok[li] = good;
    }
  }
};

// Whole rows of a 32-bit upload made of whole groups of eight (the power-on
// clear's 8 x 8 blocks, most textures): each row's place worked out inline,
// each group stored as its four word pairs. Returns the words taken (whole
// rows only: a row split between packets goes the way of feedRun).
uint32_t feedRows32(TransferState& t, const GsPsmInfo& p, const uint64_t* words, uint32_t count) {
  const GsLayoutInfo& l = layoutInfo(p.layout);
  const uint32_t perRow = uint32_t(t.w) / 2;
  const uint32_t first = t.bp << (l.unitShift - 5), across = t.bw >> l.pageAcrossShift;
  const int wmask = (1 << l.pageShiftW) - 1, hmask = (1 << l.pageShiftH) - 1;
  static const BlockRows s_blocks;
  const bool blocks = s_blocks.ok[p.layout];
  const uint32_t* const blockRow = s_blocks.row[p.layout];
  uint32_t used = 0;
  if (!t.active || count < perRow) return 0;
  // The row's page row and offset table, stepped down the page.
  int y = (t.y0 + t.y) & 2047;
  uint32_t base = first + ((uint32_t(y >> l.pageShiftH) * across) << l.unitShift);
  const uint32_t* tab = l.offset + ((y & hmask) << l.pageShiftW);
  for (;;) {
    if (blocks && (y & 7) == 0 && t.h - t.y >= 8 && count - used >= 8 * perRow) {
      // Eight rows from a block's first row: each block's rows from its start.
      const uint64_t* w = words + used;
      for (int x = t.x0, end = t.x0 + t.w; x < end; x += 8, w += 4) {
        const uint32_t column = base + (uint32_t((x & 2047) >> l.pageShiftW) << l.unitShift);
        uint32_t* const block = g_mem + ((column + tab[x & wmask]) & l.unitMask);
        for (int r = 0; r < 8; ++r) {
          uint32_t* const at = block + blockRow[r];
          const uint64_t* const from = w + r * perRow;
          std::memcpy(at, from, 8);
          std::memcpy(at + 4, from + 1, 8);
          std::memcpy(at + 8, from + 2, 8);
          std::memcpy(at + 12, from + 3, 8);
        }
      }
      used += 8 * perRow;
      t.y += 8;
      if (t.y == t.h) {
        t.active = false;
        break;
      }
      if (count - used < perRow) break;
      y = (y + 8) & 2047;
      if ((y & hmask) == 0) {
        base = first + ((uint32_t(y >> l.pageShiftH) * across) << l.unitShift);
        tab = l.offset;
      } else {
        tab += 8 * (wmask + 1);
      }
      continue;
    }
    const uint64_t* w = words + used;
    for (int x = t.x0, end = t.x0 + t.w; x < end; x += 8, w += 4) {
      const uint32_t column = base + (uint32_t((x & 2047) >> l.pageShiftW) << l.unitShift);
      uint32_t* const at = g_mem + ((column + tab[x & wmask]) & l.unitMask);
      std::memcpy(at, w, 8);
      std::memcpy(at + 4, w + 1, 8);
      std::memcpy(at + 8, w + 2, 8);
      std::memcpy(at + 12, w + 3, 8);
    }
    used += perRow;
    if (++t.y == t.h) {
      t.active = false;
      break;
    }
    if (count - used < perRow) break;
    y = (y + 1) & 2047;
    if ((y & hmask) == 0) {
      base = first + ((uint32_t(y >> l.pageShiftH) * across) << l.unitShift);
      tab = l.offset;
    } else {
      tab += wmask + 1;
    }
  }
  return used;
}

// Words of image data: nothing draws between them, so the queue is drawn
// and the decoded textures told of the writes once for the run.
void feedImage(const uint64_t* words, uint32_t count) {
  TransferState& t = g_gs.xfer;
  if (!t.active || t.dir != 0) return;
  if (queueTouches(t.pages)) flushDraws();
  if (s_xferRow.announcedAt != raster::cacheDecodes()) {
    localWritten(t.pages);
    s_xferRow.announcedAt = raster::cacheDecodes();
    s_xferRow.psm = &psmInfo(t.psm);
    s_xferRow.grouped = raster::groupedLayout(&layoutInfo(s_xferRow.psm->layout));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    s_xferRow.wholeGroups = s_xferRow.grouped && s_xferRow.psm->bits == 32 && s_xferRow.psm->mask == 0xFFFFFFFFu &&
                            (t.x0 & 7) == 0 && (t.w & 7) == 0 && t.x0 + t.w <= 2048;
#endif
  }
  const GsPsmInfo& p = *s_xferRow.psm;
  for (uint32_t i = 0; i < count && t.active;) {
    if (t.accBits == 0) {
      uint32_t n = s_xferRow.wholeGroups && t.x == 0 ? feedRows32(t, p, words + i, count - i) : 0;
      if (!n) switch (p.bits) {
        case 32: n = feedRun<32>(t, p, words + i, count - i); break;
        case 16: n = feedRun<16>(t, p, words + i, count - i); break;
        case 8: n = feedRun<8>(t, p, words + i, count - i); break;
        case 4: n = feedRun<4>(t, p, words + i, count - i); break;
        default: break;
      }
      if (n) {
        i += n;
        continue;
      }
    }
    feedWord(t, words[i++]);
  }
}

// --- vertices -----------------------------------------------------------------

void pushVertex(const Vertex& v, bool drawing);

void kick(uint64_t xyz, bool withFog, bool drawing) {
  Vertex v;
  v.x = int32_t(bits(xyz, 0, 16));
  v.y = int32_t(bits(xyz, 16, 16));
  if (withFog) {
    v.z = bits(xyz, 32, 24);
    v.f = bits(xyz, 56, 8);
  } else {
    v.z = uint32_t(xyz >> 32);
    v.f = bits(g_gs.reg[GS_FOG], 56, 8);
  }
  const uint64_t rgbaq = g_gs.reg[GS_RGBAQ], st = g_gs.reg[GS_ST], uv = g_gs.reg[GS_UV];
  v.rgba = uint32_t(rgbaq);
  uint32_t w = uint32_t(rgbaq >> 32);
  std::memcpy(&v.q, &w, 4);
  w = uint32_t(st);
  std::memcpy(&v.s, &w, 4);
  w = uint32_t(st >> 32);
  std::memcpy(&v.t, &w, 4);
  v.u = int32_t(bits(uv, 0, 14));
  v.v = int32_t(bits(uv, 16, 14));
  pushVertex(v, drawing);
}

// The vertex into the queue, drawing the primitive it completes.
// Where the next vertex goes in the queue (made there by the stream's
// vertex loop, not copied in).
__attribute__((always_inline)) inline Vertex* nextVertexSlot() {
  if (g_gs.queued > 2) g_gs.queued = 2;
  return &g_gs.queue[g_gs.queued];
}

void vertexPlaced(bool drawing);

// A triangle with no area or between two rows of pixel centres draws nothing
// (most of a race frame's far triangles): found from the vertices and the
// offset register alone, before its drawing state is looked up.
__attribute__((always_inline)) inline bool drawsNoRow(const Vertex* q) {
  const uint64_t* const r = g_gs.reg;
  const uint64_t attr = (r[GS_PRMODECONT] & 1) ? r[GS_PRIM] : r[GS_PRMODE];
  const int ofy = int(bits(r[GS_XYOFFSET_1 + int(bits(attr, 9, 1))], 32, 16));
  const int y0 = q[0].y, y1 = q[1].y, y2 = q[2].y;
  const int lo = (y0 < y1 ? (y0 < y2 ? y0 : y2) : (y1 < y2 ? y1 : y2)) - ofy;
  const int hi = (y0 > y1 ? (y0 > y2 ? y0 : y2) : (y1 > y2 ? y1 : y2)) - ofy;
  if (((lo + 15) >> 4) > (hi >> 4)) return true;  // no row's centre from lo to hi
  const int64_t ax = q[1].x - q[0].x, ay = y1 - y0, bx = q[2].x - q[0].x, by = y2 - y0;
  return ax * by == bx * ay;
}

__attribute__((always_inline)) inline void pushVertex(const Vertex& v, bool drawing) {
  *nextVertexSlot() = v;
  vertexPlaced(drawing);
}

// The vertex made in its slot into the queue, drawing the primitive it completes.
__attribute__((always_inline)) inline void vertexPlaced(bool drawing) {
  const int type = int(g_gs.reg[GS_PRIM] & 7);
  Vertex* q = g_gs.queue;
  int& n = g_gs.queued;
  ++n;
  switch (type) {
    case 0:
      if (drawing) drawPrimitive(0, q);
      n = 0;
      break;
    case 1:
    case 6:
      if (n == 2) {
        if (drawing) drawPrimitive(type, q);
        n = 0;
      }
      break;
    case 2:
      if (n == 2) {
        if (drawing) drawPrimitive(1, q);
        q[0] = q[1];
        n = 1;
      }
      break;
    case 3:
      if (n == 3) {
        if (drawing && !drawsNoRow(q)) drawPrimitive(3, q);
        n = 0;
      }
      break;
    case 4:
      if (n == 3) {
        if (drawing && !drawsNoRow(q)) drawPrimitive(3, q);
        q[0] = q[1];
        q[1] = q[2];
        n = 2;
      }
      break;
    case 5:
      if (n == 3) {
        if (drawing && !drawsNoRow(q)) drawPrimitive(3, q);
        q[1] = q[2];
        n = 2;
      }
      break;
    default: n = 0; break;
  }
}

// Registers that carry vertex data or image data, never drawing state.
constexpr bool vertexData(int addr) {
  switch (addr) {
    case GS_RGBAQ:
    case GS_ST:
    case GS_UV:
    case GS_XYZF2:
    case GS_XYZ2:
    case GS_FOG:
    case GS_XYZF3:
    case GS_XYZ3:
    case GS_HWREG: return true;
    default: return false;
  }
}

// What a write to each register does beside storing its value: whether it
// may change the drawing state (every register but vertex and image data
// and the scissor, read per primitive), whether it counts even when the
// value is the same (TEX0 and TEX2 load palettes), and whether it has an
// effect of its own (the switch in writeReg).
enum : uint8_t { REG_STATE = 1, REG_ALWAYS = 2, REG_ACTS = 4 };
struct RegFlags {
  uint8_t of[128];
};
constexpr RegFlags makeRegFlags() {
  RegFlags t{};
  for (int a = 0; a < 128; ++a) {
    uint8_t f = 0;
    if (!vertexData(a) && a != GS_SCISSOR_1 && a != GS_SCISSOR_2) f |= REG_STATE;
    if (a == GS_TEX0_1 || a == GS_TEX0_2 || a == GS_TEX2_1 || a == GS_TEX2_2) f |= REG_ALWAYS | REG_ACTS;
    if (a == GS_PRIM || a == GS_XYZF2 || a == GS_XYZ2 || a == GS_XYZF3 || a == GS_XYZ3 || a == GS_TRXDIR ||
        a == GS_HWREG || a == GS_SIGNAL || a == GS_FINISH)
      f |= REG_ACTS;
    t.of[a] = f;
  }
  return t;
}
constexpr RegFlags kRegFlags = makeRegFlags();

void regActs(int addr, uint64_t value);

// Inline where the stream writes registers (about twenty a primitive): most
// writes only store, and only the rest pay for a call.
__attribute__((always_inline)) inline void writeReg(int addr, uint64_t value) {
  addr &= 0x7F;
  // The stream sets registers again to the values they hold (PRIM, the scan
  // mask, once per primitive): the drawing state made from them stands. The
  // scissor, set anew for nearly every primitive, is read per primitive.
  const uint8_t flags = kRegFlags.of[addr];
  if ((flags & REG_STATE) && (g_gs.reg[addr] != value || (flags & REG_ALWAYS))) ++g_regGeneration;
  if (!(flags & REG_ACTS)) {
    g_gs.reg[addr] = value;
    return;
  }
  if (addr == GS_PRIM) {  // in nearly every tag
    g_gs.reg[addr] = value;
    g_gs.queued = 0;
    return;
  }
  regActs(addr, value);
}

// A write to a register with an effect of its own (kicks, transfers, palette loads).
__attribute__((noinline)) void regActs(int addr, uint64_t value) {
  if (addr == GS_TEX2_1 || addr == GS_TEX2_2) {
    // TEX2 replaces the format and palette fields of the context's TEX0.
    const uint64_t mask = (uint64_t(0x3F) << 20) | (~uint64_t(0) << 37);
    const int t0 = GS_TEX0_1 + (addr - GS_TEX2_1);
    g_gs.reg[addr] = value;
    g_gs.reg[t0] = (g_gs.reg[t0] & ~mask) | (value & mask);
    tex0Written(g_gs.reg[t0]);
    return;
  }
  g_gs.reg[addr] = value;
  switch (addr) {
    case GS_PRIM: g_gs.queued = 0; break;
    case GS_XYZF2: kick(value, true, true); break;
    case GS_XYZ2: kick(value, false, true); break;
    case GS_XYZF3: kick(value, true, false); break;
    case GS_XYZ3: kick(value, false, false); break;
    case GS_TEX0_1:
    case GS_TEX0_2: tex0Written(value); break;
    case GS_TRXDIR: startTransfer(int(value & 3)); break;
    case GS_HWREG: feedImage(&value, 1); break;
    case GS_SIGNAL: gsPriv().CSR |= 1; break;
    case GS_FINISH: gsPriv().CSR |= 2; break;
    default: break;
  }
}

void packed(int desc, uint64_t lo, uint64_t hi) {
  switch (desc) {
    case 0x0: writeReg(GS_PRIM, lo & 0x7FF); break;
    case 0x1: {
      uint32_t q;
      std::memcpy(&q, &g_gs.qLatch, 4);
      const uint64_t rgba = (lo & 0xFF) | (((lo >> 32) & 0xFF) << 8) | ((hi & 0xFF) << 16) |
                            (((hi >> 32) & 0xFF) << 24);
      // Vertex data is stored as writeReg stores it, without its look at the address.
      g_gs.reg[GS_RGBAQ] = rgba | (uint64_t(q) << 32);
      break;
    }
    case 0x2: {
      const uint32_t q = uint32_t(hi);
      std::memcpy(&g_gs.qLatch, &q, 4);
      g_gs.reg[GS_ST] = lo;
      break;
    }
    case 0x3: g_gs.reg[GS_UV] = (lo & 0x3FFF) | (((lo >> 32) & 0x3FFF) << 16); break;
    case 0x4:
    case 0xC: {
      const uint64_t v = (lo & 0xFFFF) | (((lo >> 32) & 0xFFFF) << 16) |
                         (((hi >> 4) & 0xFFFFFF) << 32) | (((hi >> 36) & 0xFF) << 56);
      const bool drawing = desc == 0x4 && !((hi >> 47) & 1);
      g_gs.reg[drawing ? GS_XYZF2 : GS_XYZF3] = v;
      kick(v, true, drawing);
      break;
    }
    case 0x5:
    case 0xD: {
      const uint64_t v = (lo & 0xFFFF) | (((lo >> 32) & 0xFFFF) << 16) | ((hi & 0xFFFFFFFF) << 32);
      const bool drawing = desc == 0x5 && !((hi >> 47) & 1);
      g_gs.reg[drawing ? GS_XYZ2 : GS_XYZ3] = v;
      kick(v, false, drawing);
      break;
    }
    case 0x6:
    case 0x7:
    case 0x8:
    case 0x9: writeReg(desc, lo); break;
    case 0xA: g_gs.reg[GS_FOG] = ((hi >> 36) & 0xFF) << 56; break;
    case 0xE:
      if ((hi & 0xFF) < 0x80) writeReg(int(hi & 0x7F), lo);
      break;
    default: break;  // 0xB reserved, 0xF NOP
  }
}

// PACKED ST, RGBAQ, XYZF2 quadword triples (every vertex the VU1 programs
// send): the three writes of packed() without the dispatch, the vertex made
// from the quadwords and put in the queue at once.
void stqVertices(const uint64_t* data, uint32_t triples) {
  const uint64_t uvReg = g_gs.reg[GS_UV];
  const int32_t u = int32_t(bits(uvReg, 0, 14)), vv = int32_t(bits(uvReg, 16, 14));
  // The registers are left as the last vertex sets them: nothing reads
  // them between the vertices of the run.
  if (triples == 0) return;
  uint64_t stLast = 0, rgbaqLast = 0, xyz2 = g_gs.reg[GS_XYZF2], xyz3 = g_gs.reg[GS_XYZF3];
  uint32_t qLast = 0;
  for (uint32_t i = 0; i < triples; ++i, data += 6) {
    const uint64_t st = data[0], q = uint32_t(data[1]);
    const uint64_t clo = data[2], chi = data[3];
    const uint64_t lo = data[4], hi = data[5];
    const uint64_t rgba = (clo & 0xFF) | (((clo >> 32) & 0xFF) << 8) | ((chi & 0xFF) << 16) |
                          (((chi >> 32) & 0xFF) << 24);
    const uint64_t xyz = (lo & 0xFFFF) | (((lo >> 32) & 0xFFFF) << 16) |
                         (((hi >> 4) & 0xFFFFFF) << 32) | (((hi >> 36) & 0xFF) << 56);
    const bool drawing = !((hi >> 47) & 1);
    const uint32_t q32 = uint32_t(q);
    qLast = q32;
    stLast = st;
    rgbaqLast = rgba | (q << 32);
    if (drawing)
      xyz2 = xyz;
    else
      xyz3 = xyz;
    Vertex& v = *nextVertexSlot();
    v.x = int32_t(xyz & 0xFFFF);
    v.y = int32_t((xyz >> 16) & 0xFFFF);
    v.z = bits(xyz, 32, 24);
    v.f = uint32_t(xyz >> 56);
    v.rgba = uint32_t(rgba);
    std::memcpy(&v.q, &q32, 4);
    const uint32_t s = uint32_t(st), t = uint32_t(st >> 32);
    std::memcpy(&v.s, &s, 4);
    std::memcpy(&v.t, &t, 4);
    v.u = u;
    v.v = vv;
    vertexPlaced(drawing);
  }
  std::memcpy(&g_gs.qLatch, &qLast, 4);
  g_gs.reg[GS_ST] = stLast;
  g_gs.reg[GS_RGBAQ] = rgbaqLast;
  g_gs.reg[GS_XYZF2] = xyz2;
  g_gs.reg[GS_XYZF3] = xyz3;
}

bool s_gifFast = true;

void runPath(PathState& p, const uint64_t* data, uint32_t qwc) {
  for (uint32_t i = 0; i < qwc; ++i) {
    const uint64_t lo = data[2 * i], hi = data[2 * i + 1];
    if (p.qwLeft == 0) {
      const uint32_t nloop = bits(lo, 0, 15);
      p.flg = bits(lo, 58, 2);
      p.nreg = bits(lo, 60, 4);
      if (p.nreg == 0) p.nreg = 16;
      p.regs = hi;
      p.regIndex = 0;
      if (p.flg == 0 && bits(lo, 46, 1)) writeReg(GS_PRIM, bits(lo, 47, 11));
      if (p.flg == 0) {
        p.qwLeft = nloop * p.nreg;
      } else if (p.flg == 1) {
        p.wordsLeft = nloop * p.nreg;
        p.qwLeft = (p.wordsLeft + 1) / 2;
      } else {
        p.qwLeft = nloop;
      }
      continue;
    }
    if (p.flg >= 2) {
      // The image quadwords of this tag that the packet holds, at once.
      const uint32_t n = p.qwLeft < qwc - i ? p.qwLeft : qwc - i;
      feedImage(data + 2 * i, 2 * n);
      p.qwLeft -= n;
      i += n - 1;
      continue;
    }
    if (p.flg == 0) {
      // The packed quadwords of this tag that the packet holds, the tag's
      // fields kept in registers across the register writes.
      const uint32_t n = p.qwLeft < qwc - i ? p.qwLeft : qwc - i;
      const uint64_t regs = p.regs;
      const uint32_t nreg = p.nreg;
      uint32_t index = p.regIndex;
      uint32_t k = i;
      if (nreg == 3 && (regs & 0xFFF) == 0x412 && s_gifFast) {
        for (; k < i + n && index != 0; ++k) {
          packed(int((regs >> (4 * index)) & 0xF), data[2 * k], data[2 * k + 1]);
          if (++index == nreg) index = 0;
        }
        const uint32_t triples = (i + n - k) / 3;
        stqVertices(data + 2 * k, triples);
        k += 3 * triples;
      } else if (nreg == 1 && (regs & 0xF) == 0xE && s_gifFast) {
        // A+D lists (the register writes before each primitive): no dispatch.
        for (; k < i + n; ++k) {
          const uint64_t hi = data[2 * k + 1];
          if ((hi & 0xFF) < 0x80) writeReg(int(hi & 0x7F), data[2 * k]);
        }
      }
      for (; k < i + n; ++k) {
        packed(int((regs >> (4 * index)) & 0xF), data[2 * k], data[2 * k + 1]);
        if (++index == nreg) index = 0;
      }
      p.regIndex = index;
      p.qwLeft -= n;
      i += n - 1;
      continue;
    }
    --p.qwLeft;
    if (p.flg == 1) {
      for (int k = 0; k < 2 && p.wordsLeft > 0; ++k) {
        const int desc = int((p.regs >> (4 * p.regIndex)) & 0xF);
        if (desc < 0xE) writeReg(desc, k == 0 ? lo : hi);
        if (++p.regIndex == p.nreg) p.regIndex = 0;
        --p.wordsLeft;
      }
    }
  }
}

}  // namespace

}  // namespace gsi

using namespace gsi;

void gsGifWrite(int path, const uint64_t* data, uint32_t qwc) {
  if (path < 1 || path > 3) pfFatal("gsGifWrite: no GIF path %d", path);
  if (qwc == 0) return;
  if (!data) pfFatal("gsGifWrite: no data for %u quadwords", qwc);
  gsRecordGif(path, data, qwc);
  runPath(g_gs.path[path - 1], data, qwc);
}

uint32_t gsReadImage(uint64_t* out, uint32_t qwc) {
  gsRecordRead(qwc);
  flushDraws();
  TransferState& t = g_gs.xfer;
  uint32_t done = 0;
  // The last pixel may already be read while bits of it wait for the next
  // quadword: go on until they are out.
  while (done < qwc && t.dir == 1 && (t.active || t.accBits > 0)) {
    const int bpp = psmInfo(t.psm).bits;
    uint8_t bytes[16];
    // Pixels are packed low bits first, exactly as a host-to-local transfer takes them.
    for (int i = 0; i < 16; ++i) {
      while (t.accBits < 8 && t.active) {
        t.acc |= uint64_t(readPixel(t.psm, t.bp, t.bw, t.x0 + t.x, t.y0 + t.y)) << t.accBits;
        t.accBits += bpp;
        advance(t);
      }
      bytes[i] = uint8_t(t.acc);
      t.acc >>= 8;
      t.accBits = t.accBits > 8 ? t.accBits - 8 : 0;
    }
    std::memcpy(&out[2 * done], bytes, 16);
    ++done;
  }
  for (uint32_t i = done; i < qwc; ++i) out[2 * i] = out[2 * i + 1] = 0;
  return done;
}

void gsWriteRegister(int address, uint64_t value) {
  gsRecordRegister(address, value);
  if (address >= 0 && address < 0x80) writeReg(address, value);
}

uint64_t gsReadRegister(int address) { return g_gs.reg[address & 0x7F]; }

void gsSetGifFastPaths(bool on) { s_gifFast = on; }

void gsSetDrawThreads(int threads) { setDrawThreads(threads); }

void gsFlush() { flushDraws(); }

void gsSetDrawing(bool on) {
  flushDraws();
  g_drawingOff = !on;
}

void gsReset() {
  flushDraws();
  localWrittenAll();
  std::memset(g_mem, 0, GS_LOCAL_MEMORY_BYTES);
  g_gs = State();
  ++g_regGeneration;
}

uint8_t* gsLocalMemory() {
  flushDraws();
  localWrittenAll();  // the caller may write through the pointer
  return reinterpret_cast<uint8_t*>(g_mem); }

uint32_t gsReadPixel(int psm, uint32_t bp, uint32_t bw, int x, int y) {
  flushDraws();
  return readPixel(psm, bp, bw, x, y);
}

void gsWritePixel(int psm, uint32_t bp, uint32_t bw, int x, int y, uint32_t value) {
  flushDraws();
  uint64_t pages[8] = {};
  markWrites(pages, psm, bp, bw, y, y);
  localWritten(pages);
  writePixel(psm, bp, bw, x, y, value);
}
