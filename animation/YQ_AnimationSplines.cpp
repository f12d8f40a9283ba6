/*
 * Evaluates and serialises keyframe splines over float, vector, quaternion and packed quaternion
 * keys. For a value, the four keyed kinds find the segment through a cached key index and hand its
 * two keys and the tween to a function overloaded on the key type; Scalar multiplies a fixed scale
 * by an inner float spline. Unweighted values of packed keyed splines arrive in
 * yqGlobalQuaternion, not in the out argument, so they must be read before the next evaluation.
 * Loading runs from LoadSpline through Serialise to SerialiseData, which ends by bringing
 * m_keyCount in line with the keys.
 */
#include "animation/YQ_AnimationSplines.h"

#include <cstdint>
#include <utility>

#include "animation/YQ_AnimationManager.h"
#include "animation/YQ_AnimationSplineInternal.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

// These names are the block types written to the stream, and GetNewSpline compares against them
// when loading. Changing one makes existing data of that kind unrecognised.
const zorString yqAnimationSpline_TypeName("Keyframe");
const zorString yqAnimationSplineLinear_TypeName("Linear");
const zorString yqAnimationSplineCubic_TypeName("Cubic");
const zorString yqAnimationSplineCubicC2_TypeName("CubicC2");
const zorString yqAnimationSplineConstant_TypeName("Constant");
const zorString yqAnimationSplineScalar_TypeName("Scalar");

// One buffer shared by all packed splines, in (w, x, y, z) order. It starts as the identity
// rotation.
float yqGlobalQuaternion[4] = {1.0f, 0.0f, 0.0f, 0.0f};

