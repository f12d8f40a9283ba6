#include "foundation/ML_Vector.h"

#include <cmath>

const mlVector3D mlVectorX(1.0f, 0.0f, 0.0f);
const mlVector3D mlVectorY(0.0f, 1.0f, 0.0f);
const mlVector3D mlVectorZ(0.0f, 0.0f, 1.0f);
const mlVector2D mlVector2DZero(0.0f, 0.0f);
const mlVector3D mlVector3DZero(0.0f, 0.0f, 0.0f);
const mlVector4D mlVector4DZero(0.0f, 0.0f, 0.0f, 0.0f);
const mlVector2D mlVector2DOne(1.0f, 1.0f);
const mlVector3D mlVector3DOne(1.0f, 1.0f, 1.0f);
const mlVector4D mlVector4DOne(1.0f, 1.0f, 1.0f, 1.0f);

namespace {
// Below this or from this sum of absolute components a vector is not
// normalised: its magnitude would underflow or overflow.
constexpr float c_normaliseSafeLow = 2e-18f;
constexpr float c_normaliseSafeHigh = 1e18f;

inline bool NormaliseSafeRange(float s) { return s > c_normaliseSafeLow && s < c_normaliseSafeHigh; }
}  // namespace

void mlVector2D::Normalise() {
  const float m = Magnitude();
  x /= m;
  y /= m;
}

void mlVector3D::Normalise() {
  const float m = Magnitude();
  x /= m;
  y /= m;
  z /= m;
}

bool mlVector3D::NormaliseSafe() {
  if (!NormaliseSafeRange(std::fabs(x) + std::fabs(y) + std::fabs(z))) return false;
  Normalise();
  return true;
}

void mlVector4D::Normalise() {
  const float m = Magnitude();
  x /= m;
  y /= m;
  z /= m;
  w /= m;
}

bool mlVector4D::NormaliseSafe() {
  if (!NormaliseSafeRange(std::fabs(x) + std::fabs(y) + std::fabs(z) + std::fabs(w))) return false;
  Normalise();
  return true;
}

mlVector3D mlVectorCross(const mlVector3D& a, const mlVector3D& b) {
  return mlVector3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

void mlVectorCross(mlVector3D& out, const mlVector3D& a, const mlVector3D& b) { out = mlVectorCross(a, b); }

float mlDistanceBetween(const mlVector3D& a, const mlVector3D& b) { return (a - b).Magnitude(); }
float mlDistanceBetween(const mlVector2D& a, const mlVector2D& b) { return (a - b).Magnitude(); }

mlVector2D mlInterpolate(float t, const mlVector2D& a, const mlVector2D& b) {
  const float u = 1.0f - t;
  return mlVector2D(a.x * u + b.x * t, a.y * u + b.y * t);
}

mlVector3D mlInterpolate(float t, const mlVector3D& a, const mlVector3D& b) {
  const float u = 1.0f - t;
  return mlVector3D(a.x * u + b.x * t, a.y * u + b.y * t, a.z * u + b.z * t);
}

mlVector4D mlInterpolate(float t, const mlVector4D& a, const mlVector4D& b) {
  const float u = 1.0f - t;
  return mlVector4D(a.x * u + b.x * t, a.y * u + b.y * t, a.z * u + b.z * t, a.w * u + b.w * t);
}

mlVector4D mlVectorConvertTo4D(const mlVector3D& v) { return mlVector4D(v.x, v.y, v.z, 0.0f); }
mlVector3D mlVectorConvertTo3D(const mlVector4D& v) { return mlVector3D(v.x, v.y, v.z); }

void mlAngleVector::Normalise() {
  const float m = std::sqrt(s * s + c * c);
  if (m < 1e-8f) {
    s = 0.0f;
    c = 1.0f;
    return;
  }
  s /= m;
  c /= m;
}
