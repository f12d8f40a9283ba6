#pragma once
// qlColor: four floats held in the memory order alpha, red, green, blue
// (each nominally 0..1); the constructor takes (red, green, blue, alpha).
// Packed device colours are 0xAARRGGBB. The class itself is self-contained
// (inline, no includes) so that lower libraries can hold colours as data.
#include <cstdint>

class qlColor {
 public:
  float a, r, g, b;

  // The channels are unspecified to callers; zero keeps runs repeatable.
  constexpr qlColor() : a(0.0f), r(0.0f), g(0.0f), b(0.0f) {}
  constexpr qlColor(float red, float green, float blue, float alpha) : a(alpha), r(red), g(green), b(blue) {}

  float GetRed() const { return r; }
  float GetGreen() const { return g; }
  float GetBlue() const { return b; }
  float GetAlpha() const { return a; }
  void SetRed(float v) { r = v; }
  void SetGreen(float v) { g = v; }
  void SetBlue(float v) { b = v; }
  void SetAlpha(float v) { a = v; }
  void Set(float red, float green, float blue, float alpha) { r = red; g = green; b = blue; a = alpha; }

  // All four channels, exactly.
  bool operator==(const qlColor& o) const { return a == o.a && r == o.r && g == o.g && b == o.b; }
  bool operator!=(const qlColor& o) const { return !(*this == o); }
};

static_assert(sizeof(qlColor) == 16, "four floats");

// Hue in degrees, saturation and brightness 0..1.
struct qlColorHSB {
  float hue;
  float saturation;
  float brightness;
};

typedef uint32_t qlColorPacked;

// Each channel * 255, truncated toward zero and cut to its low 8 bits (no clamping).
qlColorPacked qlColorToPacked(const qlColor& colour);
qlColorPacked qlColorPackedRGBA(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
// Each byte * 1/255.
qlColor qlColorFromPacked(qlColorPacked packed);
uint32_t qlColorPackedGetAlpha(qlColorPacked packed);
uint32_t qlColorPackedGetRed(qlColorPacked packed);
uint32_t qlColorPackedGetGreen(qlColorPacked packed);
uint32_t qlColorPackedGetBlue(qlColorPacked packed);
// Clamps each channel to 0..1.
void qlColorClampToValidRange(qlColor& colour);

class qlColorManager {
 public:
  // Alpha 1; a hue of 360 or more counts as 0, a negative hue is wrapped into 0..360.
  static qlColor ConvertHSBToRGB(const qlColorHSB& hsb);
  static qlColor ConvertIntensityToRGB(float intensity);
  // 0.2989 red + 0.5866 green + 0.1144 blue.
  static float ConvertRGBToIntensity(const qlColor& colour);
};

extern const qlColor qlColorBlack;
extern const qlColor qlColorWhite;
extern const qlColor qlColorGrey;
extern const qlColor qlColorRed;
extern const qlColor qlColorGreen;
extern const qlColor qlColorBlue;
extern const qlColor qlColorCyan;
extern const qlColor qlColorMagenta;
extern const qlColor qlColorYellow;
extern const qlColor qlColorMidGrey;
extern const qlColor qlColorTransparent;
extern const qlColor qlColorBlackRGB;
extern const qlColor qlColorWhiteRGB;
extern const qlColor qlColorRedRGB;
extern const qlColor qlColorGreenRGB;
extern const qlColor qlColorBlueRGB;
