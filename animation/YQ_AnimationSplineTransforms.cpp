/*
 * Rewrites whole animation splines key by key: it moves stored keys in place into other
 * coordinates, packs 4D rotation splines onto a slower clock, and turns three-component rotations
 * into 4D ones. The in-place functions share one helper, which finds the spline's kind by
 * dynamic_cast and passes values and tangents through a callback. The other two build a new spline
 * for the caller and leave the input's keys as they were.
 */
#include "animation/YQ_AnimationSplineTransforms.h"

#include <cmath>
#include <vector>

#include "animation/YQ_AnimationSplineInternal.h"
#include "foundation/ML_Transform.h"

namespace {

// Calls change(value) on every stored value and tangent of a keyed spline:
// change(v, true) for values, change(v, false) for tangents.
template <typename T, typename Change>
void ChangeKeys(yqAnimationSpline<T>* spline, Change change) {
  const int n = spline->GetKeyCount();
  // A Scalar spline matches none of the four casts and falls through unchanged, because its keys
  // sit in an inner float spline.
  if (yqAnimationSplineConstant<T>* s = dynamic_cast<yqAnimationSplineConstant<T>*>(spline)) {
    for (int i = 0; i < n; ++i) s->SetKeyData(i, change(s->GetKeyData(i), true));
  } else if (yqAnimationSplineLinear<T>* s = dynamic_cast<yqAnimationSplineLinear<T>*>(spline)) {
    for (int i = 0; i < n; ++i) s->SetKeyData(i, change(s->GetKeyData(i), true));
  } else if (yqAnimationSplineCubic<T>* s = dynamic_cast<yqAnimationSplineCubic<T>*>(spline)) {
    for (int i = 0; i < n; ++i) {
      s->SetKeyData(i, change(s->GetKeyData(i), true));
      s->SetKeyVelocityStart(i, change(s->GetKeyVelocityStart(i), false));
      s->SetKeyVelocityEnd(i, change(s->GetKeyVelocityEnd(i), false));
    }
  } else if (yqAnimationSplineCubicC2<T>* s = dynamic_cast<yqAnimationSplineCubicC2<T>*>(spline)) {
    for (int i = 0; i < n; ++i) {
      s->SetKeyData(i, change(s->GetKeyData(i), true));
      s->SetKeyVelocity(i, change(s->GetKeyVelocity(i), false));
    }
  }
}

// Only the transform's rotation.
mlTransform RotationOnly(const mlTransform& transform) {
  mlTransform r(transform);
  r.SetScale(1.0f);
  r.SetTranslation(mlVector3DZero);
  return r;
}

// A vector-part rotation as a quaternion.
mlVector4D QuaternionFromVectorPart(const mlVector3D& p) {
  const float r = 1.0f - p.x * p.x - p.y * p.y - p.z * p.z;
  // Example: p = (0.6, 0, 0) leaves r = 0.64, so the result is (-0.8, 0.6, 0, 0).
  if (r >= 0.0f) return mlVector4D(-std::sqrt(r), p.x, p.y, p.z);
  const float length = p.Magnitude();
  // Here |p| is above 1, so the division is sound. Example: p = (1.5, 0, 0) gives q = (-0.5, 0, 0)
  // and, further down, w = sqrt(0.75), about 0.866.
  mlVector3D q(p.x - 2.0f * p.x / length, p.y - 2.0f * p.y / length, p.z - 2.0f * p.z / length);
  if (length > 2.0f) {
    // Longer than 2, outside the form: a half turn about p (w = 0).
    if (!q.NormaliseSafe()) return mlVector4D(1.0f, 0.0f, 0.0f, 0.0f);
    return mlVector4D(0.0f, q.x, q.y, q.z);
  }
  // Rounding can push |q| slightly above 1 when |p| is close to 1 or 2; the clamp keeps the square
  // root from giving NaN.
  const float w = 1.0f - q.MagnitudeSquared();
  return mlVector4D(std::sqrt(w > 0.0f ? w : 0.0f), q.x, q.y, q.z);
}

}  // namespace

