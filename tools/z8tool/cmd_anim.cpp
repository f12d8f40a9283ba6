// z8tool spline-eval and spline-reduce: files of spline blocks (binary when
// they start with "BREM", else text), read with the library's own loader.
// Every load report is printed; a file that gave any is refused.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animation/YQ_AnimationManager.h"
#include "animation/YQ_AnimationSplines.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "tools/z8tool/z8tool.h"

namespace {

class PrintingHandler : public yqAnimationManager::ErrorHandler {
 public:
  PrintingHandler() { yqAnimationManager::SetErrorHandler(this); }
  ~PrintingHandler() { yqAnimationManager::SetErrorHandler(nullptr); }
  void HandleFileError(const zorString message) const override {
    std::fprintf(stderr, "z8tool: load report: %s\n", message.c_str());
    ++m_reports;
  }
  void DisplayWarning(const zorString message) const override {
    std::fprintf(stderr, "z8tool: warning: %s\n", message.c_str());
  }
  mutable int m_reports = 0;
};

bool IsBinary(const std::string& bytes) { return bytes.size() >= 4 && bytes.compare(0, 4, "BREM") == 0; }

// Every spline block of the file, in order.
template <typename T>
std::vector<std::unique_ptr<yqAnimationSpline<T>>> LoadAll(const std::string& bytes) {
  std::vector<std::unique_ptr<yqAnimationSpline<T>>> splines;
  std::unique_ptr<bqStream> in;
  if (IsBinary(bytes))
    in.reset(new bqBinaryMemoryInputStream(bytes.data(), int(bytes.size())));
  else
    in.reset(new bqTextMemoryInputStream(bytes.data(), int(bytes.size())));
  bqSerialiser s(*in);
  for (;;) {
    s.SkipComments();
    if (s.Eof() || !s.Good()) break;
    const int at = s.Tell();
    splines.emplace_back(yqAnimationSpline<T>::LoadSpline(s));
    if (!s.Good() || s.Tell() <= at) break;
  }
  return splines;
}

template <typename T>
std::string WriteAll(const std::vector<std::unique_ptr<yqAnimationSpline<T>>>& splines, bool binary) {
  if (binary) {
    bqBinaryGrowingOutputStream out;
    {
      bqSerialiser s(out);
      for (const auto& spline : splines) spline->Serialise(s);
    }
    return out.Bytes();
  }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    for (const auto& spline : splines) spline->Serialise(s);
  }
  return out.Text();
}

std::string Show(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", double(v));
  return b;
}
std::string Show(const mlVector3D& v) { return "(" + Show(v.x) + " " + Show(v.y) + " " + Show(v.z) + ")"; }
std::string Show(const mlVector4D& v) {
  return "(" + Show(v[0]) + " " + Show(v[1]) + " " + Show(v[2]) + " " + Show(v[3]) + ")";
}

// Packed splines other than Scalar leave their value in yqGlobalQuaternion.
template <typename T>
std::string ShowValue(yqAnimationSpline<T>* spline, float t) {
  T v = T();
  spline->GetData(v, t);
  return Show(v);
}
template <>
std::string ShowValue<yqPackedQuaternion>(yqAnimationSpline<yqPackedQuaternion>* spline, float t) {
  yqPackedQuaternion v;
  spline->GetData(v, t);
  if (spline->GetSplineType() == yqAnimationSplineScalar_TypeName) return Show(v.Unpack());
  return Show(mlVector4D(yqGlobalQuaternion[0], yqGlobalQuaternion[1], yqGlobalQuaternion[2], yqGlobalQuaternion[3]));
}

template <typename T>
std::string ShowVelocity(yqAnimationSpline<T>* spline, float t) {
  T v = T();
  spline->GetVelocity(v, t);
  return Show(v);
}
template <>
std::string ShowVelocity<yqPackedQuaternion>(yqAnimationSpline<yqPackedQuaternion>* spline, float t) {
  yqPackedQuaternion v;
  spline->GetVelocity(v, t);
  return Show(v.Unpack());
}

struct EvalRange {
  float t0, t1, step;
};

template <typename T>
int Evaluate(const std::string& bytes, const EvalRange& range) {
  PrintingHandler handler;
  auto splines = LoadAll<T>(bytes);
  // Sample times from the index, so long ranges do not drift.
  const long count = long(std::floor(double(range.t1 - range.t0) / double(range.step) + 1e-4)) + 1;
  for (size_t i = 0; i < splines.size(); ++i) {
    yqAnimationSpline<T>* spline = splines[i].get();
    std::printf("spline %zu: %s, %d keys, length %s\n", i, spline->GetSplineType().c_str(), spline->GetKeyCount(),
                Show(spline->GetLength()).c_str());
    for (long k = 0; k < count; ++k) {
      const float t = range.t0 + float(k) * range.step;
      std::printf("  t %s value %s velocity %s\n", Show(t).c_str(), ShowValue(spline, t).c_str(),
                  ShowVelocity(spline, t).c_str());
    }
  }
  if (splines.empty()) std::fprintf(stderr, "z8tool: no spline blocks\n");
  return splines.empty() || handler.m_reports ? 1 : 0;
}

