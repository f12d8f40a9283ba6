// Drawing of the host GS: the queue of primitives, the bands of rows the
// threads draw, and the page maps that decide what may be queued.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gs/gs.h"
#include "platform/gs/gs_raster.h"

namespace gsi {
namespace raster {

#if defined(__SSE2__)
bool g_fourWide = true;
#else
bool g_fourWide = false;
#endif

void markPages(uint64_t* map, uint32_t first, uint32_t count) {
  if (count > 512) count = 512;
  first &= 511;
  // A word of the map at a time; the run wraps at the end of memory.
  while (count) {
    const uint32_t bit = first & 63, n = 64 - bit < count ? 64 - bit : count;
    map[first >> 6] |= (n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1) << bit;
    first = (first + n) & 511;
    count -= n;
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
               int xMax, bool spare) {
  const uint32_t across = bw >> l.pageAcrossShift;
  const uint32_t r0 = uint32_t(y0 & 2047) >> l.pageShiftH, r1 = uint32_t(y1 & 2047) >> l.pageShiftH;
  const uint32_t last = r1 * across + (uint32_t(xMax & 2047) >> l.pageShiftW) + (spare ? 1 : 0);
  markPages(map, (bp >> 5) + r0 * across, last - r0 * across + 1);
}

// Pages of a buffer's pixels x0..x1 on rows y0..y1, each page row's run
// alone (a page's number is linear in its row and column, so columns past
// the width land in later rows' pages).
void markRect(uint64_t* map, const GsLayoutInfo& l, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1,
              bool spare) {
  const uint32_t across = bw >> l.pageAcrossShift;
  const uint32_t r0 = uint32_t(y0 & 2047) >> l.pageShiftH, r1 = uint32_t(y1 & 2047) >> l.pageShiftH;
  const uint32_t c0 = uint32_t(x0 & 2047) >> l.pageShiftW, c1 = uint32_t(x1 & 2047) >> l.pageShiftW;
  if (r0 > r1 || c0 > c1) {
    markPages(map, 0, 512);  // not a rectangle: everything
    return;
  }
  // Runs that meet are one run.
  if (c1 - c0 + 1 >= across) {
    markPages(map, (bp >> 5) + r0 * across + c0, (r1 - r0) * across + (c1 - c0) + 1 + (spare ? 1 : 0));
    return;
  }
  for (uint32_t r = r0; r <= r1; ++r) markPages(map, (bp >> 5) + r * across + c0, c1 - c0 + 1 + (spare ? 1 : 0));
}

}  // namespace raster

using namespace raster;

namespace {

namespace {

// A queued primitive: its state and vertices. Triangles and sprites are set
// up by each band drawing them (the set-up, four-pixel constants among it,
// is 1.6 KB, three times the slot, and takes the queuing thread's time).
struct alignas(16) Queued {
  Env e;
  Vertex v[3];
  int type;
  int y0, y1;  // rows the primitive can touch
};

// Drawing may be spread over threads, each owning a band of rows: every
// pixel is then written by one thread in primitive order, so the picture is
// the same whatever the thread count. Primitives are queued until something
// reads or writes local memory outside drawing (transfers, palette loads,
// pixel access, the read circuits), or until a primitive would sample pages
// that queued primitives write (it is then drawn alone, after the queue).
// The band threads draw queued primitives while more are queued. Bands are
// runs of kBandRows rows taken in turn, so that primitives queued in the
// order of their rows still keep every band busy.
const size_t kQueueSize = 8192;
// The band threads are handed the queue once this much work waits (pixels
// of the primitives' bounds, or primitives): less costs more to hand over
// than to draw. A queue flushed before it was handed out with less than
// kDrawHere pixels is drawn by the thread flushing it. (The full-screen
// passes flush every few copies, 15 to 70 thousand pixels: handed out, each
// cost a wake and left its pixels in other processors' caches for the copy
// after it, which read them.)
const uint64_t kHandPixels = 98304;
const size_t kHandPrims = 512;
const uint64_t kDrawHere = 131072;
const int kBandRows = 16;
// Spins on a hand-off before sleeping: a queue handed out or drawn soon after
// is then taken without a context switch.
const int kSpins = 4000;

// A buffer as its pixels lie in memory.
struct BufferKey {
  const GsLayoutInfo* layout;
  uint32_t bp, bw;
  bool operator==(const BufferKey& o) const { return layout == o.layout && bp == o.bp && bw == o.bw; }
};
// The buffers (of frames, or of depth) the queued primitives use, each with
// its pages; past kKeys buffers the rest share one entry that meets any.
struct BufferKeys {
  static const int kKeys = 4;
  BufferKey key[kKeys];
  uint64_t pages[kKeys + 1][8];
  int count = 0;
  bool overflow = false;
  // Whether pages p meet those of a buffer other than k.
  bool othersMeet(const BufferKey& k, const uint64_t* p) const {
    for (int i = 0; i < count; ++i)
      if (!(key[i] == k) && overlaps(p, pages[i])) return true;
    return overflow && overlaps(p, pages[kKeys]);
  }
  void add(const BufferKey& k, const uint64_t* p) {
    int i = 0;
    while (i < count && !(key[i] == k)) ++i;
    if (i == count) {
      if (count == kKeys) {
        if (!overflow) std::memset(pages[kKeys], 0, sizeof pages[kKeys]);
        overflow = true;
      } else {
        key[count++] = k;
        std::memset(pages[i], 0, sizeof pages[i]);
      }
    }
    for (int w = 0; w < 8; ++w) pages[i][w] |= p[w];
  }
};

struct Batch {
  std::vector<Queued> prims;  // kQueueSize slots, made once: queued ones stay in place
  size_t count = 0;           // queued (only the queuing thread changes it)
  std::deque<std::array<uint16_t, 512>> cluts;  // palettes the queued primitives use
  uint64_t dirty[8] = {};                        // pages (of 512) the queue writes
  uint64_t dirtyF[8] = {};                       // ... as frame
  uint64_t dirtyZ[8] = {};                       // pages the queue reads or writes as depth
  uint64_t reads[8] = {};                        // pages the queue samples from memory
  BufferKeys frames, depths;                     // the queue's frame buffers, depth buffers
  bool clutSnapped = false;
  uint64_t pixels = 0;        // bounds of the queued primitives ...
  uint64_t pendingPixels = 0;  // ... of those not yet handed out
};

Batch s_batch;
int s_threads = 1;
// Bands: four a thread, taken by whichever thread finds one waiting, so a
// thread the machine does not run holds up a quarter of its share.
int s_bands = 1;

// Primitives handed to the band threads, and how many of them each has
// drawn. A thread about to sleep counts itself (under s_mutex) in s_sleepers
// or s_waiting and checks again, so a store followed by a look at the count
// never misses it.
std::mutex s_mutex;
std::condition_variable s_wake, s_done;
// Counts since start-up (never reset, so a thread never mistakes a count of
// the batch before for one of this batch); the queue's slot i is count s_base + i.
std::atomic<size_t> s_handed{0};
// Per band: primitives claimed for drawing and drawn. A band is drawn by
// whoever claims it while it is idle (claimed == drawn): its thread, or a
// flush that would otherwise wait for a thread not running. Each on a line
// of its own: the band threads store them while others poll.
struct alignas(64) BandCount {
  std::atomic<size_t> claimed{0}, drawn{0};
};
BandCount s_band[16];
size_t s_base = 0;  // changed only while every band thread has drawn all
std::atomic<int> s_sleepers{0}, s_waiting{0};
std::vector<std::thread> s_workers;
std::atomic<bool> s_stop{false};

inline void cpuRelax() {
#if defined(__SSE2__)
  __builtin_ia32_pause();
#endif
}

}

void drawBand(int band, int bands, size_t from, size_t to) {
  const Queued* const prims = s_batch.prims.data();
  for (size_t i = from; i < to; ++i) {
    const Queued& q = prims[i];
#if defined(__SSE2__)
    // The slots were streamed to memory: the next one is fetched meanwhile.
    if (i + 1 < to) {
      const char* const next = reinterpret_cast<const char*>(&prims[i + 1]);
      for (size_t o = 0; o < sizeof(Queued); o += 64) _mm_prefetch(next + o, _MM_HINT_T0);
    }
#endif
    // The band's first run of rows at or after the primitive's first row.
    int run = q.y0 / kBandRows;
    run += (band - run % bands + bands) % bands;
    if (run * kBandRows > q.y1) continue;
    if (q.type == 3 || q.type == 6) {
      Prepared p;
      if (!(q.type == 3 ? prepareTriangle(q.e, q.v, &p, false) : prepareSprite(q.e, q.v[0], q.v[1], &p, false)))
        continue;
      for (; run * kBandRows <= q.y1; run += bands) {
        const int y0 = run * kBandRows > q.y0 ? run * kBandRows : q.y0;
        const int y1 = run * kBandRows + kBandRows - 1 < q.y1 ? run * kBandRows + kBandRows - 1 : q.y1;
        drawPrepared(q.e, q.type, p, y0, y1);
      }
      continue;
    }
    // Points and lines: drawn within the band's rows.
    for (; run * kBandRows <= q.y1; run += bands) {
      const int y0 = run * kBandRows > q.y0 ? run * kBandRows : q.y0;
      const int y1 = run * kBandRows + kBandRows - 1 < q.y1 ? run * kBandRows + kBandRows - 1 : q.y1;
      Env e = q.e;
      if (e.scy0 < y0) e.scy0 = y0;
      if (e.scy1 > y1) e.scy1 = y1;
      if (e.scy0 <= e.scy1) drawNow(e, q.type, q.v);
    }
  }
}

// Draws what band b has been handed and nobody has claimed; false when
// there is nothing to claim (drawn, or being drawn).
bool claimBand(int b, int bands) {
  size_t c = s_band[b].claimed.load();
  const size_t to = s_handed.load();
  if (c >= to || s_band[b].drawn.load() != c || !s_band[b].claimed.compare_exchange_strong(c, to)) return false;
  drawBand(b, bands, c - s_base, to - s_base);
  s_band[b].drawn.store(to);
  return true;
}

// Bands with primitives handed to them that nobody is drawing (counted up to most).
int bandsWaiting(int most = 1) {
  const size_t handed = s_handed.load();
  int n = 0;
  for (int b = 0; b < s_bands && n < most; ++b) {
    const size_t c = s_band[b].claimed.load();
    if (c < handed && s_band[b].drawn.load() == c) ++n;
  }
  return n;
}
bool bandWaiting() { return bandsWaiting() > 0; }

// Draws every band waiting, from band first on; false when none was.
bool claimAny(int first) {
  bool any = false;
  for (int k = 0; k < s_bands; ++k) any = claimBand((first + k) % s_bands, s_bands) || any;
  return any;
}

void workerLoop(int index) {
  for (;;) {
    auto ready = [&] { return s_stop.load() || bandWaiting(); };
    for (int i = 0; i < kSpins && !ready(); ++i) cpuRelax();
    if (!ready()) {
      std::unique_lock<std::mutex> lock(s_mutex);
      s_sleepers.fetch_add(1);
      s_wake.wait(lock, ready);
      s_sleepers.fetch_sub(1);
    }
    if (s_stop.load()) return;
    // A hand-out wakes one sleeper: each woken thread wakes the next while
    // bands wait beyond the one it takes, so the queuing thread pays one wake.
    if (s_sleepers.load() && bandsWaiting(2) > 1) {
      std::lock_guard<std::mutex> lock(s_mutex);
      s_wake.notify_one();
    }
    if (!claimAny(index * 4 % s_bands)) continue;
    if (s_waiting.load()) {
      std::lock_guard<std::mutex> lock(s_mutex);
      s_done.notify_one();
    }
  }
}

// A queued primitive into its slot, written past the cache (the band
// threads read it from memory; the slot's lines are theirs from the last batch).
void publish(Queued* slot, const Queued& q) {
#if defined(__SSE2__)
  static_assert(sizeof(Queued) % 16 == 0 && alignof(Queued) >= 16, "slots are copied in 16-byte units");
  const __m128i* from = reinterpret_cast<const __m128i*>(&q);
  __m128i* to = reinterpret_cast<__m128i*>(slot);
  for (size_t i = 0; i < sizeof(Queued) / 16; ++i) _mm_stream_si128(to + i, _mm_load_si128(from + i));
#else
  *slot = q;
#endif
}

// Hands the band threads every queued primitive.
void handOut() {
  s_batch.pendingPixels = 0;
  if (s_handed.load(std::memory_order_relaxed) == s_base + s_batch.count) return;
#if defined(__SSE2__)
  _mm_sfence();  // the slots' streamed stores before the count that hands them out
#endif
  s_handed.store(s_base + s_batch.count);
  if (s_sleepers.load()) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_wake.notify_one();
  }
}

bool bandsDone() {
  const size_t handed = s_handed.load();
  for (int i = 0; i < s_bands; ++i)
    if (s_band[i].drawn.load() != handed) return false;
  return true;
}

// Waits until the band threads have drawn all they were handed.
void waitForWorkers() {
  // Bands no thread has begun (all busy, asleep, or waiting for a processor
  // on a busy machine) are drawn here rather than waited for.
  for (int i = 0; i < kSpins && !bandsDone(); ++i) {
    if (i % 64 == 0) claimAny(0);
    cpuRelax();
  }
  claimAny(0);
  if (bandsDone()) return;
  if (bandsDone()) return;
  std::unique_lock<std::mutex> lock(s_mutex);
  s_waiting.fetch_add(1);
  s_done.wait(lock, bandsDone);
  s_waiting.fetch_sub(1);
}

void stopWorkers() {
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_stop.store(true);
  }
  s_wake.notify_all();
  for (std::thread& t : s_workers) t.join();
  s_workers.clear();
  s_stop.store(false);
}

struct WorkerShutdown {
  ~WorkerShutdown() { stopWorkers(); }
} s_shutdown;

bool queueEmpty() { return s_batch.count == 0; }

}  // namespace

