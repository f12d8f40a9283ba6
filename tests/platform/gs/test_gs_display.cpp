// Read circuits, vertical blank, PNG files and GS dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "gs_test_util.h"
#include "platform/gs/gs_png.h"
#include "platform/gs/gs_record.h"
#include "platform/host/pf_options.h"

using namespace gstest;

namespace {

uint64_t display(int dx, int dy, int magh, int magv, int dw, int dh) {
  return uint64_t(dx) | uint64_t(dy) << 12 | uint64_t(magh) << 23 | uint64_t(magv) << 27 |
         uint64_t(dw) << 32 | uint64_t(dh) << 44;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
    std::fclose(f);
  }
  return b;
}

}  // namespace

// Interlaced frame mode: DH counts both fields, so a 2h - 1 display height
// shows h buffer lines; DW / (MAGH + 1) gives the width.
TEST(GsDisplay, PictureSizeFromDisplayRegisters) {
  gsReset();
  GsPrivRegs& p = gsPriv();
  p.PMODE = 0x2 | (1 << 5);
  p.DISPFB2 = 10ull << 9;
  p.DISPLAY2 = display(638, 50, 3, 0, 640 * 4 - 1, 2 * 448 - 1);
  p.SMODE2 = 3;  // interlaced, frame mode
  std::vector<uint32_t> px(640 * 448);
  int w = 0, h = 0;
  EXPECT_TRUE(gsComposePicture(px.data(), uint32_t(px.size()), &w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 448);
  p.SMODE2 = 1;  // field mode: one buffer line per display line
  EXPECT_FALSE(gsComposePicture(px.data(), uint32_t(px.size()), &w, &h));
  EXPECT_EQ(h, 896);
}

// Merge: MMOD 0 takes circuit 1's pixel alpha (0x80 = all of it); SLBG 1
// mixes with the background instead of circuit 2; a disabled circuit shows nothing.
TEST(GsDisplay, MergeCircuitsByPixelAlphaOrBackground) {
  gsReset();
  for (int x = 0; x < 4; ++x) {
    gsWritePixel(GS_PSMCT32, 0, 1, x, 0, 0x000000FFu | (uint32_t(x * 0x40) << 24));  // red
    gsWritePixel(GS_PSMCT32, 32 * 8, 1, x, 0, 0x0000FF00u);                          // green
  }
  GsPrivRegs& p = gsPriv();
  p.SMODE2 = 0;
  p.DISPFB1 = 1ull << 9;
  p.DISPLAY1 = display(0, 0, 0, 0, 3, 0);
  p.DISPFB2 = 8 | 1ull << 9;
  p.DISPLAY2 = display(0, 0, 0, 0, 3, 0);
  p.BGCOLOR = 0xFF0000;  // blue
  uint32_t px[4];
  int w, h;
  p.PMODE = 0x3;  // MMOD 0, SLBG 0
  ASSERT_TRUE(gsComposePicture(px, 4, &w, &h));
  ASSERT_EQ(w, 4);
  ASSERT_EQ(h, 1);
  EXPECT_EQ(px[0], 0xFF00FF00u);  // alpha 0: circuit 2
  EXPECT_EQ(px[2], 0xFF0000FFu);  // alpha 0x80: circuit 1
  EXPECT_EQ(px[1], 0xFF007F80u);  // alpha 0x40: half and half
  p.PMODE = 0x3 | 0x80;           // SLBG 1: over the background
  ASSERT_TRUE(gsComposePicture(px, 4, &w, &h));
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[3], 0xFF0000FFu);
  p.PMODE = 0x2 | 0x20 | (0xFF << 8);  // circuit 2 alone
  ASSERT_TRUE(gsComposePicture(px, 4, &w, &h));
  EXPECT_EQ(px[0], 0xFF00FF00u);
  p.PMODE |= 0x80;  // ... with SLBG the background takes its place
  ASSERT_TRUE(gsComposePicture(px, 4, &w, &h));
  EXPECT_EQ(px[0], 0xFFFF0000u);
  p.PMODE = 0x3 | 0x20 | 0x80;  // both on, ALP 0: the background alone (a blanked display)
  ASSERT_TRUE(gsComposePicture(px, 4, &w, &h));
  EXPECT_EQ(px[1], 0xFFFF0000u);
}