struct ReduceOptions {
  float tolerance, step;
  bool linearOnly;
};

template <typename T>
int Reduce(const std::string& bytes, const char* out, const ReduceOptions& options) {
  PrintingHandler handler;
  auto splines = LoadAll<T>(bytes);
  if (splines.empty() || handler.m_reports) {
    if (splines.empty()) std::fprintf(stderr, "z8tool: no spline blocks\n");
    return 1;
  }
  for (size_t i = 0; i < splines.size(); ++i) {
    yqAnimationSpline<T>* spline = splines[i].release();
    const std::string before = spline->GetSplineType().c_str();
    const int keysBefore = spline->GetKeyCount();
    if (options.linearOnly)
      ReduceToLinear(&spline, options.tolerance, options.step);
    else
      ReduceSpline(&spline, options.tolerance, options.step);
    splines[i].reset(spline);
    std::printf("spline %zu: %s, %d keys -> %s, %d keys\n", i, before.c_str(), keysBefore,
                spline->GetSplineType().c_str(), spline->GetKeyCount());
  }
  if (!z8WriteHostFile(out, WriteAll(splines, IsBinary(bytes)))) {
    std::fprintf(stderr, "z8tool: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

bool ParseFloat(const char* text, float* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (!end || end == text || *end || !std::isfinite(v)) return false;
  *out = float(v);
  return true;
}

enum KeyType { Keys_Float, Keys_Vector3, Keys_Vector4, Keys_Packed, Keys_Unknown };

KeyType ParseKeys(const char* text) {
  if (!std::strcmp(text, "float")) return Keys_Float;
  if (!std::strcmp(text, "vector3")) return Keys_Vector3;
  if (!std::strcmp(text, "vector4")) return Keys_Vector4;
  if (!std::strcmp(text, "packed")) return Keys_Packed;
  return Keys_Unknown;
}

int SplineEval(int argc, char** argv) {
  std::vector<const char*> positional;
  KeyType keys = Keys_Float;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--keys") && i + 1 < argc) {
      keys = ParseKeys(argv[++i]);
    } else {
      positional.push_back(argv[i]);
    }
  }
  EvalRange range;
  if (positional.size() != 4 || keys == Keys_Unknown || !ParseFloat(positional[1], &range.t0) ||
      !ParseFloat(positional[2], &range.t1) || !ParseFloat(positional[3], &range.step) || !(range.step > 0.0f) ||
      range.t1 < range.t0 || (range.t1 - range.t0) / range.step > 1e7f)
    return z8ToolUsage("spline-eval");
  std::string bytes;
  if (!z8ReadHostFile(positional[0], &bytes)) {
    std::fprintf(stderr, "z8tool: cannot read %s\n", positional[0]);
    return 1;
  }
  switch (keys) {
    case Keys_Float: return Evaluate<float>(bytes, range);
    case Keys_Vector3: return Evaluate<mlVector3D>(bytes, range);
    case Keys_Vector4: return Evaluate<mlVector4D>(bytes, range);
    default: return Evaluate<yqPackedQuaternion>(bytes, range);
  }
}

int SplineReduce(int argc, char** argv) {
  std::vector<const char*> positional;
  KeyType keys = Keys_Float;
  ReduceOptions options = {-1.0f, 0.016666668f, false};
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--keys") && i + 1 < argc) {
      keys = ParseKeys(argv[++i]);
    } else if (!std::strcmp(argv[i], "--tolerance") && i + 1 < argc) {
      ok = ok && ParseFloat(argv[++i], &options.tolerance);
    } else if (!std::strcmp(argv[i], "--step") && i + 1 < argc) {
      ok = ok && ParseFloat(argv[++i], &options.step);
    } else if (!std::strcmp(argv[i], "--linear")) {
      options.linearOnly = true;
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (!ok || positional.size() != 2 || !(options.tolerance >= 0.0f) || !(options.step > 0.0f) ||
      keys == Keys_Unknown || keys == Keys_Packed)
    return z8ToolUsage("spline-reduce");
  std::string bytes;
  if (!z8ReadHostFile(positional[0], &bytes)) {
    std::fprintf(stderr, "z8tool: cannot read %s\n", positional[0]);
    return 1;
  }
  switch (keys) {
    case Keys_Float: return Reduce<float>(bytes, positional[1], options);
    case Keys_Vector3: return Reduce<mlVector3D>(bytes, positional[1], options);
    default: return Reduce<mlVector4D>(bytes, positional[1], options);
  }
}

z8ToolCommand s_splineEval("spline-eval", "spline-eval FILE T0 T1 STEP [--keys float|vector3|vector4|packed]",
                           "prints each spline's kind, key count, values and velocities from T0 to T1", SplineEval);
z8ToolCommand s_splineReduce("spline-reduce",
                             "spline-reduce IN OUT --tolerance T [--linear] [--step S] [--keys float|vector3|vector4]",
                             "reduces each spline to the smallest within T (or to linear keys) and writes them",
                             SplineReduce);

}  // namespace
