/*
 * Builds a cloud texture row by row from fractal noise and colours it through a three-entry
 * gradient. Update rebuilds the palette when a cloud colour changes, then has the fractal compute
 * a share of its current line; once per period the texture's own Scroll turns the line's densities
 * into palette indices and writes one row. Fractal and texture must work with the same period, so
 * the texture passes on each change it makes. The cover offset is applied as a row is written, so
 * new cloud cover spreads through the picture gradually.
 */
#include "environment/GX_SkyTexture.h"

#include <cmath>
#include <cstring>

#include "shell/SH_GameConfig.h"
#include "view/GX_Palette.h"

namespace {

// A fixed-seed generator of our own, so the clouds look the same every run
// and draw nothing from generators the game shares.
uint32_t gxSkyNextRandom(uint32_t* state) {
  // The state must not be zero, since the shifts and xors would then return zero for ever.
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return x;
}

struct gxSkyPermutation {
  uint8_t table[257];
  gxSkyPermutation() {
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
    uint32_t state = 0x5EEDC10Du;
    for (int i = 255; i > 0; --i) {
      // j can be any slot from 0 to i; swapping, never copying, keeps the table a permutation of 0
      // to 255.
      const int j = int(gxSkyNextRandom(&state) % uint32_t(i + 1));
      const uint8_t t = table[i];
      table[i] = table[j];
      table[j] = t;
    }
    // Repeats the first entry so that a lookup at (i & 255) + 1 may read index 256 without a
    // second mask.
    table[256] = table[0];
  }
};
const gxSkyPermutation s_gxSkyPermutation;

float gxSkyClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

uint8_t gxSkyChannel(float v) { return uint8_t(gxSkyClamp(v, 0.0f, 1.0f) * 255.0f); }

bool gxSkySameColour(const qlColor& a, const qlColor& b) { return a == b; }

const qlColor c_gxSkyTextureWhite(1.0f, 1.0f, 1.0f, 1.0f);

}  // namespace

// ------------------------------------------------------------ value noise

const uint8_t* gxValueNoise::Permutation() { return s_gxSkyPermutation.table; }

gxValueNoise::gxValueNoise() : m_values(), m_initialised(0), m_perm(s_gxSkyPermutation.table), m_corners() {}

gxValueNoise::~gxValueNoise() {}

void gxValueNoise::noise_init() {
  if (m_initialised) return;
  uint32_t state = 0x00C10D5Eu;
  for (int i = 0; i < 256; ++i) {
    // The shift clears the top bit, so r is never negative and the values run from -1 to 255/256:
    // r = 700 gives 188 - 256 = -68, stored as -0.265625.
    const int r = int(gxSkyNextRandom(&state) >> 1);
    m_values[i] = float((r % 512) - 256) / 256.0f;
  }
  m_values[256] = m_values[0];
  m_initialised = 1;
}

// Hashes the eight corners of the lattice cell around p to stored values, then blends them along
// z, y and x in turn. The result stays within the range of those values.
float gxValueNoise::noise(const float p[4], const float two[4], const float three[4]) {
  // Truncation equals rounding down only for coordinates of zero or more, which is what
  // ComputePixels supplies.
  const int i = int(p[0]), j = int(p[1]), k = int(p[2]);
  const float fx = p[0] - float(i), fy = p[1] - float(j), fz = p[2] - float(k);
  const uint8_t* perm = m_perm;
  for (int a = 0; a < 2; ++a) {
    const int pa = perm[(i & 255) + a];
    for (int b = 0; b < 2; ++b) {
      const int pb = perm[((j + pa) & 255) + b];
      const int base = (k + pb) & 255;
      m_corners[a * 4 + b * 2 + 0] = m_values[base];
      m_corners[a * 4 + b * 2 + 1] = m_values[base + 1];
    }
  }
  // With the constants 3 and 2 this is f * f * (3 - 2f): 0.25 becomes 0.15625 and 0.5 stays 0.5.
  // Its slope is zero at both ends, so neighbouring cells join without a crease.
  const float wx = fx * fx * (three[0] - two[0] * fx);
  const float wy = fy * fy * (three[1] - two[1] * fy);
  const float wz = fz * fz * (three[2] - two[2] * fz);
  float z0[4];
  for (int n = 0; n < 4; ++n) z0[n] = m_corners[n * 2] + wz * (m_corners[n * 2 + 1] - m_corners[n * 2]);
  // z0 index: a * 2 + b.
  const float y0 = z0[0] + wy * (z0[1] - z0[0]);
  const float y1 = z0[2] + wy * (z0[3] - z0[2]);
  return y0 + wx * (y1 - y0);
}