namespace {

// Scalar splines nest through their inner spline; a file cannot nest them
// deeper than this (the reader recurses).
constexpr int c_maxSplineNesting = 16;
// Counts the LoadSpline calls now in progress, over all key types together, since a Scalar of any
// type loads a float spline inside itself. The outermost call sees 0, and a call that sees 16 is
// refused.
int s_splineLoadDepth = 0;

// ---------------------------------------------------------------- per key type

// Rest values of empty splines.
void SetRest(float& v) { v = 0.0f; }
void SetRest(mlVector3D& v) { v = mlVector3D(0.0f, 0.0f, 0.0f); }
// For rotations, rest is the identity and not zero, so an empty channel still yields a valid
// rotation.
void SetRest(mlVector4D& v) { v = mlVector4D(1.0f, 0.0f, 0.0f, 0.0f); }
void SetRest(yqPackedQuaternion& v) { v = yqPackedQuaternion(30000, 0, 0, 0); }

void SetZero(float& v) { v = 0.0f; }
void SetZero(mlVector3D& v) { v = mlVector3D(0.0f, 0.0f, 0.0f); }
// Differs from the rest value on purpose of use: a velocity of zero means no change, so here w is
// 0 too.
void SetZero(mlVector4D& v) { v = mlVector4D(0.0f, 0.0f, 0.0f, 0.0f); }
void SetZero(yqPackedQuaternion& v) { v = yqPackedQuaternion(0, 0, 0, 0); }

void SetGlobalQuaternion(float a, float b, float c, float d) {
  yqGlobalQuaternion[0] = a;
  yqGlobalQuaternion[1] = b;
  yqGlobalQuaternion[2] = c;
  yqGlobalQuaternion[3] = d;
}

// Elements of the key arrays: no label, then a new line.
void SerialiseElement(bqSerialiser& s, float& v) { qlSerialise(s, v); }
void SerialiseElement(bqSerialiser& s, mlVector3D& v) { qlSerialise(s, v); }
void SerialiseElement(bqSerialiser& s, mlVector4D& v) { qlSerialise(s, v); }
void SerialiseElement(bqSerialiser& s, yqPackedQuaternion& v) { qlSerialise(s, v); }

// Bytes of one element in the binary form.
constexpr int BinaryBytes(const float*) { return 4; }
constexpr int BinaryBytes(const mlVector3D*) { return 12; }
constexpr int BinaryBytes(const mlVector4D*) { return 16; }
constexpr int BinaryBytes(const yqPackedQuaternion*) { return 8; }

// GetMemorySize terms beyond the base's 12 + 4n: per key of each kind, and
// the Scalar kind's own.
struct MemoryTerms {
  // Fixed figures per key type, not sizeof, so a change to the key structs does not alter the
  // reported sizes. Constant splines use the linear term as well.
  int linear, cubic, cubicC2, scalar;
};
constexpr MemoryTerms Terms(const float*) { return {8, 12, 12, 12}; }
constexpr MemoryTerms Terms(const mlVector3D*) { return {32, 48, 48, 36}; }
constexpr MemoryTerms Terms(const mlVector4D*) { return {32, 48, 48, 36}; }
constexpr MemoryTerms Terms(const yqPackedQuaternion*) { return {12, 24, 20, 20}; }

template <typename T>
constexpr MemoryTerms TermsOf() {
  // The null pointer only selects the overload by its type and is not dereferenced.
  return Terms(static_cast<const T*>(nullptr));
}

// ---------------------------------------------------------------- evaluation

// The cached search: the key that starts the segment holding t goes to
// cache, the tween is returned. keys is not empty. A cache outside the keys
// (a channel's value from before a reload) counts as 0.
template <typename Key>
float CachedSearch(const std::vector<Key>& keys, int& cache, float t) {
  const int n = int(keys.size());
  // The cache is only a hint. A wrong value costs time but does not change the result, because the
  // tests below check the times again.
  const int k = cache >= 0 && cache < n ? cache : 0;
  // The segment is half open, t0 <= t < t1, so its length is above zero and the division cannot be
  // by zero. Two keys at the same time form a segment that no t can match.
  if (t >= keys[k].time && k + 1 < n && t < keys[k + 1].time) {
    cache = k;
    return (t - keys[k].time) / (keys[k + 1].time - keys[k].time);
  }
  // Forward playback mostly steps into the following segment. With keys at 0, 1 and 3, cache 0 and
  // t = 2, this sets cache to 1 and returns a tween of 0.5.
  if (k + 2 < n && t >= keys[k + 1].time && t < keys[k + 2].time) {
    cache = k + 1;
    return (t - keys[k + 1].time) / (keys[k + 2].time - keys[k + 1].time);
  }
  // Catches playback that has jumped back to the start, as a loop does, without the scan.
  if (n >= 2 && keys[0].time <= t && t < keys[1].time) {
    cache = 0;
    return (t - keys[0].time) / (keys[1].time - keys[0].time);
  }
  // The first key later than t ends the segment, so the key before it is at or before t. If that
  // first later key is key 0, t lies before the spline and the first value is held.
  for (int i = 0; i < n; ++i) {
    if (t < keys[i].time) {
      if (i == 0) {
        cache = 0;
        return 0.0f;
      }
      cache = i - 1;
      return (t - keys[i - 1].time) / (keys[i].time - keys[i - 1].time);
    }
  }
  // At or past the last key, which is held with a tween of 0. Callers rely on that 0 to avoid
  // reading a key after the last one.
  cache = n - 1;
  return 0.0f;
}

// Float and vector keys.
template <typename V>
void LinearValue(V& out, const V& a, const V& b, float u) {
  // At a tween of 0 the stored value comes back exactly, with no arithmetic on b.
  out = u == 0.0f ? a : a * (1.0f - u) + b * u;
}

template <typename V>
void LinearValueWeighted(V& out, const V& a, const V& b, float u, float w) {
  // The weight goes into both factors, so the value is not blended first and scaled later. With u
  // = 0.25 and w = 0.5 the result is 0.375 a + 0.125 b.
  out = u == 0.0f ? a * w : a * ((1.0f - u) * w) + b * (u * w);
}

template <typename V>
void CubicValue(V& out, const V& a, const V& b, const V& s, const V& e, float d, float u) {
  if (u == 0.0f) {
    out = a;
    return;
  }
  const yqHermiteBasis h = yqHermiteAt(u);
  // Tangents are per unit of time while the basis runs over a tween from 0 to 1, hence the factor
  // d on both tangent terms.
  out = a * h.h00 + b * h.h01 + s * (d * h.h10) + e * (d * h.h11);
}

template <typename V>
void CubicVelocity(V& out, const V& a, const V& b, const V& s, const V& e, float d, float u) {
  const float u2 = u * u;
  // The derivatives of the Hermite basis by u; the division by d then turns them into a rate per
  // unit of time. At u = 0.5 this comes to 1.5 (b - a) / d - 0.25 (s + e). With b - a = 4, d = 2
  // and both tangents 2 that is 3 - 1 = 2, the slope of the straight line.
  const V sum = s * (d * (3.0f * u2 - 4.0f * u + 1.0f)) + b * (6.0f * u - 6.0f * u2) +
                a * (6.0f * u2 - 6.0f * u) + e * (d * (3.0f * u2 - 2.0f * u));
  out = sum * (1.0f / d);
}

template <typename V>
void LinearVelocity(V& out, const V& a, const V& b, float f) {
  // f is one over the segment's length, worked out by the caller so that a zero length can be
  // handled there.
  out = (b - a) * f;
}

// Packed keys: values in float from the integer components, delivered in
// yqGlobalQuaternion; velocities and weighted values in packed arithmetic.
void ConstantValue(const yqPackedQuaternion& a) {
  // The integer components are scaled straight to float, so the result does not pass through
  // another packed value.
  SetGlobalQuaternion(float(a[0]) * yqPackedQuaternionRes, float(a[1]) * yqPackedQuaternionRes,
                      float(a[2]) * yqPackedQuaternionRes, float(a[3]) * yqPackedQuaternionRes);
}

void LinearValue(yqPackedQuaternion&, const yqPackedQuaternion& a, const yqPackedQuaternion& b, float u) {
  if (u == 0.0f) {
    ConstantValue(a);
    return;
  }
  float r[4];
  // Blends in float and scales once at the end, so the blend is not rounded to packed steps. The
  // unnamed out parameter stays untouched.
  for (int i = 0; i < 4; ++i) r[i] = ((1.0f - u) * float(a[i]) + u * float(b[i])) * yqPackedQuaternionRes;
  SetGlobalQuaternion(r[0], r[1], r[2], r[3]);
}

void LinearValueWeighted(yqPackedQuaternion& out, const yqPackedQuaternion& a, const yqPackedQuaternion& b, float u,
                         float w) {
  // Unlike the unweighted overload, this one writes to out and leaves yqGlobalQuaternion alone.
  out = u == 0.0f ? a * w : a * ((1.0f - u) * w) + b * (u * w);
}

void CubicValue(yqPackedQuaternion&, const yqPackedQuaternion& a, const yqPackedQuaternion& b,
                const yqPackedQuaternion& s, const yqPackedQuaternion& e, float d, float u) {
  if (u == 0.0f) {
    ConstantValue(a);
    return;
  }
  const yqHermiteBasis h = yqHermiteAt(u);
  // The weights of the two end values add up to 1, so the second follows from the first and equal
  // end values with zero tangents stay constant.
  const float h01 = 1.0f - h.h00;
  float r[4];
  for (int i = 0; i < 4; ++i)
    r[i] = (h.h00 * float(a[i]) + h01 * float(b[i]) + d * h.h10 * float(s[i]) + d * h.h11 * float(e[i])) *
           yqPackedQuaternionRes;
  SetGlobalQuaternion(r[0], r[1], r[2], r[3]);
}

void CubicVelocity(yqPackedQuaternion& out, const yqPackedQuaternion& a, const yqPackedQuaternion& b,
                   const yqPackedQuaternion& s, const yqPackedQuaternion& e, float d, float u) {
  const float u2 = u * u;
  const yqPackedQuaternion p1 = s * d;
  const yqPackedQuaternion p2 = e * d;
  const yqPackedQuaternion p3 = a * (6.0f * u2 - 6.0f * u);
  const yqPackedQuaternion p4 = b * (6.0f * u - 6.0f * u2);
  // The two value terms are added first and the tangent terms after them. Since this is packed
  // arithmetic, a different order may round differently.
  yqPackedQuaternion sum = p3 + p4;
  sum = sum + p1 * (3.0f * u2 - 4.0f * u + 1.0f);
  sum = sum + p2 * (3.0f * u2 - 2.0f * u);
  out = sum * (1.0f / d);
}

void LinearVelocity(yqPackedQuaternion& out, const yqPackedQuaternion& a, const yqPackedQuaternion& b, float f) {
  out = (b - a) * f;
}

// The value of a spline's own evaluation, scaled: Cubic kinds weight the
// finished value; packed ones pack the floats of yqGlobalQuaternion first.
template <typename V>
void WeightValue(V& out, float w) {
  out = out * w;
}

void WeightValue(yqPackedQuaternion& out, float w) {
  // The packed evaluation has just left its result in yqGlobalQuaternion and not in out, so it is
  // fetched from there. No other packed evaluation may run in between.
  out = yqPackedQuaternion(
      mlVector4D(yqGlobalQuaternion[0], yqGlobalQuaternion[1], yqGlobalQuaternion[2], yqGlobalQuaternion[3]));
  out *= w;
}

// Empty splines.
template <typename V>
void RestValue(V& out) {
  SetRest(out);
}

// Goes to the same place as a packed value from a spline with keys, so the caller need not know
// that the spline is empty.
void RestValue(yqPackedQuaternion&) { SetGlobalQuaternion(1.0f, 0.0f, 0.0f, 0.0f); }

template <typename V>
void RestValueWeighted(V& out, float w) {
  // Goes to out for packed keys too, as weighted values do.
  SetRest(out);
  out = out * w;
}

// ---------------------------------------------------------------- reading

// Reading: whether count keys of keyBytes binary bytes (elements text
// elements) can still lie in the stream; a negative or impossible count is
// damage, refused before anything is allocated for it.
bool CountFits(bqSerialiser& s, int count, int keyBytes, int elements) {
  if (count < 0 || !s.Good()) return false;
  const int size = s.Stream().Size();
  // A stream that cannot tell its size gives no limit to check against, so the count is accepted.
  if (size < 0) return true;
  const int64_t left = int64_t(size) - int64_t(s.Tell());
  // A text element is at least a digit and a line end.
  const int64_t least = s.IsBinary() ? int64_t(count) * keyBytes : int64_t(count) * elements * 2;
  return least <= left;
}

// The key count and the key times, shared by the four keyed kinds. On
// reading, keys is resized to the count first; false when the data is
// damaged (keys then empty).
template <typename Key>
bool SerialiseCountAndTimes(bqSerialiser& s, std::vector<Key>& keys, int keyBytes, int elements) {
  s.TextFormatting("keyFrameCount:\t");
  // The same variable serves both directions: on writing it carries the number of keys out, on
  // reading it is overwritten from the stream.
  int count = int(keys.size());
  s.Serialise(count);
  s.TextNewLine();
  if (s.IsInput()) {
    // Old keys go before the check, so a refused count cannot leave earlier data behind.
    keys.clear();
    if (!CountFits(s, count, keyBytes, elements)) {
      s.SetGood(false);
      return false;
    }
    // All keys must exist before the times are read, because the stream holds one whole array
    // after another while memory holds one struct per key.
    keys.resize(size_t(count));
  }
  s.BeginBlock("keyTimeArray");
  for (Key& k : keys) {
    qlSerialise(s, k.time);
    // Stops at the first failure instead of running through the rest of a large count. EndBlock
    // below is still reached, so blocks stay paired.
    if (!s.Good()) break;
  }
  s.EndBlock(c_defaultComment);
  return s.Good();
}

template <typename Key, typename T>
void SerialiseArray(bqSerialiser& s, const char* block, std::vector<Key>& keys, T Key::*field) {
  // The member pointer picks which field of the key is moved, so values and both sorts of tangent
  // share this loop.
  s.BeginBlock(block);
  for (Key& k : keys) {
    SerialiseElement(s, k.*field);
    if (!s.Good()) break;
  }
  s.EndBlock(c_defaultComment);
}

// Damage leaves no keys behind.
template <typename Key>
void DropKeysIfDamaged(bqSerialiser& s, std::vector<Key>& keys) {
  // Only reading drops keys; a failed write must not destroy the spline in memory.
  if (s.IsInput() && !s.Good()) keys.clear();
}

// The Constant and Linear kinds: a time and a value per key.
template <typename Key>
void SerialiseValueKeys(bqSerialiser& s, std::vector<Key>& keys) {
  const int valueBytes = BinaryBytes(static_cast<const decltype(Key::value)*>(nullptr));
  // Four bytes for the time plus the value, and two text elements per key. A quaternion key thus
  // needs at least 20 bytes in binary.
  if (SerialiseCountAndTimes(s, keys, 4 + valueBytes, 2)) SerialiseArray(s, "keyDataArray:", keys, &Key::value);
  DropKeysIfDamaged(s, keys);
}

// count keys, key i made by make(i); a count below 0 makes none.
template <typename Key, typename Make>
void BuildKeys(std::vector<Key>& keys, int count, Make make) {
  // The callback runs once per key after the resize, so with a count of 0 or less the source
  // arrays are not touched.
  keys.resize(size_t(count > 0 ? count : 0));
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = make(i);
}

// ---------------------------------------------------------------- shared evaluation of the keyed kinds

// Finds t's segment through the cache and hands its first key, the key after
// it (the same key at a tween of 0) and the tween to value. An empty spline
// gives the rest value (weighted: the rest value times weight).
template <typename T, typename Key, typename Value>
void EvaluateKeys(T& out, const std::vector<Key>& keys, int& cache, float t, Value value) {
  if (keys.empty()) {
    cache = 0;
    RestValue(out);
    return;
  }
  // The search must run first, because it stores the segment's key in cache and the next line
  // reads it.
  const float u = CachedSearch(keys, cache, t);
  const size_t k = size_t(cache);
  // A tween of 0 can mean the last key, where k + 1 would be out of range, so the same key is
  // passed twice.
  value(keys[k], keys[u == 0.0f ? k : k + 1], u);
}

template <typename T, typename Key, typename Value>
void EvaluateKeysWeighted(T& out, float weight, const std::vector<Key>& keys, int& cache, float t, Value value) {
  if (keys.empty()) {
    cache = 0;
    RestValueWeighted(out, weight);
    return;
  }
  // The weight is not applied here: the value callback must already include it. Only the empty
  // case above uses weight directly.
  EvaluateKeys(out, keys, cache, t, value);
}

// The Hermite kinds: tangents(a, b) gives the leaving and arriving tangents
// of the segment from key a to key b.
template <typename T, typename Key, typename Tangents>
void HermiteValue(T& out, const std::vector<Key>& keys, int& cache, float t, Tangents tangents) {
  EvaluateKeys(out, keys, cache, t, [&](const Key& a, const Key& b, float u) {
    const std::pair<const T*, const T*> ends = tangents(a, b);
    // The segment length comes from the two keys. At a tween of 0 both are the same key and it is
    // 0, which does no harm because CubicValue then returns the first value at once.
    CubicValue(out, a.value, b.value, *ends.first, *ends.second, b.time - a.time, u);
  });
}

// Weighted: the value at t, then weighted (packed: packed first).
template <typename T, typename Key, typename Tangents>
void HermiteValueWeighted(T& out, float weight, const std::vector<Key>& keys, int& cache, float t,
                          Tangents tangents) {
  if (keys.empty()) {
    cache = 0;
    RestValueWeighted(out, weight);
    return;
  }
  // The order matters for packed keys: this call fills yqGlobalQuaternion, and WeightValue then
  // packs and scales what it finds there.
  HermiteValue(out, keys, cache, t, tangents);
  WeightValue(out, weight);
}

// Through the uncached search; at a key's time its leaving tangent.
template <typename T, typename Key, typename Tangents>
void HermiteVelocity(T& out, const yqAnimationSpline<T>& spline, const std::vector<Key>& keys, float t,
                     Tangents tangents) {
  if (keys.empty()) {
    SetZero(out);
    return;
  }
  int k = 0;
  float u = 0.0f;
  // This search leaves the cache alone, so asking for a velocity does not disturb the position
  // kept for values.
  spline.GetKeyAndTweenSlow(k, u, t);
  const Key& a = keys[size_t(k)];
  if (u == 0.0f) {
    // Also taken before the first key and from the last key on, where the search reports the end
    // key with a tween of 0.
    out = *tangents(a, a).first;
    return;
  }
  // A tween other than 0 comes only from inside a segment, so the following key exists.
  const Key& b = keys[size_t(k) + 1];
  const std::pair<const T*, const T*> ends = tangents(a, b);
  CubicVelocity(out, a.value, b.value, *ends.first, *ends.second, b.time - a.time, u);
}

template <typename Key>
std::pair<const decltype(Key::velocityStart)*, const decltype(Key::velocityStart)*> TwoTangents(const Key& a,
                                                                                               const Key&) {
  // Both tangents belong to the segment that starts at a, so the arriving tangent is stored with
  // the key before the one it arrives at. The second key is not consulted.
  return {&a.velocityStart, &a.velocityEnd};
}

template <typename Key>
std::pair<const decltype(Key::velocity)*, const decltype(Key::velocity)*> SharedTangents(const Key& a,
                                                                                        const Key& b) {
  // Each key has one tangent, used both on arriving and on leaving, so the velocity does not jump
  // at a key.
  return {&a.velocity, &b.velocity};
}

}  // namespace

