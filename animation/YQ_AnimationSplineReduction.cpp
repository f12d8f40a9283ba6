// The tool-time half of the spline family: fitting cubic tangents to
// samples, the reduction members of the Cubic and Scalar kinds, the identity
// test, and the conversions and reductions between kinds. Float and vector
// key types only.
#include <cmath>
#include <vector>

#include "animation/YQ_AnimationSplineInternal.h"
#include "animation/YQ_AnimationSplines.h"
#include "foundation/ZOR_Debug.h"

namespace {

// Steps are in the spline's time unit: a patch 2 units long is tested at about 6000 times.
const float c_patchTestStep = 0.00033333333f;  // 1/3000
const float c_identityStep = 0.0033333334f;    // 1/300

// The tolerance tests compare this with the squared tolerance and so need no square root.
float DistanceSquared(float a, float b) {
  const float d = a - b;
  return d * d;
}
float DistanceSquared(const mlVector3D& a, const mlVector3D& b) { return (a - b).MagnitudeSquared(); }
float DistanceSquared(const mlVector4D& a, const mlVector4D& b) { return (a - b).MagnitudeSquared(); }

float Dot(float a, float b) { return a * b; }
float Dot(const mlVector3D& a, const mlVector3D& b) { return a * b; }
float Dot(const mlVector4D& a, const mlVector4D& b) { return a * b; }

// Component by component.
float Divide(float a, float h) { return a / h; }
mlVector3D Divide(const mlVector3D& a, float h) { return mlVector3D(a.x / h, a.y / h, a.z / h); }
mlVector4D Divide(const mlVector4D& a, float h) { return mlVector4D(a.x / h, a.y / h, a.z / h, a.w / h); }

template <typename T>
T Zero() {
  return T();
}
template <>
float Zero<float>() {
  return 0.0f;
}

template <typename T>
T ValueAt(yqAnimationSpline<T>* spline, float t) {
  T out = Zero<T>();
  spline->GetData(out, t);
  return out;
}

void CheckStep(float step) {
  // Written as a negation so that NaN is refused too. A step of 0 would end each sampling loop
  // after its first time, and segments would pass without a look at their interior.
  if (!(step > 0.0f)) zorFATAL("yqAnimationSpline -- sampling step %g is not above 0\n", double(step));
}

// The walk of both grid reductions: segments from a grow a step at a time
// while passes(a, b) holds; the key times found, from the first key to the
// length. S has at least two keys.
template <typename T, typename Passes>
std::vector<float> WalkGrid(yqAnimationSpline<T>* S, float step, Passes passes) {
  const float length = S->GetLength();
  std::vector<float> keys(1, S->GetKeyTime(0));
  float a = keys[0];
  // Two steps is the shortest segment with a sample between its ends, which is where a fit can
  // first go wrong. With step 0.25 and length 1, if 0 to 0.5 passes and 0 to 0.75 fails, a key is
  // set at 0.5; if 0.5 to 1 then passes, the keys are 0, 0.5 and 1.
  float b = a + 2.0f * step;
  for (;;) {
    if (passes(a, b)) {
      const float longer = b + step;
      if (longer <= length && longer > b) {
        b = longer;
        continue;
      }
      // Another step would pass the length, so the segment closes at the length itself, not at b.
      keys.push_back(length);
      return keys;
    }
    const float shorter = b - step;
    if (!(shorter > a)) {  // the time no longer moves: end at the length
      keys.push_back(length);
      return keys;
    }
    // One step back is the last end that passed. If the very first try failed, it is a single step
    // from a, taken without a test so that the walk moves on.
    keys.push_back(shorter);
    a = shorter;
    b = a + 2.0f * step;
  }
}

}  // namespace

// ================================================================ fitting and reduction members

