// The car-place reader ("GridPosn.tcp" and the others) over arbitrary text.
#include <cstdint>

#include "ai/RE_CarPositioner.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"

// Reads one positioner from the input and, if the stream stayed good, fetches its last place.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    reCarPositioner p;
    p.Serialise(s);
    if (s.Good() && p.GetCount() > 0) {
      // With no places this index would be -1, hence the count check.
      p.GetPosition(p.GetCount() - 1);
      FuzzParsed();
    }
  });
  return 0;
}
