// The world source ("world.def") over arbitrary text, built into the world's
// game files as build-data does, beside a copy of the shipped circuit
// descriptions its tracks name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_fork.h"
#include "fuzz/fuzz_tool.h"
#include "tools/z8tool/z8_world.h"

namespace {

// src/world/ for the source, src/circuits/ for the circuits it names.
std::string WorldFolder() {
  const std::string dir = FuzzToolFolder("world");
  const std::string copy = "mkdir -p '" + dir + "/src/world' && cp -r '" Z8_FUZZ_SOURCE_ROOT "/data/src/circuits' '" +
                           dir + "/src/'";
  if (std::system(copy.c_str()) != 0) {
    std::fprintf(stderr, "tool_world_def: cannot copy the circuits\n");
    std::abort();
  }
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 17)) return 0;
  static const std::string s_dir = WorldFolder();
  const std::string source = s_dir + "/src/world/world.def";
  if (!FuzzPutFile(source, data, size)) return 0;
  FuzzRun([&] {
    std::vector<z8WorldFile> files;
    std::string error;
    if (z8WorldBuild(source, &files, &error)) FuzzParsed();
  });
  return 0;
}
