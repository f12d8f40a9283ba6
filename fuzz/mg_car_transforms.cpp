// The reference-lap reader ("SimulationTransforms.sim") over arbitrary text.
#include <cstdint>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "metagame/MG_CarTransforms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    mgCarTransforms t(180, reTime(1.0f));
    if (t.Serialise(s)) {
      // The lap time is asked for only after Serialise succeeds; its value is dropped, since
      // running the call over the values just read is the point.
      t.GetLapTime();
      FuzzParsed();
    }
  });
  return 0;
}
