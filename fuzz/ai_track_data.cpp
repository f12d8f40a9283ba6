// The AI track-data reader (race line, road widths, telemetry) over arbitrary
// bytes: binary form behind "BREM", text form otherwise.
#include <cstdint>
#include <cstring>

#include "ai/RE_AiTrackData.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    const bool binary = size >= 4 && std::memcmp(data, "BREM", 4) == 0;
    reAiTrackData d;
    bool good;
    if (binary) {
      bqBinaryMemoryInputStream in(data, static_cast<int>(size));
      bqSerialiser s(in);
      d.Serialise(s);
      good = s.Good();
    } else {
      bqTextMemoryInputStream in(data, static_cast<int>(size));
      bqSerialiser s(in);
      d.Serialise(s);
      good = s.Good();
    }
    if (good && d.GetRaceline()->GetNumberOfNodes() > 0) FuzzParsed();
  });
  return 0;
}