template <typename T>
yqAnimationSplineCubic<T>::yqAnimationSplineCubic(int count, const float* times, const T* samples) {
  // Takes three samples per key, at the key and at one and two thirds of the way to the next. The
  // last key has no segment, so only its first sample is read and its velocities stay zero.
  if (count < 1) zorFATAL("yqAnimationSplineCubic -- fitting %d keys: at least one is needed\n", count);
  m_keys.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    KeyData& k = m_keys[size_t(i)];
    k.time = times[i];
    k.value = samples[3 * i];
    k.velocityStart = Zero<T>();
    k.velocityEnd = Zero<T>();
  }
  for (int i = 0; i + 1 < count; ++i) {
    const T& p0 = samples[3 * i];
    const T& p1 = samples[3 * i + 1];
    const T& p2 = samples[3 * i + 2];
    const T& p3 = samples[3 * i + 3];
    const float d = times[i + 1] - times[i];
    // The cubic p0 + c1 u + c2 u^2 + c3 u^3 that passes through the four samples at u = 0, 1/3,
    // 2/3 and 1. Samples 0, 1, 2, 3 give c1 = 3 and c2 = c3 = 0.
    const T c1 = p0 * -5.5f + p1 * 9.0f - p2 * 4.5f + p3;
    const T c2 = p0 * 9.0f - p1 * 22.5f + p2 * 18.0f - p3 * 4.5f;
    const T c3 = p0 * -4.5f + p1 * 13.5f - p2 * 13.5f + p3 * 4.5f;
    // Turns slopes per u into slopes per time: c1 = 3 over a segment of 2 is a velocity of 1.5.
    // Keys at the same time get zero velocities instead of a division by zero.
    const float f = d == 0.0f ? 0.0f : 1.0f / d;
    m_keys[size_t(i)].velocityStart = c1 * f;
    // The slope at u = 1, which is where the next key lies. Both velocities of a segment are
    // stored in the key that starts it.
    m_keys[size_t(i)].velocityEnd = (c1 + c2 * 2.0f + c3 * 3.0f) * f;
  }
  this->m_keyCount = count;
}

// Fits one cubic, a u^3 + b u^2 + c u + d, across the keys first to last and tells whether it
// stays within the tolerance of the present curve. The coefficients are filled in even when the
// answer is false, and Reduce relies on that for neighbouring keys.
template <typename T>
bool yqAnimationSplineCubic<T>::CreateAndTestPatch(int first, int last, float tolerance, T& a, T& b, T& c, T& d) {
  const float t0 = GetKeyTime(first);
  const float t1 = GetKeyTime(last);
  const float D = t1 - t0;
  T p0 = Zero<T>(), p1 = Zero<T>(), p2 = Zero<T>(), p3 = Zero<T>();
  GetData(p0, t0);
  GetData(p1, t0 + D / 3.0f);
  GetData(p2, t0 + (2.0f * D) / 3.0f);
  GetData(p3, t0 + (3.0f * D) / 3.0f);
  a = p0 * -4.5f + p1 * 13.5f - p2 * 13.5f + p3 * 4.5f;
  b = p0 * 9.0f - p1 * 22.5f + p2 * 18.0f - p3 * 4.5f;
  c = p0 * -5.5f + p1 * 9.0f - p2 * 4.5f + p3;
  d = p0;
  // A segment without duration has nothing to sample and would divide by zero below.
  if (!(t0 < t1)) return true;
  const float limit = tolerance * tolerance;
  const T ca = a, cb = b, cc = c, cd = d;
  return yqForEachSampleTime(t0, t1, c_patchTestStep, [&](float t) {
    const float u = (t - t0) / D;
    const float u2 = u * u;
    const float u3 = u2 * u;
    const T patch = ca * u3 + cb * u2 + cc * u + cd;
    T x = Zero<T>();
    GetData(x, t);
    return !(DistanceSquared(patch, x) > limit);
  });
}

