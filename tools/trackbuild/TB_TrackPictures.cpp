/*
 * Paints the track's textures in code and turns the results into 8-bit indexed textures or PNG
 * bytes. A picture starts in tbDrawPicture, which hands a kind to one painter with fixed sizes,
 * tints and noise seeds; the painters build 32-bit ARGB pixels from shared noise, fill and
 * lettering helpers. The result can then go to tbIndexPicture for a palette of at most 256
 * colours, or to tbPictureToPNG. Nothing here keeps state or draws on a random source, so a kind
 * gives the same pixels on each call. tbIndexedTextureBytes works from a size alone and needs no
 * picture.
 */
#include "tools/trackbuild/TB_TrackPictures.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/assets/QL_GSTextureLayout.h"

namespace {

// Components run nominally from 0 to 1 but may stray outside while being blended or shaded; TbPack
// clamps them at the end.
struct TbRGB {
  float r, g, b;
};

// Clamps before scaling, so an overshoot saturates instead of spilling into the neighbouring byte.
// Alpha takes the top byte, then red, green and blue: 0.5 gives 127.5, rounded to 128, so a mid
// grey packs as 0xFF808080.
uint32_t TbPack(float r, float g, float b, float a = 1.0f) {
  auto c = [](float v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}
// The shade multiplies the colour only, not alpha, and comes before the clamp, so a shade above 1
// brightens until a channel saturates.
uint32_t TbPack(const TbRGB& c, float shade = 1.0f, float a = 1.0f) {
  return TbPack(c.r * shade, c.g * shade, c.b * shade, a);
}

// Repeatable noise in [0, 1) for integer lattice points.
float TbHash(int x, int y, int seed) {
  // Unsigned arithmetic makes the overflow wrap by definition, and a negative coordinate converts
  // to a valid value too. Changing a constant changes the grain of all the noisy pictures.
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  // 24 bits fit a float exactly, so the largest result is 16777215/16777216 and stays below 1.
  // TbCrowd relies on this when it scales the value to an array index.
  return float(h & 0xFFFFFF) / 16777216.0f;
}

// Smooth noise that wraps every `period` lattice cells, so pictures tile.
float TbSmooth(float x, float y, int period, int seed) {
  // Rounding down, not towards zero, keeps the fractions in [0, 1) for negative coordinates as
  // well.
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  // The second modulo brings negative cells into range: with period 8, cell -1 becomes 7. The
  // period must not be 0.
  auto at = [&](int i, int j) { return TbHash(((i % period) + period) % period, ((j % period) + period) % period, seed); };
  // The smoothstep weights have no slope at the lattice points, so cell borders don't show as
  // creases in the blend.
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
  const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
  return a + (b - a) * sy;
}

// Grain: fine per-pixel noise over a coarser mottle, both tiling the picture.
float TbGrain(int x, int y, int w, int seed) {
  // The mottle has one cell per 8 pixels, so w / 8 cells span the width: 16 for a 128-pixel
  // picture. w must be at least 8, or the period is 0 and the modulo in TbSmooth divides by zero.
  return 0.6f * TbHash(x, y, seed) + 0.4f * TbSmooth(float(x) / 8.0f, float(y) / 8.0f, w / 8, seed + 1);
}

// The right and bottom edges are exclusive, and the rectangle is clipped to the picture, so
// callers may pass coordinates outside it. A reversed or empty rectangle paints nothing.
void TbFill(tbPicture* p, int x0, int y0, int x1, int y1, uint32_t c) {
  for (int y = std::max(0, y0); y < std::min(p->height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(p->width, x1); ++x) p->At(x, y) = c;
}

// A 5 x 7 capital font for the adverts.
struct TbGlyph {
  char letter;
  // Rows go from top to bottom, with bit 4 as the leftmost of the five pixels: 17 is 10001, two
  // uprights, and 14 is 01110.
  uint8_t rows[7];
};
// These are just the letters the names in the pictures below use. A new text with another letter
// needs a glyph here, or TbText leaves a gap for it.
const TbGlyph c_tbGlyphs[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'E', {31, 16, 16, 30, 16, 16, 31}}, {'H', {17, 17, 17, 31, 17, 17, 17}},
    {'I', {14, 4, 4, 4, 4, 4, 14}},      {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 25, 21, 19, 17, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
    {'P', {30, 17, 17, 30, 16, 16, 16}}, {'R', {30, 17, 17, 30, 20, 18, 17}}, {'S', {15, 16, 16, 14, 1, 1, 30}},
    {'T', {31, 4, 4, 4, 4, 4, 4}},       {'V', {17, 17, 17, 17, 17, 10, 4}},  {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'Z', {31, 1, 2, 4, 8, 16, 31}},
};

// Text centred in the picture at a whole-pixel scale.
void TbText(tbPicture* p, const char* text, int scale, int centreY, uint32_t colour) {
  const int n = int(std::strlen(text));
  // A letter takes five columns and a blank one, and the last blank is dropped. "VOLTRIX" at scale
  // 3 is (7 * 6 - 1) * 3 = 123 pixels, so in a 128-pixel picture it starts at x = 2.
  const int width = (n * 6 - 1) * scale;
  int x = (p->width - width) / 2;
  // At scale 3 and centre 16 this is 16 - 21 / 2 = 6, so the letters cover rows 6 to 26.
  const int y0 = centreY - 7 * scale / 2;
  for (int i = 0; i < n; ++i, x += 6 * scale) {
    const TbGlyph* g = nullptr;
    for (const TbGlyph& k : c_tbGlyphs)
      if (k.letter == text[i]) g = &k;
    // The loop still advances x, so an unknown character or a space keeps its place as a blank.
    if (!g) continue;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (g->rows[row] >> (4 - col) & 1) TbFill(p, x + col * scale, y0 + row * scale, x + (col + 1) * scale, y0 + (row + 1) * scale, colour);
  }
}

// Paints grey tarmac around the base brightness. The contrast scales both the grain and the
// rubber, so one number makes the surface flatter or rougher.
tbPicture TbAsphalt(int size, float base, float contrast, bool rubber, int seed) {
  tbPicture p(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Centring the grain on zero keeps the average at base: with contrast 1 the value moves by
      // at most 0.05 either way.
      float v = base + (TbGrain(x, y, size, seed) - 0.5f) * 0.10f * contrast;
      // The rubber laid down on the racing line: darker, across the middle.
      if (rubber) {
        const float u = (float(x) + 0.5f) / float(size);
        // A bell curve across u, centred at 0.42: full strength there and about 0.02 of it at u =
        // 0.66, two widths away. The term on the next line varies the strength between 0.8 and 1,
        // so the band looks uneven along the lap.
        const float band = std::exp(-std::pow((u - 0.42f) / 0.12f, 2.0f));
        v -= band * 0.07f * contrast * (0.8f + 0.2f * TbSmooth(float(x) / 4, float(y) / 4, size / 4, seed + 7));
      }
      p.At(x, y) = TbPack(v, v, v * 1.04f);
    }
  return p;
}

// Takes the picture by value, so it alters its own copy and the caller's picture stays as it was.
tbPicture TbContrast(tbPicture p) {
  for (uint32_t& c : p.argb) {
    auto ch = [&](int shift) {
      const float v = float(c >> shift & 0xFF) / 255.0f;
      // Stretches each channel 2.2 times about 0.35, which stays put: 0.45 becomes 0.57, values
      // below about 0.19 go black and those above about 0.65 go to full. TbLines' greys, 0.86 and
      // up, all end as flat white.
      return std::fmin(std::fmax((v - 0.35f) * 2.2f + 0.35f, 0.0f), 1.0f);
    };
    // Alpha passes through unchanged, so only the colours are stretched.
    c = TbPack(ch(16), ch(8), ch(0), float(c >> 24) / 255.0f);
  }
  return p;
}

// Blends from a to b by equal parts of grain and a mottle of 16-pixel cells, so size must be at
// least 16 for the mottle's period not to be 0.
tbPicture TbGround(int size, const TbRGB& a, const TbRGB& b, float stripes, int seed) {
  tbPicture p(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float n = TbGrain(x, y, size, seed);
      const float m = TbSmooth(float(x) / 16, float(y) / 16, size / 16, seed + 3);
      float t = 0.5f * n + 0.5f * m;
      // Mown stripes along the picture's v.
      if (stripes > 0.0f && (x / (size / 4)) % 2) t += stripes;
      const TbRGB c{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
      p.At(x, y) = TbPack(c);
    }
  return p;
}

tbPicture TbGravel() {
  tbPicture p = TbGround(128, {0.70f, 0.62f, 0.46f}, {0.80f, 0.74f, 0.60f}, 0.0f, 31);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      // One hash per pixel decides between both kinds of stone, so they can't coincide: about 7%
      // turn dark, 5% light, and the rest keep the ground below.
      const float h = TbHash(x, y, 77);
      if (h > 0.93f) p.At(x, y) = TbPack(0.48f, 0.44f, 0.38f);
      else if (h < 0.05f) p.At(x, y) = TbPack(0.90f, 0.86f, 0.78f);
    }
  return p;
}

// Red and white along v (the lap), each stripe half the picture; a shaded lip at u = 1.
tbPicture TbKerb() {
  tbPicture p(32, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool red = y < 32;
      const float g = 0.94f + 0.06f * TbHash(x, y, 5);
      // Darkens the last five columns, 27 to 31, by a fifth.
      const float lip = x > 26 ? 0.8f : 1.0f;
      p.At(x, y) = red ? TbPack(0.80f * g * lip, 0.10f * g * lip, 0.08f * g * lip) : TbPack(0.94f * g * lip, 0.94f * g * lip, 0.92f * g * lip);
    }
  return p;
}

tbPicture TbLines(float contrast) {
  tbPicture p(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Noise only takes brightness away, from 0.92 down to 0.86 at contrast 1, like light wear on
      // the paint.
      const float v = 0.92f - 0.06f * contrast * TbHash(x, y, 9);
      p.At(x, y) = TbPack(v, v, v * 0.98f);
    }
  return p;
}

tbPicture TbStartLine(float contrast) {
  tbPicture p(64, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) {
      // Squares of 8 pixels, eight across and two down. Both counts are even, so the pattern
      // carries on unbroken when the picture repeats.
      const bool white = ((x / 8) + (y / 8)) % 2 == 0;
      // The noise belongs to the dark branch alone; white squares are a flat 0.93.
      const float v = white ? 0.93f : 0.08f + 0.04f * contrast * TbHash(x, y, 4);
      p.At(x, y) = TbPack(v, v, v);
    }
  return p;
}

tbPicture TbTyreWall() {
  tbPicture p(64, 32);
  // Stacked tyres seen from the side: dark rounded tops, a white band.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const float u = float(x % 16) / 16.0f;
      // A parabola across a tyre's 16 columns: 0.5 at its left edge and 1 in the middle, which
      // makes the flat picture look round.
      const float round = 1.0f - 0.5f * std::pow(2.0f * u - 1.0f, 2.0f);
      float v = 0.09f * round + 0.03f * TbHash(x, y, 12);
      // Replaces the rubber's value instead of adding to it, but keeps the rounding so the belt
      // follows the tyres.
      if (y >= 12 && y < 18) v = 0.85f * round;  // the belt's white band
      p.At(x, y) = TbPack(v, v, v * 1.02f);
    }
  return p;
}

tbPicture TbConcrete() {
  tbPicture p(64, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      float v = 0.72f + (TbGrain(x, y, 64, 21) - 0.5f) * 0.12f;
      // Joints fall on columns 0 and 32, and repeats of the picture keep the same spacing. The
      // dirt below multiplies the result, so a joint stays visible through it.
      if (x % 32 == 0) v *= 0.55f;  // panel joints
      if (y > 27) v *= 0.8f;        // dirt at the foot
      p.At(x, y) = TbPack(v, v, v * 0.97f);
    }
  return p;
}

tbPicture TbArmco() {
  tbPicture p(64, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      // A half sine over 16 rows, dark at row 0 and brightest at row 8, gives two rounded ribs
      // over the picture's height.
      const float wave = std::fabs(std::sin(float(y % 16) / 16.0f * 3.14159f));
      float v = 0.45f + 0.35f * wave + 0.04f * TbHash(x, y, 2);
      // Comes after the ribs so the post covers them: columns 0 to 2, one post per repeat of the
      // texture.
      if (x % 64 < 3) v = 0.25f;  // posts
      p.At(x, y) = TbPack(v * 0.95f, v, v * 1.05f);
    }
  return p;
}

tbPicture TbAdvert(int brand) {
  struct Brand {
    const char* name;
    TbRGB back, text, stripe;
  };
  const Brand brands[3] = {{"VOLTRIX", {0.10f, 0.30f, 0.55f}, {1.0f, 0.85f, 0.1f}, {1.0f, 1.0f, 1.0f}},
                           {"KESTREL", {0.85f, 0.10f, 0.08f}, {1.0f, 1.0f, 1.0f}, {0.1f, 0.1f, 0.1f}},
                           {"ZEPHA", {0.10f, 0.55f, 0.25f}, {1.0f, 1.0f, 1.0f}, {0.95f, 0.8f, 0.1f}}};
  // Brands past 2 wrap round to the first. A negative brand must not be passed, since % would keep
  // its sign and index before the array.
  const Brand& b = brands[brand % 3];
  tbPicture p(128, 32, TbPack(b.back));
  TbFill(&p, 0, 0, 128, 3, TbPack(b.stripe));
  TbFill(&p, 0, 29, 128, 32, TbPack(b.stripe));
  TbText(&p, b.name, 3, 16, TbPack(b.text));
  return p;
}

// Spectators in rows: heads and shirts of many colours over the seats.
tbPicture TbCrowd() {
  tbPicture p(128, 64, TbPack(0.18f, 0.20f, 0.30f));
  const TbRGB shirts[] = {{0.9f, 0.1f, 0.1f}, {0.15f, 0.42f, 0.78f}, {0.95f, 0.95f, 0.9f}, {0.95f, 0.8f, 0.1f},
                          {0.1f, 0.6f, 0.2f}, {0.6f, 0.2f, 0.6f}, {0.9f, 0.5f, 0.1f}, {0.2f, 0.2f, 0.2f}};
  const TbRGB skins[] = {{0.95f, 0.78f, 0.62f}, {0.78f, 0.56f, 0.40f}, {0.45f, 0.30f, 0.20f}};
  for (int row = 0; row < 4; ++row)
    for (int seat = 0; seat < 16; ++seat) {
      // Each trait of a seat has its own seed, 40 to 44: empty, offset, shirt, skin and cap. The
      // traits are therefore independent, and changing one test leaves the others' results alone.
      if (TbHash(seat, row, 40) < 0.12f) continue;  // an empty seat
      // The offset is 0 or 1 pixel. With 1, the shirt ends at column 7 of its 8-pixel seat, so a
      // spectator doesn't run into the next seat.
      const int x = seat * 8 + int(TbHash(seat, row, 41) * 2.0f), y = row * 16;
      const TbRGB& shirt = shirts[int(TbHash(seat, row, 42) * 8) % 8];
      const TbRGB& skin = skins[int(TbHash(seat, row, 43) * 3) % 3];
      TbFill(&p, x + 1, y + 8, x + 7, y + 15, TbPack(shirt));
      TbFill(&p, x + 2, y + 3, x + 6, y + 8, TbPack(skin));
      // Drawn after the head because it covers the head's top row as well as the row above it.
      if (TbHash(seat, row, 44) < 0.4f) TbFill(&p, x + 2, y + 2, x + 6, y + 4, TbPack(shirt, 0.7f));  // a cap
    }
  return p;
}

// The stand's steps: concrete treads with a blue seat edge.
tbPicture TbStand() {
  tbPicture p(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      float v = 0.62f + (TbGrain(x, y, 64, 51) - 0.5f) * 0.1f;
      // Blocks six columns wide and five rows deep at the top of each 16-row step, with concrete
      // showing in the two-column gaps.
      const bool seat = (y % 16) < 5 && (x % 8) < 6;
      p.At(x, y) = seat ? TbPack(0.12f, 0.36f, 0.62f) : TbPack(v, v, v * 0.98f);
    }
  return p;
}

// A garage front: a roller door of slats in a painted frame.
tbPicture TbGarage() {
  tbPicture p(128, 128, TbPack(0.85f, 0.85f, 0.86f));
  for (int y = 16; y < 128; ++y)
    for (int x = 10; x < 118; ++x) {
      // Each row divisible by 6 is a dark gap between slats, so the first one inside the door is
      // row 18.
      const float slat = (y % 6) == 0 ? 0.55f : 0.78f + 0.04f * TbHash(x, y, 61);
      p.At(x, y) = TbPack(slat * 0.9f, slat * 0.92f, slat);
    }
  // Covers rows 0 to 11, leaving rows 12 to 15 as frame above the door. The dotted light line on
  // row 5 has to follow, or this fill would hide it.
  TbFill(&p, 0, 0, 128, 12, TbPack(0.15f, 0.28f, 0.50f));  // the fascia
  for (int x = 0; x < 128; x += 2) p.At(x, 5) = TbPack(0.9f, 0.9f, 0.9f);
  return p;
}

// The pit building's cladding: panels with a dark band of windows.
tbPicture TbBuilding() {
  tbPicture p(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      float v = 0.88f - 0.05f * TbHash(x, y, 71);
      // Joints on columns and rows 0 and 32 keep the panels 32 pixels apart across the seam of a
      // repeat.
      if (x % 32 == 0 || y % 32 == 0) v = 0.6f;
      p.At(x, y) = TbPack(v, v, v * 1.02f);
    }
  return p;
}

tbPicture TbGlass() {
  tbPicture p(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Fades from 0.75 at the top to about 0.36 at the foot, as a reflected sky would.
      const float sky = 0.35f + 0.4f * (1.0f - float(y) / 64.0f);
      float v = sky + 0.08f * std::sin(float(x + y) * 0.2f);
      if (x % 16 == 0) v = 0.2f;  // mullions
      p.At(x, y) = TbPack(v * 0.55f, v * 0.7f, v * 0.9f);
    }
  return p;
}

tbPicture TbBridge() {
  tbPicture p(128, 32, TbPack(0.92f, 0.92f, 0.90f));
  TbFill(&p, 0, 0, 128, 4, TbPack(0.2f, 0.2f, 0.22f));
  TbFill(&p, 0, 28, 128, 32, TbPack(0.2f, 0.2f, 0.22f));
  // Ten letters at scale 2 take 59 * 2 = 118 of the 128 columns, so a longer name would need a
  // wider picture or scale 1. The letters cover rows 9 to 22, clear of both dark bands.
  TbText(&p, "RAVENSMERE", 2, 16, TbPack(0.12f, 0.32f, 0.60f));
  return p;
}

// A tree card: a trunk and a rounded crown of leaf clumps, cut out by alpha.
tbPicture TbTree() {
  // Starts fully transparent; only the trunk and crown write opaque pixels. The trunk comes first,
  // so the crown hides its upper part.
  tbPicture p(64, 128, 0x00000000u);
  for (int y = 88; y < 128; ++y)
    for (int x = 28; x < 36; ++x) p.At(x, y) = TbPack(0.35f, 0.24f, 0.14f, 1.0f);
  for (int y = 0; y < 104; ++y)
    for (int x = 0; x < 64; ++x) {
      const float dx = (float(x) - 32.0f) / 30.0f, dy = (float(y) - 50.0f) / 50.0f;
      // Positive inside an ellipse of radii 30 and 50 pixels about (32, 50). The noise moves the
      // outline between about 0.91 and 1.08 of those radii, giving a ragged edge. Its period of 64
      // cells isn't reached within the picture, so the crown has no repeated pattern.
      const float edge = 1.0f - (dx * dx + dy * dy) + 0.35f * (TbSmooth(float(x) / 6, float(y) / 6, 64, 81) - 0.5f);
      if (edge <= 0.0f) continue;
      const float leaf = 0.55f + 0.45f * TbSmooth(float(x) / 3, float(y) / 3, 64, 82);
      const float lit = 0.75f + 0.25f * (1.0f - float(y) / 104.0f);
      p.At(x, y) = TbPack(0.16f * leaf * lit, 0.40f * leaf * lit, 0.12f * leaf * lit, 1.0f);
    }
  return p;
}

tbPicture TbFlags() {
  tbPicture p(64, 64);
  const TbRGB colours[4] = {{0.85f, 0.1f, 0.1f}, {0.95f, 0.95f, 0.95f}, {0.15f, 0.42f, 0.78f}, {0.95f, 0.8f, 0.1f}};
  // Four colours in 16-column strips, moved on by one colour in the lower half, with a sine shade
  // from 0.8 to 1 that suggests folds.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) p.At(x, y) = TbPack(colours[(x / 16 + y / 32) % 4], 0.9f + 0.1f * std::sin(float(x) * 0.4f));
  return p;
}

// A column of two round lamps in a black housing, dull on the left half
// and lit red on the right: the race slides the texture half a width.
tbPicture TbStartLamps() {
  tbPicture p(64, 64, TbPack(0.07f, 0.07f, 0.08f));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Folding x into one half draws the housing and lamps at the same place in both, so sliding
      // the texture by 32 pixels changes only the lamps' colours.
      const int hx = x % 32;
      if (hx == 0 || hx == 31 || y == 0 || y == 63) p.At(x, y) = TbPack(0.35f, 0.35f, 0.37f);
      for (int lamp = 0; lamp < 2; ++lamp) {
        // Measured from pixel centres to lamp centres at column 16, rows 18 and 46. With a radius
        // of 11 the lamps end well short of each other and of the frame.
        const float dx = float(hx) + 0.5f - 16.0f, dy = float(y) + 0.5f - (18.0f + 28.0f * float(lamp));
        const float r = std::sqrt(dx * dx + dy * dy) / 11.0f;
        if (r > 1.0f) continue;
        // A lit lamp goes from nearly white in the middle to red at the rim; a dull one stays dark
        // red.
        p.At(x, y) = x >= 32 ? TbPack(1.0f, 0.85f - 0.75f * r, 0.75f - 0.7f * r) : TbPack(0.26f - 0.1f * r, 0.06f, 0.06f);
      }
    }
  return p;
}

// Four 64 x 32 pictures: the start, a chequered flag and two adverts.
tbPicture TbVideoBoard() {
  tbPicture p(128, 64, TbPack(0.05f, 0.05f, 0.05f));
  // The second entries here and in the inks are placeholders: the chequered flag paints over its
  // whole quarter and has no text.
  const uint32_t backs[4] = {TbPack(0.7f, 0.08f, 0.06f), 0, TbPack(0.12f, 0.3f, 0.45f), TbPack(0.85f, 0.8f, 0.75f)};
  const char* const texts[4] = {"START", "", "VOLTRIX", "KESTREL"};
  const uint32_t inks[4] = {TbPack(1, 1, 1), 0, TbPack(1.0f, 0.85f, 0.1f), TbPack(0.8f, 0.1f, 0.08f)};
  for (int q = 0; q < 4; ++q) {
    tbPicture quarter(64, 32, backs[q]);
    if (q == 1)
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) quarter.At(x, y) = ((x / 8 + y / 8) % 2) ? TbPack(0.95f, 0.95f, 0.95f) : TbPack(0.05f, 0.05f, 0.05f);
    else
      TbText(&quarter, texts[q], 1, 16, inks[q]);
    // Quarter q goes to column q % 2 and row q / 2, so picture 2 starts at (0, 32). The grey
    // border is applied during the copy, on top of whatever the quarter holds.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x)
        p.At((q % 2) * 64 + x, (q / 2) * 32 + y) = (x == 0 || y == 0 || x == 63 || y == 31) ? TbPack(0.1f, 0.1f, 0.1f) : quarter.Get(x, y);
  }
  return p;
}

