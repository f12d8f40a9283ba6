#pragma once
// Scalar helpers of the maths library: float validity tests, clamping,
// linear mapping, angle wrapping and the fast trigonometric approximations.
// All maths is single-precision float; angles are radians. The fast sine and
// cosine are tuned approximations that animation, cameras and quaternion
// interpolation depend on bit for bit: do not replace them with libm calls.
#include <cstdint>

int32_t mlReinterpretFloatAsInteger(float f);
bool mlInternal_IsNan(float f);        // exponent all ones, mantissa non-zero
bool mlInternal_IsInfinity(float f);   // exponent all ones, mantissa zero
bool mlIsValid(float f);               // false for NaN and infinities

inline float mlClamp(float x, float low, float high) {
  return x < low ? low : (x > high ? high : x);
}

template <typename T>
inline T mlClampT(T x, T low, T high) {
  return x < low ? low : (x > high ? high : x);
}

// x truncated toward zero (not rounded to nearest), as a float.
float mlRound(float x);

// b0 + (1 / (a1 - a0)) * (x - a0) * (b1 - b0)
template <typename A, typename B>
inline B mlLinearMapping(A x, A a0, A a1, B b0, B b1) {
  return b0 + (1.0f / (a1 - a0)) * (x - a0) * (b1 - b0);
}

// 1 / sqrt(x).
float mlInvSqrt(float x);

// x to the power e for x >= 0, through the library's own logarithm and
// exponential (basic arithmetic only), so a seeded run repeats on any host:
// 1 for e = 0, 0 for x = 0 with e > 0, infinity for x = 0 with e < 0; 0 for
// negative or non-finite arguments.
float mlPow(float x, float e);

// Wraps an angle into [-pi, pi); exact for angles above about -631 radians.
float mlAngleNormalise(float a);

// Polynomial sine for x in [-pi, pi] (callers normalise first).
float mlSinFast(float x);
// Cosine for x in [-pi, pi) through the sine polynomial.
float mlCosFast(float x);
// Both at once, by the same rules as mlSinFast and mlCosFast.
void mlSinCosFast(float x, float* sine, float* cosine);
// Normalises its argument first.
float mlTanFast(float x);
// x in [-1, 1].
float mlArcCosFast(float x);
float mlArcSinFast(float x);

// The float constants the fast routines use.
constexpr float mlPi = 3.14159265358979323846f;      // 3.1415927
constexpr float mlTwoPi = 6.28318530717958647692f;   // 6.2831855
constexpr float mlHalfPi = 1.57079632679489661923f;  // 1.5707964
