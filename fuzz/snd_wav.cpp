// WAV files over arbitrary bytes; what reads must write back and read again
// to the same samples.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_fork.h"
#include "platform/snd/snd_build.h"

namespace {

void RunSndWav(const uint8_t* data, size_t size) {
  sndPcm pcm;
  std::string error;
  if (!sndReadWav(data, size, &pcm, &error)) return;
  FuzzParsed();
  const std::string again = sndWriteWav(pcm);
  sndPcm second;
  if (!sndReadWav(reinterpret_cast<const uint8_t*>(again.data()), again.size(), &second, &error) ||
      second.samples != pcm.samples)
    std::abort();
  sndAnalyse(pcm, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunSndWav(data, size); });
  return 0;
}