// The picture against the read circuits pixel by pixel: each circuit's
// format (16-bit, 24-bit, 32-bit), buffer offset (DBX, DBY), position and
// magnification, and both merges, over random memory.
TEST(GsDisplay, PictureMatchesTheCircuitsPixelByPixel) {
  struct Circuit {
    int psm;
    uint32_t fbp, fbw;
    int dbx, dby, dx, dy, magh, magv, dw, dh;
  };
  struct Case {
    Circuit c1, c2;
    uint64_t pmode;
  } cases[] = {
      // circuit 2 alone, 16-bit, as the device shows its frames
      {{GS_PSMCT32, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {GS_PSMCT16S, 40, 10, 0, 0, 636, 50, 3, 0, 2559, 447}, 0x2 | 0x20},
      // both: 32-bit over 16-bit by pixel alpha, offsets and different magnifications
      {{GS_PSMCT32, 0, 3, 5, 7, 640, 52, 3, 0, 639, 99}, {GS_PSMCT16, 60, 4, 3, 1, 636, 50, 1, 1, 511, 119}, 0x3},
      // 24-bit (alpha read as 0x80) over 32-bit by pixel alpha
      {{GS_PSMCT24, 0, 2, 0, 3, 700, 60, 2, 0, 383, 59}, {GS_PSMCT32, 60, 2, 1, 0, 640, 50, 3, 0, 511, 79}, 0x3},
      // one buffer on both circuits, a line apart, by ALP (a flicker filter)
      {{GS_PSMCT16S, 0, 10, 0, 0, 636, 51, 3, 0, 2559, 447}, {GS_PSMCT16S, 0, 10, 0, 0, 636, 50, 3, 0, 2559, 447},
       0x3 | 0x20 | (0x80 << 8)},
      // both by ALP
      {{GS_PSMCT32, 0, 2, 2, 0, 660, 50, 3, 0, 255, 59}, {GS_PSMCT16S, 60, 2, 0, 2, 640, 56, 3, 0, 511, 79},
       0x3 | 0x20 | (0x5A << 8)},
  };
  uint32_t seed = 12345;
  uint8_t* mem = gsLocalMemory();
  for (const Case& k : cases) {
    gsReset();
    for (size_t i = 0; i < GS_LOCAL_MEMORY_BYTES / 2; ++i) {
      seed = seed * 1664525u + 1013904223u;
      mem[i] = uint8_t(seed >> 24);
    }
    GsPrivRegs& p = gsPriv();
    p.SMODE2 = 0;
    p.PMODE = k.pmode;
    p.BGCOLOR = 0x203040;
    auto set = [](const Circuit& c, uint64_t* dispfb, uint64_t* disp) {
      *dispfb = uint64_t(c.fbp) | uint64_t(c.fbw) << 9 | uint64_t(c.psm) << 15 | uint64_t(c.dbx) << 32 |
                uint64_t(c.dby) << 43;
      *disp = display(c.dx, c.dy, c.magh, c.magv, c.dw, c.dh);
    };
    set(k.c1, &p.DISPFB1, &p.DISPLAY1);
    set(k.c2, &p.DISPFB2, &p.DISPLAY2);
    std::vector<uint32_t> px(1024 * 512);
    int w = 0, h = 0;
    ASSERT_TRUE(gsComposePicture(px.data(), uint32_t(px.size()), &w, &h));
    // The reference: the finest pixel of the circuits shown, each circuit's
    // pixel by its own magnification, RGBA as its format reads.
    const Circuit* cs[2] = {&k.c1, &k.c2};
    const bool on[2] = {(k.pmode & 1) != 0, (k.pmode & 2) != 0};
    int x0 = 1 << 30, y0 = 1 << 30, hdiv = 99, vdiv = 99;
    for (int i = 0; i < 2; ++i) {
      if (!on[i]) continue;
      x0 = std::min(x0, cs[i]->dx);
      y0 = std::min(y0, cs[i]->dy);
      hdiv = std::min(hdiv, cs[i]->magh + 1);
      vdiv = std::min(vdiv, cs[i]->magv + 1);
    }
    size_t wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool in[2] = {false, false};
        uint32_t c[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
          const Circuit& ci = *cs[i];
          const int mh = ci.magh + 1, mv = ci.magv + 1, rx = x0 + x * hdiv, ry = y0 + y * vdiv;
          if (!on[i] || rx < ci.dx || ry < ci.dy) continue;
          const int bx = (rx - ci.dx) / mh, by = (ry - ci.dy) / mv;
          if (bx >= (ci.dw + 1) / mh || by >= (ci.dh + 1) / mv) continue;
          in[i] = true;
          const uint32_t v = gsReadPixel(ci.psm, ci.fbp * 32, ci.fbw, ci.dbx + bx, ci.dby + by);
          if (ci.psm == GS_PSMCT16 || ci.psm == GS_PSMCT16S)
            c[i] = ((v & 0x1F) << 3) | (((v >> 5) & 0x1F) << 11) | (((v >> 10) & 0x1F) << 19) | ((v >> 15) << 31);
          else
            c[i] = ci.psm == GS_PSMCT24 ? (v & 0xFFFFFF) | 0x80000000u : v;
        }
        const uint32_t bottom = (!(k.pmode & 0x80) && in[1]) ? c[1] : 0x203040u;
        uint32_t want = bottom;
        if (in[0]) {
          const int a = std::min(255, (k.pmode & 0x20) ? int(k.pmode >> 8 & 0xFF) : int(c[0] >> 24) * 2);
          want = 0;
          for (int sh = 0; sh < 24; sh += 8)
            want |= uint32_t((int(c[0] >> sh & 0xFF) * a + int(bottom >> sh & 0xFF) * (255 - a) + 127) / 255) << sh;
        }
        wrong += px[size_t(y) * size_t(w) + size_t(x)] != ((want & 0xFFFFFF) | 0xFF000000u);
      }
    EXPECT_EQ(wrong, 0u) << "PMODE " << std::hex << k.pmode;
    EXPECT_GT(w * h, 10000);
  }
}

