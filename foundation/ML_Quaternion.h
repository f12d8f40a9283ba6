#pragma once
// Rotation quaternions (w, x, y, z). q and -q are the same rotation; the
// product a * b applies b first, then a. Conversions follow the row-vector
// convention of ML_Matrix.h (row i of a rotation matrix is the image of axis i).
#include "foundation/ML_Matrix.h"
#include "foundation/ML_Vector.h"

enum mlAxis : int {
  mlAxis_X = 0,
  mlAxis_Y = 1,
  mlAxis_Z = 2,
};

class alignas(16) mlQuaternion {
 public:
  float w, x, y, z;

  // Zero components (unspecified to callers).
  constexpr mlQuaternion() : w(0.0f), x(0.0f), y(0.0f), z(0.0f) {}
  constexpr mlQuaternion(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}
  // Rotation by angle about a principal axis; an axis other than 0, 1, 2
  // leaves the quaternion as the default constructor made it.
  mlQuaternion(mlAxis axis, float angle);
  // Rotation by angle about a unit axis.
  mlQuaternion(const mlVector3D& axis, float angle);
  mlQuaternion(const mlQuaternion&) = default;
  mlQuaternion& operator=(const mlQuaternion&) = default;

  void Set(float w_, float x_, float y_, float z_) { w = w_; x = x_; y = y_; z = z_; }
  void SetIdentity() { w = 1.0f; x = 0.0f; y = 0.0f; z = 0.0f; }
  // Angle 0 gives the identity exactly; otherwise the half-angle sine and
  // cosine come from the fast approximations.
  void SetRotationAxisAndAngle(const mlVector3D& axis, float angle);

  float MagnitudeSquared() const { return w * w + x * x + y * y + z * z; }
  // Multiplies by mlInvSqrt of the squared magnitude; no zero test.
  void Normalise();
  // Rotates v by this (unit) quaternion: q (0, v) q*.
  mlVector3D TransformVector(const mlVector3D& v) const;
  mlQuaternion Conjugate() const { return mlQuaternion(w, -x, -y, -z); }

  bool operator==(const mlQuaternion& o) const { return w == o.w && x == o.x && y == o.y && z == o.z; }
  bool operator!=(const mlQuaternion& o) const { return !(*this == o); }
};

static_assert(sizeof(mlQuaternion) == 16, "w, x, y, z");

// Hamilton product a b: applies b first, then a.
mlQuaternion operator*(const mlQuaternion& a, const mlQuaternion& b);
float mlQuaternionDotProduct(const mlQuaternion& a, const mlQuaternion& b);

mlQuaternion mlQuaternionFromRotationMatrix(const mlMatrix3x3& m);
// Turns unit vector from onto unit vector to; identity when they are (nearly)
// parallel or opposite.
mlQuaternion mlQuaternionFromVectorRotation(const mlVector3D& from, const mlVector3D& to);

// Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc,
// with extraSpins additional half-turns; result normalised.
mlQuaternion mlQuaternionInterpolate(float t, const mlQuaternion& a, const mlQuaternion& b, int extraSpins);
// The same with a = identity.
mlQuaternion mlQuaternionInterpolateFromIdentity(float t, const mlQuaternion& q);

extern const mlQuaternion mlQuaternionIdentity;
