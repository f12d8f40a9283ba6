#pragma once
// 3x3, 3x4 and 4x4 float matrices in the row-vector convention: v maps to
// v * M, i.e. v.x * row 0 + v.y * row 1 + v.z * row 2 (+ row 3 for points).
// Row i of a rotation is the image of axis i; an mlMatrix3x4 keeps its
// translation in row 3. mlMatrixMultiply(out, a, b) gives out = b * a, so
// transforming by out is transforming by b first and then by a.
#include "foundation/ML_Vector.h"

class mlQuaternion;

class alignas(16) mlMatrix3x3 {
 public:
  mlVector3D row[3];

  constexpr mlMatrix3x3() : row{} {}
  constexpr mlMatrix3x3(const mlVector3D& r0, const mlVector3D& r1, const mlVector3D& r2) : row{r0, r1, r2} {}

  mlVector3D& operator[](int i) { return row[i]; }
  const mlVector3D& operator[](int i) const { return row[i]; }

  void SetIdentity();
  void SetRotation(const mlQuaternion& q);
  // v * M
  mlVector3D Transform(const mlVector3D& v) const;
  // (row 0 . v, row 1 . v, row 2 . v)
  mlVector3D TransformByTranspose(const mlVector3D& v) const;
  float GetDeterminant() const;
};

class alignas(16) mlMatrix3x4 {
 public:
  mlVector3D row[4];  // rows 0-2 rotation (or linear part), row 3 translation

  constexpr mlMatrix3x4() : row{} {}
  constexpr mlMatrix3x4(const mlVector3D& r0, const mlVector3D& r1, const mlVector3D& r2,
                        const mlVector3D& t)
      : row{r0, r1, r2, t} {}
  mlMatrix3x4(const mlMatrix3x4&) = default;
  mlMatrix3x4& operator=(const mlMatrix3x4&) = default;

  mlVector3D& operator[](int i) { return row[i]; }
  const mlVector3D& operator[](int i) const { return row[i]; }

  void SetIdentity();
  // Sets the rotation rows; the translation is untouched.
  void SetRotation(const mlQuaternion& q);
  // Sets the translation row, with 1.0 in its fourth float.
  void SetTranslation(const mlVector3D& t);
  const mlVector3D& GetTranslation() const { return row[3]; }
  // The 3x3 part only.
  mlVector3D TransformVector(const mlVector3D& v) const;
  // 3x3 part plus translation.
  mlVector3D TransformPoint(const mlVector3D& p) const;
  void TransformPoints(mlVector3D* out, const mlVector3D* in, int count) const;
  mlVector3D TransformVectorByTranspose(const mlVector3D& v) const;
  // The 3x3 transpose applied to p minus the translation.
  mlVector3D TransformPointByTranspose(const mlVector3D& p) const;
  float GetDeterminant3x3() const;
  // The rotation rows as a 3x3 matrix.
  mlMatrix3x3 GetMatrix3x3() const { return mlMatrix3x3(row[0], row[1], row[2]); }
};

class alignas(16) mlMatrix4x4 {
 public:
  mlVector4D row[4];

  constexpr mlMatrix4x4() : row{} {}
  constexpr mlMatrix4x4(const mlVector4D& r0, const mlVector4D& r1, const mlVector4D& r2,
                        const mlVector4D& r3)
      : row{r0, r1, r2, r3} {}
  // Rows 0-2 with w = 0, translation row with w = 1.
  explicit mlMatrix4x4(const mlMatrix3x4& m);

  mlVector4D& operator[](int i) { return row[i]; }
  const mlVector4D& operator[](int i) const { return row[i]; }

  void SetIdentity();
  // v * M over all four components.
  mlVector4D TransformVector(const mlVector4D& v) const;
};

static_assert(sizeof(mlMatrix3x3) == 48, "three 16-byte rows");
static_assert(sizeof(mlMatrix3x4) == 64, "four 16-byte rows");
static_assert(sizeof(mlMatrix4x4) == 64, "four 16-byte rows");

// out = b * a (apply b, then a). out may be either operand in every form.
void mlMatrixMultiply(mlMatrix3x3& out, const mlMatrix3x3& a, const mlMatrix3x3& b);
// Uses the rotation part of a.
void mlMatrixMultiply(mlMatrix3x3& out, const mlMatrix3x4& a, const mlMatrix3x3& b);
// Rotation = b.rot * a.rot; translation = b.t * a.rot + a.t.
void mlMatrixMultiply(mlMatrix3x4& out, const mlMatrix3x4& a, const mlMatrix3x4& b);
void mlMatrixMultiply(mlMatrix4x4& out, const mlMatrix4x4& a, const mlMatrix4x4& b);

void mlMatrixTranspose(mlMatrix3x3& out, const mlMatrix3x3& m);
void mlMatrixTranspose(mlMatrix4x4& out, const mlMatrix4x4& m);

// Adjugate over the determinant; no singularity test.
void mlMatrixInvert(mlMatrix3x3& out, const mlMatrix3x3& m);
// Affine inverse: inverted 3x3 part, translation -t carried through it.
void mlMatrixInvert(mlMatrix3x4& out, const mlMatrix3x4& m);
// General 4x4 inverse (cofactors over the determinant); no singularity test.
void mlMatrixInvert(mlMatrix4x4& out, const mlMatrix4x4& m);

extern const mlMatrix3x3 mlMatrix3x3Identity;
extern const mlMatrix3x4 mlMatrix3x4Identity;
extern const mlMatrix4x4 mlMatrix4x4Identity;