TEST(GsDisplay, VerticalBlankTogglesTheFieldBit) {
  gsReset();
  gsPriv().CSR = 0;
  gsVSync();
  EXPECT_EQ(gsPriv().CSR, (1ull << 13) | 8);
  gsPriv().CSR = 1ull << 13;
  gsVSync();
  EXPECT_EQ(gsPriv().CSR, 8u);
}

// Pictures large enough to be deflated in parts side by side: noise (no
// part compresses) and a picture repeating across the parts' edges, at the
// fast and the best level, read back pixel for pixel.
TEST(GsDisplay, LargePngRoundTrip) {
  const int w = 640, h = 448;
  std::vector<uint32_t> noise(size_t(w) * h), bands(size_t(w) * h);
  uint32_t x = 12345;
  for (size_t i = 0; i < noise.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    noise[i] = x;
    bands[i] = uint32_t((i / 97) % 5) * 0x10203040u;
  }
  const std::string path = std::string(Z8_BINARY_DIR) + "/gs_png_large.png";
  const int level = gsPngLevel();
  for (const int lv : {1, 9}) {
    gsPngSetLevel(lv);
    for (const std::vector<uint32_t>* px : {&noise, &bands}) {
      ASSERT_TRUE(gsPngWrite(path.c_str(), px->data(), w, h));
      std::vector<uint32_t> back;
      int bw = 0, bh = 0;
      ASSERT_TRUE(gsPngRead(path.c_str(), &back, &bw, &bh)) << "level " << lv;
      EXPECT_EQ(bw, w);
      EXPECT_EQ(bh, h);
      EXPECT_TRUE(back == *px) << "level " << lv << (px == &noise ? ", noise" : ", bands");
    }
  }
  gsPngSetLevel(level);
  std::remove(path.c_str());
}

TEST(GsDisplay, PngRoundTrip) {
  std::vector<uint32_t> px(37 * 11);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 2654435761u);
  const std::string path = std::string(Z8_BINARY_DIR) + "/gs_png_roundtrip.png";
  ASSERT_TRUE(gsPngWrite(path.c_str(), px.data(), 37, 11));
  std::vector<uint32_t> back;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead(path.c_str(), &back, &w, &h));
  EXPECT_EQ(w, 37);
  EXPECT_EQ(h, 11);
  EXPECT_EQ(back, px);
  // Every deflate level gives the same pixels; the level is used (stored
  // blocks are larger than the best compression of a repeating picture).
  std::vector<uint32_t> flat(64 * 64);
  for (size_t i = 0; i < flat.size(); ++i) flat[i] = uint32_t(i % 7) * 0x01020304u;
  const int level = gsPngLevel();
  EXPECT_EQ(level, 1) << "fast by default";
  size_t sizes[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    gsPngSetLevel(i ? 9 : 0);
    ASSERT_TRUE(gsPngWrite(path.c_str(), flat.data(), 64, 64));
    sizes[i] = readFile(path).size();
    ASSERT_TRUE(gsPngRead(path.c_str(), &back, &w, &h));
    EXPECT_EQ(back, flat) << "level " << (i ? 9 : 0);
  }
  gsPngSetLevel(level);
  EXPECT_GT(sizes[0], 2 * sizes[1]);
  const std::string junk = std::string(Z8_BINARY_DIR) + "/gs_not_a_png.png";
  FILE* f = std::fopen(junk.c_str(), "wb");
  std::fputs("not a picture", f);
  std::fclose(f);
  EXPECT_FALSE(gsPngRead(junk.c_str(), &back, &w, &h));
  std::remove(path.c_str());
  std::remove(junk.c_str());
}

