/*
 * Paints a car's textures in code and packs them as texture files. crReadLiveries turns the livery
 * text into one crLivery per team, and crPaintTeam paints a body picture from one of them, while
 * the wheel, shadow and dirt painters need no livery from the caller. Each painter fills a CrImage
 * of float colours, and the moving variants are made from the finished picture by CrBlurX,
 * CrSpinBlur and CrHalve. CrIndexed or CrDirect then packs the pixels and hands them to
 * qlDTFWrite. Failures travel back through the caller's error string, which must point to a real
 * string.
 */
#include "tools/cars/CR_Livery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/assets/QL_DressilTextureFormat.h"

namespace {

constexpr float c_crLiveryPi = 3.14159265f;

// Channels run from 0 to 1, and a default colour is opaque black. A running sum therefore has to
// start from an explicit {0, 0, 0, 0}, or its alpha would be one too high.
struct CrRgb {
  float r = 0, g = 0, b = 0, a = 1;
};

CrRgb CrFrom(const uint8_t c[3]) { return CrRgb{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f}; }
// Brightening stops at 1 per channel and alpha is left alone, so callers may pass factors above 1.
CrRgb CrScale(const CrRgb& a, float s) {
  return CrRgb{std::fmin(a.r * s, 1.0f), std::fmin(a.g * s, 1.0f), std::fmin(a.b * s, 1.0f), a.a};
}

// Pixels lie row by row from the top, so (x, y) is p[y * w + x]. at() does no range check; callers
// keep x and y inside the picture.
struct CrImage {
  int w = 0, h = 0;
  std::vector<CrRgb> p;
  CrImage(int width, int height) : w(width), h(height), p(size_t(width * height)) {}
  CrRgb& at(int x, int y) { return p[size_t(y * w + x)]; }
  const CrRgb& at(int x, int y) const { return p[size_t(y * w + x)]; }
};

// Clamps before rounding, so a channel slightly outside 0 to 1 cannot spill into its neighbour's
// byte. The result is 0xAARRGGBB: opaque pure red gives 0xFFFF0000.
uint32_t CrPack(const CrRgb& c) {
  auto q = [](float v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
  return q(c.a) << 24 | q(c.r) << 16 | q(c.g) << 8 | q(c.b);
}

// To at most 256 colours: exact when the picture has no more, else the
// most used 5-bit-per-channel (4 for alpha) cells, each pixel taking the
// nearest of them.
bool CrIndexed(const CrImage& img, const std::string& name, crTextureFile* out, std::string* error) {
  qlDTFPicture pic;
  pic.width = img.w;
  pic.height = img.h;
  // Maps each packed colour to its palette index. Counting stops at the 257th colour, since that
  // alone settles that the exact path is out.
  std::map<uint32_t, int> exact;
  for (const CrRgb& c : img.p) {
    exact.emplace(CrPack(c), 0);
    if (exact.size() > 256) break;
  }
  if (exact.size() <= 256) {
    int i = 0;
    // The map is ordered by packed value, so the palette order depends only on which colours occur
    // and not on where they lie in the picture.
    for (auto& e : exact) {
      e.second = i++;
      pic.palette.push_back(e.first);
    }
    for (const CrRgb& c : img.p) pic.indices.push_back(uint8_t(exact[CrPack(c)]));
  } else {
    // The key holds the top 4 bits of alpha and the top 5 of red, green and blue, 19 bits in all.
    // For example 0xFF804020 gives 15, 16, 8 and 4, packed as 508164.
    auto cell = [](uint32_t c) { return (c >> 28) << 15 | ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31); };
    // Per cell, the pixel count and the channel sums; operator[] starts a new cell with all of
    // them zero.
    std::map<uint32_t, std::pair<int, double[4]>> cells;
    for (const CrRgb& c : img.p) {
      auto& e = cells[cell(CrPack(c))];
      ++e.first;
      e.second[0] += c.r, e.second[1] += c.g, e.second[2] += c.b, e.second[3] += c.a;
    }
    // The palette entry of a cell is the mean of its pixels, not the cell's centre, so a flat area
    // keeps its own colour when nothing else shares the cell.
    std::vector<std::pair<int, CrRgb>> ranked;
    for (auto& e : cells) {
      const double n = e.second.first;
      ranked.push_back({e.second.first, CrRgb{float(e.second.second[0] / n), float(e.second.second[1] / n),
                                              float(e.second.second[2] / n), float(e.second.second[3] / n)}});
    }
    // Equally used cells keep the map's key order, so the same picture gives the same palette on
    // each run.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (ranked.size() > 256) ranked.resize(256);
    for (const auto& r : ranked) pic.palette.push_back(CrPack(r.second));
    // The search over the palette runs once per cell, with the first pixel met in that cell, and
    // later pixels of the cell reuse the answer. This saves up to 256 comparisons for each of
    // them.
    std::map<uint32_t, uint8_t> nearest;
    for (const CrRgb& c : img.p) {
      const uint32_t k = cell(CrPack(c));
      auto f = nearest.find(k);
      if (f == nearest.end()) {
        int best = 0;
        // Larger than any squared distance between two colours in 0 to 1, which is at most 4, so
        // the first entry is taken as a start.
        float bestD = 1e9f;
        for (size_t i = 0; i < ranked.size(); ++i) {
          const CrRgb& q = ranked[i].second;
          const float d = (q.r - c.r) * (q.r - c.r) + (q.g - c.g) * (q.g - c.g) + (q.b - c.b) * (q.b - c.b) +
                          (q.a - c.a) * (q.a - c.a);
          if (d < bestD) bestD = d, best = int(i);
        }
        f = nearest.emplace(k, uint8_t(best)).first;
      }
      pic.indices.push_back(f->second);
    }
  }
  out->name = name;
  out->width = img.w;
  out->height = img.h;
  out->indexed = true;
  // The name, size and indexed flag are already set when the write fails, so a caller must go by
  // the result and not by what out holds.
  if (!qlDTFWrite(pic, qlDTF_PS2T8, false, &out->dtf, error)) {
    *error = name + ": " + *error;
    return false;
  }
  return true;
}

// Stores each pixel's full 32-bit colour without a palette. The indexed flag is not touched, so
// out should be a fresh crTextureFile, whose default of false makes VideoBytes count four bytes a
// pixel.
bool CrDirect(const CrImage& img, const std::string& name, crTextureFile* out, std::string* error) {
  qlDTFPicture pic;
  pic.width = img.w;
  pic.height = img.h;
  for (const CrRgb& c : img.p) pic.colours.push_back(CrPack(c));
  out->name = name;
  out->width = img.w;
  out->height = img.h;
  if (!qlDTFWrite(pic, qlDTF_PS2CT32, false, &out->dtf, error)) {
    *error = name + ": " + *error;
    return false;
  }
  return true;
}

// Box blur along x (wrapping when asked), passes times.
CrImage CrBlurX(const CrImage& in, int radius, bool wrap) {
  CrImage out(in.w, in.h);
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      CrRgb s{0, 0, 0, 0};
      int n = 0;
      for (int d = -radius; d <= radius; ++d) {
        int xx = x + d;
        // The remainder of a negative number is negative in C++, hence the second step: with a
        // width of 64, x = 2 and d = -12 give -10, then 54.
        if (wrap) xx = (xx % in.w + in.w) % in.w;
        else if (xx < 0 || xx >= in.w) continue;
        const CrRgb& c = in.at(xx, y);
        s.r += c.r, s.g += c.g, s.b += c.b, s.a += c.a;
        // Without wrapping, pixels past the edge are left out of the count as well as the sum, so
        // the edges do not darken. At x = 0 with radius 3 the mean is over 4 pixels.
        ++n;
      }
      out.at(x, y) = CrRgb{s.r / n, s.g / n, s.b / n, s.a / n};
    }
  return out;
}
CrImage CrTranspose(const CrImage& in) {
  CrImage out(in.h, in.w);
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) out.at(y, x) = in.at(x, y);
  return out;
}
// Each output pixel is the mean of a 2 x 2 block. With an odd width or height the last column or
// row is dropped.
CrImage CrHalve(const CrImage& in) {
  CrImage out(in.w / 2, in.h / 2);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      const CrRgb &a = in.at(2 * x, 2 * y), &b = in.at(2 * x + 1, 2 * y), &c = in.at(2 * x, 2 * y + 1),
                  &d = in.at(2 * x + 1, 2 * y + 1);
      out.at(x, y) = CrRgb{(a.r + b.r + c.r + d.r) / 4, (a.g + b.g + c.g + d.g) / 4, (a.b + b.b + c.b + d.b) / 4,
                           (a.a + b.a + c.a + d.a) / 4};
    }
  return out;
}

