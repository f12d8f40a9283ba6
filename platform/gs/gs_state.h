#pragma once
// Internal state of the host GS shared by its source files.
#include <cstdint>

namespace gsi {

inline uint32_t bits(uint64_t v, int lo, int count) {
  return uint32_t((v >> lo) & ((uint64_t(1) << count) - 1));
}

struct Vertex {
  int32_t x, y;   // 12.4 primitive coordinates
  uint32_t z;
  uint32_t rgba;  // R bits 0-7 ... A bits 24-31
  float s, t, q;
  int32_t u, v;   // 10.4 texel coordinates
  uint32_t f;     // fog coefficient
};

struct PathState {
  uint64_t regs = 0;
  uint32_t nreg = 0;
  uint32_t flg = 0;
  uint32_t qwLeft = 0;     // quadwords of the current tag still to come
  uint32_t wordsLeft = 0;  // REGLIST: 64-bit entries still to come
  uint32_t regIndex = 0;
};

struct TransferState {
  bool active = false;
  int dir = 3;
  int psm = 0;
  uint32_t bp = 0, bw = 0;
  int x0 = 0, y0 = 0, w = 0, h = 0;
  int x = 0, y = 0;  // next pixel, relative to (x0, y0)
  uint64_t acc = 0;  // bits not yet forming a whole pixel / quadword
  int accBits = 0;
  uint64_t pages[8] = {};  // pages (of 512) a host-to-local transfer writes
};

struct State {
  State() { reg[0x1A] = 1; }  // PRMODECONT: attributes come from PRIM after power-on
  uint64_t reg[128] = {};
  Vertex queue[3];
  int queued = 0;
  float qLatch = 1.0f;
  uint16_t clut[512] = {};
  uint32_t cbp0 = 0, cbp1 = 0;
  PathState path[3];
  TransferState xfer;
};

extern State g_gs;

// Changes with every register write that may feed the drawing state (all
// but vertex data), and with a reset: drawing state made from the registers
// stays valid while it is unchanged.
extern uint64_t g_regGeneration;

// Rasteriser entry points; vertices already carry the primitive's attributes.
// Drawing may be queued: flushDraws() must run before anything else reads or
// writes local memory, clutChanged() after every palette load.
void drawPrimitive(int type, const Vertex* v);
extern bool g_drawingOff;  // gsSetDrawing(false): primitives draw nothing
void flushDraws();
void clutChanged();
bool pageDirty(uint32_t blockAddress);  // queued drawing writes that page
// Queued drawing reads or writes some of the pages (of 512, a bit each).
bool queueTouches(const uint64_t* pages);
void setDrawThreads(int n);
// Waits until the band threads have drawn the primitives handed to them so
// far (at least all but the last few queued), leaving the queue open (tests).
void waitForBands();

// Decoded textures follow local memory: every write outside drawing must be
// announced (drawing announces its own).
void markWrites(uint64_t* pages, int psm, uint32_t bp, uint32_t bw, int y0, int y1);
void localWritten(const uint64_t* pages);
void localWrittenAll();
// Off: every primitive takes the general pixel path (tests compare the two).
void setFastPaths(bool on);
// Off: the drawing state is made from the registers for every primitive,
// not taken again from the states made lately (tests compare the two).
void setStateReuse(bool on);
// Off: the fast spans go one pixel at a time, as on processors without SSE2.
// False when asked for four at a time without SSE2.
bool setFourPixelSpans(bool on);
// Primitives (per band) drawn by the fast spans, those of them textured from
// a decoded copy, and those going four pixels at a time, since start-up.
struct DrawStats {
  uint64_t fastPrims, decodedPrims, fourWidePrims, frame16Prims;  // frame16: 16-bit frames on the fast spans
  uint64_t windowPrims;  // sprites sampling what they draw, from texels decoded for them alone
  uint64_t livePrims;    // textured primitives reading their texels from memory as they draw
};
DrawStats drawStats();

// What drew the pixels of primitives, counted while counting is on (gs-bench
// --dump): the fast spans four pixels at a time (known to fit, or checked per
// span), or the general pixel path and why.
enum DrawPath {
  PATH_FOUR,          // four pixels at a time, every span known to fit
  PATH_FAST_CHECKED,  // fast spans, each checked (four at a time or one)
  PATH_FAST_ONE,      // fast spans one pixel at a time: frame and depth meet
  PATH_FAST_LIVE,     // fast spans one pixel at a time, texels read from memory as drawn
  PATH_GENERAL_OFF,   // fast paths switched off
  PATH_GENERAL_FRAME, // frame format the fast spans do not cover
  PATH_GENERAL_DEPTH, // depth format the fast spans do not cover
  PATH_GENERAL_DATE,  // destination alpha test
  PATH_GENERAL_NEVER, // depth test NEVER
  PATH_GENERAL_TEXTURE,  // texture not decoded (yet, or sampling what is drawn)
  PATH_GENERAL_POINT_LINE,
  PATH_GENERAL_MEET,  // 16-bit frame whose pages meet its depth's
  PATH_GENERAL_SPAN,  // 16-bit frame, a span whose values the four-pixel steps cannot hold
  PATH_COUNT
};
const char* drawPathName(int path);
void setPathCounting(bool on);
// Primitives and pixels (covered, before the tests) per path since counting began.
void pathCounts(uint64_t* prims, uint64_t* pixels);

}  // namespace gsi
