// The driver-traits reader ("TRAITS.AI") over arbitrary text.
#include <cstdint>

#include "ai/RE_AiDriverTraits.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"

// Starts the traits database, fills it from the input and converts entry 0 to raw form; the second
// callback shuts the database down.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun(
      [&] {
        reAiDriverTraitsDatabase::Startup();
        bqTextMemoryInputStream in(data, static_cast<int>(size));
        bqSerialiser s(in);
        reAiDriverTraitsDatabase::GetInstance()->SerialiseDatabase(s);
        reAiRawDriverTraits raw;
        if (reAiDriverTraits* t = reAiDriverTraitsDatabase::GetInstance()->GetDriverTrait(0)) {
          // Runs even when the stream went bad, so partly read traits are converted too.
          t->PopulateRawDriverTraits(raw);
          if (s.Good()) FuzzParsed();
        }
      },
      [](bool) { reAiDriverTraitsDatabase::Shutdown(); });
  return 0;
}
