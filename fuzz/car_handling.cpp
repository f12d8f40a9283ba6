// The handling-parameter file reader over arbitrary text.
#include <cstdint>

#include "car/RE_CarStaticData.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    reCarStaticData record;
    record.Serialise(s);
    // Conversion needs a record that read well and loaded. The mark comes after it, so a fatal
    // error while converting unwinds past FuzzParsed and leaves the input unmarked.
    if (s.Good() && record.Loaded()) {
      record.ConvertToInternalPhysicsFormat();
      FuzzParsed();
    }
  });
  return 0;
}