// Greedy merging: each patch is stretched key by key until it no longer fits, then the next one
// starts at the last key that did. With four keys, if 0 to 2 fits and 0 to 3 does not, the patches
// are 0 to 2 and 2 to 3, and key 1 is dropped. Fewer than three keys leave nothing to merge.
template <typename T>
void yqAnimationSplineCubic<T>::Reduce(float tolerance) {
  const int n = int(m_keys.size());
  if (n < 3) return;
  struct Patch {
    T a, b, c, d;
    float time;
  };
  std::vector<Patch> patches(1);
  int first = 0, last = 1, j = 0;
  for (;;) {
    T a = Zero<T>(), b = Zero<T>(), c = Zero<T>(), d = Zero<T>();
    bool accepted = CreateAndTestPatch(first, last, tolerance, a, b, c, d);
    // Neighbouring keys must be accepted whatever the test says. Otherwise first would be set to
    // its present value again and the loop would never end.
    if (last == first + 1) accepted = true;
    if (accepted) {
      // Overwrites the shorter patch accepted before it from the same first key.
      patches[size_t(j)] = {a, b, c, d, GetKeyTime(first)};
      if (last == n - 1) break;
      ++last;
    } else {
      ++j;
      patches.resize(size_t(j) + 1);
      first = last - 1;
    }
  }
  const KeyData& end = m_keys[size_t(n) - 1];
  // The closing entry only carries the last key's value and time; it begins no segment.
  patches.push_back({Zero<T>(), Zero<T>(), Zero<T>(), end.value, end.time});
  std::vector<KeyData> keys(patches.size());
  for (size_t i = 0; i < patches.size(); ++i) {
    const Patch& p = patches[i];
    keys[i] = {p.time, p.d, Zero<T>(), Zero<T>()};
    if (i + 1 == patches.size()) break;
    // Keys at one time have no segment between them to take a slope from.
    const float span = patches[i + 1].time - p.time;
    if (span == 0.0f) continue;
    keys[i].velocityStart = Divide(p.c, span);
    // The derivative of the patch at u = 1 is c + 2b + 3a. Here a is the cubic coefficient, the
    // reverse of the fitting constructor's numbering.
    keys[i].velocityEnd = Divide(p.c + p.a * 3.0f + p.b * 2.0f, span);
  }
  m_keys.swap(keys);
  this->m_keyCount = int(m_keys.size());
  // The cached index belongs to the old, longer key list.
  this->m_keyIndexCache = 0;
}

// Tries four smaller forms of the inner float curve but judges each by the full T value it yields
// against the reference, so the loss from projecting onto one direction counts too. Without a
// winner the inner curve stays.
template <typename T>
void yqAnimationSplineScalar<T>::Reduce(float tolerance, yqAnimationSpline<T>* reference) {
  if (m_inner) {
    yqAnimationSpline<float>* candidates[4];
    candidates[0] = CopyAsCubic<float>(m_inner);
    static_cast<yqAnimationSplineCubic<float>*>(candidates[0])->Reduce(tolerance);
    candidates[1] = CopyAsCubicC2<float>(m_inner);
    candidates[2] = CopyAsLinear<float>(m_inner);
    // ReduceToLinear deletes the spline it replaces, so it is given a clone; the inner curve is
    // still needed for the comparison.
    candidates[3] = m_inner->Clone();
    ReduceToLinear<float>(&candidates[3], tolerance, c_identityStep);

    yqAnimationSpline<float>* best =
        yqSmallestWithin(candidates, 4, m_inner->GetMemorySize(), tolerance, [&](yqAnimationSpline<float>* candidate) {
          // The candidate stands in as the inner curve while it is measured. The old one must be
          // back before returning, because yqSmallestWithin may delete the candidate right
          // afterwards.
          yqAnimationSpline<float>* const kept = m_inner;
          const int keptCount = this->m_keyCount;
          m_inner = candidate;
          this->m_keyIndexCache = 0;
          this->m_keyCount = candidate->GetKeyCount();
          const float e = GetMaximumDifference<T>(this, reference, c_identityStep);
          m_inner = kept;
          this->m_keyCount = keptCount;
          return e;
        });
    if (best) {
      delete m_inner;
      m_inner = best;
    }
  }
  this->m_keyIndexCache = 0;
  this->m_keyCount = m_inner ? m_inner->GetKeyCount() : 0;
}

// ================================================================ base members

template <typename T>
T yqAnimationSpline<T>::GetDataSlow(float t) {
  return ValueAt(this, t);
}

// Tests whether the curve stays at the given value, sampled from time 0 up to but not including
// the length. A difference of exactly the tolerance still passes. Without a positive length the
// answer is true and no value is compared.
template <typename T>
bool yqAnimationSpline<T>::IsIdentity(const T& value, float tolerance) {
  const float length = GetLength();
  if (!(length > 0.0f)) return true;
  const float limit = tolerance * tolerance;
  return yqForEachSampleTime(0.0f, length, c_identityStep, [&](float t) {
    return !(DistanceSquared(ValueAt(this, t), value) > limit);
  });
}

// ================================================================ conversions

