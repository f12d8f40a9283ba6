#include "foundation/ML_Matrix.h"

#include "foundation/ML_Quaternion.h"

const mlMatrix3x3 mlMatrix3x3Identity(mlVector3D(1.0f, 0.0f, 0.0f), mlVector3D(0.0f, 1.0f, 0.0f),
                                      mlVector3D(0.0f, 0.0f, 1.0f));
const mlMatrix3x4 mlMatrix3x4Identity(mlVector3D(1.0f, 0.0f, 0.0f), mlVector3D(0.0f, 1.0f, 0.0f),
                                      mlVector3D(0.0f, 0.0f, 1.0f), mlVector3D(0.0f, 0.0f, 0.0f, 1.0f));
const mlMatrix4x4 mlMatrix4x4Identity(mlVector4D(1.0f, 0.0f, 0.0f, 0.0f), mlVector4D(0.0f, 1.0f, 0.0f, 0.0f),
                                      mlVector4D(0.0f, 0.0f, 1.0f, 0.0f), mlVector4D(0.0f, 0.0f, 0.0f, 1.0f));

namespace {

// v * [r0; r1; r2]
inline mlVector3D RowCombination(const mlVector3D& v, const mlVector3D& r0, const mlVector3D& r1,
                                 const mlVector3D& r2) {
  return mlVector3D(v.x * r0.x + v.y * r1.x + v.z * r2.x, v.x * r0.y + v.y * r1.y + v.z * r2.y,
                    v.x * r0.z + v.y * r1.z + v.z * r2.z);
}

inline mlVector3D Dots(const mlVector3D& v, const mlVector3D& r0, const mlVector3D& r1, const mlVector3D& r2) {
  return mlVector3D(r0.x * v.x + r0.y * v.y + r0.z * v.z, r1.x * v.x + r1.y * v.y + r1.z * v.z,
                    r2.x * v.x + r2.y * v.y + r2.z * v.z);
}

// Expanded along the first column.
inline float Determinant(const mlVector3D& r0, const mlVector3D& r1, const mlVector3D& r2) {
  return r0.x * (r1.y * r2.z - r1.z * r2.y) + r1.x * (r2.y * r0.z - r2.z * r0.y) +
         r2.x * (r0.y * r1.z - r0.z * r1.y);
}

// The adjugate of [r0; r1; r2] times 1 / determinant, into o0..o2.
void Invert3x3(const mlVector3D& r0, const mlVector3D& r1, const mlVector3D& r2, mlVector3D* o0, mlVector3D* o1,
               mlVector3D* o2) {
  const float r = 1.0f / Determinant(r0, r1, r2);
  const mlVector3D a((r1.y * r2.z - r1.z * r2.y) * r, (r0.z * r2.y - r0.y * r2.z) * r,
                     (r0.y * r1.z - r0.z * r1.y) * r);
  const mlVector3D b((r1.z * r2.x - r1.x * r2.z) * r, (r0.x * r2.z - r0.z * r2.x) * r,
                     (r0.z * r1.x - r0.x * r1.z) * r);
  const mlVector3D c((r1.x * r2.y - r1.y * r2.x) * r, (r0.y * r2.x - r0.x * r2.y) * r,
                     (r0.x * r1.y - r0.y * r1.x) * r);
  *o0 = a;
  *o1 = b;
  *o2 = c;
}

void RotationRows(const mlQuaternion& q, mlVector3D* r0, mlVector3D* r1, mlVector3D* r2) {
  const float w = q.w, x = q.x, y = q.y, z = q.z;
  r0->Set(1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y + 2.0f * w * z, 2.0f * x * z - 2.0f * w * y);
  r1->Set(2.0f * x * y - 2.0f * w * z, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z + 2.0f * w * x);
  r2->Set(2.0f * x * z + 2.0f * w * y, 2.0f * y * z - 2.0f * w * x, 1.0f - 2.0f * x * x - 2.0f * y * y);
}

}  // namespace

// --- mlMatrix3x3

void mlMatrix3x3::SetIdentity() {
  row[0] = mlVectorX;
  row[1] = mlVectorY;
  row[2] = mlVectorZ;
}

void mlMatrix3x3::SetRotation(const mlQuaternion& q) { RotationRows(q, &row[0], &row[1], &row[2]); }

mlVector3D mlMatrix3x3::Transform(const mlVector3D& v) const { return RowCombination(v, row[0], row[1], row[2]); }

mlVector3D mlMatrix3x3::TransformByTranspose(const mlVector3D& v) const { return Dots(v, row[0], row[1], row[2]); }

float mlMatrix3x3::GetDeterminant() const { return Determinant(row[0], row[1], row[2]); }

// --- mlMatrix3x4

void mlMatrix3x4::SetIdentity() { *this = mlMatrix3x4Identity; }

void mlMatrix3x4::SetRotation(const mlQuaternion& q) { RotationRows(q, &row[0], &row[1], &row[2]); }

void mlMatrix3x4::SetTranslation(const mlVector3D& t) {
  row[3] = t;
  row[3].w = 1.0f;
}