// Averages each ring round (cx, cy) of radius up to r pixels: a spinning
// wheel's look.
void CrSpinBlur(CrImage& img, float cx, float cy, float r) {
  // Ring k holds distances from k up to k + 1. A distance of exactly r is still accepted, so r =
  // 32 needs ring 32 and thus 33 slots.
  const int rings = int(std::ceil(r)) + 1;
  std::vector<CrRgb> sum(static_cast<size_t>(rings), CrRgb{0, 0, 0, 0});
  std::vector<int> count(size_t(rings), 0);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      if (d > r) continue;
      const int k = int(d);
      const CrRgb& c = img.at(x, y);
      sum[size_t(k)].r += c.r, sum[size_t(k)].g += c.g, sum[size_t(k)].b += c.b, sum[size_t(k)].a += c.a;
      ++count[size_t(k)];
    }
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      if (d > r) continue;
      const int k = int(d);
      const CrRgb& s = sum[size_t(k)];
      // Never zero here: the pixel passes the same distance test as in the first pass, so it was
      // itself counted in this ring.
      const float n = float(count[size_t(k)]);
      img.at(x, y) = CrRgb{s.r / n, s.g / n, s.b / n, s.a / n};
    }
}

// A small capital font, 5 x 7, rows top down, bit 4 the left column.
const uint8_t* CrGlyph(char ch) {
  static const uint8_t digits[10][7] = {
      {14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},     {14, 17, 1, 2, 4, 8, 31},  {31, 2, 4, 2, 1, 17, 14},
      {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14},  {6, 8, 16, 30, 17, 17, 14}, {31, 1, 2, 4, 8, 8, 8},
      {14, 17, 17, 14, 17, 17, 14}, {14, 17, 17, 15, 1, 2, 12}};
  static const uint8_t letters[26][7] = {
      {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14}, {28, 18, 17, 17, 17, 18, 28},
      {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16}, {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17},
      {14, 4, 4, 4, 4, 4, 14},      {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
      {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14}, {30, 17, 17, 30, 16, 16, 16},
      {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17}, {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},
      {17, 17, 17, 17, 17, 17, 14}, {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
      {17, 17, 10, 4, 4, 4, 4},     {31, 1, 2, 4, 8, 16, 31}};
  if (ch >= '0' && ch <= '9') return digits[ch - '0'];
  if (ch >= 'A' && ch <= 'Z') return letters[ch - 'A'];
  return nullptr;
}

// Text laid on a painted surface: centre c, glyph height in metres, the
// surface's right and down directions.
struct CrStamp {
  // The second coordinate, here and in ra and da, is whatever the region uses across the car's
  // length: height on the side views, y on the view from above.
  float cx, ca;
  float height;
  float rx, ra, dx, da;
  std::string text;
  // 1 on a glyph pixel, 2 on the box round the text (margin), 0 outside.
  int Hit(float x, float a, float margin) const {
    // The glyph is seven rows high, so this is the size of one font pixel. The margin passed in is
    // counted in these font pixels, not in metres.
    const float cell = height / 7.0f;
    const float px = x - cx, pa = a - ca;
    // Projects the offset from the centre onto the reading directions. Both must be unit length
    // and at right angles, or the letters would stretch or slant.
    const float tr = px * rx + pa * ra, td = px * dx + pa * da;
    // Each character takes five columns and a gap, less the gap after the last one: two characters
    // are 11 columns wide, so the text's centre is at column 5.5.
    const float width = float(text.size()) * 6.0f - 1.0f;
    const float col = tr / cell + width * 0.5f, row = td / cell + 3.5f;
    if (col < -margin || col >= width + margin || row < -margin || row >= 7.0f + margin) return 0;
    // Has to come before the casts to int, which round towards zero and would turn column -0.5
    // into column 0. It also keeps the character index inside the text.
    if (col < 0.0f || row < 0.0f || col >= width || row >= 7.0f) return 2;
    const int c = int(col), r = int(row);
    const int g = c / 6, gc = c % 6;
    // The gap column between characters; going on would also make the shift below negative.
    if (gc == 5) return 2;
    const uint8_t* glyph = CrGlyph(text[size_t(g)]);
    // Column 0 is bit 4, so a row value of 17, binary 10001, lights columns 0 and 4.
    return glyph && (glyph[r] >> (4 - gc) & 1) ? 1 : 2;
  }
};

uint32_t CrHash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}
// A repeatable value from 0 to 1 inclusive that depends only on the cell and the seed, so the
// textures come out the same on each run. Different seeds give unrelated patterns over the same
// cells.
float CrNoise(int x, int y, uint32_t seed) { return float(CrHash(uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ seed) & 0xFFFF) / 65535.0f; }

// Reads three whole numbers from word at onwards. On failure out may already hold the first one or
// two of them, so the caller has to drop the entry.
bool CrColourWords(const std::vector<std::string>& w, size_t at, uint8_t out[3]) {
  if (at + 3 > w.size()) return false;
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    const long v = std::strtol(w[at + size_t(i)].c_str(), &end, 10);
    // A non-zero *end means characters were left over, as in 12x. A number too long for strtol
    // comes back as the largest or smallest long and fails the range test.
    if (w[at + size_t(i)].empty() || *end || v < 0 || v > 255) return false;
    out[i] = uint8_t(v);
  }
  return true;
}

