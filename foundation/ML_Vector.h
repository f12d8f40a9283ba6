#pragma once
// 2-, 3- and 4-component float vectors. Row-vector convention throughout the
// maths library: a matrix maps v to v * M. Z is up.
//
// mlVector3D occupies 16 bytes (x, y, z and a fourth float) so that whole rows
// can be loaded and stored at once; copies carry all four floats, the fourth
// has no meaning except where stated (a matrix translation row keeps 1 there)
// and operations may leave any value in it. The default constructors zero the
// components (the value is unspecified to callers; zero keeps runs repeatable).
#include <cmath>
#include "foundation/ML_Scalar.h"

class mlVector2D {
 public:
  float x, y;

  constexpr mlVector2D() : x(0.0f), y(0.0f) {}
  constexpr mlVector2D(float x_, float y_) : x(x_), y(y_) {}
  mlVector2D(const mlVector2D&) = default;
  mlVector2D& operator=(const mlVector2D&) = default;

  void Set(float x_, float y_) { x = x_; y = y_; }
  void SetZero() { x = 0.0f; y = 0.0f; }

  mlVector2D operator+(const mlVector2D& o) const { return mlVector2D(x + o.x, y + o.y); }
  mlVector2D operator-(const mlVector2D& o) const { return mlVector2D(x - o.x, y - o.y); }
  mlVector2D operator-() const { return mlVector2D(-x, -y); }
  mlVector2D operator*(float f) const { return mlVector2D(x * f, y * f); }
  float operator*(const mlVector2D& o) const { return x * o.x + y * o.y; }  // dot product
  mlVector2D& operator+=(const mlVector2D& o) { x += o.x; y += o.y; return *this; }
  mlVector2D& operator-=(const mlVector2D& o) { x -= o.x; y -= o.y; return *this; }
  mlVector2D& operator*=(float f) { x *= f; y *= f; return *this; }
  bool operator==(const mlVector2D& o) const { return x == o.x && y == o.y; }
  bool operator!=(const mlVector2D& o) const { return !(*this == o); }

  float MagnitudeSquared() const { return x * x + y * y; }
  float Magnitude() const { return std::sqrt(MagnitudeSquared()); }
  // Divides by the magnitude; no zero test.
  void Normalise();
};

class alignas(16) mlVector3D {
 public:
  float x, y, z, w;

  constexpr mlVector3D() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
  constexpr mlVector3D(float x_, float y_, float z_) : x(x_), y(y_), z(z_), w(0.0f) {}
  constexpr mlVector3D(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  mlVector3D(const mlVector3D&) = default;
  mlVector3D& operator=(const mlVector3D&) = default;

  void Set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; }
  void SetZero() { x = 0.0f; y = 0.0f; z = 0.0f; w = 0.0f; }

  mlVector3D operator+(const mlVector3D& o) const { return mlVector3D(x + o.x, y + o.y, z + o.z); }
  mlVector3D operator-(const mlVector3D& o) const { return mlVector3D(x - o.x, y - o.y, z - o.z); }
  mlVector3D operator-() const { return mlVector3D(-x, -y, -z); }
  mlVector3D operator*(float f) const { return mlVector3D(x * f, y * f, z * f); }
  // Dot product of the three components.
  float operator*(const mlVector3D& o) const { return x * o.x + y * o.y + z * o.z; }
  mlVector3D& operator+=(const mlVector3D& o) { x += o.x; y += o.y; z += o.z; return *this; }
  mlVector3D& operator-=(const mlVector3D& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  mlVector3D& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
  // Compares x, y and z (the fourth float has no meaning).
  bool operator==(const mlVector3D& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const mlVector3D& o) const { return !(*this == o); }

  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }

  float MagnitudeSquared() const { return x * x + y * y + z * z; }
  float Magnitude() const { return std::sqrt(MagnitudeSquared()); }
  // Divides by the magnitude; no zero test.
  void Normalise();
  // False, leaving the vector unchanged, when |x|+|y|+|z| <= 2e-18 or is not
  // below 1e18 (also NaN); otherwise normalises and returns true.
  bool NormaliseSafe();
};