// ================================================================ base

template <typename T>
void yqAnimationSpline<T>::GetVelocity(T& out, float) {
  SetZero(out);
}

template <typename T>
float yqAnimationSpline<T>::GetLength() const {
  // The time of the last key, not the span between the ends: keys at 2 and 5 give 5.
  return m_keyCount == 0 ? 0.0f : GetKeyTime(m_keyCount - 1);
}

template <typename T>
int yqAnimationSpline<T>::GetMemorySize() const {
  // Relies on m_keyCount, which the derived kinds must keep equal to the number of keys they hold.
  return 12 + 4 * m_keyCount;
}

template <typename T>
const zorString& yqAnimationSpline<T>::GetSplineType() const {
  return yqAnimationSpline_TypeName;
}

template <typename T>
int yqAnimationSpline<T>::GetCodeVersion() const {
  return 1;
}

template <typename T>
void yqAnimationSpline<T>::GetKeyAndTweenSlow(int& key, float& tween, float t) const {
  key = 0;
  tween = 0.0f;
  const int n = m_keyCount;
  // An empty spline and a time before the first key both report key 0 with tween 0, so a caller
  // must test for empty before using the key.
  if (n == 0 || t < GetKeyTime(0)) return;
  for (int k = 0; k + 1 < n; ++k) {
    const float t0 = GetKeyTime(k);
    const float t1 = GetKeyTime(k + 1);
    // The half-open test skips segments of zero length, so the division is by a positive number.
    if (t0 <= t && t < t1) {
      key = k;
      tween = (t - t0) / (t1 - t0);
      return;
    }
  }
  key = n - 1;
}