bool raster::drawsQueued() { return !queueEmpty(); }

namespace {

// The pages a texture's lookups can reach, kept for the texture of the
// primitives before.
void texturePages(const TexEnv& t, uint64_t* reads) {
  static const GsLayoutInfo* layout = nullptr;
  static uint32_t tbp = 0, tbw = 0;
  static int wrapW = 0, wrapH = 0;
  static uint64_t pages[8];
  if (t.layout != layout || t.tbp != tbp || t.tbw != tbw || t.wrapW != wrapW || t.wrapH != wrapH) {
    layout = t.layout;
    tbp = t.tbp;
    tbw = t.tbw;
    wrapW = t.wrapW;
    wrapH = t.wrapH;
    std::memset(pages, 0, sizeof pages);
    markRows(pages, *t.layout, t.tbp, t.tbw, 0, t.wrapH - 1);
    markReach(pages, *t.layout, t.tbp, t.tbw, 0, t.wrapH - 1, t.wrapW - 1);
  }
  std::memcpy(reads, pages, sizeof pages);
}

}  // namespace

void flushDraws() {
  if (s_batch.count == 0) return;
  if (s_handed.load() == s_base && s_batch.pixels < kDrawHere) {
    // Little work, none of it handed out: drawn here, in primitive order, as
    // one thread draws.
    for (size_t i = 0; i < s_batch.count; ++i) {
      const Queued& q = s_batch.prims[i];
      Prepared p;
      if (q.type != 3 && q.type != 6)
        drawNow(q.e, q.type, q.v);
      else if (q.type == 3 ? prepareTriangle(q.e, q.v, &p, false) : prepareSprite(q.e, q.v[0], q.v[1], &p, false))
        drawPrepared(q.e, q.type, p, 0, 2047);
    }
  } else {
    handOut();
    waitForWorkers();
  }
  s_base = s_handed.load();
  s_batch.count = 0;
  s_batch.pixels = 0;
  s_batch.pendingPixels = 0;
  s_batch.cluts.clear();
  s_batch.clutSnapped = false;
  std::memset(s_batch.dirty, 0, sizeof s_batch.dirty);
  std::memset(s_batch.dirtyF, 0, sizeof s_batch.dirtyF);
  std::memset(s_batch.dirtyZ, 0, sizeof s_batch.dirtyZ);
  std::memset(s_batch.reads, 0, sizeof s_batch.reads);
  s_batch.frames.count = s_batch.depths.count = 0;
  s_batch.frames.overflow = s_batch.depths.overflow = false;
  cacheQueueDrawn();
}

