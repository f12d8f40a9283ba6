// Fuzz target of the spline block reader. The bytes are read as spline
// blocks (binary with the "BREM" header, text otherwise), one after another,
// with the key type changing from block to block; every spline read is
// evaluated, measured and written back. The text reader's own fatal errors
// end a run on purpose (FuzzRun); a crash, a sanitizer report, a leak or a
// hang must not happen. Parsed: a spline block read without a load error
// being reported.
#include <cstdint>
#include <cstring>
#include <memory>

#include "animation/YQ_AnimationManager.h"
#include "animation/YQ_AnimationSplines.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"

namespace {

constexpr int c_maxBlocks = 64;

// Counts the load errors the reader reports.
class CountingHandler : public yqAnimationManager::ErrorHandler {
 public:
  void HandleFileError(const zorString) const override { ++m_errors; }
  void DisplayWarning(const zorString) const override {}
  mutable int m_errors = 0;
};
CountingHandler s_handler;

template <typename T>
void Exercise(yqAnimationSpline<T>* spline) {
  const float times[] = {-1.0f, 0.0f, 0.25f, 1.0f, 7.5f, spline->GetLength(), 1e9f};
  for (float t : times) {
    T v = T();
    spline->GetData(v, t);
    spline->GetData(v, t, 0.5f);
    spline->GetVelocity(v, t);
    int key = 0;
    float tween = 0.0f;
    spline->GetKeyAndTweenSlow(key, tween, t);
  }
  spline->GetMemorySize();
  std::unique_ptr<yqAnimationSpline<T>> copy(spline->Clone());
  bqBinaryGrowingOutputStream out;
  bqSerialiser s(out);
  copy->Serialise(s);
}

template <typename T>
bool ReadOne(bqSerialiser& s) {
  const int errors = s_handler.m_errors;
  std::unique_ptr<yqAnimationSpline<T>> spline(yqAnimationSpline<T>::LoadSpline(s));
  const bool good = s.Good();
  if (good && s_handler.m_errors == errors) FuzzParsed();
  Exercise(spline.get());
  return good;
}

void LoadAnimationSpline(const uint8_t* data, size_t size) {
  yqAnimationManager::SetErrorHandler(&s_handler);
  const bool binary = size >= 4 && std::memcmp(data, "BREM", 4) == 0;
  std::unique_ptr<bqStream> in;
  if (binary)
    in.reset(new bqBinaryMemoryInputStream(data, int(size)));
  else
    in.reset(new bqTextMemoryInputStream(data, int(size)));
  bqSerialiser s(*in);
  for (int block = 0; block < c_maxBlocks; ++block) {
    s.SkipComments();
    if (s.Eof() || !s.Good()) return;
    const int at = s.Tell();
    bool good = false;
    switch (block % 4) {
      case 0: good = ReadOne<float>(s); break;
      case 1: good = ReadOne<mlVector3D>(s); break;
      case 2: good = ReadOne<mlVector4D>(s); break;
      default: good = ReadOne<yqPackedQuaternion>(s); break;
    }
    if (!good || s.Tell() <= at) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  FuzzRun([&] { LoadAnimationSpline(data, size); },
          [&](bool) {
            yqAnimationManager::SetErrorHandler(nullptr);
          });
  return 0;
}