template <typename T>
void yqAnimationSpline<T>::Serialise(bqSerialiser& s) {
  // The block type is the spline kind's name, which LoadSpline peeks at to choose the class before
  // this call reads it.
  s.BeginBlock(GetSplineType());
  s.TextFormatting("Version\t");
  int version = GetCodeVersion();
  s.Serialise(version);
  s.TextNewLine();
  // A foreign version is not interpreted: the error is reported, the rest of the block is passed
  // over, and the spline keeps the keys it had.
  if (s.IsInput() && s.Good() && version != GetCodeVersion()) {
    yqAnimationManager::FileLoadError(zorFormatString(
        "Version mismatch in yqAnimationSpline (data == %i, code == %i)", version, GetCodeVersion()));
    s.SeekBlockEnd();
  } else if (s.Good()) {
    SerialiseData(s);
  }
  // Noted before EndBlock, so only a failure up to this point counts as damage in the block.
  const bool damaged = s.IsInput() && !s.Good();
  s.EndBlock(c_defaultComment);
  if (damaged) {
    yqAnimationManager::FileLoadError(
        zorFormatString("Damaged %s block in yqAnimationSpline", GetSplineType().c_str()));
  }
}

template <typename T>
yqAnimationSpline<T>* yqAnimationSpline<T>::GetNewSpline(const zorString& typeName) {
  // The new spline is empty and belongs to the caller. The base name Keyframe is not in the list
  // and gives null, like an unknown name.
  if (typeName == yqAnimationSplineLinear_TypeName) return new yqAnimationSplineLinear<T>();
  if (typeName == yqAnimationSplineCubic_TypeName) return new yqAnimationSplineCubic<T>();
  if (typeName == yqAnimationSplineCubicC2_TypeName) return new yqAnimationSplineCubicC2<T>();
  if (typeName == yqAnimationSplineConstant_TypeName) return new yqAnimationSplineConstant<T>();
  if (typeName == yqAnimationSplineScalar_TypeName) return new yqAnimationSplineScalar<T>();
  return nullptr;
}

