#include "foundation/ML_EulerAngles.h"

#include <cmath>

const mlEulerAngles mlEulerAnglesZero(0.0f, 0.0f, 0.0f);

mlQuaternion mlQuaternionFromEulerAngles(const mlEulerAngles& e) {
  const mlQuaternion qx(mlAxis_X, e.x);
  const mlQuaternion qy(mlAxis_Y, e.y);
  const mlQuaternion qz(mlAxis_Z, e.z);
  return qz * qy * qx;
}

mlEulerAngles mlEulerAnglesFromMatrix(const mlMatrix3x3& m) {
  // Rounding can put a unit row's component a hair outside [-1, 1], where the
  // arc sine's square root would give NaN.
  mlEulerAngles e;
  e.y = -mlArcSinFast(mlClamp(m[0][2], -1.0f, 1.0f));
  if (std::fabs(mlCosFast(mlAngleNormalise(e.y))) <= 0.0005f) {
    e.x = 0.0f;
    e.z = std::atan2(-m[1][0], m[1][1]);
  } else {
    e.x = std::atan2(m[1][2], m[2][2]);
    e.z = std::atan2(m[0][1], m[0][0]);
  }
  return e;
}

mlEulerAngles mlEulerAnglesFromQuaternion(const mlQuaternion& q) {
  mlMatrix3x3 m;
  m.SetRotation(q);
  return mlEulerAnglesFromMatrix(m);
}

mlEulerAngles mlEulerAnglesFromDirection(const mlVector3D& d) {
  return mlEulerAngles(0.0f, -mlArcSinFast(mlClamp(d.z, -1.0f, 1.0f)), std::atan2(d.y, d.x));
}

mlQuaternion mlQuaternionFromDirection(const mlVector3D& d, float roll) {
  mlEulerAngles e = mlEulerAnglesFromDirection(d);
  e.x = roll;
  return mlQuaternionFromEulerAngles(e);
}
