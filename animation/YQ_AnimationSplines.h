#pragma once
// Keyframe splines: the time-keyed data of every animation channel. One
// abstract template over four key types (float, mlVector3D, mlVector4D, and
// yqPackedQuaternion for rotations held packed) and five kinds:
//   Constant  step keys
//   Linear    straight segments
//   Cubic     Hermite segments, two tangents stored per segment
//   CubicC2   Hermite segments, one tangent per key shared by both sides
//   Scalar    a float spline scaling a constant value
// Keys are in ascending time order (equal times allowed; the later key wins).
// Tangents are rates per unit of key time.
//
// Evaluation is what channels do every frame: GetData finds the segment
// through the key index cache, so forward playback, the step into the next
// segment and the jump back to the first segment cost no scan. The cache is
// the only state evaluation changes; a spline shared by several instances
// gets each instance's cache stored in before and read back after.
// The order of operations is fixed: replays repeat only if these give the
// same bits every run.
//
// Packed-quaternion splines other than Scalar deliver their value in
// yqGlobalQuaternion and leave the output argument alone; read it at once.
// GetDataSlow and IsIdentity are for the float and vector key types.
//
// A spline without keys (a failed load leaves one) evaluates to the key
// type's rest value: 0 for floats and vectors, the identity rotation
// (1, 0, 0, 0) for the two quaternion key types.
//
// The templates are instantiated in the library for the four key types
// only; the fitting constructor and the reduction members (tool time) for
// float, mlVector3D and mlVector4D.
#include <vector>

#include "animation/YQ_PackedQuaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;

// The block names of the kinds ("Keyframe" is the base's, never a block's).
extern const zorString yqAnimationSpline_TypeName;
extern const zorString yqAnimationSplineLinear_TypeName;
extern const zorString yqAnimationSplineCubic_TypeName;
extern const zorString yqAnimationSplineCubicC2_TypeName;
extern const zorString yqAnimationSplineConstant_TypeName;
extern const zorString yqAnimationSplineScalar_TypeName;

// The value of the latest packed-quaternion evaluation, in component order.
extern float yqGlobalQuaternion[4];

template <typename T>
class yqAnimationSpline {
 public:
  virtual ~yqAnimationSpline() {}
  virtual yqAnimationSpline* Clone() const = 0;
  virtual void GetData(T& out, float t) = 0;
  virtual void GetData(T& out, float t, float weight) = 0;
  virtual void GetVelocity(T& out, float t);
  virtual float GetLength() const;
  virtual float GetKeyTime(int index) const = 0;
  virtual int GetMemorySize() const;
  virtual const zorString& GetSplineType() const;
  virtual void SerialiseData(bqSerialiser& s) = 0;
  virtual int GetCodeVersion() const;

  int GetKeyCount() const { return m_keyCount; }
  int GetKeyIndexCache() const { return m_keyIndexCache; }
  void SetKeyIndexCache(int cache) { m_keyIndexCache = cache; }

  T GetDataSlow(float t);
  // The segment and tween without the cache, through GetKeyTime.
  void GetKeyAndTweenSlow(int& key, float& tween, float t) const;
  // True when every sample every 1/300 from 0 to the length lies within
  // tolerance of value; true without sampling when the length is not > 0.
  bool IsIdentity(const T& value, float tolerance);

  // The whole block: type name, version, data. Reading reports a version
  // other than GetCodeVersion, or damaged data, through
  // yqAnimationManager::FileLoadError and leaves the spline without keys.
  void Serialise(bqSerialiser& s);
  // Reads one spline block of any kind; never null. An unknown kind is
  // reported, skipped, and an empty CubicC2 spline stands in for it.
  static yqAnimationSpline* LoadSpline(bqSerialiser& s);
  // A new empty spline of the named kind, or null.
  static yqAnimationSpline* GetNewSpline(const zorString& typeName);

