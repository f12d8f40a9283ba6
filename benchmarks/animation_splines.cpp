// Spline evaluations per second on the cached path, as channels use it:
// playback moves forward a frame (1/60 s) at a time through 120 keys one
// tenth of a second apart and jumps back to the start when it loops. One
// case per kind and key type; items per second are evaluations.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "animation/YQ_AnimationSplines.h"

namespace {

constexpr int c_keys = 120;
constexpr float c_frame = 0.016666668f;

void MakeValue(float& v, float x) { v = x; }
void MakeValue(mlVector3D& v, float x) { v = mlVector3D(x, 1.0f - x, 0.5f * x); }
void MakeValue(mlVector4D& v, float x) { v = mlVector4D(0.5f + 0.1f * x, 0.5f, -0.5f, 0.1f * x); }
void MakeValue(yqPackedQuaternion& v, float x) { v = yqPackedQuaternion(mlVector4D(0.5f, 0.1f * x, -0.5f, 0.5f)); }

template <typename T>
yqAnimationSpline<T>* MakeSpline(const char* kind) {
  std::vector<float> times(c_keys);
  std::vector<T> values(c_keys), tangents(c_keys);
  for (int i = 0; i < c_keys; ++i) {
    times[size_t(i)] = 0.1f * float(i);
    MakeValue(values[size_t(i)], float(i % 7) / 7.0f);
    MakeValue(tangents[size_t(i)], 0.25f);
  }
  const std::string k(kind);
  if (k == "Constant") return new yqAnimationSplineConstant<T>(c_keys, times.data(), values.data());
  if (k == "Linear") return new yqAnimationSplineLinear<T>(c_keys, times.data(), values.data());
  if (k == "Cubic")
    return new yqAnimationSplineCubic<T>(c_keys, times.data(), values.data(), tangents.data(), tangents.data());
  if (k == "CubicC2") return new yqAnimationSplineCubicC2<T>(c_keys, times.data(), values.data(), tangents.data());
  std::vector<float> inner(c_keys);
  for (int i = 0; i < c_keys; ++i) inner[size_t(i)] = float(i % 5);
  T scale;
  MakeValue(scale, 0.5f);
  return new yqAnimationSplineScalar<T>(new yqAnimationSplineLinear<float>(c_keys, times.data(), inner.data()),
                                        scale);
}

template <typename T>
void Evaluate(benchmark::State& state, const char* kind) {
  std::unique_ptr<yqAnimationSpline<T>> spline(MakeSpline<T>(kind));
  const float length = spline->GetLength();
  T out;
  float t = 0.0f;
  for (auto _ : state) {
    spline->GetData(out, t);
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(yqGlobalQuaternion[0]);
    t += c_frame;
    if (t >= length) t = 0.0f;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void EvaluateFloat(benchmark::State& state, const char* kind) { Evaluate<float>(state, kind); }
void EvaluateVector3(benchmark::State& state, const char* kind) { Evaluate<mlVector3D>(state, kind); }
void EvaluateVector4(benchmark::State& state, const char* kind) { Evaluate<mlVector4D>(state, kind); }
void EvaluatePacked(benchmark::State& state, const char* kind) { Evaluate<yqPackedQuaternion>(state, kind); }

#define SPLINE_CASES(function)                                  \
  BENCHMARK_CAPTURE(function, Constant, "Constant");             \
  BENCHMARK_CAPTURE(function, Linear, "Linear");                 \
  BENCHMARK_CAPTURE(function, Cubic, "Cubic");                   \
  BENCHMARK_CAPTURE(function, CubicC2, "CubicC2");               \
  BENCHMARK_CAPTURE(function, Scalar, "Scalar");

SPLINE_CASES(EvaluateFloat)
SPLINE_CASES(EvaluateVector3)
SPLINE_CASES(EvaluateVector4)
SPLINE_CASES(EvaluatePacked)

}  // namespace

BENCHMARK_MAIN();
