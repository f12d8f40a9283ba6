#pragma once
// mlTransform: a placement of rotation, translation and uniform scale with a
// cached matrix. A point p maps to rotation(scale * p) + translation, a
// direction v to rotation(scale * v). Every change clears the cached
// matrix's valid flag; copying copies rotation, translation and scale and
// leaves the copy's matrix invalid.
#include "foundation/ML_Matrix.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"

class mlTransform {
 public:
  // The identity, with a valid identity matrix.
  constexpr mlTransform()
      : m_rotation(1.0f, 0.0f, 0.0f, 0.0f),
        m_translation(0.0f, 0.0f, 0.0f),
        m_matrix(mlVector3D(1.0f, 0.0f, 0.0f), mlVector3D(0.0f, 1.0f, 0.0f), mlVector3D(0.0f, 0.0f, 1.0f),
                 mlVector3D(0.0f, 0.0f, 0.0f, 1.0f)),
        m_scale(1.0f),
        m_matrixValid(true) {}
  // Matrix invalid.
  mlTransform(const mlQuaternion& rotation, const mlVector3D& translation, float scale);
  mlTransform(const mlTransform& o);
  mlTransform& operator=(const mlTransform& o);

  void SetRotation(const mlQuaternion& q) { m_rotation = q; m_matrixValid = false; }
  void SetTranslation(const mlVector3D& t) { m_translation = t; m_matrixValid = false; }
  void SetScale(float s) { m_scale = s; m_matrixValid = false; }
  const mlQuaternion& GetRotation() const { return m_rotation; }
  const mlVector3D& GetTranslation() const { return m_translation; }
  float GetScale() const { return m_scale; }

  mlVector3D TransformPoint(const mlVector3D& p) const;
  mlVector3D TransformVector(const mlVector3D& v) const;
  // These two work through the cached matrix and rebuild it first when stale.
  mlVector3D TransformPointInverse(const mlVector3D& p) const;
  mlVector3D TransformVectorInverse(const mlVector3D& v) const;

  // In place; exact for unit rotations.
  void Invert();
  // This transform now applies itself first and then o.
  void TransformSelf(const mlTransform& o);
  void Interpolate(float t, const mlTransform& a, const mlTransform& b);

  // Rows 0-2 the rotation matrix times the scale, row 3 the translation.
  void UpdateMatrixAlways();
  // Rebuilds the cached matrix when stale.
  void UpdateMatrix() { if (!m_matrixValid) UpdateMatrixAlways(); }
  // The cached matrix, brought up to date first.
  const mlMatrix3x4& GetMatrix() const;
  // The cached matrix as it stands (may be stale).
  const mlMatrix3x4& GetCachedMatrix() const { return m_matrix; }
  bool IsMatrixValid() const { return m_matrixValid; }

 private:
  mlQuaternion m_rotation;
  mlVector3D m_translation;
  mutable mlMatrix3x4 m_matrix;
  float m_scale;
  mutable bool m_matrixValid;
};

// out applies a first and then b; out may be a or b.
void mlCombineTransform(mlTransform& out, const mlTransform& a, const mlTransform& b);
// out applies a first and then the inverse of b.
void mlCombineTransformInverse(mlTransform& out, const mlTransform& a, const mlTransform& b);

namespace mlTransformUtility {
// Mirrors points across the plane through point with unit normal normal
// (the result has a negative scale).
mlTransform TransformFromReflection(const mlVector3D& point, const mlVector3D& normal);
}  // namespace mlTransformUtility

extern const mlTransform mlTransformIdentity;