void waitForBands() {
  if (s_threads > 1) waitForWorkers();
}

bool pageDirty(uint32_t blockAddress) {
  uint64_t m[8] = {};
  markPages(m, blockAddress >> 5, 2);
  return overlaps(m, s_batch.dirty);
}

bool queueTouches(const uint64_t* pages) {
  if (s_batch.count == 0) return false;
  uint64_t any = 0;
  for (int i = 0; i < 8; ++i) any |= pages[i] & (s_batch.dirty[i] | s_batch.dirtyZ[i] | s_batch.reads[i]);
  return any != 0;
}

void clutChanged() {
  s_batch.clutSnapped = false;
  cacheClutChanged();
}

void setDrawThreads(int n) {
  flushDraws();
  stopWorkers();
  s_threads = n < 1 ? 1 : (n > 16 ? 16 : n);
  s_bands = s_threads > 1 ? (s_threads * 4 < 16 ? s_threads * 4 : 16) : 1;
  // New threads start with everything handed so far drawn.
  for (auto& d : s_band) {
    d.claimed.store(s_handed.load());
    d.drawn.store(s_handed.load());
  }
  s_base = s_handed.load();
  if (s_threads > 1 && s_batch.prims.empty()) s_batch.prims.resize(kQueueSize);
  if (s_threads > 1)
    for (int i = 0; i < s_threads; ++i) s_workers.emplace_back(workerLoop, i);
}