template <typename T>
yqAnimationSpline<T>* yqAnimationSpline<T>::LoadSpline(bqSerialiser& s) {
  // Only peeks, because Serialise reads the block's opening itself.
  const zorString name = s.PeekBlockType();
  if (!s.Good()) {
    // Not a block at all: nothing to skip, the stream stays failed.
    yqAnimationManager::FileLoadError(zorString("Damaged spline block in yqAnimationSpline"));
    // Every path of this function returns a spline, so callers get an empty one instead of null;
    // it evaluates to the rest value.
    return new yqAnimationSplineCubicC2<T>();
  }
  yqAnimationSpline<T>* spline = GetNewSpline(name);
  // Both cases end alike: report, free what was made, pass over the block and return an empty
  // spline, so that the data after the block can still be read.
  if (!spline || s_splineLoadDepth >= c_maxSplineNesting) {
    yqAnimationManager::FileLoadError(spline ? zorString("Spline blocks nested too deeply in yqAnimationSpline")
                                             : zorFormatString("Unrecognised splineType: %s", name.c_str()));
    delete spline;
    s.SkipBlock();
    return new yqAnimationSplineCubicC2<T>();
  }
  // Counted back however the block ends, so that a reader which returns from
  // a fatal error (the fuzz harness) starts the next file at depth 0.
  struct Depth {
    Depth() { ++s_splineLoadDepth; }
    ~Depth() { --s_splineLoadDepth; }
  } depth;
  spline->Serialise(s);
  return spline;
}

// ================================================================ Constant

template <typename T>
yqAnimationSplineConstant<T>::yqAnimationSplineConstant(int count, const float* times, const T* values) {
  // Copies count entries from both arrays, so the caller may free them afterwards.
  BuildKeys(m_keys, count, [&](size_t i) { return KeyData{times[i], values[i]}; });
  this->m_keyCount = int(m_keys.size());
}

