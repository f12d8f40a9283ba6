#include "graphics/assets/QL_Color.h"

#include <cmath>

const qlColor qlColorBlack(0.0f, 0.0f, 0.0f, 1.0f);
const qlColor qlColorWhite(1.0f, 1.0f, 1.0f, 1.0f);
const qlColor qlColorGrey(0.5f, 0.5f, 0.5f, 1.0f);
const qlColor qlColorRed(1.0f, 0.0f, 0.0f, 1.0f);
const qlColor qlColorGreen(0.0f, 1.0f, 0.0f, 1.0f);
const qlColor qlColorBlue(0.0f, 0.0f, 1.0f, 1.0f);
const qlColor qlColorCyan(0.0f, 1.0f, 1.0f, 1.0f);
const qlColor qlColorMagenta(1.0f, 0.0f, 1.0f, 1.0f);
const qlColor qlColorYellow(1.0f, 1.0f, 0.0f, 1.0f);
const qlColor qlColorMidGrey(0.5f, 0.5f, 0.5f, 1.0f);
const qlColor qlColorTransparent(0.0f, 0.0f, 0.0f, 0.0f);
const qlColor qlColorBlackRGB(0.0f, 0.0f, 0.0f, 0.0f);
const qlColor qlColorWhiteRGB(1.0f, 1.0f, 1.0f, 0.0f);
const qlColor qlColorRedRGB(1.0f, 0.0f, 0.0f, 0.0f);
const qlColor qlColorGreenRGB(0.0f, 1.0f, 0.0f, 0.0f);
const qlColor qlColorBlueRGB(0.0f, 0.0f, 1.0f, 0.0f);

namespace {

constexpr float c_byteToUnit = 0x1.010102p-8f;  // 1/255 (0x3B808081)

// Truncated toward zero, then its low 8 bits. A channel whose scaled value
// does not fit a 32-bit integer (also NaN) would make the conversion
// undefined: it packs as 0. Every channel that fits converts as described.
uint32_t ChannelByte(float channel) {
  const float scaled = channel * 255.0f;
  if (!(std::fabs(scaled) < 2147483648.0f)) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFFu;
}

}  // namespace

qlColorPacked qlColorPackedRGBA(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

qlColorPacked qlColorToPacked(const qlColor& c) {
  return qlColorPackedRGBA(ChannelByte(c.r), ChannelByte(c.g), ChannelByte(c.b), ChannelByte(c.a));
}

qlColor qlColorFromPacked(qlColorPacked p) {
  return qlColor(static_cast<float>(qlColorPackedGetRed(p)) * c_byteToUnit,
                 static_cast<float>(qlColorPackedGetGreen(p)) * c_byteToUnit,
                 static_cast<float>(qlColorPackedGetBlue(p)) * c_byteToUnit,
                 static_cast<float>(qlColorPackedGetAlpha(p)) * c_byteToUnit);
}

uint32_t qlColorPackedGetAlpha(qlColorPacked p) { return (p >> 24) & 0xFFu; }
uint32_t qlColorPackedGetRed(qlColorPacked p) { return (p >> 16) & 0xFFu; }
uint32_t qlColorPackedGetGreen(qlColorPacked p) { return (p >> 8) & 0xFFu; }
uint32_t qlColorPackedGetBlue(qlColorPacked p) { return p & 0xFFu; }

void qlColorClampToValidRange(qlColor& c) {
  auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
  c.r = clamp01(c.r);
  c.g = clamp01(c.g);
  c.b = clamp01(c.b);
  c.a = clamp01(c.a);
}

qlColor qlColorManager::ConvertHSBToRGB(const qlColorHSB& hsb) {
  float h = hsb.hue;
  const float s = hsb.saturation;
  const float v = hsb.brightness;
  if (h < 0.0f) {
    // Wrapped into one turn; without it the sector would be negative.
    h = std::fmod(h, 360.0f) + 360.0f;
  }
  if (!(h < 360.0f)) h = 0.0f;
  const float sector = std::trunc(h / 60.0f);
  const int i = static_cast<int>(sector);
  const float f = h / 60.0f - sector;
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * f);
  const float t = v * (1.0f - s * (1.0f - f));
  switch (i) {
    case 0: return qlColor(v, t, p, 1.0f);
    case 1: return qlColor(q, v, p, 1.0f);
    case 2: return qlColor(p, v, t, 1.0f);
    case 3: return qlColor(p, q, v, 1.0f);
    case 4: return qlColor(t, p, v, 1.0f);
    default: return qlColor(v, p, q, 1.0f);
  }
}

qlColor qlColorManager::ConvertIntensityToRGB(float intensity) { return qlColor(intensity, intensity, intensity, 1.0f); }

float qlColorManager::ConvertRGBToIntensity(const qlColor& c) {
  return 0.2989f * c.r + 0.5866f * c.g + 0.1144f * c.b;
}