 protected:
  yqAnimationSpline() : m_keyCount(0), m_keyIndexCache(0) {}
  yqAnimationSpline(const yqAnimationSpline& o) : m_keyCount(o.m_keyCount), m_keyIndexCache(0) {}
  yqAnimationSpline& operator=(const yqAnimationSpline&) = delete;

  int m_keyCount;
  int m_keyIndexCache;  // the first key of the segment last found
};

template <typename T>
class yqAnimationSplineConstant : public yqAnimationSpline<T> {
 public:
  struct KeyData {
    float time;
    T value;
  };

  yqAnimationSplineConstant() {}
  yqAnimationSplineConstant(int count, const float* times, const T* values);
  yqAnimationSplineConstant(const yqAnimationSplineConstant& o);

  yqAnimationSpline<T>* Clone() const override;
  void GetData(T& out, float t) override;
  void GetData(T& out, float t, float weight) override;
  float GetKeyTime(int index) const override { return m_keys[index].time; }
  int GetMemorySize() const override;
  const zorString& GetSplineType() const override { return yqAnimationSplineConstant_TypeName; }
  void SerialiseData(bqSerialiser& s) override;
  int GetCodeVersion() const override { return 1; }

  // No range checks: the index must be below the key count.
  const T& GetKeyData(int i) const { return m_keys[i].value; }
  void SetKeyData(int i, const T& v) { m_keys[i].value = v; }

 protected:
  float GetKeyAndTween(float t);

 private:
  std::vector<KeyData> m_keys;
};

template <typename T>
class yqAnimationSplineLinear : public yqAnimationSpline<T> {
 public:
  struct KeyData {
    float time;
    T value;
  };

  yqAnimationSplineLinear() {}
  yqAnimationSplineLinear(int count, const float* times, const T* values);
  yqAnimationSplineLinear(const yqAnimationSplineLinear& o);

  yqAnimationSpline<T>* Clone() const override;
  void GetData(T& out, float t) override;
  void GetData(T& out, float t, float weight) override;
  // The slope of the segment found (the cache moves); zero at the last key.
  void GetVelocity(T& out, float t) override;
  float GetKeyTime(int index) const override { return m_keys[index].time; }
  int GetMemorySize() const override;
  const zorString& GetSplineType() const override { return yqAnimationSplineLinear_TypeName; }
  void SerialiseData(bqSerialiser& s) override;
  int GetCodeVersion() const override { return 1; }

  const T& GetKeyData(int i) const { return m_keys[i].value; }
  void SetKeyData(int i, const T& v) { m_keys[i].value = v; }

 protected:
  float GetKeyAndTween(float t);

 private:
  std::vector<KeyData> m_keys;
};

template <typename T>
class yqAnimationSplineCubic : public yqAnimationSpline<T> {
 public:
  struct KeyData {
    float time;
    T value;
    T velocityStart;  // at this key, for the segment that starts here
    T velocityEnd;    // at the next key, for the same segment
  };

  yqAnimationSplineCubic() {}
  yqAnimationSplineCubic(int count, const float* times, const T* values, const T* velocitiesStart,
                         const T* velocitiesEnd);
  // Fits each segment's tangents to three samples per segment: samples
  // [3i], [3i+1], [3i+2] at 0, 1/3 and 2/3 of segment i, [3(count-1)] the
  // last key; the last key's tangents are zero. count < 1 is a fatal error.
  yqAnimationSplineCubic(int count, const float* times, const T* samples);
  yqAnimationSplineCubic(const yqAnimationSplineCubic& o);

  yqAnimationSpline<T>* Clone() const override;
  void GetData(T& out, float t) override;
  void GetData(T& out, float t, float weight) override;
  // Through the uncached search; key k's velocityStart at a key's time.
  void GetVelocity(T& out, float t) override;
  float GetKeyTime(int index) const override { return m_keys[index].time; }
  int GetMemorySize() const override;
  const zorString& GetSplineType() const override { return yqAnimationSplineCubic_TypeName; }
  void SerialiseData(bqSerialiser& s) override;
  int GetCodeVersion() const override { return 1; }