template <typename T>
yqAnimationSplineConstant<T>::yqAnimationSplineConstant(const yqAnimationSplineConstant& o)
    : yqAnimationSpline<T>(o), m_keys(o.m_keys) {}

template <typename T>
yqAnimationSpline<T>* yqAnimationSplineConstant<T>::Clone() const {
  return new yqAnimationSplineConstant<T>(*this);
}

template <typename T>
float yqAnimationSplineConstant<T>::GetKeyAndTween(float t) {
  // Returns only the tween; the matching key index is left in m_keyIndexCache.
  return CachedSearch(m_keys, this->m_keyIndexCache, t);
}

template <typename T>
void yqAnimationSplineConstant<T>::GetData(T& out, float t) {
  // Passes the key's value with a tween of 0, so the later key plays no part. Going through
  // LinearValue sends packed keys to yqGlobalQuaternion and the others to out.
  EvaluateKeys(out, m_keys, this->m_keyIndexCache, t,
               [&out](const KeyData& a, const KeyData&, float) { LinearValue(out, a.value, a.value, 0.0f); });
}

template <typename T>
void yqAnimationSplineConstant<T>::GetData(T& out, float t, float weight) {
  EvaluateKeysWeighted(out, weight, m_keys, this->m_keyIndexCache, t,
                       [&out, weight](const KeyData& a, const KeyData&, float) { out = a.value * weight; });
}

template <typename T>
int yqAnimationSplineConstant<T>::GetMemorySize() const {
  // Ten vector keys give 12 + 40 from the base, plus 4 and 10 * 32, which makes 376.
  return yqAnimationSpline<T>::GetMemorySize() + 4 + TermsOf<T>().linear * this->m_keyCount;
}

template <typename T>
void yqAnimationSplineConstant<T>::SerialiseData(bqSerialiser& s) {
  SerialiseValueKeys(s, m_keys);
  // Set after the read, because damage may have emptied the keys.
  this->m_keyCount = int(m_keys.size());
}

// ================================================================ Linear

template <typename T>
yqAnimationSplineLinear<T>::yqAnimationSplineLinear(int count, const float* times, const T* values) {
  BuildKeys(m_keys, count, [&](size_t i) { return KeyData{times[i], values[i]}; });
  this->m_keyCount = int(m_keys.size());
}

template <typename T>
yqAnimationSplineLinear<T>::yqAnimationSplineLinear(const yqAnimationSplineLinear& o)
    : yqAnimationSpline<T>(o), m_keys(o.m_keys) {}

template <typename T>
yqAnimationSpline<T>* yqAnimationSplineLinear<T>::Clone() const {
  // A full copy with its own key array; the caller owns it.
  return new yqAnimationSplineLinear<T>(*this);
}

template <typename T>
float yqAnimationSplineLinear<T>::GetKeyAndTween(float t) {
  return CachedSearch(m_keys, this->m_keyIndexCache, t);
}

template <typename T>
void yqAnimationSplineLinear<T>::GetData(T& out, float t) {
  EvaluateKeys(out, m_keys, this->m_keyIndexCache, t,
               [&out](const KeyData& a, const KeyData& b, float u) { LinearValue(out, a.value, b.value, u); });
}

template <typename T>
void yqAnimationSplineLinear<T>::GetData(T& out, float t, float weight) {
  EvaluateKeysWeighted(out, weight, m_keys, this->m_keyIndexCache, t,
                       [&out, weight](const KeyData& a, const KeyData& b, float u) {
                         LinearValueWeighted(out, a.value, b.value, u, weight);
                       });
}

template <typename T>
void yqAnimationSplineLinear<T>::GetVelocity(T& out, float t) {
  // Zero is set first, so the early returns for an empty spline and from the last key on need no
  // value of their own.
  SetZero(out);
  if (m_keys.empty()) {
    this->m_keyIndexCache = 0;
    return;
  }
  // Called for its effect on the cache. The tween is not needed, since the slope is the same over
  // the whole segment.
  GetKeyAndTween(t);
  const int k = this->m_keyIndexCache;
  if (k >= this->m_keyCount - 1) return;
  const float d = GetKeyTime(k + 1) - GetKeyTime(k);
  // A length of 0 can occur when t lies before two first keys that share a time. The factor 0 then
  // gives zero velocity instead of a division by zero.
  const float f = d == 0.0f ? 0.0f : 1.0f / d;
  LinearVelocity(out, m_keys[size_t(k)].value, m_keys[size_t(k) + 1].value, f);
}

template <typename T>
int yqAnimationSplineLinear<T>::GetMemorySize() const {
  return yqAnimationSpline<T>::GetMemorySize() + 4 + TermsOf<T>().linear * this->m_keyCount;
}

template <typename T>
void yqAnimationSplineLinear<T>::SerialiseData(bqSerialiser& s) {
  SerialiseValueKeys(s, m_keys);
  this->m_keyCount = int(m_keys.size());
}

// ================================================================ Cubic

template <typename T>
yqAnimationSplineCubic<T>::yqAnimationSplineCubic(int count, const float* times, const T* values,
                                                  const T* velocitiesStart, const T* velocitiesEnd) {
  // All four arrays must hold count entries.
  BuildKeys(m_keys, count,
            [&](size_t i) { return KeyData{times[i], values[i], velocitiesStart[i], velocitiesEnd[i]}; });
  this->m_keyCount = int(m_keys.size());
}

