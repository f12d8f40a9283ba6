#include "foundation/ML_Transform.h"

const mlTransform mlTransformIdentity;

mlTransform::mlTransform(const mlQuaternion& rotation, const mlVector3D& translation, float scale)
    : m_rotation(rotation), m_translation(translation), m_matrix(), m_scale(scale), m_matrixValid(false) {}

mlTransform::mlTransform(const mlTransform& o)
    : m_rotation(o.m_rotation), m_translation(o.m_translation), m_matrix(), m_scale(o.m_scale),
      m_matrixValid(false) {}

mlTransform& mlTransform::operator=(const mlTransform& o) {
  m_rotation = o.m_rotation;
  m_translation = o.m_translation;
  m_scale = o.m_scale;
  m_matrixValid = false;
  return *this;
}

mlVector3D mlTransform::TransformPoint(const mlVector3D& p) const {
  return m_rotation.TransformVector(p * m_scale) + m_translation;
}

mlVector3D mlTransform::TransformVector(const mlVector3D& v) const { return m_rotation.TransformVector(v * m_scale); }

mlVector3D mlTransform::TransformPointInverse(const mlVector3D& p) const {
  const mlMatrix3x4& m = GetMatrix();
  // The cached rows carry the scale once, so the transpose carries it again.
  return m.TransformPointByTranspose(p) * (1.0f / (m_scale * m_scale));
}

mlVector3D mlTransform::TransformVectorInverse(const mlVector3D& v) const {
  const mlMatrix3x4& m = GetMatrix();
  return m.TransformVectorByTranspose(v) * (1.0f / (m_scale * m_scale));
}

void mlTransform::Invert() {
  m_rotation.w = -m_rotation.w;
  if (m_scale == 1.0f) {
    m_translation = -m_rotation.TransformVector(m_translation);
  } else {
    m_scale = 1.0f / m_scale;
    m_translation = m_rotation.TransformVector(m_translation) * -m_scale;
  }
  m_matrixValid = false;
}

void mlTransform::TransformSelf(const mlTransform& o) {
  const mlQuaternion rotation = o.m_rotation * m_rotation;
  const mlVector3D translation = o.m_rotation.TransformVector(m_translation) * o.m_scale + o.m_translation;
  const float scale = m_scale * o.m_scale;
  m_rotation = rotation;
  m_translation = translation;
  m_scale = scale;
  m_matrixValid = false;
}

void mlTransform::Interpolate(float t, const mlTransform& a, const mlTransform& b) {
  const mlQuaternion rotation = mlQuaternionInterpolate(t, a.m_rotation, b.m_rotation, 0);
  const mlVector3D translation = mlInterpolate(t, a.m_translation, b.m_translation);
  const float scale = a.m_scale + t * (b.m_scale - a.m_scale);
  m_rotation = rotation;
  m_translation = translation;
  m_scale = scale;
  m_matrixValid = false;
}

void mlTransform::UpdateMatrixAlways() {
  m_matrix.SetRotation(m_rotation);
  m_matrix.row[0] *= m_scale;
  m_matrix.row[1] *= m_scale;
  m_matrix.row[2] *= m_scale;
  m_matrix.SetTranslation(m_translation);
  m_matrixValid = true;
}

const mlMatrix3x4& mlTransform::GetMatrix() const {
  if (!m_matrixValid) const_cast<mlTransform*>(this)->UpdateMatrixAlways();
  return m_matrix;
}

void mlCombineTransform(mlTransform& out, const mlTransform& a, const mlTransform& b) {
  if (&out == &b) {
    mlTransform t(a);
    t.TransformSelf(b);
    out = t;
    return;
  }
  out = a;
  out.TransformSelf(b);
}

void mlCombineTransformInverse(mlTransform& out, const mlTransform& a, const mlTransform& b) {
  mlTransform inverse(b);
  inverse.Invert();
  mlCombineTransform(out, a, inverse);
}

namespace mlTransformUtility {

mlTransform TransformFromReflection(const mlVector3D& point, const mlVector3D& normal) {
  const mlTransform toOrigin(mlQuaternionIdentity, -point, 1.0f);
  // A half turn about the normal with scale -1 mirrors across the plane.
  const mlTransform mirror(mlQuaternion(0.0f, normal.x, normal.y, normal.z), mlVector3DZero, -1.0f);
  const mlTransform back(mlQuaternionIdentity, point, 1.0f);
  mlTransform result;
  mlCombineTransform(result, toOrigin, mirror);
  mlCombineTransform(result, result, back);
  return result;
}

}  // namespace mlTransformUtility
