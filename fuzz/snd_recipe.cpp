// Sound recipes over arbitrary text, synthesised and analysed.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_fork.h"
#include "platform/snd/snd_build.h"

namespace {

// Synthesises the text as a recipe, at most 4096 bytes of it, and analyses the resulting samples;
// a recipe that is refused ends the run early without counting as parsed.
void RunSndRecipe(const uint8_t* data, size_t size) {
  if (size > 4096) return;
  sndPcm pcm;
  bool loops = false;
  std::string error;
  if (!sndSynthesise(std::string(reinterpret_cast<const char*>(data), size), &pcm, &loops, &error)) return;
  FuzzParsed();
  sndAnalyse(pcm, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunSndRecipe(data, size); });
  return 0;
}
