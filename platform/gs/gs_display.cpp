// Display read circuits of the host GS, the vertical blank and the presenters
// (none, PNG frames in a folder, an SDL2 window when built with SDL2).
#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console/pf_console.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_local.h"
#include "platform/gs/gs_png.h"
#include "platform/gs/gs_priv.h"
#include "platform/gs/gs_raster.h"
#if defined(__SSE2__)
#include "platform/gs/gs_simd.h"
#endif
#include "platform/gs/gs_record.h"
#include "platform/gs/gs_state.h"
#include "platform/host/pf_options.h"

#ifdef Z8_HAVE_SDL2
#include <SDL.h>
#endif

using gsi::bits;

namespace {

// One read circuit decoded from its DISPFB and DISPLAY registers. dx, dy, mh and mv are in clocks
// and raster lines, while dbx, dby, w and h are in buffer pixels, so gsComposePicture has to
// convert between the two.
struct Circuit {
  bool on;
  uint32_t fbp, fbw;
  int psm;
  int dbx, dby;
  int dx, dy;    // display position, in video clocks and raster lines
  int mh, mv;    // clocks per pixel, raster lines per buffer line
  int w, h;      // buffer pixels shown
};

Circuit circuit(uint64_t dispfb, uint64_t display, bool enabled, bool frameMode) {
  Circuit c;
  c.on = enabled;
  c.fbp = bits(dispfb, 0, 9) * 32;
  c.fbw = bits(dispfb, 9, 6);
  c.psm = int(bits(dispfb, 15, 5));
  c.dbx = int(bits(dispfb, 32, 11));
  c.dby = int(bits(dispfb, 43, 11));
  c.dx = int(bits(display, 0, 12));
  c.dy = int(bits(display, 12, 11));
  c.mh = int(bits(display, 23, 4)) + 1;
  // In interlaced frame mode each field shows every other line, so one buffer
  // line covers two raster lines of the display height.
  c.mv = (int(bits(display, 27, 2)) + 1) * (frameMode ? 2 : 1);
  // The register holds the width in clocks minus one: a field of 2559 with mh 4 gives 2560 / 4 =
  // 640 pixels.
  c.w = (int(bits(display, 32, 12)) + 1) / c.mh;
  // The extra 1 in frame mode rounds an odd height up: 447 raster lines with mv 2 give 448 / 2 =
  // 224 buffer lines.
  c.h = (int(bits(display, 44, 11)) + 1 + (frameMode ? 1 : 0)) / c.mv;
  // A size of at least 1 keeps the line buffers and the picture from being empty when
  // magnification exceeds the programmed size.
  if (c.w < 1) c.w = 1;
  if (c.h < 1) c.h = 1;
  return c;
}

// Buffer line by of a circuit (its pixels 0 .. w - 1) as RGBA, read a row at
// a time: the row's page part of the address once, then the offset table.
void readDisplayLine(const Circuit& c, int by, uint32_t* out) {
  // Any format other than these three is read as 32-bit pixels.
  const int psm = (c.psm == GS_PSMCT24 || c.psm == GS_PSMCT16 || c.psm == GS_PSMCT16S) ? c.psm
                                                                                        : GS_PSMCT32;
  const gsi::GsLayoutInfo& l = gsi::layoutInfo(gsi::psmInfo(psm).layout);
  gsi::raster::Row r;
  gsi::raster::makeRow(&r, l, c.fbp, c.fbw, c.dby + by);
  if (psm == GS_PSMCT16 || psm == GS_PSMCT16S) {
    // For the 16-bit formats rowAddr's result indexes halfwords, so the memory is viewed as
    // uint16_t; the other branch indexes g_mem directly.
    const uint16_t* const m = reinterpret_cast<const uint16_t*>(gsi::g_mem);
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= c.w; x += 4) {
      const int bx = c.dbx + x;
      const __m128i h = _mm_set_epi32(m[gsi::raster::rowAddr(r, bx + 3)], m[gsi::raster::rowAddr(r, bx + 2)],
                                      m[gsi::raster::rowAddr(r, bx + 1)], m[gsi::raster::rowAddr(r, bx)]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), gsi::simd::expandFrame16(h));
    }
#endif
    // Finishes the last 0 to 3 pixels after the SSE2 loop, or does the whole row without SSE2.
    for (; x < c.w; ++x) {
      const uint32_t v = m[gsi::raster::rowAddr(r, c.dbx + x)];
      // Five-bit channels move to the top of their bytes with the low three bits zero, and bit 15
      // becomes alpha 0x80: 0xFFFF gives 0x80F8F8F8.
      out[x] = ((v & 0x1F) << 3) | (((v >> 5) & 0x1F) << 11) | (((v >> 10) & 0x1F) << 19) |
               ((v & 0x8000) ? 0x80000000u : 0u);
    }
  } else {
    // The top byte in memory is not part of a 24-bit pixel, so it is replaced by alpha 0x80, which
    // mixRow doubles and clamps to fully opaque.
    const uint32_t set = psm == GS_PSMCT24 ? 0x80000000u : 0u, keep = psm == GS_PSMCT24 ? 0xFFFFFFu : ~0u;
    for (int x = 0; x < c.w; ++x) out[x] = (gsi::g_mem[gsi::raster::rowAddr(r, c.dbx + x)] & keep) | set;
  }
}

