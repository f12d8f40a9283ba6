#include "foundation/ML_Quaternion.h"

#include <cmath>

const mlQuaternion mlQuaternionIdentity(1.0f, 0.0f, 0.0f, 0.0f);

mlQuaternion::mlQuaternion(mlAxis axis, float angle) : w(0.0f), x(0.0f), y(0.0f), z(0.0f) {
  switch (axis) {
    case mlAxis_X: SetRotationAxisAndAngle(mlVectorX, angle); break;
    case mlAxis_Y: SetRotationAxisAndAngle(mlVectorY, angle); break;
    case mlAxis_Z: SetRotationAxisAndAngle(mlVectorZ, angle); break;
    default: break;
  }
}

mlQuaternion::mlQuaternion(const mlVector3D& axis, float angle) : w(0.0f), x(0.0f), y(0.0f), z(0.0f) {
  SetRotationAxisAndAngle(axis, angle);
}

void mlQuaternion::SetRotationAxisAndAngle(const mlVector3D& axis, float angle) {
  if (angle == 0.0f) {
    SetIdentity();
    return;
  }
  float s, c;
  mlSinCosFast(mlAngleNormalise(angle * 0.5f), &s, &c);
  x = s * axis.x;
  y = s * axis.y;
  z = s * axis.z;
  w = c;
}

void mlQuaternion::Normalise() {
  const float f = mlInvSqrt(MagnitudeSquared());
  w *= f;
  x *= f;
  y *= f;
  z *= f;
}

mlVector3D mlQuaternion::TransformVector(const mlVector3D& v) const {
  const mlVector3D q(x, y, z);
  const mlVector3D t = v * w + mlVectorCross(q, v);
  const float d = q * v;
  return t * w + q * d + mlVectorCross(q, t);
}

mlQuaternion operator*(const mlQuaternion& a, const mlQuaternion& b) {
  return mlQuaternion(a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
                      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w);
}

float mlQuaternionDotProduct(const mlQuaternion& a, const mlQuaternion& b) {
  return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}

mlQuaternion mlQuaternionFromRotationMatrix(const mlMatrix3x3& m) {
  mlQuaternion q;
  const float tr = m[0][0] + m[1][1] + m[2][2];
  if (tr > 0.0f) {
    float s = std::sqrt(tr + 1.0f);
    q.w = s * 0.5f;
    s = 0.5f / s;
    q.x = (m[1][2] - m[2][1]) * s;
    q.y = (m[2][0] - m[0][2]) * s;
    q.z = (m[0][1] - m[1][0]) * s;
    return q;
  }
  static const int next[3] = {1, 2, 0};
  int i = 0;
  if (m[1][1] > m[0][0]) i = 1;
  if (m[2][2] > m[i][i]) i = 2;
  const int j = next[i];
  const int k = next[j];
  float s = std::sqrt(m[i][i] - (m[j][j] + m[k][k]) + 1.0f);
  float* v[3] = {&q.x, &q.y, &q.z};
  *v[i] = s * 0.5f;
  if (s != 0.0f) s = 0.5f / s;
  q.w = (m[j][k] - m[k][j]) * s;
  *v[j] = (m[i][j] + m[j][i]) * s;
  *v[k] = (m[i][k] + m[k][i]) * s;
  return q;
}

mlQuaternion mlQuaternionFromVectorRotation(const mlVector3D& a, const mlVector3D& b) {
  const mlVector3D c = mlVectorCross(a, b);
  const float c2 = c.MagnitudeSquared();
  if (c2 < 1e-7f) return mlQuaternionIdentity;
  const float d = mlClamp(a * b, -1.0f, 1.0f);
  const float f = std::sqrt((1.0f - d) / (2.0f * c2));
  return mlQuaternion(std::sqrt(0.5f * (1.0f + d)), f * c.x, f * c.y, f * c.z);
}

mlQuaternion mlQuaternionInterpolate(float t, const mlQuaternion& a, const mlQuaternion& b, int extraSpins) {
  float d = mlQuaternionDotProduct(a, b);
  bool flip = false;
  if (d < 0.0f) {
    d = -d;
    flip = true;
  }
  float k0, k1;
  if (1.0f - d < 0.01f) {
    k0 = 1.0f - t;
    k1 = t;
  } else {
    const float theta = mlArcCosFast(d);
    const float r = 1.0f / mlSinFast(mlAngleNormalise(theta));
    const float phi = t * (theta + mlPi * static_cast<float>(extraSpins));
    k1 = r * mlSinFast(mlAngleNormalise(phi));
    k0 = r * mlSinFast(mlAngleNormalise(theta - phi));
  }
  if (flip) k1 = -k1;
  mlQuaternion q(k0 * a.w + k1 * b.w, k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y, k0 * a.z + k1 * b.z);
  q.Normalise();
  return q;
}

mlQuaternion mlQuaternionInterpolateFromIdentity(float t, const mlQuaternion& q) {
  const float d = std::fabs(q.w);
  float k0, k1;
  if (1.0f - d < 0.01f) {
    k0 = 1.0f - t;
    k1 = t;
  } else {
    const float theta = mlArcCosFast(d);
    const float r = 1.0f / mlSinFast(mlAngleNormalise(theta));
    k0 = r * mlSinFast(mlAngleNormalise(theta - t * theta));
    k1 = r * mlSinFast(mlAngleNormalise(t * theta));
  }
  if (q.w < 0.0f) k1 = -k1;
  mlQuaternion out(k0 + k1 * q.w, k1 * q.x, k1 * q.y, k1 * q.z);
  out.Normalise();
  return out;
}