// ------------------------------------------------------------ fractal

gxCloudFractal::gxCloudFractal(int size)
    : m_period(1),
      m_gain(0.467f),
      m_extent(3.111f),
      m_size(size > 0 ? size : 1),
      m_line(new float[size > 0 ? size : 1]()),
      m_noise(new gxValueNoise),
      m_depth(0.0f),
      m_line_counter(0),
      m_lineY(0.0f),
      m_texelStep(3.111f / float(size > 0 ? size : 1)),
      m_frame(0),
      m_cursor(0),
      m_pixelsPerFrame(size > 0 ? size : 1) {
  // Without this every lattice value would still be zero, and so would every density.
  m_noise->noise_init();
}

gxCloudFractal::~gxCloudFractal() {
  delete m_noise;
  delete[] m_line;
}

// Sums eight octaves, each at twice the frequency and 0.467 times the strength of the one before.
// Folding by the absolute value keeps the sum at zero or above; it can reach about 1.87, so
// DensityToIndex has to clamp.
float gxCloudFractal::FabsNoise(float x, float y, float z) {
  static const float two[4] = {2.0f, 2.0f, 2.0f, 0.0f};
  static const float three[4] = {3.0f, 3.0f, 3.0f, 0.0f};
  float p[4] = {x, y, z, 0.0f};
  float amplitude = 1.0f, sum = 0.0f;
  for (int octave = 0; octave < 8; ++octave) {
    sum += std::fabs(m_noise->noise(p, two, three)) * amplitude;
    amplitude *= m_gain;
    p[0] *= 2.0f;
    p[1] *= 2.0f;
    p[2] *= 2.0f;
  }
  return sum;
}

float gxCloudFractal::CalculatePixel(float x, float y, float z) { return FabsNoise(x + z, 1.8f * y, z); }

// Continues from the cursor up to end, so a line can be spread over several calls; an end at or
// behind the cursor does nothing.
void gxCloudFractal::ComputePixels(int end) {
  if (end > m_size) end = m_size;
  for (; m_cursor < end; ++m_cursor)
    m_line[m_cursor] = CalculatePixel(m_lineY, float(m_cursor) * m_texelStep, m_depth);
}

void gxCloudFractal::AdvanceLine() {
  m_cursor = 0;
  ++m_line_counter;
  // Worked out afresh from the counter, so rounding errors do not pile up from line to line.
  m_lineY = float(m_line_counter) * m_extent / float(m_size);
}

void gxCloudFractal::Scroll() {
  // The last frame of a period takes whatever the division left over. With 256 pixels and a period
  // of 30, 29 frames compute 8 each and the last one does the remaining 24.
  if ((m_frame + 1) % m_period == 0) {
    ComputePixels(m_size);
    AdvanceLine();
  } else {
    ComputePixels(m_cursor + m_pixelsPerFrame);
  }
  ++m_frame;
}

void gxCloudFractal::RegenerateLine() {
  ComputePixels(m_size);
  AdvanceLine();
}

float gxCloudFractal::InitialTextureCoordy() const {
  return (float(m_line_counter % m_size) + float(m_frame % m_period) / float(m_period)) / float(m_size);
}

void gxCloudFractal::UpdateScrollSpeed(int period) {
  m_period = period > 0 ? period : 1;
  m_pixelsPerFrame = m_size / m_period;
}

// ------------------------------------------------------------ texture

