// The sound mix ("sounds/soundMix.txt") over arbitrary text; the loudness
// scales go back to their defaults afterwards.
#include <cstdint>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "sound/RE_SoundNode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    reSoundNode::SerialiseSoundMix(s);
    if (s.Good()) FuzzParsed();
  }, [](bool) { reSoundNode::ResetStaticsForTesting(); });
  return 0;
}
