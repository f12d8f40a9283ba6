// The car physics source ("vehicle.def") over arbitrary text, through
// "z8tool physics-build", which writes the handling, workshop and surface
// files from it.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_fork.h"
#include "fuzz/fuzz_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 17)) return 0;
  static const std::string s_dir = FuzzToolFolder("vehicle");
  if (!FuzzPutFile(s_dir + "/vehicle.def", data, size)) return 0;
  FuzzRun([&] {
    if (FuzzToolCommand({"physics-build", s_dir + "/vehicle.def", s_dir + "/out"}) == 0) FuzzParsed();
  });
  FuzzRemoveTree(s_dir + "/out");
  return 0;
}