// Four advert panels stacked, the sign showing one at a time as it scrolls.
tbPicture TbScrollSign() {
  tbPicture p(64, 128);
  const TbRGB backs[4] = {{0.10f, 0.30f, 0.55f}, {0.85f, 0.10f, 0.08f}, {0.10f, 0.55f, 0.25f}, {0.12f, 0.12f, 0.12f}};
  const char* const names[4] = {"VOLTRIX", "KESTREL", "ZEPHA", "RSM"};
  for (int k = 0; k < 4; ++k) {
    tbPicture panel(64, 32, TbPack(backs[k]));
    TbFill(&panel, 0, 0, 64, 2, TbPack(0.95f, 0.95f, 0.95f));
    // Centred on row 17, not 16, to allow for the two-row stripe at the panel's top.
    TbText(&panel, names[k], 1, 17, k == 3 ? TbPack(0.95f, 0.8f, 0.1f) : TbPack(1, 1, 1));
    // Four panels of 32 rows fill the height exactly, so a scroll moves on one advert per quarter
    // of v and runs from the last back to the first.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) p.At(x, k * 32 + y) = panel.Get(x, y);
  }
  return p;
}

// Grey-green water with soft ripples, tiling both ways.
tbPicture TbBay() {
  tbPicture p(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // The width spans 8 noise cells, one period, and the height 16, two periods, so the noise
      // closes at both edges.
      const float n = TbSmooth(float(x) / 8.0f, float(y) / 4.0f, 8, 71);
      // 0.7854 is a quarter of pi, so a ripple takes 8 rows and 8 whole ripples fit the height.
      // Another step would show a seam unless whole waves still fit.
      const float ripple = 0.5f + 0.5f * std::sin(float(y) * 0.7854f + 3.0f * n);
      p.At(x, y) = TbPack(0.16f + 0.08f * ripple, 0.32f + 0.1f * ripple, 0.34f + 0.1f * ripple);
    }
  return p;
}

