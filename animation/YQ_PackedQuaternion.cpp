#include "animation/YQ_PackedQuaternion.h"

#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ML_Transform.h"

const float yqPackedQuaternionRes = 3.3333334e-05f;

namespace {

const float c_packScale = 30000.0f;

// x truncated toward zero and limited to +-32700; the float is limited
// first so that no out-of-range conversion happens (same result).
int TruncateLimited(float x) {
  if (x != x) return 0;
  return int(mlClamp(x, -float(yqPackedQuaternion::c_limit), float(yqPackedQuaternion::c_limit)));
}

int16_t Limited(int x) {
  return int16_t(mlClampT(x, -yqPackedQuaternion::c_limit, yqPackedQuaternion::c_limit));
}

}  // namespace

yqPackedQuaternion::yqPackedQuaternion(int a, int b, int c, int d)
    : m_components{Limited(a), Limited(b), Limited(c), Limited(d)} {}

yqPackedQuaternion::yqPackedQuaternion(const mlVector4D& v)
    : m_components{int16_t(TruncateLimited(c_packScale * v[0])), int16_t(TruncateLimited(c_packScale * v[1])),
                   int16_t(TruncateLimited(c_packScale * v[2])), int16_t(TruncateLimited(c_packScale * v[3]))} {}

yqPackedQuaternion yqPackedQuaternion::operator+(const yqPackedQuaternion& o) const {
  return yqPackedQuaternion(m_components[0] + o.m_components[0], m_components[1] + o.m_components[1],
                            m_components[2] + o.m_components[2], m_components[3] + o.m_components[3]);
}

yqPackedQuaternion yqPackedQuaternion::operator-(const yqPackedQuaternion& o) const {
  return yqPackedQuaternion(m_components[0] - o.m_components[0], m_components[1] - o.m_components[1],
                            m_components[2] - o.m_components[2], m_components[3] - o.m_components[3]);
}

yqPackedQuaternion yqPackedQuaternion::operator*(float f) const {
  return yqPackedQuaternion(TruncateLimited(float(m_components[0]) * f), TruncateLimited(float(m_components[1]) * f),
                            TruncateLimited(float(m_components[2]) * f), TruncateLimited(float(m_components[3]) * f));
}

yqPackedQuaternion operator*(float f, const yqPackedQuaternion& q) { return q * f; }

yqPackedQuaternion& yqPackedQuaternion::operator*=(float f) {
  for (int16_t& c : m_components) {
    const float x = float(c) * f;
    if (x != x) {
      c = 0;
    } else if (x >= 32768.0f || x <= -32769.0f) {
      c = int16_t(x > 0.0f ? c_limit : -c_limit);
    } else {
      c = int16_t(int(x));
    }
  }
  return *this;
}

yqPackedQuaternion yqPackedQuaternion::GetTransformed(const mlTransform& transform) const {
  const mlVector3D v(float(m_components[1]) * yqPackedQuaternionRes, float(m_components[2]) * yqPackedQuaternionRes,
                     float(m_components[3]) * yqPackedQuaternionRes);
  const mlVector3D r = transform.TransformVector(v);
  return yqPackedQuaternion(m_components[0], TruncateLimited(r.x * c_packScale), TruncateLimited(r.y * c_packScale),
                            TruncateLimited(r.z * c_packScale));
}

mlVector4D yqPackedQuaternion::Unpack() const {
  return mlVector4D(float(m_components[0]) * yqPackedQuaternionRes, float(m_components[1]) * yqPackedQuaternionRes,
                    float(m_components[2]) * yqPackedQuaternionRes, float(m_components[3]) * yqPackedQuaternionRes);
}

bool yqPackedQuaternion::operator==(const yqPackedQuaternion& o) const {
  return m_components[0] == o.m_components[0] && m_components[1] == o.m_components[1] &&
         m_components[2] == o.m_components[2] && m_components[3] == o.m_components[3];
}

void qlSerialise(bqSerialiser& s, yqPackedQuaternion& q) {
  short c[4] = {q[0], q[1], q[2], q[3]};
  for (short& v : c) s.Serialise(v);
  s.TextNewLine();
  if (s.IsInput()) q = yqPackedQuaternion(c[0], c[1], c[2], c[3]);
}