template <typename T>
float GetMaximumDifference(yqAnimationSpline<T>* a, yqAnimationSpline<T>* b, float step) {
  CheckStep(step);
  const float la = a->GetLength();
  const float lb = b->GetLength();
  // Sampling runs to the longer length, so the shorter spline is also asked for values past its
  // end. The result is the largest difference at the sampled times; a peak between two samples
  // goes unseen.
  const float length = la > lb ? la : lb;
  if (!(length > 0.0f)) return 0.0f;
  float largest = 0.0f;
  yqForEachSampleTime(0.0f, length, step, [&](float t) {
    const float d = DistanceSquared(ValueAt(a, t), ValueAt(b, t));
    if (d > largest) largest = d;
    return true;
  });
  return std::sqrt(largest);
}

// Estimates the slopes at both ends of t0 to t1 from the cubic through four evenly spaced values.
// For t squared over 0 to 3 the values are 0, 1, 4 and 9, giving start 0 and end 18 / 3 = 6, the
// true slopes. An empty interval gives zeros.
template <typename T>
void GetVelocityStartAndEnd(T& start, T& end, yqAnimationSpline<T>* spline, float t0, float t1) {
  const float h = t1 - t0;
  if (h == 0.0f) {
    start = Zero<T>();
    end = Zero<T>();
    return;
  }
  T p[4];
  for (int k = 0; k < 4; ++k) p[k] = ValueAt(spline, t0 + (float(k) * h) / 3.0f);
  start = Divide(p[0] * -5.5f + p[1] * 9.0f - p[2] * 4.5f + p[3], h);
  end = Divide(-p[0] + p[1] * 4.5f - p[2] * 9.0f + p[3] * 5.5f, h);
}

// Keeps the key times and the values there; what the curve did between keys is lost, so callers
// measure the difference before they use it.
template <typename T>
yqAnimationSpline<T>* CopyAsLinear(yqAnimationSpline<T>* spline) {
  const int n = spline->GetKeyCount();
  std::vector<float> times(static_cast<size_t>(n));
  std::vector<T> values(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    times[size_t(i)] = spline->GetKeyTime(i);
    values[size_t(i)] = ValueAt(spline, times[size_t(i)]);
  }
  return new yqAnimationSplineLinear<T>(n, times.data(), values.data());
}

// Every path must return a yqAnimationSplineCubic, because callers cast the result to it without a
// check. A spline that is cubic already is copied as it stands; others get velocities fitted
// segment by segment.
template <typename T>
yqAnimationSpline<T>* CopyAsCubic(yqAnimationSpline<T>* spline) {
  if (const yqAnimationSplineCubic<T>* cubic = dynamic_cast<const yqAnimationSplineCubic<T>*>(spline))
    return new yqAnimationSplineCubic<T>(*cubic);
  const int n = spline->GetKeyCount();
  std::vector<float> times(static_cast<size_t>(n));
  std::vector<T> values(static_cast<size_t>(n)), starts(static_cast<size_t>(n), Zero<T>()), ends(static_cast<size_t>(n), Zero<T>());
  for (int i = 0; i < n; ++i) {
    times[size_t(i)] = spline->GetKeyTime(i);
    values[size_t(i)] = ValueAt(spline, times[size_t(i)]);
    if (i + 1 < n) GetVelocityStartAndEnd(starts[size_t(i)], ends[size_t(i)], spline, times[size_t(i)],
                                          spline->GetKeyTime(i + 1));
  }
  return new yqAnimationSplineCubic<T>(n, times.data(), values.data(), starts.data(), ends.data());
}