bool g_drawingOff = false;

void drawPrimitive(int type, const Vertex* v) {
  if (g_drawingOff) return;
  // Queued primitives are made in their slot of the queue.
  // Made here, then copied into its slot: writing the slot piece by piece
  // would wait on the band threads' cached copies of it at every line.
  static Queued s_building;
  Queued& q = s_building;
  // Nearly half the triangles of a race frame cover no pixel: they are
  // found on the kept state before it is copied.
  const Env& kept = currentEnv(type);
  int rowFirst = 0, rowLast = 2047;
  if (coversNoPixel(kept, type, v, &rowFirst, &rowLast)) return;  // nothing to queue, decode or mark
  q.e = kept;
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
  // Triangles and sprites: the rows their pixels lie on (bands beside them
  // would set them up for nothing).
  if (q.y0 < rowFirst) q.y0 = rowFirst;
  if (q.y1 > rowLast) q.y1 = rowLast;
  if (q.y0 < q.e.scy0) q.y0 = q.e.scy0;
  if (q.y1 > q.e.scy1) q.y1 = q.e.scy1;
  if (q.y0 > q.y1) return;  // wholly outside the scissor rows: draws nothing
  int x0 = ((vx0 - q.e.ofx) >> 4) - 1, x1 = ((vx1 - q.e.ofx) >> 4) + 1;
  if (x0 < q.e.scx0) x0 = q.e.scx0;
  if (x1 > q.e.scx1) x1 = q.e.scx1;
  if (x0 > x1) return;  // nor outside the scissor columns
  // The pages of frame and depth the primitive can reach, and what it can
  // write (for the texture cache and the queue). The pages themselves (frame
  // and depth start on pages): buffers side by side do not meet, and drawing
  // next to a texture leaves its decoded copy.
  uint64_t fExact[8] = {}, zExact[8] = {}, wz[8] = {}, written[8];
  markRect(fExact, *q.e.fLayout, q.e.fbp, q.e.fbw, x0, x1, q.y0, q.y1, false);
  markRect(zExact, *q.e.zLayout, q.e.zbp, q.e.fbw, x0, x1, q.y0, q.y1, false);
  if (!q.e.zmsk) std::memcpy(wz, zExact, sizeof wz);
  // Depth is read wherever it is tested, written or not.
  uint64_t zTouch[8];
  const uint64_t zTested = q.e.ztst >= 2 ? ~uint64_t(0) : 0;
  for (int i = 0; i < 8; ++i) zTouch[i] = wz[i] | (zExact[i] & zTested);
  for (int i = 0; i < 8; ++i) written[i] = fExact[i] | wz[i];
  const uint64_t* const wf = fExact;
  // Four pixels at a time read their depths before their frame pixels.
  if (q.e.fastOk && g_fourWide) q.e.fourWide = (q.e.ztst == 1 && q.e.zmsk) || !overlaps(fExact, zExact);
  const uint64_t pixels = uint64_t(x1 - x0 + 1) * uint64_t(q.y1 - q.y0 + 1);
  uint64_t reads[8] = {};
  if (q.e.tme) {
    texturePages(q.e.tex, reads);
    // A copy between render surfaces: its texture's pages run into the
    // buffer drawn (or queued), the texels it samples need not. (A texture
    // at the frame's own base is the frame's.)
    uint64_t closer[8];
    if (q.e.tex.tbp != q.e.fbp && (overlaps(reads, written) || (s_threads > 1 && overlaps(reads, s_batch.dirty))) &&
        texelPages(q.e, type, v, closer))
      std::memcpy(reads, closer, sizeof reads);
  }
  // A primitive sampling what it draws reads local memory as it goes.
  const bool selfSampling = q.e.tme && overlaps(reads, written);
  // Drawn now: its texels from the decoded copy, or (a sprite sampling what
  // it draws, or whose texture is not decoded yet) from a window decoded for
  // it when its writes cannot reach them.
  auto attachNow = [&] {
    if (!q.e.tme) return;
    if (!selfSampling) attachDecoded(&q.e, pixels, type == 6 ? sampledWindowTexels(q.e, v) : 0, type, v);
    // Depth written over its texels would be read as it goes.
    else if ((q.e.zmsk || !overlaps(reads, zExact)) && attachLeadingWindow(&q.e, type, v, pixels))
      return;
    if (type == 6 && !q.e.tex.dec) attachSampledWindow(&q.e, v, fExact, q.e.zmsk ? nullptr : zExact);
    if (!q.e.tex.dec) attachLive(&q.e, type);
  };
  // Drawn now: the rows it drew of its frame buffer tell decoded copies of
  // that buffer which of their rows changed.
  const WrittenRows rowsDrawn{q.e.fLayout, q.e.fbp, q.e.fbw, q.y0, q.y1, wz};
  const WrittenRows* const rowsNow = x1 < int(q.e.fbw) * 64 ? &rowsDrawn : nullptr;
  // While paths are counted, primitives are counted once, as one thread does.
  if (s_threads <= 1 || g_countPaths) {
    if (s_threads > 1) flushDraws();
    attachNow();
    drawNow(q.e, type, v);
    cacheWritten(written, rowsNow);
    return;
  }
  const uint64_t* const writes = written;
  // Bands keep each buffer's pixels apart, not two buffers sharing memory:
  // a primitive whose frame meets depth it reads or writes (in it or with the
  // queue) is drawn alone, and so is one whose frame (depth) is another
  // buffer than the queue's frames (depths) over their pages.
  const BufferKey fKey{q.e.fLayout, q.e.fbp, q.e.fbw}, zKey{q.e.zLayout, q.e.zbp, q.e.fbw};
  const bool zUsed = q.e.ztst >= 2 || !q.e.zmsk;
  // So is one writing pages that queued primitives sample from memory, and
  // one reaching past the buffer's width (into rows of other bands).
  if (overlaps(wf, zTouch) || overlaps(wf, s_batch.dirtyZ) || overlaps(zTouch, s_batch.dirtyF) ||
      s_batch.frames.othersMeet(fKey, wf) || (zUsed && s_batch.depths.othersMeet(zKey, zTouch)) ||
      overlaps(writes, s_batch.reads) || x1 >= int(q.e.fbw) * 64) {
    flushDraws();
    attachNow();
    drawNow(q.e, type, v);
    cacheWritten(written, rowsNow);
    return;
  }
  if (q.e.tme) {
    if (overlaps(reads, s_batch.dirty) || overlaps(reads, writes) || selfSampling) {
      // It samples what the queue (or it itself) draws: keep the console's order.
      flushDraws();
      attachNow();
      drawNow(q.e, type, v);
      cacheWritten(written, rowsNow);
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
    attachDecoded(&q.e, pixels, 0, type, v);
    if (!q.e.tex.dec) {
      for (int i = 0; i < 8; ++i) s_batch.reads[i] |= reads[i];
      attachLive(&q.e, type);
    }
  }
  for (int i = 0; i < 8; ++i) {
    s_batch.dirty[i] |= writes[i];
    s_batch.dirtyF[i] |= wf[i];
    s_batch.dirtyZ[i] |= zTouch[i];
  }
  s_batch.frames.add(fKey, wf);
  if (zUsed) s_batch.depths.add(zKey, zTouch);
  if (type == 3 || type == 6) tallySpanChoice(q.e);
  q.type = type;
  for (int i = 0; i < n; ++i) q.v[i] = v[i];
  publish(&s_batch.prims[s_batch.count], q);
  ++s_batch.count;
  s_batch.pixels += pixels;
  s_batch.pendingPixels += pixels;
  cacheWritten(written);
  if (s_batch.count == kQueueSize) {
    flushDraws();
    return;
  }
  if (s_batch.pendingPixels >= kHandPixels ||
      s_base + s_batch.count - s_handed.load(std::memory_order_relaxed) >= kHandPrims)
    handOut();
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
  return {g_primCounts.fast.load(std::memory_order_relaxed), g_primCounts.decoded.load(std::memory_order_relaxed),
          g_primCounts.fourWide.load(std::memory_order_relaxed), g_primCounts.frame16.load(std::memory_order_relaxed),
          sampledWindows(), livePrimitives()};
}

void setFastPaths(bool on) {
  flushDraws();
  g_fastPaths = on;
}

bool setFourPixelSpans(bool on) {
  flushDraws();
#if defined(__SSE2__)
  g_fourWide = on;
  return true;
#else
  return !on;
#endif
}

}  // namespace gsi