  const T& GetKeyData(int i) const { return m_keys[i].value; }
  void SetKeyData(int i, const T& v) { m_keys[i].value = v; }
  const T& GetKeyVelocityStart(int i) const { return m_keys[i].velocityStart; }
  const T& GetKeyVelocityEnd(int i) const { return m_keys[i].velocityEnd; }
  void SetKeyVelocityStart(int i, const T& v) { m_keys[i].velocityStart = v; }
  void SetKeyVelocityEnd(int i, const T& v) { m_keys[i].velocityEnd = v; }

  // Fits one cubic a*u^3 + b*u^2 + c*u + d to the spline from key first to
  // key last (samples at 0, 1/3, 2/3 and 1) and tests it every 1/3000;
  // true when no test sample lies further than tolerance.
  bool CreateAndTestPatch(int first, int last, float tolerance, T& a, T& b, T& c, T& d);
  // Greedily replaces runs of segments by single cubic patches within
  // tolerance; fewer than 3 keys stay as they are.
  void Reduce(float tolerance);

 protected:
  float GetKeyAndTween(float t);

 private:
  std::vector<KeyData> m_keys;
};

template <typename T>
class yqAnimationSplineCubicC2 : public yqAnimationSpline<T> {
 public:
  struct KeyData {
    float time;
    T value;
    T velocity;  // shared by the segments on both sides of the key
  };

  yqAnimationSplineCubicC2() {}
  yqAnimationSplineCubicC2(int count, const float* times, const T* values, const T* velocities);
  yqAnimationSplineCubicC2(const yqAnimationSplineCubicC2& o);

  yqAnimationSpline<T>* Clone() const override;
  void GetData(T& out, float t) override;
  void GetData(T& out, float t, float weight) override;
  void GetVelocity(T& out, float t) override;
  float GetKeyTime(int index) const override { return m_keys[index].time; }
  int GetMemorySize() const override;
  const zorString& GetSplineType() const override { return yqAnimationSplineCubicC2_TypeName; }
  void SerialiseData(bqSerialiser& s) override;
  int GetCodeVersion() const override { return 1; }

  const T& GetKeyData(int i) const { return m_keys[i].value; }
  void SetKeyData(int i, const T& v) { m_keys[i].value = v; }
  const T& GetKeyVelocity(int i) const { return m_keys[i].velocity; }
  void SetKeyVelocity(int i, const T& v) { m_keys[i].velocity = v; }

 protected:
  float GetKeyAndTween(float t);

 private:
  std::vector<KeyData> m_keys;
};

// value(t) = inner(t) * scale. The inner spline's cache is this spline's,
// exchanged around each evaluation.
template <typename T>
class yqAnimationSplineScalar : public yqAnimationSpline<T> {
 public:
  yqAnimationSplineScalar();
  // Takes ownership of inner.
  yqAnimationSplineScalar(yqAnimationSpline<float>* inner, const T& scale);
  yqAnimationSplineScalar(const yqAnimationSplineScalar& o);
  ~yqAnimationSplineScalar() override;

  yqAnimationSpline<T>* Clone() const override;
  void GetData(T& out, float t) override;
  void GetData(T& out, float t, float weight) override;
  void GetVelocity(T& out, float t) override;
  float GetLength() const override;
  float GetKeyTime(int index) const override { return m_inner->GetKeyTime(index); }
  int GetMemorySize() const override;
  const zorString& GetSplineType() const override { return yqAnimationSplineScalar_TypeName; }
  void SerialiseData(bqSerialiser& s) override;
  int GetCodeVersion() const override { return 1; }

  const yqAnimationSpline<float>* GetInner() const { return m_inner; }
  const T& GetScale() const { return m_scale; }