// A recorded stream (packets on two paths, a register write, a read-back and
// two fields) replays to the same pictures.
TEST(GsDisplay, DumpReplaysToTheSamePicture) {
  const std::string path = std::string(Z8_BINARY_DIR) + "/gs_dump_test.gsd";
  ASSERT_TRUE(gsRecordOpen(path.c_str()));
  standardSetup(64);  // its direct pixel writes are not GIF data: clear with a sprite
  setRegs({{GS_PRIM, prim(6, false, false, false, false, false)}, {GS_RGBAQ, rgbaq(0x30, 0x20, 0x10, 0x80)},
           {GS_XYZ2, xyz(0, 0)}, {GS_XYZ2, xyz(64, 64)}});
  showFrame(64);
  setRegs({{GS_PRIM, prim(3, true, false, false, false, false)}}, 2);
  setRegs({{GS_RGBAQ, rgbaq(255, 0, 0, 128)}, {GS_XYZ2, xyz(1, 1)},
           {GS_RGBAQ, rgbaq(0, 255, 0, 128)}, {GS_XYZ2, xyz(60, 8)},
           {GS_RGBAQ, rgbaq(0, 0, 255, 128)}, {GS_XYZ2, xyz(20, 63)}}, 1);
  gsVSync();
  int w, h;
  const std::vector<uint32_t> first = picture(&w, &h);
  gsWriteRegister(GS_PRIM, prim(6, false, false, false, false, false));
  gsWriteRegister(GS_XYZ2, xyz(30, 30));
  gsWriteRegister(GS_XYZ2, xyz(40, 40));
  download(0, 1, GS_PSMCT32, 0, 0, 8, 8);
  gsVSync();
  const std::vector<uint32_t> second = picture(&w, &h);
  gsRecordClose();
  ASSERT_NE(first, second);

  const std::vector<uint8_t> dump = readFile(path);
  ASSERT_GT(dump.size(), 12u);
  struct Seen {
    std::vector<std::vector<uint32_t>> pictures;
  } seen;
  const char* error = nullptr;
  auto onField = [](void* user, uint32_t) {
    int pw, ph;
    static_cast<Seen*>(user)->pictures.push_back(picture(&pw, &ph));
    return true;
  };
  ASSERT_TRUE(gsReplayDump(dump.data(), dump.size(), onField, &seen, &error)) << error;
  ASSERT_EQ(seen.pictures.size(), 2u);
  EXPECT_EQ(seen.pictures[0], first);
  EXPECT_EQ(seen.pictures[1], second);
  // Read once into records, the dump replays to the same pictures, again and
  // again; a field callback answering false stops the replay there.
  GsDumpRecords records;
  ASSERT_TRUE(gsReadDumpRecords(dump.data(), dump.size(), &records, &error)) << error;
  for (int pass = 0; pass < 2; ++pass) {
    seen.pictures.clear();
    gsReplayRecords(records, onField, &seen);
    ASSERT_EQ(seen.pictures.size(), 2u);
    EXPECT_EQ(seen.pictures[0], first);
    EXPECT_EQ(seen.pictures[1], second);
  }
  auto firstOnly = [](void* user, uint32_t) {
    int pw, ph;
    static_cast<Seen*>(user)->pictures.push_back(picture(&pw, &ph));
    return false;
  };
  seen.pictures.clear();
  gsReplayRecords(records, firstOnly, &seen);
  ASSERT_EQ(seen.pictures.size(), 1u);
  EXPECT_EQ(seen.pictures[0], first);
  {
    int pw, ph;
    EXPECT_EQ(picture(&pw, &ph), first);  // the second field's packets were not sent
  }

  // Malformed dumps are refused with a reason; what came before is replayed.
  std::vector<uint8_t> bad(dump.begin(), dump.begin() + 8);
  bad[0] = 'X';
  EXPECT_FALSE(gsReplayDump(bad.data(), bad.size(), nullptr, nullptr, &error));
  EXPECT_STREQ(error, "not a GS dump");
  std::vector<uint8_t> cut(dump.begin(), dump.end() - 3);
  EXPECT_FALSE(gsReplayDump(cut.data(), cut.size(), nullptr, nullptr, &error));
  EXPECT_STREQ(error, "the dump ends inside a record");
  EXPECT_FALSE(gsReadDumpRecords(cut.data(), cut.size(), &records, &error));
  EXPECT_STREQ(error, "the dump ends inside a record");
  EXPECT_TRUE(records.words.empty());
  std::vector<uint8_t> badPath(dump.begin(), dump.begin() + 12);
  const uint8_t rec[] = {1, 7, 1, 0, 0, 0};
  badPath.insert(badPath.end(), rec, rec + sizeof rec);
  badPath.resize(badPath.size() + 16);
  EXPECT_FALSE(gsReplayDump(badPath.data(), badPath.size(), nullptr, nullptr, &error));
  EXPECT_STREQ(error, "GIF record on a path other than 1-3");
  // A GIF record of no quadwords first: nothing to copy, nothing drawn.
  std::vector<uint8_t> empty(dump.begin(), dump.begin() + 12);
  const uint8_t none[] = {1, 1, 0, 0, 0, 0};
  empty.insert(empty.end(), none, none + sizeof none);
  EXPECT_TRUE(gsReplayDump(empty.data(), empty.size(), nullptr, nullptr, &error)) << error;
  std::remove(path.c_str());
}

