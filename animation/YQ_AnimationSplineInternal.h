#pragma once
// Helpers shared by the spline sources of the library; not for its users.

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