template <typename T>
yqAnimationSpline<T>* CopyAsCubicC2(yqAnimationSpline<T>* spline) {
  yqAnimationSplineCubic<T>* c = static_cast<yqAnimationSplineCubic<T>*>(CopyAsCubic(spline));
  const int n = spline->GetKeyCount();
  std::vector<float> times(static_cast<size_t>(n));
  std::vector<T> values(static_cast<size_t>(n)), velocities(static_cast<size_t>(n), Zero<T>());
  for (int i = 0; i < n; ++i) {
    times[size_t(i)] = spline->GetKeyTime(i);
    values[size_t(i)] = ValueAt(spline, times[size_t(i)]);
  }
  if (n >= 2) {
    velocities[0] = c->GetKeyVelocityStart(0);
    // The slope arriving at the last key is stored with the key before it.
    velocities[size_t(n) - 1] = c->GetKeyVelocityEnd(n - 2);
    for (int i = 1; i + 1 < n; ++i) {
      float p = c->GetKeyTime(i) - c->GetKeyTime(i - 1);
      float q = c->GetKeyTime(i + 1) - c->GetKeyTime(i);
      if (p + q == 0.0f) p = q = 0.5f;
      // An inner key has one velocity here, so the arriving and leaving slopes are averaged,
      // weighted by the lengths of their segments. With lengths 1 and 3 and slopes 4 and 8 the
      // result is 4 * 0.25 + 8 * 0.75 = 7. Where both lengths are zero, the halves set above weigh
      // them equally.
      velocities[size_t(i)] = c->GetKeyVelocityEnd(i - 1) * (p / (p + q)) + c->GetKeyVelocityStart(i) * (q / (p + q));
    }
  }
  delete c;
  return new yqAnimationSplineCubicC2<T>(n, times.data(), values.data(), velocities.data());
}

// Reduces the values to multiples of one unit direction, the normalised sum of the key values.
// Keys (3, 4, 0) and (6, 8, 0) sum to (9, 12, 0) with length 15, so the direction is (0.6, 0.8, 0)
// and the scalars are 5 and 10. Parts of a value off that direction are lost, and values that
// cancel out give a zero direction.
template <typename T>
yqAnimationSpline<T>* CopyAsScalar(yqAnimationSpline<T>* spline) {
  const int n = spline->GetKeyCount();
  T direction = Zero<T>();
  for (int i = 0; i < n; ++i) direction = direction + ValueAt(spline, spline->GetKeyTime(i));
  const float lengthSquared = Dot(direction, direction);
  direction = lengthSquared == 0.0f ? Zero<T>() : direction * (1.0f / std::sqrt(lengthSquared));
  // yqFitToKeyThirds and the fitting constructor need at least one key, so an empty spline gets an
  // empty inner curve.
  if (n == 0) return new yqAnimationSplineScalar<T>(new yqAnimationSplineCubic<float>(), direction);
  yqAnimationSpline<float>* inner =
      yqFitToKeyThirds<T, float>(spline, [&direction](const T& x) { return Dot(direction, x); });
  return new yqAnimationSplineScalar<T>(inner, direction);
}

// Replaces the caller's spline with straight segments and deletes the old one, so other pointers
// to it become invalid. Fewer than two keys leave it untouched. Memory is not compared here: the
// result may be larger than the original.
template <typename T>
void ReduceToLinear(yqAnimationSpline<T>** spline, float tolerance, float step) {
  CheckStep(step);
  yqAnimationSpline<T>* S = *spline;
  if (S->GetKeyCount() < 2) return;
  const float limit = tolerance * tolerance;
  const std::vector<float> times = WalkGrid(S, step, [&](float a, float b) {
    const T A = ValueAt(S, a);
    const T B = ValueAt(S, b);
    return yqForEachSampleTime(a, b, step, [&](float t) {
      const float u = (t - a) / (b - a);
      return !(DistanceSquared(ValueAt(S, t), A * (1.0f - u) + B * u) > limit);
    });
  });
  std::vector<T> values(times.size());
  for (size_t i = 0; i < times.size(); ++i) values[i] = ValueAt(S, times[i]);
  *spline = new yqAnimationSplineLinear<T>(int(times.size()), times.data(), values.data());
  delete S;
}

// Unlike ReduceToLinear, this returns a new spline and leaves S alive, even when S has too few
// keys to reduce and is merely copied.
template <typename T>
yqAnimationSpline<T>* ReduceToCubicC2(yqAnimationSpline<T>* S, float tolerance, float step) {
  CheckStep(step);
  if (S->GetKeyCount() < 2) return CopyAsCubicC2(S);
  const float limit = tolerance * tolerance;
  const std::vector<float> times = WalkGrid(S, step, [&](float a, float b) {
    const T A = ValueAt(S, a);
    const T B = ValueAt(S, b);
    T VA = Zero<T>(), VB = Zero<T>();
    S->GetVelocity(VA, a);
    S->GetVelocity(VB, b);
    const float h = b - a;
    return yqForEachSampleTime(a, b, step, [&](float t) {
      const yqHermiteBasis w = yqHermiteAt((t - a) / h);
      // The basis works in u from 0 to 1 while the velocities are per unit of time, hence the
      // factor h. At u = 0.5 the weights are 0.5, 0.5, 0.125 h and -0.125 h.
      const T reference = A * w.h00 + B * w.h01 + VA * (w.h10 * h) + VB * (w.h11 * h);
      return !(DistanceSquared(ValueAt(S, t), reference) > limit);
    });
  });
  std::vector<T> values(times.size()), velocities(times.size(), Zero<T>());
  for (size_t i = 0; i < times.size(); ++i) {
    values[i] = ValueAt(S, times[i]);
    S->GetVelocity(velocities[i], times[i]);
  }
  return new yqAnimationSplineCubicC2<T>(int(times.size()), times.data(), values.data(), velocities.data());
}

