// GS dumps over arbitrary bytes: replayed from power-on, at most 16 fields.
#include <cstdint>

#include "fuzz/fuzz_fork.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_record.h"

namespace {

void RunGsDump(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return;
  gsReset();
  uint32_t fields = 0;
  const char* error = nullptr;
  const bool ok = gsReplayDump(
      data, size, [](void* user, uint32_t) { return ++*static_cast<uint32_t*>(user) < 16; }, &fields, &error);
  if (ok) FuzzParsed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunGsDump(data, size); });
  return 0;
}