// Circuit 1 (line, at picture columns where columns[x] >= 0) over the
// picture row: each channel (top a + bottom (255 - a) + 127) / 255, a = ALP
// (MMOD 1) or twice the pixel's alpha, at most 255.
void mixRow(uint32_t* row, const uint32_t* line, const int* columns, int w, bool mmod, int alp) {
  // Scalar form for one column, used for the tail and for groups the SSE2 loop cannot take whole.
  // With top 200, bottom 100 and a 128 it gives (25600 + 12700 + 127) / 255 = 150. The alpha byte
  // it leaves is 0, unlike the SSE2 path, so the two agree in the colour bits only;
  // gsComposePicture overwrites alpha afterwards.
  auto one = [&](int x) {
    if (columns[x] < 0) return;
    const uint32_t top = line[columns[x]], bottom = row[x];
    int a = mmod ? alp : int(top >> 24) * 2;
    if (a > 255) a = 255;
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
      const int t = int((top >> s) & 0xFF), b = int((bottom >> s) & 0xFF);
      out |= uint32_t((t * a + b * (255 - a) + 127) / 255) << s;
    }
    row[x] = out;
  };
  int x = 0;
#if defined(__SSE2__)
  alignas(16) uint32_t top[4];
  const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255), k127 = _mm_set1_epi16(127);
  const __m128i k1 = _mm_set1_epi16(1), k257 = _mm_set1_epi16(257);
  for (; x + 4 <= w; x += 4) {
    // Columns outside the circuit are -1, so the OR of four is negative as soon as one of them is
    // outside.
    if ((columns[x] | columns[x + 1] | columns[x + 2] | columns[x + 3]) < 0) {
      for (int i = 0; i < 4; ++i) one(x + i);  // at an edge of the circuit
      continue;
    }
    // Gathered one by one because columns may repeat under magnification or skip buffer pixels.
    for (int i = 0; i < 4; ++i) top[i] = line[columns[x + i]];
    const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(top));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    // The factor per pixel over its four 16-bit channels.
    __m128i a = mmod ? _mm_set1_epi32(alp) : _mm_slli_epi32(_mm_srli_epi32(t, 24), 1);
    // Doubled alpha is at most 510, so the signed pack to 16 bits loses nothing and the clamp to
    // 255 can follow it.
    a = _mm_packs_epi32(a, a);
    a = _mm_min_epi16(a, k255);
    a = _mm_unpacklo_epi16(a, a);
    const __m128i alo = _mm_unpacklo_epi32(a, a), ahi = _mm_unpackhi_epi32(a, a);
    auto mix = [&](__m128i tt, __m128i bb, __m128i aa) {
      // The two products add up to at most 255 * 255 = 65025, and 65152 with the rounding term, so
      // the low 16 bits hold the exact sum when read as unsigned.
      const __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(tt, aa), _mm_mullo_epi16(bb, _mm_sub_epi16(k255, aa))), k127);
      // For v = 38427, 38428 * 257 / 65536 gives 150, the same as the scalar division.
      return _mm_mulhi_epu16(_mm_add_epi16(v, k1), k257);  // floor(v / 255) for v below 65153
    };
    const __m128i lo = mix(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero), alo);
    const __m128i hi = mix(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero), ahi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; x < w; ++x) one(x);
}