gxSkyTexturePlaystation2::gxSkyTexturePlaystation2(int width, int height, gxCloudFractal* fractal)
    : qlTextureNative_Playstation2(width, height, 8),
      m_texels(reinterpret_cast<uint8_t*>(BitmapImageData())),
      m_palette(ImageDataCount() > 0 && GetPaletteCount() > 0 ? PaletteImageData(0) : nullptr),
      m_fractal(fractal),
      m_width(width),
      m_height(height),
      m_densityLow(0.0f),
      m_densityHigh(1.0f),
      m_gradient(new gxPalette(3)),
      m_middlePosition(0.5f),
      m_frameCounter(0),
      m_scrolling(!shGameConfig::s_instance || shGameConfig::s_instance->m_activeSetting.m_enableScrollingSky),
      m_currentPeriod(c_longestPeriod),
      m_shortestPeriod(c_shortestPeriod),
      m_longestPeriod(c_longestPeriod),
      m_densityScale(1.0f),
      m_coverOffset(c_clearSkyOffset),
      m_clearOffset(c_clearSkyOffset),
      m_overcastOffset(c_overcastOffset),
      m_targetOffset(c_clearSkyOffset),
      m_stored(c_gxSkyTextureWhite, c_gxSkyTextureWhite, c_gxSkyTextureWhite, 0.5f, c_gxSkyTextureWhite, c_gxSkyTextureWhite, 0.0f, 0.0f, 0.0f),
      m_lastSkyState(0.0f) {
  // The order of these entries matters, as Update replaces them by index 0, 1 and 2.
  m_gradient->AddEntry(0.0f, qlColor(0.4392f, 0.6549f, 0.8078f, 1.0f));
  m_gradient->AddEntry(0.5f, qlColor(0.8902f, 0.9725f, 0.9843f, 1.0f));
  m_gradient->AddEntry(1.0f, qlColor(1.0f, 1.0f, 1.0f, 1.0f));
  if (m_texels) std::memset(m_texels, 0, size_t(m_width) * size_t(m_height));
  if (m_palette) std::memset(m_palette, 0, 256 * 4);
  GenerateInternalPalette();
  // The fractal starts with a period of 1 and must be brought to the texture's before the first
  // Update.
  if (m_fractal) m_fractal->UpdateScrollSpeed(m_currentPeriod);
}

// The fractal is not deleted here; whoever passed it in must keep it alive as long as the texture
// uses it.
gxSkyTexturePlaystation2::~gxSkyTexturePlaystation2() { delete m_gradient; }

// The offset decides how much density shows. A density of 1.1 gives index 127 under the clear
// offset of -0.6 and 229 under the overcast -0.2; under the clear offset anything below 0.6 gives
// 0.
int gxSkyTexturePlaystation2::DensityToIndex(float density) const {
  const float d = gxSkyClamp(m_densityScale * density + m_coverOffset, 0.0f, 1.0f);
  const float span = m_densityHigh - m_densityLow;
  if (span <= 0.0f) return 0;
  const int index = int(255.0f / span * (d - m_densityLow));
  return index < 0 ? 0 : (index > 255 ? 255 : index);
}

