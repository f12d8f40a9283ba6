// Controller tables over arbitrary text, through "z8tool input-config",
// which turns one into the controller configuration file.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_fork.h"
#include "fuzz/fuzz_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const std::string s_dir = FuzzToolFolder("map");
  if (!FuzzPutFile(s_dir + "/in.map", data, size)) return 0;
  FuzzRun([&] {
    if (FuzzToolCommand({"input-config", s_dir + "/in.map", s_dir + "/out.txt"}) == 0) FuzzParsed();
  });
  std::remove((s_dir + "/out.txt").c_str());
  return 0;
}