// --- presenters -------------------------------------------------------------------

enum VideoMode { VIDEO_NONE, VIDEO_PNG, VIDEO_SDL };
// Set by optVideo; while it is VIDEO_NONE, gsVSync composes no picture at all.
VideoMode s_video = VIDEO_NONE;
std::string s_videoDir = "gs-frames";
long s_videoEvery = 1;
// Counts every vertical blank, whatever the presenter, and so numbers the PNG files and selects
// which are written.
uint32_t s_fieldCount = 0;
std::vector<uint32_t> s_picture;

bool optVideo(const char* v) {
  if (!std::strcmp(v, "none")) {
    s_video = VIDEO_NONE;
  } else if (!std::strcmp(v, "png")) {
    s_video = VIDEO_PNG;
  } else if (!std::strcmp(v, "sdl")) {
#ifdef Z8_HAVE_SDL2
    s_video = VIDEO_SDL;
#else
    std::fprintf(stderr, "this build has no SDL2: --video sdl is not available\n");
    return false;
#endif
  } else {
    return false;
  }
  return true;
}
bool optVideoDir(const char* v) {
  // An empty folder is refused because presentPng appends a name starting with a slash, which
  // would then point at the root directory.
  if (!*v) return false;
  s_videoDir = v;
  return true;
}
// The lower limit of 1 matters: presentPng uses the value as a divisor.
bool optVideoEvery(const char* v) { return hostParseInt(v, 1, 1000000, &s_videoEvery); }
bool optThreads(const char* v) {
  long n = 0;
  if (!hostParseInt(v, 1, 16, &n)) return false;
  gsSetDrawThreads(int(n));
  return true;
}
bool optDraw(const char* v) {
  bool on = true;
  if (!hostParseBool(v, &on)) return false;
  gsSetDrawing(on);
  return true;
}
const HostOption s_drawOption("gs-draw", "on|off",
                              "off: registers, transfers and the display run but no pixel is drawn, for "
                              "runs that never look at the picture (default on)",
                              optDraw);
// The range in this text is written by hand and has to be kept in step with the limits in
// optThreads.
const HostOption s_threadsOption("gs-threads", "N",
                                 "threads the graphics synthesiser draws with, in bands of rows "
                                 "(1-16, default 1; pictures are the same for any N)",
                                 optThreads);

const HostOption s_videoOption("video", "none|png|sdl",
                               "picture output: none (headless), PNG frames in --video-dir, or an "
                               "SDL2 window",
                               optVideo);
const HostOption s_videoDirOption("video-dir", "DIR",
                                  "folder for --video png frames (default gs-frames)", optVideoDir);
const HostOption s_videoEveryOption("video-every", "N",
                                    "with --video png, write every Nth field (default 1)",
                                    optVideoEvery);

void presentPng(const uint32_t* rgba, int w, int h) {
  // Field 0 is written first. File names keep the field number, so with N = 3 the files are
  // frame000000, frame000003, frame000006 and so on.
  if ((s_fieldCount % uint32_t(s_videoEvery)) != 0) return;
  // The result is ignored since the folder usually exists already. Only the last path level is
  // created; if the folder is still missing, the PNG write fails and ends the run.
  mkdir(s_videoDir.c_str(), 0777);
  char name[64];
  std::snprintf(name, sizeof name, "/frame%06u.png", s_fieldCount);
  const std::string path = s_videoDir + name;
  if (!gsPngWrite(path.c_str(), rgba, w, h)) pfFatal("gs: cannot write the frame %s", path.c_str());
}

#ifdef Z8_HAVE_SDL2
SDL_Window* s_window = nullptr;
SDL_Renderer* s_renderer = nullptr;
SDL_Texture* s_texture = nullptr;
int s_texW = 0, s_texH = 0;

