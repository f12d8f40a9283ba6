// Font descriptions over arbitrary text, through "z8tool font-build" (the
// glyphs rasterised from the system's DejaVu fonts); an input whose first
// line is "#console" builds the console font's texture instead.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_fork.h"
#include "fuzz/fuzz_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static const std::string s_dir = FuzzToolFolder("font");
  if (!FuzzPutFile(s_dir + "/in.font", data, size)) return 0;
  const bool console = size >= 8 && std::memcmp(data, "#console", 8) == 0;
  // What the build writes (the font and its atlas, named by the texture)
  // goes into a folder of its own.
  const std::string out = s_dir + "/out";
  mkdir(out.c_str(), 0755);
  FuzzRun([&] {
    const int status = console ? FuzzToolCommand({"font-build", "--console", s_dir + "/in.font", out + "/out.dtf"})
                               : FuzzToolCommand({"font-build", s_dir + "/in.font", out + "/out.qtx"});
    if (status == 0) FuzzParsed();
  });
  FuzzRemoveTree(out);
  return 0;
}