yqAnimationSpline<yqPackedQuaternion>* packSpline(yqAnimationSpline<mlVector4D>* spline) {
  yqAnimationSplineCubic<mlVector4D>* cubic = dynamic_cast<yqAnimationSplineCubic<mlVector4D>*>(spline);
  yqAnimationSplineCubicC2<mlVector4D>* cubicC2 = dynamic_cast<yqAnimationSplineCubicC2<mlVector4D>*>(spline);
  const bool constant = dynamic_cast<yqAnimationSplineConstant<mlVector4D>*>(spline) != nullptr;
  const bool linear = dynamic_cast<yqAnimationSplineLinear<mlVector4D>*>(spline) != nullptr;
  // Refused before any allocation, so past this point exactly one of the four kinds applies and
  // the last return can only be CubicC2.
  if (!cubic && !cubicC2 && !constant && !linear) return nullptr;

  const int n = spline->GetKeyCount();
  std::vector<float> times(static_cast<size_t>(n));
  std::vector<yqPackedQuaternion> values(static_cast<size_t>(n)), starts(static_cast<size_t>(n)), ends(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float t = spline->GetKeyTime(i);
    mlVector4D v;
    spline->GetData(v, t);
    // The Hermite form multiplies a tangent by the segment length, so ten times the time and a
    // tenth of the tangent cancel out. A segment of 0.5 with tangent 2 becomes 5 with 0.2, and
    // both products are 1.
    times[size_t(i)] = 10.0f * t;
    values[size_t(i)] = yqPackedQuaternion(v);
    if (cubic) {
      starts[size_t(i)] = yqPackedQuaternion(cubic->GetKeyVelocityStart(i) * 0.1f);
      ends[size_t(i)] = yqPackedQuaternion(cubic->GetKeyVelocityEnd(i) * 0.1f);
    } else if (cubicC2) {
      starts[size_t(i)] = yqPackedQuaternion(cubicC2->GetKeyVelocity(i) * 0.1f);
    }
  }
  if (constant) return new yqAnimationSplineConstant<yqPackedQuaternion>(n, times.data(), values.data());
  if (linear) return new yqAnimationSplineLinear<yqPackedQuaternion>(n, times.data(), values.data());
  if (cubic)
    return new yqAnimationSplineCubic<yqPackedQuaternion>(n, times.data(), values.data(), starts.data(), ends.data());
  return new yqAnimationSplineCubicC2<yqPackedQuaternion>(n, times.data(), values.data(), starts.data());
}

yqAnimationSpline<mlVector4D>* yqConvert3DTo4DSpline(yqAnimationSpline<mlVector3D>* spline) {
  const int n = spline->GetKeyCount();
  if (n == 0) return new yqAnimationSplineCubic<mlVector4D>();
  return yqFitToKeyThirds<mlVector3D, mlVector4D>(spline, QuaternionFromVectorPart);
}

void TransformRotationSpline(yqAnimationSpline<mlVector4D>* spline, const mlTransform& transform) {
  const mlTransform r = RotationOnly(transform);
  ChangeKeys(spline, [&r](const mlVector4D& q, bool) {
    // Turning the vector part and keeping w equals conjugating the quaternion by the rotation. The
    // step is linear, so tangents take the same path and the flag is ignored.
    const mlVector3D v = r.TransformVector(mlVector3D(q[1], q[2], q[3]));
    return mlVector4D(q[0], v.x, v.y, v.z);
  });
}

void TransformRotationSpline(yqAnimationSpline<yqPackedQuaternion>* spline, const mlTransform& transform) {
  const mlTransform r = RotationOnly(transform);
  ChangeKeys(spline, [&r](const yqPackedQuaternion& q, bool) { return q.GetTransformed(r); });
}

void TransformTranslationSpline(yqAnimationSpline<mlVector3D>* spline, const mlTransform& transform) {
  ChangeKeys(spline, [&transform](const mlVector3D& v, bool isValue) {
    // A tangent is a difference of values over time, so the translation cancels out of it and must
    // not be added.
    return isValue ? transform.TransformPoint(v) : transform.TransformVector(v);
  });
}
