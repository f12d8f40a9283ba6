// Fuzz target of the animation sound source's sample-file scan: the bytes
// are a sample file as loaded into memory; the "data" chunk is looked for
// and every sample it reports is read, so a count or offset that reaches
// past the bytes shows in the sanitizer. The bytes are copied into a buffer
// of exactly their size first. Parsed: a "data" chunk was found.
#include <cstdint>
#include <cstring>
#include <vector>

#include "animation/YQX_AnimationSound.h"
#include "fuzz/fuzz_fork.h"

namespace {

void RunAnimationSound(const uint8_t* data, size_t size) {
  if (size > 0x1000000) return;
  std::vector<uint8_t> bytes(data, data + size);
  int32_t offset = 0;
  int64_t samples = 0;
  if (!yqxFindSampleData(bytes.data(), int32_t(bytes.size()), &offset, &samples)) return;
  if (offset < 0 || offset > int32_t(bytes.size()) || samples < 0 || offset + 2 * samples > int64_t(bytes.size()))
    __builtin_trap();
  // Kept, so that the reads are not optimised away.
  static volatile uint32_t s_sum = 0;
  const uint8_t* p = bytes.data() + offset;
  for (int64_t i = 0; i < 2 * samples; ++i) s_sum = s_sum + p[i];
  FuzzParsed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunAnimationSound(data, size); });
  return 0;
}