// The body: for each pixel, the point of the car it paints.
CrImage CrPaintBody(const crLivery& l) {
  const int W = 256, H = 256;
  CrImage img(W, H);
  const CrRgb base = CrFrom(l.base), second = CrFrom(l.second), accent = CrFrom(l.accent);
  const CrRgb white{0.95f, 0.95f, 0.95f, 1.0f}, black{0.04f, 0.04f, 0.05f, 1.0f};
  // Marks are lettered on an accent panel: dark letters on a light one.
  const bool lightAccent = 0.3f * accent.r + 0.59f * accent.g + 0.11f * accent.b > 0.6f;
  const float L = crBodyMapping::c_x1 - crBodyMapping::c_x0;
  char number[8];
  std::snprintf(number, sizeof number, "%d", l.number);
  // Race number and marks of each region: the side views read with the
  // car's nose to the left on the left side and to the right on the right.
  std::vector<CrStamp> regionNumbers[3], regionMarks[3];
  for (int region = 0; region < 3; ++region) {
    // The right-hand reading direction is +x on the right side and -x on the left, where the nose
    // is at the left edge. With one sign for both, one side's lettering would be mirrored.
    const float rx = region == 1 ? 1.0f : -1.0f, ra = 0.0f, dx = 0.0f, da = -1.0f;
    std::vector<CrStamp>& numbers = regionNumbers[region];
    std::vector<CrStamp>& marks = regionMarks[region];
    if (region < 2) {
      numbers.push_back(CrStamp{-0.55f, 0.63f, 0.17f, rx, ra, dx, da, number});
      numbers.push_back(CrStamp{1.95f, 0.27f, 0.10f, rx, ra, dx, da, number});
      marks.push_back(CrStamp{0.0f, 0.30f, 0.14f, rx, ra, dx, da, l.marks[0]});
      marks.push_back(CrStamp{-1.82f, 0.72f, 0.11f, rx, ra, dx, da, l.marks[1]});
    } else {
      // Read from behind on the nose and rear wing (right -Y, down -X),
      // from the side on the front wing.
      numbers.push_back(CrStamp{1.55f, 0.0f, 0.12f, 0, -1, -1, 0, number});
      marks.push_back(CrStamp{-1.72f, 0.0f, 0.13f, 0, -1, -1, 0, l.marks[1]});
      marks.push_back(CrStamp{2.25f, 0.40f, 0.08f, -1, 0, 0, -1, l.marks[0]});
      marks.push_back(CrStamp{2.25f, -0.40f, 0.08f, -1, 0, 0, -1, l.marks[0]});
    }
  }
  for (int py = 0; py < H; ++py)
    for (int px = 0; px < W; ++px) {
      const float u = (px + 0.5f) / W, v = (py + 0.5f) / H;
      // region 0 left, 1 right, 2 above; (x, a): a is z on the sides, y above.
      int region;
      float x, a;
      if (v < 0.25f) {
        // The left view fills the top quarter, nose at the left edge. At v = 0 the height is
        // c_zTop, falling to 0 at v = 0.25.
        region = 0, x = crBodyMapping::c_x1 - u * L, a = crBodyMapping::c_zTop * (1.0f - v / 0.25f);
      } else if (v < 0.5f) {
        // The right view fills the second quarter with x running the other way, so the nose is at
        // the right edge.
        region = 1, x = crBodyMapping::c_x0 + u * L, a = crBodyMapping::c_zTop * (1.0f - (v - 0.25f) / 0.25f);
      } else {
        // The view from above fills the lower half, nose to the left, with a going from c_yHalf at
        // its top edge to -c_yHalf at the bottom.
        region = 2, x = crBodyMapping::c_x1 - u * L,
        a = crBodyMapping::c_yHalf - (v - 0.5f) / 0.5f * 2.0f * crBodyMapping::c_yHalf;
      }
      const bool side = region < 2;
      CrRgb c = base;
      switch (l.style) {
        case 0:  // two-tone, split along the side; the nose tip in the second colour
          // The split rises towards the nose: it is at 0.31 m for x = -1 and at 0.46 m for x = 2.
          // The accent line is drawn after it, 0.024 m wide, so that it covers the join.
          if (side ? a < 0.36f + 0.05f * x : x > 2.15f) c = second;
          if (side && std::fabs(a - (0.36f + 0.05f * x)) < 0.012f) c = accent;
          break;
        case 1: {  // a band sweeping up from the nose over the sidepod
          // The band's centre height is 0.18 m at x = 2.4 and climbs backwards to 0.516 m at x =
          // 0.
          const float centre = 0.18f + 0.14f * (2.4f - x);
          if (side && std::fabs(a - centre) < 0.07f && x > -0.6f) c = second;
          // Seen from above, two bands leave the middle at x = 0.6 and spread towards the nose; at
          // x = 2 they are 0.49 m to either side.
          if (!side && std::fabs(std::fabs(a) - 0.35f * (x - 0.6f)) < 0.05f && x > 0.6f) c = second;
          break;
        }
        case 2:  // a stripe down the middle, accent edges low on the sides
          if (!side && std::fabs(a) < 0.06f) c = second;
          // Covers 0.063 to 0.087 m from the middle, just outside the 0.06 m half width of the
          // stripe.
          if (!side && std::fabs(std::fabs(a) - 0.075f) < 0.012f) c = accent;
          if (side && a < 0.16f) c = accent;
          break;
        default:  // the engine cover and rear wing in the second colour
          if (x < 0.0f && (!side || a > 0.42f)) c = second;
          if (x > 2.2f) c = accent;
          break;
      }
      // The wings' upper faces: the team colour edged with the accent.
      if (!side && x > 1.95f && std::fabs(a) > 0.6f) c = accent;
      if (side && x < -1.46f && a > 0.4f) c = second;  // rear wing end plates
      // Panel shading: lighter on top, darker low down.
      if (side) c = CrScale(c, 0.86f + 0.18f * std::fmin(a / 0.7f, 1.0f));
      // Race number in a white roundel on the nose and on the engine cover.
      const std::vector<CrStamp>& numbers = regionNumbers[region];
      const std::vector<CrStamp>& marks = regionMarks[region];
      for (const CrStamp& s : marks) {
        // The margin of 1.2 font pixels is what makes a panel round the letters, since Hit reports
        // the panel as 2.
        const int hit = s.Hit(x, a, 1.2f);
        if (hit == 2) c = accent;
        if (hit == 1) c = lightAccent ? black : white;
      }
      for (const CrStamp& s : numbers) {
        // The radius is 6.65 font pixels, while the corner of a two-digit number lies hypot(5.5,
        // 3.5) = 6.52 from the centre, so two digits just fit. Three would stick out.
        const float r = s.height * 0.95f;
        if (std::hypot(x - s.cx, a - s.ca) < r) c = white;
        if (std::fabs(std::hypot(x - s.cx, a - s.ca) - r) < 0.012f) c = black;
        // Drawn after the disc and its ring so that the digits lie on top. Only a result of 1
        // counts, as the disc already serves as the background.
        if (s.Hit(x, a, 0.0f) == 1) c = black;
      }
      img.at(px, py) = c;
    }
  return img;
}

