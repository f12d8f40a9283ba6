#pragma once
// Helpers shared by the spline sources of the library; not for its users.
#include <vector>

#include "animation/YQ_AnimationSplines.h"

// The cubic Hermite basis at tween u, in the fixed order of operations.
struct yqHermiteBasis {
  float h00, h01, h10, h11;
};

inline yqHermiteBasis yqHermiteAt(float u) {
  const float u2 = u * u;
  const float u3 = u2 * u;
  return {2.0f * u3 - 3.0f * u2 + 1.0f, 3.0f * u2 - 2.0f * u3, u3 - 2.0f * u2 + u, u3 - u2};
}

// Visits t = start, start + step, ... (cumulative float sums) while t < end
// and visit answers true. Where a long spline's time is so large that adding
// the step no longer moves it, sampling ends instead of repeating forever.
template <typename Visit>
bool yqForEachSampleTime(float start, float end, float step, Visit visit) {
  for (float t = start; t < end;) {
    if (!visit(t)) return false;
    const float next = t + step;
    if (!(next > t)) break;
    t = next;
  }
  return true;
}

// The samples a fitted cubic is made from: for each key its time, and
// convert(value) at the key and at a third and two thirds of the way to the
// next key (the last key's three samples all lie at its own time). The
// spline has at least one key.
template <typename T, typename S, typename Convert>
yqAnimationSplineCubic<S>* yqFitToKeyThirds(yqAnimationSpline<T>* spline, Convert convert) {
  const int n = spline->GetKeyCount();
  std::vector<float> times(static_cast<size_t>(n));
  std::vector<S> samples(3 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float t = spline->GetKeyTime(i);
    const float h = i + 1 < n ? spline->GetKeyTime(i + 1) - t : 0.0f;
    times[size_t(i)] = t;
    const float at[3] = {t, t + h / 3.0f, t + (2.0f * h) / 3.0f};
    for (size_t k = 0; k < 3; ++k) {
      T value = T();
      spline->GetData(value, at[k]);
      samples[3 * size_t(i) + k] = convert(value);
    }
  }
  return new yqAnimationSplineCubic<S>(n, times.data(), samples.data());
}

// Of the candidates, in order, the one that is strictly within tolerance by
// difference(candidate) and saves strictly more memory against size0 than
// every earlier one (an earlier one wins a tie; one that saves nothing never
// wins). The others are deleted; null when none wins.
template <typename S, typename Difference>
S* yqSmallestWithin(S* const* candidates, int count, int size0, float tolerance, Difference difference) {
  S* best = nullptr;
  float bestSaving = 0.0f;
  for (int i = 0; i < count; ++i) {
    S* candidate = candidates[i];
    const float e = difference(candidate);
    const float saving = 1.0f - float(candidate->GetMemorySize()) / float(size0);
    if (e < tolerance && saving > bestSaving) {
      delete best;
      best = candidate;
      bestSaving = saving;
    } else {
      delete candidate;
    }
  }
  return best;
}