  // Replaces the inner spline by the cheapest of a reduced Cubic, a CubicC2,
  // a Linear and a reduced Linear copy whose Scalar spline stays strictly
  // within tolerance of reference; unchanged when none saves memory.
  void Reduce(float tolerance, yqAnimationSpline<T>* reference);

 private:
  yqAnimationSpline<float>* m_inner;
  T m_scale;
};

// ---------------------------------------------------------------- reduction and conversion
// Tool-time functions for float, mlVector3D and mlVector4D. Distances are
// the absolute difference (float) or the Euclidean length over 3 or 4
// components. step is the sampling interval and must be greater than 0
// (a fatal error otherwise). Sampling stops where adding the step no longer
// moves the time. Splines with fewer than two keys: conversions copy the one
// key with zero tangents, reductions leave the spline as it is.

// The largest distance between a and b sampled every step from 0 up to
// (not including) the greater length; 0 when that length is not > 0.
template <typename T>
float GetMaximumDifference(yqAnimationSpline<T>* a, yqAnimationSpline<T>* b, float step);
// The end tangents of the cubic through four samples evenly spaced from t0
// to t1; zero when t1 = t0.
template <typename T>
void GetVelocityStartAndEnd(T& start, T& end, yqAnimationSpline<T>* spline, float t0, float t1);
// New splines owned by the caller; the input is unchanged but for its cache.
template <typename T>
yqAnimationSpline<T>* CopyAsLinear(yqAnimationSpline<T>* spline);
template <typename T>
yqAnimationSpline<T>* CopyAsCubic(yqAnimationSpline<T>* spline);
template <typename T>
yqAnimationSpline<T>* CopyAsCubicC2(yqAnimationSpline<T>* spline);
template <typename T>
yqAnimationSpline<T>* CopyAsScalar(yqAnimationSpline<T>* spline);
// A Linear spline on the step grid within tolerance replaces *spline (which
// is deleted). An error equal to the tolerance passes.
template <typename T>
void ReduceToLinear(yqAnimationSpline<T>** spline, float tolerance, float step);
// A new CubicC2 spline on the step grid within tolerance.
template <typename T>
yqAnimationSpline<T>* ReduceToCubicC2(yqAnimationSpline<T>* spline, float tolerance, float step);
// The smallest of six candidates that stays strictly within tolerance and is
// strictly smaller replaces *spline (deleted); otherwise *spline stays.
template <typename T>
void ReduceSpline(yqAnimationSpline<T>** spline, float tolerance, float step);

extern template class yqAnimationSpline<float>;
extern template class yqAnimationSpline<mlVector3D>;
extern template class yqAnimationSpline<mlVector4D>;
extern template class yqAnimationSpline<yqPackedQuaternion>;
extern template class yqAnimationSplineConstant<float>;
extern template class yqAnimationSplineConstant<mlVector3D>;
extern template class yqAnimationSplineConstant<mlVector4D>;
extern template class yqAnimationSplineConstant<yqPackedQuaternion>;
extern template class yqAnimationSplineLinear<float>;
extern template class yqAnimationSplineLinear<mlVector3D>;
extern template class yqAnimationSplineLinear<mlVector4D>;
extern template class yqAnimationSplineLinear<yqPackedQuaternion>;
extern template class yqAnimationSplineCubic<float>;
extern template class yqAnimationSplineCubic<mlVector3D>;
extern template class yqAnimationSplineCubic<mlVector4D>;
extern template class yqAnimationSplineCubic<yqPackedQuaternion>;
extern template class yqAnimationSplineCubicC2<float>;
extern template class yqAnimationSplineCubicC2<mlVector3D>;
extern template class yqAnimationSplineCubicC2<mlVector4D>;
extern template class yqAnimationSplineCubicC2<yqPackedQuaternion>;
extern template class yqAnimationSplineScalar<float>;
extern template class yqAnimationSplineScalar<mlVector3D>;
extern template class yqAnimationSplineScalar<mlVector4D>;
extern template class yqAnimationSplineScalar<yqPackedQuaternion>;