uint8_t gxSkyTexturePlaystation2::Texel(int x, int y) const {
  if (!m_texels || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  return m_texels[size_t(y) * size_t(m_width) + size_t(x)];
}

// Takes the position in storage, with the index bits already swapped, and not the logical index.
uint32_t gxSkyTexturePlaystation2::PaletteWord(int stored) const {
  return m_palette && stored >= 0 && stored < 256 ? m_palette[stored] : 0u;
}

void gxSkyTexturePlaystation2::GenerateInternalPalette() {
  if (m_palette) {
    for (int i = 0; i < 256; ++i) {
      // The display keeps 8-bit palettes with bits 3 and 4 of the index swapped.
      const int s = (i & ~0x18) | ((i & 0x08) << 1) | ((i & 0x10) >> 1);
      // Storage slot 8 holds logical index 16 and so takes the colour at 0.0625.
      const qlColor c = m_gradient->ColorAt(float(s) / 256.0f);
      // Full opacity is 128 on this hardware, not 255.
      const uint32_t alpha = uint32_t(gxSkyClamp(c.a, 0.0f, 1.0f) * 128.0f);
      m_palette[i] = uint32_t(gxSkyChannel(c.r)) | (uint32_t(gxSkyChannel(c.g)) << 8) |
                     (uint32_t(gxSkyChannel(c.b)) << 16) | (alpha << 24);
    }
    Flush();
  }
  m_densityLow = 0.0f;
  m_densityHigh = 1.0f;
}

void gxSkyTexturePlaystation2::WriteLine(int row) {
  if (!m_texels || !m_fractal || m_height <= 0) return;
  // Folds the ever-growing line number into the ring buffer; a line counter still at zero asks for
  // row -1, which becomes the last row.
  row %= m_height;
  if (row < 0) row += m_height;
  uint8_t* out = m_texels + size_t(row) * size_t(m_width);
  const int n = m_fractal->GetSize() < m_width ? m_fractal->GetSize() : m_width;
  for (int x = 0; x < n; ++x) out[x] = uint8_t(DensityToIndex(m_fractal->Density(x)));
  Flush();
}

void gxSkyTexturePlaystation2::Update(const gxSkySetup& setup, float skyState) {
  // Only these three colours trigger a rebuild; a new colour index is taken up together with a
  // colour change.
  if (!gxSkySameColour(setup.m_clearSky, m_stored.m_clearSky) ||
      !gxSkySameColour(setup.m_lightCloud, m_stored.m_lightCloud) ||
      !gxSkySameColour(setup.m_heavyCloud, m_stored.m_heavyCloud)) {
    m_stored = setup;
    m_middlePosition = setup.m_colorIndex;
    m_gradient->ChangeEntry(0, 0.0f, setup.m_clearSky);
    m_gradient->ChangeEntry(1, m_middlePosition, setup.m_lightCloud);
    m_gradient->ChangeEntry(2, 1.0f, setup.m_heavyCloud);
    GenerateInternalPalette();
  }
  if (m_scrolling && m_fractal) {
    m_fractal->Scroll();
    if (m_frameCounter % m_currentPeriod == 0) Scroll(skyState);
    ++m_frameCounter;
  }
}

void gxSkyTexturePlaystation2::Scroll(float skyState) {
  if (m_fractal) WriteLine(m_fractal->GetLineCounter() - 1);
  if (skyState != m_lastSkyState) {
    m_lastSkyState = skyState;
    // A sky state of 0.5 aims for -0.4, halfway between the two offsets.
    m_targetOffset = m_clearOffset + skyState * (m_overcastOffset - m_clearOffset);
  }
  const int before = m_currentPeriod;
  // The period moves by at most one frame per written row, between 15 and 30, so the drift changes
  // speed without a jump.
  if (skyState <= 0.1f) {
    if (m_currentPeriod < m_longestPeriod) ++m_currentPeriod;
  } else if (m_currentPeriod > m_shortestPeriod) {
    --m_currentPeriod;
  }
  if (m_currentPeriod != before && m_fractal) m_fractal->UpdateScrollSpeed(m_currentPeriod);
  // Moves 0.01 per row, so going from clear to overcast takes about 40 rows; the dead band stops
  // the offset from swinging about its target.
  const float gap = m_targetOffset - m_coverOffset;
  if (gap > 0.01f)
    m_coverOffset += 0.01f;
  else if (gap < -0.01f)
    m_coverOffset -= 0.01f;
}

void gxSkyTexturePlaystation2::RegenerateFullTexture() {
  if (!m_fractal) return;
  for (int row = 0; row < m_height; ++row) {
    // RegenerateLine advances the counter, so the line just finished is one behind it. Numbering
    // rows by the counter keeps the ring buffer in step with later scrolling.
    m_fractal->RegenerateLine();
    WriteLine(m_fractal->GetLineCounter() - 1);
  }
}