// Sky above, rolling hills below; the columns wrap so the band closes round
// the camera.
tbPicture TbHorizon() {
  const int w = 256, h = 64;
  tbPicture p(w, h);
  for (int x = 0; x < w; ++x) {
    // One full turn over the width. The sines below use whole multiples of it, which is what makes
    // the last column meet the first.
    const float a = float(x) / float(w) * 6.2831853f;
    // These are rows, counted downwards, so a larger value is a lower hilltop: 23 to 45 for the
    // far hills, 36.5 to 51.5 for the near ones.
    const float far = 34.0f + 6.0f * std::sin(a * 2 + 1.0f) + 3.0f * std::sin(a * 5 + 0.3f) + 2.0f * std::sin(a * 11);
    const float near = 44.0f + 5.0f * std::sin(a * 3 + 2.0f) + 2.5f * std::sin(a * 7 + 0.7f);
    for (int y = 0; y < h; ++y) {
      const float t = float(y) / float(h);
      TbRGB c{0.45f + 0.35f * t, 0.62f + 0.25f * t, 0.88f + 0.08f * t};  // paler towards the horizon
      if (float(y) > far) c = {0.40f, 0.52f, 0.55f};  // distant blue hills
      // Tested after the far hills so the near ones cover them where both apply.
      if (float(y) > near) {
        const float n = TbSmooth(float(x) / 4, float(y) / 4, w / 4, 91);
        c = {0.20f + 0.08f * n, 0.40f + 0.10f * n, 0.16f + 0.05f * n};
      }
      p.At(x, y) = TbPack(c);
    }
  }
  return p;
}

