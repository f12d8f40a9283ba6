#pragma once
// yqPackedQuaternion: a rotation quaternion in four 16-bit integers, component
// 0 the scalar part, components 1 to 3 the vector part. A component c stands
// for c * yqPackedQuaternionRes (1/30000); every stored component lies within
// +-32700, so floats up to about +-1.09 pack. Rotation splines hold their keys
// and tangents in this form to halve their size.
//
// The arithmetic is the packed splines' own and its rounding is part of the
// result: products with a float truncate toward zero, sums, differences and
// products are limited to +-32700. Nothing here leaves the 16-bit range or
// converts an out-of-range float to an integer: NaN packs as 0.
#include <cstdint>

#include "foundation/ML_Vector.h"

class bqSerialiser;
class mlTransform;

// The float 1/30000: a packed component times this is its float value.
extern const float yqPackedQuaternionRes;

class yqPackedQuaternion {
 public:
  static constexpr int c_limit = 32700;

  // Zero components (left unset they would make runs differ).
  yqPackedQuaternion() : m_components{0, 0, 0, 0} {}
  // Each argument limited to +-32700.
  yqPackedQuaternion(int a, int b, int c, int d);
  // Each component 30000 * v_i limited to +-32700, truncated toward zero.
  explicit yqPackedQuaternion(const mlVector4D& v);

  yqPackedQuaternion operator+(const yqPackedQuaternion& o) const;
  yqPackedQuaternion operator-(const yqPackedQuaternion& o) const;
  yqPackedQuaternion operator*(float f) const;
  // Truncates without the +-32700 limit; a product outside the 16-bit
  // range is limited to +-32700 instead of wrapping.
  yqPackedQuaternion& operator*=(float f);

  // The vector part rotated (and scaled) by the transform's TransformVector,
  // the scalar part as stored.
  yqPackedQuaternion GetTransformed(const mlTransform& transform) const;

  int16_t operator[](int i) const { return m_components[i]; }
  // The float value of each component.
  mlVector4D Unpack() const;

  bool operator==(const yqPackedQuaternion& o) const;
  bool operator!=(const yqPackedQuaternion& o) const { return !(*this == o); }

 private:
  int16_t m_components[4];
};

yqPackedQuaternion operator*(float f, const yqPackedQuaternion& q);

// The four components as 16-bit integers, no label, then a new line.
void qlSerialise(bqSerialiser& s, yqPackedQuaternion& q);