template <typename T>
yqAnimationSplineCubic<T>::yqAnimationSplineCubic(const yqAnimationSplineCubic& o)
    : yqAnimationSpline<T>(o), m_keys(o.m_keys) {}

template <typename T>
yqAnimationSpline<T>* yqAnimationSplineCubic<T>::Clone() const {
  return new yqAnimationSplineCubic<T>(*this);
}

template <typename T>
float yqAnimationSplineCubic<T>::GetKeyAndTween(float t) {
  return CachedSearch(m_keys, this->m_keyIndexCache, t);
}

template <typename T>
void yqAnimationSplineCubic<T>::GetData(T& out, float t) {
  HermiteValue(out, m_keys, this->m_keyIndexCache, t, TwoTangents<KeyData>);
}

template <typename T>
void yqAnimationSplineCubic<T>::GetData(T& out, float t, float weight) {
  HermiteValueWeighted(out, weight, m_keys, this->m_keyIndexCache, t, TwoTangents<KeyData>);
}

template <typename T>
void yqAnimationSplineCubic<T>::GetVelocity(T& out, float t) {
  HermiteVelocity(out, *this, m_keys, t, TwoTangents<KeyData>);
}

template <typename T>
int yqAnimationSplineCubic<T>::GetMemorySize() const {
  return yqAnimationSpline<T>::GetMemorySize() + 4 + TermsOf<T>().cubic * this->m_keyCount;
}

template <typename T>
void yqAnimationSplineCubic<T>::SerialiseData(bqSerialiser& s) {
  const int valueBytes = BinaryBytes(static_cast<const T*>(nullptr));
  // A time, a value and two tangents per key: for vectors 4 + 3 * 12 = 40 bytes in binary, or 4
  // text elements.
  if (SerialiseCountAndTimes(s, m_keys, 4 + 3 * valueBytes, 4)) {
    // The order of the three arrays is the stored format, so it must stay the same for reading and
    // writing.
    SerialiseArray(s, "keyDataArray:", m_keys, &KeyData::value);
    SerialiseArray(s, "keyVelocityStartArray:", m_keys, &KeyData::velocityStart);
    SerialiseArray(s, "keyVelocityEndArray:", m_keys, &KeyData::velocityEnd);
  }
  DropKeysIfDamaged(s, m_keys);
  this->m_keyCount = int(m_keys.size());
}

// ================================================================ CubicC2

template <typename T>
yqAnimationSplineCubicC2<T>::yqAnimationSplineCubicC2(int count, const float* times, const T* values,
                                                      const T* velocities) {
  // Takes one tangent per key, where the Cubic kind takes two.
  BuildKeys(m_keys, count, [&](size_t i) { return KeyData{times[i], values[i], velocities[i]}; });
  this->m_keyCount = int(m_keys.size());
}

template <typename T>
yqAnimationSplineCubicC2<T>::yqAnimationSplineCubicC2(const yqAnimationSplineCubicC2& o)
    : yqAnimationSpline<T>(o), m_keys(o.m_keys) {}

template <typename T>
yqAnimationSpline<T>* yqAnimationSplineCubicC2<T>::Clone() const {
  return new yqAnimationSplineCubicC2<T>(*this);
}

template <typename T>
float yqAnimationSplineCubicC2<T>::GetKeyAndTween(float t) {
  return CachedSearch(m_keys, this->m_keyIndexCache, t);
}

template <typename T>
void yqAnimationSplineCubicC2<T>::GetData(T& out, float t) {
  HermiteValue(out, m_keys, this->m_keyIndexCache, t, SharedTangents<KeyData>);
}

template <typename T>
void yqAnimationSplineCubicC2<T>::GetData(T& out, float t, float weight) {
  HermiteValueWeighted(out, weight, m_keys, this->m_keyIndexCache, t, SharedTangents<KeyData>);
}

template <typename T>
void yqAnimationSplineCubicC2<T>::GetVelocity(T& out, float t) {
  HermiteVelocity(out, *this, m_keys, t, SharedTangents<KeyData>);
}

template <typename T>
int yqAnimationSplineCubicC2<T>::GetMemorySize() const {
  return yqAnimationSpline<T>::GetMemorySize() + 4 + TermsOf<T>().cubicC2 * this->m_keyCount;
}

template <typename T>
void yqAnimationSplineCubicC2<T>::SerialiseData(bqSerialiser& s) {
  const int valueBytes = BinaryBytes(static_cast<const T*>(nullptr));
  // A time, a value and one tangent: a quaternion key needs 4 + 2 * 16 = 36 bytes in binary.
  if (SerialiseCountAndTimes(s, m_keys, 4 + 2 * valueBytes, 3)) {
    SerialiseArray(s, "keyDataArray:", m_keys, &KeyData::value);
    SerialiseArray(s, "keyVelocityArray:", m_keys, &KeyData::velocity);
  }
  DropKeysIfDamaged(s, m_keys);
  this->m_keyCount = int(m_keys.size());
}

// ================================================================ Scalar

template <typename T>
yqAnimationSplineScalar<T>::yqAnimationSplineScalar() : m_inner(nullptr) {
  // The state before loading: without an inner spline GetData gives the rest value and does not
  // use the scale.
  SetZero(m_scale);
}

