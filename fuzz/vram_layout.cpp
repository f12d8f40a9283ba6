// Hand-written video memory layouts (z8tool vram-layout) over arbitrary
// bytes: a layout is built or refused with a line-numbered message; an
// allocation outside its partition ends in the manager's fatal error.
// Parsed: the layout was built.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_fork.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "graphics/ps2/QL_VideoMemoryLayout.h"

namespace {
void Build(const uint8_t* data, size_t size) {
  qlVideoMemoryPartition* root = new qlVideoMemoryPartition(nullptr);
  zorString error;
  if (qlVideoMemoryBuildLayout(reinterpret_cast<const char*>(data), size, root, &error)) FuzzParsed();
  root->Trace();
  delete root;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  FuzzRun([&] { Build(data, size); });
  return 0;
}