inline mlVector3D operator*(float f, const mlVector3D& v) { return v * f; }

class alignas(16) mlVector4D {
 public:
  float x, y, z, w;

  constexpr mlVector4D() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
  constexpr mlVector4D(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  mlVector4D(const mlVector4D&) = default;
  mlVector4D& operator=(const mlVector4D&) = default;

  void Set(float x_, float y_, float z_, float w_) { x = x_; y = y_; z = z_; w = w_; }
  void SetZero() { x = 0.0f; y = 0.0f; z = 0.0f; w = 0.0f; }

  mlVector4D operator+(const mlVector4D& o) const { return mlVector4D(x + o.x, y + o.y, z + o.z, w + o.w); }
  mlVector4D operator-(const mlVector4D& o) const { return mlVector4D(x - o.x, y - o.y, z - o.z, w - o.w); }
  mlVector4D operator-() const { return mlVector4D(-x, -y, -z, -w); }
  mlVector4D operator*(float f) const { return mlVector4D(x * f, y * f, z * f, w * f); }
  float operator*(const mlVector4D& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }  // dot product
  mlVector4D& operator+=(const mlVector4D& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
  mlVector4D& operator-=(const mlVector4D& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
  mlVector4D& operator*=(float f) { x *= f; y *= f; z *= f; w *= f; return *this; }
  bool operator==(const mlVector4D& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
  bool operator!=(const mlVector4D& o) const { return !(*this == o); }

  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }

  float MagnitudeSquared() const { return x * x + y * y + z * z + w * w; }
  float Magnitude() const { return std::sqrt(MagnitudeSquared()); }
  void Normalise();
  // As mlVector3D::NormaliseSafe, over all four components.
  bool NormaliseSafe();
};

inline mlVector4D operator*(float f, const mlVector4D& v) { return v * f; }

static_assert(sizeof(mlVector2D) == 8, "mlVector2D is two floats");
static_assert(sizeof(mlVector3D) == 16, "mlVector3D is one 16-byte row");
static_assert(sizeof(mlVector4D) == 16, "mlVector4D is one 16-byte row");

// a x b
mlVector3D mlVectorCross(const mlVector3D& a, const mlVector3D& b);
// Out-parameter form; out may be a or b.
void mlVectorCross(mlVector3D& out, const mlVector3D& a, const mlVector3D& b);
float mlDistanceBetween(const mlVector3D& a, const mlVector3D& b);
float mlDistanceBetween(const mlVector2D& a, const mlVector2D& b);
// a * (1 - t) + b * t, t not clamped.
mlVector2D mlInterpolate(float t, const mlVector2D& a, const mlVector2D& b);
mlVector3D mlInterpolate(float t, const mlVector3D& a, const mlVector3D& b);
mlVector4D mlInterpolate(float t, const mlVector4D& a, const mlVector4D& b);
// (x, y, z, 0), also for points.
mlVector4D mlVectorConvertTo4D(const mlVector3D& v);
mlVector3D mlVectorConvertTo3D(const mlVector4D& v);

extern const mlVector3D mlVectorX;
extern const mlVector3D mlVectorY;
extern const mlVector3D mlVectorZ;
extern const mlVector2D mlVector2DZero;
extern const mlVector3D mlVector3DZero;
extern const mlVector4D mlVector4DZero;
extern const mlVector2D mlVector2DOne;
extern const mlVector3D mlVector3DOne;
extern const mlVector4D mlVector4DOne;

// An angle kept as its sine and cosine.
class mlAngleVector {
 public:
  float s, c;  // sine, cosine

  constexpr mlAngleVector() : s(0.0f), c(1.0f) {}
  constexpr mlAngleVector(float sine, float cosine) : s(sine), c(cosine) {}
  // Scales the pair to unit length; below a length of 1e-8 it becomes (0, 1).
  void Normalise();
};