// x runs across the tyre and y round it, which is why the blurred variants smear along y. The seed
// only changes the grain.
CrImage CrPaintTread(bool wet, uint32_t seed) {
  CrImage img(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float u = (x + 0.5f) / 64.0f;
      float g = 0.10f + 0.03f * CrNoise(x, y, seed);
      // Worn shoulders a shade lighter.
      if (u < 0.08f || u > 0.92f) g += 0.03f;
      if (wet) {
        // Four grooves round the tyre and sipes across it.
        for (float gu : {0.22f, 0.41f, 0.59f, 0.78f})
          if (std::fabs(u - gu) < 0.025f) g = 0.03f;
        // Sipes come every 8 rows, and the right half is shifted by 4: rows 0, 8, 16 on the left,
        // rows 4, 12, 20 on the right. As 64 is a multiple of 8, the pattern joins up where the
        // texture repeats.
        const int sipe = (y + (u < 0.5f ? 0 : 4)) % 8;
        if (sipe == 0 && std::fabs(u - 0.5f) < 0.45f) g = 0.04f;
      }
      img.at(x, y) = CrRgb{g, g, g * 1.05f, 1.0f};
    }
  return img;
}

// A null livery gives the wall that all teams share, with a yellow band; otherwise the band takes
// its colour from the livery.
CrImage CrPaintWall(const crLivery* l) {
  CrImage img(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float dx = (x + 0.5f) / 32.0f - 1.0f, dy = (y + 0.5f) / 32.0f - 1.0f;
      const float r = std::hypot(dx, dy), t = std::atan2(dy, dx);
      float g = 0.09f + 0.02f * CrNoise(x, y, 7u);
      CrRgb c{g, g, g, 1.0f};
      // The compound band and the maker's marks, our own.
      if (std::fabs(r - 0.80f) < 0.035f) c = l ? CrScale(CrFrom(l->accent), 1.0f) : CrRgb{0.9f, 0.8f, 0.1f, 1};
      if (l && l->style == 1) c = std::fabs(r - 0.80f) < 0.035f ? CrRgb{0.95f, 0.85f, 0.1f, 1} : c;
      // atan2 gives -pi to pi, and the added two pi keeps fmod from returning a negative. The
      // remainder restarts each quarter turn, so the test below draws four equal arcs.
      const float seg = std::fmod(t + 2.0f * c_crLiveryPi, c_crLiveryPi / 2.0f);
      if (std::fabs(r - 0.89f) < 0.03f && seg > 0.35f && seg < 1.2f) c = CrRgb{0.85f, 0.85f, 0.85f, 1};
      img.at(x, y) = c;
    }
  return img;
}