mlVector3D mlMatrix3x4::TransformVector(const mlVector3D& v) const {
  return RowCombination(v, row[0], row[1], row[2]);
}

mlVector3D mlMatrix3x4::TransformPoint(const mlVector3D& p) const {
  const mlVector3D r = RowCombination(p, row[0], row[1], row[2]);
  return mlVector3D(r.x + row[3].x, r.y + row[3].y, r.z + row[3].z);
}

void mlMatrix3x4::TransformPoints(mlVector3D* out, const mlVector3D* in, int count) const {
  for (int i = 0; i < count; ++i) out[i] = TransformPoint(in[i]);
}

mlVector3D mlMatrix3x4::TransformVectorByTranspose(const mlVector3D& v) const {
  return Dots(v, row[0], row[1], row[2]);
}

mlVector3D mlMatrix3x4::TransformPointByTranspose(const mlVector3D& p) const {
  return Dots(p - row[3], row[0], row[1], row[2]);
}

float mlMatrix3x4::GetDeterminant3x3() const { return Determinant(row[0], row[1], row[2]); }

// --- mlMatrix4x4

mlMatrix4x4::mlMatrix4x4(const mlMatrix3x4& m)
    : row{mlVector4D(m.row[0].x, m.row[0].y, m.row[0].z, 0.0f), mlVector4D(m.row[1].x, m.row[1].y, m.row[1].z, 0.0f),
          mlVector4D(m.row[2].x, m.row[2].y, m.row[2].z, 0.0f), mlVector4D(m.row[3].x, m.row[3].y, m.row[3].z, 1.0f)} {}

void mlMatrix4x4::SetIdentity() { *this = mlMatrix4x4Identity; }

mlVector4D mlMatrix4x4::TransformVector(const mlVector4D& v) const {
  const mlVector4D* r = row;
  return mlVector4D(v.x * r[0].x + v.y * r[1].x + v.z * r[2].x + v.w * r[3].x,
                    v.x * r[0].y + v.y * r[1].y + v.z * r[2].y + v.w * r[3].y,
                    v.x * r[0].z + v.y * r[1].z + v.z * r[2].z + v.w * r[3].z,
                    v.x * r[0].w + v.y * r[1].w + v.z * r[2].w + v.w * r[3].w);
}

// --- products, transposes, inverses (all through temporaries, so aliasing is harmless)

void mlMatrixMultiply(mlMatrix3x3& out, const mlMatrix3x3& a, const mlMatrix3x3& b) {
  const mlMatrix3x3 t(a.Transform(b.row[0]), a.Transform(b.row[1]), a.Transform(b.row[2]));
  out = t;
}

void mlMatrixMultiply(mlMatrix3x3& out, const mlMatrix3x4& a, const mlMatrix3x3& b) {
  const mlMatrix3x3 t(a.TransformVector(b.row[0]), a.TransformVector(b.row[1]), a.TransformVector(b.row[2]));
  out = t;
}

void mlMatrixMultiply(mlMatrix3x4& out, const mlMatrix3x4& a, const mlMatrix3x4& b) {
  mlMatrix3x4 t(a.TransformVector(b.row[0]), a.TransformVector(b.row[1]), a.TransformVector(b.row[2]),
                a.TransformPoint(b.row[3]));
  t.row[3].w = 1.0f;
  out = t;
}

void mlMatrixMultiply(mlMatrix4x4& out, const mlMatrix4x4& a, const mlMatrix4x4& b) {
  const mlMatrix4x4 t(a.TransformVector(b.row[0]), a.TransformVector(b.row[1]), a.TransformVector(b.row[2]),
                      a.TransformVector(b.row[3]));
  out = t;
}

void mlMatrixTranspose(mlMatrix3x3& out, const mlMatrix3x3& m) {
  const mlMatrix3x3 t(mlVector3D(m.row[0].x, m.row[1].x, m.row[2].x), mlVector3D(m.row[0].y, m.row[1].y, m.row[2].y),
                      mlVector3D(m.row[0].z, m.row[1].z, m.row[2].z));
  out = t;
}

void mlMatrixTranspose(mlMatrix4x4& out, const mlMatrix4x4& m) {
  mlMatrix4x4 t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t.row[i][j] = m.row[j][i];
  out = t;
}

void mlMatrixInvert(mlMatrix3x3& out, const mlMatrix3x3& m) {
  mlMatrix3x3 t;
  Invert3x3(m.row[0], m.row[1], m.row[2], &t.row[0], &t.row[1], &t.row[2]);
  out = t;
}

void mlMatrixInvert(mlMatrix3x4& out, const mlMatrix3x4& m) {
  mlMatrix3x4 t;
  Invert3x3(m.row[0], m.row[1], m.row[2], &t.row[0], &t.row[1], &t.row[2]);
  t.SetTranslation(t.TransformVector(-m.row[3]));
  out = t;
}

void mlMatrixInvert(mlMatrix4x4& out, const mlMatrix4x4& mat) {
  float m[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i * 4 + j] = mat.row[i][j];
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const float r = 1.0f / (m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12]);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out.row[i][j] = inv[i * 4 + j] * r;
}