void presentSdl(const uint32_t* rgba, int w, int h) {
  // Window and renderer are made at the first presented field and reused for later ones.
  if (!s_window) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) pfFatal("gs: SDL video: %s", SDL_GetError());
    s_window = SDL_CreateWindow("z8demo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                SDL_WINDOW_RESIZABLE);
    if (!s_window) pfFatal("gs: SDL window: %s", SDL_GetError());
    s_renderer = SDL_CreateRenderer(s_window, -1, 0);
    if (!s_renderer) pfFatal("gs: SDL renderer: %s", SDL_GetError());
  }
  // A texture has a fixed size, so it is replaced when the program changes the display size.
  if (!s_texture || s_texW != w || s_texH != h) {
    if (s_texture) SDL_DestroyTexture(s_texture);
    // This packed format has red in the low byte and alpha in the high byte of each 32-bit value,
    // as in the composed picture.
    s_texture = SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                  w, h);
    if (!s_texture) pfFatal("gs: SDL texture: %s", SDL_GetError());
    s_texW = w;
    s_texH = h;
  }
  SDL_UpdateTexture(s_texture, nullptr, rgba, w * 4);
  SDL_RenderClear(s_renderer);
  // Null rectangles stretch the whole picture over the whole window, whatever its proportions.
  SDL_RenderCopy(s_renderer, s_texture, nullptr, nullptr);
  SDL_RenderPresent(s_renderer);
  SDL_Event ev;
  // The queue is drained once per presented field, which also keeps the window responsive.
  while (SDL_PollEvent(&ev)) {
    if (ev.type == SDL_QUIT) pfHaltProcess(0);  // closing the window ends the program
  }
}
#endif

}  // namespace

