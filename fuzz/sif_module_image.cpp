// The IOP's reading of a module image header over arbitrary bytes, placed
// both inside IOP memory and against its end.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_fork.h"
#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_modules.h"

namespace {

void RunSifModuleImage(const uint8_t* data, size_t size) {
  static int s_runs = 0;
  if (++s_runs % 64 == 1) sifIopReset();
  const uint32_t n = size < 4096 ? uint32_t(size) : 4096u;
  const uint32_t inside = 0x100000;
  std::memset(sifIopPointer(inside, 4097), 0, 4097);
  if (n) std::memcpy(sifIopPointer(inside, n), data, n);
  int start = 0;
  if (sceSifLoadStartModuleBuffer(inside, int(n), reinterpret_cast<const char*>(data), &start) > 0)
    FuzzParsed();
  const uint32_t end = c_sifIopMemorySize - n;
  if (n) {
    std::memcpy(sifIopPointer(end, n), data, n);
    sceSifLoadStartModuleBuffer(end, 0, nullptr, &start);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunSifModuleImage(data, size); });
  return 0;
}