// The PNG presenter, chosen by host option, writes the composed picture of
// every Nth field into its folder.
TEST(GsDisplay, PngPresenterWritesFields) {
  const std::string dir = std::string(Z8_BINARY_DIR) + "/gs_png_frames";
  char a0[] = "test", a1[] = "--video", a2[] = "png", a3[] = "--video-every", a4[] = "2";
  std::string dirArg = "--video-dir=" + dir;
  char* argv[] = {a0, a1, a2, a3, a4, &dirArg[0]};
  const char* rest[4];
  int restCount = 0;
  ASSERT_EQ(hostOptionsParse(6, argv, rest, 4, &restCount), HOST_OPTIONS_OK);
  standardSetup(64);
  setRegs({{GS_PRIM, prim(6, false, false, false, false, false)}, {GS_RGBAQ, rgbaq(255, 0, 0, 128)},
           {GS_XYZ2, xyz(0, 0)}, {GS_XYZ2, xyz(64, 32)}});
  showFrame(64);
  for (int i = 0; i < 4; ++i) gsVSync();
  char* off[] = {a0, a1, const_cast<char*>("none")};
  ASSERT_EQ(hostOptionsParse(3, off, rest, 4, &restCount), HOST_OPTIONS_OK);
  int found = 0;
  for (uint32_t field = 0; field < 64; ++field) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame%06u.png", field);
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    if (!gsPngRead((dir + name).c_str(), &px, &w, &h)) continue;
    ++found;
    EXPECT_EQ(field % 2, 0u);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 64);
    EXPECT_EQ(px[0], 0xFF0000FFu);
    EXPECT_EQ(px[63 * 64], 0xFF000000u);
    std::remove((dir + name).c_str());
  }
  EXPECT_EQ(found, 2);
}

#ifdef Z8_HAVE_SDL2
#include <SDL.h>

// The SDL2 presenter shows fields in a window (here SDL's dummy video driver).
TEST(GsDisplay, SdlPresenterShowsFields) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  char a0[] = "test", a1[] = "--video=sdl";
  char* argv[] = {a0, a1};
  const char* rest[2];
  int restCount = 0;
  ASSERT_EQ(hostOptionsParse(2, argv, rest, 2, &restCount), HOST_OPTIONS_OK);
  standardSetup(64);
  showFrame(64);
  gsVSync();
  gsVSync();
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  SDL_Window* window = SDL_GetWindowFromID(1);
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "z8demo");
  char a2[] = "--video=none";
  char* off[] = {a0, a2};
  EXPECT_EQ(hostOptionsParse(2, off, rest, 2, &restCount), HOST_OPTIONS_OK);
}
#endif