template <typename T>
yqAnimationSplineScalar<T>::yqAnimationSplineScalar(yqAnimationSpline<float>* inner, const T& scale)
    : m_inner(inner), m_scale(scale) {
  // Takes over inner, which the destructor deletes. The count is copied here and does not follow
  // later changes to the inner spline's keys.
  this->m_keyCount = inner ? inner->GetKeyCount() : 0;
}

// The inner spline is cloned, not shared, because both copies delete their own in the destructor.
template <typename T>
yqAnimationSplineScalar<T>::yqAnimationSplineScalar(const yqAnimationSplineScalar& o)
    : yqAnimationSpline<T>(o), m_inner(o.m_inner ? o.m_inner->Clone() : nullptr), m_scale(o.m_scale) {}

template <typename T>
yqAnimationSplineScalar<T>::~yqAnimationSplineScalar() {
  delete m_inner;
}

template <typename T>
yqAnimationSpline<T>* yqAnimationSplineScalar<T>::Clone() const {
  return new yqAnimationSplineScalar<T>(*this);
}

template <typename T>
void yqAnimationSplineScalar<T>::GetData(T& out, float t) {
  if (!m_inner || m_inner->GetKeyCount() == 0) {
    this->m_keyIndexCache = 0;
    SetRest(out);
    return;
  }
  // The outer cache is lent to the inner spline and taken back after the evaluation. A caller that
  // keeps one index per channel can thus treat a Scalar like the keyed kinds.
  m_inner->SetKeyIndexCache(this->m_keyIndexCache);
  float x = 0.0f;
  m_inner->GetData(x, t);
  this->m_keyIndexCache = m_inner->GetKeyIndexCache();
  // Example: a scale of (2, 0, 4) and an inner value of 0.5 give (1, 0, 2).
  out = m_scale * x;
}

template <typename T>
void yqAnimationSplineScalar<T>::GetData(T& out, float t, float weight) {
  // Scales the finished value, so the rest value of an empty spline is weighted as well.
  GetData(out, t);
  out = out * weight;
}

template <typename T>
void yqAnimationSplineScalar<T>::GetVelocity(T& out, float t) {
  if (!m_inner) {
    SetZero(out);
    return;
  }
  float x = 0.0f;
  m_inner->GetVelocity(x, t);
  // The scale does not depend on time, so the velocity is the scale times the inner velocity.
  out = m_scale * x;
}

template <typename T>
float yqAnimationSplineScalar<T>::GetLength() const {
  return m_inner ? m_inner->GetLength() : 0.0f;
}

template <typename T>
int yqAnimationSplineScalar<T>::GetMemorySize() const {
  // Adds the inner spline's own full size, which in turn includes any splines nested within it.
  return yqAnimationSpline<T>::GetMemorySize() + TermsOf<T>().scalar + (m_inner ? m_inner->GetMemorySize() : 0);
}

template <typename T>
void yqAnimationSplineScalar<T>::SerialiseData(bqSerialiser& s) {
  // The scale comes before the inner block in the stream, so a failure here is known before the
  // inner spline is loaded.
  SerialiseElement(s, m_scale);
  if (s.IsInput()) {
    // The old inner spline is freed first, and the pointer is then set in either case, to null
    // when the scale could not be read.
    delete m_inner;
    m_inner = s.Good() ? yqAnimationSpline<float>::LoadSpline(s) : nullptr;
  } else if (m_inner) {
    m_inner->Serialise(s);
  } else {
    // No inner spline yet: an empty one keeps the block readable.
    yqAnimationSplineLinear<float> empty;
    // Read back, this becomes an inner spline with no keys, which evaluates to the rest value just
    // as a missing one does.
    empty.Serialise(s);
  }
  // Brought up to date after loading, since the new inner spline may have a different number of
  // keys.
  this->m_keyCount = m_inner ? m_inner->GetKeyCount() : 0;
}

// The template bodies live in this source file, so other files can link only against the key types
// listed here. A new key type needs lines here and its own overloads of SetRest, SetZero,
// SerialiseElement, BinaryBytes and Terms.
template class yqAnimationSpline<float>;
template class yqAnimationSpline<mlVector3D>;
template class yqAnimationSpline<mlVector4D>;
template class yqAnimationSpline<yqPackedQuaternion>;
template class yqAnimationSplineConstant<float>;
template class yqAnimationSplineConstant<mlVector3D>;
template class yqAnimationSplineConstant<mlVector4D>;
template class yqAnimationSplineConstant<yqPackedQuaternion>;
template class yqAnimationSplineLinear<float>;
template class yqAnimationSplineLinear<mlVector3D>;
template class yqAnimationSplineLinear<mlVector4D>;
template class yqAnimationSplineLinear<yqPackedQuaternion>;
template class yqAnimationSplineCubic<float>;
template class yqAnimationSplineCubic<mlVector3D>;
template class yqAnimationSplineCubic<mlVector4D>;
template class yqAnimationSplineCubic<yqPackedQuaternion>;
template class yqAnimationSplineCubicC2<float>;
template class yqAnimationSplineCubicC2<mlVector3D>;
template class yqAnimationSplineCubicC2<mlVector4D>;
template class yqAnimationSplineCubicC2<yqPackedQuaternion>;
template class yqAnimationSplineScalar<float>;
template class yqAnimationSplineScalar<mlVector3D>;
template class yqAnimationSplineScalar<mlVector4D>;
template class yqAnimationSplineScalar<yqPackedQuaternion>;