// The hub texture: three rim designs at the places the team table's hub
// offsets move the mapped design to.
CrImage CrPaintHub(const crLivery& l) {
  const int S = 128;
  CrImage img(S, S);
  const CrRgb rim = CrFrom(l.rim), dark{0.06f, 0.06f, 0.07f, 1.0f}, nut = CrFrom(l.accent);
  for (CrRgb& p : img.p) p = dark;
  // In a 128-pixel texture these are whole pixels: 50 across, and 31 or 90 up.
  // crPaintSharedCarTextures repeats the table to centre its spin blur, so the two must change
  // together.
  const float offsets[3][2] = {{0.0f, 0.0f}, {0.390625f, -0.2421875f}, {0.390625f, -0.703125f}};
  for (int d = 0; d < 3; ++d) {
    const float u0 = crHubDesign::c_u + offsets[d][0], v0 = crHubDesign::c_v + offsets[d][1];
    for (int y = 0; y < S; ++y)
      for (int x = 0; x < S; ++x) {
        const float u = (x + 0.5f) / S, v = (y + 0.5f) / S;
        // Maps the design's square to -1 to 1 both ways, so r = 1 is the circle that just touches
        // its sides.
        const float lx = (u - u0) / crHubDesign::c_size * 2.0f - 1.0f, ly = (v - v0) / crHubDesign::c_size * 2.0f - 1.0f;
        const float r = std::hypot(lx, ly);
        // Skipping, rather than painting the dark colour, keeps one design from wiping out pixels
        // of another near it.
        if (r > 1.0f) continue;
        const float t = std::atan2(ly, lx);
        CrRgb c = dark;
        bool metal = r > 0.88f || r < 0.22f;  // rim lip and centre
        // The absolute sine is near zero five times in a turn, which gives five spokes. Taking the
        // absolute value also hides the sign change where atan2 jumps from pi to -pi. Adding r to
        // the limit widens the spokes outwards.
        if (d == 0) metal = metal || std::fabs(std::sin(2.5f * t)) < 0.28f + 0.15f * r;          // five spokes
        else if (d == 1) metal = metal || std::fabs(std::sin(5.0f * t + 1.2f * r)) < 0.22f;     // ten curved spokes
        else metal = metal || (r < 0.75f && std::fabs(std::sin(9.0f * t)) > 0.4f) || std::fabs(r - 0.75f) < 0.06f;  // mesh
        // A fixed light at angle 0.8: the factor goes from 0.75 on the far side to 1.10 facing it,
        // and CrScale caps the result at 1.
        if (metal) c = CrScale(rim, 0.75f + 0.35f * (0.5f + 0.5f * std::cos(t - 0.8f)));
        if (r < 0.1f) c = nut;
        img.at(x, y) = c;
      }
  }
  return img;
}

}  // namespace

