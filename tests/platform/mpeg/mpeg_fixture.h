#pragma once
// Small movies for the MPEG stand-in's tests: pictures of our own encoded by
// the movie tool's encoder, fed to the decoder through DMA channel 4 from the
// host arena as the player does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ee/ee_hw.h"
#include "platform/ee/ee_timer.h"
#include "platform/mem/pf_arena.h"
#include "platform/mpeg/pf_ipu.h"
#include "platform/mpeg/pf_mpeg.h"
#include "tools/movie/MV_Encode.h"

namespace mpegtest {

// Picture i of a moving scene: a diagonal gradient, a bright square that
// travels right and a dark bar that travels down, so that P pictures carry
// motion.
inline std::vector<uint32_t> Scene(int w, int h, int i) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t r = uint32_t(40 + (x * 160) / w), g = uint32_t(60 + (y * 140) / h), b = uint32_t(90 + ((x + y) * 60) / (w + h));
      if (x >= 8 + 4 * i && x < 24 + 4 * i && y >= 8 && y < 24) r = 240, g = 220, b = 40;
      if (y >= 4 + 3 * i && y < 8 + 3 * i) r = g = b = 20;
      px[size_t(y) * w + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  return px;
}

inline std::string Encode(int w, int h, int pictures, int gop = 12) {
  mvEncoderSettings s;
  s.width = w;
  s.height = h;
  s.quantiser = 3;
  s.gop = gop;
  mvEncoder e;
  std::string error;
  EXPECT_TRUE(e.Open(s, &error)) << error;
  for (int i = 0; i < pictures; ++i) EXPECT_TRUE(e.Add(Scene(w, h, i), &error)) << error;
  EXPECT_TRUE(e.Finish(&error)) << error;
  return e.Bytes();
}

// The stream in the arena, padded with zeros to whole quadwords; the no-data
// callback hands it on 4096 bytes at a time.
struct Feed {
  uint8_t* base = nullptr;
  uint32_t size = 0, at = 0;
  int noData = 0, background = 0;
  bool starve = false;  // start no transfer at all

  void Load(const std::string& bytes) {
    pfArenaInit(32u << 20);
    size = uint32_t((bytes.size() + 15) & ~size_t(15));
    base = static_cast<uint8_t*>(pfArenaTake(size + 16, 64));
    ASSERT_NE(base, nullptr);
    std::memset(base, 0, size + 16);
    std::memcpy(base, bytes.data(), bytes.size());
    at = 0;
  }
  static int OnNoData(sceMpeg*, sceMpegCbData*, void* user) {
    Feed& f = *static_cast<Feed*>(user);
    ++f.noData;
    if (f.starve) return 1;
    uint32_t n = f.size - f.at;
    if (n > 4096) n = 4096;
    eeHwWrite32(D4_QWC, n / 16);
    eeHwWrite32(D4_MADR, pfArenaOffset(f.base) + f.at);
    eeHwWrite32(D4_CHCR, D4_CHCR_TO_IPU_START);
    f.at += n;
    return 1;
  }
  static int OnBackground(sceMpegCbData*, void* user) {
    ++static_cast<Feed*>(user)->background;
    return 1;
  }
};

inline int BackgroundThunk(sceMpeg*, sceMpegCbData* d, void* user) { return Feed::OnBackground(d, user); }

// Pixel (x, y) of a picture in the decoder's 16-pixel columns.
inline uint32_t At(const std::vector<uint32_t>& cols, int h, int x, int y) {
  return cols[(size_t(x / 16) * h + size_t(y)) * 16 + size_t(x % 16)];
}

// PSNR over R, G and B of a decoded picture (columns, bytes R G B A) against
// a source picture (0xAARRGGBB rows).
inline double Psnr(const std::vector<uint32_t>& cols, const std::vector<uint32_t>& src, int w, int h) {
  double se = 0.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t d = At(cols, h, x, y), s = src[size_t(y) * w + x];
      const int dr = int(d & 255) - int(s >> 16 & 255), dg = int(d >> 8 & 255) - int(s >> 8 & 255),
                db = int(d >> 16 & 255) - int(s & 255);
      se += dr * dr + dg * dg + db * db;
    }
  const double mse = se / (3.0 * w * h);
  return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A decoder with the feed's callbacks; deleted with the object.
struct Decoder {
  sceMpeg mp;
  Feed feed;
  explicit Decoder(const std::string& bytes) {
    ipuReset();
    feed.Load(bytes);
    sceMpegInit();
    sceMpegCreate(&mp, nullptr, 0);
    sceMpegAddCallback(&mp, sceMpegCbNodata, &Feed::OnNoData, &feed);
    sceMpegAddCallback(&mp, sceMpegCbBackground, &BackgroundThunk, &feed);
  }
  ~Decoder() { sceMpegDelete(&mp); }
  int Next(std::vector<uint32_t>& out, int w, int h) {
    out.assign(size_t(w) * h, 0xDEADBEEFu);
    return sceMpegGetPicture(&mp, out.data(), (w / 16) * (h / 16));
  }
};

}  // namespace mpegtest
