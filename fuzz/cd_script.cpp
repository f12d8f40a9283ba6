// Car-drive scripts over arbitrary text.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_fork.h"
#include "tools/cardrive/CD_CarDrive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // 65536 bytes still run; one more is skipped.
  if (size > (1u << 16)) return 0;
  FuzzRun([&] {
    std::vector<cdScriptEvent> events;
    std::string error;
    // The explicit size keeps zero bytes inside the script and spares the input a terminator.
    if (cdParseScript(std::string(reinterpret_cast<const char*>(data), size), &events, &error)) FuzzParsed();
  });
  return 0;
}
