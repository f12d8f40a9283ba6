// PNG pictures over arbitrary bytes, read as the texture tools read them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "platform/gs/gs_png.h"

namespace {

void RunGsPng(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return;
  // The process id in the name keeps fuzzing processes that share the temporary folder from
  // overwriting each other's input.
  static const std::string s_path = FuzzTempDir() + "/z8fuzz_png_" + std::to_string(getpid()) + ".png";
  FILE* f = std::fopen(s_path.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::vector<uint32_t> rgba;
  int width = 0, height = 0;
  // A true return alone is not enough: a 4 by 3 picture must also hold 12 pixels. Widening before
  // the multiplication keeps large sizes from overflowing int.
  if (gsPngRead(s_path.c_str(), &rgba, &width, &height) && size_t(width) * size_t(height) == rgba.size())
    FuzzParsed();
  std::remove(s_path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunGsPng(data, size); });
  return 0;
}
