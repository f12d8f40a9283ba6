// OBJ models and their MTL material libraries over arbitrary text, through
// "z8tool mesh-build": the bytes before the first NUL are "in.obj", those
// after it "in.mtl" (which seeds name in their mtllib line).
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_fork.h"
#include "fuzz/fuzz_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const std::string s_dir = FuzzToolFolder("obj");
  const uint8_t* nul = size ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
  const size_t objSize = nul ? size_t(nul - data) : size;
  if (!FuzzPutFile(s_dir + "/in.obj", data, objSize)) return 0;
  if (nul) {
    if (!FuzzPutFile(s_dir + "/in.mtl", nul + 1, size - objSize - 1)) return 0;
  } else {
    std::remove((s_dir + "/in.mtl").c_str());
  }
  FuzzRun([&] {
    if (FuzzToolCommand({"mesh-build", s_dir + "/in.obj", s_dir + "/out.qtxt"}) == 0) FuzzParsed();
  });
  std::remove((s_dir + "/out.qtxt").c_str());
  return 0;
}
