#pragma once
// Rotation splines as a whole: packing a 4D rotation spline into packed
// quaternions, converting the vector-part rotations of older data into a 4D
// cubic spline, and re-expressing rotation and translation splines in other
// coordinates. Quaternions in mlVector4D are (w, x, y, z) in component order.
//
// Vector-part form: p stands for (-sqrt(1 - |p|^2), p) when |p| <= 1, and for
// (+sqrt(1 - |p'|^2), p') with p' = p * (1 - 2/|p|) when 1 < |p| <= 2; the
// identity is (-1, 0, 0, 0). Longer vectors lie outside the form and become
// (0, p / |p|).
//
// Packed rotation splines run ten times slower: key times are ten times the
// 4D spline's and tangents a tenth, so the packed spline at 10 t follows the
// 4D spline at t.
#include "animation/YQ_AnimationSplines.h"

class mlTransform;

// A new packed spline of the same kind (Constant, Linear, Cubic, CubicC2),
// owned by the caller; null for a Scalar spline. The input is unchanged.
yqAnimationSpline<yqPackedQuaternion>* packSpline(yqAnimationSpline<mlVector4D>* spline);

// A new 4D Cubic spline fitted to three converted samples per segment,
// owned by the caller; the input stays with the caller.
yqAnimationSpline<mlVector4D>* yqConvert3DTo4DSpline(yqAnimationSpline<mlVector3D>* spline);

// In place: every stored quaternion (values and tangents) keeps its first
// component and has its vector part rotated by the transform's rotation
// (scale and translation take no part). Scalar splines are left alone.
void TransformRotationSpline(yqAnimationSpline<mlVector4D>* spline, const mlTransform& transform);
void TransformRotationSpline(yqAnimationSpline<yqPackedQuaternion>* spline, const mlTransform& transform);

// In place: values move as points, tangents as vectors (rotation and scale).
// Scalar splines are left alone.
void TransformTranslationSpline(yqAnimationSpline<mlVector3D>* spline, const mlTransform& transform);