bool crIndexedTexture(int width, int height, const std::vector<uint32_t>& argb, const std::string& name,
                      crTextureFile* out, std::string* error) {
  // Checked before the picture is built, since the copy below trusts argb to hold exactly one
  // value per pixel.
  if (width <= 0 || height <= 0 || argb.size() != size_t(width * height)) {
    *error = name + ": the picture is not " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  CrImage img(width, height);
  for (size_t i = 0; i < argb.size(); ++i) {
    const uint32_t c = argb[i];
    // A byte divided by 255 and packed again by CrPack gives the same byte, so a picture of at
    // most 256 colours keeps them exactly.
    img.p[i] = CrRgb{float((c >> 16) & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float(c & 255) / 255.0f,
                     float(c >> 24) / 255.0f};
  }
  return CrIndexed(img, name, out, error);
}

// A 256 x 256 indexed picture takes 65536 + 1024 = 66560 bytes, and a 128 x 128 direct one takes
// 65536. The file's own header is not counted.
int crTextureFile::VideoBytes() const {
  // Indexed pictures carry a 256-entry palette of 32-bit colours.
  return indexed ? width * height + 1024 : width * height * 4;
}

std::string crTeamTexturePrefix(int team) {
  char text[8];
  std::snprintf(text, sizeof text, "T%02d", team);
  return text;
}

crCarTextures crTeamTextureNames(int team) {
  const std::string p = crTeamTexturePrefix(team);
  // The wheels' textures are every team's: they go into the one group all
  // cars share, which has room for a single set.
  return crCarTextures{p + "BODY", "TREAD", "WALL", "HUB", "DISC"};
}

// Each line that is not blank after cutting the comment is one whole entry, with its keys in any
// order. On failure liveries may hold the entries read so far, so it is only good to use after a
// true result.
bool crReadLiveries(const std::string& text, std::vector<crLivery>* liveries, std::string* error) {
  liveries->clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool seen[12] = {};
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.empty()) continue;
    auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (w[0] != "team" || w.size() < 2) return fail("an entry starts with team N");
    crLivery l;
    char* end = nullptr;
    l.team = int(std::strtol(w[1].c_str(), &end, 10));
    if (*end || l.team < 0 || l.team > 11) return fail("team wants 0-11");
    // Rejecting repeats here and missing teams at the end leaves exactly twelve entries. The range
    // test must come first, as it guards the index into seen.
    if (seen[l.team]) return fail("team " + w[1] + " twice");
    seen[l.team] = true;
    // Slots 0 to 3 are the colours, 4 the number, 5 the style and 6 mark2; mark1 has no slot and
    // is checked after the loop by its text being empty.
    bool have[7] = {};
    for (size_t i = 2; i < w.size();) {
      const std::string& k = w[i];
      uint8_t* colour = k == "base" ? l.base : k == "second" ? l.second : k == "accent" ? l.accent : k == "rim" ? l.rim : nullptr;
      if (colour) {
        if (!CrColourWords(w, i + 1, colour)) return fail(k + " wants R G B (0-255)");
        have[k == "base" ? 0 : k == "second" ? 1 : k == "accent" ? 2 : 3] = true;
        // A colour uses up its key and three numbers, the other keys a single value. A key given
        // twice in an entry is accepted and the later value wins.
        i += 4;
        continue;
      }
      if (i + 1 >= w.size()) return fail(k + " wants a value");
      const std::string& value = w[i + 1];
      if (k == "number" || k == "style") {
        const long n = std::strtol(value.c_str(), &end, 10);
        if (*end || n < 0 || n > (k == "number" ? 99 : 3)) return fail(k + (k == "number" ? " wants 0-99" : " wants 0-3"));
        (k == "number" ? l.number : l.style) = int(n);
        have[k == "number" ? 4 : 5] = true;
      } else if (k == "mark1" || k == "mark2") {
        for (char ch : value)
          if (!CrGlyph(ch)) return fail(k + " wants capitals and digits");
        if (value.empty() || value.size() > 8) return fail(k + " wants 1-8 characters");
        l.marks[k == "mark1" ? 0 : 1] = value;
        have[6] = have[6] || k == "mark2";
      } else {
        return fail("unknown key " + k);
      }
      i += 2;
    }
    for (bool h : have)
      if (!h) return fail("an entry wants base, second, accent, rim, number, style, mark1 and mark2");
    if (l.marks[0].empty()) return fail("mark1 missing");
    liveries->push_back(l);
  }
  for (int t = 0; t < 12; ++t)
    if (!seen[t]) {
      *error = "team " + std::to_string(t) + " has no livery";
      return false;
    }
  // With each team from 0 to 11 present once, sorting makes the position equal the team number.
  std::sort(liveries->begin(), liveries->end(), [](const crLivery& a, const crLivery& b) { return a.team < b.team; });
  return true;
}

