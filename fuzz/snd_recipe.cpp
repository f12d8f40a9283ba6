// Sound recipes over arbitrary text, synthesised and analysed.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_fork.h"
#include "platform/snd/snd_build.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  sndPcm pcm;
  bool loops = false;
  std::string error;
  if (!sndSynthesise(std::string(reinterpret_cast<const char*>(data), size), &pcm, &loops, &error)) return 0;
  FuzzParsed();
  sndAnalyse(pcm, 2);
  return 0;
}