tbPicture TbRoadSpecular() {
  tbPicture p(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float dx = (float(x) - 31.5f) / 32.0f, dy = (float(y) - 31.5f) / 32.0f;
      // Falls from about 1 in the middle to 0 one radius out. The outermost pixels round to black,
      // so the added highlight ends without a visible square edge.
      const float v = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
      // A glint on the road, not a wash: the highlight is added over the
      // whole road surface, so its peak stays well below white.
      const float s = 0.3f * v * v * (3 - 2 * v);
      p.At(x, y) = TbPack(s, s, s * 0.95f);
    }
  return p;
}

}  // namespace

// A contrast kind repeats its plain kind's arguments, seed included, before stretching, so the two
// match in size and grain. Change both together. The sizes are all powers of two.
tbPicture tbDrawPicture(tbPictureKind kind) {
  switch (kind) {
    case tbPicture_Asphalt: return TbAsphalt(128, 0.34f, 1.0f, true, 11);
    case tbPicture_AsphaltContrast: return TbContrast(TbAsphalt(128, 0.34f, 1.0f, true, 11));
    case tbPicture_PitLane: return TbAsphalt(64, 0.42f, 0.8f, false, 13);
    case tbPicture_PitLaneContrast: return TbContrast(TbAsphalt(64, 0.42f, 0.8f, false, 13));
    case tbPicture_Lines: return TbLines(1.0f);
    case tbPicture_LinesContrast: return TbContrast(TbLines(1.0f));
    case tbPicture_StartLine: return TbStartLine(1.0f);
    case tbPicture_StartLineContrast: return TbContrast(TbStartLine(1.0f));
    case tbPicture_RunOff: return TbAsphalt(64, 0.46f, 1.3f, false, 17);
    case tbPicture_Kerb: return TbKerb();
    case tbPicture_Grass: return TbGround(128, {0.20f, 0.46f, 0.14f}, {0.30f, 0.58f, 0.20f}, 0.08f, 23);
    case tbPicture_Gravel: return TbGravel();
    case tbPicture_Terrain: return TbGround(128, {0.18f, 0.40f, 0.13f}, {0.34f, 0.50f, 0.20f}, 0.0f, 27);
    case tbPicture_TyreWall: return TbTyreWall();
    case tbPicture_Concrete: return TbConcrete();
    case tbPicture_Armco: return TbArmco();
    case tbPicture_Advert0: return TbAdvert(0);
    case tbPicture_Advert1: return TbAdvert(1);
    case tbPicture_Advert2: return TbAdvert(2);
    case tbPicture_Crowd: return TbCrowd();
    case tbPicture_Stand: return TbStand();
    case tbPicture_Garage: return TbGarage();
    case tbPicture_Building: return TbBuilding();
    case tbPicture_Glass: return TbGlass();
    case tbPicture_Bridge: return TbBridge();
    case tbPicture_Tree: return TbTree();
    case tbPicture_Flags: return TbFlags();
    case tbPicture_Horizon: return TbHorizon();
    case tbPicture_RoadSpecular: return TbRoadSpecular();
    case tbPicture_StartLamps: return TbStartLamps();
    case tbPicture_VideoBoard: return TbVideoBoard();
    case tbPicture_ScrollSign: return TbScrollSign();
    case tbPicture_Bay: return TbBay();
    // Listed instead of using a default, so a compiler that checks enum switches can point out a
    // new kind with no painter.
    case tbPicture_Count: break;
  }
  // Reached for the count or a value outside the enum: a small picture with nothing painted on it.
  return tbPicture(8, 8);
}