// Both pictures must pack, or the result is empty; a body without its blurred variant is never
// returned.
std::vector<crTextureFile> crPaintTeam(const crLivery& l, const crCarShape&, std::string* error) {
  const crCarTextures names = crTeamTextureNames(l.team);
  std::vector<crTextureFile> out;
  auto add = [&](const CrImage& img, const std::string& name) {
    crTextureFile f;
    if (!CrIndexed(img, name, &f, error)) return false;
    out.push_back(f);
    return true;
  };
  const CrImage body = CrPaintBody(l);
  // The blurred variants are only ever seen moving fast: half size.
  const CrImage bodyBlur = CrBlurX(CrHalve(body), 3, false);
  if (!add(body, names.body) || !add(bodyBlur, names.body + "BLUR")) return {};
  return out;
}

std::vector<crTextureFile> crPaintSharedCarTextures(std::string* error) {
  std::vector<crTextureFile> out;
  CrImage disc(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const float dx = (x + 0.5f) / 16.0f - 1.0f, dy = (y + 0.5f) / 16.0f - 1.0f;
      const float r = std::hypot(dx, dy), t = std::atan2(dy, dx);
      float g = 0.22f + 0.05f * CrNoise(x, y, 3u);
      if (r < 0.45f) g = 0.35f;  // the bell
      else if (std::fabs(std::sin(12.0f * t + 4.0f * r)) < 0.12f) g = 0.12f;  // cooling slots
      disc.at(x, y) = CrRgb{g, g, g * 0.98f, 1.0f};
    }
  const CrImage wet = CrPaintTread(true, 5u);
  // Transposing turns the way round the tyre into rows for CrBlurX. It wraps because the tread
  // closes on itself, and the grooves stay visible since they run along the blur while the sipes
  // smear out.
  const CrImage wetBlur = CrTranspose(CrBlurX(CrTranspose(wet), 12, true));
  // The wet dirty tread: like "dirty" a light, colourless mask, since the
  // wheel draws both with the colour of the ground the dirt came from; wet
  // mud lies smoother, smeared round the tyre, and covers more.
  CrImage dirty(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Patches are 2 pixels across the tyre and 6 round it, which gives the smeared look; m adds
      // grain pixel by pixel.
      const float n = CrNoise(x / 2, y / 6, 21u), m = CrNoise(x, y, 22u);
      const float g = 0.78f + 0.12f * m;
      // Cells up to 0.3 stay clear. Above that, alpha jumps to about 0.7 and rises to 0.95, so the
      // patches have hard edges.
      dirty.at(x, y) = CrRgb{g, g, g, n > 0.3f ? 0.6f + 0.35f * n : 0.0f};
    }
  // The slick, its sidewall and the rims in the three hub designs the
  // teams' hub offsets pick from.
  const crCarTextures names = crTeamTextureNames(0);
  const CrImage tread = CrPaintTread(false, 11u);
  const CrImage treadBlur = CrTranspose(CrBlurX(CrTranspose(tread), 12, true));
  const CrImage wall = CrPaintWall(nullptr);
  CrImage wallBlur = wall;
  // The blur comes before the halving, so the rings are averaged at full resolution.
  CrSpinBlur(wallBlur, 32.0f, 32.0f, 32.0f);
  wallBlur = CrHalve(wallBlur);
  // Serves only to carry the rim and nut colours to CrPaintHub, which reads no other field; its
  // team stays -1.
  crLivery rims;
  const uint8_t silver[3] = {196, 198, 204}, nut[3] = {214, 170, 40};
  std::copy(silver, silver + 3, rims.rim);
  std::copy(nut, nut + 3, rims.accent);
  const CrImage hub = CrPaintHub(rims);
  CrImage hubBlur = hub;
  const float offsets[3][2] = {{0.0f, 0.0f}, {0.390625f, -0.2421875f}, {0.390625f, -0.703125f}};
  for (const auto& o : offsets) {
    const float half = 0.5f * crHubDesign::c_size;
    // Each design is blurred about its own centre, which is its corner plus half its size, times
    // 128 to get pixels. A shared centre would smear the three into one another.
    CrSpinBlur(hubBlur, (crHubDesign::c_u + o[0] + half) * 128.0f, (crHubDesign::c_v + o[1] + half) * 128.0f, half * 128.0f);
  }
  hubBlur = CrHalve(hubBlur);
  // Kept as named strings because the list below stores only their c_str pointers, which must stay
  // valid until the loop ends.
  const std::string treadBlurName = names.tread + "BLUR", wallBlurName = names.wall + "BLUR",
                    hubBlurName = names.hub + "BLUR";
  for (auto& p : std::vector<std::pair<const CrImage*, const char*>>{{&tread, names.tread.c_str()},
                                                                     {&treadBlur, treadBlurName.c_str()},
                                                                     {&wall, names.wall.c_str()},
                                                                     {&wallBlur, wallBlurName.c_str()},
                                                                     {&hub, names.hub.c_str()},
                                                                     {&hubBlur, hubBlurName.c_str()},
                                                                     {&disc, "DISC"},
                                                                     {&wet, "WETTREAD"},
                                                                     {&wetBlur, "WETBLUR"},
                                                                     {&dirty, "DIRTYWET"}}) {
    crTextureFile f;
    if (!CrIndexed(*p.first, p.second, &f, error)) return {};
    out.push_back(f);
  }
  return out;
}