// Builds six alternatives and keeps the one that saves the most memory while staying strictly
// within the tolerance of S. If none does, the caller's spline is unchanged; a tolerance of 0
// therefore never replaces it.
template <typename T>
void ReduceSpline(yqAnimationSpline<T>** spline, float tolerance, float step) {
  CheckStep(step);
  yqAnimationSpline<T>* S = *spline;
  if (S->GetKeyCount() < 2) return;
  yqAnimationSpline<T>* candidates[6];
  candidates[0] = CopyAsCubic(S);
  static_cast<yqAnimationSplineCubic<T>*>(candidates[0])->Reduce(tolerance);
  candidates[1] = CopyAsCubicC2(S);
  candidates[2] = ReduceToCubicC2(S, tolerance, step);
  candidates[3] = CopyAsLinear(S);
  // A clone again, since S must outlive every candidate's measurement.
  candidates[4] = S->Clone();
  ReduceToLinear(&candidates[4], tolerance, step);
  candidates[5] = CopyAsScalar(S);
  static_cast<yqAnimationSplineScalar<T>*>(candidates[5])->Reduce(tolerance, S);

  yqAnimationSpline<T>* best = yqSmallestWithin(candidates, 6, S->GetMemorySize(), tolerance,
                                                [&](yqAnimationSpline<T>* c) { return GetMaximumDifference(c, S, step); });
  if (best) {
    delete S;
    *spline = best;
  }
}

// The templates are defined in this source file, so other files can link only to what is
// instantiated here. A new template meant for outside use needs a line in this list.
#define YQ_INSTANTIATE_REDUCTION(T)                                                                        \
  template yqAnimationSplineCubic<T>::yqAnimationSplineCubic(int, const float*, const T*);                 \
  template bool yqAnimationSplineCubic<T>::CreateAndTestPatch(int, int, float, T&, T&, T&, T&);            \
  template void yqAnimationSplineCubic<T>::Reduce(float);                                                  \
  template void yqAnimationSplineScalar<T>::Reduce(float, yqAnimationSpline<T>*);                          \
  template T yqAnimationSpline<T>::GetDataSlow(float);                                                     \
  template bool yqAnimationSpline<T>::IsIdentity(const T&, float);                                         \
  template float GetMaximumDifference<T>(yqAnimationSpline<T>*, yqAnimationSpline<T>*, float);             \
  template void GetVelocityStartAndEnd<T>(T&, T&, yqAnimationSpline<T>*, float, float);                    \
  template yqAnimationSpline<T>* CopyAsLinear<T>(yqAnimationSpline<T>*);                                   \
  template yqAnimationSpline<T>* CopyAsCubic<T>(yqAnimationSpline<T>*);                                    \
  template yqAnimationSpline<T>* CopyAsCubicC2<T>(yqAnimationSpline<T>*);                                  \
  template yqAnimationSpline<T>* CopyAsScalar<T>(yqAnimationSpline<T>*);                                   \
  template void ReduceToLinear<T>(yqAnimationSpline<T>**, float, float);                                   \
  template yqAnimationSpline<T>* ReduceToCubicC2<T>(yqAnimationSpline<T>*, float, float);                  \
  template void ReduceSpline<T>(yqAnimationSpline<T>**, float, float);

// A further key type also needs its own DistanceSquared, Dot and Divide overloads above.
YQ_INSTANTIATE_REDUCTION(float)
YQ_INSTANTIATE_REDUCTION(mlVector3D)
YQ_INSTANTIATE_REDUCTION(mlVector4D)