// Fills three views of the result: the palette, one index per pixel, and the reduced colour per
// pixel. The picture must have at least one pixel, because averaging an empty box would divide by
// zero.
qlDTFPicture tbIndexPicture(const tbPicture& picture) {
  qlDTFPicture out;
  out.width = picture.width;
  out.height = picture.height;
  const size_t n = picture.argb.size();
  out.indices.assign(n, 0);
  // Median cut over the four channels: split the box with the widest
  // channel at its median until there are 256 boxes or none can split.
  struct Box {
    // Each pixel belongs to exactly one box throughout, so the final loop gives each pixel one
    // index.
    std::vector<uint32_t> pixels;  // indices into picture
    int channel = 0, range = 0;
  };
  // Channel 0 is blue, 1 green, 2 red and 3 alpha, following the byte order of TbPack.
  auto channelOf = [&](uint32_t p, int ch) { return int(picture.argb[p] >> (8 * ch) & 0xFF); };
  auto measure = [&](Box* b) {
    // Starting below 0 lets a box of a single colour record a range of 0, which the splitting loop
    // reads as finished.
    b->range = -1;
    for (int ch = 0; ch < 4; ++ch) {
      int lo = 255, hi = 0;
      for (uint32_t p : b->pixels) lo = std::min(lo, channelOf(p, ch)), hi = std::max(hi, channelOf(p, ch));
      // Alpha counts double: a cut-out edge matters more than a shade.
      const int r = (hi - lo) * (ch == 3 ? 2 : 1);
      if (r > b->range) b->range = r, b->channel = ch;
    }
  };
  std::vector<Box> boxes(1);
  for (uint32_t i = 0; i < n; ++i) boxes[0].pixels.push_back(i);
  measure(&boxes[0]);
  while (boxes.size() < 256) {
    size_t best = 0;
    for (size_t i = 1; i < boxes.size(); ++i)
      if (boxes[i].range > boxes[best].range) best = i;
    // The widest box having no range means that all boxes hold one colour each, so a picture with
    // few colours stops early with a short palette.
    if (boxes[best].range <= 0 || boxes[best].pixels.size() < 2) break;
    // The reference is valid only until push_back, which may move the boxes; both halves are
    // measured before that.
    Box& b = boxes[best];
    const int ch = b.channel;
    // Equal values are ordered by pixel index, which makes the order total and the palette the
    // same with any sort implementation.
    std::sort(b.pixels.begin(), b.pixels.end(), [&](uint32_t x, uint32_t y) {
      return channelOf(x, ch) != channelOf(y, ch) ? channelOf(x, ch) < channelOf(y, ch) : x < y;
    });
    Box other;
    // Splits by pixel count, not by value: 5 pixels give 2 and 3, and neither half is empty.
    // Pixels of equal colour can land in both halves, so the palette may hold near or exact
    // duplicates.
    const size_t half = b.pixels.size() / 2;
    other.pixels.assign(b.pixels.begin() + std::ptrdiff_t(half), b.pixels.end());
    b.pixels.resize(half);
    measure(&b);
    measure(&other);
    boxes.push_back(other);
  }
  for (size_t k = 0; k < boxes.size(); ++k) {
    uint64_t sum[4] = {0, 0, 0, 0};
    for (uint32_t p : boxes[k].pixels)
      for (int ch = 0; ch < 4; ++ch) sum[ch] += uint64_t(channelOf(p, ch));
    const uint64_t count = boxes[k].pixels.size();
    uint32_t c = 0;
    // Adding half the count rounds the average to the nearest step: 10 and 11 give (21 + 1) / 2 =
    // 11.
    for (int ch = 0; ch < 4; ++ch) c |= uint32_t((sum[ch] + count / 2) / count) << (8 * ch);
    out.palette.push_back(c);
    // k fits a byte because the loop above stops at 256 boxes.
    for (uint32_t p : boxes[k].pixels) out.indices[p] = uint8_t(k);
  }
  for (uint8_t i : out.indices) out.colours.push_back(out.palette[i]);
  return out;
}

