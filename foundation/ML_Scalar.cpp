#include "foundation/ML_Scalar.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The sine polynomial's coefficients, as their exact float bit patterns.
constexpr float c_sin1 = 0x1.0000740p+0f;    // 1.0000069    (0x3F80003A)
constexpr float c_sin3 = -0x1.5555e20p-3f;   // -0.16666771  (0xBE2AAAF1)
constexpr float c_sin5 = 0x1.110e7c0p-7f;    // 0.0083330255 (0x3C08873E)
constexpr float c_sin7 = -0x1.9f64fa0p-13f;  // -0.0001980755 (0xB94FB27D)
constexpr float c_sin9 = 0x1.4e93f40p-19f;   // 2.4928e-6    (0x362749FA)

constexpr float c_invTwoPi = 0.15915494f;
constexpr float c_arcCosQuadratic = 0.15658283f;
constexpr float c_sqrt2 = 1.4142135f;

inline float SinPolynomial(float x) {
  const float x2 = x * x;
  return x * (c_sin1 + x2 * (c_sin3 + x2 * (c_sin5 + x2 * (c_sin7 + x2 * c_sin9))));
}

inline float CosineArgument(float x) {
  float y = x + mlHalfPi;
  if (!(y < mlPi)) y -= mlTwoPi;
  return y;
}

}  // namespace

int32_t mlReinterpretFloatAsInteger(float f) {
  int32_t i;
  std::memcpy(&i, &f, sizeof(i));
  return i;
}

bool mlInternal_IsNan(float f) {
  const uint32_t bits = static_cast<uint32_t>(mlReinterpretFloatAsInteger(f));
  return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

bool mlInternal_IsInfinity(float f) {
  const uint32_t bits = static_cast<uint32_t>(mlReinterpretFloatAsInteger(f));
  return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) == 0;
}

bool mlIsValid(float f) { return !mlInternal_IsNan(f) && !mlInternal_IsInfinity(f); }

float mlRound(float x) { return std::trunc(x); }

float mlInvSqrt(float x) { return 1.0f / std::sqrt(x); }

float mlAngleNormalise(float a) {
  // The offset keeps t positive so that truncation acts as floor.
  const float t = 100.5f + a * c_invTwoPi;
  return mlTwoPi * (t - std::trunc(t) - 0.5f);
}

float mlSinFast(float x) { return SinPolynomial(x); }

float mlCosFast(float x) { return SinPolynomial(CosineArgument(x)); }

void mlSinCosFast(float x, float* sine, float* cosine) {
  *sine = SinPolynomial(x);
  *cosine = SinPolynomial(CosineArgument(x));
}

float mlTanFast(float x) {
  float s, c;
  mlSinCosFast(mlAngleNormalise(x), &s, &c);
  return s / c;
}

float mlArcCosFast(float x) {
  if (!(x < 0.0f)) {
    const float t = 1.0f - x;
    return c_arcCosQuadratic * (t * t) + c_sqrt2 * std::sqrt(t);
  }
  const float t = 1.0f + x;
  return mlPi - c_sqrt2 * std::sqrt(t) - c_arcCosQuadratic * (t * t);
}

float mlArcSinFast(float x) { return mlHalfPi - mlArcCosFast(x); }

namespace {

// ln of a positive finite double: x = m 2^k with m in [1, 2), then the
// atanh series of (m - 1) / (m + 1), which is at most 1/3.
double mlInternal_Log(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  int k = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
  double m;
  std::memcpy(&m, &bits, sizeof m);
  if (m > 1.4142135623730951) {
    m *= 0.5;
    ++k;
  }
  const double t = (m - 1.0) / (m + 1.0);
  const double t2 = t * t;
  double term = t, sum = 0.0;
  for (int i = 1; i < 40; i += 2) {
    sum += term / i;
    term *= t2;
  }
  return 2.0 * sum + k * 0.69314718055994530942;
}

// e^y: y = n ln 2 + r with |r| <= ln 2 / 2, a Taylor series for r, and 2^n
// built from its exponent bits.
double mlInternal_Exp(double y) {
  const double ln2 = 0.69314718055994530942;
  if (y < -740.0) return 0.0;
  if (y > 709.0) return HUGE_VAL;
  const double q = y / ln2;
  const int n = static_cast<int>(q < 0.0 ? q - 0.5 : q + 0.5);
  const double r = y - n * ln2;
  double term = 1.0, sum = 1.0;
  for (int i = 1; i < 24; ++i) {
    term *= r / i;
    sum += term;
  }
  int e = n;
  double scale = 1.0;
  while (e < -1000) {  // stay inside the normal exponents
    scale *= 0x1p-1000;
    e += 1000;
  }
  const uint64_t bits = static_cast<uint64_t>(e + 1023) << 52;
  double p;
  std::memcpy(&p, &bits, sizeof p);
  return sum * p * scale;
}

}  // namespace

float mlPow(float x, float e) {
  if (!(x >= 0.0f) || mlInternal_IsInfinity(x) || mlInternal_IsNan(e) || mlInternal_IsInfinity(e)) return 0.0f;
  if (e == 0.0f) return 1.0f;
  if (x == 0.0f) return e > 0.0f ? 0.0f : HUGE_VALF;
  if (x == 1.0f) return 1.0f;
  return static_cast<float>(mlInternal_Exp(static_cast<double>(e) * mlInternal_Log(static_cast<double>(x))));
}
