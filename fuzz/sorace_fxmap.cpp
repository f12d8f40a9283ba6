// The reverb map ("Tracks/NAME/fxMap.txt") over arbitrary text, without
// track sectors (the file's distances stand); the map goes afterwards.
#include <cstdint>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "sound/race/RE_DigitalFx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    reDigitalFx::SerialiseInput(s);
    if (!s.Good()) return;
    FuzzParsed();
    // Round the lap once, as the race's car would.
    reDigitalFx::s_enabled = reDigitalFx::s_numberOfEffectPoints > 0;
    reDigitalFx::InitialiseRace();
    for (float d = 0.0f; d < 5000.0f; d += 97.0f) reDigitalFx::UpdateAtDistance(d);
  }, [](bool) {
    reDigitalFx::UnloadFxMap();
    reDigitalFx::s_enabled = false;
    reDigitalFx::s_returnLevel = 0.0f;
  });
  return 0;
}