// Composes the current display into rgba, w pixels per row without padding. Width and height are
// set even when it returns false for lack of capacity, and rgba is then untouched, so the caller
// can enlarge the buffer and call again.
bool gsComposePicture(uint32_t* rgba, uint32_t capacity, int* width, int* height) {
  // Has to come first, because the lines below are read straight from g_mem and must include
  // queued drawing.
  gsi::flushDraws();
  const GsPrivRegs& p = gsPriv();
  const bool frameMode = bits(p.SMODE2, 0, 1) && bits(p.SMODE2, 1, 1);
  const Circuit c1 = circuit(p.DISPFB1, p.DISPLAY1, bits(p.PMODE, 0, 1), frameMode);
  const Circuit c2 = circuit(p.DISPFB2, p.DISPLAY2, bits(p.PMODE, 1, 1), frameMode);
  const bool mmod = bits(p.PMODE, 5, 1), slbg = bits(p.PMODE, 7, 1);
  const int alp = int(bits(p.PMODE, 8, 8));
  const uint32_t bg = uint32_t(p.BGCOLOR & 0xFFFFFF);

  // The picture spans the enabled circuits in units of the finest pixel.
  const Circuit* on[2];
  int n = 0;
  if (c1.on) on[n++] = &c1;
  if (c2.on) on[n++] = &c2;
  if (n == 0) on[n++] = &c2;  // nothing read: the background in circuit 2's frame
  int x0 = on[0]->dx, y0 = on[0]->dy, hdiv = on[0]->mh, vdiv = on[0]->mv;
  for (int i = 1; i < n; ++i) {
    if (on[i]->dx < x0) x0 = on[i]->dx;
    if (on[i]->dy < y0) y0 = on[i]->dy;
    if (on[i]->mh < hdiv) hdiv = on[i]->mh;
    if (on[i]->mv < vdiv) vdiv = on[i]->mv;
  }
  int w = 1, h = 1;
  for (int i = 0; i < n; ++i) {
    // Example: a circuit with mh 4 and w 640 beside one with mh 5 and w 512 at the same dx gives
    // hdiv 4, and both reach 2560 / 4 = 640 columns.
    const int right = (on[i]->dx - x0 + on[i]->w * on[i]->mh) / hdiv;
    const int bottom = (on[i]->dy - y0 + on[i]->h * on[i]->mv) / vdiv;
    if (right > w) w = right;
    if (bottom > h) h = bottom;
  }
  if (w > 2048) w = 2048;
  if (h > 2048) h = 2048;
  *width = w;
  *height = h;
  if (uint64_t(w) * uint64_t(h) > capacity) return false;

  // Each circuit's buffer column for every picture column (-1: outside it),
  // and its buffer line, read once for the rows that show it.
  const Circuit* cs[2] = {&c1, &c2};
  // Static to reuse the allocations between fields, so two calls must not run at the same time.
  static std::vector<int> columns[2];
  static std::vector<uint32_t> lines[2];
  // Starts afresh in each call, since memory may have changed since the last picture; -1 matches
  // no real line.
  int lineShown[2] = {-1, -1};
  bool identity[2] = {false, false};  // buffer column x at picture column x, across the picture
  for (int i = 0; i < 2; ++i) {
    const Circuit& c = *cs[i];
    columns[i].assign(size_t(w), -1);
    if (!c.on) continue;
    lines[i].resize(size_t(c.w));
    identity[i] = true;
    for (int x = 0; x < w; ++x) {
      const int rx = x0 + x * hdiv;
      // Tested before dividing, because integer division rounds toward zero and would map columns
      // just left of the circuit to buffer column 0.
      if (rx >= c.dx) {
        // With hdiv 4 and mh 5, picture column 4 lies 16 clocks in and shows buffer column 16 / 5
        // = 3.
        const int bx = (rx - c.dx) / c.mh;
        if (bx < c.w) columns[i][size_t(x)] = bx;
      }
      // Stays true only if every picture column maps to itself, so the circuit also covers the
      // full width and the row can be copied whole.
      identity[i] = identity[i] && columns[i][size_t(x)] == x;
    }
  }
  // Both circuits reading one buffer (a flicker filter shows it twice, a
  // line apart) read each of its lines once: the other's copy is taken.
  const bool sameBuffer = c1.on && c2.on && c1.fbp == c2.fbp && c1.fbw == c2.fbw && c1.psm == c2.psm &&
                          c1.dbx == c2.dbx && c1.w == c2.w;
  for (int y = 0; y < h; ++y) {
    const int ry = y0 + y * vdiv;
    bool rowIn[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
      const Circuit& c = *cs[i];
      if (!c.on || ry < c.dy) continue;
      const int by = (ry - c.dy) / c.mv;
      if (by >= c.h) continue;
      rowIn[i] = true;
      // Includes dby so that circuits with different offsets can be compared. If circuit 2 starts
      // one line lower in the buffer, the line it held for the previous row is the one circuit 1
      // needs now, and circuit 1 copies it before circuit 2 moves on.
      const int line = c.dby + by;  // lineShown: the buffer line each holds
      if (lineShown[i] != line) {
        if (sameBuffer && lineShown[1 - i] == line)
          std::memcpy(lines[i].data(), lines[1 - i].data(), size_t(c.w) * 4);
        else
          readDisplayLine(c, by, lines[i].data());
        lineShown[i] = line;
      }
    }
    uint32_t* const row = rgba + size_t(y) * size_t(w);
    // The bottom layer (circuit 2 or the background), then circuit 1 mixed
    // over it where it shows.
    if (rowIn[1] && !slbg && identity[1]) {
      std::memcpy(row, lines[1].data(), size_t(w) * 4);
    } else {
      for (int x = 0; x < w; ++x) {
        const int b1 = rowIn[1] && !slbg ? columns[1][size_t(x)] : -1;
        row[x] = b1 >= 0 ? lines[1][size_t(b1)] : bg;
      }
    }
    // Runs after the bottom layer is in place, because it reads row as the lower input and leaves
    // it unchanged outside the circuit.
    if (rowIn[0]) mixRow(row, lines[0].data(), columns[0].data(), w, mmod, alp);
    // Alpha has done its work in the mix; the finished picture is made opaque for the presenters.
    for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
  }
  return true;
}

// Called once per vertical blank: updates the status register, records the event, then presents
// the field. The field is composed from the registers and memory as they stand at this moment.
void gsVSync() {
  GsPrivRegs& p = gsPriv();
  p.CSR ^= GS_CSR_FIELD;
  p.CSR |= 8;                  // VSINT
  gsRecordVSync();
  if (s_video != VIDEO_NONE) {
    int w = 0, h = 0;
    if (s_picture.size() < 640 * 512) s_picture.resize(640 * 512);
    if (!gsComposePicture(s_picture.data(), uint32_t(s_picture.size()), &w, &h)) {
      // The failed call has already stored the needed size, at most 2048 by 2048, so the second
      // call fits. The buffer is never shrunk afterwards.
      s_picture.resize(size_t(w) * size_t(h));
      gsComposePicture(s_picture.data(), uint32_t(s_picture.size()), &w, &h);
    }
    if (s_video == VIDEO_PNG) presentPng(s_picture.data(), w, h);
#ifdef Z8_HAVE_SDL2
    if (s_video == VIDEO_SDL) presentSdl(s_picture.data(), w, h);
#endif
  }
  // Advanced after presenting, so the first field carries number 0.
  ++s_fieldCount;
}