// Maps each pixel of a layout area back to metres and turns its distance inside the outline into
// alpha. The body, front wing and rear wing areas hold one half of the car, with the centre line
// at their right edge. The colour is black throughout.
crTextureFile crPaintShadow(const crCarShape& shape, std::string* error) {
  const int S = 128;
  CrImage img(S, S);
  // The car's plan: how far out the body reaches at x.
  auto bodyHalfWidth = [&](float x) {
    float w = 0.0f;
    for (const crPrimitive& p : shape.primitives) {
      if (p.node != "Carbody") continue;
      if (p.kind == crPrimitive::Loft)
        for (size_t i = 0; i + 1 < p.stations.size(); ++i) {
          const crStation &a = p.stations[i], &b = p.stations[i + 1];
          if (x > a.x || x < b.x) continue;
          // Stations are expected from front to back, with x falling. Between a half width of 0.2
          // at x = 1 and 0.4 at x = 0, x = 0.25 gives t = 0.75 and 0.35.
          const float t = (a.x - x) / (a.x - b.x);
          w = std::fmax(w, std::fabs(a.yc + (b.yc - a.yc) * t) + a.hw + (b.hw - a.hw) * t);
        }
      if (p.kind == crPrimitive::Plate && x <= std::fmax(p.values[0], p.values[1]) && x >= std::fmin(p.values[0], p.values[1]))
        w = std::fmax(w, std::fmax(std::fabs(p.values[2]), std::fabs(p.values[3])));
    }
    return w;
  };
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      const float u = (x + 0.5f) / S, v = (y + 0.5f) / S;
      float a = 0.0f;
      // Soft edge: full inside, fading over the last few centimetres.
      auto soft = [](float inside, float edge) { return std::fmin(std::fmax(inside / edge, 0.0f), 1.0f); };
      if (u >= 0.51f && u <= 0.99f && v >= 0.01f && v <= 0.99f) {
        // At u = 0.99 cy is 0, and at u = 0.51 it is 0.75 m out; cx runs from 2.5 at the top to
        // -2.1 at the bottom.
        const float cy = 0.75f * (0.99f - u) / 0.48f, cx = 2.5f - (v - 0.01f) / 0.98f * 4.6f;
        // With a half width of 0.40 m, a point 0.37 m out is 0.03 m inside, so a is 0.5 and the
        // stored alpha 0.4.
        a = soft(bodyHalfWidth(cx) - cy, 0.06f);
      } else if (u >= 0.01f && u <= 0.24f && v >= 0.01f && v <= 0.24f) {
        const float cy = 0.25f * (0.24f - u) / 0.23f, cx = -0.35f + (v - 0.01f) / 0.23f * 0.7f;
        // The smaller of the two distances is the one to the nearest edge, so the fade follows all
        // sides of the box. The wing areas below work the same way.
        a = soft(std::fmin(0.19f - cy, 0.32f - std::fabs(cx)), 0.04f);
      } else if (u >= 0.01f && u <= 0.49f && v >= 0.25f && v <= 0.61f) {
        const float cy = 0.75f * (0.49f - u) / 0.48f, cx = 1.8f + (v - 0.25f) / 0.36f * 0.7f;
        a = soft(std::fmin(0.74f - cy, std::fmin(cx - 1.95f, 2.58f - cx)), 0.04f);
      } else if (u >= 0.01f && u <= 0.49f && v >= 0.62f && v <= 0.99f) {
        const float cy = 0.5f * (0.49f - u) / 0.48f, cx = -2.105f + (v - 0.62f) / 0.37f * 0.61f;
        a = soft(std::fmin(0.49f - cy, std::fmin(cx + 2.12f, -1.5f - cx)), 0.04f);
      }
      img.at(x, y) = CrRgb{0.0f, 0.0f, 0.0f, 0.8f * a};
    }
  crTextureFile f;
  // CrDirect fills in the name and size before it writes, so a failure resets the whole file and
  // leaves the name and bytes empty.
  if (!CrDirect(img, "SHADOW", &f, error)) f = crTextureFile();
  return f;
}

crTextureFile crPaintDirty(std::string* error) {
  CrImage img(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Square patches of 2 x 2 pixels. Those above 0.3 get an alpha from 0.65 to 1, the rest
      // none.
      const float n = CrNoise(x / 2, y / 2, 33u), m = CrNoise(x, y, 34u);
      img.at(x, y) = CrRgb{0.9f + 0.1f * m, 0.9f + 0.1f * m, 0.9f + 0.1f * m, n > 0.3f ? 0.5f + 0.5f * n : 0.0f};
    }
  crTextureFile f;
  if (!CrDirect(img, "DIRTY", &f, error)) f = crTextureFile();
  return f;
}
