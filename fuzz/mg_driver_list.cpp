// The driver list (selection order and real grids) over arbitrary text.
#include <cstdint>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "metagame/MG_Track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    std::vector<int32_t> ids;
    mgSerialiseDriverList(s, ids, zorString("fuzz"));
    if (s.Good()) FuzzParsed();
  });
  return 0;
}
