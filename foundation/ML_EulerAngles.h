#pragma once
// Euler angles: a rotation about X (roll) by x, then about Y (pitch) by y,
// then about Z (yaw) by z, applied in that order. Radians.
#include "foundation/ML_Matrix.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"

class mlEulerAngles {
 public:
  float x, y, z;

  constexpr mlEulerAngles() : x(0.0f), y(0.0f), z(0.0f) {}
  constexpr mlEulerAngles(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  void Set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; }
};

// qz * qy * qx
mlQuaternion mlQuaternionFromEulerAngles(const mlEulerAngles& e);
mlEulerAngles mlEulerAnglesFromQuaternion(const mlQuaternion& q);
// Gimbal lock (|cos pitch| <= 0.0005) puts the whole remaining turn into z.
mlEulerAngles mlEulerAnglesFromMatrix(const mlMatrix3x3& m);
// d a unit vector: (0, -asin(d.z), atan2(d.y, d.x)).
mlEulerAngles mlEulerAnglesFromDirection(const mlVector3D& d);
// The rotation facing d, rolled by roll about it.
mlQuaternion mlQuaternionFromDirection(const mlVector3D& d, float roll);

extern const mlEulerAngles mlEulerAnglesZero;