int tbIndexedTextureBytes(int width, int height) {
  // When the size can be twiddled, the indices are counted as a 32-bit image of half the width and
  // height, which holds the same data: 128 x 128 bytes equal 64 x 64 pixels of 4 bytes. Otherwise
  // they are counted as plain 8-bit pixels.
  const int bitmap = qlTwiddleFits(8, width, height) ? GetGSMemBlocks(qlGetFormat(qlPSMCT32), width / 2, height / 2)
                                                     : GetGSMemBlocks(qlGetFormat(qlPSMT8), width, height);
  return (bitmap + 4) * 256;  // the palette: 16 x 16 entries of 32 bits, 4 blocks
}

// Returns the PNG's bytes, or an empty string if libpng fails in either pass.
std::string tbPictureToPNG(const tbPicture& picture) {
  png_image image;
  // libpng's simplified interface needs the structure cleared, its opaque pointer above all,
  // before the fields are set.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba(picture.argb.size() * 4);
  for (size_t i = 0; i < picture.argb.size(); ++i) {
    const uint32_t c = picture.argb[i];
    // PNG_FORMAT_RGBA wants the bytes in that order in memory, so the packed value is taken apart
    // by shifts, which works on any byte order.
    rgba[i * 4 + 0] = png_byte(c >> 16), rgba[i * 4 + 1] = png_byte(c >> 8), rgba[i * 4 + 2] = png_byte(c),
                 rgba[i * 4 + 3] = png_byte(c >> 24);
  }
  png_alloc_size_t size = 0;
  // With no buffer, this call only reports the size needed; the second call writes into a string
  // of that size.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return std::string();
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, &bytes[0], &size, 0, rgba.data(), 0, nullptr)) return std::string();
  // The second call sets size to the bytes actually written, so the string is cut to that.
  bytes.resize(size);
  return bytes;
}
